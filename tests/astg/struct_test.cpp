// Structural tests and the searches against their definitions, on small nets
// and on random ones; the highlight set; searches deep enough that a
// recursion would overrun a small stack.
#include "astg_nets.h"
#include "support.h"
#include "walk_stack.h"

#include "shell/cmd/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// A random bipartite graph of places and transitions.
astg_t *random_graph(std::mt19937 &rng, int places, int transitions, int percent) {
    astg_t *stg = astg_new("r");
    std::vector<astg_vertex_t *> p, t;
    for (int i = 0; i < places; i++)
        p.push_back(astg_new_place(stg, ("p" + std::to_string(i)).c_str(), nullptr));
    for (int i = 0; i < transitions; i++)
        t.push_back(astg_new_trans(stg, ("t" + std::to_string(i)).c_str(), nullptr));
    // Each place and transition pair gets two independent draws, one per direction. Both may
    // succeed, which gives a cycle of two vertices. Edges never join two places or two
    // transitions.
    for (auto *a : p)
        for (auto *b : t) {
            if ((int)(rng() % 100) < percent)
                astg_add_edge(a, b);
            if ((int)(rng() % 100) < percent)
                astg_add_edge(b, a);
        }
    return stg;
}

// Copies the net's own list order. The positions in this vector serve as vertex ids, both in
// brute_cycles and in the log of the search, so the two must number the same unchanged net.
std::vector<astg_vertex_t *> vertices(astg_t *stg) {
    std::vector<astg_vertex_t *> all;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
        all.push_back(v);
    return all;
}

using vset = std::set<astg_vertex_t *>;

// Callback for the component searches. The data pointer must be the address of a vector of index
// and set pairs; each call appends one, so the order of the calls can be checked as well as the
// contents.
void gather(array_t *component, int index, void *data) {
    auto *out = (std::vector<std::pair<int, vset>> *)data;
    vset s;
    for (int i = 0; i < array_n(component); i++)
        s.insert(array_fetch(astg_vertex_t *, component, i));
    out->push_back({index, s});
}

// reach[a] holds every vertex reachable from a by one edge or more, and a.
std::map<astg_vertex_t *, vset> closure(astg_t *stg, bool undirected) {
    std::map<astg_vertex_t *, vset> reach;
    for (astg_vertex_t *v : vertices(stg)) {
        // The start is put in first, so a vertex counts as reaching itself even when no cycle
        // leads back to it.
        vset seen{v};
        std::vector<astg_vertex_t *> todo{v};
        while (!todo.empty()) {
            astg_vertex_t *u = todo.back();
            todo.pop_back();
            std::vector<astg_vertex_t *> next;
            for (astg_edge_t *e = u->out_edges; e != nullptr; e = e->next_out)
                next.push_back(e->head);
            // Following edges both ways turns reachability into membership of the same weakly
            // connected component.
            if (undirected)
                for (astg_edge_t *e = u->in_edges; e != nullptr; e = e->next_in)
                    next.push_back(e->tail);
            for (astg_vertex_t *w : next)
                if (seen.insert(w).second)
                    todo.push_back(w);
        }
        reach[v] = seen;
    }
    return reach;
}

// Simple cycles as vertex sequences starting at their least vertex.
std::set<std::vector<int>> brute_cycles(astg_t *stg) {
    auto all = vertices(stg);
    std::map<astg_vertex_t *, int> id;
    for (size_t i = 0; i < all.size(); i++)
        id[all[i]] = (int)i;
    std::set<std::vector<int>> cycles;
    std::vector<int> path;
    // Depth-first search over all simple paths from start, with path holding the current one. The
    // cost grows exponentially, which is acceptable only for the handful of vertices used here.
    std::function<void(astg_vertex_t *, int)> go = [&](astg_vertex_t *v, int start) {
        for (astg_edge_t *e = v->out_edges; e != nullptr; e = e->next_out) {
            int w = id[e->head];
            // The path already begins with start, so closing the cycle adds nothing to it.
            if (w == start) {
                // none
                cycles.insert(path);
            } else if (w > start && std::find(path.begin(), path.end(), w) == path.end()) {
                path.push_back(w);
                go(e->head, start);
                path.pop_back();
            }
        }
    };
    // Each cycle is found from its least vertex alone, as smaller ids are refused. The cycle 0, 2,
    // 1 is recorded from start 0 as {0, 2, 1}; from start 1 the edge back to 0 is not followed.
    for (size_t s = 0; s < all.size(); s++) {
        path = {(int)s};
        go(all[s], (int)s);
    }
    return cycles;
}

// What log_cycle collects. The ids must be filled in before the search, since a vertex missing
// from the map would silently be given 0. The flag marks_ok stays false once a cycle shows an
// unmarked vertex.
struct cycle_log {
    std::map<astg_vertex_t *, int> id;
    std::vector<std::vector<int>> found;
    bool marks_ok = true;
};

