// Maximal compatibles, the class list and the implied class sets.
#include "fsmreduce/fsmreduce.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_set>

namespace {

// Membership scratch: a state is in the current set when its stamp equals
// the current round.
struct stamp_set {
    std::vector<unsigned> stamp;
    unsigned round = 0;
    void start(int n) {
        if ((int)stamp.size() < n)
            stamp.resize(n, 0);
        if (++round == 0) {
            std::fill(stamp.begin(), stamp.end(), 0);
            round = 1;
        }
    }
    void add(int s) {
        if (s >= (int)stamp.size())
            stamp.resize(s + 1, 0);
        stamp[s] = round;
    }
    bool has(int s) const { return s < (int)stamp.size() && stamp[s] == round; }
};

stamp_set scratch_a, scratch_b, scratch_c;
std::vector<uint64_t> cube_marks; // scratch of member_refs, all clear between calls

// Every state of a in b.
bool subset_of(const std::vector<int> &a, const std::vector<int> &b) {
    if (a.size() > b.size())
        return false;
    scratch_a.start(fsm2_run.n_states);
    for (int s : b)
        scratch_a.add(s);
    for (int s : a)
        if (!scratch_a.has(s))
            return false;
    return true;
}

// The set S found under one cube, tested against the class (members in
// `in_class`) and the sets found so far.
void offer_set(std::vector<int> &S, const stamp_set &in_class, std::vector<std::vector<int>> &found,
               std::vector<char> &dropped) {
    if (S.size() < 2)
        return;
    bool inside = true;
    for (int s : S)
        if (!in_class.has(s)) {
            inside = false;
            break;
        }
    if (inside)
        return;
    for (size_t i = 0; i < found.size(); i++)
        if (!dropped[i] && found[i].size() >= S.size() && subset_of(S, found[i]))
            return;
    for (size_t i = 0; i < found.size(); i++)
        if (!dropped[i] && found[i].size() < S.size() && subset_of(found[i], S))
            dropped[i] = 1;
    found.push_back(S);
    dropped.push_back(0);
}

void store_implied(fsm2_class &c, std::vector<std::vector<int>> &found,
                   std::vector<char> &dropped) {
    size_t n = found.size();
    for (size_t i = 0; i < n;) {
        if (dropped[i]) {
            found[i] = std::move(found[n - 1]);
            dropped[i] = dropped[n - 1];
            n--;
        } else {
            i++;
        }
    }
    found.resize(n);
    c.implied = std::move(found);
}

// The references of the states' transitions, by cube in list order and,
// within a cube, in the cube's reference order: (cube, place). The cubes
// where none of the states has a transition add no set and are never
// visited. The states' own lists are in that order already and are merged.
void member_refs(const std::vector<int> &states, std::vector<std::pair<int, int>> &out) {
    fsm2_run_t &r = fsm2_run;
    out.clear();
    if (states.size() == 1) {
        out = r.state_refs[states[0]];
        return;
    }
    // When the states hold most references, a pass over the cubes they
    // reach costs less than merging their lists.
    static long total = -1;
    static const void *counted = nullptr;
    if (counted != (const void *)r.disjoint_inputs.data()) {
        total = 0;
        for (const disjoint_cube &d : r.disjoint_inputs)
            total += (long)d.refs.size();
        counted = r.disjoint_inputs.data();
    }
    long mine = 0;
    for (int s : states)
        mine += (long)r.state_refs[s].size();
    if (mine * 4 > total) {
        scratch_b.start(r.n_states);
        for (int s : states)
            scratch_b.add(s);
        size_t words = (r.disjoint_inputs.size() + 63) / 64;
        if (cube_marks.size() < words)
            cube_marks.assign(words, 0);
        size_t low = words, high = 0;
        for (int s : states)
            for (const auto &ref : r.state_refs[s]) {
                size_t w = (size_t)ref.first >> 6;
                cube_marks[w] |= 1ULL << (ref.first & 63);
                low = std::min(low, w);
                high = std::max(high, w + 1);
            }
        for (size_t w = low; w < high; w++) {
            for (uint64_t bits = cube_marks[w]; bits != 0; bits &= bits - 1) {
                int d = (int)(w * 64 + (size_t)__builtin_ctzll(bits));
                const std::vector<int> &refs = r.disjoint_inputs[d].refs;
                for (size_t k = 0; k < refs.size(); k++)
                    if (scratch_b.has(r.edges[refs[k]].from))
                        out.emplace_back(d, (int)k);
            }
            cube_marks[w] = 0;
        }
        return;
    }
    typedef std::pair<std::pair<int, int>, size_t> head_t; // (reference, list)
    std::vector<head_t> heap;
    std::vector<size_t> at(states.size(), 0);
    for (size_t i = 0; i < states.size(); i++)
        if (!r.state_refs[states[i]].empty())
            heap.emplace_back(r.state_refs[states[i]][0], i);
    auto later = [](const head_t &a, const head_t &b) { return a.first > b.first; };
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        head_t &h = heap.back();
        out.push_back(h.first);
        const std::vector<std::pair<int, int>> &list = r.state_refs[states[h.second]];
        if (++at[h.second] < list.size()) {
            h.first = list[at[h.second]];
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            heap.pop_back();
        }
    }
}

