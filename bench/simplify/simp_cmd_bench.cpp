// Node simplification at scale, one command on one generated network per
// process. Networks are random (nodes in creation order, 2 to 6 cubes each
// over shared kernels and nearby signals), or made of independent parts of
// a given size over 12 inputs each. Each line gives the network's size, the
// literals before and after, the CPU time, the time per node and a digest of
// the resulting network (names, fanins and covers), so that two builds can
// be compared for identical results.
// full_simplify runs on circuits of 50 to 150 inputs: the BDD nodes after
// the build, the time of the build and of the don't-care phase, or the size
// at which it gave up. "order" and "reverse" run a full_simplify command on
// a gate network after simplify and fx, read back from its BLIF text with
// the nodes fanins first or fanouts first; "wide" on n inputs read in pairs
// by n/2 ANDs ("wide-or": read in turn by ORs of neighbours). These print the time per node (per
// input), the peak resident size and whether a run that gave up left the network unchanged.
//
// usage: simp_cmd_bench run nodes[/part] command words...
//        simp_cmd_bench full nodes inputs [observability]
//        simp_cmd_bench order|reverse nodes inputs command words...
//        simp_cmd_bench wide|wide-or inputs command words...
#include "bench_measure.h"
#include "bench_nets.h"

#include "bdd/bdd.h"
#include "foundation/util.h"
#include "network/io/io.h"
#include "network/network.h"
#include "network/node_algebra.h"
#include "restructure/com_fx.h"
#include "restructure/simplify.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

network_t *random_network(int nodes, unsigned seed, int inputs_wanted = 0) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    int inputs = inputs_wanted > 0 ? inputs_wanted : 32 + nodes / 20;
    bn::add_kernel_part(net, rng, nodes, inputs, "", 2, 5);
    return net;
}

// Independent parts of `part` nodes over 12 inputs each: every node's
// whole fanin and fanout stay inside its part.
network_t *parted_network(int nodes, int part, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    for (int k = 0; k * part < nodes; k++)
        bn::add_kernel_part(net, rng, std::min(part, nodes - k * part), 12,
                            "p" + std::to_string(k) + "_", 2, 5);
    return net;
}

int run_command(network_t **net, std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    int argc = (int)argv.size();
    if (words[0] == "simplify")
        return com_simplify(net, argc, argv.data());
    if (words[0] == "_simp")
        return com__simp(net, argc, argv.data());
    return com_full_simplify(net, argc, argv.data());
}

std::string joined(const std::vector<std::string> &words) {
    std::string name;
    for (const std::string &w : words)
        name += (name.empty() ? "" : " ") + w;
    return name;
}

// A digest of every node's name, fanins and cover in network order: two
// runs that accept the same nodes with the same functions print the same.
unsigned long long digest(network_t *net) {
    unsigned long long h = 1469598103934665603ull;
    auto mix = [&](unsigned long long v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    auto mix_text = [&](const char *t) {
        for (; *t != '\0'; t++)
            mix((unsigned char)*t);
        mix(0x100);
    };
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        mix_text(node_name(node));
        mix((unsigned long long)node->type);
        for (int j = 0; j < node->nin; j++)
            mix_text(node_name(node->fanin[j]));
        if (node->F == nullptr)
            continue;
        for (int k = 0; k < node->F->count; k++) {
            set_t cube = node_get_cube(node, k);
            for (int j = 0; j < node->nin; j++)
                mix((unsigned long long)node_get_literal(cube, j));
            mix(0x200);
        }
    }
    return h;
}

void local(int nodes, int part, unsigned seed, const std::vector<std::string> &command) {
    network_t *net = part > 0 ? parted_network(nodes, part, seed) : random_network(nodes, seed);
    long before = bn::literals(net);
    int internal = network_num_internal(net);
    std::clock_t t0 = std::clock();
    run_command(&net, command);
    double t = bn::seconds_since(t0);
    std::string size = std::to_string(nodes) + (part > 0 ? "/" + std::to_string(part) : "");
    std::printf("%-22s %9s nodes (%6d internal, %5d inputs): %8ld -> %8ld literals, %8.2fs, "
                "%8.1fus/node, digest %016llx\n",
                joined(command).c_str(), size.c_str(), internal, network_num_pi(net), before,
                bn::literals(net), t, 1e6 * t / nodes, digest(net));
    std::fflush(stdout);
    network_free(net);
}

