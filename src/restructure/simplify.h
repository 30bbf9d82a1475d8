// What the simplification package offers the rest of restructuring: the
// order in which nodes are visited, sorting of node arrays by cubes and by
// literals, the level table, and the mapping of an external don't-care
// network onto the network's own inputs.
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"
#include "network/network.h"

// Every node but the primary outputs, by level ascending; on equal levels
// the node later in the fanouts-first order comes first.
array_t *simp_order_nodes(network_t *network);
// For array_sort over node pointers: by cube count, ascending.
int simp_compare_cubes(const void *a, const void *b);
// By factored literal count, descending; the array itself, reordered.
array_t *simp_sort_by_literals(array_t *nodes);

// Node -> level: no entry for a primary input (level 0); every other node,
// primary outputs too, 1 + the largest level of its fanins.
st_table *simp_node_levels(network_t *network);

// Each node of the network's don't-care network gets the care-side node
// that stands for it (nothing without a don't-care network).
void simp_dc_network_map(network_t *network);
// The mapped don't care of a primary output (the table of
// network_dc_table), constant 0 when there is none; a new node.
node_t *simp_dc_function(node_t *node, st_table *table);
void simp_dc_network_unmap(network_t *network);
// What a mapped don't-care node stands for; none when it stands for
// nothing.
node_t *simp_dc_mapped(node_t *dc_node);
