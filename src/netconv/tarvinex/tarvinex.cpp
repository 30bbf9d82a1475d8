// Driver of tarvinex: command line, run settings, files and the fatal stop.
#include "netconv/tarvinex/tarvinex.h"

#include <cctype>
#include <cstdlib>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// One set of run settings for the whole process. tarvinex_main fills it, the library reader stores
// the library's device and inode in it, the BLIF writer takes the clock name and latch value from
// it, and the fatal routines close the streams it holds.
tarvinex_settings_t tarvinex_settings;

#ifndef TARVINEX_COMPILE_DATE
#define TARVINEX_COMPILE_DATE "Compile date not supplied"
#endif

namespace {

const char *const id_text = "tarvinex 1.5, structural VHDL to BLIF";

void print_banner() {
    std::fputs("\tTarvinex v 1.5 : structural VHDL to BLIF converter\n"
               "\tWritten for the netlist converters of the synthesis suite\n"
               "\tLogic synthesis tools group\n",
               stderr);
}

void print_usage() {
    std::fputs("\tUsage: tarvinex [options] <library> [infile [outfile]]\n"
               "\t\t if outfile is not given will be used stdout, if also\n"
               "\t\t infile is not given will be used stdin instead.\n"
               "\t<library>\t is the name of the library file to use\n"
               "\tOptions :\n\t-s <name>\t <name> will be used for VSS net\n"
               "\t-d <name>\t <name> will be used for VDD net\n"
               "\t-c <name>\t .clock <name>  will be added to the blif file\n"
               "\t-i <value>\t default value for latches, must be between 0 and 3\n"
               "\t-l <in/out>\t sets the direction for linkage ports\n"
               "\t\t\t the default value is \"in\"\n"
               "\t-u\t\t converts all names to uppercase\n"
               "\t-n\t\t no VSS or VDD to skip.\n"
               "\t-h\t\t prints these lines"
               "\n\tIf no VDD or VSS nets are given VDD and VSS will be used\n",
               stderr);
}

// The usage text ends the run: with status 0 when it was asked for, 1 when a
// bad argument or file brought it up.
[[noreturn]] void usage_exit(int status) {
    print_usage();
    tarvinex_close_files();
    std::exit(status);
}

// Reports without allocating: the fatal routine builds a string.
void out_of_memory() {
    std::fflush(stdout);
    std::fputs("*** Error : Allocation Error or not enought memory !\n", stderr);
    tarvinex_close_files();
    std::exit(1);
}

// Lower case is the default, so without -u a clock given as CLK becomes clk. The casts through
// unsigned char are needed because the ctype functions are undefined for negative char values.
std::string fold_name(std::string s) {
    for (char &c : s)
        c = tarvinex_settings.fold_upper ? (char)std::toupper((unsigned char)c)
                                         : (char)std::tolower((unsigned char)c);
    return s;
}

} // namespace

namespace {
// Folds ASCII letters only, independent of the locale; other bytes pass through unchanged.
inline char upper(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}
} // namespace

