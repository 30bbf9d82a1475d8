// Bounds and covering: the choice of classes as a covering problem with
// closure rows, solved by the minimum-cover routine, and the closure repair.
#include "fsmreduce/fsmreduce.h"

#include "foundation/mincov.h"
#include "foundation/sparse.h"

#include <algorithm>
#include <cstdint>

namespace {

// Tags the implying class in a closure row: choosing that class creates the demand, while the
// untagged columns satisfy it.
void *const kClosureMark = (void *)(intptr_t)-1;

// The classes of a list that hold a set of states, found from the classes
// holding the set's least shared state and tested by mask.
struct holders_t {
    std::vector<std::vector<int>> of; // per state, the classes holding it
    std::vector<state_mask> masks;

    explicit holders_t(const std::vector<fsm2_class> &list) : of(fsm2_run.n_states) {
        for (int k = 0; k < (int)list.size(); k++) {
            masks.push_back(mask_of(list[k].states));
            for (int s : list[k].states) {
                // The table starts with one list per state of the run and grows if a class names a
                // higher state.
                if (s >= (int)of.size())
                    of.resize(s + 1);
                of[s].push_back(k);
            }
        }
    }
    // In list order; every class when the set is empty.
    void holding(const std::vector<int> &X, std::vector<int> &out) const {
        out.clear();
        if (X.empty()) {
            for (int k = 0; k < (int)masks.size(); k++)
                out.push_back(k);
            return;
        }
        // A class holding all of X appears in the list of each of its states, so scanning the
        // shortest list misses nothing. If state 2 is in classes 0, 3 and 7 and state 5 only in
        // class 3, the set {2, 5} needs just one mask test. Lists were filled by rising class
        // number, which keeps the result in column order.
        const std::vector<int> *fewest = nullptr;
        for (int s : X) {
            if (s >= (int)of.size()) // a state no class holds
                return;
            if (fewest == nullptr || of[s].size() < fewest->size())
                fewest = &of[s];
        }
        state_mask mx = mask_of(X);
        for (int k : *fewest)
            if (mask_subset(mx, masks[k]))
                out.push_back(k);
    }
};

// A closure row: the implying class with the closure mark, and the classes
// holding the set, inserted in column order (an insertion out of order
// walks the row).
void closure_row(sm_matrix *A, int row, int implying, const std::vector<int> &holding) {
    // With implying class 4 and holders 2 and 6, the row is built as 2, 4 (marked), 6.
    bool placed = false;
    for (int k : holding) {
        if (!placed && implying < k) {
            sm_insert(A, row, implying)->user_data = kClosureMark;
            placed = true;
        }
        // An implying class that holds the set itself meets its own demand, so its column is
        // entered once, without the mark.
        if (k == implying)
            placed = true;
        sm_insert(A, row, k)->user_data = nullptr;
    }
    // Reached when the implying class comes after every holder, or when there are no holders and
    // the row consists of the mark alone.
    if (!placed)
        sm_insert(A, row, implying)->user_data = kClosureMark;
}

// Checks that every set implied by a chosen class lies within some chosen class; an empty cover
// passes.
int closed_over(const std::vector<fsm2_class> &list, const std::vector<int> &cover) {
    for (int t : cover)
        for (const std::vector<int> &X : list[t].implied) {
            bool held = false;
            for (int u : cover)
                if (class_contains(X, list[u])) {
                    held = true;
                    break;
                }
            if (!held)
                return 0;
        }
    return 1;
}

// Solves the matrix heuristically and keeps the solution.
void solve(sm_matrix *A) {
    // This function takes over the matrix and frees it whether or not a solution is found. The
    // column numbers are copied out before the solution row is freed.
    sm_row *sol = mincov(A, nullptr, 2, 0);
    if (sol == nullptr) {
        std::fprintf(stderr, "Unfeasible Problem\n");
        fsm2_run.unfeasible = 1;
    } else {
        std::vector<int> columns;
        for (sm_element *e = sol->first; e != nullptr; e = e->right)
            columns.push_back(e->col);
        save_cover(columns);
        sm_row_free(sol);
    }
    sm_free(A);
    sm_cleanup();
}

// Selection sort, largest class first. Swapping may reorder classes of equal size: sizes 2a, 2b, 3
// become 3, 2b, 2a. Class numbers change, so column numbers taken before the sort no longer name
// the same classes.
void sort_by_size(std::vector<fsm2_class> &classes) {
    for (size_t i = 0; i < classes.size(); i++) {
        size_t best = i;
        for (size_t j = i + 1; j < classes.size(); j++)
            if (classes[j].count() > classes[best].count())
                best = j;
        if (best != i)
            std::swap(classes[i], classes[best]);
    }
}

} // namespace

