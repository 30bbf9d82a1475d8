// The model table: hierarchies expanded and checked against the same
// circuits flattened by hand, library gates as models, the per-model checks
// and their messages.
#include "blif_support.h"
#include "capture.h"
#include "gate_lib.h"
#include "net_builder.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/check.h"
#include "network/clock.h"
#include "network/io/io.h"
#include "network/io/stg_network.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using bs::read_blif;

// Reads the hierarchy through the reader under test and compares what the network computes with
// the hand-flattened text, evaluated separately by evaluate_flat. The ASSERT leaves only this
// helper, so a caller that must stop after a failure has to check for it itself.
void expect_same(const std::string &hierarchy, const std::string &flat) {
    bs::read_result r = read_blif(hierarchy);
    // A failed read must end here, because the lines below use r.network, which a failed read
    // leaves null.
    ASSERT_EQ(r.status, 1) << r.errors << "\n" << hierarchy;
    EXPECT_EQ(bs::evaluate_network(r.network), bs::evaluate_flat(flat)) << hierarchy;
    EXPECT_TRUE(nb::consistent(r.network)) << hierarchy;
}

// Both uses of and2 sit inside and3 and are joined by its inner signal u, so t = a b c, f = t xor
// c and g = t'. With a = b = c = 1 that gives t = 1, f = 0 and g = 0. Each model is used before
// the text defines it.
TEST(ReadModels, SubcircuitsDefinedLaterAndNested) {
    expect_same(".model top\n.inputs a b c\n.outputs f g\n.subckt and3 x=a y=b z=c o=t\n"
                ".subckt xor p=t q=c r=f\n.names t g\n0 1\n.end\n"
                ".model and3\n.inputs x y z\n.outputs o\n.subckt and2 i=x j=y k=u\n"
                ".subckt and2 i=u j=z k=o\n.end\n"
                ".model and2\n.inputs i j\n.outputs k\n.names i j k\n11 1\n.end\n"
                ".model xor\n.inputs p q\n.outputs r\n.names p q r\n10 1\n01 1\n.end\n",
                ".model top\n.inputs a b c\n.outputs f g\n.names a b u\n11 1\n.names u c t\n11 1\n"
                ".names t c f\n10 1\n01 1\n.names t g\n0 1\n.end\n");
}

TEST(ReadModels, LatchesOfASubcircuit) {
    const char *text = ".model top\n.inputs a clk\n.outputs f\n.subckt cnt en=a ck=clk o=f\n.end\n"
                       ".model cnt\n.inputs en ck\n.outputs o\n.latch n s re ck 1\n"
                       ".names en s n\n10 1\n01 1\n.names s o\n1 1\n.end\n";
    // The flat text leaves out the edge type and the clock of the latch, so this comparison covers
    // the logic only. The second read below checks the type, the initial value and the clock.
    expect_same(text, ".model top\n.inputs a clk\n.outputs f\n.latch n s 1\n"
                      ".names a s n\n10 1\n01 1\n.names s f\n1 1\n.end\n");
    bs::read_result r = read_blif(text);
    ASSERT_EQ(r.status, 1) << r.errors;
    latch_t *latch = (latch_t *)r.network->latch->first->data;
    EXPECT_EQ(latch->type, RISING_EDGE);
    EXPECT_EQ(latch->initial_value, 1);
    ASSERT_NE(latch->control, nullptr);
    // The formal ck must have become the top's clk: the control node takes its value from clk
    // through its first fanin.
    EXPECT_EQ(latch->control->fanin[0], network_find_node(r.network, "clk"));
}

// Random hierarchies: model k instantiates models below k; flattening by
// hand renames every signal inside an instance.
struct random_hierarchy {
    // The same circuit twice: text keeps the .subckt calls, flat is a single model named top with
    // the same ports.
    std::string text, flat;
};

