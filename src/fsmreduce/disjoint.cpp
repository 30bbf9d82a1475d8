// Disjoint input cubes: the input cubes of the paired states are split into
// pairwise disjoint cubes, and the transitions are hung under each.
#include "fsmreduce/fsmreduce.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// The disjoint cubes, their texts and the transitions under them must fit
// in memory; a split that gives more than this many bytes of cube text
// cannot be carried on (the reduced machine has a row per chosen class and
// cube).
const long kMaxDisjointBytes = 1L << 27;

// The cubes of one node of the splitting tree, packed: per cube, the words
// of its specified positions, of its '1's and of its positions holding some
// other character, the input text it was cut from, and the set of distinct
// input texts it stands for (those whose part inside the node it is).
struct node_cubes {
    int words = 0;
    std::vector<uint64_t> bits; // 3 * words per cube: care, value, other
    std::vector<int> source, origins;

    int count() const { return (int)source.size(); }
    const uint64_t *care(int k) const { return &bits[(size_t)k * 3 * words]; }
    const uint64_t *value(int k) const { return care(k) + words; }
    const uint64_t *other(int k) const { return care(k) + 2 * words; }
    void push(const node_cubes &from, int k) {
        const uint64_t *b = from.care(k);
        bits.insert(bits.end(), b, b + 3 * words);
        source.push_back(from.source[k]);
        origins.push_back(from.origins[k]);
    }
};

// Sets of input texts as a tree of unions: a cube copied into both halves
// of a split shares its set, and merging two cubes adds one node.
struct origin_pool {
    std::vector<int> left, right; // right -1: a single text, left its number
    int single(int text) {
        left.push_back(text);
        right.push_back(-1);
        return (int)left.size() - 1;
    }
    int join(int a, int b) {
        left.push_back(a);
        right.push_back(b);
        return (int)left.size() - 1;
    }
    void texts(int set, std::vector<int> &out, std::vector<int> &stack) const {
        stack.assign(1, set);
        while (!stack.empty()) {
            int x = stack.back();
            stack.pop_back();
            if (right[x] < 0) {
                out.push_back(left[x]);
            } else {
                stack.push_back(right[x]);
                stack.push_back(left[x]);
            }
        }
    }
};

struct splitter {
    const std::vector<std::string> &texts; // the distinct input texts
    int width, words;
    origin_pool pool;
    std::vector<int> leaf_origins; // per disjoint cube, its set of texts
    long bytes = 0;

    bool bit(const uint64_t *w, int j) const { return (w[j >> 6] >> (j & 63)) & 1; }

    uint64_t hash(const node_cubes &n, int k, const std::vector<uint64_t> &active) const {
        uint64_t h = 0x9e3779b97f4a7c15ULL;
        for (int w = 0; w < words; w++) {
            uint64_t m = active[w];
            for (uint64_t x : {n.care(k)[w] & m, n.value(k)[w] & m, n.other(k)[w] & m}) {
                h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
                h *= 0xff51afd7ed558ccdULL;
            }
        }
        return h ^ (h >> 29);
    }

    void leaf(const node_cubes &n) {
        fsm2_run_t &r = fsm2_run;
        bytes += width + 96;
        if (bytes > kMaxDisjointBytes)
            fsmreduce_panic("xlist: the input cubes split into more than " +
                            std::to_string(r.disjoint_inputs.size()) +
                            " disjoint cubes, more than can be held");
        const std::string &t = texts[n.source[0]];
        std::string key(width, '-');
        for (int j = 0; j < width; j++)
            if (bit(n.care(0), j))
                key[j] = bit(n.value(0), j) ? '1' : '0';
            else if (bit(n.other(0), j))
                key[j] = t[j];
        r.disjoint_inputs.push_back(disjoint_cube{std::move(key), {}, {}});
        leaf_origins.push_back(n.origins[0]);
    }

    // The work space of one depth of the splitting tree, kept from node to
    // node: a node's halves are split one after the other below it. Each
    // split takes a position out, so the tree is at most width deep and the
    // levels are made once.
    struct level {
        node_cubes kept, zero, one;
        std::vector<int> slot;
        std::vector<uint64_t> active;
    };
    std::vector<level> levels;

    // The leaves of the splitting tree are the result, so the tree has fewer
    // inner nodes than the result has cubes, and the work at a node is a
    // pass over its cubes.
    void split(const node_cubes &in, const std::vector<uint64_t> &active_in, size_t depth) {
        level &L = levels[depth];
        node_cubes &n = L.kept;
        n.words = words;
        n.bits.clear();
        n.source.clear();
        n.origins.clear();
        L.active = active_in;
        std::vector<uint64_t> &active = L.active;
        // Cubes equal on every active position collapse into the first.
        size_t size = 4;
        while (size < 2 * (size_t)in.count())
            size *= 2;
        L.slot.assign(size, -1);
        for (int k = 0; k < in.count(); k++) {
            size_t at = hash(in, k, active) & (size - 1);
            for (;; at = (at + 1) & (size - 1)) {
                int kept = L.slot[at];
                if (kept < 0) {
                    L.slot[at] = n.count();
                    n.push(in, k);
                    break;
                }
                if (same(n, kept, in, k, active)) {
                    n.origins[kept] = pool.join(n.origins[kept], in.origins[k]);
                    break;
                }
            }
        }
        int count = n.count();
        if (count <= 1) {
            if (count == 1)
                leaf(n);
            return;
        }
        int best = -1, best_count = -1;
        for (int j = 0; j < width; j++) {
            if (!bit(active.data(), j))
                continue;
            int specified = 0, ones = 0;
            for (int k = 0; k < count; k++) {
                specified += bit(n.care(k), j);
                ones += bit(n.value(k), j);
            }
            int zeros = specified - ones;
            if (specified == 0 || ones == count || zeros == count) {
                active[j >> 6] &= ~(1ULL << (j & 63));
                continue;
            }
            if (specified > best_count) {
                best_count = specified;
                best = j;
            }
        }
        if (best < 0) // distinct cubes that no binary position tells apart
            fsmreduce_panic("Non binary input specification");

        active[best >> 6] &= ~(1ULL << (best & 63));
        node_cubes &zero_half = L.zero, &one_half = L.one;
        for (node_cubes *h : {&zero_half, &one_half}) {
            h->words = words;
            h->bits.clear();
            h->source.clear();
            h->origins.clear();
        }
        uint64_t b = 1ULL << (best & 63);
        int w = best >> 6;
        for (int k = 0; k < count; k++) {
            if (bit(n.care(k), best)) {
                (bit(n.value(k), best) ? one_half : zero_half).push(n, k);
            } else if (bit(n.other(k), best)) {
                fsmreduce_panic("Non binary input specification");
            } else {
                zero_half.push(n, k);
                zero_half.bits[(size_t)(zero_half.count() - 1) * 3 * words + w] |= b;
                one_half.push(n, k);
                size_t at = (size_t)(one_half.count() - 1) * 3 * words;
                one_half.bits[at + w] |= b;
                one_half.bits[at + words + w] |= b;
            }
        }
        split(zero_half, active, depth + 1);
        split(one_half, active, depth + 1);
    }

