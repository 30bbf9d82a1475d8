// The implication trees of the SAT solver, with their four free lists.
#include "verify/sat_avl.h"

#include "foundation/util.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Links passed on the way down of an insertion; no tree that fits in memory
// is this high.
constexpr int kMaxPath = 50;

// Height-balanced search trees whose memory is recycled through the four lists headed here.
// Insertion walks down from the root, hangs a leaf and rebalances on the way back up; bulk
// assignment rebuilds a whole tree over its old nodes; a generator copies the node pointers into a
// buffer and steps through that copy. Released records go to the front of their list and are taken
// from there before anything new is allocated. All trees share the lists, so a released record
// must not be used by its former owner.
sat_avl_tree *free_trees = nullptr;
sat_avl_node *free_nodes = nullptr;
sat_avl_generator *free_generators = nullptr;
sat_avl_buffer *free_buffers = nullptr;

// Tree nodes come from and go back to the free list, which
// sat_avl_release_free_lists empties.
sat_avl_node *take_node() {
    // A recycled node still holds its old fields, so the caller must set all of them.
    sat_avl_node *node = free_nodes;
    if (node != nullptr)
        free_nodes = node->next_free;
    else
        node = ALLOC(sat_avl_node, 1);
    return node;
}

void give_node(sat_avl_node *node) {
    node->next_free = free_nodes;
    free_nodes = node;
}

// The pointer itself carries the integer and is not dereferenced.
int int_key(const char *key) {
    return (int)(std::intptr_t)key;
}

int compare_keys(sat_avl_tree *tree, char *a, char *b) {
    if (tree->compare == sat_avl_compare_ints)
        return int_key(a) - int_key(b);
    return tree->compare(a, b);
}

int height(const sat_avl_node *node) {
    // With -1 for an empty subtree, a leaf gets max(-1, -1) + 1 = 0.
    return node == nullptr ? -1 : node->height;
}

// Reads the children's stored heights, so a rotation fixes the nodes it lowers before the one it
// raises.
void fix_height(sat_avl_node *node) {
    int hl = height(node->left), hr = height(node->right);
    node->height = (hl > hr ? hl : hr) + 1;
}

// The subtree at *link is two higher on its right: rotate its right child,
// or that child's left child, up into the link.
void fix_right_heavy(sat_avl_node **link) {
    sat_avl_node *n = *link;
    sat_avl_node *r = n->right;
    // Inserting 1, 3, 2 gives r = 3 leaning left (-1 - 0 = -1), so 2 goes to the top between 1 and
    // 3; a single rotation would only move the imbalance to the other side.
    if (height(r->right) - height(r->left) < 0) {
        sat_avl_node *rl = r->left;
        n->right = rl->left;
        r->left = rl->right;
        rl->left = n;
        rl->right = r;
        fix_height(n);
        fix_height(r);
        fix_height(rl);
        *link = rl;
    } else {
        n->right = r->left;
        r->left = n;
        fix_height(n);
        fix_height(r);
        *link = r;
    }
}

void fix_left_heavy(sat_avl_node **link) {
    sat_avl_node *n = *link;
    sat_avl_node *l = n->left;
    // The mirror case: a left child that leans left or is level takes the single rotation, one
    // that leans right the double.
    if (height(l->right) - height(l->left) <= 0) {
        n->left = l->right;
        l->right = n;
        fix_height(n);
        fix_height(l);
        *link = l;
    } else {
        sat_avl_node *lr = l->right;
        l->right = lr->left;
        n->left = lr->right;
        lr->left = l;
        lr->right = n;
        fix_height(l);
        fix_height(n);
        fix_height(lr);
        *link = lr;
    }
}

// In-order walk with the sides swapped for backward; k runs through the whole recursion as the
// next free slot, and out must have room for every node.
void list_nodes(sat_avl_node *node, sat_avl_node **out, int &k, int backward) {
    if (node == nullptr)
        return;
    list_nodes(backward ? node->right : node->left, out, k, backward);
    out[k++] = node;
    list_nodes(backward ? node->left : node->right, out, k, backward);
}

void release_nodes(sat_avl_node *node, sat_avl_free_t key_free, sat_avl_free_t value_free) {
    if (node == nullptr)
        return;
    // Both subtrees go first: once give_node has the node it may be reused, and its links can no
    // longer be followed.
    release_nodes(node->left, key_free, value_free);
    release_nodes(node->right, key_free, value_free);
    if (key_free != nullptr)
        key_free(node->key);
    if (value_free != nullptr)
        value_free(node->value);
    give_node(node);
}

