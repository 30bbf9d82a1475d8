/*
 * Checks the chained hash table: its hash functions, growth, chain order, walks, generators and
 * typed call forms. Most tests fix one rule with small numbers that can be worked out by hand. The
 * largest one drives the table and a plain C++ model of its chains with the same random operations
 * and compares them entry by entry, so the order within a chain is tested as well as the contents.
 * Keys and records belong to the tests throughout; releasing a table does not free them.
 */
#include "foundation/st.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Keys are integers stored in the pointer itself, so nothing has to be allocated for them.
st_table *int_table() {
    return st_new_table(st_compare_ints, st_hash_int);
}

// Keys in generator order.
std::vector<long> keys_in_order(st_table *t) {
    std::vector<long> keys;
    st_generator *gen;
    long key;
    // The loop macro starts gen and releases it at the end. A null record argument means that
    // records are not wanted.
    st_foreach_item(t, gen, &key, nullptr) keys.push_back(key);
    return keys;
}

TEST(St, HashFunctions) {
    struct Case {
        const char *s;
        int modulus;
        int bin;
    };
    // The string hash multiplies by 997 and adds the next character: "ab" gives 97 * 997 + 98 =
    // 96807, bin 807 of 1000.
    const Case strings[] = {{"", 11, 0}, {"a", 11, 97 % 11}, {"ab", 1000, (97 * 997 + 98) % 1000}};
    for (const Case &c : strings)
        EXPECT_EQ(st_hash_string(c.s, c.modulus), c.bin) << c.s;
    // Signed characters take part as negative numbers.
    EXPECT_EQ(st_hash_string("\xff", 7), 1);

    // 25 and -25 land in the same bin, since the magnitude is what is reduced.
    EXPECT_EQ(st_hash_int((char *)(long)25, 11), 3);
    EXPECT_EQ(st_hash_int((char *)(long)-25, 11), 3);
    // The two low bits are shifted out first: 0x1000 >> 2 is 1024, and 1024 % 11 is 1.
    EXPECT_EQ(st_hash_pointer((char *)(std::uintptr_t)0x1000, 11), (0x1000 >> 2) % 11);
    EXPECT_EQ(st_compare_ints((char *)1L, (char *)1L), 0);
    EXPECT_EQ(st_compare_pointers((char *)1L, (char *)2L), 1);
}

// A string of five non-zero signed characters whose 32-bit sum is INT_MIN.
std::string int_min_string() {
    for (int a = -128; a < 128; a++)
        for (int b = -128; b < 128; b++)
            for (int c = -128; c < 128; c++) {
                // A zero character would end the C string early.
                if (a == 0 || b == 0 || c == 0)
                    continue;
                // Unsigned arithmetic wraps at 32 bits by definition, whereas overflow of a signed
                // int is undefined.
                std::uint32_t p =
                    ((std::uint32_t)a * 997u + (std::uint32_t)b) * 997u + (std::uint32_t)c;
                std::int32_t rest = (std::int32_t)(0x80000000u - p * 997u * 997u);
                // The last two characters reach at most 128 * 997 + 128 = 127744 in magnitude, so
                // a larger rest cannot be met and the inner loop is skipped.
                if (rest > 130000 || rest < -130000)
                    continue;
                for (int d = -128; d < 128; d++) {
                    long e = (long)rest - (long)d * 997;
                    if (d != 0 && e != 0 && e >= -128 && e < 128)
                        return std::string{(char)a, (char)b, (char)c, (char)d, (char)e};
                }
            }
    return "";
}

