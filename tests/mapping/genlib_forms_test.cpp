// Gate-function trees, their NAND and NOR forms, and the BLIF text of gate
// and latch statements. Oracle: every written form, read back by the BLIF
// reader, computes its gate's function.
#include "genlib_support.h"
#include "mapping/nand.h"

#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

namespace {

// Returns the tree to the caller, who must free it; the output name is copied into a string, so
// the C string the parser handed out is freed here. The check on the status does not stop the
// test, so after a failed parse the result may still be null, with the input and the reader's
// message in the log.
genlib_tree_t *parse_tree(const std::string &text, std::string *name = nullptr) {
    genlib_tree_t *tree = nullptr;
    char *out = nullptr;
    EXPECT_EQ(genlib_parse_string(text.c_str(), &tree, &out), 1) << text << error_string();
    if (name != nullptr && out != nullptr)
        *name = out;
    std::free(out);
    return tree;
}

// Runs a printer that wants a FILE and gives back what it wrote. The stream is closed before the
// text is read because open_memstream only makes buffer and size valid on a flush or close; the
// buffer then belongs to us and is freed after the copy.
std::string printed(genlib_tree_t *tree, void (*printer)(FILE *, genlib_tree_t *)) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    printer(out, tree);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Normalizes first, the state in which nand_gate_forms is called throughout these tests. The forms
// and the source tree are released separately, so neither release stands in for the other.
int form_count(const std::string &function, int use_nor) {
    genlib_tree_t *tree = parse_tree(function);
    genlib_tree_normalize(tree);
    genlib_tree_t **forms;
    int n = nand_gate_forms(tree, &forms, use_nor);
    nand_free_forms(forms, n);
    genlib_tree_free(tree);
    return n;
}

// Gives the variable order for the truth tables: sorted names, one per distinct input, with
// constant leaves left out since they are no inputs. Only the array from genlib_tree_leaves is
// freed on its own; the leaves in it still belong to the tree, so their names are copied before
// the tree goes.
std::vector<std::string> sorted_leaf_names(const std::string &function) {
    genlib_tree_t *tree = parse_tree(function);
    genlib_tree_t **leaves;
    int n = genlib_tree_leaves(tree, &leaves);
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        if (leaves[i]->type != GENLIB_ZERO && leaves[i]->type != GENLIB_ONE)
            names.push_back(leaves[i]->name);
    std::free(leaves);
    genlib_tree_free(tree);
    std::sort(names.begin(), names.end());
    return names;
}

// Every form of the gate read back computes the function; the forms are
// made of 1- and 2-input nodes only. The number of forms.
int check_forms(const std::string &function, int use_nor) {
    // The wildcard PIN line gives delay data to every input, whatever the function's names are, so
    // one statement text serves all callers.
    std::string statement = "GATE g 1 " + function + "\nPIN * INV 1 999 1 .2 1 .2\n";
    gs::parse_result r = gs::parse(statement, use_nor);
    EXPECT_EQ(r.status, 1) << function << r.errors;
    // Both tables must run over the same variable order to be comparable. The expected one is
    // built over these sorted names, and each model's input list is checked against them before
    // the outputs are compared.
    std::vector<std::string> vars = sorted_leaf_names(function);
    std::string out_name;
    // The output name is taken from the parse because a function may call it something other than
    // O, and the reader has to be told which signal to evaluate.
    genlib_tree_t *tree = parse_tree(function, &out_name);
    tt::table expected = gs::eval_tree(tree, vars);
    genlib_tree_free(tree);
    std::string errors;
    std::vector<gs::model> models = gs::read_models(r.out, out_name.c_str(), &errors);
    EXPECT_EQ(errors, "") << r.out;
    for (const gs::model &m : models) {
        EXPECT_EQ(m.name, "g");
        EXPECT_EQ(m.inputs, vars);
        EXPECT_TRUE(m.output == expected) << function << (use_nor ? " NOR" : " NAND") << r.out;
        EXPECT_LE(m.widest, 2) << r.out;
    }
    // One model is written per form, so the number of models read back is the number of forms. The
    // callers use it to notice output that holds no model at all.
    return (int)models.size();
}

// The expected counts are those of binary trees whose two sons may be swapped freely. Four leaves
// split as 1+3 or 2+2, one tree each, giving 2. Eight split as 1+7, 2+6, 3+5 and 4+4, giving
// 11+6+3+3 = 23; the last 3 are the unordered pairs drawn from the two trees of four leaves.
TEST(GenlibForms, IdenticalLeavesGiveOneFormPerUnorderedShape) {
    const int expected[] = {1, 1, 1, 2, 3, 6, 11, 23};
    for (int use_nor = 0; use_nor <= 1; use_nor++) {
        std::string product = "O=a";
        for (int k = 1; k <= 8; k++) {
            EXPECT_EQ(form_count(product + ";", use_nor), expected[k - 1]) << k;
            // Dropping the leading "O=" lets the same product be wrapped in a complement. The
            // count must not change, as a complement at the root only changes what sits on top of
            // the tree.
            EXPECT_EQ(form_count("O=!(" + product.substr(2) + ");", use_nor), expected[k - 1]);
            // Extends the product for the next round: after k = 1 it becomes "O=a*b", so at the
            // top of round k it holds exactly k different letters.
            product += "*";
            product += (char)('a' + k);
        }
    }
}

// Small enough to be compared as exact text. A buffer becomes two inverters; a*b is a 2-input NAND
// followed by an inverter in NAND form, but in NOR form both inputs are inverted first and a
// single NOR gives the output.
TEST(GenlibForms, BufferInverterAndTwoInputCases) {
    struct {
        const char *function;
        int use_nor;
        const char *body;
    } cases[] = {
        {"O=a;", 1, ".inputs a\n.outputs O\n.names a _0\n0 1\n.names _0 O\n0 1\n"},
        {"O=!a;", 0, ".inputs a\n.outputs O\n.names a O\n0 1\n"},
        {"O=a*b;", 0, ".inputs a b\n.outputs O\n.names a b _0\n0- 1\n-0 1\n.names _0 O\n0 1\n"},
        {"O=a*b;", 1,
         ".inputs a b\n.outputs O\n.names a _0\n0 1\n.names b _1\n0 1\n.names _0 _1 O\n00 1\n"},
        {"O=a+b;", 1, ".inputs a b\n.outputs O\n.names a b _0\n00 1\n.names _0 O\n0 1\n"},
    };
    for (const auto &c : cases) {
        gs::parse_result r = gs::parse(std::string("GATE g 2 ") + c.function + "\n", c.use_nor);
        ASSERT_EQ(r.status, 1) << r.errors;
        std::string form = c.use_nor ? "NOR" : "NAND";
        EXPECT_NE(r.out.find("# (1 of 1) " + form + "-FORM of "), std::string::npos) << r.out;
        // Matching from the .model line to the blank line after .end pins down the whole model, so
        // an extra node or a stray .delay line would make the search fail.
        EXPECT_NE(r.out.find(std::string(".model g\n") + c.body + ".area 2.00\n.end\n\n"),
                  std::string::npos)
            << c.function << "\n"
            << r.out;
    }
}

TEST(GenlibForms, ComplementedProductPrintsAsSumOfComplements) {
    // The header shows the function after normalization: the complement has been pushed down to
    // the leaves, turning !(a*b) into !a+!b. The search with start 0 and expected result 0 means
    // that the output must begin with this text.
    gs::parse_result r = gs::parse("GATE nand2 2 O=!(a*b);\n", 0);
    ASSERT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("# (1 of 1) NAND-FORM of !a+!b\n.model nand2\n", 0), 0u) << r.out;
}

