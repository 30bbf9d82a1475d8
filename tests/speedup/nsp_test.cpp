// What the trials of the network-level speed-up share: names of cut-out
// terminals and the lookups that undo them, moving fanouts, mapping a
// transformed copy, the transforms' buffering record, and gate resizing on
// a trial copy.
#include "buf_support.h"
#include "capture.h"
#include "map_nets.h"
#include "net_builder.h"
#include "speed_support.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "speedup/buffer.h"
#include "speedup/new_speed.h"
#include "speedup/speedup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Tests the helpers that the speed-up's trials lean on, with small networks built by hand, read
// from text or generated. Name tests look nodes up and compare pointers. Mapping, buffering and
// resizing tests first register the daemons, start the buffer package where records are used, and
// then load a library. library_scope releases that library when its block ends, so networks are
// freed by hand before that point. Equivalence checks compare against a duplicate or the untouched
// source network.
struct library_scope {
    library_t *library;
    explicit library_scope(library_t *l) : library(l) {}
    ~library_scope() { ms::release_library(library); }
};

TEST(NspNames, LookupsCutAtTheSeparators) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    // The node's own name contains a separator, so a lookup that cut at the first one would miss
    // it.
    node_t *x = nb::gate(net, "x%1", {a}, {"0"});
    nb::output(net, x, "o");
    // For a#1%2 both suffixes go and a is found. For x%1%2 just the last index goes, leaving the
    // real name x%1. Plain x%1 is cut to x, which no node has, so the result is null although a
    // node of that full name exists.
    struct row {
        const char *name;
        node_t *found;
    } rows[] = {
        {"a#2", a}, {"a%1", a},       {"a#1%2", a},    {"x%1%2", x},  {"x%1", nullptr},
        {"a", a},   {"b#1", nullptr}, {"#3", nullptr}, {"", nullptr},
    };
    for (const row &r : rows)
        EXPECT_EQ(nsp_find_node(net, r.name), r.found) << r.name;
    // The argument is only read: a string in read-only memory is fine, and
    // a caller's buffer is left as it was.
    char buffer[] = "a#12";
    EXPECT_EQ(nsp_find_node(net, buffer), a);
    EXPECT_STREQ(buffer, "a#12");

    node_t *node = nullptr;
    int index = -1;
    // The split is at the last separator: x%1 names the node and 7 is the index.
    nsp_split_output_name(net, "x%1%7", &node, &index);
    EXPECT_EQ(node, x);
    EXPECT_EQ(index, 7);
    // A name without a separator ends the process. EXPECT_EXIT runs the call in a child, so the
    // test itself goes on.
    EXPECT_EXIT(nsp_split_output_name(net, "x", &node, &index), testing::ExitedWithCode(1),
                nb::failed_assertion("nsp_util"));

    // A 300-character name with a six-digit index must come back whole. The caller owns the
    // returned string and frees it.
    std::string longest(300, 'n');
    char *name = nsp_terminal_name(longest.c_str(), NSP_INPUT_SEPARATOR, 123456);
    EXPECT_EQ(std::string(name), longest + "#123456");
    FREE(name);
    name = nsp_terminal_name("f", NSP_OUTPUT_SEPARATOR, 0);
    EXPECT_STREQ(name, "f%0");
    FREE(name);
    network_free(net);
}

TEST(NspNames, MergedNodesFollowTheRenames) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *c = nb::gate(net, "c", {a}, {"0"});
    nb::output(net, c, "o");
    // Keys are compared by their characters, not by address. Keys and values here are string
    // literals, so releasing the table is all the cleanup needed.
    st_table *renames = st_new_table((st_compare_func_t)std::strcmp, st_hash_string);
    const char *b = "b", *cc = "c", *gone = "gone", *nowhere = "nowhere";
    st_insert(renames, "a", b);   // a exists: found directly
    st_insert(renames, "old", b); // old -> b -> c
    st_insert(renames, b, cc);
    st_insert(renames, gone, nowhere); // ends at a name no node has
    // Following the entries from a would lead through b to c, so getting a back shows that an
    // existing node wins over its rename.
    EXPECT_EQ(nsp_find_merged_node(net, renames, "a"), a);
    EXPECT_EQ(nsp_find_merged_node(net, renames, "old"), c);
    EXPECT_EQ(nsp_find_merged_node(net, renames, "gone"), nullptr);
    // Neither a node nor a key: the search ends with null.
    EXPECT_EQ(nsp_find_merged_node(net, renames, "other"), nullptr);
    st_release_table(renames);
    network_free(net);
}

