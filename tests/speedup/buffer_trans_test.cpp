// Rebuilding one fanout set: repowering the driving cell, the trans3 search
// and the configuration it builds, and the balanced trans2 partition. Every
// result keeps the function, stays mapped, and writes records that a fresh
// trace confirms.
#include "buf_support.h"
#include "capture.h"
#include "net_builder.h"

#include "bdd/ntbdd.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using buf_test::buffer_library;
using buf_test::equivalent_and_mapped;
using buf_test::problem;
using buf_test::records_agree;
using buf_test::written;

struct library_scope {
    library_t *library;
    explicit library_scope(library_t *l) : library(l) {}
    ~library_scope() { ms::release_library(library); }
};

struct side {
    delay_time_t req = {10000.0, 10000.0};
    double load = 0.0;
};

side sinks_of(const problem &p, int phase) {
    side s;
    for (const buf_fanout_t &f : p.sinks)
        if (f.phase == phase) {
            s.req = delay_pair_min(s.req, f.req);
            s.load += f.load;
        }
    return s;
}

std::vector<std::string> gate_names(network_t *network) {
    std::vector<std::string> names;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        lib_gate_t *g = lib_gate_of((node_t *)item->data);
        names.push_back(g != nullptr ? lib_gate_name(g) : "-");
    }
    return names;
}

int repower(problem &p, delay_time_t *saving) {
    p.versions();
    side pos = sinks_of(p, 2), neg = sinks_of(p, 1);
    return buf_repower(p.net.network, &p.bp, &p.data, p.V, p.J, pos.req, neg.req, pos.load,
                       neg.load, saving);
}

// Heavy fanouts on a small cell are repowered; the saving is what the
// records now give at the driver, and the records agree with the trace.
TEST(BufferRepower, ChoosesVersionAndInverter) {
    library_scope lib(buffer_library());
    struct row {
        const char *name;
        bn_buf::fanout_spec spec;
        const char *gate; // the source's gate after
    } rows[] = {
        {"inverter, no inverted sinks", {"inv1", 12, 0, 1}, "inv4"},
        {"buffer", {"buf", 14, 0, 2}, "buf2"},
        {"inverter with inverted sinks", {"inv1", 16, 6, 3}, "inv4"},
        {"nand, inverted sinks", {"nand2", 20, 10, 4}, "nand2"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        problem p(r.spec);
        delay_time_t before = p.driver_required(), saving;
        int changed = repower(p, &saving);
        EXPECT_EQ(changed, 1);
        EXPECT_STREQ(lib_gate_name(lib_gate_of(p.net.source)), r.gate);
        EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
        std::vector<written> nodes = {{p.net.source, false}};
        if (p.net.inverter != nullptr)
            nodes.push_back({p.net.inverter, false});
        EXPECT_TRUE(records_agree(p.net.network, nodes));
        delay_time_t after = p.driver_required();
        EXPECT_GT(saving.rise, 1e-6);
        EXPECT_NEAR(after.rise - before.rise, saving.rise, 1e-6);
        EXPECT_NEAR(after.fall - before.fall, saving.fall, 1e-6);
    }
}

// Generated sets of every source kind: a reported change is a changed
// gate, an unchanged network reports none (the inconsistency stop is never
// reached), and the function and the records hold.
TEST(BufferRepower, ReportsExactlyTheChanges) {
    library_scope lib(buffer_library());
    const char *sources[] = {"inv1", "inv4", "buf", "buf2", "nand2", "aoi21", nullptr};
    for (unsigned seed = 1; seed <= 28; seed++) {
        const char *source = sources[seed % 7];
        int sinks = 1 + (int)(seed * 5 % 30);
        // An input drives an inverter at least, so that the network has a
        // gate to be mapped by.
        int inverted = source == nullptr ? std::max(1, sinks / 2) : seed % 2 ? sinks / 2 : 0;
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << (source ? source : "input")
                                        << ", " << sinks << " sinks, " << inverted << " inverted");
        problem p({source ? source : "nand2", sinks, inverted, seed, 0.0, 2.0 + sinks / 4.0, 0.1,
                   source == nullptr});
        std::vector<std::string> gates = gate_names(p.net.network);
        delay_time_t saving;
        int changed = repower(p, &saving);
        EXPECT_EQ(changed, gate_names(p.net.network) != gates ? 1 : 0);
        EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
        if (changed) {
            std::vector<written> nodes;
            if (source != nullptr)
                nodes.push_back({p.net.source, false});
            if (p.net.inverter != nullptr)
                nodes.push_back({p.net.inverter, false});
            EXPECT_TRUE(records_agree(p.net.network, nodes));
        }
    }
}

