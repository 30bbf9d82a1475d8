// Libraries built from genlib text: gates, classes, duals, the "**wire**"
// gate, clock data, ranks of lib_choose_gate and the read errors.
#include "genlib_support.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/prim.h"

#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// What one library read left behind. The test that receives it owns the library and passes it to
// lib_free, after a failed read as well.
struct built {
    int status = 0;
    library_t *library = nullptr;
    std::string errors;
};

built read_text(const std::string &blif, int nand = 0, int add_inverters = 0) {
    // Both readers are set on each call, so a test does not depend on another having run before
    // it.
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    FILE *in = fmemopen((void *)blif.data(), blif.size(), "r");
    // Empties the error buffer, so that the messages copied below come from this read alone.
    error_init();
    built b;
    b.status = lib_read_blif(in, "t.blif", add_inverters, nand, &b.library);
    b.errors = error_string();
    std::fclose(in);
    return b;
}

built read_genlib(const std::string &genlib, int nand = 0, int add_inverters = 0) {
    // The parser's flag is the opposite of the reader's: nand = 1 asks for use_nor = 0. The two
    // must agree, because the library reader rejects a gate that is not in the form it was told to
    // expect.
    gs::parse_result forms = gs::parse(genlib, nand ? 0 : 1);
    // A non-fatal check, since gtest's ASSERT macros can only return from a function without a
    // result.
    EXPECT_EQ(forms.status, 1) << forms.errors;
    return read_text(forms.out, nand, add_inverters);
}