// Builds count models, prints them as a hierarchy, then expands the last one recursively into
// flat. Everything random is drawn before the flattening starts, so both texts come from the same
// stored lines.
random_hierarchy make_hierarchy(std::mt19937 &rng) {
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    struct model {
        int inputs, outputs;
        // Each entry is one whole construct without a final newline: a .subckt line, or a .names
        // line with its rows after embedded newlines. The flattener relies on this to tell the
        // header from the rows.
        std::vector<std::string> lines; // over x<i>, y<i>, w<j>
    };
    std::vector<model> models;
    int count = 1 + pick(4);
    for (int k = 0; k < count; k++) {
        // One to four inputs and one to three outputs, so no model lacks a port and y0 exists in
        // each, which the calls below depend on.
        model m{1 + pick(4), 1 + pick(3), {}};
        // The names already defined in this model. Operands are drawn only from here, and a new
        // name is added after its line is complete, so the logic has no loops.
        std::vector<std::string> signals;
        for (int i = 0; i < m.inputs; i++)
            signals.push_back("x" + std::to_string(i));
        int wires = 0;
        // The last m.outputs steps define the outputs and any earlier ones define inner wires.
        // With 2 outputs and 1 extra step, steps is 3: s = 0 defines w0, s = 1 defines y0 and s =
        // 2 defines y1.
        int steps = m.outputs + pick(4);
        for (int s = 0; s < steps; s++) {
            bool last = s >= steps - m.outputs;
            std::string out = last ? "y" + std::to_string(s - (steps - m.outputs))
                                   : "w" + std::to_string(wires++);
            // Model 0 has nothing below it to call, and pick(0) would divide by zero, so k is
            // tested first. Since callee is below k, no chain of calls can return to its start.
            if (k > 0 && pick(2) == 0) {
                int callee = pick(k);
                std::string line = ".subckt m" + std::to_string(callee);
                for (int i = 0; i < models[(size_t)callee].inputs; i++)
                    line +=
                        " x" + std::to_string(i) + "=" + signals[(size_t)pick((int)signals.size())];
                // Only the first output is used; the others are left open.
                line += " y0=" + out;
                m.lines.push_back(line);
            } else {
                // The same signal may be drawn more than once, so a .names line can list one fanin
                // twice.
                int nin = 1 + pick(3);
                std::string line = ".names";
                for (int i = 0; i < nin; i++)
                    line += " " + signals[(size_t)pick((int)signals.size())];
                line += " " + out + "\n";
                // The row count is drawn once, in the loop's initializer. Drawing it in the
                // condition would change the limit on each pass.
                for (int r = 0, rows = 1 + pick(3); r < rows; r++) {
                    for (int i = 0; i < nin; i++)
                        line += "01-"[pick(3)];
                    line += " 1\n";
                }
                // Drops the newline after the last row, since both printers add their own after a
                // line.
                line.pop_back();
                m.lines.push_back(line);
            }
            signals.push_back(out);
        }
        models.push_back(m);
    }
    // Prints the .model, .inputs and .outputs lines. Both texts use it for the top, which gives
    // them the same port names in the same order.
    auto header = [&](int k, const std::string &name) {
        std::string s = ".model " + name + "\n.inputs";
        for (int i = 0; i < models[(size_t)k].inputs; i++)
            s += " x" + std::to_string(i);
        s += "\n.outputs";
        for (int i = 0; i < models[(size_t)k].outputs; i++)
            s += " y" + std::to_string(i);
        return s + "\n";
    };
    random_hierarchy h;
    // The last model may call any of the others, so it serves as the top. With count = 1 it stands
    // alone and has no .subckt lines.
    int top = count - 1;
    // The top first, the models it uses after it, in random order.
    std::vector<int> order;
    for (int k = 0; k < top; k++)
        order.push_back(k);
    std::shuffle(order.begin(), order.end(), rng);
    // The top goes in after the shuffle so that it stays in front, while the rest remain in random
    // order.
    order.insert(order.begin(), top);
    for (int k : order) {
        // Renaming the last model to top breaks no call, because calls refer only to models with a
        // lower number.
        h.text += header(k, k == top ? "top" : "m" + std::to_string(k));
        for (auto &line : models[(size_t)k].lines)
            h.text += line + "\n";
        h.text += ".end\n";
    }

    // Numbers the instances, not the models. Two instances of m0 get different prefixes, which
    // keeps their inner wires apart in the single flat model.
    int serial = 0;
    // Expands model k in place. bind maps its ports to names already valid in the flat text. It is
    // a std::function because the lambda calls itself.
    std::function<void(int, const std::map<std::string, std::string> &)> flatten =
        [&](int k, const std::map<std::string, std::string> &bind) {
            std::string prefix = "u" + std::to_string(serial++) + "_";
            // A bound port becomes the caller's signal. Any other name, whether an inner wire or
            // an output left open, gets this instance's prefix.
            auto rename = [&](const std::string &s) {
                auto b = bind.find(s);
                return b != bind.end() ? b->second : prefix + s;
            };
            for (auto &line : models[(size_t)k].lines) {
                std::istringstream in(line);
                std::string first;
                in >> first;
                if (first == ".subckt") {
                    std::string callee, pair;
                    in >> callee;
                    // The actuals are renamed in the caller's terms before the call goes down a
                    // level. If the top (prefix u0_) has ".subckt m0 x0=w0 y0=y1", inner is x0 ->
                    // u0_w0 and y0 -> y1, and the callee's ".names x0 y0" comes out as ".names
                    // u0_w0 y1".
                    std::map<std::string, std::string> inner;
                    while (in >> pair) {
                        size_t eq = pair.find('=');
                        inner[pair.substr(0, eq)] = rename(pair.substr(eq + 1));
                    }
                    // The callee's number follows the letter m: "m2" gives 2.
                    flatten(std::stoi(callee.substr(1)), inner);
                    continue;
                }
                // Only the header holds signal names. The rows, with their leading newline, are
                // copied unchanged, as their 0, 1 and - characters must not be renamed.
                std::string head = line.substr(0, line.find('\n')), rows = line.substr(head.size());
                std::istringstream words(head);
                std::string w, out = ".names";
                // Skips the ".names" word, which out already holds.
                words >> w;
                while (words >> w)
                    out += " " + rename(w);
                h.flat += out + rows + "\n";
            }
        };
    // The top's ports map to themselves. Without this they would get the prefix u0_ and no longer
    // match the header.
    std::map<std::string, std::string> identity;
    for (int i = 0; i < models[(size_t)top].inputs; i++)
        identity["x" + std::to_string(i)] = "x" + std::to_string(i);
    for (int i = 0; i < models[(size_t)top].outputs; i++)
        identity["y" + std::to_string(i)] = "y" + std::to_string(i);
    flatten(top, identity);
    // The header is put in front only now, because flatten has been appending to h.flat.
    h.flat = header(top, "top") + h.flat + ".end\n";
    return h;
}