// In BLIF a .names block without rows is constant 0, and for a node without inputs a row holding
// just the output value 1 makes it constant 1. The bodies therefore differ only in that row.
TEST(GenlibForms, ConstantGates) {
    struct {
        const char *function;
        const char *body;
    } cases[] = {
        {"O=CONST0;", ".outputs O\n.names O\n.area"},
        {"O=CONST1;", ".outputs O\n.names O\n 1\n.area"},
        // A complemented constant is written as the constant it denotes.
        {"O=!CONST1;", ".outputs O\n.names O\n.area"},
        {"O=CONST0';", ".outputs O\n.names O\n 1\n.area"},
        {"O=!!CONST1;", ".outputs O\n.names O\n 1\n.area"},
    };
    for (const auto &c : cases) {
        gs::parse_result r = gs::parse(std::string("GATE k 0 ") + c.function + "\n");
        ASSERT_EQ(r.status, 1) << r.errors;
        EXPECT_NE(r.out.find(std::string(".model k\n") + c.body), std::string::npos)
            << c.function << "\n"
            << r.out;
        std::string errors;
        std::vector<gs::model> models = gs::read_models(r.out, "O", &errors);
        ASSERT_EQ(models.size(), 1u) << errors;
        // The expected value is taken from the body itself: the " 1" row is there exactly when the
        // constant is 1. The table compared below has no variables, so it is one single value.
        bool one = std::string(c.body).find(" 1\n") != std::string::npos;
        EXPECT_TRUE(models[0].output == tt::table(0, one)) << c.function;
    }
}

