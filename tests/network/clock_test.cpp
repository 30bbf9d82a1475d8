// Clocks: the network's record, parameters in two settings, dependency
// groups against a model, deletion, and copies with the network.
#include "net_builder.h"

#include "network/clock.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Each test gets a network of its own. Clocks added to it are released with it, so the tests free
// only those that were never added or were refused.
struct Clocks : testing::Test {
    network_t *net = network_alloc();
    void TearDown() override { network_free(net); }
    // Expects the name to be new, since a repeated name is refused.
    zeb_clock_t *add(const char *name) {
        zeb_clock_t *c = clock_create(name);
        EXPECT_EQ(clock_add_to_network(net, c), 1);
        return c;
    }
};

// Transition 0 is the rising edge and 1 the falling one; the tests below use the bare numbers in
// the same sense.
clock_edge_t rise(zeb_clock_t *c) {
    return {c, 0};
}
clock_edge_t fall(zeb_clock_t *c) {
    return {c, 1};
}

// "name'r" or "name'f" for each edge tied to the clock's edge, in list order.
strings tied_to(zeb_clock_t *c, int transition) {
    // The links listed are those of the network's current setting, so callers choose the setting
    // first.
    strings out;
    lsGenerator gen = clock_gen_dependency(c, transition);
    clock_edge_t *e;
    while (lsGenNext(gen, &e) == LS_OK)
        out.push_back(std::string(clock_name(e->clock)) + (e->transition ? "'f" : "'r"));
    // The generator has to be finished even after it ran to its end.
    lsFinish(gen);
    return out;
}

strings clock_names(network_t *n) {
    strings out;
    for (ls_item *item = n->clock->clock_defn->first; item != nullptr; item = item->next)
        out.push_back(clock_name((zeb_clock_t *)item->data));
    return out;
}

TEST_F(Clocks, ANewNetworkAndANewClockHaveNothingSet) {
    ASSERT_NE(net->clock, nullptr);
    EXPECT_EQ(clock_num(net), 0);
    EXPECT_EQ(clock_get_current_setting(net), 0);
    zeb_clock_t *c = add("phi");
    // -1.0 is the value of a parameter or cycle time that was not set, and both settings start
    // that way.
    for (int s = 0; s < 2; s++) {
        clock_set_current_setting(net, s);
        EXPECT_EQ(clock_get_cycletime(net), -1.0);
        for (int t = 0; t < 2; t++) {
            for (clock_param_t k :
                 {CLOCK_EDGE_POSITION, CLOCK_EDGE_TIME, CLOCK_EDGE_MIN, CLOCK_EDGE_MAX})
                EXPECT_EQ(clock_get_parameter(c, t, k), -1.0);
            EXPECT_EQ(clock_num_dependent(c, t), 0);
        }
    }
}

TEST_F(Clocks, NamesAreUniquePerNetwork) {
    zeb_clock_t *a = add("a");
    add("b");
    // The refused clock is not attached to the network, so it still belongs to the test and must
    // be freed here.
    zeb_clock_t *again = clock_create("a");
    EXPECT_EQ(clock_add_to_network(net, again), 0);
    EXPECT_EQ(again->network, nullptr);
    clock_free(again);
    EXPECT_EQ(clock_names(net), (strings{"a", "b"}));
    EXPECT_EQ(clock_num(net), 2);
    EXPECT_EQ(clock_get_by_name(net, "a"), a);
    // The lookup is exact: case and a trailing blank both count.
    EXPECT_EQ(clock_get_by_name(net, "A"), nullptr);
    EXPECT_EQ(clock_get_by_name(net, "a "), nullptr);
}

