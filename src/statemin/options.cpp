/*
 * Drives the whole run: options are read into globals, the machine is parsed, and each later step
 * works on what the steps before it left in shared tables. The incompatibility graph comes before
 * the colouring, and the closed cover before anything that prints or builds classes, so the calls
 * cannot be reordered. Bad usage ends the process, while input and write errors come back as
 * status 1.
 */
#include "statemin/statemin.h"

#include "foundation/util.h"
#include "statemin/compat.h"
#include "statemin/incompat.h"
#include "statemin/kiss.h"
#include "statemin/reduce.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *coloring_algorithm = "fast";
int print_classes_flag = 0;

[[noreturn]] void statemin_no_memory() {
    errno = ENOMEM;
    std::perror("name");
    std::exit(1);
}

// strtol saturates at the range of long and the two tests then narrow to int, so 99999999999 gives
// INT_MAX whatever the width of long.
int statemin_atoi(const char *text) {
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

[[noreturn]] static void usage(const char *program) {
    std::fprintf(stderr, "usage: %s [-c] [-a coloring_algorithm]\n", program);
    std::fprintf(stderr, "       -c: print out minimized state classes\n");
    std::fprintf(stderr, "       -a: select the coloring algorithm among:\n");
    std::fprintf(stderr, "           fast: a fast and greedy heuristics\n");
    std::fprintf(stderr, "           calder, expand_and_cover, calder_exact:\n");
    std::fprintf(stderr, "           use logic minimization (can be expensive)\n");
    std::exit(1);
}

// Defaults are set again first, so a second call does not inherit earlier options. The algorithm
// name is not checked here: an unknown one is refused by color_by_minimizer, after the input has
// been parsed.
void statemin_parse_options(int argc, char **argv) {
    util_reset_options();
    coloring_algorithm = "fast";
    print_classes_flag = 0;
    debug_word = 0;
    int c;
    while ((c = util_next_option(argc, argv, "v:hca:")) != -1) {
        switch (c) {
        case 'a':
            coloring_algorithm = util_option_arg;
            break;
        case 'c':
            print_classes_flag = 1;
            break;
        case 'v':
            debug_word = statemin_atoi(util_option_arg);
            break;
        default:
            usage(argv[0]);
        }
    }
}

int statemin_main(int argc, char **argv) {
    statemin_parse_options(argc, argv);
    yyparse();
    // Rows of a wrong width carry NULL texts, which later steps compare unchecked.
    if (kiss_error_count > 0)
        return 1;
    number_symbols();
    build_incompatibility();
    if (std::strcmp(coloring_algorithm, "fast") == 0)
        color_fast();
    else
        color_by_minimizer();
    max_compatibles();
    find_closed_cover();
    if (print_classes_flag == 1)
        print_classes();
    build_reduced_machine();
    print_reduced_machine();
    // A machine cut short by a full disk is no result.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "statemin: error writing the result: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
