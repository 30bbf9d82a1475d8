// The product method against brute force: images and reverse images of
// random state sets of generated machines, next-state tables made by
// simulation; and the smoothing schedule's merge order and result.
#include "capture.h"
#include "net_builder.h"
#include "verif_support.h"

#include "network/node_algebra.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

struct prepared {
    network_t *net;
    verif_options_t options;
    verif_output_info_t info;
    range_data_t *data = nullptr;
    std::vector<int> ps_ids;    // per latch, latch order
    std::vector<int> input_ids; // per real input, input order
    explicit prepared(network_t *source) {
        net = network_dup(source);
        vs::product_options(&options, &info);
        extract_network_info(net, &options);
        data = product_init(net, &options);
        for (latch_t *latch : vs::latches(net))
            ps_ids.push_back(vs::index_of(info.pi_ordering, latch->output));
        for (int i = 0; i < array_n(info.real_pis); i++)
            input_ids.push_back(
                vs::index_of(info.pi_ordering, array_fetch(node_t *, info.real_pis, i)));
    }
    ~prepared() {
        product_free(data, &options);
        verif_output_info_free(&info);
        network_free(net);
    }
    bdd_manager *mgr() { return data->manager; }
    int n_vars() { return bdd_num_vars(mgr()); }
};

struct shape_case {
    int inputs, latches, nodes;
};
void PrintTo(const shape_case &c, std::ostream *os) {
    *os << c.inputs << " inputs, " << c.latches << " latches";
}

class ImageOracle : public testing::TestWithParam<shape_case> {};

