// Code assignment: random codes, group-based embedding and annealing over the
// weighted code distance.
#include "kudu/kudu.h"

#include <algorithm>
#include <bit>
#include <ctime>
#include <limits>

namespace {

void place(encoding_type &t, int symbol, long code) {
    t.symbols[symbol].code = code;
    t.codes[code].used = true;
    t.codes[code].symbol = symbol;
}

void clear_codes(encoding_type &t) {
    for (kudu_code &c : t.codes) {
        c.used = false;
        c.symbol = -1;
    }
    for (kudu_symbol &s : t.symbols)
        s.code = -1;
}

// Weighted code distance of symbol x, placed at code c, to every symbol
// (itself at its own code included).
kudu_weight_t distance_sum(const encode_context &m, int x, long c) {
    int length = m.type->code_length;
    const kudu_weight_t *bits = &m.bit_weight[(size_t)x * length];
    kudu_weight_t all = m.weight[(size_t)x], d = 0;
    for (int k = 0; k < length; k++)
        d += (c >> k) & 1 ? all - bits[k] : bits[k];
    return d;
}

void build_bit_weights(encode_context &m) {
    const encoding_type &t = *m.type;
    int n = t.n_symbols, length = t.code_length;
    m.bit_weight.assign((size_t)length * n, 0);
    m.weight.assign((size_t)n, 0);
    m.self_weight.assign((size_t)n, 0);
    for (int x = 0; x < n; x++) {
        m.self_weight[(size_t)x] = type_weight(t, x, x);
        const kudu_weight_t *w = &t.weights[(size_t)x * n];
        kudu_weight_t *bits = &m.bit_weight[(size_t)x * length];
        kudu_weight_t all = 0;
        for (int j = 0; j < n; j++) {
            if (w[j] == 0)
                continue;
            all += w[j];
            for (unsigned long c = (unsigned long)t.symbols[j].code; c != 0; c &= c - 1)
                bits[std::countr_zero(c)] += w[j];
        }
        m.weight[(size_t)x] = all;
    }
}

// Enters the last move, which stands, into the bit weights: each symbol's
// weight to the moved symbols, on every code bit that changed.
void commit_move(encode_context &m) {
    m.pending = false;
    const encoding_type &t = *m.type;
    int n = t.n_symbols, length = t.code_length;
    // The symbol going to b gains each changed bit that b has; the one going to
    // a loses it. sign[i] is +1 or -1 for the i-th changed bit `bit[i]`.
    int bit[64], sign[64], changed = 0;
    for (unsigned long d = (unsigned long)(m.a ^ m.b); d != 0; d &= d - 1, changed++) {
        bit[changed] = std::countr_zero(d);
        sign[changed] = (m.b >> bit[changed]) & 1 ? 1 : -1;
    }
    const kudu_weight_t *wa = m.moved_ab >= 0 ? &t.weights[(size_t)m.moved_ab * n] : nullptr;
    const kudu_weight_t *wb = m.moved_ba >= 0 ? &t.weights[(size_t)m.moved_ba * n] : nullptr;
    kudu_weight_t *bits = m.bit_weight.data();
    for (int x = 0; x < n; x++, bits += length) {
        kudu_weight_t w = (wa ? wa[x] : 0) - (wb ? wb[x] : 0);
        if (w == 0)
            continue;
        for (int i = 0; i < changed; i++)
            bits[bit[i]] += sign[i] * w;
    }
}

// Change of the cost when symbol s leaves code `from` for code `to`, the other
// symbols staying where they are.
kudu_weight_t move_delta(const encode_context &m, int s, long from, long to) {
    kudu_weight_t self = m.self_weight[(size_t)s] * std::popcount((unsigned long)(from ^ to));
    return distance_sum(m, s, to) - distance_sum(m, s, from) - self;
}

// Exchange of the symbols on codes a and b: their mutual distance stays.
kudu_weight_t swap_delta(const encode_context &m, long a, long b) {
    const encoding_type &t = *m.type;
    int s = t.codes[a].symbol, u = t.codes[b].symbol;
    kudu_weight_t d = std::popcount((unsigned long)(a ^ b));
    return move_delta(m, s, a, b) + move_delta(m, u, b, a) + 2 * type_weight(t, s, u) * d;
}

void move_symbol(encoding_type &t, long from, long to) {
    int s = t.codes[from].symbol;
    t.codes[from].used = false;
    t.codes[from].symbol = -1;
    place(t, s, to);
}

void swap_symbols(encoding_type &t, long a, long b) {
    int s = t.codes[a].symbol, u = t.codes[b].symbol;
    place(t, s, b);
    place(t, u, a);
}

} // namespace

