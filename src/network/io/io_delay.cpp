// Delay attribute lines: area, pin data, arrival and required times, drives,
// loads and the wire-load model of a model, or network-wide defaults.
#include "foundation/util.h"
#include "mapping/delay.h"
#include "network/clock.h"
#include "network/io/io_int.h"

#include <cstdlib>
#include <cstring>

namespace {

// Parses one attribute line, already split into a keyword and the rest of its text, and stores its
// numbers on a node or as defaults of the network. The entry functions at the end pick a branch by
// keyword; pin delays and terminal values have their own readers, the latter driven by a table.
// These readers walk the text with a shared cursor that the word and number helpers advance. A
// result of 1 means stored, 0 means an error was reported, and -1 means the keyword is not handled
// here.
enum terminal_kind { INPUT_TERMINAL, OUTPUT_TERMINAL };

// One row per keyword that shares the layout of an optional terminal name followed by values. The
// entries of codes and default_codes run parallel to the values on the line, and only the first
// "values" of them are used, so the 0 in a one-value row is never passed on.
struct terminal_keyword {
    const char *name;
    terminal_kind terminal;
    int values;     // 1 or 2
    bool may_synch; // 4 words: two values and a synchronisation edge
    int codes[2];
    int default_codes[2];
};

const terminal_keyword kTerminalKeywords[] = {
    {"input_arrival",
     INPUT_TERMINAL,
     2,
     true,
     {DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL},
     {DELAY_DEFAULT_ARRIVAL_RISE, DELAY_DEFAULT_ARRIVAL_FALL}},
    {"output_required",
     OUTPUT_TERMINAL,
     2,
     true,
     {DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL},
     {DELAY_DEFAULT_REQUIRED_RISE, DELAY_DEFAULT_REQUIRED_FALL}},
    {"input_drive",
     INPUT_TERMINAL,
     2,
     false,
     {DELAY_DRIVE_RISE, DELAY_DRIVE_FALL},
     {DELAY_DEFAULT_DRIVE_RISE, DELAY_DEFAULT_DRIVE_FALL}},
    {"output_load",
     OUTPUT_TERMINAL,
     1,
     false,
     {DELAY_OUTPUT_LOAD, 0},
     {DELAY_DEFAULT_OUTPUT_LOAD, 0}},
    {"max_input_load",
     INPUT_TERMINAL,
     1,
     false,
     {DELAY_MAX_INPUT_LOAD, 0},
     {DELAY_DEFAULT_MAX_INPUT_LOAD, 0}},
};

// The next blank-separated word from p on; p moves past it.
bool next_word(const char *&p, std::string *word) {
    // Only blanks and tabs separate words, so a newline would become part of one.
    while (*p == ' ' || *p == '\t')
        p++;
    // At the end of the text the word keeps its old content, so callers must test the result.
    if (*p == '\0')
        return false;
    const char *start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t')
        p++;
    word->assign(start, (size_t)(p - start));
    return true;
}

// A number read as "%lf" reads it: its text may be followed by anything.
bool next_number(const char *&p, double *value) {
    int used = 0;
    // %n stores how many characters were consumed, leading white space included, and does not add
    // to the count sscanf returns, hence the comparison with 1. On failure p stays put, so the
    // same text can still be read another way.
    if (std::sscanf(p, "%lf%n", value, &used) != 1)
        return false;
    p += used;
    return true;
}

bool in_po_list(lsList po_list, st_table *po_set, node_t *node) {
    // When a set is given it alone decides; the list is scanned only without one, at a cost linear
    // in its length.
    if (po_set != nullptr)
        return st_is_member(po_set, node);
    for (ls_item *item = po_list != nullptr ? po_list->first : nullptr; item != nullptr;
         item = item->next)
        if (item->data == node)
            return true;
    return false;
}

// Null stands both for an unknown name and for a node that is not a primary input, so callers
// report the two cases alike.
node_t *find_input(network_t *network, const std::string &name) {
    node_t *node = network_find_node(network, name.c_str());
    return node != nullptr && node->type == PRIMARY_INPUT ? node : nullptr;
}

// Reads a phase and six numbers for one named input or, in mode 11, for every primary input, in
// which case the line has no name. Everything is parsed before the first parameter is set, so a
// rejected line changes nothing.
int read_pin_delay(network_t *network, const char *rest, int mode) {
    const char *p = rest;
    std::string name;
    node_t *input = nullptr;
    if (mode != 11) {
        if (!next_word(p, &name)) {
            read_error("missing name in %s", "delay");
            return 0;
        }
        input = find_input(network, name);
        if (input == nullptr) {
            read_error("node '%s' not defined as input node in %s", name.c_str(), "delay");
            return 0;
        }
    }
    std::string phase_word;
    double v[6];
    bool complete = next_word(p, &phase_word);
    // The loop stops at the first number that fails, so v is used only when all six were read.
    for (int i = 0; complete && i < 6; i++)
        complete = next_number(p, &v[i]);
    if (!complete) {
        read_error("need phase, load, max_load, and 4 delay values in delay");
        return 0;
    }
    double phase;
    if (phase_word == "INV")
        phase = 0.0;
    else if (phase_word == "NONINV")
        phase = 1.0;
    else if (phase_word == "UNKNOWN")
        phase = 2.0;
    else {
        read_error("bad phase specification in .delay");
        return 0;
    }
    // The numbers alternate block and drive after the two loads: "INV 1 999 0.5 0.2 0.4 0.1" gives
    // load 1, maximum load 999, rise block 0.5 and drive 0.2, fall block 0.4 and drive 0.1, and
    // phase 0.
    auto set = [&](node_t *node) {
        delay_set_parameter(node, DELAY_INPUT_LOAD, v[0]);
        delay_set_parameter(node, DELAY_MAX_INPUT_LOAD, v[1]);
        delay_set_parameter(node, DELAY_BLOCK_RISE, v[2]);
        delay_set_parameter(node, DELAY_DRIVE_RISE, v[3]);
        delay_set_parameter(node, DELAY_BLOCK_FALL, v[4]);
        delay_set_parameter(node, DELAY_DRIVE_FALL, v[5]);
        delay_set_parameter(node, DELAY_PHASE, phase);
    };
    // input is null here only in mode 11, since a failed lookup has already returned.
    if (input != nullptr)
        set(input);
    else
        for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
            set((node_t *)item->data);
    return 1;
}

// Handles every row of the keyword table. All checks come before the first setter call, so a line
// that fails leaves the network as it was.
int read_terminal_values(network_t *network, lsList po_list, st_table *po_set,
                         const terminal_keyword &k, bool is_default, const char *rest) {
    const char *p = rest;
    node_t *terminal = nullptr;
    if (!is_default) {
        std::string name;
        if (!next_word(p, &name)) {
            read_error("missing name in %s", k.name);
            return 0;
        }
        if (k.terminal == INPUT_TERMINAL) {
            terminal = find_input(network, name);
            if (terminal == nullptr) {
                read_error("node '%s' not defined as input node in %s", name.c_str(), k.name);
                return 0;
            }
        } else {
            terminal = network_find_node(network, name.c_str());
            // The output list is searched for the node that drives an output, so a primary output
            // is first replaced by its fanin. The values are then stored on that driver.
            if (terminal != nullptr && terminal->type == PRIMARY_OUTPUT)
                terminal = terminal->fanin[0];
            if (terminal == nullptr || !in_po_list(po_list, po_set, terminal)) {
                read_error("node '%s' not defined as output node in %s", name.c_str(), k.name);
                return 0;
            }
        }
    }

    // The values as "%lf %lf %s %s" reads them.
    double value[2] = {0.0, 0.0};
    std::string synch, transition;
    int count = 0;
    // Each item is tried only if the one before it was read, so count tells how far the line
    // matched.
    if (next_number(p, &value[0])) {
        count = 1;
        if (next_number(p, &value[1])) {
            count = 2;
            if (next_word(p, &synch)) {
                count = 3;
                if (next_word(p, &transition))
                    count = 4;
            }
        }
    }
    // For a two-value keyword, "1 2" counts 2 and passes, while "1 2 b" counts 3 and fails. A
    // one-value keyword given "1 2" counts 2 and fails too. A count of 4 passes only where
    // may_synch is set.
    bool accepted = count == k.values || (k.may_synch && count == 4);
    if (!accepted) {
        read_error("wrong number arguments to %s", k.name);
        return 0;
    }
    if (count == 4) {
        // A default line has no terminal, so there is no node to attach a clock edge to.
        if (is_default) {
            read_error("cannot specify transition for .global_%s", k.name);
            return 0;
        }
        if (transition[0] != 'r' && transition[0] != 'f') {
            read_error("transition must be `r' or `f' in %s", k.name);
            return 0;
        }
        // The clock name starts after the edge letter and one separator character, which is not
        // checked: "r'clk" yields "clk". A word shorter than two characters yields an empty name.
        const char *clock_name = transition.size() >= 2 ? transition.c_str() + 2 : "";
        zeb_clock_t *clock = clock_get_by_name(network, clock_name);
        if (clock == nullptr) {
            read_error("clock %s not found in %s", clock_name, k.name);
            return 0;
        }
        if (synch[0] != 'b' && synch[0] != 'a') {
            read_error("synch edge must be `b' or `a' in %s", k.name);
            return 0;
        }
        delay_set_synch_edge(terminal, clock, transition[0] == 'r' ? 0 : 1,
                             synch[0] == 'b' ? 0 : 1);
    }
    for (int i = 0; i < k.values; i++) {
        if (is_default)
            delay_set_default_parameter(network, k.default_codes[i], value[i]);
        else
            delay_set_parameter(terminal, k.codes[i], value[i]);
    }
    return 1;
}

} // namespace