TEST_F(Clocks, EdgeTimeFollowsTheCycleTime) {
    zeb_clock_t *c = add("phi");
    // A position is a percentage of the cycle. While the cycle time is unset the edge time is -1;
    // with a cycle of 20, position 50 gives 20 * 50 / 100 = 10.
    EXPECT_EQ(clock_set_parameter(c, 0, CLOCK_EDGE_POSITION, 50.0), 1);
    EXPECT_EQ(clock_get_parameter(c, 0, CLOCK_EDGE_TIME), -1.0);
    clock_set_cycletime(net, 20.0);
    EXPECT_EQ(clock_get_parameter(c, 0, CLOCK_EDGE_TIME), 10.0);
    // Only the cycle time is tested for being unset. The falling edge's position of -1 goes into
    // the formula like any other and gives -0.2.
    EXPECT_EQ(clock_get_parameter(c, 1, CLOCK_EDGE_TIME), 20.0 * -1.0 / 100.0);
    EXPECT_EQ(clock_set_parameter(c, 1, CLOCK_EDGE_MIN, 3.0), 1);
    EXPECT_EQ(clock_set_parameter(c, 1, CLOCK_EDGE_MAX, 4.0), 1);
    EXPECT_EQ(clock_get_parameter(c, 1, CLOCK_EDGE_MIN), 3.0);
    EXPECT_EQ(clock_get_parameter(c, 1, CLOCK_EDGE_MAX), 4.0);
    EXPECT_EQ(clock_get_parameter(c, 1, CLOCK_EDGE_POSITION), -1.0);
}

TEST_F(Clocks, TheTwoSettingsAreKeptApart) {
    zeb_clock_t *a = add("a");
    zeb_clock_t *b = add("b");
    // Everything is set up in setting 1: a position of 25 in a cycle of 40 gives the edge time 10.
    // Setting 0 must then still look untouched.
    clock_set_current_setting(net, 1);
    clock_set_cycletime(net, 40.0);
    clock_set_parameter(a, 0, CLOCK_EDGE_POSITION, 25.0);
    clock_set_parameter(a, 1, CLOCK_EDGE_MAX, 9.0);
    // Edges can be tied only at equal positions, so b is moved to where a is.
    clock_set_parameter(b, 0, CLOCK_EDGE_POSITION, 25.0);
    EXPECT_EQ(clock_add_dependency(rise(a), rise(b)), 1);
    EXPECT_EQ(clock_get_parameter(a, 0, CLOCK_EDGE_TIME), 10.0);
    clock_set_current_setting(net, 0);
    EXPECT_EQ(clock_get_cycletime(net), -1.0);
    EXPECT_EQ(clock_get_parameter(a, 0, CLOCK_EDGE_POSITION), -1.0);
    EXPECT_EQ(clock_get_parameter(a, 1, CLOCK_EDGE_MAX), -1.0);
    EXPECT_EQ(clock_num_dependent(a, 0), 0);
    EXPECT_EQ(tied_to(a, 0), strings{});
    clock_set_current_setting(net, 1);
    EXPECT_EQ(tied_to(a, 0), strings{"b'r"});
}

