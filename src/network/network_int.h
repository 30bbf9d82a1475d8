// Shared inside the network library only.
#pragma once

#include "network/network.h"

// An empty table keyed by name strings.
st_table *names_new_table();

// Gives a node joining the network its missing names and renames clashing
// generated ones.
void names_on_join(network_t *network, node_t *node);

// Walks of the depth-first family on explicit stacks. Marks in `visited`
// are 1 while a node is on the current path and 0 once it is finished.
enum dfs_direction { DFS_FANINS, DFS_FANOUTS };
// Visits root to depth levels, appending each finished node to out (when
// given); false at the first cycle, whose path nodes stay marked 1.
bool dfs_visit(node_t *root, int depth, dfs_direction direction, st_table *visited, array_t *out);
st_table *dfs_new_marks();
