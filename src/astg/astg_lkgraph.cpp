// Lock graphs of marked graphs whose signals have one rising and one falling
// transition each: two signals are locked when a simple cycle interleaves
// their transitions. One lock class means no complementary sets; on request
// signals of different classes are locked by ordering constraints until one
// class is left.
#include "astg/astg_int.h"

#include "foundation/sparse.h"
#include "foundation/util.h"

#include <algorithm>
#include <climits>
#include <list>
#include <unordered_map>
#include <vector>

namespace {

// Joins signals whose transitions interleave on some cycle into a graph, splits it into connected
// classes and, on request, adds constraints to connect them. astg_lock_graph drives this:
// astg_build_lock_graph collects pairs cycle by cycle in a temporary matrix, copies them to each
// signal's lock_adj and groups the signals; astg_select_two_signals picks a cheap pair, and after
// locking it the build is repeated. The signal fields index, lock_adj, unvisited, dist and parent
// are working data that these steps overwrite.
constexpr const char *kSource = "astg_lkgraph";

std::vector<astg_signal_t *> signal_list(astg_t *stg) {
    std::vector<astg_signal_t *> out;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        out.push_back(s);
    return out;
}

int n_transitions(astg_signal_t *s) {
    int n = 0;
    for (astg_vertex_t *t = s->first_trans; t != nullptr; t = t->trans.next_t)
        n++;
    return n;
}

// False for a signal without transitions, which keeps it out of the pairs in enter_locked_pairs.
bool all_on_cycle(astg_signal_t *s) {
    if (s->first_trans == nullptr)
        return false;
    for (astg_vertex_t *t = s->first_trans; t != nullptr; t = t->trans.next_t)
        if (!t->on_cycle)
            return false;
    return true;
}

// The cycle positions of a signal's rising and falling transition.
void rise_fall_numbers(astg_signal_t *s, int *rise, int *fall) {
    for (astg_vertex_t *t = s->first_trans; t != nullptr; t = t->trans.next_t) {
        if (t->trans.trans_type == ASTG_RISE_X)
            *rise = t->number;
        else if (t->trans.trans_type == ASTG_FALL_X)
            *fall = t->number;
        else
            util_fail(kSource, "bad trans");
    }
}

struct build_rec {
    astg_lc_info_t *lc_info;
    std::vector<astg_signal_t *> signals;
};

// Handles one cycle. Its vertices are numbered in path order, and two signals interleave when
// exactly one transition of s2 lies strictly between the two of s1. With a+ at 0, b+ at 2, a- at 4
// and b- at 6, b+ is between and b- is not: locked. With a+ 0, a- 2, b+ 4, b- 6, neither is. Where
// the cycle is cut open makes no difference.
int enter_locked_pairs(astg_t *stg, void *data) {
    build_rec *b = (build_rec *)data;
    int k = 0;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        v->number = k++;
    }
    for (astg_signal_t *s1 : b->signals) {
        if (!all_on_cycle(s1))
            continue;
        int p1 = 0, p2 = 0;
        rise_fall_numbers(s1, &p1, &p2);
        int lo = std::min(p1, p2), hi = std::max(p1, p2);
        for (astg_signal_t *s2 : b->signals) {
            if (!all_on_cycle(s2))
                continue;
            int q1 = 0, q2 = 0;
            rise_fall_numbers(s2, &q1, &q2);
            bool in1 = lo < q1 && q1 < hi, in2 = lo < q2 && q2 < hi;
            // A signal compared with itself sits on the bounds, not between them, and is skipped
            // here. Both loops run over all signals, so a pair is entered as (i, j) and as (j, i).
            if (in1 == in2 || sm_find(b->lc_info->lock_matrix, s1->index, s2->index) != nullptr)
                continue;
            if (s1->index < s2->index && astg_debug_flag > 2) {
                std::printf("%s SL %s because:", s1->name, s2->name);
                astg_foreach_path_vertex(stg, gen, v) {
                    if (v->vtype == ASTG_TRANS)
                        std::printf(" %s", astg_trans_name(v));
                }
                std::printf("\n");
            }
            sm_insert(b->lc_info->lock_matrix, s1->index, s2->index);
        }
    }
    return 0;
}

