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

inline st_table_entry *block_entries(st_entry_block *b) {
    return reinterpret_cast<st_table_entry *>(b + 1);
}

// A block of size entries linked in front of the table's blocks; NULL when
// the allocator gives nothing.
st_entry_block *new_block(st_table *t, int size) {
    st_entry_block *b = (st_entry_block *)util_alloc((long)sizeof(st_entry_block) +
                                                     (long)sizeof(st_table_entry) * size);
    if (b == nullptr)
        return nullptr;
    b->next = t->blocks;
    b->size = size;
    b->used = 0;
    t->blocks = b;
    poison(block_entries(b), sizeof(st_table_entry) * (size_t)size);
    return b;
}

st_table_entry *new_entry(st_table *t) {
    st_table_entry *e = t->free_entries;
    if (e != nullptr) {
        unpoison(e, sizeof *e);
        t->free_entries = e->next;
        return e;
    }
    st_entry_block *b = t->blocks;
    if (b == nullptr || b->used == b->size) {
        b = new_block(t, b == nullptr ? kFirstBlock : std::min(2 * b->size, kLargestBlock));
        if (b == nullptr)
            return nullptr;
    }
    e = block_entries(b) + b->used++;
    unpoison(e, sizeof *e);
    return e;
}

void free_entry(st_table *t, st_table_entry *e) {
    e->next = t->free_entries;
    t->free_entries = e;
    poison(e, sizeof *e);
}

void free_blocks(st_table *t) {
    st_entry_block *b = t->blocks;
    while (b != nullptr) {
        st_entry_block *next = b->next;
        unpoison(block_entries(b), sizeof(st_table_entry) * (size_t)b->size);
        util_release(b);
        b = next;
    }
    t->blocks = nullptr;
    t->free_entries = nullptr;
}

// Integer and pointer tables hash and compare inline instead of calling
// through the table's function pointers.
inline int bin_of(const st_table *t, const char *key) {
    if (t->hash == st_hash_pointer)
        return (int)(((std::uintptr_t)key >> 2) % (std::uintptr_t)t->n_bins);
    if (t->hash == st_hash_int) {
        std::intptr_t v = (std::intptr_t)key;
        std::uintptr_t mag = v < 0 ? (std::uintptr_t)0 - (std::uintptr_t)v : (std::uintptr_t)v;
        return (int)(mag % (std::uintptr_t)t->n_bins);
    }
    return t->hash(key, t->n_bins);
}

// The link that points at the key's entry in the bin (or the chain's
// terminating NULL). With reorder set, an entry found is first moved to the
// front of its chain.
inline st_table_entry **find(st_table *t, char *key, int bin) {
    st_table_entry **head = &t->bins[bin];
    st_table_entry **link = head;
    if (t->compare == st_compare_pointers || t->compare == st_compare_ints) {
        while (*link != nullptr && (*link)->key != key)
            link = &(*link)->next;
    } else {
        st_compare_func_t compare = t->compare;
        while (*link != nullptr && compare(key, (*link)->key) != 0)
            link = &(*link)->next;
    }
    if (*link != nullptr && t->reorder && link != head) {
        st_table_entry *e = *link;
        *link = e->next;
        e->next = *head;
        *head = e;
        link = head;
    }
    return link;
}

st_table_entry **new_bins(int n) {
    st_table_entry **bins = ALLOC(st_table_entry *, n);
    if (bins != nullptr)
        std::memset((void *)bins, 0, sizeof(st_table_entry *) * (size_t)n);
    return bins;
}

// The table's marks for n bins, all clear (NULL when the table keeps none, or
// the allocator gives nothing).
std::uint64_t *new_marks(const st_table *t, int n) {
    if (t->search == ST_SEARCH_CALL)
        return nullptr;
    std::uint64_t *marks = ALLOC(std::uint64_t, n);
    if (marks != nullptr)
        std::memset(marks, 0, sizeof(std::uint64_t) * (size_t)n);
    return marks;
}

inline void set_mark(st_table *t, int bin, const char *key) {
    if (t->marks != nullptr)
        t->marks[bin] |= (std::uint64_t)1 << st_detail::mark(key);
}

// After a deletion: the marks of the keys left in the bin.
void remark(st_table *t, int bin) {
    if (t->marks == nullptr)
        return;
    std::uint64_t m = 0;
    for (st_table_entry *e = t->bins[bin]; e != nullptr; e = e->next)
        m |= (std::uint64_t)1 << st_detail::mark(e->key);
    t->marks[bin] = m;
}

void rehash(st_table *t) {
    int n = (int)(t->n_bins * t->growth_factor);
    if (n % 2 == 0)
        n++;
    if (n < 1)
        n = 1;
    st_table_entry **old = t->bins;
    int old_n = t->n_bins;
    t->bins = new_bins(n);
    util_release(t->marks);
    t->marks = new_marks(t, n);
    t->n_bins = n;
    for (int i = 0; i < old_n; i++) {
        st_table_entry *e = old[i];
        while (e != nullptr) {
            st_table_entry *next = e->next;
            int b = bin_of(t, e->key);
            e->next = t->bins[b];
            t->bins[b] = e;
            set_mark(t, b, e->key);
            e = next;
        }
    }
    util_release(old);
}

