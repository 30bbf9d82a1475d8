// The BLIF writer: what it writes reads back as the same network, texts of
// the small cases, wrapping, latches, clocks, delay attributes, state tables,
// the don't-care network, write errors, and the network left as found.
#include "blif_support.h"
#include "gate_lib.h"
#include "write_support.h"

#include "mapping/delay.h"
#include "network/io/io.h"
#include "network/output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Returns the whole file under $DATA/blif as one string; DATA must be set before the tests run.
std::string fixture(const std::string &name) {
    std::ifstream in(std::string(std::getenv("DATA")) + "/blif/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the text, writes it, reads that and writes it again: the two texts
// agree but for generated names and the order of node lines, and the two
// networks by simulation. Random texts may name one fanin twice, which the
// first read keeps and the second merges: they compare from the next round.
void expect_round_trip(const std::string &text, int netlist = 0, bool wrapped = false,
                       int rounds = 1) {
    // This first network is kept to the end, where it is simulated against the last one read. A
    // failed ASSERT leaves only this function, so a caller that loops goes on to its next case.
    bs::read_result first = bs::read_blif(text);
    ASSERT_EQ(first.status, 1) << first.errors;
    std::string written = ws::blif_text(first.network, 0, netlist, wrapped);
    // With rounds at 1 the body never runs. With 2 it runs once, and written becomes the text of a
    // network that was itself read from written text, so fanins named twice are already merged
    // when the comparison starts.
    for (int k = 1; k < rounds; k++) {
        bs::read_result next = bs::read_blif(written);
        ASSERT_EQ(next.status, 1) << next.errors << written;
        written = ws::blif_text(next.network, 0, netlist, wrapped);
    }
    bs::read_result second = bs::read_blif(written);
    ASSERT_EQ(second.status, 1) << second.errors << written;
    std::string again = ws::blif_text(second.network, 0, netlist, wrapped);
    EXPECT_EQ(ws::canonical(written), ws::canonical(again));
    if (netlist)
        return; // gate functions are the library's: compare the texts only
    // The simulation results can be matched only if both networks call their latch outputs alike.
    // The renaming comes after the last write, so it cannot leak into the texts compared above.
    ws::name_latch_outputs(first.network);
    ws::name_latch_outputs(second.network);
    EXPECT_EQ(bs::evaluate_network(first.network), bs::evaluate_network(second.network)) << written;
}

TEST(WriteBlif, FixturesRoundTrip) {
    for (const char *name :
         {"flat.blif", "sequential.blif", "machine.blif", "timing.blif", "hierarchy.blif"}) {
        SCOPED_TRACE(name);
        expect_round_trip(fixture(name));
        expect_round_trip(fixture(name), 0, true);
    }
}

TEST(WriteBlif, MappedRoundTripInNetlistForm) {
    // Declared before any network, so it is destroyed after r and outlives the mapped nodes read
    // with it.
    gl::installed library;
    expect_round_trip(fixture("mapped.blif"), 1);
    bs::read_result r = bs::read_blif(fixture("mapped.blif"));
    ASSERT_EQ(r.status, 1) << r.errors;
    std::string text = ws::blif_text(r.network, 0, 1);
    EXPECT_NE(text.find(".gate and2 a=a b=b O="), std::string::npos) << text;
    EXPECT_NE(text.find(".mlatch dff D=f next=q clk 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".mlatch dff D="), std::string::npos) << text;
    EXPECT_NE(text.find(" NIL 3\n"), std::string::npos) << text;
}

TEST(WriteBlif, RandomNetworksRoundTrip) {
    std::mt19937 rng(1919);
    for (int k = 0; k < 60; k++) {
        // The sizes run over 2 to 6, 3 to 11 and 0 to 3. Their periods 5, 9 and 4 share no factor,
        // so no combination comes twice in the 60 rounds.
        std::string text = bs::random_flat_blif(rng, 2 + k % 5, 3 + k % 9, k % 4);
        SCOPED_TRACE(text);
        expect_round_trip(text, 0, k % 2 == 1, 2);
    }
}

// out is compared byte for byte with what is written for in, so spacing counts: the padding after
// .latch and the blank before the 1 of a constant row are part of the expected text.
struct exact_case {
    const char *name;
    const char *in;
    const char *out;
};

TEST(WriteBlif, ExactTexts) {
    // One output can lend its name to the node that drives it, so g vanishes into f in the first
    // case. In the third, f and h share g, so g keeps its name and each output gets a buffer
    // cover. A clock edge given without offsets is written in parentheses with 0.00 0.00.
    const exact_case cases[] = {
        {"output under its driver's cover",
         ".model m\n.inputs a b\n.outputs f\n.names a b g\n11 1\n"
         ".names g f\n1 1\n.end\n",
         ".model m\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n"},
        {"output driven by an input", ".model m\n.inputs a\n.outputs f\n.names a f\n1 1\n.end\n",
         ".model m\n.inputs a\n.outputs f\n.names a f\n1 1\n.end\n"},
        {"two outputs on one node",
         ".model m\n.inputs a b\n.outputs f h\n.names a b g\n11 1\n.names g f\n1 1\n"
         ".names g h\n1 1\n.end\n",
         ".model m\n.inputs a b\n.outputs f h\n.names a b g\n11 1\n.names g f\n1 1\n"
         ".names g h\n1 1\n.end\n"},
        {"constants", ".model m\n.outputs z o\n.names z\n.names o\n1\n.end\n",
         ".model m\n.inputs\n.outputs z o\n.names z\n.names o\n 1\n.end\n"},
        {"latch types",
         ".model m\n.inputs a c\n.outputs f\n.latch a q1 re c 0\n.latch a q2 fe c 1\n"
         ".latch a q3 ah c 2\n.latch a q4 al NIL 3\n.latch a q5 as c 0\n.latch a q6 1\n"
         ".names q1 q2 q3 q4 q5 q6 f\n111111 1\n.end\n",
         ".model m\n.inputs a c\n.outputs f\n.latch    a q1 re c 0\n.latch    a q2 fe c 1\n"
         ".latch    a q3 ah c 2\n.latch    a q4 al NIL 3\n.latch    a q5 as c 0\n"
         ".latch    a q6   1\n.names q1 q2 q3 q4 q5 q6 f\n111111 1\n.end\n"},
        {"clocks and events",
         ".model m\n.inputs a\n.outputs f\n.clock clk gate\n.cycle 100\n"
         ".clock_event 10 r'clk (f'gate 1.5 2.5)\n.clock_event 60 f'clk\n"
         ".latch a f re clk 0\n.end\n",
         ".model m\n.inputs a\n.outputs f\n.clock clk gate\n.cycle 100.00\n"
         ".clock_event 10.00 (r'clk 0.00 0.00) (f'gate 1.50 2.50)\n"
         ".clock_event 60.00 (f'clk 0.00 0.00)\n.latch    a f re clk 0\n.end\n"},
    };
    for (const exact_case &c : cases) {
        SCOPED_TRACE(c.name);
        bs::read_result r = bs::read_blif(c.in);
        ASSERT_EQ(r.status, 1) << r.errors;
        EXPECT_EQ(ws::blif_text(r.network), c.out);
        expect_round_trip(c.in);
    }
}

TEST(WriteBlif, EmptyNetwork) {
    // A network that was never given a name is written as unknown, and the two port lines appear
    // even with nothing to list.
    network_t *network = network_alloc();
    EXPECT_EQ(ws::blif_text(network), ".model unknown\n.inputs\n.outputs\n.end\n");
    network_free(network);
}

TEST(WriteBlif, WrapsAt78WithoutSplittingNames) {
    std::string names, row;
    // Each name takes 27 or 28 columns with its blank, so three never fit in 78. The 14 names
    // therefore need at least 7 lines in .inputs and again in .names, which makes 6 backslashes
    // each and 12 in all, above the 8 asked for below.
    for (int i = 0; i < 14; i++) {
        names += " a_rather_long_input_name_" + std::to_string(i);
        row += i % 2 ? "1" : "0";
    }
    std::string text = ".model wide\n.inputs" + names + "\n.outputs f\n.names" + names + " f\n" +
                       row + " 1\n.end\n";
    bs::read_result r = bs::read_blif(text);
    ASSERT_EQ(r.status, 1) << r.errors;
    std::string wrapped = ws::blif_text(r.network, 0, 0, true);
    std::istringstream lines(wrapped);
    std::string line;
    int continued = 0;
    while (std::getline(lines, line)) {
        // 78 columns and the backslash.
        EXPECT_LE(line.size(), 79u) << line;
        if (!line.empty() && line.back() == '\\')
            continued++;
    }
    EXPECT_GE(continued, 8);
    EXPECT_NE(wrapped.find(row + " 1\n"), std::string::npos) << "rows are never wrapped";
    expect_round_trip(text, 0, true);
}

TEST(WriteBlif, DelayAttributes) {
    bs::read_result r = bs::read_blif(fixture("timing.blif"));
    ASSERT_EQ(r.status, 1) << r.errors;
    std::string text = ws::blif_text(r.network);
    const char *lines[] = {".default_input_arrival 0.00 0.00 \n",
                           ".default_output_required 20.00 20.00 \n",
                           ".default_input_drive 1.00 1.00 \n",
                           ".default_output_load 2.00 \n",
                           ".default_max_input_load 9.00 \n",
                           ".wire_load_slope 0.25 \n",
                           ".wire 0.10 0.20 0.30\n",
                           ".input_arrival a 1.00 2.00 b r'ck \n",
                           ".max_input_load a 8.00 \n",
                           ".input_drive b 0.50 0.25 \n",
                           ".output_required f 10.00 11.00 a f'ck \n",
                           ".output_load g 3.00 \n"};
    size_t at = 0;
    // at holds the start of the last line found. A missing line leaves it alone, so one absence is
    // reported once and does not make the later lines look out of order.
    for (const char *line : lines) {
        size_t found = text.find(line);
        EXPECT_NE(found, std::string::npos) << line << text;
        if (found != std::string::npos) {
            EXPECT_GE(found, at) << "out of order: " << line;
            at = found;
        }
    }
    EXPECT_EQ(text.find(".delay"), std::string::npos);
    EXPECT_EQ(text.find(".area"), std::string::npos);
}

TEST(WriteBlif, StateTableSection) {
    bs::read_result r = bs::read_blif(fixture("machine.blif"));
    ASSERT_EQ(r.status, 1) << r.errors;
    std::string text = ws::blif_text(r.network);
    EXPECT_NE(text.find(".start_kiss\n.i 2\n.o 1\n.p 6\n.s 3\n.r idle\n00 idle idle 0\n"),
              std::string::npos)
        << text;
    // Three states need two bits, one for each latch in .latch_order, so the codes are two digits
    // wide.
    EXPECT_NE(text.find(".end_kiss\n.latch_order q0 q1\n.code idle 00\n.code run 01\n"
                        ".code stop 10\n"),
              std::string::npos)
        << text;
}

TEST(WriteBlif, DontCareNetworkAndLatchOutputs) {
    // f is read straight off a latch: while writing it gets a buffer.
    const char *text = ".model m\n.inputs a b\n.outputs f g\n.latch n f 0\n.names a b n\n11 1\n"
                       ".names a b g\n1- 1\n.exdc\n.inputs a b\n.outputs f g n\n.names a b f\n"
                       "00 1\n.names a g\n1 1\n.names b n\n1 1\n.end\n";
    bs::read_result r = bs::read_blif(text);
    ASSERT_EQ(r.status, 1) << r.errors;
    // Counted before the write, since the buffer for f adds a node while it lasts: an equal count
    // afterwards shows that it was taken out again.
    int nodes = lsLength(r.network->nodes);
    std::string written = ws::blif_text(r.network);
    EXPECT_EQ(lsLength(r.network->nodes), nodes);
    EXPECT_EQ(written, ws::blif_text(r.network)) << "the network was left as found";
    EXPECT_NE(written.find(".exdc \n.inputs a b\n.outputs f g n\n"), std::string::npos) << written;
    expect_round_trip(text);
}

TEST(WriteBlif, WriteErrorsAreReported) {
    bs::read_result r = bs::read_blif(fixture("sequential.blif"));
    ASSERT_EQ(r.status, 1) << r.errors;
    std::string before = ws::blif_text(r.network);
    // /dev/full opens normally and fails writes with no space left. As stdio may hold a short text
    // in its buffer, the writer has to notice the failure itself and return 0 before fclose runs.
    FILE *full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(write_blif_wrapped(full, r.network, 0, 0), 0);
    std::fclose(full);
    EXPECT_EQ(ws::blif_text(r.network), before);
    int ok = 0;
    ws::capture([&](FILE *stream) { ok = write_blif_unwrapped(stream, r.network); });
    EXPECT_EQ(ok, 1);
}

TEST(OutputLayer, LongFormattedTextsAndContinuations) {
    std::string name(5000, 'x');
    std::string text = ws::capture([&](FILE *stream) {
        // With a limit of 10, abcdefgh takes 8 columns and the next text does not fit, so the
        // break goes before it and its 5001 characters follow in one piece. The line is then past
        // the limit, so ab is broken off as well. The newline starts the count again, and
        // 123456789 fits in its 9 columns.
        io_set_wrap("\\\n", 10);
        io_fputs(stream, "abcdefgh");
        io_printf(stream, " %s", name.c_str());
        io_fputs(stream, "ab");
        io_fputc(stream, '\n');
        io_fputs(stream, "123456789");
    });
    EXPECT_EQ(text, "abcdefgh\\\n " + name + "\\\nab\n123456789");
}

} // namespace
