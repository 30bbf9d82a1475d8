#include "statemin/compat.h"

#include "statemin/incompat.h"
#include "statemin/kiss.h"
#include "statemin/reduce.h"
#include "statemin/statemin.h"

#include <cstdio>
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
        F->words = REALLOC(util_word_t, F->words, (long)capacity * F->words_per_set);
        F->capacity = capacity;
    }
    for (; F->count <= index; F->count++)
        set_clear(sf_set(F, F->count), F->sf_size);
    set_copy(sf_set(F, index), s);
}

// Adds, state by state, every state compatible with all the set holds so far.
void grow_to_maximal(set_t c) {
    for (int j = 0; j < num_states; j++)
        if (!set_member(c, j) && setp_disjoint(sf_set(incompat_graph, j), c))
            set_insert(c, j);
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
    std::vector<char> used((size_t)work->count);
    set_t covered = set_new(num_states);
    for (int left = num_states; left > 0;) {
        int best = -1, best_gain = 0;
        for (int j = 0; j < work->count; j++) {
            if (used[j])
                continue;
            const util_word_t *c = sf_set(work, j);
            int gain = set_count(c) - set_count_and(c, covered);
            if (gain > 0 && gain >= best_gain) {
                best = j;
                best_gain = gain;
            }
        }
        if (best < 0)
            break; // every state lies in the class of its colour
        used[best] = 1;
        sf_add_set(class_cover, sf_set(work, best));
        set_or(covered, covered, sf_set(work, best));
        left -= best_gain;
    }
    set_free(covered);
    sf_free(work);

    // The greedy cover need not be closed: a class may reach, under one
    // input, next states that no chosen class holds, and the reduced machine
    // would have nowhere to go. Such a set of next states is pairwise
    // compatible (its present states are), so it grows into a maximal
    // compatible like a colour class and joins the cover; the new class is
    // itself checked in turn.
    set_t next = set_new(num_states);
    for (int m = 1; m <= class_cover->count; m++) {
        for (const class_input_group &g : class_input_groups(m)) {
            if (class_holding_next_states(g.rows) != -1)
                continue;
            set_clear(next, num_states);
            for (int k : g.rows)
                set_insert(next, fsm_rows[k].next_index - 1);
            grow_to_maximal(next);
            sf_add_set(class_cover, next);
        }
    }
    set_free(next);
}
