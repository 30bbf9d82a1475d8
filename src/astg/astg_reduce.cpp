// State-machine and marked-graph components by reductions: for every
// combination of choices the excluded alternatives are removed with what only
// they fed (or were fed by), and the connected components of the rest are
// kept once each.
#include "astg/astg_int.h"

#include "foundation/util.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

constexpr const char *kSource = "astg_reduce";

struct generation {
    astg_t *stg;
    // Collects the arrays that collect copies. astg_gen_components finally stores this list in the
    // graph as sm_comps or mg_comps, so it is not released with the generation.
    array_t *kept;
    std::set<std::vector<int>> seen; // the kept components by vertex numbers
    int examined = 0;
};

// SM: the alternatives of a choice transition are its input places, and a
// removal goes against the edges; MG mirrors it.
struct direction {
    // True walks against the edges (first, next and far follow in edges to their tails), false
    // walks along them. The back_ methods always look the opposite way, so the reduction code
    // needs no separate SM and MG versions.
    bool sm;
    astg_edge_t *first(astg_vertex_t *v) const { return sm ? v->in_edges : v->out_edges; }
    astg_edge_t *next(astg_edge_t *e) const { return sm ? e->next_in : e->next_out; }
    astg_vertex_t *far(astg_edge_t *e) const { return sm ? e->tail : e->head; }
    // The other direction, for the test whether anything is left beyond w.
    astg_edge_t *back_first(astg_vertex_t *v) const { return sm ? v->out_edges : v->in_edges; }
    astg_edge_t *back_next(astg_edge_t *e) const { return sm ? e->next_out : e->next_in; }
    astg_vertex_t *back_far(astg_edge_t *e) const { return sm ? e->head : e->tail; }
};

// Tells whether w still has an unreduced vertex on the side the removal came from. A w without
// such edges gives false, the same as one whose neighbours there are all reduced.
bool has_live_neighbour(const direction &d, astg_vertex_t *w) {
    for (astg_edge_t *e = d.back_first(w); e != nullptr; e = d.back_next(e))
        if (!d.back_far(e)->reduced)
            return true;
    return false;
}

// Removes u and, for each neighbour w of u left with nothing beyond it, w
// with everything on w's near side. The `reduced` mark ends every walk, so
// no depth bound is needed.
void remove_vertex(const direction &d, astg_vertex_t *u) {
    if (u->reduced)
        return;
    // One level of the removal. With w NULL the frame is searching the edges of u for a neighbour
    // to remove; with w set it is going through the vertices on the near side of w, and returns to
    // u afterwards.
    struct frame {
        astg_vertex_t *u;
        astg_edge_t *next; // next edge of u to look at
        astg_vertex_t *w;  // the neighbour being removed, or NULL
        astg_edge_t *wnext;
    };
    std::vector<frame> stack;
    u->reduced = 1;
    stack.push_back({u, d.first(u), nullptr, nullptr});
    while (!stack.empty()) {
        frame &f = stack.back();
        if (f.w != nullptr) {
            if (f.wnext != nullptr) {
                astg_vertex_t *x = d.far(f.wnext);
                // The step is stored before the push below, because push_back may move the frames
                // and leave f dangling.
                f.wnext = d.next(f.wnext);
                if (!x->reduced) {
                    x->reduced = 1;
                    stack.push_back({x, d.first(x), nullptr, nullptr});
                }
            } else {
                // w is marked only after the walks from its near side have ended. A walk that
                // comes round to w before then may take it up again, but finds the vertices
                // already handled marked and does not push them twice.
                f.w->reduced = 1;
                f.w = nullptr;
            }
            continue;
        }
        if (f.next == nullptr) {
            stack.pop_back();
            continue;
        }
        astg_vertex_t *w = d.far(f.next);
        f.next = d.next(f.next);
        // In SM mode, a transition w with output places u and y survives the removal of u while y
        // is live. Once y is reduced too, w goes, together with all its input places.
        if (!w->reduced && !has_live_neighbour(d, w)) {
            f.w = w;
            f.wnext = d.first(w);
        }
    }
}

