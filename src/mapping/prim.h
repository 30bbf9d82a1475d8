// Pattern graphs of library gates and the enumeration of their embeddings
// in a subject graph.
#pragma once

#include "foundation/list.h"
#include "foundation/st.h"
#include "network/network.h"

#include <cstdio>

struct prim_node_t {
    char *name; // owned
    unsigned iso : 1;
    unsigned nfanin : 15;
    unsigned nfanout : 15;
    int type;        // 0 primary input, 1 primary output, 2 internal
    node_t *binding; // subject node while a match is enumerated
    prim_node_t *next;
    unsigned latch_output : 1;
    long serial; // identity in dumps: 1, 2, ... in order of creation
};

enum { PRIM_IN = 0, PRIM_OUT = 1 };

struct prim_edge_t {
    prim_node_t *this_node;
    prim_node_t *connected; // NULL on the first edge
    int dir;                // PRIM_IN: this_node is a fanin of connected
    prim_edge_t *next;
};

struct prim_t {
    int ninputs;
    prim_node_t **inputs;
    int noutputs;
    prim_node_t **outputs;
    prim_node_t *nodes; // the last created first
    prim_edge_t *edges; // in traversal order
    lsList gates;       // of lib_gate_t *, not owned
    latch_type_t latch_type;
};

// 1 with the pattern graph of the gate network, 0 (and NULL) when none
// could be built.
int prim_build(network_t *network, prim_t **prim);
prim_t *prim_from_network(network_t *network, st_table *symmetric);
prim_t *prim_alloc();
void prim_free(prim_t *prim);
void prim_clear_binding(prim_t *prim);
// The subject node bound to the root of the current match.
node_t *map_match_root(prim_t *prim);
void prim_dump(FILE *stream, prim_t *prim, int detail);

// The nodes whose two fanin trees are equal, when the single output's cone
// is a tree; the caller releases the table.
st_table *tree_symmetric_nodes(network_t *network);
int tree_equal(node_t *a, node_t *b);

// Every embedding of the pattern rooted at the subject node, each reported
// with the bindings in place; a callback result of 0 ends the enumeration.
// Subject nodes need mapping records. The result is that of the last try.
typedef int (*prim_match_callback_t)(prim_t *prim);
int gen_all_matches(node_t *root, prim_t *prim, prim_match_callback_t callback, int debug,
                    int allow_internal_fanout, int fanout_limit);
