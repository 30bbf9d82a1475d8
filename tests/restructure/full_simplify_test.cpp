// Global don't cares: full_simplify keeps every output (or changes it only
// where the external don't-care network allows), the image of a vector of
// functions matches one enumerated exhaustively, the local observability
// pair is the textbook one, and a run whose BDDs outgrow the limit changes
// nothing and leaves no BDD or record behind.
#include "capture.h"
#include "ex_nets.h"
#include "truth_eval.h"

#include "bdd/ntbdd.h"
#include "restructure/simplify.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using tt::table;

std::vector<node_t *> inputs_of(network_t *net) {
    std::vector<node_t *> in;
    for (ls_item *item = net->pi->first; item != nullptr; item = item->next)
        in.push_back((node_t *)item->data);
    return in;
}

network_t *generated(unsigned seed, int inputs, int nodes) {
    std::mt19937 rng(seed);
    ex::shape s;
    s.inputs = inputs;
    s.nodes = nodes;
    return ex::kernel_network(rng, s);
}

int run_full(network_t **net, std::vector<std::string> words) {
    words.insert(words.begin(), "full_simplify");
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    return com_full_simplify(net, (int)argv.size(), argv.data());
}

TEST(FullSimplify, KeepsBehaviourInEveryMode) {
    const std::vector<std::vector<std::string>> modes = {{},
                                                         {"-d"},
                                                         {"-o", "1"},
                                                         {"-d", "-o", "1"},
                                                         {"-l"},
                                                         {"-f", "all", "-m", "nocomp"},
                                                         {"-m", "dcsimp"}};
    for (const auto &mode : modes)
        // In 13 and 40 a node's new cover reads a node treated before it,
        // whose don't cares were taken through its old fanouts alone.
        for (unsigned seed : {1u, 4u, 9u, 13u, 40u}) {
            network_t *net = generated(seed, 8, 16);
            network_t *before = network_dup(net);
            int literals = ex::sop_literals(net);
            EXPECT_EQ(run_full(&net, mode), 0);
            std::string words;
            for (const std::string &w : mode)
                words += " " + w;
            EXPECT_TRUE(ex::same_behaviour(before, net)) << "seed " << seed << " mode" << words;
            EXPECT_LE(ex::sop_literals(net), literals);
            for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
                node_t *node = (node_t *)item->data;
                EXPECT_EQ(node_slots_of(node)->bdd, nullptr);
                EXPECT_EQ(node_slots_of(node)->work_slot, nullptr);
            }
            network_free(before);
            network_free(net);
        }
}

TEST(FullSimplify, SimplifiesSomething) {
    network_t *net = generated(6, 8, 20);
    int literals = ex::sop_literals(net);
    EXPECT_EQ(run_full(&net, {}), 0);
    EXPECT_LT(ex::sop_literals(net), literals);
    network_free(net);
}

// With a don't-care network, every output agrees with its old function
// wherever its don't care is 0.
TEST(FullSimplify, ExternalDontCaresOnlyWhereAllowed) {
    std::mt19937 rng(17);
    for (int trial = 0; trial < 8; trial++) {
        for (const std::vector<std::string> &mode :
             std::vector<std::vector<std::string>>{{}, {"-d"}}) {
            std::mt19937 local(100 + trial);
            ex::shape s;
            s.inputs = 7;
            s.nodes = 14;
            network_t *net = ex::kernel_network(local, s);
            network_t *dc = network_alloc();
            std::vector<node_t *> dc_inputs;
            for (node_t *pi : inputs_of(net))
                dc_inputs.push_back(nb::input(dc, pi->name));
            for (ls_item *item = net->po->first; item != nullptr; item = item->next) {
                node_t *po = (node_t *)item->data;
                if (rng() % 4 == 0)
                    continue; // some outputs without a don't care
                node_t *g = tt::random_node(rng, dc_inputs, 3, 2, 0.8);
                network_add_node(dc, g);
                nb::output(dc, g, po->name);
            }
            net->dc_network = dc;
            auto before = tt::network_outputs(net);
            st_table *pairing = network_dc_table(net);
            tt::evaluator e(inputs_of(net));
            std::map<std::string, table> allowed;
            for (ls_item *item = net->po->first; item != nullptr; item = item->next) {
                node_t *po = (node_t *)item->data;
                node_t *f = network_dc_po_function(po, pairing);
                allowed[po->name] = e.of(f);
                node_free(f);
            }
            st_release_table(pairing);

            EXPECT_EQ(run_full(&net, mode), 0);
            EXPECT_TRUE(nb::consistent(net));
            auto after = tt::network_outputs(net);
            for (auto &[name, t] : before) {
                table differ = (t & ~after.at(name)) | (~t & after.at(name));
                EXPECT_TRUE((differ & ~allowed.at(name)) == table(t.nvars, false))
                    << name << " trial " << trial << " mode " << mode.size();
            }
            network_free(net);
        }
    }
}

