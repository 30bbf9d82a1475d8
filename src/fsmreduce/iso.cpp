// Isomorphic states: groups of states with the same compatible partners,
// their expansion into the classes, and the iso closure.
#include "fsmreduce/fsmreduce.h"

namespace {

// The meaning of count shifts: phase_iso first stores the number of compatible partners, then the
// group size for a representative and 0 for a state without a group. The test therefore holds only
// for unmerged representatives, and stops holding once iso_close zeroes the count.
bool is_group_rep(int s) {
    const fsm2_iso &g = fsm2_run.iso[s];
    return !g.merged && g.count > 0;
}

} // namespace

// Partner lists are built in ascending order, so comparing two vectors compares two sets. A state
// is left out of its own list, hence two states with equal lists cannot be partners of each other,
// and one class has room for just one member of a group.
void phase_iso() {
    fsm2_run_t &r = fsm2_run;
    int n = r.n_states;
    r.iso.assign(n, fsm2_iso());
    for (int i = 0; i < n; i++) {
        fsm2_iso &g = r.iso[i];
        for (int j = 0; j < n; j++)
            if (j != i && pair_compatible(i, j))
                g.members.push_back(j);
        g.count = (int)g.members.size();
    }
    for (int i = 0; i < n; i++) {
        fsm2_iso &g = r.iso[i];
        if (g.merged || g.count == 0)
            continue;
        std::vector<int> group;
        for (int k = i + 1; k < n; k++) {
            fsm2_iso &h = r.iso[k];
            if (h.merged || h.count != g.count || h.members != g.members)
                continue;
            h.merged = 1;
            h.representative = i;
            group.push_back(k);
        }
        if (group.empty()) {
            g.count = 0;
        } else {
            // The representative goes last, which iso_expand and iso_close rely on. If states 1, 4
            // and 6 share their partners, state 1 ends with members {4, 6, 1} and count 3.
            group.push_back(i);
            g.members = group;
            g.count = (int)group.size();
        }
    }
    r.n_iso_states = 0;
    for (int i = 0; i < n; i++)
        if (is_group_rep(i))
            r.n_iso_states += r.iso[i].count;
}

// Replaces representatives by their group members in every combination, counting through them like
// an odometer. Groups of 2 and 3 members in one class give 6 combinations, of which 5 are new. The
// bound n0 is taken beforehand so that appended classes are not expanded again.
void iso_expand() {
    fsm2_run_t &r = fsm2_run;
    int n0 = (int)r.classes.size();
    for (int ci = 0; ci < n0; ci++) {
        std::vector<int> positions;
        for (int p = 0; p < r.classes[ci].count(); p++)
            if (is_group_rep(r.classes[ci].states[p]))
                positions.push_back(p);
        if (positions.empty())
            continue;
        // A copy, because add_class grows r.classes and would leave a reference dangling.
        const fsm2_class base = r.classes[ci];
        std::vector<size_t> at(positions.size(), 0);
        for (;;) {
            fsm2_class c = base;
            for (size_t q = 0; q < positions.size(); q++) {
                int rep = base.states[positions[q]];
                c.states[positions[q]] = r.iso[rep].members[at[q]];
            }
            add_class(c);
            // The first position runs fastest.
            size_t q = 0;
            while (q < positions.size()) {
                int rep = base.states[positions[q]];
                if (++at[q] < r.iso[rep].members.size())
                    break;
                at[q] = 0;
                q++;
            }
            if (q == positions.size())
                break;
        }
        // The last combination is the class itself.
        r.classes.pop_back();
    }
}

