// calder: reads a PLA on standard input, minimizes its ON-set against its
// don't-care and OFF-sets, and writes the result as a plain PLA on standard
// output. It stands where other programs expect an outside minimizer.
#include "twolevel/calder.h"
#include "twolevel/pla.h"
#include "twolevel/verify.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The standard containers allocate through the library's allocator as well,
// so that running out of memory anywhere ends with its message and status.
void *operator new(std::size_t size) {
    void *p = util_alloc((long)size);
    if (p == nullptr) // only when the out-of-memory hook returns
        throw std::bad_alloc();
    return p;
}
void *operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void *p) noexcept {
    util_release(p);
}
void operator delete[](void *p) noexcept {
    util_release(p);
}
void operator delete(void *p, std::size_t) noexcept {
    util_release(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    util_release(p);
}
// Who asks without throwing can do without: no message, only null.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    util_release(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    util_release(p);
}

int main(int, char **) {
    // The product goes to standard output: the reader's echo of lines it
    // ignores must not land in it.
    pla_echo_stream = stderr;
    cover_verify_stream = stderr;
    pla_offset_bounded = true;
    // The echo goes a character at a time: unbuffered, a long ignored line
    // would cost a write per character.
    static char echo_buffer[BUFSIZ];
    std::setvbuf(stderr, echo_buffer, _IOLBF, sizeof echo_buffer);
    pla_t *PLA;
    if (pla_read(stdin, 1, 1, FD_TYPE, &PLA) != 1 || std::ferror(stdin)) {
        std::fprintf(stderr, "calder: cannot read a PLA from standard input\n");
        pla_free(PLA);
        return 1;
    }
    if (PLA->R != nullptr) {
        PLA->F = calder_minimize(PLA->F, PLA->D, PLA->R);
    } else {
        // The OFF-set would not fit in memory: minimize without it, and keep
        // the given cover should the result not be equivalent.
        set_family_t *F = sf_dup(PLA->F);
        PLA->F = minimize(PLA->F, PLA->D, 0);
        if (cover_verify(PLA->F, F, PLA->D) != 0) {
            sf_free(PLA->F);
            PLA->F = F;
        } else {
            sf_free(F);
        }
    }
    int ok = pla_write(stdout, PLA, F_TYPE);
    if (std::fflush(stdout) != 0 || !ok || std::ferror(stdout)) {
        std::fprintf(stderr, "calder: error writing the result: %s\n", std::strerror(errno));
        return 1;
    }
    pla_free(PLA);
    return 0;
}
