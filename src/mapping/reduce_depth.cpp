// reduce_depth: labelling under a cluster-size bound, relabelling as late as
// possible, cluster forming and collapsing, the size searches and the
// statistics table.
#include "foundation/util.h"
#include "mapping/cluster.h"
#include "mapping/map_commands.h"
#include "network/node_print.h"
#include "network/sweep.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>

namespace {

// Lies above the labels in use: it makes a node that feeds a primary output a cluster root, and it
// is the starting value to beat in the best-ratio search.
constexpr int kHuge = 1073741824;

// The options of the running command: the size measure follows the mode the
// command was given, also where a search runs the plain clustering.
cluster_options_t run_options;

bool is_internal(node_t *node) {
    return node->type == INTERNAL;
}

// Marks of one walk at a time: a node is marked when its stamp is the
// current one.
struct marks {
    std::unordered_map<node_t *, unsigned> stamp;
    unsigned current = 0;
    // Advancing the stamp makes all earlier marks stale without clearing the map. It must be
    // called before the first mark, because a new entry starts at 0, which equals the initial
    // stamp and would look marked.
    void next() { current++; }
    bool mark(node_t *node) {
        unsigned &s = stamp[node];
        if (s == current)
            return false;
        s = current;
        return true;
    }
};

// The size of the node's cluster at label L, or bound + 1 as soon as it is
// known to exceed the bound (both measures only grow during the walk).
int cluster_size_of(cluster_table_t *table, node_t *node, int level, int bound, marks &seen) {
    // The measure comes from run_options, which cluster_reduce_depth sets, and not from the
    // options passed to cluster_form.
    bool by_inputs = run_options.mode == CLUSTER_FANIN;
    int weight = 0, inputs = 0;
    seen.next();
    std::vector<node_t *> stack{node};
    while (!stack.empty()) {
        node_t *v = stack.back();
        stack.pop_back();
        if (!seen.mark(v))
            continue;
        cluster_node_info_t *info = is_internal(v) ? table->find(v) : nullptr;
        if (info == nullptr || info->label < level) {
            inputs++;
        } else {
            weight += info->weight;
            for (int i = v->nin - 1; i >= 0; i--)
                stack.push_back(v->fanin[i]);
        }
        if ((by_inputs ? inputs : weight) > bound)
            return bound + 1;
    }
    return by_inputs ? inputs : weight;
}

struct search_data {
    array_t *nodes;
};

// Starts from an empty table each time, so sizes can be tried in any order. The result is one less
// than the number of levels.
int highest_label(void *data, int size) {
    cluster_table_t table;
    return cluster_label_nodes(&table, ((search_data *)data)->nodes, size);
}

int internal_count(array_t *nodes) {
    int n = 0;
    for (int i = 0; i < array_n(nodes); i++)
        n += is_internal(array_fetch(node_t *, nodes, i));
    return n;
}

// Works on a copy, so the caller's mode and size stay as given while relabel and verbose carry
// over.
network_t *form_with_size(network_t *network, cluster_options_t *options, int size) {
    cluster_options_t plain = *options;
    plain.mode = CLUSTER_SIZE;
    plain.cluster_size = size;
    return cluster_form(network, &plain);
}

// Gives 1, so the command can return it directly as its failure status.
int reduce_depth_usage() {
    FILE *err = zeberr;
    std::fputs("usage: reduce_depth [-S n | -s n | -f n | -d n | -b | -g] [-R n.n] [-r] [-v n]\n",
               err);
    std::fputs(
        "     -S n=max_cluster_size\tmaximum value of cluster_size; pick up the smallest one "
        "yielding the same depth\n",
        err);
    std::fputs("     -s n=cluster_size\tmaximum number of nodes in a cluster (Default = 8)\n", err);
    std::fputs("     -f n=fanin\tmaximum number of inputs (fanins) for a cluster\n", err);
    std::fputs("     -d n=max_level\tmaximum level of nodes in final network\n", err);
    std::fputs("     -b\tuses the best cluster size for dup ratio less than specified with -R\n",
               err);
    std::fputs("     -g\tprints out statistics on a cluster size basis; no clustering done\n", err);
    std::fputs("     -R n.n\tspecifies max dup ratio; default 2.0\n", err);
    std::fputs("     -r\trelabeling to reduce logic duplication without increasing # levels\n",
               err);
    std::fputs("     -v n=verbosity_level\tdebug mode\n", err);
    return 1;
}

} // namespace

