// The 30-latch machines of the verification benchmarks: three 10-bit
// counters with enables (carry chains, or wide carry gates), a 30-bit LFSR
// with a data input, and a shift register with non-linear feedback.
#pragma once

#include "net_rows.h"

#include "network/latch.h"

#include <string>
#include <vector>

namespace sn {

struct builder {
    network_t *net = network_alloc();
    int count = 0;
    node_t *gate(const std::vector<node_t *> &fanins, const std::vector<std::string> &rows) {
        node_t *node = nb::rows_node(("g" + std::to_string(count++)).c_str(), fanins, rows);
        network_add_node(net, node);
        return node;
    }
    node_t *and2(node_t *a, node_t *b) { return gate({a, b}, {"11"}); }
    node_t *xor2(node_t *a, node_t *b) { return gate({a, b}, {"10", "01"}); }
    node_t *and_all(const std::vector<node_t *> &in) {
        return gate(in, {std::string(in.size(), '1')});
    }
    void latch(node_t *q, node_t *next, const std::string &d, int init) {
        node_t *po = nb::output(net, next, d.c_str());
        latch_t *l;
        network_create_latch(net, &l, po, q);
        l->initial_value = init;
    }
};

// Counter k counts when e_k is 1; its carry-out is an output. With wide
// carries every bit reads one AND of the enable and all lower bits.
inline network_t *counters(bool wide) {
    builder b;
    std::vector<node_t *> enables;
    for (int k = 0; k < 3; k++)
        enables.push_back(nb::input(b.net, ("e" + std::to_string(k)).c_str()));
    for (int k = 0; k < 3; k++) {
        std::vector<node_t *> bits;
        for (int i = 0; i < 10; i++)
            bits.push_back(
                nb::input(b.net, ("c" + std::to_string(k) + "_" + std::to_string(i)).c_str()));
        node_t *carry = enables[k];
        for (int i = 0; i < 10; i++) {
            node_t *c = carry;
            if (wide) {
                std::vector<node_t *> in{enables[k]};
                in.insert(in.end(), bits.begin(), bits.begin() + i);
                c = i == 0 ? enables[k] : b.and_all(in);
            }
            b.latch(bits[i], b.xor2(bits[i], c), "d" + std::to_string(k) + "_" + std::to_string(i),
                    0);
            carry = b.and2(carry, bits[i]);
        }
        nb::output(b.net, carry, ("carry" + std::to_string(k)).c_str());
    }
    return b.net;
}

// x^30 + x^6 + x^4 + x + 1 with the data input mixed into the feedback.
inline network_t *lfsr() {
    builder b;
    node_t *din = nb::input(b.net, "din");
    std::vector<node_t *> s;
    for (int i = 0; i < 30; i++)
        s.push_back(nb::input(b.net, ("s" + std::to_string(i)).c_str()));
    node_t *fb = b.gate({s[29], s[5], s[3], s[0], din},
                        {"10000", "01000", "00100", "00010", "00001", "11100", "11010", "11001",
                         "10110", "10101", "10011", "01110", "01101", "01011", "00111", "11111"});
    b.latch(s[0], fb, "d0", 1);
    for (int i = 1; i < 30; i++)
        b.latch(s[i], b.gate({s[i - 1]}, {"1"}), "d" + std::to_string(i), 0);
    nb::output(b.net, b.gate({s[29]}, {"1"}), "out");
    return b.net;
}

// A shift register whose first stage takes the input XOR (s29 AND s14).
inline network_t *shift_feedback() {
    builder b;
    node_t *in = nb::input(b.net, "in");
    std::vector<node_t *> s;
    for (int i = 0; i < 30; i++)
        s.push_back(nb::input(b.net, ("r" + std::to_string(i)).c_str()));
    b.latch(s[0], b.xor2(in, b.and2(s[29], s[14])), "d0", 0);
    for (int i = 1; i < 30; i++)
        b.latch(s[i], b.gate({s[i - 1]}, {"1"}), "d" + std::to_string(i), i % 2);
    nb::output(b.net, b.gate({s[29], s[0]}, {"10", "01"}), "out");
    return b.net;
}

} // namespace sn