// Returns a whole data file as text. The environment variable DATA must be set to the directory
// that holds the fixtures.
std::string fixture(const char *name) {
    std::ifstream in(std::string(std::getenv("DATA")) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a dump writes on the shell's output stream.
template <typename F> std::string shell_output(F dump) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    FILE *saved = com_out_stream();
    com_set_out_stream(out);
    dump();
    // The former stream goes back before the temporary one is closed, so the shell is not left
    // with a closed stream. The close then completes text and size for the copy below.
    com_set_out_stream(saved);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// The pattern graph that lists the gate.
prim_t *pattern_of_gate(library_t *library, lib_gate_t *gate) {
    // Compares gate pointers, not names, and stops at the first hit. For a gate with several forms
    // this gives one of its patterns, and a gate that no pattern lists gives null.
    for (ls_item *item = library->patterns->first; item != nullptr; item = item->next) {
        prim_t *prim = (prim_t *)item->data;
        for (ls_item *g = prim->gates->first; g != nullptr; g = g->next)
            if (g->data == gate)
                return prim;
    }
    return nullptr;
}

// Walks the chain of nodes to get the size of a pattern, which shows whether inverter pairs were
// put in.
int pattern_nodes(prim_t *prim) {
    int n = 0;
    for (prim_node_t *p = prim->nodes; p != nullptr; p = p->next)
        n++;
    return n;
}

// The inverters stand in the order of areas 3, 1, 2, so a lookup that took the first one listed
// instead of the smallest would be caught. Text order matters elsewhere too: the gate list follows
// it, and the inverter class is expected to bear the name of inv3, its first gate.
const char *kSmall = R"(GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
GATE inv3 3 O=!a;
PIN * INV 1 999 1 .2 1 .2
GATE inv1 1 O=!a;
PIN * INV 1 999 1 .2 1 .2
GATE inv2 2 O=!a;
PIN * INV 1 999 1 .2 1 .2
GATE buf 2 O=a;
PIN * NONINV 1 999 1 .2 1 .2
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1 .2 1 .2
GATE nor2 2 O=!(a+b);
PIN * INV 1 999 1 .2 1 .2
GATE and2 3 O=a*b;
PIN * NONINV 1 999 1 .2 1 .2
GATE or2 3 O=a+b;
PIN * NONINV 1 999 1 .2 1 .2
GATE and4 4 O=a*b*c*d;
PIN * NONINV 1 999 1 .2 1 .2
LATCH dff 6 Q=D;
PIN D NONINV 1 999 1 .2 1 .2
SEQ Q ANY RISING_EDGE
CONTROL "{clk}" 1 999 .5 .2 1 .2
CONSTRAINT D 0.2 0.3
)";

// Joins the names in library order with a blank after each, the last included, so the expected
// strings end in a blank.
std::string gate_names(library_t *library) {
    std::string names;
    for (ls_item *item = library->gates->first; item != nullptr; item = item->next)
        names += std::string(((lib_gate_t *)item->data)->name) + " ";
    return names;
}

TEST(LibraryRead, GatesClassesPatternsAndQueries) {
    built b = read_genlib(kSmall);
    ASSERT_EQ(b.status, 1) << b.errors;
    library_t *lib = b.library;
    // The text has no wire gate; the read itself adds it, after the gates of the text.
    EXPECT_EQ(gate_names(lib),
              "zero one inv3 inv1 inv2 buf nand2 nor2 and2 or2 and4 dff **wire** ");
    // lib_default_inverter takes no argument and works on the current library, so this one has to
    // be made current first.
    lib_set_library(lib);

    // Inverters of areas 3, 1, 2: the smallest, and the second as default.
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib, "f=!a;")), "inv1");
    // The last argument is a rank by area, counted from 0: inv1 with area 1 has rank 0 and inv2
    // with area 2 has rank 1. Rank 2 gives null, although the class holds three gates.
    EXPECT_STREQ(lib_gate_name(lib_choose_gate(lib, "f=!a;", 1)), "inv2");
    EXPECT_EQ(lib_choose_gate(lib, "f=!a;", 2), nullptr);
    EXPECT_STREQ(lib_gate_name(lib_default_inverter()), "inv2");
    lib_class_t *inverters = lib_gate_class(lib_get_gate(lib, "inv1"));
    EXPECT_EQ(lib_gate_class(lib_get_gate(lib, "inv3")), inverters);
    EXPECT_EQ(lsLength(inverters->gates), 3);
    // The dual of f(a) is !f(!a). For an inverter that is !(!(!a)) = !a, so the class is its own
    // dual.
    EXPECT_EQ(lib_class_dual(inverters), inverters);

    // Other functions, pins of another name, constants.
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib, "f=!(a*b);")), "nand2");
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib, "f=!(x+y);")), "nor2");
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib, "f=a*b*c*d;")), "and4");
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib, "f=0;")), "zero");
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib, "f=1;")), "one");
    // Two ways to get null: no gate of the library computes a*!b, and the next text is not a valid
    // equation.
    EXPECT_EQ(lib_choose_smallest_gate(lib, "f=a*!b;"), nullptr);
    EXPECT_EQ(lib_choose_smallest_gate(lib, "f=(;"), nullptr);
    // The buffer's class, not the wire's.
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib, "f=a;")), "buf");

    // Duals: AND and OR, NAND and NOR, the constants.
    auto cls = [&](const char *g) { return lib_gate_class(lib_get_gate(lib, g)); };
    // Inverting the inputs and the output of a*b gives !(!a*!b) = a+b, so the two classes must
    // point at each other.
    EXPECT_EQ(lib_class_dual(cls("and2")), cls("or2"));
    EXPECT_EQ(lib_class_dual(cls("or2")), cls("and2"));
    EXPECT_EQ(lib_class_dual(cls("nand2")), cls("nor2"));
    EXPECT_EQ(lib_class_dual(cls("zero")), cls("one"));
    // The dual would be a four-input OR, which this library does not have.
    EXPECT_EQ(lib_class_dual(cls("and4")), nullptr);
    EXPECT_STREQ(lib_class_name(cls("inv2")), "inv3");

    // Two forms of and4, one gate; every pattern lists it.
    lib_gate_t *and4 = lib_get_gate(lib, "and4");
    array_t *patterns = lib_class_patterns(cls("and4"));
    EXPECT_EQ(array_n(patterns), 2);
    for (int i = 0; i < array_n(patterns); i++) {
        prim_t *prim = array_fetch(prim_t *, patterns, i);
        EXPECT_EQ(lsLength(prim->gates), 1);
        EXPECT_EQ(prim->gates->first->data, and4);
    }
    // The second call hands out the same array, so a caller must not free it.
    EXPECT_EQ(lib_class_patterns(cls("and4")), patterns); // cached

    // Pin records, and the latch with its clock.
    EXPECT_EQ(lib_gate_num_in(and4), 4);
    // The single "PIN *" line has to supply a record for each input; index 3 is the last of the
    // four.
    ASSERT_NE(and4->delay_info[3], nullptr);
    EXPECT_DOUBLE_EQ(and4->delay_info[3]->load, 1.0);
    lib_gate_t *dff = lib_get_gate(lib, "dff");
    EXPECT_EQ(dff->latch_type, RISING_EDGE);
    // The text gives the clock as "{clk}", and the pin name comes back without the braces.
    EXPECT_STREQ(lib_gate_pin_name(dff, 0, 2), "clk");
    ASSERT_NE(dff->clock_delay, nullptr);
    // These are the third and fourth numbers of the CONTROL line, .5 and .2, for the rising edge.
    EXPECT_DOUBLE_EQ(dff->clock_delay->block.rise, 0.5);
    EXPECT_DOUBLE_EQ(dff->clock_delay->drive.rise, 0.2);
    ASSERT_NE(dff->latch_time_info, nullptr);
    ASSERT_NE(dff->latch_time_info[0], nullptr);
    EXPECT_DOUBLE_EQ(dff->latch_time_info[0]->rise, 0.2);
    EXPECT_DOUBLE_EQ(dff->latch_time_info[0]->fall, 0.3);
    // The equation f=a gave buf above; asking for a rising-edge type gives the latch instead.
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_by_type(lib, "f=a;", RISING_EDGE)), "dff");

    lib_free(lib);
    // Freeing the current library also clears the current pointer, so it does not go on pointing
    // at freed memory.
    EXPECT_EQ(lib_get_library(), nullptr);
}

