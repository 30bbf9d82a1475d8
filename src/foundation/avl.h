// Height-balanced binary search tree from keys to values, iterated in key
// order through a snapshot generator. Keys and values are pointer-sized words;
// equal keys may occur more than once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

typedef int (*avl_compare_func_t)(const char *key1, const char *key2);
typedef void (*avl_free_func_t)(void *);

struct avl_node {
    avl_node *left;
    avl_node *right;
    char *key;
    char *value;
    int height; // a leaf has 0, an absent child counts as -1
};

struct avl_tree {
    avl_node *root;
    avl_compare_func_t compare; // negative, zero or positive, like strcmp
    int n_entries;
    int modified; // set by every change, cleared when a generator starts
};

struct avl_generator {
    avl_tree *tree;
    avl_node **nodes; // the tree's nodes in the chosen order
    int count;        // nodes in the snapshot
    int position;
};

avl_tree *avl_new_tree(avl_compare_func_t compare);
void avl_release_tree(avl_tree *tree, avl_free_func_t key_free, avl_free_func_t value_free);
avl_generator *avl_gen_start(avl_tree *tree, int direction);
void avl_gen_release(avl_generator *gen);
void avl_foreach(avl_tree *tree, void (*func)(char *key, char *value), int direction);
int avl_check_tree(avl_tree *tree);
int avl_compare_ints(const char *key1, const char *key2);
inline int avl_count(const avl_tree *tree) {
    return tree->n_entries;
}

namespace avl_detail {

int lookup(avl_tree *tree, char *key, char **value);
int first(avl_tree *tree, char **key, char **value);
int last(avl_tree *tree, char **key, char **value);
int insert(avl_tree *tree, char *key, char *value);
int find_or_add(avl_tree *tree, char *key, char ***slot);
int remove(avl_tree *tree, char **key, char **value);
int gen_next(avl_generator *gen, char **key, char **value);

template <class T> inline char *word(T v) {
    if constexpr (std::is_null_pointer_v<T>) {
        return nullptr;
    } else if constexpr (std::is_pointer_v<T>) {
        return (char *)(v);
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "keys and values are pointers or integers");
        return (char *)(std::intptr_t)(v);
    }
}

// An out argument: the address of any pointer or integer variable, or NULL.
class out {
  public:
    out(std::nullptr_t) : p_(nullptr), store_(nullptr) {}
    template <class T> out(T *p) : p_((void *)p), store_(&store_as<T>) {}
    void put(char *w) const {
        if (p_ != nullptr)
            store_(p_, w);
    }

  private:
    template <class T> static void store_as(void *p, char *w) {
        // Byte-wise: callers pass the address of a node_t * as a char ** and
        // the like, and a typed store through the cast pointer would not be
        // seen by later reads of the variable.
        if constexpr (std::is_pointer_v<T>) {
            static_assert(sizeof(T) == sizeof(char *));
            std::memcpy(p, &w, sizeof w);
        } else {
            static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                          "keys and values are pointers or integers");
            *(T *)p = (T)(std::intptr_t)(w);
        }
    }
    void *p_;
    void (*store_)(void *, char *);
};

template <class K> inline char *get(const K *in) {
    if constexpr (std::is_pointer_v<K>) {
        char *w;
        std::memcpy(&w, (const void *)in, sizeof w);
        return w;
    } else {
        return word(*in);
    }
}

struct gen_guard {
    avl_generator *gen;
    ~gen_guard() { avl_gen_release(gen); }
};

} // namespace avl_detail

template <class K> inline int avl_lookup(avl_tree *tree, K key, avl_detail::out value = nullptr) {
    char *w;
    if (!avl_detail::lookup(tree, avl_detail::word(key), &w))
        return 0;
    value.put(w);
    return 1;
}

// The smallest (largest) key and its value, 1; 0 when the tree is empty.
inline int avl_first(avl_tree *tree, avl_detail::out key = nullptr,
                     avl_detail::out value = nullptr) {
    char *k, *w;
    if (!avl_detail::first(tree, &k, &w))
        return 0;
    key.put(k);
    value.put(w);
    return 1;
}
inline int avl_last(avl_tree *tree, avl_detail::out key = nullptr,
                    avl_detail::out value = nullptr) {
    char *k, *w;
    if (!avl_detail::last(tree, &k, &w))
        return 0;
    key.put(k);
    value.put(w);
    return 1;
}

// Always adds a node; 1 when an equal key was met on the way down.
template <class K, class V> inline int avl_insert(avl_tree *tree, K key, V value) {
    return avl_detail::insert(tree, avl_detail::word(key), avl_detail::word(value));
}

// The address of the value word of the key (added with a NULL value when
// missing); 1 when the key was present.
template <class K, class V> inline int avl_find_or_add(avl_tree *tree, K key, V **slot) {
    static_assert(sizeof(V) == sizeof(char *), "a value slot is one pointer-sized word");
    char **w;
    int found = avl_detail::find_or_add(tree, avl_detail::word(key), &w);
    if (slot != nullptr)
        *slot = (V *)w;
    return found;
}
template <class K> inline int avl_find_or_add(avl_tree *tree, K key, std::nullptr_t) {
    char **w;
    return avl_detail::find_or_add(tree, avl_detail::word(key), &w);
}

// Removes a node with an equal key, giving back its key through keyp and its
// value; 1 when found.
template <class K> inline int avl_delete(avl_tree *tree, K *keyp, avl_detail::out value = nullptr) {
    char *k = avl_detail::get(keyp), *w;
    if (!avl_detail::remove(tree, &k, &w))
        return 0;
    avl_detail::out(keyp).put(k);
    value.put(w);
    return 1;
}

inline int avl_gen_next(avl_generator *gen, avl_detail::out key = nullptr,
                        avl_detail::out value = nullptr) {
    char *k, *w;
    if (!avl_detail::gen_next(gen, &k, &w))
        return 0;
    key.put(k);
    value.put(w);
    return 1;
}

// for every entry in the direction's order (0 increasing), keyp and valuep
// addresses as for avl_gen_next. The generator is released when the loop
// ends, by break or return as well; do not release it yourself.
#define avl_foreach_item(tree, gen, direction, keyp, valuep)                                       \
    for (avl_detail::gen_guard avl_guard_{(gen) = avl_gen_start((tree), (direction))};             \
         avl_gen_next((gen), (keyp), (valuep));)
