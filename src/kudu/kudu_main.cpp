// Entry point of the kudu program.
//
// kudu allocates as the rest of the suite does: when memory runs out, the
// out-of-memory hook reports the size asked for and ends the run. The tables
// live in standard containers, so the program's allocation functions are
// replaced here to give them that rule too.
#include "foundation/util.h"
#include "kudu/kudu.h"

#include <climits>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

void *allocate(std::size_t size) {
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        if (util_out_of_memory_hook != nullptr)
            util_out_of_memory_hook(size > (std::size_t)LONG_MAX ? LONG_MAX : (long)size);
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

void *operator new(std::size_t size) {
    return allocate(size);
}
void *operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow forms answer null, as their callers expect (temporary buffers
// of the standard algorithms retry with less).
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}

int main(int argc, char **argv) {
    try {
        return kudu_main(argc, argv);
    } catch (const std::bad_alloc &) {
        // new[] of a count whose size cannot even be computed
        util_out_of_memory(LONG_MAX);
    } catch (const std::length_error &) {
        // a container asked to grow beyond what any allocation can give
        util_out_of_memory(LONG_MAX);
    }
    return 1;
}