TEST(LibraryRead, WireOnceAndAppend) {
    built b = read_genlib("GATE inv 1 O=!a;\nPIN * INV 1 999 1 .2 1 .2\n");
    ASSERT_EQ(b.status, 1) << b.errors;
    gs::parse_result more = gs::parse("GATE inv 1 O=!a;\nPIN * INV 1 999 1 .2 1 .2\n"
                                      "GATE nor2 2 O=!(a+b);\nPIN * INV 1 999 1 .2 1 .2\n");
    FILE *in = fmemopen((void *)more.out.data(), more.out.size(), "r");
    // The library passed in already exists, so the read adds to it instead of making a new one.
    // Neither the repeated inv nor the wire gate may appear twice.
    ASSERT_EQ(lib_read_blif(in, "u.blif", 0, 0, &b.library), 1);
    std::fclose(in);
    EXPECT_EQ(gate_names(b.library), "inv **wire** nor2 ");
    // One class for each function: the inverter, the wire and the NOR.
    EXPECT_EQ(lsLength(b.library->classes), 3);
    // One inverter: the smallest and the second are the same.
    lib_set_library(b.library);
    EXPECT_STREQ(lib_gate_name(lib_default_inverter()), "inv");
    EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(b.library, "f=!a;")), "inv");
    lib_free(b.library);
}