// Nothing to win, or every version over the input-load limit: nothing
// changes and the saving is zero.
TEST(BufferRepower, NoChange) {
    library_scope lib(buffer_library());
    struct row {
        const char *name;
        bn_buf::fanout_spec spec;
        double max_ip_load;
    } rows[] = {
        {"versions over the limit", {"inv1", 12, 0, 1}, 0.5},
        {"a single light sink", {"inv1", 1, 0, 5, 2.0, 12.0, 0.0}, 10000.0},
        {"input without inverter", {"nand2", 8, 0, 6, 2.0, 12.0, 0.1, true}, 10000.0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        problem p(r.spec);
        p.data.max_ip_load = r.max_ip_load;
        std::vector<std::string> gates = gate_names(p.net.network);
        delay_time_t saving = {1, 1};
        EXPECT_EQ(repower(p, &saving), 0);
        EXPECT_EQ(saving.rise, 0.0);
        EXPECT_EQ(saving.fall, 0.0);
        EXPECT_EQ(gate_names(p.net.network), gates);
    }
}

// Under a wire-load table that grows faster than the fanout count the sum
// of the sinks' loads falls short of the traced load, so the cell as it is
// looks better than its record: that is no change to report, and no stop.
TEST(BufferRepower, SuperlinearWireLoadsChangeNothing) {
    library_scope lib(buffer_library());
    problem p({"inv4", 6, 0, 3, 2.0, 12.0, 0.0});
    for (double w : {0.1, 0.5, 1.5, 3.0, 5.0, 8.0, 12.0})
        delay_set_default_parameter(p.net.network, DELAY_ADD_WIRE_LOAD, w);
    ASSERT_EQ(delay_trace(p.net.network, DELAY_MODEL_MAPPED), 1);
    buf_free_lib_table(&p.bp);
    buf_init_lib_table(p.net.network, 0, &p.bp);
    bn_buf::read_sinks(p.net, &p.bp, &p.sinks, &p.data);
    delay_time_t saving;
    EXPECT_EQ(repower(p, &saving), 0);
    EXPECT_EQ(saving.rise, 0.0);
    EXPECT_STREQ(lib_gate_name(lib_gate_of(p.net.source)), "inv4");
}

// A primary input keeps itself; only its inverter takes another entry.
TEST(BufferRepower, PrimaryInputChangesOnlyItsInverter) {
    library_scope lib(buffer_library());
    problem p({"nand2", 18, 14, 7, 2.0, 12.0, 0.1, true});
    delay_time_t saving;
    EXPECT_EQ(repower(p, &saving), 1);
    EXPECT_EQ(p.net.source->type, PRIMARY_INPUT);
    EXPECT_STREQ(lib_gate_name(lib_gate_of(p.net.inverter)), "inv4");
    EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
    EXPECT_TRUE(records_agree(p.net.network, {{p.net.inverter, false}}));
}

// Under -d a complex cell of a one-gate class is mapped anew when that
// wins; a library the mapper refuses leaves it as it is.
TEST(BufferRepower, RemapsAComplexCell) {
    const char *weak = "GATE oai21w 3 O=!((a+b)*c);\nPIN * INV 1 999 1.0 1.5 1.0 1.5\n";
    {
        library_scope lib(buffer_library(weak));
        problem p({"oai21w", 24, 0, 8, 2.0, 20.0});
        p.bp.decompose = 1;
        delay_time_t saving;
        EXPECT_EQ(repower(p, &saving), 1);
        EXPECT_GT(saving.rise, 1e-6);
        EXPECT_NE(lib_gate_of(p.net.source), lib_get_gate(lib.library, "oai21w"));
        EXPECT_FALSE(p.new_nodes().empty());
        EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
    }
    {
        // Without constant cells the mapper refuses the library.
        library_scope lib(buffer_library(weak, false));
        problem p({"oai21w", 24, 0, 8, 2.0, 20.0});
        p.bp.decompose = 1;
        delay_time_t saving;
        EXPECT_EQ(repower(p, &saving), 0);
        EXPECT_EQ(lib_gate_of(p.net.source), lib_get_gate(lib.library, "oai21w"));
        EXPECT_TRUE(p.new_nodes().empty());
        EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
    }
}

// The configuration trans3 settles on, built: the function kept, the
// records true, and the driver's required time the one the search
// predicted (where the search charges no inverter that is not there).
void apply_best_trans3(problem &p, delay_time_t aim, buf_trans3_t *found) {
    p.prefixes();
    p.versions();
    delay_time_t R0 = p.driver_required();
    buf_trans3_search(&p.bp, &p.data, p.V, p.H, p.J, p.P, p.N, p.RP, p.RN,
                      {R0.rise + aim.rise, R0.fall + aim.fall}, found);
    if (found->X < 0)
        return;
    int use_noninv = found->R >= p.bp.num_inv && found->V >= p.bp.num_inv;
    node_t *gI, *b, *B;
    p.build_trans3(*found, &gI, &b, &B);
    EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
    std::vector<written> nodes = {{p.net.source, true}};
    for (node_t *n : {gI, b, B})
        if (n != nullptr)
            nodes.push_back({n, true});
    EXPECT_TRUE(records_agree(p.net.network, nodes));
    if (p.data.num_neg > 0 || !use_noninv) {
        delay_time_t after = p.driver_required();
        EXPECT_NEAR(after.rise, found->best.rise, 1e-6);
        EXPECT_NEAR(after.fall, found->best.fall, 1e-6);
    }
}

TEST(BufferTrans3, SearchAndBuildAgree) {
    library_scope lib(buffer_library());
    for (unsigned seed = 1; seed <= 24; seed++) {
        int sinks = 3 + (int)(seed * 7 % 38);
        int inverted = (int)(seed % 3 == 0 ? 0 : seed % 3 == 1 ? sinks / 3 : sinks - 1);
        const char *source = seed % 4 == 0 ? "inv1" : "nand2";
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << sinks << " sinks, "
                                        << inverted << " inverted, " << source);
        problem p({source, sinks, inverted, seed, 0.0, 3.0 + sinks / 2.0});
        buf_trans3_t found;
        apply_best_trans3(p, {20.0, 20.0}, &found);
        EXPECT_GE(found.X, 0);
        EXPECT_GT(found.tried, 0);
    }
}

