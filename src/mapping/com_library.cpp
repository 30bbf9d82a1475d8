// The gate-library commands: read_library, print_gate, print_library and
// _dump_patterns, and the package's end.
#include "foundation/util.h"
#include "foundation/util_file.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_commands.h"
#include "mapping/prim.h"
#include "shell/cmd/get_nodes.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Where a library stood before an appending read: the lengths of its lists
// and of the gate lists of its classes and patterns. The reader only ever
// appends, so cutting every list back to its length undoes the read.
struct library_mark {
    int gates = 0, classes = 0, patterns = 0;
    // Each entry pairs a list handle with its old length. The handles stay good through a rollback
    // because the classes and patterns that own them predate the read and are not released.
    std::vector<std::pair<lsList, int>> gate_lists;
};

// Must run before the reader touches the library, as the lengths are the only record of the old
// state. Only classes and patterns already present are entered; those added later disappear whole.
library_mark mark_library(library_t *library) {
    library_mark mark;
    mark.gates = lsLength(library->gates);
    mark.classes = lsLength(library->classes);
    mark.patterns = lsLength(library->patterns);
    for (ls_item *item = library->classes->first; item != nullptr; item = item->next) {
        lsList gates = ((lib_class_t *)item->data)->gates;
        mark.gate_lists.emplace_back(gates, lsLength(gates));
    }
    for (ls_item *item = library->patterns->first; item != nullptr; item = item->next) {
        lsList gates = ((prim_t *)item->data)->gates;
        mark.gate_lists.emplace_back(gates, lsLength(gates));
    }
    return mark;
}

template <class T> void cut_list(lsList list, int length, void (*release)(T *)) {
    // Removes from the tail, where the reader appended. With a marked length of 10 and 13 items
    // now, three are removed; a list that did not grow is left alone.
    while (lsLength(list) > length) {
        T *data;
        lsDelEnd(list, &data);
        // A null release only unlinks the item, for lists that refer to gates without owning them.
        if (release != nullptr)
            release(data);
    }
}

void roll_back(library_t *library, const library_mark &mark) {
    // The class and pattern lists are cut without releasing anything, because the same gates are
    // also in the library's own list, which frees them in the next step. Releasing here would free
    // a gate more than once and leave the old lists pointing at dead gates.
    for (const auto &[gates, length] : mark.gate_lists)
        cut_list<lib_gate_t>(gates, length, nullptr);
    // The new gates go before the new classes whose networks they share.
    cut_list<lib_gate_t>(library->gates, mark.gates, lib_free_gate);
    cut_list<lib_class_t>(library->classes, mark.classes, lib_free_class);
    cut_list<prim_t>(library->patterns, mark.patterns, prim_free);
    // The caches may hold a gate, class or pattern that has just been freed, so they cannot
    // outlive the rollback.
    lib_clear_caches();
}

// Libraries replaced by a later read. A mapped network (the current one,
// the undo copy, any copy a command keeps) still names their gates, so they
// stay until the package ends.
std::vector<library_t *> replaced_libraries;

int read_library_usage() {
    FILE *err = zeberr;
    std::fputs("usage: read_library [-adnr] filename\n", err);
    std::fputs("\t-a\t\tappend to current library\n", err);
    std::fputs("\t-i\t\tsuppress add inverters\n", err);
    std::fputs("\t-n\t\tuse NAND gates (instead of NOR)\n", err);
    std::fputs("\t-r\t\tread raw blif (rather than genlib)\n", err);
    return 1;
}

int print_library_usage() {
    FILE *err = zeberr;
    std::fputs("usage: print_library [-afhlrG] [function-string]\n", err);
    std::fputs("       -a\t\tasynchronous latches only\n", err);
    std::fputs("       -f\t\tfalling_edge latches only\n", err);
    std::fputs("       -h\t\tactive_high latches only\n", err);
    std::fputs("       -l\t\tactive_low latches only\n", err);
    std::fputs("       -r\t\trising_edge latches only\n", err);
    std::fputs("       -G\t\tprint library gate params\n", err);
    return 1;
}

const char *phase_word(int phase) {
    switch (phase) {
    case 1:
        return "INV";
    case 2:
        return "NONINV";
    default:
        return "UNKNOWN";
    }
}

