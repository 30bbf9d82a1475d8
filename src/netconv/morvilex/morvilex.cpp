// Command line, run settings and the diagnostics shared by the readers.
#include "netconv/morvilex/morvilex.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MORVILEX_COMPILE_DATE
// The build may define this macro itself; the fallback applies only when it does not. The -$
// option prints it.
#define MORVILEX_COMPILE_DATE "Nodate"
#endif

// One instance for the whole program: the line counter, the open files and the library are reached
// through it, and morvilex_main resets it at the start of a run.
morvilex_settings_t morvilex_settings;

namespace {

const char id_text[] = "morvilex 1.0, BLIF to structural VHDL";

// Reports without allocating: the fatal routine takes a string.
void out_of_memory() {
    // Converted text may still sit in the stdout buffer, so it is flushed first to keep it ahead
    // of the message.
    std::fflush(stdout);
    std::fputs("*** Error : Allocation Error or not enought memory !\n", stderr);
    morvilex_close_files();
    std::exit(1);
}

void print_banner() {
    std::fputs("\tMorvilex v1.0 : BLIF to structural VHDL converter\n"
               "\tWritten for the netlist converters of the synthesis suite\n"
               "\tLogic synthesis tools group\n",
               stderr);
}

// Ends the process with the given status: 0 when help or the version was asked for, 1 for a bad
// option or a missing library. The text goes to stderr, so it never mixes with VHDL on stdout.
[[noreturn]] void usage_exit(const char *argv0, int status) {
    const char *slash = std::strrchr(argv0, '/');
    const char *name = slash ? slash + 1 : argv0;
    std::fprintf(stderr, "\tUsage: %s [options] <library> [infile [outfile]]\n", name);
    std::fputs("\t       if outfile is not given will be used stdout, if also\n"
               "\t       infile is not given will be used stdin instead.\n"
               "\t<library>\t is the name of the library file to use\n"
               "\tOptions :\n\t-s <name>\t <name> will be used for VSS net\n"
               "\t-i \t\t <name> skip instance names\n"
               "\t-d <name>\t <name> will be used for VDD net\n"
               "\t-n\t\t no VSS or VDD to skip.\n"
               "\t-h\t\t prints these lines"
               "\n\tIf no VDD or VSS nets are given VDD and VSS will be used\n",
               stderr);
    morvilex_close_files();
    std::exit(status);
}

} // namespace

// Each pointer is cleared after its turn, so a second call does nothing. The standard streams are
// only let go, not closed.
void morvilex_close_files() {
    morvilex_settings_t &s = morvilex_settings;
    if (s.in_file && s.in_file != stdin)
        std::fclose(s.in_file);
    s.in_file = nullptr;
    if (s.out_file && s.out_file != stdout)
        std::fclose(s.out_file);
    s.out_file = nullptr;
}

void morvilex_fatal(const std::string &message) {
    std::fflush(stdout);
    std::fprintf(stderr, "*** Error : %s\n", message.c_str());
    morvilex_close_files();
    std::exit(1);
}

// Silent unless -v was given. The view need not end in a NUL, so its length is passed to the
// format.
void morvilex_parse_warning(std::string_view text) {
    if (morvilex_settings.verbose)
        std::fprintf(stderr, "*parse warning* Line %u : %.*s\n", morvilex_settings.line,
                     (int)text.size(), text.data());
}

void morvilex_parse_error(const std::string &text, const std::string &object) {
    unsigned line = morvilex_settings.line;
    std::fprintf(stderr, "\n*Error* Line %u : %s\n", line, text.c_str());
    std::fprintf(stderr, "*Error* Line %u : object of the error : %s\n", line, object.c_str());
    morvilex_fatal("Could not continue!");
}

// Only digits pass, so a sign or a blank is an error. The limit is checked after each digit, which
// keeps the long long from overflowing: 2147483648 is refused at its last digit, when 214748364 *
// 10 + 8 exceeds INT_MAX.
int morvilex_read_number(std::string_view text) {
    // An empty text or one too large for an int is no number either.
    long long value = 0;
    bool ok = !text.empty();
    for (char c : text) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        value = value * 10 + (c - '0');
        if (value > INT_MAX) {
            ok = false;
            break;
        }
    }
    // The error routine does not return, so only a complete number in the range 0 to INT_MAX
    // reaches the cast.
    if (!ok)
        morvilex_parse_error("Expected decimal integer number", std::string(text));
    return (int)value;
}