// The tree's nodes in any order, onto `out`.
void collect_nodes(sat_avl_node *root, std::vector<sat_avl_node *> &out) {
    std::vector<sat_avl_node *> stack;
    if (root != nullptr)
        stack.push_back(root);
    while (!stack.empty()) {
        sat_avl_node *node = stack.back();
        stack.pop_back();
        out.push_back(node);
        if (node->left != nullptr)
            stack.push_back(node->left);
        if (node->right != nullptr)
            stack.push_back(node->right);
    }
}

// The balanced tree of keys[lo, hi) on nodes[lo, hi); its root. The depth is
// the logarithm of the count.
sat_avl_node *build_balanced(char *const *keys, sat_avl_node *const *nodes, int lo, int hi) {
    if (lo >= hi)
        return nullptr;
    // The middle key becomes the root, so the halves differ by at most one key. For four keys mid
    // = 2: keys[0] and keys[1] go left, keys[3] goes right, and the root gets height 2.
    int mid = lo + (hi - lo) / 2;
    sat_avl_node *node = nodes[mid];
    node->key = keys[mid];
    node->value = nullptr;
    node->next_free = nullptr;
    node->left = build_balanced(keys, nodes, lo, mid);
    node->right = build_balanced(keys, nodes, mid + 1, hi);
    fix_height(node);
    return node;
}

unsigned long address(const void *p) {
    return (unsigned long)(std::uintptr_t)p;
}

// The computed height of the subtree; every fault found adds to `bad`.
int check_node(sat_avl_tree *tree, sat_avl_node *node, int &bad) {
    if (node == nullptr)
        return -1;
    // The checks use heights computed from the bottom up, so one wrong stored height is reported
    // once and does not upset the nodes above it.
    int hl = check_node(tree, node->left, bad);
    int hr = check_node(tree, node->right, bad);
    int computed = (hl > hr ? hl : hr) + 1;
    if (computed != node->height) {
        std::printf("Bad height for 0x%016lx: computed=%d stored=%d\n", address(node), computed,
                    node->height);
        bad++;
    }
    if (hr - hl < -1 || hr - hl > 1) {
        std::printf("Out of balance at node 0x%016lx, balance = %d\n", address(node), hr - hl);
        bad++;
    }
    // Equal keys pass on either side, since a rotation can move an equal key from the right of its
    // twin to the left.
    if (node->left != nullptr && compare_keys(tree, node->left->key, node->key) > 0) {
        std::printf("Bad ordering between 0x%016lx and 0x%016lx", address(node->left),
                    address(node));
        bad++;
    }
    if (node->right != nullptr && compare_keys(tree, node->key, node->right->key) > 0) {
        std::printf("Bad ordering between 0x%016lx and 0x%016lx", address(node),
                    address(node->right));
        bad++;
    }
    return computed;
}

} // namespace

int sat_avl_compare_ints(const char *key1, const char *key2) {
    return int_key(key1) - int_key(key2);
}

sat_avl_tree *sat_avl_new_tree(sat_avl_compare_t compare) {
    sat_avl_tree *tree = free_trees;
    if (tree != nullptr)
        free_trees = tree->next_free;
    else
        tree = ALLOC(sat_avl_tree, 1);
    tree->root = nullptr;
    tree->compare = compare;
    tree->num_entries = 0;
    tree->next_free = nullptr;
    return tree;
}

int sat_avl_lookup(sat_avl_tree *tree, char *key, char **value) {
    sat_avl_node *node = tree->root;
    while (node != nullptr) {
        // Among equal keys the search stops at the first one met from the root; on a miss *value
        // keeps what the caller had there.
        int d = compare_keys(tree, key, node->key);
        if (d == 0) {
            if (value != nullptr)
                *value = node->value;
            return 1;
        }
        node = d < 0 ? node->left : node->right;
    }
    return 0;
}

int sat_avl_insert(sat_avl_tree *tree, char *key, char *value) {
    // Holds the addresses of links, not nodes: a rotation must store the new top of a subtree in
    // the very pointer that led to the old one, be it tree->root or a child field.
    sat_avl_node **path[kMaxPath];
    int depth = 0;
    int found = 0;
    sat_avl_node **link = &tree->root;
    while (*link != nullptr) {
        path[depth++] = link;
        int d = compare_keys(tree, key, (*link)->key);
        if (d == 0)
            found = 1;
        link = d < 0 ? &(*link)->left : &(*link)->right;
    }

    sat_avl_node *node = take_node();
    node->left = node->right = nullptr;
    node->key = key;
    node->value = value;
    node->height = 0;
    node->next_free = nullptr;
    *link = node;

    // Climbs from the new leaf's parent. With 1 and 2 present, inserting 3 raises node 2 to height
    // 1; at node 1 the sides are then -1 and 1, and the rotation puts 2 into the root link.
    while (--depth >= 0) {
        sat_avl_node **at = path[depth];
        sat_avl_node *n = *at;
        int hl = height(n->left), hr = height(n->right);
        if (hr - hl < -1) {
            fix_left_heavy(at);
        } else if (hr - hl > 1) {
            fix_right_heavy(at);
        } else {
            int h = (hl > hr ? hl : hr) + 1;
            // With its height unchanged, this subtree looks the same to every node above, so the
            // climb can end.
            if (h == n->height)
                break;
            n->height = h;
        }
    }
    tree->num_entries++;
    return found;
}

