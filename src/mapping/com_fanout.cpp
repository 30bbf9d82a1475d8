// The fanout algorithm selection commands: fanout_alg and fanout_param.
#include "mapping/fanout/fanout_alg.h"
#include "mapping/map_commands.h"
#include "shell/shell.h"

#include <cstdio>

namespace {

// Leading words "-v..." set verbose; the index of the first other word, or
// -1 when a leading word is another option.
int leading_options(int argc, char **argv, int *verbose) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        // A lone "-" fails here too, because its second character is the terminator.
        if (argv[i][1] != 'v')
            return -1;
        *verbose = 1;
    }
    return i;
}

int fanout_param_usage(array_t *algs) {
    std::fputs("usage: fanout_param [-v] fanout_alg property value\n", zeberr);
    std::fputs("       -v\t lists all (property, value) pairs associated with algorithm\n", zeberr);
    fanout_alg_print_in_use(algs);
    return 1;
}

} // namespace

int com_fanout_alg(network_t **, int argc, char **argv) {
    array_t *algs = fanout_alg_array_get(0, nullptr);
    int verbose = 0;
    int first = leading_options(argc, argv, &verbose);
    if (first < 0) {
        std::fputs("usage: fanout_alg [-v] fanout_alg1 fanout_alg2 ...\n", zeberr);
        std::fputs("       -v\t verbose mode\n", zeberr);
        return 1;
    }
    // The index skips the options: "fanout_alg -v a b" has argc 4 and first 2, so two names
    // starting at "a" are passed. With "-v" alone the count is 0, the same request as the call
    // above.
    if (argc > 1)
        algs = fanout_alg_array_get(argc - first, argv + first);
    if (verbose || argc == 1)
        fanout_alg_print_in_use(algs);
    return 0;
}

int com_fanout_param(network_t **, int argc, char **argv) {
    array_t *algs = fanout_alg_array_get(0, nullptr);
    int verbose = 0;
    int first = leading_options(argc, argv, &verbose);
    if (first < 0)
        return fanout_param_usage(algs);
    int index;
    // The scan stopped at the first word without a dash, so a later value such as "-5" reaches
    // this call untouched. An index of -1 afterwards is taken as a rejected request and answered
    // with the usage text and the algorithms in use.
    fanout_alg_set_property(algs, argc - first, argv + first, &index);
    if (index == -1)
        return fanout_param_usage(algs);
    if (verbose)
        fanout_alg_print_properties(algs, index);
    return 0;
}
