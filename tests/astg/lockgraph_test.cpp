// Lock classes against a brute-force interleaving test over every simple
// cycle (enumerated here), locking until one class is left, and the nets the
// lock graph refuses.
#include "astg_nets.h"
#include "support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using partition = std::set<std::set<std::string>>;

// Every simple cycle, as its vertices in order: each found from its first
// vertex in list order.
std::vector<std::vector<astg_vertex_t *>> all_cycles(astg_t *stg) {
    std::vector<astg_vertex_t *> order;
    std::map<astg_vertex_t *, size_t> at;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next) {
        at[v] = order.size();
        order.push_back(v);
    }
    std::vector<std::vector<astg_vertex_t *>> out;
    std::vector<astg_vertex_t *> path;
    std::set<astg_vertex_t *> on_path;
    std::function<void(astg_vertex_t *, size_t)> walk = [&](astg_vertex_t *v, size_t start) {
        for (astg_edge_t *e = v->out_edges; e != nullptr; e = e->next_out) {
            astg_vertex_t *w = e->head;
            if (at[w] == start)
                out.push_back(path);
            else if (at[w] > start && !on_path.count(w)) {
                path.push_back(w);
                on_path.insert(w);
                walk(w, start);
                on_path.erase(w);
                path.pop_back();
            }
        }
    };
    for (size_t s = 0; s < order.size(); s++) {
        path = {order[s]};
        on_path = {order[s]};
        walk(order[s], s);
    }
    return out;
}

// Signals joined when some cycle holds both transitions of each,
// interleaved; the classes are the connected parts.
partition brute_force_classes(astg_t *stg) {
    std::map<std::string, std::string> parent;
    std::function<std::string(const std::string &)> find = [&](const std::string &s) {
        return parent[s] == s ? s : parent[s] = find(parent[s]);
    };
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        parent[s->name] = s->name;
    for (auto &cycle : all_cycles(stg)) {
        std::map<std::string, std::vector<int>> pos; // signal -> rise, fall
        for (int i = 0; i < (int)cycle.size(); i++) {
            astg_vertex_t *v = cycle[(size_t)i];
            if (v->vtype != ASTG_TRANS)
                continue;
            auto &p = pos[v->trans.sig->name];
            p.resize(2, -1);
            p[v->trans.trans_type == ASTG_RISE_X ? 0 : 1] = i;
        }
        for (auto &[a, pa] : pos)
            for (auto &[b, pb] : pos) {
                if (a >= b || pa[0] < 0 || pa[1] < 0 || pb[0] < 0 || pb[1] < 0)
                    continue;
                int lo = std::min(pa[0], pa[1]), hi = std::max(pa[0], pa[1]);
                bool in0 = lo < pb[0] && pb[0] < hi, in1 = lo < pb[1] && pb[1] < hi;
                if (in0 != in1)
                    parent[find(a)] = find(b);
            }
    }
    std::map<std::string, std::set<std::string>> groups;
    for (auto &[s, p] : parent)
        groups[find(s)].insert(s);
    partition out;
    for (auto &[root, members] : groups)
        out.insert(members);
    return out;
}

partition package_classes(astg_t *stg) {
    partition out;
    astg_lock_classes(
        stg,
        [](array_t *members, int, void *data) {
            std::set<std::string> c;
            for (int i = 0; i < array_n(members); i++)
                c.insert(array_fetch(astg_signal_t *, members, i)->name);
            ((partition *)data)->insert(c);
        },
        &out);
    return out;
}

// A ring of the transitions in order; every signal but the one input is an
// output.
std::string ring(const std::vector<std::string> &order, const std::string &input = "") {
    std::set<std::string> names;
    for (const std::string &t : order)
        names.insert(t.substr(0, t.size() - 1));
    std::string text = ".model ring\n.inputs " + input + "\n.outputs";
    for (const std::string &n : names)
        if (n != input)
            text += " " + n;
    text += "\n.graph\n";
    for (size_t i = 0; i < order.size(); i++)
        text += order[i] + " " + order[(i + 1) % order.size()] + "\n";
    return text + ".marking {<" + order.back() + "," + order[0] + ">}\n.end\n";
}

// x+ forks into a+ a- and b+ b-, which join into x-: three classes.
const std::string kFork = ".model fork\n.inputs\n.outputs x a b\n.graph\nx+ a+ b+\na+ a-\nb+ b-\n"
                          "a- x-\nb- x-\nx- x+\n.marking {<x-,x+>}\n.end\n";

// a and c interleave; b runs on its own, a+ before b-: locking a with b (or
// c with b) joins the classes.
const std::string kApart = ".model apart\n.inputs\n.outputs a b c\n.graph\na+ c+\nc+ a-\na- c-\n"
                           "c- a+\nb+ b-\nb- b+\na+ b-\n.marking {<c-,a+> <b-,b+>}\n.end\n";