TEST_F(Clocks, TyingClosesGroupsAndPositionsMoveTogether) {
    zeb_clock_t *a = add("a");
    zeb_clock_t *b = add("b");
    zeb_clock_t *c = add("c");
    // Positions 10 and 10.5 differ, so the tie is refused and leaves no link behind.
    clock_set_parameter(a, 0, CLOCK_EDGE_POSITION, 10.0);
    clock_set_parameter(b, 0, CLOCK_EDGE_POSITION, 10.5);
    EXPECT_EQ(clock_add_dependency(rise(a), rise(b)), 0);
    EXPECT_EQ(clock_num_dependent(a, 0), 0);
    clock_set_parameter(b, 0, CLOCK_EDGE_POSITION, 10.0);
    clock_set_parameter(c, 1, CLOCK_EDGE_POSITION, 10.0);
    EXPECT_EQ(clock_add_dependency(rise(a), rise(b)), 1);
    // Tying b to c also ties a to c, because a is already in b's group. The lists are compared in
    // order, so the sequence in which links are added matters here.
    EXPECT_EQ(clock_add_dependency(rise(b), fall(c)), 1);
    EXPECT_EQ(tied_to(a, 0), (strings{"b'r", "c'f"}));
    EXPECT_EQ(tied_to(b, 0), (strings{"a'r", "c'f"}));
    EXPECT_EQ(tied_to(c, 1), (strings{"b'r", "a'r"}));
    // Tying again, or an edge to itself, changes nothing.
    EXPECT_EQ(clock_add_dependency(fall(c), rise(a)), 1);
    EXPECT_EQ(clock_add_dependency(rise(a), rise(a)), 1);
    EXPECT_EQ(clock_num_dependent(a, 0), 2);

    // Moving one edge of the group moves those tied to it. The falling edge of a is not in the
    // group and keeps its unset position.
    clock_set_parameter(c, 1, CLOCK_EDGE_POSITION, 30.0);
    EXPECT_EQ(clock_get_parameter(a, 0, CLOCK_EDGE_POSITION), 30.0);
    EXPECT_EQ(clock_get_parameter(b, 0, CLOCK_EDGE_POSITION), 30.0);
    EXPECT_EQ(clock_get_parameter(a, 1, CLOCK_EDGE_POSITION), -1.0);
    // Only positions are shared through ties; the minimum stays with its own edge.
    clock_set_parameter(c, 1, CLOCK_EDGE_MIN, 29.0);
    EXPECT_EQ(clock_get_parameter(a, 0, CLOCK_EDGE_MIN), -1.0);

    // Untying drops the one link only.
    clock_remove_dependency(rise(a), fall(c));
    EXPECT_EQ(tied_to(a, 0), strings{"b'r"});
    EXPECT_EQ(tied_to(c, 1), strings{"b'r"});
    EXPECT_EQ(tied_to(b, 0), (strings{"a'r", "c'f"}));
    // Removing a link that is already gone, or one from an edge to itself, does nothing.
    clock_remove_dependency(rise(a), fall(c));
    clock_remove_dependency(rise(a), rise(a));
    EXPECT_EQ(clock_num_dependent(b, 0), 2);
}

TEST_F(Clocks, ClocksOfDifferentNetworksOrNoneAreNotTied) {
    network_t *other = network_alloc();
    zeb_clock_t *a = add("a");
    // b belongs to another network and loose to none, the two ways in which a clock can be foreign
    // to net.
    zeb_clock_t *b = clock_create("b");
    clock_add_to_network(other, b);
    zeb_clock_t *loose = clock_create("c");
    EXPECT_EQ(clock_add_dependency(rise(a), rise(b)), 0);
    // An edge tied to itself is accepted inside a network but refused for a clock without one.
    EXPECT_EQ(clock_add_dependency(rise(loose), rise(loose)), 0);
    clock_remove_dependency(rise(a), rise(b));
    EXPECT_EQ(clock_num_dependent(loose, 0), 0);

    error_init();
    EXPECT_EQ(clock_set_parameter(loose, 0, CLOCK_EDGE_POSITION, 1.0), 0);
    // Deleting names the network it expects, so b is refused although it belongs to some network.
    // Each refusal adds one line to the buffer, in call order.
    EXPECT_EQ(clock_delete_from_network(net, b), 0);
    EXPECT_EQ(clock_delete_from_network(net, loose), 0);
    EXPECT_STREQ(error_string(), "Clock not part of network\n"
                                 "Clock is not part of network\n"
                                 "Clock is not part of network\n");
    EXPECT_EQ(clock_num(other), 1);
    clock_free(loose);
    network_free(other);
}

TEST_F(Clocks, DeletingAClockUntiesItInBothSettings) {
    zeb_clock_t *a = add("a");
    zeb_clock_t *b = add("b");
    zeb_clock_t *c = add("c");
    for (int s = 0; s < 2; s++) {
        clock_set_current_setting(net, s);
        // The third tie joins the rising edge of b to the falling edge of a. As a's rising edge is
        // already tied to b, a's two edges become tied to each other, and that link must outlive
        // b. The rising edge of c is tied only to b and ends with nothing.
        clock_add_dependency(rise(a), rise(b));
        clock_add_dependency(fall(b), rise(c));
        clock_add_dependency(rise(b), fall(a));
    }
    EXPECT_EQ(clock_delete_from_network(net, b), 1);
    // The deletion works on both settings but leaves the current one as the loop set it.
    EXPECT_EQ(clock_get_current_setting(net), 1);
    EXPECT_EQ(clock_names(net), (strings{"a", "c"}));
    for (int s = 0; s < 2; s++) {
        clock_set_current_setting(net, s);
        EXPECT_EQ(tied_to(a, 0), strings{"a'f"});
        EXPECT_EQ(tied_to(a, 1), strings{"a'r"});
        EXPECT_EQ(tied_to(c, 0), strings{});
    }
}

