// Gates chosen by the function of an equation text, and the caches that
// each library read empties.
#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/prim.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <map>
#include <string>
#include <vector>

namespace {

// Turns equation texts into library gates: the installed reader builds a small network, the
// library is asked for the class of its function, and that class's gates are scanned by area. The
// network is freed once the class is known, since nothing later needs it. The inverter choice and
// the pattern arrays stay in file-wide caches that point into a library, so lib_clear_caches must
// run when its gates or classes go away. A reader must be installed before the first equation is
// read, or util_fail is called.
lib_eqn_reader_t eqn_reader = nullptr;
lib_gate_t *default_inverter = nullptr;
std::map<lib_class_t *, array_t *> class_patterns;

} // namespace

void lib_set_eqn_reader(lib_eqn_reader_t reader) {
    eqn_reader = reader;
}

network_t *lib_read_eqn(const char *text) {
    if (eqn_reader == nullptr)
        util_fail("library", "no equation reader installed");
    // The reader empties the error buffer: earlier messages are kept, and
    // the reader's follow them.
    std::string earlier = error_string();
    network_t *function = eqn_reader(text);
    std::string nested = error_string();
    error_init();
    error_append(earlier.c_str());
    error_append(nested.c_str());
    return function;
}

void lib_clear_caches() {
    default_inverter = nullptr;
    for (auto &entry : class_patterns)
        array_free(entry.second);
    class_patterns.clear();
}

// Mode 0 gives the smallest gate of the class, mode 1 the second smallest, or the smallest when
// the class offers only one. Any other mode, a failed read or an unknown function gives NULL.
lib_gate_t *lib_choose_gate(library_t *library, const char *text, int mode) {
    if (library == nullptr || (mode != 0 && mode != 1))
        return nullptr;
    network_t *function = lib_read_eqn(text);
    if (function == nullptr)
        return nullptr;
    lib_class_t *c = lib_get_class(function, library);
    network_free(function);
    if (c == nullptr)
        return nullptr;
    constexpr double kHuge = 1073741824.0;
    lib_gate_t *smallest = nullptr, *second = nullptr;
    for (ls_item *item = c->gates->first; item != nullptr; item = item->next) {
        lib_gate_t *gate = (lib_gate_t *)item->data;
        double second_area = second != nullptr ? second->area : kHuge;
        double smallest_area = smallest != nullptr ? smallest->area : kHuge;
        // With areas 3, 1, 2 the pair (smallest, second) goes (3, none), (1, 3), (1, 2). A new
        // smallest pushes the old one into second place, and on equal areas the earlier gate keeps
        // its place.
        if (gate->area < second_area) {
            second = gate;
            if (gate->area < smallest_area) {
                second = smallest;
                smallest = gate;
            }
        }
    }
    if (mode == 0 || second == nullptr)
        return smallest;
    return second;
}

lib_gate_t *lib_choose_smallest_gate(library_t *library, const char *text) {
    return lib_choose_gate(library, text, 0);
}

lib_gate_t *lib_choose_smallest_by_type(library_t *library, const char *text, int type) {
    if (library == nullptr)
        return nullptr;
    network_t *function = lib_read_eqn(text);
    if (function == nullptr)
        return nullptr;
    lib_class_t *c = lib_get_class_by_type(function, library, type);
    network_free(function);
    if (c == nullptr)
        return nullptr;
    lib_gate_t *best = nullptr;
    double area = 1073741824.0;
    for (ls_item *item = c->gates->first; item != nullptr; item = item->next) {
        lib_gate_t *gate = (lib_gate_t *)item->data;
        if (gate->area < area) {
            best = gate;
            area = gate->area;
        }
    }
    return best;
}

lib_gate_t *lib_default_inverter() {
    library_t *library = lib_get_library();
    util_assert(library = lib_get_library(), "library");
    if (default_inverter == nullptr) {
        default_inverter = lib_choose_gate(library, "f=!a;", 1);
        util_assert(default_inverter != NIL(lib_gate_t), "library");
    }
    return default_inverter;
}

// The cache owns the array returned here, so callers must not free it, and it lasts until
// lib_clear_caches. A class without patterns gets an empty array, which is cached too.
array_t *lib_class_patterns(lib_class_t *c) {
    auto found = class_patterns.find(c);
    if (found != class_patterns.end())
        return found->second;
    array_t *patterns = array_alloc(sizeof(prim_t *), 0);
    for (ls_item *item = c->library->patterns->first; item != nullptr; item = item->next) {
        prim_t *prim = (prim_t *)item->data;
        for (ls_item *g = prim->gates->first; g != nullptr; g = g->next)
            if (((lib_gate_t *)g->data)->class_p == c) {
                array_insert_last(prim_t *, patterns, prim);
                // One matching gate is enough; going on could list the same pattern twice.
                break;
            }
    }
    class_patterns.emplace(c, patterns);
    return patterns;
}
