// Disjoint input cubes: the input cubes of the paired states are split into
// pairwise disjoint cubes, and the transitions are hung under each.
#include "fsmreduce/fsmreduce.h"

#include <algorithm>
#include <unordered_set>

namespace {

std::string projection(const std::string &cube, const std::vector<char> &active) {
    std::string key;
    for (size_t j = 0; j < cube.size(); j++)
        if (active[j])
            key += cube[j];
    return key;
}

void split(std::vector<std::string> &cubes, std::vector<char> &active) {
    fsm2_run_t &r = fsm2_run;
    // Cubes equal on every active position collapse into the first of them.
    {
        std::unordered_set<std::string> seen;
        std::vector<std::string> kept;
        for (std::string &c : cubes)
            if (seen.insert(projection(c, active)).second)
                kept.push_back(std::move(c));
        cubes.swap(kept);
    }
    int count = (int)cubes.size();
    if (count <= 1) {
        if (count == 1)
            r.disjoint_inputs.push_back(disjoint_cube{cubes[0], {}, {}});
        return;
    }
    int width = r.n_inputs;
    int best = -1, best_count = -1;
    for (int j = 0; j < width; j++) {
        if (!active[j])
            continue;
        int zeros = 0, ones = 0;
        for (const std::string &c : cubes) {
            zeros += c[j] == '0';
            ones += c[j] == '1';
        }
        if (zeros + ones == 0 || ones == count || zeros == count) {
            active[j] = 0;
            continue;
        }
        if (zeros + ones > best_count) {
            best_count = zeros + ones;
            best = j;
        }
    }
    if (best < 0) // distinct cubes that no binary position tells apart
        fsmreduce_panic("Non binary input specification");

    std::vector<char> child_active(active);
    child_active[best] = 0;
    std::vector<std::string> zero_half, one_half;
    for (std::string &c : cubes) {
        switch (c[best]) {
        case '0':
            zero_half.push_back(std::move(c));
            break;
        case '1':
            one_half.push_back(std::move(c));
            break;
        case '-': {
            std::string low = c;
            low[best] = '0';
            zero_half.push_back(std::move(low));
            c[best] = '1';
            one_half.push_back(std::move(c));
            break;
        }
        default:
            fsmreduce_panic("Non binary input specification");
        }
    }
    cubes.clear();
    {
        std::vector<char> a(child_active);
        split(zero_half, a);
    }
    split(one_half, child_active);
}

} // namespace

void phase_disjoint() {
    fsm2_run_t &r = fsm2_run;
    r.lone_states.clear();
    name_table *table = name_table_create(r.declared_rows);
    std::vector<std::string> working;
    for (int s = 0; s < r.n_states; s++) {
        if (!r.states[s].paired) {
            r.lone_states.push_back(s);
            continue;
        }
        for (int e : r.states[s].transitions)
            if (install(r.edges[e].input, table) != nullptr)
                working.push_back(r.edges[e].input);
    }
    delete table;
    r.n_inputs_before_disjoint = (int)working.size();

    r.disjoint_inputs.clear();
    std::vector<char> active(r.n_inputs, 1);
    split(working, active);

    if (r.verbose > 10)
        for (const disjoint_cube &d : r.disjoint_inputs)
            std::fprintf(stderr, "%s\n", d.key.c_str());
    r.n_disjoint_inputs = (int)r.disjoint_inputs.size();

    for (int s = 0; s < r.n_states; s++) {
        if (!r.states[s].paired)
            continue;
        for (int e : r.states[s].transitions)
            for (disjoint_cube &d : r.disjoint_inputs)
                if (cube_intersect_weight(r.edges[e].input, d.key, r.n_inputs) != 0)
                    d.refs.push_back(e);
    }
    // Each reference went to the front of its cube's list.
    for (disjoint_cube &d : r.disjoint_inputs)
        std::reverse(d.refs.begin(), d.refs.end());
}
