// Factored forms: tree records, factoring a node, walks and literal counts.
//
// Trees can be as wide as a cover is long (an OR of one operand per cube),
// so every walk goes along sibling chains in a loop and recurses only into
// operands, whose depth is bounded by the nesting of the decomposition.
#include "network/factor.h"

#include "foundation/util.h"
#include "network/network.h"
#include "network/node_algebra.h"

#include <unordered_set>
#include <vector>

namespace {

// The fanins of node's scratch copy and, below them, every scratch node
// that the decomposition hung there: those not among node's own fanins.
void free_scratch(node_t *node, node_t *copy) {
    // The set holds the node's own fanins, which other logic still uses. The walk stops at them,
    // so only scratch nodes are collected.
    std::unordered_set<node_t *> own(node->fanin, node->fanin + node->nin);
    std::unordered_set<node_t *> seen{copy};
    std::vector<node_t *> stack{copy}, found;
    while (!stack.empty()) {
        node_t *s = stack.back();
        stack.pop_back();
        found.push_back(s);
        for (int i = 0; i < s->nin; i++) {
            node_t *fanin = s->fanin[i];
            if (!own.count(fanin) && seen.insert(fanin).second)
                stack.push_back(fanin);
        }
    }
    // Nodes are released only after the walk has ended, because the walk still reads their fanin
    // arrays. The seen set lists a scratch node once even when several others read it, so it is
    // freed once.
    for (node_t *s : found)
        node_free(s);
}

// Null until factor_set_bound_test installs a test; up to then factor_with treats each node as
// unbound.
factor_bound_test_t bound_test = nullptr;

void factor_with(node_t *node, factor_divisor_t divisor) {
    // The old tree goes first, so a node without a function ends with no tree rather than a stale
    // one.
    factor_free(node);
    if (node->F == nullptr)
        return;
    bool bound = bound_test != nullptr && bound_test(node);
    if (!bound)
        node_force_minimum_base(node);
    // The decomposition rewrites its argument in place, so it works on a copy. Resetting the type
    // matters because factor_quick_divisor returns NULL for primary inputs and outputs.
    node_t *copy = node_dup(node);
    copy->type = UNASSIGNED;
    if (bound)
        node_force_minimum_base(copy);
    factor_recur(copy, divisor);
    // Leaves are numbered by position in node's fanin array, not in the copy's. The tree has to be
    // built before free_scratch, since ft_from_node reads the scratch nodes.
    node_slots(node)->factored = ft_from_node(node, copy);
    free_scratch(node, copy);
}

// Fits factor_good_divisor to the one-argument divisor type, with kernel_flag and option both 1.
node_t *good_divisor(node_t *f) {
    return factor_good_divisor(f, 1, 1);
}

// Returns true as soon as a visit gives nonzero, which ends the outer calls too. The child and
// sibling links are read after the visit, so the callback must not release the tree node.
bool walk_before(node_t *node, ft_node_t *t, factor_visit_t visit, void *data) {
    for (ft_node_t *s = t; s != nullptr; s = s->sibling) {
        if (visit(node, s, data))
            return true;
        if (s->child != nullptr && walk_before(node, s->child, visit, data))
            return true;
    }
    return false;
}

// Operands are walked first to last, then the chain itself is visited last to first. For siblings
// A, B, C the order is below A, below B, below C, then C, B, A. Storing the chain gives that order
// without a recursion per sibling.
bool walk_after(node_t *node, ft_node_t *t, factor_visit_t visit, void *data) {
    std::vector<ft_node_t *> chain;
    for (ft_node_t *s = t; s != nullptr; s = s->sibling)
        chain.push_back(s);
    for (ft_node_t *s : chain)
        if (s->child != nullptr && walk_after(node, s->child, visit, data))
            return true;
    for (size_t k = chain.size(); k-- > 0;)
        if (visit(node, chain[k], data))
            return true;
    return false;
}

struct leaf_count {
    int index; // -1: every leaf
    int count = 0;
};

// Returning 0 keeps the walk going over the whole tree. Only leaves count, so a complemented fanin
// is one literal, as its FT_INV parent adds nothing.
int count_leaf(node_t *, ft_node_t *t, void *data) {
    leaf_count *c = (leaf_count *)data;
    if (t->type == FT_LEAF && (c->index < 0 || t->index == c->index))
        c->count++;
    return 0;
}

bool is_terminal(node_t *node) {
    return node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT;
}

// For qsort-style callers: the arguments point at array elements that are node pointers. Each
// comparison computes both values anew, and that may build missing factored forms.
int compare_values(const void *a, const void *b) {
    int x = node_value(*(node_t *const *)a), y = node_value(*(node_t *const *)b);
    return (x > y) - (x < y);
}

} // namespace

