// lt_trees and mixed_lt_trees against a brute force over the trees they
// choose from: on nets of up to five sinks over two buffers and one
// inverter, every chain within the gap bound (each gate driving a prefix of
// the remaining sorted sinks plus the next gate, the tail possibly a
// two-level stage) is built as a tree and evaluated; the best worst slack
// must be the algorithm's. Then the decline rule of mixed_lt_trees and map -F
// with each of them on.
#include "fanout_support.h"
#include "map_support.h"

#include "mapping/fanout/fanout_util.h"
#include "mapping/fanout/lt_trees.h"
#include "mapping/fanout/two_level.h"
#include "mapping/map_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Rise and fall alike everywhere, so that a pair is one number and the best
// of a subtree is the best for every tree above it.
const char *kLibrary = R"(GATE buf1 2 O=a;
PIN a NONINV 1 999 1.0 0.3 1.0 0.3
GATE buf2 3 O=a;
PIN a NONINV 3 999 1.4 0.08 1.4 0.08
GATE inv1 1 O=!a;
PIN a INV 1.5 999 0.6 0.25 0.6 0.25
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
)";

// One step of a chain: the driver gate serves the sinks [from, to) of the
// group itself and hands on to next (-1: the chain ends), or ends in the
// two-level stage of its entry.
struct step {
    int driver;
    int group;
    int from, to;
    int next;
    bool tail;
    two_level_entry_t two_level;
};
using chain = std::vector<step>;

struct brute {
    fanout_info_t *groups;
    multi_array_t *two_level; // the all-suffix table, tested on its own
    n_gates_t b;

    int polarity_after(int h, int q) const { return h >= b.inverter_start ? 1 - q : q; }
    int n(int p) const { return groups[p].n_elts; }
    two_level_entry_t two_level_at(int g, int q, int i, int p) const {
        return multi_array_ref(two_level_entry_t, two_level, g, q, i, p);
    }

    // The table fills the entries of one sink position gate by gate, then by
    // gaps left, then by polarity; a step that stays at the position reads
    // an entry filled before its own, and a later one counts as unknown.
    static bool filled_before(int h, int kh, int qh, int g, int k, int q) {
        if (h != g)
            return h < g;
        if (kh != k)
            return kh < k;
        return qh < q;
    }

    static int arity(const step &s) {
        return s.tail ? s.two_level.count : s.to - s.from + (s.next >= 0 ? 1 : 0);
    }

    void emit(array_t *tree, const chain &c, size_t at) const {
        const step &s = c[at];
        if (s.tail) {
            two_level_entry_t e = s.two_level;
            two_level_build_buffers(tree, &groups[s.group], s.from, s.driver, &e);
            return;
        }
        fanout_util_add_sinks(tree, &groups[s.group], s.from, s.to);
        if (s.next >= 0) {
            fanout_tree_add_buffer(tree, s.next, arity(c[at + 1]));
            emit(tree, c, at + 1);
        }
    }

    static double slack(array_t *tree) {
        fanout_tree_build_rooted(tree);
        double value = GETMIN(fanout_tree_evaluate(tree).slack);
        fanout_tree_free(tree, 0);
        return value;
    }

    // Every lt chain from gate g (output polarity q) serving sinks i.. of
    // group p with k gaps left.
    void lt_chains(int g, int q, int i, int p, int k, chain &path,
                   const std::function<void(const chain &)> &done) const {
        two_level_entry_t e = two_level_at(g, q, i, p);
        if (e.gate != -1) {
            path.push_back({g, p, i, i, -1, true, e});
            done(path);
            path.pop_back();
        }
        for (int j = i; j <= n(p); j++) {
            if (q != p && j != i)
                break; // a gate of the wrong polarity drives no sink itself
            if (j == n(p)) {
                path.push_back({g, p, i, j, -1, false, {}});
                done(path);
                path.pop_back();
                continue;
            }
            for (int h = 0; h < b.source_start; h++) {
                int qh = polarity_after(h, q);
                int kh = (j == i && qh == p) ? k - 1 : k;
                if (kh < 0 || (j == i && !filled_before(h, kh, qh, g, k, q)))
                    continue;
                path.push_back({g, p, i, j, h, false, {}});
                lt_chains(h, qh, j, p, kh, path, done);
                path.pop_back();
            }
        }
    }