// The links of every edge in both settings against a model kept by the
// test: adding closes the two groups into one, removing drops one link,
// setting a position moves the edge and those it is tied to, deleting a
// clock drops all its links.
TEST_F(Clocks, RandomTyingAndUntyingMatchesTheModel) {
    constexpr int kClocks = 5;
    // The fixed seed makes a failing step repeat on the next run.
    std::mt19937 rng(20240611);
    std::vector<zeb_clock_t *> clocks;
    std::vector<std::string> names;
    // Counts the clocks made so far, so a new clock never takes the name of a deleted one and a
    // leftover link to the old clock would show.
    int made = 0;
    auto fresh = [&](int i) {
        std::string name = "c" + std::to_string(made++);
        clocks[i] = add(name.c_str());
        names[i] = name;
    };
    clocks.resize(kClocks);
    names.resize(kClocks);
    for (int i = 0; i < kClocks; i++)
        fresh(i);
    // Edges are numbered 2 * clock + transition.
    using link = std::pair<int, int>;
    // The model: per setting, the set of links and the positions that were set. An edge without an
    // entry in pos is at -1.
    std::set<link> links[2];
    std::map<int, double> pos[2];
    // The smaller edge number comes first, so a link has a single form whichever end it is named
    // from.
    auto key = [](int x, int y) { return link(std::min(x, y), std::max(x, y)); };
    auto edge_of = [&](int x) { return clock_edge_t{clocks[x / 2], x % 2}; };
    auto neighbours = [&](int s, int x) {
        std::vector<int> out;
        for (auto [p, q] : links[s]) {
            if (p == x)
                out.push_back(q);
            else if (q == x)
                out.push_back(p);
        }
        return out;
    };
    auto position = [&](int s, int x) { return pos[s].count(x) ? pos[s][x] : -1.0; };
    const int n = 2 * kClocks;
    for (int step = 0; step < 4000; step++) {
        int s = (int)(rng() % 2);
        clock_set_current_setting(net, s);
        int x = (int)(rng() % n);
        int y = (int)(rng() % n);
        // Out of 100 draws, 55 tie, 30 untie, 12 move an edge and 3 replace a clock.
        unsigned op = rng() % 100;
        if (op < 55) {
            // The order of the tests matters: an edge tied to itself succeeds at once, but linked
            // edges whose positions have drifted apart are refused before the existing link is
            // looked at.
            int want;
            if (x == y)
                want = 1;
            else if (std::fabs(position(s, x) - position(s, y)) > 1e-12)
                want = 0;
            else if (links[s].count(key(x, y)))
                want = 1;
            else {
                // The neighbours are taken before the new link goes in; otherwise x and y would
                // appear in each other's lists. If x is tied to u and y to v, the model gains x-y,
                // u-y, v-x and u-v.
                std::vector<int> xs = neighbours(s, x), ys = neighbours(s, y);
                links[s].insert(key(x, y));
                for (int u : xs)
                    links[s].insert(key(u, y));
                for (int v : ys)
                    links[s].insert(key(v, x));
                for (int v : ys)
                    for (int u : xs)
                        if (u != v)
                            links[s].insert(key(u, v));
                want = 1;
            }
            ASSERT_EQ(clock_add_dependency(edge_of(x), edge_of(y)), want) << step;
        } else if (op < 85) {
            clock_remove_dependency(edge_of(x), edge_of(y));
            links[s].erase(key(x, y));
        } else if (op < 97) {
            // Three possible values keep positions equal often enough for many ties to succeed.
            double v = (double)(rng() % 3);
            ASSERT_EQ(clock_set_parameter(clocks[x / 2], x % 2, CLOCK_EDGE_POSITION, v), 1);
            pos[s][x] = v;
            // Only direct neighbours follow. In a group broken by an untying, an edge two links
            // away stays where it is, which is how linked edges come to differ.
            for (int u : neighbours(s, x))
                pos[s][u] = v;
        } else {
            int i = x / 2;
            ASSERT_EQ(clock_delete_from_network(net, clocks[i]), 1);
            for (int t = 0; t < 2; t++) {
                // Deletion concerns both settings, whichever is current: the link between the
                // clock's own two edges goes, then those to other clocks, then the positions.
                links[t].erase(key(2 * i, 2 * i + 1));
                for (int e : {2 * i, 2 * i + 1}) {
                    // neighbours returns a copy, so links can be erased while it is walked.
                    for (int u : neighbours(t, e))
                        links[t].erase(key(e, u));
                    pos[t].erase(e);
                }
            }
            // The new clock takes over the slot and edge numbers of the deleted one and starts
            // without links or positions.
            fresh(i);
        }
        // Both settings are compared after every step, so a change that reached the setting not in
        // use is caught at once. The next step chooses its own setting again.
        for (int t = 0; t < 2; t++) {
            clock_set_current_setting(net, t);
            for (int e = 0; e < n; e++) {
                // The order of the links is left out of the comparison, but a link listed twice
                // still counts as a difference.
                std::multiset<std::string> got;
                for (const std::string &w : tied_to(clocks[e / 2], e % 2))
                    got.insert(w);
                std::multiset<std::string> want;
                for (int u : neighbours(t, e))
                    want.insert(names[u / 2] + (u % 2 ? "'f" : "'r"));
                ASSERT_EQ(got, want) << "step " << step << " setting " << t << " edge " << e;
                ASSERT_EQ(clock_get_parameter(clocks[e / 2], e % 2, CLOCK_EDGE_POSITION),
                          position(t, e));
            }
        }
    }
}

