#include "foundation/util.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>

util_oom_hook_t util_out_of_memory_hook = util_out_of_memory;

void util_out_of_memory(long size) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nout of memory allocating %ld bytes\n", size);
    std::exit(1);
}

namespace {

// Small blocks (up to kSmallMax bytes) come from arenas of equal cells, one
// size per arena, without the allocator's header and rounding: a network of
// a million nodes holds millions of short names, fanin arrays and covers.
// The arenas are aligned to their size, so the arena of any block is found
// from its address in a small table, and every release and resize tells
// small blocks from the allocator's. The sanitizer build takes small blocks
// from the allocator too, so that its checks still see each one.
#if defined(__SANITIZE_ADDRESS__)
#define UTIL_SMALL_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UTIL_SMALL_PLAIN 1
#endif
#endif

constexpr long kSmallMax = 64;
constexpr int kSmallClasses = (int)(kSmallMax / 8); // cells of 8, 16, ... bytes
constexpr int kArenaShift = 22;
constexpr std::size_t kArenaBytes = (std::size_t)1 << kArenaShift;

struct small_class {
    void *free_cells; // released cells, linked through their first word
    char *fresh;      // the uncut rest of the newest arena
    char *end;
};
small_class small_classes[kSmallClasses];
long small_bytes = 0;

// Arena numbers (address >> kArenaShift) with their class, open addressing.
struct arena_slot {
    std::uintptr_t number; // 0: empty
    int cell_class;
};
arena_slot *arenas = nullptr;
std::size_t arena_slots = 0, arena_count = 0;

inline std::size_t arena_home(std::uintptr_t number, std::size_t slots) {
    return (std::size_t)((number * 0x9e3779b97f4a7c15ULL) >> 20) & (slots - 1);
}

// The class of a small block, or -1 for a block of the allocator.
inline int small_class_of(const void *p) {
    if (arena_count == 0)
        return -1;
    std::uintptr_t number = (std::uintptr_t)p >> kArenaShift;
    for (std::size_t i = arena_home(number, arena_slots);; i = (i + 1) & (arena_slots - 1)) {
        if (arenas[i].number == number)
            return arenas[i].cell_class;
        if (arenas[i].number == 0)
            return -1;
    }
}

#ifndef UTIL_SMALL_PLAIN
void enter_arena(arena_slot *table, std::size_t slots, std::uintptr_t number, int cell_class) {
    std::size_t i = arena_home(number, slots);
    while (table[i].number != 0)
        i = (i + 1) & (slots - 1);
    table[i] = {number, cell_class};
}

bool new_arena(int cell_class) {
    // Twice the size, trimmed to the aligned middle.
    void *raw =
        mmap(nullptr, 2 * kArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return false;
    std::uintptr_t start = (std::uintptr_t)raw;
    std::uintptr_t aligned = (start + kArenaBytes - 1) & ~(std::uintptr_t)(kArenaBytes - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    std::uintptr_t tail = start + 2 * kArenaBytes - (aligned + kArenaBytes);
    if (tail > 0)
        munmap((void *)(aligned + kArenaBytes), tail);
    if (2 * (arena_count + 1) > arena_slots) {
        std::size_t slots = arena_slots == 0 ? 64 : 2 * arena_slots;
        arena_slot *table = (arena_slot *)std::calloc(slots, sizeof(arena_slot));
        if (table == nullptr) {
            munmap((void *)aligned, kArenaBytes);
            return false;
        }
        for (std::size_t i = 0; i < arena_slots; i++)
            if (arenas[i].number != 0)
                enter_arena(table, slots, arenas[i].number, arenas[i].cell_class);
        std::free(arenas);
        arenas = table;
        arena_slots = slots;
    }
    enter_arena(arenas, arena_slots, aligned >> kArenaShift, cell_class);
    arena_count++;
    small_classes[cell_class].fresh = (char *)aligned;
    small_classes[cell_class].end = (char *)aligned + kArenaBytes;
    return true;
}

#endif

inline long cell_bytes(int cell_class) {
    return 8L * (cell_class + 1);
}

// Page blocks from this size on are mappings of their own, offered huge
// pages: a table searched at random over tens of megabytes otherwise spends
// much of its time translating addresses.
constexpr long kPagesMin = 4L << 20;
constexpr std::size_t kHugePage = (std::size_t)2 << 20;
long pages_bytes = 0;

// p, after the out-of-memory hook has heard of a failed allocation of size
// bytes (p null).
void *reported(void *p, long size) {
    if (p == nullptr && util_out_of_memory_hook != nullptr)
        util_out_of_memory_hook(size);
    return p;
}

inline std::size_t mapped_size(long size) {
    return ((std::size_t)size + kHugePage - 1) & ~(kHugePage - 1);
}

} // namespace

void *util_alloc(long size) {
    if (size <= 0)
        size = 4;
    return reported(std::malloc((size_t)size), size);
}

void *util_alloc_small(long size) {
#ifdef UTIL_SMALL_PLAIN
    return util_alloc(size);
#else
    if (size <= 0)
        size = 4;
    if (size > kSmallMax)
        return util_alloc(size);
    int c = (int)((size + 7) / 8) - 1;
    small_class &k = small_classes[c];
    if (k.free_cells != nullptr) {
        void *p = k.free_cells;
        std::memcpy(&k.free_cells, p, sizeof(void *));
        return p;
    }
    if (k.end - k.fresh < cell_bytes(c) && !new_arena(c))
        return reported(nullptr, size);
    void *p = k.fresh;
    k.fresh += cell_bytes(c);
    small_bytes += cell_bytes(c);
    return p;
#endif
}

long util_small_bytes() {
    return small_bytes;
}

void *util_alloc_pages(long size) {
    if (size <= 0)
        size = 4;
#ifndef UTIL_SMALL_PLAIN
    if (size >= kPagesMin) {
        void *p = mmap(nullptr, mapped_size(size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return reported(nullptr, size);
        // Only advice: without huge pages the mapping works the same.
        madvise(p, mapped_size(size), MADV_HUGEPAGE);
        pages_bytes += (long)mapped_size(size);
        return p;
    }
#endif
    return reported(std::calloc(1, (size_t)size), size);
}

void util_release_pages(void *p, long size) {
    if (p == nullptr)
        return;
#ifndef UTIL_SMALL_PLAIN
    if (size >= kPagesMin) {
        munmap(p, mapped_size(size));
        pages_bytes -= (long)mapped_size(size);
        return;
    }
#endif
    (void)size;
    std::free(p);
}

long util_pages_bytes() {
    return pages_bytes;
}

void *util_alloc_resize(void *old, long size) {
    if (old == nullptr)
        return util_alloc(size);
    if (size <= 0)
        size = 4;
    int c = small_class_of(old);
    if (c >= 0) {
        if (size <= cell_bytes(c))
            return old;
        void *p = util_alloc(size);
        if (p == nullptr)
            return nullptr;
        std::memcpy(p, old, (size_t)cell_bytes(c));
        util_release(old);
        return p;
    }
    return reported(std::realloc(old, (size_t)size), size);
}

void util_release(void *p) {
    if (p == nullptr)
        return;
    int c = small_class_of(p);
    if (c < 0) {
        std::free(p);
        return;
    }
    small_class &k = small_classes[c];
    std::memcpy(p, &k.free_cells, sizeof(void *));
    k.free_cells = p;
}

char *util_strsav(const char *s) {
    size_t n = std::strlen(s) + 1;
    char *copy = (char *)util_alloc((long)n);
    std::memcpy(copy, s, n);
    return copy;
}

char *util_small_strsav(const char *s) {
    size_t n = std::strlen(s) + 1;
    char *copy = (char *)util_alloc_small((long)n);
    std::memcpy(copy, s, n);
    return copy;
}

char *util_option_arg = nullptr;
int util_option_index = 0;
static char *scan = nullptr;

void util_reset_options() {
    util_option_arg = nullptr;
    util_option_index = 0;
    scan = nullptr;
}

int util_next_option(int argc, char **argv, const char *options) {
    util_option_arg = nullptr;
    if (scan == nullptr || *scan == '\0') {
        if (util_option_index == 0)
            util_option_index = 1;
        if (util_option_index >= argc)
            return -1;
        char *w = argv[util_option_index];
        if (w[0] != '-' || w[1] == '\0')
            return -1;
        util_option_index++;
        if (std::strcmp(w, "--") == 0)
            return -1;
        scan = w + 1;
    }
    int c = (unsigned char)*scan++;
    const char *at = c != ':' ? std::strchr(options, c) : nullptr;
    if (at != nullptr && c != '\0') {
        if (at[1] != ':')
            return c;
        if (*scan != '\0') {
            util_option_arg = scan;
            scan = nullptr;
            return c;
        }
        if (util_option_index < argc) {
            util_option_arg = argv[util_option_index++];
            return c;
        }
        std::fprintf(stderr, "%s: %c requires an argument\n", argv[0], c);
        return '?';
    }
    std::fprintf(stderr, "%s: unknown option %c\n", argv[0], c);
    return '?';
}

long util_cpu_msec() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (long)ru.ru_utime.tv_sec * 1000 + (long)ru.ru_utime.tv_usec / 1000;
}

char *util_format_msec(long ms) {
    static char buf[40];
    std::snprintf(buf, sizeof buf, "%ld.%02ld sec", ms / 1000, (ms % 1000) / 10);
    return buf;
}

void util_abort() {
    std::fflush(stdout);
    std::fprintf(stderr, "Abort!\n");
    std::exit(1);
}

void util_fatal_at(const char *file, int line, const char *message) {
    std::fprintf(stderr, "Fatal error: file %s, line %d\n%s\n", file, line, message);
    std::fflush(stdout);
    util_abort();
}

void util_assert_failed(const char *expr, int line, const char *file) {
    std::fprintf(stderr, "Failed assertion %s at line %d of `%s'.\n", expr, line, file);
    util_abort();
}
