// Parser of the structural VHDL subset: entities with BIT and BIT_VECTOR
// ports, architectures with components, signals and port maps.
//
// Every net has one spelling, fixed by its declaration: an entity port bit is
// "name[i]", a bit of an architecture signal vector "Name_i_" (first letter
// upper case), and a declaration of a single bit (BIT, or a vector of one
// element) is its bare name. Missing keywords only push the token back, as the
// subset is forgiving; what cannot be resolved stops the run.
#include "netconv/tarvinex/tarvinex.h"

#include <cstdlib>

namespace {

// The scanner's current token (one string for the whole run, never moved).
const std::string &tok = tarvinex_token();

// Every name reaches the parser folded to one case by the scanner, so the
// name tables key names as they are; this is the case-insensitive comparison.
const std::string &name_key(const std::string &name) {
    return name;
}
// The name tables are given a position and ask this function for the name stored there. It
// captures the cell by reference, so it must not outlive the cell, and the entry has to be in the
// vector before its position is used.
auto pin_key(const vhdl_cell &c) {
    return [&c](std::size_t i) -> const std::string & { return c.pins[i]; };
}
auto port_key(const vhdl_cell &c) {
    return [&c](std::size_t i) -> const std::string & { return c.ports[i].name; };
}
auto signal_key(const tarvinex_design &d) {
    return [&d](std::size_t i) -> const std::string & { return d.signals[i].name; };
}
auto component_key(const tarvinex_design &d) {
    return [&d](std::size_t i) -> const std::string & { return d.components[i]->name; };
}

// The scanner rewrites its one string in place, so a name needed after this call must be copied
// out of tok first.
void next() {
    tarvinex_next_token();
}
bool is(const char *keyword) {
    return tarvinex_strieq(tok, keyword);
}
// Something expected is missing. When the input has ended there, the file
// was cut inside a construct: what was read cannot stand as a design.
void warn(const char *text) {
    // An empty token comes only at the end of the input. The at-end flag would not do here, since
    // it is already set while the last word is still being returned.
    if (tok.empty())
        tarvinex_fatal("Unespected EoF");
    // The text is not printed; the call only marks the token as pushed back, so the following
    // next() returns the same token.
    tarvinex_parse_warning(text);
}
// Reads one token and checks it. On a mismatch the token stays current and is delivered again by
// the next read, so a missing "(" before "a" loses nothing of "a".
void expect(const char *keyword) {
    next();
    if (!is(keyword))
        warn(keyword);
}
void expect_name(const std::string &name) {
    next();
    if (!tarvinex_strieq(tok, name))
        warn(name.c_str());
}
// Loops that read up to some token must not run past the end of the input.
void need_more() {
    if (tok.empty())
        tarvinex_fatal("Unespected EoF");
}

[[noreturn]] void fatal_text(const std::string &a, const std::string &b = "",
                             const std::string &c = "", const std::string &d = "") {
    tarvinex_fatal(a + b + c + d);
}

// Bounds the loops that later visit a vector bit by bit. Both ends count, so 7 downto 0 has size
// 8.
void check_range(int left, int right) {
    if (std::labs((long)left - (long)right) + 1 > TARVINEX_MAX_RANGE) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Line %u : vector range %d to %d is too large",
                      tarvinex_line(), left, right);
        tarvinex_fatal(msg);
    }
}

// A plain BIT is stored as the range 0 to 0, so it passes this test just as a vector declared 3 to
// 3 does.
bool one_bit(const vhdl_name &d) {
    return d.left == d.right;
}
// Accepts both directions: for 7 downto 0 the second arm tests 0 <= i <= 7. For a plain BIT only
// index 0 is in range.
bool in_range(const vhdl_name &d, int i) {
    return d.left <= d.right ? d.left <= i && i <= d.right : d.right <= i && i <= d.left;
}
int step(int from, int to) {
    return from <= to ? 1 : -1;
}

// Pin slots are filed under this spelling by tarvinex_parse_ports and looked up under it by
// tarvinex_parse_port_map, so both must build it here.
std::string indexed(const std::string &name, int i) {
    return name + "[" + std::to_string(i) + "]";
}