// Every reading pin moves, also two of one fanout; an output reading the
// node is a fanout like the others.
TEST(NspNodes, ReplaceFanoutsAndDrivesOutput) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *n = nb::gate(net, "n", {a, b}, {"11"});
    // m computes the same AND as n, which is why moving the readers must leave the output
    // functions unchanged.
    node_t *m = nb::gate(net, "m", {a, b}, {"11"});
    node_t *twice = nb::gate(net, "twice", {n, b, n}, {"11-", "-01"});
    node_t *other = nb::gate(net, "other", {n}, {"0"});
    nb::output(net, twice, "f");
    nb::output(net, other, "g");
    EXPECT_FALSE(nsp_node_drives_po(n));
    node_t *po = nb::output(net, n, "h");
    EXPECT_TRUE(nsp_node_drives_po(n));
    // Taken after h is added, so the comparison below covers the output that reads n directly.
    auto before = tt::network_outputs(net);
    nsp_replace_fanouts(n, m);
    EXPECT_EQ(node_num_fanout(n), 0);
    // Fanouts are counted by pin: two from twice, one from other and one from the output h.
    EXPECT_EQ(node_num_fanout(m), 4);
    EXPECT_EQ(twice->fanin[0], m);
    EXPECT_EQ(twice->fanin[2], m);
    EXPECT_EQ(po->fanin[0], m);
    EXPECT_CONSISTENT(net);
    EXPECT_EQ(tt::network_outputs(net), before);
    network_free(net);
}

// f is a AND b, g is b OR c. No gate is bound to either node; the caller frees the network.
network_t *two_level() {
    return ms::read_blif(".model m\n.inputs a b c\n.outputs f g\n"
                         ".names a b f\n11 1\n.names b c g\n1- 1\n-1 1\n.end\n");
}

TEST(NspMap, MapsOnlyUnderTheMappedModelAndKeepsARefusedNetwork) {
    map_register_daemons();
    speed_param sp = sp_test::defaults(DELAY_MODEL_MAPPED);
    // A null network behind the pointer is accepted and stays null.
    network_t *null_net = nullptr;
    nsp_map_if_needed(&null_net, &sp);
    EXPECT_EQ(null_net, nullptr);
    {
        // No constant cells: the mapper refuses, the network stays.
        library_scope lib(
            ms::library_text("GATE inv 1 O=!a;\nPIN a INV 1 999 1 0.2 1 0.2\n"
                             "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1 0.2 1 0.2\n"));
        network_t *net = two_level();
        network_t *kept = net;
        // The refusal must be reported on the error stream, not just show as an unchanged pointer.
        stream_capture err(stream_capture::ERR);
        nsp_map_if_needed(&net, &sp);
        EXPECT_EQ(net, kept);
        EXPECT_NE(err.text(), "");
        EXPECT_FALSE(lib_network_is_mapped(net));
        network_free(net);
    }
    library_scope lib(buf_test::buffer_library());
    // A usable library is loaded here, so the model alone decides that the network is left as it
    // is.
    for (int model : {DELAY_MODEL_UNIT, DELAY_MODEL_UNIT_FANOUT, DELAY_MODEL_LIBRARY}) {
        speed_param other = sp_test::defaults(model);
        network_t *net = two_level();
        network_t *kept = net;
        nsp_map_if_needed(&net, &other);
        EXPECT_EQ(net, kept);
        network_free(net);
    }
    network_t *net = two_level();
    // The call replaces what net points at, so this duplicate is the reference for the equivalence
    // check; kept serves just to compare pointers.
    network_t *original = network_dup(net);
    network_t *kept = net;
    nsp_map_if_needed(&net, &sp);
    EXPECT_NE(net, kept);
    EXPECT_TRUE(buf_test::equivalent_and_mapped(original, net));
    network_free(original);
    network_free(net);
}

