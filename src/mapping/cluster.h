// Depth reduction by level-driven clustering: every internal node gets a
// label under a bound on cluster size, the nodes feeding a higher label or
// an output become roots, and each cluster is collapsed into its root.
#pragma once

#include "foundation/array.h"
#include "network/network.h"

#include <unordered_map>
#include <vector>

enum cluster_mode_t {
    CLUSTER_DEPTH = 0,
    CLUSTER_SIZE = 1,
    CLUSTER_MIN_SIZE = 2,
    CLUSTER_STATS = 3,
    CLUSTER_BEST_RATIO = 4,
    CLUSTER_FANIN = 5
};

struct cluster_options_t {
    int mode = CLUSTER_SIZE;
    int cluster_size = 8; // nodes in a cluster, or its inputs for CLUSTER_FANIN
    int max_level = -1;   // levels wanted by CLUSTER_DEPTH
    int relabel = 0;
    int verbose = 0;
    double dup_ratio = 2.0;
};

struct cluster_t;

struct cluster_node_info_t {
    int label = -1;
    int new_label = 0;
    int weight = 1;
    int is_root = 0;
    std::vector<cluster_t *> clusters;
};

struct cluster_t {
    int id;
    std::vector<node_t *> members; // in order of joining
    node_t *root;
    int label;
};

// One record per internal node, owned by the table; `find` gives NULL for
// other nodes.
struct cluster_table_t {
    std::unordered_map<node_t *, cluster_node_info_t> records;
    cluster_node_info_t *find(node_t *node) {
        auto it = records.find(node);
        return it != records.end() ? &it->second : nullptr;
    }
};
typedef std::vector<cluster_t *> cluster_array_t; // owns its clusters

// The network changed in place, or NULL for CLUSTER_STATS and an unknown
// mode.
network_t *cluster_reduce_depth(network_t *network, cluster_options_t *options);
network_t *cluster_form(network_t *network, cluster_options_t *options);
// Labels every internal node of the depth-first array; the highest label,
// -1 without internal nodes.
int cluster_label_nodes(cluster_table_t *table, array_t *nodes, int bound);
// Moves labels as late as possible without raising the highest one.
void cluster_relabel(cluster_table_t *table, array_t *nodes, int highest, int verbose);
void cluster_form_all(cluster_table_t *table, array_t *nodes, cluster_array_t *clusters);
void cluster_collapse_all(cluster_array_t *clusters, array_t *nodes);
// Members of all clusters over internal nodes of the network.
double cluster_dup_ratio(network_t *network, cluster_array_t *clusters);
// The bound between low and high where f first reaches target, f not
// growing with the bound.
int cluster_search_size(int low, int high, int target, void *data, int (*f)(void *data, int size));
void cluster_free_all(cluster_array_t *clusters);
