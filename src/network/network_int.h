// Shared inside the network library only.
#pragma once

#include "network/network.h"

#include <cstddef>
#include <vector>

// An empty table keyed by name strings, with room for size names.
st_table *names_new_table(int size);

// Gives a node joining the network its missing names, renames clashing
// generated ones and enters both names in their tables; a given long name
// already in use is fatal.
void names_on_join(network_t *network, node_t *node);

// Marks of the depth-first walks: 1 while a node is on the current path, 0
// once it is finished. Open addressing over one array, so that a walk over a
// million nodes costs no allocation per node.
class node_marks {
  public:
    node_marks();
    // The node's mark, or -1 when it has none.
    int get(node_t *node) const;
    void set(node_t *node, int mark);
    // Room for n marks without growing; only before the first mark is set.
    void reserve(size_t n);
    // Every marked node with its mark, in slot order.
    template <class F> void for_each(F f) const {
        for (const slot &s : slots_)
            if (s.node != nullptr)
                f(s.node, s.mark);
    }

  private:
    struct slot {
        node_t *node;
        int mark;
    };
    size_t index_of(node_t *node) const;
    void grow();
    std::vector<slot> slots_;
    size_t used_ = 0;
};

// Walks of the depth-first family, on explicit stacks.
enum dfs_direction { DFS_FANINS, DFS_FANOUTS };
// Visits root to depth levels, appending each finished node to out (when
// given); false at the first cycle, whose path nodes stay marked 1.
bool dfs_visit(node_t *root, int depth, dfs_direction direction, node_marks &marks, array_t *out);