TEST(FullSimplify, NoNetworkAndOptionErrors) {
    network_t *none = nullptr;
    stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
    EXPECT_EQ(run_full(&none, {}), 0);
    EXPECT_EQ(run_full(&none, {"-m", "foo"}), 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(run_full(&none, {"-f", "foo"}), 1);
    EXPECT_NE(err.take().find("usage: full_simplify [-d][-o ordering]"), std::string::npos);
    EXPECT_EQ(run_full(&none, {"-x"}), 1);
}

// Nothing is observed without an output: a network of inputs alone is its
// own simplification in either ordering; a node that no output reads is
// free to become anything, and both orderings agree on it.
TEST(FullSimplify, NetworksWithoutOutputs) {
    for (bool dangling : {false, true}) {
        std::vector<std::string> results;
        for (std::vector<std::string> mode :
             {std::vector<std::string>{}, {"-o", "1"}, {"-d"}, {"-l"}}) {
            network_t *net = network_alloc();
            node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
            if (dangling)
                nb::gate(net, "g", {a, b}, {"11", "1-"});
            stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
            EXPECT_EQ(run_full(&net, mode), 0);
            EXPECT_EQ(err.take(), "");
            EXPECT_TRUE(nb::consistent(net));
            EXPECT_EQ(network_num_pi(net), 2);
            EXPECT_EQ(lsLength(net->nodes), dangling ? 3 : 2);
            if (dangling)
                results.push_back(ex::rhs(network_find_node(net, "g")));
            network_free(net);
        }
        for (const std::string &r : results)
            EXPECT_EQ(r, results[0]);
    }
}

// ---- Image and pairs ----

// The image, as the set of fanin-value vectors the functions take.
TEST(Image, AgainstExhaustiveEnumeration) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 60; trial++) {
        network_t *net = network_alloc();
        int nx = 4 + (int)(rng() % 4);
        std::vector<node_t *> x;
        for (int i = 0; i < nx; i++)
            x.push_back(nb::input(net, ("x" + std::to_string(i)).c_str()));
        int k = 1 + (int)(rng() % 8);
        network_t *vars = network_alloc();
        std::vector<node_t *> y;
        for (int i = 0; i < k; i++)
            y.push_back(nb::input(vars, ("y" + std::to_string(i)).c_str()));

        st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
        for (int i = 0; i < nx; i++)
            st_insert(leaves, x[i], i);
        bdd_manager *mgr = ntbdd_start_manager(nx);
        tt::evaluator e(x);
        std::vector<table> tables;
        array_t *fs = array_alloc(sizeof(bdd_t *), k);
        array_t *vs = array_alloc(sizeof(node_t *), k);
        for (int i = 0; i < k; i++) {
            // Mostly small supports, so that independent groups occur;
            // now and then a constant.
            int width = 1 + (int)(rng() % 3);
            node_t *f = rng() % 8 == 0 ? node_constant((int)(rng() % 2))
                                       : tt::random_node(rng, x, width, 2, 0.7);
            tables.push_back(e.of(f));
            array_insert_last(bdd_t *, fs, bdd_dup(ntbdd_node_to_bdd(f, mgr, leaves)));
            array_insert_last(node_t *, vs, y[i]);
            ntbdd_free_at_node(f);
            node_free(f);
        }
        std::set<unsigned> reached;
        for (unsigned m = 0; m < (1u << nx); m++) {
            unsigned v = 0;
            for (int i = 0; i < k; i++)
                v |= (unsigned)tables[i].get(m) << i;
            reached.insert(v);
        }
        node_t *image = simp_image(fs, vs, mgr, leaves);
        tt::evaluator over_y(y);
        table got = over_y.of(image);
        for (unsigned v = 0; v < (1u << k); v++)
            EXPECT_EQ(got.get(v), reached.count(v) != 0) << "trial " << trial << " vector " << v;
        node_free(image);
        ntbdd_end_manager(mgr);
        st_release_table(leaves);
        network_free(vars);
        network_free(net);
    }
}