// Besides plain sums and products the list has an output not called O, both complement notations,
// an input used twice (a*a*b) and one without influence on the result ((a+!a)*b). In the last case
// a must still be listed as an input of the model.
TEST(GenlibForms, WrittenFormsComputeTheirGatesFunctions) {
    const char *functions[] = {
        "O=a;",
        "O=!a;",
        "O=a*b+c;",
        "O=!(a*b+c*d);",
        "O=a*!b+!a*b;",
        "O=(a+b)(c+d)(e+f);",
        "O=a*b*c+d*e+f;",
        "O=!(a+b+c+d+e+f);",
        "O=s*a+!s*b;",
        "Y=(a*b+c)'*d+!(e+f');",
        "O=a*b*c*d*(e+f);",
        "O=a*(b+c*(d+e*f));",
        "O=a*a*b;",
        "O=(a+!a)*b;",
    };
    for (const char *f : functions)
        for (int use_nor = 0; use_nor <= 1; use_nor++)
            EXPECT_GE(check_forms(f, use_nor), 1) << f;
}

// Random expressions over up to six inputs, seeded.
std::string random_expression(std::mt19937 &rng, int depth) {
    // Drawn before the depth test, so one number is used up even where a leaf is forced. Values 0
    // to 2 give a leaf at any depth, which makes the trees uneven; 3 to 9 choose the operator
    // further down.
    int pick = (int)(rng() % 10);
    if (depth == 0 || pick < 3) {
        std::string leaf(1, (char)('a' + rng() % 6));
        return rng() % 4 == 0 ? "!" + leaf : leaf;
    }
    // The two sides are built in separate statements because the order of evaluation inside one
    // expression is not fixed in C++. Built in one, the same seed could give different functions
    // under different compilers.
    std::string left = random_expression(rng, depth - 1);
    std::string right = random_expression(rng, depth - 1);
    switch (pick) {
    case 3:
    case 4:
        return "(" + left + "+" + right + ")";
    case 5:
    case 6:
        // Can go without parentheses because every sum is returned inside them, so a factor is
        // never torn apart by precedence. This also exercises long unbracketed products.
        return left + "*" + right;
    case 7:
        return "(" + left + " " + right + ")";
    case 8:
        return "!(" + left + "+" + right + ")";
    default:
        return "(" + left + "*" + right + ")'";
    }
}

// The fixed seed makes a failure repeatable. Depth 3 allows at most eight leaves over six letters,
// so repeated inputs, also with opposite phases, are common while the tables stay small.
TEST(GenlibForms, RandomFunctionsReadBackEqual) {
    std::mt19937 rng(29107);
    for (int i = 0; i < 60; i++) {
        std::string f = "O=" + random_expression(rng, 3) + ";";
        for (int use_nor = 0; use_nor <= 1; use_nor++)
            check_forms(f, use_nor);
    }
}

TEST(GenlibForms, FormsOfOneGateHaveDistinctShapes) {
    genlib_tree_t *tree = parse_tree("O=a*b*(c+d)*(e+f*g);");
    genlib_tree_normalize(tree);
    genlib_tree_t **forms;
    int n = nand_gate_forms(tree, &forms, 1);
    EXPECT_GT(n, 2);
    // Comparing neighbours is enough: if each form is strictly less than the next, the whole list
    // is in ascending order and no two shapes are equal.
    for (int i = 0; i + 1 < n; i++)
        EXPECT_LT(genlib_tree_shape_cmp(forms[i], forms[i + 1]), 0) << i;
    nand_free_forms(forms, n);
    genlib_tree_free(tree);
}

