// Compatible pairs: the self-check of every state, the pair chart and the
// propagation of incompatibility through implied pairs.
#include "fsmreduce/fsmreduce.h"

#include <algorithm>
#include <cstdint>
#include <utility>

long long cube_intersect_weight(const std::string &a, const std::string &b, int width) {
    int dashes = 0;
    for (int i = 0; i < width; i++) {
        int d = (unsigned char)a[i] - (unsigned char)b[i];
        if (d == 1 || d == -1)
            return 0;
        if (a[i] == '-' && b[i] == '-')
            dashes++;
    }
    return 1LL << (dashes < 62 ? dashes : 62);
}

long pair_position(int i, int k) {
    if (i > k) {
        int t = i;
        i = k;
        k = t;
    }
    long n = fsm2_run.n_states;
    return (n - i - 2) * (n - i - 1) / 2 + (n - 1 - k);
}

int pair_compatible(int i, int k) {
    return (fsm2_run.pairs[pair_position(i, k)].status & (PAIR_IMPLIES | PAIR_COMPATIBLE)) != 0;
}

static const char *state_name(int s) {
    return s < 0 ? "*" : fsm2_run.states[s].name.c_str();
}

namespace {

// The cubes of the transitions as words of specified positions and of '1's,
// so that whether two cubes meet takes a few operations. Cubes with other
// characters than '0', '1' and '-' are compared as text.
struct packed_edges {
    int in_words = 0, out_words = 0;
    std::vector<uint64_t> bits; // per edge: input care, value; output care, value
    std::vector<char> plain;

    static void pack(const std::string &text, int width, uint64_t *care, uint64_t *value,
                     bool &ok) {
        for (int i = 0; i < width; i++) {
            uint64_t bit = 1ULL << (i & 63);
            char c = text[i];
            if (c == '0' || c == '1')
                care[i >> 6] |= bit;
            if (c == '1')
                value[i >> 6] |= bit;
            if (c != '0' && c != '1' && c != '-')
                ok = false;
        }
    }
    void build() {
        fsm2_run_t &r = fsm2_run;
        in_words = (r.n_inputs + 63) / 64;
        out_words = (r.n_outputs + 63) / 64;
        size_t stride = 2 * (size_t)(in_words + out_words);
        bits.assign(r.edges.size() * stride, 0);
        plain.assign(r.edges.size(), 1);
        for (size_t e = 0; e < r.edges.size(); e++) {
            uint64_t *b = &bits[e * stride];
            bool ok = true;
            pack(r.edges[e].input, r.n_inputs, b, b + in_words, ok);
            pack(r.edges[e].output, r.n_outputs, b + 2 * in_words, b + 2 * in_words + out_words,
                 ok);
            plain[e] = ok;
        }
        build_quick();
    }
    static bool meet(const uint64_t *a, const uint64_t *b, int words) {
        for (int w = 0; w < words; w++)
            if (a[w] & b[w] & (a[words + w] ^ b[words + w]))
                return false;
        return true;
    }
    // The transitions of every state one after the other, for machines
    // whose cubes fit in a word: the pair loop then runs over memory in order.
    struct quick_edge {
        uint64_t in_care, in_value, out_care, out_value;
        int to; // -1 when unspecified
    };
    bool narrow = false;
    std::vector<quick_edge> quick;
    std::vector<size_t> quick_begin; // per state, and one past the last
    std::vector<char> quick_plain;   // per state: every cube of its transitions plain

    void build_quick() {
        fsm2_run_t &r = fsm2_run;
        narrow = in_words <= 1 && out_words <= 1;
        quick.clear();
        quick_begin.assign(1, 0);
        quick_plain.assign(r.n_states, 1);
        if (!narrow)
            return;
        for (int s = 0; s < r.n_states; s++) {
            for (int e : r.states[s].transitions) {
                const uint64_t *b = at(e);
                uint64_t ic = in_words ? b[0] : 0, iv = in_words ? b[1] : 0;
                uint64_t oc = out_words ? b[2 * in_words] : 0;
                uint64_t ov = out_words ? b[2 * in_words + 1] : 0;
                quick.push_back({ic, iv, oc, ov, r.edges[e].any_next ? -1 : r.edges[e].to});
                if (!plain[e])
                    quick_plain[s] = 0;
            }
            quick_begin.push_back(quick.size());
        }
    }

