// Generic graphs and graphs with slots: ids, deletion with callbacks, copies,
// the consistency check and the fatal messages of misuse.
#include "capture.h"
#include "net_builder.h"

#include "foundation/util.h"
#include "network/graph.h"
#include "network/graph_static.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using words = std::vector<long>;

// The tests store small numbers directly in the user pointers, so no memory stands behind them and
// a null pointer reads back as 0.
gGeneric word(long k) {
    return (gGeneric)k;
}

long num(gGeneric w) {
    return (long)w;
}

// The user words of an edge or vertex list, in order.
template <class T> words data_of(lsList list) {
    // The list is untyped, so the caller must name the record type it really holds; T may be
    // edge_t or vertex_t, as both carry user_data.
    words out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.push_back(num(((T *)item->data)->user_data));
    return out;
}

// Callbacks record the words they were called on.
words graph_calls, vertex_calls, edge_calls;
void on_graph(gGeneric w) {
    graph_calls.push_back(num(w));
}
void on_vertex(gGeneric w) {
    vertex_calls.push_back(num(w));
}
void on_edge(gGeneric w) {
    edge_calls.push_back(num(w));
}
// A copy function whose results differ from their sources, so a copied word can be told from one
// that was merely carried over.
gGeneric plus_100(gGeneric w) {
    return word(num(w) + 100);
}
// The records are globals shared by the tests, so they are emptied right before the call under
// test.
void clear_calls() {
    graph_calls.clear();
    vertex_calls.clear();
    edge_calls.clear();
}

vertex_t *vertex(graph_t *g, long k) {
    vertex_t *v = g_add_vertex(g);
    v->user_data = word(k);
    return v;
}

edge_t *edge(vertex_t *a, vertex_t *b, long k) {
    edge_t *e = g_add_edge(a, b);
    e->user_data = word(k);
    return e;
}

// Vertices and edges of all graphs draw from one counter. If a gets n, then b gets n+1, the edge e
// n+2, c n+3 and the last edge n+4, although e was deleted before c was made.
TEST(Graph, IdsRiseAcrossGraphsAndAreNeverReused) {
    graph_t *g = g_alloc();
    graph_t *h = g_alloc();
    std::vector<int> ids;
    vertex_t *a = g_add_vertex(g);
    ids.push_back(a->id);
    vertex_t *b = g_add_vertex(h);
    ids.push_back(b->id);
    edge_t *e = g_add_edge(a, a);
    ids.push_back(e->id);
    g_delete_edge(e, nullptr);
    vertex_t *c = g_add_vertex(h);
    ids.push_back(c->id);
    ids.push_back(g_add_edge(b, c)->id);
    for (size_t i = 1; i < ids.size(); i++)
        EXPECT_EQ(ids[i], ids[i - 1] + 1);
    EXPECT_EQ(g_next_id, ids.back() + 1);
    graph_t *copy = g_dup(h, nullptr, nullptr, nullptr);
    vertex_t *first = (vertex_t *)copy->v_list->first->data;
    // A copied vertex gets a new id instead of that of its source.
    EXPECT_GT(first->id, ids.back());
    g_free(g, nullptr, nullptr, nullptr);
    g_free(h, nullptr, nullptr, nullptr);
    g_free(copy, nullptr, nullptr, nullptr);
}

