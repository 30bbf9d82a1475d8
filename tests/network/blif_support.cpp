/*
 * Gives the network tests two independent ways to find what a BLIF text means. One path runs the
 * text through read_blif_network, with the shell's streams captured, and evaluate_network turns
 * the resulting network into truth tables. The other path, evaluate_flat, parses the same text by
 * itself and builds the tables directly. Both number their variables in name order, so the two
 * behaviour values can be compared with ==. random_flat_blif makes texts that suit both paths, and
 * scratch_dir holds the files a test needs on disk.
 */
#include "blif_support.h"

#include "capture.h"
#include "foundation/util.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace bs {

// Ownership of the network passes to the new object. The source's pointer is cleared, since
// otherwise both destructors would free the same network.
read_result::read_result(read_result &&other) noexcept
    : status(other.status), network(other.network), errors(std::move(other.errors)),
      err(std::move(other.err)), out(std::move(other.out)) {
    other.network = nullptr;
}

read_result::~read_result() {
    network_free(network);
}

read_result read_blif(const std::string &text, const char *file) {
    read_result r;
    // The captures must exist before the read starts and are read back before they go out of
    // scope, because their destructors close the temporary files.
    stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
    FILE *stream = fmemopen((void *)text.data(), text.size(), "r");
    // fmemopen may refuse a size of zero, so an empty text is read from an empty temporary file.
    if (text.empty())
        stream = std::tmpfile();
    read_register_filename(file);
    // Clears what earlier reads left in the buffer, so that errors holds this read's messages
    // alone.
    error_init();
    r.status = read_blif_network(stream, &r.network);
    std::fclose(stream);
    r.errors = error_string();
    r.out = out.text();
    r.err = err.text();
    return r;
}

bool operator==(const behaviour &a, const behaviour &b) {
    return a.variables == b.variables && a.functions == b.functions;
}

std::ostream &operator<<(std::ostream &os, const behaviour &b) {
    os << "variables";
    for (auto &v : b.variables)
        os << " " << v;
    for (auto &[name, t] : b.functions) {
        os << "\n  " << name << ":";
        // One digit per minterm, cut off after 64: a table of 3 variables prints 8 digits, one of
        // 7 variables prints the first 64 of its 128. Two tables that differ only beyond that
        // point print alike although == tells them apart.
        for (std::uint64_t m = 0; m < (1ull << t.nvars) && m < 64; m++)
            os << (t.get(m) ? '1' : '0');
    }
    return os;
}

namespace {

// Logical lines of BLIF, written afresh: comments, continuations, words.
std::vector<std::vector<std::string>> blif_lines(const std::string &text) {
    // Continuations are joined before comments are cut, so a backslash at the end of a comment
    // draws the following line into the comment. The blank put in place of the line break keeps
    // the words on either side apart.
    std::string joined;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            joined += ' ';
            i++;
        } else {
            joined += text[i];
        }
    }
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(joined);
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        // Blank and comment lines are dropped, so callers may use the first word of a line
        // unchecked.
        if (!w.empty())
            lines.push_back(w);
    }
    return lines;
}

// One .names block. The on and off lists hold the input parts of rows ending in 1 and of the other
// rows; constant_one counts only when there are no fanins.
struct flat_node {
    std::vector<std::string> fanins;
    std::vector<std::string> on, off;
    bool constant_one = false;
};

} // namespace

// Works in two passes: the lines are gathered into maps first and evaluated afterwards, so a
// signal may be used above the block that defines it.
behaviour evaluate_flat(const std::string &text) {
    std::vector<std::string> inputs, outputs;
    std::vector<std::pair<std::string, std::string>> latches; // (d, q)
    std::map<std::string, flat_node> nodes;
    auto lines = blif_lines(text);
    for (size_t k = 0; k < lines.size(); k++) {
        auto &w = lines[k];
        if (w[0] == ".inputs")
            inputs.insert(inputs.end(), w.begin() + 1, w.end());
        else if (w[0] == ".outputs")
            outputs.insert(outputs.end(), w.begin() + 1, w.end());
        else if (w[0] == ".latch")
            latches.push_back({w[1], w[2]});
        else if (w[0] == ".names") {
            flat_node node;
            // The last word is the output and those between are fanins: ".names a b f" gives
            // fanins a and b for node f.
            node.fanins.assign(w.begin() + 1, w.end() - 1);
            // Rows belong to the block until a line whose first word starts with a dot.
            while (k + 1 < lines.size() && lines[k + 1][0][0] != '.') {
                auto &row = lines[++k];
                // Without fanins a row is a single word, so row[1] does not exist. A row "1" makes
                // the constant one, and a block with no rows stays zero.
                if (node.fanins.empty())
                    node.constant_one = node.constant_one || row[0] == "1";
                else if (row[1] == "1")
                    node.on.push_back(row[0]);
                else
                    node.off.push_back(row[0]);
            }
            nodes[w.back()] = node;
        }
    }
    behaviour b;
    b.variables = inputs;
    for (auto &[d, q] : latches)
        b.variables.push_back(q);
    // Sorting by name gives each variable the same index as the ordered map in evaluate_network
    // does; without it equal functions would have different tables.
    std::sort(b.variables.begin(), b.variables.end());
    int n = (int)b.variables.size();
    std::map<std::string, tt::table> memo;
    // Seeding the memo with the inputs and latch outputs ends the recursion there, so feedback
    // through a latch is no endless loop.
    for (int i = 0; i < n; i++)
        memo[b.variables[(size_t)i]] = tt::table::variable(n, i);
    // Computes a signal's table from its fanins' tables, each signal once. The memo is filled only
    // after the fanins are done, so the blocks must not form a cycle. A signal that no block
    // defines is constant zero.
    std::function<tt::table(const std::string &)> value = [&](const std::string &s) {
        auto found = memo.find(s);
        if (found != memo.end())
            return found->second;
        auto node = nodes.find(s);
        tt::table t(n, false);
        if (node != nodes.end()) {
            const flat_node &f = node->second;
            if (f.fanins.empty()) {
                t = tt::table(n, f.constant_one);
            } else {
                // ON rows are used when there are some, otherwise OFF rows. The rows are ORed
                // together either way, and an OFF result is inverted at the end: the single row
                // "11 0" gives NOT(a AND b). A block without rows is not inverted and stays zero.
                auto &rows = f.on.empty() ? f.off : f.on;
                for (const std::string &row : rows) {
                    tt::table product(n, true);
                    // A character other than '0' or '1' adds no literal, so "1-" over a and b is
                    // just a.
                    for (size_t i = 0; i < f.fanins.size(); i++) {
                        if (row[i] == '1')
                            product = product & value(f.fanins[i]);
                        else if (row[i] == '0')
                            product = product & ~value(f.fanins[i]);
                    }
                    t = t | product;
                }
                if (f.on.empty() && !f.off.empty())
                    t = ~t;
            }
        }
        memo[s] = t;
        return t;
    };
    for (auto &o : outputs)
        b.functions[o] = value(o);
    for (auto &[d, q] : latches)
        b.functions["next(" + q + ")"] = value(d);
    return b;
}

