// State-machine and marked-graph components: each meets its definition and
// is strongly connected, live and safe free-choice nets are covered, the
// checks report what is not, and long removal chains need no depth bound.
#include "astg_nets.h"
#include "support.h"
#include "walk_stack.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using vset = std::set<astg_vertex_t *>;

// Turns the array into a set ordered by pointer, for membership tests and whole-component
// comparison. Order and repeated entries are lost here, so a check that needs them has to read the
// array itself.
vset members(array_t *component) {
    vset s;
    for (int i = 0; i < array_n(component); i++)
        s.insert(array_fetch(astg_vertex_t *, component, i));
    return s;
}

// SM: every transition of the component has one input and one output place
// in it, and every place brings all its transitions; MG the other way round.
// And every vertex reaches every other within the component.
void expect_component(array_t *component, bool sm, const std::string &what) {
    vset in = members(component);
    ASSERT_FALSE(in.empty()) << what;
    // The array must list its vertices by strictly falling number. Equal neighbours fail too,
    // which catches a vertex listed twice, something the set above would hide. A single vertex
    // passes without a comparison.
    for (int i = 1; i < array_n(component); i++)
        EXPECT_GT(array_fetch(astg_vertex_t *, component, i - 1)->number,
                  array_fetch(astg_vertex_t *, component, i)->number)
            << what;
    // Counts only the edges whose other end is also in the component; the definition is about the
    // reduced net, not the whole one.
    for (astg_vertex_t *v : in) {
        int ins = 0, outs = 0;
        for (astg_edge_t *e = v->in_edges; e != nullptr; e = e->next_in)
            ins += in.count(e->tail) > 0;
        for (astg_edge_t *e = v->out_edges; e != nullptr; e = e->next_out)
            outs += in.count(e->head) > 0;
        // True for the kind limited to one input and one output: transitions when sm is set,
        // places when it is not, because false == false also holds.
        bool narrow = (v->vtype == ASTG_TRANS) == sm;
        if (narrow) {
            EXPECT_EQ(ins, 1) << what << " " << astg_v_name(v);
            EXPECT_EQ(outs, 1) << what << " " << astg_v_name(v);
        } else {
            // Equality with the degree in the whole net means that no neighbour of this vertex was
            // left out of the component.
            EXPECT_EQ(ins, astg_in_degree(v)) << what << " " << astg_v_name(v);
            EXPECT_EQ(outs, astg_out_degree(v)) << what << " " << astg_v_name(v);
        }
    }
    astg_vertex_t *root = *in.begin();
    // One root is enough. If it reaches every vertex along the edges and every vertex reaches it,
    // which the backward pass shows, then any two vertices are joined through it.
    for (bool forward : {true, false}) {
        vset seen{root};
        std::vector<astg_vertex_t *> todo{root};
        while (!todo.empty()) {
            astg_vertex_t *u = todo.back();
            todo.pop_back();
            if (forward) {
                for (astg_edge_t *e = u->out_edges; e != nullptr; e = e->next_out)
                    if (in.count(e->head) && seen.insert(e->head).second)
                        todo.push_back(e->head);
            } else {
                for (astg_edge_t *e = u->in_edges; e != nullptr; e = e->next_in)
                    if (in.count(e->tail) && seen.insert(e->tail).second)
                        todo.push_back(e->tail);
            }
        }
        EXPECT_EQ(seen, in) << what << " is not strongly connected";
    }
}