    // Equal on every active position (other characters compared as text).
    bool same(const node_cubes &n, int a, const node_cubes &m, int b,
              const std::vector<uint64_t> &active) const {
        bool others = false;
        for (int w = 0; w < words; w++) {
            uint64_t mask = active[w];
            if (((n.care(a)[w] ^ m.care(b)[w]) | (n.value(a)[w] ^ m.value(b)[w]) |
                 (n.other(a)[w] ^ m.other(b)[w])) &
                mask)
                return false;
            others = others || (n.other(a)[w] & mask);
        }
        if (others) {
            const std::string &ta = texts[n.source[a]], &tb = texts[m.source[b]];
            for (int j = 0; j < width; j++)
                if (bit(active.data(), j) && bit(n.other(a), j) && ta[j] != tb[j])
                    return false;
        }
        return true;
    }
};

} // namespace

void phase_disjoint() {
    fsm2_run_t &r = fsm2_run;
    r.lone_states.clear();
    name_table *table = name_table_create(r.declared_rows);
    std::vector<std::string> texts;
    for (int s = 0; s < r.n_states; s++) {
        if (!r.states[s].paired) {
            r.lone_states.push_back(s);
            continue;
        }
        for (int e : r.states[s].transitions)
            if (name_entry *x = install(r.edges[e].input, table)) {
                x->value = (int)texts.size();
                texts.push_back(r.edges[e].input);
            }
    }
    r.n_inputs_before_disjoint = (int)texts.size();

    // The transitions of the paired states with each input text, in state
    // and list order.
    std::vector<std::vector<int>> by_text(texts.size());
    for (int s = 0; s < r.n_states; s++)
        if (r.states[s].paired)
            for (int e : r.states[s].transitions)
                by_text[name_table_find(r.edges[e].input, table)->value].push_back(e);
    delete table;

    int width = r.n_inputs, words = (width + 63) / 64;
    splitter sp{texts, width, words, {}, {}, 0, {}};
    sp.levels.resize((size_t)width + 2);
    node_cubes root;
    root.words = words;
    root.bits.assign(texts.size() * 3 * words, 0);
    for (size_t k = 0; k < texts.size(); k++) {
        uint64_t *b = &root.bits[k * 3 * words];
        for (int j = 0; j < width; j++) {
            uint64_t bit = 1ULL << (j & 63);
            char c = texts[k][j];
            if (c == '0' || c == '1')
                b[j >> 6] |= bit;
            if (c == '1')
                b[words + (j >> 6)] |= bit;
            if (c != '0' && c != '1' && c != '-')
                b[2 * words + (j >> 6)] |= bit;
        }
        root.source.push_back((int)k);
        root.origins.push_back(sp.pool.single((int)k));
    }
    std::vector<uint64_t> active(words, 0);
    for (int j = 0; j < width; j++)
        active[j >> 6] |= 1ULL << (j & 63);
    r.disjoint_inputs.clear();
    if (!texts.empty())
        sp.split(root, active, 0);

    if (r.verbose > 10)
        for (const disjoint_cube &d : r.disjoint_inputs)
            std::fprintf(stderr, "%s\n", d.key.c_str());
    r.n_disjoint_inputs = (int)r.disjoint_inputs.size();

    // Each transition whose input meets a cube went to the front of the
    // cube's list, taken in state and list order: the list runs backwards.
    // A cube lies in exactly the input cubes that reached its leaf, so the
    // list is the transitions of those texts by falling position.
    std::vector<int> order(r.edges.size(), 0);
    int seq = 0;
    for (int s = 0; s < r.n_states; s++)
        for (int e : r.states[s].transitions)
            order[e] = seq++;
    r.state_refs.assign(r.n_states, {});
    std::vector<int> origin, stack;
    for (size_t k = 0; k < r.disjoint_inputs.size(); k++) {
        std::vector<int> &refs = r.disjoint_inputs[k].refs;
        origin.clear();
        sp.pool.texts(sp.leaf_origins[k], origin, stack);
        for (int x : origin)
            refs.insert(refs.end(), by_text[x].begin(), by_text[x].end());
        std::sort(refs.begin(), refs.end(), [&](int a, int b) { return order[a] > order[b]; });
        for (size_t place = 0; place < refs.size(); place++)
            r.state_refs[r.edges[refs[place]].from].emplace_back((int)k, (int)place);
    }
}
