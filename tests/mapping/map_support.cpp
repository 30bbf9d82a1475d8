/*
 * Loads gate libraries, takes networks through the mapping stages and compares the result with its
 * source. Genlib text becomes BLIF forms and then a current library, which the caller passes on in
 * the options. annotate works on the network in place, and map_network then builds a new one from
 * it. Networks are compared by BDDs or by simulating random words. The current library, the reader
 * hooks and the error buffer are global, so error texts are copied out before a later call resets
 * the buffer.
 */
#include "map_support.h"

#include "capture.h"
#include "genlib_support.h"
#include "truth_eval.h"

#include "bdd/ntbdd.h"
#include "mapping/inverter.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <unordered_map>

namespace ms {

library_t *library_text(const std::string &genlib, int nand, int add_inverters) {
    // The form flag is the reverse of nand: nand 1 passes 0 here and nand 0 passes 1.
    // lib_read_blif below takes nand unchanged, and the two must describe the same form.
    gs::parse_result forms = gs::parse(genlib, nand ? 0 : 1);
    EXPECT_EQ(forms.status, 1) << forms.errors;
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    // The stream reads straight from forms.out, which must stay alive and unchanged until fclose.
    FILE *in = fmemopen((void *)forms.out.data(), forms.out.size(), "r");
    error_init();
    library_t *library = nullptr;
    int status = lib_read_blif(in, "t.blif", add_inverters, nand, &library);
    EXPECT_EQ(status, 1) << error_string();
    std::fclose(in);
    lib_clear_caches();
    lib_set_library(library);
    return library;
}

library_t *read_library_file(const std::string &path, int nand, int add_inverters) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    return library_text(text.str(), nand, add_inverters);
}

library_t *lib15(int nand, int add_inverters) {
    // Without DATA the path is relative, so the tests must start in the directory that holds
    // tests/.
    const char *data = std::getenv("DATA");
    return read_library_file(std::string(data != nullptr ? data : "tests/mapping/data") +
                                 "/map/lib15.genlib",
                             nand, add_inverters);
}

void release_library(library_t *library) {
    // The library is no longer current and the caches are cleared while it still exists; freeing
    // comes last.
    lib_set_library(nullptr);
    lib_clear_caches();
    lib_free(library);
}

map_options_t defaults(library_t *library) {
    // Some values differ from what an empty option line gives: internal fanout is 0 and not 11,
    // remove_inverters 0 and not 1, load_estimation 0 and not 2, and warnings are off.
    map_options_t o{};
    o.new_mode = 0;
    o.new_mode_value = 0.0;
    o.old_mode_value = 0.0;
    o.inverter_opt = 1;
    o.allow_internal_fanout = 0;
    o.print_stats = 0;
    o.verbose = 0;
    o.raw_map = 0;
    o.threshold = 0.0;
    o.library = library;
    o.fanout_optimize = 0;
    o.area_recover = 0;
    o.fanout_algs = nullptr;
    o.remove_inverters = 0;
    o.no_warning = 1;
    o.ignore_pipo_data = 0;
    o.network_type = 0;
    o.load_estimation = 0;
    o.polarity_delay = 1;
    o.cost_function = 0;
    o.n_iterations = 0;
    o.fanout_iterate = 0;
    o.opt_single_fanout = 1;
    o.fanout_log_on = 0;
    o.inverter_source_mode = 0;
    o.fanout_limit = 1073741824;
    o.load_limit = 1;
    o.load_penalty = 1000;
    o.resize_gates = 0;
    return o;
}

network_t *read_blif(const std::string &blif) {
    FILE *in = fmemopen((void *)blif.data(), blif.size(), "r");
    error_init();
    network_t *network = nullptr;
    int status = read_blif_model(in, &network);
    std::fclose(in);
    EXPECT_EQ(status, 1) << error_string();
    return network;
}

int annotate(network_t *network, map_options_t options, std::string *errors, bool premap) {
    error_init();
    library_t *library = options.library;
    // The setup's warnings have their own tests.
    map_options_t quiet = options;
    // The copy silences the delay setup alone. tree_map_network below gets the caller's own
    // options.
    quiet.no_warning = 1;
    map_delay_setup(network, &quiet);
    if (premap)
        map_premap(network, library);
    // From here each stage runs if the ones before it succeeded, so the first failure decides the
    // result. The check also covers a network passed in with premap false.
    int ok = map_check_nand_nor(network, library->nand_flag);
    if (ok && library->add_inverters)
        map_add_inverter(network, 1);
    if (ok) {
        map_merge_constants(network);
        ok = tree_map_check_library(network, library);
    }
    if (ok)
        ok = tree_map_network(network, library, options);
    if (errors != nullptr)
        *errors = error_string();
    return ok;
}

