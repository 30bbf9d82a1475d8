// What the mapping benchmarks share: a library of 30 gates in NAND forms
// (with the mapper's inverter pairs on request) and random networks of
// AND, OR, XOR and complex gates over recent signals.
#pragma once

#include "mapping/genlib.h"
#include "mapping/library.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace mn {

// Genlib text: each GATE line gives a name, an area and a function, and its PIN line gives phase,
// input load, maximum load, then block delay and delay per unit of load for rise and for fall.
// "PIN *" applies to all the gate's inputs. At a load of 4, inv1 takes 1.0 + 4 * 0.2 = 1.8 and
// inv4 takes 0.8 + 4 * 0.05 = 1.0, but inv4 has area 3 and presents a load of 4 to its own driver.
inline const char *const kLibrary = R"(GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
GATE inv1 1 O=!a;
PIN * INV 1 999 1.0 0.2 1.0 0.2
GATE inv2 2 O=!a;
PIN * INV 2 999 0.9 0.1 0.9 0.1
GATE inv4 3 O=!a;
PIN * INV 4 999 0.8 0.05 0.8 0.05
GATE buf1 2 O=a;
PIN * NONINV 1 999 1.6 0.2 1.6 0.2
GATE buf2 3 O=a;
PIN * NONINV 2 999 1.4 0.1 1.4 0.1
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
GATE nand3 3 O=!(a*b*c);
PIN * INV 1 999 1.3 0.4 1.3 0.4
GATE nand4 4 O=!(a*b*c*d);
PIN * INV 1 999 1.6 0.5 1.6 0.5
GATE nor2 2 O=!(a+b);
PIN * INV 1 999 1.4 0.5 1.4 0.5
GATE nor3 3 O=!(a+b+c);
PIN * INV 1 999 1.9 0.6 1.9 0.6
GATE nor4 4 O=!(a+b+c+d);
PIN * INV 1 999 2.4 0.7 2.4 0.7
GATE and2 3 O=a*b;
PIN * NONINV 1 999 1.9 0.3 1.9 0.3
GATE and3 4 O=a*b*c;
PIN * NONINV 1 999 2.2 0.3 2.2 0.3
GATE and4 5 O=a*b*c*d;
PIN * NONINV 1 999 2.5 0.3 2.5 0.3
GATE or2 3 O=a+b;
PIN * NONINV 1 999 2.1 0.3 2.1 0.3
GATE or3 4 O=a+b+c;
PIN * NONINV 1 999 2.5 0.3 2.5 0.3
GATE or4 5 O=a+b+c+d;
PIN * NONINV 1 999 2.9 0.3 2.9 0.3
GATE aoi21 3 O=!(a*b+c);
PIN * INV 1 999 1.6 0.4 1.6 0.4
GATE aoi22 4 O=!(a*b+c*d);
PIN * INV 1 999 1.8 0.4 1.8 0.4
GATE oai21 3 O=!((a+b)*c);
PIN * INV 1 999 1.6 0.4 1.6 0.4
GATE oai22 4 O=!((a+b)*(c+d));
PIN * INV 1 999 1.8 0.4 1.8 0.4
GATE ao21 4 O=a*b+c;
PIN * NONINV 1 999 2.2 0.3 2.2 0.3
GATE oa21 4 O=(a+b)*c;
PIN * NONINV 1 999 2.2 0.3 2.2 0.3
GATE aoi211 4 O=!(a*b+c+d);
PIN * INV 1 999 2.0 0.5 2.0 0.5
GATE oai211 4 O=!((a+b)*c*d);
PIN * INV 1 999 2.0 0.5 2.0 0.5
GATE xor2 5 O=a*!b+!a*b;
PIN * UNKNOWN 2 999 2.5 0.4 2.5 0.4
GATE xnor2 5 O=a*b+!a*!b;
PIN * UNKNOWN 2 999 2.5 0.4 2.5 0.4
GATE mux21 5 O=a*s+b*!s;
PIN * UNKNOWN 1 999 2.4 0.4 2.4 0.4
)";

