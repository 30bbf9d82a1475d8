// The graph records: naming, lookup, walks that delete, copies, daemons,
// guards and the network hooks.
#include "astg_nets.h"
#include "support.h"

#include "map_support.h"
#include "network/io/io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Nets built from two_signals or from text are changed through the package's calls and then
// compared with literal names, counts and pointers. The helper only declares an output, a dummy
// and an input signal, so tests that need transitions make them through astg_find_trans. The
// daemon callbacks share the vector calls, which has to be emptied before they are registered.
// That test also deletes its nets by hand, because the deletions belong to the sequence it
// records.
astg_t *two_signals() {
    astg_t *stg = astg_new("m");
    astg_find_or_add_sig(stg, "req", ASTG_OUTPUT_SIG, 1);
    astg_find_or_add_sig(stg, "d", ASTG_DUMMY_SIG, 1);
    astg_find_or_add_sig(stg, "a1", ASTG_INPUT_SIG, 1);
    return stg;
}

TEST(AstgNames, TransitionNamesAndNodeNames) {
    at::holder h(two_signals());
    // In io_name the signs +, - and ~ become words, and in these rows each other character that is
    // not a letter becomes one x. The slash and digit of req-/2 give req_minusxx, and the digit
    // and star of a1* give axx. Copy 0 adds no suffix to either name.
    struct row {
        const char *sig;
        astg_trans_enum type;
        int copy;
        const char *name, *io_name;
    } rows[] = {
        {"req", ASTG_FALL_X, 2, "req-/2", "req_minusxx"},
        {"req", ASTG_RISE_X, 0, "req+", "req_plus"},
        {"req", ASTG_TOGGLE_X, 1, "req~/1", "req_togglexx"},
        {"d", ASTG_DUMMY_X, 0, "d", "d"},
        {"d", ASTG_DUMMY_X, 3, "d/3", "dxx"},
        {"a1", ASTG_ANY_X, 0, "a1*", "axx"},
    };
    for (const row &r : rows) {
        astg_vertex_t *t = astg_find_trans(h.stg, r.sig, r.type, r.copy, 1);
        ASSERT_NE(t, nullptr) << r.name;
        EXPECT_STREQ(t->name, r.name);
        EXPECT_STREQ(astg_trx(t)->io_name, r.io_name);
        // With the create flag at 0 the same signal, type and copy must lead back to the vertex
        // just made, not to a second one of equal name.
        EXPECT_EQ(astg_find_trans(h.stg, r.sig, r.type, r.copy, 0), t) << r.name;
    }
}

TEST(AstgNames, TransitionsOfTheWrongKindAreNotMade) {
    at::holder h(two_signals());
    // All three calls below pass the create flag, so a null result is a refusal and not a failed
    // lookup. The unchanged count shows that a refused call leaves no half-made vertex in the net.
    int before = h.stg->n_vertex;
    EXPECT_EQ(astg_find_trans(h.stg, "d", ASTG_RISE_X, 0, 1), nullptr);
    EXPECT_EQ(astg_find_trans(h.stg, "req", ASTG_DUMMY_X, 0, 1), nullptr);
    EXPECT_EQ(astg_find_trans(h.stg, "nosuch", ASTG_RISE_X, 0, 1), nullptr);
    EXPECT_EQ(h.stg->n_vertex, before);
}

TEST(AstgSignals, KindsCountsAndGuardInputs) {
    at::holder h(two_signals());
    EXPECT_EQ(h.stg->n_sig, 3);
    // Only req counts here: neither the input a1 nor the dummy d is a non-input signal.
    EXPECT_EQ(h.stg->n_noninput, 1);
    // A name declared again keeps its first kind.
    EXPECT_EQ(astg_find_or_add_sig(h.stg, "req", ASTG_INPUT_SIG, 1), nullptr);
    // Kind 0 without the create flag is a plain lookup, which finds req although its kind is
    // different.
    EXPECT_NE(astg_find_or_add_sig(h.stg, "req", (astg_signal_enum)0, 0), nullptr);
    EXPECT_EQ(h.stg->n_sig, 3);
    // Declaring a signal also makes a node of that name in the guards network, dummies included.
    for (const char *name : {"req", "d", "a1"})
        EXPECT_NE(network_find_node(h.stg->guards, name), nullptr) << name;
    // Taking is0 first forces the name generator past a name in use, so the new signal becomes
    // is1. Being internal it raises n_noninput from 1 to 2, while the input is0 does not.
    astg_find_or_add_sig(h.stg, "is0", ASTG_INPUT_SIG, 1);
    astg_signal_t *fresh = astg_new_internal_sig(h.stg, ASTG_INTERNAL_SIG);
    EXPECT_STREQ(fresh->name, "is1");
    EXPECT_EQ(h.stg->n_noninput, 2);
}

