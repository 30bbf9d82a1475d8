// Contraction for one output or internal signal: a copy of the net in which
// that signal is the only output and every signal it does not need (neither
// a trigger of it nor on the lock-graph path from a trigger back to it) is
// removed by eliminating its transitions, where elimination keeps the
// behaviour.
#include "astg/astg_int.h"

#include "foundation/util.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds a reduced copy of a net for one signal. astg_contract_sig flags the removable signals on
// the source net, duplicates it, and then tests and removes signals one at a time on the copy. The
// test applies structural conditions to each transition of a signal, and removal replaces each
// transition by places that join its predecessors to its successors. The conditions use the vertex
// fields tmp and reduced as scratch marks, so values left there by other code are lost. Despite
// its name, a nonzero keep marks a signal that may be removed.
constexpr const char *kSource = "astg_contract";

// Names of the places made by elimination go on from net to net.
int pc_counter = 0;

// Returns a snapshot of the neighbours, so a caller such as elim_trans can add and delete arcs or
// vertices while it walks the result.
std::vector<astg_vertex_t *> inputs_of(astg_vertex_t *v) {
    std::vector<astg_vertex_t *> out;
    for (astg_edge_t *e = v->in_edges; e != nullptr; e = e->next_in)
        out.push_back(e->tail);
    return out;
}

std::vector<astg_vertex_t *> outputs_of(astg_vertex_t *v) {
    std::vector<astg_vertex_t *> out;
    for (astg_edge_t *e = v->out_edges; e != nullptr; e = e->next_out)
        out.push_back(e->head);
    return out;
}

void clear_marks(astg_t *stg, bool reduced) {
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
        if (reduced)
            v->reduced = 0;
        else
            v->tmp = 0;
}

// What counts is the marks left behind; cond_6_8b ignores the return value of this enumeration.
int mark_cycle_reduced(astg_t *stg, void *) {
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        v->reduced = 1;
    }
    return 0;
}

int touches_reduced(astg_t *stg, void *) {
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        if (v->reduced)
            return 1;
    }
    return 0;
}

// Passes if t is the sole consumer of its input places or the sole producer of its output places.
// It fails only when some input place also feeds another transition and some output place is also
// filled by another one.
bool cond_6_8a(astg_vertex_t *t) {
    bool a1 = true;
    for (astg_vertex_t *p : inputs_of(t))
        if (astg_out_degree(p) > 1) {
            if (astg_debug_flag > 1)
                std::printf("6.8a1 violated by %s\n", astg_v_name(p));
            a1 = false;
            break;
        }
    if (a1)
        return true;
    for (astg_vertex_t *q : outputs_of(t))
        if (astg_in_degree(q) > 1) {
            if (astg_debug_flag > 1)
                std::printf("6.8a2 violated by %s\n", astg_v_name(q));
            if (astg_debug_flag > 1)
                std::printf("%s fails 6.8a\n", astg_trans_name(t));
            return false;
        }
    return true;
}

// Elimination puts a place between every producer u of an input place and every consumer w of an
// output place, which orders u before w. So for each pair some cycle enumerated from w has to meet
// a cycle enumerated from u; otherwise two unrelated transitions would become sequential.
bool cond_6_8b(astg_t *stg, astg_vertex_t *t) {
    if (astg_in_degree(t) <= 1 || astg_out_degree(t) <= 1)
        return true;
    for (astg_vertex_t *p : inputs_of(t))
        for (astg_vertex_t *u : inputs_of(p)) {
            // Marks of an earlier u must go first, or w could pass by touching a cycle that has
            // nothing to do with the present u.
            clear_marks(stg, true);
            astg_enum_cycles(stg, u, mark_cycle_reduced, nullptr, 0);
            for (astg_vertex_t *q : outputs_of(t))
                for (astg_vertex_t *w : outputs_of(q)) {
                    if (astg_enum_cycles(stg, w, touches_reduced, nullptr, 0) > 0)
                        continue;
                    if (astg_debug_flag > 1) {
                        std::printf("6.8b violated for %s:", astg_trans_name(t));
                        std::printf(" %s and", astg_trans_name(u));
                        std::printf(" %s would become sequential.\n", astg_trans_name(w));
                    }
                    return false;
                }
        }
    return true;
}