TEST(ReadModels, RandomHierarchiesReadAsFlattenedByHand) {
    std::mt19937 rng(77);
    for (int round = 0; round < 100; round++) {
        random_hierarchy h = make_hierarchy(rng);
        stream_capture err(stream_capture::ERR);
        expect_same(h.text, h.flat);
        // The ASSERT inside expect_same does not end this loop. Stopping at the first bad round
        // leaves one circuit in the output, with its text in the failure message.
        if (HasFailure())
            break;
    }
}

// Models a and b each instantiate the other, so neither can be expanded first. The read must fail
// without a network, and the two names may be listed in either order.
TEST(ReadModels, CyclicModels) {
    bs::read_result r = read_blif(".model a\n.inputs x\n.outputs y\n.subckt b p=x q=y\n.end\n"
                                  ".model b\n.inputs p\n.outputs q\n.subckt a x=p y=q\n.end\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.network, nullptr);
    EXPECT_TRUE(r.errors == "Cyclic model dependency detected, probably involving:\na\nb\n" ||
                r.errors == "Cyclic model dependency detected, probably involving:\nb\na\n")
        << r.errors;
}

TEST(ReadModels, LibraryGatesAsModels) {
    const char *text = ".model top\n.inputs a b\n.outputs f\n.subckt and2 a=a b=b O=t\n"
                       ".subckt inv a=t O=f\n.end\n";
    // This read has to come before the library is installed below. Neither gate is known yet, and
    // either one may be reported first.
    bs::read_result missing = read_blif(text);
    EXPECT_EQ(missing.status, 0);
    EXPECT_TRUE(missing.errors == "can't find model `and2' in files or library\n" ||
                missing.errors == "can't find model `inv' in files or library\n")
        << missing.errors;
    // The library stays installed until the end of the test. The and2 feeding the inv then gives f
    // = (a b)', which the flat text writes as a' + b'.
    gl::installed library;
    expect_same(text, ".model top\n.inputs a b\n.outputs f\n.names a b f\n0- 1\n-0 1\n.end\n");
}

TEST(ReadModels, GatesInsideSubcircuitsStayBound) {
    gl::installed library;
    // The and2 pins are given as b=y a=x, the reverse of the order checked below, so fanin order
    // must follow the gate's pins and not the text.
    bs::read_result r = read_blif(".model top\n.inputs a b\n.outputs f\n.subckt nand x=a y=b z=f\n"
                                  ".end\n.model nand\n.inputs x y\n.outputs z\n"
                                  ".gate and2 b=y a=x O=t\n.gate inv a=t O=z\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    // The name f belongs to the output node; the gate is on the node that drives it.
    node_t *f = network_find_node(r.network, "f")->fanin[0];
    EXPECT_STREQ(lib_gate_name(lib_gate_of(f)), "inv");
    node_t *t = f->fanin[0];
    EXPECT_STREQ(lib_gate_name(lib_gate_of(t)), "and2");
    EXPECT_STREQ(t->fanin[0]->name, "a");
    EXPECT_STREQ(t->fanin[1]->name, "b");
    EXPECT_TRUE(lib_network_is_mapped(r.network));
}

// An inverter, o = i', appended to the texts that need a valid submodel.
const char *const kSub = ".model s\n.inputs i\n.outputs o\n.names i o\n0 1\n.end\n";

struct model_error {
    // Also becomes the suffix of the test name, so it must be unique and made of letters, digits
    // or underscores.
    const char *name;
    std::string text;
    std::string errors;
};

class ModelErrors : public testing::TestWithParam<model_error> {};

// The whole error text is compared, so an additional message fails the case just as a missing one
// does.
TEST_P(ModelErrors, FailWithTheirMessage) {
    stream_capture err(stream_capture::ERR);
    bs::read_result r = read_blif(GetParam().text);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.network, nullptr);
    EXPECT_EQ(r.errors, GetParam().errors);
}

// Each text breaks one rule. In LatchOrder, i is an input of the model and not a latch output. In
// Clash, x is both input and output, so the input would be renamed IN-x, but another input already
// has that name.
const model_error kModelErrors[] = {
    {"Formal",
     ".model t\n.inputs a\n.outputs f\n.subckt s i=a z=f\n.end\n.model s\n.inputs i\n"
     ".outputs o\n.names i o\n0 1\n.end\n",
     "model `t', \".subckt s\": formal argument \"z\" not part of `s'\n"},
    {"OutputDefined",
     std::string(".model t\n.inputs a\n.outputs f\n.names a f\n1 1\n.subckt s i=a o=f\n.end\n") +
         kSub,
     "model `t', \".subckt s\": in \"o=f\", \"o\" is output but \"f\" already has function\n"},
    {"Twice", std::string(".model t\n.inputs a\n.outputs f\n.subckt s i=a i=a o=f\n.end\n") + kSub,
     "model `t', \".subckt s\": formal argument \"i\" specified twice\n"},
    {"LatchOrder",
     ".model t\n.inputs i\n.outputs o\n.start_kiss\n.i 1\n.o 1\n- s s 1\n.end_kiss\n"
     ".latch_order i\n.latch n q 0\n.names i q n\n11 1\n.names q o\n1 1\n.end\n",
     "model `t': i is not the output of a latch\n"},
    {"LatchOrderMissing",
     ".model t\n.inputs i\n.outputs o\n.start_kiss\n.i 1\n.o 1\n- s s 1\n"
     ".end_kiss\n.latch n q 0\n.names i q n\n11 1\n.names q o\n1 1\n.end\n",
     "model `t': .latch_order & .code must be given w/ stg\n"},
    {"Clash", ".model t\n.inputs x IN-x\n.outputs x f\n.names IN-x f\n1 1\n.end\n",
     "input and output named \"x\": the name \"IN-x\" is taken\n"},
};

INSTANTIATE_TEST_SUITE_P(Checks, ModelErrors, testing::ValuesIn(kModelErrors),
                         [](const testing::TestParamInfo<model_error> &i) { return i.param.name; });

// The cycle is listed by the acyclicity test, in an order of its own.
TEST(ReadModels, Cycles) {
    // The same loop twice, f = a g with g = f'. In the second text the inverter is an instance of
    // s, so the loop closes only through the instance.
    std::string texts[] = {
        ".model t\n.inputs a\n.outputs f\n.names a g f\n11 1\n.names f g\n0 1\n.end\n",
        std::string(".model t\n.inputs a\n.outputs f\n.subckt s i=f o=g\n.names a g f\n11 1\n"
                    ".end\n") +
            kSub};
    for (const std::string &text : texts) {
        bs::read_result r = read_blif(text);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors.find("error: network contains a cycle\n"), 0u) << r.errors;
        EXPECT_NE(r.errors.find("node 'g' is on the cycle\n"), std::string::npos);
        // The node driving output f is printed as {f}, since the output node itself has the name
        // f.
        EXPECT_NE(r.errors.find("node '{f}' is on the cycle\n"), std::string::npos);
        std::string last = "network `t' contains a cycle\n";
        EXPECT_EQ(r.errors.substr(r.errors.size() - last.size()), last);
    }
}