    const uint64_t *at(int e) const { return &bits[(size_t)e * 2 * (in_words + out_words)]; }
    bool inputs_meet(int e, int f) const {
        if (!plain[e] || !plain[f]) {
            fsm2_run_t &r = fsm2_run;
            return cube_intersect_weight(r.edges[e].input, r.edges[f].input, r.n_inputs) != 0;
        }
        return meet(at(e), at(f), in_words);
    }
    bool outputs_meet(int e, int f) const {
        if (!plain[e] || !plain[f]) {
            fsm2_run_t &r = fsm2_run;
            return cube_intersect_weight(r.edges[e].output, r.edges[f].output, r.n_outputs) != 0;
        }
        return meet(at(e) + 2 * in_words, at(f) + 2 * in_words, out_words);
    }
};

packed_edges packed;

} // namespace

int compare_state_pair(int a, int b, std::vector<long> &implied_stack) {
    fsm2_run_t &r = fsm2_run;
    if (packed.plain.size() != r.edges.size()) // phase_compatible builds it for the run
        packed.build();
    bool implied = false;
    if (a != b && packed.narrow && (size_t)std::max(a, b) + 1 < packed.quick_begin.size() &&
        packed.quick_plain[a] && packed.quick_plain[b]) {
        const packed_edges::quick_edge *qa = &packed.quick[packed.quick_begin[a]];
        const packed_edges::quick_edge *qa_end = &packed.quick[0] + packed.quick_begin[a + 1];
        const packed_edges::quick_edge *qb = &packed.quick[0] + packed.quick_begin[b];
        const packed_edges::quick_edge *qb_end = &packed.quick[0] + packed.quick_begin[b + 1];
        for (const packed_edges::quick_edge *t = qa; t != qa_end; ++t) {
            for (const packed_edges::quick_edge *u = qb; u != qb_end; ++u) {
                if (t->in_care & u->in_care & (t->in_value ^ u->in_value))
                    continue;
                if (t->out_care & u->out_care & (t->out_value ^ u->out_value))
                    return PAIR_INCOMPATIBLE;
                if (t->to >= 0 && u->to >= 0 && t->to != u->to) {
                    implied_stack.push_back(pair_position(t->to, u->to));
                    implied = true;
                }
            }
        }
        return implied ? PAIR_IMPLIES : PAIR_COMPATIBLE;
    }
    const std::vector<int> &ta = r.states[a].transitions;
    const std::vector<int> &tb = r.states[b].transitions;
    for (size_t x = 0; x < ta.size(); x++) {
        const fsm2_edge &t = r.edges[ta[x]];
        for (size_t y = a == b ? x + 1 : 0; y < tb.size(); y++) {
            if (!packed.inputs_meet(ta[x], tb[y]))
                continue;
            const fsm2_edge &u = r.edges[tb[y]];
            if (!packed.outputs_meet(ta[x], tb[y])) {
                if (a == b)
                    fsmreduce_panic("Conflict Input intersection");
                return PAIR_INCOMPATIBLE;
            }
            if (a == b) {
                // An unspecified next state is refined by the specified one.
                bool next_differs = !t.any_next && !u.any_next && t.to != u.to;
                if (next_differs || t.output != u.output) {
                    std::fprintf(stderr, "### Input Intersection %s\n", r.states[a].name.c_str());
                    std::fprintf(stderr, "state %s %s\n", state_name(t.to), state_name(u.to));
                    fsmreduce_panic("Invalid specification");
                }
                continue;
            }
            if (!t.any_next && !u.any_next && t.to != u.to) {
                implied_stack.push_back(pair_position(t.to, u.to));
                implied = true;
            }
        }
    }
    return implied ? PAIR_IMPLIES : PAIR_COMPATIBLE;
}