// The shapes of the Part: an existing inverter that takes all inverted
// sinks becomes B; under non-inverting b and B without moved inverted sinks
// there is no B; a configuration that moves no non-inverted sink makes no b.
TEST(BufferTrans3, InsertionShapes) {
    library_scope lib(buffer_library());
    problem p({"nand2", 9, 4, 11});
    p.prefixes();
    int np = p.data.num_pos, nn = p.data.num_neg;
    node_t *inv = p.net.inverter;
    node_t *b, *B;
    buf_insert_inverter(p.net.network, p.net.source, inv, p.sinks.data(), 0, np, nn, 0, 2, &b, &B);
    EXPECT_EQ(B, inv);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fanin[0], inv);
    EXPECT_EQ(node_num_fanout(b), np - 2);
    EXPECT_EQ(node_num_fanout(inv), nn + 1);
    delay_time_t m1;
    buf_choose_buffer(p.net.network, &p.bp, p.sinks.data(), 0, p.net.source, nullptr, b, B, 0, 0, 0,
                      0, &m1, nullptr);
    EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
    EXPECT_TRUE(records_agree(p.net.network, {{p.net.source, true}, {b, true}, {B, true}}));

    problem q({"nand2", 9, 4, 12});
    q.prefixes();
    np = q.data.num_pos;
    nn = q.data.num_neg;
    int buffer = q.bp.num_inv; // the largest non-inverting entry
    buf_insert_inverter(q.net.network, q.net.source, q.net.inverter, q.sinks.data(), 1, np, nn, nn,
                        3, &b, &B);
    EXPECT_EQ(B, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fanin[0], q.net.source);
    delay_time_t m2;
    buf_choose_buffer(q.net.network, &q.bp, q.sinks.data(), 1, q.net.source, q.net.inverter, b, B,
                      0, 1, buffer, buffer, &m1, &m2);
    double own = 0.0;
    for (int i = np; i < np + nn; i++)
        own += q.sinks[i].load;
    EXPECT_NEAR(buf_node_record(q.net.inverter)->load, own, 1e-9);
    EXPECT_TRUE(equivalent_and_mapped(q.original, q.net.network));
    EXPECT_TRUE(
        records_agree(q.net.network, {{q.net.source, true}, {b, true}, {q.net.inverter, true}}));

    problem r({"nand2", 9, 4, 13});
    r.prefixes();
    np = r.data.num_pos;
    nn = r.data.num_neg;
    buf_insert_inverter(r.net.network, r.net.source, r.net.inverter, r.sinks.data(), 1, np, nn, 1,
                        np, &b, &B);
    EXPECT_EQ(b, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->fanin[0], r.net.inverter);
    buf_choose_buffer(r.net.network, &r.bp, r.sinks.data(), 1, r.net.source, r.net.inverter, b, B,
                      0, 0, buffer, r.bp.num_inv + 1, &m1, &m2);
    EXPECT_TRUE(equivalent_and_mapped(r.original, r.net.network));
    EXPECT_TRUE(
        records_agree(r.net.network, {{r.net.source, true}, {B, true}, {r.net.inverter, true}}));
}

