// The single stuck-at fault list. Faults sit on checkpoints (primary input
// stems and fanout branches); at an AND or OR gate only the first fanin keeps
// the fault that forces the gate's output, the equivalent ones on the other
// fanins are dropped.
#include "network/node_algebra.h"
#include "verify/atpg.h"

#include <cstdint>
#include <cstring>

namespace {

// Builds the list info->faults and supplies the record, comparison and hash for a single fault. A
// fault is a stuck value on a pair (node, fanin), where a null fanin means the node's own output
// line. Both list creators walk an array of nodes from its end: the collapsed one passes each node
// outside control_nodes to a choice by gate kind, the full one puts both values on every line.
// Collapsing needs the gate that a line feeds, so a stem looks ahead to its single fanout, while a
// branch already has its gate.
const char *const kSource = "atpg_faults";

void add_fault(lsList list, node_t *node, node_t *fanin, int value, atpg_info_t *info) {
    lsNewEnd(list, atpg_fault_alloc(node, fanin, value, info));
}

// The faults of the line from source into gate, placed on (node, fanin):
// collapsed when the gate is an AND or an OR.
void collapsed_faults(lsList list, node_t *gate, node_t *source, node_t *node, node_t *fanin,
                      atpg_info_t *info) {
    node_function_t kind = node_function(gate);
    if (kind != NODE_AND && kind != NODE_OR) {
        add_fault(list, node, fanin, 0, info);
        add_fault(list, node, fanin, 1, info);
        return;
    }
    // The input phase decides which stuck value makes the gate's output constant. For AND(a, b')
    // with a as first fanin, a's controlling value is 0 and b's is 1, so the list gets a stuck at
    // 0, a stuck at 1 and b stuck at 0: three faults instead of four.
    bool positive = node_input_phase(gate, source) == POS_UNATE;
    int controlling = kind == NODE_AND ? (positive ? 0 : 1) : (positive ? 1 : 0);
    if (node_get_fanin_index(gate, source) == 0)
        add_fault(list, node, fanin, controlling, info);
    add_fault(list, node, fanin, 1 - controlling, info);
}

} // namespace

int fault_info_compare(const char *a, const char *b) {
    const fault_info_t *x = (const fault_info_t *)a;
    const fault_info_t *y = (const fault_info_t *)b;
    // Comparing instead of subtracting keeps the sign right, since a pointer difference need not
    // fit in an int.
    auto order = [](std::uintptr_t p, std::uintptr_t q) { return (p > q) - (p < q); };
    if (x->node != y->node)
        return order((std::uintptr_t)x->node, (std::uintptr_t)y->node);
    if (x->fanin != y->fanin)
        return order((std::uintptr_t)x->fanin, (std::uintptr_t)y->fanin);
    return (x->value > y->value) - (x->value < y->value);
}

int fault_info_hash(const char *key, int modulus) {
    const fault_info_t *f = (const fault_info_t *)key;
    // Sums the same three fields that fault_info_compare reads, so equal keys land in the same
    // bin; unsigned arithmetic keeps the remainder within 0 to modulus - 1.
    std::uintptr_t sum =
        (std::uintptr_t)f->node + (std::uintptr_t)f->fanin + (std::uintptr_t)(unsigned)f->value + 1;
    return (int)(sum % (std::uintptr_t)modulus);
}

atpg_fault_t *atpg_fault_alloc(node_t *node, node_t *fanin, int value, atpg_info_t *info) {
    // The fault and its state words in one block.
    int n = info->n_latch > 0 ? info->n_latch : 0;
    // The state words start right behind the record, so its size must be a multiple of their
    // alignment.
    static_assert(sizeof(atpg_fault_t) % alignof(atpg_word_t) == 0);
    atpg_fault_t *fault =
        (atpg_fault_t *)ALLOC(char, sizeof(atpg_fault_t) + sizeof(atpg_word_t) * (size_t)n);
    std::memset((void *)fault, 0, sizeof *fault);
    fault->node = node;
    fault->fanin = fanin;
    // -1 marks a fault on the node's output, which has no pin.
    fault->fanin_index = fanin != nullptr ? node_get_fanin_index(node, fanin) : -1;
    fault->value = value;
    fault->status = UNTESTED;
    fault->detected = 0;
    fault->sequence = nullptr;
    fault->state = (atpg_word_t *)(fault + 1);
    std::memset(fault->state, 0, sizeof(atpg_word_t) * (size_t)n);
    return fault;
}

