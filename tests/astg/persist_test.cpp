// Persistency per marked-graph component: what it reports, the constraints it
// adds (after which a second check reports nothing and the net still flows),
// the pairing of opposite transitions and the trigger of a transition.
#include "astg_nets.h"
#include "support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// a+ enables b+ and a-, and no cycle holds both b+ and a-: a- may withdraw
// b+'s cause. The order of the lines decides the newest in edges.
std::string enabler_net(const char *inputs, const char *outputs, bool input_loop_last) {
    std::string text = std::string(".model np\n.inputs ") + inputs + "\n.outputs " + outputs +
                       "\n.graph\na+ p1 p2\np1 b+\np2 a-\na- p3\nb+ p4\np4 b-\nb- p5\n";
    text += input_loop_last ? "p5 a+\np3 a+\n" : "p3 a+\np5 a+\n";
    return text + ".marking {p3 p5}\n.end\n";
}

bool all_fired(astg_t *stg) {
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
        if (v->vtype == ASTG_TRANS && !v->fired)
            return false;
    return true;
}

TEST(AstgPersist, ConstraintsMakeEveryTransitionPersistent) {
    at::holder h(at::read(enabler_net("c", "a b", false)));
    ASSERT_NE(h.stg, nullptr);
    astg_debug_flag = 1;
    std::string said = at::printed([&] { EXPECT_EQ(astg_persist_check(h.stg, 0), 0); });
    EXPECT_NE(said.find("  a+ -> b+ non-persistent transition\n"), std::string::npos) << said;
    EXPECT_STREQ(h.stg->highlight_title, "nonpersistent transitions");
    EXPECT_EQ(at::highlighted(h.stg), std::set<std::string>{"a+"});

    said = at::printed([&] { EXPECT_EQ(astg_persist_check(h.stg, 1), 2); });
    astg_debug_flag = 0;
    // b+ gets a- after it; a-, now enabled by b+ too, gets b- after it.
    EXPECT_NE(said.find("  b+ -> a- non-persistent transition\n"), std::string::npos) << said;
    EXPECT_NE(said.find("added 2 persistency constraints\n"), std::string::npos) << said;
    EXPECT_EQ(h.stg->has_marking, 0);
    EXPECT_TRUE(astg_is_rel(at::trans(h.stg, "b+"), at::trans(h.stg, "a-")));
    EXPECT_TRUE(astg_is_rel(at::trans(h.stg, "a-"), at::trans(h.stg, "b-")));
    EXPECT_NE(at::place(h.stg, "p_0"), nullptr);
    EXPECT_NE(at::place(h.stg, "p_1"), nullptr);

    EXPECT_EQ(astg_persist_check(h.stg, 1), 0);
    EXPECT_EQ(at::highlighted(h.stg), std::set<std::string>{});
    EXPECT_EQ(astg_token_flow(h.stg, 0), ASTG_OK);
    EXPECT_TRUE(all_fired(h.stg));
}

TEST(AstgPersist, NetsWithNothingToAdd) {
    const std::string nets[] = {at::fixture("hs.g"), an::fork_join(3), an::pipeline(5),
                                an::fork_join(2, 3)};
    for (const std::string &text : nets) {
        at::holder h(at::read(text));
        ASSERT_NE(h.stg, nullptr);
        int vertices = h.stg->n_vertex;
        EXPECT_EQ(astg_persist_check(h.stg, 1), 0) << text;
        EXPECT_EQ(h.stg->n_vertex, vertices) << text;
        EXPECT_EQ(at::highlighted(h.stg), std::set<std::string>{}) << text;
    }
}

TEST(AstgPersist, Failures) {
    // No noninput transition before a-: the newest in edges lead from a-
    // back to a- through inputs only.
    at::holder in(at::read(enabler_net("a c", "b", true)));
    ASSERT_NE(in.stg, nullptr);
    EXPECT_EQ(astg_trigger(at::trans(in.stg, "a-")), nullptr);
    EXPECT_EQ(astg_trigger(at::trans(in.stg, "b+")), at::trans(in.stg, "b+"));
    std::string said = at::printed([&] { EXPECT_EQ(astg_persist_check(in.stg, 1), 0); });
    EXPECT_NE(said.find("Error: cannot make a+ -> b+ persistent\n"
                        "because no noninput transition enables a-.\n"),
              std::string::npos)
        << said;

    // A place after a fork that enables nothing has nothing to keep.
    at::holder dead(at::read(".model d\n.inputs a\n.outputs b\n.graph\na+ b+ p\nb+ a-\na- b-\n"
                             "b- a+\n.marking {<b-,a+>}\n.end\n"));
    ASSERT_NE(dead.stg, nullptr);
    EXPECT_EQ(at::printed([&] { EXPECT_EQ(astg_persist_check(dead.stg, 1), 0); }), "");

    at::holder split(at::read(".model two\n.inputs a\n.outputs b\n.graph\na+ a-\na- a+\nb+ b-\n"
                              "b- b+\n.marking {<a-,a+> <b-,b+>}\n"));
    ASSERT_NE(split.stg, nullptr);
    said = at::printed([&] { EXPECT_EQ(astg_persist_check(split.stg, 1), -1); });
    EXPECT_EQ(said, "error: two is not connected (it has 2 components).\n");

    // Two rises of a in a row on the cycle: reported, and no pairing.
    at::holder twice(at::read(".model t\n.inputs a\n.outputs b\n.graph\na+ b+\nb+ a+/2\n"
                              "a+/2 b-\nb- a+\n.marking {<b-,a+>}\n"));
    ASSERT_NE(twice.stg, nullptr);
    said = at::printed([&] { EXPECT_EQ(astg_pair_opposites(twice.stg, 0), -1); });
    EXPECT_EQ(said, "Signal a has two transitions of one kind in a row on a cycle.\n"
                    "No opposite found for a+.\n"
                    "No opposite found for a+/2.\n");
    said = at::printed([&] { EXPECT_EQ(astg_persist_check(twice.stg, 1), -1); });
    EXPECT_NE(said.find("Signal a has two"), std::string::npos) << said;
}

TEST(AstgPersist, OppositesAndTriggers) {
    at::holder h(at::read(an::pipeline(4)));
    ASSERT_NE(h.stg, nullptr);
    ASSERT_EQ(astg_pair_opposites(h.stg, 0), 0);
    for (astg_vertex_t *t = h.stg->vertices; t != nullptr; t = t->next) {
        if (t->vtype != ASTG_TRANS)
            continue;
        ASSERT_NE(t->trans.opposite, nullptr) << astg_v_name(t);
        EXPECT_EQ(t->trans.opposite->trans.sig, t->trans.sig);
        EXPECT_NE(t->trans.opposite->trans.trans_type, t->trans.trans_type);
        EXPECT_EQ(t->trans.opposite->trans.opposite, t);
    }
    // x0 is the input: the trigger of x0+ is the transition before it.
    astg_vertex_t *x0 = at::trans(h.stg, "x0+");
    astg_vertex_t *w = astg_trigger(x0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(astg_is_rel(w, x0));
    EXPECT_FALSE(astg_is_input(w->trans.sig));

    // A chain of newest in edges that circles among inputs away from the
    // transition ends too.
    at::holder loop(at::read(".model l\n.inputs a c\n.outputs b\n.graph\nc+ c-\nc- p\np c+\n"
                             "b+ q\nq a+\np a+\na+ b-\nb- b+\n.marking {p <b-,b+>}\n"));
    ASSERT_NE(loop.stg, nullptr);
    EXPECT_EQ(astg_trigger(at::trans(loop.stg, "a+")), nullptr);
}

} // namespace