// Adds a new entry at the front of the key's chain, growing first when the
// density has been reached; gives the new entry.
st_table_entry *add(st_table *t, char *key, char *record) {
    if (t->n_entries / t->n_bins >= t->max_density)
        rehash(t);
    int bin = bin_of(t, key);
    st_table_entry **head = &t->bins[bin];
    set_mark(t, bin, key);
    st_table_entry *e = new_entry(t);
    e->key = key;
    e->record = record;
    e->next = *head;
    *head = e;
    t->n_entries++;
    return e;
}

template <class F> int walk(st_table *t, F func, char *arg) {
    for (int i = 0; i < t->n_bins; i++) {
        st_table_entry **link = &t->bins[i];
        bool deleted = false;
        while (*link != nullptr) {
            st_table_entry *e = *link;
            switch (func(e->key, e->record, arg)) {
            case ST_WALK_STOP:
                if (deleted)
                    remark(t, i);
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
            remark(t, i);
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
    t->blocks = nullptr;
    t->free_entries = nullptr;
    t->search = ST_SEARCH_CALL;
    if (!reorder && (compare == st_compare_pointers || compare == st_compare_ints)) {
        if (hash == st_hash_pointer)
            t->search = ST_SEARCH_POINTER;
        else if (hash == st_hash_int)
            t->search = ST_SEARCH_INT;
    }
    t->marks = new_marks(t, t->n_bins);
    return t;
}

st_table *st_new_table(st_compare_func_t compare, st_hash_func_t hash) {
    return st_new_table_sized(compare, hash, 11, 5, 2.0, 0);
}

void st_release_table(st_table *t) {
    free_blocks(t);
    util_release(t->marks);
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
    t->marks = nullptr;
    t->bins = new_bins(t->n_bins);
    if (t->bins == nullptr) {
        util_release(t);
        return nullptr;
    }
    if (old->marks != nullptr) {
        t->marks = new_marks(t, t->n_bins);
        if (t->marks == nullptr) {
            st_release_table(t);
            return nullptr;
        }
        std::memcpy(t->marks, old->marks, sizeof(std::uint64_t) * (size_t)t->n_bins);
    }
    if (old->n_entries > 0 && new_block(t, old->n_entries) == nullptr) {
        st_release_table(t);
        return nullptr;
    }
    for (int i = 0; i < old->n_bins; i++) {
        for (st_table_entry *e = old->bins[i]; e != nullptr; e = e->next) {
            st_table_entry *c = new_entry(t);
            c->key = e->key;
            c->record = e->record;
            c->next = t->bins[i];
            t->bins[i] = c;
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
    // The classic 997 multiplier over signed characters, in unsigned 32-bit
    // arithmetic so that the magnitude of the most negative sum stays in range.
    std::uint32_t h = 0;
    for (const char *p = key; *p != '\0'; p++)
        h = h * 997u + (std::uint32_t)(int)(signed char)*p;
    std::uint32_t mag = (std::int32_t)h < 0 ? 0u - h : h;
    return (int)(mag % (std::uint32_t)modulus);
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

// The entry of the key, or NULL.
inline st_table_entry *search(st_table *t, char *key) {
    st_table_entry *e;
    if (find_word(t, key, &e))
        return e;
    return *find(t, key, bin_of(t, key));
}

int lookup(st_table *t, char *key, char **record) {
    st_table_entry *e = search(t, key);
    if (e == nullptr)
        return 0;
    if (record != nullptr)
        *record = e->record;
    return 1;
}

int insert(st_table *t, char *key, char *record) {
    st_table_entry *e = search(t, key);
    if (e != nullptr) {
        e->record = record;
        return 1;
    }
    add(t, key, record);
    return 0;
}

void add_unchecked(st_table *t, char *key, char *record) {
    add(t, key, record);
}

int lookup_or_add(st_table *t, char *key, char ***slot) {
    st_table_entry *e = search(t, key);
    int found = e != nullptr;
    if (!found)
        e = add(t, key, nullptr);
    *slot = &e->record;
    return found;
}

int lookup_slot(st_table *t, char *key, char ***slot) {
    st_table_entry *e = search(t, key);
    if (e == nullptr)
        return 0;
    *slot = &e->record;
    return 1;
}

int remove(st_table *t, char **key, char **record) {
    int bin = bin_of(t, *key);
    st_table_entry **link = find(t, *key, bin);
    st_table_entry *e = *link;
    if (e == nullptr)
        return 0;
    *link = e->next;
    remark(t, bin);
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
        while (i < t->n_bins && t->bins[i] == nullptr)
            i++;
        if (i >= t->n_bins) {
            gen->next_bin = t->n_bins;
            return 0;
        }
        gen->entry = t->bins[i];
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