int log_cycle(astg_t *stg, void *data) {
    cycle_log *log = (cycle_log *)data;
    std::vector<int> c;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        c.push_back(log->id[v]);
        log->marks_ok = log->marks_ok && v->on_cycle;
    }
    // The search may begin a cycle at any of its vertices. Rotating the least id to the front
    // keeps the direction and gives the form brute_cycles uses: {3, 1, 4} becomes {1, 4, 3}.
    std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
    log->found.push_back(c);
    // The enumeration returns the sum of these values, so returning one per cycle makes it a
    // count.
    return 1;
}

TEST(AstgSearch, RandomGraphsMeetTheDefinitions) {
    // The fixed seed gives the same sequence of graphs on each run, so the round number in a
    // failure message is enough to find the graph again.
    std::mt19937 rng(7);
    for (int round = 0; round < 60; round++) {
        // Sizes run from one to four places and one to four transitions, with 15 to 54 percent for
        // each edge. Round 59, for instance, has 4 places, 3 transitions and 34 percent.
        at::holder h(random_graph(rng, 1 + round % 4, 1 + (round / 4) % 4, 15 + round % 40));
        auto all = vertices(h.stg);
        auto weak = closure(h.stg, true), strong = closure(h.stg, false);

        std::vector<std::pair<int, vset>> comps;
        int n = astg_connected_comp(h.stg, gather, &comps, 0);
        ASSERT_EQ((size_t)n, comps.size());
        std::set<vset> want_weak, want_strong;
        // Every vertex contributes the component it lies in, and the sets fold the repeats
        // together. Two vertices are strongly connected when each is in the other's closure, so a
        // vertex without a cycle forms a component of its own.
        for (auto *v : all) {
            want_weak.insert(weak[v]);
            vset scc;
            for (auto *w : all)
                if (strong[v].count(w) && strong[w].count(v))
                    scc.insert(w);
            want_strong.insert(scc);
        }
        std::set<vset> got;
        // Components must be reported with indices 0, 1, 2 and so on, and each vertex must keep
        // the index of its component in alg.n.
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(comps[(size_t)i].first, i);
            got.insert(comps[(size_t)i].second);
            for (auto *v : comps[(size_t)i].second)
                EXPECT_EQ(v->alg.n, i);
        }
        EXPECT_EQ(got, want_weak) << round;

        comps.clear();
        n = astg_strong_comp(h.stg, gather, &comps, 0);
        got.clear();
        for (auto &c : comps)
            got.insert(c.second);
        // The set got would hide a component reported twice, so the returned count is compared
        // separately.
        EXPECT_EQ((size_t)n, want_strong.size()) << round;
        EXPECT_EQ(got, want_strong) << round;

        cycle_log log;
        for (size_t i = 0; i < all.size(); i++)
            log.id[all[i]] = (int)i;
        int sum = astg_enum_cycles(h.stg, nullptr, log_cycle, &log, 0);
        auto want = brute_cycles(h.stg);
        // Equal sets prove that the right cycles were found; the size comparison further down
        // proves that none came twice.
        std::set<std::vector<int>> found(log.found.begin(), log.found.end());
        EXPECT_EQ(sum, (int)want.size()) << round;
        EXPECT_EQ(found, want) << round;
        EXPECT_EQ(log.found.size(), found.size()) << "a cycle reported twice, round " << round;
        EXPECT_TRUE(log.marks_ok);
        EXPECT_EQ(astg_has_cycle(h.stg), want.empty() ? 0 : 1) << round;
        // The marks hold only while a cycle is being reported. After the enumeration no vertex may
        // still carry one.
        for (auto *v : all)
            EXPECT_FALSE(v->on_cycle);

        // Through one vertex: exactly the cycles that hold it.
        astg_vertex_t *from = all[(size_t)round % all.size()];
        // Only the cycles are cleared. The ids stay valid because the net has not changed.
        log.found.clear();
        sum = astg_enum_cycles(h.stg, from, log_cycle, &log, 0);
        int through = 0;
        for (auto &c : want)
            through += std::count(c.begin(), c.end(), log.id[from]) > 0;
        EXPECT_EQ(sum, through) << round;
        for (auto &c : log.found)
            EXPECT_TRUE(std::count(c.begin(), c.end(), log.id[from]) > 0);

        // The start flag reads the other way round from what one might expect: 0 on vertices
        // reachable from the given one, itself included, and 1 on the rest.
        astg_mark_reachable(h.stg, from);
        for (auto *v : all)
            EXPECT_EQ(v->start, strong[from].count(v) ? 0u : 1u);
    }
}