// Index, or range with TO/DOWNTO, after a name: tok holds the name on entry
// and the token after the element on return.
struct element {
    std::string name;
    // Set when parentheses followed the name; without them left and right carry no meaning and the
    // declared range applies.
    bool indexed = false;
    bool ranged = false;
    // Both ends are inclusive and in written order, so left > right means a descending range. A
    // single index sets both to the same value.
    int left = 0;
    int right = 0;
};

element read_element() {
    element e;
    // Copied now, because the next read overwrites tok.
    e.name = tok;
    next();
    if (!is("("))
        return e;
    next();
    need_more();
    e.left = e.right = tarvinex_read_number(tok);
    e.indexed = true;
    next();
    if (is("TO") || is("DOWNTO")) {
        next();
        // At the end of the input the empty token reads as 0, but the expect below then stops the
        // run.
        e.right = tarvinex_read_number(tok);
        e.ranged = true;
        check_range(e.left, e.right);
        // If the ")" is missing, its replacement is pushed back and the next() below returns it,
        // so the caller sees it as the token after the element.
        expect(")");
    } else if (!is(")")) {
        tarvinex_fatal("expected ')' or 'TO' or 'DOWNTO', could not continue");
    }
    next();
    return e;
}

// Rebuilds the source form for messages, such as "a(7 downto 0)". The direction word is derived
// from the two numbers, not remembered from the input.
std::string element_text(const element &e) {
    if (!e.indexed)
        return e.name;
    std::string t = e.name + "(" + std::to_string(e.left);
    if (e.ranged)
        t += (e.left <= e.right ? " to " : " downto ") + std::to_string(e.right);
    return t + ")";
}

// The bit indices an element names, in written order: the declared range
// when it carries no index of its own.
template <class F> void for_each_bit(const element &e, const vhdl_name &d, F f) {
    // No range check happens here: an index outside the declaration still reaches f, so callbacks
    // must test it themselves. The end test follows the call, so equal ends give exactly one
    // visit.
    int from = e.indexed ? e.left : d.left;
    int to = e.indexed ? e.right : d.right;
    for (int i = from;; i += step(from, to)) {
        f(i);
        if (i == to)
            break;
    }
}

// Orders the declared pins as the library lists them, ignoring case. The slots keep the declared
// spelling, because port maps are looked up by the names of the component declaration.
void bind_library_pins(vhdl_cell &cell, const std::vector<std::string> &declared,
                       const tarvinex_library &library) {
    const lib_cell *lc = find_lib_cell(cell.name, library);
    cell.lib = lc;
    std::size_t p = declared.size();
    auto match = [&](const std::string &lib_pin, const char *message) -> const std::string & {
        for (const std::string &d : declared)
            if (tarvinex_strieq(d, lib_pin))
                return d;
        tarvinex_fatal(message);
    };
    if (cell.kind == 'G') {
        const char *message = "Mismatch between COMPONENT declaration and library one";
        if (p != (std::size_t)lc->npins)
            tarvinex_fatal(message);
        // One slot more than there are pins: a gate with 3 pins gets slots 0 to 2 filled and slot
        // 3 left empty.
        cell.pins.assign(p + 1, std::string());
        for (std::size_t k = 0; k < p; k++)
            cell.pins[k] = match(lc->pins[k], message);
    } else {
        const char *message = "Mismatch between COMPONENT declaration and libray one";
        if (p != (std::size_t)lc->npins + 1)
            tarvinex_fatal(message);
        // Here the declaration also has the control pin. With 3 library pins p is 4 and there are
        // 6 slots: 0 to 2 for the pins, 3 for the control, 4 and 5 left empty.
        cell.pins.assign(p + 2, std::string());
        for (std::size_t k = 0; k + 1 < p; k++)
            cell.pins[k] =
                match(lc->pins[k], "Mismatch between COMPONENT declaration and library one");
        cell.pins[p - 1] = match(lc->control, message);
    }
}