// Called back by astg_connected_comp for each component of one reduction. The array it gets is
// freed when it returns, so only the copy can be kept.
void collect(array_t *component, int, void *data) {
    generation *g = (generation *)data;
    array_t *copy = array_dup(component);
    // The order in which a component was grown depends on where the search began. Sorting gives
    // the same vertex set the same key in `seen`, whichever combination produced it.
    astg_sort_by_number(copy);
    // Counts duplicates as well, so the progress line can show far more components examined than
    // kept.
    g->examined++;
    if (g->examined % 25000 == 0 && astg_debug_flag > 0)
        std::printf("checking component %d/%d\n", g->examined, array_n(g->kept));
    std::vector<int> numbers;
    for (int i = 0; i < array_n(copy); i++)
        numbers.push_back(array_fetch(astg_vertex_t *, copy, i)->number);
    if (!g->seen.insert(numbers).second) {
        array_free(copy);
        return;
    }
    if (astg_debug_flag > 2)
        astg_print_vertices(array_n(g->kept), copy, stdout);
    array_insert_last(array_t *, g->kept, copy);
}

// Runs one combination. On entry tmp is 1 on the alternatives to exclude; the function only reads
// tmp, and sets reduced and start afresh for every vertex.
void reduce_once(generation &g, const direction &d) {
    astg_t *stg = g.stg;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_vertex(stg, gen, v) {
        v->reduced = 0;
    }
    astg_foreach_vertex(stg, gen, v) {
        if (v->reduced)
            continue;
        for (astg_edge_t *e = d.first(v); e != nullptr; e = d.next(e)) {
            astg_vertex_t *u = d.far(e);
            // Removal only sets marks and deletes no edges, so e stays valid for the next step of
            // the loop.
            if (!u->reduced && u->tmp)
                remove_vertex(d, u);
        }
    }
    astg_foreach_vertex(stg, gen, v) {
        // astg_connected_comp is called with keep_marks, and in that mode start alone decides what
        // it may enter. Reduced vertices therefore neither join a component nor connect two of
        // them.
        v->start = !v->reduced;
    }
    astg_connected_comp(stg, collect, &g, 1);
}

} // namespace

// Sorts in place into descending numbers, for example 7 4 1. The elements must be astg_vertex_t
// pointers whose number is already set.
void astg_sort_by_number(array_t *component) {
    astg_vertex_t **begin = (astg_vertex_t **)component->data;
    std::stable_sort(begin, begin + array_n(component),
                     [](astg_vertex_t *a, astg_vertex_t *b) { return a->number > b->number; });
}