// Each gate's area and pin records in genlib's PIN order, then a latch
// gate's sequential data.
void print_gate_params(FILE *out, library_t *library) {
    for (ls_item *item = library->gates->first; item != nullptr; item = item->next) {
        lib_gate_t *gate = (lib_gate_t *)item->data;
        std::fprintf(out, "gate %-10s area %6.2f\n", gate->name != nullptr ? gate->name : "<none>",
                     gate->area);
        int n = lib_gate_num_in(gate);
        for (int i = 0; i < n; i++) {
            // Both a gate without delay data and a single missing pin record end up as NULL here,
            // and the pin is then printed by name only.
            delay_pin_t *pin = gate->delay_info != nullptr ? gate->delay_info[i] : nullptr;
            const char *name = lib_gate_pin_name(gate, i, 1);
            if (pin == nullptr) {
                std::fprintf(out, "    pin %-6s no delay data\n", name);
                continue;
            }
            std::fprintf(out,
                         "    pin %-6s %-7s load %6.2f max_load %8.2f rise %6.2f %6.2f "
                         "fall %6.2f %6.2f\n",
                         name, phase_word(pin->phase), pin->load, pin->max_load, pin->block.rise,
                         pin->drive.rise, pin->block.fall, pin->drive.fall);
        }
        if (gate->latch_type != COMBINATIONAL)
            lib_dump_latch(gate);
    }
}

} // namespace

int com_read_library(network_t **, int argc, char **argv) {
    int append = 0, add_inverters = 1, nand = 0, raw = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "ainrbs")) != -1) {
        switch (c) {
        case 'a':
            append = 1;
            break;
        case 'i':
            add_inverters = 0;
            break;
        case 'n':
            nand = 1;
            break;
        case 'r':
            raw = 1;
            break;
        default:
            return read_library_usage();
        }
    }
    if (argc - util_option_index != 1)
        return read_library_usage();

    // Kept so that every failure after the file is opened can put the same library back as the
    // current one.
    library_t *remembered = lib_get_library();
    char *opened = nullptr;
    FILE *input = com_open_file(argv[util_option_index], "r", &opened, 0);
    if (input == nullptr) {
        FREE(opened);
        return 1;
    }
    library_t *library = append ? remembered : nullptr;
    // During a fresh read there is no current library; during an appending read the current one is
    // extended in place.
    lib_set_library(library);
    library_mark mark;
    if (library != nullptr)
        mark = mark_library(library);

    // Shared exit for failures once the file is open. A partial library that is the remembered one
    // was being appended to, so it is cut back to its mark; any other was built by this read and
    // is freed whole. NULL means that the reader had not started, so there is nothing to undo. The
    // caller must already have closed its streams.
    auto fail = [&](library_t *partial) {
        if (partial != nullptr) {
            if (partial == remembered)
                roll_back(partial, mark);
            else
                lib_free(partial);
        }
        FREE(opened);
        lib_set_library(remembered);
        return 1;
    };

    FILE *stream = input;
    if (!raw) {
        // The gate models go through a file nobody else can name or open.
        FILE *models = util_temp_file();
        if (models == nullptr) {
            std::fputs("Error opening temporary file\n", zeberr);
            std::fclose(input);
            return fail(nullptr);
        }
        error_init();
        // The genlib text is translated into models written to the temporary file, which then
        // takes the place of the input for lib_read_blif. Raw input skips this step and is read
        // directly.
        int parsed = genlib_parse_stream(input, opened, models, nand ? 0 : 1);
        std::fclose(input);
        if (!parsed) {
            std::fprintf(zeberr, "%s", error_string());
            std::fclose(models);
            return fail(nullptr);
        }
        // The models were just written, so the position is at their end; without the rewind the
        // reader would find nothing.
        std::rewind(models);
        stream = models;
    }
    error_init();
    // The library is passed by address because a fresh read starts from NULL and the reader
    // supplies the new one, possibly only partly built when it fails.
    int read = lib_read_blif(stream, opened, add_inverters, nand, &library);
    std::fclose(stream);
    if (!read) {
        std::fprintf(zebout, "%s", error_string());
        return fail(library);
    }
    lib_set_library(library);
    FREE(opened);
    // After an append the remembered library is still the current one, so listing it here would
    // make map_end free it twice.
    if (!append && remembered != nullptr)
        replaced_libraries.push_back(remembered);
    return 0;
}