TEST(St, HashesStayInRangeForTheMostNegativeSums) {
    std::string s = int_min_string();
    ASSERT_EQ(s.size(), 5u);
    // Recomputes the sum independently, so the checks below are known to run on the intended
    // extreme value.
    std::uint32_t h = 0;
    for (char ch : s)
        h = h * 997u + (std::uint32_t)(int)(signed char)ch;
    ASSERT_EQ(h, 0x80000000u);
    for (int m : {1, 7, 11, 1000003, INT_MAX}) {
        int bin = st_hash_string(s.c_str(), m);
        // The magnitude 2^31 does not fit in an int, so the expected bin is computed unsigned. For
        // INT_MAX it is 1, for 7 it is 2.
        EXPECT_EQ(bin, (int)(0x80000000u % (unsigned)m)) << m;
    }
    const long extremes[] = {LONG_MIN, LONG_MIN + 1, INT_MIN, -1, LONG_MAX};
    // LONG_MIN has no positive counterpart in a long, so a plain negation could leave a negative
    // bin. The other values test its neighbours and the cut from long to int.
    for (long k : extremes)
        for (int m : {3, 11, INT_MAX}) {
            int bin = st_hash_int((char *)k, m);
            EXPECT_GE(bin, 0) << k;
            EXPECT_LT(bin, m) << k;
        }
    // Pointers above 4 GiB hash on all their bits.
    char *high = (char *)(std::uintptr_t)0x7f0000001000ULL;
    EXPECT_EQ(st_hash_pointer(high, 1000003), (int)((0x7f0000001000ULL >> 2) % 1000003));
}

TEST(St, InsertLookupDeleteTable) {
    // One step of a script that runs on a single table, so each row depends on those before it.
    // result is 1 if the key was there before the call.
    struct Op {
        char op; // i insert, l lookup, d delete
        long key;
        long record;
        int result;
        int count_after;
    };
    const std::vector<Op> ops = {
        {'l', 5, 0, 0, 0},  {'i', 5, 50, 0, 1}, {'l', 5, 50, 1, 1}, {'i', 5, 51, 1, 1},
        {'l', 5, 51, 1, 1}, {'i', -5, 7, 0, 2}, {'l', -5, 7, 1, 2}, {'d', 6, 0, 0, 2},
        {'d', 5, 51, 1, 1}, {'l', 5, 0, 0, 1},  {'i', 0, 0, 0, 2},  {'l', 0, 0, 1, 2},
        {'d', -5, 7, 1, 1}, {'d', 0, 0, 1, 0},  {'d', 0, 0, 0, 0},
    };
    st_table *t = int_table();
    for (const Op &o : ops) {
        // A value used by no row, so a lookup that reports success without storing the record is
        // noticed.
        long rec = -999;
        int r = 0;
        if (o.op == 'i') {
            r = st_insert(t, o.key, o.record);
        } else if (o.op == 'l') {
            r = st_lookup(t, o.key, &rec);
            EXPECT_EQ(st_is_member(t, o.key), r);
        } else {
            // st_delete writes the stored key back through its argument, so it gets a copy and the
            // script stays constant.
            long k = o.key;
            r = st_delete(t, &k, &rec);
        }
        EXPECT_EQ(r, o.result) << o.op << " " << o.key;
        // The record is compared only when the key was found. A zero record is a valid value, so
        // absence has to be read from the result, as the rows with key 0 show.
        if (o.op != 'i' && r) {
            EXPECT_EQ(rec, o.record) << o.op << " " << o.key;
        }
        EXPECT_EQ(st_count(t), o.count_after) << o.op << " " << o.key;
    }
    st_release_table(t);
}

TEST(St, GrowthAcrossTheDensityThresholds) {
    st_table *t = int_table();
    // Growth happens before an addition once entries / bins, as an integer, reaches 5. 55 / 11 is
    // 5, so entry 56 triggers it. The new size is doubled and made odd: 11 becomes 23, then 47,
    // then 95.
    const int thresholds[][2] = {{55, 11}, {56, 23}, {115, 23}, {116, 47}, {235, 47}, {236, 95}};
    int added = 0;
    for (auto &th : thresholds) {
        while (added < th[0])
            st_insert(t, (long)added++, 0);
        EXPECT_EQ(t->n_bins, th[1]) << "after " << th[0] << " entries";
    }
    for (long k = 0; k < added; k++)
        EXPECT_TRUE(st_is_member(t, k));
    // st_lookup_or_add grows before adding, and its slot is the new entry's.
    while (added < 475)
        st_insert(t, (long)added++, 0);
    EXPECT_EQ(t->n_bins, 95);
    char **slot = nullptr;
    EXPECT_EQ(st_lookup_or_add(t, 9999L, &slot), 0);
    EXPECT_EQ(t->n_bins, 191);
    *slot = (char *)"grown";
    // Reading through an ordinary lookup proves that the slot belongs to the new entry and was not
    // left behind by the growth.
    const char *rec = nullptr;
    EXPECT_TRUE(st_lookup(t, 9999L, &rec));
    EXPECT_STREQ(rec, "grown");
    st_release_table(t);

    // Zero bins are requested and one is given. The density limit here is 2 and the growth factor
    // 3.0.
    st_table *one = st_new_table_sized(st_compare_ints, st_hash_int, 0, 2, 3.0, 0);
    EXPECT_EQ(one->n_bins, 1);
    st_insert(one, 1L, 0);
    st_insert(one, 2L, 0);
    st_insert(one, 3L, 0); // 2 / 1 >= 2: 1 x 3.0 = 3 bins
    EXPECT_EQ(one->n_bins, 3);
    st_release_table(one);
}