// Free choice is kept: nothing after t may feed back into t's inputs.
bool cond_6_2(astg_t *stg, astg_vertex_t *t) {
    clear_marks(stg, false);
    for (astg_vertex_t *p : inputs_of(t)) {
        // Marks the input places of t and the transitions that fill them, the targets that the
        // walk forward from t must not hit.
        p->tmp = 1;
        for (astg_vertex_t *u : inputs_of(p))
            u->tmp = 1;
    }
    for (astg_vertex_t *q : outputs_of(t))
        for (astg_vertex_t *w : outputs_of(q)) {
            // A marked w consumes from an output place of t and also fills an input place p of t,
            // which closes the loop t -> q -> w -> p -> t.
            if (w->tmp) {
                if (astg_debug_flag > 1) {
                    std::printf("%s fails 6.2a:", astg_v_name(q));
                    std::printf(" it's an input place for %s.\n", astg_trans_name(w));
                    std::printf("cycle includes: %s -> %s -> %s -> ...\n", astg_trans_name(t),
                                astg_v_name(q), astg_trans_name(w));
                }
                return false;
            }
            for (astg_vertex_t *r : outputs_of(w))
                if (r->tmp) {
                    if (astg_debug_flag > 1) {
                        std::printf("%s fails 6.2b:", astg_v_name(r));
                        std::printf(" it's an output place for %s.\n", astg_trans_name(w));
                        std::printf("cycle is: %s -> %s -> %s -> %s ->...\n", astg_trans_name(t),
                                    astg_v_name(q), astg_trans_name(w), astg_v_name(r));
                    }
                    return false;
                }
        }
    return true;
}

void dump_place(astg_vertex_t *p) {
    for (astg_vertex_t *a : inputs_of(p))
        std::printf(" %s", astg_trans_name(a));
    std::printf(" > %s:%d >", astg_v_name(p), (int)p->place.token);
    for (astg_vertex_t *b : outputs_of(p))
        std::printf(" %s", astg_trans_name(b));
    std::printf("\n");
}

// A new place that only repeats a self-loop, or an order another place
// between the same two transitions gives, is not kept.
bool place_check(astg_vertex_t *p) {
    // A place with several producers or consumers is kept without further tests, because it
    // carries a choice or a merge. The degrees are read here, so the arcs of p must be complete
    // before the call.
    if (astg_in_degree(p) == 1 && astg_out_degree(p) == 1) {
        astg_vertex_t *a = p->in_edges->tail, *b = p->out_edges->head;
        if (a == b) {
            if (astg_debug_flag > 2) {
                std::printf("not pure: ");
                dump_place(p);
            }
            return false;
        }
        for (astg_vertex_t *r : outputs_of(a)) {
            // p is itself among the outputs of a, so it has to be skipped or it would count as its
            // own duplicate.
            if (r == p || astg_in_degree(r) != 1 || astg_out_degree(r) != 1 ||
                r->out_edges->head != b)
                continue;
            if (astg_debug_flag > 2) {
                std::printf("not place simple by %s: ", astg_v_name(r));
                dump_place(p);
            }
            return false;
        }
    }
    if (astg_debug_flag > 1)
        dump_place(p);
    return true;
}

// Contraction leaves toggle and dummy transitions alone, so a signal that
// has any cannot be removed.
bool rises_and_falls_only(astg_signal_t *s) {
    // astg_contract_signal releases the signal after eliminating its rises and falls, so a
    // transition of another type would be left pointing to freed memory.
    for (astg_vertex_t *t = s->first_trans; t != nullptr; t = t->trans.next_t)
        if (t->trans.trans_type != ASTG_RISE_X && t->trans.trans_type != ASTG_FALL_X)
            return false;
    return true;
}

} // namespace

// Each pair of an input place p and an output place q gets one new place, with the producers of p
// and the consumers of q. Two inputs and three outputs give six places, less those that
// place_check turns down. t is deleted, so the caller must not use it afterwards.
void elim_trans(astg_t *stg, astg_vertex_t *t) {
    if (astg_debug_flag > 1)
        std::printf("elim_trans %s\n", astg_trans_name(t));
    std::vector<astg_vertex_t *> ins = inputs_of(t), outs = outputs_of(t);
    for (astg_vertex_t *p : ins)
        for (astg_vertex_t *q : outs) {
            std::string name = astg_format("pc_%d", pc_counter++);
            astg_vertex_t *pc = astg_new_place(stg, name.c_str(), nullptr);
            // A token waiting before or after t must survive, so the new place is marked if either
            // old one was.
            pc->place.token = p->place.token || q->place.token;
            for (astg_vertex_t *a : inputs_of(p))
                astg_add_edge(a, pc);
            for (astg_vertex_t *b : outputs_of(q))
                astg_add_edge(pc, b);
            if (!place_check(pc))
                astg_delete_vertex(pc);
        }
    // Places that another transition still shares stay in the net. The degrees count the arc of t,
    // so they must be read before t is deleted.
    std::vector<astg_vertex_t *> doomed;
    for (astg_vertex_t *p : ins)
        if (astg_out_degree(p) == 1)
            doomed.push_back(p);
    // A place on a self-loop of t is in both lists; the search keeps it from being deleted twice.
    for (astg_vertex_t *q : outs)
        if (astg_in_degree(q) == 1 && std::find(doomed.begin(), doomed.end(), q) == doomed.end())
            doomed.push_back(q);
    for (astg_vertex_t *p : doomed)
        astg_delete_vertex(p);
    astg_delete_vertex(t);
}