TEST(OdcPair, MultiplexerSelect) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *s = nb::input(net, "s");
    node_t *x = nb::gate(net, "x", {s}, {"0"});
    node_t *f = nb::gate(net, "f", {x, a, b}, {"11-", "0-1"});
    node_t *g = nb::gate(net, "g", {x, a}, {"11"});
    simp_odc_pair_t *pair = simp_odc_pair(f, x);
    node_t *la = nb::loose(nullptr, {a}, {"1"}), *lb = nb::loose(nullptr, {b}, {"1"});
    node_t *same = node_xnor(la, lb);
    node_free(la);
    node_free(lb);
    EXPECT_TRUE(node_equal(pair->odc, same));
    node_t *differ = node_not(same);
    EXPECT_TRUE(node_equal(pair->obs, differ));
    node_free(same);
    node_free(differ);
    simp_odc_pair_free(pair);
    // A primary-input fanin is always observable.
    pair = simp_odc_pair(g, a);
    EXPECT_EQ(node_function(pair->odc), NODE_0);
    EXPECT_EQ(node_function(pair->obs), NODE_1);
    simp_odc_pair_free(pair);
    network_free(net);
}

// ---- The node limit ----

// Inputs prefix0, prefix1, ...
std::vector<node_t *> named_inputs(network_t *net, const std::string &prefix, int n) {
    std::vector<node_t *> in;
    for (int i = 0; i < n; i++)
        in.push_back(nb::input(net, (prefix + std::to_string(i)).c_str()));
    return in;
}

// An n x n array multiplier: its middle product bits have BDDs that grow
// exponentially under every order.
network_t *multiplier(int n) {
    network_t *net = network_alloc();
    std::vector<node_t *> a = named_inputs(net, "a", n), b = named_inputs(net, "b", n);
    std::vector<std::vector<node_t *>> column(2 * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            column[i + j].push_back(nb::gate(net, nullptr, {a[i], b[j]}, {"11"}));
    for (int c = 0; c < 2 * n; c++) {
        while (column[c].size() > 1) {
            node_t *p = column[c].back();
            column[c].pop_back();
            node_t *q = column[c].back();
            column[c].pop_back();
            column[c].push_back(nb::gate(net, nullptr, {p, q}, {"10", "01"}));
            if (c + 1 < 2 * n)
                column[c + 1].insert(column[c + 1].begin(), nb::gate(net, nullptr, {p, q}, {"11"}));
        }
        if (!column[c].empty())
            nb::output(net, column[c][0], ("p" + std::to_string(c)).c_str());
    }
    return net;
}

TEST(FullSimplify, StopsCleanlyAboveTheNodeLimit) {
    network_t *net = multiplier(10);
    network_t *before = network_dup(net);
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(run_full(&net, {}), 0);
    EXPECT_EQ(out.text(), "The BDD's for this circuit have more than 480000 nodes.\n"
                          "full_simplify is not performed. \n");
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        EXPECT_EQ(node_slots_of(node)->bdd, nullptr);
        EXPECT_EQ(node_slots_of(node)->work_slot, nullptr);
    }
    // Nothing changed: every node has its old cover.
    for (ls_item *p = net->nodes->first, *q = before->nodes->first; p != nullptr && q != nullptr;
         p = p->next, q = q->next) {
        node_t *x = (node_t *)p->data, *y = (node_t *)q->data;
        if (x->type == INTERNAL) {
            EXPECT_TRUE(node_equal_by_name(x, y)) << x->name;
        }
    }
    network_free(before);
    network_free(net);
}

} // namespace