// Rebuilds the SM list for ASTG_TRANS and the MG list for ASTG_PLACE, and overwrites number,
// reduced, tmp and start on the vertices. The time grows with the product of the choice degrees,
// since every combination gets its own reduction.
void astg_gen_components(astg_t *stg, astg_vertex_enum kind) {
    direction d{kind == ASTG_TRANS};
    const char *label = d.sm ? "SM" : "MG";
    generation g;
    g.stg = stg;
    g.kept = array_alloc(sizeof(array_t *), 0);
    astg_generator_t gen;
    astg_vertex_t *v;
    int position = 0;
    astg_foreach_vertex(stg, gen, v) {
        // The positions identify vertices in the `seen` keys, so they must be unique and stay
        // unchanged until the last reduction is done.
        v->number = position++;
        v->reduced = 0;
        v->tmp = 0;
    }
    if (astg_debug_flag > 2)
        std::printf("generating %s components\n", label);

    std::vector<astg_vertex_t *> choices;
    long long bound = 1;
    astg_foreach_vertex(stg, gen, v) {
        if (v->vtype != kind)
            continue;
        int degree = 0;
        for (astg_edge_t *e = d.first(v); e != nullptr; e = d.next(e))
            degree++;
        // A vertex with one alternative or none offers no choice, so its neighbour is not excluded
        // on its account.
        if (degree <= 1)
            continue;
        choices.push_back(v);
        // The product of the degrees: choices with 2 and 3 alternatives give 6. It sticks at
        // INT32_MAX instead of overflowing and is only printed; it does not limit the enumeration.
        bound = bound > INT32_MAX / degree ? INT32_MAX : bound * degree;
        // Every alternative starts out excluded. The enumeration then clears tmp on the one that a
        // choice currently selects.
        for (astg_edge_t *e = d.first(v); e != nullptr; e = d.next(e))
            d.far(e)->tmp = 1;
    }
    if (astg_debug_flag > 0)
        std::printf("bound of %d components\n", (int)bound);

    // Every combination, the last choice varying slowest, as a recursion
    // from the last choice down would visit them.
    struct frame {
        int i;
        astg_edge_t *e;
        bool started;
    };
    // Without choices the first frame already has index -1, so exactly one reduction runs, with
    // nothing excluded.
    std::vector<frame> stack{{(int)choices.size() - 1, nullptr, false}};
    while (!stack.empty()) {
        frame &f = stack.back();
        if (f.i < 0) {
            stack.pop_back();
            reduce_once(g, d);
            continue;
        }
        astg_vertex_t *choice = choices[(size_t)f.i];
        if (d.sm && choice->vtype != ASTG_TRANS)
            util_assert_failed("trans->vtype == ASTG_TRANS", __LINE__, kSource);
        if (!d.sm && choice->vtype != ASTG_PLACE)
            util_assert_failed("place->vtype == ASTG_PLACE", __LINE__, kSource);
        if (!f.started) {
            f.started = true;
            f.e = d.first(choice);
        } else {
            // Control is back from the lower choices, so the alternative just tried is excluded
            // again before the next one is selected.
            d.far(f.e)->tmp = 1;
            f.e = d.next(f.e);
        }
        if (f.e == nullptr) {
            stack.pop_back();
            continue;
        }
        d.far(f.e)->tmp = 0;
        // Read before the push, which may move the frames and invalidate f.
        int below = f.i - 1;
        stack.push_back({below, nullptr, false});
    }

    array_t **slot = d.sm ? &stg->sm_comps : &stg->mg_comps;
    // The previous list is dropped only here, after the new one is complete. The stamp set below
    // lets astg_sm_components and astg_mg_components reuse the list until change_count moves on.
    astg_free_components(*slot);
    *slot = g.kept;
    (d.sm ? stg->sm_stamp : stg->mg_stamp) = stg->change_count;
    if (astg_debug_flag > 1)
        std::printf("%d %s components (%d maximum) in %s\n", array_n(g.kept), label, (int)bound,
                    stg->name != nullptr ? stg->name : "");
}

// Returns 0 when each component is strongly connected and every vertex lies in at least one, else
// ASTG_NOT_COVERED for either failure. With no list, a graph that has vertices counts as
// uncovered. The active marks are left on the last component checked.
int astg_check_components(astg_t *stg, astg_vertex_enum kind, int verbose) {
    bool sm = kind == ASTG_TRANS;
    array_t *components = sm ? stg->sm_comps : stg->mg_comps;
    const char *label = sm ? "state machine" : "marked graph";
    int result = 0;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_vertex(stg, gen, v) {
        v->covered = 0;
    }
    int failed = 0;
    for (int j = 0; components != nullptr && j < array_n(components); j++) {
        array_t *component = array_fetch(array_t *, components, j);
        astg_activate_only(stg, component);
        for (int i = 0; i < array_n(component); i++)
            array_fetch(astg_vertex_t *, component, i)->covered = 1;
        if (astg_debug_flag > 3)
            astg_print_vertices(j, component, stdout);
        // With keep_marks the search stays inside the active vertices, which are exactly this
        // component. A single strong component means every member can reach every other one.
        if (astg_strong_comp(stg, nullptr, nullptr, 1) != 1) {
            result = ASTG_NOT_COVERED;
            if (verbose) {
                if (failed == 0)
                    std::printf("warning: %s component(s)", label);
                std::printf(" %d", j + 1);
            }
            failed++;
        }
    }
    if (verbose && failed > 0)
        std::printf(" %s not strongly connected.\n", failed == 1 ? "is" : "are");
    // Clears the old highlights and sets the title, so that afterwards exactly the uncovered
    // vertices are highlighted.
    astg_set_highlight(stg, "uncovered vertices", 0);
    astg_foreach_vertex(stg, gen, v) {
        if (v->covered)
            continue;
        result = ASTG_NOT_COVERED;
        v->highlight = 1;
        if (astg_debug_flag > 0)
            std::printf("warning: %s not covered by reductions\n", astg_v_name(v));
    }
    return result;
}

