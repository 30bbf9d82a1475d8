// Depth-first orders, transitive fanin and fanout, and the cycle test.
//
// Every walk runs on an explicit stack: networks are often deeper than the
// call stack could follow (a chain of a million nodes), and the order must be
// the one of a recursive post-order visit all the same.
#include "foundation/util.h"
#include "network/network_int.h"
#include "shell/shell.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// Deeper than any network.
constexpr int kFullDepth = 0x40000000;

struct frame {
    node_t *node;
    int depth;
    int next_fanin;
    ls_item *next_fanout;
};

frame open_frame(node_t *node, int depth, dfs_direction direction, node_marks &marks) {
    marks.set(node, 1);
    ls_item *first = direction == DFS_FANOUTS ? node->fanout->first : nullptr;
    return frame{node, depth, 0, first};
}

// The next child of a frame, or NULL when all were visited (a NULL fanin
// ends the fanins, as the fanin loop does).
node_t *next_child(frame &f, dfs_direction direction) {
    if (f.depth <= 1)
        return nullptr;
    if (direction == DFS_FANINS) {
        if (f.next_fanin >= f.node->nin)
            return nullptr;
        return f.node->fanin[f.next_fanin++];
    }
    if (f.next_fanout == nullptr)
        return nullptr;
    node_t *child = ((fanout_rec_t *)f.next_fanout->data)->fanout;
    f.next_fanout = f.next_fanout->next;
    return child;
}

array_t *new_order() {
    return array_alloc(sizeof(node_t *), 0);
}

void visit_or_fail(node_t *root, dfs_direction direction, node_marks &visited, array_t *out,
                   const char *message) {
    if (!dfs_visit(root, kFullDepth, direction, visited, out))
        util_fail("dfs", message);
}

// The nodes nothing reads, the outputs apart.
void visit_dangling(network_t *network, node_marks &visited, array_t *out) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->fanout->length == 0 && node->type != PRIMARY_OUTPUT)
            visit_or_fail(node, DFS_FANINS, visited, out,
                          "network_dfs: network contains a cycle\n");
    }
}

} // namespace

node_marks::node_marks() : slots_(64, slot{nullptr, 0}) {}

node_marks::node_marks(lsList nodes) : node_marks() {
    if (nodes->first == nullptr)
        return;
    node_serial_t low = ((node_t *)nodes->first->data)->id, high = low;
    for (ls_item *item = nodes->first; item != nullptr; item = item->next) {
        node_serial_t id = ((node_t *)item->data)->id;
        low = id < low ? id : low;
        high = id > high ? id : high;
    }
    // Ids of a network that lived long may be spread far apart: the array
    // is taken only while it stays within a few words per node.
    std::uint64_t range = (std::uint64_t)(high - low) + 1;
    if (range > 4 * (std::uint64_t)nodes->length + 1024)
        return;
    low_ = low;
    dense_.assign((size_t)range, -1);
    dense_nodes_.reserve((size_t)nodes->length);
}

size_t node_marks::index_of(node_t *node) const {
    size_t mask = slots_.size() - 1;
    size_t i = (size_t)(((std::uintptr_t)node >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask;
    while (slots_[i].node != nullptr && slots_[i].node != node)
        i = (i + 1) & mask;
    return i;
}

int node_marks::hashed_get(node_t *node) const {
    const slot &s = slots_[index_of(node)];
    return s.node != nullptr ? s.mark : -1;
}

void node_marks::hashed_set(node_t *node, int mark) {
    size_t i = index_of(node);
    if (slots_[i].node == nullptr) {
        if (2 * (used_ + 1) > slots_.size()) {
            grow();
            i = index_of(node);
        }
        slots_[i].node = node;
        used_++;
    }
    slots_[i].mark = mark;
}

void node_marks::reserve(size_t n) {
    if (used_ != 0 || !dense_.empty())
        return;
    size_t size = slots_.size();
    while (size < 2 * n)
        size *= 2;
    if (size != slots_.size())
        slots_.assign(size, slot{nullptr, 0});
}

void node_marks::grow() {
    std::vector<slot> old(2 * slots_.size(), slot{nullptr, 0});
    old.swap(slots_);
    for (const slot &s : old) {
        if (s.node != nullptr)
            slots_[index_of(s.node)] = s;
    }
}

bool dfs_visit(node_t *root, int depth, dfs_direction direction, node_marks &marks, array_t *out) {
    if (depth <= 0)
        return true;
    int mark = marks.get(root);
    if (mark >= 0)
        return mark == 0;
    std::vector<frame> stack;
    stack.push_back(open_frame(root, depth, direction, marks));
    while (!stack.empty()) {
        frame &top = stack.back();
        node_t *child = next_child(top, direction);
        if (child == nullptr) {
            marks.set(top.node, 0);
            if (out != nullptr)
                array_insert_last(node_t *, out, top.node);
            stack.pop_back();
            continue;
        }
        int child_depth = top.depth - 1;
        mark = marks.get(child);
        if (mark == 1)
            return false;
        if (mark == 0)
            continue;
        stack.push_back(open_frame(child, child_depth, direction, marks));
    }
    return true;
}

array_t *network_dfs(network_t *network) {
    array_t *out = new_order();
    node_marks visited(network->nodes);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        visit_or_fail((node_t *)item->data, DFS_FANINS, visited, out,
                      "network_dfs: network contains a cycle\n");
    visit_dangling(network, visited, out);
    return out;
}

array_t *network_dfs_controls_first(network_t *network) {
    array_t *out = new_order();
    node_marks visited(network->nodes);
    for (int controls = 1; controls >= 0; controls--) {
        for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            if (network_is_control(network, po) == controls)
                visit_or_fail(po, DFS_FANINS, visited, out,
                              "network_dfs: network contains a cycle\n");
        }
    }
    visit_dangling(network, visited, out);
    return out;
}

array_t *network_dfs_from_input(network_t *network) {
    const char *message = "network_dfs_from_input: network contains a cycle\n";
    array_t *out = new_order();
    node_marks visited(network->nodes);
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        visit_or_fail((node_t *)item->data, DFS_FANOUTS, visited, out, message);
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->nin == 0 && node->type != PRIMARY_INPUT)
            visit_or_fail(node, DFS_FANOUTS, visited, out, message);
    }
    return out;
}