// Builds a component's pin slots: library pin order for gates and latches,
// declaration order after an empty slot 0 for subcircuits.
void NewCell(vhdl_cell &cell, const std::vector<std::string> &declared,
             const tarvinex_library &library) {
    cell.kind = lib_cell_kind(library, cell.name);
    if (cell.kind == 'S') {
        cell.pins.assign(1, std::string());
        cell.pins.insert(cell.pins.end(), declared.begin(), declared.end());
    } else {
        bind_library_pins(cell, declared, library);
    }
    // Empty slots are counted too, since each instance reserves this many actuals.
    cell.npins = (int)cell.pins.size();
    // Empty slots get no table entry, so no port map can name them and their actuals keep the
    // initial 0.
    for (std::size_t s = 0; s < cell.pins.size(); s++)
        if (!cell.pins[s].empty())
            cell.slot_of.emplace(name_key(cell.pins[s]), s, pin_key(cell));
}

// Appends a comma-separated list and leaves tok on the first token after it, normally the ":".
void read_names(std::vector<std::string> &names) {
    next();
    need_more();
    names.push_back(tok);
    next();
    while (is(",")) {
        next();
        need_more();
        names.push_back(tok);
        next();
    }
}

// "(" left TO|DOWNTO right ")" after a vector type word.
void read_range(int &left, int &right) {
    // On entry tok is the vector type word; on return it is the closing ")", so the caller still
    // has to read past it.
    expect("(");
    next();
    left = tarvinex_read_number(tok);
    next();
    // Only the presence of the word matters, as the direction follows from the numbers. When it is
    // missing the token is pushed back and read as the right bound: "(7 0)" gives 7 and 0.
    if (!is("TO") && !is("DOWNTO"))
        warn("TO or DOWNTO");
    next();
    right = tarvinex_read_number(tok);
    expect(")");
    check_range(left, right);
}

// Adds one net name to the pool of NUL-terminated names and records where it starts. Offsets are
// used because the pool may move as it grows. Form 0 writes the bare name, '[' gives "ab[2]", and
// '_' gives "Ab_2_".
void append_net(tarvinex_design &design, std::vector<std::size_t> &bits, const std::string &name,
                int index, char form) {
    bits.push_back(design.nets.size());
    std::string &n = design.nets;
    if (form == 0) {
        n += name;
    } else if (form == '[') {
        n += name;
        n += '[';
        n += std::to_string(index);
        n += ']';
    } else {
        // The first letter is found by its offset in the pool; one that is already upper case, or
        // is no letter, stays as it is.
        std::size_t at = n.size();
        n += name;
        if (n[at] >= 'a' && n[at] <= 'z')
            n[at] = (char)(n[at] - 'a' + 'A');
        n += '_';
        n += std::to_string(index);
        n += '_';
    }
    n += '\0';
}

void undeclared(const std::string &text) {
    std::fprintf(stderr, "Signal name %s not declared", text.c_str());
    tarvinex_fatal("Could not continue");
}

} // namespace

// Returns null for an unknown name. The cell is owned through a unique_ptr, so the pointer stays
// valid while further components are added, which the instances rely on.
const vhdl_cell *find_component(const std::string &name, const tarvinex_design &design) {
    std::size_t i = design.component_of.find(name_key(name), component_key(design));
    return i == tarvinex_name_map::npos ? nullptr : design.components[i].get();
}