TEST(Graph, DeletingAVertexTakesItsEdgesOnce) {
    graph_t *g = g_alloc();
    vertex_t *a = vertex(g, 1);
    vertex_t *v = vertex(g, 2);
    vertex_t *b = vertex(g, 3);
    edge(a, b, 10);
    edge(a, v, 11);
    edge(v, v, 12);
    edge(v, b, 13);
    edge(b, a, 14);
    clear_calls();
    // Vertex 2 has 11 and 12 coming in and 12 and 13 going out. The self-loop 12 stands in both
    // lists but must be reported and released once, which gives 11, 12, 13.
    g_delete_vertex(v, on_vertex, on_edge);
    EXPECT_EQ(vertex_calls, words{2});
    EXPECT_EQ(edge_calls, (words{11, 12, 13}));
    EXPECT_EQ(data_of<edge_t>(g->e_list), (words{10, 14}));
    EXPECT_EQ(data_of<vertex_t>(g->v_list), (words{1, 3}));
    EXPECT_EQ(data_of<edge_t>(a->out_edges), words{10});
    EXPECT_EQ(data_of<edge_t>(a->in_edges), words{14});
    EXPECT_EQ(data_of<edge_t>(b->in_edges), words{10});
    EXPECT_EQ(data_of<edge_t>(b->out_edges), words{14});
    g_check(g);

    // One of three parallel edges leaves both vertex lists; the others keep
    // their order.
    edge(a, b, 20);
    // The three new edges have the same ends as edge 10, so the right one can only be found by
    // identity, not by its source and destination.
    edge_t *mid = edge(a, b, 21);
    edge(a, b, 22);
    clear_calls();
    g_delete_edge(mid, on_edge);
    EXPECT_EQ(edge_calls, words{21});
    EXPECT_EQ(data_of<edge_t>(a->out_edges), (words{10, 20, 22}));
    EXPECT_EQ(data_of<edge_t>(b->in_edges), (words{10, 20, 22}));
    EXPECT_EQ(data_of<edge_t>(g->e_list), (words{10, 14, 20, 22}));
    g_free(g, nullptr, nullptr, nullptr);
}

TEST(Graph, FreeCallsEachCallbackOncePerRecord) {
    graph_t *g = g_alloc();
    g->user_data = word(7);
    vertex_t *a = vertex(g, 1);
    vertex_t *b = vertex(g, 2);
    edge(a, b, 10);
    edge(b, b, 11);
    edge(a, b, 12);
    clear_calls();
    // Callbacks run in the order of the graph's own lists. Edge 11 is a self-loop in two lists of
    // b, yet is reported once.
    g_free(g, on_graph, on_vertex, on_edge);
    EXPECT_EQ(graph_calls, words{7});
    EXPECT_EQ(vertex_calls, (words{1, 2}));
    EXPECT_EQ(edge_calls, (words{10, 11, 12}));
    // Freeing a null graph is accepted, even with callbacks given.
    g_free(nullptr, on_graph, on_vertex, on_edge);
}

TEST(Graph, CopiesKeepOrderAndStandApart) {
    graph_t *g = g_alloc();
    g->user_data = word(5);
    vertex_t *a = vertex(g, 1);
    vertex_t *b = vertex(g, 2);
    vertex_t *c = vertex(g, 3);
    edge(a, b, 10);
    edge(c, c, 11);
    edge(a, b, 12);
    edge(b, a, 13);
    edge(a, b, 14);
    clear_calls();
    // The parallel edges 10, 12 and 14 and the self-loop 11 test that the copy keeps the order in
    // the lists of each vertex as well as in the edge list.
    graph_t *copy = g_dup(g, plus_100, plus_100, plus_100);
    EXPECT_EQ(num(copy->user_data), 105);
    EXPECT_EQ(data_of<vertex_t>(copy->v_list), (words{101, 102, 103}));
    EXPECT_EQ(data_of<edge_t>(copy->e_list), (words{110, 111, 112, 113, 114}));
    vertex_t *a2 = (vertex_t *)copy->v_list->first->data;
    vertex_t *b2 = (vertex_t *)copy->v_list->first->next->data;
    EXPECT_EQ(data_of<edge_t>(a2->out_edges), (words{110, 112, 114}));
    EXPECT_EQ(data_of<edge_t>(b2->in_edges), (words{110, 112, 114}));
    EXPECT_EQ(data_of<edge_t>(a2->in_edges), words{113});
    // Both ends of each copied edge must lie in the copy; an end left in the source graph would
    // tie the two together.
    for (ls_item *item = copy->e_list->first; item != nullptr; item = item->next) {
        edge_t *e = (edge_t *)item->data;
        EXPECT_EQ(e->source->graph, copy);
        EXPECT_EQ(e->dest->graph, copy);
    }
    g_check(copy);

    // Changing the copy leaves the source alone.
    g_delete_vertex(a2, nullptr, nullptr);
    EXPECT_EQ(data_of<edge_t>(copy->e_list), words{111});
    EXPECT_EQ(data_of<edge_t>(g->e_list), (words{10, 11, 12, 13, 14}));
    EXPECT_EQ(data_of<edge_t>(a->out_edges), (words{10, 12, 14}));
    g_check(g);

    // Without copy functions the user words are carried over as they are.
    graph_t *same = g_dup(g, nullptr, nullptr, nullptr);
    EXPECT_EQ(num(same->user_data), 5);
    EXPECT_EQ(data_of<edge_t>(same->e_list), (words{10, 11, 12, 13, 14}));

    // A null source gives an empty graph, not null. Its user word stays null, so plus_100 is not
    // applied, as that would have made it 100.
    graph_t *empty = g_dup(nullptr, plus_100, plus_100, plus_100);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->user_data, nullptr);
    EXPECT_EQ(lsLength(g_get_vertices(empty)), 0);
    EXPECT_EQ(lsLength(g_get_edges(empty)), 0);
    for (graph_t *x : {g, copy, same, empty})
        g_free(x, nullptr, nullptr, nullptr);
}