TEST_F(Clocks, CopiesCarryEverythingAndStandApart) {
    zeb_clock_t *a = add("a");
    zeb_clock_t *b = add("b");
    zeb_clock_t *c = add("c");
    // The values depend on the setting, a cycle of 10 with a at 5 and a cycle of 20 with a at 6,
    // so a copy that mixed up the settings would fail.
    for (int s = 0; s < 2; s++) {
        clock_set_current_setting(net, s);
        clock_set_cycletime(net, 10.0 * (s + 1));
        clock_set_parameter(a, 0, CLOCK_EDGE_POSITION, 5.0 + s);
        clock_set_parameter(a, 0, CLOCK_EDGE_MIN, 4.0 + s);
        clock_set_parameter(a, 0, CLOCK_EDGE_MAX, 6.0 + s);
        clock_set_parameter(b, 1, CLOCK_EDGE_POSITION, 5.0 + s);
        clock_set_parameter(c, 0, CLOCK_EDGE_POSITION, 5.0 + s);
    }
    clock_set_current_setting(net, 0);
    clock_add_dependency(rise(a), fall(b));
    clock_add_dependency(fall(b), rise(c));
    // A broken group whose positions then drift apart: the copy keeps the
    // links as they are, neither closing the group again nor losing b-c.
    clock_remove_dependency(rise(a), rise(c));
    // b follows a to 7 but c stays at 5, since a and c are no longer tied. b and c are now linked
    // at unequal positions, a link that clock_add_dependency would refuse to make.
    clock_set_parameter(a, 0, CLOCK_EDGE_POSITION, 7.0);
    clock_set_current_setting(net, 1);
    clock_add_dependency(rise(c), fall(b));

    // Setting 1 is current when the copy is made, and the copy must take that over too.
    network_t *copy = network_dup(net);
    EXPECT_EQ(clock_get_current_setting(copy), 1);
    EXPECT_EQ(clock_get_current_setting(net), 1);
    EXPECT_EQ(clock_names(copy), (strings{"a", "b", "c"}));
    for (int s = 0; s < 2; s++) {
        clock_set_current_setting(net, s);
        clock_set_current_setting(copy, s);
        EXPECT_EQ(clock_get_cycletime(copy), clock_get_cycletime(net));
        for (const char *name : {"a", "b", "c"}) {
            zeb_clock_t *from = clock_get_by_name(net, name);
            zeb_clock_t *to = clock_get_by_name(copy, name);
            // The copy has clocks of its own that point at the copied network.
            ASSERT_NE(to, from);
            EXPECT_EQ(to->network, copy);
            for (int t = 0; t < 2; t++) {
                EXPECT_EQ(tied_to(to, t), tied_to(from, t)) << name << t << s;
                for (clock_param_t k : {CLOCK_EDGE_POSITION, CLOCK_EDGE_MIN, CLOCK_EDGE_MAX})
                    EXPECT_EQ(clock_get_parameter(to, t, k), clock_get_parameter(from, t, k));
            }
        }
    }
    // The loop left both networks in setting 1, while the broken group is in setting 0.
    clock_set_current_setting(copy, 0);
    EXPECT_EQ(tied_to(clock_get_by_name(copy, "b"), 1), (strings{"a'r", "c'r"}));
    EXPECT_EQ(clock_get_parameter(clock_get_by_name(copy, "a"), 0, CLOCK_EDGE_POSITION), 7.0);

    // Changes to the copy stay there.
    zeb_clock_t *b2 = clock_get_by_name(copy, "b");
    // Were the copy's links to lead back into the original, this move or the deletion after it
    // would disturb the original's edges.
    clock_set_parameter(b2, 1, CLOCK_EDGE_POSITION, 50.0);
    clock_delete_from_network(copy, clock_get_by_name(copy, "c"));
    // The original has to be put into setting 0 as well before its values there can be compared.
    clock_set_current_setting(net, 0);
    EXPECT_EQ(clock_get_parameter(b, 1, CLOCK_EDGE_POSITION), 7.0);
    EXPECT_EQ(tied_to(b, 1), (strings{"a'r", "c'r"}));
    EXPECT_EQ(clock_num(net), 3);
    network_free(copy);
}