TEST(St, RehashKeepsChainOrderRules) {
    // One bin: entries are pushed at the front, so the newest comes first.
    st_table *t = st_new_table_sized(st_compare_ints, st_hash_int, 1, 100, 2.0, 0);
    for (long k = 1; k <= 4; k++)
        st_insert(t, k, 0);
    EXPECT_EQ(keys_in_order(t), (std::vector<long>{4, 3, 2, 1}));
    // A copy rebuilds each chain by pushing at the front: reversed.
    st_table *c = st_copy(t);
    EXPECT_EQ(keys_in_order(c), (std::vector<long>{1, 2, 3, 4}));
    EXPECT_EQ(c->n_bins, 1);
    EXPECT_EQ(st_count(c), 4);
    st_release_table(c);
    // Unchecked additions shadow the older entry of the same key.
    st_add_unchecked(t, 2L, 20L);
    long rec = 0;
    EXPECT_TRUE(st_lookup(t, 2L, &rec));
    EXPECT_EQ(rec, 20);
    EXPECT_EQ(st_count(t), 5);
    long k = 2;
    // The deletion takes the newer entry, the first one met in the chain. The older one with
    // record 0 then becomes visible again.
    st_delete(t, &k, &rec);
    EXPECT_TRUE(st_lookup(t, 2L, &rec));
    EXPECT_EQ(rec, 0);
    st_release_table(t);
}

TEST(St, ReorderMovesTheFoundEntryToTheFront) {
    // The last argument switches on reordering; the test before this one passes 0 and its lookups
    // leave the chain alone.
    st_table *t = st_new_table_sized(st_compare_ints, st_hash_int, 1, 100, 2.0, 1);
    for (long k = 1; k <= 4; k++)
        st_insert(t, k, 0);
    EXPECT_TRUE(st_is_member(t, 2L));
    EXPECT_EQ(keys_in_order(t), (std::vector<long>{2, 4, 3, 1}));
    long k = 1;
    // Deleting from the end of the chain must keep the order of the others.
    EXPECT_TRUE(st_delete(t, &k, nullptr));
    EXPECT_EQ(keys_in_order(t), (std::vector<long>{2, 4, 3}));
    st_release_table(t);
}

TEST(St, StringKeysGiveBackTheStoredKey) {
    st_table *t = st_new_table(strcmp, st_hash_string);
    char *stored = util_strsav("alpha");
    EXPECT_EQ(st_insert(t, stored, 1), 0);
    // Equal text at another address, so a match has to come from the compare function and not from
    // the pointer.
    char probe[] = "alpha";
    char *key = probe;
    int rec = 0;
    EXPECT_TRUE(st_lookup_int(t, key, &rec));
    EXPECT_EQ(rec, 1);
    EXPECT_TRUE(st_delete(t, &key, nullptr));
    // The deletion replaces key with the pointer that was inserted. This is how a caller gets back
    // memory it owns, and it is freed only after the entry is gone.
    EXPECT_EQ(key, stored);
    EXPECT_EQ(st_count(t), 0);
    FREE(stored);
    st_release_table(t);
}

