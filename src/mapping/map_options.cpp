// The mapper's options: the defaults, the scanner of a map command line and
// its usage text.
#include "mapping/fanout/fanout_alg.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Fills a complete set of mapper options from defaults and then lets a command line override them
// one letter at a time. Values that depend on several letters are settled after the whole line is
// read, so the order of those letters does not matter there. A bad value stops the scan at once
// with a message in the shared error text and a nonzero result. The usage text is printed
// separately and takes no part in the scan.
map_options_t default_options() {
    map_options_t o{};
    o.new_mode = 0;
    o.new_mode_value = 0.0;
    o.old_mode_value = 0.0;
    o.inverter_opt = 1;
    // Here -1 means that no choice was made; the end of the scan replaces it by a value that
    // depends on the mode.
    o.allow_internal_fanout = -1;
    o.print_stats = 0;
    o.verbose = 0;
    o.raw_map = 0;
    o.threshold = 0.0;
    o.library = nullptr;
    o.fanout_optimize = 0;
    o.area_recover = 0;
    o.fanout_algs = nullptr;
    o.remove_inverters = 0;
    o.no_warning = 0;
    o.ignore_pipo_data = 0;
    o.network_type = 0;
    // With 2, map_load_estimate takes the smaller of the plain load and the load of the chosen
    // number of buffers; 1 is linear in the fanouts and 0 gives no load.
    o.load_estimation = 2;
    o.polarity_delay = 1;
    o.cost_function = 0;
    o.n_iterations = 0;
    o.fanout_iterate = 0;
    o.opt_single_fanout = 1;
    o.fanout_log_on = 0;
    o.inverter_source_mode = 0;
    o.fanout_limit = 1 << 30;
    o.load_limit = 1;
    o.load_penalty = 1000;
    o.resize_gates = 0;
    return o;
}

// The leading decimal integer, 0 without one; beyond the int's range the
// value stops at its bounds.
int read_int(const char *text) {
    long value = std::strtol(text, nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value;
}

// Text without a leading number gives 0.0, so such a value passes the range checks of -m and -n as
// zero.
double read_real(const char *text) {
    return std::strtod(text, nullptr);
}

// Returns the scanner's failure code, so that a case can report and leave in one statement.
int refuse(const char *message) {
    error_append(message);
    return 1;
}

} // namespace

