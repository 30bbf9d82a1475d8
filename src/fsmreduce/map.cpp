// State mapping: rows of the reduced machine per chosen class and disjoint
// cube, the choice among candidate next classes, row merging, the optional
// shrinking of the chosen classes, and the KISS writer.
#include "fsmreduce/fsmreduce.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace {

// Position of a state among the lone states, or -1. In the reduced machine such a state is
// numbered after the chosen classes, as cover size plus this position.
int lone_index(int state) {
    const std::vector<int> &lone = fsm2_run.lone_states;
    for (size_t j = 0; j < lone.size(); j++)
        if (lone[j] == state)
            return (int)j;
    return -1;
}

// Takes a position in the cover, not an index into primes; the cover entry supplies that index.
bool chosen_contains(int pos, int state) {
    fsm2_run_t &r = fsm2_run;
    const std::vector<int> &s = r.primes[r.cover[pos]].states;
    return std::find(s.begin(), s.end(), state) != s.end();
}

// class_flow over a class given by its membership flags.
int flow(const disjoint_cube &d, const std::vector<char> &member, std::string &out,
         std::vector<int> &next) {
    fsm2_run_t &r = fsm2_run;
    out.assign(r.n_outputs, '-');
    next.clear();
    bool found = false;
    for (int e : d.refs) {
        const fsm2_edge &t = r.edges[e];
        // The sign of from is tested before it indexes the membership flags.
        if (t.from < 0 || !member[t.from])
            continue;
        found = true;
        for (int i = 0; i < r.n_outputs; i++)
            if (t.output[i] != '-')
                out[i] = t.output[i];
        if (!t.any_next && std::find(next.begin(), next.end(), t.to) == next.end())
            next.push_back(t.to);
    }
    // Separates two cases without next states: -1 means no member has a row under this cube, 0
    // means rows exist but leave the next state open.
    return found ? (int)next.size() : -1;
}

// The reduced machine's rows are counted in an int and each is held in
// memory until written.
const int kMaxRows = 1 << 24;

// Every paired state must lie in a chosen class.
void cover_all_states() {
    fsm2_run_t &r = fsm2_run;
    std::vector<char> held(r.n_states, 0);
    for (int t : r.cover)
        for (int s : r.primes[t].states)
            held[s] = 1;
    bool added = false;
    for (int s = 0; s < r.n_states; s++) {
        if (held[s] || !r.states[s].paired)
            continue;
        int k = -1;
        for (int j = 0; j < (int)r.primes.size() && k < 0; j++)
            if (std::find(r.primes[j].states.begin(), r.primes[j].states.end(), s) !=
                r.primes[j].states.end())
                k = j;
        // No prime holds the state, so it gets a class of its own. The implied sets are computed
        // at once because close_cover runs after this on the same list.
        if (k < 0) {
            fsm2_class c;
            c.states = {s};
            r.primes.push_back(c);
            implied_sets_of(r.primes, (int)r.primes.size() - 1);
            k = (int)r.primes.size() - 1;
        }
        r.cover.push_back(k);
        // The added class may hold further uncovered states; marking them avoids adding a class
        // for those as well.
        for (int x : r.primes[k].states)
            held[x] = 1;
        added = true;
    }
    if (added) {
        std::vector<int> sorted = r.cover;
        std::sort(sorted.begin(), sorted.end());
        save_cover(sorted);
    }
}

// Covering comes first, since a class added there can bring implied sets that close_cover has to
// deal with.
void repair_cover() {
    cover_all_states();
    close_cover(fsm2_run.primes);
}

// The 0/1 positions of a cube text as words, so that most pairs of cubes
// that do not meet are told apart in a few operations.
struct packed_cube {
    // A care bit marks a '0' or '1', a value bit marks a '1', so value is a subset of care.
    // Position i sits in word i / 64 at bit i % 64.
    std::vector<uint64_t> care, value;
};

// The text must have at least width characters. For "1-0" care becomes 5 (bits 0 and 2) and value
// 1 (bit 0).
packed_cube pack(const std::string &text, int width) {
    packed_cube p;
    p.care.assign((width + 63) / 64, 0);
    p.value.assign(p.care.size(), 0);
    for (int i = 0; i < width; i++) {
        uint64_t bit = 1ULL << (i & 63);
        if (text[i] == '0' || text[i] == '1')
            p.care[i >> 6] |= bit;
        if (text[i] == '1')
            p.value[i >> 6] |= bit;
    }
    return p;
}