// Reads a port clause, with tok on PORT at entry and on END at return, also after an error, as
// recovery skips to END. With bind set, the ports are also expanded to single pins and matched
// with the gate library; the entity needs only its port list.
std::unique_ptr<vhdl_cell> tarvinex_parse_ports(const std::string &cell_name, bool bind) {
    const tarvinex_settings_t &s = tarvinex_settings;
    auto cell = std::make_unique<vhdl_cell>();
    cell->name = cell_name;
    std::vector<std::string> pin_names;
    expect("(");
    for (;;) {
        std::vector<std::string> names;
        read_names(names);
        if (!is(":"))
            warn(":");
        next();
        char dir;
        if (is("IN")) {
            dir = 'i';
        } else if (is("OUT")) {
            dir = 'o';
        } else if (is("INOUT")) {
            dir = 'u';
        } else if (is("LINKAGE")) {
            dir = s.linkage_dir;
        } else {
            std::fprintf(stderr, "* Error * Line %u : unknown direction of a port\n",
                         tarvinex_line());
            tarvinex_fatal("Could not continue");
        }
        next();
        // Words between the direction and the type are skipped; a file that ends here stops the
        // run.
        while (!is("BIT") && !is("BIT_VECTOR")) {
            need_more();
            next();
        }
        int left = 0, right = 0;
        if (is("BIT_VECTOR"))
            read_range(left, right);
        // The first name decides for its whole group. Supply ports enter neither the port list nor
        // the pins, so they do not count when the pins are compared with the library.
        bool supply =
            tarvinex_strieq(names[0], s.vdd_name) || tarvinex_strieq(names[0], s.vss_name);
        if (!supply) {
            for (const std::string &n : names) {
                cell->ports.push_back(vhdl_name{n, dir, left, right});
                cell->port_of.emplace(name_key(n), cell->ports.size() - 1, port_key(*cell));
                if (!bind)
                    continue;
                if (left == right)
                    pin_names.push_back(n);
                else
                    for (int i = left;; i += step(left, right)) {
                        // Pins follow the declared direction: d(1 downto 0) gives d[1], then d[0].
                        pin_names.push_back(indexed(n, i));
                        if (i == right)
                            break;
                    }
            }
        }
        next();
        // A ";" separates groups, so another one must follow; the last group ends with ")"
        // instead.
        if (is(";"))
            continue;
        if (is(")")) {
            expect(";");
            next();
            if (!is("END"))
                tarvinex_parse_error("Missing END keyword", "END");
        } else {
            tarvinex_parse_error("Missing ')' or ';'", "END");
        }
        break;
    }
    if (bind)
        NewCell(*cell, pin_names, s.gate_library);
    else
        cell->npins = 0;
    return cell;
}

void tarvinex_parse_entity(tarvinex_design &design) {
    next();
    need_more();
    std::string name = tok;
    expect("IS");
    next();
    if (is("GENERIC")) {
        expect("(");
        // The generic clause is skipped by counting parentheses, starting at 1 for the one already
        // read. A nested pair as in "f(1)" takes the depth to 2 and back, so its ")" does not end
        // the clause.
        for (int depth = 1; depth > 0;) {
            next();
            need_more();
            if (is("("))
                depth++;
            else if (is(")"))
                depth--;
        }
        expect(";");
        next();
    }
    if (is("PORT")) {
        // Moving the cell keeps its port table usable: the table works on positions, and each
        // lookup passes a key function for the cell's present place.
        design.entity = std::move(*tarvinex_parse_ports(name, false));
    } else {
        warn("PORT");
        design.entity = vhdl_cell{};
        design.entity.name = name;
    }
    expect_name(name);
    expect(";");
}

void tarvinex_parse_component(tarvinex_design &design) {
    next();
    need_more();
    std::string name = tok;
    next();
    if (is("PORT")) {
        // The cell must be in the vector before its position is entered in the table, as the key
        // function reads the name from there.
        design.components.push_back(tarvinex_parse_ports(name, true));
        design.component_of.emplace(name_key(name), design.components.size() - 1,
                                    component_key(design));
    } else {
        warn("PORT");
    }
    expect("COMPONENT");
    expect(";");
}

void tarvinex_parse_signal(tarvinex_design &design) {
    std::vector<std::string> names;
    read_names(names);
    if (!is(":"))
        warn(":");
    next();
    need_more();
    std::string type = tok;
    bool range = false;
    // Splits a type such as "mux_vector" after its third letter into the base type "mux" and the
    // word "vector"; any other ending stops the run.
    if (type.size() > 3 && type[3] == '_') {
        std::string rest = type.substr(4);
        type.resize(3);
        if (!tarvinex_strieq(rest, "VECTOR")) {
            std::fprintf(stderr, " Unknown signal type : %s\n", type.c_str());
            tarvinex_fatal("could not continue.");
        }
        range = true;
    }
    // Stays 0 for an unlisted type, which is then handled like MUX and WOR and expected to carry
    // BUS.
    char kind = 0;
    if (tarvinex_strieq(type, "BIT"))
        kind = 'b';
    else if (tarvinex_strieq(type, "MUX"))
        kind = 'm';
    else if (tarvinex_strieq(type, "WOR"))
        kind = 'w';
    int left = 0, right = 0;
    if (range)
        read_range(left, right);
    next();
    if (kind != 'b') {
        if (!is("BUS"))
            warn("BUS");
        next();
    }
    for (const std::string &n : names) {
        design.signals.push_back(vhdl_name{n, kind, left, right});
        design.signal_of.emplace(name_key(n), design.signals.size() - 1, signal_key(design));
    }
    if (!is(";"))
        warn(";");
}

