// The speed-up parameter record: its defaults, the option parser that the
// speed-up commands share, and the speed_up usage text.
#include "speedup/speedup.h"

#include "foundation/util.h"
#include "shell/shell.h"
#include "speedup/new_speed.h"

#include <cstdlib>
#include <cstring>

// Fills a speed_param record in two layers: speed_set_default_param writes the defaults, then
// speed_parse_options lets the command's options overwrite single fields. The parser calls the
// defaults itself, so whatever a caller wants to force must be set after parsing. It gives 0 on
// success and 1 at the first bad option, with the options before it already stored. speed_usage
// only prints text and touches no record. The state shared between records is speed_transforms,
// the transform list that they point to.
array_t *speed_transforms = nullptr;

void speed_set_default_param(speed_param *sp) {
    // Fetched once and kept: while the list is set, later records get the same pointer, not a
    // copy. Freeing it through one record would leave the others dangling.
    if (speed_transforms == nullptr)
        speed_transforms = nsp_transforms_get(0, nullptr);
    sp->reclaim_area = 1;
    sp->trace = 0;
    sp->debug = 0;
    sp->explicit_inverters = 0;
    sp->aggressive = 1;
    sp->attempts = 1;
    sp->threshold = 0.5;
    sp->area_weight = 0.0;
    sp->distance = 3;
    // Stays 1 only while none of -d, -t, -c and -i is given; the parser clears it for each of
    // these.
    sp->auto_distance = 1;
    sp->iterate = 1;
    sp->only_two_input = 0;
    sp->model = DELAY_MODEL_UNIT;
    sp->gate_estimate = 0;
    sp->max_input_load = 0.0;
    sp->use_slack = 0;
    sp->selection = 0;
    sp->benefit_cost = 0;
    sp->recursion_levels = 1;
    // 2^30 seconds, about 34 years, which amounts to no limit.
    sp->timeout = 1073741824;
    sp->new_mode = 1;
    sp->red_removal = 0;
    sp->fewest = 0;
    sp->num_cutsets = 50;
    sp->transforms = speed_transforms;
}

// The defaults leave sp->interactive alone and -m reads it, so the caller has to set that field
// before the call. The option scanner is not reset here either.
int speed_parse_options(speed_param *sp, int argc, char **argv) {
    speed_set_default_param(sp);
    // Without arguments the record holds the plain defaults; speed_decomp_with and
    // speed_plot_network get theirs this way.
    if (argc == 0 || argv == nullptr)
        return 0;
    int c;
    while ((c = util_next_option(argc, argv, "a:d:l:m:s:w:t:C:D:I:ABRTcnfipvr")) != -1) {
        switch (c) {
        case 'a':
        case 'l':
        case 'C': {
            int n = std::atoi(util_option_arg);
            // The conditional picks the field itself, as an lvalue. atoi gives 0 for text that is
            // no number, so "-a 0", "-a -3" and "-a x" all keep the earlier count, and the three
            // counts stay at least 1.
            if (n > 0)
                (c == 'a' ? sp->attempts : c == 'l' ? sp->recursion_levels : sp->num_cutsets) = n;
            break;
        }
        case 'd': {
            int n = std::atoi(util_option_arg);
            // Unlike the counts above, 0 is a legal distance. A negative one is dropped, yet still
            // ends the automatic choice: "-d -2" leaves distance 3 with auto_distance 0.
            if (n >= 0)
                sp->distance = n;
            sp->auto_distance = 0;
            break;
        }
        case 'm': {
            int model = delay_get_model_from_name(util_option_arg);
            if (model == DELAY_MODEL_LIBRARY) {
                model = DELAY_MODEL_MAPPED;
                if (sp->interactive)
                    std::fputs("Using MAPPED model instead of LIBRARY\n", zebout);
            } else if (model == DELAY_MODEL_UNKNOWN) {
                // The model is stored only after this test, so an unknown name leaves sp->model as
                // it was.
                std::fprintf(zeberr, "Unknown delay model %s\n", util_option_arg);
                return 1;
            }
            sp->model = model;
            break;
        }
        case 's': {
            // The position in this list is the selection code, so "compromise" stores 2. kMethods
            // in speed_plot.cpp repeats the list and must keep the same order.
            static const char *const methods[] = {"crit", "transitive", "compromise", "tree"};
            int found = -1;
            for (int k = 0; k < 4; k++)
                if (std::strcmp(util_option_arg, methods[k]) == 0)
                    found = k;
            if (found < 0) {
                std::fputs("Illegal argument to the -s flag\n", zebout);
                return 1;
            }
            sp->selection = found;
            break;
        }
        case 'w': {
            double w = std::atof(util_option_arg);
            // Clamped to the range 0 to 1: 1.7 becomes 1.0 and -0.2 becomes 0.0.
            sp->area_weight = w < 0.0 ? 0.0 : w > 1.0 ? 1.0 : w;
            break;
        }
        case 't':
            sp->threshold = std::atof(util_option_arg);
            sp->auto_distance = 0;
            break;
        case 'D': {
            int n = std::atoi(util_option_arg);
            // Writes the same field as -v, so the later of the two on the command line wins.
            sp->debug = n < 0 ? 0 : n;
            break;
        }
        case 'I':
            sp->timeout = std::atoi(util_option_arg);
            std::fprintf(zebout, "INFO: optimization limit = %d seconds\n", sp->timeout);
            break;
        case 'A':
            sp->aggressive = 0;
            break;
        case 'B':
            sp->benefit_cost = 1;
            break;
        case 'R':
            sp->red_removal = 1;
            break;
        case 'T':
            sp->trace = 1;
            break;
        case 'c':
            sp->iterate = 0;
            sp->auto_distance = 0;
            break;
        case 'n':
            sp->fewest = 1;
            break;
        case 'f':
            sp->new_mode = 0;
            break;
        case 'i':
            sp->only_two_input = 1;
            sp->auto_distance = 0;
            break;
        case 'p':
            sp->explicit_inverters = 1;
            break;
        case 'v':
            sp->debug = 1;
            break;
        case 'r':
            sp->reclaim_area = 0;
            break;
        default:
            std::fputs("ERROR: Unknown option\n", zeberr);
            return 1;
        }
    }
    // Operands after the options, such as speed_up's node list, are not examined here and are left
    // to the caller.
    return 0;
}