// Both analyses have to succeed silently on these nets. Each component is then checked alone, and
// the components together must cover the net without repeating one another.
TEST(AstgComponents, LiveSafeFreeChoiceNetsAreCovered) {
    struct row {
        std::string name, text;
        int sm, mg; // component counts, -1 to leave open
    };
    std::vector<row> rows = {
        {"hs", at::fixture("hs.g"), 1, 1},
        {"choice", at::fixture("choice.g"), 1, 2},
        {"forkjoin", at::fixture("forkjoin.g"), 9, 1},
        {"fj4", an::fork_join(4), 16, 1},
        {"pipe6", an::pipeline(6), -1, 1},
    };
    for (const row &r : rows) {
        at::holder h(at::read(r.text));
        ASSERT_NE(h.stg, nullptr) << r.name;
        // The output is captured so that a warning printed beside a zero result still fails the
        // row.
        std::string said = at::printed([&] {
            EXPECT_EQ(astg_sm_components(h.stg, 1), 0) << r.name;
            EXPECT_EQ(astg_mg_components(h.stg, 1), 0) << r.name;
        });
        EXPECT_EQ(said, "") << r.name;
        for (bool sm : {true, false}) {
            array_t *comps = sm ? h.stg->sm_comps : h.stg->mg_comps;
            int want = sm ? r.sm : r.mg;
            if (want >= 0) {
                EXPECT_EQ(array_n(comps), want) << r.name << (sm ? " SM" : " MG");
            }
            vset covered;
            // Compares components by their whole vertex set, so two arrays holding the same
            // vertices count as a duplicate, while components that merely overlap are accepted.
            std::set<vset> distinct;
            for (int j = 0; j < array_n(comps); j++) {
                array_t *c = array_fetch(array_t *, comps, j);
                expect_component(c, sm, r.name + (sm ? " SM " : " MG ") + std::to_string(j));
                vset m = members(c);
                covered.insert(m.begin(), m.end());
                EXPECT_TRUE(distinct.insert(m).second) << r.name << " duplicate " << j;
            }
            // Only members of components enter the union, so matching the net's vertex count means
            // that no vertex was missed.
            EXPECT_EQ((int)covered.size(), h.stg->n_vertex) << r.name;
        }
    }
}

// The debug line about the bound shows whether the components were computed again. It must appear
// on the first call, stay away on the second, and return once a constraint has changed the net.
TEST(AstgComponents, StoredUntilTheNetChanges) {
    at::holder h(at::read(at::fixture("choice.g")));
    ASSERT_NE(h.stg, nullptr);
    astg_debug_flag = 1;
    std::string first = at::printed([&] { astg_mg_components(h.stg, 1); });
    array_t *kept = h.stg->mg_comps;
    std::string second = at::printed([&] { astg_mg_components(h.stg, 1); });
    astg_add_constraint(at::trans(h.stg, "r1+"), at::trans(h.stg, "r1-"), 0);
    std::string third = at::printed([&] { astg_mg_components(h.stg, 1); });
    // The flag is global. Left set, it would add debug lines to the output that other tests
    // compare exactly.
    astg_debug_flag = 0;
    EXPECT_EQ(first, "bound of 2 components\n");
    EXPECT_EQ(second, "");
    // After the third call the stamp has caught up with the change made by the constraint, so the
    // stored components count as current again.
    EXPECT_EQ(h.stg->mg_stamp, h.stg->change_count);
    EXPECT_EQ(third, "bound of 2 components\n");
    EXPECT_NE(kept, nullptr);
}

TEST(AstgComponents, ChecksReportWhatFails) {
    // Only one of the branches that w joins is ever taken: no reduction
    // keeps anything.
    at::holder dead(at::read(".model dead\n.inputs a\n.outputs b c d\n.graph\n"
                             "p b+ c+\nb+ q1\nc+ q2\nq1 d+\nq2 d+\nd+ p\n.end\n"));
    // A component holding d+ would need q1 and q2, hence both b+ and c+. The place p may keep only
    // one output in a marked-graph component, so dropping either branch takes d+, then p, then the
    // rest.
    ASSERT_NE(dead.stg, nullptr);
    EXPECT_EQ(astg_mg_components(dead.stg, 1), ASTG_NOT_COVERED);
    EXPECT_STREQ(dead.stg->highlight_title, "uncovered vertices");
    // With no component left, every vertex is uncovered and has to carry the highlight.
    for (astg_vertex_t *v = dead.stg->vertices; v != nullptr; v = v->next)
        EXPECT_TRUE(v->highlight) << astg_v_name(v);
    // The net is unchanged since the first call, yet the warning that names the vertex is still
    // expected once the debug flag is on.
    astg_debug_flag = 1;
    std::string said = at::printed([&] { astg_mg_components(dead.stg, 1); });
    astg_debug_flag = 0;
    EXPECT_NE(said.find("warning: d+ not covered by reductions\n"), std::string::npos) << said;

    // A chain is its own state machine component, but not a strong one.
    at::holder chain(at::read(".model c\n.inputs a\n.outputs b\n.graph\na+ p\np b+\n.end\n"));
    ASSERT_NE(chain.stg, nullptr);
    said = at::printed([&] { EXPECT_EQ(astg_sm_components(chain.stg, 1), ASTG_NOT_COVERED); });
    EXPECT_EQ(said, "warning: state machine component(s) 1 is not strongly connected.\n");
    said = at::printed([&] {
        astg_print_component(chain.stg, array_fetch(array_t *, chain.stg->sm_comps, 0), "SM", 1);
    });
    // No edge leads back in a+ to p to b+, so each of the three vertices is a strongly connected
    // component by itself. Transitions and places are printed on separate lines.
    EXPECT_EQ(said, "SM component 1:\na+ b+ \np \n"
                    "warning: this SM component has 3 strongly connected components.\n"
                    "\n 0) a+\n 1) p\n 2) b+\n");
    said = at::printed(
        [&] { astg_print_vertices(4, array_fetch(array_t *, chain.stg->sm_comps, 0), stdout); });
    // The 4 passed in comes back as the label. The vertices appear in the reverse of the order in
    // which the text introduces them, in line with the falling numbers checked above.
    EXPECT_EQ(said, "   4) b+ p a+\n");
}