TEST(St, SlotsAndIntVariants) {
    st_table *t = st_new_table(st_compare_pointers, st_hash_pointer);
    int objects[3];
    char **slot = nullptr;
    EXPECT_EQ(st_lookup_or_add(t, &objects[0], &slot), 0);
    // A new entry starts with a null record, which the caller fills through the slot. If the key
    // exists, the call returns 1 and the slot leads to the record already there.
    EXPECT_EQ(*slot, nullptr);
    *slot = (char *)"set";
    char *rec = nullptr;
    EXPECT_TRUE(st_lookup(t, &objects[0], &rec));
    EXPECT_STREQ(rec, "set");
    EXPECT_EQ(st_lookup_or_add(t, &objects[0], &slot), 1);
    // This form only looks: a missing key gives 0 and no entry is added.
    EXPECT_EQ(st_lookup_slot(t, &objects[1], &slot), 0);
    EXPECT_EQ(st_lookup_slot(t, &objects[0], &slot), 1);
    EXPECT_STREQ(*slot, "set");
    st_release_table(t);

    st_table *n = int_table();
    st_insert(n, -7, -70);
    int key = -7, value = 0;
    EXPECT_TRUE(st_lookup_int(n, key, &value));
    EXPECT_EQ(value, -70);
    st_generator *gen = st_gen_start(n);
    EXPECT_TRUE(st_gen_next_int(gen, &key, &value));
    EXPECT_EQ(key, -7);
    EXPECT_EQ(value, -70);
    // A generator at its end must report 0.
    EXPECT_FALSE(st_gen_next_int(gen, &key, &value));
    st_gen_release(gen);
    EXPECT_TRUE(st_delete_int(n, &key, &value));
    EXPECT_EQ(value, -70);
    // Releasing a null generator is allowed.
    st_gen_release(nullptr);
    st_release_table(n);
}

// The walk callbacks count their calls through arg, which carries a pointer to an int.
st_retval delete_all(char *, char *, char *arg) {
    (*(int *)arg)++;
    return ST_WALK_DELETE;
}
st_retval stop_now(char *, char *, char *arg) {
    (*(int *)arg)++;
    return ST_WALK_STOP;
}
// Returns its code as an int instead of the enum. The walk must treat 2 as a deletion, as the test
// below shows by the count dropping to 0.
int delete_int_coded(char *, char *, char *) {
    return 2;
}
st_retval delete_odd(char *key, char *, char *) {
    return ((long)key & 1) ? ST_WALK_DELETE : ST_WALK_CONTINUE;
}

TEST(St, ForeachWalkCodes) {
    st_table *t = int_table();
    for (long k = 0; k < 200; k++) // across two growths
        st_insert(t, k, k);
    int calls = 0;
    // A walk cut short returns 0 and a completed one returns 1. Stopping on the first call leaves
    // calls at 1.
    EXPECT_EQ(st_foreach(t, stop_now, (char *)&calls), 0);
    EXPECT_EQ(calls, 1);
    // Deleting during the walk must not lose the rest of a chain. With 200 keys in 47 bins the
    // chains hold several entries, so neighbours of deleted ones are met.
    EXPECT_EQ(st_foreach(t, delete_odd, nullptr), 1);
    EXPECT_EQ(st_count(t), 100);
    for (long k = 0; k < 200; k++)
        EXPECT_EQ(st_is_member(t, k), k % 2 == 0) << k;
    calls = 0;
    EXPECT_EQ(st_foreach(t, delete_all, (char *)&calls), 1);
    EXPECT_EQ(calls, 100);
    EXPECT_EQ(st_count(t), 0);
    // Callbacks may also give their code as a plain int.
    st_insert(t, 1L, 0);
    EXPECT_EQ(st_foreach(t, delete_int_coded, nullptr), 1);
    EXPECT_EQ(st_count(t), 0);
    EXPECT_TRUE(keys_in_order(t).empty());
    st_release_table(t);
}