// Takes the output nodes as a list, a set or both; see in_po_list for which one counts. Mode 11
// makes terminal values network-wide defaults, and mode 10 rejects area.
int read_delay_attribute_in(network_t *network, lsList po_list, st_table *po_set,
                            const char *keyword, const char *rest, int mode) {
    if (rest == nullptr)
        rest = "";
    bool is_default = mode == 11;
    // The prefix is cut off before the comparisons below, so "default_input_drive" matches the
    // "input_drive" row but stores defaults in any mode.
    if (std::strncmp(keyword, "default_", 8) == 0) {
        keyword += 8;
        is_default = true;
    }
    if (std::strcmp(keyword, "area") == 0 || std::strcmp(keyword, "cost") == 0) {
        if (mode == 10) {
            read_error("area is a global attribute");
            return 0;
        }
        double area;
        if (std::sscanf(rest, "%lf", &area) != 1) {
            read_error("error reading number after area");
            return 0;
        }
        // The flag, not the value, records that an area was seen, so an area of 0 also counts. A
        // second line is refused and the first value stays.
        if (network->area_given) {
            read_error("area given twice for same model");
            return 0;
        }
        network->area = area;
        network->area_given = 1;
        return 1;
    }
    if (std::strcmp(keyword, "delay") == 0)
        return read_pin_delay(network, rest, mode);
    if (std::strcmp(keyword, "wire_load_slope") == 0) {
        if (mode == 10)
            read_error("wire_load_slope is a global attribute");
        double slope;
        if (std::sscanf(rest, "%lf", &slope) != 1) {
            read_error("expect load value in wire_load_slope");
            return 0;
        }
        delay_set_default_parameter(network, DELAY_WIRE_LOAD_SLOPE, slope);
        return 1;
    }
    if (std::strcmp(keyword, "wire") == 0) {
        // The -1.0 must go first, even when the line has no values; the words follow in line
        // order. "1 2.5" thus makes three calls, with -1, 1 and 2.5.
        delay_set_default_parameter(network, DELAY_ADD_WIRE_LOAD, -1.0);
        const char *p = rest;
        std::string word;
        while (next_word(p, &word))
            delay_set_default_parameter(network, DELAY_ADD_WIRE_LOAD,
                                        std::strtod(word.c_str(), nullptr));
        return 1;
    }
    for (const terminal_keyword &k : kTerminalKeywords)
        if (std::strcmp(keyword, k.name) == 0)
            return read_terminal_values(network, po_list, po_set, k, is_default, rest);
    // No error is reported for an unknown keyword, which leaves the caller free to handle it.
    return -1;
}

// Variant for callers without a set: the null makes output lookups scan po_list.
int read_delay_attribute(network_t *network, lsList po_list, const char *keyword, const char *rest,
                         int mode) {
    return read_delay_attribute_in(network, po_list, nullptr, keyword, rest, mode);
}
