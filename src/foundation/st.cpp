#include "foundation/st.h"

#include "foundation/util.h"

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ST_ASAN 1
#endif
#endif
#ifdef ST_ASAN
#include <sanitizer/asan_interface.h>
#endif

// A run of entries allocated at once; the entries follow the header.
struct st_entry_block {
    st_entry_block *next;
    int size; // entries in the block
    int used; // entries handed out so far
};

namespace {

// ---- string keys ----

// The classic 997 multiplier over signed characters, in unsigned 32-bit
// arithmetic so that the magnitude of the most negative sum stays in range.
inline std::uint32_t string_sum(const char *key) {
    std::uint32_t h = 0;
    for (const char *p = key; *p != '\0'; p++)
        h = h * 997u + (std::uint32_t)(int)(signed char)*p;
    return h;
}

inline int string_bin(std::uint32_t sum, int modulus) {
    std::uint32_t mag = (std::int32_t)sum < 0 ? 0u - sum : sum;
    return (int)(mag % (std::uint32_t)modulus);
}

// An entry of a string table carries its key's sum behind it: growth needs no
// pass over the strings, and a search compares a string only when the sums
// agree.
inline std::uint32_t &stored_sum(st_table_entry *e) {
    return *reinterpret_cast<std::uint32_t *>(e + 1);
}

inline size_t entry_size(const st_table *t) {
    return t->search == ST_SEARCH_STRING ? sizeof(st_table_entry) + sizeof(std::uint64_t)
                                         : sizeof(st_table_entry);
}

// ---- entry blocks ----

// A free entry is poisoned under the address sanitizer, so that a slot kept
// past the deletion of its entry is still reported.
inline void poison(void *p, size_t n) {
#ifdef ST_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

inline void unpoison(void *p, size_t n) {
#ifdef ST_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

// Blocks double from a few entries, so small tables stay small, to a size
// past which the allocator's own cost no longer counts.
constexpr int kFirstBlock = 8;
constexpr int kLargestBlock = 4096;

inline char *block_start(st_entry_block *b) {
    return reinterpret_cast<char *>(b + 1);
}

// A block of size entries linked in front of the table's blocks; NULL when
// the allocator gives nothing.
st_entry_block *new_block(st_table *t, int size) {
    size_t bytes = entry_size(t) * (size_t)size;
    st_entry_block *b = (st_entry_block *)util_alloc((long)(sizeof(st_entry_block) + bytes));
    if (b == nullptr)
        return nullptr;
    b->next = t->blocks;
    b->size = size;
    b->used = 0;
    t->blocks = b;
    poison(block_start(b), bytes);
    return b;
}

st_table_entry *new_entry(st_table *t) {
    size_t size = entry_size(t);
    st_table_entry *e = t->free_entries;
    if (e != nullptr) {
        unpoison(e, size);
        t->free_entries = e->next;
        return e;
    }
    st_entry_block *b = t->blocks;
    if (b == nullptr || b->used == b->size) {
        b = new_block(t, b == nullptr ? kFirstBlock : std::min(2 * b->size, kLargestBlock));
        if (b == nullptr)
            return nullptr;
    }
    e = reinterpret_cast<st_table_entry *>(block_start(b) + size * (size_t)b->used++);
    unpoison(e, size);
    return e;
}

void free_entry(st_table *t, st_table_entry *e) {
    e->next = t->free_entries;
    t->free_entries = e;
    poison(e, entry_size(t));
}

void free_blocks(st_table *t) {
    st_entry_block *b = t->blocks;
    while (b != nullptr) {
        st_entry_block *next = b->next;
        unpoison(block_start(b), entry_size(t) * (size_t)b->size);
        util_release(b);
        b = next;
    }
    t->blocks = nullptr;
    t->free_entries = nullptr;
}

// ---- bins ----

st_bin *new_bins(int n) {
    st_bin *bins = ALLOC(st_bin, n);
    if (bins != nullptr)
        std::memset((void *)bins, 0, sizeof(st_bin) * (size_t)n);
    return bins;
}

// Each operation is compiled once per kind of search (ST_SEARCH_*), so that
// the word-keyed paths stay a few instructions long: how many searches the
// processor overlaps depends on it.

inline std::uintptr_t word_magnitude(const char *key) {
    std::uintptr_t w = (std::uintptr_t)key;
    return (std::intptr_t)key < 0 ? (std::uintptr_t)0 - w : w;
}

// The bin of a key among n bins.
template <int K> inline int bin_of(const st_table *t, const char *key, int n) {
    if constexpr (K == ST_SEARCH_POINTER) {
        return (int)(((std::uintptr_t)key >> 2) % (std::uintptr_t)n);
    } else if constexpr (K == ST_SEARCH_INT) {
        return (int)(word_magnitude(key) % (std::uintptr_t)n);
    } else if constexpr (K == ST_SEARCH_STRING) {
        return string_bin(string_sum(key), n);
    } else {
        // The pointer and integer hashes are computed inline even here.
        if (t->hash == st_hash_pointer)
            return bin_of<ST_SEARCH_POINTER>(t, key, n);
        if (t->hash == st_hash_int)
            return bin_of<ST_SEARCH_INT>(t, key, n);
        return t->hash(key, n);
    }
}

// Where a key goes: its bin, its mark and (in a string table) its sum,
// computed once per operation.
struct Place {
    int bin;
    unsigned mark;
    std::uint32_t sum;
};

template <int K> inline Place place(const st_table *t, const char *key) {
    if constexpr (K == ST_SEARCH_STRING) {
        std::uint32_t sum = string_sum(key);
        return {string_bin(sum, t->n_bins), st_detail::mark(sum), sum};
    } else if constexpr (K == ST_SEARCH_CALL) {
        return {bin_of<K>(t, key, t->n_bins), 0, 0};
    } else {
        return {bin_of<K>(t, key, t->n_bins), st_detail::mark((std::uintptr_t)key), 0};
    }
}

// The mark an entry's key has.
template <int K> inline unsigned mark_of(st_table_entry *e) {
    if constexpr (K == ST_SEARCH_STRING)
        return st_detail::mark(stored_sum(e));
    else
        return st_detail::mark((std::uintptr_t)e->key);
}

// The bin of an entry already in the table, for n bins.
template <int K> inline int bin_for(const st_table *t, st_table_entry *e, int n) {
    if constexpr (K == ST_SEARCH_STRING)
        return string_bin(stored_sum(e), n);
    else
        return bin_of<K>(t, e->key, n);
}

template <int K> inline bool may_hold(const st_table *t, const Place &p) {
    if constexpr (K == ST_SEARCH_CALL)
        return true;
    else
        return (t->bins[p.bin].marks >> p.mark) & 1;
}

// After a deletion: the marks of the keys left in the bin.
template <int K> inline void remark(st_table *t, int bin) {
    if constexpr (K != ST_SEARCH_CALL) {
        std::uint64_t m = 0;
        for (st_table_entry *e = t->bins[bin].head; e != nullptr; e = e->next)
            m |= (std::uint64_t)1 << mark_of<K>(e);
        t->bins[bin].marks = m;
    }
}

// Whether the entry holds the key.
template <int K>
inline bool holds(const st_table *t, st_table_entry *e, const char *key, const Place &p) {
    if constexpr (K == ST_SEARCH_STRING) {
        return stored_sum(e) == p.sum && std::strcmp(key, e->key) == 0;
    } else if constexpr (K == ST_SEARCH_CALL) {
        if (t->compare == st_compare_pointers || t->compare == st_compare_ints)
            return e->key == key;
        return t->compare(key, e->key) == 0;
    } else {
        return e->key == key;
    }
}

// The link that points at the key's entry (or the chain's terminating NULL).
// With reorder set, an entry found is first moved to the front of its chain.
template <int K> inline st_table_entry **find(st_table *t, const char *key, const Place &p) {
    st_table_entry **head = &t->bins[p.bin].head;
    st_table_entry **link = head;
    while (*link != nullptr && !holds<K>(t, *link, key, p))
        link = &(*link)->next;
    if (K == ST_SEARCH_CALL && *link != nullptr && t->reorder && link != head) {
        st_table_entry *e = *link;
        *link = e->next;
        e->next = *head;
        *head = e;
        link = head;
    }
    return link;
}

// The key's entry, or NULL.
template <int K> inline st_table_entry *search(st_table *t, const char *key, const Place &p) {
    if (!may_hold<K>(t, p))
        return nullptr;
    return *find<K>(t, key, p);
}

template <int K> void rehash(st_table *t) {
    int n = (int)(t->n_bins * t->growth_factor);
    if (n % 2 == 0)
        n++;
    if (n < 1)
        n = 1;
    st_bin *old = t->bins;
    int old_n = t->n_bins;
    st_bin *bins = new_bins(n);
    for (int i = 0; i < old_n; i++) {
        st_table_entry *e = old[i].head;
        while (e != nullptr) {
            st_table_entry *next = e->next;
            int b = bin_for<K>(t, e, n);
            e->next = bins[b].head;
            bins[b].head = e;
            if constexpr (K != ST_SEARCH_CALL)
                bins[b].marks |= (std::uint64_t)1 << mark_of<K>(e);
            e = next;
        }
    }
    t->bins = bins;
    t->n_bins = n;
    util_release(old);
}

// Adds a new entry at the front of the key's chain, growing first when the
// density has been reached; gives the new entry.
template <int K> st_table_entry *add(st_table *t, char *key, char *record, Place p) {
    if (t->n_entries / t->n_bins >= t->max_density) {
        rehash<K>(t);
        if constexpr (K == ST_SEARCH_STRING)
            p.bin = string_bin(p.sum, t->n_bins);
        else
            p.bin = bin_of<K>(t, key, t->n_bins);
    }
    st_bin &bin = t->bins[p.bin];
    st_table_entry *e = new_entry(t);
    e->key = key;
    e->record = record;
    e->next = bin.head;
    if constexpr (K == ST_SEARCH_STRING)
        stored_sum(e) = p.sum;
    if constexpr (K != ST_SEARCH_CALL)
        bin.marks |= (std::uint64_t)1 << p.mark;
    bin.head = e;
    t->n_entries++;
    return e;
}

// Calls f.template operator()<K>() for the table's kind of search.
template <class F> inline auto by_kind(const st_table *t, F &&f) {
    switch (t->search) {
    case ST_SEARCH_POINTER:
        return f.template operator()<ST_SEARCH_POINTER>();
    case ST_SEARCH_INT:
        return f.template operator()<ST_SEARCH_INT>();
    case ST_SEARCH_STRING:
        return f.template operator()<ST_SEARCH_STRING>();
    default:
        return f.template operator()<ST_SEARCH_CALL>();
    }
}

void remark_bin(st_table *t, int bin) {
    by_kind(t, [&]<int K>() { remark<K>(t, bin); });
}

template <class F> int walk(st_table *t, F func, char *arg) {
    for (int i = 0; i < t->n_bins; i++) {
        st_table_entry **link = &t->bins[i].head;
        bool deleted = false;
        while (*link != nullptr) {
            st_table_entry *e = *link;
            switch (func(e->key, e->record, arg)) {
            case ST_WALK_STOP:
                if (deleted)
                    remark_bin(t, i);
                return 0;
            case ST_WALK_DELETE:
                *link = e->next;
                free_entry(t, e);
                t->n_entries--;
                deleted = true;
                break;
            default:
                link = &e->next;
                break;
            }
        }
        if (deleted)
            remark_bin(t, i);
    }
    return 1;
}

} // namespace

st_table *st_new_table_sized(st_compare_func_t compare, st_hash_func_t hash, int initial_bins,
                             int max_density, double growth_factor, int reorder) {
    st_table *t = ALLOC(st_table, 1);
    t->compare = compare;
    t->hash = hash;
    t->n_bins = initial_bins < 1 ? 1 : initial_bins;
    t->n_entries = 0;
    t->max_density = max_density;
    t->reorder = reorder;
    t->growth_factor = growth_factor;
    t->bins = new_bins(t->n_bins);
    t->search = ST_SEARCH_CALL;
    if (!reorder && (compare == st_compare_pointers || compare == st_compare_ints)) {
        if (hash == st_hash_pointer)
            t->search = ST_SEARCH_POINTER;
        else if (hash == st_hash_int)
            t->search = ST_SEARCH_INT;
    } else if (!reorder && compare == std::strcmp && hash == st_hash_string) {
        t->search = ST_SEARCH_STRING;
    }
    t->blocks = nullptr;
    t->free_entries = nullptr;
    return t;
}

st_table *st_new_table(st_compare_func_t compare, st_hash_func_t hash) {
    return st_new_table_sized(compare, hash, 11, 5, 2.0, 0);
}

void st_release_table(st_table *t) {
    free_blocks(t);
    util_release(t->bins);
    util_release(t);
}

st_table *st_copy(st_table *old) {
    st_table *t = ALLOC(st_table, 1);
    if (t == nullptr)
        return nullptr;
    *t = *old;
    t->blocks = nullptr;
    t->free_entries = nullptr;
    t->bins = new_bins(t->n_bins);
    if (t->bins == nullptr) {
        util_release(t);
        return nullptr;
    }
    if (old->n_entries > 0 && new_block(t, old->n_entries) == nullptr) {
        st_release_table(t);
        return nullptr;
    }
    for (int i = 0; i < old->n_bins; i++) {
        t->bins[i].marks = old->bins[i].marks;
        for (st_table_entry *e = old->bins[i].head; e != nullptr; e = e->next) {
            st_table_entry *c = new_entry(t);
            c->key = e->key;
            c->record = e->record;
            if (t->search == ST_SEARCH_STRING)
                stored_sum(c) = stored_sum(e);
            c->next = t->bins[i].head;
            t->bins[i].head = c;
        }
    }
    return t;
}

int st_foreach(st_table *t, st_foreach_func_t func, char *arg) {
    return walk(t, func, arg);
}

int st_foreach(st_table *t, int (*func)(char *, char *, char *), char *arg) {
    return walk(t, func, arg);
}

st_generator *st_gen_start(st_table *t) {
    st_generator *gen = ALLOC(st_generator, 1);
    gen->table = t;
    gen->entry = nullptr;
    gen->next_bin = 0;
    return gen;
}

void st_gen_release(st_generator *gen) {
    util_release(gen);
}

int st_hash_string(const char *key, int modulus) {
    return string_bin(string_sum(key), modulus);
}

int st_hash_int(const char *key, int modulus) {
    std::intptr_t v = (std::intptr_t)key;
    std::uintptr_t mag = v < 0 ? (std::uintptr_t)0 - (std::uintptr_t)v : (std::uintptr_t)v;
    return (int)(mag % (std::uintptr_t)modulus);
}

int st_hash_pointer(const char *key, int modulus) {
    return (int)(((std::uintptr_t)key >> 2) % (std::uintptr_t)modulus);
}

int st_compare_ints(const char *key1, const char *key2) {
    return key1 != key2;
}

int st_compare_pointers(const char *key1, const char *key2) {
    return key1 != key2;
}

namespace st_detail {

int lookup(st_table *t, char *key, char **record) {
    st_table_entry *e = by_kind(t, [&]<int K>() { return search<K>(t, key, place<K>(t, key)); });
    if (e == nullptr)
        return 0;
    if (record != nullptr)
        *record = e->record;
    return 1;
}

int insert(st_table *t, char *key, char *record) {
    return by_kind(t, [&]<int K>() {
        Place p = place<K>(t, key);
        st_table_entry *e = search<K>(t, key, p);
        if (e != nullptr) {
            e->record = record;
            return 1;
        }
        add<K>(t, key, record, p);
        return 0;
    });
}

void add_unchecked(st_table *t, char *key, char *record) {
    by_kind(t, [&]<int K>() { add<K>(t, key, record, place<K>(t, key)); });
}

int lookup_or_add(st_table *t, char *key, char ***slot) {
    return by_kind(t, [&]<int K>() {
        Place p = place<K>(t, key);
        st_table_entry *e = search<K>(t, key, p);
        int found = e != nullptr;
        if (!found)
            e = add<K>(t, key, nullptr, p);
        *slot = &e->record;
        return found;
    });
}

int lookup_slot(st_table *t, char *key, char ***slot) {
    st_table_entry *e = by_kind(t, [&]<int K>() { return search<K>(t, key, place<K>(t, key)); });
    if (e == nullptr)
        return 0;
    *slot = &e->record;
    return 1;
}

int remove(st_table *t, char **key, char **record) {
    st_table_entry *e = by_kind(t, [&]<int K>() -> st_table_entry * {
        Place p = place<K>(t, *key);
        if (!may_hold<K>(t, p))
            return nullptr;
        st_table_entry **link = find<K>(t, *key, p);
        st_table_entry *found = *link;
        if (found != nullptr) {
            *link = found->next;
            remark<K>(t, p.bin);
        }
        return found;
    });
    if (e == nullptr)
        return 0;
    *key = e->key;
    if (record != nullptr)
        *record = e->record;
    free_entry(t, e);
    t->n_entries--;
    return 1;
}

int gen_next(st_generator *gen, char **key, char **record) {
    if (gen->entry == nullptr) {
        st_table *t = gen->table;
        int i = gen->next_bin;
        while (i < t->n_bins && t->bins[i].head == nullptr)
            i++;
        if (i >= t->n_bins) {
            gen->next_bin = t->n_bins;
            return 0;
        }
        gen->entry = t->bins[i].head;
        gen->next_bin = i + 1;
    }
    st_table_entry *e = gen->entry;
    *key = e->key;
    if (record != nullptr)
        *record = e->record;
    gen->entry = e->next;
    return 1;
}

} // namespace st_detail