void keep_class(array_t *members, int index, void *data) {
    (void)index;
    array_t *classes = (array_t *)data;
    astg_lock_class_t *c = ALLOC(astg_lock_class_t, 1);
    // astg_lock_classes frees members once this returns, so the class needs a copy.
    c->members = array_dup(members);
    c->key = 0;
    array_insert_last(astg_lock_class_t *, classes, c);
}

void free_classes(array_t *classes) {
    if (classes == nullptr)
        return;
    for (int i = 0; i < array_n(classes); i++) {
        astg_lock_class_t *c = array_fetch(astg_lock_class_t *, classes, i);
        array_free(c->members);
        util_release(c);
    }
    array_free(classes);
}

// Moves one signal into the distance queue: after the first queued signal
// that is not nearer than it, else at the end.
void enqueue(std::list<astg_signal_t *> &queue,
             std::unordered_map<astg_signal_t *, std::list<astg_signal_t *>::iterator> &where,
             astg_signal_t *s) {
    auto old = where.find(s);
    // The old entry goes first, so a signal is queued at most once. The iterators in `where` stay
    // valid because changing a list elsewhere does not move its nodes.
    if (old != where.end()) {
        queue.erase(old->second);
        where.erase(old);
    }
    auto at = std::find_if(queue.begin(), queue.end(),
                           [&](astg_signal_t *q) { return q->dist >= s->dist; });
    if (at != queue.end())
        ++at;
    where[s] = queue.insert(at, s);
}

bool follows_one_of(astg_signal_t *a, astg_signal_t *b) {
    for (astg_vertex_t *t = a->first_trans; t != nullptr; t = t->trans.next_t)
        for (astg_vertex_t *u = b->first_trans; u != nullptr; u = u->trans.next_t)
            if (astg_is_rel(t, u) || astg_is_rel(u, t))
                return true;
    return false;
}

// A transition whose trigger is itself (through inputs) would be ordered
// before itself: a place on a loop that never gets a token kills it.
void order(astg_vertex_t *from, astg_vertex_t *to) {
    if (from != to)
        astg_add_constraint(from, to, 1);
}

// Orders the transitions in a ring t, u, t2, u2, which makes the two signals interleave. Each
// constraint leads to the trigger of the next transition, not to the transition itself. Opposites
// and triggers must exist; astg_lock_signals calls can_lock first, which tests this.
void lock_pair(astg_vertex_t *t, astg_vertex_t *u) {
    if (astg_debug_flag > 0)
        std::printf("locking %s to %s\n", astg_trans_name(t), astg_trans_name(u));
    astg_vertex_t *t2 = t->trans.opposite, *u2 = u->trans.opposite;
    order(t, astg_trigger(u));
    order(u, astg_trigger(t2));
    order(t2, astg_trigger(u2));
    order(u2, astg_trigger(t));
}

// Checks that each signal has one rising and one falling transition; the
// first that has not is reported.
bool unique_transitions(astg_t *stg) {
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
        // Signals that are passed get an empty adjacency list as a side effect; those after the
        // first failing one keep their old list.
        array_free(s->lock_adj);
        s->lock_adj = array_alloc(sizeof(astg_signal_t *), 0);
        int n = n_transitions(s);
        astg_vertex_t *a = s->first_trans, *b = a != nullptr ? a->trans.next_t : nullptr;
        if (n == 2) {
            astg_trans_enum ta = a->trans.trans_type, tb = b->trans.trans_type;
            bool rise_fall = (ta == ASTG_RISE_X && tb == ASTG_FALL_X) ||
                             (ta == ASTG_FALL_X && tb == ASTG_RISE_X);
            if (rise_fall)
                continue;
            // Older first, as the file gave them.
            std::printf("%s has transitions %s and %s of signal %s.\n", stg->name,
                        astg_trans_name(b), astg_trans_name(a), s->name);
        } else {
            std::printf("%s has %d transitions of signal %s.\n", stg->name, n, s->name);
        }
        std::printf("Lock graph only applies for unique transitions.\n");
        return false;
    }
    return true;
}

void add_fallback_signal(astg_t *stg) {
    astg_signal_t *s = astg_new_internal_sig(stg, ASTG_INTERNAL_SIG);
    astg_vertex_t *rise = astg_find_trans(stg, s->name, ASTG_RISE_X, 0, 1);
    astg_vertex_t *fall = astg_find_trans(stg, s->name, ASTG_FALL_X, 0, 1);
    if (rise != nullptr && fall != nullptr && astg_debug_flag > 0)
        std::printf("How to lock these?\n");
}

} // namespace