// Only the first argument may carry quotes; the second must come bare. For "Ab" in quotes against
// aB, the length drops from 4 to 2, and the comparison then folds case. An empty name matches
// nothing, not even another empty one.
bool morvilex_strieq(std::string_view a, std::string_view b) {
    std::size_t len = a.size();
    if (!a.empty() && a[0] == '"') {
        a.remove_prefix(1);
        len = len >= 2 ? len - 2 : 0;
    }
    if (len == 0 || len != b.size())
        return false;
    // Letters fold as in the C locale, the only one the program runs in.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (std::size_t i = 0; i < len && i < a.size() && a[i] != '"'; i++) {
        if (lower((unsigned char)a[i]) != lower((unsigned char)b[i]))
            return false;
    }
    return true;
}

int morvilex_main(int argc, char **argv) {
    // A new-handler that returned would make operator new try again, so this one must exit.
    std::set_new_handler(out_of_memory);
    morvilex_settings = morvilex_settings_t{};
    morvilex_settings_t &s = morvilex_settings;
    s.in_file = stdin;
    s.out_file = stdout;

    print_banner();

    bool usage = false;
    int usage_status = 0;
    optind = 0; // a full reset of the scanner, also when called twice in one process
    opterr = 1;
    int c;
    while ((c = getopt(argc, argv, "s:S:d:D:IihHvVnN$")) != -1) {
        // The option string lists letters in both cases, and folding here lets one case label
        // serve each pair. Supply names are cut to 32 characters.
        switch (std::tolower(c)) {
        case 's':
            s.vss_name = std::string(optarg).substr(0, 32);
            break;
        case 'd':
            s.vdd_name = std::string(optarg).substr(0, 32);
            break;
        case 'n':
            s.supply_ports = true;
            break;
        case 'v':
            s.verbose = true;
            break;
        case 'i':
            break;
        case 'h':
            usage = true;
            break;
        case '$':
            std::fprintf(stderr, "\n\tID = %s\n", id_text);
            std::fprintf(stderr, "\tCompiled on %s\n\n", MORVILEX_COMPILE_DATE);
            usage = true;
            break;
        default: // getopt has said what was wrong
            std::fputs("\t *** unknown options", stderr);
            usage = true;
            usage_status = 1;
            break;
        }
    }
    // Acted on after the whole scan, so one bad option gives status 1 even when -h is also
    // present.
    if (usage)
        usage_exit(argv[0], usage_status);
    if (optind >= argc) {
        std::fputs("No Library file specified\n\n", stderr);
        usage_exit(argv[0], 1);
    }
    // Must run before the output is opened: it records the library's device and inode, which are
    // compared below.
    morvilex_read_library(argv[optind], s.gate_library);
    struct stat input;
    if (optind + 1 < argc) {
        s.in_file = std::fopen(argv[optind + 1], "r");
        // Opening a directory for reading can succeed, so the type is checked too. The same call
        // fills the identity used for the output check; an output argument implies an input
        // argument, so it is set by then.
        if (s.in_file && (fstat(fileno(s.in_file), &input) != 0 || S_ISDIR(input.st_mode))) {
            std::fclose(s.in_file);
            s.in_file = nullptr;
        }
        if (!s.in_file)
            morvilex_fatal("Couldn't read input file");
    }
    if (optind + 2 < argc) {
        // Opening a file that is read here for writing would destroy it.
        struct stat out;
        // Device and inode reveal the same file under another path or link. When stat fails,
        // typically because the output does not exist yet, there is nothing to compare.
        if (stat(argv[optind + 2], &out) == 0) {
            if (out.st_dev == input.st_dev && out.st_ino == input.st_ino)
                morvilex_fatal("The output file is the input file");
            if (out.st_dev == s.library_dev && out.st_ino == s.library_ino)
                morvilex_fatal("The output file is the library file");
        }
        s.out_file = std::fopen(argv[optind + 2], "w");
        if (!s.out_file)
            morvilex_fatal("Could'n make opuput file");
    }
    // Names from -s and -d count only together with -n; without it both are emptied. With it, a
    // name not given falls back to vdd or vss.
    if (!s.supply_ports) {
        s.vdd_name.clear();
        s.vss_name.clear();
    } else {
        if (s.vdd_name.empty())
            s.vdd_name = "vdd";
        if (s.vss_name.empty())
            s.vss_name = "vss";
    }

    morvilex_scanner_start(s.in_file);
    morvilex_convert();

    // A full disk or a closed pipe must not look like a finished conversion.
    bool failed = std::fflush(s.out_file) != 0 || std::ferror(s.out_file);
    if (s.out_file != stdout) {
        // fclose stands first so that it runs even after an earlier failure. The pointer is
        // cleared before the fatal call, which would otherwise close the file again.
        failed = std::fclose(s.out_file) != 0 || failed;
        s.out_file = nullptr;
    }
    if (failed)
        morvilex_fatal("Could not write the output file");
    morvilex_close_files();
    return 0;
}