// The record is built once for the first network and model and kept until
// released; the next one starts afresh.
TEST(NspBuffer, ParamIsKeptUntilReleased) {
    map_register_daemons();
    buf_init_package();
    library_scope lib(buf_test::buffer_library());
    bn_buf::fanout_net f = bn_buf::build({});
    network_t *unmapped = two_level();
    // The record does not simply take over the model asked for: unit becomes unit-fanout here, and
    // library becomes mapped further down.
    buf_param_t *bp = nsp_buffer_param_get(unmapped, DELAY_MODEL_UNIT);
    EXPECT_EQ(bp->model, DELAY_MODEL_UNIT_FANOUT);
    EXPECT_EQ(bp->fanout_limit, 2);
    EXPECT_EQ(bp->tolerance, 0.5);
    EXPECT_EQ(bp->only_one, 1);
    EXPECT_EQ(bp->transforms, 7);
    // Another network and another model still return the first record, with its model unchanged.
    EXPECT_EQ(nsp_buffer_param_get(f.network, DELAY_MODEL_MAPPED), bp);
    EXPECT_EQ(bp->model, DELAY_MODEL_UNIT_FANOUT);
    nsp_buffer_param_free();
    // A second release with no record left must be harmless.
    nsp_buffer_param_free();
    // The old pointer is stale after the release, so the record has to be fetched again.
    bp = nsp_buffer_param_get(unmapped, DELAY_MODEL_LIBRARY);
    EXPECT_EQ(bp->model, DELAY_MODEL_MAPPED);
    EXPECT_EQ(bp->num_gates, 4);
    nsp_buffer_param_free();
    network_free(unmapped);
    network_free(f.network);
    buf_end_package();
}

// Lists name:gate in node order, with a dash where no gate is bound. Comparing the lists of a
// network and its copy relies on the copy keeping both names and order.
std::vector<std::string> bindings(network_t *network) {
    std::vector<std::string> names;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        lib_gate_t *g = lib_gate_of(node);
        names.push_back(std::string(node_name(node)) + ":" +
                        (g != nullptr ? lib_gate_name(g) : "-"));
    }
    return names;
}

// Resizing a trial copy shrinks gates of the copy only, keeps its worst
// slack, and the copy's buffer records start fresh whatever the
// original's were.
TEST(NspResize, ResizesTheCopyOnly) {
    map_register_daemons();
    buf_init_package();
    // The added NAND of area 3 and inverter of area 1.5 give resizing more cells to choose from.
    library_scope lib(buf_test::buffer_library("GATE nand2x 3 O=!(a*b);\n"
                                               "PIN * INV 2 999 0.7 0.12 0.7 0.12\n"
                                               "GATE inv2 1.5 O=!a;\n"
                                               "PIN a INV 2 999 1.1 0.1 1.1 0.1\n"));
    int resized = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        network_t *net = mn::generate(60, seed);
        network_t *mapped = map_with_defaults(net, lib.library, 1.0, 1, 1);
        network_free(net);
        ASSERT_NE(mapped, nullptr);
        ASSERT_TRUE(delay_trace(mapped, DELAY_MODEL_MAPPED));
        // Marks every record of the original, so a state carried over by the duplication would
        // show up as BUF_GATE in the copy.
        for (ls_item *item = mapped->nodes->first; item != nullptr; item = item->next)
            buf_node_record((node_t *)item->data)->state = BUF_GATE;
        std::vector<std::string> before = bindings(mapped);
        network_t *copy = nsp_network_dup(mapped);
        for (ls_item *item = copy->nodes->first; item != nullptr; item = item->next) {
            EXPECT_EQ(buf_node_record((node_t *)item->data)->state, BUF_NONE);
            EXPECT_EQ(buf_node_record((node_t *)item->data)->cfi, -1);
        }
        // The worst slack before resizing is the floor the resized copy is held to, within 1e-6.
        double threshold;
        speed_min_slack_output(copy, &threshold);
        double area = speed_network_area(copy);
        int changed = nsp_resize_network(copy, DELAY_MODEL_MAPPED);
        resized += changed;
        EXPECT_EQ(bindings(mapped), before);
        // A nonzero count must go with changed bindings and a smaller area; a zero count must go
        // with the same bindings and no loss of area.
        EXPECT_EQ(changed != 0, bindings(copy) != before);
        EXPECT_EQ(changed != 0, speed_network_area(copy) < area);
        EXPECT_GE(buf_test::traced_figure(copy, true), threshold - 1e-6);
        EXPECT_TRUE(buf_test::equivalent_and_mapped(mapped, copy));
        network_free(copy);
        network_free(mapped);
    }
    // A single seed may offer nothing to shrink, so the sum over all three shows that the checks
    // above met real changes.
    EXPECT_GT(resized, 0);
    // An unmapped network is left alone.
    network_t *unmapped = two_level();
    EXPECT_EQ(nsp_resize_network(unmapped, DELAY_MODEL_UNIT), 0);
    network_free(unmapped);
    buf_end_package();
}

} // namespace