void save_cover(const std::vector<int> &columns) {
    fsm2_run_t &r = fsm2_run;
    r.cover = columns;
    // Three chosen classes and two lone states make five reduced states.
    r.n_reduced_states = (int)r.cover.size() + (int)r.lone_states.size();
}

// Reads the cover as positions in classes, so it must follow a solve over that list, not over
// primes.
int cover_is_closed() {
    return closed_over(fsm2_run.classes, fsm2_run.cover);
}

void close_cover(std::vector<fsm2_class> &list) {
    fsm2_run_t &r = fsm2_run;
    std::vector<char> chosen(list.size(), 0);
    for (int t : r.cover)
        chosen[t] = 1;
    bool added = false;
    // The cover grows inside this loop and its size is read again each time, so the implied sets
    // of added classes are checked as well.
    for (size_t t = 0; t < r.cover.size(); t++) {
        for (size_t xi = 0; xi < list[r.cover[t]].implied.size(); xi++) {
            // A copy, because appending to the list below can move its elements and leave a
            // reference dangling.
            const std::vector<int> X = list[r.cover[t]].implied[xi];
            bool held = false;
            for (int u : r.cover)
                if (class_contains(X, list[u])) {
                    held = true;
                    break;
                }
            if (held)
                continue;
            int k = -1;
            // Classes already chosen have just failed the test, so only the others are tried, the
            // first match winning.
            for (int j = 0; j < (int)list.size(); j++)
                if (!chosen[j] && class_contains(X, list[j])) {
                    k = j;
                    break;
                }
            if (k < 0) {
                // The next states of compatible states are compatible, so
                // the set itself can serve as a class.
                fsm2_class c;
                c.states = X;
                list.push_back(c);
                // The new class needs its own implied sets before the outer loop reaches it.
                implied_sets_of(list, (int)list.size() - 1);
                chosen.push_back(0);
                k = (int)list.size() - 1;
            }
            chosen[k] = 1;
            r.cover.push_back(k);
            added = true;
        }
    }
    if (added) {
        // Sorting waits until the loop is over, since the loop walks the cover by position. Saving
        // also refreshes the reduced state count, which the direct appends leave unchanged.
        std::vector<int> sorted = r.cover;
        std::sort(sorted.begin(), sorted.end());
        save_cover(sorted);
    }
}

// Without closure, only the states have to be covered, giving the lower bound; with it, implied
// sets add rows and the cover is repaired, giving the upper bound. Sorting comes first because
// matrix columns are positions in the class list.
int cover_bound(int closure) {
    fsm2_run_t &r = fsm2_run;
    std::vector<fsm2_class> &classes = r.classes;
    if (closure)
        sort_by_size(classes);
    sm_matrix *A = sm_alloc();
    for (int c = 0; c < (int)classes.size(); c++)
        for (int s : classes[c].states)
            sm_insert(A, s, c)->user_data = nullptr;
    if (closure) {
        holders_t holders(classes);
        std::vector<int> holding;
        // Rows below n_states belong to states, so with 5 states the first implied set gets row 5.
        int row = r.n_states;
        for (int c = 0; c < (int)classes.size(); c++) {
            for (const std::vector<int> &X : classes[c].implied) {
                holders.holding(X, holding);
                closure_row(A, row, c, holding);
                row++;
            }
        }
    }
    solve(A);
    // The covering routine takes a closure row as met by any of its columns,
    // the class that implies the set included; a cover that is not closed
    // would leave next states without a class.
    if (closure)
        close_cover(classes);
    return (int)r.cover.size();
}

