// Height-balanced search trees for the SAT solver's implications. The solver
// makes and drops many small trees per fault, so trees, nodes, generators
// and generator buffers are recycled through four process-wide free lists
// instead of being freed; sat_avl_release_free_lists empties them once, when
// all the work is done. Not thread-safe.
#pragma once

typedef int (*sat_avl_compare_t)(const char *key1, const char *key2);
typedef void (*sat_avl_free_t)(char *);

struct sat_avl_node {
    sat_avl_node *left, *right;
    char *key;
    char *value;
    int height; // a leaf has 0; an empty subtree counts as -1
    sat_avl_node *next_free;
};

struct sat_avl_tree {
    sat_avl_node *root;
    sat_avl_compare_t compare;
    int num_entries;
    sat_avl_tree *next_free;
};

struct sat_avl_buffer {
    int size;             // capacity in node pointers
    sat_avl_node **nodes; // the tree's nodes in generation order
    sat_avl_buffer *next_free;
};

struct sat_avl_generator {
    sat_avl_tree *tree;
    sat_avl_buffer *buffer;
    int position; // of the next node
    sat_avl_generator *next_free;
};

// key1 - key2 over integer keys. A tree made with this function compares
// its keys inline.
int sat_avl_compare_ints(const char *key1, const char *key2);

sat_avl_tree *sat_avl_new_tree(sat_avl_compare_t compare);
// 1 when the key is present (its value through `value` when not NULL).
int sat_avl_lookup(sat_avl_tree *tree, char *key, char **value);
// Always adds a node (an equal key goes to the right of the existing one); 1
// when an equal key was met on the way down.
int sat_avl_insert(sat_avl_tree *tree, char *key, char *value);
// Makes the tree hold exactly the n keys, which increase, with NULL values,
// as a balanced tree; its nodes are used again.
void sat_avl_assign_sorted(sat_avl_tree *tree, char *const *keys, int n);
// A generator before the first key, in increasing order (decreasing with
// `backward`). The tree must not change while it walks.
sat_avl_generator *sat_avl_gen_start(sat_avl_tree *tree, int backward);
// 1 with the next entry, 0 at the end; key and value may be NULL.
int sat_avl_gen_next(sat_avl_generator *gen, char **key, char **value);
void sat_avl_gen_release(sat_avl_generator *gen);
void sat_avl_foreach(sat_avl_tree *tree, void (*func)(char *key, char *value), int backward);
// Hands the keys and values to the free functions (NULL: none), the nodes
// and the tree to the free lists.
void sat_avl_release_tree(sat_avl_tree *tree, sat_avl_free_t key_free, sat_avl_free_t value_free);
// The number of wrong heights, balances and orders, each reported on
// standard output.
int sat_avl_check_tree(sat_avl_tree *tree);
// Frees every record waiting on the free lists.
void sat_avl_release_free_lists();

inline int sat_avl_count(const sat_avl_tree *tree) {
    return tree->num_entries;
}