    // The best part for group p below source s: headed by s itself (via -1)
    // or by gate via, which s drives alone. Best by the part's own slack.
    chain lt_best_part(int s, int via, int p, int gaps) const {
        int sp = fanout_delay_get_source_polarity(s);
        int head = via < 0 ? s : via, hq = via < 0 ? sp : polarity_after(via, sp);
        chain best;
        double best_slack = -1e300;
        chain path;
        lt_chains(head, hq, 0, p, gaps - 1, path, [&](const chain &c) {
            array_t *tree = fanout_tree_alloc();
            if (via >= 0)
                fanout_tree_add_buffer(tree, s, 1);
            fanout_tree_add_buffer(tree, head, arity(c[0]));
            emit(tree, c, 0);
            double v = slack(tree);
            if (v > best_slack) {
                best_slack = v;
                best = c;
            }
        });
        return best;
    }

    // The source serves group q with its best part, and group 1-q either
    // with its own best part too or through the best part of one gate it
    // drives; the best combination over the sources.
    double lt_best(int gaps) const {
        double best = -1e300;
        for (int s = b.source_start; s < b.n_delay_gates; s++)
            for (int q = 0; q < 2; q++) {
                chain a = n(q) ? lt_best_part(s, -1, q, gaps) : chain{};
                if (n(q) && a.empty())
                    continue;
                // via -1: the source's own part serves group 1-q too.
                int last_via = n(1 - q) ? b.source_start : 0;
                for (int via = -1; via < last_via; via++) {
                    chain other = n(1 - q) ? lt_best_part(s, via, 1 - q, gaps) : chain{};
                    if (n(1 - q) && other.empty())
                        continue;
                    array_t *tree = fanout_tree_alloc();
                    int arity_a = a.empty() ? 0 : arity(a[0]);
                    int arity_b = other.empty() ? 0 : (via >= 0 ? 1 : arity(other[0]));
                    fanout_tree_add_buffer(tree, s, arity_a + arity_b);
                    if (!a.empty())
                        emit(tree, a, 0);
                    if (!other.empty()) {
                        if (via >= 0)
                            fanout_tree_add_buffer(tree, via, arity(other[0]));
                        emit(tree, other, 0);
                    }
                    best = std::max(best, slack(tree));
                }
            }
        return best;
    }

    bool none_left(const int pos[2]) const {
        return pos[POLAR_X] == n(POLAR_X) && pos[POLAR_Y] == n(POLAR_Y);
    }

    // Every mixed chain from gate g (output polarity q) at the first
    // remaining sinks pos with k gaps left; a gate drives only sinks of its
    // own polarity.
    void mixed_chains(int g, int q, const int pos[2], int k, chain &path,
                      const std::function<void(const chain &)> &done) const {
        if ((pos[POLAR_X] == n(POLAR_X)) != (pos[POLAR_Y] == n(POLAR_Y))) {
            int p = pos[POLAR_X] == n(POLAR_X) ? POLAR_Y : POLAR_X;
            two_level_entry_t e = two_level_at(g, q, pos[p], p);
            if (e.gate != -1) {
                path.push_back({g, p, pos[p], pos[p], -1, true, e});
                done(path);
                path.pop_back();
            }
        }
        int i0 = pos[q];
        for (int j = i0; j <= n(q); j++) {
            int next[2];
            next[q] = j;
            next[1 - q] = pos[1 - q];
            if (none_left(next)) {
                path.push_back({g, q, i0, j, -1, false, {}});
                done(path);
                path.pop_back();
                continue;
            }
            for (int h = 0; h < b.source_start; h++) {
                int qh = polarity_after(h, q);
                int kh = (j == i0 && j < n(q)) ? k - 1 : k;
                if (kh < 0 || (j == i0 && !filled_before(h, kh, qh, g, k, q)))
                    continue;
                path.push_back({g, q, i0, j, h, false, {}});
                mixed_chains(h, qh, next, kh, path, done);
                path.pop_back();
            }
        }
    }

