// Command line, run order and the error conventions of kudu.
#include "kudu/kudu.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

kudu_run_t kudu_run;

namespace {

const char *release_text = "Release 1.0";

// Scanner state kept across calls: the next word of argv, the rest of a bundled word such as the c
// of -xc, and the value of the option just returned. kudu_reset_run() rewinds it.
int option_index = 1;
const char *option_scan = nullptr;
const char *option_arg = nullptr;

// Like the suite's scanner, but silent about a missing argument: the caller
// gets ':' and shows the usage.
int kudu_getopt(int argc, char **argv, const char *options) {
    option_arg = nullptr;
    if (option_scan == nullptr || *option_scan == '\0') {
        if (option_index >= argc)
            return -1;
        const char *w = argv[option_index];
        // A plain word or a lone dash ends the options without being consumed, so it is left as
        // the input name; a double dash is consumed first.
        if (w[0] != '-' || w[1] == '\0')
            return -1;
        option_index++;
        if (std::strcmp(w, "--") == 0)
            return -1;
        option_scan = w + 1;
    }
    int c = (unsigned char)*option_scan++;
    // A colon only marks options that take a value, so it must not match as an option letter
    // itself.
    const char *at = c != ':' ? std::strchr(options, c) : nullptr;
    if (at == nullptr) {
        std::fprintf(stderr, "%s: unknown option %c\n", argv[0], c);
        return '?';
    }
    if (at[1] != ':')
        return c;
    // -s5 takes the rest of its word as the value; -s 5 takes the next word, even one that starts
    // with a dash.
    if (*option_scan != '\0') {
        option_arg = option_scan;
        option_scan = nullptr;
        return c;
    }
    option_scan = nullptr;
    if (option_index < argc) {
        option_arg = argv[option_index++];
        return c;
    }
    return ':';
}

void set_encoding(const char *value) {
    if (std::strlen(value) != 1)
        kudu_usage();
    // Letters s, r, d and h set flags that a later -e does not clear, so kudu_main() decides which
    // wins; i, o, c and y overwrite the same two fields, so the last one given holds.
    switch (value[0]) {
    case 's':
        kudu_run.straightforward = true;
        break;
    case 'r':
        kudu_run.random_codes = true;
        break;
    case 'd':
        kudu_run.dynamic_random = true;
        break;
    case 'h':
        kudu_run.one_hot = true;
        break;
    case 'i':
        kudu_run.dominance = 0;
        kudu_run.product_weights = false;
        break;
    case 'o':
        kudu_run.dominance = 1;
        kudu_run.product_weights = true;
        break;
    case 'c':
        kudu_run.dominance = 2;
        kudu_run.product_weights = true;
        break;
    case 'y':
        kudu_run.dominance = 1;
        kudu_run.product_weights = false;
        break;
    default:
        kudu_usage();
    }
}

// The -s value: a plain decimal number; a sign or trailing text is no length,
// and a length too large for any table is still reported as given.
long wished_length(const char *value) {
    long v = 0;
    if (*value == '\0')
        kudu_usage();
    for (const char *p = value; *p != '\0'; p++) {
        // The limit is tested before the multiplication, since signed overflow is undefined. Were
        // the limit 127, v = 12 would admit the digit 7 (120 / 10 = 12) but not 8 (119 / 10 = 11).
        if (*p < '0' || *p > '9' || v > (LONG_MAX - (*p - '0')) / 10)
            kudu_usage();
        v = v * 10 + (*p - '0');
    }
    return v;
}

// A full disk or a closed pipe is a failed run, never a result.
void finish_output(FILE *out) {
    // errno is saved at once, before another call can change it. An earlier failed write stays in
    // the stream's error flag even if this flush succeeds, and its errno may be gone by then,
    // hence the generic text.
    bool failed = std::fflush(out) != 0;
    int error = errno;
    if (failed || std::ferror(out))
        kudu_fatal("cannot write the output: %s\n", failed ? std::strerror(error) : "write error");
}

} // namespace

void kudu_reset_run() {
    kudu_run = kudu_run_t();
    kudu_run.input = stdin;
    kudu_run.output = stdout;
    option_index = 1;
    option_scan = nullptr;
    option_arg = nullptr;
}

// Standard output is flushed first so that text already written comes before the message. The
// format supplies its own newline, and exit() still runs atexit handlers such as the one that
// removes the expansion's work directory.
void kudu_vfatal(const char *format, va_list ap) {
    std::fflush(stdout);
    std::fputs("fatal error: ", stderr);
    std::vfprintf(stderr, format, ap);
    std::exit(1);
}

void kudu_fatal(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    kudu_vfatal(format, ap);
}

