/*
 * Builds, measures and compares small networks for the speed-up tests. The arrival calculator
 * walks back from the primary outputs, reads each fanin's phase from the cover and adds a pin
 * delay the caller supplies, so its figures can be set beside those held as delay parameters on
 * the nodes. Functions are compared either as truth tables over chosen leaves or, for whole
 * networks, through the BDD verifier.
 */
#include "speed_support.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace sp_test {

library_t *library_with_second_nor() {
    std::ifstream in(std::string(MAPPING_DATA) + "/map/lib15.genlib");
    EXPECT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    return ms::library_text(text.str() + "GATE nor2s 1.5 O=!(a+b);\n"
                                         "PIN * INV 2 999 0.8 0.1 0.9 0.15\n");
}

speed_param defaults(int model) {
    speed_param sp;
    sp.interactive = 0;
    speed_parse_options(&sp, 0, nullptr);
    sp.model = model;
    return sp;
}

// Literal value 2 marks the positive phase and 1 the negative one. A cover with 2 in one cube and
// 1 in another at position i gives BINATE; one with neither gives PHASE_UNKNOWN, which adds
// nothing to an arrival below.
input_phase_t phase_of(node_t *node, int i) {
    bool pos = false, neg = false;
    for (int k = 0; k < node->F->count; k++) {
        int v = tt::literal(node->F, k, i);
        pos |= v == 2;
        neg |= v == 1;
    }
    return pos && neg ? BINATE : pos ? POS_UNATE : neg ? NEG_UNATE : PHASE_UNKNOWN;
}

delay_time_t stored(node_t *node) {
    return {delay_get_parameter(node, DELAY_ARRIVAL_RISE),
            delay_get_parameter(node, DELAY_ARRIVAL_FALL)};
}

std::map<node_t *, delay_time_t> expected_arrivals(network_t *network, const pin_delay_fn &pin) {
    std::map<node_t *, delay_time_t> at;
    // Recursion memoised in at, so a node shared by several paths is computed once.
    std::function<delay_time_t(node_t *)> of = [&](node_t *n) -> delay_time_t {
        auto found = at.find(n);
        if (found != at.end())
            return found->second;
        delay_time_t t;
        if (n->type == PRIMARY_INPUT) {
            delay_time_t p = pin(n, 0);
            t = {std::max(0.0, delay_get_parameter(n, DELAY_ARRIVAL_RISE)) + p.rise,
                 std::max(0.0, delay_get_parameter(n, DELAY_ARRIVAL_FALL)) + p.fall};
        } else if (n->type == PRIMARY_OUTPUT) {
            // A node without literals is a constant and is ready at 0; the branch below would
            // leave it at the -10000 floor.
            t = of(n->fanin[0]);
        } else if (node_num_literal(n) == 0) {
            t = {0.0, 0.0};
        } else {
            t = {-10000.0, -10000.0};
            for (int i = 0; i < n->nin; i++) {
                delay_time_t a = of(n->fanin[i]);
                delay_time_t p = pin(n, i);
                input_phase_t ph = phase_of(n, i);
                if (ph == POS_UNATE || ph == BINATE) {
                    double r = ph == BINATE ? std::max(a.rise, a.fall) : a.rise;
                    double f = ph == BINATE ? std::max(a.rise, a.fall) : a.fall;
                    t.rise = std::max(t.rise, r + p.rise);
                    t.fall = std::max(t.fall, f + p.fall);
                }
                if (ph == NEG_UNATE) {
                    // A falling input makes the output rise, so the edges cross: arrival rise 3,
                    // fall 1 with pin delays of 1 gives rise 2, fall 4.
                    t.rise = std::max(t.rise, a.fall + p.rise);
                    t.fall = std::max(t.fall, a.rise + p.fall);
                }
            }
        }
        at[n] = t;
        return t;
    };
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        of((node_t *)item->data);
    return at;
}

tt::table function_of(node_t *node, const std::vector<node_t *> &leaves) {
    tt::evaluator e(leaves);
    return e.of(node);
}

std::vector<node_t *> inputs(network_t *network) {
    std::vector<node_t *> out;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        out.push_back((node_t *)item->data);
    return out;
}

network_t *buffer_chain(int depth) {
    network_t *net = network_alloc();
    node_t *prev = nb::input(net, "a");
    for (int i = 1; i <= depth; i++)
        prev = nb::gate(net, ("n" + std::to_string(i)).c_str(), {prev}, {"1"});
    nb::output(net, prev, "f");
    return net;
}

std::string blif_of(network_t *network) {
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    write_blif_network(stream, network, 0, 0);
    // The stream has to be closed before text and size are read, since open_memstream settles both
    // on a flush or close.
    std::fclose(stream);
    std::string out(text, size);
    std::free(text);
    return out;
}

testing::AssertionResult same_function(network_t *a, network_t *b) {
    // Starts the error text afresh, because error_string below is reported as this comparison's
    // message.
    error_init();
    if (ntbdd_verify_network(a, b, 0, 1))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << error_string();
}

} // namespace sp_test