// Walks each connected part of lock_adj with a stack and hands its members to fn, if given,
// numbered from 0. fn must copy the array to keep it. A signal without neighbours is a class of
// its own. Each signal needs its lock_adj array beforehand.
int astg_lock_classes(astg_t *stg, astg_lock_fn fn, void *data) {
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        s->unvisited = 1;
    int n = 0;
    struct frame {
        astg_signal_t *s;
        int next; // the next neighbour to look at, counting down
    };
    std::vector<frame> stack;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
        if (!s->unvisited)
            continue;
        array_t *members = array_alloc(sizeof(astg_signal_t *), 0);
        auto enter = [&](astg_signal_t *x) {
            x->unvisited = 0;
            array_insert_last(astg_signal_t *, members, x);
            stack.push_back({x, array_n(x->lock_adj) - 1});
        };
        enter(s);
        while (!stack.empty()) {
            frame &f = stack.back();
            if (f.next < 0) {
                stack.pop_back();
                continue;
            }
            // The counter moves before enter(), which may push a frame and leave f dangling.
            astg_signal_t *t = array_fetch(astg_signal_t *, f.s->lock_adj, f.next--);
            if (t->unvisited)
                enter(t);
        }
        if (fn != nullptr)
            fn(members, n, data);
        array_free(members);
        n++;
    }
    return n;
}

void astg_free_lock_classes(astg_lc_info_t *lc_info) {
    free_classes(lc_info->classes);
    lc_info->classes = nullptr;
}

// The matrix is indexed by position in the signal list, so index is set before the cycles are
// enumerated. Adjacency and classes are rebuilt from nothing, which lets astg_lock_graph call this
// again after adding constraints. With fewer than two classes, lc_info->classes is left NULL and
// the count alone tells the result.
int astg_build_lock_graph(astg_t *stg, astg_lc_info_t *lc_info) {
    build_rec b{lc_info, signal_list(stg)};
    lc_info->lock_matrix = sm_alloc();
    for (int i = 0; i < (int)b.signals.size(); i++) {
        b.signals[(size_t)i]->index = i;
        // Each build starts from no edges, so every locked pair is listed once.
        array_free(b.signals[(size_t)i]->lock_adj);
        b.signals[(size_t)i]->lock_adj = array_alloc(sizeof(astg_signal_t *), 0);
    }
    astg_enum_cycles(stg, nullptr, enter_locked_pairs, &b, 0);
    int n = (int)b.signals.size();
    // Half of the matrix is enough, as entries come in mirrored pairs; each pair puts either
    // signal in the other's list once.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) {
            bool ij = sm_find(lc_info->lock_matrix, i, j) != nullptr;
            bool ji = sm_find(lc_info->lock_matrix, j, i) != nullptr;
            if (ij != ji)
                util_assert_failed("(sm_find(lc_info->lock_matrix,i,j) == 0) == "
                                   "(sm_find(lc_info->lock_matrix,j,i) == 0)",
                                   __LINE__, kSource);
            if (!ij)
                continue;
            astg_signal_t *si = b.signals[(size_t)i], *sj = b.signals[(size_t)j];
            array_insert_last(astg_signal_t *, si->lock_adj, sj);
            array_insert_last(astg_signal_t *, sj->lock_adj, si);
        }
    sm_free(lc_info->lock_matrix);
    lc_info->lock_matrix = nullptr;
    astg_free_lock_classes(lc_info);
    lc_info->classes = array_alloc(sizeof(astg_lock_class_t *), 0);
    int n_classes = astg_lock_classes(stg, keep_class, lc_info->classes);
    if (n_classes < 2)
        astg_free_lock_classes(lc_info);
    if (astg_debug_flag >= 1)
        std::printf("lock graph has %d componen%s\n", n_classes, n_classes == 1 ? "t" : "ts");
    return n_classes;
}