void kudu_usage() {
    FILE *e = stderr;
    std::fprintf(e, "usage: kudu [options] [input] \n");
    std::fprintf(e, "   -%s\t\t%s\n", "h", "print help message");
    std::fprintf(e, "   -%s %s\t%s\n", "e", "option", "specify encoding option");
    const char *methods[] = {"   r:  random encoding",
                             "   h:  one hot encoding",
                             "   d:  dynamic random encoding",
                             "   s:  straightforward mapping",
                             "   i:  input dominant algorithm",
                             "   o:  output dominant algorithm (default)",
                             "   c:  coupled dominant algorithm",
                             "   y:  modified output dominant algorithm"};
    for (const char *m : methods)
        std::fprintf(e, "\t\t%s\n", m);
    std::fprintf(e, "   -%s %s\t%s\n", "s", "length", "code length for state assignment");
    std::fprintf(e, "   -%s\t\t%s\n", "x", "expand state code");
    std::fprintf(e, "   -%s\t\t%s\n", "c", "use group based embedding algorithm");
    std::fprintf(e, "   -%s\t\t%s\n", "p", "output in PLA format");
    std::fprintf(e, "   -%s\t\t%s\n", "g", "general symbolic encoding format");
    std::fprintf(e, "\n");
    std::fprintf(e, "   [%s]\t%s\n", "input", "file to be processed (default stdin)");
    std::fprintf(e, "\n");
    std::fprintf(e, "%s\n", "KUDU Release 1.0, built " __DATE__);
    std::fprintf(e, "\n");
    // -h ends here too, so asking for help also exits with 255.
    std::exit(255);
}

const char *kudu_release_text() {
    return release_text;
}

// Never returns null: a failed open ends the run with status 1, so callers use the stream
// unchecked.
FILE *kudu_fopen(const char *path, const char *mode) {
    FILE *f = std::fopen(path, mode);
    if (f == nullptr) {
        std::fflush(stdout);
        std::fprintf(stderr, "error: couldn't open file %s under mode (%s)\n", path, mode);
        std::exit(1);
    }
    return f;
}

void kudu_parse_options(int argc, char **argv) {
    kudu_run.program = argv[0];
    bool unknown = false;
    int c;
    while ((c = kudu_getopt(argc, argv, "hxcpge:s:")) != -1) {
        switch (c) {
        case 'x':
            kudu_run.expand = true;
            break;
        case 'c':
            kudu_run.group_embedding = true;
            break;
        case 'p':
            kudu_run.pla_output = true;
            break;
        case 'g':
            kudu_run.fsm_format = false;
            break;
        case 'e':
            set_encoding(option_arg);
            break;
        case 's':
            kudu_run.code_length_given = true;
            kudu_run.code_length = wished_length(option_arg);
            break;
        case '?':
            // Parsing goes on, so that further unknown letters can be reported before the usage
            // text ends the run.
            unknown = true;
            break;
        default: // -h, or -e / -s without a value
            kudu_usage();
        }
    }
    if (unknown)
        kudu_usage();
    int words = argc - option_index;
    if (words > 1)
        kudu_usage();
    // Opened last, once the options have been accepted; kudu_main() closes it unless it is stdin.
    kudu_run.input = words == 1 ? kudu_fopen(argv[option_index], "r") : stdin;
}

// The order matters: reading builds the types, weighting fills what the embedding and the
// annealing use, and the writers print the codes left behind.
int kudu_main(int argc, char **argv) {
    kudu_reset_run();
    kudu_parse_options(argc, argv);
    // One-hot output is a KISS machine; a general table has no states to write.
    if (kudu_run.one_hot && !kudu_run.fsm_format)
        kudu_fatal("one hot encoding (-e h) needs a KISS machine, not a symbolic table (-g)\n");
    if (kudu_run.fsm_format)
        read_fsm_table(kudu_run.input, kudu_run.output);
    else
        read_symbolic_table(kudu_run.input, kudu_run.output);
    if (kudu_run.input != stdin)
        std::fclose(kudu_run.input);

    // One-hot output leaves before the weights and the code assignment, which it does not need.
    if (kudu_run.one_hot) {
        write_one_hot_kiss(kudu_run.output);
        finish_output(kudu_run.output);
        return 0;
    }
    if (!kudu_run.straightforward && !kudu_run.random_codes && !kudu_run.dynamic_random)
        compute_weights();
    // Random codes win over -c, and -c over the plain mapping. With -e s alone, no step here
    // changes the codes the reader left.
    if (kudu_run.random_codes || kudu_run.dynamic_random)
        random_encoding();
    else if (kudu_run.group_embedding)
        group_embedding();
    else if (!kudu_run.straightforward)
        encode_symbols();

    // A -g table is written as a PLA even without -p.
    if (kudu_run.fsm_format && !kudu_run.pla_output)
        write_encoded_kiss(kudu_run.output);
    else
        write_encoded_pla(kudu_run.output);
    finish_output(kudu_run.output);
    return 0;
}
