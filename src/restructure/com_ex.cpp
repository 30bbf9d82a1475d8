// The extraction commands.
#include "restructure/com_ex.h"

#include "foundation/array.h"
#include "foundation/sparse.h"
#include "foundation/util.h"
#include "network/factor.h"
#include "network/network.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "restructure/com_fx.h"
#include "restructure/cube.h"
#include "restructure/kernel.h"
#include "shell/cmd/command.h"
#include "shell/cmd/get_nodes.h"
#include "shell/cmd/source.h"

#include <cstdlib>
#include <cstring>

namespace {

int gkx_usage() {
    std::fputs("usage: gkx [-1abcdfo] [-t thresh]\n", zeberr);
    std::fputs("    -1\t\tone pass over network\n", zeberr);
    std::fputs("    -a\t\tuse all kernels (rather than level 0)\n", zeberr);
    std::fputs("    -b\t\tuse best subkernel (rather than pingpong)\n", zeberr);
    std::fputs("    -c\t\tuse complement during division\n", zeberr);
    std::fputs("    -d\t\tenables debug\n", zeberr);
    std::fputs("    -f\t\tuse factored literals for value\n", zeberr);
    std::fputs("    -o\t\tallow overlapping factors\n", zeberr);
    std::fputs("    -t n\tset threshold value for extraction\n", zeberr);
    return 1;
}

int gcx_usage() {
    std::fputs("usage: gcx [-bcdf] [-t thresh]\n", zeberr);
    std::fputs("    -b\t\tuses best subcube (rather than pingpong)\n", zeberr);
    std::fputs("    -c\t\tuses complement during division\n", zeberr);
    std::fputs("    -d\t\tenables debug\n", zeberr);
    std::fputs("    -f\t\tuses factored literals for value\n", zeberr);
    std::fputs("    -t thres\tset threshold value for extraction\n", zeberr);
    return 1;
}

int print_kernel_usage() {
    std::fputs("usage: print_kernel [-as] n1 n2 ...\n", zeberr);
    std::fputs("    -a\t\tgenerate kernels of all levels\n", zeberr);
    std::fputs("    -s\t\tgenerate subkernels rather than kernels\n", zeberr);
    return 1;
}

// The functions extraction works on.
bool extractable(node_t *node) {
    node_function_t f = node_function(node);
    return f == NODE_AND || f == NODE_OR || f == NODE_COMPLEX;
}

int gkx_pass(network_t *network, int all_levels, int overlap, int threshold, int strategy) {
    ex_setup_network_index(network, overlap);
    kernel_extract_init();
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (!extractable(node))
            continue;
        kernel_extract_node(node, all_levels);
    }
    int value = overlap ? kernel_extract_greedy_overlap(threshold, strategy)
                        : kernel_extract_greedy(threshold, strategy);
    kernel_extract_free();
    ex_free_node_index(overlap);
    return value;
}

int print_one(node_t *kernel, node_t *cokernel, void *) {
    std::fputs("(", zebout);
    node_print_rhs(zebout, cokernel);
    std::fputs(") * (", zebout);
    node_print_rhs(zebout, kernel);
    std::fputs(")\n", zebout);
    node_free(kernel);
    node_free(cokernel);
    return 1;
}

bool is_terminal(node_t *node) {
    return node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT;
}

// The options gkx and gcx share (strategy, complement, debug level of the
// extraction each runs, threshold); `own` takes the others and says whether it
// knew the option. False on an unknown option or any operand.
template <class Own>
bool ex_options(int argc, char **argv, const char *options, int &debug, int &strategy,
                int &threshold, Own own) {
    ex_use_complement = 0;
    debug = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, options)) != -1) {
        switch (c) {
        case 'b':
            strategy = 1;
            break;
        case 'f':
            strategy = 2;
            break;
        case 'c':
            ex_use_complement = 1;
            break;
        case 'd':
            debug = 1;
            break;
        case 'v':
            debug = std::atoi(util_option_arg);
            break;
        case 't':
            threshold = std::atoi(util_option_arg);
            break;
        default:
            if (!own(c))
                return false;
        }
    }
    return util_option_index == argc;
}

} // namespace

