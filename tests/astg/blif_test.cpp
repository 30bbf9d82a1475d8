// The circuit derived by token flow, read back by the network's BLIF reader
// and simulated (no ASTG code) against the reachability oracle: in every
// reachable state each next-state function gives the signal's value flipped
// where it is enabled, the don't-care output is 1 exactly on the codes never
// reached, and the latches start at the initial code. Then the exact text,
// the PLA, and the same circuit through _astg_flow.
#include "astg/com_astg.h"
#include "astg_nets.h"
#include "network/io/io.h"
#include "network/read_error.h"
#include "oracle.h"
#include "shell/shell.h"
#include "support.h"
#include "truth_eval.h"
#include "write_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::string blif_of(astg_t *stg, const char *latch_type = "as") {
    return ws::capture([&](FILE *out) { astg_to_blif(out, stg, latch_type); });
}

network_t *read_network(const std::string &text) {
    FILE *in = fmemopen((void *)text.data(), text.size(), "r");
    network_t *network = nullptr;
    error_init();
    read_register_filename("t.blif");
    int status = read_blif_network(in, &network);
    read_register_filename(nullptr);
    std::fclose(in);
    EXPECT_EQ(status, 1) << error_string() << text;
    return status == 1 ? network : nullptr;
}

std::vector<node_t *> inputs_of(network_t *network) {
    std::vector<node_t *> out;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        out.push_back((node_t *)item->data);
    return out;
}

// Checks the network against the oracle of the net it came from.
void check_circuit(network_t *network, const orc::oracle_result &want, const std::string &name) {
    SCOPED_TRACE(name);
    ASSERT_NE(network, nullptr);
    std::vector<node_t *> leaves = inputs_of(network);
    ASSERT_LE(leaves.size(), 16u);
    tt::evaluator eval(leaves);
    // Which leaf carries which signal: an input by its name; a latch output
    // by the real output that repeats it.
    std::map<std::string, int> leaf_of;
    std::map<node_t *, int> index;
    for (int i = 0; i < (int)leaves.size(); i++) {
        index[leaves[(size_t)i]] = i;
        if (want.bit.count(leaves[(size_t)i]->name))
            leaf_of[leaves[(size_t)i]->name] = i;
    }
    std::map<node_t *, latch_t *> latch_of_output;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *l = (latch_t *)item->data;
        latch_of_output[l->output] = l;
    }
    std::map<std::string, latch_t *> latch_of_signal;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        bool feeds_latch = false;
        for (auto &[out, l] : latch_of_output)
            feeds_latch = feeds_latch || l->input == po;
        if (feeds_latch)
            continue;
        ASSERT_TRUE(want.bit.count(po->name)) << "output " << po->name;
        tt::table f = eval.of(po);
        for (auto &[out, l] : latch_of_output)
            if (f == eval.variable(index[out])) {
                leaf_of[po->name] = index[out];
                latch_of_signal[po->name] = l;
            }
        ASSERT_TRUE(latch_of_signal.count(po->name)) << po->name << " repeats no latch";
    }
    ASSERT_EQ(leaf_of.size(), want.bit.size()) << "a signal without its leaf";
    ASSERT_EQ(latch_of_signal.size(), latch_of_output.size());

    auto minterm = [&](astg_scode code) {
        std::uint64_t m = 0;
        for (auto &[sig, b] : want.bit)
            if (code & b)
                m |= 1ull << leaf_of[sig];
        return m;
    };
    network_t *dc = network->dc_network;
    ASSERT_NE(dc, nullptr);
    std::vector<node_t *> dc_leaves;
    for (node_t *leaf : leaves) {
        node_t *d = network_find_node(dc, leaf->name);
        ASSERT_NE(d, nullptr) << leaf->name;
        dc_leaves.push_back(d);
    }
    tt::evaluator dc_eval(dc_leaves);
    for (auto &[sig, l] : latch_of_signal) {
        astg_scode b = want.bit.at(sig);
        EXPECT_EQ(l->initial_value, (want.phase & b) != 0 ? 1 : 0) << sig;
        tt::table next = eval.of(l->input);
        for (auto &[code, enabled] : want.enabled)
            EXPECT_EQ(next.get(minterm(code)), ((code ^ enabled) & b) != 0)
                << sig << " in state " << code;
        node_t *dc_out = network_find_node(dc, l->input->name);
        ASSERT_NE(dc_out, nullptr) << l->input->name;
        tt::table care = dc_eval.of(dc_out);
        for (astg_scode code = 0; code < ((astg_scode)1 << want.bit.size()); code++)
            EXPECT_EQ(care.get(minterm(code)), want.enabled.count(code) == 0)
                << sig << " don't care of " << code;
    }
}