namespace {

// The BDD table is shared by every manager and outlives them: a run that
// gave up leaves its nodes there, dead, and they must not count against
// the next run's own manager.
TEST(FullSimplify, ARunAfterOneThatGaveUpIsNotStopped) {
    network_t *big = multiplier(10);
    {
        stream_capture out(stream_capture::OUT);
        EXPECT_EQ(run_full(&big, {}), 0);
        EXPECT_NE(out.text(), "");
    }
    network_free(big);
    network_t *net = generated(6, 8, 20);
    network_t *before = network_dup(net);
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(run_full(&net, {}), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(ex::same_behaviour(before, net));
    network_free(before);
    network_free(net);
}

} // namespace

namespace {

// ---- The observability don't cares' limit ----

// Outputs g_i = f d_i + f a_i b_i over d_i = a_i b_i, which the don't cares
// reduce to one cube, where f is the parity of the a's: f reaches every
// output, and its don't care is the AND over the outputs of (a_i b_i)',
// which with every a ordered before every b has about 2^n nodes although no
// node BDD has more than a few dozen.
network_t *wide_observability(int n) {
    network_t *net = network_alloc();
    std::vector<node_t *> a = named_inputs(net, "a", n), b = named_inputs(net, "b", n);
    node_t *f = a[0];
    for (int i = 1; i < n; i++)
        f = nb::gate(net, ("p" + std::to_string(i)).c_str(), {f, a[i]}, {"01", "10"});
    for (int i = 0; i < n; i++) {
        node_t *d = nb::gate(net, ("d" + std::to_string(i)).c_str(), {a[i], b[i]}, {"11"});
        node_t *g =
            nb::gate(net, ("g" + std::to_string(i)).c_str(), {f, a[i], b[i], d}, {"1--1", "111-"});
        nb::output(net, g, ("o" + std::to_string(i)).c_str());
    }
    return net;
}

// Every node's name, fanins, cover, simplify record and fanout records.
std::vector<std::string> snapshot(network_t *net) {
    std::vector<std::string> lines;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        std::string line = node_name(node);
        for (int i = 0; i < node->nin; i++)
            line += std::string(" ") + node_name(node->fanin[i]);
        if (node->F != nullptr)
            for (int k = 0; k < node->F->count; k++) {
                line += " |";
                for (int i = 0; i < node->nin; i++)
                    line += "?01-"[node_get_literal(node_get_cube(node, k), i)];
            }
        if (auto *info = (simp_node_info_t *)node->simplify)
            line += " info " + std::to_string(info->method) + std::to_string(info->accept) +
                    std::to_string(info->dctype);
        for (const std::string &r : nb::fanout_records(node))
            line += " > " + r;
        lines.push_back(line);
    }
    return lines;
}

TEST(FullSimplify, ObservabilityPhaseStopsAtTheNodeLimitAndChangesNothing) {
    // Small enough to finish: the outputs' nodes lose a cube.
    network_t *small = wide_observability(6);
    {
        stream_capture out(stream_capture::OUT);
        EXPECT_EQ(run_full(&small, {}), 0);
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(node_num_cube(node_get_fanin(network_find_node(small, "o0"), 0)), 1);
    network_free(small);

    network_t *net = wide_observability(20);
    std::vector<std::string> before = snapshot(net);
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(run_full(&net, {}), 0);
    EXPECT_EQ(out.text(), "The BDD's for this circuit have more than 480000 nodes.\n"
                          "full_simplify is not performed. \n");
    EXPECT_EQ(simp_full_stats.outgrown, 2); // the build itself fitted
    // The outputs' nodes, simplified before f was reached, are back as they
    // were, down to the order of every fanout list.
    EXPECT_EQ(snapshot(net), before);
    EXPECT_CONSISTENT(net);
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        EXPECT_EQ(node_slots_of(node)->bdd, nullptr);
        EXPECT_EQ(node_slots_of(node)->work_slot, nullptr);
    }
    network_free(net);
}

} // namespace