// Gives each internal node the highest label among its fanins if the cluster it would then head
// fits the bound, and one more otherwise. With bound 2, a chain of five nodes of weight 1 gets 0,
// 0, 1, 1, 2. The array must list fanins before fanouts. The result is the highest label, or -1
// without internal nodes.
int cluster_label_nodes(cluster_table_t *table, array_t *nodes, int bound) {
    marks seen;
    int highest = -1;
    for (int k = 0; k < array_n(nodes); k++) {
        node_t *node = array_fetch(node_t *, nodes, k);
        if (!is_internal(node))
            continue;
        cluster_node_info_t &info = table->records[node];
        int level = -1;
        for (int i = 0; i < node->nin; i++) {
            node_t *fanin = node->fanin[i];
            if (fanin->type == PRIMARY_INPUT)
                continue;
            cluster_node_info_t *f = table->find(fanin);
            util_assert(f != nullptr, "cluster");
            level = std::max(level, f->label);
        }
        // No internal fanin: the node starts at label 0, and its own size is not held against the
        // bound.
        if (level < 0) {
            info.label = 0;
        } else {
            // Set before measuring, because the walk reads the label from the table and must find
            // the node itself inside the cluster.
            info.label = level;
            if (cluster_size_of(table, node, level, bound, seen) > bound)
                info.label = level + 1;
        }
        highest = std::max(highest, info.label);
    }
    return highest;
}

// Raises labels as far as possible without adding levels, which leaves fewer nodes duplicated.
// Going backwards through the array means that all fanouts of a node have lowered its new_label
// before it is read, so the value is final by then.
void cluster_relabel(cluster_table_t *table, array_t *nodes, int highest, int verbose) {
    for (auto &[node, info] : table->records)
        info.new_label = highest;
    int top = -1;
    for (int k = array_n(nodes) - 1; k >= 0; k--) {
        node_t *node = array_fetch(node_t *, nodes, k);
        if (!is_internal(node))
            continue;
        cluster_node_info_t *info = table->find(node);
        util_assert(info != nullptr, "cluster");
        for (int i = 0; i < node->nin; i++) {
            node_t *fanin = node->fanin[i];
            if (!is_internal(fanin))
                continue;
            cluster_node_info_t *f = table->find(fanin);
            util_assert(f != nullptr, "cluster");
            // A fanin that shared the node's label may go as high as the node; any other must stay
            // one below. With highest 2, a fanin labelled 0 that feeds only a node labelled 2 gets
            // 2 - 1 = 1.
            int candidate = info->label == f->label ? info->new_label : info->new_label - 1;
            f->new_label = std::min(f->new_label, candidate);
        }
        if (verbose != 0) {
            FILE *out = zebout;
            std::fprintf(out, "label of %s = %d", node_long_name(node), info->label);
            if (info->new_label > info->label)
                std::fprintf(out, " -> %d\n", info->new_label);
            std::fputs("\n", out);
        }
        // Has to follow the fanin loop, which compares old labels. The fanins come later in this
        // walk and still hold theirs.
        info->label = info->new_label;
        top = std::max(top, info->label);
    }
    // Relabelling must keep the number of levels, so some node still has the highest label.
    // Without internal nodes both are -1.
    util_assert(top == highest, "cluster");
}