// Next states of the references [at, end) of one cube; with `limit` > 0 the
// scan stops once `limit` references were seen right after a new next
// state was added.
void next_states(const std::pair<int, int> *at, const std::pair<int, int> *end, int limit,
                 std::vector<int> &S) {
    fsm2_run_t &r = fsm2_run;
    S.clear();
    scratch_c.start(r.n_states);
    const std::vector<int> &refs = r.disjoint_inputs[at->first].refs;
    int seen = 0;
    for (; at != end; ++at) {
        const fsm2_edge &t = r.edges[refs[at->second]];
        seen++;
        if (t.any_next || scratch_c.has(t.to))
            continue;
        scratch_c.add(t.to);
        S.push_back(t.to);
        if (limit > 0 && seen == limit)
            break;
    }
}

struct set_hash {
    size_t operator()(const std::vector<int> &v) const {
        uint64_t h = v.size();
        for (int x : v)
            h = (h ^ (uint64_t)x) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
        return (size_t)(h ^ (h >> 31));
    }
};
typedef std::unordered_set<std::vector<int>, set_hash> offered_sets;

// Offers the set of next states of each cube in turn. A set offered before
// changes nothing when offered again (it lies in the class, or in a set
// found), so each distinct set is offered once.
void offer_all(const std::vector<std::pair<int, int>> &refs, int limit, const stamp_set &in_class,
               std::vector<std::vector<int>> &found, std::vector<char> &dropped,
               offered_sets &offered) {
    std::vector<int> S, key, last;
    for (size_t i = 0; i < refs.size();) {
        size_t j = i;
        while (j < refs.size() && refs[j].first == refs[i].first)
            j++;
        next_states(refs.data() + i, refs.data() + j, limit, S);
        i = j;
        if (S.size() < 2 || S == last) // neighbouring cubes often lead alike
            continue;
        last = S;
        key = S;
        std::sort(key.begin(), key.end());
        if (!offered.insert(key).second)
            continue;
        offer_set(S, in_class, found, dropped);
    }
}

} // namespace

state_mask mask_of(const std::vector<int> &states) {
    int n = fsm2_run.n_states;
    for (int s : states)
        if (s >= n)
            n = s + 1;
    state_mask m((n + 63) / 64, 0);
    for (int s : states)
        m[s / 64] |= 1ULL << (s % 64);
    return m;
}

bool mask_subset(const state_mask &small, const state_mask &big) {
    for (size_t w = 0; w < small.size(); w++)
        if (small[w] & ~(w < big.size() ? big[w] : 0ULL))
            return false;
    return true;
}

void add_class(const fsm2_class &c) {
    fsm2_run.classes.push_back(c);
}

int class_contains(const std::vector<int> &set, const fsm2_class &c) {
    return subset_of(set, c.states) ? 1 : 0;
}

void implied_sets_of(std::vector<fsm2_class> &list, int index) {
    fsm2_run_t &r = fsm2_run;
    fsm2_class &c = list[index];
    stamp_set in_class;
    in_class.start(r.n_states);
    for (int s : c.states) {
        in_class.add(s);
        r.states[s].mark = 1;
    }
    std::vector<std::vector<int>> found;
    std::vector<char> dropped;
    offered_sets offered;
    std::vector<std::pair<int, int>> refs;
    member_refs(c.states, refs);
    offer_all(refs, 0, in_class, found, dropped, offered);
    for (int s : c.states)
        r.states[s].mark = 0;
    store_implied(c, found, dropped);
}