// False only when the cubes hold '0' against '1' somewhere.
bool may_meet(const packed_cube &a, const packed_cube &b) {
    // A bit survives where both cubes care and their values differ: "1-0" against "0--" gives 5 &
    // 1 & (1 ^ 0) = 1, so they cannot meet. Both cubes must be packed with the same width.
    for (size_t w = 0; w < a.care.size(); w++)
        if (a.care[w] & b.care[w] & (a.value[w] ^ b.value[w]))
            return false;
    return true;
}

// Scores of the candidates, kept dense; only the entries touched since the
// last reset are cleared.
struct scores_t {
    // Indexed by reduced state number. In a go the scores from rows of the same class or lone
    // state, in b those from rows elsewhere whose inputs overlap.
    std::vector<double> a, b;
    // May list a candidate more than once; clearing it twice does no harm.
    std::vector<int> touched;
    void size(int n) {
        a.assign(n, 0.0);
        b.assign(n, 0.0);
        touched.clear();
    }
    void add_a(int c, double w) {
        touched.push_back(c);
        a[c] += w;
    }
    void add_b(int c, double w) {
        touched.push_back(c);
        b[c] += w;
    }
    void reset() {
        for (int c : touched)
            a[c] = b[c] = 0;
        touched.clear();
    }
};

// The first score of a row sums, over the rows of its class after the
// class's first row, a weight per candidate of each. The weight is 1, or the
// '1's the two rows share in input and output: per candidate, the count of
// such rows and how many of them hold '1' at each position give every such
// sum without a pass over the class. A row that is decided leaves the tally
// of the candidates it gave up.
struct class_tally {
    int width = 0; // inputs and outputs
    // Maps a candidate to its index k in count; its position counts occupy ones[k * width] up to
    // the next multiple of width, inputs before outputs.
    std::unordered_map<int, size_t> slot;
    std::vector<long long> count, ones;

    // Adds a row to a candidate's tally with sign 1 or takes it out with -1. Removal must see the
    // same input and output as the addition did, so rows may not be merged while the tally is in
    // use.
    void change(const fsm2_row &p, int c, int sign) {
        auto [at, fresh] = slot.emplace(c, count.size());
        if (fresh) {
            count.push_back(0);
            ones.resize(ones.size() + width, 0);
        }
        size_t k = at->second;
        count[k] += sign;
        long long *o = &ones[k * width];
        int ni = (int)p.input.size();
        for (int i = 0; i < ni; i++)
            o[i] += sign * (p.input[i] == '1');
        for (int i = 0; i < width - ni; i++)
            o[ni + i] += sign * (p.output[i] == '1');
    }
    // For m above 2 this is a dot product: with input "1-1", output "1" and ones {2, 0, 1, 1} the
    // score is 2 + 1 + 1 = 4, the same as counting shared '1's row by row.
    double score(const fsm2_row &row, int c, int m) const {
        auto at = slot.find(c);
        if (at == slot.end())
            return 0;
        if (m <= 2)
            return (double)count[at->second];
        const long long *o = &ones[at->second * width];
        int ni = (int)row.input.size();
        long long sum = 0;
        for (int i = 0; i < ni; i++)
            if (row.input[i] == '1')
                sum += o[i];
        for (int i = 0; i < width - ni; i++)
            if (row.output[i] == '1')
                sum += o[ni + i];
        return (double)sum;
    }
};

// Scores candidate next states for rows with a choice. start must run after the rows and candidate
// lists are built; then, for each class row, score_row comes before decided, so later rows see the
// choices already made.
struct map_scorer {
    int m = 0;
    std::vector<class_tally> tally; // per cover position
    std::vector<packed_cube> cube_bits, lone_bits;
    std::vector<int> lone_edges; // the transitions of the lone states, in order
    int meeting_cube = -1;
    std::vector<int> meeting;
    std::vector<double> weight;