// ANY is named by SEQ as the latch state, so it must not turn up among the inputs, and the
// wildcard PIN expands to D and E alone. The control pin G gets a .clock line and a delay line of
// its own, with phase UNKNOWN since CONTROL states none.
TEST(GenlibForms, LatchForms) {
    const char *text = "LATCH dlat 5 Q=D*E+ANY*!E;\n"
                       "PIN * NONINV 1 999 1 .2 1 .2\n"
                       "SEQ Q ANY ACTIVE_HIGH\n"
                       "CONTROL G 1 999 1 .2 1 .2\n"
                       "CONSTRAINT E 0.5 0.25\n";
    gs::parse_result r = gs::parse(text);
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_NE(r.out.find(".model dlat\n.inputs D E\n.names"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(".outputs"), std::string::npos);
    EXPECT_EQ(r.out.find(".delay ANY"), std::string::npos);
    EXPECT_NE(r.out.find(".area 5.00\n"
                         ".delay D NONINV 1.000 999.000 1.000 0.200 1.000 0.200\n"
                         ".delay E NONINV 1.000 999.000 1.000 0.200 1.000 0.200\n"
                         ".clock G\n"
                         ".delay G UNKNOWN 1.000 999.000 1.000 0.200 1.000 0.200\n"
                         ".input_arrival E 0.500 0.250\n"
                         ".latch Q ANY ah G 0\n.end\n\n"),
              std::string::npos)
        << r.out;
    // Read back: one latch, fed by the function over the inputs and the
    // state.
    std::string errors;
    // The model has no .outputs line, so the signal to evaluate is given as Q. The expected table
    // is then built over the input list that the reader reports, which avoids assuming an order
    // for the state variable.
    std::vector<gs::model> models = gs::read_models(r.out, "Q", &errors);
    ASSERT_EQ(models.size(), 1u) << errors;
    genlib_tree_t *tree = parse_tree("Q=D*E+ANY*!E;");
    EXPECT_TRUE(models[0].output == gs::eval_tree(tree, models[0].inputs));
    EXPECT_EQ(models[0].latches, 1);
    genlib_tree_free(tree);

    // Asynchronous without a clock; every pin but the state gets zero
    // arrival times.
    r = gs::parse("LATCH a 4 Q=!S+ANY;\nPIN ANY NONINV 1 9 1 1 1 1\nSEQ Q ANY ASYNCH\n");
    // The PIN line names the state itself, so nothing stands between .area and .input_arrival: no
    // .delay is written for it. ASYNCH comes out as type "as", with NIL in place of a clock.
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_NE(r.out.find(".area 4.00\n.input_arrival S 0.0 0.0\n.latch Q ANY as NIL 0\n"),
              std::string::npos)
        << r.out;
}

// The reported line is the one after the statement. PIN or CONSTRAINT lines may still follow, so a
// statement is complete only when the next token or the end of the text has been seen, and by then
// the last newline has been counted. A wildcard is refused in either order, before or after a
// named pin.
TEST(GenlibForms, WriterErrorsCarryTheFileAndLine) {
    struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"GATE g 1 O=a*CONST1;\n",
         "\"t.genlib\", line 2: 0 and 1 are allowed only at the root of a function\n"},
        {"GATE g 1 O=a*b;\nPIN a INV 1 1 1 1 1 1\nPIN * INV 1 1 1 1 1 1\n",
         "\"t.genlib\", line 4: improper use of pin wildcard '*'\n"},
        {"GATE g 1 O=a*b;\nPIN * INV 1 1 1 1 1 1\nPIN a INV 1 1 1 1 1 1\n",
         "\"t.genlib\", line 4: improper use of pin wildcard '*'\n"},
        {"GATE g 1 O=a*b;\nPIN c INV 1 1 1 1 1 1\n",
         "\"t.genlib\", line 3: pin (in delay info) not found\n"},
        {"LATCH l 1 Q=D;\nPIN D INV 1 1 1 1 1 1\nSEQ Q ANY RISING_EDGE\n",
         "\"t.genlib\", line 4: no clock delay info found for synchronous latch\n"},
        {"LATCH l 1 Q=D;\nSEQ Q ANY ASYNCH\nCONSTRAINT X 1 1\n",
         "\"t.genlib\", line 4: constr (in delay info) not found\n"},
        {"LATCH l 1 Q=D;\nSEQ Q ANY ASYNCH\nCONSTRAINT D 1 1\nCONSTRAINT * 1 1\n",
         "\"t.genlib\", line 5: improper use of pin wildcard '*'\n"},
    };
    for (const auto &c : cases) {
        gs::parse_result r = gs::parse(c.text);
        EXPECT_EQ(r.status, 0) << c.text;
        EXPECT_EQ(r.errors, c.error) << c.text;
    }
}