// Vertices 2 and 5 have no edges and give the two warnings. A single incoming edge is enough for
// c, and a self-loop is enough for d.
TEST(Graph, CheckWarnsOnceForEachIsolatedVertex) {
    stream_capture err(stream_capture::ERR);
    graph_t *g = g_alloc();
    vertex_t *a = vertex(g, 1);
    vertex(g, 2);
    vertex_t *c = vertex(g, 3);
    vertex_t *d = vertex(g, 4);
    vertex(g, 5);
    edge(a, c, 10);
    edge(d, d, 11);
    g_check(g);
    EXPECT_EQ(err.take(), "Warning: g_check: Unconnected vertex\n"
                          "Warning: g_check: Unconnected vertex\n");
    g_check(nullptr);
    // The expected text is empty although two warnings came before, because take hands over only
    // what was written since it was last called.
    EXPECT_EQ(err.take(), "");
    g_free(g, nullptr, nullptr, nullptr);
}

TEST(Graph, CheckFindsEdgesOfBusyVertices) {
    // A hub beyond the short-list search: every edge is still found, and one
    // that its source lost is caught.
    graph_t *g = g_alloc();
    vertex_t *hub = vertex(g, 0);
    std::vector<edge_t *> edges;
    for (int i = 1; i <= 100; i++)
        edges.push_back(edge(hub, vertex(g, i), i));
    g_check(g);
    // Edge i has word i and stands at index i - 1, so this is edge 71, well inside the list.
    edge_t *lost = edges[70];
    // Only the hub loses the edge; the graph's edge list and the other end still hold it, which is
    // the mismatch g_check must find.
    g_del_from_list(hub->out_edges, lost);
    EXPECT_EQ(lsLength(hub->out_edges), 99);
    // Removing an edge that is no longer in the list changes nothing, so the length stays 99.
    g_del_from_list(hub->out_edges, lost);
    EXPECT_EQ(lsLength(hub->out_edges), 99);
    EXPECT_FATAL(g_check(g), "graph", "g_check: Vertex does not point back to edge");
    // The edge comes back at the end and not in its old place. The check accepts that, since it
    // asks whether the edge is in the list and not where.
    lsNewEnd(hub->out_edges, lost);
    g_check(g);
    g_free(g, nullptr, nullptr, nullptr);
}

// The arguments point to array elements, which are themselves vertex pointers, hence the double
// dereference. For 4 and 9 the result is 1 - 0 = 1, which puts 4 after 9. Comparing instead of
// subtracting avoids cutting a long difference down to int.
int by_word_descending(const void *x, const void *y) {
    long a = num((*(vertex_t *const *)x)->user_data);
    long b = num((*(vertex_t *const *)y)->user_data);
    return (a < b) - (a > b);
}

TEST(Graph, VertexArrayIsSortedByTheComparison) {
    graph_t *g = g_alloc();
    for (long k : {4, 9, 1, 7})
        vertex(g, k);
    array_t *array = g_vertex_array(g, by_word_descending);
    words got;
    for (int i = 0; i < array_n(array); i++)
        got.push_back(num(array_fetch(vertex_t *, array, i)->user_data));
    EXPECT_EQ(got, (words{9, 7, 4, 1}));
    // Only the array is freed here; the vertices in it still belong to g and go with it.
    array_free(array);
    g_free(g, nullptr, nullptr, nullptr);
}

