// The equation format: precedences and prefix forms by simulation, the
// lone-expression file, quoted names, the error table with its limits, and
// write then read by simulation.
#include "blif_support.h"
#include "write_support.h"

#include "network/io/io.h"
#include "network/node_algebra.h"
#include "network/output.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using table_fn = std::function<tt::table(const std::vector<tt::table> &)>;
using tables = std::vector<tt::table>;

// Owns the network of one read, so use it in place and do not copy it. After a failed read network
// is null, and the destructor relies on network_free accepting that.
struct eqn_read {
    network_t *network;
    std::string errors;
    explicit eqn_read(const std::string &text) {
        network = read_eqn_string(text.c_str());
        // Copied at once, because the error text is shared state that the next read replaces.
        errors = error_string();
    }
    ~eqn_read() { network_free(network); }
};

// The function of output out over the inputs named (in name order).
tt::table function_of(network_t *network, const char *out) {
    bs::behaviour b = bs::evaluate_network(network);
    // Throws when out is not an output of the network, so a wrong name cannot pass unnoticed.
    return b.functions.at(out);
}

// C++ binds ^ more loosely than &, while the equation format binds it more tightly than *. That is
// why the expected formulas below put their exclusive ors in parentheses.
tt::table operator^(const tt::table &a, const tt::table &b) {
    return (a & ~b) | (~a & b);
}

tt::table expected(int n, const table_fn &f) {
    std::vector<tt::table> v;
    // Variable i stands for the i-th input, so f reads v[0] as a, v[1] as b and v[2] as c.
    for (int i = 0; i < n; i++)
        v.push_back(tt::table::variable(n, i));
    return f(v);
}