    double mixed_best(int gaps) const {
        double best = -1e300;
        for (int s = b.source_start; s < b.n_delay_gates; s++) {
            const int start[2] = {0, 0};
            chain path;
            mixed_chains(s, fanout_delay_get_source_polarity(s), start, gaps - 1, path,
                         [&](const chain &c) {
                             array_t *tree = fanout_tree_alloc();
                             fanout_tree_add_buffer(tree, s, arity(c[0]));
                             emit(tree, c, 0);
                             best = std::max(best, slack(tree));
                         });
        }
        return best;
    }
};

std::deque<std::string> names; // sink names outlive their specs

std::vector<fs::sink_spec> random_sinks(std::mt19937 &rng, const char *prefix, int count) {
    std::uniform_real_distribution<double> load(0.3, 3.0), required(4.0, 12.0);
    std::vector<fs::sink_spec> sinks;
    for (int i = 0; i < count; i++) {
        names.push_back(prefix + std::to_string(names.size()));
        double r = required(rng);
        sinks.push_back({names.back().c_str(), load(rng), {r, r}, 0});
    }
    return sinks;
}

void set_property(void (*setter)(fanout_alg_t *, fanout_prop_t *), int value) {
    fanout_alg_t alg{};
    fanout_prop_t prop = {"", value, nullptr};
    setter(&alg, &prop);
}

// The algorithm's tree passes the check against its cost; gives its worst
// slack, or nothing when it declined (with the cost it left and no tree).
bool run_algorithm(fanout_optimize_t optimize, fanout_info_t *groups, double *slack) {
    array_t *tree = fanout_tree_alloc();
    fanout_cost_t cost = {ZERO_DELAY, 0.0};
    int produced = optimize(groups, tree, &cost);
    if (produced) {
        fanout_tree_build_rooted(tree);
        fanout_tree_check(tree, &cost, groups);
        *slack = GETMIN(cost.slack);
    } else {
        EXPECT_EQ(array_n(tree), 0);
        EXPECT_EQ(GETMIN(cost.slack), -1073741824.0);
        EXPECT_EQ(cost.area, 1073741824.0);
    }
    fanout_tree_free(tree, 0);
    return produced;
}

struct net_case {
    int n_x, n_y;
    bool both_sources; // the signal's inverted form is a source too
};

// Every split of up to five sinks, with one source and with a source pair,
// at weak and strong source drives, under several gap bounds.
std::vector<net_case> net_cases() {
    std::vector<net_case> cases;
    for (int total = 1; total <= 5; total++)
        for (int n_x = 0; n_x <= total; n_x++)
            for (bool both : {false, true})
                cases.push_back({n_x, total - n_x, both});
    return cases;
}

template <class Check> void for_each_net(unsigned seed, Check check) {
    std::mt19937 rng(seed);
    for (const net_case &c : net_cases())
        for (double drive : {0.15, 0.9}) {
            fs::World w(kLibrary);
            w.source("a", POLAR_X, drive);
            if (c.both_sources)
                w.source("a_bar", POLAR_Y, drive * 0.7);
            fanout_info_t groups[2] = {w.group(random_sinks(rng, "x", c.n_x)),
                                       w.group(random_sinks(rng, "y", c.n_y))};
            brute bf{groups, two_level_table_all(groups), w.bounds()};
            SCOPED_TRACE(testing::Message()
                         << c.n_x << " X sinks, " << c.n_y << " Y sinks, "
                         << (c.both_sources ? 2 : 1) << " sources, drive " << drive);
            check(c, groups, bf);
            multi_array_free(bf.two_level);
            fanout_info_free(&groups[0], 1);
            fanout_info_free(&groups[1], 1);
        }
}