// A std::function is used because some of the calls capture the vertices of the test, which a
// plain function pointer could not hold.
struct fatal_case {
    const char *message;
    std::function<void()> run;
};

// The vertices a and b lie in different graphs, so that joining them can be refused. Every message
// starts with the name of the function called, which is what tells the cases apart.
TEST(GraphDeath, MisuseNamesTheOperation) {
    graph_t *g = g_alloc();
    graph_t *h = g_alloc();
    vertex_t *a = g_add_vertex(g);
    vertex_t *b = g_add_vertex(h);
    std::vector<fatal_case> cases = {
        {"g_get_vertices: Null graph", [] { g_get_vertices(nullptr); }},
        {"g_get_edges: Null graph", [] { g_get_edges(nullptr); }},
        {"g_get_in_edges: Null vertex", [] { g_get_in_edges(nullptr); }},
        {"g_get_out_edges: Null vertex", [] { g_get_out_edges(nullptr); }},
        {"g_vertex_graph: Null vertex", [] { g_vertex_graph(nullptr); }},
        {"g_e_source: Null edge", [] { g_e_source(nullptr); }},
        {"g_e_dest: Null edge", [] { g_e_dest(nullptr); }},
        {"g_edge_graph: Null edge", [] { g_edge_graph(nullptr); }},
        {"g_add_vertex: Null graph", [] { g_add_vertex(nullptr); }},
        {"g_add_edge: Null vertex", [&] { g_add_edge(a, nullptr); }},
        {"g_add_edge: Null vertex", [&] { g_add_edge(nullptr, a); }},
        {"g_add_edge: Edge connects different graphs", [&] { g_add_edge(a, b); }},
        {"g_delete_edge: Null edge", [] { g_delete_edge(nullptr, nullptr); }},
        {"g_delete_vertex: Null vertex", [] { g_delete_vertex(nullptr, nullptr, nullptr); }},
    };
    for (const fatal_case &c : cases)
        EXPECT_FATAL(c.run(), "graph", c.message) << c.message;
    g_free(g, nullptr, nullptr, nullptr);
    g_free(h, nullptr, nullptr, nullptr);
}

// A small graph a -> b -> a with an isolated vertex c, for breaking links.
struct triple {
    // Members are initialized in the order they are declared, so the graphs must come before the
    // vertices and the vertices before the edges.
    graph_t *g = g_alloc();
    // Stays empty and serves only as a wrong owner for a vertex.
    graph_t *other = g_alloc();
    vertex_t *a = g_add_vertex(g);
    vertex_t *b = g_add_vertex(g);
    vertex_t *c = g_add_vertex(g);
    edge_t *e = g_add_edge(a, b);
    edge_t *back = g_add_edge(b, a);
};

TEST(GraphDeath, CheckStopsAtBrokenLinks) {
    struct broken {
        const char *message;
        // A plain function pointer suffices, since the lambdas capture nothing and get the graph
        // as their argument.
        void (*breakit)(triple &t);
    };
    // Each case breaks a single link. Moving b to the other graph leaves the edge from a to b
    // spanning two graphs. For the membership case c is used, because it has no edges that could
    // raise a different message first. The last two put the edge from a to b into lists it does
    // not belong to: the incoming list of a and the outgoing list of b.
    std::vector<broken> cases = {
        {"g_check: Edge has no source", [](triple &t) { t.e->source = nullptr; }},
        {"g_check: Edge has no destination", [](triple &t) { t.back->dest = nullptr; }},
        {"g_check: Edge connects different graphs", [](triple &t) { t.b->graph = t.other; }},
        {"g_check: Vertex does not point back to edge",
         [](triple &t) { g_del_from_list(t.b->in_edges, t.e); }},
        {"g_check: Vertex does not point back to edge",
         [](triple &t) { g_del_from_list(t.b->out_edges, t.back); }},
        {"g_check: Vertex not a member of graph", [](triple &t) { t.c->graph = t.other; }},
        {"g_check: Edge does not point back to vertex",
         [](triple &t) { lsNewEnd(t.a->in_edges, t.e); }},
        {"g_check: Edge does not point back to vertex",
         [](triple &t) { lsNewEnd(t.b->out_edges, t.e); }},
    };
    for (const broken &c : cases) {
        // The graph is built and broken inside the statement that is expected to exit, so the
        // damage of one case cannot reach the next and nothing has to be repaired. If g_check
        // returns, the exit with 0 makes the case fail, as 1 is expected.
        EXPECT_EXIT(
            {
                triple t;
                c.breakit(t);
                g_check(t.g);
                std::exit(0);
            },
            testing::ExitedWithCode(1), nb::fatal("graph", c.message))
            << c.message;
    }
}