// The defaults quoted in the text are plain strings: a change to distance, attempts,
// recursion_levels or num_cutsets in speed_set_default_param has to be repeated here.
void speed_usage() {
    // The section titles go to the output stream, everything else to the
    // error stream.
    static const struct {
        bool title;
        const char *text;
    } lines[] = {
        {false, "usage: speed_up [-cinprvABIRT] [-a n] [-d n] [-w n] [-s method] [-t n.n] [-l n] "
                "[-D n] [-m model] [node-list]\n"},
        {false, "The options -s, -a, -l, -C are ignored when -f is specified\n"},
        {true, "*********      General options       **********\n"},
        {false, "    -c\t\tOnly one pass of speed_up.\n"},
        {false, "    -d\tn\tDistance for collapsing (default = 3).\n"},
        {false, "    -f\t\tFast mode (heuristic weight computation).\n"},
        {false, "    -i\t\tOnly do the initial 2_input NAND decomp.\n"},
        {false, "    -v\t\tVerbose option (same as -D 1).\n"},
        {false, "    -p\t\tUse explicit inverters (EXPERIMENTAL).\n"},
        {false, "    -r\t\tDo not try to reclaim area (EXPERIMENTAL).\n"},
        {false, "    -A\t\tArea saving option: Do not delete critical cubes of divisors.\n"},
        {false, "    -R\t\tRun redundancy removal after each successful iteration.\n"},
        {false, "    -D\tn\tSet the debugging level.\n"},
        {false, "    -m\tmodel\tDelay model (default \"unit-fanout\").\n"},
        {false, "    -T\t\tPrint the delays as the speed_up proceeds.\n"},
        {true, "********* Options for fast mode, -f  **********\n"},
        {false, "    -t\tn.n\tCritical threshold.\n"},
        {false, "    -a\tn\tNumber of decomposition attempts (default = 1).\n"},
        {false, "    -w\tn\tRelative weight of area (default = 0).\n"},
        {true, "*********     Options for new mode   **********\n"},
        {false, "    -n\t\tChoose the fewest number of transformations\n"},
        {false, "    -B\t\tUse Benefit/cost as goodness of transform.\n"},
        {false, "    -I\tn\tTimeout limit for each optimization in seconds(default = INFINITY).\n"},
        {false, "    -l\tn\t Set the number of recursion levels (default = 1).\n"},
        {false, "    -s\tmethod\tMethod for selecting the region to transform.\n"},
        {false, "\t one of \"crit\"(default), \"transitive\", \"compromise\", \"tree\"\n"},
        {false, "    -C\tn\t Set the number of cutsets to generate (default = 50).\n"},
    };
    for (const auto &line : lines) {
        FILE *stream = line.title ? zebout : zeberr;
        std::fputs(line.text, stream);
        // Both streams may be one terminal: keep the lines in order there.
        std::fflush(stream);
    }
}