// Makes a cluster for each internal node that feeds a primary output or a node with a higher
// label; other nodes are only taken in by clusters of their fanouts. For a chain labelled 0, 0, 1,
// 1, 2 whose last node feeds an output, the roots are the fifth, fourth and second nodes. The
// caller frees the clusters with cluster_free_all.
void cluster_form_all(cluster_table_t *table, array_t *nodes, cluster_array_t *clusters) {
    marks member;
    for (int k = array_n(nodes) - 1; k >= 0; k--) {
        node_t *node = array_fetch(node_t *, nodes, k);
        if (!is_internal(node))
            continue;
        cluster_node_info_t *info = table->find(node);
        util_assert(info != nullptr, "cluster");
        int m = info->label;
        for (ls_item *item = node->fanout->first; item != nullptr; item = item->next) {
            node_t *fanout = ((fanout_rec_t *)item->data)->fanout;
            if (fanout->type == PRIMARY_OUTPUT) {
                m = kHuge;
            } else if (is_internal(fanout)) {
                cluster_node_info_t *f = table->find(fanout);
                util_assert(f != nullptr, "cluster");
                m = std::max(m, f->label);
            }
        }
        // No fanout lies on a later level, so the node needs no cluster of its own. This also
        // skips a node without fanouts.
        if (info->label >= m)
            continue;
        // Numbered in order of formation.
        cluster_t *cluster = new cluster_t{(int)clusters->size(), {}, node, info->label};
        clusters->push_back(cluster);
        info->is_root = 1;
        member.next();
        std::vector<node_t *> stack{node};
        while (!stack.empty()) {
            node_t *v = stack.back();
            stack.pop_back();
            if (v->type == PRIMARY_INPUT)
                continue;
            cluster_node_info_t *vi = table->find(v);
            util_assert(vi != nullptr, "cluster");
            // A lower label ends the cluster here, and that node becomes an input of it. The marks
            // last for one cluster only, so a node may join several clusters and is then
            // duplicated.
            if (vi->label < cluster->label || !member.mark(v))
                continue;
            cluster->members.push_back(v);
            vi->clusters.push_back(cluster);
            for (int i = v->nin - 1; i >= 0; i--)
                stack.push_back(v->fanin[i]);
        }
    }
}