// Two rings through one choice place: one of n transitions, one of two. Excluding the long ring's
// first transition removes the whole ring, one level per vertex.
astg_t *long_choice(int n, bool sm) {
    astg_t *stg = astg_new("chains");
    auto vertex = [&](bool is_place, const std::string &name) {
        return is_place ? astg_new_place(stg, name.c_str(), nullptr)
                        : astg_new_trans(stg, name.c_str(), nullptr);
    };
    // MG: a place that chooses; SM: its mirror, a transition that joins,
    // with the edges reversed.
    auto edge = [&](astg_vertex_t *a, astg_vertex_t *b) {
        if (sm)
            astg_add_edge(b, a);
        else
            astg_add_edge(a, b);
    };
    astg_vertex_t *hub = vertex(!sm, "hub");
    astg_vertex_t *prev = hub;
    // Gives 2n-1 vertices of alternating kind, starting and ending with the kind opposite to the
    // hub, so the closing edge still joins a place and a transition. With n = 2 the marked-graph
    // form has c0 and c2 as transitions and c1 as a place.
    for (int i = 0; i < 2 * n - 1; i++) {
        astg_vertex_t *v = vertex(i % 2 == 1 ? !sm : sm, "c" + std::to_string(i));
        edge(prev, v);
        prev = v;
    }
    edge(prev, hub);
    // The short ring is hub, s, q, back: four vertices, sharing only the hub with the long one.
    astg_vertex_t *s = vertex(sm, "s"), *q = vertex(!sm, "q");
    edge(hub, s);
    edge(s, q);
    astg_vertex_t *back = vertex(sm, "back");
    edge(q, back);
    edge(back, hub);
    return stg;
}

TEST(AstgComponents, LongRemovalChains) {
    for (bool sm : {false, true}) {
        at::holder h(long_choice(5000, sm));
        // Starts at a value that is not success, so the check below cannot pass unless the call
        // really stored its result.
        int result = -1;
        ws::run_on_small_stack(
            [&] { result = sm ? astg_sm_components(h.stg, 1) : astg_mg_components(h.stg, 1); });
        EXPECT_EQ(result, 0) << sm;
        array_t *comps = sm ? h.stg->sm_comps : h.stg->mg_comps;
        // The loop below fetches exactly two components, so a wrong count has to stop the test
        // here.
        ASSERT_EQ(array_n(comps), 2) << sm;
        std::set<int> sizes;
        for (int j = 0; j < 2; j++) {
            array_t *c = array_fetch(array_t *, comps, j);
            sizes.insert(array_n(c));
            expect_component(c, sm, sm ? "SM" : "MG");
        }
        // The long ring is the hub plus 2 * 5000 - 1 others, 10000 vertices; the short one has 4.
        // A set leaves the order of the two components open.
        EXPECT_EQ(sizes, (std::set<int>{4, 10000})) << sm;
    }
}

} // namespace
