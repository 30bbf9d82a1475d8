// Insert, lookup and delete of n keys in the hash table and the list, with
// std::unordered_map and std::list on the same keys for comparison. Prints
// operations per second.
#include "foundation/list.h"
#include "foundation/st.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One line of the final table. Both rates are operations per second, so a printed ratio above 1
// means the first container was faster.
struct Row {
    std::string what;
    double ours, theirs; // operations per second
};
std::vector<Row> rows;
// Takes in the results of the lookups, deletes and walks so that the compiler can't drop them as
// unused; main prints it at the end.
long checksum = 0;

// Times a single run of f and credits it with n operations. Nothing checks that f performs n of
// them, so the caller must pass the matching count: 1000000 operations in 0.05 s give 20000000 per
// second.
template <class F> double rate(long n, F &&f) {
    auto t0 = Clock::now();
    f();
    return (double)n / seconds_since(t0);
}

// keys: the words to insert; probes: the same words in another order.
void bench_table(const char *kind, st_table *t, const std::vector<char *> &keys,
                 const std::vector<char *> &probes, const std::vector<char *> &misses) {
    // All three vectors must have this length, since every rate below is computed from it. The
    // steps depend on their order: both lookup rounds need the full table, and the deletes then
    // empty it. The caller creates the table and releases it.
    long n = (long)keys.size();
    // With char * keys this map hashes and compares the pointer value, not the characters. That
    // suits the pointer and integer keys, which must not be read as strings.
    std::unordered_map<char *, char *> m;
    double ins = rate(n, [&] {
        for (char *k : keys)
            st_insert(t, k, k);
    });
    double ins_std = rate(n, [&] {
        for (char *k : keys)
            m[k] = k;
    });
    double hit = rate(n, [&] {
        char *r;
        for (char *k : probes)
            checksum += st_lookup(t, k, &r);
    });
    double hit_std = rate(n, [&] {
        for (char *k : probes)
            checksum += m.find(k) != m.end();
    });
    double miss = rate(n, [&] {
        for (char *k : misses)
            checksum += st_is_member(t, k);
    });
    double miss_std = rate(n, [&] {
        for (char *k : misses)
            checksum += m.count(k);
    });
    double del = rate(n, [&] {
        for (char *k : probes) {
            // st_delete takes the address of the key, so it gets a local variable and the probes
            // vector stays as it was.
            char *key = k;
            checksum += st_delete(t, &key, nullptr);
        }
    });
    double del_std = rate(n, [&] {
        for (char *k : probes)
            checksum += (long)m.erase(k);
    });
    // Holds because probes is a permutation of keys: deleting each probe once must remove
    // everything that was inserted.
    if (st_count(t) != 0 || !m.empty())
        std::fprintf(stderr, "table not empty after deleting every key\n");
    std::string k = kind;
    rows.push_back({"st " + k + " insert", ins, ins_std});
    rows.push_back({"st " + k + " lookup (hit)", hit, hit_std});
    rows.push_back({"st " + k + " lookup (miss)", miss, miss_std});
    rows.push_back({"st " + k + " delete", del, del_std});
}

// String keys need their own map type so that the comparison is by content.
struct CStrHash {
    // Hashes the characters up to the terminator, so equal names in different buffers get the same
    // hash. Finding the length is part of the measured cost.
    size_t operator()(const char *s) const { return std::hash<std::string_view>()(s); }
};
// Must agree with CStrHash: two strings that compare equal here also hash alike there.
struct CStrEq {
    bool operator()(const char *a, const char *b) const { return std::strcmp(a, b) == 0; }
};

// Runs the same sequence as bench_table, but with content comparison on both sides and a table
// that it creates and releases itself. The map stores only the pointers, so the strings behind
// keys must stay alive and unmoved throughout.
void bench_strings(const std::vector<char *> &keys, const std::vector<char *> &probes,
                   const std::vector<char *> &misses) {
    long n = (long)keys.size();
    st_table *t = st_new_table(std::strcmp, st_hash_string);
    std::unordered_map<const char *, char *, CStrHash, CStrEq> m;
    double ins = rate(n, [&] {
        for (char *k : keys)
            st_insert(t, k, k);
    });
    double ins_std = rate(n, [&] {
        for (char *k : keys)
            m[k] = k;
    });
    double hit = rate(n, [&] {
        for (char *k : probes)
            checksum += st_is_member(t, k);
    });
    double hit_std = rate(n, [&] {
        for (char *k : probes)
            checksum += (long)m.count(k);
    });
    double miss = rate(n, [&] {
        for (char *k : misses)
            checksum += st_is_member(t, k);
    });
    double miss_std = rate(n, [&] {
        for (char *k : misses)
            checksum += (long)m.count(k);
    });
    double del = rate(n, [&] {
        for (char *k : probes) {
            char *key = k;
            checksum += st_delete(t, &key, nullptr);
        }
    });
    double del_std = rate(n, [&] {
        for (char *k : probes)
            checksum += (long)m.erase(k);
    });
    st_release_table(t);
    rows.push_back({"st string insert", ins, ins_std});
    rows.push_back({"st string lookup (hit)", hit, hit_std});
    rows.push_back({"st string lookup (miss)", miss, miss_std});
    rows.push_back({"st string delete", del, del_std});
}

