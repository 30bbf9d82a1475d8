// Contraction: the signals a contracted net keeps, its text read back, the
// places made by elimination with their tokens and names, and the free-choice
// condition.
#include "astg_nets.h"
#include "support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::set<std::string> signals_of(astg_t *stg) {
    std::set<std::string> out;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        out.insert(s->name);
    return out;
}

// The contracted net of the signal, after the lock graph with locking, as
// the command makes it.
astg_t *contracted(astg_t *stg, const char *name, bool irred = true) {
    astg_t *net = nullptr;
    at::printed([&] {
        astg_lock_graph(stg, 1);
        net = astg_contract_sig(stg, astg_find_sig(stg, name), 0);
        if (irred)
            astg_irred(net, 1);
    });
    return net;
}

TEST(AstgContract, KeepsTheSignalItsTriggersAndTheirContext) {
    struct contract_case {
        const char *name;
        std::string text;
        const char *signal;
        std::set<std::string> kept;
    } cases[] = {
        // x3 follows x2 only; x2 and x3 are locked.
        {"last stage", an::pipeline(4), "x3", {"x2", "x3"}},
        {"middle stage", an::pipeline(5), "x2", {"x1", "x2", "x3"}},
        // b1 follows a; the other branches go, the second one's place
        // between a+ and a- repeating the first one's.
        {"branch", an::fork_join(3), "b1", {"a", "b1"}},
        // The dummy join stays, and stays dummy.
        {"dummy join", at::fixture("forkjoin.g"), "b", {"a", "b", "e"}},
    };
    for (const contract_case &c : cases) {
        SCOPED_TRACE(c.name);
        at::holder h(at::read(c.text));
        ASSERT_NE(h.stg, nullptr);
        at::holder net(contracted(h.stg, c.signal));
        EXPECT_EQ(signals_of(net.stg), c.kept);
        EXPECT_EQ(std::string(net.stg->name), std::string("net_") + c.signal);
        EXPECT_STREQ(net.stg->file_name, "<none>");
        EXPECT_EQ(net.stg->n_sig, (int)c.kept.size());
        EXPECT_EQ(net.stg->n_noninput, 1);
        for (astg_signal_t *s = net.stg->signals; s != nullptr; s = s->next) {
            astg_signal_enum want = std::string(s->name) == c.signal ? ASTG_OUTPUT_SIG
                                    : std::string(s->name) == "e"    ? ASTG_DUMMY_SIG
                                                                     : ASTG_INPUT_SIG;
            EXPECT_EQ(s->sig_type, want) << s->name;
        }
        // The source keeps its signals.
        EXPECT_GE(signals_of(h.stg).size(), c.kept.size());
        std::string text = at::write(net.stg);
        at::holder again(at::read(text));
        ASSERT_NE(again.stg, nullptr) << text;
        EXPECT_EQ(at::canonical(at::write(again.stg)), at::canonical(text));
        EXPECT_EQ(signals_of(again.stg), c.kept);
        // What is left still flows.
        EXPECT_EQ(astg_token_flow(again.stg, 0), ASTG_OK) << text;
    }
}

TEST(AstgContract, EliminationPlaces) {
    // Eliminating x0 joins x1- to x1+ through a place that takes the token
    // of <x1-,x0+>; the counter goes on across nets.
    at::holder h(at::read(an::pipeline(3)));
    ASSERT_NE(h.stg, nullptr);
    at::holder first(contracted(h.stg, "x2", false));
    ASSERT_EQ(astg_find_sig(first.stg, "x0"), nullptr);
    int first_pc = -1, marked = 0, pcs = 0;
    for (astg_vertex_t *p = first.stg->vertices; p != nullptr; p = p->next) {
        if (p->vtype != ASTG_PLACE || std::string(astg_v_name(p)).rfind("pc_", 0) != 0)
            continue;
        pcs++;
        int n = std::stoi(astg_v_name(p) + 3);
        if (first_pc < 0 || n < first_pc)
            first_pc = n;
        ASSERT_EQ(astg_in_degree(p), 1);
        ASSERT_EQ(astg_out_degree(p), 1);
        if (std::string(astg_v_name(p->in_edges->tail)) == "x1-" &&
            std::string(astg_v_name(p->out_edges->head)) == "x1+")
            marked += p->place.token;
    }
    EXPECT_EQ(pcs, 2);
    EXPECT_EQ(marked, 1);

    at::holder other(at::read(an::pipeline(3)));
    at::holder second(contracted(other.stg, "x2", false));
    int lowest = -1;
    for (astg_vertex_t *p = second.stg->vertices; p != nullptr; p = p->next)
        if (p->vtype == ASTG_PLACE && std::string(astg_v_name(p)).rfind("pc_", 0) == 0) {
            int n = std::stoi(astg_v_name(p) + 3);
            if (lowest < 0 || n < lowest)
                lowest = n;
        }
    EXPECT_GE(lowest, first_pc + pcs);
}

TEST(AstgContract, FreeChoiceCondition) {
    // c+ feeds back into its own input place through d+: eliminating c+
    // would put a choice after the merge. Only with -f is that refused.
    const std::string text = ".model fc\n.inputs\n.outputs a c d\n.graph\np a+ c+\nc+ q\nq d+\n"
                             "d+ p\na+ a-\na- c-\nc- d-\nd- p\n.marking {p}\n.end\n";
    at::holder h(at::read(text));
    ASSERT_NE(h.stg, nullptr);
    astg_signal_t *c = astg_find_sig(h.stg, "c");
    for (astg_signal_t *s = h.stg->signals; s != nullptr; s = s->next)
        s->keep = 1;
    c->keep = 1;
    astg_debug_flag = 2;
    std::string said = at::printed([&] { EXPECT_EQ(astg_can_contract(h.stg, c, 1), 0); });
    astg_debug_flag = 0;
    EXPECT_NE(said.find("fails 6.2"), std::string::npos) << said;
    EXPECT_NE(said.find("...cannot contract signal c.\n"), std::string::npos) << said;
    EXPECT_EQ(astg_can_contract(h.stg, c, 0), 1);
    c->keep = 0;
    EXPECT_EQ(astg_can_contract(h.stg, c, 0), 0);
}

} // namespace