// The ring t1, p1, t2, p2 is one weak component, one strong component and one cycle, whether the
// cycles are enumerated freely or through a given vertex.
TEST(AstgSearch, ARingHasOneOfEverything) {
    at::holder h(astg_new("ring"));
    astg_vertex_t *t1 = astg_new_trans(h.stg, "t1", nullptr),
                  *t2 = astg_new_trans(h.stg, "t2", nullptr);
    astg_vertex_t *p1 = astg_new_place(h.stg, "p1", nullptr),
                  *p2 = astg_new_place(h.stg, "p2", nullptr);
    astg_add_edge(t1, p1);
    astg_add_edge(p1, t2);
    astg_add_edge(t2, p2);
    astg_add_edge(p2, t1);
    EXPECT_EQ(astg_connected_comp(h.stg, nullptr, nullptr, 0), 1);
    EXPECT_EQ(astg_strong_comp(h.stg, nullptr, nullptr, 0), 1);
    cycle_log log;
    EXPECT_EQ(astg_enum_cycles(h.stg, nullptr, log_cycle, &log, 0), 1);
    EXPECT_EQ(astg_enum_cycles(h.stg, p2, log_cycle, &log, 0), 1);
    std::string path = at::printed([&] {
        // Setting the start by hand fixes where the printed ring begins, so the expected text need
        // not follow the vertex at which the enumeration started.
        h.stg->path_start = t1;
        astg_print_path(h.stg, stdout);
    });
    EXPECT_EQ(path, "Path: t1 p1 t2 p2\n");
    // With the marks kept and nothing active, nothing is searched.
    for (astg_vertex_t *v : vertices(h.stg))
        v->active = 0;
    EXPECT_EQ(astg_connected_comp(h.stg, nullptr, nullptr, 1), 0);
    EXPECT_EQ(astg_strong_comp(h.stg, nullptr, nullptr, 1), 0);
    EXPECT_EQ(astg_enum_cycles(h.stg, nullptr, log_cycle, &log, 1), 0);
    // Without, every vertex takes part again.
    EXPECT_EQ(astg_connected_comp(h.stg, nullptr, nullptr, 0), 1);
    for (astg_vertex_t *v : vertices(h.stg))
        EXPECT_TRUE(v->active);
}

// Each row gives the expected answer of the five tests in the order of the fields. Only the purity
// test is captured, as it has to print something exactly when it answers no.
TEST(AstgStructure, ClassesOfTheFixtures) {
    struct row {
        const char *file;
        int marked_graph, state_machine, free_choice, place_simple, pure;
    } rows[] = {
        {"hs.g", 1, 1, 1, 1, 1},
        {"forkjoin.g", 1, 0, 1, 1, 1},
        {"choice.g", 0, 1, 1, 1, 1},
        {"star.g", 0, 1, 1, 1, 0},
    };
    for (const row &r : rows) {
        at::holder h(at::read(at::fixture(r.file)));
        ASSERT_NE(h.stg, nullptr) << r.file;
        EXPECT_EQ(astg_is_marked_graph(h.stg), r.marked_graph) << r.file;
        EXPECT_EQ(astg_is_state_machine(h.stg), r.state_machine) << r.file;
        EXPECT_EQ(astg_is_free_choice(h.stg), r.free_choice) << r.file;
        EXPECT_EQ(astg_is_place_simple(h.stg), r.place_simple) << r.file;
        std::string said = at::printed([&] { EXPECT_EQ(astg_is_pure(h.stg), r.pure) << r.file; });
        EXPECT_EQ(said.empty(), r.pure == 1) << said;
    }
    at::holder star(at::read(at::fixture("star.g")));
    std::string said = at::printed([&] { astg_is_pure(star.stg); });
    // The message is matched in two pieces, leaving open the number that follows pin in the
    // generated place name.
    EXPECT_NE(said.find("warning: place pin"), std::string::npos) << said;
    EXPECT_NE(said.find(", trans a~ not pure.\n"), std::string::npos) << said;
}

TEST(AstgStructure, NotFreeChoiceHighlightsTheOffenders) {
    // p chooses between t and u, each of which also waits on a place of its
    // own; two parallel places make q and t not place simple.
    at::holder h(at::read(".model nfc\n.inputs a\n.outputs b c\n.graph\n"
                          "p b+ c+\nq b+\nr c+\nb+ q\nc+ p r\n.end\n"));
    ASSERT_NE(h.stg, nullptr);
    // The place p has two outputs, and b+ also needs q while c+ also needs r, so one can be
    // enabled without the other.
    EXPECT_EQ(astg_is_free_choice(h.stg), 0);
    EXPECT_STREQ(h.stg->highlight_title, "not free choice");
    std::set<std::string> lit;
    for (astg_vertex_t *v : vertices(h.stg))
        if (v->highlight)
            lit.insert(astg_v_name(v));
    // Only the choice place and its two transitions are marked. The places q and r have a single
    // output each and stay unmarked.
    EXPECT_EQ(lit, (std::set<std::string>{"p", "b+", "c+"}));
    std::string said = at::printed([&] { astg_highlight(h.stg); });
    EXPECT_EQ(said, "not free choice:\nb+ c+ \np \n");

    at::holder par(at::read(".model ps\n.inputs a\n.outputs b\n.graph\np1 b+\np2 b+\n"
                            "a+ p1 p2\nb+ a+\n.end\n"));
    ASSERT_NE(par.stg, nullptr);
    // Both p1 and p2 lead from a+ to b+. This pair is enough for the answer no, though the net has
    // no choice at all.
    EXPECT_EQ(astg_is_place_simple(par.stg), 0);
}