void phase_compatible() {
    fsm2_run_t &r = fsm2_run;
    int n = r.n_states;
    packed.build();
    std::vector<long> stack;
    for (int s = 0; s < n; s++)
        compare_state_pair(s, s, stack);

    // The chart is quadratic in the states: one byte per pair.
    long total = n > 1 ? (long)n * (n - 1) / 2 : 0;
    if (total > 0x7fffffffL)
        fsmreduce_panic("ALLOC in init_stack: " + std::to_string(n) + " states give " +
                        std::to_string(total) + " state pairs, more than the chart can hold");
    r.allocating = "the chart of " + std::to_string(total) + " state pairs of " +
                   std::to_string(n) + " states";
    r.pairs.assign(total, fsm2_pair());
    r.allocating.clear();

    // The implied pairs of the entries of status 1, in chart order, and the
    // same links the other way round (implied pair, entry), by implied pair.
    std::vector<uint32_t> owner;  // entry of each list
    std::vector<size_t> begin{0}; // list k is implied[begin[k] .. begin[k + 1])
    std::vector<uint32_t> implied;
    for (int i = n - 2; i >= 0; i--) {
        for (int k = n - 1; k > i; k--) {
            long pos = pair_position(i, k);
            stack.clear();
            int result = compare_state_pair(i, k, stack);
            if (result == PAIR_IMPLIES) {
                owner.push_back((uint32_t)pos);
                for (long q : stack)
                    implied.push_back((uint32_t)q);
                begin.push_back(implied.size());
            } else if (result != PAIR_COMPATIBLE && result != PAIR_INCOMPATIBLE) {
                fsmreduce_panic("Coding Error");
            }
            r.pairs[pos].status = (unsigned char)result;
        }
    }

    // An entry becomes incompatible once one of its implied pairs is, until
    // nothing changes; the pairs left compatible do not depend on the order
    // in which this happens, so each entry made incompatible is followed
    // once back to the entries that imply it.
    std::vector<std::pair<uint32_t, uint32_t>> back; // (implied pair, list)
    back.reserve(implied.size());
    for (size_t k = 0; k + 1 < begin.size(); k++)
        for (size_t j = begin[k]; j < begin[k + 1]; j++)
            back.emplace_back(implied[j], (uint32_t)k);
    std::sort(back.begin(), back.end());
    std::vector<uint32_t> work;
    for (size_t k = 0; k + 1 < begin.size(); k++)
        for (size_t j = begin[k]; j < begin[k + 1]; j++)
            if (r.pairs[implied[j]].status == PAIR_INCOMPATIBLE) {
                r.pairs[owner[k]].status = PAIR_INCOMPATIBLE;
                work.push_back(owner[k]);
                break;
            }
    while (!work.empty()) {
        uint32_t q = work.back();
        work.pop_back();
        auto at = std::lower_bound(back.begin(), back.end(), std::make_pair(q, (uint32_t)0));
        for (; at != back.end() && at->first == q; ++at) {
            uint32_t p = owner[at->second];
            if (r.pairs[p].status == PAIR_IMPLIES) {
                r.pairs[p].status = PAIR_INCOMPATIBLE;
                work.push_back(p);
            }
        }
    }
    std::vector<uint32_t>().swap(owner);
    std::vector<size_t>().swap(begin);
    std::vector<uint32_t>().swap(implied);
    std::vector<std::pair<uint32_t, uint32_t>>().swap(back);

    int count = 0;
    int running = 0;
    for (int i = n - 2; i >= 0; i--) {
        for (int k = n - 1; k > i; k--) {
            const fsm2_pair &p = r.pairs[pair_position(i, k)];
            if (!(p.status & (PAIR_IMPLIES | PAIR_COMPATIBLE)))
                continue;
            count++;
            r.states[i].paired = 1;
            r.states[k].paired = 1;
            if (r.verbose > 10)
                std::fprintf(stderr, "Compatible pair %d : %s %s : %x\n", running++,
                             r.states[i].name.c_str(), r.states[k].name.c_str(), p.status);
        }
    }
    r.n_compatible_pairs = count;

    if (r.n_compatible_pairs == 0) {
        copy_input_to_output();
        if (r.verbose != 0)
            std::fprintf(stderr, "No compatible states\n");
        fsmreduce_exit(0);
    }
}