    void start(int heuristic) {
        fsm2_run_t &r = fsm2_run;
        m = heuristic;
        int ni = r.n_inputs;
        tally.assign(r.class_rows.size(), class_tally());
        for (size_t t = 0; t < r.class_rows.size(); t++) {
            tally[t].width = ni + r.n_outputs;
            const std::vector<int> &list = r.class_rows[t];
            // Starts at 1 because the class's first row is not tallied; decided makes the same
            // exception.
            for (size_t i = 1; i < list.size(); i++) {
                const fsm2_row &p = r.map_rows[list[i]];
                if (!p.any_next)
                    for (int c : p.choices)
                        tally[t].change(p, c, 1);
            }
        }
        cube_bits.clear();
        for (const disjoint_cube &d : r.disjoint_inputs)
            cube_bits.push_back(pack(d.key, ni));
        lone_edges.clear();
        lone_bits.clear();
        // lone_bits[k] belongs to lone_edges[k]. score_lone walks the lone states and their
        // transitions in this same order and depends on it.
        for (int s : r.lone_states)
            for (int e : r.states[s].transitions) {
                lone_edges.push_back(e);
                lone_bits.push_back(pack(r.edges[e].input, ni));
            }
        meeting_cube = -1;
    }

    // A row was decided: it no longer stands for the candidates it lost.
    void decided(const fsm2_row &row, const std::vector<int> &lost) {
        fsm2_run_t &r = fsm2_run;
        const std::vector<int> &list = r.class_rows[row.class_pos];
        // The first row is recognized by its address, so the caller has to pass a reference into
        // map_rows and not a copy. Subtracting a row that was not added would push the counts
        // below their true value.
        if (row.any_next || list.empty() || &r.map_rows[list[0]] == &row)
            return;
        for (int c : lost)
            tally[row.class_pos].change(row, c, -1);
    }

    // The lone-state transitions that meet the cube, with the weights of
    // the intersections; the rows of a cube come one after the other.
    void meet_lone(int cube) {
        fsm2_run_t &r = fsm2_run;
        // map_rows is filled cube by cube, so consecutive rows share this result and the scan over
        // the lone transitions runs once per cube.
        if (meeting_cube == cube)
            return;
        meeting_cube = cube;
        meeting.clear();
        weight.clear();
        const std::string &key = r.disjoint_inputs[cube].key;
        for (size_t k = 0; k < lone_edges.size(); k++) {
            // A cheap rejection; cubes that pass still get their weight computed, and a zero
            // weight drops them.
            if (!may_meet(cube_bits[cube], lone_bits[k]))
                continue;
            long long w = cube_intersect_weight(key, r.edges[lone_edges[k]].input, r.n_inputs);
            if (w != 0) {
                meeting.push_back((int)k);
                weight.push_back((double)w);
            }
        }
    }

    // Fills a from the row's class and b from rows under the same cube and from lone transitions
    // that meet it. Rows decided earlier have one candidate left, so they support just the winner,
    // while undecided ones support each of their candidates.
    void score_row(const fsm2_row &row, scores_t &sc) {
        fsm2_run_t &r = fsm2_run;
        int ni = r.n_inputs, no = r.n_outputs;
        const disjoint_cube &d = r.disjoint_inputs[row.cube];
        for (int c : row.choices)
            sc.add_a(c, tally[row.class_pos].score(row, c, m));
        // For the key "1--0" the weight is 1 with m = 1, 4 with m = 2 and 3 above that, by the two
        // forms of dash_weight.
        double a = m == 1 ? 1.0 : m == 2 ? dash_weight(d.key, 0) : dash_weight(d.key, 1);
        for (int qi : d.rows) {
            const fsm2_row &q = r.map_rows[qi];
            if (q.any_next)
                continue;
            double extra = m > 2 ? count_equal_char(row.output, q.output, no, '1') : 0;
            for (int c : q.choices)
                sc.add_b(c, a + extra);
        }
        meet_lone(row.cube);
        for (size_t x = 0; x < meeting.size(); x++) {
            int e = lone_edges[meeting[x]];
            const fsm2_edge &t = r.edges[e];
            const lone_choice &lc = r.lone_choices[e];
            if (t.any_next || lc.choices.empty())
                continue;
            // With m = 2 the intersection weight stands as it is; 1 replaces it for m = 1, and
            // shared '1' outputs plus shared input dashes replace it for larger m.
            double w = weight[x];
            if (m == 1)
                w = 1;
            else if (m > 2)
                w = count_equal_char(row.output, t.output, no, '1') +
                    count_equal_char(d.key, t.input, ni, '-');
            for (int c : lc.choices)
                sc.add_b(c, w);
        }
    }

