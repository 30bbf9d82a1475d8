#include "statemin/incompat.h"

#include "statemin/kiss.h"
#include "statemin/statemin.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

set_family_t *incompat_graph = nullptr;
int *state_colour = nullptr;
int num_colours = 0;

int rows_conflict(const char *a, const char *b) {
    for (size_t i = 0; a[i] != '\0' && b[i] != '\0'; i++)
        if ((a[i] == '0' && b[i] == '1') || (a[i] == '1' && b[i] == '0'))
            return 1;
    return 0;
}

int output_unspecified(const char *text) {
    for (; *text != '\0'; text++)
        if (*text != '-')
            return 0;
    return 1;
}

namespace {

// A cube text as two bit rows, so that a pair of cubes meets in a few word
// operations: care has the specified positions, value their '1's.
struct packed_cubes {
    int words = 0;
    std::vector<std::uint64_t> care, value;

    void build(int width, char *fsm_row::*field) {
        words = width > 64 ? (width + 63) / 64 : 1;
        care.assign((size_t)fsm_row_count * words, 0);
        value.assign((size_t)fsm_row_count * words, 0);
        for (int k = 0; k < fsm_row_count; k++) {
            const char *t = fsm_rows[k].*field;
            for (int i = 0; i < width && t[i] != '\0'; i++) {
                std::uint64_t bit = std::uint64_t(1) << (i & 63);
                size_t w = (size_t)k * words + (size_t)(i >> 6);
                if (t[i] != '-')
                    care[w] |= bit;
                if (t[i] == '1')
                    value[w] |= bit;
            }
        }
    }
    bool conflict(int a, int b) const {
        const std::uint64_t *ca = &care[(size_t)a * words], *cb = &care[(size_t)b * words];
        const std::uint64_t *va = &value[(size_t)a * words], *vb = &value[(size_t)b * words];
        for (int w = 0; w < words; w++)
            if ((va[w] ^ vb[w]) & ca[w] & cb[w])
                return true;
        return false;
    }
};

} // namespace

void build_incompatibility() {
    // A set holds at most SET_MAX_ELEMENTS elements; past that the word
    // count no longer fits its header and every set operation would go wrong.
    if (num_states > SET_MAX_ELEMENTS)
        util_fail("incompat.cpp", "too many states for the incompatibility graph");
    incompat_graph = sf_new(num_states, num_states);
    for (int k = 0; k < num_states; k++)
        set_clear(sf_set(incompat_graph, k), num_states);
    incompat_graph->count = num_states;

    packed_cubes inputs, outputs;
    inputs.build(kiss_num_inputs, &fsm_row::input_text);
    outputs.build(kiss_num_outputs, &fsm_row::output_text);
    // The rows of each state that specify some output bit (no other row can
    // conflict), and the rows leading into each state.
    std::vector<std::vector<int>> rows_of((size_t)num_states), rows_into((size_t)num_states);
    for (int k = 0; k < fsm_row_count; k++) {
        if (!output_unspecified(fsm_rows[k].output_text))
            rows_of[fsm_rows[k].present_index - 1].push_back(k);
        rows_into[fsm_rows[k].next_index - 1].push_back(k);
    }

    // Pairs marked and not yet followed, as bits (the row of the greater
    // state holds the smaller one), so they never take more room than the
    // graph; the states whose rows hold such bits wait on a stack.
    set_family_t *fresh = sf_new(num_states, num_states);
    for (int k = 0; k < num_states; k++)
        set_clear(sf_set(fresh, k), num_states);
    fresh->count = num_states;
    std::vector<int> waiting;
    std::vector<char> queued((size_t)num_states);
    auto mark = [&](int a, int b) {
        set_insert(sf_set(incompat_graph, a), b);
        set_insert(sf_set(incompat_graph, b), a);
        int hi = a > b ? a : b;
        set_insert(sf_set(fresh, hi), a > b ? b : a);
        if (!queued[hi]) {
            queued[hi] = 1;
            waiting.push_back(hi);
        }
    };

    // Direct conflicts: two distinct rows whose inputs meet and whose
    // outputs, both specified somewhere, contradict. Marks do not depend on
    // one another, so the pairs are taken state pair by state pair and a
    // marked pair is not looked at again.
    for (int p = 0; p < num_states; p++) {
        for (int q = 0; q <= p; q++) {
            const std::vector<int> &rp = rows_of[p], &rq = rows_of[q];
            bool found = false;
            for (size_t x = 0; x < rp.size() && !found; x++) {
                size_t end = p == q ? x : rq.size();
                for (size_t y = 0; y < end && !found; y++)
                    found = !inputs.conflict(rp[x], rq[y]) && outputs.conflict(rp[x], rq[y]);
            }
            if (found)
                mark(p, q);
        }
    }

    // Propagation through next states, to the fixed point that repeated
    // passes over all row pairs reach: two distinct rows whose inputs meet
    // and whose next states are incompatible make their present states
    // incompatible. Each newly marked pair is followed once, through the rows
    // leading into its two states: a row pair is looked at once, or twice
    // when both rows lead into the same state, over the whole fixed point.
    std::vector<int> present((size_t)fsm_row_count);
    for (int k = 0; k < fsm_row_count; k++)
        present[k] = fsm_rows[k].present_index - 1;
    set_t taken = set_new(num_states);
    int words = set_words(num_states);
    while (!waiting.empty()) {
        int a = waiting.back();
        waiting.pop_back();
        queued[a] = 0;
        set_copy(taken, sf_set(fresh, a));
        set_clear(sf_set(fresh, a), num_states);
        for (int w = 0; w < words; w++) {
            for (util_word_t bits = taken[1 + w]; bits != 0; bits &= bits - 1) {
                int b = w * 32 + set_bit_position(bits);
                for (int i : rows_into[a]) {
                    const util_word_t *row_p = sf_set(incompat_graph, present[i]);
                    for (int j : rows_into[b]) {
                        int q = present[j];
                        if (!set_member(row_p, q) && i != j && !inputs.conflict(i, j))
                            mark(present[i], q);
                    }
                }
            }
        }
    }
    set_free(taken);
    sf_free(fresh);
}

