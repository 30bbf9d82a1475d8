// Prime compatibles: the maximal compatibles and the subsets of them that no
// larger compatible dominates.
#include "fsmreduce/fsmreduce.h"

#include <algorithm>

namespace {

// Every element of a in b; the sets here are small, so a plain scan is fastest.
bool within(const std::vector<int> &a, const std::vector<int> &b) {
    for (int x : a)
        if (std::find(b.begin(), b.end(), x) == b.end())
            return false;
    return true;
}

// Dominance of c by b once c is known to lie in b.
int implied_dominated(const fsm2_class &b, const fsm2_class &c) {
    if (b.implied.empty())
        return 1;
    if (c.implied.empty())
        return 0;
    for (const std::vector<int> &X : b.implied) {
        bool met = false;
        for (const std::vector<int> &Y : c.implied)
            if (Y.size() >= X.size() && within(X, Y)) {
                met = true;
                break;
            }
        if (!met)
            return 0;
    }
    return 1;
}

} // namespace

int is_dominated(const fsm2_class &b, const fsm2_class &c) {
    return within(c.states, b.states) ? implied_dominated(b, c) : 0;
}

namespace {

std::vector<state_mask> prime_masks;          // beside r.primes
std::vector<std::vector<int>> primes_holding; // per state, the primes that hold it

void enter_prime(int index) {
    const std::vector<int> &states = fsm2_run.primes[index].states;
    prime_masks.push_back(mask_of(states));
    for (int s : states) {
        if (s >= (int)primes_holding.size())
            primes_holding.resize(s + 1);
        primes_holding[s].push_back(index);
    }
}

void test_candidate(const std::vector<int> &states) {
    fsm2_run_t &r = fsm2_run;
    state_mask m = mask_of(states);
    r.primes.emplace_back();
    int at = (int)r.primes.size() - 1;
    r.primes[at].states = states;
    if (r.alt_implied)
        implied_sets_closed(r.primes, at);
    else
        implied_sets_of(r.primes, at);
    // Only primes holding every state of the candidate can dominate it, and
    // whether one does is all that counts: scan the primes that hold its
    // least shared state.
    const std::vector<int> *holders = nullptr;
    for (int s : states) {
        const std::vector<int> &h = primes_holding[s];
        if (holders == nullptr || h.size() < holders->size())
            holders = &h;
    }
    if (holders != nullptr)
        for (int b : *holders)
            if (mask_subset(m, prime_masks[b]) && implied_dominated(r.primes[b], r.primes[at])) {
                r.primes.pop_back();
                return;
            }
    enter_prime(at);
}

} // namespace

void phase_prime() {
    fsm2_run_t &r = fsm2_run;
    std::vector<fsm2_class> &classes = r.classes;
    for (size_t i = 0; i < classes.size(); i++)
        for (size_t j = i + 1; j < classes.size(); j++)
            if (classes[i].count() < classes[j].count())
                std::swap(classes[i], classes[j]);
    if (r.alt_implied)
        for (int i = 0; i < (int)classes.size(); i++)
            implied_sets_closed(classes, i);

    r.primes.clear();
    prime_masks.clear();
    primes_holding.assign(r.n_states, {});
    std::vector<int> candidates; // indices into primes of the collected classes
    int k = classes.empty() ? 0 : classes[0].count();
    size_t next = 0;
    bool all_collected = false;
    int pass = 0;
    while (k > 1) {
        pass++;
        if (!all_collected) {
            while (next < classes.size() && classes[next].count() >= k) {
                if (classes[next].count() == k) {
                    r.primes.push_back(classes[next]);
                    enter_prime((int)r.primes.size() - 1);
                    candidates.push_back((int)r.primes.size() - 1);
                }
                next++;
            }
            if (next >= classes.size())
                all_collected = true;
        }
        if (!(r.min_heuristic == 3 && pass >= 3)) {
            for (size_t ci = 0; ci < candidates.size(); ci++) {
                if (r.primes[candidates[ci]].implied.empty())
                    continue;
                const std::vector<int> e = r.primes[candidates[ci]].states;
                int size = k - 1;
                if (size > (int)e.size())
                    continue;
                // Subsets of e of the given size, the last chosen position fastest.
                std::vector<int> pick(size);
                for (int q = 0; q < size; q++)
                    pick[q] = q;
                std::vector<int> subset(size);
                for (;;) {
                    for (int q = 0; q < size; q++)
                        subset[q] = e[pick[q]];
                    test_candidate(subset);
                    int q = size - 1;
                    while (q >= 0 && pick[q] == (int)e.size() - size + q)
                        q--;
                    if (q < 0)
                        break;
                    pick[q]++;
                    for (int p = q + 1; p < size; p++)
                        pick[p] = pick[p - 1] + 1;
                }
            }
        }
        k--;
    }
    if (r.alt_implied)
        for (int i = 0; i < (int)r.primes.size(); i++)
            implied_sets_of(r.primes, i);
    if (r.verbose > 1)
        print_primes();
}