    // The counterpart of score_row for a lone state's transition. Here a is summed directly over
    // the state's own transitions, so there is no tally to keep up to date after a decision.
    void score_lone(int state, const fsm2_edge &t, scores_t &sc) {
        fsm2_run_t &r = fsm2_run;
        int ni = r.n_inputs, no = r.n_outputs;
        for (int e : r.states[state].transitions) {
            const fsm2_edge &p = r.edges[e];
            if (p.any_next)
                continue;
            double w = m <= 2 ? 1.0
                              : (double)(count_equal_char(t.input, p.input, ni, '1') +
                                         count_equal_char(t.output, p.output, no, '1'));
            for (int c : r.lone_choices[e].choices)
                sc.add_a(c, w);
        }
        packed_cube tb = pack(t.input, ni);
        size_t k = 0;
        for (int other : r.lone_states) {
            for (int e : r.states[other].transitions) {
                // The counter advances before the checks that skip a transition; otherwise the
                // bits would fall out of step with the edges.
                const packed_cube &pb = lone_bits[k++];
                if (other == state)
                    continue;
                const fsm2_edge &p = r.edges[e];
                if (p.any_next || !may_meet(tb, pb))
                    continue;
                double w = (double)cube_intersect_weight(t.input, p.input, ni);
                if (w == 0)
                    continue;
                if (m == 1)
                    w = 1;
                else if (m > 2)
                    w = count_equal_char(t.input, p.input, ni, '-') +
                        count_equal_char(t.output, p.output, no, '1');
                for (int c : r.lone_choices[e].choices)
                    sc.add_b(c, w);
            }
        }
        // A lone transition keeps its original input, which can overlap several disjoint cubes, so
        // the cubes are searched here, whereas a class row knows its one cube.
        for (size_t di = 0; di < r.disjoint_inputs.size(); di++) {
            if (!may_meet(cube_bits[di], tb))
                continue;
            const disjoint_cube &d = r.disjoint_inputs[di];
            double w = (double)cube_intersect_weight(d.key, t.input, ni);
            if (w == 0)
                continue;
            double amount = m == 1 ? 1.0 : m > 2 ? count_equal_char(d.key, t.input, ni, '-') : w;
            for (int qi : d.rows) {
                const fsm2_row &q = r.map_rows[qi];
                if (q.any_next)
                    continue;
                double extra = m > 2 ? count_equal_char(t.output, q.output, no, '1') : 0;
                for (int c : q.choices)
                    sc.add_b(c, amount + extra);
            }
        }
    }
};

// Runs on over all decisions, class rows and lone transitions alike, for the mapping quality at
// the end of phase_map.
struct choice_totals {
    double total = 0, largest = 0;
};

// Returns the winning candidate and adds the scores to the totals. The list must not be empty.
// Comparisons are strict, so among equal sums the earliest candidate wins.
int pick(const std::vector<int> &choices, int m, const scores_t &sc, choice_totals &tot) {
    if (m == 4) {
        int x = choices[0], y = choices[0];
        for (int c : choices) {
            if (sc.a[c] > sc.a[x])
                x = c;
            if (sc.b[c] > sc.b[y])
                y = c;
            double prod = sc.a[c] * sc.b[c];
            tot.total += prod;
            if (prod > tot.largest)
                tot.largest = prod;
        }
        // With m = 4 the leader by a meets the leader by b, and the larger product decides, a tie
        // going to the latter. Scores (3, 1) and (2, 2) give products 3 and 4, so the second is
        // returned.
        if (x != y && sc.a[y] * sc.b[y] >= sc.a[x] * sc.b[x])
            return y;
        return x;
    }
    int best = choices[0];
    for (int c : choices) {
        double sum = sc.a[c] + sc.b[c];
        if (sum > sc.a[best] + sc.b[best])
            best = c;
        tot.total += sum;
        if (sum > tot.largest)
            tot.largest = sum;
    }
    return best;
}

// True when the cubes differ in a single position, '0' against '1', which is left in at. "0-1" and
// "0-0" give at = 2. Equal cubes, a second difference or a dash against a digit give false.
bool one_binary_difference(const std::string &a, const std::string &b, int width, int &at) {
    at = -1;
    for (int i = 0; i < width; i++) {
        if (a[i] == b[i])
            continue;
        if (at >= 0)
            return false;
        int d = (unsigned char)a[i] - (unsigned char)b[i];
        if (!((a[i] == '0' || a[i] == '1') && (d == 1 || d == -1)))
            return false;
        at = i;
    }
    return at >= 0;
}

