// Test support for the ASTG package: graphs from text, texts of graphs, and
// what the package prints on standard output while a call runs.
#pragma once

#include "astg/astg.h"
#include "astg/astg_read.h"

#include <functional>
#include <set>
#include <string>

namespace at {

// The graph of the text, or NULL after a reader error; what the reader
// printed goes to *printed when asked for.
astg_t *read(const std::string &text, std::string *printed = nullptr, const char *name = "t.g");
// A fixture of tests/astg/data.
std::string fixture(const std::string &name);
std::string write(astg_t *stg, int elide_implicit = 1);
std::string marking(astg_t *stg);
// The text with the successors of each graph line sorted and the lines
// sorted: each read reverses the successor order (the writer lists the
// newest edge first) and may make the vertices in another order.
std::string canonical(const std::string &text);
// Standard output of the call.
std::string printed(const std::function<void()> &call);
// The names of the highlighted vertices.
std::set<std::string> highlighted(astg_t *stg);

// Frees the graph when the test leaves.
struct holder {
    astg_t *stg;
    explicit holder(astg_t *s) : stg(s) {}
    ~holder() { astg_delete(stg); }
    holder(const holder &) = delete;
    holder &operator=(const holder &) = delete;
};

astg_vertex_t *trans(astg_t *stg, const char *name);
astg_vertex_t *place(astg_t *stg, const char *name);

} // namespace at