void global(int nodes, int inputs, unsigned seed, const std::vector<std::string> &command) {
    network_t *net = random_network(nodes, seed, inputs);
    long before = bn::literals(net);
    std::clock_t t0 = std::clock();
    run_command(&net, command);
    double t = bn::seconds_since(t0);
    const simp_full_stats_t &s = simp_full_stats;
    if (s.outgrown)
        std::printf("%-18s %6d nodes %3d inputs: gave up at %ld BDD nodes after %.2fs%s\n",
                    joined(command).c_str(), nodes, inputs, s.bdd_nodes, s.build_seconds,
                    s.outgrown == 2 ? " and the don't cares" : "");
    else
        std::printf("%-18s %6d nodes %3d inputs: %ld BDD nodes (largest output %d), build %.2fs, "
                    "don't cares %.2fs; %ld -> %ld literals, %.2fs, digest %016llx\n",
                    joined(command).c_str(), nodes, inputs, s.bdd_nodes, s.largest_output,
                    s.build_seconds, s.dc_seconds, before, bn::literals(net), t, digest(net));
    network_free(net);
}

// Gates of 2 or 3 fanins (AND or OR of literals) over the inputs and the
// last few dozen gates, so that fanouts reconverge again and again.
network_t *gate_network(int nodes, int inputs, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    std::vector<node_t *> pool = bn::inputs(net, inputs);
    for (int n = 0; n < nodes; n++) {
        int nin = 2 + (int)(rng() % 2);
        node_t *f = nullptr;
        bool sum = rng() % 2 == 0;
        for (int k = 0; k < nin; k++) {
            node_t *x = bn::pick(rng, pool, inputs, 300);
            node_t *lit = node_literal(x, (int)(rng() % 3 != 0));
            f = f == nullptr ? lit : sum ? bn::or_of(f, lit) : bn::and_of(f, lit);
        }
        network_add_node(net, f);
        pool.push_back(f);
    }
    bn::dangling_outputs(net, pool, inputs);
    return net;
}

// The network's BLIF text with its .names blocks in the writer's order
// (fanins first) or reversed, read back: the same network with its nodes
// listed in the other order.
network_t *reordered(network_t *net, bool reverse) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    write_blif_unwrapped(out, net);
    std::fclose(out);
    std::string head, tail;
    std::vector<std::string> blocks;
    const char *p = text, *end = text + size;
    while (p < end) {
        const char *nl = std::find(p, end, '\n');
        std::string line(p, nl == end ? end : nl + 1);
        p = nl == end ? end : nl + 1;
        if (line.rfind(".names", 0) == 0)
            blocks.push_back(line);
        else if (line[0] != '.' && !blocks.empty())
            blocks.back() += line;
        else if (blocks.empty())
            head += line;
        else
            tail += line;
    }
    std::free(text);
    if (reverse)
        std::reverse(blocks.begin(), blocks.end());
    std::string all = head;
    for (const std::string &b : blocks)
        all += b;
    all += tail;
    FILE *in = fmemopen(all.data(), all.size(), "r");
    network_t *back = nullptr;
    error_init();
    if (read_blif_network(in, &back) != 1) {
        std::fprintf(stderr, "read back: %s", error_string());
        std::exit(1);
    }
    std::fclose(in);
    return back;
}