void phase_class_bound() {
    fsm2_run_t &r = fsm2_run;
    compute_all_implied();
    int mh = r.min_heuristic;
    bool bounds = false, straight_to_print = false;
    if (mh == 1) {
        bounds = true;
    } else if (mh == 2 || mh == 3) {
        // When there are iso states, heuristic 2 goes straight to printing after iso_close, while
        // 3 still computes the bounds. Without them, both compute the bounds.
        if (r.n_iso_states != 0) {
            iso_close();
            if (mh == 2)
                straight_to_print = true;
        }
        bounds = !straight_to_print;
    }
    if (bounds) {
        r.lower_bound = cover_bound(0);
        // Runs second so that the saved cover is the closed one, which both branches below depend
        // on.
        r.upper_bound = cover_bound(1);
        if (r.lower_bound == r.upper_bound) {
            // A closed cover that meets the lower bound cannot be improved. Copying the whole list
            // keeps the cover's positions valid for primes.
            r.primes = r.classes;
            skip_phase(5);
            skip_phase(6);
        } else {
            std::vector<fsm2_class> narrowed;
            for (int t : r.cover)
                narrowed.push_back(r.classes[t]);
            // Only the chosen classes remain, renumbered: a cover of 1 and 4 leaves them as
            // classes 0 and 1.
            r.classes.swap(narrowed);
        }
    }
    if (!straight_to_print && r.mode > 6) {
        r.lower_bound = cover_bound(0);
        // A cover found without closure rows that happens to be closed needs no further search.
        if (cover_is_closed()) {
            r.primes = r.classes;
            skip_phase(5);
            skip_phase(6);
        }
    }
    if (r.verbose > 1)
        print_classes();
}

void phase_binate_cover() {
    fsm2_run_t &r = fsm2_run;
    FILE *dump = nullptr;
    if (!r.cover_dump_name.empty()) {
        dump = std::fopen(r.cover_dump_name.c_str(), "w");
        if (dump == nullptr)
            fsmreduce_panic("Cannot open Binate cover file ");
    }
    std::vector<fsm2_class> &primes = r.primes;
    sm_matrix *A = sm_alloc();
    for (int i = 0; i < (int)primes.size(); i++)
        for (int s : primes[i].states) {
            sm_insert(A, s, i)->user_data = nullptr;
            if (dump)
                std::fprintf(dump, "%d %d +\n", s, i);
        }
    holders_t holders(primes);
    std::vector<int> holding;
    int row = r.n_states;
    for (int i = 0; i < (int)primes.size(); i++) {
        for (const std::vector<int> &X : primes[i].implied) {
            holders.holding(X, holding);
            if (dump) {
                // If class 2 implies a set held by class 4, row 7 is written as "7 2 -" and "7 4
                // +".
                std::fprintf(dump, "%d %d -\n", row, i);
                for (int k : holding)
                    std::fprintf(dump, "%d %d +\n", row, k);
            }
            closure_row(A, row, i, holding);
            // Here a set without a holder stops the run, whereas cover_bound leaves it to
            // close_cover.
            if (holding.empty())
                fsmreduce_panic("Not closed prime \n");
            row++;
        }
    }
    if (dump) {
        // The error flag must be read before fclose ends the stream; the result of fclose covers
        // the final flush. A requested dump ends the run without solving.
        bool failed = std::ferror(dump) != 0;
        if (std::fclose(dump) != 0 || failed)
            fsmreduce_panic("Cannot write Binate cover file ");
        fsmreduce_exit(0);
    }
    solve(A);
    close_cover(primes);
}