TEST(LtTrees, BestChainOfEveryGapBound) {
    for (int gaps : {1, 2, 3}) {
        SCOPED_TRACE(gaps);
        set_property(lt_trees_set_max_gaps, gaps);
        for_each_net(7 + gaps, [&](const net_case &, fanout_info_t *groups, brute &bf) {
            double slack = 0;
            ASSERT_TRUE(run_algorithm(lt_trees_optimize, groups, &slack));
            EXPECT_NEAR(slack, bf.lt_best(gaps), 1e-9);
        });
    }
    set_property(lt_trees_set_max_gaps, 5);
}

TEST(MixedLtTrees, BestChainOrDecline) {
    for (int gaps : {1, 3}) {
        SCOPED_TRACE(gaps);
        set_property(mixed_lt_trees_set_max_gaps, gaps);
        for_each_net(3 + gaps, [&](const net_case &c, fanout_info_t *groups, brute &bf) {
            double slack = 0;
            bool produced = run_algorithm(mixed_lt_trees_optimize, groups, &slack);
            ASSERT_EQ(produced, c.n_x > 0 && c.n_y > 0);
            if (produced) {
                EXPECT_NEAR(slack, bf.mixed_best(gaps), 1e-9);
            }
        });
    }
    set_property(mixed_lt_trees_set_max_gaps, 3);
}

// Only both counts above their bounds decline; the bounds are settable.
TEST(MixedLtTrees, SizeBounds) {
    struct bound_case {
        int max_x, max_y, n_x, n_y;
        bool runs;
    } cases[] = {
        {10, 10, 12, 3, true},  {10, 10, 3, 12, true}, {10, 10, 12, 12, false},
        {10, 10, 10, 10, true}, {1, 1, 3, 1, true},    {1, 1, 2, 2, false},
        {0, 5, 1, 5, true},
    };
    std::mt19937 rng(11);
    for (const bound_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n_x << "/" << c.n_y);
        set_property(mixed_lt_trees_set_max_x, c.max_x);
        set_property(mixed_lt_trees_set_max_y, c.max_y);
        fs::World w(kLibrary);
        w.source("a", POLAR_X, 0.4);
        fanout_info_t groups[2] = {w.group(random_sinks(rng, "x", c.n_x)),
                                   w.group(random_sinks(rng, "y", c.n_y))};
        double slack = 0;
        EXPECT_EQ(run_algorithm(mixed_lt_trees_optimize, groups, &slack), c.runs);
        fanout_info_free(&groups[0], 1);
        fanout_info_free(&groups[1], 1);
    }
    set_property(mixed_lt_trees_set_max_x, 10);
    set_property(mixed_lt_trees_set_max_y, 10);
}

// A gap bound below one counts as one: no chain gate without sinks of its
// own, and the table still has its entries.
TEST(LtTrees, GapBoundBelowOneIsOne) {
    for_each_net(21, [&](const net_case &, fanout_info_t *groups, brute &bf) {
        double one = 0, none = 0;
        set_property(lt_trees_set_max_gaps, 1);
        ASSERT_TRUE(run_algorithm(lt_trees_optimize, groups, &one));
        set_property(lt_trees_set_max_gaps, 0);
        ASSERT_TRUE(run_algorithm(lt_trees_optimize, groups, &none));
        EXPECT_EQ(one, none);
        EXPECT_NEAR(none, bf.lt_best(1), 1e-9);
        set_property(mixed_lt_trees_set_max_gaps, -2);
        if (groups[0].n_elts && groups[1].n_elts &&
            run_algorithm(mixed_lt_trees_optimize, groups, &none)) {
            EXPECT_NEAR(none, bf.mixed_best(1), 1e-9);
        }
    });
    set_property(lt_trees_set_max_gaps, 5);
    set_property(mixed_lt_trees_set_max_gaps, 3);
}