// Adds copies of a few well-placed classes until the non-representative members of the groups are
// placed; remaining counts those still missing. Candidates are the n0 original classes, preferred
// by representatives held, then by summed group size, then by fewer implied sets.
void iso_close() {
    fsm2_run_t &r = fsm2_run;
    int n0 = (int)r.classes.size();
    int remaining = 0;
    for (int s = 0; s < r.n_states; s++)
        if (is_group_rep(s))
            remaining += r.iso[s].count - 1;
    while (remaining > 0) {
        int best = -1, best_reps = 0, best_sum = 0;
        for (int ci = 0; ci < n0; ci++) {
            const fsm2_class &c = r.classes[ci];
            int reps = 0, sum = 0;
            for (int s : c.states)
                if (is_group_rep(s)) {
                    reps++;
                    sum += r.iso[s].count;
                }
            bool better;
            if (best < 0 || reps != best_reps) {
                better = best < 0 || reps > best_reps;
            } else if (sum != best_sum) {
                better = sum > best_sum;
            } else {
                const fsm2_class &b = r.classes[best];
                if (c.n_implied() != b.n_implied())
                    better = c.n_implied() < b.n_implied();
                else if (c.n_implied() != 0)
                    better = c.count() < b.count();
                else
                    better = c.count() > b.count();
            }
            if (better) {
                best = ci;
                best_reps = reps;
                best_sum = sum;
            }
        }
        if (best < 0 || best_reps == 0) // every group placed already
            break;
        const fsm2_class picked = r.classes[best];
        int g = 0;
        for (int s : picked.states)
            if (is_group_rep(s) && r.iso[s].count > g)
                g = r.iso[s].count;
        // The largest group needs g - 1 copies, since the picked class already holds the
        // representative. Smaller groups wrap round: with sizes 4 and 2, the second group supplies
        // members 0, 1, 0 over three copies, and remaining falls by 3 + 1.
        for (int i = 0; i <= g - 2; i++) {
            fsm2_class c = picked;
            for (int p = 0; p < c.count(); p++) {
                int rep = picked.states[p];
                if (!is_group_rep(rep))
                    continue;
                int size = r.iso[rep].count;
                if (i < size - 1) {
                    c.states[p] = r.iso[rep].members[i];
                    remaining--;
                } else {
                    c.states[p] = r.iso[rep].members[i % size];
                }
            }
            add_class(c);
            implied_sets_of(r.classes, (int)r.classes.size() - 1);
        }
        // Zeroing the counts takes these groups out of later rounds, so each round retires at
        // least one group and the loop ends.
        for (int s : picked.states)
            if (is_group_rep(s))
                r.iso[s].count = 0;
    }
    max_close();
}

// Looks for implied sets that no class contains and adds a class for each where it can. The outer
// bound is read afresh on each turn, so the implied sets of added classes are examined too.
void max_close() {
    fsm2_run_t &r = fsm2_run;
    for (fsm2_iso &g : r.iso)
        g.substitute = -1;
    std::vector<char> from_fallback(r.classes.size(), 0);
    for (int ci = 0; ci < (int)r.classes.size(); ci++) {
        for (int xi = 0; xi < r.classes[ci].n_implied(); xi++) {
            const std::vector<int> X = r.classes[ci].implied[xi];
            bool held = false;
            for (const fsm2_class &c : r.classes)
                if (class_contains(X, c)) {
                    held = true;
                    break;
                }
            if (held)
                continue;
            std::vector<int> reps;
            // Each state of X is noted at its representative, an unmerged state at itself. With 4
            // merged into 1, X = {4, 7} matches class {1, 7, 9} and yields the copy {4, 7, 9}.
            for (int m : X) {
                int rep = r.iso[m].merged ? r.iso[m].representative : m;
                r.iso[rep].substitute = m;
                reps.push_back(rep);
            }
            int best = -1;
            for (int k = 0; k < (int)r.classes.size(); k++) {
                int with = 0;
                for (int s : r.classes[k].states)
                    if (!r.iso[s].merged && r.iso[s].substitute >= 0)
                        with++;
                if (with != (int)X.size())
                    continue;
                if (best < 0 || r.classes[k].n_implied() < r.classes[best].n_implied())
                    best = k;
            }
            bool fallback = best < 0;
            // A copy made by the fallback that still misses a set would only
            // be copied again and again.
            if (fallback && from_fallback[ci]) {
                // Marks left behind would be counted as matches for the next implied set.
                for (int rep : reps)
                    r.iso[rep].substitute = -1;
                continue;
            }
            fsm2_class c = r.classes[fallback ? 0 : best];
            for (int &s : c.states) {
                if (!r.iso[s].merged && r.iso[s].substitute >= 0) {
                    int sub = r.iso[s].substitute;
                    r.iso[s].substitute = -1;
                    s = sub;
                }
            }
            for (int rep : reps)
                r.iso[rep].substitute = -1;
            add_class(c);
            // Keeps from_fallback in step with r.classes, one entry per added class.
            from_fallback.push_back(fallback ? 1 : 0);
            implied_sets_of(r.classes, (int)r.classes.size() - 1);
        }
    }
}
