// Equal small records from slabs: the records that are made and released by
// the million (list items, fanout records) cost more in allocator calls, and
// in the allocator's coalescing of millions of tiny chunks, than in their
// own work, and each chunk carries the allocator's header besides. Released
// records wait on a free list for the next one; slabs are kept for reuse and
// stay reachable. The sanitizer build takes each record from the standard
// allocator, so that a record used after its release is still caught. When
// there is no memory the out-of-memory hook reports it; should the hook
// return, there is no record to hand back, so the program ends.
#pragma once

#include "foundation/util.h"

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define UTIL_SLAB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UTIL_SLAB_ASAN 1
#endif
#endif

template <size_t Size, size_t Align> class util_slab {
  public:
    // The fatal report of an allocation that fails names source and message.
    explicit constexpr util_slab(const char *source, const char *message)
        : source_(source), message_(message) {}

    void *take() {
#ifdef UTIL_SLAB_ASAN
        void *p = std::malloc(Size);
        if (p == nullptr)
            out_of_memory((long)Size);
        return p;
#else
        if (free_ != nullptr) {
            cell *c = free_;
            free_ = c->next;
            return c;
        }
        if (fresh_ == 0) {
            slab *s = (slab *)std::malloc(sizeof(slab));
            if (s == nullptr)
                out_of_memory((long)sizeof(slab));
            s->next = slabs_;
            slabs_ = s;
            fresh_ = kCells;
        }
        return &slabs_->cells[kCells - fresh_--];
#endif
    }

    void give(void *p) {
#ifdef UTIL_SLAB_ASAN
        std::free(p);
#else
        if (p == nullptr)
            return;
        cell *c = (cell *)p;
        c->next = free_;
        free_ = c;
#endif
    }

  private:
    union cell {
        cell *next;
        alignas(Align) unsigned char bytes[Size];
    };
    static constexpr size_t kCells = (64 * 1024 - sizeof(void *)) / sizeof(cell);
    struct slab {
        slab *next;
        cell cells[kCells];
    };

    [[noreturn]] void out_of_memory(long size) {
        if (util_out_of_memory_hook != nullptr)
            util_out_of_memory_hook(size);
        util_fail(source_, message_);
    }

    const char *source_, *message_;
    slab *slabs_ = nullptr;
    cell *free_ = nullptr;
    size_t fresh_ = 0; // cells of the newest slab not handed out yet
};