TEST(St, GeneratorVisitsEveryEntryOnceBinByBin) {
    st_table *t = int_table();
    st_generator *gen = st_gen_start(t);
    long key;
    EXPECT_EQ(st_gen_next(gen, &key, nullptr), 0);
    // Asking again after the end must still give 0.
    EXPECT_EQ(st_gen_next(gen, &key, nullptr), 0);
    st_gen_release(gen);

    std::map<long, long> expect;
    for (long k = -300; k < 300; k += 3) {
        st_insert(t, k, k * 2);
        expect[k] = k * 2;
    }
    std::map<long, long> seen;
    long rec;
    int last_bin = -1;
    st_foreach_item(t, gen, &key, &rec) {
        // emplace reports false for a key already seen, so a second visit fails here.
        EXPECT_TRUE(seen.emplace(key, rec).second);
        int bin = st_hash_int((char *)key, t->n_bins);
        // Generators go through the bins upwards, so the bin of successive keys may repeat but
        // never drop.
        EXPECT_GE(bin, last_bin);
        last_bin = bin;
    }
    EXPECT_EQ(seen, expect);
    // Leaving the loop early still releases the generator (checked by the
    // leak detector of the sanitizer build).
    int n = 0;
    // The break leaves from inside the macro's loop, so the release has to work without reaching
    // the last entry.
    st_foreach_item(t, gen, &key, nullptr) if (++n == 3) break;
    EXPECT_EQ(n, 3);
    st_release_table(t);
}

TEST(St, CopySharesKeysAndRecords) {
    st_table *t = st_new_table(strcmp, st_hash_string);
    const char *names[] = {"x", "y", "z", "w"};
    for (const char *s : names)
        st_insert(t, s, s);
    st_table *c = st_copy(t);
    EXPECT_EQ(c->compare, t->compare);
    EXPECT_EQ(c->hash, t->hash);
    EXPECT_EQ(st_count(c), 4);
    for (const char *s : names) {
        const char *r = nullptr;
        // Puts another record in r first, so the next lookup must overwrite it to pass for the
        // other names.
        EXPECT_TRUE(st_lookup(c, "x", &r));
        EXPECT_TRUE(st_lookup(c, s, &r));
        // Compares addresses: the copy holds the same record pointers, not duplicates of the text.
        EXPECT_EQ(r, s);
    }
    st_release_table(t);
    st_release_table(c);
}

struct Node {
    const char *name;
};

TEST(St, TypedFrontEndsTakeTheUsualCallForms) {
    // Record variables of any pointer type, with or without the classic casts,
    // and NULL for absent out arguments.
    st_table *t = st_new_table(strcmp, st_hash_string);
    Node a{"a"}, b{"b"};
    st_insert(t, a.name, &a);
    st_insert(t, (char *)b.name, (char *)&b);
    Node *found = NULL;
    EXPECT_TRUE(st_lookup(t, "a", &found));
    EXPECT_EQ(found, &a);
    // The cast form has to write through to found just as the typed form does.
    EXPECT_TRUE(st_lookup(t, "b", (char **)&found));
    EXPECT_EQ(found, &b);
    EXPECT_TRUE(st_lookup(t, "b", NULL));
    EXPECT_TRUE(st_lookup(t, "b", NIL(char *)));
    EXPECT_FALSE(st_lookup_int(t, "c", NIL(int)));
    st_generator *gen;
    const char *key;
    int n = 0;
    st_foreach_item(t, gen, &key, NULL) n++;
    // Each Node was stored under its own name pointer, so both comparisons are true and add 2 to
    // the 2 from the first loop.
    st_foreach_item(t, gen, (char **)&key, (char **)&found) n += found->name == key;
    EXPECT_EQ(n, 4);
    // The slot has the record's own type, so storing &b needs no cast. The deletion below must
    // then return &b for key "a".
    Node **slot = nullptr;
    EXPECT_TRUE(st_lookup_slot(t, "a", &slot));
    *slot = &b;
    key = "a";
    EXPECT_TRUE(st_delete(t, &key, &found));
    EXPECT_EQ(found, &b);
    key = "b";
    EXPECT_TRUE(st_delete(t, (char **)&key, NIL(char *)));
    EXPECT_EQ(st_count(t), 0);
    st_release_table(t);
}