// A version whose input load exceeds the limit is never chosen, by trans3
// or trans2.
TEST(BufferTrans, InputLoadLimitKeepsTheSmallVersion) {
    library_scope lib(buffer_library());
    for (bool trans2 : {false, true}) {
        SCOPED_TRACE(trans2 ? "trans2" : "trans3");
        problem p({"inv1", 20, 8, 14, 0.0, 5.0});
        p.data.max_ip_load = 2.0; // inv1 presents 1, inv4 4
        p.prefixes();
        p.versions();
        delay_time_t R0 = p.driver_required();
        if (trans2) {
            int counter = 0;
            buf_trans2_iterate(p.net.network, &p.bp, &p.data, p.V, p.H, p.J, p.P, p.N, 50.0, 50.0,
                               &counter);
        } else {
            buf_trans3_t found;
            buf_trans3_search(&p.bp, &p.data, p.V, p.H, p.J, p.P, p.N, p.RP, p.RN,
                              {R0.rise + 50, R0.fall + 50}, &found);
            ASSERT_GE(found.X, 0);
            EXPECT_LE(p.V[found.X].load, 2.0);
            node_t *gI, *b, *B;
            p.build_trans3(found, &gI, &b, &B);
        }
        EXPECT_STREQ(lib_gate_name(lib_gate_of(p.net.source)), "inv1");
        EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
    }
}

// Sinks sort non-inverted first, each phase by its earlier required edge;
// the prefix loads follow that order, and the need flag asks for spread
// wider than the fastest buffer in both edges of one phase.
TEST(BufferSinks, OrderPrefixesAndPrint) {
    std::vector<buf_fanout_t> sinks = {
        {0, 1.0, nullptr, {5.0, 9.0}, 1}, {0, 2.0, nullptr, {7.0, 4.0}, 2},
        {0, 3.0, nullptr, {1.0, 8.0}, 1}, {0, 4.0, nullptr, {6.0, 6.0}, 2},
        {0, 5.0, nullptr, {3.0, 3.0}, 2},
    };
    buf_sort_sinks(sinks.data(), 5);
    std::vector<double> loads;
    for (const buf_fanout_t &s : sinks)
        loads.push_back(s.load);
    EXPECT_EQ(loads, (std::vector<double>{5.0, 2.0, 4.0, 3.0, 1.0}));
    buf_param_t bp;
    for (double min_block : {0.0, 2.9, 3.0, 4.0}) {
        SCOPED_TRACE(min_block);
        bp.min_block = min_block;
        double *P, *N, *RP, *RN;
        // Non-inverted spreads: rise 4, fall 3; inverted: rise 4, fall 1.
        EXPECT_EQ(buf_load_prefixes(sinks.data(), &bp, 3, 2, &P, &N, &RP, &RN),
                  min_block < 3.0 ? 1 : 0);
        EXPECT_EQ(std::vector<double>(P, P + 4), (std::vector<double>{0, 5, 7, 11}));
        EXPECT_EQ(std::vector<double>(RN, RN + 3), (std::vector<double>{4, 1, 0}));
        FREE(P);
        FREE(N);
        FREE(RP);
        FREE(RN);
    }
    stream_capture out(stream_capture::OUT);
    buf_print_sinks(zebout, sinks.data(), 3);
    EXPECT_EQ(out.text(), " 3.000:3.000  @ (+) 5.000    7.000:4.000  @ (+) 2.000   \n"
                          " 6.000:6.000  @ (+) 4.000   \n");
}