// The four astg_is_rel tests match the four constraints of lock_pair: each compares a trigger with
// the transition that would be put before it, such as trig_u with t. One such relation, or a
// missing opposite or trigger, rules the lock out.
int can_lock(astg_vertex_t *t, astg_vertex_t *u) {
    astg_vertex_t *t2 = t->trans.opposite, *u2 = u->trans.opposite;
    astg_vertex_t *trig_t = astg_trigger(t), *trig_u = astg_trigger(u);
    astg_vertex_t *trig_t2 = t2 != nullptr ? astg_trigger(t2) : nullptr;
    astg_vertex_t *trig_u2 = u2 != nullptr ? astg_trigger(u2) : nullptr;
    int result = 1;
    if (trig_t == nullptr || trig_u == nullptr || trig_t2 == nullptr || trig_u2 == nullptr)
        result = 0;
    else if (astg_is_rel(trig_u, t) || astg_is_rel(trig_t2, u) || astg_is_rel(trig_u2, t2) ||
             astg_is_rel(trig_t, u2))
        result = 0;
    if (astg_debug_flag > 2)
        std::printf("can_lock %s %s = %d\n", astg_trans_name(t), astg_trans_name(u), result);
    return result;
}

// Tries the rising transition of s1 with the rising one of s2 and then with its opposite, the two
// ways round in which the signals can interleave. With do_it 0 this is a pure test. With 1 the
// first pair that passes gets its constraints; as the search order is the same, an unchanged graph
// yields the pair the test found.
int astg_lock_signals(astg_signal_t *s1, astg_signal_t *s2, int do_it) {
    astg_generator_t g1, g2;
    astg_vertex_t *t, *u;
    astg_foreach_sig_trans(s1, g1, ASTG_RISE_X, t) {
        astg_foreach_sig_trans(s2, g2, ASTG_RISE_X, u) {
            astg_vertex_t *partner = nullptr;
            if (can_lock(t, u))
                partner = u;
            else if (u->trans.opposite != nullptr && can_lock(t, u->trans.opposite))
                partner = u->trans.opposite;
            if (partner == nullptr)
                continue;
            if (do_it)
                lock_pair(t, partner);
            return 1;
        }
    }
    return 0;
}

// Finds shortest paths from root over lock_adj, each edge counting 1. Unreached signals keep the
// number of signals as distance: with 5 signals a shortest path has at most 4 edges, so 5 lies
// beyond them all.
void astg_lock_distances(astg_t *stg, astg_signal_t *root) {
    std::list<astg_signal_t *> queue;
    std::unordered_map<astg_signal_t *, std::list<astg_signal_t *>::iterator> where;
    // A signal the search does not reach is farther than any it does.
    int unreached = 0;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        unreached++;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
        s->unvisited = 1;
        s->queue_handle = nullptr;
        s->parent = nullptr;
        s->dist = unreached;
    }
    root->dist = 0;
    root->unvisited = 0;
    enqueue(queue, where, root);
    while (!queue.empty()) {
        astg_signal_t *s = queue.front();
        // The entry in `where` goes together with the queued one; enqueue would otherwise erase
        // through an iterator to a removed node.
        queue.pop_front();
        where.erase(s);
        for (int i = array_n(s->lock_adj) - 1; i >= 0; i--) {
            astg_signal_t *t = array_fetch(astg_signal_t *, s->lock_adj, i);
            int d = s->dist + 1;
            if (t->unvisited) {
                t->unvisited = 0;
                t->dist = d;
                t->parent = s;
                enqueue(queue, where, t);
            } else if (t->dist > d) {
                // A shorter way puts the signal back in the queue, so that its neighbours are
                // updated too.
                t->dist = d;
                t->parent = s;
                enqueue(queue, where, t);
            }
        }
    }
}

// Prices a lock as if it were there: the edge is added, the distances between related signals are
// summed, and the edge is taken out again. A related pair counts from both ends. One still out of
// reach costs the number of signals each time, so locks that bring related signals close come out
// cheap.
int astg_lock_cost(astg_t *stg, astg_signal_t *s1, astg_signal_t *s2) {
    array_insert_last(astg_signal_t *, s1->lock_adj, s2);
    array_insert_last(astg_signal_t *, s2->lock_adj, s1);
    int cost = 0;
    for (astg_signal_t *a = stg->signals; a != nullptr; a = a->next) {
        astg_lock_distances(stg, a);
        for (astg_signal_t *b = stg->signals; b != nullptr; b = b->next)
            if (follows_one_of(a, b))
                cost += b->dist;
    }
    // Both entries were appended last and nothing has been added since, so shortening the arrays
    // removes exactly them.
    s1->lock_adj->num--;
    s2->lock_adj->num--;
    return cost;
}