TEST(AstgHighlight, StandardOutputAndTheFrontEnd) {
    at::holder h(at::read(at::fixture("hs.g")));
    ASSERT_NE(h.stg, nullptr);
    // A title without marked vertices prints nothing, and neither does a missing title.
    astg_set_highlight(h.stg, "nothing", 0);
    EXPECT_EQ(at::printed([&] { astg_highlight(h.stg); }), "");
    astg_set_highlight(h.stg, nullptr, 1);
    EXPECT_EQ(at::printed([&] { astg_highlight(h.stg); }), "");
    astg_set_highlight(h.stg, "some", 0);
    // The marks are plain flags and keep no order: b- is set first here, but a+ is expected first
    // in the output.
    at::trans(h.stg, "b-")->highlight = 1;
    at::trans(h.stg, "a+")->highlight = 1;
    at::place(h.stg, "pin3")->highlight = 1;

    // A temporary file stands in for the front end's stream, so that what is sent there can be
    // read back.
    FILE *front = std::tmpfile();
    com_graphics_stream = front;
    std::string said = at::printed([&] { astg_highlight(h.stg); });
    // The stream pointer is global and the file is closed below, so it has to be reset before
    // anything else tries to draw.
    com_graphics_stream = nullptr;
    // The text still goes to standard output while a front end is attached. There the place is
    // shown by its neighbours, <b-,a+>, whereas the front end gets its name, pin3.
    EXPECT_EQ(said, "some:\na+ b- \n<b-,a+> \n");
    // A stream opened for update must be repositioned between writing and reading.
    std::rewind(front);
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf, front);
    std::fclose(front);
    // The buffer is not null-terminated, so the string is built from the length that was read.
    EXPECT_EQ(std::string(buf, n), "#START-GRAPHICS-COMMAND\nastg\thighlight\ths\n"
                                   ".clear\tsome\n.nodes\ta+\tb-\tpin3\n#END-GRAPHICS-COMMAND\n");
    std::string printed = at::printed([&] { astg_print(h.stg, stdout); });
    // Compares the title line, 12 characters, the first transition with its output place, 10 more,
    // and the space that opens the next line.
    EXPECT_EQ(printed.substr(0, 23), "Graph 'hs':\n  a+ pin0\n ");
}

// A ring of n transitions through n places, built without the reader.
astg_t *long_ring(int n) {
    astg_t *stg = astg_new("long");
    astg_vertex_t *first = nullptr, *last = nullptr;
    // Every step appends a transition and its output place and links the previous place to the new
    // transition. The edge after the loop closes the ring. n must be at least 1, or that edge
    // would be given two null vertices.
    for (int i = 0; i < n; i++) {
        astg_vertex_t *t = astg_new_trans(stg, ("t" + std::to_string(i)).c_str(), nullptr);
        astg_vertex_t *p = astg_new_place(stg, nullptr, nullptr);
        if (last != nullptr)
            astg_add_edge(last, t);
        astg_add_edge(t, p);
        last = p;
        if (first == nullptr)
            first = t;
    }
    astg_add_edge(last, first);
    return stg;
}

TEST(AstgSearch, LongPathsNeedNoDeepStack) {
    // The ring has 200000 vertices on a single path, so one stack frame per vertex would not fit
    // the small stack.
    at::holder h(long_ring(100000));
    int comps = 0, strong = 0, cycles = 0, has = 0;
    cycle_log log;
    // Results are carried out in variables and checked afterwards, on the normal stack. Marking
    // the reachable vertices has no result to check here; it only has to finish.
    ws::run_on_small_stack([&] {
        comps = astg_connected_comp(h.stg, nullptr, nullptr, 0);
        strong = astg_strong_comp(h.stg, nullptr, nullptr, 0);
        cycles = astg_enum_cycles(
            h.stg, nullptr, [](astg_t *, void *) { return 1; }, nullptr, 0);
        has = astg_has_cycle(h.stg);
        astg_mark_reachable(h.stg, h.stg->vertices);
    });
    EXPECT_EQ(comps, 1);
    EXPECT_EQ(strong, 1);
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(has, 1);
}

} // namespace
