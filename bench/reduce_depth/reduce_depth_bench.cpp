// reduce_depth on a random network: levels before and after, the
// duplication ratio of the clustering chosen, the node count and CPU time
// for -s 8, -d 4 and -b.
#include "bench_nets.h"

#include "mapping/cluster.h"
#include "network/sweep.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Each gate is an AND or an OR of two earlier signals in random phase. A draw that gives the same
// signal twice is skipped, so the network can have fewer gates than asked for; the caller prints
// the real count.
network_t *random_network(int nodes, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    int n_inputs = 64;
    std::vector<node_t *> pool = bn::inputs(net, n_inputs);
    for (int k = 0; k < nodes; k++) {
        node_t *a = bn::pick(rng, pool, n_inputs, 24), *b = bn::pick(rng, pool, n_inputs, 24);
        if (a == b)
            continue;
        node_t *la = node_literal(a, rng() % 2), *lb = node_literal(b, rng() % 2);
        node_t *f = rng() % 2 ? bn::and_of(la, lb) : bn::or_of(la, lb);
        network_add_node(net, f);
        pool.push_back(f);
    }
    // Every node without a reader drives an output.
    for (size_t i = n_inputs; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0)
            network_add_primary_output(net, pool[i]);
    return net;
}

// Counts internal nodes along the longest path. The DFS order puts fanins before their readers, so
// a fanin's level is known when it is looked up. A node reading only primary inputs is at level 1,
// and its reader at level 2 or more; a network without internal nodes gives 0.
int levels(network_t *network) {
    std::map<node_t *, int> level;
    array_t *order = network_dfs(network);
    int deepest = 0;
    for (int k = 0; k < array_n(order); k++) {
        node_t *v = array_fetch(node_t *, order, k);
        if (v->type != INTERNAL)
            continue;
        int l = 1;
        for (int i = 0; i < v->nin; i++)
            if (v->fanin[i]->type == INTERNAL)
                l = std::max(l, level[v->fanin[i]] + 1);
        level[v] = l;
        deepest = std::max(deepest, l);
    }
    array_free(order);
    return deepest;
}

// The duplication of clustering the network with that bound.
double ratio_for(network_t *network, int size, int relabel) {
    array_t *nodes = network_dfs(network);
    cluster_table_t table;
    // The steps build on one table: labels first, then the optional relabelling, which needs the
    // highest label, and last the clusters formed from the result.
    int highest = cluster_label_nodes(&table, nodes, size);
    if (relabel)
        cluster_relabel(&table, nodes, highest, 0);
    cluster_array_t clusters;
    cluster_form_all(&table, nodes, &clusters);
    double ratio = cluster_dup_ratio(network, &clusters);
    cluster_free_all(&clusters);
    array_free(nodes);
    return ratio;
}

} // namespace

int main(int argc, char **argv) {
    int nodes = argc > 1 ? std::atoi(argv[1]) : 10000;
    network_t *source = random_network(nodes, 1);
    std::printf("random network: %d internal nodes, %d outputs, %d levels\n",
                network_num_internal(source), network_num_po(source), levels(source));
    struct run_t {
        const char *name;
        cluster_options_t options;
    };
    std::vector<run_t> runs(3);
    // The first run keeps the default options.
    runs[0].name = "-s 8";
    runs[1].name = "-d 4";
    runs[1].options.mode = CLUSTER_DEPTH;
    runs[1].options.max_level = 4;
    runs[2].name = "-b";
    runs[2].options.mode = CLUSTER_BEST_RATIO;
    runs[2].options.relabel = 1;
    for (run_t &run : runs) {
        // Each run changes a copy, so all three start from the same source and can be compared
        // with it.
        network_t *network = network_dup(source);
        // The chosen bound is read back from the command's own trace.
        FILE *trace = std::tmpfile();
        com_set_out_stream(trace);
        // The bound is printed only as trace text, so the trace is turned on and its writing is
        // part of the measured time.
        run.options.verbose = 1;
        std::clock_t t0 = std::clock();
        cluster_reduce_depth(network, &run.options);
        double seconds = bn::seconds_since(t0);
        // The stream is reset before the trace file is closed, so that the shell is not left with
        // a closed stream.
        com_set_out_stream(nullptr);
        std::rewind(trace);
        std::string text;
        for (int c; (c = std::fgetc(trace)) != EOF;)
            text += (char)c;
        std::fclose(trace);
        // The size option stands if the trace names no bound. Otherwise the number after the key
        // is taken, so "*** max cluster size = 12" gives 12. Neither key is contained in the
        // other, so they cannot be confused.
        int size = run.options.cluster_size;
        for (const char *key : {"*** max cluster size = ", "*** cluster size = "}) {
            size_t at = text.find(key);
            if (at != std::string::npos)
                size = std::atoi(text.c_str() + at + std::strlen(key));
        }
        // The ratio is worked out again on the untouched source, with the bound just found and the
        // run's own relabel setting.
        std::printf("reduce_depth %-5s bound %5d: levels %4d -> %4d, dup ratio %6.2f, "
                    "nodes %6d -> %6d, %.3f s\n",
                    run.name, size, levels(source), levels(network),
                    ratio_for(source, size, run.options.relabel), network_num_internal(source),
                    network_num_internal(network), seconds);
        network_free(network);
    }
    network_free(source);
    return 0;
}