int chosen_next(const fsm2_row &row) {
    return row.any_next ? -1 : row.choices[0];
}

// Joins rows of one class whose inputs differ in one bit and whose next state and outputs agree.
// The next states must be decided beforehand, as just the first candidate is compared. Rows "00",
// "01" and "1-" can thus collapse through "0-" to "--".
void merge_class_rows() {
    fsm2_run_t &r = fsm2_run;
    std::string combined;
    for (std::vector<int> &list : r.class_rows) {
        for (size_t qi = 0; qi < list.size(); qi++) {
            for (size_t si = 0; si < list.size();) {
                if (si == qi) {
                    si++;
                    continue;
                }
                // These references point into map_rows, so erasing from the index list leaves them
                // valid.
                fsm2_row &q = r.map_rows[list[qi]];
                fsm2_row &s = r.map_rows[list[si]];
                int at;
                // Rows without a next state merge only with each other.
                if (chosen_next(q) != chosen_next(s) ||
                    merge_outputs(q.output, s.output, combined) ||
                    !one_binary_difference(q.input, s.input, r.n_inputs, at)) {
                    si++;
                    continue;
                }
                q.input = s.input;
                q.input[at] = '-';
                q.output = combined;
                // The absorbed row stays in its cube's row list; a count of 2 is the mark by which
                // fsm_write_kiss skips it. Decided rows have 0 or 1 there.
                s.n_choices = 2;
                list.erase(list.begin() + si);
                // Erasing an earlier entry moves row q one place down, and qi has to follow it.
                if (si < qi)
                    qi--;
                r.n_products--;
                // The widened input may now pair with rows that were turned down before, so the
                // scan starts over.
                si = 0;
            }
        }
    }
}

} // namespace

// Turns the prime's state list into flags for flow, whose result it returns: the number of next
// states, or -1 without a matching row.
int class_flow(disjoint_cube &d, int prime, std::string &out, std::vector<int> &next) {
    std::vector<char> member(fsm2_run.n_states, 0);
    for (int s : fsm2_run.primes[prime].states)
        member[s] = 1;
    return flow(d, member, out, next);
}

// Flag 0 doubles per dash, giving the number of input vectors in the cube; another flag gives 1
// plus the number of dashes. A double holds powers of two far beyond the integer range.
double dash_weight(const std::string &cube, int flag) {
    double v = 1;
    for (char c : cube)
        if (c == '-')
            v = flag == 0 ? v * 2 : v + 1;
    return v;
}

int count_equal_char(const std::string &a, const std::string &b, int width, char c) {
    int n = 0;
    for (int i = 0; i < width; i++)
        if (a[i] == c && b[i] == c)
            n++;
    return n;
}

// Returns 1 on a '0' against '1' conflict, in which case combined is half done and must be
// ignored. Otherwise dashes are filled from the other side: "1-0" with "10-" becomes "100".
int merge_outputs(const std::string &a, const std::string &b, std::string &combined) {
    combined = a;
    for (size_t i = 0; i < a.size(); i++) {
        if ((a[i] == '0' && b[i] == '1') || (a[i] == '1' && b[i] == '0'))
            return 1;
        if (a[i] != b[i] && a[i] == '-')
            combined[i] = b[i];
    }
    return 0;
}

