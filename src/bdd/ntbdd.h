// BDDs of network nodes: managers that remember the nodes holding their
// BDDs, global BDDs cached in the nodes' bdd slot, local BDDs over a node's
// fanins, variable orders of the leaves, networks of multiplexers built from
// BDDs, and the equivalence check of two combinational networks.
//
// A BDD stored at a node belongs to the slot: ntbdd_set_at_node,
// ntbdd_free_at_node and ntbdd_end_manager release it, and so does the
// release of the node (a node daemon), which also drops the manager's record.
#pragma once

#include "bdd/bdd.h"
#include "network/network.h"

// Kept in the first word of the manager's hook record.
struct ntbdd_manager_info {
    network_t *last_network; // network of the latest BDD stored at a node
    st_table *networks;      // every network one of whose nodes got a BDD
    st_table *nodes;         // every node whose slot holds a BDD of the manager
};

bdd_manager *ntbdd_start_manager(int num_vars);
void ntbdd_end_manager(bdd_manager *mgr);

bdd_t *ntbdd_at_node(node_t *node);
void ntbdd_set_at_node(node_t *node, bdd_t *f);
void ntbdd_free_at_node(node_t *node);
void ntbdd_release_at_node(node_t *node);
// Empties the slot; the BDD becomes the caller's.
void ntbdd_clear_at_node(node_t *node);

// The global BDD over the leaves (node -> variable id); kept at the node,
// which owns it.
bdd_t *ntbdd_node_to_bdd(node_t *node, bdd_manager *mgr, st_table *leaves);
// Over the node's own fanins, each a leaf; the caller owns the result.
bdd_t *ntbdd_node_to_local_bdd(node_t *node, bdd_manager *mgr, st_table *leaves);

enum { BDD_TYPE_LOCAL = 0, BDD_TYPE_GLOBAL = 1 };
bdd_t *get_node_bdd(node_t *node, bdd_manager *mgr, st_table *leaves, int bdd_type);
bdd_t *ntbdd_sop_to_bdd(node_t *node, bdd_manager *mgr, st_table *leaves, int bdd_type);
bdd_t *ntbdd_cube_to_bdd(node_t *node, bdd_manager *mgr, int cube_index, st_table *leaves,
                         int bdd_type);

// Variable orders: ids written into the leaves table (node -> int).
// order_dfs measures distances in the inner nodes' factored forms and
// builds those that are missing, which brings such nodes to minimum base.
array_t *order_dfs(array_t *roots, st_table *leaves, int root_order);
array_t *order_dfs_fanin_list(array_t *roots, st_table *leaves);
array_t *order_random(array_t *roots, st_table *leaves, int unused);
array_t *order_random_permutation(void *seed, int n);

// Networks from BDDs: arrays of bdd_t * (NULL entries skipped), of output
// names, and of input names by variable id.
network_t *ntbdd_bdd_array_to_network(array_t *fn_array, array_t *po_names, array_t *pi_names);
network_t *ntbdd_bdd_to_network(bdd_t *f, const char *po_name, array_t *pi_names);
void ntbdd_bdd_to_output(network_t *network, bdd_t *f, const char *po_name, array_t *pi_names,
                         st_table *pi_table, st_table *bdd_to_node_table);
node_t *ntbdd_bdd_to_mux_node(network_t *network, bdd_t *f, st_table *pi_table, array_t *pi_names,
                              st_table *bdd_to_node_table);

// 1 when the outputs of the two networks, matched by name over inputs
// matched by name, compute the same functions; else 0 with the first
// difference explained in the error buffer (which the caller clears).
// Order 0 depth-first, 1 random; method 0 one output at a time, 1 all in one
// manager.
int ntbdd_verify_network(network_t *net1, network_t *net2, int order_method, int verify_method);
int verify_match_outputs(array_t *outputs1, array_t **outputs2);
int verify_one_at_a_time(array_t *roots1, array_t *roots2, array_t *inputs1, array_t *inputs2,
                         st_table *leaves1, st_table *leaves2, int order_method);
int verify_all_together(array_t *roots1, array_t *roots2, array_t *inputs1, array_t *inputs2,
                        st_table *leaves1, st_table *leaves2, int order_method);
void verify_report_difference(array_t *inputs1, array_t *inputs2, st_table *leaves1,
                              st_table *leaves2, bdd_t *f1, bdd_t *f2, node_t *driver1);