// Expects a signal that astg_can_contract has accepted, and s is invalid on return.
void astg_contract_signal(astg_t *stg, astg_signal_t *s) {
    astg_generator_t gen;
    astg_vertex_t *t;
    // elim_trans deletes t inside the loop, so the generator must already hold the next transition
    // when the body runs.
    astg_foreach_sig_trans(s, gen, ASTG_RISE_X, t) {
        elim_trans(stg, t);
    }
    astg_foreach_sig_trans(s, gen, ASTG_FALL_X, t) {
        elim_trans(stg, t);
    }
    stg->n_sig--;
    // n_noninput is not adjusted here, which is right only for an input signal.
    if (s->sig_type != ASTG_INPUT_SIG)
        util_assert_failed("sig_p->sig_type == ASTG_INPUT_SIG", __LINE__, kSource);
    astg_list_remove(stg->signals, stg->last_signal, s);
    array_free(s->lock_adj);
    util_release(s->name);
    util_release(s);
}

int astg_can_contract(astg_t *stg, astg_signal_t *s, int free_choice) {
    int result = s->keep;
    if (result && !rises_and_falls_only(s))
        result = 0;
    if (result) {
        for (astg_vertex_t *t = s->first_trans; t != nullptr; t = t->trans.next_t) {
            bool ok = free_choice ? cond_6_2(stg, t) && cond_6_8a(t) && cond_6_8b(stg, t)
                                  : cond_6_8a(t) && cond_6_8b(stg, t);
            // The loop goes on after a failure, so with debugging on each failing transition gets
            // its message; the result stays 0.
            if (!ok)
                result = 0;
        }
    }
    if (!result && s->keep && astg_debug_flag > 1)
        std::printf("...cannot contract signal %s.\n", s->name);
    return result;
}

// sig belongs to stg, not to the returned net. The places and transitions of stg stay as they are,
// but the keep flags of its signals are overwritten.
astg_t *astg_contract_sig(astg_t *stg, astg_signal_t *sig, int free_choice) {
    if (astg_debug_flag > 1)
        std::printf("\ncontract net for %s...\n", sig->name);
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        s->keep = 1;
    sig->keep = 0;
    // Must come before the trigger walk, which follows the parent links as the lock-graph path
    // back to sig.
    astg_lock_distances(stg, sig);
    for (astg_vertex_t *t = sig->first_trans; t != nullptr; t = t->trans.next_t)
        for (astg_vertex_t *p : inputs_of(t))
            for (astg_vertex_t *u : inputs_of(p)) {
                astg_signal_t *s = u->trans.sig;
                if (s == nullptr)
                    continue;
                if (astg_debug_flag > 1)
                    std::printf("%s is a trigger signal\n", s->name);
                s->keep = 0;
                // Starts at the trigger itself. If trigger b has parent a and a has parent sig,
                // then b, a and sig all end with keep 0.
                for (astg_signal_t *c = s; c != nullptr; c = c->parent) {
                    if (astg_debug_flag > 1)
                        std::printf("%s is a context signal\n", c->name);
                    c->keep = 0;
                }
            }
    std::string name = std::string("net_") + sig->name;
    // The copy is made after the flags are final, because astg_can_contract reads keep from the
    // signals of the copy.
    astg_t *net = astg_dup(stg, name.c_str());
    // Dummy signals stay dummy: their unsigned transitions are no input's.
    for (astg_signal_t *s = net->signals; s != nullptr; s = s->next)
        if (!astg_is_dummy(s))
            s->sig_type = ASTG_INPUT_SIG;
    sig->copy->sig_type = ASTG_OUTPUT_SIG;
    net->n_noninput = 1;
    astg_generator_t gen;
    astg_signal_t *s;
    astg_foreach_signal(net, gen, s) {
        // Each test sees the net as earlier removals left it, so the signal order can affect the
        // outcome. A signal that fails stays as an input. Removal frees s, so the generator must
        // have moved past it.
        if (astg_can_contract(net, s, free_choice))
            astg_contract_signal(net, s);
    }
    return net;
}