// Gates are written one at a time as they are completed, so a failure in the second cannot take
// back the first, and nothing of the failing gate may appear.
TEST(GenlibForms, ModelsBeforeAnErrorStay) {
    gs::parse_result r = gs::parse("GATE inv 1 O=!a;\nGATE bad 1 O=a+CONST0;\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(".model inv\n"), std::string::npos);
    EXPECT_EQ(r.out.find(".model bad\n"), std::string::npos);
}

TEST(GenlibForms, MoreThan32TermsInOneNodeAreRefusedByName) {
    std::string sum = "O=x0";
    // Adds x1 to x32 to x0, which makes 33 terms, one more than a node may have.
    for (int i = 1; i < 33; i++)
        sum += "+x" + std::to_string(i);
    gs::parse_result r = gs::parse("GATE wide 1 " + sum + ";\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "\"t.genlib\", line 2: 'wide': an AND or OR of more than 32 terms\n");
    // A chain far longer than any stack: flattened, then refused.
    std::string chain = "O=x";
    // Gives 200001 terms, all with the same name, so the limit counts terms and not distinct
    // inputs. Products group to the left, which lets the parser reduce as it reads; the expected
    // message is therefore the one about terms and not a parser stack overflow.
    for (int i = 0; i < 200000; i++)
        chain += "*x";
    r = gs::parse("GATE chain 1 " + chain + ";\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.errors.find("'chain': an AND or OR of more than 32 terms"), std::string::npos);
}

TEST(GenlibForms, DeepNestingIsWrittenWithoutRecursingOnTheInput) {
    // (((x0+x1)x2+x3)x4+...): alternating levels as deep as the parser's
    // stack allows.
    const int levels = 1500;
    std::string f(levels, '(');
    // Odd steps add and even steps multiply by juxtaposition: the first two give ((x0+x1) x2).
    // Since the operator changes at each level, flattening cannot merge any of them and the full
    // depth reaches the writer.
    f += "x0";
    for (int i = 1; i <= levels; i++)
        f += (i % 2 ? "+x" : " x") + std::to_string(i) + ")";
    gs::parse_result r = gs::parse("GATE deep 1 O=" + f + ";\n");
    // Cuts the message short, as an error text could otherwise flood the log.
    ASSERT_EQ(r.status, 1) << r.errors.substr(0, 200);
    // The parse call passes no form choice, so this header also shows that NOR is what gs::parse
    // uses by default.
    EXPECT_NE(r.out.find("# (1 of 1) NOR-FORM of "), std::string::npos);
}

TEST(GenlibTree, ComplementAndNormalize) {
    // Has both things normalization must remove: a complement over an inner node and a product
    // inside a product. !(a*(b+!c)) becomes !a+!b*c, whose sum joins the outer one, and d*e*(f*g)
    // becomes a single node with four sons.
    genlib_tree_t *tree = parse_tree("O=!(a*(b+!c))+d*e*(f*g);");
    genlib_tree_normalize(tree);
    // Every internal node plain, levels alternating, leaves typed as the
    // swap of their father.
    std::vector<genlib_tree_t *> stack{tree};
    while (!stack.empty()) {
        genlib_tree_t *node = stack.back();
        stack.pop_back();
        if (node->nsons == 0)
            continue;
        // Phase 1 means not complemented. After normalization only leaves may carry a complement.
        EXPECT_EQ(node->phase, 1u);
        for (int i = 0; i < node->nsons; i++) {
            genlib_tree_t *son = node->sons[i];
            if (son->nsons == 0)
                EXPECT_NE(son->type, node->type);
            else
                EXPECT_NE(son->type, node->type);
            stack.push_back(son);
        }
    }
    // The two printers differ in how they write a product: by juxtaposition here, with '*' in the
    // infix form below.
    EXPECT_EQ(printed(tree, genlib_tree_print), "!a+!bc+defg");
    EXPECT_EQ(printed(tree, genlib_tree_print_infix), "!a+!b*c+d*e*f*g");
    genlib_tree_free(tree);

    tree = parse_tree("O=a*(b+c);");
    // Complementing works by De Morgan down to the leaves: a*(b+c) turns into !a+!b*!c instead of
    // getting a mark at the root. Applied to the leaf !a it just flips the phase back to 1.
    genlib_tree_complement(tree);
    EXPECT_EQ(printed(tree, genlib_tree_print_infix), "!a+!b*!c");
    genlib_tree_complement(tree->sons[0]);
    EXPECT_EQ(tree->sons[0]->phase, 1u);
    genlib_tree_free(tree);
}

// For a complemented sum one printer puts a quote after the parentheses and the other a '!' before
// them. The dump shows structure and types only: its root line says nothing of the complement, and
// the leaves under the OR are typed AND.
TEST(GenlibTree, PrintersNamingAndLeaves) {
    genlib_tree_t *tree = parse_tree("O=!(a+b);");
    EXPECT_EQ(printed(tree, genlib_tree_print), "(a+b)'");
    EXPECT_EQ(printed(tree, genlib_tree_print_infix), "!(a+b)");
    EXPECT_EQ(printed(tree, genlib_tree_dump),
              "nsons=2 type=OR\nLEAF : a AND-NODE\nLEAF : b AND-NODE\n");
    genlib_tree_free(tree);

    // Unnamed leaves get letters; internal nodes "_n" in post-order.
    genlib_tree_t *root = genlib_tree_alloc(2);
    root->type = GENLIB_AND;
    // The type of this inner node is not set, and the expected "(a+b)c" shows that it counts as an
    // OR.
    root->sons[0] = genlib_tree_alloc(2);
    root->sons[0]->sons[0] = genlib_tree_leaf(nullptr);
    root->sons[0]->sons[1] = genlib_tree_leaf(nullptr);
    root->sons[1] = genlib_tree_leaf(nullptr);
    EXPECT_EQ(printed(root, genlib_tree_print), "(a+b)c");
    genlib_tree_name_internal(root);
    EXPECT_STREQ(root->sons[0]->name, "_0");
    EXPECT_STREQ(root->name, "_1");
    genlib_tree_free(root);

    // One leaf per name, the later one kept.
    tree = parse_tree("O=a*b+!a*c;");
    genlib_tree_t **leaves;
    int n = genlib_tree_leaves(tree, &leaves);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(leaves[0]->name, "a");
    // The name a occurs as a and as !a. Phase 0 proves that the entry kept is the second one,
    // although it still stands first in the list.
    EXPECT_EQ(leaves[0]->phase, 0u);
    std::free(leaves);
    genlib_tree_free(tree);
}

// The value -2 agrees with the difference in sons, 0 for the leaf and 2 for the chain. The chain
// sorts before the pair because its first son is a leaf where the pair has a product. Leaf names
// play no part in this order.
TEST(GenlibTree, ShapeOrderAndCanonicalOrder) {
    genlib_tree_t *chain = parse_tree("O=a+(b*(c+d));");
    genlib_tree_t *pair = parse_tree("O=(a*b)+(c*d);");
    genlib_tree_t *leaf = parse_tree("O=z;");
    EXPECT_EQ(genlib_tree_shape_cmp(leaf, chain), -2);
    EXPECT_LT(genlib_tree_shape_cmp(chain, pair), 0);
    EXPECT_GT(genlib_tree_shape_cmp(pair, chain), 0);
    genlib_tree_t *copy = genlib_tree_copy(chain);
    EXPECT_EQ(genlib_tree_shape_cmp(copy, chain), 0);
    // Canonical order: the sons of every node ascending by shape.
    genlib_tree_t *mixed = parse_tree("O=((c+d)*b)+a;");
    // Both levels have to be turned round: a moves before the product, and b before the sum inside
    // it.
    genlib_tree_canonical(mixed);
    EXPECT_EQ(printed(mixed, genlib_tree_print_infix), "a+b*(c+d)");
    for (genlib_tree_t *t : {chain, pair, leaf, copy, mixed})
        genlib_tree_free(t);
}

TEST(NandEnumerators, CountersPartitionsPermutations) {
    const int max[] = {2, 3};
    auto sequence = [](nand_counter_t *c) {
        std::vector<std::pair<int, int>> seen;
        // A fresh counter already stands on its first value, so the digits are recorded before the
        // first step; a plain while loop would lose {0, 0}.
        do
            seen.push_back({c->digit[0], c->digit[1]});
        while (nand_counter_next(c));
        nand_counter_free(c);
        return seen;
    };
    using v = std::vector<std::pair<int, int>>;
    // The limits are exclusive, so {2, 3} gives 2*3 = 6 values, and the first digit moves fastest.
    // The nondecreasing counter leaves out {1, 0}, the nonincreasing one each value whose second
    // digit is larger than the first.
    EXPECT_EQ(sequence(nand_counter_alloc(2, max)),
              (v{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
    EXPECT_EQ(sequence(nand_counter_alloc_nondecreasing(2, max)),
              (v{{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
    EXPECT_EQ(sequence(nand_counter_alloc_nonincreasing(2, max)), (v{{0, 0}, {1, 0}, {1, 1}}));

    nand_partition_t *p = nand_partition_alloc(4);
    std::set<std::vector<int>> partitions;
    int parts;
    // Here the first partition is reached only by calling next, unlike with the counters. A return
    // of 0 ends the walk; otherwise it is the number of parts. The trivial partition {4} is not
    // delivered, as the expected set shows.
    while ((parts = nand_partition_next_full(p)) != 0) {
        const int *d = nand_partition_parts(p);
        std::vector<int> nonzero;
        // Four has at most four parts, so four slots are looked at; those holding zero are unused
        // and skipped.
        for (int i = 0; i < 4; i++)
            if (d[i] != 0)
                nonzero.push_back(d[i]);
        EXPECT_EQ((int)nonzero.size(), parts);
        std::vector<int> sorted = nonzero;
        std::sort(sorted.rbegin(), sorted.rend());
        EXPECT_EQ(nonzero, sorted);
        partitions.insert(nonzero);
    }
    nand_partition_free(p);
    EXPECT_EQ(partitions, (std::set<std::vector<int>>{{3, 1}, {2, 2}, {2, 1, 1}, {1, 1, 1, 1}}));

    // Two items have equal values but different addresses. The permutation works on the pointers,
    // so all 4! = 24 orders are delivered, while only 24/2 = 12 differ by value.
    int items[] = {1, 2, 2, 3};
    void *array[] = {&items[0], &items[1], &items[2], &items[3]};
    std::vector<std::vector<int>> orders;
    nand_permute(
        array, 4,
        [](void **a, int n, void *data) {
            std::vector<int> order;
            for (int i = 0; i < n; i++)
                order.push_back(*(int *)a[i]);
            ((std::vector<std::vector<int>> *)data)->push_back(order);
        },
        &orders);
    EXPECT_EQ(orders.size(), 24u);
    EXPECT_EQ(orders.front(), (std::vector<int>{1, 2, 2, 3}));
    EXPECT_EQ(std::set<std::vector<int>>(orders.begin(), orders.end()).size(), 12u);
    // The array is permuted in place, so the test also requires that it is back in its first order
    // when the call returns.
    EXPECT_EQ(array[0], &items[0]);
    EXPECT_EQ(array[3], &items[3]);
}

// The leaves keep their order, and only the place of the split varies. Five leaves split as 1+4
// with 2 trees and as 2+3 with 1, giving 3; splits with the larger part in front are not tried, as
// they would repeat the same shapes.
TEST(NandForms, GenFormsOverAnOrderedList) {
    genlib_tree_t *leaves[5];
    for (int i = 0; i < 5; i++)
        leaves[i] = genlib_tree_leaf(std::string(1, (char)('a' + i)).c_str());
    // Splits 1..n/2 from the front: 1, 1, 1, 2, 3 trees for n = 1 .. 5.
    const int expected[] = {1, 1, 1, 2, 3};
    for (int n = 1; n <= 5; n++) {
        array_t *trees = nand_gen_forms(leaves, n, 0);
        EXPECT_EQ(array_n(trees), expected[n - 1]) << n;
        for (int i = 0; i < array_n(trees); i++) {
            genlib_tree_t *t = array_fetch(genlib_tree_t *, trees, i);
            EXPECT_EQ(t->nsons, n == 1 ? 0 : 2);
            // The same leaves are used again for the next n and freed separately at the end, so
            // the trees must hold copies of them.
            genlib_tree_free(t);
        }
        array_free(trees);
    }
    // Below the top every 2-input node is topped by a 1-input one.
    array_t *trees = nand_gen_forms(leaves, 3, 1);
    genlib_tree_t *t = array_fetch(genlib_tree_t *, trees, 0);
    EXPECT_EQ(t->nsons, 1);
    EXPECT_EQ(t->sons[0]->nsons, 2);
    genlib_tree_free(t);
    array_free(trees);
    for (genlib_tree_t *leaf : leaves)
        genlib_tree_free(leaf);
}

} // namespace