behaviour evaluate_network(network_t *network) {
    behaviour b;
    // The map puts the inputs in name order, and both loops below walk it, so variable i and leaf
    // i are the same node.
    std::map<std::string, node_t *> by_name;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        by_name[pi->name] = pi;
    }
    for (auto &[name, node] : by_name)
        b.variables.push_back(name);
    std::vector<node_t *> leaves;
    for (auto &[name, node] : by_name)
        leaves.push_back(node);
    tt::evaluator e(leaves);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        // Outputs that are not real ones are skipped here; the latch inputs are entered below
        // under "next(q)", as in evaluate_flat.
        if (network_is_real_po(network, po))
            b.functions[po->name] = e.of(po);
    }
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        b.functions[std::string("next(") + latch->output->name + ")"] = e.of(latch->input);
    }
    return b;
}

// Blocks are built in dependency order and shuffled afterwards. There must be at least one node,
// and at least one input or latch for the first node to draw fanins from, because pick divides by
// its argument.
std::string random_flat_blif(std::mt19937 &rng, int inputs, int nodes, int latches) {
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    std::vector<std::string> signals;
    for (int i = 0; i < inputs; i++)
        signals.push_back("i" + std::to_string(i));
    for (int i = 0; i < latches; i++)
        signals.push_back("q" + std::to_string(i));
    std::vector<std::string> blocks;
    for (int k = 0; k < nodes; k++) {
        int nin = pick(5);
        std::string line = ".names";
        // Fanins come from signals that exist already, and the node's own name is added only after
        // its block is built, so no combinational cycle can arise. The same fanin may be drawn
        // twice.
        for (int i = 0; i < nin; i++)
            line += " " + signals[(size_t)pick((int)signals.size())];
        std::string name = "n" + std::to_string(k);
        // A continuation before the output name now and then.
        line += pick(4) == 0 ? " \\\n " + name : " " + name;
        std::string block = line + "\n";
        // The polarity is drawn once per block, so ON and OFF rows are not mixed in one cover.
        bool off = pick(3) == 0;
        int rows = pick(4);
        for (int r = 0; r < rows; r++) {
            if (nin == 0) {
                block += "1\n";
                continue;
            }
            std::string row;
            // '2' is drawn as well as '-'; evaluate_flat takes both as no literal.
            for (int i = 0; i < nin; i++)
                row += "01-2"[pick(4)];
            block += row + (off ? " 0" : " 1") + (pick(5) == 0 ? " # row\n" : "\n");
        }
        blocks.push_back(block);
        signals.push_back(name);
    }
    // Skipping inputs + latches entries lands on the nodes, so a latch is driven by a node: with 2
    // inputs and 1 latch, index 3 is n0.
    for (int i = 0; i < latches; i++)
        blocks.push_back(".latch " + signals[(size_t)(inputs + latches + pick(nodes))] + " q" +
                         std::to_string(i) + " " + std::to_string(pick(4)) + "\n");
    std::shuffle(blocks.begin(), blocks.end(), rng);
    std::string text = ".model random\n.inputs";
    for (int i = 0; i < inputs; i++)
        text += " i" + std::to_string(i);
    text += "\n.outputs";
    // The set drops repeated draws, so no output is listed twice; at least one remains.
    std::set<int> chosen;
    int outputs = 1 + pick(nodes);
    for (int i = 0; i < outputs; i++)
        chosen.insert(pick(nodes));
    for (int k : chosen)
        text += " n" + std::to_string(k);
    text += "\n";
    for (auto &b : blocks)
        text += b;
    return text + ".end\n";
}

scratch_dir::scratch_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "readerXXXXXX").string();
    // mkdtemp writes the name it chose over the X's in pattern itself, so pattern is the real path
    // afterwards.
    char *made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
}

scratch_dir::~scratch_dir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string scratch_dir::file(const std::string &name, const std::string &text) const {
    std::string path = path_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the path is returned.
    std::ofstream(path) << text;
    return path;
}

} // namespace bs
