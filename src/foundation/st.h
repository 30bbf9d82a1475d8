// Chained hash table from keys to records.
//
// Keys and records are pointer-sized words: a pointer, or an integer stored in
// the word. The table never frees them. The typed front ends below accept any
// pointer or integer for keys and records and any pointer-to-word for the
// out arguments, so callers need no casts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

typedef int (*st_compare_func_t)(const char *key1, const char *key2);
typedef int (*st_hash_func_t)(const char *key, int modulus);

struct st_table_entry {
    char *key;
    char *record;
    st_table_entry *next;
};

// A bin: the head of its chain, and the marks of the keys on the chain (bit m
// set when a key with mark m may be there), so that most searches for an
// absent key end without walking the chain. Tables searched by calls to
// their functions keep no marks.
struct st_bin {
    st_table_entry *head;
    std::uint64_t marks;
};

struct st_entry_block;

struct st_table {
    st_compare_func_t compare; // 0 when the keys are equal
    st_hash_func_t hash;       // bin number in [0, modulus)
    int n_bins;
    int n_entries;
    int max_density;
    int reorder; // move the entry found to the front of its chain
    double growth_factor;
    st_bin *bins;
    // How searches go, fixed when the table is made (ST_SEARCH_*).
    int search;
    // Entries come from blocks the table owns; deleted ones wait on a free
    // list for the next addition. Entries never move, so record slots stay
    // valid until their entry is deleted.
    st_entry_block *blocks;
    st_table_entry *free_entries;
};

// Tables that do not reorder, with the standard functions, search without
// calling them: word keys (pointer or integer hash) inline at the caller,
// strings by the string hash kept beside each entry. Any other table calls
// its functions.
enum {
    ST_SEARCH_CALL = 0,
    ST_SEARCH_POINTER = 1,
    ST_SEARCH_INT = 2,
    ST_SEARCH_STRING = 3,
};

struct st_generator {
    st_table *table;
    st_table_entry *entry; // next entry to give, NULL between chains
    int next_bin;
};

enum st_retval { ST_WALK_CONTINUE = 0, ST_WALK_STOP = 1, ST_WALK_DELETE = 2 };
typedef st_retval (*st_foreach_func_t)(char *key, char *record, char *arg);

st_table *st_new_table_sized(st_compare_func_t compare, st_hash_func_t hash, int initial_bins,
                             int max_density, double growth_factor, int reorder);
st_table *st_new_table(st_compare_func_t compare, st_hash_func_t hash);
void st_release_table(st_table *table);
st_table *st_copy(st_table *table);
int st_foreach(st_table *table, st_foreach_func_t func, char *arg);
// The same for a callback that returns its walk code as an int.
int st_foreach(st_table *table, int (*func)(char *key, char *record, char *arg), char *arg);
st_generator *st_gen_start(st_table *table);
void st_gen_release(st_generator *gen);

int st_hash_string(const char *key, int modulus);
int st_hash_int(const char *key, int modulus);
int st_hash_pointer(const char *key, int modulus);
int st_compare_ints(const char *key1, const char *key2);
int st_compare_pointers(const char *key1, const char *key2);

inline int st_count(const st_table *table) {
    return table->n_entries;
}

namespace st_detail {

// One of 64 marks from all the bits of a word, unrelated to its bin.
inline unsigned mark(std::uint64_t word) {
    return (unsigned)((word * 0x9e3779b97f4a7c15ULL) >> 58);
}

// Word-keyed tables are searched inline: the search is a few loads, and a
// call, or even tests of the table's functions, would cost as much again.
// The entry found, or NULL; false when the table needs another search.
inline bool find_word(const st_table *t, char *key, st_table_entry **found) {
    if (t->search != ST_SEARCH_POINTER && t->search != ST_SEARCH_INT)
        return false;
    std::uintptr_t w = (std::uintptr_t)key;
    if (t->search == ST_SEARCH_POINTER)
        w >>= 2;
    else if ((std::intptr_t)key < 0)
        w = (std::uintptr_t)0 - w;
    const st_bin &bin = t->bins[w % (std::uintptr_t)t->n_bins];
    st_table_entry *e = nullptr;
    if ((bin.marks >> mark((std::uintptr_t)key)) & 1) {
        e = bin.head;
        while (e != nullptr && e->key != key)
            e = e->next;
    }
    *found = e;
    return true;
}

// The untyped operations on words.
int lookup(st_table *table, char *key, char **record);
int insert(st_table *table, char *key, char *record);
void add_unchecked(st_table *table, char *key, char *record);
int lookup_or_add(st_table *table, char *key, char ***slot);
int lookup_slot(st_table *table, char *key, char ***slot);
int remove(st_table *table, char **key, char **record);
int gen_next(st_generator *gen, char **key, char **record);

template <class T> inline char *word(T v) {
    if constexpr (std::is_null_pointer_v<T>) {
        return nullptr;
    } else if constexpr (std::is_pointer_v<T>) {
        return (char *)(v);
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "keys and records are pointers or integers");
        return (char *)(std::intptr_t)(v);
    }
}

template <class T> inline T unword(char *w) {
    if constexpr (std::is_pointer_v<T>) {
        return (T)(w);
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "keys and records are pointers or integers");
        return (T)(std::intptr_t)(w);
    }
}

