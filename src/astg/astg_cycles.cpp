// Users of the simple-cycle enumeration: places that only repeat an order
// another path already gives, and the cycles chosen for display.
#include "astg/astg_int.h"

#include "foundation/util.h"

#include <string>
#include <vector>

namespace {

struct irred_rec {
    astg_vertex_t *t1, *t2, *p;
};

// A cycle through t1 that holds t2 but not p orders t1 and t2 without p,
// when its stretch from t1 to t2 repeats p's constraint: each place there
// gets tokens from the transition before it only, and they hold no more
// tokens than p. (t2 then never fires more often than p would allow.)
int other_path(astg_t *stg, void *data) {
    irred_rec *r = (irred_rec *)data;
    if (!r->t1->on_cycle || !r->t2->on_cycle || r->p->on_cycle)
        return 0;
    int tokens = 0;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        if (v == r->t2)
            break;
        if (v->vtype != ASTG_PLACE)
            continue;
        if (astg_in_degree(v) != 1)
            return 0;
        tokens += v->place.token;
    }
    if (tokens > (int)r->p->place.token)
        return 0;
    if (astg_debug_flag > 2)
        astg_print_cycle(stg, "alt");
    return 1;
}

struct cycle_select {
    int longest;
    int index;
    int count;
    std::vector<astg_vertex_t *> best;
    bool have_best;
    float best_len;
};

std::vector<astg_vertex_t *> cycle_vertices(astg_t *stg) {
    std::vector<astg_vertex_t *> out;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        out.push_back(v);
    }
    return out;
}

int select_cycle(astg_t *stg, void *data) {
    cycle_select *sel = (cycle_select *)data;
    sel->count++;
    if (sel->longest) {
        float len = astg_cycle_delay(stg);
        if (!sel->have_best || len > sel->best_len) {
            sel->best = cycle_vertices(stg);
            sel->best_len = len;
            sel->have_best = true;
        }
        return 1;
    }
    if (sel->count != sel->index && sel->index > 0)
        return 0;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        v->highlight = 1;
    }
    return 1;
}

} // namespace

int astg_irred(astg_t *stg, int do_delete) {
    astg_generator_t gen;
    astg_vertex_t *p;
    astg_foreach_place(stg, gen, p) {
        p->active = 1;
    }
    int n_redundant = 0;
    astg_foreach_place(stg, gen, p) {
        if (astg_in_degree(p) != 1 || astg_out_degree(p) != 1)
            continue;
        irred_rec r{p->in_edges->tail, p->out_edges->head, p};
        // A guard is more than an order: the place stays.
        if (p->out_edges->guard_eqn != nullptr)
            continue;
        if (astg_enum_cycles(stg, r.t1, other_path, &r, 1) <= 0)
            continue;
        n_redundant++;
        if (astg_debug_flag > 0) {
            std::printf("  %s -> ", astg_trans_name(r.t1));
            std::printf("%s is redundant\n", astg_trans_name(r.t2));
        }
        p->active = 0;
        if (do_delete)
            astg_delete_vertex(p);
    }
    if (astg_debug_flag > 0)
        std::printf("%s %d redundant constraints\n", do_delete ? "Deleted" : "Found", n_redundant);
    return n_redundant;
}

float astg_cycle_delay(astg_t *stg) {
    float sum = 0;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        if (v->vtype == ASTG_TRANS)
            sum += v->trans.delay;
    }
    return sum;
}

void astg_print_cycle(astg_t *stg, const char *label) {
    std::printf("%s:", label);
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        std::printf(" %s", astg_v_name(v));
    }
    std::printf("\n");
}

void astg_simple_cycles(astg_t *stg, astg_vertex_t *through, int index, int longest, int append) {
    if (!longest && !append) {
        std::string title =
            index == 0 ? std::string("simple cycles") : astg_format("simple cycle %d", index);
        astg_set_highlight(stg, title.c_str(), 0);
    }
    cycle_select sel{longest, index, 0, {}, false, 0};
    int selected = astg_enum_cycles(stg, through, select_cycle, &sel, 0);
    if (longest && sel.have_best) {
        std::string title = astg_format("longest cycle %.1f", (double)sel.best_len);
        astg_set_highlight(stg, title.c_str(), 0);
        for (astg_vertex_t *v : sel.best)
            v->highlight = 1;
    }
    if (astg_debug_flag > 0)
        std::printf("Selected %d %s.\n", selected, selected == 1 ? "cycle" : "cycles");
    astg_highlight(stg);
}

float astg_longest_cycle(astg_t *stg) {
    cycle_select sel{1, 0, 0, {}, false, 0};
    astg_enum_cycles(stg, nullptr, select_cycle, &sel, 0);
    return sel.have_best ? sel.best_len : 0;
}
