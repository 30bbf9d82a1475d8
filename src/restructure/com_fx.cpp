// The fx command: passes of fast extraction over the network, bound mode for
// large networks, and level preservation.
#include "restructure/com_fx.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "restructure/eliminate.h"
#include "restructure/fast_extract.h"
#include "restructure/simplify.h"
#include "shell/cmd/command.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char *kSource = "com_fx";

int fx_usage() {
    std::fputs("usage: fx [-o] [-b limit] [-l] [-z]\n", zeberr);
    std::fputs("     -o\t\t fast 0-level 2-cube kernel extraction\n", zeberr);
    std::fputs("     \t\t default is complete kernel extraction\n", zeberr);
    std::fputs("     -b\t\t upper bound for the number of divisors, default is 50000 \n", zeberr);
    std::fputs("     -l\t\t preserves the level of each node, used for timing optimization\n",
               zeberr);
    std::fputs("     -z\t\t extract zero-weight factors also\n", zeberr);
    return 1;
}

bool extractable(node_t *node) {
    node_function_t f = node_function(node);
    return f == NODE_AND || f == NODE_OR || f == NODE_COMPLEX;
}

int level_of(st_table *level_table, node_t *node) {
    if (node->type == PRIMARY_INPUT)
        return 0;
    int level = 0;
    util_assert(st_lookup_int(level_table, node, &level), kSource);
    return level;
}

int fanin_level(st_table *level_table, node_t *node) {
    int level = 0;
    for (int i = 0; i < node->nin; i++) {
        int l = level_of(level_table, node->fanin[i]);
        if (l > level)
            level = l;
    }
    return level + 1;
}

} // namespace

fx_pass_stats_t fx_last_run = {};

st_table *fx_required_levels(network_t *network, int largest) {
    st_table *required_table = st_new_table(st_compare_pointers, st_hash_pointer);
    // A node that reaches no output is bound by no output's level: the
    // bound its fanouts give may lie below its own level, even below 0,
    // and no collapsing could meet it. Such a node may keep its level.
    st_table *level_table = simp_node_levels(network);
    array_t *order = network_dfs_from_input(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type == PRIMARY_INPUT)
            continue;
        int required = largest;
        if (node->type != PRIMARY_OUTPUT) {
            required = largest - 1;
            lsGenerator gen;
            node_t *fanout;
            foreach_fanout(node, gen, fanout) {
                int node_required_table = 0;
                util_assert(st_lookup_int(required_table, fanout, &node_required_table), kSource);
                if (node_required_table - 1 < required)
                    required = node_required_table - 1;
            }
        }
        if (node->type != PRIMARY_OUTPUT)
            required = std::max(required, level_of(level_table, node));
        int node_required_table = required;
        util_assert(node_required_table >= 0, kSource);
        st_insert(required_table, node, required);
    }
    array_free(order);
    st_release_table(level_table);
    return required_table;
}

void fx_restore_levels(network_t *network, st_table *level_table, st_table *required_table) {
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type == PRIMARY_INPUT)
            continue;
        int lvl = fanin_level(level_table, node);
        int r;
        if (st_lookup_int(required_table, node, &r)) {
            while (lvl > r) {
                for (int j = 0; j < node->nin; j++) {
                    node_t *fanin = node->fanin[j];
                    if (fanin->type == PRIMARY_INPUT || level_of(level_table, fanin) < r)
                        continue;
                    util_assert(!st_is_member(required_table, fanin), kSource);
                    node_collapse(node, fanin);
                }
                lvl = fanin_level(level_table, node);
            }
        }
        st_insert(level_table, node, lvl);
    }
    array_free(order);
}

int com_fx(network_t **network, int argc, char **argv) {
    fx_options_reset();
    int preserve_levels = 0;
    util_reset_options();
    int c;
    // -o is a flag, as the usage shows; it takes no word after it.
    while ((c = util_next_option(argc, argv, "b:f:s:loz")) != -1) {
        switch (c) {
        case 'o':
            fx_options.fast_mode = 1;
            break;
        case 'b':
            fx_options.bound = std::atoi(util_option_arg);
            fx_options.bound_mode = 1;
            fx_options.fast_mode = 1;
            break;
        case 'f':
            if (fx_options.bound_mode == 1)
                fx_options.first_limit = std::atoi(util_option_arg);
            break;
        case 's':
            if (fx_options.bound_mode == 1)
                fx_options.second_limit = std::atoi(util_option_arg);
            break;
        case 'l':
            preserve_levels = 1;
            break;
        case 'z':
            fx_options.threshold = 0;
            break;
        default:
            return fx_usage();
        }
    }
    if (util_option_index != argc)
        return fx_usage();
    if (*network == nullptr)
        return 0;
    fx_run(*network, preserve_levels);
    return 0;
}

void fx_run(network_t *network, int preserve_levels) {
    fx_last_run = fx_pass_stats_t{};
    int p = 1, bound_mark = 0;
    do {
        p--;
        st_table *level_table = nullptr, *required_table = nullptr;
        if (preserve_levels) {
            level_table = simp_node_levels(network);
            int largest = 0;
            for (int i = 0; i < network_num_po(network); i++) {
                int l;
                util_assert(st_lookup_int(level_table, network_get_po(network, i), &l), kSource);
                if (l > largest)
                    largest = l;
            }
            required_table = fx_required_levels(network, largest);
        }
        sm_matrix *matrix = sm_alloc();
        ddivisor_table_t *table = ddivisor_table_alloc();
        ex_setup_network_index(network, 0);
        std::vector<node_t *> nodes;
        long long pairs = 0;
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (!extractable(node))
                continue;
            nodes.push_back(node);
            long long cubes = node_num_cube(node);
            pairs += cubes * (cubes - 1) / 2;
        }
        fx_options.bound_mode = pairs >= fx_options.bound ? 1 : 0;
        if (fx_options.bound_mode == 1) {
            fx_options.fast_mode = 1;
            if (!bound_mark) {
                bound_mark = 1;
                p = 5;
            }
        } else if (p > 0) {
            fx_options.fast_mode = 0;
        }
        for (node_t *node : nodes) {
            int first = matrix->n_rows;
            fx_node_to_rows(node, matrix);
            fx_gen_node_divisors(matrix, ex_index_find(ex_node_index, node), first, table);
        }
        fx_stats = fx_stats_t{0, 0};
        fast_extract(matrix, table);
        fx_last_run.passes++;
        fx_last_run.pairs += pairs;
        fx_last_run.bound_mode |= fx_options.bound_mode;
        fx_last_run.double_cube += fx_stats.double_cube;
        fx_last_run.single_cube += fx_stats.single_cube;
        if (preserve_levels) {
            fx_restore_levels(network, level_table, required_table);
            st_release_table(level_table);
            st_release_table(required_table);
        }
        network_sweep(network);
        ddivisor_table_free(table);
        fx_free_cube_infos(matrix);
        sm_free(matrix);
        ex_free_node_index(0);
        if (p > 0) {
            network_eliminate_bounded(network, 0, 1000);
            network_eliminate_bounded(network, 5, 1000);
        }
    } while (bound_mark && p > 0);
}