TEST_F(Clocks, ACycleTimeWithoutClocksSurvivesCopies) {
    // Cycle times belong to the network and not to a clock, so they must be copied even when there
    // is no clock to copy.
    clock_set_cycletime(net, 12.5);
    clock_set_current_setting(net, 1);
    clock_set_cycletime(net, 30.0);
    network_t *copy = network_dup(net);
    // A copy of a copy shows that the first copy held the values of both settings, including 12.5,
    // which was not current at the time.
    network_t *again = network_dup(copy);
    EXPECT_EQ(clock_num(again), 0);
    EXPECT_EQ(clock_get_current_setting(again), 1);
    EXPECT_EQ(clock_get_cycletime(again), 30.0);
    clock_set_current_setting(again, 0);
    EXPECT_EQ(clock_get_cycletime(again), 12.5);
    network_free(copy);
    network_free(again);
}

TEST(ClockDeath, MisuseIsFatal) {
    network_t *net = network_alloc();
    zeb_clock_t *c = clock_create("phi");
    clock_add_to_network(net, c);
    zeb_clock_t *loose = clock_create("loose");
    // The valid settings are 0 and 1, so 2 and -1 are the nearest values outside on either side.
    EXPECT_FATAL(clock_set_current_setting(net, 2), "clock",
                 "bad setting in clock_set_current_setting");
    EXPECT_FATAL(clock_set_current_setting(net, -1), "clock",
                 "bad setting in clock_set_current_setting");
    // The edge time is worked out from position and cycle time, so it can be read but not set.
    EXPECT_FATAL(clock_set_parameter(c, 0, CLOCK_EDGE_TIME, 1.0), "clock",
                 "bad enum value in clock_set_parameter");
    EXPECT_FATAL(clock_set_parameter(c, 0, (clock_param_t)7, 1.0), "clock",
                 "bad enum value in clock_set_parameter");
    EXPECT_FATAL(clock_get_parameter(c, 0, (clock_param_t)4), "clock",
                 "bad enum value in clock_get_parameter");
    // Reading a parameter of a clock without a network is fatal, whereas setting one returns 0 and
    // leaves a message in the buffer.
    EXPECT_FATAL(clock_get_parameter(loose, 0, CLOCK_EDGE_POSITION), "clock",
                 "Clock not part of a network\n");
    EXPECT_FATAL(clock_gen_dependency(loose, 1), "clock", "Edge not part of network\n");
    clock_free(loose);
    network_free(net);
}

} // namespace