// The chains as the order rules give them: new entries at the front of their
// chain, growth pushing every entry (bins in increasing order, chains from the
// front) at the front of its new bin, a copy reversing each chain.
struct ChainModel {
    st_hash_func_t hash;
    bool by_content;
    int n_bins = 11;
    int count = 0;
    // The inner vectors are chains with the front at index 0. There must be n_bins of them at any
    // time, since find indexes by the hash for that number.
    std::vector<std::vector<std::pair<char *, long>>> bins =
        std::vector<std::vector<std::pair<char *, long>>>(11);

    // String keys match by text and the others by address, as the compare functions of the tables
    // do.
    bool same(const char *a, const char *b) const {
        return by_content ? std::strcmp(a, b) == 0 : a == b;
    }
    // Returns the entry nearest the front, so the newest of several equal keys. The pointer is
    // good only until the model is next changed.
    std::pair<char *, long> *find(const char *key) {
        for (auto &e : bins[hash(key, n_bins)])
            if (same(e.first, key))
                return &e;
        return nullptr;
    }
    void add(char *key, long record) {
        // Mirrors the table: the check comes before the new entry is added, with a density of 5
        // and an odd size after doubling.
        if (count / n_bins >= 5) {
            int n = n_bins * 2;
            if (n % 2 == 0)
                n++;
            std::vector<std::vector<std::pair<char *, long>>> grown(n);
            for (auto &chain : bins)
                for (auto &e : chain)
                    grown[hash(e.first, n)].insert(grown[hash(e.first, n)].begin(), e);
            bins = std::move(grown);
            n_bins = n;
        }
        auto &chain = bins[hash(key, n_bins)];
        chain.insert(chain.begin(), {key, record});
        count++;
    }
    // Removes one entry, the newest with this key, and hands back the stored key and record. Older
    // duplicates stay.
    bool remove(const char *key, char **stored, long *record) {
        auto &chain = bins[hash(key, n_bins)];
        for (auto it = chain.begin(); it != chain.end(); ++it)
            if (same(it->first, key)) {
                *stored = it->first;
                *record = it->second;
                chain.erase(it);
                count--;
                return true;
            }
        return false;
    }
    // Joins the chains by bin, front first, which is the order a generator gives.
    std::vector<std::pair<char *, long>> order() const {
        std::vector<std::pair<char *, long>> all;
        for (auto &chain : bins)
            all.insert(all.end(), chain.begin(), chain.end());
        return all;
    }
};

std::vector<std::pair<char *, long>> entries_in_order(st_table *t) {
    std::vector<std::pair<char *, long>> all;
    st_generator *gen;
    char *key;
    long rec;
    st_foreach_item(t, gen, &key, &rec) all.emplace_back(key, rec);
    return all;
}

struct WalkState {
    int visits_left; // ST_WALK_STOP when it reaches 0
};
st_retval delete_thirds_then_stop(char *, char *record, char *arg) {
    auto *w = (WalkState *)arg;
    // The test comes before the decrement: starting from 2, two entries are handled and the third
    // call stops without deleting. From 0 the first call stops.
    if (w->visits_left-- == 0)
        return ST_WALK_STOP;
    return (long)record % 3 == 0 ? ST_WALK_DELETE : ST_WALK_CONTINUE;
}

