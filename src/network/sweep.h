// Network-wide simplifications run after other operations: the cleanup
// deletes what nothing reads, the sweep also folds constants, buffers and
// inverters into their readers and removes or merges latches, and collapse
// substitutes every internal node into its readers. node_collapse is the
// substitution step that sweep and collapse share.
#pragma once

#include "network/network.h"

// 1 when fanin g's function was substituted into f, so that f reads g's
// fanins instead; 0 when either is a primary input or output or g is no
// fanin of f.
int node_collapse(node_t *f, node_t *g);
// The fanin at pin is a constant: value 2 for 0, 1 for 1 (the literal that
// is now false). Its cubes go, the pin becomes absent elsewhere, and the
// node is made minimum-base again.
void node_collapse_constant(node_t *f, int pin, int value);
// Collapses every fanin that is no primary input, starting over after each
// success; 1 when anything was collapsed.
int node_collapse_all_fanins(node_t *node);
// Each internal node in depth-first order, then the cleanup; 1 when anything
// changed.
int network_collapse(network_t *network);
// The collapse, two-level minimization of every internal node, and then
// every internal node over all primary inputs in pi order, used or not.
// Such nodes are not minimum-base by design: node_function and node_check
// reject them until something makes them minimum-base again.
void network_collapse_pi_base(network_t *network);

// One sweep step: a primary output fed by a buffer is re-fed by the buffer's
// input; any other node collapses its constant, buffer and inverter fanins
// until none is left. 1 when the node changed.
int sweep_node(node_t *node);
// Removes the latch (with its two ends) when it always holds the constant
// that feeds it, or when its output is not in live (the transitive fanin of
// the real outputs); its readers then read that constant, or a new constant
// 0. 1 when it was removed.
int sweep_latch(latch_t *latch, st_table *live);

// The results report changes to the network itself; sweeping its don't-care
// network along the way does not count. A removed latch drops the
// don't-care network, which no longer matches the state encoding.
int network_sweep(network_t *network);
int network_sweep_no_latch(network_t *network);
// Deletes internal nodes without fanout and latches whose output is unread,
// until none is left; 1 when anything was deleted.
int network_cleanup(network_t *network);
int network_cleanup_no_latch(network_t *network);