// Works in two passes held in memory: the genlib parser writes the gates out as BLIF text, and
// lib_read_blif builds the library from that text. The result is also installed as the current
// library. A failure in either pass ends the process, so a caller never sees a null return.
inline library_t *read_library(int add_inverters) {
    // fmemopen takes a writable pointer, so the constant is copied first; the copy has to outlive
    // the stream.
    std::string text = kLibrary;
    FILE *in = fmemopen(text.data(), text.size(), "r");
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    int status = genlib_parse_stream(in, "bench.genlib", out, 0);
    // open_memstream brings buffer and size up to date only on a flush or close, so this close
    // must come before they are read below.
    std::fclose(out);
    std::fclose(in);
    if (!status) {
        std::fprintf(stderr, "library: %s", error_string());
        std::exit(1);
    }
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    FILE *forms = fmemopen(buffer, size, "r");
    library_t *library = nullptr;
    error_init();
    if (!lib_read_blif(forms, "bench.blif", add_inverters, 1, &library)) {
        std::fprintf(stderr, "library: %s", error_string());
        std::exit(1);
    }
    std::fclose(forms);
    // The memory stream's buffer belongs to the caller. It is freed only now because the forms
    // stream was reading from it in place.
    std::free(buffer);
    lib_set_library(library);
    return library;
}

// Random gates over recent signals (so that depth grows with the size but
// stays far below it), each an AND, OR, XOR or complex sum of products of
// 2 to 4 fanins; the last signals and a sample of the others drive outputs.
inline network_t *generate(int gates, unsigned seed) {
    // All choices come from this one generator, so the same gates and seed repeat the same
    // network; adding or moving a draw changes everything after it.
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    network_set_name(net, "bench");
    std::vector<node_t *> pool;
    int inputs = 32;
    for (int i = 0; i < inputs; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(("i" + std::to_string(i)).c_str());
        network_add_primary_input(net, pi);
        pool.push_back(pi);
    }
    std::vector<node_t *> internal;
    for (int k = 0; k < gates; k++) {
        int nin = 2 + (int)(rng() % 3);
        std::vector<node_t *> fanins;
        while ((int)fanins.size() < nin) {
            // Picks among the newest 64 signals. The window starts at the 32 inputs and reaches 64
            // after 32 gates; an offset of 0 is the newest signal.
            int window = std::min((int)pool.size(), 64);
            node_t *f = pool[pool.size() - 1 - rng() % window];
            bool dup = false;
            for (node_t *g : fanins)
                dup |= g == f;
            if (!dup)
                fanins.push_back(f);
        }
        node_t *node = node_literal(fanins[0], (int)(rng() % 2));
        // Folds the literals from left to right, so three fanins give (l0 op l1) op l2 with a
        // fresh operator at each step. Two of the four cases are AND, making it as likely as OR
        // and XOR together.
        for (int i = 1; i < nin; i++) {
            node_t *lit = node_literal(fanins[i], (int)(rng() % 2));
            node_t *next;
            switch (rng() % 4) {
            case 0:
            case 1:
                next = node_and(node, lit);
                break;
            case 2:
                next = node_or(node, lit);
                break;
            default:
                next = node_xor(node, lit);
                break;
            }
            // The operator returned a separate node, so both operands are released here; only the
            // last result goes into the network.
            node_free(node);
            node_free(lit);
            node = next;
        }
        network_add_node(net, node);
        pool.push_back(node);
        internal.push_back(node);
    }
    // A node with no reader always gets an output, and the random draw is made only for nodes that
    // have one, about 1 in 50 of them.
    for (node_t *node : internal)
        if (node_num_fanout(node) == 0 || rng() % 50 == 0)
            network_add_primary_output(net, node);
    return net;
}

} // namespace mn