// Turns each root into a single node computing its whole cluster. Clusters arrive with those
// nearest the outputs first, so a member that is itself the root of a later cluster still has its
// original function when it is collapsed here.
void cluster_collapse_all(cluster_array_t *clusters, array_t *nodes) {
    std::unordered_map<node_t *, int> index;
    for (int k = 0; k < array_n(nodes); k++)
        index[array_fetch(node_t *, nodes, k)] = k;
    for (cluster_t *cluster : *clusters) {
        std::vector<std::pair<int, node_t *>> order;
        for (node_t *v : cluster->members)
            order.emplace_back(index.at(v), v);
        util_assert(!order.empty(), "cluster");
        // Later nodes first: by the time a member is collapsed, the members that use it are
        // already inside the root, so it cannot come back as a fanin. The check after each
        // collapse enforces this.
        std::sort(order.begin(), order.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        // The other members lie in the root's fanin cone and so come before it in the array, which
        // puts the root first.
        util_assert(order[0].second == cluster->root, "cluster");
        node_t *root = cluster->root;
        for (size_t i = 1; i < order.size(); i++) {
            node_t *member = order[i].second;
            node_collapse(root, member);
            if (node_get_fanin_index(root, member) >= 0) {
                node_print_eqn(zebout, root);
                node_print_eqn(zebout, member);
                util_fail("cluster", "incorrect collapsing: collapsed node still appears as fanin");
            }
        }
    }
}

// Average number of clusters an internal node ends up in: 5 memberships over 4 nodes give 1.25.
// The network needs at least one internal node; the loops that call this do not run without one.
double cluster_dup_ratio(network_t *network, cluster_array_t *clusters) {
    long members = 0;
    for (cluster_t *cluster : *clusters)
        members += (long)cluster->members.size();
    return (double)members / (double)network_num_internal(network);
}

// Cluster lists in a table's records point to these objects and must not be followed afterwards.
void cluster_free_all(cluster_array_t *clusters) {
    for (cluster_t *cluster : *clusters)
        delete cluster;
    clusters->clear();
}

// Finds the smallest size with f at or below target by halving, provided f does not rise with
// size. If even high misses the target, high is returned all the same.
int cluster_search_size(int low, int high, int target, void *data, int (*f)(void *data, int size)) {
    if (f(data, low) <= target)
        return low;
    if (f(data, high) > target)
        return high;
    // From here f is above target at low and not above it at high. With low 1, high 8 and the
    // target met from 5 on, mid goes 4, 6, 5 and then 4 again, which equals low, so 5 is returned.
    for (;;) {
        int mid = low + (high - low) / 2;
        if (mid == low)
            break;
        if (f(data, mid) > target)
            low = mid;
        else
            high = mid;
    }
    return high;
}

// Rebuilds the network in place and returns the same pointer. The one depth-first node array
// serves every step, since labelling, relabelling and collapsing all depend on its order.
network_t *cluster_form(network_t *network, cluster_options_t *options) {
    FILE *out = zebout;
    array_t *nodes = network_dfs(network);
    cluster_table_t table;
    if (options->verbose > 1)
        std::fputs("------ labelling nodes-------\n", out);
    int highest = cluster_label_nodes(&table, nodes, options->cluster_size);
    if (options->verbose > 0)
        std::fprintf(out, "*** # levels = %d\n", highest + 1);
    if (options->relabel)
        cluster_relabel(&table, nodes, highest, options->verbose);
    if (options->verbose > 1)
        std::fputs("------ forming clusters-------\n", out);
    cluster_array_t clusters;
    cluster_form_all(&table, nodes, &clusters);
    // The cluster lists are enough from here on.
    table.records.clear();
    if (options->verbose > 1) {
        std::fputs("------ printing clusters-------\n", out);
        for (cluster_t *cluster : clusters) {
            std::fprintf(out, "cluster#%d ", cluster->id);
            std::fprintf(out, "(number of nodes = %d) =>", (int)cluster->members.size());
            for (node_t *v : cluster->members)
                std::fprintf(out, " %s ", node_name(v));
            std::fputs("\n\n", out);
        }
        std::fputs("------ collapsing clusters-------\n", out);
    }
    cluster_collapse_all(&clusters, nodes);
    // Removes members left without fanouts once they are collapsed into their roots. The array and
    // clusters may still point to removed nodes, so after this they are only released.
    network_sweep_no_latch(network);
    array_free(nodes);
    cluster_free_all(&clusters);
    return network;
}

network_t *cluster_reduce_depth(network_t *network, cluster_options_t *options) {
    // Set before any labelling, as cluster_size_of reads its mode from here.
    run_options = *options;
    FILE *out = zebout;
    switch (options->mode) {
    case CLUSTER_SIZE:
    case CLUSTER_FANIN:
        return cluster_form(network, options);
    case CLUSTER_DEPTH:
    case CLUSTER_MIN_SIZE: {
        array_t *nodes = network_dfs(network);
        search_data data{nodes};
        int size;
        if (options->mode == CLUSTER_DEPTH) {
            // Levels count from 1 and labels from 0, so a limit of 3 levels means a highest label
            // of 2. The internal node count is the largest size worth trying.
            size = cluster_search_size(1, internal_count(nodes), options->max_level - 1, &data,
                                       highest_label);
        } else {
            // The depth reached at the largest allowed size is the target; the search then finds
            // the smallest size that still reaches it.
            int target = highest_label(&data, options->cluster_size);
            size = cluster_search_size(1, options->cluster_size, target, &data, highest_label);
        }
        array_free(nodes);
        if (options->verbose > 0)
            std::fprintf(out, "*** max cluster size = %d\n", size);
        return form_with_size(network, options, size);
    }
    case CLUSTER_BEST_RATIO: {
        array_t *nodes = network_dfs(network);
        int n = internal_count(nodes);
        int best_size = -1, best_label = kHuge;
        double best_ratio = (double)kHuge;
        // Each trial only labels and forms clusters, so the network is unchanged until a size has
        // been chosen. Trials stop at the first size whose ratio reaches the limit.
        for (int size = 2; size <= n; size++) {
            cluster_table_t table;
            int highest = cluster_label_nodes(&table, nodes, size);
            // Relabelled as in the final run, because -b turns relabel on, so the ratio measured
            // here is the one the result will have.
            cluster_relabel(&table, nodes, highest, options->verbose);
            cluster_array_t clusters;
            cluster_form_all(&table, nodes, &clusters);
            double ratio = cluster_dup_ratio(network, &clusters);
            cluster_free_all(&clusters);
            if (ratio >= options->dup_ratio || highest == 0)
                break;
            // Fewer levels win; at equal depth the lower duplication ratio decides.
            if (highest < best_label || (highest == best_label && ratio < best_ratio)) {
                best_size = size;
                best_label = highest;
                best_ratio = ratio;
            }
        }
        array_free(nodes);
        // No size was recorded, for example because the network has fewer than two internal nodes
        // or the first trial already reached the ratio limit.
        if (best_size < 0)
            best_size = 2;
        if (options->verbose > 0)
            std::fprintf(out, "*** cluster size = %d\n", best_size);
        return form_with_size(network, options, best_size);
    }
    case CLUSTER_STATS: {
        array_t *nodes = network_dfs(network);
        int n = internal_count(nodes);
        for (int size = 1; size <= n; size++) {
            cluster_table_t table;
            int highest = cluster_label_nodes(&table, nodes, size);
            cluster_array_t clusters;
            cluster_form_all(&table, nodes, &clusters);
            double ratio = cluster_dup_ratio(network, &clusters);
            // Forming clusters appends to these lists, so those of the first round are emptied
            // before the second.
            for (auto &[node, info] : table.records)
                info.clusters.clear();
            cluster_relabel(&table, nodes, highest, options->verbose);
            cluster_array_t reduced;
            cluster_form_all(&table, nodes, &reduced);
            double reduced_ratio = cluster_dup_ratio(network, &reduced);
            cluster_free_all(&clusters);
            cluster_free_all(&reduced);
            std::fprintf(out, "cluster_size = %4d ", size);
            std::fprintf(out, "# levels = %4d ", highest + 1);
            std::fprintf(out, "dup_ratio = %2.2f ", ratio);
            std::fprintf(out, "red_dup_ratio = %2.2f\n", reduced_ratio);
            // With a single level left, a larger size cannot reduce the depth further.
            if (highest == 0)
                break;
        }
        array_free(nodes);
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// Options are read left to right, and a later mode option replaces an earlier one, along with the
// cluster size if it sets that too. Returns 0 on success and 1 on a usage error or when no network
// results.
int com_reduce_depth(network_t **network, int argc, char **argv) {
    cluster_options_t options;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "bd:f:rR:s:S:v:g")) != -1) {
        switch (c) {
        case 'b':
            options.mode = CLUSTER_BEST_RATIO;
            options.relabel = 1;
            break;
        case 'd':
            options.mode = CLUSTER_DEPTH;
            options.max_level = std::atoi(util_option_arg);
            // atoi gives 0 for text that is not a number, so that is refused here as well.
            if (options.max_level <= 0)
                return reduce_depth_usage();
            break;
        case 'f':
            options.mode = CLUSTER_FANIN;
            options.cluster_size = std::atoi(util_option_arg);
            if (options.cluster_size <= 1)
                return reduce_depth_usage();
            break;
        case 'g':
            options.mode = CLUSTER_STATS;
            break;
        case 'r':
            options.relabel = 1;
            break;
        case 'R':
            options.dup_ratio = std::atof(util_option_arg);
            // Written as a negated range so that a NaN, which fails both comparisons, is refused
            // too.
            if (!(options.dup_ratio >= 1.0 && options.dup_ratio <= 1073741824.0))
                return reduce_depth_usage();
            break;
        case 's':
        case 'S':
            // Both letters fill cluster_size: for -s it is the size to use, for -S the upper end
            // of the search.
            options.mode = c == 's' ? CLUSTER_SIZE : CLUSTER_MIN_SIZE;
            options.cluster_size = std::atoi(util_option_arg);
            if (options.cluster_size <= 0)
                return reduce_depth_usage();
            break;
        case 'v':
            options.verbose = std::atoi(util_option_arg);
            break;
        default:
            return reduce_depth_usage();
        }
    }
    if (util_option_index != argc)
        return reduce_depth_usage();
    // Without a network there is nothing to do, which counts as success, but the options have been
    // checked by then.
    if (*network == nullptr)
        return 0;
    network_t *result = cluster_reduce_depth(*network, &options);
    // The statistics table is the whole result of -g: a command file goes
    // on after it.
    if (options.mode == CLUSTER_STATS)
        return 0;
    if (result == nullptr)
        return 1;
    *network = result;
    return 0;
}