void tarvinex_parse_port_map(const std::string &label, tarvinex_design &design) {
    (void)label; // instance labels are not written
    const tarvinex_settings_t &s = tarvinex_settings;
    // The caller passes the scanner's own token as label, so label changes with this read and no
    // longer holds the instance name.
    next(); // the ':'
    next();
    need_more();
    const vhdl_cell *cell = find_component(tok, design);
    if (!cell)
        fatal_text("Component ", tok, " not declared");
    std::size_t first = design.actuals.size();
    // Reserves a run of npins entries for this instance, filled with 0. Offset 0 in the net pool
    // is the empty name, so a pin that no association mentions stays unconnected.
    design.actuals.resize(first + cell->npins, 0);
    expect("PORT");
    expect("MAP");
    expect("(");

    std::vector<int> formal_slots;
    std::vector<std::size_t> bits;
    for (;;) {
        next();
        while (is(",") || is("&"))
            next();
        need_more();
        if (is(")"))
            break; // an empty association list

        // Formal: the pin slots it names, left to right.
        element f = read_element();
        std::size_t port = cell->port_of.find(name_key(f.name), port_key(*cell));
        if (port == tarvinex_name_map::npos)
            fatal_text("Pin ", element_text(f), " not found in component ", cell->name);
        const vhdl_name &fd = cell->ports[port];
        formal_slots.clear();
        for_each_bit(f, fd, [&](int i) {
            // A pin of a one-bit port is filed under the bare name, whatever index is written. The
            // range test below is therefore needed: for a BIT port d, "d(5)" would otherwise find
            // the slot of d.
            std::string pin = one_bit(fd) ? fd.name : indexed(fd.name, i);
            std::size_t slot = cell->slot_of.find(name_key(pin), pin_key(*cell));
            if (!in_range(fd, i) || slot == tarvinex_name_map::npos)
                fatal_text("Pin ", element_text(f), " not found in component ", cell->name);
            formal_slots.push_back((int)slot);
        });

        // The scanner returns each delimiter as its own token, so "=>" arrives as "=" and then
        // ">".
        if (is("="))
            next();
        if (is(">"))
            next();
        // else: the token is read again as the actual

        // Actual: elements joined by '&', their bits in written order.
        bits.clear();
        for (;;) {
            need_more();
            element a = read_element();
            const vhdl_name *d = nullptr;
            char form = '['; // entity port
            // Declared outside the branches because d may point to it until the bits have been
            // added.
            vhdl_name supply;
            // Lookup order matters: an entity port hides a signal of the same name, and the supply
            // names are tried last.
            std::size_t port_at =
                design.entity.port_of.find(name_key(a.name), port_key(design.entity));
            if (port_at != tarvinex_name_map::npos) {
                d = &design.entity.ports[port_at];
            } else {
                std::size_t sig = design.signal_of.find(name_key(a.name), signal_key(design));
                if (sig != tarvinex_name_map::npos) {
                    d = &design.signals[sig];
                    form = '_';
                } else if (tarvinex_strieq(a.name, s.vdd_name) ||
                           tarvinex_strieq(a.name, s.vss_name)) {
                    supply.name = a.name;
                    d = &supply;
                } else {
                    // This call must not return, since d is still null here and is dereferenced
                    // below.
                    undeclared(a.name);
                }
            }
            for_each_bit(a, *d, [&](int i) {
                if (!in_range(*d, i))
                    undeclared(element_text(a));
                // The name comes from the declaration, not from the use, so each use of a net gets
                // the same spelling.
                append_net(design, bits, d->name, i, one_bit(*d) ? 0 : form);
            });
            if (!is("&"))
                break;
            next();
        }
        need_more();
        if (!is(",") && !is(")"))
            tarvinex_fatal("Expected ')' or ','");
        // Associations are positional: formal and actual bits pair up left to
        // right, and their counts must agree.
        if (bits.size() != formal_slots.size())
            tarvinex_fatal("Wrong vector size in assignement");
        // With d(1 downto 0) => x(0 to 1), the slot of d[1] gets x[0] and that of d[0] gets x[1].
        // A pin associated twice keeps the later net.
        for (std::size_t k = 0; k < bits.size(); k++)
            design.actuals[first + formal_slots[k]] = bits[k];
        if (is(")"))
            break;
    }
    expect(";");
    // The cell's npins tells how many actuals belong to the instance, counted from first.
    design.instances.push_back(vhdl_instance{cell, first});
}