// Buffers appended to a library join the "**wire**" pattern it already has;
// the lookup by function skips the wire gate, not the pattern, so they are
// found as when their library is read alone.
TEST(LibraryRead, AppendedBuffersFindTheirClass) {
    // buf2 has the larger area but the smaller fanout delay, .1 against .2, so finding buf1 first
    // shows that rank goes by area and not by speed.
    const std::string buffers = "GATE buf1 1 O=a;\nPIN * NONINV 1 999 1 .2 1 .2\n"
                                "GATE buf2 2 O=a;\nPIN * NONINV 1 999 1 .1 1 .1\n";
    built alone = read_genlib(buffers);
    built base = read_genlib("GATE inv 1 O=!a;\nPIN * INV 1 999 1 .2 1 .2\n");
    gs::parse_result more = gs::parse(buffers, 1);
    FILE *in = fmemopen((void *)more.out.data(), more.out.size(), "r");
    ASSERT_EQ(lib_read_blif(in, "u.blif", 0, 0, &base.library), 1);
    std::fclose(in);
    // Both ways of building the library must give the same answers.
    for (library_t *library : {alone.library, base.library}) {
        EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(library, "f=a;")), "buf1");
        EXPECT_STREQ(lib_gate_name(lib_choose_gate(library, "f=a;", 1)), "buf2");
    }
    lib_free(alone.library);
    lib_free(base.library);
}

TEST(LibraryRead, Errors) {
    struct {
        const char *blif;
        const char *message;
    } cases[] = {
        {".model g\n.inputs a\n.outputs o\n.names a o\n0 1\n"
         ".delay a INV 1 999 1 .2 1 .2\n.end\n",
         "\"t.blif\", line 8: 'g': area not given\n"},
        {".model g\n.inputs a b\n.outputs o\n.names a b o\n00 1\n.area 2\n"
         ".delay a INV 1 999 1 .2 1 .2\n.end\n",
         "\"t.blif\", line 9: 'g': missing delay information for pin 'b'\n"},
        {".model g\n.inputs a b\n.outputs o\n.names a b o\n11 1\n.area 2\n.end\n",
         "\"g\": 'o' is not a 1 or 2-input nor gate\n"},
        {".model g\n.outputs o p\n.names o\n.names p\n.area 2\n.end\n",
         "no-input function is not single-output ?\n"},
    };
    for (auto &c : cases) {
        built b = read_text(c.blif);
        EXPECT_EQ(b.status, 0) << c.blif;
        EXPECT_EQ(b.errors, c.message) << c.blif;
        lib_free(b.library);
    }
}

