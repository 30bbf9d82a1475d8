// The red_removal options: defaults, the option letters, the test file, and
// the usage text.
#include "shell/shell.h"
#include "verify/atpg.h"

#include <cstdlib>

namespace {

// Decimal, without an error check: a word that is not a number reads as 0.
int number(const char *text) {
    // Reading stops at the first character that is not a digit, so "12x" gives 12, and a leading
    // minus sign is accepted. Range checks are left to the option that uses the value.
    return (int)std::strtol(text, nullptr, 10);
}

// Runs at the start of every parse, so a letter given to one command does not carry over into the
// next.
void set_defaults(atpg_options_t *o) {
    o->quick = 0;
    o->F_flag = 1;
    o->use_tables = 0;
    o->spare = 0;
    // The default is also the upper limit that -n accepts: one full word of patterns.
    o->n_patterns = ATPG_WORD_BITS;
    o->deterministic_prop = 1;
    o->random_prop = 1;
    // Stays negative until -d gives a depth. atpg_random_test_generation makes as many frames as
    // this value, and none for a negative one.
    o->rtg_depth = -1;
    o->random_prop_length = 20;
    o->random_prop_tries = 1;
    o->f_flag = 1;
    o->fast_sat = 0;
    o->rtg = 1;
    o->product_machines = 1;
    o->tech_decomp = 0;
    o->timeout = 0;
    o->verbosity = 0;
    o->write_tests = 0;
    o->tests_file_name = nullptr;
    o->tests_file = nullptr;
    o->combinational = 0;
}

} // namespace

// Returns 1 when the options can be used and 0 for an unknown letter, a value out of range, too
// many operands or a test file that does not open. After a 0 the options may be half filled in, so
// the caller must not go on with them.
int atpg_parse_options(atpg_info_t *info, int argc, char **argv) {
    atpg_options_t *o = info->options;
    set_defaults(o);
    // The scanner keeps its position outside this function. Without the reset a second command
    // would start where the first one stopped.
    util_reset_options();
    int c;
    // A colon marks a letter that takes a value, which is read from util_option_arg; the other
    // letters are plain switches.
    while ((c = util_next_option(argc, argv, "cd:DfFhn:qrRptT:v:y:z:")) != -1) {
        switch (c) {
        case 'c':
            o->combinational = 1;
            break;
        case 'd':
            o->rtg_depth = number(util_option_arg);
            break;
        case 'D':
            o->deterministic_prop = 0;
            break;
        case 'f':
            o->f_flag = 0;
            break;
        case 'F':
            o->F_flag = 0;
            break;
        case 'h':
            o->fast_sat = 1;
            break;
        case 'n':
            o->n_patterns = number(util_option_arg);
            // Tests are packed one per pattern bit of a word: below 1 no
            // group would ever be simulated and the bits would run past 31.
            if (o->n_patterns > ATPG_WORD_BITS || o->n_patterns < 1)
                return 0;
            break;
        case 'q':
            o->quick = 1;
            // Quick mode implies -p, so atpg_reverse_fault_simulation discards the faults still
            // left at its end where it would otherwise assert that there are none.
            o->product_machines = 0;
            break;
        case 'r':
            o->rtg = 0;
            break;
        case 'R':
            o->random_prop = 0;
            break;
        case 'p':
            o->product_machines = 0;
            break;
        case 't':
            o->tech_decomp = 1;
            break;
        case 'T':
            o->timeout = number(util_option_arg);
            // Both ends are accepted: 0 and 31536000 pass, while -1 and 31536001 are refused. A
            // word that is not a number reads as 0 and so passes.
            if (o->timeout < 0 || o->timeout > 31536000)
                return 0;
            break;
        case 'v':
            o->verbosity = number(util_option_arg);
            break;
        case 'y':
            o->random_prop_length = number(util_option_arg);
            break;
        case 'z':
            o->random_prop_tries = number(util_option_arg);
            break;
        default:
            return 0;
        }
    }
    // An empty word list leaves the scan position past the end: refused too.
    int operands = argc - util_option_index;
    // Without an operand no tests are written: write_tests stays 0 and both file fields stay null.
    if (operands == 0)
        return 1;
    if (operands != 1)
        return 0;
    o->write_tests = 1;
    char *used = nullptr;
    o->tests_file = com_open_file(argv[util_option_index], "w", &used, 0);
    if (o->tests_file == nullptr) {
        // The name is released here only on failure; on success the options keep the pointer, so
        // it must not be freed.
        FREE(used);
        return 0;
    }
    o->tests_file_name = used;
    return 1;
}

void red_removal_usage() {
    FILE *out = zebout;
    std::fputs("usage: red_removal [-dhnqrRptvy]\n", out);
    std::fputs("-d\tdepth of RTG sequences (default is STG depth)\n", out);
    std::fputs("-h\tuse fast SAT; no non-local implications\n", out);
    std::fputs("-n\tnumber of sequences to fault simulate at one time\n", out);
    std::fputs("\t(default is system word length; n must be less than this length)\n", out);
    std::fputs("-r\tno RTG\n", out);
    std::fputs("-R\tno random propagation\n", out);
    std::fputs("-q\tquick redundancy removal--remove only SNE redundancies\n", out);
    std::fputs("-p\tno product machines, i.e. no fault-free propagation or \n\tgood/faulty PMT\n",
               out);
    std::fputs("-t\tperform tech decomp of network\n", out);
    std::fputs("-v\tverbosity\n", out);
    std::fputs("-y\tlength of random prop sequences (default is 20)\n", out);
}