void implied_sets_closed(std::vector<fsm2_class> &list, int index) {
    fsm2_run_t &r = fsm2_run;
    fsm2_class &c = list[index];
    stamp_set in_class;
    in_class.start(r.n_states);
    for (int s : c.states)
        in_class.add(s);
    std::vector<std::vector<int>> found;
    std::vector<char> dropped;
    offered_sets offered;
    std::vector<int> Z;
    std::vector<std::pair<int, int>> refs;
    for (int i = -1; i < (int)found.size(); i++) {
        Z = i < 0 ? c.states : found[i];
        member_refs(Z, refs);
        offer_all(refs, (int)Z.size(), in_class, found, dropped, offered);
    }
    store_implied(c, found, dropped);
}

void compute_all_implied() {
    fsm2_run_t &r = fsm2_run;
    for (fsm2_state &s : r.states)
        s.mark = 0;
    for (int i = 0; i < (int)r.classes.size(); i++)
        implied_sets_of(r.classes, i);
}

static void print_names(const std::vector<int> &states) {
    for (size_t i = 0; i < states.size(); i++)
        std::fprintf(stderr, "%s%s", i ? "," : "", fsm2_run.states[states[i]].name.c_str());
}

void print_classes() {
    fsm2_run_t &r = fsm2_run;
    for (int i = 0; i < (int)r.classes.size(); i++) {
        const fsm2_class &c = r.classes[i];
        std::fprintf(stderr, "Maximal %d  (", i);
        print_names(c.states);
        std::fprintf(stderr, ")\nClass set : {");
        for (const std::vector<int> &X : c.implied) {
            if (X.empty())
                continue;
            std::fprintf(stderr, "(");
            print_names(X);
            std::fprintf(stderr, ")");
        }
        std::fprintf(stderr, "}\n");
    }
}

void print_primes() {
    fsm2_run_t &r = fsm2_run;
    std::fprintf(stderr, "\n");
    for (int i = 0; i < (int)r.primes.size(); i++) {
        const fsm2_class &c = r.primes[i];
        std::fprintf(stderr, "*** Prime %d  (", i);
        print_names(c.states);
        std::fprintf(stderr, ")\n*** Class set  {");
        for (const std::vector<int> &X : c.implied) {
            std::fprintf(stderr, "(");
            print_names(X);
            std::fprintf(stderr, ")");
        }
        std::fprintf(stderr, "}\n");
    }
    std::fprintf(stderr, "\n");
}