// An empty string matches nothing, not even another empty string. The port writer relies on this:
// with no clock name set, no port is taken for the clock.
bool tarvinex_strieq(std::string_view a, std::string_view b) {
    if (a.empty() || a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// Gives the key form of the library's name index, so storing and looking up a cell must both go
// through it.
std::string tarvinex_upper(std::string_view s) {
    std::string u(s);
    for (char &c : u)
        c = upper(c);
    return u;
}

// The standard streams are left open. Both pointers are cleared afterwards, so a second call finds
// nothing to close.
void tarvinex_close_files() {
    tarvinex_settings_t &s = tarvinex_settings;
    if (s.in_file && s.in_file != stdin)
        std::fclose(s.in_file);
    if (s.out_file && s.out_file != stdout)
        std::fclose(s.out_file);
    s.in_file = nullptr;
    s.out_file = nullptr;
}

// Pending standard output is flushed first so that it comes out ahead of the message. std::exit
// runs no destructors of local objects, so callers cannot count on cleanup in their own scope.
void tarvinex_fatal(const std::string &message) {
    std::fflush(stdout);
    std::fprintf(stderr, "*** Error : %s\n", message.c_str());
    tarvinex_close_files();
    std::exit(1);
}

int tarvinex_main(int argc, char **argv) {
    // operator new keeps calling its handler until memory is found, so the handler must not simply
    // return; this one exits.
    std::set_new_handler(out_of_memory);
    // Starting from default settings keeps options and library cells of an earlier call in the
    // same process out of this run.
    tarvinex_settings = tarvinex_settings_t{};
    tarvinex_settings_t &s = tarvinex_settings;
    s.in_file = stdin;
    s.out_file = stdout;

    print_banner();

    // Usage requests are only noted during the scan and acted on after it. A bad value sets status
    // 1 and -h leaves that status alone, so -h together with a bad -i still exits with 1.
    bool usage = false;
    int usage_status = 0;
    bool no_supplies = false;
    optind = 0; // a full reset of the scanner, also when called twice in one process
    opterr = 1;
    int c;
    while ((c = getopt(argc, argv, "s:S:d:D:c:C:i:I:l:L:hHvVuUnN$")) != -1) {
        switch (std::tolower(c)) {
        case 's':
            s.vss_name = optarg;
            break;
        case 'd':
            s.vdd_name = optarg;
            break;
        case 'c':
            s.clock_option = optarg;
            break;
        case 'i':
            // Kept as a character because the writer copies it straight into the latch line. An
            // empty argument yields the terminating NUL, which is below '0' and so is refused.
            s.latch_init = optarg[0];
            if (s.latch_init < '0' || s.latch_init > '3') {
                std::fputs("Wrong latch init value", stderr);
                usage = true;
                usage_status = 1;
            }
            break;
        case 'l':
            if (tarvinex_strieq(optarg, "IN")) {
                s.linkage_dir = 'i';
            } else if (tarvinex_strieq(optarg, "OUT")) {
                s.linkage_dir = 'o';
            } else {
                std::fputs("\tUnknow direction for a port of type linkage\n", stderr);
                usage = true;
                usage_status = 1;
            }
            break;
        case 'u':
            s.fold_upper = true;
            break;
        case 'n':
            no_supplies = true;
            break;
        case 'h':
            usage = true;
            break;
        case 'v':
            break;
        case '$':
            std::fprintf(stderr, "\n\tID = %s\n", id_text);
            std::fprintf(stderr, "\tCompiled on %s\n\n", TARVINEX_COMPILE_DATE);
            usage = true;
            break;
        default: // getopt has said what was wrong
            break;
        }
    }
    if (usage)
        usage_exit(usage_status);
    if (optind >= argc) {
        std::fputs("No Library file specified\n\n", stderr);
        usage_exit(1);
    }
    tarvinex_read_library(argv[optind], s.gate_library);
    struct stat input;
    if (optind + 1 < argc) {
        s.in_file = std::fopen(argv[optind + 1], "r");
        // fopen can succeed on a directory in read mode, so the opened stream is checked as well.
        // A directory or a failed fstat is then handled like a file that could not be opened.
        if (s.in_file && (fstat(fileno(s.in_file), &input) != 0 || S_ISDIR(input.st_mode))) {
            std::fclose(s.in_file);
            s.in_file = nullptr;
        }
        if (!s.in_file) {
            std::fputs("Couldn't read input file", stderr);
            usage_exit(1);
        }
    }
    // Folding waits until the scan is over because -u may come after -c on the command line.
    s.clock_option = fold_name(s.clock_option);
    // -n wins over -s and -d wherever it stands, since the names are settled only here. Without
    // it, a name not given falls back to its default.
    if (no_supplies) {
        s.vdd_name.clear();
        s.vss_name.clear();
    } else {
        if (s.vdd_name.empty())
            s.vdd_name = "VDD";
        if (s.vss_name.empty())
            s.vss_name = "VSS";
    }

    tarvinex_scanner_start(s.in_file);
    std::vector<std::unique_ptr<tarvinex_design>> designs = tarvinex_parse_input();

    // The output is opened (and so truncated) only once the whole input has
    // been read, so a bad input never destroys an earlier result.
    if (optind + 2 < argc) {
        // Opening a file that is read here for writing would destroy it.
        struct stat out;
        // Comparing device and inode also catches links and other spellings of the same path. If
        // stat fails, as for a file that does not exist yet, there is nothing to compare. The
        // input record is filled by now, because an output argument implies an input argument.
        if (stat(argv[optind + 2], &out) == 0) {
            if (out.st_dev == input.st_dev && out.st_ino == input.st_ino)
                tarvinex_fatal("The output file is the input file");
            if (out.st_dev == s.library_dev && out.st_ino == s.library_ino)
                tarvinex_fatal("The output file is the library file");
        }
        s.out_file = std::fopen(argv[optind + 2], "w");
        if (!s.out_file) {
            std::fputs("Could'n make opuput file", stderr);
            usage_exit(1);
        }
    }
    bool written = tarvinex_write_blif(designs, s.out_file);
    // The writer's result covers its own fwrite calls; the flush forces out what stdio still
    // holds, where a full disk may first show.
    if (!written || std::fflush(s.out_file) != 0 || std::ferror(s.out_file))
        tarvinex_fatal("Couldn't write output file");
    if (s.out_file != stdout) {
        FILE *out = s.out_file;
        // Cleared before the close because tarvinex_fatal closes whatever the settings still hold,
        // and closing the same stream twice is undefined.
        s.out_file = nullptr;
        if (std::fclose(out) != 0)
            tarvinex_fatal("Couldn't write output file");
    }
    tarvinex_close_files();
    return 0;
}