const std::string kHead = ".model n\n.inputs a c\n.outputs b\n.graph\n";

struct net_case {
    const char *name;
    std::string text;
};

std::vector<net_case> synthesis_cases() {
    return {
        {"handshake", at::fixture("hs.g")},
        {"b starts high", kHead + "a+ b-\nb- a-\na- b+\nb+ a+\n.marking {<b+,a+>}\n"},
        {"choice", at::fixture("choice.g")},
        {"dummy join", at::fixture("forkjoin.g")},
        {"pipeline", an::pipeline(6)},
        {"fork join", an::fork_join(4)},
        {"chains", an::fork_join(3, 2)},
        // Twelve signals, every code of half of them reached.
        {"wide fork", an::fork_join(11)},
        {"latch name taken",
         ".model n\n.inputs b_ b_next\n.outputs b\n.graph\nb_+ b+\nb+ b_next+\nb_next+ b_-\n"
         "b_- b-\nb- b_next-\nb_next- b_+\n.marking {<b_next-,b_+>}\n"},
    };
}

TEST(AstgBlif, CircuitMatchesTheReachableStates) {
    for (const net_case &c : synthesis_cases()) {
        at::holder h(at::read(c.text));
        ASSERT_NE(h.stg, nullptr) << c.name;
        orc::oracle_result want = orc::oracle(h.stg);
        ASSERT_EQ(want.status, ASTG_OK) << c.name;
        ASSERT_EQ(astg_token_flow(h.stg, 0), ASTG_OK) << c.name;
        network_t *network = read_network(blif_of(h.stg));
        check_circuit(network, want, c.name);
        network_free(network);
    }
}