int com_gkx(network_t **network, int argc, char **argv) {
    int one_pass = 0, all_levels = 0, strategy = 0, overlap = 0, threshold = 0;
    auto own = [&](int c) {
        switch (c) {
        case '1':
            one_pass = 1;
            return true;
        case 'a':
            all_levels = 1;
            return true;
        case 'o':
            overlap = 1;
            return true;
        }
        return false;
    };
    if (!ex_options(argc, argv, "1abcdfot:v:", kernel_debug, strategy, threshold, own))
        return gkx_usage();
    if (*network == nullptr)
        return 0;
    int value;
    do {
        value = gkx_pass(*network, all_levels, overlap, threshold, strategy);
    } while (!one_pass && value > 0);
    return 0;
}

int com_gcx(network_t **network, int argc, char **argv) {
    int strategy = 0, threshold = 0;
    if (!ex_options(argc, argv, "bcdft:v:", cube_debug, strategy, threshold,
                    [](int) { return false; }))
        return gcx_usage();
    if (*network == nullptr)
        return 0;
    ex_setup_network_index(*network, 0);
    sm_matrix *cubes = sm_alloc();
    for (ls_item *item = (*network)->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (extractable(node))
            ex_node_to_sm(node, cubes);
    }
    cube_extract(cubes, threshold, strategy);
    kernel_free_value_cells(cubes);
    sm_free(cubes);
    ex_free_node_index(0);
    return 0;
}

int com_print_kernel(network_t **network, int argc, char **argv) {
    int all_levels = 0, subkernels = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "as")) != -1) {
        switch (c) {
        case 'a':
            all_levels = 1;
            break;
        case 's':
            subkernels = 1;
            break;
        default:
            return print_kernel_usage();
        }
    }
    if (*network == nullptr)
        return 0;
    int first = util_option_index - 1;
    array_t *nodes = com_get_nodes(*network, argc - first, argv + first);
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        if (is_terminal(node))
            continue;
        if (subkernels) {
            std::fprintf(zebout, "Subkernels of %s\n", node_name(node));
            subkernel_gen(node, print_one, all_levels, nullptr);
        } else {
            std::fprintf(zebout, "Kernels of %s\n", node_name(node));
            kernel_gen(node, print_one, nullptr);
        }
    }
    array_free(nodes);
    return 0;
}

int com__gdiv(network_t **network, int argc, char **argv) {
    if (argc <= 1) {
        std::fprintf(zeberr, "usage: %s n1 n2 ...\n", argv[0]);
        return 1;
    }
    if (*network == nullptr)
        return 0;
    bool good = std::strcmp(argv[0], "_gdiv") == 0;
    array_t *nodes = com_get_nodes(*network, argc, argv);
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        if (is_terminal(node))
            continue;
        std::fprintf(zebout, "%s divisor of %s is: ", good ? "good" : "quick", node_name(node));
        node_t *divisor = good ? factor_good_divisor(node, 0, 1) : factor_quick_divisor(node);
        if (divisor != nullptr) {
            node_print_rhs(zebout, divisor);
            std::fputs("\n", zebout);
            node_free(divisor);
        } else {
            std::fputs(" (no multiple-cube divisors)\n", zebout);
        }
    }
    array_free(nodes);
    return 0;
}

void ex_init() {
    com_add_command("gkx", com_gkx, 1);
    com_add_command("gcx", com_gcx, 1);
    com_add_command("print_kernel", com_print_kernel, 1);
    com_add_command("_gdiv", com__gdiv, 0);
    com_add_command("_qdiv", com__gdiv, 0);
    com_add_command("fx", com_fx, 1);
    kernel_install_factor_divisor();
    com_set_literal_counter(factor_num_literal);
}

void ex_end() {
    sm_cleanup();
}