// Random operations on integer, pointer and string tables against the model:
// entries in generator order, counts, bin counts and every lookup must agree,
// across growths, deletions (also during walks), duplicate keys and a copy.
TEST(St, OperationsFollowTheChainModel) {
    long objects[700];
    std::vector<std::string> names, probes;
    // Both lists are complete before a key pointer is taken from them. Growing a vector later
    // could move short strings along with their characters.
    for (int i = 0; i < 700; i++) {
        names.push_back("n" + std::to_string(i * 7));
        probes.push_back(names.back()); // equal content, another pointer
    }
    struct Kind {
        const char *name;
        st_compare_func_t compare;
        st_hash_func_t hash;
    };
    const Kind kinds[] = {{"int", st_compare_ints, st_hash_int},
                          {"pointer", st_compare_pointers, st_hash_pointer},
                          {"string", strcmp, st_hash_string}};
    for (const Kind &kind : kinds) {
        bool strings = kind.hash == st_hash_string;
        // probe selects the second string list, so lookups use equal text at another address. For
        // the other two kinds the argument makes no difference. Integer keys run from -9000 to
        // 16863 and so include negative ones.
        auto key_of = [&](int i, bool probe) -> char * {
            if (strings)
                return (probe ? probes : names)[i].data();
            if (kind.hash == st_hash_pointer)
                return (char *)&objects[i];
            return (char *)(long)(i * 37 - 9000);
        };
        st_table *t = st_new_table(kind.compare, kind.hash);
        ChainModel model{kind.hash, strings};
        std::mt19937 rng(7);
        for (int op = 0; op < 6000; op++) {
            int i = (int)(rng() % 700);
            long rec = (long)(rng() % 1000);
            int r = (int)(rng() % 100);
            SCOPED_TRACE(std::string(kind.name) + " op " + std::to_string(op));
            // Of 100 values, 45 insert, 5 add unchecked, 10 go through a slot, 25 delete, 14 look
            // up and 1 walks the table.
            if (r < 45) {
                auto *e = model.find(key_of(i, true));
                ASSERT_EQ(st_insert(t, key_of(i, false), rec), e != nullptr);
                if (e != nullptr)
                    e->second = rec;
                else
                    model.add(key_of(i, false), rec);
            } else if (r < 50) {
                st_add_unchecked(t, key_of(i, false), rec);
                model.add(key_of(i, false), rec);
            } else if (r < 60) {
                char **slot = nullptr;
                auto *e = model.find(key_of(i, true));
                ASSERT_EQ(st_lookup_or_add(t, key_of(i, false), &slot), e != nullptr);
                if (e == nullptr) {
                    ASSERT_EQ(*slot, nullptr);
                    *slot = (char *)rec;
                    model.add(key_of(i, false), rec);
                } else {
                    ASSERT_EQ((long)*slot, e->second);
                }
            } else if (r < 85) {
                // key starts as the probe, and a successful deletion must turn it into the stored
                // pointer.
                char *key = key_of(i, true), *stored = nullptr;
                long got = -1, want = -1;
                bool present = model.remove(key, &stored, &want);
                ASSERT_EQ(st_delete(t, &key, &got), present);
                if (present) {
                    EXPECT_EQ(key, stored);
                    EXPECT_EQ(got, want);
                }
            } else if (r < 99) {
                long got = -1;
                auto *e = model.find(key_of(i, true));
                ASSERT_EQ(st_lookup(t, key_of(i, true), &got), e != nullptr);
                if (e != nullptr) {
                    EXPECT_EQ(got, e->second);
                }
            } else {
                // The range includes model.count itself, so some walks finish without stopping. An
                // empty table gives 0 visits and also counts as completed, since the callback is
                // not called.
                WalkState w{(int)(rng() % (model.count + 1))};
                // The walk counts visits_left down, so the starting value is saved for the
                // comparison.
                int visits = w.visits_left;
                EXPECT_EQ(st_foreach(t, delete_thirds_then_stop, (char *)&w),
                          visits >= model.count ? 1 : 0);
                // The model walks the same order.
                ChainModel after = model;
                for (auto &chain : after.bins)
                    chain.clear();
                int seen = 0;
                for (size_t b = 0; b < model.bins.size(); b++)
                    for (auto &e : model.bins[b]) {
                        // seen counts entries across all bins. The first visits entries are judged
                        // by the callback's rule and the rest are kept as they are.
                        bool visited = seen++ < visits;
                        if (visited && e.second % 3 == 0)
                            after.count--;
                        else
                            after.bins[b].push_back(e);
                    }
                model = after;
            }
            if (op == 3000) {
                st_table *c = st_copy(t);
                ASSERT_NE(c, nullptr);
                // The original goes before the copy is used, so an entry still shared between them
                // would fail in the remaining operations.
                st_release_table(t);
                t = c;
                for (auto &chain : model.bins)
                    std::reverse(chain.begin(), chain.end());
            }
            // The full comparison also runs in the step that made the copy, so the reversed chains
            // are compared before another operation changes them.
            if (op % 50 == 0 || op == 3000) {
                ASSERT_EQ(st_count(t), model.count);
                ASSERT_EQ(t->n_bins, model.n_bins);
                ASSERT_EQ(entries_in_order(t), model.order());
            }
        }
        // Looks up all 700 keys, present or not, so entries that the random steps did not touch
        // lately are covered too.
        for (int i = 0; i < 700; i++) {
            long got = -1;
            auto *e = model.find(key_of(i, true));
            ASSERT_EQ(st_lookup(t, key_of(i, true), &got), e != nullptr) << kind.name << " " << i;
            if (e != nullptr) {
                EXPECT_EQ(got, e->second);
            }
        }
        EXPECT_GT(model.n_bins, 11) << kind.name; // the tables grew
        st_release_table(t);
    }
}