network_t *map_network(network_t *network, map_options_t options, std::string *errors) {
    if (!annotate(network, options, errors))
        return nullptr;
    return map_cover_to_network(network);
}

bool equivalent(network_t *a, network_t *b, std::string *why) {
    error_init();
    // Any result other than 1 counts as different, and the reason is left in *why.
    bool same = ntbdd_verify_network(a, b, 0, 1) == 1;
    if (why != nullptr)
        *why = error_string();
    return same;
}

namespace {

// One 64-bit word per node, in depth-first order over the covers.
std::map<std::string, std::uint64_t> simulate(network_t *network,
                                              const std::map<std::string, std::uint64_t> &in) {
    std::unordered_map<node_t *, std::uint64_t> value;
    // Fanins come before the nodes that read them, so their words are ready when needed. Each bit
    // position is a separate input pattern, giving 64 patterns per pass.
    array_t *order = network_dfs(network);
    std::map<std::string, std::uint64_t> out;
    for (int k = 0; k < array_n(order); k++) {
        node_t *node = array_fetch(node_t *, order, k);
        std::uint64_t v = 0;
        if (node->type == PRIMARY_INPUT) {
            auto it = in.find(node->name);
            // simulate_equal takes the names from the first network, so an input found just in the
            // second reads 0.
            v = it != in.end() ? it->second : 0;
        } else if (node->type == PRIMARY_OUTPUT) {
            v = value[node->fanin[0]];
            out[node->name] = v;
        } else if (node->F != nullptr) {
            // The cover is an OR of cubes: no cubes leave 0, and a cube without fanins gives all
            // ones. For a b' with a = 1100 and b = 1010, the product is 1100 & 0101 = 0100.
            for (int c = 0; c < node->F->count; c++) {
                std::uint64_t product = ~0ull;
                for (int i = 0; i < node->nin; i++) {
                    int literal = tt::literal(node->F, c, i);
                    std::uint64_t x = value[node->fanin[i]];
                    if (literal == 1)
                        product &= ~x;
                    else if (literal == 2)
                        product &= x;
                    else if (literal == 0)
                        product = 0;
                }
                v |= product;
            }
        }
        value[node] = v;
    }
    array_free(order);
    return out;
}

} // namespace

bool simulate_equal(network_t *a, network_t *b, int rounds, unsigned seed) {
    std::mt19937_64 rng(seed);
    // The default 4 rounds try 256 patterns. A fixed seed repeats the same words, and a true
    // result means no difference was found, not a proof.
    for (int r = 0; r < rounds; r++) {
        std::map<std::string, std::uint64_t> in;
        for (ls_item *item = a->pi->first; item != nullptr; item = item->next)
            in[((node_t *)item->data)->name] = rng();
        if (simulate(a, in) != simulate(b, in))
            return false;
    }
    return true;
}

bool all_gate_instances(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // Constants have no fanins and need no gate.
        if (node->type != INTERNAL || node->nin == 0)
            continue;
        if (MAP(node) == nullptr || MAP(node)->gate == nullptr ||
            MAP(node)->save_binding != nullptr)
            return false;
    }
    return true;
}

double mapped_area(network_t *network) {
    double area = 0.0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            area += lib_gate_area(lib_gate_of(node));
    }
    return area;
}

std::string driver_gate(network_t *network, const char *output) {
    node_t *po = network_find_node(network, output);
    // "?" means there is no such output, while "-" means its driver has no gate.
    if (po == nullptr || po->type != PRIMARY_OUTPUT)
        return "?";
    lib_gate_t *gate = lib_gate_of(po->fanin[0]);
    return gate != nullptr ? lib_gate_name(gate) : "-";
}

outcome run(int (*handler)(network_t **, int, char **), network_t **network,
            std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    // The closing null pointer is not counted in argc.
    argv.push_back(nullptr);
    stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
    int status = handler(network, (int)words.size(), argv.data());
    return {status, out.text(), err.text()};
}

std::string deep_chain_blif(int depth, bool complement_output) {
    std::string blif = ".model deep\n.inputs";
    for (int i = 0; i <= depth; i++)
        blif += " p" + std::to_string(i);
    blif += complement_output ? "\n.outputs f g\n" : "\n.outputs f\n";
    // With depth 2, x0 = p0, x1 = NAND(x0, p1), x2 = NAND(x1, p2) and f = x2, over the three
    // inputs p0 to p2.
    blif += ".names p0 x0\n1 1\n";
    for (int i = 1; i <= depth; i++)
        blif += ".names x" + std::to_string(i - 1) + " p" + std::to_string(i) + " x" +
                std::to_string(i) + "\n0- 1\n-0 1\n";
    blif += ".names x" + std::to_string(depth) + " f\n1 1\n";
    if (complement_output)
        blif += ".names x" + std::to_string(depth) + " g\n0 1\n";
    return blif + ".end\n";
}

} // namespace ms