// Gates the models cannot tell apart, and numbers too large for the
// mapper's times, are read errors rather than faults in a later map. A name
// repeated with the same function stays one gate.
TEST(LibraryRead, GenlibGatesRefused) {
    // Cases that succeed define no gate but inv, which is why one expected gate list serves them
    // all.
    const std::string base = "GATE inv 1 O=!a;\nPIN * INV 1 999 1 .2 1 .2\n";
    // Left without its clock and setup lines, so that a case can add them with one number too
    // large.
    const std::string latch = "LATCH dff 6 Q=D;\nPIN D NONINV 1 999 1 .2 1 .2\n"
                              "SEQ Q ANY RISING_EDGE\n";
    struct {
        const char *name;
        // A blank ends a model name in BLIF, so "g 0" and "g 4" both come back as g, one computing
        // !c+e and the other !b.
        std::string genlib;
        // The limit applies to the size of a number whatever its sign: -1048576 is refused, while
        // 1048575 is still read.
        const char *message; // nullptr: the read succeeds
    } cases[] = {
        {"same name, same function", base + "GATE inv 1 O=a';\nPIN a INV 1 999 1 .2 1 .2\n",
         nullptr},
        {"same name, other function", "GATE zero 0 O=CONST0;\n" + base + "GATE zero 3 O=!(a+b);\n",
         "'zero': a second gate of this name with another function"},
        {"names that read as one model name",
         base + "GATE \"g 0\" 1 O=(!c+e);\nPIN * INV 1 999 1 .2 1 .2\nGATE \"g 4\" 1 O=!b;\n",
         "'g': a second gate of this name with another function"},
        {"block delay", "GATE inv 1 O=!a;\nPIN * INV 1 999 2e9 .2 1 .2\n",
         "'inv': delay or load of pin 'a' too large (1048576 or more)"},
        {"negative fanout delay", "GATE inv 1 O=!a;\nPIN * INV 1 999 1 .2 1 -1048576\n",
         "'inv': delay or load of pin 'a' too large (1048576 or more)"},
        {"input load", "GATE nor2 2 O=!(a+b);\nPIN * INV 5e6 999 1 .2 1 .2\n",
         "'nor2': delay or load of pin 'b' too large (1048576 or more)"},
        {"setup time", latch + "CONTROL clk 1 999 1 .2 1 .2\nCONSTRAINT D 2e6 0.3\n",
         "'dff': delay or load of pin 'D' too large (1048576 or more)"},
        {"clock delay", latch + "CONTROL clk 1 999 3e6 .2 1 .2\nCONSTRAINT D 0.2 0.3\n",
         "'dff': delay or load of pin 'clk' too large (1048576 or more)"},
        {"largest number taken", "GATE inv 1 O=!a;\nPIN * INV 1048575 999 1 .2 1 .2\n", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // read_genlib also expects the parse to succeed, so a refusal here must come from building
        // the library and not from the genlib parser.
        built b = read_genlib(c.genlib);
        if (c.message == nullptr) {
            EXPECT_EQ(b.status, 1) << b.errors;
            EXPECT_EQ(gate_names(b.library), "inv **wire** ");
        } else {
            EXPECT_EQ(b.status, 0);
            // Looks for the message inside the error text, so that other text around it does not
            // matter.
            EXPECT_NE(b.errors.find(c.message), std::string::npos) << b.errors;
        }
        lib_free(b.library);
    }
}

// A latch whose next state reads the present one ("ANY" read by logic) is
// refused with a message naming it, never an abort.
TEST(LibraryRead, LatchReadingItsStateIsRefused) {
    // When E is 0 the equation returns the old state, so ANY is an operand and counts as an input
    // pin. It is for this pin that the latch time is missing.
    built b = read_genlib("LATCH dlat 5 Q=D*E+ANY*!E;\nPIN * NONINV 1 999 1 .2 1 .2\n"
                          "SEQ Q ANY ACTIVE_HIGH\nCONTROL G 1 999 1 .2 1 .2\n");
    EXPECT_EQ(b.status, 0);
    EXPECT_NE(b.errors.find("'dlat': missing latch time for pin 'ANY'"), std::string::npos)
        << b.errors;
    lib_free(b.library);
}

// Nodes are dumped by number and not by address, so the text stays the same from run to run and
// can be compared.
TEST(LibraryRead, DumpsUseSequenceNumbers) {
    built b = read_genlib("GATE nor2 2 O=!(a+b);\nPIN * INV 1 999 1 .2 1 .2\n");
    ASSERT_EQ(b.status, 1) << b.errors;
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    lib_dump(out, b.library, 1);
    std::fclose(out);
    std::string dump(text, size);
    free(text);
    EXPECT_NE(dump.find("class: nor2\n    gate: nor2        area:  2.00  dual_class: <none>\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("matches: nor2 [type=COMBINATIONAL]\nninputs=2\tname="), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("binding=00000000"), std::string::npos);
    EXPECT_NE(dump.find("    this_node=00000003 connected=00000000 dir=IN\n"), std::string::npos)
        << dump;
    lib_free(b.library);
}

// The fixture library (one latch of each type) in NOR and NAND forms, with
// and without inverter pairs in the patterns: every gate is found again by
// its function, every latch by its type, with its own clock and times.
TEST(LibraryRead, EveryLatchTypeAndInverterPairs) {
    std::string text = fixture("map/lib15.genlib");
    struct {
        const char *function, *gate;
    } lookups[] = {{"f=!a;", "inv1"},        {"f=a;", "buf"},          {"f=!(a*b);", "nand2"},
                   {"f=!(a+b);", "nor2"},    {"f=a*b;", "and2"},       {"f=a+b;", "or2"},
                   {"f=!(a*b+c);", "aoi21"}, {"f=!(a*b*c);", "nand3"}, {"f=a*!b+!a*b;", "xor2"},
                   {"f=0;", "zero"},         {"f=1;", "one"}};
    // The four clocked latches share these times, so their dumps differ only in the first line.
    const char *clocked = "  pin 0 : setup = 0.20, hold = 0.30\n"
                          "  clock delay = 0.50 0.50 0.20 0.20 1.00 999.00\n";
    struct {
        const char *gate;
        int type;
        std::string dump;
    } latches[] = {
        {"dff_r", RISING_EDGE,
         std::string("dff_r : type=re, latch_pin # = -1, clock = clk\n") + clocked},
        {"dff_f", FALLING_EDGE,
         std::string("dff_f : type=fe, latch_pin # = -1, clock = clk\n") + clocked},
        {"lat_h", ACTIVE_HIGH,
         std::string("lat_h : type=ah, latch_pin # = -1, clock = clk\n") + clocked},
        {"lat_l", ACTIVE_LOW,
         std::string("lat_l : type=al, latch_pin # = -1, clock = clk\n") + clocked},
        // Asynchronous: no clock, no setup and hold.
        {"lat_a", ASYNCH, "lat_a : type=as, latch_pin # = -1, clock = NIL\n"},
    };
    // Pattern sizes indexed by the inverter flag. They are filled in the NOR passes only and
    // compared after the loops, when both entries are known.
    int xor_nodes[2] = {0, 0}, nand_nodes[2] = {0, 0};
    // Four passes, NOR and NAND forms each without and with inverter pairs. Each builds its own
    // library and frees it, so nothing carries over but the node counts.
    for (int nand = 0; nand <= 1; nand++)
        for (int add = 0; add <= 1; add++) {
            built b = read_genlib(text, nand, add);
            ASSERT_EQ(b.status, 1) << b.errors;
            library_t *lib = b.library;
            EXPECT_EQ(lib->add_inverters, add);
            // Names the pass in failure messages, since the same checks run four times.
            std::string mode = std::string(nand ? "NAND" : "NOR") + (add ? " +inv" : "");
            for (auto &l : lookups)
                EXPECT_STREQ(lib_gate_name(lib_choose_smallest_gate(lib, l.function)), l.gate)
                    << mode << " " << l.function;
            for (auto &l : latches) {
                lib_gate_t *gate = lib_get_gate(lib, l.gate);
                ASSERT_NE(gate, nullptr) << l.gate;
                EXPECT_EQ(gate->latch_type, l.type) << mode << " " << l.gate;
                // The type is held both by the gate and by the pattern that lists it, so each is
                // checked.
                prim_t *prim = pattern_of_gate(lib, gate);
                ASSERT_NE(prim, nullptr) << l.gate;
                EXPECT_EQ((int)prim->latch_type, l.type) << mode << " " << l.gate;
                // All five latches are looked up with f=a, so the type alone has to tell them
                // apart.
                EXPECT_EQ(lib_choose_smallest_by_type(lib, "f=a;", l.type), gate) << mode;
                EXPECT_EQ(shell_output([&] { lib_dump_latch(gate); }), l.dump) << mode;
            }
            if (!nand) {
                xor_nodes[add] = pattern_nodes(pattern_of_gate(lib, lib_get_gate(lib, "xor2")));
                nand_nodes[add] = pattern_nodes(pattern_of_gate(lib, lib_get_gate(lib, "nand2")));
            }
            lib_free(lib);
        }
    // The pairs go where a signal has several readers: the xor's shared
    // inputs, not the tree of the NAND.
    EXPECT_GT(xor_nodes[1], xor_nodes[0]);
    EXPECT_EQ(nand_nodes[1], nand_nodes[0]);
}

TEST(LibraryRead, StringTableDump) {
    // Keys are hashed and compared by their characters, not by pointer. The table gets string
    // literals, so nothing but the table itself has to be released.
    st_table *table = st_new_table((st_compare_func_t)std::strcmp, st_hash_string);
    st_insert(table, (char *)"clk", (char *)"{clk}");
    // This dump takes no stream and writes to standard output, so gtest's capture is used here
    // instead of shell_output.
    testing::internal::CaptureStdout();
    lib_dump_string_table(table);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "key = clk, value = {clk}\n");
    st_release_table(table);
}

} // namespace