// The sibling comes before the child in the parameters, the reverse of the field order in
// ft_node_t.
ft_node_t *ft_alloc(ft_type_t type, int index, int value, ft_node_t *sibling, ft_node_t *child) {
    ft_node_t *t = ALLOC(ft_node_t, 1);
    t->type = type;
    t->index = index;
    t->value = value;
    t->child = child;
    t->sibling = sibling;
    return t;
}

ft_node_t *ft_copy(ft_node_t *tree) {
    // tail points at the link to fill next, so the copied siblings keep their order and an empty
    // tree gives nullptr.
    ft_node_t *head = nullptr, **tail = &head;
    for (ft_node_t *s = tree; s != nullptr; s = s->sibling) {
        ft_node_t *copy = ft_alloc(s->type, s->index, s->value, nullptr,
                                   s->child != nullptr ? ft_copy(s->child) : nullptr);
        *tail = copy;
        tail = &copy->sibling;
    }
    return head;
}

void factor_set_bound_test(factor_bound_test_t test) {
    bound_test = test;
}

// A node without a function still has no tree afterwards, so callers must accept a null field.
void factor_ensure(node_t *node) {
    if (node_slots_of(node)->factored == nullptr)
        factor_quick(node);
}

void factor_quick(node_t *node) {
    factor_with(node, factor_quick_divisor);
}

void factor_good(node_t *node) {
    factor_with(node, good_divisor);
}

void factor_free(node_t *node) {
    // Every released or invalidated node comes here: one without package
    // records is left without.
    if (node_slots_of(node)->factored == nullptr)
        return;
    std::vector<ft_node_t *> stack{node->slots->factored};
    node->slots->factored = nullptr;
    while (!stack.empty()) {
        ft_node_t *t = stack.back();
        stack.pop_back();
        while (t != nullptr) {
            // The sibling link is read before the record holding it is released. Child chains wait
            // on the stack, so nesting depth costs no recursion.
            ft_node_t *next = t->sibling;
            if (t->child != nullptr)
                stack.push_back(t->child);
            util_release(t);
            t = next;
        }
    }
}

void factor_invalidate(node_t *node) {
    factor_free(node);
}

// The tree is not released, so something else must still hold it or its memory is lost.
void factor_clear(node_t *node) {
    if (node->slots != nullptr)
        node->slots->factored = nullptr;
}

// Leaf positions are copied as they are, so both nodes need the same fanins in the same order. The
// two must be different nodes, because to's tree is released before from's is read.
void factor_dup(node_t *from, node_t *to) {
    factor_free(to);
    node_slots(to)->factored = ft_copy(node_slots_of(from)->factored);
}

// Any order other than 0 selects the operands-first walk. A node without a function has nothing to
// visit and gives 0.
int factor_traverse(node_t *node, factor_visit_t visit, void *data, int order) {
    factor_ensure(node);
    bool stopped = order == 0 ? walk_before(node, node_slots_of(node)->factored, visit, data)
                              : walk_after(node, node_slots_of(node)->factored, visit, data);
    return stopped ? 1 : 0;
}

int factor_num_literal(node_t *node) {
    if (is_terminal(node))
        return 0;
    leaf_count c{-1};
    factor_traverse(node, count_leaf, &c, 0);
    return c.count;
}

int factor_num_used(node_t *f, node_t *g) {
    if (is_terminal(f))
        return 0;
    leaf_count c{node_get_fanin_index(f, g)};
    // This return also keeps -1 away from count_leaf, which would take it as a request to count
    // every leaf.
    if (c.index < 0)
        return 0;
    factor_traverse(f, count_leaf, &c, 0);
    return c.count;
}

int node_value(node_t *node) {
    if (is_terminal(node))
        return NODE_VALUE_INFINITE;
    int a = 0;
    bool internal_reader = false, output_reader = false;
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(node, gen, fanout) {
        if (fanout->type == PRIMARY_OUTPUT) {
            output_reader = true;
        } else {
            internal_reader = true;
            a += factor_num_used(fanout, node);
        }
    }
    // With a at 0 the formula below would give -b, or 0 for a node read only by outputs, and such
    // a node would rank as cheap to remove.
    if (!internal_reader)
        return NODE_VALUE_INFINITE;
    int b = factor_num_literal(node);
    // Removing the node turns each of its a uses into b literals, a * b in all, against a + b when
    // it is kept. With a = 3 and b = 4 the value is 12 - 7 = 5. If an output reads it too, its b
    // literals stay either way, so b is added back and the value is 9.
    int value = a * b - a - b;
    if (output_reader)
        value += b;
    return value;
}

void node_print_value(FILE *fp, node_t *node) {
    int value = node_value(node);
    if (value < NODE_VALUE_INFINITE)
        std::fprintf(fp, "%s:\t%d\n", node_name(node), value);
    else
        std::fprintf(fp, "%s:\t(inf)\n", node_name(node));
}

int node_compare_value_ascending(const void *a, const void *b) {
    return compare_values(a, b);
}

int node_compare_value_descending(const void *a, const void *b) {
    return compare_values(b, a);
}