TEST_P(ImageOracle, ImageAndReverseImageMatchBruteForce) {
    const shape_case c = GetParam();
    for (unsigned seed = 1; seed <= 4; seed++) {
        std::mt19937 rng(seed * 7919 + (unsigned)c.latches);
        network_t *source = vs::machine(rng, c.inputs, c.latches, c.nodes, 2);
        vs::tables sim(source);
        prepared p(source);
        int L = c.latches, I = c.inputs;
        std::uint64_t n_states = 1ull << L, n_inputs = 1ull << I;
        std::vector<int> value(p.n_vars(), 0);
        auto assign = [&](std::uint64_t state, std::uint64_t input) {
            std::fill(value.begin(), value.end(), 0);
            for (int j = 0; j < L; j++)
                value[p.ps_ids[j]] = (int)((state >> j) & 1);
            for (int k = 0; k < I; k++)
                value[p.input_ids[k]] = (int)((input >> k) & 1);
        };

        // The initial states.
        for (std::uint64_t s = 0; s < n_states; s++) {
            assign(s, 0);
            ASSERT_EQ(vs::eval(p.data->init_state_fn, value), sim.initial_state(s)) << seed;
        }

        std::set<int> ps(p.ps_ids.begin(), p.ps_ids.end());
        std::set<int> ps_and_inputs = ps;
        ps_and_inputs.insert(p.input_ids.begin(), p.input_ids.end());
        for (int round = 0; round < 3; round++) {
            // A random non-empty set of states, sparse or dense.
            std::vector<std::uint64_t> states;
            double density = round == 0 ? 0.05 : round == 1 ? 0.5 : 0.95;
            std::bernoulli_distribution pick(density);
            for (std::uint64_t s = 0; s < n_states; s++)
                if (pick(rng))
                    states.push_back(s);
            if (states.empty())
                states.push_back(rng() % n_states);
            bdd_t *S = vs::set_of(p.mgr(), p.ps_ids, states);

            std::vector<bool> successor(n_states, false);
            for (std::uint64_t s : states)
                for (std::uint64_t w = 0; w < n_inputs; w++)
                    successor[sim.successor(s, w)] = true;
            bdd_t *image = product_image(S, p.data, &p.options);
            for (int id : vs::support_ids(image))
                EXPECT_TRUE(ps.count(id)) << "image depends on variable " << id;
            for (std::uint64_t t = 0; t < n_states; t++) {
                assign(t, 0);
                ASSERT_EQ(vs::eval(image, value), successor[t])
                    << "seed " << seed << " round " << round << " state " << t;
            }

            std::vector<bool> in_s(n_states, false);
            for (std::uint64_t s : states)
                in_s[s] = true;
            bdd_t *pre = product_reverse_image(S, p.data, &p.options);
            for (int id : vs::support_ids(pre))
                EXPECT_TRUE(ps_and_inputs.count(id)) << "reverse image depends on " << id;
            for (std::uint64_t s = 0; s < n_states; s++)
                for (std::uint64_t w = 0; w < n_inputs; w++) {
                    assign(s, w);
                    ASSERT_EQ(vs::eval(pre, value), (bool)in_s[sim.successor(s, w)])
                        << "seed " << seed << " round " << round << " state " << s << " input "
                        << w;
                }
            bdd_free(image);
            bdd_free(pre);
            bdd_free(S);
        }
        network_free(source);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ImageOracle,
                         testing::Values(shape_case{2, 1, 6}, shape_case{3, 4, 20},
                                         shape_case{4, 7, 30}, shape_case{4, 10, 40},
                                         shape_case{0, 5, 15}));

// A machine without latches: the transition relation is empty, every image
// is the constant 1 and the initial-state set is the one empty state.
TEST(ProductMethod, NoLatches) {
    std::mt19937 rng(5);
    network_t *source = vs::machine(rng, 3, 0, 10, 2);
    prepared p(source);
    EXPECT_EQ(array_n(p.info.partition_nodes), 0);
    EXPECT_EQ(array_n(p.info.next_state_pis), 0);
    EXPECT_TRUE(bdd_is_tautology(p.data->init_state_fn, 1));
    bdd_t *image = product_image(p.data->init_state_fn, p.data, &p.options);
    EXPECT_TRUE(bdd_is_tautology(image, 1));
    bdd_free(image);
    network_free(source);
}

// Conjuncts over variables 0 .. n-1 of their own manager; each conjunct i
// reads the variables listed for it.
struct schedule_fixture {
    bdd_manager *mgr;
    array_t *conjuncts;
    explicit schedule_fixture(int n_vars) {
        mgr = bdd_start(n_vars);
        conjuncts = array_alloc(sizeof(bdd_t *), 0);
    }
    ~schedule_fixture() {
        for (int i = 0; i < array_n(conjuncts); i++)
            bdd_free(array_fetch(bdd_t *, conjuncts, i));
        array_free(conjuncts);
        bdd_end(mgr);
    }
    bdd_t *var(int id) { return bdd_get_variable(mgr, id); }
    void add(bdd_t *f) { array_insert_last(bdd_t *, conjuncts, f); }
    // The XOR of the listed variables (every one of them in the support).
    void add_xor(const std::vector<int> &ids) {
        bdd_t *f = bdd_zero(mgr);
        for (int id : ids) {
            bdd_t *v = var(id);
            bdd_t *g = bdd_xor(f, v);
            bdd_free(v);
            bdd_free(f);
            f = g;
        }
        add(f);
    }
    array_t *vars(const std::vector<int> &ids) {
        array_t *a = array_alloc(sizeof(bdd_t *), 0);
        for (int id : ids)
            array_insert_last(bdd_t *, a, var(id));
        return a;
    }
    static void free_vars(array_t *a) {
        for (int i = 0; i < array_n(a); i++)
            bdd_free(array_fetch(bdd_t *, a, i));
        array_free(a);
    }
};

// The merges of a trace line as (merged, into) pairs, with the number of
// variables quantified in each.
struct merge {
    int from, into, smoothed;
    bool operator==(const merge &o) const {
        return from == o.from && into == o.into && smoothed == o.smoothed;
    }
};
std::vector<merge> merges_of(const std::string &trace) {
    std::vector<merge> out;
    std::regex entry(R"(\((?:s(\d+)/)?#(\d+)->#(\d+),\d+\),)");
    for (std::sregex_iterator it(trace.begin(), trace.end(), entry), end; it != end; ++it) {
        const std::smatch &m = *it;
        out.push_back({std::stoi(m[2]), std::stoi(m[3]), m[1].matched ? std::stoi(m[1]) : 0});
    }
    return out;
}

TEST(SmoothSchedule, FiveConjunctsMergeAlongTheTree) {
    // Conjunct i reads variable i (kept) and the shared variable 5 (kept
    // too), so nothing is quantified and only the order shows.
    schedule_fixture f(6);
    for (int i = 0; i < 5; i++)
        f.add_xor({i, 5});
    array_t *kept = f.vars({0, 1, 2, 3, 4, 5});
    verif_options_t options{};
    options.verbosity = 3;
    bdd_t *care = bdd_one(f.mgr);
    stream_capture out(stream_capture::OUT);
    bdd_t *r = product_smooth_schedule(f.conjuncts, care, kept, &options);
    std::string text = out.take();
    std::vector<merge> expected = {{1, 0, 0}, {2, 0, 0}, {4, 3, 0}, {3, 0, 0}};
    EXPECT_EQ(merges_of(text), expected) << text;
    // The cofactor lines come first, bracketed.
    EXPECT_EQ(text.rfind("[(#0->", 0), 0u) << text;
    bdd_free(r);
    bdd_free(care);
    schedule_fixture::free_vars(kept);
}

TEST(SmoothSchedule, VariableOfTwoConjunctsGoesInTheirMerge) {
    // Variable 4 is held by conjuncts 0 and 1 only; variable 5 by 0 alone.
    schedule_fixture f(6);
    f.add_xor({0, 4, 5});
    f.add_xor({1, 4});
    f.add_xor({2});
    array_t *kept = f.vars({0, 1, 2});
    verif_options_t options{};
    options.verbosity = 3;
    bdd_t *care = bdd_one(f.mgr);
    stream_capture out(stream_capture::OUT);
    bdd_t *r = product_smooth_schedule(f.conjuncts, care, kept, &options);
    std::vector<merge> m = merges_of(out.take());
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], (merge{1, 0, 1}));
    // (x0 ^ x4 ^ x5)(x1 ^ x4)(x2) quantified over x4, x5: just x2.
    bdd_t *x2 = f.var(2);
    EXPECT_TRUE(bdd_equal(r, x2));
    bdd_free(x2);
    bdd_free(r);
    bdd_free(care);
    schedule_fixture::free_vars(kept);
}

