// Persistency: a transition that one place enables must not lose its cause
// before it fires, so the opposite transition of its enabler must come after
// it on some cycle. Checked per marked-graph component; on request ordering
// constraints are added where it fails. Also the pairing of each transition
// with the next one of its signal along a cycle.
#include "astg/astg_int.h"

#include "foundation/util.h"

#include <deque>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char *kSource = "astg_persist";

struct pairing {
    // Signals with two transitions of one type in a row on some cycle, in
    // the order found.
    std::vector<astg_signal_t *> inconsistent;
    std::unordered_set<astg_signal_t *> seen;
};

// Links the transitions of every signal that the cycle holds completely, in
// cycle order, the last one to the first.
int link_opposites(astg_t *stg, void *data) {
    pairing *pr = (pairing *)data;
    astg_generator_t gen;
    astg_vertex_t *t;
    astg_foreach_path_vertex(stg, gen, t) {
        if (t->vtype != ASTG_TRANS || t->trans.sig == nullptr)
            continue;
        astg_signal_t *s = t->trans.sig;
        s->complete = 0;
        if (++s->n_seen == s->n_trans) {
            s->last_trans = t;
            s->complete = 1;
        }
    }
    astg_foreach_path_vertex(stg, gen, t) {
        if (t->vtype != ASTG_TRANS || t->trans.sig == nullptr)
            continue;
        astg_signal_t *s = t->trans.sig;
        s->n_seen = 0;
        if (!s->complete)
            continue;
        if (t->trans.trans_type == s->last_trans->trans.trans_type) {
            // Two rises (or falls, toggles, dummies) in a row: the signal
            // has no consistent pairing. Reported by the caller.
            if (pr->seen.insert(s).second)
                pr->inconsistent.push_back(s);
        } else {
            s->last_trans->trans.opposite = t;
        }
        s->last_trans = t;
    }
    return 0;
}

struct per_rec {
    astg_vertex_t *per1, *per2;
};

int holds_both(astg_t *, void *data) {
    per_rec *r = (per_rec *)data;
    return r->per1->on_cycle && r->per2->on_cycle;
}

bool counts(astg_vertex_t *t, int subgraph_only) {
    return t->active || !subgraph_only;
}

} // namespace

int astg_pair_opposites(astg_t *stg, int subgraph_only) {
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
        s->n_trans = 0;
        s->n_seen = 0;
    }
    astg_generator_t gen;
    astg_vertex_t *t;
    astg_foreach_trans(stg, gen, t) {
        if (!counts(t, subgraph_only))
            continue;
        if (t->trans.sig != nullptr)
            t->trans.sig->n_trans++;
        t->trans.opposite = nullptr;
    }
    pairing pr;
    astg_enum_cycles(stg, nullptr, link_opposites, &pr, subgraph_only);
    int result = 0;
    for (astg_signal_t *s : pr.inconsistent) {
        std::printf("Signal %s has two transitions of one kind in a row on a cycle.\n", s->name);
        result = -1;
    }
    astg_foreach_trans(stg, gen, t) {
        if (!counts(t, subgraph_only) || t->trans.opposite != nullptr)
            continue;
        std::printf("No opposite found for %s.\n", astg_trans_name(t));
        result = -1;
    }
    return result;
}

astg_vertex_t *astg_trigger(astg_vertex_t *t) {
    // A chain that runs into a loop of input transitions away from t would
    // never come back: every vertex is walked once.
    std::unordered_set<astg_vertex_t *> walked;
    astg_vertex_t *v = t;
    for (;;) {
        if (v->trans.sig != nullptr && !astg_is_input(v->trans.sig))
            return v;
        if (!walked.insert(v).second || v->in_edges == nullptr)
            return nullptr;
        astg_vertex_t *p = v->in_edges->tail;
        if (p->in_edges == nullptr)
            return nullptr;
        v = p->in_edges->tail;
        if (v == t)
            return nullptr;
    }
}

int astg_persist_component(astg_t *stg, int add) {
    if (astg_pair_opposites(stg, 1) == -1)
        return -1;
    std::deque<astg_vertex_t *> work;
    astg_generator_t gen;
    astg_vertex_t *t;
    astg_foreach_trans(stg, gen, t) {
        if (t->active && astg_out_degree(t) > 1)
            work.push_front(t);
    }
    int added = 0;
    while (!work.empty()) {
        t = work.front();
        work.pop_front();
        if (t->vtype != ASTG_TRANS)
            util_assert_failed("t->vtype == ASTG_TRANS", __LINE__, kSource);
        astg_edge_t *e;
        astg_generator_t outs;
        astg_foreach_out_edge(t, outs, e) {
            astg_vertex_t *place = e->head;
            // A place that enables nothing has nothing to keep persistent.
            if (place->out_edges == nullptr)
                continue;
            per_rec r{place->out_edges->head, t->trans.opposite};
            if (r.per1->vtype != ASTG_TRANS)
                util_assert_failed("per_rec.per1->vtype == ASTG_TRANS", __LINE__, kSource);
            if (r.per2 != nullptr && astg_enum_cycles(stg, r.per1, holds_both, &r, 1) > 0)
                continue;
            astg_vertex_t *u = r.per1;
            if (astg_debug_flag > 0)
                std::printf("  %s -> %s non-persistent transition\n", astg_trans_name(t),
                            astg_trans_name(u));
            t->highlight = 1;
            if (!add)
                continue;
            astg_vertex_t *w = r.per2 != nullptr ? astg_trigger(r.per2) : nullptr;
            if (w != nullptr) {
                added++;
                astg_add_constraint(u, w, 0);
                work.push_front(u);
            } else {
                std::printf("Error: cannot make %s -> %s persistent\n", astg_trans_name(t),
                            astg_trans_name(u));
                std::printf("because no noninput transition enables %s.\n",
                            r.per2 != nullptr ? astg_trans_name(r.per2) : "*unnamed*");
            }
        }
    }
    return added;
}

int astg_persist_check(astg_t *stg, int add) {
    int n = astg_connected_comp(stg, nullptr, nullptr, 0);
    if (n > 1) {
        std::printf("error: %s is not connected (it has %d components).\n",
                    stg->name != nullptr ? stg->name : "", n);
        return -1;
    }
    if (astg_debug_flag > 0)
        std::printf("checking each MGC for nonpersistent transitions\n");
    astg_mg_components(stg, 0);
    astg_set_highlight(stg, "nonpersistent transitions", 0);
    int total = 0, result = 0;
    array_t *components = stg->mg_comps;
    for (int i = 0; components != nullptr && i < array_n(components); i++) {
        astg_activate_only(stg, array_fetch(array_t *, components, i));
        if (astg_debug_flag > 0)
            std::printf("MG component %d...\n", i + 1);
        result = astg_persist_component(stg, add);
        if (result < 0)
            break;
        total += result;
    }
    if (astg_debug_flag > 0)
        std::printf("added %d persistency constraints\n", total);
    return result;
}
