#include "statemin/compat.h"

#include "statemin/incompat.h"
#include "statemin/kiss.h"
#include "statemin/reduce.h"
#include "statemin/statemin.h"

#include <cstdio>
#include <cstdlib>
#include <queue>
#include <utility>
#include <vector>

set_family_t *compat_classes = nullptr;
set_family_t *class_cover = nullptr;

namespace {

// Stores a copy of s as set number index, growing the family as far as that
// and clearing the sets skipped on the way.
void compat_put_set(set_family_t *F, int index, const util_word_t *s) {
    if (index >= F->capacity) {
        int capacity = F->capacity;
        while (index >= capacity)
            capacity = capacity + capacity / 2 + 1;
        sf_reserve(F, capacity);
    }
    for (; F->count <= index; F->count++)
        set_clear(sf_set(F, F->count), F->sf_size);
    set_copy(sf_set(F, index), s);
}

// Adds, state by state, every state compatible with all the set holds so far.
// The graph is symmetric, so a state is compatible with all of them when it
// lies outside the union of their rows, which grows with each state added.
void grow_to_maximal(set_t c) {
    set_t unfit = set_new(num_states);
    for (int m = 0; m < num_states; m++)
        if (set_member(c, m))
            set_or(unfit, unfit, sf_set(incompat_graph, m));
    for (int j = 0; j < num_states; j++) {
        if (!set_member(c, j) && !set_member(unfit, j)) {
            set_insert(c, j);
            set_or(unfit, unfit, sf_set(incompat_graph, j));
        }
    }
    set_free(unfit);
}

// Distinct members of a class are compatible, so two of its rows whose
// inputs meet can reach incompatible next states only when they belong to
// one state: that state conflicts with itself through its next states, no
// class can hold what it reaches, and no reduced machine can follow it.
void refuse_incompatible_next_states(const class_input_group &g, const util_word_t *next) {
    for (size_t a = 0; a < g.rows.size(); a++) {
        const fsm_row &ra = fsm_rows[g.rows[a]];
        const util_word_t *unfit = sf_set(incompat_graph, ra.next_index - 1);
        if (setp_disjoint(unfit, next))
            continue;
        for (size_t b = 0; b < g.rows.size(); b++) {
            const fsm_row &rb = fsm_rows[g.rows[b]];
            if (rb.next_index == ra.next_index || !set_member(unfit, rb.next_index - 1))
                continue;
            std::fflush(stdout);
            std::fprintf(stderr,
                         "contradictory machine: under input %s state %s goes to the "
                         "incompatible states %s and %s\n",
                         g.input.c_str(), ra.present_text, ra.next_text, rb.next_text);
            std::exit(1);
        }
    }
}

void print_members(const util_word_t *s) {
    for (int j = 0; j < num_states; j++)
        if (set_member(s, j))
            std::fprintf(stderr, "%s ", state_names[j]);
    std::fprintf(stderr, "\n");
}

} // namespace

void max_compatibles() {
    if (debug_word != 0) {
        std::fprintf(stderr, "incompatibility graph\n");
        for (int i = 0; i < num_states; i++) {
            std::fprintf(stderr, "%s: ", state_names[i]);
            print_members(sf_set(incompat_graph, i));
        }
    }
    if (compat_classes != nullptr)
        sf_free(compat_classes);
    compat_classes = sf_new(0, num_states);
    set_t empty = set_new(num_states);
    for (int k = 0; k < num_states; k++)
        compat_put_set(compat_classes, state_colour[k] - 1, empty);
    set_free(empty);
    for (int k = 0; k < num_states; k++)
        set_insert(sf_set(compat_classes, state_colour[k] - 1), k);
    for (int c = 0; c < num_colours; c++)
        grow_to_maximal(sf_set(compat_classes, c));
    if (debug_word != 0) {
        std::fprintf(stderr, "max compatibles\n");
        for (int c = 0; c < num_colours; c++) {
            std::fprintf(stderr, "%d: ", c);
            print_members(sf_set(compat_classes, c));
        }
    }
}

void find_closed_cover() {
    set_family_t *work = sf_dup(compat_classes);
    if (class_cover != nullptr)
        sf_free(class_cover);
    class_cover = sf_new(work->count, num_states);
    set_t covered = set_new(num_states);
    // Greedy choice by gain, on equal gains the later class. Gains only
    // shrink as states get covered, so each class waits in a heap under the
    // gain it last had: when the top class, its gain brought up to date,
    // still ranks above the next one's old gain, it ranks above every class.
    std::priority_queue<std::pair<int, int>> heap; // (gain bound, class)
    for (int j = 0; j < work->count; j++)
        heap.emplace(set_count(sf_set(work, j)), j);
    for (int left = num_states; left > 0 && !heap.empty();) {
        auto [bound, j] = heap.top();
        heap.pop();
        const util_word_t *c = sf_set(work, j);
        int gain = bound == 0 ? 0 : set_count(c) - set_count_and(c, covered);
        if (gain <= 0)
            continue; // covers nothing new, now or later
        if (!heap.empty() && std::make_pair(gain, j) < heap.top()) {
            heap.emplace(gain, j);
            continue;
        }
        sf_add_set(class_cover, c);
        set_or(covered, covered, c);
        left -= gain;
    }
    set_free(covered);
    sf_free(work);

    // The greedy cover need not be closed: a class may reach, under one
    // input, next states that no chosen class holds, and the reduced machine
    // would have nowhere to go. Such a set of next states is pairwise
    // compatible (its present states are), so it grows into a maximal
    // compatible like a colour class and joins the cover; the new class is
    // itself checked in turn.
    // Every class added this way is a maximal compatible holding the set it
    // was made for, so none is added twice and the loop ends.
    set_t next = set_new(num_states);
    for (int m = 1; m <= class_cover->count; m++) {
        for (const class_input_group &g : class_input_groups(m)) {
            if (class_holding_next_states(g.rows) != -1)
                continue;
            set_clear(next, num_states);
            for (int k : g.rows)
                set_insert(next, fsm_rows[k].next_index - 1);
            refuse_incompatible_next_states(g, next);
            grow_to_maximal(next);
            sf_add_set(class_cover, next);
        }
    }
    set_free(next);
}