// Graphs with slots.

words slot_words(gGeneric *slots, int n) {
    // The caller gives n because the slot array does not carry its length; a cleared slot reads as
    // 0.
    words out;
    for (int i = 0; i < n; i++)
        out.push_back(num(slots[i]));
    return out;
}

// Graph callbacks are only counted, while those for vertices and edges record slot 0, so the
// records under test need at least one slot.
int g_slot_calls = 0;
words v_slot_calls, e_slot_calls;
void on_g_slots(gGeneric *) {
    g_slot_calls++;
}
void on_v_slots(gGeneric *slots) {
    v_slot_calls.push_back(num(slots[0]));
}
void on_e_slots(gGeneric *slots) {
    e_slot_calls.push_back(num(slots[0]));
}
// Returns a newly allocated array for the copy to keep instead of changing the source. It handles
// exactly two slots: {7, 8} becomes {14, 8}. Leaving the second word alone shows that the function
// ran once and on the right array.
gGeneric *double_first_of_two(gGeneric *slots) {
    gGeneric *copy = ALLOC(gGeneric, 2);
    copy[0] = word(2 * num(slots[0]));
    copy[1] = slots[1];
    return copy;
}
void clear_slot_calls() {
    g_slot_calls = 0;
    v_slot_calls.clear();
    e_slot_calls.clear();
}

// The slot counts 3, 2 and 4 all differ, and the last slot of each kind is written, so a mix-up of
// the counts would show.
TEST(GraphStatic, SlotsStartClearedAndHoldTheirWords) {
    graph_t *g = g_alloc_static(3, 2, 4);
    vertex_t *v = g_add_vertex_static(g);
    vertex_t *w = g_add_vertex_static(g);
    edge_t *e = g_add_edge_static(v, w);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(g_get_g_slot_static(g, i), nullptr);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(g_get_v_slot_static(v, i), nullptr);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(g_get_e_slot_static(e, i), nullptr);
    g_set_g_slot_static(g, 2, word(8));
    g_set_v_slot_static(w, 1, word(9));
    g_set_e_slot_static(e, 3, word(10));
    EXPECT_EQ(num(g_get_g_slot_static(g, 2)), 8);
    EXPECT_EQ(num(g_get_v_slot_static(w, 1)), 9);
    // Writing slot 1 of w must leave slot 1 of v cleared.
    EXPECT_EQ(g_get_v_slot_static(v, 1), nullptr);
    EXPECT_EQ(num(g_get_e_slot_static(e, 3)), 10);
    g_free_static(g, nullptr, nullptr, nullptr);
    // A null graph is accepted here too, with callbacks given.
    g_free_static(nullptr, on_g_slots, on_v_slots, on_e_slots);
}

