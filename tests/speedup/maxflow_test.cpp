// The max-flow package against a brute-force minimum cut on small random
// graphs with cycles, parallel edges and zero capacities; the cut it reports;
// the error exits.
#include "speedup/maxflow.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Ends are node numbers as name_of spells them. Keep from different from to and capacity at zero
// or more, because mf_read_edge ends the program otherwise.
struct edge_spec {
    int from, to, capacity;
};

// Node 0 is the source "s", node 1 the sink "t", the others "n2" ...
std::string name_of(int i) {
    return i == 0 ? "s" : i == 1 ? "t" : "n" + std::to_string(i);
}

// Role 1 declares the source and 2 the sink, so nodes must be at least 2 for a run. The caller
// frees the graph.
mf_graph_t *build(int nodes, const std::vector<edge_spec> &edges) {
    mf_graph_t *g = mf_alloc_graph();
    for (int i = 0; i < nodes; i++)
        mf_read_node(g, name_of(i).c_str(), i == 0 ? 1 : i == 1 ? 2 : 0);
    // Edges come after all the nodes, since mf_read_edge ends the program on a name it does not
    // know.
    for (const edge_spec &e : edges)
        mf_read_edge(g, name_of(e.from).c_str(), name_of(e.to).c_str(), e.capacity);
    return g;
}

// Net flow out of the source. Edges may lead back into it, so what returns is subtracted. The sum
// is 64 bits wide because many int flows together can pass the int range.
std::int64_t flow_value(mf_graph_t *g) {
    std::int64_t value = 0;
    for (int k = 0; k < g->source->num_out; k++)
        value += g->source->out_edges[k]->flow;
    for (int k = 0; k < g->source->num_in; k++)
        value -= g->source->in_edges[k]->flow;
    return value;
}

// The least capacity leaving a source side over every split of the graph the
// flow ran on. A fictitious node fed by the source can only be on the source
// side of a finite cut, one feeding the sink only on the sink side.
std::int64_t brute_force_cut(mf_graph_t *g) {
    std::vector<mf_node_t *> free_nodes;
    for (int i = 0; i < g->num_nodes; i++) {
        mf_node_t *n = g->nodes[i];
        if (n != g->source && n != g->sink && !(n->flags & MF_FICTITIOUS))
            free_nodes.push_back(n);
    }
    // Tells the two kinds of fictitious node apart by looking for an in-edge from the source.
    // Those without one are never added to a side set, which counts them with the sink.
    auto source_side_fict = [&](mf_node_t *n) {
        for (int k = 0; k < n->num_in; k++)
            if (n->in_edges[k]->from == g->source)
                return true;
        return false;
    };
    std::int64_t best = INT64_MAX;
    // Bit k of mask puts free_nodes[k] on the source side: mask 5 takes nodes 0 and 2. The work
    // doubles with each free node. The random test has at most 10 nodes, so 8 free ones and 256
    // splits.
    for (std::uint32_t mask = 0; mask < (1u << free_nodes.size()); mask++) {
        std::set<mf_node_t *> side{g->source};
        for (size_t k = 0; k < free_nodes.size(); k++)
            if (mask >> k & 1)
                side.insert(free_nodes[k]);
        for (int i = 0; i < g->num_nodes; i++)
            if ((g->nodes[i]->flags & MF_FICTITIOUS) && source_side_fict(g->nodes[i]))
                side.insert(g->nodes[i]);
        std::int64_t cut = 0;
        // Only edges leaving the source side count towards a cut; those coming back in add
        // nothing.
        for (mf_node_t *n : side)
            for (int k = 0; k < n->num_out; k++)
                if (!side.count(n->out_edges[k]->to))
                    cut += n->out_edges[k]->capacity;
        best = std::min(best, cut);
    }
    return best;
}

std::vector<edge_spec> random_edges(std::mt19937 &rng, int nodes) {
    std::vector<edge_spec> edges;
    // From 1 to 3 * nodes draws, so 1 to 12 for four nodes. The list can still end up empty when
    // each draw is a self-loop.
    int count = 1 + (int)(rng() % (3 * nodes));
    for (int k = 0; k < count; k++) {
        int from = (int)(rng() % nodes), to = (int)(rng() % nodes);
        if (from == to)
            continue;
        // About a third of these capacities are zero: a quarter by the first draw, and a tenth of
        // the rest by the second.
        int capacity = rng() % 4 == 0 ? 0 : (int)(rng() % 10);
        edges.push_back({from, to, capacity});
        if (rng() % 6 == 0)
            edges.push_back({from, to, (int)(rng() % 10)}); // a parallel edge
    }
    return edges;
}