sat_avl_generator *sat_avl_gen_start(sat_avl_tree *tree, int backward) {
    int n = tree->num_entries;
    sat_avl_buffer *buffer = free_buffers;
    // Only the first buffer of the list is tried. With n = 10 and a first buffer of size 8, that
    // one is freed and replaced by one of 10, so small buffers give way to larger ones.
    if (buffer != nullptr && buffer->size >= n) {
        free_buffers = buffer->next_free;
    } else {
        if (buffer != nullptr) {
            free_buffers = buffer->next_free;
            util_release(buffer->nodes);
            util_release(buffer);
        }
        buffer = ALLOC(sat_avl_buffer, 1);
        buffer->size = n;
        buffer->nodes = ALLOC(sat_avl_node *, n > 0 ? n : 1);
    }
    buffer->next_free = nullptr;
    int k = 0;
    list_nodes(tree->root, buffer->nodes, k, backward);

    sat_avl_generator *gen = free_generators;
    if (gen != nullptr)
        free_generators = gen->next_free;
    else
        gen = ALLOC(sat_avl_generator, 1);
    gen->tree = tree;
    gen->buffer = buffer;
    gen->position = 0;
    gen->next_free = nullptr;
    return gen;
}

int sat_avl_gen_next(sat_avl_generator *gen, char **key, char **value) {
    // The end comes from the entry count, since a recycled buffer may be longer than the tree and
    // hold old pointers past it.
    if (gen->position == gen->tree->num_entries)
        return 0;
    sat_avl_node *node = gen->buffer->nodes[gen->position++];
    if (key != nullptr)
        *key = node->key;
    if (value != nullptr)
        *value = node->value;
    return 1;
}

void sat_avl_gen_release(sat_avl_generator *gen) {
    gen->buffer->next_free = free_buffers;
    free_buffers = gen->buffer;
    gen->buffer = nullptr;
    gen->next_free = free_generators;
    free_generators = gen;
}

void sat_avl_foreach(sat_avl_tree *tree, void (*func)(char *key, char *value), int backward) {
    sat_avl_generator *gen = sat_avl_gen_start(tree, backward);
    char *key, *value;
    while (sat_avl_gen_next(gen, &key, &value))
        func(key, value);
    sat_avl_gen_release(gen);
}

void sat_avl_assign_sorted(sat_avl_tree *tree, char *const *keys, int n) {
    static std::vector<sat_avl_node *> nodes;
    nodes.clear();
    // All nodes are gathered before build_balanced overwrites their links. The old keys and values
    // are not passed to any free function and remain the caller's concern.
    collect_nodes(tree->root, nodes);
    while ((int)nodes.size() > n) {
        give_node(nodes.back());
        nodes.pop_back();
    }
    while ((int)nodes.size() < n)
        nodes.push_back(take_node());
    tree->root = build_balanced(keys, nodes.data(), 0, n);
    tree->num_entries = n;
}

void sat_avl_release_tree(sat_avl_tree *tree, sat_avl_free_t key_free, sat_avl_free_t value_free) {
    release_nodes(tree->root, key_free, value_free);
    tree->root = nullptr;
    tree->num_entries = 0;
    // From here on the caller's pointer is dead: the next sat_avl_new_tree may return this same
    // record.
    tree->next_free = free_trees;
    free_trees = tree;
}

int sat_avl_check_tree(sat_avl_tree *tree) {
    int bad = 0;
    check_node(tree, tree->root, bad);
    return bad;
}

void sat_avl_release_free_lists() {
    while (free_trees != nullptr) {
        // The link is read before its record is released. Each head ends as null, so later calls
        // simply allocate again.
        sat_avl_tree *next = free_trees->next_free;
        util_release(free_trees);
        free_trees = next;
    }
    while (free_nodes != nullptr) {
        sat_avl_node *next = free_nodes->next_free;
        util_release(free_nodes);
        free_nodes = next;
    }
    while (free_generators != nullptr) {
        sat_avl_generator *next = free_generators->next_free;
        util_release(free_generators);
        free_generators = next;
    }
    while (free_buffers != nullptr) {
        sat_avl_buffer *next = free_buffers->next_free;
        util_release(free_buffers->nodes);
        util_release(free_buffers);
        free_buffers = next;
    }
}
