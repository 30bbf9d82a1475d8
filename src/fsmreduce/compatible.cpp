// Compatible pairs: the self-check of every state, the pair chart and the
// propagation of incompatibility through implied pairs.
#include "fsmreduce/fsmreduce.h"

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

int pair_position(int i, int k) {
    if (i > k) {
        int t = i;
        i = k;
        k = t;
    }
    long n = fsm2_run.n_states;
    return (int)((n - i - 2) * (n - i - 1) / 2 + (n - 1 - k));
}

int pair_compatible(int i, int k) {
    return (fsm2_run.pairs[pair_position(i, k)].status & (PAIR_IMPLIES | PAIR_COMPATIBLE)) != 0;
}

static const char *state_name(int s) {
    return s < 0 ? "*" : fsm2_run.states[s].name.c_str();
}

int compare_state_pair(int a, int b, std::vector<int> &implied_stack) {
    fsm2_run_t &r = fsm2_run;
    const std::vector<int> &ta = r.states[a].transitions;
    const std::vector<int> &tb = r.states[b].transitions;
    bool implied = false;
    for (size_t x = 0; x < ta.size(); x++) {
        const fsm2_edge &t = r.edges[ta[x]];
        for (size_t y = a == b ? x + 1 : 0; y < tb.size(); y++) {
            const fsm2_edge &u = r.edges[tb[y]];
            if (cube_intersect_weight(t.input, u.input, r.n_inputs) == 0)
                continue;
            if (cube_intersect_weight(t.output, u.output, r.n_outputs) == 0) {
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
    std::vector<int> stack;
    for (int s = 0; s < n; s++)
        compare_state_pair(s, s, stack);

    long total = n > 1 ? (long)n * (n - 1) / 2 : 0;
    if (total > 0x7fffffffL)
        fsmreduce_panic("ALLOC in init_stack");
    r.pairs.assign(total, fsm2_pair());
    for (int i = n - 2; i >= 0; i--) {
        for (int k = n - 1; k > i; k--) {
            fsm2_pair &p = r.pairs[pair_position(i, k)];
            stack.clear();
            p.status = PAIR_IMPLIES;
            int result = compare_state_pair(i, k, stack);
            if (result == PAIR_IMPLIES)
                p.implied = stack;
            else if (result != PAIR_COMPATIBLE && result != PAIR_INCOMPATIBLE)
                fsmreduce_panic("Coding Error");
            p.status = result;
        }
    }

    int count = 0;
    bool changed = true;
    while (changed) {
        changed = false;
        count = 0;
        for (long pos = 0; pos < total; pos++) {
            fsm2_pair &p = r.pairs[pos];
            if (p.status == PAIR_IMPLIES) {
                for (size_t j = p.implied.size(); j-- > 0;) {
                    if (r.pairs[p.implied[j]].status == PAIR_INCOMPATIBLE) {
                        p.status = PAIR_INCOMPATIBLE;
                        p.implied.clear();
                        p.implied.shrink_to_fit();
                        changed = true;
                        break;
                    }
                }
            }
            if (p.status == PAIR_IMPLIES || p.status == PAIR_COMPATIBLE)
                count++;
        }
    }
    r.n_compatible_pairs = count;

    int running = 0;
    for (int i = n - 2; i >= 0; i--) {
        for (int k = n - 1; k > i; k--) {
            fsm2_pair &p = r.pairs[pair_position(i, k)];
            if (!(p.status & (PAIR_IMPLIES | PAIR_COMPATIBLE)))
                continue;
            r.states[i].paired = 1;
            r.states[k].paired = 1;
            if (r.verbose > 10)
                std::fprintf(stderr, "Compatible pair %d : %s %s : %x\n", running++,
                             r.states[i].name.c_str(), r.states[k].name.c_str(), p.status);
        }
    }

    if (r.n_compatible_pairs == 0) {
        copy_input_to_output();
        if (r.verbose != 0)
            std::fprintf(stderr, "No compatible states\n");
        fsmreduce_exit(0);
    }
}