TEST(MaxFlow, EqualsTheBruteForceMinimumCutOnRandomGraphs) {
    for (unsigned seed = 1; seed <= 400; seed++) {
        // A generator per seed lets a failing graph be rebuilt from the seed number alone.
        std::mt19937 rng(seed);
        int nodes = 2 + (int)(rng() % 9);
        std::vector<edge_spec> edges = random_edges(rng, nodes);
        mf_graph_t *g = build(nodes, edges);
        mf_maxflow(g, 0);
        std::int64_t value = flow_value(g);
        // Both figures are taken after the run, on the graph with its fictitious nodes. Those can
        // raise the flow above that of the edges as read, so the two must be measured on the same
        // graph.
        EXPECT_EQ(value, brute_force_cut(g)) << "seed " << seed;

        array_t *from, *to, *flows;
        mf_cutset_t *cut = mf_get_cutset(g, &from, &to, &flows);
        // These are assertions because the loop below indexes the arrays by cut->count.
        ASSERT_EQ(cut->count, mf_count_cut_edges(g)) << "seed " << seed;
        ASSERT_EQ(array_n(from), cut->count);
        std::int64_t sum = 0;
        // Only names given to build are allowed, so a cut edge that touches a fictitious node must
        // be reported under the real node's name.
        std::set<std::string> names;
        for (int i = 0; i < nodes; i++)
            names.insert(name_of(i));
        for (int k = 0; k < cut->count; k++) {
            sum += cut->flows[k];
            EXPECT_EQ(array_fetch(int, flows, k), cut->flows[k]);
            EXPECT_TRUE(names.count(cut->from_names[k])) << cut->from_names[k];
            EXPECT_TRUE(names.count(cut->to_names[k])) << cut->to_names[k];
        }
        // The flow across a minimum cut is the whole flow, so the reported edges must add up to
        // it.
        EXPECT_EQ(sum, value) << "seed " << seed;
        for (int i = 0; i < g->num_nodes; i++) {
            for (int k = 0; k < g->nodes[i]->num_out; k++) {
                mf_edge_t *e = g->nodes[i]->out_edges[k];
                if (e->flags & MF_CUT) {
                    // An edge with room left could carry more flow, so it cannot belong to a
                    // minimum cut.
                    EXPECT_EQ(e->flow, e->capacity) << "seed " << seed;
                }
            }
        }
        mf_free_cutset(cut);
        array_free(from);
        array_free(to);
        array_free(flows);
        mf_free_graph(g);
    }
}

TEST(MaxFlow, ATwoNodeCycleIsBrokenByFictitiousNodesReportedUnderTheirOwnNames) {
    // s -> a -> b -> t with b -> a: the cycle's closing edge b -> a goes
    // through b_fict1 and a_fict1.
    mf_graph_t *g = mf_alloc_graph();
    for (const char *n : {"s", "t", "a", "b"})
        mf_read_node(g, n, std::string(n) == "s" ? 1 : std::string(n) == "t" ? 2 : 0);
    mf_read_edge(g, "s", "a", 10);
    mf_read_edge(g, "a", "b", 10);
    mf_read_edge(g, "b", "t", 1);
    mf_read_edge(g, "b", "a", 3);
    mf_maxflow(g, 0);
    EXPECT_TRUE(st_is_member(g->name_table, "a_fict1"));
    EXPECT_TRUE(st_is_member(g->name_table, "b_fict1"));
    array_t *from, *to, *flows;
    mf_cutset_t *cut = mf_get_cutset(g, &from, &to, &flows);
    // A set ignores the order of the edges and merges repeats, so this checks which pairs occur,
    // not how often.
    std::set<std::pair<std::string, std::string>> edges;
    for (int k = 0; k < cut->count; k++)
        edges.insert({cut->from_names[k], cut->to_names[k]});
    // b's way to the sink (1) and the closing edge's two halves (3 each side).
    EXPECT_EQ(edges, (std::set<std::pair<std::string, std::string>>{{"b", "t"}, {"b", "a"}}));
    // As read, the only edge into t would hold the flow to 1. Breaking the cycle gives b a second
    // way out worth the closing edge's 3.
    EXPECT_EQ(flow_value(g), 1 + 3);
    mf_free_cutset(cut);
    array_free(from);
    array_free(to);
    array_free(flows);
    mf_free_graph(g);
}

TEST(MaxFlow, FictitiousNamesThatAreTakenGetAVariant) {
    mf_graph_t *g = build(4, {{0, 2, 5}, {2, 3, 5}, {3, 2, 5}, {3, 1, 5}});
    // Takes the name before the run needs it. The node has no edges, so it changes no cut.
    mf_read_node(g, "n2_fict1", 0);
    mf_maxflow(g, 0);
    EXPECT_EQ(flow_value(g), brute_force_cut(g));
    int fictitious = 0;
    for (int i = 0; i < g->num_nodes; i++)
        fictitious += (g->nodes[i]->flags & MF_FICTITIOUS) != 0;
    // One closing edge needs two fictitious nodes. The node read above under such a name does not
    // carry the flag.
    EXPECT_EQ(fictitious, 2);
    mf_free_graph(g);
}

TEST(MaxFlow, EdgesBackIntoTheSourceOrOutOfTheSinkEndTheCycleBreaking) {
    // t -> a closes a cycle through the sink, a -> s one through the source:
    // breaking either would make a new one through the same terminal.
    mf_graph_t *g = build(4, {{0, 2, 4}, {2, 1, 3}, {1, 2, 7}, {2, 0, 2}, {2, 3, 1}, {3, 1, 9}});
    mf_maxflow(g, 1);
    // n2 receives 4 and passes 3 straight to t and 1 through n3, where the edge of 1 is the limit,
    // not the 9.
    EXPECT_EQ(flow_value(g), 4);
    mf_free_graph(g);
}

