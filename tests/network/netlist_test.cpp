// The structural netlist reader: one case per statement kind and message,
// flip-flops, nets and calls by simulation, includes in a scratch
// directory, the statement limit, and messages kept across equations.
#include "blif_support.h"
#include "capture.h"
#include "write_support.h"

#include "network/clock.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

namespace {

// Runs the reader once, in the constructor, and keeps what the test needs: the network, the error
// buffer and what was printed to stderr. The messages are copied into strings, so a later reading
// in the same test leaves them alone. The object owns the network, which may be null after a
// failed reading, and must not be copied, since both copies would free it.
struct net_read {
    network_t *network = nullptr;
    std::string errors, err;
    net_read(const std::string &text, const char *file = "t.net") {
        // The capture must begin before the reading and last until its text is taken at the end of
        // the constructor.
        stream_capture capture(stream_capture::ERR);
        // An empty text is read from an empty temporary file, because fmemopen may refuse a buffer
        // of size zero. The cast only drops const; the stream is opened for reading.
        FILE *stream =
            text.empty() ? std::tmpfile() : fmemopen((void *)text.data(), text.size(), "r");
        read_register_filename(file);
        error_init();
        network = read_netlist(stream);
        std::fclose(stream);
        errors = error_string();
        err = capture.text();
    }
    ~net_read() { network_free(network); }
};

// The reference side of a comparison. A text that can't be read records a failure and gives an
// empty behaviour, so the caller's comparison still runs without touching a null network.
bs::behaviour blif_behaviour(const std::string &blif) {
    bs::read_result r = bs::read_blif(blif);
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function with a
    // result does not allow.
    EXPECT_EQ(r.status, 1) << r.errors;
    if (r.network == nullptr)
        return bs::behaviour{};
    // The caller does the same to the netlist's network, so latch outputs are named by one rule on
    // both sides.
    ws::name_latch_outputs(r.network);
    return bs::evaluate_network(r.network);
}

// Each netlist reads to the network of the BLIF text beside it.
TEST(ReadNetlist, StatementsBySimulation) {
    // The name appears only in the failure trace. Both texts use the same input and output names.
    struct row {
        const char *name, *netlist, *blif;
    };
    // The BLIF side settles what each statement means. With f = a followed by f = b', the
    // reference has b' alone, so the later equation wins. For the enabled flip-flop, cube 11-
    // takes d when e is 1 and cube 0-1 keeps q when e is 0. In the .net row both a and b receive
    // !x from c. The call to half comes before that model's text, so a model may be used ahead of
    // its definition.
    const row rows[] = {
        {"and", ".model top; .inputs a b; .outputs f; f = a*b; .endmodel;",
         ".model top\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n"},
        {"comments and lines",
         ".model top;# a comment ; .inputs x\n.inputs a\n  b;\n"
         ".outputs f;\nf = a +\n b;\n.endmodel;",
         ".model top\n.inputs a b\n.outputs f\n.names a b f\n1- 1\n-1 1\n.end\n"},
        {"equation overwrites", ".model top; .inputs a b; .outputs f; f = a; f = b'; .endmodel;",
         ".model top\n.inputs a b\n.outputs f\n.names b f\n0 1\n.end\n"},
        {"prefix equation", ".model top; .inputs a b; .outputs f; (= f (* a (! b))); .endmodel;",
         ".model top\n.inputs a b\n.outputs f\n.names a b f\n10 1\n.end\n"},
        {"net with a defined last name",
         ".model top; .inputs x; .outputs a b; c = !x; .net a b c;"
         " .endmodel;",
         ".model top\n.inputs x\n.outputs a b\n.names x a\n0 1\n.names x b\n0 1\n.end\n"},
        {"net with complement and constants",
         ".model top; .inputs x; .outputs p q z; .net p x'; .net q 1; .net z 0; .endmodel;",
         ".model top\n.inputs x\n.outputs p q z\n.names x p\n0 1\n.names q\n1\n.names z\n.end\n"},
        {"flip-flop", ".model top; .inputs d clk; .outputs q; q = @D(d, clk); .endmodel;",
         ".model top\n.inputs d clk\n.outputs q\n.latch d q re clk 0\n.end\n"},
        {"flip-flop with enable",
         ".model top; .inputs d clk e; .outputs q; q = @D(d, clk, e); .endmodel;",
         ".model top\n.inputs d clk e\n.outputs q\n.latch n q re clk 0\n.names e d q n\n11- 1\n"
         "0-1 1\n.end\n"},
        {"call",
         ".model top; .inputs x y; .outputs s c;\n.call u1 half(x, y; ; s, c);\n.endmodel;\n"
         ".model half; .inputs a b; .outputs sum carry; sum = a ^ b; carry = a b; .endmodel;",
         ".model top\n.inputs x y\n.outputs s c\n.names x y s\n10 1\n01 1\n.names x y c\n11 1\n"
         ".end\n"},
        {"call of a model with a complemented output",
         ".model top; .inputs x; .outputs n; .call inv1(x; ; n); .endmodel;\n"
         ".model inv1; .inputs a; .outputs y; y = a; .endmodel;",
         ".model top\n.inputs x\n.outputs n\n.names x n\n1 1\n.end\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        net_read read(r.netlist);
        // ASSERT, because the next lines use the network; one unreadable netlist therefore ends
        // the whole table.
        ASSERT_NE(read.network, nullptr) << read.errors;
        ws::name_latch_outputs(read.network);
        bs::behaviour got = bs::evaluate_network(read.network);
        bs::behaviour want = blif_behaviour(r.blif);
        // Latch outputs keep their names; next-state functions compare.
        EXPECT_EQ(got, want) << read.errors;
    }
}

// Checks the latch records themselves, which the comparison by behaviour does not look at: edge,
// initial value and control for a flip-flop without an enable and one with it.
TEST(ReadNetlist, FlipFlopLatches) {
    net_read read(".model top; .inputs d clk e; .outputs q r; q = @D(d, clk); r = @D(d, clk, e);"
                  " .endmodel;");
    ASSERT_NE(read.network, nullptr) << read.errors;
    ASSERT_EQ(lsLength(read.network->latch), 2);
    for (ls_item *item = read.network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        EXPECT_EQ(latch->type, RISING_EDGE);
        EXPECT_EQ(latch->initial_value, 0);
        // The control is dereferenced next, so a missing one has to end the test here.
        ASSERT_NE(latch->control, nullptr);
        // The control is not the clock input itself but a node fed by it, so the name is found one
        // step back, at fanin 0.
        EXPECT_STREQ(latch->control->fanin[0]->name, "clk");
    }
    // Besides feeding the controls, the clock has to be entered in the network's clock records
    // under its own name.
    EXPECT_NE(clock_get_by_name(read.network, "clk"), nullptr);
    // This covers every node, also those the reader made for itself. BLIF separates names by
    // blanks, so a name that begins with one would not survive the round trip below.
    for (ls_item *item = read.network->nodes->first; item != nullptr; item = item->next)
        EXPECT_NE(((node_t *)item->data)->name[0], ' ');
    // Written as BLIF, the flip-flops read back as the same latches.
    std::string text = ws::blif_text(read.network);
    bs::read_result back = bs::read_blif(text);
    ASSERT_EQ(back.status, 1) << back.errors << text;
    EXPECT_EQ(ws::canonical(ws::blif_text(back.network)), ws::canonical(text));
    // Naming waits until both texts have been taken, so the text comparison sees the networks as
    // they were read. The simulation then compares them under the same naming.
    ws::name_latch_outputs(read.network);
    ws::name_latch_outputs(back.network);
    EXPECT_EQ(bs::evaluate_network(read.network), bs::evaluate_network(back.network)) << text;
}

// The text is a std::string because one row is put together at run time; the other two members
// point at literals.
struct error_row {
    const char *name;
    std::string text;
    const char *message; // a part of the error buffer
};

// Every row must give both a null network and its message. Several texts stop before .endmodel and
// still expect the message of the faulty statement, so that error must be reported whatever the
// end of the text looks like.
TEST(ReadNetlist, Errors) {
    // In the row for an overlong statement, ".inputs " has 8 characters and the name 1013,
    // together 1021, one more than the longest statement accepted. It gets the same message as a
    // statement that lacks its semicolon. The .net row fails because both b and c have functions;
    // one such name among the connected ones is allowed.
    const error_row rows[] = {
        {"no endmodel", ".model top; .inputs a; .outputs f; f = a;", "Missing .endmodel"},
        {"bad latch format", ".model m; .inputs d clk; .outputs q; q=@D(d,clk); .endmodel;",
         "bad format for latch"},
        {"latch without parenthesis", ".model m; .inputs d; .outputs q; q = @D d; .endmodel;",
         "bad format for latch"},
        {"T flip-flop", ".model m; .inputs d c; .outputs q; q = @T(d, c); .endmodel;",
         "T flip flop not supported"},
        {"unknown flip-flop", ".model m; .inputs d c; .outputs q; q = @J(d, c); .endmodel;",
         "unknown flip flop: J ( d , c ) ;"},
        {"flip-flop inputs", ".model m; .inputs d c; .outputs q; q = @D(d); .endmodel;",
         "invalid number of inputs to D flip flop"},
        {"flip-flop output defined",
         ".model m; .inputs d c; .outputs q; q = @D(d, c); q = @D(d, c); .endmodel;",
         "latch output q is already defined"},
        {"net with two functions",
         ".model m; .inputs x; .outputs a; b = x; c = !x; .net a b c; .endmodel;",
         ".net: b & c already have functions"},
        {"no inouts", ".model m; .inputs x; .outputs s; .call half(x; y; s); .endmodel;",
         "no inouts allowed"},
        {"call out of arguments", ".model m; .inputs x; .outputs s; .call half(x; ",
         "ran out of arguments in .call"},
        {"call without model", ".model m; .inputs x; .outputs s; .call; .endmodel;",
         "missing model name for call"},
        {"statement outside a model", "f = a;", "Illegal statement outside of .model: f = a;"},
        {"keyword outside a model", ".inputs a;", "Illegal statement outside of .model: .inputs a"},
        {"model in a model", ".model a; .model b;", ".model encountered within another .model"},
        {"model without name", ".model;", "missing name in .model construct"},
        {"model twice", ".model a; .endmodel; .model a; .endmodel;", "model a already defined"},
        {"inouts", ".model m; .inouts a;", "inouts not allowed"},
        {"inputs twice", ".model m; .inputs a a; .outputs f; f = a; .endmodel;",
         "node a multiply defined"},
        {"attribute type", ".model m; .inputs a; .outputs f; f = a; .attribute; .endmodel;",
         "no attribute type specified"},
        {"attribute unknown", ".model m; .inputs a; .outputs f; f = a; .attribute foo 1 2;",
         "illegal attribute: foo 1 2"},
        {"attribute values",
         ".model m; .inputs a; .outputs f; f = a; .attribute input_arrival a 1 2 3;",
         "wrong number arguments to input_arrival"},
        {"library with two outputs",
         ".model g; .library; .inputs a; .outputs f h; f = a; h = !a; .endmodel;",
         "library module can only have 1 primary output"},
        {"equation error", ".model m; .inputs a; .outputs f; f = a + ; .endmodel;",
         "parse error\n\"t.net\", line 1: f = a + ;\n"},
        {"equation without output", ".model m; .inputs a; .outputs f; NAME = x; .endmodel;",
         "equation defines no output: NAME = x;"},
        {"include not found", ".model m; .include missing-file.net;",
         "include file missing-file.net not found"},
        {"include without name", ".include;", "no file name specified after .include"},
        {"statement too long", ".model m; .inputs " + std::string(1013, 'a') + ";",
         "incomplete last line"},
        {"unfinished statement", ".model m; .inputs a", "incomplete last line"},
        {"unfinished after the model", ".model m; .inputs a; .outputs f; f = a; .endmodel; .x",
         "incomplete last line"},
    };
    for (const error_row &r : rows) {
        SCOPED_TRACE(r.name);
        net_read read(r.text);
        // EXPECT lets the message be checked even when a network was returned by mistake.
        EXPECT_EQ(read.network, nullptr);
        EXPECT_NE(read.errors.find(r.message), std::string::npos) << read.errors;
    }
}

TEST(ReadNetlist, StatementLimitIsExact) {
    // ".inputs " and the name make 1020 characters: the longest statement.
    std::string name(1012, 'a');
    // The equation repeats the long name but stays under the limit: "f = " and 1012 characters
    // make 1016. Only the .inputs statement is at the edge.
    net_read read(".model m; .inputs " + name + "; .outputs f; f = " + name + "; .endmodel;");
    EXPECT_NE(read.network, nullptr) << read.errors;
}

// Two errors in one model: the repeated input is noted first, then the equation fails to parse.
// Parsing an equation must add to the error buffer and not start it afresh.
TEST(ReadNetlist, MessagesBeforeAnEquationAreKept) {
    net_read read(".model m; .inputs a a; .outputs f; f = a; g = a +; .endmodel;");
    EXPECT_EQ(read.network, nullptr);
    EXPECT_NE(read.errors.find("node a multiply defined"), std::string::npos) << read.errors;
    EXPECT_NE(read.errors.find("parse error"), std::string::npos) << read.errors;
}

// An unknown keyword and an empty statement are both passed over and the network is still built. A
// non-empty error buffer therefore does not by itself mean that the reading failed.
TEST(ReadNetlist, SkippedAndNullStatements) {
    net_read read(".model m; .inputs a; .outputs f; .foo x; ; f = a; .endmodel;");
    ASSERT_NE(read.network, nullptr) << read.errors;
    // The whole of stderr is compared, so the notice on .foo must be the only thing printed there;
    // the null statement is reported in the error buffer instead.
    EXPECT_EQ(read.err, "\"t.net\", line 1: .foo ignored\n");
    EXPECT_NE(read.errors.find("null statement"), std::string::npos) << read.errors;
}

TEST(ReadNetlist, IncludesSevenDeep) {
    bs::scratch_dir dir;
    // inc1 includes inc2 ... up to inc7.
    for (int i = 1; i <= 7; i++) {
        // The last file includes nothing, so the chain ends at seven.
        std::string next =
            i < 7 ? ".include " + dir.path() + "/inc" + std::to_string(i + 1) + ".net;\n" : "";
        dir.file("inc" + std::to_string(i) + ".net",
                 "\n" + next + "g" + std::to_string(i) + " = a;\n");
    }
    std::string top = ".model m; .inputs a; .outputs f;\n.include " + dir.path() + "/inc1.net;\n";
    net_read deep(top + "f = a; .endmodel;");
    EXPECT_EQ(deep.network, nullptr);
    EXPECT_NE(deep.errors.find("inc6.net\", line 2: maximum include depth exceeded"),
              std::string::npos)
        << deep.errors;
    // Six levels read, and after them the including file goes on with its
    // own name and line count.
    dir.file("inc6.net", "\ng6 = a;\n");
    net_read six(top + "\n\n\nf = b+; .endmodel;");
    EXPECT_EQ(six.network, nullptr);
    EXPECT_NE(six.errors.find("\"t.net\", line 6: f = b+;"), std::string::npos) << six.errors;
    // The same six levels with a correct equation give a network, so the failure above came from
    // the equation and not from the depth.
    net_read good(top + "f = a; .endmodel;");
    EXPECT_NE(good.network, nullptr) << good.errors;
}

TEST(ReadNetlist, IncludeErrorLeavesTheIncluderNamed) {
    bs::scratch_dir dir;
    std::string inner = dir.file("inner.net", "\n\n.include nowhere.net;\n");
    net_read read(".model m; .include " + inner + ";\n.inputs a;");
    EXPECT_EQ(read.network, nullptr);
    EXPECT_NE(read.errors.find("inner.net\", line 3: include file nowhere.net not found"),
              std::string::npos)
        << read.errors;
    // The outer text has no .endmodel either, but the failed include must end the reading before
    // that is reported.
    EXPECT_EQ(read.errors.find("Missing .endmodel"), std::string::npos) << read.errors;
}

// input_arrival takes two values here, while the error table shows three being refused.
// wire_load_slope under .attribute draws a message, yet the network is still returned.
TEST(ReadNetlist, AttributesAndLibraryModels) {
    net_read read(".model m; .inputs a b; .outputs f;\n.attribute input_arrival a 1 2;\n"
                  ".global_attribute output_load 3;\n.attribute wire_load_slope 0.5;\n"
                  "f = a b; .endmodel;");
    ASSERT_NE(read.network, nullptr) << read.errors;
    EXPECT_NE(read.errors.find("wire_load_slope is a global attribute"), std::string::npos)
        << read.errors;
}

// Text with nothing but a comment defines no model, so there is no network to return.
TEST(ReadNetlist, NoModel) {
    net_read read("# nothing here\n");
    EXPECT_EQ(read.network, nullptr);
}

} // namespace