// The first operator rows tell the levels apart: ! binds tightest, then ^, then * or plain
// juxtaposition, then +. So a * b ^ c is a·(b ^ c); with a = 0 and c = 1 it is 0, where (a·b) ^ c
// would be 1.
TEST(ReadEqn, PrecedenceAndOperators) {
    struct row {
        const char *text;
        table_fn f;
    };
    // Inputs a, b, c are variables 0, 1, 2.
    const row rows[] = {
        {"f = a + b * c;", [](const tables &v) { return v[0] | (v[1] & v[2]); }},
        {"f = a * b ^ c;", [](const tables &v) { return v[0] & (v[1] ^ v[2]); }},
        {"f = a b' + c;", [](const tables &v) { return (v[0] & ~v[1]) | v[2]; }},
        {"f = !a ^ b + c;", [](const tables &v) { return (~v[0] ^ v[1]) | v[2]; }},
        {"f = a | b & c;", [](const tables &v) { return v[0] | (v[1] & v[2]); }},
        {"f = a != b == c;", [](const tables &v) { return ~((v[0] ^ v[1]) ^ v[2]); }},
        {"f = (a + b) c;", [](const tables &v) { return (v[0] | v[1]) & v[2]; }},
        {"f = a (b + c)';", [](const tables &v) { return v[0] & ~(v[1] | v[2]); }},
        {"f = !(a b) + a !c;", [](const tables &v) { return ~(v[0] & v[1]) | (v[0] & ~v[2]); }},
        {"f = a + b + c ^ a;", [](const tables &v) { return v[0] | v[1] | (v[2] ^ v[0]); }},
        {"f = a*1 + b*0 + c'' ;", [](const tables &v) { return v[0] | v[2]; }},
        {"(= f (* a (! b) c));", [](const tables &v) { return v[0] & ~v[1] & v[2]; }},
        {"(= f (+ a (* b c) (1)));", [](const tables &v) { return v[0] | ~v[0]; }},
        {"(= f (| (& a b) (! c) (0)));", [](const tables &v) { return (v[0] & v[1]) | ~v[2]; }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        // INORDER declares all three inputs even when the function ignores one, as in a*1 + b*0 +
        // c'', so every result is over the same three variables.
        std::string text = std::string("INORDER = a b c; OUTORDER = f; ") + r.text;
        eqn_read read(text);
        // An assertion rather than an expectation, since the next line needs a network.
        ASSERT_NE(read.network, nullptr) << read.errors;
        EXPECT_EQ(function_of(read.network, "f"), expected(3, r.f));
    }
}

TEST(ReadEqn, InverterFromAString) {
    eqn_read read("f=!a;");
    ASSERT_NE(read.network, nullptr) << read.errors;
    // With no INORDER or OUTORDER the roles follow from use: a is read but never defined, so it is
    // an input, and f is defined but never read, so it is an output.
    EXPECT_EQ(network_num_pi(read.network), 1);
    EXPECT_STREQ(network_get_pi(read.network, 0)->name, "a");
    ASSERT_EQ(network_num_po(read.network), 1);
    EXPECT_STREQ(network_get_po(read.network, 0)->name, "f");
    EXPECT_EQ(function_of(read.network, "f"), ~tt::table::variable(1, 0));
}

TEST(ReadEqn, LonePrefixExpressionIsSilly) {
    // The expression has neither a name nor a semicolon. The second text also has leading blanks,
    // a line break inside and a comment after it, none of which may change the result.
    for (const char *text : {"(+ a b)", "  (+ a\n b) # the whole file\n"}) {
        eqn_read read(text);
        ASSERT_NE(read.network, nullptr) << read.errors;
        ASSERT_EQ(network_num_po(read.network), 1);
        EXPECT_STREQ(network_get_po(read.network, 0)->name, "SILLY");
        EXPECT_EQ(function_of(read.network, "SILLY"),
                  tt::table::variable(2, 0) | tt::table::variable(2, 1));
    }
    // A bare name is accepted in the same way as a prefix expression.
    eqn_read lone("a");
    ASSERT_NE(lone.network, nullptr) << lone.errors;
    EXPECT_NE(network_find_node(lone.network, "SILLY"), nullptr);
}

TEST(ReadEqn, OrdersNamesAndQuotes) {
    // Names may hold brackets, dots, commas and minus signs: n-1 is one name, not a subtraction.
    // Quotes are needed for "n(3)" and for "END", which would otherwise end the input. A lone
    // semicolon is accepted as well.
    eqn_read read("NAME = top; INORDER = b a; OUTORDER = g \"n(3)\"; ; "
                  "\"n(3)\" = a[3] + x.y * n-1 + a,b; g = \"END\" b;\n END ;");
    ASSERT_NE(read.network, nullptr) << read.errors;
    EXPECT_STREQ(network_name(read.network), "top");
    // Outputs follow OUTORDER, not the order of the equations: g is output 0 although it is
    // defined second.
    EXPECT_STREQ(network_get_po(read.network, 1)->name, "n(3)");
    EXPECT_STREQ(network_get_po(read.network, 0)->name, "g");
    for (const char *name : {"a[3]", "x.y", "n-1", "a,b", "END"})
        EXPECT_NE(network_find_node(read.network, name), nullptr) << name;
    // Undriven names after an INORDER become constant 0 with a warning.
    EXPECT_NE(read.errors.find("node \"a[3]\" is not driven (zero assumed)"), std::string::npos)
        << read.errors;
}

TEST(ReadEqn, Errors) {
    struct row {
        std::string text;
        // Null means that some message is required but its wording is not compared.
        const char *message;
    };
    const row rows[] = {
        {"f = a*b", "parse error\n"},
        {"f = a;\r\n", "bad character\n"},
        {"f = a ? b;", "bad character\n"},
        {"f = {a};", "bad character\n"},
        {"f = \"\";", "bad character\n"},
        {"f = \"open;", "bad character\n"},
        {"INORDER = a b; OUTORDER = f; f = a*b; f = a;", "Attempt to redefine 'f'\n\n"},
        {"INORDER = a a;", "Attempt to redefine 'a'\n\n"},
        {"f = a; g = f; (+ a b)", "parse error\n"},
        {"f = a; END; g = a;", "parse error\n"},
        {"f = ;", "parse error\n"},
        {"OUTORDER = ;", "parse error\n"},
        {"(a)", "parse error\n"},
        {"(! a b)", "parse error\n"},
        {"(= f (* ));", "parse error\n"},
        {"(+ a b);", "parse error\n"},
        {"0 = a;", "parse error\n"},
        {"f = (a + b;", "parse error\n"},
        {"f = a + b);", "parse error\n"},
        {"f = g; g = f;", nullptr}, // a cycle: the acyclicity test's message
        {"f = " + std::string(20000, '(') + "a" + std::string(20000, ')') + ";",
         "parser stack overflow\n"},
        {"f = " + std::string(20000, '!') + "a;", "parser stack overflow\n"},
        {"(= f " +
             [] {
                 // Opens 20000 prefix products and never closes them, so the parser has to run out
                 // of stack before it can notice the missing end.
                 std::string t;
                 for (int i = 0; i < 20000; i++)
                     t += "(* ";
                 return t;
             }() +
             "a",
         "parser stack overflow\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text.substr(0, 60));
        error_init();
        // Old error text and a registered file name are set up on purpose. A string read must drop
        // both, which the exact comparison of the message shows.
        error_append("earlier text\n");
        read_register_filename("outer.eqn");
        eqn_read read(r.text);
        EXPECT_EQ(read.network, nullptr);
        if (r.message != nullptr)
            EXPECT_EQ(read.errors, r.message) << "no file prefix, no earlier text";
        else
            EXPECT_FALSE(read.errors.empty());
        // The registered name must be gone after a read, even a failed one, so that it cannot leak
        // into the next.
        EXPECT_EQ(read_filename, nullptr);
    }
}

TEST(ReadEqn, ModerateNestingReads) {
    // Nesting well below the 20000 levels that overflow must still work. The 3001 inversions are
    // an odd number, so they amount to one and b comes out complemented.
    std::string text = "f = " + std::string(3000, '(') + "a" + std::string(3000, ')') + " + " +
                       std::string(3001, '!') + "b;";
    eqn_read read(text);
    ASSERT_NE(read.network, nullptr) << read.errors;
    EXPECT_EQ(function_of(read.network, "f"),
              tt::table::variable(2, 0) | ~tt::table::variable(2, 1));
}

TEST(ReadEqnDeathTest, TokenLimitStopsTheProgram) {
    // The limit ends the program instead of returning an error, so it is checked in a child
    // process. Together with the 8191 characters below, which must pass, this brackets the limit.
    std::string name(8200, 'x');
    EXPECT_EXIT(read_eqn_string(("f = " + name + ";").c_str()), testing::ExitedWithCode(1),
                "token too large, exceeds YYLMAX");
    // 8191 characters is still a token.
    std::string longest(8191, 'y');
    eqn_read read("f = " + longest + ";");
    EXPECT_NE(read.network, nullptr) << read.errors;
}

TEST(ReadEqn, StreamNamedAfterTheFileWithLineCount) {
    std::string text = "f = a;\n\ng = b +;\n";
    // The stream reads straight from the string's buffer, so text must live until fclose. Its size
    // leaves out the terminating null, so the reader does not see one.
    FILE *stream = fmemopen((void *)text.data(), text.size(), "r");
    // The name has to be registered before the read: a stream read puts it before its messages,
    // where a string read gives none.
    read_register_filename("dir/sub/machine.eqn");
    network_t *network = read_eqn_network(stream);
    std::fclose(stream);
    EXPECT_EQ(network, nullptr);
    // The text holds three newlines and the expected line is 4, so a change in when lines are
    // counted shows up here.
    EXPECT_EQ(std::string(error_string()), "\"dir/sub/machine.eqn\", line 4: parse error\n");
    std::string good = "f = a;\n";
    stream = fmemopen((void *)good.data(), good.size(), "r");
    read_register_filename("dir/sub/machine.eqn");
    network = read_eqn_network(stream);
    std::fclose(stream);
    ASSERT_NE(network, nullptr);
    // The network is named after the last part of the path only.
    EXPECT_STREQ(network_name(network), "machine.eqn");
    network_free(network);
}

std::string eqn_text(network_t *network) {
    // The lambda writes to the stream that capture provides, and what was written comes back as a
    // string.
    return ws::capture([&](FILE *stream) { write_eqn_network(stream, network, 0); });
}

TEST(WriteEqn, NodeForms) {
    bs::read_result r =
        bs::read_blif(".model m\n.inputs a b c\n.outputs f\n.names a b c f\n10- 1\n--1 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    // An output node has the gate that drives it as its only fanin.
    node_t *f = network_get_po(r.network, 0)->fanin[0];
    // The cover a b', then c (fanins a b c).
    set_family_t *cover = sf_new(2, 6);
    // Two bits for each of the three fanins. All bits set means no literal; removing one bit of a
    // pair leaves the literal of the other value.
    set_t cube = set_fill(set_new(6), 6);
    set_remove(cube, 0); // a positive: bits 01 -> 10
    set_remove(cube, 3); // b complemented: bits 10 -> 01
    // The family is assigned from the result, as adding may move it. The set is copied in, so cube
    // can be refilled for the next row and freed at the end.
    cover = sf_add_set(cover, cube);
    set_fill(cube, 6);
    set_remove(cube, 4); // c positive
    cover = sf_add_set(cover, cube);
    set_free(cube);
    ASSERT_EQ(f->nin, 3);
    // The new fanin array and the cover pass to the node, so the test frees neither.
    node_replace_internal(f, node_array_dup(f->fanin, 3), 3, cover);
    auto node_text = [&](int genlib) {
        return ws::capture([&](FILE *stream) {
            // A very wide line keeps wrapping out of the compared text.
            io_set_wrap(nullptr, 32000);
            write_eqn_node(stream, f, 0, genlib);
        });
    };
    // Cubes are printed last first, so c comes before a b'. The two forms differ in the operators:
    // * and a leading ! in one, a blank and a trailing ' in the other.
    EXPECT_EQ(node_text(0), "f = c + a*!b;\n");
    EXPECT_EQ(node_text(1), "f = c + a b';\n");
    EXPECT_EQ(eqn_text(r.network), "INORDER = a b c;\nOUTORDER = f;\nf = c + a*!b;\n");
}

TEST(WriteEqn, BufferLinesConstantsAndWrapping) {
    std::string names;
    // Twelve long names make both the INORDER line and the equation for w too long for one line,
    // so both have to wrap.
    for (int i = 0; i < 12; i++)
        names += " input_number_" + std::to_string(i);
    // f and h are both buffers of g and must each get their own line. A .names without rows is the
    // constant 0 (z), and one with the single row 1 is the constant 1 (o).
    bs::read_result r = bs::read_blif(".model m\n.inputs" + names +
                                      "\n.outputs f h z o w\n.names a b g\n11 1\n.names g f\n1 1\n"
                                      ".names g h\n1 1\n.names z\n.names o\n1\n.names" +
                                      names + " w\n" + std::string(12, '1') + " 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    std::string text = eqn_text(r.network);
    EXPECT_NE(text.find("f = g;\nh = g;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("z = 0;\no = 1;\n"), std::string::npos) << text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_LE(line.size(), 78u) << line;
}

TEST(WriteEqn, ReadsBackBySimulation) {
    // One generator runs through all the networks, so each one depends on the draws before it. The
    // trace prints the network itself, so a failing one can be rerun alone.
    std::mt19937 rng(173);
    for (int k = 0; k < 40; k++) {
        std::string blif = bs::random_flat_blif(rng, 2 + k % 5, 3 + k % 8, 0);
        SCOPED_TRACE(blif);
        bs::read_result r = bs::read_blif(blif);
        ASSERT_EQ(r.status, 1) << r.errors;
        // An empty list does not parse, as "OUTORDER = ;" among the errors shows, so networks
        // without inputs or outputs are left out.
        if (network_num_pi(r.network) == 0 || network_num_po(r.network) == 0)
            continue;
        std::string text = eqn_text(r.network);
        eqn_read back(text);
        ASSERT_NE(back.network, nullptr) << back.errors << text;
        EXPECT_EQ(bs::evaluate_network(r.network), bs::evaluate_network(back.network)) << text;
    }
}

TEST(WriteEqn, NamesTheScannerWouldSplitAreQuoted) {
    // Parentheses, an operator and the keywords END and INORDER must be quoted, or they would be
    // read as syntax. 0x may stay bare, as it is one name to the scanner although it begins with a
    // digit.
    bs::read_result r = bs::read_blif(".model m\n.inputs n(3) a+b END 0x\n.outputs INORDER\n"
                                      ".names n(3) a+b END 0x INORDER\n1111 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    std::string text = eqn_text(r.network);
    EXPECT_EQ(text, "INORDER = \"n(3)\" \"a+b\" \"END\" 0x;\nOUTORDER = \"INORDER\";\n"
                    "\"INORDER\" = \"n(3)\"*\"a+b\"*\"END\"*0x;\n");
    // Reading the text back shows that the quotes are only notation and the names are the same as
    // before.
    eqn_read back(text);
    ASSERT_NE(back.network, nullptr) << back.errors;
    EXPECT_EQ(bs::evaluate_network(r.network), bs::evaluate_network(back.network));
    // genlib form stays bare
    node_t *node = network_get_po(r.network, 0)->fanin[0];
    EXPECT_EQ(ws::capture([&](FILE *s) { write_eqn_node(s, node, 0, 1); }),
              "INORDER = n(3) a+b END 0x;\n");
}

TEST(WriteEqn, WriteErrorsAreReported) {
    bs::read_result r = bs::read_blif(".model m\n.inputs a\n.outputs f\n.names a f\n0 1\n.end\n");
    ASSERT_EQ(r.status, 1);
    // Opening this Linux device works, but writing to it fails for lack of space. Such a short
    // text fits in the stream's buffer, so the failure appears only on a flush; the writer must
    // flush and check before it returns to report 0.
    FILE *full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(write_eqn_network(full, r.network, 0), 0);
    std::fclose(full);
}

} // namespace