TEST(MaxFlow, FlowSumsBeyondThe32BitRange) {
    // Thirty parallel edges of the largest capacity into and out of one node.
    std::vector<edge_spec> edges;
    for (int k = 0; k < 30; k++) {
        edges.push_back({0, 2, 2147483647});
        edges.push_back({2, 1, 2147483647});
    }
    mf_graph_t *g = build(3, edges);
    mf_maxflow(g, 0);
    // The LL makes the product 64 bits wide: 64424509410 does not fit an int.
    EXPECT_EQ(flow_value(g), 30LL * 2147483647);
    mf_free_graph(g);
}

TEST(MaxFlow, ZeroCapacityPathIsCutAtTheSourceSide) {
    mf_graph_t *g = build(3, {{0, 2, 6}, {2, 1, 0}});
    mf_maxflow(g, 0);
    EXPECT_EQ(flow_value(g), 0);
    array_t *from, *to, *flows;
    mf_cutset_t *cut = mf_get_cutset(g, &from, &to, &flows);
    // The 6 units unused on s -> n2 keep n2 on the source side. The edge n2 -> t is full at 0 of
    // 0, so it is reported although it carries nothing.
    ASSERT_EQ(cut->count, 1);
    EXPECT_STREQ(cut->from_names[0], "n2");
    EXPECT_STREQ(cut->to_names[0], "t");
    mf_free_cutset(cut);
    array_free(from);
    array_free(to);
    array_free(flows);
    mf_free_graph(g);
}

TEST(MaxFlow, RereadAndDeleteChangeTheGraph) {
    mf_graph_t *g = build(4, {{0, 2, 5}, {2, 1, 5}, {0, 3, 2}, {3, 1, 2}});
    // Returns 0 when the edge exists and its capacity is replaced, 1 when the edge is new. Had n2
    // -> t kept its 5, the flow below would be 7, not 3.
    EXPECT_EQ(mf_reread_edge(g, "n2", "t", 1), 0);
    EXPECT_EQ(mf_reread_edge(g, "n3", "n2", 4), 1);
    mf_maxflow(g, 0);
    EXPECT_EQ(flow_value(g), 1 + 2);
    // An unknown name is only answered with 0 here, whereas mf_read_edge ends the program.
    EXPECT_EQ(mf_delete_node(g, "x"), 0);
    EXPECT_EQ(mf_delete_node(g, "n3"), 1);
    EXPECT_FALSE(st_is_member(g->name_table, "n3"));
    // The same graph is run again. With n3 gone, only s -> n2 -> t is left, limited by the reread
    // capacity of 1.
    mf_maxflow(g, 1);
    EXPECT_EQ(flow_value(g), 1);
    mf_free_graph(g);
}

TEST(MaxFlow, ErrorsEndTheRunWithTheirRoutine) {
    const std::vector<std::pair<std::function<void(mf_graph_t *)>, std::string>> cases = {
        {[](mf_graph_t *g) { mf_read_node(g, "n2", 0); },
         "Node defined twice in routine mf_read_node"},
        {[](mf_graph_t *g) { mf_read_node(g, "s2", 1); },
         "Multiple declaration of source node in routine mf_read_node"},
        {[](mf_graph_t *g) { mf_read_node(g, "t2", 2); },
         "Multiple declaration of sink node in routine mf_read_node"},
        {[](mf_graph_t *g) { mf_read_edge(g, "s", "n2", -1); },
         "Negative capacity assigned in routine mf_read_edge"},
        {[](mf_graph_t *g) { mf_read_edge(g, "s", "zz", 1); },
         "Node undefined in routine mf_read_edge"},
        {[](mf_graph_t *g) { mf_read_edge(g, "n2", "n2", 1); },
         "Self-Loop is not allowed in routine mf_read_edge"},
        {[](mf_graph_t *g) { mf_reread_edge(g, "zz", "n2", 1); },
         "Node undefined in routine mf_reread_edge"},
        {[](mf_graph_t *g) {
             // The missing role is noticed only when the flow starts, so the case needs both
             // calls.
             mf_set_node_role(g, g->source, 0);
             mf_maxflow(g, 0);
         },
         "Source node unspecified in routine maxflow_init"},
        {[](mf_graph_t *g) {
             mf_set_node_role(g, g->sink, 0);
             mf_maxflow(g, 0);
         },
         "Sink node unspecified in routine maxflow_init"},
    };
    for (const auto &[action, message] : cases) {
        mf_graph_t *g = build(3, {{0, 2, 1}, {2, 1, 1}});
        // The action runs in a child process, so the parent's graph stays as built and can be
        // freed. The message is matched as a regular expression, so special characters in a new
        // case need escaping.
        EXPECT_EXIT(action(g), testing::ExitedWithCode(1), "\n" + message + "\nAbort!") << message;
        mf_free_graph(g);
    }
}

} // namespace
