// The mapping record of a node (MAP), its node daemons, and the re-pointing
// of gate bindings after a network copy.
#pragma once

#include "foundation/st.h"
#include "mapping/delay.h"
#include "network/network.h"

struct lib_gate_t;
struct prim_node_t;
struct fanin_fanout_t;
struct bin_t;

// Owned by its node; copied, invalidated and released by the daemons below
// once the package has registered them.
struct map_node_t {
    lib_gate_t *gate;        // chosen or bound gate, NULL for none
    prim_node_t *match_node; // pattern node bound while matching
    node_t *built_node;      // the node standing for this one in a built network
    int ninputs;
    node_t **save_binding;     // nodes bound to the gate's input pins, owned array
    delay_time_t *pin_arrival; // per input, owned
    double area;
    delay_time_t arrival;
    double load;
    int critical;
    int inv_available;
    delay_time_t inv_arrival;
    delay_time_t required;
    st_table *gate_link; // the node's gate links, owned with keys and data
    st_generator *gate_link_gen;
    node_t *fanout_twin;
    void *fanout_tree;
    void *fanout_tree_source;
    fanin_fanout_t *pin_info; // owned
};

#define MAP(node) ((node)->map)
#define BIN(node) ((bin_t *)(node)->bin)

void map_alloc(node_t *node);
// The release, invalidation and copy daemons.
void map_free(node_t *node);
void map_invalidate(node_t *node);
void map_dup(node_t *old_node, node_t *new_node);
void map_alloc_network(network_t *network);
// After network_dup: every binding of the copy names the copied nodes.
void map_network_dup(network_t *network);

// The gate-type table: model name -> latch_type_t, kept from the first
// library read until map_clear_gate_types. A name keeps its first type.
void map_record_gate_type(const char *name, int type);
void map_clear_gate_types();
// The type recorded for the network's name, UNKNOWN when none is.
int network_gate_type(network_t *network);
// 1 when every internal node is a constant, an inverter or a 1- or 2-input
// NAND (nand_flag 1; NOR for 0) of complemented fanins, each fanin once;
// else 0 with the offending node named in the error buffer.
int map_check_nand_nor(network_t *network, int nand_flag);