int astg_sm_components(astg_t *stg, int verbose) {
    // Generation is repeated only when there is no list or the graph has changed since. The check
    // runs on every call, because its marks and warnings are not stored with the list.
    if (stg->sm_comps == nullptr || stg->sm_stamp != stg->change_count)
        astg_gen_components(stg, ASTG_TRANS);
    return astg_check_components(stg, ASTG_TRANS, verbose);
}

int astg_mg_components(astg_t *stg, int verbose) {
    if (stg->mg_comps == nullptr || stg->mg_stamp != stg->change_count)
        astg_gen_components(stg, ASTG_PLACE);
    return astg_check_components(stg, ASTG_PLACE, verbose);
}

namespace {

// Keeps a copy, since the strong component search frees its own array after the callback.
void gather(array_t *component, int, void *data) {
    array_insert_last(array_t *, (array_t *)data, array_dup(component));
}

} // namespace

// Replaces any earlier active set; the marks stay until another function changes them.
void astg_activate_only(astg_t *stg, array_t *component) {
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_vertex(stg, gen, v) {
        v->active = 0;
    }
    for (int i = 0; i < array_n(component); i++)
        array_fetch(astg_vertex_t *, component, i)->active = 1;
}

// Highlights and prints the component, then lists its strong components if there is not exactly
// one. It replaces the graph's active marks and highlights.
void astg_print_component(astg_t *stg, array_t *component, const char *label, int n) {
    std::string title = astg_format("%s component %d", label, n);
    astg_set_highlight(stg, title.c_str(), 0);
    astg_activate_only(stg, component);
    for (int i = 0; i < array_n(component); i++)
        array_fetch(astg_vertex_t *, component, i)->highlight = 1;
    astg_highlight(stg);
    array_t *strong = array_alloc(sizeof(array_t *), 0);
    int count = astg_strong_comp(stg, gather, strong, 1);
    if (count != 1) {
        std::printf("warning: this %s component has %d strongly connected components.\n", label,
                    count);
        for (int j = 0; j < array_n(strong); j++) {
            array_t *part = array_fetch(array_t *, strong, j);
            std::printf("\n %d)", j);
            for (int i = array_n(part) - 1; i >= 0; i--) {
                astg_vertex_t *v = array_fetch(astg_vertex_t *, part, i);
                std::printf(" %s", v->vtype == ASTG_TRANS ? astg_trans_name(v)
                                                          : astg_place_name(v).c_str());
            }
        }
        std::printf("\n");
    }
    astg_free_components(strong);
}

void astg_print_vertices(int n, array_t *component, FILE *stream) {
    std::fprintf(stream, "   %d)", n);
    for (int i = 0; i < array_n(component); i++)
        std::fprintf(stream, " %s", astg_v_name(array_fetch(astg_vertex_t *, component, i)));
    std::fprintf(stream, "\n");
}

// Frees the inner arrays and the list but not the vertices, which belong to the graph. NULL is
// accepted, as for a graph whose components were never generated.
void astg_free_components(array_t *components) {
    if (components == nullptr)
        return;
    for (int i = 0; i < array_n(components); i++)
        array_free(array_fetch(array_t *, components, i));
    array_free(components);
}