TEST(AstgVertices, DeletingTheNewestTransitionKeepsTheChain) {
    at::holder h(two_signals());
    astg_vertex_t *older = astg_find_trans(h.stg, "req", ASTG_RISE_X, 0, 1);
    astg_vertex_t *newer = astg_find_trans(h.stg, "req", ASTG_FALL_X, 0, 1);
    astg_signal_t *req = astg_find_sig(h.stg, "req");
    // The newest transition stands at the head of its signal's list. Deleting it therefore has to
    // move first_trans, which would otherwise point at a deleted vertex.
    ASSERT_EQ(req->first_trans, newer);
    astg_delete_vertex(newer);
    EXPECT_EQ(req->first_trans, older);
    EXPECT_EQ(astg_trx(older)->next_t, nullptr);
    EXPECT_EQ(astg_find_trans(h.stg, "req", ASTG_FALL_X, 0, 0), nullptr);
}

TEST(AstgVertices, ImplicitPlacesAreNamedByTheirTransitions) {
    at::holder h(at::read(at::fixture("guarded.g")));
    ASSERT_NE(h.stg, nullptr);
    // p1 began a line; the place between x+ and c- did not.
    astg_vertex_t *p1 = at::place(h.stg, "p1");
    EXPECT_EQ(astg_place_name(p1), "p1");
    // The arc x+ to c- in the text still has a place vertex between its ends, so one step along
    // the out edge reaches the place and not c-.
    astg_vertex_t *implicit = at::trans(h.stg, "x+")->out_edges->head;
    EXPECT_EQ(astg_place_name(implicit), "<x+,c->");
    // The stored name of such a place starts with pin. astg_place_name ignores it and composes the
    // name from the neighbouring transitions, so the two calls are not interchangeable.
    EXPECT_EQ(std::string(astg_v_name(implicit)).substr(0, 3), "pin");
    EXPECT_STREQ(astg_v_name(astg_new_place(h.stg, nullptr, nullptr)), "*unnamed*");
}

TEST(AstgGenerators, TheCurrentElementMayBeDeleted) {
    at::holder h(at::read(an::fork_join(4)));
    ASSERT_NE(h.stg, nullptr);
    astg_generator_t gen;
    astg_edge_t *e;
    int edges = h.stg->n_edge, walked = 0;
    // The body deletes the element the generator has just handed out, so the generator must have
    // its successor in hand beforehand. Comparing walked with the count taken before the loop
    // shows that no edge was skipped.
    astg_foreach_edge(h.stg, gen, e) {
        astg_delete_edge(e);
        walked++;
    }
    EXPECT_EQ(walked, edges);
    EXPECT_EQ(h.stg->n_edge, 0);
    astg_vertex_t *v;
    std::vector<astg_vertex_enum> kinds;
    astg_foreach_vertex(h.stg, gen, v) {
        // The kind is copied out before the delete, since v must not be read afterwards.
        kinds.push_back(v->vtype);
        astg_delete_vertex(v);
    }
    EXPECT_EQ(h.stg->n_vertex, 0);
    EXPECT_EQ(h.stg->vertices, nullptr);
    // Transitions and places in creation order: a+ is made first.
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), ASTG_TRANS);
}