// Balanced partitions on generated sets: whatever trans2 builds keeps the
// function and writes records that a fresh trace confirms.
TEST(BufferTrans2, PartitionsKeepFunctionAndRecords) {
    library_scope lib(buffer_library());
    for (unsigned seed = 1; seed <= 20; seed++) {
        int sinks = 3 + (int)(seed * 11 % 38);
        int inverted = (int)(seed % 3 == 0 ? 0 : seed % 3 == 1 ? sinks / 2 : sinks);
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << ", " << sinks << " sinks, " << inverted << " inverted");
        problem p({seed % 2 ? "nand2" : "inv1", sinks, inverted, seed, 0.0, 2.0 + sinks / 3.0});
        p.prefixes();
        p.versions();
        int counter = 0;
        int changes = buf_trans2_iterate(p.net.network, &p.bp, &p.data, p.V, p.H, p.J, p.P, p.N,
                                         30.0, 30.0, &counter);
        EXPECT_GE(counter, 1);
        EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
        if (changes == 0) {
            EXPECT_TRUE(p.new_nodes().empty());
            continue;
        }
        std::vector<written> nodes = {{p.net.source, true}};
        if (p.net.inverter != nullptr)
            nodes.push_back({p.net.inverter, true});
        for (node_t *n : p.new_nodes())
            nodes.push_back({n, true});
        EXPECT_TRUE(records_agree(p.net.network, nodes));
    }
}

// One sink of each phase: no balanced partition exists.
TEST(BufferTrans2, NoPartitionOfTwoSinks) {
    library_scope lib(buffer_library());
    problem p({"nand2", 2, 1, 15}, 11);
    p.prefixes();
    p.versions();
    int counter = 0;
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(buf_trans2_iterate(p.net.network, &p.bp, &p.data, p.V, p.H, p.J, p.P, p.N, 5.0, 5.0,
                                 &counter),
              0);
    EXPECT_NE(out.text().find("No possibility of balanced partitions\n"), std::string::npos);
    EXPECT_TRUE(p.new_nodes().empty());
}

// n sorted inverted sinks in m groups: later groups are never smaller, the
// last stays on the existing inverter, and without non-inverted sinks no g
// is made and the node drives only the group inverters.
TEST(BufferTrans2, GroupsOfInvertedSinks) {
    library_scope lib(buffer_library());
    struct row {
        int n, m;
        std::vector<int> sizes;
    } rows[] = {{5, 2, {2, 3}}, {7, 3, {2, 2, 3}}, {4, 2, {2, 2}}, {9, 4, {2, 2, 2, 3}}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.n << " in " << r.m);
        problem p({"nand2", r.n, r.n, 16}, 11);
        p.prefixes();
        node_t **pos, **neg, *g;
        std::string text;
        {
            stream_capture out(stream_capture::OUT);
            buf_trans2_split_fanouts(p.net.network, &p.bp, p.net.source, p.net.inverter,
                                     p.sinks.data(), 0, r.n, r.m, 0, &pos, &g, &neg);
            text = out.text();
        }
        EXPECT_EQ(text, "No partion of positive fanouts\n");
        EXPECT_EQ(g, nullptr);
        EXPECT_EQ(pos, nullptr);
        ASSERT_NE(neg, nullptr);
        EXPECT_EQ(neg[r.m - 1], p.net.inverter);
        int at = 0;
        for (int l = 0; l < r.m; l++) {
            EXPECT_EQ(node_num_fanout(neg[l]), r.sizes[l]);
            for (int i = 0; i < r.sizes[l]; i++, at++)
                EXPECT_EQ(p.sinks[at].fanout->fanin[p.sinks[at].pin], neg[l]);
        }
        EXPECT_EQ(node_num_fanout(p.net.source), r.m);
        {
            stream_capture out(stream_capture::OUT);
            buf_trans2_build(p.net.network, &p.bp, p.sinks.data(), 0, r.n, p.net.source, pos, g,
                             neg, 0, 1, 0, 0, r.m, 0);
            EXPECT_NE(out.text().find("Trans2 data ---\n"), std::string::npos);
        }
        std::vector<written> nodes = {{p.net.source, true}};
        for (int l = 0; l < r.m; l++)
            nodes.push_back({neg[l], true});
        EXPECT_TRUE(records_agree(p.net.network, nodes));
        EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
        FREE(neg);
    }
}

