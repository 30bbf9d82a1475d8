// Shared inside the network library only.
#pragma once

#include "network/network.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// An empty table keyed by name strings, with room for size names.
st_table *names_new_table(int size);

// Gives a node joining the network its missing names, renames clashing
// generated ones and enters both names in their tables; a given long name
// already in use is fatal.
void names_on_join(network_t *network, node_t *node);

// Loads started ahead of a walk over a node list that reads each node's
// fanins, which lie far from the nodes that read them: the fanin arrays
// 2 * kAhead nodes ahead, and a word of each fanin (up to a NULL one, which
// ends the fanins) kAhead nodes ahead. step() once for each node walked.
class fanin_lookahead {
  public:
    explicit fanin_lookahead(const ls_list *nodes) : far_(nodes->first), near_(nodes->first) {
        for (int k = 0; k < 2 * kAhead && far_ != nullptr; k++, far_ = far_->next) {
            if (k == kAhead)
                near_ = far_;
            __builtin_prefetch(((const node_t *)far_->data)->fanin);
        }
    }
    // word(fanin): the address of the fanin's word that the walk reads;
    // with fanins false only the arrays are loaded.
    template <class Word> void step(Word word, bool fanins = true) {
        if (far_ != nullptr) {
            __builtin_prefetch(((const node_t *)far_->data)->fanin);
            far_ = far_->next;
        }
        if (near_ != nullptr) {
            const node_t *ahead = (const node_t *)near_->data;
            for (int i = 0; fanins && i < ahead->nin && ahead->fanin[i] != nullptr; i++)
                __builtin_prefetch(word(ahead->fanin[i]));
            near_ = near_->next;
        }
    }

  private:
    static constexpr int kAhead = 8;
    const ls_item *far_, *near_;
};

// Marks of the depth-first walks: 1 while a node is on the current path, 0
// once it is finished. Open addressing over one array, so that a walk over a
// million nodes costs no allocation per node. Made for a list of nodes (a
// whole network), the marks of nodes whose ids lie in the list's range sit in
// an array indexed by id: a node's mark is then next to its neighbours' in
// list order, where a hash of the address scatters them. Nodes outside the
// range (or all, when the ids are too sparse) go to the hash.
class node_marks {
  public:
    node_marks();
    explicit node_marks(lsList nodes);
    // The node's mark, or -1 when it has none.
    int get(node_t *node) const {
        if (!dense_.empty()) {
            std::uint64_t i = (std::uint64_t)(node->id - low_);
            if (i < dense_.size())
                return dense_[i];
        }
        return hashed_get(node);
    }
    void set(node_t *node, int mark) {
        if (!dense_.empty()) {
            std::uint64_t i = (std::uint64_t)(node->id - low_);
            if (i < dense_.size()) {
                if (dense_[i] < 0)
                    dense_nodes_.push_back(node);
                dense_[i] = mark;
                return;
            }
        }
        hashed_set(node, mark);
    }
    // Starts the load of the node's mark (of the id range only).
    void prefetch(node_t *node) const {
        if (!dense_.empty()) {
            std::uint64_t i = (std::uint64_t)(node->id - low_);
            if (i < dense_.size())
                __builtin_prefetch(&dense_[i]);
        }
    }
    // Room for n marks without growing; only before the first mark is set.
    void reserve(size_t n);
    // Every marked node with its mark: those of the id range in the order
    // they were first marked, then the others in slot order.
    template <class F> void for_each(F f) const {
        for (node_t *node : dense_nodes_)
            f(node, dense_[(size_t)(node->id - low_)]);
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
    int hashed_get(node_t *node) const;
    void hashed_set(node_t *node, int mark);
    void grow();
    std::vector<slot> slots_;
    size_t used_ = 0;
    node_serial_t low_ = 0;
    std::vector<int> dense_;
    std::vector<node_t *> dense_nodes_;
};

// Walks of the depth-first family, on explicit stacks.
enum dfs_direction { DFS_FANINS, DFS_FANOUTS };
// Visits root to depth levels, appending each finished node to out (when
// given); false at the first cycle, whose path nodes stay marked 1.
bool dfs_visit(node_t *root, int depth, dfs_direction direction, node_marks &marks, array_t *out);
