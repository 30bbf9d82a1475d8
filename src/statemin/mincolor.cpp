#include "statemin/incompat.h"
#include "statemin/statemin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// In color_minimizer.cpp.
void color_by_calder();
void color_by_calder_exact();
void color_by_expand_and_cover();

namespace {

// The colourings that hand the problem to the two-level minimizer, by name.
// Each fills state_colour and num_colours from incompat_graph.
struct minimizer_method {
    const char *name;
    void (*color)();
};

const minimizer_method methods[] = {
    {"calder", color_by_calder},
    {"calder_exact", color_by_calder_exact},
    {"expand_and_cover", color_by_expand_and_cover},
    {nullptr, nullptr},
};

} // namespace

void color_by_minimizer() {
    for (const minimizer_method *m = methods; m->name != nullptr; m++) {
        if (std::strcmp(coloring_algorithm, m->name) == 0) {
            m->color();
            return;
        }
    }
    std::fprintf(stderr, "invalid coloring algorithm: %s\n", coloring_algorithm);
    std::exit(1);
}