// full_simplify on a random network after simplify and fx, its nodes listed
// fanins first or fanouts first: the observability phase must end in about
// the same time for both orders.
void ordered(int nodes, int inputs, bool reverse, const std::vector<std::string> &command) {
    network_t *net = gate_network(nodes, inputs, 1);
    run_command(&net, {"simplify"});
    {
        std::vector<std::string> fx = {"fx"};
        std::vector<char *> argv;
        for (std::string &w : fx)
            argv.push_back(w.data());
        com_fx(&net, (int)argv.size(), argv.data());
    }
    network_t *again = reordered(net, reverse);
    network_free(net);
    net = again;
    int internal = network_num_internal(net);
    long before = bn::literals(net);
    unsigned long long given = bm::network_hash(net);
    std::clock_t t0 = std::clock();
    run_command(&net, command);
    double t = bn::seconds_since(t0);
    const simp_full_stats_t &s = simp_full_stats;
    unsigned long long result = bm::network_hash(net);
    const char *outcome = s.outgrown == 0   ? "done"
                          : s.outgrown == 1 ? "gave up building"
                          : result == given ? "gave up, unchanged"
                                            : "gave up, CHANGED";
    std::printf("%-18s %6d nodes %-8s: %-18s %7ld BDD nodes, build %5.2fs, don't cares %6.2fs; "
                "%6ld -> %6ld literals, %6.2fs, %7.1fus/node, %5ld MB, digest %016llx\n",
                joined(command).c_str(), internal, reverse ? "reversed" : "in order", outcome,
                s.bdd_nodes, s.build_seconds, s.dc_seconds, before, bn::literals(net), t,
                1e6 * t / internal, bm::peak_kb() / 1024, result);
    network_free(net);
}

// n inputs read in pairs by n/2 two-input ANDs, each an output, or with
// `ors` each pair of neighbouring ANDs read by an OR that is the output:
// the part of full_simplify that grows with the inputs, without and with
// don't cares carried through internal fanouts.
void wide(int inputs, bool ors, const std::vector<std::string> &command) {
    network_t *net = network_alloc();
    std::vector<node_t *> pis = bn::inputs(net, inputs);
    std::vector<node_t *> ands;
    for (int i = 0; i + 1 < inputs; i += 2) {
        node_t *f = bn::and_of(node_literal(pis[i], 1), node_literal(pis[i + 1], 1));
        network_add_node(net, f);
        if (!ors)
            network_add_primary_output(net, f);
        ands.push_back(f);
    }
    for (size_t i = 0; ors && i + 1 < ands.size(); i++) {
        node_t *g = bn::or_of(node_literal(ands[i], 1), node_literal(ands[i + 1], 1));
        network_add_node(net, g);
        network_add_primary_output(net, g);
    }
    std::clock_t t0 = std::clock();
    run_command(&net, command);
    double t = bn::seconds_since(t0);
    std::printf("%-18s %6d inputs %6d nodes: %7.2fs, %8.1fus/input, %6ld MB, digest %016llx\n",
                joined(command).c_str(), inputs, network_num_internal(net), t, 1e6 * t / inputs,
                bm::peak_kb() / 1024, bm::network_hash(net));
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    // The BDD node count that full_simplify watches is the library's, dead
    // nodes of earlier runs included: each full_simplify measurement runs in
    // a process of its own ("full nodes inputs").
    simp_register_daemons();
    if (argc >= 4 && std::string(argv[1]) == "run") {
        std::vector<std::string> command(argv + 3, argv + argc);
        // nodes, or nodes/part for independent parts of that size
        const char *slash = std::strchr(argv[2], '/');
        local(std::atoi(argv[2]), slash != nullptr ? std::atoi(slash + 1) : 0, 1, command);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "full") {
        int nodes = std::atoi(argv[2]), inputs = std::atoi(argv[3]);
        global(nodes, inputs, 1, {"full_simplify", "-d"});
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "full") {
        int nodes = std::atoi(argv[2]), inputs = std::atoi(argv[3]);
        global(nodes, inputs, 1, {"full_simplify"});
        return 0;
    }
    if (argc >= 5 && (std::string(argv[1]) == "order" || std::string(argv[1]) == "reverse")) {
        std::vector<std::string> command(argv + 4, argv + argc);
        ordered(std::atoi(argv[2]), std::atoi(argv[3]), std::string(argv[1]) == "reverse", command);
        return 0;
    }
    if (argc >= 4 && (std::string(argv[1]) == "wide" || std::string(argv[1]) == "wide-or")) {
        std::vector<std::string> command(argv + 3, argv + argc);
        wide(std::atoi(argv[2]), std::string(argv[1]) == "wide-or", command);
        return 0;
    }
    std::fputs("usage: simp_cmd_bench run nodes[/part] command words...\n"
               "       simp_cmd_bench full nodes inputs [observability]\n"
               "       simp_cmd_bench order|reverse nodes inputs command words...\n"
               "       simp_cmd_bench wide|wide-or inputs command words...\n",
               stderr);
    return 2;
}