int astg_select_two_signals(astg_lc_info_t *lc_info, astg_signal_t **s1, astg_signal_t **s2) {
    if (astg_debug_flag > 0)
        std::printf("select two signals\n");
    int found = 0;
    array_t *classes = lc_info->classes;
    if (classes != nullptr && array_n(classes) > 1) {
        astg_lock_class_t *p = array_fetch(astg_lock_class_t *, classes, 0);
        std::vector<astg_lock_class_t *> order;
        for (int i = 0; i < array_n(classes); i++) {
            astg_lock_class_t *c = array_fetch(astg_lock_class_t *, classes, i);
            // Small classes get large keys and come first. With 4 members in p and 3 and 1 in the
            // others, the keys are 0, 1 and 3, so the class of 1 is tried before the class of 3.
            // The stable sort keeps equal keys in list order.
            c->key = c == p ? 0 : array_n(p->members) - array_n(c->members);
            order.push_back(c);
        }
        std::stable_sort(
            order.begin(), order.end(),
            [](astg_lock_class_t *a, astg_lock_class_t *b) { return a->key > b->key; });
        // The first class with a lockable pair ends the search; costs are compared within that
        // class, not across classes.
        for (int k = 0; k < (int)order.size() && !found; k++) {
            astg_lock_class_t *q = order[(size_t)k];
            if (q == p)
                continue;
            if (astg_debug_flag > 1)
                std::printf("checking LC %d\n", k);
            int best = INT_MAX;
            for (int i = array_n(p->members) - 1; i >= 0; i--) {
                astg_signal_t *a = array_fetch(astg_signal_t *, p->members, i);
                for (int j = array_n(q->members) - 1; j >= 0; j--) {
                    astg_signal_t *b = array_fetch(astg_signal_t *, q->members, j);
                    if (!astg_lock_signals(a, b, 0))
                        continue;
                    int cost = astg_lock_cost(lc_info->stg, a, b);
                    if (astg_debug_flag > 1)
                        std::printf("  cost = %d (min=%d)\n", cost, best);
                    if (!found || cost < best) {
                        found = 1;
                        best = cost;
                        *s1 = a;
                        *s2 = b;
                    }
                }
            }
        }
    }
    if (astg_debug_flag > 0)
        std::printf("exit select two sig %d\n", found);
    return found;
}

void astg_print_lock_graph(astg_t *stg) {
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
        std::printf("%s:", s->name);
        for (int i = 0; i < array_n(s->lock_adj); i++)
            std::printf(" %s", array_fetch(astg_signal_t *, s->lock_adj, i)->name);
        std::printf("\n");
    }
}

int astg_lock_graph(astg_t *stg, int lock) {
    if (!astg_is_marked_graph(stg)) {
        std::printf("Sorry, lock graphs only work for marked graph STGs.\n");
        return 1;
    }
    if (astg_pair_opposites(stg, 0) != 0)
        return 1;
    if (!unique_transitions(stg))
        return 1;
    astg_lc_info_t lc_info{nullptr, nullptr, stg};
    int result = 1;
    for (;;) {
        // Rebuilt in each round because new constraints can create cycles that lock further pairs.
        int n_classes = astg_build_lock_graph(stg, &lc_info);
        if (n_classes <= 1 || !lock)
            break;
        astg_signal_t *s1 = nullptr, *s2 = nullptr;
        int found = astg_select_two_signals(&lc_info, &s1, &s2);
        // Taken after the selection, which just tests pairs, so a difference comes from the lock
        // made below.
        int before = stg->change_count;
        if (found) {
            astg_lock_signals(s1, s2, 1);
            // Constraints that were all there already lock nothing new; the
            // same pair would be chosen again and again.
            if (stg->change_count != before)
                continue;
        }
        if (astg_debug_flag > 0)
            std::printf("Could not find two signals to lock.\n");
        add_fallback_signal(stg);
        result = 0;
        break;
    }
    astg_free_lock_classes(&lc_info);
    astg_print_lock_graph(stg);
    return result;
}
