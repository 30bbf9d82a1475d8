/*
 * Helpers that move nets between text and memory for the tests and capture what the code prints.
 * Reading goes through the capture of standard output, while writing a net or its marking goes
 * through ws::capture on a stream of its own. GoogleTest permits one standard output capture at a
 * time, so a net must not be read inside a callable passed to printed.
 */
#include "support.h"
#include "write_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace at {

std::string printed(const std::function<void()> &call) {
    // Flushing first keeps text buffered earlier out of the capture; the flush after the call
    // brings in what it left buffered.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

astg_t *read(const std::string &text, std::string *out, const char *name) {
    astg_t *stg = nullptr;
    std::string said = printed([&] {
        FILE *in = fmemopen((void *)text.data(), text.size(), "r");
        stg = astg_read_stream(in, name);
        std::fclose(in);
    });
    // The messages are handed over even when no net came back, so a test can check the error text.
    if (out != nullptr)
        *out = said;
    return stg;
}

std::string fixture(const std::string &name) {
    const char *data = std::getenv("DATA");
    std::ifstream in(std::string(data != nullptr ? data : "tests/astg/data") + "/" + name);
    // A missing file records a failure but does not stop the function, which then returns an empty
    // text.
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> highlighted(astg_t *stg) {
    std::set<std::string> out;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
        if (v->highlight)
            out.insert(astg_v_name(v));
    return out;
}

std::string write(astg_t *stg, int elide_implicit) {
    return ws::capture([&](FILE *out) { astg_write(stg, elide_implicit, out); });
}

std::string marking(astg_t *stg) {
    return ws::capture([&](FILE *out) { astg_write_marking(stg, out); });
}

// Sorts the lines between .graph and the next dot line, and the words after the first in each, so
// that nets written in another order compare equal. Other lines keep their place. Sorted lines are
// emitted only when a dot line follows, so the text must have one after the graph.
std::string canonical(const std::string &text) {
    std::istringstream in(text);
    std::string line, out;
    std::vector<std::string> graph;
    bool in_graph = false;
    while (std::getline(in, line)) {
        if (line == ".graph") {
            in_graph = true;
            out += line + "\n";
            continue;
        }
        if (in_graph && !line.empty() && line[0] == '.') {
            std::sort(graph.begin(), graph.end());
            for (auto &g : graph)
                out += g + "\n";
            graph.clear();
            in_graph = false;
        }
        if (!in_graph) {
            out += line + "\n";
            continue;
        }
        std::istringstream words(line);
        std::string head, word;
        words >> head;
        std::vector<std::string> rest;
        while (words >> word) {
            // A word starting with ? stays attached to the word before it: p b+ ?x a+ becomes p a+
            // b+ ?x.
            if (word[0] == '?' && !rest.empty())
                rest.back() += " " + word;
            else
                rest.push_back(word);
        }
        std::sort(rest.begin(), rest.end());
        for (auto &r : rest)
            head += " " + r;
        graph.push_back(head);
    }
    return out;
}

// Skips places and unnamed vertices, and returns null when no transition has the name.
astg_vertex_t *trans(astg_t *stg, const char *name) {
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
        if (v->vtype == ASTG_TRANS && v->name != nullptr && std::string(v->name) == name)
            return v;
    return nullptr;
}

astg_vertex_t *place(astg_t *stg, const char *name) {
    return astg_find_place(stg, name, 0);
}

} // namespace at
