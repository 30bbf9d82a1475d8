// Redundant constraints against an explicit comparison of firing sequences,
// and the cycle selections with their highlight sets.
#include "support.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using marking = std::vector<bool>;

struct net_view {
    std::vector<astg_vertex_t *> places;
    std::map<std::string, astg_vertex_t *> trans;
    std::map<astg_vertex_t *, size_t> place_no;
    explicit net_view(astg_t *stg) {
        for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
            if (v->vtype == ASTG_PLACE) {
                place_no[v] = places.size();
                places.push_back(v);
            } else {
                trans[astg_v_name(v)] = v;
            }
    }
    marking initial() const {
        marking m;
        for (astg_vertex_t *p : places)
            m.push_back(p->place.token);
        return m;
    }
    std::set<std::string> enabled(const marking &m) const {
        std::set<std::string> out;
        for (auto &[name, t] : trans) {
            bool on = true;
            for (astg_edge_t *e = t->in_edges; e != nullptr; e = e->next_in)
                on = on && m[place_no.at(e->tail)];
            if (on)
                out.insert(name);
        }
        return out;
    }
    marking fire(marking m, const std::string &name) const {
        astg_vertex_t *t = trans.at(name);
        for (astg_edge_t *e = t->in_edges; e != nullptr; e = e->next_in)
            m[place_no.at(e->tail)] = false;
        for (astg_edge_t *e = t->out_edges; e != nullptr; e = e->next_out)
            m[place_no.at(e->head)] = true;
        return m;
    }
};

// Both nets enable the same transitions after every firing sequence that
// either allows: they have the same firing sequences.
bool same_firings(astg_t *a, astg_t *b, std::string *why) {
    net_view va(a), vb(b);
    std::set<std::pair<marking, marking>> seen{{va.initial(), vb.initial()}};
    std::deque<std::pair<marking, marking>> todo(seen.begin(), seen.end());
    while (!todo.empty()) {
        auto [ma, mb] = todo.front();
        todo.pop_front();
        std::set<std::string> ea = va.enabled(ma), eb = vb.enabled(mb);
        if (ea != eb) {
            *why = "enabled sets differ";
            return false;
        }
        for (const std::string &t : ea) {
            std::pair<marking, marking> next{va.fire(ma, t), vb.fire(mb, t)};
            if (seen.insert(next).second)
                todo.push_back(next);
        }
    }
    return true;
}

std::set<std::string> places_of(astg_t *stg) {
    std::set<std::string> out;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
        if (v->vtype == ASTG_PLACE)
            out.insert(astg_v_name(v));
    return out;
}

// Six handshake stages closed into a ring, one token per stage.
const std::string kRing6 = R"(.model ring6
.inputs x0
.outputs x1 x2 x3 x4 x5
.graph
x0+ x1+
x0- x1-
x1+ x0-
x1- x0+
x1+ x2+
x1- x2-
x2+ x1-
x2- x1+
x2+ x3+
x2- x3-
x3+ x2-
x3- x2+
x3+ x4+
x3- x4-
x4+ x3-
x4- x3+
x4+ x5+
x4- x5-
x5+ x4-
x5- x4+
x5+ x0+
x5- x0-
x0+ x5-
x0- x5+
.marking {<x0+,x1+> <x1-,x2-> <x2+,x3+> <x3-,x4-> <x5+,x4-> <x0+,x5->}
.end
)";
const std::string kHead = ".model r\n.inputs a\n.outputs b c\n.graph\n";

struct irred_case {
    const char *name;
    std::string text;
    int redundant;
    std::set<std::string> deleted;
};

TEST(AstgIrred, DeletingKeepsTheFiringSequences) {
    irred_case cases[] = {
        {"plain ring", at::fixture("hs.g"), 0, {}},
        // p and q both order a+ before b+: the first is found, q then is not.
        {"parallel places",
         kHead + "a+ p q\np b+\nq b+\nb+ a-\na- b-\nb- a+\n.marking {<b-,a+>}\n",
         1,
         {"p"}},
        // a+ -> c+ is implied by a+ -> b+ -> c+.
        {"shortcut",
         kHead + "a+ b+ c+\nb+ c+\nc+ a-\na- b-\nb- c-\nc- a+\n.marking {<c-,a+>}\n",
         1,
         {"<a+,c+>"}},
        {"choice", at::fixture("choice.g"), 0, {}},
        // b- -> b+ through p, and through a+ with the token of <b-,a+>:
        // without a token of its own p stops b+ for good, with one it
        // repeats the ring's order.
        {"token on the other path",
         kHead + "b- p\np b+\na+ b+\nb+ a-\na- b-\nb- a+\n.marking {<b-,a+>}\n",
         0,
         {}},
        {"marked shortcut",
         kHead + "b- p\np b+\na+ b+\nb+ a-\na- b-\nb- a+\n.marking {<b-,a+> p}\n",
         1,
         {"p"}},
        // Every stage of a ring of handshakes has its own token: the cycles
        // through a place's ends that avoid it carry more.
        {"handshake ring", kRing6, 0, {}},
        // A guard is more than an order: p stays, q goes.
        {"guarded",
         kHead + "a+ p q\np b+ ?\"a\"\nq b+\nb+ a-\na- b-\nb- a+\n.marking {<b-,a+>}\n",
         1,
         {"q"}},
    };
    for (const irred_case &c : cases) {
        SCOPED_TRACE(c.name);
        at::holder h(at::read(c.text)), orig(at::read(c.text));
        ASSERT_NE(h.stg, nullptr);
        std::set<std::string> before;
        for (astg_vertex_t *v = h.stg->vertices; v != nullptr; v = v->next)
            if (v->vtype == ASTG_PLACE)
                before.insert(astg_place_name(v));
        EXPECT_EQ(astg_irred(h.stg, 0), c.redundant);
        EXPECT_EQ(places_of(h.stg), places_of(orig.stg)) << "found, not deleted";
        EXPECT_EQ(astg_irred(h.stg, 1), c.redundant);
        std::set<std::string> after;
        for (astg_vertex_t *v = h.stg->vertices; v != nullptr; v = v->next)
            if (v->vtype == ASTG_PLACE)
                after.insert(astg_place_name(v));
        std::set<std::string> gone;
        for (const std::string &p : before)
            if (!after.count(p))
                gone.insert(p);
        EXPECT_EQ(gone, c.deleted);
        std::string why;
        EXPECT_TRUE(same_firings(orig.stg, h.stg, &why)) << why;
    }
}