// With no .inputs or .outputs, the roles follow from use: a, b and c are read but never defined
// and become inputs, f is defined but never read and becomes the output, and t is both and stays
// internal.
TEST(ReadModels, UndeclaredInputsAndOutputs) {
    bs::read_result r = read_blif(".model m\n.names a b t\n11 1\n.names t c f\n1- 1\n-1 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(nb::names(r.network->pi), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(nb::names(r.network->po), (std::vector<std::string>{"f"}));
    EXPECT_EQ(r.errors, "");
}

// Here .inputs is given, so the undefined z does not become an input as it would in the test
// above. It is set to constant 0 with a warning, and the read still succeeds.
TEST(ReadModels, UndrivenAndUnusedNodesAreReported) {
    bs::read_result r =
        read_blif(".model m\n.inputs a\n.outputs f\n.names a z f\n11 1\n.names a w\n1 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(r.errors, "Warning: network `m', node \"z\" is not driven (zero assumed)\n"
                        "Warning: network `m', node \"w\" does not fanout\n");
    // f = a z with z = 0.
    EXPECT_EQ(node_function(network_find_node(r.network, "z")), NODE_0);
}

TEST(ReadModels, OutputNamedLikeAnInput) {
    bs::read_result r =
        read_blif(".model m\n.inputs a b\n.outputs a f\n.names a b f\n11 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(r.err, "Warning: input and output named \"a\":  renaming input \"IN-a\"\n");
    node_t *a = network_find_node(r.network, "a");
    // The output keeps the name a. The input takes the new name and drives it.
    EXPECT_EQ(a->type, PRIMARY_OUTPUT);
    EXPECT_STREQ(a->fanin[0]->name, "IN-a");
}

// An unconnected formal input only draws a warning, while an unknown formal, as in the Formal case
// above, fails the read.
TEST(ReadModels, FormalInputLeftOpen) {
    bs::read_result r =
        read_blif(std::string(".model t\n.inputs a\n.outputs f\n.subckt s o=f\n.end\n") + kSub);
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(r.err, "Warning: `t', \".subckt s\": formal input \"i\" not driven\n");
}

TEST(ReadModels, WildcardStatesTakeDontCareCodes) {
    bs::read_result r =
        read_blif(".model m\n.inputs i\n.outputs o\n.start_kiss\n.i 1\n.o 1\n0 s0 s1 0\n0 s1 s0 1\n"
                  "1 ANY s0 0\n.end_kiss\n.latch_order q1 q2\n.code s0 01\n.code s1 10\n"
                  ".latch n1 q1 0\n.latch n2 q2 1\n.names i q2 n1\n11 1\n.names i q1 n2\n10 1\n"
                  ".names q1 o\n1 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    vertex_t *any = stg_get_state_by_name(r.network->stg, "ANY");
    ASSERT_NE(any, nullptr);
    // ANY has no .code line of its own. It gets a don't-care digit, 2, for each of the two
    // latches.
    EXPECT_STREQ((char *)g_get_v_slot_static(any, STG_STATE_CODE), "22");
    // .latch_order fixed the latch order.
    EXPECT_STREQ(((latch_t *)r.network->latch->first->data)->output->name, "q1");
}

TEST(ReadModels, LatchOrderWithoutTableIsUnnecessary) {
    bs::read_result r = read_blif(".model m\n.inputs i\n.outputs o\n.latch i o 0\n.latch_order o\n"
                                  ".end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    // The message is recorded although the read succeeds, so a non-empty error text does not by
    // itself mean failure.
    EXPECT_EQ(r.errors, "model `m': .latch_order unnecessary\n");
}

// A table whose inputs do not match the network's leaves the table alone:
// the logic goes, and with it every latch and clock.
TEST(ReadModels, MismatchedTableStandsAlone) {
    // The table declares one input with .i 1, but the model has two, i and j.
    bs::read_result r = read_blif(
        ".model m\n.inputs i j\n.outputs o\n.clock c\n.start_kiss\n.i 1\n.o 1\n- s s 1\n"
        ".end_kiss\n.latch_order q\n.latch n q re c 0\n.names i j q n\n111 1\n.names q o\n1 1\n"
        ".end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(lsLength(r.network->nodes), 0);
    EXPECT_EQ(lsLength(r.network->latch), 0);
    EXPECT_EQ(clock_num(r.network), 0);
    ASSERT_NE(r.network->stg, nullptr);
    // Copying must also work on a network that has a state table but no nodes. The copy is
    // separate and is freed here.
    network_t *copy = network_dup(r.network);
    EXPECT_CONSISTENT(copy);
    network_free(copy);
}

TEST(ReadModels, TheFileNameIsReleasedAfterParsing) {
    bs::read_result r = read_blif(".model t\n.inputs a\n.outputs f\n.subckt s i=a z=f\n.end\n");
    // Resolution messages carry no file prefix.
    EXPECT_EQ(r.errors, "can't find model `s' in files or library\n");
    EXPECT_EQ(read_filename, nullptr);
}

} // namespace

namespace {

struct file_read {
    int status;
    network_t *network = nullptr;
    std::string errors;
    // Frees the network with the result. A copied file_read would free it twice, so read_file
    // hands the result out through a unique_ptr.
    ~file_read() { network_free(network); }
};

std::unique_ptr<file_read> read_file(const std::string &path) {
    auto r = std::make_unique<file_read>();
    FILE *stream = std::fopen(path.c_str(), "r");
    EXPECT_NE(stream, nullptr) << path;
    // The name must be registered before parsing, as messages quote it, and error_init clears what
    // an earlier read in the same test left behind.
    read_register_filename(path.c_str());
    error_init();
    r->status = read_blif_network(stream, &r->network);
    std::fclose(stream);
    r->errors = error_string();
    return r;
}

TEST(ReadSearch, ModelsOfSearchedFiles) {
    bs::scratch_dir dir;
    // Without a shell, names are taken from the current directory.
    std::string gates = dir.path() + "/gates.blif";
    // gates.blif searches itself, more.blif names it again with an extra "/./", and top.blif lists
    // both files and itself. Together they make f = a b + c.
    dir.file("gates.blif", ".search " + gates +
                               "\n.model and2\n.inputs i j\n.outputs k\n"
                               ".names i j k\n11 1\n.end\n");
    dir.file("more.blif", ".search " + dir.path() +
                              "/./gates.blif\n.model or2\n.inputs i j\n"
                              ".outputs k\n.names i j k\n1- 1\n-1 1\n.end\n");
    std::string top = dir.file("top.blif", ".search " + dir.path() + "/gates.blif\n.search " +
                                               dir.path() + "/more.blif\n.search " + dir.path() +
                                               "/top.blif\n.model top\n.inputs a b c\n"
                                               ".outputs f\n.subckt and2 i=a j=b k=t\n"
                                               ".subckt or2 i=t j=c k=f\n.end\n");
    auto r = read_file(top);
    ASSERT_EQ(r->status, 1) << r->errors;
    // Each file was read once: no model is defined twice, and top stays the
    // top network although top.blif searched itself.
    EXPECT_STREQ(network_name(r->network), "top");
    EXPECT_EQ(bs::evaluate_network(r->network),
              bs::evaluate_flat(".model top\n.inputs a b c\n.outputs f\n.names a b t\n11 1\n"
                                ".names t c f\n1- 1\n-1 1\n.end\n"));
}

TEST(ReadSearch, Failures) {
    bs::scratch_dir dir;
    std::string missing = dir.file("missing.blif", ".model m\n.search\n.end\n");
    EXPECT_EQ(read_file(missing)->errors,
              "\"" + missing + "\", line 3: missing file name for search\n");
    std::string absent = dir.file("absent.blif", ".model m\n\n.search nowhere.blif\n.end\n");
    EXPECT_EQ(read_file(absent)->errors,
              "\"" + absent + "\", line 4: search file nowhere.blif not found\n");
    // Messages inside a searched file carry its name and lines; the outer
    // file's count goes on after it.
    std::string inner = dir.file("inner.blif", ".model s\n.inputs x x\n.end\n");
    // The outer file repeats input a, but only the inner message is expected, because the error in
    // the searched file ends the read.
    std::string outer =
        dir.file("outer.blif", ".model m\n.search " + inner + "\n.inputs a\n.inputs a\n.end\n");
    EXPECT_EQ(read_file(outer)->errors,
              "\"" + inner + "\", line 3: input 'x' is multiply defined\n");
    std::string after =
        dir.file("after.blif", ".search " + dir.path() + "/empty.blif\n.model m\n.inputs a a\n");
    dir.file("empty.blif", ".model e\n.end\n");
    EXPECT_EQ(read_file(after)->errors,
              "\"" + after + "\", line 4: input 'a' is multiply defined\n");
}

} // namespace

namespace {

// Models made in code, as the netlist reader makes them: t holds one
// positional instance of s (o = i j) with the actuals below.
struct positional {
    // Names of nodes in t, matched by position to i, j and o. They are kept in a global because
    // the parser's signature has no argument to carry them.
    std::vector<const char *> actuals;
    // How many of the actuals are inputs, or -1 to leave the split unstated, in which case only
    // the total can be checked.
    int n_inputs;
} g_positional;

node_t *made(network_t *network, const char *name) {
    // Asking for the same name again returns the same node, so the actual "a" is the input a of t
    // and not a second node.
    return read_find_or_create_node(network, name);
}

// Takes the place of a text parser: it ignores the stream, fills the model table directly and
// returns 1 for success. read_blif_models then expands the instance as it would one read from a
// file.
int positional_parser(FILE *, st_table *models, st_table *, network_t **first) {
    read_model_t *s = read_model_lookup("s", models);
    s->network = network_alloc();
    network_set_name(s->network, "s");
    node_t *i = made(s->network, "i"), *j = made(s->network, "j");
    network_change_node_type(s->network, i, PRIMARY_INPUT);
    network_change_node_type(s->network, j, PRIMARY_INPUT);
    node_t *o = made(s->network, "o");
    node_t *both = nb::loose("x", {i, j}, {"11"});
    node_replace(o, both);
    // Outputs are entered in the model's po_list, while inputs are marked by changing the node's
    // type.
    lsNewEnd(s->po_list, o);

    read_model_t *t = read_model_lookup("t", models);
    t->network = network_alloc();
    network_set_name(t->network, "t");
    *first = t->network;
    for (const char *name : {"a", "b"})
        network_change_node_type(t->network, made(t->network, name), PRIMARY_INPUT);
    lsNewEnd(t->po_list, made(t->network, "f"));
    read_instance_t *instance = ALLOC(read_instance_t, 1);
    instance->actuals = array_alloc((int)sizeof(node_t *), 0);
    for (const char *name : g_positional.actuals)
        array_insert_last(node_t *, instance->actuals, made(t->network, name));
    // Null formals mark the instance as positional.
    instance->formals = nullptr;
    instance->n_inputs = g_positional.n_inputs;
    instance->caller = util_strsav("t");
    // The instance is listed under the model it uses, s, while the pending count goes up on the
    // model that contains it, t. Both must be updated for each instance added.
    lsNewEnd(s->instances, instance);
    t->pending++;
    return 1;
}

TEST(ReadModels, PositionalInstances) {
    struct {
        std::vector<const char *> actuals;
        int n_inputs;
        const char *warning;
        const char *f; // rows of f over a b, "" for constant 0
    } cases[] = {
        {{"a", "b", "f"}, -1, "", "11"},
        {{"a", "b", "f"}, 2, "", "11"},
        {{"b", "a", "f", "extra"},
         -1,
         "Warning: wrong number inputs or outputs to `s' in `t'\n",
         "11"},
        {{"a", "b", "f"}, 1, "Warning: wrong number of inputs to `s' in `t'\n", "11"},
        // Fewer actuals than terminals: those given are bound, the output
        // is left open and f is undriven.
        {{"a", "b"}, 2, "Warning: wrong number of outputs to `s' in `t'\n", ""},
        {{"a"}, -1, "Warning: wrong number inputs or outputs to `s' in `t'\n", ""},
    };
    for (auto &c : cases) {
        // Must be set before the read, because the parser takes the case from this global.
        g_positional = {c.actuals, c.n_inputs};
        stream_capture err(stream_capture::ERR);
        read_register_filename(nullptr);
        error_init();
        network_t *network = nullptr;
        // stdin only fills the stream argument; positional_parser never reads it.
        int status = read_blif_models(stdin, &network, positional_parser);
        ASSERT_EQ(status, 1) << error_string();
        std::string warnings = err.text();
        // Only the start is compared, since other warnings may follow, such as one about an
        // undriven node.
        EXPECT_EQ(warnings.substr(0, std::strlen(c.warning)), c.warning) << warnings;
        node_t *f = network_find_node(network, "f")->fanin[0];
        std::string rows;
        // Writes the cover as text, with literal codes 1, 2 and 3 shown as 0, 1 and -. A single
        // cube with both inputs true gives "11", and constant 0 has no cubes and gives "".
        for (int k = 0; k < f->F->count; k++)
            for (int v = 0; v < f->nin; v++)
                rows += "?01-"[node_get_literal(sf_set(f->F, k), v)];
        EXPECT_EQ(rows, c.f);
        EXPECT_CONSISTENT(network);
        network_free(network);
    }
}

TEST(ReadFind, Phases) {
    network_t *n = network_alloc();
    // Phase 0 asks for a signal to be read: x is created along with x', and x' is its inverter.
    node_t *xq = read_find_or_create_node_phase(n, "x'", 0);
    node_t *x = network_find_node(n, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(node_function(xq), NODE_INV);
    EXPECT_EQ(xq->fanin[0], x);
    // As an output the quoted node is the one defined, x its complement.
    node_t *yq = read_find_or_create_node_phase(n, "y'", 1);
    node_t *y = network_find_node(n, "y");
    EXPECT_EQ(yq->F, nullptr);
    EXPECT_EQ(node_function(y), NODE_INV);
    EXPECT_EQ(y->fanin[0], yq);
    // A quoted name that exists is a name like any other.
    EXPECT_EQ(read_find_or_create_node_phase(n, "x'", 0), xq);
    EXPECT_EQ(node_function(read_find_or_create_node_phase(n, "1", 0)), NODE_1);
    EXPECT_EQ(node_function(read_find_or_create_node_phase(n, "0", 0)), NODE_0);
    // A lone quote has no name in front of it to complement, so the result is a plain node with no
    // function yet.
    EXPECT_EQ(read_find_or_create_node_phase(n, "'", 0)->F, nullptr);
    network_free(n);
}

TEST(ReadFind, NodesOfKind) {
    bs::read_result r = read_blif(".model m\n.inputs a\n.outputs f g h\n.latch a q 0\n"
                                  ".names q b\n1 1\n.names b g\n1 1\n.names a f\n0 1\n"
                                  ".names q h\n0 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    network_t *n = r.network;
    // Kind 0 looks for a primary input and kind 1 for a primary output. The latch output q does
    // not count as an input.
    EXPECT_EQ(read_find_node_of_kind(n, "a", 0), network_find_node(n, "a"));
    EXPECT_EQ(read_find_node_of_kind(n, "q", 0), nullptr);
    EXPECT_EQ(read_find_node_of_kind(n, "f", 1), network_find_node(n, "f"));
    EXPECT_EQ(read_find_node_of_kind(n, "a", 1), nullptr);
    // g reads q through two buffers; h through an inverter.
    EXPECT_EQ(read_find_node_of_kind(n, "g", 2), network_find_node(n, "q"));
    EXPECT_EQ(read_find_node_of_kind(n, "h", 2), nullptr);
    latch_t *latch = (latch_t *)n->latch->first->data;
    // Kind 3 follows g back to the same latch as kind 2 does, but returns the latch's input
    // instead of its output.
    EXPECT_EQ(read_find_node_of_kind(n, "g", 3), latch->input);
    EXPECT_EQ(read_find_node_of_kind(n, "nothing", 0), nullptr);
}

} // namespace