TEST(St, SlotsStayValidWhileTheTableGrowsAndShrinks) {
    st_table *t = int_table();
    char **slot = nullptr;
    // This slot is kept across the whole test. Growing must relink entries without moving them, or
    // the write near the end would miss the entry.
    EXPECT_EQ(st_lookup_or_add(t, -1L, &slot), 0);
    for (long k = 0; k < 3000; k++)
        st_insert(t, k, k);
    // Removes the even keys only, half of the 3000. Key -1 stays, so its slot remains valid.
    for (long k = 0; k < 3000; k += 2) {
        long key = k;
        st_delete(t, &key, nullptr);
    }
    for (long k = 5000; k < 6000; k++) // reuses the deleted entries
        st_insert(t, k, k);
    *slot = (char *)"kept";
    const char *rec = nullptr;
    EXPECT_TRUE(st_lookup(t, -1L, &rec));
    EXPECT_STREQ(rec, "kept");
    // Key -1, the 1500 odd keys and the 1000 new ones make 2501.
    EXPECT_EQ(st_count(t), 1 + 1500 + 1000);
    st_release_table(t);
}

TEST(St, StringKeysWithEqualSumsStayApart) {
    // Two names whose 997-multiplier sums agree in all 32 bits.
    char a[] = "kqonvja", b[] = "_zsberi";
    // Equal bins under several moduli confirm that the sums themselves agree, so only the text
    // comparison can tell the names apart.
    for (int m : {11, 1000003, INT_MAX})
        ASSERT_EQ(st_hash_string(a, m), st_hash_string(b, m));
    st_table *t = st_new_table(strcmp, st_hash_string);
    EXPECT_EQ(st_insert(t, a, 1), 0);
    EXPECT_EQ(st_insert(t, b, 2), 0);
    int rec = 0;
    EXPECT_TRUE(st_lookup_int(t, "kqonvja", &rec));
    EXPECT_EQ(rec, 1);
    EXPECT_TRUE(st_lookup_int(t, "_zsberi", &rec));
    EXPECT_EQ(rec, 2);
    const char *key = "kqonvja";
    // a was inserted first and lies behind b in the shared chain. The deletion has to pass over b,
    // although the hashes are equal, and leave it in place.
    EXPECT_TRUE(st_delete(t, &key, nullptr));
    EXPECT_EQ(key, a);
    EXPECT_FALSE(st_is_member(t, "kqonvja"));
    EXPECT_TRUE(st_lookup_int(t, "_zsberi", &rec));
    EXPECT_EQ(rec, 2);
    st_release_table(t);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro, while Clang answers through __has_feature. That call sits in an inner
// condition because a preprocessor without it could not parse the line.
#define ST_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ST_TEST_ASAN 1
#endif
#endif

#ifdef ST_TEST_ASAN
// Entries live in blocks, yet a slot written after its entry was deleted is
// still caught by the address sanitizer.
TEST(StDeathTest, SlotOfADeletedEntryIsReported) {
    st_table *t = int_table();
    char **slot = nullptr;
    st_lookup_or_add(t, 5L, &slot);
    long key = 5;
    st_delete(t, &key, nullptr);
    // The volatile access keeps the compiler from dropping the write. The block itself is still
    // allocated, so the report is about poisoned memory rather than freed memory. The write
    // happens in a child process, and the table here can still be released.
    EXPECT_DEATH(*(char *volatile *)slot = (char *)"late", "use-after-poison");
    st_release_table(t);
}
#endif

} // namespace