int com_print_gate(network_t **network, int argc, char **argv) {
    int pins = 0, summary = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "ps")) != -1) {
        switch (c) {
        case 'p':
            pins = 1;
            break;
        case 's':
            summary = 1;
            break;
        default:
            // Zero marks a bad option, as distinct from the -1 that ends a normal scan; the node
            // lookup is then skipped and the usage text printed.
            c = 0;
            break;
        }
        if (c == 0)
            break;
    }
    array_t *nodes = nullptr;
    if (c != 0 && *network != nullptr) {
        // The list passed on starts one word before the first name, so that word fills the place
        // of a command name. For "print_gate -s n1 n2" the option index is 2, first is 1, and
        // three words starting at "-s" are passed.
        int first = util_option_index - 1;
        nodes = com_get_nodes(*network, argc - first, argv + first);
    }
    // An empty selection is treated like a wrong command line, so the array has to be freed on
    // this path as well.
    if (nodes == nullptr || array_n(nodes) == 0) {
        if (nodes != nullptr)
            array_free(nodes);
        std::fputs("usage: print_gate [-ps] n1 n2 ...\n", zeberr);
        return 1;
    }

    FILE *out = zebout;
    struct tally {
        int count = 0;
        double area = 0.0;
    };
    std::map<std::string, tally> tallies; // byte-wise order of the names
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        if (node->type != INTERNAL)
            continue;
        lib_gate_t *gate = lib_gate_of(node);
        const char *gate_name = gate != nullptr ? lib_gate_name(gate) : nullptr;
        if (summary) {
            tally &t = tallies[gate_name != nullptr ? gate_name : "<none>"];
            t.count++;
            t.area = lib_gate_area(gate);
            continue;
        }
        std::fprintf(out, "%-10s ", node_name(node));
        std::fprintf(out, "%-15s %4.2f\t", gate != nullptr ? gate_name : "<none>",
                     lib_gate_area(gate));
        if (pins && gate != nullptr) {
            std::fputs("  (", out);
            // Fanin k is printed against gate pin k, so the output relies on the fanins being in
            // the gate's pin order.
            for (int k = 0; k < node->nin; k++) {
                if (k > 0)
                    std::fputc(' ', out);
                std::fprintf(out, "%s=", lib_gate_pin_name(gate, k, 1));
                std::fprintf(out, "%s", node_name(node->fanin[k]));
            }
            std::fputc(')', out);
        }
        std::fputc('\n', out);
    }
    array_free(nodes);
    if (summary) {
        int total = 0;
        double area = 0.0;
        for (const auto &[name, t] : tallies) {
            std::fprintf(out, "%-15s : %4d (area=%4.2f)\n", name.c_str(), t.count, t.area);
            total += t.count;
            area += t.count * t.area;
        }
        std::fprintf(out, "Total: %d gates, %4.2f area\n", total, area);
    }
    return 0;
}

int com_print_library(network_t **, int argc, char **argv) {
    library_t *library = lib_get_library();
    if (library == nullptr) {
        std::fputs("print_library: no current library\n", zeberr);
        return 1;
    }
    // The latch type matters only when a function is given, and the last type option wins. Without
    // a function the whole library is printed whatever the type.
    int type = COMBINATIONAL;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "afhlrG")) != -1) {
        switch (c) {
        case 'a':
            type = ASYNCH;
            break;
        case 'f':
            type = FALLING_EDGE;
            break;
        case 'h':
            type = ACTIVE_HIGH;
            break;
        case 'l':
            type = ACTIVE_LOW;
            break;
        case 'r':
            type = RISING_EDGE;
            break;
        case 'G':
            print_gate_params(zebout, library);
            // Ends the command at once, so words after -G are not looked at.
            return 0;
        default:
            return print_library_usage();
        }
    }
    int rest = argc - util_option_index;
    if (rest == 0) {
        lib_dump(zebout, library, 0);
        return 0;
    }
    if (rest != 1)
        return print_library_usage();
    // Empties the buffer so that a failure prints only the messages of this read, since
    // lib_read_eqn keeps earlier ones.
    error_init();
    network_t *function = lib_read_eqn(argv[util_option_index]);
    if (function == nullptr) {
        std::fprintf(zeberr, "%s", error_string());
        return 1;
    }
    lib_class_t *found = lib_get_class_by_type(function, library, type);
    // The function network served only for the lookup; the class found belongs to the library and
    // is still usable below.
    network_free(function);
    if (found == nullptr) {
        std::fputs("print_library: cannot find class for given function\n", zeberr);
        return 1;
    }
    lib_dump_class(zebout, found);
    return 0;
}

int com__dump_patterns(network_t **, int, char **) {
    library_t *library = lib_get_library();
    if (library == nullptr) {
        std::fputs("print_library: no current library\n", zeberr);
        return 1;
    }
    lib_dump(zebout, library, 1);
    return 0;
}

// Releases the current library and those set aside by earlier reads. No mapped network may be used
// after this, as its nodes would name freed gates. The current pointer and the list are both
// reset, so neither keeps a freed library.
void map_end() {
    lib_free(lib_get_library());
    lib_set_library(nullptr);
    for (library_t *library : replaced_libraries)
        lib_free(library);
    replaced_libraries.clear();
    fanout_alg_array_free();
    map_clear_gate_types();
}
