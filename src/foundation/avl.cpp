/*
 * Stores pairs of key and value pointers in a binary search tree kept balanced by height.
 * Insertions and removals descend from the root while recording the links they pass, change the
 * tree at the bottom, then walk the recorded links back up to repair heights and rotate where
 * needed. Nodes are relinked and not copied, so a node stays at its address until it is removed.
 * Generators step through a snapshot of node pointers, while the check function recomputes heights
 * and order independently.
 */
#include "foundation/avl.h"

#include "foundation/util.h"

#include <algorithm>
#include <cstdio>

namespace {

// Longer than the height of any AVL tree that fits in memory.
constexpr int kMaxPath = 50;

// Holds the addresses of the pointers that lead to the visited nodes, root link first. With the
// address of the link, a rotation can replace a subtree's root without a parent pointer.
struct path_t {
    avl_node **links[kMaxPath];
    int n = 0;
    void push(avl_node **link) {
        if (n == kMaxPath)
            util_fail("avl", "avl tree deeper than its path buffer");
        links[n++] = link;
    }
};

// An empty subtree counts as -1, so a leaf gets max(-1, -1) + 1 = 0.
inline int height(const avl_node *n) {
    return n != nullptr ? n->height : -1;
}

inline int compare(const avl_tree *t, const char *a, const char *b) {
    // Integer keys are compared in place, which saves a call through the function pointer at each
    // node and gives the same result as avl_compare_ints.
    if (t->compare == avl_compare_ints) {
        std::intptr_t x = (std::intptr_t)a, y = (std::intptr_t)b;
        return (x > y) - (x < y);
    }
    return t->compare(a, b);
}

inline void fix_height(avl_node *n) {
    n->height = std::max(height(n->left), height(n->right)) + 1;
}

void rotate_left(avl_node **link) {
    avl_node *n = *link, *r = n->right;
    n->right = r->left;
    r->left = n;
    // n is now a child of r, so its height has to be settled first.
    fix_height(n);
    fix_height(r);
    *link = r;
}

void rotate_right(avl_node **link) {
    avl_node *n = *link, *l = n->left;
    n->left = l->right;
    l->right = n;
    fix_height(n);
    fix_height(l);
    *link = l;
}

// From the deepest recorded link up to the root; stops at the first node
// whose height does not change.
void rebalance(path_t &path) {
    for (int i = path.n - 1; i >= 0; i--) {
        avl_node **link = path.links[i];
        avl_node *node = *link;
        int hl = height(node->left), hr = height(node->right);
        // The left side is too tall. If its inner subtree is the taller one, a single rotation
        // would only move the excess across, so the child is rotated first. A tie, which a removal
        // can produce, needs just the single rotation.
        if (hr - hl < -1) {
            avl_node *l = node->left;
            if (height(l->right) > height(l->left))
                rotate_left(&node->left);
            rotate_right(link);
        } else if (hr - hl > 1) {
            avl_node *r = node->right;
            if (height(r->right) < height(r->left))
                rotate_right(&node->right);
            rotate_left(link);
        } else {
            int h = std::max(hl, hr) + 1;
            // An unchanged height means that the ancestors see no difference, so they need no
            // work.
            if (h == node->height)
                break;
            node->height = h;
        }
    }
}

avl_node *new_node(char *key, char *value) {
    avl_node *n = ALLOC(avl_node, 1);
    n->left = nullptr;
    n->right = nullptr;
    n->key = key;
    n->value = value;
    n->height = 0;
    return n;
}

// Stores the nodes in key order, reversed for a nonzero direction, and advances at past each one.
// The array needs room for every node in the tree.
void fill(avl_node *n, avl_node **nodes, int &at, int direction) {
    if (n == nullptr)
        return;
    fill(direction == 0 ? n->left : n->right, nodes, at, direction);
    nodes[at++] = n;
    fill(direction == 0 ? n->right : n->left, nodes, at, direction);
}

// The callback runs between the two subtrees and the node is read again afterwards, so it must not
// remove entries or otherwise reshape the tree.
void walk(avl_node *n, void (*func)(char *, char *), int direction) {
    if (n == nullptr)
        return;
    walk(direction == 0 ? n->left : n->right, func, direction);
    func(n->key, n->value);
    walk(direction == 0 ? n->right : n->left, func, direction);
}

// Children go first because their pointers are read from the node before it is released. A null
// free function leaves the keys or values to the caller.
void release(avl_node *n, avl_free_func_t key_free, avl_free_func_t value_free) {
    if (n == nullptr)
        return;
    release(n->left, key_free, value_free);
    release(n->right, key_free, value_free);
    if (key_free != nullptr)
        key_free(n->key);
    if (value_free != nullptr)
        value_free(n->value);
    util_release(n);
}

unsigned long address(const avl_node *n) {
    return (unsigned long)(std::uintptr_t)n;
}

// Returns the height computed from the leaves up and not the stored one, so a wrong stored height
// is reported at its own node without spreading to the ancestors.
int check(const avl_tree *t, const avl_node *n, int &errors) {
    if (n == nullptr)
        return -1;
    int hr = check(t, n->right, errors);
    int hl = check(t, n->left, errors);
    int computed = std::max(hl, hr) + 1;
    if (computed != n->height) {
        std::printf("Bad height for 0x%08lx: computed=%d stored=%d\n", address(n), computed,
                    n->height);
        errors++;
    }
    int balance = hr - hl;
    if (balance < -1 || balance > 1) {
        std::printf("Out of balance at node 0x%08lx, balance = %d\n", address(n), balance);
        errors++;
    }
    // Only a strictly greater key is an error, since duplicates are allowed and a rotation can
    // bring an equal key to the left side.
    if (n->left != nullptr && compare(t, n->left->key, n->key) > 0) {
        std::printf("Bad ordering between 0x%08lx and 0x%08lx", address(n), address(n->left));
        errors++;
    }
    if (n->right != nullptr && compare(t, n->key, n->right->key) > 0) {
        std::printf("Bad ordering between 0x%08lx and 0x%08lx", address(n), address(n->right));
        errors++;
    }
    return computed;
}

} // namespace

