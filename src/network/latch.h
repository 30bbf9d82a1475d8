// Latches: a sequential network keeps each state element as a primary output
// (the latch input) and a primary input (the latch output) of its
// combinational network, paired by a latch_t record.
#pragma once

#include "foundation/list.h"
#include "foundation/st.h"

struct network_t;
struct node_t;
struct lib_gate_t;

enum latch_type_t {
    ACTIVE_HIGH = 0,
    ACTIVE_LOW = 1,
    RISING_EDGE = 2,
    FALLING_EDGE = 3,
    COMBINATIONAL = 4,
    ASYNCH = 5,
    UNKNOWN = 6
};

struct latch_t {
    node_t *input;     // the primary output that feeds the latch
    node_t *output;    // the primary input that the latch drives
    int initial_value; // 0, 1, 2 or 3 (undefined)
    int current_value;
    latch_type_t type;
    lib_gate_t *gate; // the library latch it is mapped to
    node_t *control;  // primary output carrying its clock or enable
    void *spare;
    lsHandle handle; // item in its network's `latch` list, else NULL
};

#define latch_get_input(l) ((l)->input)
#define latch_get_output(l) ((l)->output)

latch_t *latch_alloc();
void latch_free(latch_t *latch);
// The control enters its network's latch_table with no latch; an earlier
// control keeps its entry.
void latch_set_control(latch_t *latch, node_t *control);
latch_t *latch_from_node(node_t *node);
int latch_equal(latch_t *a, latch_t *b);
node_t *latch_end(node_t *node);

void network_create_latch(network_t *network, latch_t **latch, node_t *node1, node_t *node2);
void network_delete_latch(network_t *network, latch_t *latch);
void network_delete_latch_gen(network_t *network, lsGenerator gen);
int network_disconnect(node_t *node1, node_t *node2, node_t **po, node_t **pi);
void network_connect(node_t *po, node_t *pi);

int network_is_real_node(network_t *network, node_t *node, latch_t **latch);
int network_is_real_pi(network_t *network, node_t *node);
int network_is_real_po(network_t *network, node_t *node);
int network_is_control(network_t *network, node_t *node);
node_t *network_get_control(network_t *network, node_t *node);
node_t *network_add_po_keep_name(network_t *network, node_t *node);
void network_uniquify_names(network_t *network);
// Keys: the transitive fanin of the real outputs, through latches.
st_table *network_latch_tfi_table(network_t *network);