array_t *network_tfi(node_t *node, int depth) {
    array_t *out = new_order();
    node_marks visited;
    int i;
    node_t *fanin;
    foreach_fanin(node, i, fanin) {
        if (!dfs_visit(fanin, depth, DFS_FANINS, visited, out))
            util_fail("dfs", "network_tfi: network contains a cycle\n");
    }
    return out;
}

array_t *network_tfo(node_t *node, int depth) {
    array_t *out = new_order();
    node_marks visited;
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(node, gen, fanout) {
        if (!dfs_visit(fanout, depth, DFS_FANOUTS, visited, out))
            util_fail("dfs", "network_tfo: network contains a cycle\n");
    }
    return out;
}

namespace {

// The walk in list order: in a network read or built in order every fanin
// is finished before its reader, and such a node is finished at once. The
// others (outputs listed before what drives them, say) wait for a
// depth-first visit each once the walk is over, when most of what they read
// is finished. The answer is that of any order of visits; which cycle is met
// first is not.
bool acyclic_in_list_order(network_t *network) {
    node_marks done(network->nodes);
    std::vector<node_t *> waiting;
    // The fanins' marks are found by their ids.
    fanin_lookahead ahead(network->nodes);
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        ahead.step([](const node_t *fanin) { return &fanin->id; });
        node_t *node = (node_t *)item->data;
        // A NULL fanin ends the fanins, as it ends a visit's.
        bool ready = true;
        for (int i = 0; ready && i < node->nin && node->fanin[i] != nullptr; i++)
            ready = done.get(node->fanin[i]) == 0;
        if (ready)
            done.set(node, 0);
        else
            waiting.push_back(node);
    }
    for (node_t *node : waiting)
        if (!dfs_visit(node, INT_MAX, DFS_FANINS, done, nullptr))
            return false;
    return true;
}

} // namespace

int network_is_acyclic(network_t *network) {
    if (acyclic_in_list_order(network))
        return 1;
    // The message names the cycle met from the outputs first, then from the
    // nodes in list order.
    node_marks visited(network->nodes);
    bool acyclic = true;
    for (ls_item *item = network->po->first; acyclic && item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (po->nin > 0)
            acyclic = dfs_visit(po->fanin[0], INT_MAX, DFS_FANINS, visited, nullptr);
    }
    for (ls_item *item = network->nodes->first; acyclic && item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (visited.get(node) < 0)
            acyclic = dfs_visit(node, INT_MAX, DFS_FANINS, visited, nullptr);
    }
    if (!acyclic) {
        error_append("error: network contains a cycle\n");
        visited.for_each([](node_t *node, int mark) {
            if (mark == 1) {
                error_append("node '");
                error_append(node_name(node));
                error_append("' is on the cycle\n");
            }
        });
    }
    return acyclic ? 1 : 0;
}

st_table *network_latch_tfi_table(network_t *network) {
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    std::vector<node_t *> stack;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (network_is_real_po(network, po))
            stack.push_back(po);
    }
    while (!stack.empty()) {
        node_t *node = stack.back();
        stack.pop_back();
        if (st_is_member(table, node))
            continue;
        st_add_unchecked(table, node, nullptr);
        for (int i = node->nin - 1; i >= 0; i--)
            if (node->fanin[i] != nullptr)
                stack.push_back(node->fanin[i]);
        latch_t *latch;
        if (node->type == PRIMARY_INPUT && st_lookup(network->latch_table, node, &latch) &&
            latch != nullptr && latch->output == node)
            stack.push_back(latch->input);
    }
    return table;
}