int avl_compare_ints(const char *key1, const char *key2) {
    // Three-way on the whole word: a difference would overflow.
    std::intptr_t x = (std::intptr_t)key1, y = (std::intptr_t)key2;
    return (x > y) - (x < y);
}

avl_tree *avl_new_tree(avl_compare_func_t compare) {
    avl_tree *t = ALLOC(avl_tree, 1);
    t->root = nullptr;
    t->compare = compare;
    t->n_entries = 0;
    t->modified = 0;
    return t;
}

void avl_release_tree(avl_tree *tree, avl_free_func_t key_free, avl_free_func_t value_free) {
    release(tree->root, key_free, value_free);
    util_release(tree);
}

avl_generator *avl_gen_start(avl_tree *tree, int direction) {
    avl_generator *gen = ALLOC(avl_generator, 1);
    gen->tree = tree;
    gen->nodes = ALLOC(avl_node *, tree->n_entries);
    gen->count = 0;
    // gen->count serves as the write position and ends as the number of nodes stored.
    fill(tree->root, gen->nodes, gen->count, direction != 0);
    gen->position = 0;
    tree->modified = 0;
    return gen;
}

void avl_gen_release(avl_generator *gen) {
    if (gen == nullptr)
        return;
    util_release(gen->nodes);
    util_release(gen);
}

void avl_foreach(avl_tree *tree, void (*func)(char *key, char *value), int direction) {
    walk(tree->root, func, direction != 0);
}

int avl_check_tree(avl_tree *tree) {
    int errors = 0;
    check(tree, tree->root, errors);
    return errors;
}