// Drops states from chosen classes where another chosen class also holds them, changing the primes
// in place. mult counts the chosen classes per state. Passes repeat while something was removed,
// so they end; running forward and then backward gives both ends of the cover a turn at being
// shrunk first.
void shrink_cover() {
    fsm2_run_t &r = fsm2_run;
    int ncov = (int)r.cover.size();
    std::vector<int> mult(r.n_states, 0);
    for (int t : r.cover)
        for (int s : r.primes[t].states)
            mult[s]++;
    auto lies_in = [&](const std::vector<int> &X, int pos) {
        return class_contains(X, r.primes[r.cover[pos]]) != 0;
    };
    auto run_passes = [&](bool reverse) {
        bool shrunk = true;
        while (shrunk) {
            shrunk = false;
            for (int step = 0; step < ncov; step++) {
                int t = reverse ? ncov - 1 - step : step;
                fsm2_class &c = r.primes[r.cover[t]];
                // States this class may not lose: those in an implied set of another chosen class
                // that no third class, nor that other class itself, contains.
                std::vector<char> needed(r.n_states, 0);
                for (int u = 0; u < ncov; u++) {
                    if (u == t)
                        continue;
                    for (const std::vector<int> &X : r.primes[r.cover[u]].implied) {
                        if (!lies_in(X, t))
                            continue;
                        bool elsewhere = false;
                        for (int v = 0; v < ncov && !elsewhere; v++)
                            if (v != t && lies_in(X, v))
                                elsewhere = true;
                        if (!elsewhere)
                            for (int s : X)
                                needed[s] = 1;
                    }
                }
                std::vector<int> removed;
                for (size_t i = 0; i < c.states.size();) {
                    int s = c.states[i];
                    if (mult[s] != 1 && !needed[s]) {
                        removed.push_back(s);
                        // The last state is swapped into the gap, so i stays put to test it. The
                        // order of the states changes.
                        c.states[i] = c.states.back();
                        c.states.pop_back();
                    } else {
                        i++;
                    }
                }
                if (removed.empty())
                    continue;
                std::vector<std::vector<int>> before = c.implied;
                implied_sets_of(r.primes, r.cover[t]);
                bool stands = true;
                // Fewer states give different implied sets, so they are checked again. Each must
                // lie in some other chosen class; one held by the shrunk class alone counts as not
                // held and undoes the removal.
                for (const std::vector<int> &X : r.primes[r.cover[t]].implied) {
                    bool held = false;
                    for (int v = 0; v < ncov && !held; v++)
                        if (v != t && lies_in(X, v))
                            held = true;
                    if (!held) {
                        stands = false;
                        break;
                    }
                }
                fsm2_class &cc = r.primes[r.cover[t]];
                if (stands) {
                    // The counts drop only once the removal stands; a rejected one leaves them
                    // matching the restored class.
                    for (int s : removed)
                        mult[s]--;
                    r.n_shrinked_states += (int)removed.size();
                    shrunk = true;
                } else {
                    cc.implied = before;
                    cc.states.insert(cc.states.end(), removed.begin(), removed.end());
                }
            }
        }
    };
    run_passes(false);
    run_passes(true);
}