TEST(AstgEdges, ConstraintsAndDrawingPoints) {
    at::holder h(at::read(at::fixture("hs.g")));
    ASSERT_NE(h.stg, nullptr);
    astg_vertex_t *a = at::trans(h.stg, "a+"), *b = at::trans(h.stg, "b-");
    // The counter is read before any constraint is added because the next generated place is
    // called p_ followed by this value.
    int counter = h.stg->place_counter;
    astg_add_constraint(a, at::trans(h.stg, "b+"), 1); // already ordered
    EXPECT_EQ(h.stg->n_vertex, 8);
    ASSERT_TRUE(h.stg->has_marking);
    // A constraint that is really new adds one place, from 8 vertices to 9, and clears
    // has_marking. The repeated one above changed neither.
    astg_add_constraint(a, b, 1);
    EXPECT_EQ(h.stg->n_vertex, 9);
    EXPECT_FALSE(h.stg->has_marking);
    EXPECT_NE(at::place(h.stg, ("p_" + std::to_string(counter)).c_str()), nullptr);
    EXPECT_TRUE(astg_is_rel(a, b));
    // The relation needs a real second transition: null gives false even though b has successors.
    EXPECT_FALSE(astg_is_rel(b, nullptr));

    astg_set_xy(a, 1, 2);
    astg_set_xy(at::trans(h.stg, "b+"), 3, 4);
    // The first out edge is now the one to the new place, as edges are added at the front. The
    // older edge is thus the second, which the assertion below confirms.
    astg_edge_t *e = a->out_edges->next_out; // into the place before b+
    ASSERT_EQ(e->head->out_edges->head, at::trans(h.stg, "b+"));
    // This walk has no foreach macro, so the generator is set up by hand before the first call.
    astg_generator_t gen{1, nullptr, nullptr, 0, nullptr};
    float x, y;
    std::vector<float> got;
    while (astg_edge_points(e, &gen, &x, &y)) {
        got.push_back(x);
        got.push_back(y);
    }
    // The edge ends at an implicit place, yet the last point is that of b+ at 3, 4: the line is
    // drawn through to the transition behind the place.
    EXPECT_EQ(got, (std::vector<float>{1, 2, 3, 4}));
}

// ---- Copies ----

TEST(AstgDup, KeepsTheGraphAndDropsMarksAndDelays) {
    at::holder src(at::read(at::fixture("choice.g"), nullptr, "choice.g"));
    ASSERT_NE(src.stg, nullptr);
    at::holder copy(astg_dup(src.stg, nullptr));
    EXPECT_EQ(copy.stg->parent, src.stg);
    EXPECT_STREQ(copy.stg->file_name, "<none>");
    EXPECT_STREQ(src.stg->file_name, "choice.g");
    EXPECT_STREQ(copy.stg->name, "choice");
    EXPECT_EQ(copy.stg->has_marking, 1);
    astg_vertex_t *p0 = at::place(copy.stg, "p0");
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->x, 1.5f);
    EXPECT_EQ(p0->y, 2.0f);
    EXPECT_TRUE(p0->place.token);
    EXPECT_FALSE(p0->place.is_explicit);
    EXPECT_EQ(p0->orig, at::place(src.stg, "p0"));
    // Copying writes to the source as well. Its vertices and signals are left pointing at their
    // counterparts through alg.v and copy, while orig leads back from the copy.
    EXPECT_EQ(at::place(src.stg, "p0")->alg.v, p0);
    EXPECT_EQ(astg_trx(at::trans(copy.stg, "r1+"))->delay, 0.0f);
    EXPECT_EQ(astg_trx(at::trans(src.stg, "r1+"))->delay, 2.5f);
    EXPECT_EQ(astg_find_sig(src.stg, "g")->copy, astg_find_sig(copy.stg, "g"));
    // Without the delay the text is the source's.
    astg_trx(at::trans(src.stg, "r1+"))->delay = 0;
    EXPECT_EQ(at::write(copy.stg), at::write(src.stg));
    EXPECT_EQ(at::write(copy.stg, 0), at::write(src.stg, 0));
    at::holder named(astg_dup(src.stg, "other"));
    EXPECT_STREQ(named.stg->name, "other");
}