void bench_list(long n, std::mt19937 &rng) {
    // A shuffled list of positions, used later to remove items from all over the list instead of
    // from one end.
    std::vector<long> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);

    lsList list = lsNewList();
    // One handle for each item, filled in by the append and used for removal without a search.
    // Both this vector and the iterator vector are sized before timing, so their allocation isn't
    // counted.
    std::vector<lsHandle> handles(n);
    std::list<long> sl;
    std::vector<std::list<long>::iterator> its(n);
    double ins = rate(n, [&] {
        for (long i = 0; i < n; i++)
            lsNewEnd(list, (lsGeneric)i, &handles[i]);
    });
    double ins_std = rate(n, [&] {
        // std::list iterators stay valid while other elements are inserted or erased, so each one
        // saved here can still be used in the shuffled removal.
        for (long i = 0; i < n; i++)
            its[i] = sl.insert(sl.end(), i);
    });
    double walk = rate(n, [&] {
        lsGenerator gen;
        lsGeneric d;
        lsForeachItem(list, gen, d) checksum += (long)d;
    });
    double walk_std = rate(n, [&] {
        for (long v : sl)
            checksum += v;
    });
    double del = rate(n, [&] {
        lsGeneric d;
        for (long i : order)
            lsRemoveItem(handles[i], &d);
    });
    double del_std = rate(n, [&] {
        for (long i : order)
            sl.erase(its[i]);
    });
    // Walks over many short lists, as over the fanouts of each node: the cost
    // of starting and finishing a generator counts here.
    long groups = n / 3;
    // Group g holds g, g + 1 and g + 2, so group 5 holds 5, 6 and 7. The default n of 1000000
    // makes 333333 groups.
    std::vector<lsList> shorts(groups);
    std::vector<std::list<long>> std_shorts(groups);
    for (long g = 0; g < groups; g++) {
        shorts[g] = lsNewList();
        for (long j = 0; j < 3; j++) {
            lsNewEnd(shorts[g], (lsGeneric)(g + j));
            std_shorts[g].push_back(g + j);
        }
    }
    // The rate counts lists, not items: one operation is a complete walk of three items. It can't
    // be compared directly with the "list walk" row, which counts items.
    double short_walk = rate(groups, [&] {
        for (lsList l : shorts) {
            lsGenerator gen;
            lsGeneric d;
            lsForeachItem(l, gen, d) checksum += (long)d;
        }
    });
    double short_walk_std = rate(groups, [&] {
        for (const auto &l : std_shorts)
            for (long v : l)
                checksum += v;
    });
    // The items are integers stored in the pointer itself, so there is nothing to free and no free
    // function is passed.
    for (lsList l : shorts)
        lsDestroy(l, nullptr);
    rows.push_back({"list walk of 3-item lists", short_walk, short_walk_std});
    if (lsLength(list) != 0 || !sl.empty())
        std::fprintf(stderr, "list not empty after removing every item\n");
    lsDestroy(list, nullptr);
    rows.push_back({"list append", ins, ins_std});
    rows.push_back({"list walk", walk, walk_std});
    rows.push_back({"list remove by handle", del, del_std});
}

} // namespace

int main(int argc, char **argv) {
    // atol gives 0 for text that isn't a number, which the next test raises to 1; without an
    // argument n is one million.
    long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (n < 1)
        n = 1;
    std::mt19937 rng(12345);

    // Pointer keys: addresses of distinct objects, inserted in a random order.
    std::vector<long> objects(2 * n);
    std::vector<char *> keys, probes, misses;
    // Only the addresses matter, never the values. The first n objects are keys and the last n are
    // misses, so a miss can't match a key.
    for (long i = 0; i < n; i++) {
        keys.push_back((char *)&objects[i]);
        misses.push_back((char *)&objects[n + i]);
    }
    std::shuffle(keys.begin(), keys.end(), rng);
    // A second shuffle makes the lookups and deletes follow an order unrelated to insertion.
    probes = keys;
    std::shuffle(probes.begin(), probes.end(), rng);
    st_table *pt = st_new_table(st_compare_pointers, st_hash_pointer);
    bench_table("pointer", pt, keys, probes, misses);
    st_release_table(pt);

    // Integer keys.
    for (long i = 0; i < n; i++) {
        // The integers travel as pointer values and are never dereferenced. Keys run 1, 8, 15 and
        // misses -1, -8, -15, so the signs keep the two sets apart.
        keys[i] = (char *)(long)(i * 7 + 1);
        misses[i] = (char *)(long)(-(i * 7) - 1);
    }
    std::shuffle(keys.begin(), keys.end(), rng);
    probes = keys;
    std::shuffle(probes.begin(), probes.end(), rng);
    st_table *it = st_new_table(st_compare_ints, st_hash_int);
    bench_table("int", it, keys, probes, misses);
    st_release_table(it);

    // String keys: names such as a network's node names.
    std::vector<std::string> names, absent;
    for (long i = 0; i < n; i++) {
        names.push_back("n" + std::to_string(i * 7 + 1));
        absent.push_back("m" + std::to_string(i));
    }
    // Pointers are taken in a second loop, once both vectors are complete. A growing vector moves
    // its strings, and a short string keeps its characters inside the object, so earlier pointers
    // would dangle.
    for (long i = 0; i < n; i++) {
        keys[i] = names[i].data();
        misses[i] = absent[i].data();
    }
    std::shuffle(keys.begin(), keys.end(), rng);
    probes = keys;
    std::shuffle(probes.begin(), probes.end(), rng);
    bench_strings(keys, probes, misses);

    bench_list(n, rng);

    std::printf("keys: %ld\n", n);
    std::printf("%-26s %14s %14s %7s\n", "operation", "ours op/s", "std op/s", "ratio");
    for (const Row &r : rows)
        std::printf("%-26s %14.0f %14.0f %7.2f\n", r.what.c_str(), r.ours, r.theirs,
                    r.ours / r.theirs);
    // Goes to stderr so that stdout carries just the table.
    std::fprintf(stderr, "checksum %ld\n", checksum);
    return 0;
}