// Out arguments are written (and key variables read) byte-wise: callers pass
// the address of a node_t * as a char ** and the like, and a typed store
// through the cast pointer would not be seen by later reads of the variable.
template <class R> inline void put(R *out, char *w) {
    if (out == nullptr)
        return;
    if constexpr (std::is_pointer_v<R>) {
        static_assert(sizeof(R) == sizeof(char *));
        std::memcpy((void *)out, &w, sizeof w);
    } else {
        *out = unword<R>(w);
    }
}

template <class K> inline char *get(const K *in) {
    if constexpr (std::is_pointer_v<K>) {
        char *w;
        std::memcpy(&w, (const void *)in, sizeof w);
        return w;
    } else {
        return word(*in);
    }
}

template <class R> inline char **slot_of(char **w) {
    static_assert(sizeof(R) == sizeof(char *), "a record slot is one pointer-sized word");
    return w;
}

struct gen_guard {
    st_generator *gen;
    ~gen_guard() { st_gen_release(gen); }
};

} // namespace st_detail

// 1 and the record (when out is given) if the key is present, else 0.
template <class K> inline int st_lookup(st_table *t, K key) {
    st_table_entry *e;
    if (st_detail::find_word(t, st_detail::word(key), &e))
        return e != nullptr;
    return st_detail::lookup(t, st_detail::word(key), nullptr);
}
template <class K> inline int st_lookup(st_table *t, K key, std::nullptr_t) {
    return st_lookup(t, key);
}
template <class K, class R> inline int st_lookup(st_table *t, K key, R *out) {
    char *w;
    st_table_entry *e;
    if (st_detail::find_word(t, st_detail::word(key), &e)) {
        if (e == nullptr)
            return 0;
        w = e->record;
    } else if (!st_detail::lookup(t, st_detail::word(key), &w)) {
        return 0;
    }
    st_detail::put(out, w);
    return 1;
}
template <class K> inline int st_lookup_int(st_table *t, K key, int *out) {
    return st_lookup(t, key, out);
}
template <class K> inline int st_is_member(st_table *t, K key) {
    return st_lookup(t, key);
}

// 1 when the key was present (its record replaced), 0 when it was added.
template <class K, class R> inline int st_insert(st_table *t, K key, R record) {
    return st_detail::insert(t, st_detail::word(key), st_detail::word(record));
}
template <class K, class R> inline void st_add_unchecked(st_table *t, K key, R record) {
    st_detail::add_unchecked(t, st_detail::word(key), st_detail::word(record));
}

// The address of the key's record word; st_lookup_or_add adds the key with a
// NULL record when it is missing. 1 when the key was present.
template <class K, class R> inline int st_lookup_or_add(st_table *t, K key, R **slot) {
    char **w;
    int found = st_detail::lookup_or_add(t, st_detail::word(key), &w);
    if (slot != nullptr)
        *slot = (R *)st_detail::slot_of<R>(w);
    return found;
}
template <class K, class R> inline int st_lookup_slot(st_table *t, K key, R **slot) {
    char **w;
    if (!st_detail::lookup_slot(t, st_detail::word(key), &w))
        return 0;
    if (slot != nullptr)
        *slot = (R *)st_detail::slot_of<R>(w);
    return 1;
}

// Removes the key's entry, giving back the stored key through keyp and the
// record through out. 1 when it was present.
template <class K> inline int st_delete(st_table *t, K *keyp, std::nullptr_t) {
    char *k = st_detail::get(keyp);
    if (!st_detail::remove(t, &k, nullptr))
        return 0;
    st_detail::put(keyp, k);
    return 1;
}
template <class K, class R> inline int st_delete(st_table *t, K *keyp, R *out) {
    char *k = st_detail::get(keyp), *w;
    if (!st_detail::remove(t, &k, &w))
        return 0;
    st_detail::put(keyp, k);
    st_detail::put(out, w);
    return 1;
}
inline int st_delete_int(st_table *t, int *keyp, int *out) {
    return st_delete(t, keyp, out);
}

// The next entry's key (and record) and 1; 0 when all entries were given.
template <class K> inline int st_gen_next(st_generator *gen, K *keyp, std::nullptr_t) {
    char *k;
    if (!st_detail::gen_next(gen, &k, nullptr))
        return 0;
    st_detail::put(keyp, k);
    return 1;
}
template <class K, class R> inline int st_gen_next(st_generator *gen, K *keyp, R *out) {
    char *k, *w;
    if (!st_detail::gen_next(gen, &k, &w))
        return 0;
    st_detail::put(keyp, k);
    st_detail::put(out, w);
    return 1;
}
template <class K> inline int st_gen_next_int(st_generator *gen, K *keyp, int *out) {
    return st_gen_next(gen, keyp, out);
}

// for every entry: keyp and recp are addresses, as for st_gen_next. The
// generator is released when the loop ends, by break or return as well; do
// not release it yourself.
#define st_foreach_item(table, gen, keyp, recp)                                                    \
    for (st_detail::gen_guard st_guard_{(gen) = st_gen_start(table)};                              \
         st_gen_next((gen), (keyp), (recp));)
#define st_foreach_item_int(table, gen, keyp, intp)                                                \
    for (st_detail::gen_guard st_guard_{(gen) = st_gen_start(table)};                              \
         st_gen_next_int((gen), (keyp), (intp));)