TEST(AstgDup, GuardsOfTheCopyEvaluateLikeTheSource) {
    at::holder src(at::read(at::fixture("guarded.g")));
    ASSERT_NE(src.stg, nullptr);
    at::holder copy(astg_dup(src.stg, nullptr));
    // p1 loses its explicit mark, so its guard name would now be spelled
    // by its transitions; the copy's edge still finds its node.
    astg_edge_t *e = at::place(copy.stg, "p1")->out_edges;
    ASSERT_NE(e->guard, nullptr);
    EXPECT_STREQ(e->guard_eqn, "\"c\"");
    // The guard node must lie in the copy's own network, or the copy would depend on the source's
    // guards.
    EXPECT_EQ(e->guard->network, copy.stg->guards);
    EXPECT_EQ(astg_token_flow(src.stg, 0), ASTG_OK);
    EXPECT_EQ(astg_token_flow(copy.stg, 0), ASTG_OK);
    EXPECT_EQ(astg_n_states(copy.stg), astg_n_states(src.stg));
    // The literal count keeps the comparison above from passing on two equally wrong flows.
    EXPECT_EQ(astg_n_states(src.stg), 4);
}

// ---- Daemons and network hooks ----

std::vector<std::string> calls;
void on_create(astg_t *stg, astg_t *other) {
    calls.push_back(std::string("create ") + (stg != nullptr ? "stg" : "-") +
                    (other == nullptr ? " -" : " other"));
}
// The parent link is already set when dup daemons run, so a daemon may use it to find the source.
void on_dup(astg_t *copy, astg_t *src) {
    calls.push_back(std::string("dup ") + (copy->parent == src ? "of source" : "stray"));
}
void on_dup_second(astg_t *, astg_t *) {
    calls.push_back("dup newest");
}
// Free daemons run before the graph is taken apart; a net that still has vertices is recorded as
// whole.
void on_free(astg_t *stg, astg_t *other) {
    calls.push_back(std::string("free ") + (stg->vertices != nullptr ? "whole" : "empty") +
                    (other == nullptr ? " -" : " other"));
}

TEST(AstgDaemons, RunByKindNewestFirst) {
    calls.clear();
    astg_register_daemon(ASTG_DAEMON_CREATE, on_create);
    astg_register_daemon(ASTG_DAEMON_DUP, on_dup);
    astg_register_daemon(ASTG_DAEMON_DUP, on_dup_second);
    astg_register_daemon(ASTG_DAEMON_FREE, on_free);
    astg_t *stg = at::read(at::fixture("hs.g"));
    astg_t *copy = astg_dup(stg, nullptr);
    astg_delete(copy);
    astg_delete(stg);
    // Null networks go through the hooks while the daemons are still registered, so any daemon run
    // they caused would show as an extra entry in calls.
    EXPECT_EQ(astg_network_dup(nullptr), nullptr);
    astg_network_free(nullptr);
    // Daemons are registered for the whole process. Without this, nets made by later tests would
    // go on adding to calls.
    astg_discard_daemons();
    // Reading makes one net and copying makes a second, hence two create entries. The dup daemon
    // registered last runs first, and each of the two deletes gives one free entry.
    std::vector<std::string> want = {"create stg -",  "create stg -", "dup newest",
                                     "dup of source", "free whole -", "free whole -"};
    EXPECT_EQ(calls, want);
}

