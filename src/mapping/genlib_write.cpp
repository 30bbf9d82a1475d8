// Gate and latch statements written as BLIF models, one per pattern form,
// all under the gate's name.
#include "mapping/genlib.h"

#include "foundation/util.h"
#include "mapping/nand.h"
#include "network/read_error.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Null means stdout. The stream is borrowed: nothing here closes it.
FILE *output = nullptr;

bool is_constant(const genlib_tree_t *node) {
    return node->type == GENLIB_ZERO || node->type == GENLIB_ONE;
}

// The pins of a tree: its distinct leaves by name, constants left out.
std::vector<const char *> sorted_leaves(genlib_tree_t *tree) {
    // The returned names point into the tree, so they last as long as its leaves keep their names.
    // Just the array from genlib_tree_leaves is freed here.
    genlib_tree_t **leaves;
    int n = genlib_tree_leaves(tree, &leaves);
    std::vector<const char *> names;
    for (int i = 0; i < n; i++)
        if (!is_constant(leaves[i]) && leaves[i]->name != nullptr)
            names.push_back(leaves[i]->name);
    FREE(leaves);
    std::sort(names.begin(), names.end(),
              [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
    return names;
}

// Meaningful after normalization, since flattening can widen a node: a chain of two-son ORs
// becomes one OR with a son for each term.
bool has_wide_node(const genlib_tree_t *tree) {
    std::vector<const genlib_tree_t *> stack{tree};
    while (!stack.empty()) {
        const genlib_tree_t *node = stack.back();
        stack.pop_back();
        if (node->nsons > kNandMaxSons)
            return true;
        for (int i = 0; i < node->nsons; i++)
            stack.push_back(node->sons[i]);
    }
    return false;
}

bool is_pin(const std::vector<const char *> &pins, const char *name) {
    return std::any_of(pins.begin(), pins.end(),
                       [name](const char *pin) { return std::strcmp(pin, name) == 0; });
}

// A null matches nothing, not even another null. Callers use this for plain gates, where latch_out
// is null and no pin is left out.
bool same(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Sons are written before their parent, so a signal is defined before the table that reads it.
// Leaves get no table as they are inputs. Every node must be named by now, because the names
// become the signal names.
void write_gates(FILE *out, genlib_tree_t *node, int use_nor) {
    for (int i = 0; i < node->nsons; i++)
        write_gates(out, node->sons[i], use_nor);
    if (node->nsons == 0)
        return;
    std::fputs(".names", out);
    for (int i = 0; i < node->nsons; i++)
        std::fprintf(out, " %s", node->sons[i]->name);
    std::fprintf(out, " %s\n", node->name);
    // A NOR is 1 in one case, all inputs 0, so three sons give the row 000. A NAND is 1 as soon as
    // one input is 0, which takes a row per son: 0--, -0- and --0. With a single son both come to
    // the row 0, an inverter.
    if (use_nor) {
        std::fprintf(out, "%s 1\n", std::string((size_t)node->nsons, '0').c_str());
    } else {
        for (int i = 0; i < node->nsons; i++) {
            std::string row((size_t)node->nsons, '-');
            row[(size_t)i] = '0';
            std::fprintf(out, "%s 1\n", row.c_str());
        }
    }
}

void write_delay(FILE *out, const char *name, const genlib_pin_t *pin) {
    std::fprintf(out, ".delay %s %s %4.3f %4.3f %4.3f %4.3f %4.3f %4.3f\n", name, pin->phase,
                 pin->value[0], pin->value[1], pin->value[2], pin->value[3], pin->value[4],
                 pin->value[5]);
}

// The delay lines of the pins, the latch output (when given) left out.
bool write_delays(FILE *out, const std::vector<const char *> &pins, genlib_pin_t *records,
                  const char *latch_out) {
    for (genlib_pin_t *record = records; record != nullptr; record = record->next) {
        if (std::strcmp(record->name, "*") == 0) {
            // The wildcard has to be the sole record: this rejects one that follows another record
            // or has one after it.
            if (record != records || record->next != nullptr) {
                read_error("improper use of pin wildcard '*'");
                return false;
            }
            for (const char *pin : pins)
                if (!same(pin, latch_out))
                    write_delay(out, pin, record);
        } else if (!is_pin(pins, record->name)) {
            read_error("pin (in delay info) not found");
            return false;
        } else if (!same(record->name, latch_out)) {
            // A record for the latch output passes the pin check above but writes no line. Pins
            // without a record get no delay line and raise no error.
            write_delay(out, record->name, record);
        }
    }
    return true;
}

bool write_arrivals(FILE *out, const std::vector<const char *> &pins,
                    genlib_constraint_t *constraints, const char *latch_out) {
    // With no constraints given, the pins still get an arrival line with zero times; a list that
    // is given writes lines just for what it names.
    if (constraints == nullptr) {
        for (const char *pin : pins)
            if (!same(pin, latch_out))
                std::fprintf(out, ".input_arrival %s 0.0 0.0\n", pin);
        return true;
    }
    for (genlib_constraint_t *c = constraints; c != nullptr; c = c->next) {
        if (std::strcmp(c->name, "*") == 0) {
            if (c != constraints || c->next != nullptr) {
                read_error("improper use of pin wildcard '*'");
                return false;
            }
            for (const char *pin : pins)
                if (!same(pin, latch_out))
                    std::fprintf(out, ".input_arrival %s %4.3f %4.3f\n", pin, c->setup, c->hold);
        } else if (!is_pin(pins, c->name)) {
            read_error("constr (in delay info) not found");
            return false;
        } else if (!same(c->name, latch_out)) {
            std::fprintf(out, ".input_arrival %s %4.3f %4.3f\n", c->name, c->setup, c->hold);
        }
    }
    return true;
}

// Both statements: every form of the function, with the latch lines when
// latch is given.
int write_forms(const char *name, double area, genlib_function_t *function, genlib_pin_t *pins,
                int use_nor, genlib_latch_t *latch, genlib_pin_t *clock,
                genlib_constraint_t *constraints) {
    // The tree is normalized in place, so the caller's function is changed even when a later step
    // fails. Returning 0 follows a call to read_error and frees none of the arguments.
    genlib_tree_t *tree = function->tree;
    if (!genlib_tree_check_constants(tree, 0))
        return 0;
    genlib_tree_t **forms;
    int n;
    // What a constant root denotes: a complemented 1 is written as 0.
    int constant = -1;
    if (is_constant(tree)) {
        // Type and phase are combined: ONE with phase 0 gives false == true's case, ZERO, while
        // ZERO with phase 0 gives false == false, hence ONE. The value -1 set above marks a
        // function that is not constant.
        constant = (tree->type == GENLIB_ONE) == (tree->phase == 1) ? GENLIB_ONE : GENLIB_ZERO;
        forms = ALLOC(genlib_tree_t *, 1);
        forms[0] = genlib_tree_copy(tree);
        n = 1;
    } else {
        genlib_tree_normalize(tree);
        // Checked after normalization, which sets the final widths, and before nand_gate_forms is
        // called, so there are no forms to free on this return.
        if (has_wide_node(tree)) {
            read_error("'%s': an AND or OR of more than %d terms", name, kNandMaxSons);
            return 0;
        }
        n = nand_gate_forms(tree, &forms, use_nor);
    }
    // Taken once from the gate's own tree, so delay and arrival records are checked against the
    // same pins for each form.
    std::vector<const char *> gate_pins = sorted_leaves(tree);
    const char *latch_out = latch != nullptr ? latch->out : nullptr;
    FILE *out = output != nullptr ? output : stdout;
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
        genlib_tree_t *form = forms[i];
        // Gives the inner nodes signal names for write_gates. The root's name is then replaced by
        // the function's name, so that the last table drives the output.
        genlib_tree_name_internal(form);
        FREE(form->name);
        form->name = util_strsav(function->name);
        std::fprintf(out, "# (%d of %d) %s-FORM of ", i + 1, n, use_nor ? "NOR" : "NAND");
        // Prints the gate's normalized function, not the form, so the heading shows the same
        // expression above each model.
        genlib_tree_print(out, tree);
        std::fprintf(out, "\n.model %s\n", name);
        if (constant >= 0) {
            if (latch == nullptr)
                std::fprintf(out, ".outputs %s\n", form->name);
            // In BLIF a table with no inputs and the single row 1 is constant 1, and one with no
            // rows is constant 0.
            std::fprintf(out, constant == GENLIB_ONE ? ".names %s\n 1\n" : ".names %s\n",
                         form->name);
        } else {
            std::fputs(".inputs", out);
            // The latch output is left out of the inputs because the .latch line below drives it
            // inside the model.
            for (const char *leaf : sorted_leaves(form))
                if (!same(leaf, latch_out))
                    std::fprintf(out, " %s", leaf);
            std::fputs("\n", out);
            if (latch == nullptr)
                std::fprintf(out, ".outputs %s\n", form->name);
            write_gates(out, form, use_nor);
        }
        std::fprintf(out, ".area %3.2f\n", area);
        // A constant has no pins, so a named delay record fails here, while a lone wildcard passes
        // and writes nothing.
        ok = write_delays(out, gate_pins, pins, latch_out);
        if (ok && latch != nullptr) {
            if (clock != nullptr) {
                std::fprintf(out, ".clock %s\n", clock->name);
                // The clock gets its delay line here from its own record, apart from the pin list.
                write_delay(out, clock->name, clock);
            } else if (std::strcmp(latch->type, "as") != 0) {
                read_error("no clock delay info found for synchronous latch");
                ok = false;
            }
            // Once a step fails the remaining ones are skipped, including .end, and the loop
            // stops. Text already written stays in the stream.
            if (ok)
                ok = write_arrivals(out, gate_pins, constraints, latch_out);
            if (ok)
                std::fprintf(out, ".latch %s %s %s %s 0\n", latch->in, latch->out, latch->type,
                             clock != nullptr ? clock->name : "NIL");
        }
        if (ok)
            std::fputs(".end\n\n", out);
    }
    // Reached on failure as well, so the forms are released either way. The one-element array
    // built for a constant is released by the same call.
    nand_free_forms(forms, n);
    return ok ? 1 : 0;
}

} // namespace

// Applies to later writes until it is called again; passing null goes back to stdout. The stream
// must stay open while gates are being written.
void genlib_set_output(FILE *stream) {
    output = stream;
}

// On success this takes over name, function and pins and frees them, so the caller must not use
// them again. On 0 they still belong to the caller.
int genlib_write_gate_forms(char *name, double area, genlib_function_t *function,
                            genlib_pin_t *pins, int use_nor) {
    if (!write_forms(name, area, function, pins, use_nor, nullptr, nullptr, nullptr))
        return 0;
    FREE(name);
    genlib_free_function(function);
    genlib_free_pins(pins);
    return 1;
}

// Ownership works as for gates and extends to the latch, clock and constraints. The clock is freed
// as a list of its own, so its record must not also be linked into pins, or it would be freed
// twice.
int genlib_write_latch_forms(char *name, double area, genlib_function_t *function,
                             genlib_pin_t *pins, int use_nor, genlib_latch_t *latch,
                             genlib_pin_t *clock, genlib_constraint_t *constraints) {
    if (!write_forms(name, area, function, pins, use_nor, latch, clock, constraints))
        return 0;
    FREE(name);
    genlib_free_function(function);
    genlib_free_pins(pins);
    genlib_free_latch(latch);
    genlib_free_pins(clock);
    genlib_free_constraints(constraints);
    return 1;
}