namespace avl_detail {

// Returns the first match met from the root, which with duplicate keys need not be the oldest
// entry. On a miss the value is left untouched.
int lookup(avl_tree *tree, char *key, char **value) {
    avl_node *n = tree->root;
    while (n != nullptr) {
        int c = compare(tree, key, n->key);
        if (c == 0) {
            *value = n->value;
            return 1;
        }
        n = c < 0 ? n->left : n->right;
    }
    return 0;
}

int first(avl_tree *tree, char **key, char **value) {
    avl_node *n = tree->root;
    if (n == nullptr)
        return 0;
    while (n->left != nullptr)
        n = n->left;
    *key = n->key;
    *value = n->value;
    return 1;
}

int last(avl_tree *tree, char **key, char **value) {
    avl_node *n = tree->root;
    if (n == nullptr)
        return 0;
    while (n->right != nullptr)
        n = n->right;
    *key = n->key;
    *value = n->value;
    return 1;
}

// Adds an entry even when the key is already present and returns 1 if an equal key was met on the
// way down. An equal key sends the search to the right.
int insert(avl_tree *tree, char *key, char *value) {
    path_t path;
    avl_node **link = &tree->root;
    int met = 0;
    while (*link != nullptr) {
        path.push(link);
        int c = compare(tree, key, (*link)->key);
        if (c == 0)
            met = 1;
        link = c < 0 ? &(*link)->left : &(*link)->right;
    }
    *link = new_node(key, value);
    rebalance(path);
    tree->n_entries++;
    tree->modified = 1;
    return met;
}

// Hands back the address of the value field, of an existing entry or of a new one whose value
// starts as null. Later rotations change links but do not move nodes, so the slot stays valid
// until its entry is removed.
int find_or_add(avl_tree *tree, char *key, char ***slot) {
    path_t path;
    avl_node **link = &tree->root;
    while (*link != nullptr) {
        int c = compare(tree, key, (*link)->key);
        if (c == 0) {
            *slot = &(*link)->value;
            return 1;
        }
        path.push(link);
        link = c < 0 ? &(*link)->left : &(*link)->right;
    }
    avl_node *n = new_node(key, nullptr);
    *link = n;
    rebalance(path);
    tree->n_entries++;
    tree->modified = 1;
    *slot = &n->value;
    return 0;
}

// On success the caller's key is replaced by the stored key pointer, so the caller can free what
// the tree held. When nothing matches, key and value stay as they were.
int remove(avl_tree *tree, char **key, char **value) {
    path_t path;
    avl_node **link = &tree->root;
    while (*link != nullptr) {
        int c = compare(tree, *key, (*link)->key);
        if (c == 0)
            break;
        path.push(link);
        link = c < 0 ? &(*link)->left : &(*link)->right;
    }
    avl_node *node = *link;
    if (node == nullptr)
        return 0;
    *key = node->key;
    *value = node->value;
    if (node->left != nullptr) {
        // The rightmost node of the left subtree takes the node's place.
        path_t sub;
        avl_node **r = &node->left;
        while ((*r)->right != nullptr) {
            sub.push(r);
            r = &(*r)->right;
        }
        avl_node *rightmost = *r;
        *r = rightmost->left;
        rebalance(sub);
        // Read only after the rebalance, which may have put a different node at the top of the
        // left subtree.
        rightmost->left = node->left;
        rightmost->right = node->right;
        // Consider a node of height 1 with a single left leaf. The leaf moves up with stored
        // height 0, and 0 is also what gets computed, so the pass would stop there although the
        // subtree shrank from 1 to 0. No real height is -2, so the pass goes on to the ancestors.
        rightmost->height = -2; // forces the pass below to recompute it
        *link = rightmost;
        path.push(link);
    } else {
        *link = node->right;
    }
    util_release(node);
    // If the node had no left subtree, its right child moved up with a correct height, and the
    // repair starts at the parent.
    rebalance(path);
    tree->n_entries--;
    tree->modified = 1;
    return 1;
}

int gen_next(avl_generator *gen, char **key, char **value) {
    // The snapshot's own length bounds the walk even if the tree has grown.
    if (gen->position >= gen->count || gen->position >= gen->tree->n_entries)
        return 0;
    // The snapshot holds pointers and not copies, so the value read is the one the node has now,
    // including a change made through a slot.
    avl_node *n = gen->nodes[gen->position++];
    *key = n->key;
    *value = n->value;
    return 1;
}

} // namespace avl_detail