TEST(GraphStatic, CopiesHaveTheirOwnSlots) {
    graph_t *g = g_alloc_static(2, 2, 2);
    g_set_g_slot_static(g, 0, word(1));
    g_set_g_slot_static(g, 1, word(2));
    vertex_t *a = g_add_vertex_static(g);
    vertex_t *b = g_add_vertex_static(g);
    g_set_v_slot_static(a, 0, word(3));
    g_set_v_slot_static(b, 0, word(4));
    g_set_v_slot_static(b, 1, word(5));
    edge_t *e = g_add_edge_static(a, b);
    edge_t *f = g_add_edge_static(a, b);
    g_set_e_slot_static(e, 0, word(6));
    g_set_e_slot_static(f, 0, word(7));
    g_set_e_slot_static(f, 1, word(8));

    // With no copy functions the slots are copied word by word, including those never set, which
    // read as 0 below.
    graph_t *copy = g_dup_static(g, nullptr, nullptr, nullptr);
    vertex_t *a2 = (vertex_t *)copy->v_list->first->data;
    vertex_t *b2 = (vertex_t *)copy->v_list->last->data;
    edge_t *e2 = (edge_t *)copy->e_list->first->data;
    edge_t *f2 = (edge_t *)copy->e_list->last->data;
    // The user data of a graph is a record that holds the slot array, while that of a vertex or an
    // edge is the array itself; hence the different casts.
    EXPECT_EQ(slot_words(((g_slots_t *)copy->user_data)->g_slots, 2), (words{1, 2}));
    EXPECT_EQ(slot_words((gGeneric *)a2->user_data, 2), (words{3, 0}));
    EXPECT_EQ(slot_words((gGeneric *)b2->user_data, 2), (words{4, 5}));
    EXPECT_EQ(slot_words((gGeneric *)e2->user_data, 2), (words{6, 0}));
    EXPECT_EQ(slot_words((gGeneric *)f2->user_data, 2), (words{7, 8}));
    EXPECT_EQ(e2->dest, b2);
    // Writing to the copy and reading the source again shows that the arrays are separate and not
    // shared.
    g_set_g_slot_static(copy, 0, word(-1));
    g_set_v_slot_static(b2, 1, word(-1));
    g_set_e_slot_static(f2, 1, word(-1));
    EXPECT_EQ(num(g_get_g_slot_static(g, 0)), 1);
    EXPECT_EQ(num(g_get_v_slot_static(b, 1)), 5);
    EXPECT_EQ(num(g_get_e_slot_static(f, 1)), 8);

    graph_t *doubled =
        g_dup_static(g, double_first_of_two, double_first_of_two, double_first_of_two);
    // The graph words {1, 2} become {2, 2}. Likewise the first word of b goes from 4 to 8 and that
    // of f from 7 to 14.
    EXPECT_EQ(slot_words(((g_slots_t *)doubled->user_data)->g_slots, 2), (words{2, 2}));
    EXPECT_EQ(data_of<vertex_t>(doubled->v_list).size(), 2u);
    EXPECT_EQ(num(g_get_v_slot_static((vertex_t *)doubled->v_list->last->data, 0)), 8);
    EXPECT_EQ(num(g_get_e_slot_static((edge_t *)doubled->e_list->last->data, 0)), 14);

    // Word-by-word and by a copy function between existing records.
    g_copy_v_slots_static(b, a2, nullptr);
    EXPECT_EQ(slot_words((gGeneric *)a2->user_data, 2), (words{4, 5}));
    g_copy_e_slots_static(f, e2, double_first_of_two);
    EXPECT_EQ(slot_words((gGeneric *)e2->user_data, 2), (words{14, 8}));
    g_copy_g_slots_static(g, copy, nullptr);
    EXPECT_EQ(num(g_get_g_slot_static(copy, 0)), 1);
    // The function is applied to the slots of g and not to those already in the copy, so slot 0
    // becomes 2 * 1.
    g_copy_g_slots_static(g, copy, double_first_of_two);
    EXPECT_EQ(num(g_get_g_slot_static(copy, 0)), 2);

    // A null source gives an empty graph that is still freed like any other graph with slots.
    graph_t *none = g_dup_static(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lsLength(none->v_list), 0);
    for (graph_t *x : {g, copy, doubled, none})
        g_free_static(x, nullptr, nullptr, nullptr);
}