// Returns 0 on success and 1 on a refusal. After a refusal the options hold the defaults plus
// whatever was read before the bad letter, as map_with_defaults needs when no library is loaded.
// The counts and strings are reached through pointers, but neither pointer's target is assigned
// here.
int map_parse_options(map_options_t *options, int *argc, char ***argv) {
    error_init();
    *options = default_options();
    options->fanout_algs = fanout_alg_array_get(0, nullptr);
    options->library = lib_get_library();
    if (options->library == nullptr)
        return refuse("map_interface: need to load a library with read_library\n");

    int n;
    double x;
    int c;
    // The scanner keeps its position between calls, so it must be reset before a new command line
    // is read.
    util_reset_options();
    while ((c = util_next_option(*argc, *argv, "Ab:B:c:dFGf:iI:l:L:m:n:pPrst:v:W")) != -1) {
        switch (c) {
        case 'A':
            // Area recovery is a pass of fanout optimization, so asking for it switches that on as
            // well; -G does the same for resizing.
            options->area_recover = 1;
            options->fanout_optimize = 1;
            break;
        case 'b':
            n = read_int(util_option_arg);
            if (n < 0)
                return refuse("map_interface: -b n: n should be non negative\n");
            options->load_penalty = n;
            break;
        case 'B':
            n = read_int(util_option_arg);
            if (n != 0 && n != 1)
                return refuse("map_interface: -B n: n should be 0 or 1\n");
            options->load_limit = n;
            break;
        case 'c':
            n = read_int(util_option_arg);
            if (n != 0 && n != 1)
                return refuse("map_interface: -c n: n should be 0 or 1\n");
            options->cost_function = n;
            break;
        case 'd':
            options->inverter_source_mode = 1;
            break;
        case 'F':
            options->fanout_optimize = 1;
            break;
        case 'G':
            options->resize_gates = 1;
            options->area_recover = 1;
            options->fanout_optimize = 1;
            break;
        case 'f':
            options->allow_internal_fanout = read_int(util_option_arg);
            break;
        case 'i':
            options->inverter_opt = 0;
            break;
        case 'I':
            options->n_iterations = read_int(util_option_arg);
            break;
        case 'l':
            // The load estimate knows no meaning for 3 and would end the
            // program in the middle of a run: refuse it here.
            n = read_int(util_option_arg);
            if (n < 0 || n > 2)
                return refuse("map_interface: -l n: n should be 0, 1, 2 or 3\n");
            options->load_estimation = n;
            break;
        case 'L':
            n = read_int(util_option_arg);
            if (n < 1)
                return refuse("map_interface: -L n: n should be >= 1\n");
            options->fanout_limit = n;
            break;
        case 'm':
            x = read_real(util_option_arg);
            if (x < 0.0 || x > 1.0)
                return refuse("map_interface: -m n: n should be in interval (0,1)\n");
            options->old_mode_value = x;
            break;
        case 'n':
            x = read_real(util_option_arg);
            if (x < 0.0 || x > 1.0)
                return refuse("map_interface: -n n: n should be in interval (0,1)\n");
            options->new_mode = 1;
            options->new_mode_value = x;
            // Zero in the new mode means plain area mapping in the old one, so an earlier -m is
            // cancelled too: \"-m 1 -n 0\" ends with old mode 0.0, while \"-n 0 -m 1\" ends with
            // 1.0.
            if (x == 0.0) {
                options->new_mode = 0;
                options->old_mode_value = 0.0;
            }
            break;
        case 'p':
            options->ignore_pipo_data = 1;
            break;
        case 'P':
            // A toggle, not a setting: from the default 1, one -P gives 0 and a second gives 1
            // again.
            options->polarity_delay = 1 - options->polarity_delay;
            break;
        case 'r':
            options->raw_map = 1;
            break;
        case 's':
            options->print_stats = 1;
            break;
        case 't':
            // The value 2.0 lies outside the range -m accepts, so it can't be confused with a
            // value given there. Of -m and -t, the later one decides the mode.
            options->old_mode_value = 2.0;
            options->threshold = read_real(util_option_arg);
            break;
        case 'v':
            options->verbose = read_int(util_option_arg);
            break;
        case 'W':
            options->no_warning = 1;
            break;
        default:
            return refuse("map_interface: unknown option\n");
        }
    }

    // Tested after the scan because -F, -A, -G and -n may come anywhere on the line. A -n 0 has
    // already cleared new_mode and so counts as the old mode here.
    if (!options->fanout_optimize && !options->new_mode)
        options->remove_inverters = 1;
    // An explicit -f n is kept, except that \"-f -1\" reads as no choice. With no options at all
    // the old mode value is 0.0 and the result is 11; with \"-m 0.5\", -t or -F it is 0.
    if (options->allow_internal_fanout == -1) {
        bool area_only =
            !options->fanout_optimize && !options->new_mode && options->old_mode_value == 0.0;
        options->allow_internal_fanout = area_only ? 11 : 0;
    }
    return 0;
}

void map_print_usage(const char *name) {
    static const char *const lines[] = {
        "############################## VERBOSE OPTIONS ##############################\n",
        "\t-v n\tselect verbosity level; for debugging\n",
        "\t-W\tsuppresses warning messages\n",
        "\t-s\tprint stats at the end\n",
        "############################## BASIC OPTIONS ##############################\n",
        "\t-m n\told map mode: n=0.0: minimize area; n=1.0 minimize delay\n",
        "\t-n n\tnew map mode: n=1.0: better delay minimization\n",
        "\t-F\tfanout optimization for delay\n",
        "\t-A\tsecond fanout optimization pass: less area for no cost in delay\n",
        "\t-G\trecovers area after fanout optimization at no cost in delay by resizing all "
        "gates\n",
        "############################## ADVANCED OPTIONS ##############################\n",
        "\t-p\tignore PI/PO delay declarations; use global delay declarations instead\n",
        "\t-B n\tenforce load limit during fanout optimization: 0=no enforcement "
        "1(default)=enforcement\n",
        "\t-b n\t use with -B: multiply load by n when load limit exceeded; default n=1000\n",
        "\t-c n\tcost function in '-n 1': n=0->MAX(rise,fall), n=1->AVER(rise,fall)\n",
        "\t-f n\tallow internal fanout (n = 0: none)\n",
        "\t-i\tinverter optimization\n",
        "############################## EXPERIMENTAL OPTIONS ##############################\n",
        "\t-l n\tn=0->load=load; n=1->load=load*n_fanouts; n=2->load=load*sqrt(n_fanouts)\n",
        "\t-L n\tn = fanout limit when allowing overlaps between covers \n",
        "\t-P\tadd inverter delay if difft polarity than source at fanout node\n",
        "\t-r\traw map\n",
        "\t-t n\told_mode with threshold n\n",
    };
    // Just the command name passes through a format; the fixed lines are written as they are, so a
    // percent sign in them would need no escape.
    std::fprintf(zeberr, "usage: %s\n", name);
    for (const char *line : lines)
        std::fputs(line, zeberr);
}
