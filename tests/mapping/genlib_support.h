// Test support for the genlib reader and the form writers: a parse of a text
// into captured models and messages, the models read back as networks, and
// the truth table of a gate-function tree computed on its own.
#pragma once

#include "../network/truth_eval.h"
#include "mapping/genlib.h"

#include <string>
#include <vector>

namespace gs {

struct parse_result {
    int status = 0;
    std::string out;    // the models written
    std::string errors; // the error buffer
};

// genlib_parse_stream of the text, registered as t.genlib.
parse_result parse(const std::string &text, int use_nor = 1, const char *file = "t.genlib");

// The function of a tree over the named variables (a leaf not among them
// fails the test).
tt::table eval_tree(const genlib_tree_t *tree, const std::vector<std::string> &vars);

// Every model of BLIF text read back: its name, input names in order, the
// table of the output of that name over its inputs, the widest fanin count of
// its nodes and its number of latches.
struct model {
    std::string name;
    std::vector<std::string> inputs;
    tt::table output;
    int widest = 0;
    int latches = 0;
};
std::vector<model> read_models(const std::string &blif, const char *output, std::string *errors);

} // namespace gs