// Builds the rows of the reduced machine, settles one next state per row, optionally merges rows
// and writes the result. The cover must be final before rows are built, because next states are
// stored as cover positions.
void phase_map() {
    fsm2_run_t &r = fsm2_run;
    // The reduced machine must realize the input: every paired state in a
    // chosen class, and every implied set of a chosen class inside one.
    repair_cover();
    r.n_shrinked_states = 0;
    if (r.shrink_cover) {
        shrink_cover();
        // Shrinking has altered the chosen classes, so covering and closure are established again.
        repair_cover();
    }
    r.n_alternatives = r.n_alternative_products = 0;
    int ncov = (int)r.cover.size();
    r.class_rows.assign(ncov, {});
    r.map_rows.clear();
    r.lone_choices.assign(r.edges.size(), lone_choice());
    r.n_products = 0;

    // Numbers 0 to ncov - 1 are the chosen classes, and ncov + j is lone state j.
    r.n_reduced_states = ncov + (int)r.lone_states.size();
    // Per state, the chosen classes that hold it, and each class as a mask.
    std::vector<state_mask> chosen_masks;
    std::vector<std::vector<int>> holders(r.n_states);
    for (int t = 0; t < ncov; t++) {
        chosen_masks.push_back(mask_of(r.primes[r.cover[t]].states));
        for (int s : r.primes[r.cover[t]].states)
            holders[s].push_back(t);
    }
    auto holds = [&](int t, int s) {
        const state_mask &m = chosen_masks[t];
        // The mask may be shorter than the state range; a word past its end means the state is
        // absent.
        return (size_t)(s / 64) < m.size() && ((m[s / 64] >> (s % 64)) & 1);
    };
    // The chosen classes holding all of the states, in cover order.
    auto classes_holding = [&](const std::vector<int> &states, std::vector<int> &out) {
        out.clear();
        // Starting from the state with the fewest holders keeps the candidate list short. The
        // state list must not be empty, which holds because callers pass it only when a next state
        // exists.
        const std::vector<int> *fewest = &holders[states[0]];
        for (int s : states)
            if (holders[s].size() < fewest->size())
                fewest = &holders[s];
        for (int u : *fewest) {
            bool all = true;
            for (size_t i = 0; all && i < states.size(); i++)
                all = holds(u, states[i]);
            if (all)
                out.push_back(u);
        }
    };

    // A class's flow under every cube comes from its members' references
    // alone, without a pass over the references of all states.
    const std::vector<std::vector<std::pair<int, int>>> &refs_of = r.state_refs;
    struct flow_row {
        int t, b;
        std::string out;
        std::vector<int> next;
    };
    std::vector<std::vector<flow_row>> by_cube(r.disjoint_inputs.size());
    std::vector<std::pair<int, int>> mine;
    size_t n_rows = 0;
    for (int t = 0; t < ncov; t++) {
        mine.clear();
        for (int s : r.primes[r.cover[t]].states)
            mine.insert(mine.end(), refs_of[s].begin(), refs_of[s].end());
        // The pairs hold a cube index and a position in that cube's refs. Sorting brings the rows
        // of a cube together and keeps them in reference order.
        std::sort(mine.begin(), mine.end());
        for (size_t i = 0; i < mine.size();) {
            int di = mine[i].first;
            const disjoint_cube &d = r.disjoint_inputs[di];
            flow_row f{t, 0, std::string(r.n_outputs, '-'), {}};
            for (; i < mine.size() && mine[i].first == di; i++) {
                const fsm2_edge &e = r.edges[d.refs[mine[i].second]];
                for (int o = 0; o < r.n_outputs; o++)
                    if (e.output[o] != '-')
                        f.out[o] = e.output[o];
                if (!e.any_next && std::find(f.next.begin(), f.next.end(), e.to) == f.next.end())
                    f.next.push_back(e.to);
            }
            f.b = (int)f.next.size();
            // Counted before the row is stored, so the limit stops the run before memory use goes
            // further.
            if (++n_rows > (size_t)kMaxRows)
                fsmreduce_panic("r_out: more than " + std::to_string(kMaxRows) +
                                " rows in the reduced machine");
            by_cube[di].push_back(std::move(f));
        }
    }

    for (size_t di = 0; di < r.disjoint_inputs.size(); di++) {
        disjoint_cube &d = r.disjoint_inputs[di];
        d.rows.clear();
        for (flow_row &f : by_cube[di]) {
            fsm2_row row;
            row.input = d.key;
            row.output = std::move(f.out);
            row.class_pos = f.t;
            row.cube = (int)di;
            if (f.b == 0) {
                row.any_next = 1;
            } else {
                classes_holding(f.next, row.choices);
                // No chosen class holds the next states, so the target has to be a lone state; if
                // the first one is not, there is nothing to map to.
                if (row.choices.empty()) {
                    int j = lone_index(f.next[0]);
                    if (j < 0)
                        fsmreduce_panic("Mapping");
                    row.choices.push_back(ncov + j);
                }
            }
            row.n_choices = (int)row.choices.size();
            r.n_products++;
            int index = (int)r.map_rows.size();
            // Rows are appended in cube order, which the cached lookup in meet_lone relies on. The
            // same index is entered for the cube and for the class.
            r.map_rows.push_back(std::move(row));
            d.rows.push_back(index);
            r.class_rows[f.t].push_back(index);
        }
        // Swapping with an empty vector releases the storage at once, so the two forms of the rows
        // are not both held in full.
        std::vector<flow_row>().swap(by_cube[di]);
    }
    std::vector<int> lone_pos(r.n_states, -1);
    for (size_t j = 0; j < r.lone_states.size(); j++)
        lone_pos[r.lone_states[j]] = (int)j;
    for (int s : r.lone_states) {
        for (int e : r.states[s].transitions) {
            // Counted before the open next state is tested, since such a transition is written out
            // as well.
            r.n_products++;
            const fsm2_edge &t = r.edges[e];
            lone_choice &lc = r.lone_choices[e];
            if (t.any_next)
                continue;
            lc.choices = holders[t.to];
            if (lc.choices.empty()) {
                int j = lone_pos[t.to];
                if (j < 0)
                    fsmreduce_panic("map incomp");
                lc.choices.push_back(ncov + j);
            }
            lc.n_choices = (int)lc.choices.size();
        }
    }

    int m = r.map_heuristic;
    scores_t sc;
    sc.size(r.n_reduced_states);
    choice_totals tot;
    map_scorer scorer;
    if (m != 0)
        scorer.start(m);
    // Iterates by reference: the scorer compares addresses, and the decision is written back into
    // the row. With heuristic 0 the first candidate in cover order is taken.
    for (fsm2_row &row : r.map_rows) {
        if (row.choices.size() <= 1)
            continue;
        r.n_alternatives++;
        r.n_alternative_products += (int)row.choices.size();
        int winner = row.choices[0];
        if (m != 0) {
            scorer.score_row(row, sc);
            winner = pick(row.choices, m, sc, tot);
            // Without clearing, this row's scores would leak into the next decision.
            sc.reset();
            std::vector<int> lost;
            for (int c : row.choices)
                if (c != winner)
                    lost.push_back(c);
            scorer.decided(row, lost);
        }
        row.choices = {winner};
        row.n_choices = 1;
    }
    // The class rows are settled by now, so they lend their weight to their winners alone.
    for (int s : r.lone_states) {
        for (int e : r.states[s].transitions) {
            lone_choice &lc = r.lone_choices[e];
            if (lc.choices.size() <= 1)
                continue;
            r.n_alternatives++;
            r.n_alternative_products += (int)lc.choices.size();
            int winner = lc.choices[0];
            if (m != 0) {
                scorer.score_lone(s, r.edges[e], sc);
                winner = pick(lc.choices, m, sc, tot);
                sc.reset();
            }
            lc.choices = {winner};
            lc.n_choices = 1;
        }
    }
    // The best score relative to the average one. Scores 3, 1, 2, 2 give 3 * 4 / 8 = 1.5, and
    // equal scores give 1. When nothing was scored the division is skipped.
    if (tot.total != 0)
        r.mapping_quality = (float)(tot.largest * (double)r.n_alternative_products / tot.total);

    if (r.merge_rows)
        merge_class_rows();
    fsm_write_kiss();
}