// ---- through the commands ----

using ms::outcome;
using ms::run;

// Signal a feeds eleven gates in both polarities; b and c several more.
const char *kWide = ".model w\n.inputs a b c d e\n.outputs o1 o2 o3 o4 o5 o6 o7 o8 o9 o10 o11\n"
                    ".names a b o1\n11 1\n.names a c o2\n10 1\n.names a d o3\n01 1\n"
                    ".names a e o4\n00 1\n.names a b c o5\n1-1 1\n-11 1\n"
                    ".names a d e o6\n0-1 1\n.names a b e o7\n111 1\n"
                    ".names a c d o8\n1-0 1\n.names a b d o9\n0-0 1\n"
                    ".names a c e o10\n11- 1\n--1 1\n.names a b c d o11\n1111 1\n.end\n";

// Inputs with a drive of 2 per unit load: the source pays for every sink it
// drives itself, so the chains win some nets.
network_t *wide_net() {
    network_t *net = ms::read_blif(kWide);
    delay_set_default_parameter(net, DELAY_DEFAULT_DRIVE_RISE, 2.0);
    delay_set_default_parameter(net, DELAY_DEFAULT_DRIVE_FALL, 2.0);
    return net;
}

TEST(LtTrees, MapWithEachAlgorithmKeepsTheFunction) {
    library_t *library = ms::lib15(1, 1);
    network_t *source = ms::read_blif(kWide);
    network_t *shell_net = nullptr;
    ASSERT_EQ(run(com_fanout_alg, &shell_net, {"fanout_alg", "noalg"}).status, 0);
    network_t *plain = wide_net();
    ASSERT_EQ(run(com_map, &plain, {"map", "-W", "-F"}).status, 0);
    double plain_area = ms::mapped_area(plain);
    network_free(plain);
    struct setting {
        std::vector<std::string> alg, param;
    } settings[] = {
        {{"fanout_alg", "lt_trees"}, {}},
        {{"fanout_alg", "lt_trees"}, {"fanout_param", "lt_trees", "max_gaps", "1"}},
        {{"fanout_alg", "mixed_lt_trees"}, {}},
        {{"fanout_alg", "mixed_lt_trees"}, {"fanout_param", "mixed_lt_trees", "max_x", "2"}},
        {{"fanout_alg", "lt_trees", "mixed_lt_trees"}, {}},
    };
    for (const setting &s : settings) {
        SCOPED_TRACE(s.alg.back() + (s.param.empty() ? "" : " " + s.param[2]));
        ASSERT_EQ(run(com_fanout_alg, &shell_net, s.alg).status, 0);
        if (!s.param.empty()) {
            ASSERT_EQ(run(com_fanout_param, &shell_net, s.param).status, 0);
        }
        for (const char *flow : {"-F", "-A"}) {
            network_t *net = wide_net();
            outcome o = run(com_map, &net, {"map", "-W", flow});
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(map_get_network_type(net), MAP_MAPPED);
            // Their trees are what was built, not noalg's.
            if (std::string(flow) == "-F") {
                EXPECT_NE(ms::mapped_area(net), plain_area);
            }
            std::string why;
            EXPECT_TRUE(ms::equivalent(source, net, &why)) << flow << ": " << why;
            network_free(net);
        }
    }
    // Back to the selection and values a fresh shell has.
    run(com_fanout_alg, &shell_net,
        {"fanout_alg", "lt_trees", "two_level", "mixed_lt_trees", "bottom_up", "balanced"});
    run(com_fanout_param, &shell_net, {"fanout_param", "lt_trees", "max_gaps", "5"});
    run(com_fanout_param, &shell_net, {"fanout_param", "mixed_lt_trees", "max_x", "10"});
    network_free(source);
    ms::release_library(library);
}

} // namespace