TEST(AstgHooks, NetworkCopiesCarryTheirOwnAstg) {
    std::string text = at::fixture("hs.g");
    ms::lib_guard lib(ms::read_library_file(std::string(MAPPING_DATA) + "/map/lib15.genlib"));
    network_t *net = ms::read_blif(".model n\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(network_dup_astg(nullptr), nullptr);
    net->astg = at::read(text);
    ASSERT_NE(net->astg, nullptr);
    std::string want = at::write(net->astg);
    network_t *copy = network_dup(net);
    // One copy stays as it is and the other goes through the mapper, so both ways of passing the
    // astg on are covered.
    network_t *work = network_dup(net);
    network_t *mapped = ms::map_network(work, ms::defaults(lib.lib));
    ASSERT_NE(mapped, nullptr);
    ASSERT_NE(copy->astg, nullptr);
    EXPECT_EQ(copy->astg->parent, net->astg);
    ASSERT_NE(mapped->astg, nullptr);
    EXPECT_EQ(mapped->astg->parent, work->astg);
    EXPECT_EQ(at::write(copy->astg), want);
    EXPECT_EQ(at::write(mapped->astg), want);
    // The sources are freed first and the texts written again, which would fail if a copy shared
    // records with its source. The parent comparisons stand above because the parents exist only
    // until here.
    network_free(work);
    network_free(net);
    EXPECT_EQ(at::write(copy->astg), want);
    EXPECT_EQ(at::write(mapped->astg), want);
    EXPECT_EQ(astg_token_flow(mapped->astg, 0), ASTG_OK);
    network_free(mapped);
    EXPECT_EQ(at::write(copy->astg), want);
    EXPECT_EQ(network_astg(copy), copy->astg);
    EXPECT_EQ(network_astg(nullptr), nullptr);
    network_free(copy);
}

// ---- Guards ----

TEST(AstgGuards, NamesOfAnyLengthBuildAndEvaluate) {
    std::string p(150, 'p');
    std::string sig = "s" + std::string(90, 'z');
    // The net is one ring: the long signal rises, x rises, the signal falls, x falls. The guard
    // asks for the signal that has just marked p, so it already holds and all 4 states are
    // reached.
    std::string text = ".model long\n.inputs " + sig + "\n.outputs x\n.graph\n" + sig + "+ " + p +
                       "\n" + p + " x+ ?\"" + sig + "\"\nx+ " + sig + "-\n" + sig + "- x-\nx- " +
                       sig + "+\n.marking {<x-," + sig + "+>}\n.end\n";
    std::string said;
    // The signal name fits a token, the guard name is far past 100.
    at::holder h(at::read(text, &said));
    ASSERT_NE(h.stg, nullptr) << said;
    astg_edge_t *e = at::place(h.stg, p.c_str())->out_edges;
    // The name is guard_, the place, an underscore and the transition's io_name: 6 + 150 + 7 = 163
    // characters.
    EXPECT_EQ(astg_guard_name(e), "guard_" + p + "_x_plus");
    EXPECT_EQ(astg_guard_node(h.stg, e), e->guard);
    EXPECT_EQ(astg_token_flow(h.stg, 0), ASTG_OK);
    EXPECT_EQ(astg_n_states(h.stg), 4);
}

TEST(AstgGuards, AGuardClosesATransitionUntilItHolds) {
    // x+ waits for c although its place is marked from the start.
    std::string text = ".model g\n.inputs c\n.outputs x\n.graph\np1 x+ ?\"c\"\nx+ x-\n"
                       "x- p1\nc+ c-\nc- c+\n.marking {p1 <c-,c+>}\n.end\n";
    at::holder h(at::read(text));
    ASSERT_NE(h.stg, nullptr);
    EXPECT_EQ(astg_token_flow(h.stg, 0), ASTG_OK);
    // (c, x): 00, 10, 11, 01 reached; x rises only with c at 1.
    astg_generator_t gen;
    astg_state_t *state;
    int x_enabled_at_c0 = 0;
    astg_signal_t *c = astg_find_sig(h.stg, "c"), *x = astg_find_sig(h.stg, "x");
    astg_foreach_state(h.stg, gen, state) {
        astg_scode code = astg_state_code(state);
        // With both signals at 0 the place p1 is marked, so x would be enabled here if the guard
        // were ignored, and the counter would reach 1.
        if (!astg_sig_level(c, code) && !astg_sig_level(x, code) &&
            (astg_state_enabled(state) & x->state_bit))
            x_enabled_at_c0++;
    }
    EXPECT_EQ(x_enabled_at_c0, 0);
}

TEST(AstgGuards, UndeclaredSignalsAreReported) {
    std::string said;
    astg_t *stg =
        at::read(".model g\n.inputs c\n.outputs x\n.graph\np1 x+ ?\"c*q*r\"\n.end\n", &said);
    EXPECT_EQ(stg, nullptr);
    EXPECT_NE(said.find("Error: invalid signals used in guard"), std::string::npos) << said;
    // Both q and r must be listed, so the check goes on after the first undeclared signal; the
    // declared c is no error.
    EXPECT_NE(said.find("     Signal \"q\"\n"), std::string::npos) << said;
    EXPECT_NE(said.find("     Signal \"r\"\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("unrecognizable guard"), std::string::npos) << said;
    // Emptied so that messages from the first read cannot answer for the second, whose open
    // parenthesis makes the expression itself unreadable.
    said.clear();
    stg = at::read(".model g\n.inputs c\n.outputs x\n.graph\np1 x+ ?\"c*(\"\n.end\n", &said);
    EXPECT_EQ(stg, nullptr);
    EXPECT_NE(said.find("Error: unrecognizable guard"), std::string::npos) << said;
}

} // namespace