TEST(GraphStatic, ReleaseCallsEachSlotCallbackOnce) {
    graph_t *g = g_alloc_static(1, 1, 1);
    vertex_t *v[3];
    for (int i = 0; i < 3; i++) {
        v[i] = g_add_vertex_static(g);
        g_set_v_slot_static(v[i], 0, word(i + 1));
    }
    long k = 10;
    // Gives 10 to 0->1, 11 to 1->1, 12 to 1->2, 13 to 2->0 and 14 to 1->0. Only the first element
    // names std::pair, which fixes the type for the others.
    for (auto [from, to] : {std::pair{0, 1}, {1, 1}, {1, 2}, {2, 0}, {1, 0}})
        g_set_e_slot_static(g_add_edge_static(v[from], v[to]), 0, word(k++));

    // The self-loop 11 is released once, through the incoming list.
    clear_slot_calls();
    // The incoming edges 10 and 11 are released first, then the outgoing 12 and 14. Edge 13 does
    // not touch the vertex and is the one left.
    g_delete_vertex_static(v[1], on_v_slots, on_e_slots);
    EXPECT_EQ(v_slot_calls, words{2});
    EXPECT_EQ(e_slot_calls, (words{10, 11, 12, 14}));
    EXPECT_EQ(lsLength(g->e_list), 1);

    edge_t *e = g_add_edge_static(v[0], v[2]);
    g_set_e_slot_static(e, 0, word(20));
    // Its slot is never set, so it shows up as the word 0 when the graph is freed.
    g_add_edge_static(v[2], v[2]);
    clear_slot_calls();
    g_delete_edge_static(e, on_e_slots);
    EXPECT_EQ(e_slot_calls, words{20});

    clear_slot_calls();
    g_free_static(g, on_g_slots, on_v_slots, on_e_slots);
    EXPECT_EQ(g_slot_calls, 1);
    // Vertex 2 and edge 20 were released by the deletions above and must not be reported again.
    EXPECT_EQ(v_slot_calls, (words{1, 3}));
    EXPECT_EQ(e_slot_calls, (words{13, 0}));
}

// All slot counts are 1 in g and 2 in h, so a copy between their records has to be refused. Each
// graph has one vertex, so its edge is a self-loop.
TEST(GraphStaticDeath, MisuseNamesTheOperation) {
    graph_t *g = g_alloc_static(1, 1, 1);
    graph_t *h = g_alloc_static(2, 2, 2);
    vertex_t *a = g_add_vertex_static(g);
    vertex_t *b = g_add_vertex_static(h);
    edge_t *e = g_add_edge_static(a, a);
    edge_t *f = g_add_edge_static(b, b);
    std::vector<fatal_case> cases = {
        {"g_set_g_slot_static: Null graph", [] { g_set_g_slot_static(nullptr, 0, nullptr); }},
        {"g_get_g_slot_static: Null graph", [] { g_get_g_slot_static(nullptr, 0); }},
        {"g_copy_g_slots_static: Null graph", [&] { g_copy_g_slots_static(g, nullptr, nullptr); }},
        {"g_copy_g_slots_static: Graphs have different numbers of slots",
         [&] { g_copy_g_slots_static(g, h, nullptr); }},
        {"g_add_vertex_static: Null graph", [] { g_add_vertex_static(nullptr); }},
        {"g_delete_vertex_static: Null vertex",
         [] { g_delete_vertex_static(nullptr, nullptr, nullptr); }},
        {"g_set_v_slot_static: Null vertex", [] { g_set_v_slot_static(nullptr, 0, nullptr); }},
        {"g_get_v_slot_static: Null vertex", [] { g_get_v_slot_static(nullptr, 0); }},
        {"g_copy_v_slots_static: Null vertex", [&] { g_copy_v_slots_static(nullptr, a, nullptr); }},
        {"g_copy_v_slots_static: Vertices have differing numbers of slots",
         [&] { g_copy_v_slots_static(a, b, nullptr); }},
        {"g_add_edge_static: Null vertex", [&] { g_add_edge_static(a, nullptr); }},
        {"g_delete_edge_static: Null edge", [] { g_delete_edge_static(nullptr, nullptr); }},
        {"g_set_e_slot_static: Null edge", [] { g_set_e_slot_static(nullptr, 0, nullptr); }},
        {"g_get_e_slot_static: Null edge", [] { g_get_e_slot_static(nullptr, 0); }},
        {"g_copy_e_slots_static: Null edge", [&] { g_copy_e_slots_static(e, nullptr, nullptr); }},
        {"g_copy_e_slots_static: Edges have differing numbers of slots",
         [&] { g_copy_e_slots_static(e, f, nullptr); }},
    };
    for (const fatal_case &c : cases)
        EXPECT_FATAL(c.run(), "graph_s", c.message) << c.message;
    // This case stands apart because the message comes from g_add_edge under the name graph: the
    // version with slots catches null vertices itself but leaves the test for different graphs to
    // the plain one.
    EXPECT_FATAL(g_add_edge_static(a, b), "graph", "g_add_edge: Edge connects different graphs");
    g_free_static(g, nullptr, nullptr, nullptr);
    g_free_static(h, nullptr, nullptr, nullptr);
}

} // namespace