TEST(SmoothSchedule, OneConjunctAndNone) {
    schedule_fixture f(3);
    f.add_xor({0, 1, 2});
    array_t *kept = f.vars({0});
    verif_options_t options{};
    bdd_t *care = bdd_one(f.mgr);
    // The single conjunct finds no partner: single-occurrence quantification
    // of 1 and 2 leaves the constant 1.
    bdd_t *r = product_smooth_schedule(f.conjuncts, care, kept, &options);
    EXPECT_TRUE(bdd_is_tautology(r, 1));
    bdd_free(r);
    array_t *none = array_alloc(sizeof(bdd_t *), 0);
    r = product_smooth_schedule(none, care, kept, &options);
    EXPECT_TRUE(bdd_is_tautology(r, 1));
    bdd_free(r);
    array_free(none);
    bdd_free(care);
    schedule_fixture::free_vars(kept);
}

// Random conjuncts and kept sets: the schedule equals the plain conjunction
// followed by quantification of every variable not kept.
TEST(SmoothSchedule, EqualsConjunctionThenQuantification) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; round++) {
        int n_vars = 3 + (int)(rng() % 8);
        int n = 1 + (int)(rng() % 9);
        schedule_fixture f(n_vars);
        for (int i = 0; i < n; i++) {
            // A random function of up to four variables: a sum of cubes.
            bdd_t *g = bdd_zero(f.mgr);
            for (int k = 0; k < 3; k++) {
                bdd_t *c = bdd_one(f.mgr);
                for (int l = 0; l < 2; l++) {
                    bdd_t *v = f.var((int)(rng() % n_vars));
                    bdd_t *d = bdd_and(c, v, 1, (int)(rng() & 1));
                    bdd_free(v);
                    bdd_free(c);
                    c = d;
                }
                bdd_t *h = bdd_or(g, c, 1, 1);
                bdd_free(g);
                bdd_free(c);
                g = h;
            }
            f.add(g);
        }
        std::vector<int> kept_ids, gone_ids;
        for (int id = 0; id < n_vars; id++)
            (rng() % 2 ? kept_ids : gone_ids).push_back(id);
        array_t *kept = f.vars(kept_ids);
        verif_options_t options{};
        bdd_t *care = bdd_one(f.mgr);
        bdd_t *r = product_smooth_schedule(f.conjuncts, care, kept, &options);
        bdd_t *all = bdd_one(f.mgr);
        for (int i = 0; i < n; i++) {
            bdd_t *g = bdd_and(all, array_fetch(bdd_t *, f.conjuncts, i), 1, 1);
            bdd_free(all);
            all = g;
        }
        if (!gone_ids.empty()) {
            array_t *gone = f.vars(gone_ids);
            bdd_t *g = bdd_smooth(all, gone);
            bdd_free(all);
            all = g;
            schedule_fixture::free_vars(gone);
        }
        EXPECT_TRUE(bdd_equal(r, all)) << "round " << round;
        bdd_free(r);
        bdd_free(all);
        bdd_free(care);
        schedule_fixture::free_vars(kept);
    }
}

// Checks and sizes over a product machine of a network with itself: every
// reachable pair agrees; a set holding a disagreeing pair fails with the
// report and the index of the first failing output.
TEST(ProductMethod, CheckReportsFirstFailingOutput) {
    network_t *net1 = network_alloc();
    node_t *a = nb::input(net1, "a");
    nb::output(net1, nb::gate(net1, "g", {a}, {"1"}), "o1");
    nb::output(net1, nb::gate(net1, "h", {a}, {"0"}), "o2");
    network_t *net2 = network_dup(net1);
    // Machine 1's o2 is a instead of NOT a.
    node_t *h2 = network_find_node(net2, "h");
    node_t *a2 = network_find_node(net2, "a");
    node_t *buf = node_literal(a2, 1);
    node_replace(h2, buf);
    verif_options_t options;
    verif_output_info_t info;
    vs::product_options(&options, &info);
    options.is_verification = 1;
    info.is_product = 1;
    compute_product_network(net1, net2, &options);
    range_data_t *data = product_init(net2, &options);
    ASSERT_EQ(array_n(data->output_fns), 2);
    int index = -1;
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(product_check(data->init_state_fn, data, &index, &options), 0);
    EXPECT_EQ(index, 1);
    std::string text = out.take();
    EXPECT_NE(text.find("\nWARNING: verification failed\nfailing minterm ->\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("a "), std::string::npos) << text;
    int transition = -1, outputs = -1;
    product_sizes(data, &transition, &outputs);
    EXPECT_EQ(transition, 0);
    EXPECT_GT(outputs, 0);
    product_sizes(data, nullptr, nullptr);
    product_free(data, &options);
    verif_output_info_free(&info);
    network_free(net1);
    network_free(net2);
}

} // namespace
