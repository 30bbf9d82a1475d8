#include "foundation/util.h"

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

util_oom_hook_t util_out_of_memory_hook = util_out_of_memory;

void util_out_of_memory(long size) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nout of memory allocating %ld bytes\n", size);
    std::exit(1);
}

void *util_alloc(long size) {
    if (size <= 0)
        size = 4;
    void *p = std::malloc((size_t)size);
    if (p == nullptr && util_out_of_memory_hook != nullptr)
        util_out_of_memory_hook(size);
    return p;
}

void *util_alloc_resize(void *old, long size) {
    if (old == nullptr)
        return util_alloc(size);
    if (size <= 0)
        size = 4;
    void *p = std::realloc(old, (size_t)size);
    if (p == nullptr && util_out_of_memory_hook != nullptr)
        util_out_of_memory_hook(size);
    return p;
}

void util_release(void *p) {
    if (p != nullptr)
        std::free(p);
}

char *util_strsav(const char *s) {
    size_t n = std::strlen(s) + 1;
    char *copy = (char *)util_alloc((long)n);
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