kudu_weight_t type_cost(const encoding_type &t) {
    kudu_weight_t cost = 0;
    for (int i = 0; i < t.n_symbols; i++)
        for (int j = i + 1; j < t.n_symbols; j++)
            cost += (kudu_weight_t)(type_distance(t, t.symbols[i].code, t.symbols[j].code) - 1) *
                    type_weight(t, i, j);
    return cost;
}

int encode_cost(void *data, double *cost) {
    *cost = (double)((encode_context *)data)->cost;
    return 1;
}

int encode_generate_move(void *data, int move_mode) {
    encode_context &m = *(encode_context *)data;
    encoding_type &t = *m.type;
    long n = t.n_codes;
    int length = t.code_length;
    long a, b;
    do {
        a = random_int(0, n - 1);
        if (move_mode == 2)
            b = random_int(0, n - 1);
        else
            b = a ^ (1L << (length - 1 - random_int(0, length - 1)));
    } while (a == b || (!t.codes[a].used && !t.codes[b].used));
    if (m.pending)
        commit_move(m);
    else if (m.bit_weight.size() != (size_t)t.code_length * t.n_symbols)
        build_bit_weights(m);
    m.a = a;
    m.b = b;
    m.cost_before = m.cost;
    m.moved_ab = t.codes[a].symbol;
    m.moved_ba = t.codes[b].symbol;
    if (t.codes[a].used && t.codes[b].used) {
        m.kind = 2;
        m.cost += swap_delta(m, a, b);
        swap_symbols(t, a, b);
    } else if (t.codes[a].used) {
        m.kind = 1;
        m.cost += move_delta(m, m.moved_ab, a, b);
        move_symbol(t, a, b);
    } else {
        m.kind = 0;
        m.cost += move_delta(m, m.moved_ba, b, a);
        move_symbol(t, b, a);
    }
    m.pending = true;
    return 1;
}

int encode_keep_state(void *) {
    return 1;
}

int encode_undo_move(void *data) {
    encode_context &m = *(encode_context *)data;
    encoding_type &t = *m.type;
    if (m.kind == 2)
        swap_symbols(t, m.a, m.b);
    else if (m.kind == 1)
        move_symbol(t, m.b, m.a);
    else
        move_symbol(t, m.a, m.b);
    m.cost = m.cost_before;
    m.pending = false;
    return 1;
}

void encode_type(encoding_type &t) {
    // Without a symbol, or with a single code, no move exists and the move
    // generator would search for one forever.
    if (t.n_symbols == 0 || t.n_codes < 2)
        return;
    encode_context m;
    m.type = &t;
    m.cost = type_cost(t);
    anneal(encode_cost, encode_generate_move, encode_keep_state, encode_undo_move, &m, stderr, 1.0,
           10.0, 1000.0, 100000.0, t.n_symbols - 1);
}

void encode_symbols() {
    for (encoding_type &t : kudu_run.types)
        if (t.input_weighted || t.output_weighted)
            encode_type(t);
}

void random_encoding() {
    if (kudu_run.dynamic_random)
        kudu_seed_random((unsigned long)std::time(nullptr));
    for (encoding_type &t : kudu_run.types) {
        // The readers never let a type hold more symbols than codes, so a free
        // code is always found.
        clear_codes(t);
        for (int s = 0; s < t.n_symbols; s++) {
            long c;
            do
                c = kudu_random() % t.n_codes;
            while (t.codes[c].used);
            place(t, s, c);
        }
    }
}

void group_embedding() {
    for (encoding_type &t : kudu_run.types) {
        clear_codes(t);
        int n = t.n_symbols;
        std::vector<bool> placed((size_t)n, false);
        std::vector<int> order;
        std::vector<kudu_weight_t> pull((size_t)n, 0); // weight to the placed symbols
        for (int step = 0; step < n; step++) {
            int next = -1;
            for (int s = 0; s < n; s++)
                if (!placed[s] && (next < 0 || pull[s] > pull[next]))
                    next = s;
            long best = -1;
            kudu_weight_t best_cost = std::numeric_limits<kudu_weight_t>::max();
            for (long c = 0; c < t.n_codes; c++) {
                if (t.codes[c].used)
                    continue;
                kudu_weight_t cost = 0;
                for (int j : order)
                    cost += (kudu_weight_t)(type_distance(t, c, t.symbols[j].code) - 1) *
                            type_weight(t, next, j);
                if (cost < best_cost) {
                    best_cost = cost;
                    best = c;
                }
            }
            place(t, next, best);
            placed[next] = true;
            order.push_back(next);
            for (int s = 0; s < n; s++)
                pull[s] += type_weight(t, s, next);
        }
    }
}