void atpg_fault_free(lsGeneric data) {
    util_release((atpg_fault_t *)data); // with its state words
}

void atpg_stem_faults(lsList list, node_t *node, atpg_info_t *info) {
    util_assert_text(node_num_fanout(node) == 1, "node_num_fanout(node) == 1", kSource);
    // The assertion above makes the first fanout record the only one, so this gate alone settles
    // which faults are equivalent.
    node_t *gate = ((fanout_rec_t *)node->fanout->first->data)->fanout;
    collapsed_faults(list, gate, node, node, nullptr, info);
}

void atpg_branch_faults(lsList list, node_t *node, node_t *fanin, atpg_info_t *info) {
    util_assert_text(fanin != nullptr, "fanin != NIL(node_t)", kSource);
    util_assert_text(node_num_fanout(fanin) > 1, "node_num_fanout(fanin) > 1", kSource);
    collapsed_faults(list, node, fanin, node, fanin, info);
}

void atpg_all_node_faults(lsList list, node_t *node, atpg_info_t *info) {
    for (int i = 0; i < node->nin; i++) {
        add_fault(list, node, node->fanin[i], 0, info);
        add_fault(list, node, node->fanin[i], 1, info);
    }
    add_fault(list, node, nullptr, 0, info);
    add_fault(list, node, nullptr, 1, info);
}

void atpg_node_faults(lsList list, node_t *node, atpg_info_t *info) {
    switch (node_function(node)) {
    case NODE_COMPLEX:
        atpg_all_node_faults(list, node, info);
        break;
    case NODE_PO:
    case NODE_0:
    case NODE_1:
        break;
    case NODE_PI: {
        int fanouts = node_num_fanout(node);
        if (fanouts == 1) {
            atpg_stem_faults(list, node, info);
        } else if (fanouts > 1) {
            // With several fanouts the stem is not tied to one gate, so both values stay.
            add_fault(list, node, nullptr, 0, info);
            add_fault(list, node, nullptr, 1, info);
        }
        break;
    }
    default:
        // A connection from a single-fanout node is covered by that
        // node's own faults; only fanout branches are checkpoints.
        for (int i = 0; i < node->nin; i++)
            if (node_num_fanout(node->fanin[i]) > 1)
                atpg_branch_faults(list, node, node->fanin[i], info);
        break;
    }
}

void atpg_create_fault_list(atpg_info_t *info, array_t *order) {
    info->faults = lsNewList();
    // dfs stays null when the caller passes an order, so only an array made here is freed at the
    // end.
    array_t *dfs = order != nullptr ? nullptr : network_dfs(info->network);
    array_t *walk = order != nullptr ? order : dfs;
    for (int i = array_n(walk) - 1; i >= 0; i--) {
        node_t *node = array_fetch(node_t *, walk, i);
        if (!st_is_member(info->control_nodes, node))
            atpg_node_faults(info->faults, node, info);
    }
    if (dfs != nullptr)
        array_free(dfs);
}

// control_nodes is not consulted here, so the caller's array alone decides which nodes get faults;
// a node with three fanins gets eight.
void atpg_create_full_fault_list(atpg_info_t *info, array_t *nodes) {
    info->faults = lsNewList();
    for (int i = array_n(nodes) - 1; i >= 0; i--)
        atpg_all_node_faults(info->faults, array_fetch(node_t *, nodes, i), info);
}
