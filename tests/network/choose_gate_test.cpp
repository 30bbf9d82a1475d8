// The smallest gate of a function, and the constants that a read of a
// mapped network binds to it.
#include "blif_support.h"
#include "gate_lib.h"

#include "mapping/library.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

namespace {

// Gives a printable name even when no gate matches, so rows that expect no gate can be compared as
// strings like the others.
const char *chosen(library_t *library, const char *text) {
    lib_gate_t *gate = lib_choose_smallest_gate(library, text);
    return gate != nullptr ? gate->name : "(none)";
}

TEST(ChooseSmallestGate, ByFunctionAndArea) {
    lib_set_eqn_reader(read_eqn_string);
    gl::installed sample;
    library_t *library = sample.library();
    struct row {
        const char *text, *gate;
    };
    // Matching goes by function and not by form: "b a" is an AND written without an operator, and
    // !(!a*!b) equals a+b. A text that does not parse gives no gate, just as an unmatched function
    // does.
    const row rows[] = {
        {"f=0;", "zero"},       {"f=1;", "one"},        {"f=!a;", "inv"},
        {"f=a;", "buf"},        {"f=a*b;", "and2"},     {"f=b a;", "and2"},
        {"f=a+b;", "or2"},      {"f=!(!a*!b);", "or2"}, {"f=a*!b;", "(none)"},
        {"f=a*b*c;", "(none)"}, {"f = a +;", "(none)"},
    };
    for (const row &r : rows)
        EXPECT_STREQ(chosen(library, r.text), r.gate) << r.text;
    // A second, smaller inverter wins; one of equal area does not.
    lib_gate_t *inv = lib_get_gate(library, "inv");
    // The struct copy shares inv's network and class. The name is given its own string and the
    // delay data is cleared, so those two are not shared with inv.
    lib_gate_t *small = ALLOC(lib_gate_t, 1);
    *small = *inv;
    small->network = inv->network; // the class owns it
    small->delay_info = nullptr;
    small->name = util_strsav("small_inv");
    small->area = 0.5;
    // The new gate goes on both the library's list and its class's list, behind inv.
    lsNewEnd(library->gates, small);
    lsNewEnd(inv->class_p->gates, small);
    EXPECT_STREQ(chosen(library, "f=!a;"), "small_inv");
    // At equal area the gate listed earlier is kept.
    small->area = inv->area;
    EXPECT_STREQ(chosen(library, "f=!a;"), "inv");
    EXPECT_EQ(lib_choose_smallest_gate(nullptr, "f=0;"), nullptr);
}

TEST(ChooseSmallestGate, ErrorBufferKeepsEarlierText) {
    lib_set_eqn_reader(read_eqn_string);
    gl::installed sample;
    error_init();
    error_append("earlier\n");
    // The parser's message is added after the text already in the buffer, and a bad equation gives
    // null.
    EXPECT_EQ(lib_choose_smallest_gate(sample.library(), "f = ?;"), nullptr);
    EXPECT_STREQ(error_string(), "earlier\nbad character\n");
}

TEST(ChooseSmallestGate, UndrivenNodeOfAMappedNetwork) {
    gl::installed sample;
    // u is read by the and2 gate but nothing drives it, so the reader takes it as zero and binds
    // the library's constant gate to it.
    bs::read_result r = bs::read_blif(".model m\n.inputs a\n.outputs f\n.gate and2 a=a b=u O=f\n"
                                      ".end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    node_t *u = network_find_node(r.network, "u");
    ASSERT_NE(u, nullptr);
    ASSERT_NE(lib_gate_of(u), nullptr);
    EXPECT_STREQ(lib_gate_of(u)->name, "zero");
    EXPECT_EQ(r.errors, "Warning: network `m', node \"u\" is not driven (zero assumed)\n");
}

TEST(ChooseSmallestGate, MappedNetworkWithoutAConstantGate) {
    // This library has no constant gates, so the same text now fails: the warning still comes,
    // directly followed by the mapping error.
    gl::installed sample(false);
    bs::read_result r = bs::read_blif(".model m\n.inputs a\n.outputs f\n.gate and2 a=a b=u O=f\n"
                                      ".end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.errors.find("is not driven (zero assumed)\nUnable to map constant 0 node\n"),
              std::string::npos)
        << r.errors;
}

} // namespace
