/*
 * Builds the small mapped setting the fanout tests run in and turns trees into text they can
 * compare. A World loads a genlib library, makes it the current one and sets up delay data;
 * sources and sink groups are then added to its network. Library, delay data and sources are
 * process-wide state, so one World must be gone before the next is made.
 */
#include "fanout_support.h"

#include "genlib_support.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_alg.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace fs {

// After a gate's name comes its area, which the tree costs add up: inv 1, buf 2, inv2 3. A PIN
// line gives phase, load and load limit, then block and drive for rise and again for fall.
const char *kLibrary = R"(GATE buf 2 O=a;
PIN a NONINV 1 999 1.0 0.1 1.0 0.1
GATE inv 1 O=!a;
PIN a INV 2 999 0.5 0.2 0.5 0.2
GATE inv2 3 O=!a;
PIN a INV 4 999 0.8 0.05 0.8 0.05
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
)";

namespace {

node_t *add_input(network_t *net, const char *name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_primary_input(net, node);
    return node;
}

} // namespace

library_t *read_library(const char *genlib) {
    gs::parse_result forms = gs::parse(genlib, 1);
    EXPECT_EQ(forms.status, 1) << forms.errors;
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    // The stream reads straight from forms.out, so forms must outlive it.
    FILE *in = fmemopen((void *)forms.out.data(), forms.out.size(), "r");
    library_t *library = nullptr;
    error_init();
    EXPECT_EQ(lib_read_blif(in, "t.blif", 0, 0, &library), 1) << error_string();
    std::fclose(in);
    return library;
}

World::World(const char *genlib) {
    library = read_library(genlib);
    lib_clear_caches();
    lib_set_library(library);
    net = network_alloc();
    options.inverter_opt = 1;
    options.allow_internal_fanout = -1;
    options.library = library;
    options.load_estimation = 2;
    options.polarity_delay = 1;
    options.opt_single_fanout = 1;
    options.fanout_limit = 1073741824;
    options.load_limit = 1;
    options.load_penalty = 1000;
    options.no_warning = 1;
    map_delay_setup(net, &options);
}

// Sources and delay data go first, while the network and library they were set up from still
// exist.
World::~World() {
    fanout_delay_free_sources();
    map_delay_end();
    network_free(net);
    lib_clear_caches();
    lib_set_library(nullptr);
    lib_free(library);
}

node_t *World::source(const char *name, int polarity, double drive) {
    node_t *a = add_input(net, name);
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 0.0);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 0.0);
    delay_set_parameter(a, DELAY_DRIVE_RISE, drive);
    delay_set_parameter(a, DELAY_DRIVE_FALL, drive);
    fanout_delay_add_mapped_source(a, polarity);
    return a;
}

fanout_info_t World::group(const std::vector<sink_spec> &sinks) {
    fanout_info_t g = fanout_info_empty();
    for (const sink_spec &s : sinks) {
        // A name used before gets its existing node back, so two groups may list the same sink.
        node_t *node = network_find_node(net, s.name);
        if (node == nullptr)
            node = add_input(net, s.name);
        gate_link_t link = {node, s.pin, s.load, s.required};
        fanout_info_add_link(&g, &link);
    }
    fanout_info_init(&g);
    return g;
}

int World::index_of(const char *gate) {
    return fanout_delay_get_buffer_index(lib_get_gate(library, gate));
}

n_gates_t World::bounds() {
    n_gates_t b;
    fanout_delay_get_bounds(&b);
    return b;
}

std::string capture_print(array_t *tree) {
    std::FILE *out = std::tmpfile();
    com_set_out_stream(out);
    fanout_tree_print(tree);
    // Detached before the file is closed, so the shell keeps no pointer to a dead stream.
    com_set_out_stream(nullptr);
    std::string text;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;)
        text += (char)c;
    std::fclose(out);
    return text;
}

// Needs a rooted tree, since it follows children: a driving s1 and an inv over s2 and s3 gives
// "a(s1,inv(s2,s3))".
std::string shape(fanout_node_t *node) {
    if (node->type == SINK_NODE)
        return node_long_name(node->link->node);
    std::string text =
        node->type == SOURCE_NODE
            ? std::string(node_long_name(fanout_delay_get_source_node(node->gate_index)))
            : std::string(lib_gate_name(fanout_delay_get_buffer_gate(node->gate_index)));
    text += "(";
    for (int i = 0; i < array_n(node->children); i++)
        text += (i ? "," : "") + shape(array_fetch(fanout_node_t *, node->children, i));
    return text + ")";
}

void set_property(const char *alg, const char *name, const char *value) {
    char *words[] = {(char *)alg, (char *)name, (char *)value};
    int index;
    fanout_alg_set_property(fanout_alg_array_get(0, nullptr), 3, words, &index);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_GE(index, 0);
}

} // namespace fs