void phase_maximal() {
    fsm2_run_t &r = fsm2_run;
    int n = r.n_states;
    std::vector<fsm2_class> &classes = r.classes;
    classes.clear();
    auto usable = [&](int s) { return r.iso.empty() || !r.iso[s].merged; };
    auto compatible = [&](int i, int k) { return pair_compatible(i, k) != 0; };

    int seed = -1;
    for (int i = n - 2; i >= 0 && seed < 0; i--) {
        if (!usable(i))
            continue;
        for (int k = n - 1; k > i; k--) {
            if (usable(k) && compatible(i, k)) {
                seed = i;
                fsm2_class c;
                c.states = {i, k};
                add_class(c);
            }
        }
    }

    // Bit masks of the classes, kept beside them, make the containment tests
    // cheap, and a word with one bit per state modulo 64 rejects most pairs
    // at once; a class not touched since the last scan cannot be contained
    // in another untouched one, so only pairs with a touched class are tested.
    int words = (n + 63) / 64;
    std::vector<std::vector<unsigned long long>> mask;
    std::vector<unsigned long long> sig;
    std::vector<char> fresh;
    auto mask_of = [&](const fsm2_class &c) {
        std::vector<unsigned long long> m(words, 0);
        for (int s : c.states)
            m[s / 64] |= 1ULL << (s % 64);
        return m;
    };
    auto sig_of = [&](const fsm2_class &c) {
        unsigned long long g = 0;
        for (int s : c.states)
            g |= 1ULL << (s % 64);
        return g;
    };
    for (const fsm2_class &c : classes) {
        mask.push_back(mask_of(c));
        sig.push_back(sig_of(c));
        fresh.push_back(0);
    }
    auto add_masked = [&](const fsm2_class &c) {
        add_class(c);
        mask.push_back(mask_of(c));
        sig.push_back(sig_of(c));
        fresh.push_back(1);
    };
    // Every state of the smaller class in the mask of the bigger one: a
    // pass over the smaller class's states, which are few where classes
    // are many.
    auto inside = [&](int small, int big) {
        if (sig[small] & ~sig[big])
            return false;
        const std::vector<unsigned long long> &m = mask[big];
        for (int s : classes[small].states)
            if (!((m[s / 64] >> (s % 64)) & 1))
                return false;
        return true;
    };

    // The classes touched in a step, as bits by position: the scan takes
    // them in position order while classes move.
    std::vector<unsigned long long> touched;
    auto untouch = [&](int i) {
        if ((size_t)(i / 64) < touched.size())
            touched[i / 64] &= ~(1ULL << (i % 64));
    };
    // The first touched position at or after i, or -1.
    auto next_touched = [&](int i) {
        if (i < 0)
            i = 0;
        size_t w = (size_t)i / 64;
        if (w >= touched.size())
            return -1;
        unsigned long long bits = touched[w] & (~0ULL << (i % 64));
        while (bits == 0) {
            if (++w >= touched.size())
                return -1;
            bits = touched[w];
        }
        return (int)(w * 64 + (size_t)__builtin_ctzll(bits));
    };

    std::vector<char> with_a(n, 0); // compatible with the state of the step
    std::vector<int> S;
    for (int a = seed - 1; a >= 0; a--) {
        if (!usable(a))
            continue;
        for (int k = a + 1; k < n; k++)
            with_a[k] = compatible(a, k);
        int before = (int)classes.size();
        for (int ci = 0; ci < before; ci++) {
            S.clear();
            for (int s : classes[ci].states)
                if (with_a[s])
                    S.push_back(s);
            if (S.size() < 2)
                continue;
            if (S.size() == classes[ci].states.size()) {
                classes[ci].states.push_back(a);
                mask[ci][a / 64] |= 1ULL << (a % 64);
                sig[ci] |= 1ULL << (a % 64);
                fresh[ci] = 1;
            } else {
                fsm2_class c;
                c.states = S;
                c.states.push_back(a);
                add_masked(c);
            }
            for (int s : S)
                r.pairs[pair_position(a, s)].status |= PAIR_COVERED;
        }
        for (int k = n - 1; k > a; k--) {
            if (usable(k) && with_a[k] && !(r.pairs[pair_position(a, k)].status & PAIR_COVERED)) {
                fsm2_class c;
                c.states = {k, a};
                add_masked(c);
            }
        }
        // Drop classes contained in others. Only classes touched in this
        // step (they all hold a) can be contained in another: an untouched
        // class lacks a, so it could only lie in the part of a touched class
        // taken from an older class, which it was not contained in before.
        // The scan below visits the touched positions in the order of the
        // full pairwise scan and skips the rest, whose comparisons find
        // nothing.
        touched.assign((classes.size() + 63) / 64, 0);
        for (int i = 0; i < (int)classes.size(); i++)
            if (fresh[i])
                touched[i / 64] |= 1ULL << (i % 64);
        auto drop = [&](int i) {
            int last = (int)classes.size() - 1;
            std::swap(classes[i], classes[last]);
            std::swap(mask[i], mask[last]);
            std::swap(sig[i], sig[last]);
            std::swap(fresh[i], fresh[last]);
            classes.pop_back();
            mask.pop_back();
            sig.pop_back();
            fresh.pop_back();
            untouch(last);
            if (i != last && !fresh[i])
                untouch(i);
        };
        for (int b = next_touched(0); b >= 0;) {
            bool b_removed = false;
            for (int s = next_touched(b + 1); s >= 0;) {
                int small = classes[b].count() <= classes[s].count() ? b : s;
                int big = small == b ? s : b;
                if (!inside(small, big)) {
                    s = next_touched(s + 1);
                    continue;
                }
                drop(small);
                if (small == b) {
                    b_removed = true;
                    break;
                }
                s = next_touched(s); // the class now at s, if touched
            }
            b = b_removed ? next_touched(b) : next_touched(b + 1);
        }
        std::fill(fresh.begin(), fresh.end(), 0);
    }

    r.pairs.clear();
    r.pairs.shrink_to_fit();
    if (r.n_iso_states != 0 && r.min_heuristic <= 1)
        iso_expand();
    int nc = (int)classes.size();
    r.upper_bound = nc < n ? nc : n;
}