// Neither the architecture's name nor the entity name after OF is compared; the body goes into the
// design the caller passes.
void tarvinex_parse_architecture(tarvinex_design &design) {
    next();
    need_more();
    expect("OF");
    next();
    expect("IS");
    // A later architecture of the entity replaces the earlier one.
    design.components.clear();
    design.component_of.clear();
    design.signals.clear();
    design.signal_of.clear();
    design.instances.clear();
    design.actuals.clear();
    // The single NUL makes offset 0 the empty name, which marks an unconnected pin; real names
    // therefore start at offset 1.
    design.nets.assign(1, '\0');
    for (;;) {
        next();
        need_more();
        if (is("COMPONENT"))
            tarvinex_parse_component(design);
        else if (is("SIGNAL"))
            tarvinex_parse_signal(design);
        else if (is("BEGIN"))
            break;
        // any other token is skipped
        if (tarvinex_at_end())
            tarvinex_fatal("Unespected EoF");
    }
    // Each token here other than END is taken as the label of an instance.
    for (;;) {
        next();
        need_more();
        if (is("END"))
            break;
        tarvinex_parse_port_map(tok, design);
        if (tarvinex_at_end())
            tarvinex_fatal("Unespected EoF");
    }
    // Accepts both "END;" and "END name;", without checking the name.
    next();
    if (!is(";")) {
        next();
        if (!is(";"))
            warn(";");
    }
}

// Reads entities and architectures in turn; each architecture goes to the entity read last.
std::vector<std::unique_ptr<tarvinex_design>> tarvinex_parse_input() {
    std::vector<std::unique_ptr<tarvinex_design>> designs;
    tarvinex_design *current = nullptr;
    for (;;) {
        next();
        if (!tok.empty()) {
            if (!is("ENTITY"))
                tarvinex_parse_error("No Entity ???", "ENTITY");
            auto d = std::make_unique<tarvinex_design>();
            tarvinex_parse_entity(*d);
            // A second entity of one name replaces the first, as re-analysis would.
            for (auto it = designs.begin(); it != designs.end(); ++it)
                if (tarvinex_strieq((*it)->entity.name, d->entity.name)) {
                    // Erasing invalidates the iterator, so the loop must stop here. At most one
                    // match can exist, as each new entity passes this check.
                    designs.erase(it);
                    break;
                }
            // Taken before the move empties d. The design itself does not move when the vector
            // grows, so the pointer stays valid.
            current = d.get();
            designs.push_back(std::move(d));
        }
        next();
        if (!tok.empty()) {
            if (!is("ARCHITECTURE"))
                tarvinex_parse_error("No Architecture ???", "ARCHITECTURE");
            // An architecture that comes before any entity gets a design whose entity is left as
            // constructed.
            if (!current) {
                designs.push_back(std::make_unique<tarvinex_design>());
                current = designs.back().get();
            }
            tarvinex_parse_architecture(*current);
        }
        // Blank text after the last ";" costs one more round: both reads return empty tokens,
        // nothing is parsed, and the flag is then set.
        if (tarvinex_at_end())
            break;
    }
    if (designs.empty())
        tarvinex_fatal("No entity found in the input");
    return designs;
}