TEST(AstgIrred, Reports) {
    at::holder h(at::read(kHead + "a+ p q\np b+\nq b+\nb+ a-\na- b-\nb- a+\n.marking {<b-,a+>}\n"));
    ASSERT_NE(h.stg, nullptr);
    astg_debug_flag = 1;
    std::string said = at::printed([&] { astg_irred(h.stg, 0); });
    astg_debug_flag = 0;
    EXPECT_EQ(said, "  a+ -> b+ is redundant\nFound 1 redundant constraints\n");
}

// The cycles of a net in the order the enumeration finds them.
std::vector<std::set<std::string>> cycles_of(astg_t *stg) {
    std::vector<std::set<std::string>> out;
    astg_enum_cycles(
        stg, nullptr,
        [](astg_t *g, void *data) {
            std::set<std::string> cycle;
            for (astg_vertex_t *v = g->vertices; v != nullptr; v = v->next)
                if (v->on_cycle)
                    cycle.insert(astg_v_name(v));
            ((std::vector<std::set<std::string>> *)data)->push_back(cycle);
            return 0;
        },
        &out, 0);
    return out;
}

std::set<std::string> joined(const std::set<std::string> &a, const std::set<std::string> &b) {
    std::set<std::string> out = a;
    out.insert(b.begin(), b.end());
    return out;
}

TEST(AstgCycles, Selections) {
    // Two cycles, through r1+ (delay 2.5) and through r2+.
    at::holder h(at::read(at::fixture("choice.g")));
    ASSERT_NE(h.stg, nullptr);
    std::vector<std::set<std::string>> cycles = cycles_of(h.stg);
    ASSERT_EQ(cycles.size(), 2u);
    size_t slow = cycles[0].count("r1+") ? 0 : 1;

    astg_simple_cycles(h.stg, nullptr, 0, 0, 0);
    EXPECT_STREQ(h.stg->highlight_title, "simple cycles");
    EXPECT_EQ(at::highlighted(h.stg), joined(cycles[0], cycles[1]));

    std::string said = at::printed([&] { astg_simple_cycles(h.stg, nullptr, 2, 0, 0); });
    EXPECT_STREQ(h.stg->highlight_title, "simple cycle 2");
    EXPECT_EQ(at::highlighted(h.stg), cycles[1]);
    EXPECT_EQ(said.substr(0, said.find('\n')), "simple cycle 2:");

    // Appending keeps the title and what was there.
    astg_simple_cycles(h.stg, nullptr, 1, 0, 1);
    EXPECT_STREQ(h.stg->highlight_title, "simple cycle 2");
    EXPECT_EQ(at::highlighted(h.stg), joined(cycles[0], cycles[1]));

    // Nothing selected, nothing printed.
    EXPECT_EQ(at::printed([&] { astg_simple_cycles(h.stg, nullptr, 3, 0, 0); }), "");

    astg_simple_cycles(h.stg, at::trans(h.stg, "r2+"), 0, 0, 0);
    EXPECT_EQ(at::highlighted(h.stg), cycles[1 - slow]);

    astg_debug_flag = 1;
    said = at::printed([&] { astg_simple_cycles(h.stg, nullptr, 0, 1, 0); });
    astg_debug_flag = 0;
    EXPECT_STREQ(h.stg->highlight_title, "longest cycle 2.5");
    EXPECT_EQ(at::highlighted(h.stg), cycles[slow]);
    EXPECT_EQ(said.substr(0, said.find('\n')), "Selected 2 cycles.");
    EXPECT_FLOAT_EQ(astg_longest_cycle(h.stg), 2.5f);

    // Equal delays: the first cycle found.
    at::trans(h.stg, "r1+")->trans.delay = 0;
    astg_simple_cycles(h.stg, nullptr, 0, 1, 0);
    EXPECT_STREQ(h.stg->highlight_title, "longest cycle 0.0");
    EXPECT_EQ(at::highlighted(h.stg), cycles[0]);

    at::holder line(at::read(".model l\n.inputs a\n.outputs\n.graph\na+ a-\n.end\n"));
    ASSERT_NE(line.stg, nullptr);
    EXPECT_FLOAT_EQ(astg_longest_cycle(line.stg), 0.0f);
}

} // namespace