TEST(AstgLockGraph, ClassesMatchTheInterleavingsOfAllCycles) {
    struct lock_case {
        const char *name;
        std::string text;
        size_t classes;
    } cases[] = {
        {"interleaved", ring({"a+", "b+", "a-", "b-"}), 1},
        {"one after the other", ring({"a+", "a-", "b+", "b-"}), 2},
        {"three interleaved", ring({"a+", "b+", "c+", "a-", "b-", "c-"}), 1},
        {"one apart", ring({"a+", "a-", "b+", "c+", "b-", "c-"}), 2},
        {"fork", kFork, 3},
        {"apart", kApart, 2},
        {"fork join", an::fork_join(3), 1},
        {"pipeline", an::pipeline(5), 1},
    };
    for (const lock_case &c : cases) {
        SCOPED_TRACE(c.name);
        at::holder h(at::read(c.text));
        ASSERT_NE(h.stg, nullptr);
        std::string said = at::printed([&] { EXPECT_EQ(astg_lock_graph(h.stg, 0), 1); });
        partition want = brute_force_classes(h.stg);
        EXPECT_EQ(want.size(), c.classes);
        EXPECT_EQ(package_classes(h.stg), want);
        // The printed graph lists each signal with its locked neighbours.
        for (astg_signal_t *s = h.stg->signals; s != nullptr; s = s->next)
            EXPECT_NE(said.find(std::string(s->name) + ":"), std::string::npos) << said;
    }
}

TEST(AstgLockGraph, LockingLeavesOneClass) {
    at::holder h(at::read(kApart));
    ASSERT_NE(h.stg, nullptr);
    int places = 0;
    for (astg_vertex_t *v = h.stg->vertices; v != nullptr; v = v->next)
        places += v->vtype == ASTG_PLACE;
    std::string said = at::printed([&] { EXPECT_EQ(astg_lock_graph(h.stg, 1), 1); });
    EXPECT_EQ(brute_force_classes(h.stg).size(), 1u);
    EXPECT_EQ(package_classes(h.stg).size(), 1u);
    int after = 0;
    for (astg_vertex_t *v = h.stg->vertices; v != nullptr; v = v->next)
        after += v->vtype == ASTG_PLACE;
    EXPECT_GT(after, places);
    EXPECT_EQ(h.stg->has_marking, 0);
    // Rebuilt after each locking, the graph lists every neighbour once.
    for (astg_signal_t *s = h.stg->signals; s != nullptr; s = s->next) {
        std::set<astg_signal_t *> distinct;
        for (int i = 0; i < array_n(s->lock_adj); i++)
            EXPECT_TRUE(distinct.insert(array_fetch(astg_signal_t *, s->lock_adj, i)).second)
                << s->name << " in " << said;
    }
}

TEST(AstgLockGraph, CostCountsUnreachedSignalsAsFarthest) {
    // Three classes; with a joined to b for the count, x reaches nobody and
    // nobody reaches x: 3 (the number of signals) for each unreached one.
    // x is next to a and b; a and b are next to x and to themselves.
    at::holder h(at::read(kFork));
    ASSERT_NE(h.stg, nullptr);
    at::printed([&] { astg_lock_graph(h.stg, 0); });
    astg_signal_t *a = astg_find_sig(h.stg, "a"), *b = astg_find_sig(h.stg, "b");
    EXPECT_EQ(astg_lock_cost(h.stg, a, b), (3 + 3) + (3 + 0) + (3 + 0));
    EXPECT_EQ(array_n(a->lock_adj), 0);
    EXPECT_EQ(array_n(b->lock_adj), 0);
}

TEST(AstgLockGraph, Refusals) {
    struct refusal {
        const char *name;
        std::string text;
        std::string said;
    } cases[] = {
        {"not a marked graph", at::fixture("choice.g"),
         "Sorry, lock graphs only work for marked graph STGs.\n"},
        {"three transitions",
         ".model m\n.inputs\n.outputs a b\n.graph\na+ b+\nb+ a-\na- a+/2\na+/2 b-\nb- a-/2\n"
         "a-/2 a+\n.marking {<a-/2,a+>}\n",
         "m has 4 transitions of signal a.\nLock graph only applies for unique transitions.\n"},
        {"rise and toggle",
         ".model m\n.inputs\n.outputs a b\n.graph\na+ b+\nb+ a~\na~ b-\nb- a+\n"
         ".marking {<b-,a+>}\n",
         "m has transitions a+ and a~ of signal a.\n"
         "Lock graph only applies for unique transitions.\n"},
    };
    for (const refusal &c : cases) {
        at::holder h(at::read(c.text));
        ASSERT_NE(h.stg, nullptr) << c.name;
        EXPECT_EQ(at::printed([&] { EXPECT_EQ(astg_lock_graph(h.stg, 1), 1); }), c.said) << c.name;
    }
}

TEST(AstgLockGraph, UnlockablePairsGetTheFallbackSignal) {
    // a is an input: locking a+ to b+ would order b- before itself; that
    // constraint is left out, the rest change nothing, and the fallback
    // signal comes.
    for (const char *inputs : {"", "a"}) {
        at::holder h(at::read(ring({"a+", "a-", "b+", "b-"}, inputs)));
        ASSERT_NE(h.stg, nullptr) << inputs;
        EXPECT_EQ(at::printed([&] { EXPECT_EQ(astg_lock_graph(h.stg, 1), 0); }), "a:\nb:\nis0:\n");
        astg_signal_t *is0 = astg_find_sig(h.stg, "is0");
        ASSERT_NE(is0, nullptr);
        EXPECT_EQ(is0->sig_type, ASTG_INTERNAL_SIG);
        EXPECT_NE(astg_find_trans(h.stg, "is0", ASTG_RISE_X, 0, 0), nullptr);
        EXPECT_NE(astg_find_trans(h.stg, "is0", ASTG_FALL_X, 0, 0), nullptr);
        for (astg_vertex_t *p = h.stg->vertices; p != nullptr; p = p->next) {
            if (p->vtype == ASTG_PLACE && p->in_edges != nullptr && p->out_edges != nullptr) {
                EXPECT_NE(p->in_edges->tail, p->out_edges->head) << astg_v_name(p);
            }
        }
    }
}

} // namespace