// Writes rows cube by cube and then the lone states' transitions with their original inputs.
// Merging lowers n_products for each row it marks, which keeps the ".p" count equal to the rows
// printed.
void fsm_write_kiss() {
    fsm2_run_t &r = fsm2_run;
    int ncov = (int)r.cover.size();
    FILE *fp = open_output();
    std::fprintf(fp, "# FSM Reduction and mapping\n");
    std::fprintf(fp, ".i %d\n", r.n_inputs);
    std::fprintf(fp, ".o %d\n", r.n_outputs);
    std::fprintf(fp, ".p %d\n", r.n_products);
    std::fprintf(fp, ".s %d\n", r.n_reduced_states);
    if (r.reset_given) {
        // ".r" may follow the rows: the state it names, not state 0.
        int reset = r.reset_state >= 0 ? r.reset_state : 0;
        // The first chosen class holding the reset state becomes the reset; failing that, the
        // state must be a lone one.
        int at = -1;
        for (int u = 0; u < ncov && at < 0; u++)
            if (chosen_contains(u, reset))
                at = u;
        if (at < 0) {
            int j = lone_index(reset);
            if (j < 0)
                fsmreduce_panic("reset");
            at = ncov + j;
        }
        std::fprintf(fp, ".r S%d\n", at);
    }
    for (const disjoint_cube &d : r.disjoint_inputs) {
        for (int qi : d.rows) {
            const fsm2_row &q = r.map_rows[qi];
            if (q.n_choices >= 2)
                continue;
            // An open next state is printed as '*'; such a row has no candidates, so choices[0]
            // must not be read.
            if (q.any_next)
                std::fprintf(fp, "%s S%d * %s\n", q.input.c_str(), q.class_pos, q.output.c_str());
            else
                std::fprintf(fp, "%s S%d S%d %s\n", q.input.c_str(), q.class_pos, q.choices[0],
                             q.output.c_str());
        }
    }
    for (size_t j = 0; j < r.lone_states.size(); j++) {
        for (int e : r.states[r.lone_states[j]].transitions) {
            const fsm2_edge &t = r.edges[e];
            const lone_choice &lc = r.lone_choices[e];
            if (lc.n_choices >= 2)
                continue;
            if (t.any_next)
                std::fprintf(fp, "%s S%d * %s\n", t.input.c_str(), ncov + (int)j, t.output.c_str());
            else
                std::fprintf(fp, "%s S%d S%d %s\n", t.input.c_str(), ncov + (int)j, lc.choices[0],
                             t.output.c_str());
        }
    }
    std::fprintf(fp, ".e\n");
    close_output(fp);
}