TEST(AstgBlif, NamesAndLists) {
    // Internal signals are outputs of the circuit; a dummy is in no list.
    at::holder g(at::read(".model g\n.inputs a\n.internal b\n.outputs c\n.dummy d\n.graph\n"
                          "a+ b+\nb+ a-\na- b-\nb- d\nd a+\nc+ c-\nc- c+\n"
                          ".marking {<d,a+> <c-,c+>}\n"));
    ASSERT_NE(g.stg, nullptr);
    ASSERT_EQ(astg_token_flow(g.stg, 0), ASTG_OK);
    std::string text = blif_of(g.stg, "re");
    EXPECT_EQ(text.substr(0, text.find(".names")),
              ".model g\n.inputs a\n.outputs b c\n"
              ".latch b_next b_ re NIL 0\n.latch c_next c_ re NIL 0\n");
    EXPECT_NE(text.find(".names a b_ c_ b_next\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".exdc\n.inputs a b_ c_\n.outputs b_next c_next\n.names a b_ c_ DC\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(".names DC b_next\n1 1\n.names DC c_next\n1 1\n.end\n"), std::string::npos);
    // Signals named b_, b_next and DC push the generated names on by a count.
    at::holder n(at::read(".model n\n.inputs b_ b_next DC\n.outputs b\n.graph\nb+ b-\nb- b+\n"
                          "b_+ b_-\nb_- b_+\nb_next+ b_next-\nb_next- b_next+\nDC+ DC-\nDC- DC+\n"
                          ".marking {<b-,b+> <b_-,b_+> <b_next-,b_next+> <DC-,DC+>}\n"));
    ASSERT_NE(n.stg, nullptr);
    ASSERT_EQ(astg_token_flow(n.stg, 0), ASTG_OK);
    text = blif_of(n.stg);
    EXPECT_NE(text.find(".latch b_next1 b_1 as NIL 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".names b_ b_next DC b_1 b_next1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".names b_ b_next DC b_1 DC1\n"), std::string::npos) << text;
}

TEST(AstgBlif, ExactTextAndPla) {
    at::holder h(at::read(at::fixture("hs.g")));
    ASSERT_NE(h.stg, nullptr);
    std::string names = at::write(h.stg);
    ASSERT_EQ(astg_token_flow(h.stg, 0), ASTG_OK);
    // Rows come in the state table's order; each holds the state's code.
    std::vector<std::string> rows;
    astg_generator_t gen;
    astg_state_t *state;
    astg_foreach_state(h.stg, gen, state) {
        astg_scode code = astg_state_code(state);
        std::string row;
        for (astg_signal_t *s = h.stg->signals; s != nullptr; s = s->next)
            row += astg_sig_level(s, code) ? '1' : '0';
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 4u);
    std::string next_rows, dc_rows;
    for (const std::string &r : rows) {
        // b flips where enabled: 10 -> b rises, 11 -> b stays high.
        if (r == "10" || r == "11")
            next_rows += r + " 1\n";
        dc_rows += r + " 0\n";
    }
    EXPECT_EQ(blif_of(h.stg), ".model hs\n.inputs a\n.outputs b\n.latch b_next b_ as NIL 0\n"
                              ".names a b_ b_next\n" +
                                  next_rows +
                                  ".names b_ b\n1 1\n.exdc\n.inputs a b_\n.outputs b_next\n"
                                  ".names a b_ DC\n" +
                                  dc_rows + ".names DC b_next\n1 1\n.end\n");
    // The PLA lists b (bit 0) before a (bit 1).
    std::string pla_rows;
    for (const std::string &r : rows) {
        std::string swapped = {r[1], r[0]};
        char next = (r == "10" || r == "11") ? '1' : '0';
        pla_rows += swapped + " " + next + "\n";
    }
    std::string pla = ws::capture([&](FILE *out) { EXPECT_EQ(astg_to_pla(h.stg, out), 0); });
    EXPECT_EQ(pla, "# hs\n.i 2\n.o 1\n.ilb b a\n.ob b_out\n.type fr\n" + pla_rows + ".e\n");

    at::holder bad(at::read(kHead + "a+ a-\na- b+\nb+ b-\nb- a+\n.marking {<b-,a+>}\n"));
    EXPECT_EQ(ws::capture([&](FILE *out) { EXPECT_EQ(astg_to_pla(bad.stg, out), 1); }), "");
}

TEST(AstgBlif, EdgeCasesOfTheText) {
    // Only inputs: a warning and no text.
    at::holder in(at::read(".model i\n.inputs a\n.outputs\n.graph\na+ a-\na- a+\n"
                           ".marking {<a-,a+>}\n"));
    ASSERT_NE(in.stg, nullptr);
    ASSERT_EQ(astg_token_flow(in.stg, 0), ASTG_OK);
    std::string text;
    EXPECT_EQ(at::printed([&] { text = blif_of(in.stg); }),
              "warning: no noninput signals; no network generated.\n");
    EXPECT_EQ(text, "");
    // An output that never rises keeps a next-state function with no rows.
    at::holder still(at::read(".model s\n.inputs a\n.outputs b\n.graph\na+ a-\na- a+\n"
                              "p b+\nb+ p\n.marking {<a-,a+>}\n"));
    ASSERT_NE(still.stg, nullptr);
    astg_token_flow(still.stg, 0);
    text = blif_of(still.stg);
    EXPECT_NE(text.find(".names a b_ b_next\n.names b_ b\n"), std::string::npos) << text;
    // Names taken by signals move on by a count.
    char *name = astg_unique_name(still.stg, "a", "");
    EXPECT_STREQ(name, "a1");
    FREE(name);
}

// _astg_flow through its handler: the text read back becomes the current
// network (the ASTG goes with it); -o - writes the text and keeps the
// network.
TEST(AstgBlif, ThroughTheCommand) {
    for (const net_case &c : synthesis_cases()) {
        SCOPED_TRACE(c.name);
        astg_t *stg = at::read(c.text);
        ASSERT_NE(stg, nullptr);
        orc::oracle_result want = orc::oracle(stg);
        network_t *network = nullptr;
        astg_set_current(&network, stg, 1);
        network_t *before = network;
        std::vector<std::string> words = {"_astg_flow", "-q", "-o", "-"};
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        int status = 1;
        std::string text =
            at::printed([&] { status = com__astg_flow(&network, (int)argv.size(), argv.data()); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(network, before);
        EXPECT_EQ(network_astg(network), stg);
        network_t *written = read_network(text);
        check_circuit(written, want, c.name);
        network_free(written);

        argv.resize(2);
        EXPECT_EQ(at::printed([&] { status = com__astg_flow(&network, 2, argv.data()); }), "");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(network_astg(network), stg);
        EXPECT_EQ(network->dc_network != nullptr, true);
        check_circuit(network, want, c.name);
        network_free(network);
    }
}

} // namespace