namespace {

// The sort of the fast colouring, on 1-based parallel arrays; its order among
// equal keys decides the colouring, so it is kept as it is.
struct degree_sort {
    int *key;
    int *state;

    void swap(int a, int b) {
        std::swap(key[a], key[b]);
        std::swap(state[a], state[b]);
    }
    int pivot(int i, int j) {
        int f = key[i];
        for (int m = i + 1; m <= j; m++) {
            if (key[m] > f)
                return m;
            if (key[m] < f)
                return i;
        }
        return 0;
    }
    int partition(int i, int j, int v) {
        int l = i, r = j;
        do {
            swap(l, r);
            while (key[l] < v)
                l++;
            while (key[r] >= v)
                r--;
        } while (l <= r);
        return l;
    }
    void sort(int i, int j) {
        int p = pivot(i, j);
        if (p == 0)
            return;
        int k = partition(i, j, key[p]);
        sort(i, k - 1);
        sort(k, j);
    }
};

int *new_ints(int n) {
    int *a = (int *)std::calloc((size_t)n, sizeof(int));
    if (a == nullptr)
        statemin_no_memory();
    return a;
}

} // namespace

void color_fast() {
    int n = num_states;
    degree_sort s{new_ints(n + 1), new_ints(n + 1)};
    for (int k = 1; k <= n; k++) {
        s.state[k] = k;
        s.key[k] = set_count(sf_set(incompat_graph, k - 1));
    }
    s.sort(1, n);

    std::free(state_colour);
    state_colour = new_ints(n);
    // seen[c] == t when colour c is carried by a neighbour of the state
    // coloured in round t
    int *seen = new_ints(n + 2);
    state_colour[s.state[n] - 1] = 1;
    int count = 1;
    for (int pos = n - 1; pos >= 1; pos--) {
        int st = s.state[pos] - 1;
        const util_word_t *row = sf_set(incompat_graph, st);
        int words = set_words(n);
        for (int w = 0; w < words; w++) {
            for (util_word_t bits = row[1 + w]; bits != 0; bits &= bits - 1) {
                int t = w * 32 + set_bit_position(bits);
                if (state_colour[t] != 0)
                    seen[state_colour[t]] = pos;
            }
        }
        int colour = 1;
        while (colour <= count && seen[colour] == pos)
            colour++;
        if (colour > count)
            count = colour;
        state_colour[st] = colour;
    }
    num_colours = count;
    std::free(seen);
    std::free(s.key);
    std::free(s.state);
}
