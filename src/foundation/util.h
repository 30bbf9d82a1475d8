// Allocation, strings, option scanning, CPU time and the fatal-error reporters
// shared by every program of the suite.
#pragma once

#include <cstdint>
#include <cstdio>

// The machine word the bit-set layers are built on. The stored layouts (header
// word, text dumps) are defined over 32-bit words, whatever the host word is.
typedef std::uint32_t util_word_t;

typedef void (*util_oom_hook_t)(long size);
extern util_oom_hook_t util_out_of_memory_hook;

void *util_alloc(long size);
void *util_alloc_resize(void *old, long size);
void util_release(void *p);
void util_out_of_memory(long size);
char *util_strsav(const char *s);
// Blocks of a few dozen bytes that a structure holds by the million (node
// names, fanin arrays, small covers): without the allocator's header and
// rounding. They are resized and released like any other block, by
// util_alloc_resize and util_release, never by realloc or free.
void *util_alloc_small(long size);
char *util_small_strsav(const char *s);
// The bytes the small blocks have taken so far (those released included:
// they wait for reuse).
long util_small_bytes();
// Zeroed blocks for large tables searched at random, taken back by
// util_release_pages with the size they were taken with (never by
// util_release or free); blocks of some megabytes get huge pages where the
// system gives them. util_pages_bytes: the bytes of such blocks held now.
void *util_alloc_pages(long size);
void util_release_pages(void *p, long size);
long util_pages_bytes();

#define ALLOC(type, n) ((type *)util_alloc((long)sizeof(type) * (long)(n)))
#define REALLOC(type, p, n) ((type *)util_alloc_resize((void *)(p), (long)sizeof(type) * (long)(n)))
#define FREE(p) (util_release((void *)(p)), (p) = 0)
#define NIL(type) ((type *)0)

// Option scanner (process-wide, not re-entrant).
extern char *util_option_arg;
extern int util_option_index;
void util_reset_options();
int util_next_option(int argc, char **argv, const char *options);

// CPU time of the process in milliseconds, and its "%ld.%02ld sec" text
// (one static buffer, overwritten by each call).
long util_cpu_msec();
char *util_format_msec(long ms);

// Unrecoverable errors: "Fatal error: file %s, line %d\n%s\n" on standard
// error, standard output flushed, then the abort ("Abort!", status 1).
[[noreturn]] void util_fatal_at(const char *file, int line, const char *message);
[[noreturn]] void util_abort();
// "Failed assertion <expr> at line %d of `<file>'." then the abort.
[[noreturn]] void util_assert_failed(const char *expr, int line, const char *file);

#define util_fail(source, message) util_fatal_at(source, __LINE__, message)
#define util_assert(expr, source) ((expr) ? (void)0 : util_assert_failed(#expr, __LINE__, source))
// The same with the report's text given, where the report must quote the
// expression as the system has always written it, whatever its spelling here.
#define util_assert_text(expr, text, source)                                                       \
    ((expr) ? (void)0 : util_assert_failed(text, __LINE__, source))