// Debug texts only above level 10.
TEST(BufferTrans, QuietBelowLevelEleven) {
    library_scope lib(buffer_library());
    for (int debug : {0, 10, 11}) {
        SCOPED_TRACE(debug);
        std::string text;
        {
            problem p({"inv1", 16, 6, 17, 0.0, 6.0}, debug);
            stream_capture out(stream_capture::OUT);
            delay_time_t saving;
            repower(p, &saving);
            buf_trans3_t found;
            apply_best_trans3(p, {20.0, 20.0}, &found);
            text = out.text();
        }
        if (debug <= 10) {
            EXPECT_EQ(text, "");
        } else {
            for (const char *line :
                 {"\tRepowering cell inv1 \n", "REPOWER: Repowering achieves ", "Saving achieved ",
                  "Transformation 3 data ----\n", "\troot node ", "NOTE: There are "})
                EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        }
    }
}

} // namespace

namespace {

// Without a library the table holds the two unit-fanout entries: trans3 and
// trans2 on an unmapped network add literal nodes that stay in the table,
// and the function holds.
TEST(BufferTrans, UnitFanoutTableKeepsTheFunction) {
    for (bool trans2 : {false, true}) {
        SCOPED_TRACE(trans2 ? "trans2" : "trans3");
        bn_buf::fanout_net f;
        f.network = network_alloc();
        node_t *a = nb::input(f.network, "a"), *b = nb::input(f.network, "b");
        f.source = nb::gate(f.network, "s", {a, b}, {"11"});
        f.inverter = nb::gate(f.network, "i", {f.source}, {"0"});
        for (int k = 0; k < 40; k++) {
            node_t *po = nb::output(f.network, k < 24 ? f.source : f.inverter,
                                    ("o" + std::to_string(k)).c_str());
            delay_set_parameter(po, DELAY_REQUIRED_RISE, 1.0 + k % 5);
            delay_set_parameter(po, DELAY_REQUIRED_FALL, 1.5 + k % 4);
        }
        network_t *original = network_dup(f.network);
        buf_param_t bp;
        buf_parse_options(&bp, 0, nullptr);
        EXPECT_EQ(buf_init_lib_table(f.network, 0, &bp), 1);
        st_table *po, *pi;
        buf_set_default_io(f.network, &bp, &po, &pi);
        ASSERT_EQ(delay_trace(f.network, DELAY_MODEL_UNIT_FANOUT), 1);
        std::vector<buf_fanout_t> sinks;
        buf_fanout_data_t data;
        bn_buf::read_sinks(f, &bp, &sinks, &data);
        buf_sort_sinks(sinks.data(), (int)sinks.size());
        double *P, *N, *RP, *RN;
        buf_load_prefixes(sinks.data(), &bp, data.num_pos, data.num_neg, &P, &N, &RP, &RN);
        int J;
        double *H;
        delay_pin_t *V = buf_cell_versions(f.source, &bp, &J, &H);
        EXPECT_EQ(J, 1);
        int before = lsLength(f.network->nodes);
        if (trans2) {
            int counter = 0;
            EXPECT_GE(
                buf_trans2_iterate(f.network, &bp, &data, V, H, J, P, N, 10.0, 10.0, &counter), 1);
        } else {
            buf_trans3_t found;
            buf_trans3_search(&bp, &data, V, H, J, P, N, RP, RN, {10.0, 10.0}, &found);
            ASSERT_GE(found.X, 0);
            int use_noninv = found.R >= bp.num_inv && found.V >= bp.num_inv;
            node_t *nb_, *nB;
            buf_insert_inverter(f.network, f.source, f.inverter, sinks.data(), use_noninv,
                                data.num_pos, data.num_neg, found.U, found.Q, &nb_, &nB);
            delay_time_t m1, m2;
            buf_choose_buffer(f.network, &bp, sinks.data(), use_noninv, f.source,
                              nB == f.inverter ? nullptr : f.inverter, nb_, nB, found.X, found.p,
                              found.R, found.V, &m1, &m2);
        }
        EXPECT_GT(lsLength(f.network->nodes), before);
        error_init();
        EXPECT_EQ(ntbdd_verify_network(original, f.network, 0, 1), 1) << error_string();
        for (ls_item *item = f.network->nodes->first; item != nullptr; item = item->next)
            EXPECT_EQ(lib_gate_of((node_t *)item->data), nullptr);
        buf_reset_default_io(po, pi);
        for (double *p : {P, N, RP, RN, H})
            FREE(p);
        FREE(V);
        buf_free_lib_table(&bp);
        network_free(original);
        network_free(f.network);
    }
}

} // namespace
