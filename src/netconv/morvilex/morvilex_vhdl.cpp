// Structural VHDL writer: one entity, one component per cell in use, one
// signal per internal net and one instance per gate or latch.
//
// Every BLIF name reaches the VHDL text unchanged in meaning: a name that is
// not a basic identifier, is a reserved word, or clashes (letters folded)
// with another name of the same declarative region is written as an extended
// identifier \name\, which VHDL compares exactly.
#include "netconv/morvilex/morvilex.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace {

// Reserved words of VHDL-2008 (a superset of VHDL-93), and the two type names
// that a port or signal of that name would hide.
const char *const reserved_words[] = {"abs",
                                      "access",
                                      "after",
                                      "alias",
                                      "all",
                                      "and",
                                      "architecture",
                                      "array",
                                      "assert",
                                      "assume",
                                      "assume_guarantee",
                                      "attribute",
                                      "begin",
                                      "block",
                                      "body",
                                      "buffer",
                                      "bus",
                                      "case",
                                      "component",
                                      "configuration",
                                      "constant",
                                      "context",
                                      "cover",
                                      "default",
                                      "disconnect",
                                      "downto",
                                      "else",
                                      "elsif",
                                      "end",
                                      "entity",
                                      "exit",
                                      "fairness",
                                      "file",
                                      "for",
                                      "force",
                                      "function",
                                      "generate",
                                      "generic",
                                      "group",
                                      "guarded",
                                      "if",
                                      "impure",
                                      "in",
                                      "inertial",
                                      "inout",
                                      "is",
                                      "label",
                                      "library",
                                      "linkage",
                                      "literal",
                                      "loop",
                                      "map",
                                      "mod",
                                      "nand",
                                      "new",
                                      "next",
                                      "nor",
                                      "not",
                                      "null",
                                      "of",
                                      "on",
                                      "open",
                                      "or",
                                      "others",
                                      "out",
                                      "package",
                                      "parameter",
                                      "port",
                                      "postponed",
                                      "procedure",
                                      "process",
                                      "property",
                                      "protected",
                                      "pure",
                                      "range",
                                      "record",
                                      "register",
                                      "reject",
                                      "release",
                                      "rem",
                                      "report",
                                      "restrict",
                                      "restrict_guarantee",
                                      "return",
                                      "rol",
                                      "ror",
                                      "select",
                                      "sequence",
                                      "severity",
                                      "shared",
                                      "signal",
                                      "sla",
                                      "sll",
                                      "sra",
                                      "srl",
                                      "strong",
                                      "subtype",
                                      "then",
                                      "to",
                                      "transport",
                                      "type",
                                      "unaffected",
                                      "units",
                                      "until",
                                      "use",
                                      "variable",
                                      "vmode",
                                      "vprop",
                                      "vunit",
                                      "wait",
                                      "when",
                                      "while",
                                      "with",
                                      "xnor",
                                      "xor",
                                      "bit",
                                      "bit_vector"};

inline char lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

std::string folded(std::string_view s) {
    std::string r(s);
    for (char &c : r)
        c = lower(c);
    return r;
}

bool is_reserved(std::string_view name) {
    static const std::unordered_set<std::string> words(std::begin(reserved_words),
                                                       std::end(reserved_words));
    if (name.size() > 18)
        return false;
    return words.count(folded(name)) != 0;
}

// A library name without the quotes of the library's string syntax.
std::string_view unquoted(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// ---------------------------------------------------------------- names of one region

struct entry {
    std::string_view name;
    int prio;  // of equal names (letters folded) the highest alone stays basic
    int owner; // who asked for it (a vector to split on a clash), -1 none
    std::string out;
};

std::uint32_t folded_hash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s)
        h = (h ^ (std::uint32_t)(unsigned char)lower(c)) * 16777619u;
    return h;
}

bool folded_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Gives every entry its VHDL text; returns the owners of entries whose texts
// still coincide (the same exact name used twice). Such a clash between
// entries without an owner is fatal.
std::vector<int> resolve(std::vector<entry> &entries) {
    const std::size_t n = entries.size();
    // Groups of names equal with letters folded, as lists through next[].
    std::vector<std::uint32_t> hash(n);
    std::vector<int> next(n, -1), tail(n, -1);
    std::vector<char> head(n, 0), multi(n, 0);
    std::size_t size = 16;
    while (size < 2 * n)
        size *= 2;
    std::vector<std::uint32_t> slots(size, 0);
    for (std::size_t i = 0; i < n; i++) {
        hash[i] = folded_hash(entries[i].name);
        std::size_t k = hash[i] & (size - 1);
        for (;;) {
            std::uint32_t slot = slots[k];
            if (!slot) {
                slots[k] = (std::uint32_t)i + 1;
                head[i] = 1;
                tail[i] = (int)i;
                break;
            }
            std::size_t h = slot - 1;
            if (hash[h] == hash[i] && folded_equal(entries[h].name, entries[i].name)) {
                next[(std::size_t)tail[h]] = (int)i;
                tail[h] = (int)i;
                multi[h] = 1;
                break;
            }
            k = (k + 1) & (size - 1);
        }
    }
    std::vector<int> clashes;
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < n; i++) {
        if (!head[i])
            continue;
        if (!multi[i]) {
            entry &e = entries[i];
            e.out =
                morvilex_basic_identifier(e.name) ? std::string(e.name) : morvilex_extended(e.name);
            continue;
        }
        members.clear();
        for (int j = (int)i; j >= 0; j = next[(std::size_t)j])
            members.push_back((std::size_t)j);
        int top = -1;
        int count = 0;
        std::size_t keep = 0;
        for (std::size_t j : members) {
            if (entries[j].prio > top) {
                top = entries[j].prio;
                count = 1;
                keep = j;
            } else if (entries[j].prio == top) {
                count++;
            }
        }
        bool basic = count == 1 && morvilex_basic_identifier(entries[keep].name);
        for (std::size_t j : members) {
            entry &e = entries[j];
            e.out = basic && j == keep ? std::string(e.name) : morvilex_extended(e.name);
        }
        // Extended texts coincide only for the very same name.
        for (std::size_t x = 0; x < members.size(); x++) {
            for (std::size_t y = x + 1; y < members.size(); y++) {
                const entry &a = entries[members[x]];
                const entry &b = entries[members[y]];
                if (a.out != b.out)
                    continue;
                if (a.owner < 0 && b.owner < 0)
                    morvilex_fatal("Name " + std::string(b.name) +
                                   " is given to two different objects of the VHDL netlist");
                if (a.owner >= 0)
                    clashes.push_back(a.owner);
                if (b.owner >= 0)
                    clashes.push_back(b.owner);
            }
        }
    }
    return clashes;
}

// ---------------------------------------------------------------- output

struct out_buffer {
    std::string text;
    FILE *f;
    explicit out_buffer(FILE *file) : f(file) { text.reserve(1 << 20); }
    void flush() {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size())
            morvilex_fatal("Could not write the output file");
        text.clear();
    }
    out_buffer &operator<<(std::string_view s) {
        text.append(s);
        if (text.size() >= (1 << 20))
            flush();
        return *this;
    }
    out_buffer &operator<<(int n) { return *this << std::string_view(std::to_string(n)); }
};

// A vector of the netlist: a port vector or the elements name(n) of internal nets.
struct vec {
    std::string name;
    int lo, hi;
    bool ascending;
    bool split = false;
    std::vector<int> elements; // internal vectors: net ids in first-use order
};

} // namespace

bool morvilex_basic_identifier(std::string_view name) {
    if (name.empty() || !std::isalpha((unsigned char)name[0]) || name.back() == '_')
        return false;
    for (std::size_t i = 0; i < name.size(); i++) {
        unsigned char c = (unsigned char)name[i];
        if (c >= 0x80 || !(std::isalnum(c) || c == '_'))
            return false;
        if (c == '_' && name[i - 1] == '_')
            return false;
    }
    return !is_reserved(name);
}

std::string morvilex_extended(std::string_view name) {
    std::string r;
    r.reserve(name.size() + 2);
    r.push_back('\\');
    for (char c : name) {
        unsigned char u = (unsigned char)c;
        if (u < 0x20 || u == 0x7f)
            morvilex_fatal("Name with a control character cannot be written in VHDL: " +
                           std::string(name));
        if (c == '\\')
            r.push_back('\\');
        r.push_back(c);
    }
    r.push_back('\\');
    return r;
}

void morvilex_write_vhdl(morvilex_model &m) {
    const morvilex_settings_t &s = morvilex_settings;
    const bool supply = s.supply_ports;
    const std::size_t nnets = m.nets.size();

    // The vectors: ports first, then internal ones by base name in first-use order.
    std::vector<vec> vecs;
    std::size_t n_in_vecs = m.inputs.vectors.size();
    std::size_t n_port_vecs = n_in_vecs + m.outputs.vectors.size();
    for (const io_vector &v : m.inputs.vectors)
        vecs.push_back(vec{v.name, v.lo, v.hi, v.ascending, false, {}});
    for (const io_vector &v : m.outputs.vectors)
        vecs.push_back(vec{v.name, v.lo, v.hi, v.ascending, false, {}});
    std::vector<int> vec_of(nnets, -1); // net -> vector holding it
    {
        std::unordered_map<std::string_view, int> in_at, out_at;
        for (std::size_t i = 0; i < n_port_vecs; i++)
            (i < n_in_vecs ? in_at : out_at).emplace(vecs[i].name, (int)i);
        for (int id : m.inputs.bits) {
            const morvilex_net &n = m.nets[(std::size_t)id];
            if (n.index >= 0)
                vec_of[(std::size_t)id] = in_at.at(std::string_view(n.name).substr(0, n.base_len));
        }
        for (int id : m.outputs.bits) {
            const morvilex_net &n = m.nets[(std::size_t)id];
            if (n.index >= 0)
                vec_of[(std::size_t)id] = out_at.at(std::string_view(n.name).substr(0, n.base_len));
        }
    }
    std::unordered_map<std::string_view, int> internal_at;
    for (int id : m.internals) {
        const morvilex_net &n = m.nets[(std::size_t)id];
        if (n.index < 0)
            continue;
        std::string_view base = std::string_view(n.name).substr(0, n.base_len);
        auto [it, fresh] = internal_at.emplace(base, (int)vecs.size());
        if (fresh)
            vecs.push_back(vec{std::string(base), n.index, n.index, true, false, {}});
        vec &v = vecs[(std::size_t)it->second];
        v.lo = std::min(v.lo, n.index);
        v.hi = std::max(v.hi, n.index);
        v.elements.push_back(id);
        vec_of[(std::size_t)id] = it->second;
    }
    // Net ids declared as elements of each port vector, for splitting.
    std::vector<std::vector<int>> port_elements(n_port_vecs);
    for (int id : m.inputs.bits)
        if (vec_of[(std::size_t)id] >= 0)
            port_elements[(std::size_t)vec_of[(std::size_t)id]].push_back(id);
    for (int id : m.outputs.bits)
        if (vec_of[(std::size_t)id] >= 0)
            port_elements[(std::size_t)vec_of[(std::size_t)id]].push_back(id);

    std::vector<const morvilex_cell *> cells;
    for (const morvilex_cell *c = s.gate_library.cells.front().next; c; c = c->next)
        if (c->used)
            cells.push_back(c);

    // Names of the architecture's region: ports, supplies, components, signals.
    // A vector whose name cannot be told apart from another object is split
    // into scalars named after its elements, as the BLIF file names them.
    std::vector<entry> entries;
    std::vector<int> net_entry(nnets, -1);
    std::vector<int> vec_entry(vecs.size(), -1);
    std::vector<int> cell_entry(cells.size());
    int vss_entry = -1, vdd_entry = -1;
    auto add_net = [&](int id, int prio) {
        net_entry[(std::size_t)id] = (int)entries.size();
        entries.push_back(entry{m.nets[(std::size_t)id].name, prio, -1, {}});
    };
    for (;;) {
        entries.clear();
        for (int id : m.inputs.bits)
            if (m.nets[(std::size_t)id].index < 0)
                add_net(id, 3);
        for (int id : m.outputs.bits)
            if (m.nets[(std::size_t)id].index < 0)
                add_net(id, 3);
        for (std::size_t v = 0; v < n_port_vecs; v++) {
            if (vecs[v].split) {
                for (int id : port_elements[v])
                    add_net(id, 3);
            } else {
                vec_entry[v] = (int)entries.size();
                entries.push_back(entry{vecs[v].name, 3, (int)v, {}});
            }
        }
        if (supply) {
            vss_entry = (int)entries.size();
            entries.push_back(entry{s.vss_name, 3, -1, {}});
            vdd_entry = (int)entries.size();
            entries.push_back(entry{s.vdd_name, 3, -1, {}});
        }
        for (std::size_t c = 0; c < cells.size(); c++) {
            cell_entry[c] = (int)entries.size();
            entries.push_back(entry{unquoted(cells[c]->name), 4, -1, {}});
        }
        for (int id : m.internals) {
            int v = vec_of[(std::size_t)id];
            if (v < 0 || vecs[(std::size_t)v].split) {
                add_net(id, 2);
            } else if (vec_entry[(std::size_t)v] < 0 ||
                       vecs[(std::size_t)v].elements.front() == id) {
                vec_entry[(std::size_t)v] = (int)entries.size();
                entries.push_back(entry{vecs[(std::size_t)v].name, 2, v, {}});
            }
        }
        std::vector<int> clashes = resolve(entries);
        if (clashes.empty())
            break;
        for (int v : clashes)
            vecs[(std::size_t)v].split = true;
        std::fill(vec_entry.begin(), vec_entry.end(), -1);
        std::fill(net_entry.begin(), net_entry.end(), -1);
    }

    // What each net is called where it is connected.
    auto net_text = [&](int id) -> std::string {
        int v = vec_of[(std::size_t)id];
        if (v >= 0 && !vecs[(std::size_t)v].split)
            return entries[(std::size_t)vec_entry[(std::size_t)v]].out + "(" +
                   std::to_string(m.nets[(std::size_t)id].index) + ")";
        return entries[(std::size_t)net_entry[(std::size_t)id]].out;
    };

    // Instance labels give way to any name that folds to one of them.
    std::unordered_set<std::size_t> taken_labels;
    for (const entry &e : entries) {
        std::string_view n = e.name;
        if (n.size() > 4 && n.size() < 15 && folded(n.substr(0, 4)) == "inst" &&
            std::isdigit((unsigned char)n[4]) && (n[4] != '0' || n.size() == 5)) {
            std::size_t k = 0;
            bool digits = true;
            for (char c : n.substr(4)) {
                digits = digits && std::isdigit((unsigned char)c);
                k = k * 10 + (std::size_t)(c - '0');
            }
            if (digits && k < m.instances.size())
                taken_labels.insert(k);
        }
    }

    out_buffer out(s.out_file);
    out << "--[]--------------------------------------[]--\n"
           "-- |    File created by Morvilex v1.0     | --\n"
           "-- |                                      | --\n"
           "-- |   BLIF to structural VHDL netlist    | --\n"
           "-- |  of the logic synthesis tool suite   | --\n"
           "--[]--------------------------------------[]--\n\n";

    std::string entity = morvilex_basic_identifier(m.name) ? m.name : morvilex_extended(m.name);
    out << "\n\nENTITY " << entity << " IS\n";
    bool first = true;
    auto port = [&](const std::string &name, const char *mode) {
        if (first)
            out << "    PORT(\n";
        else
            out << " ;\n";
        first = false;
        out << "\t" << name << "\t: " << mode;
    };
    for (int id : m.inputs.bits)
        if (m.nets[(std::size_t)id].index < 0)
            port(net_text(id), "in BIT");
    for (int id : m.outputs.bits)
        if (m.nets[(std::size_t)id].index < 0)
            port(net_text(id), "out BIT");
    for (std::size_t v = 0; v < n_port_vecs; v++) {
        const char *mode = v < n_in_vecs ? "in BIT" : "out BIT";
        const vec &x = vecs[v];
        if (x.split) {
            for (int id : port_elements[v])
                port(net_text(id), mode);
            continue;
        }
        std::string range = x.ascending ? std::to_string(x.lo) + " to " + std::to_string(x.hi)
                                        : std::to_string(x.hi) + " downto " + std::to_string(x.lo);
        port(entries[(std::size_t)vec_entry[v]].out,
             (std::string(mode) + "_VECTOR(" + range + ")").c_str());
    }
    std::string vss, vdd;
    if (supply) {
        vss = entries[(std::size_t)vss_entry].out;
        vdd = entries[(std::size_t)vdd_entry].out;
        out << (first ? "    PORT(\n" : " ;\n") << "\t" << vss << "\t : in BIT;\n\t" << vdd
            << "\t : in BIT";
        first = false;
    }
    if (!first)
        out << " );\n";
    out << "END " << entity << ";\n\n\nARCHITECTURE structural_from_ZEB OF " << entity << " IS\n";

    // Components, with the names of each one's own region.
    std::unordered_map<const morvilex_cell *, std::vector<std::string>> pin_text;
    std::unordered_map<const morvilex_cell *, std::size_t> cell_index;
    for (std::size_t c = 0; c < cells.size(); c++) {
        cell_index[cells[c]] = c;
        const morvilex_cell &cell = *cells[c];
        std::vector<entry> pins;
        for (const std::string &p : cell.pins)
            pins.push_back(entry{unquoted(p), 2, -1, {}});
        if (supply) {
            pins.push_back(entry{s.vss_name, 1, -1, {}});
            pins.push_back(entry{s.vdd_name, 1, -1, {}});
        }
        resolve(pins);
        std::vector<std::string> &texts = pin_text[&cell];
        for (entry &e : pins)
            texts.push_back(std::move(e.out));
        out << "  COMPONENT " << entries[(std::size_t)cell_entry[c]].out << "\n";
        if (!texts.empty()) {
            out << "    PORT (\n";
            for (std::size_t i = 0; i < texts.size(); i++) {
                if (i > 0)
                    out << " ;\n";
                out << "\t" << texts[i] << "\t: " << (i == 0 && cell.npins > 0 ? "out" : "in")
                    << " BIT";
            }
            out << " );\n";
        }
        out << "  END COMPONENT;\n\n";
    }

    for (int id : m.internals) {
        int v = vec_of[(std::size_t)id];
        if (v < 0 || vecs[(std::size_t)v].split) {
            out << "SIGNAL " << entries[(std::size_t)net_entry[(std::size_t)id]].out
                << "\t: BIT ;\n";
        } else if (vecs[(std::size_t)v].elements.front() == id) {
            const vec &x = vecs[(std::size_t)v];
            out << "SIGNAL " << entries[(std::size_t)vec_entry[(std::size_t)v]].out
                << "\t: BIT_VECTOR(" << x.lo << " to " << x.hi << ") ;\n";
        }
    }

    out << "BEGIN\n";
    std::string label;
    for (std::size_t k = 0; k < m.instances.size(); k++) {
        const morvilex_instance &inst = m.instances[k];
        const morvilex_cell &cell = *inst.cell;
        const std::vector<std::string> &texts = pin_text[&cell];
        std::size_t c = cell_index[&cell];
        label = "inst" + std::to_string(k);
        if (taken_labels.count(k))
            label = morvilex_extended(label);
        out << "  " << label << " : " << entries[(std::size_t)cell_entry[c]].out;
        if (texts.empty()) {
            out << ";\n\n";
            continue;
        }
        out << "\n  PORT MAP (\n";
        for (int i = 0; i < cell.npins; i++) {
            int id = m.actuals[inst.first + (std::size_t)i];
            out << "\t" << texts[(std::size_t)i] << " => ";
            int v = id < 0 ? -1 : vec_of[(std::size_t)id];
            if (id < 0)
                out << "open";
            else if (v >= 0 && !vecs[(std::size_t)v].split)
                out << entries[(std::size_t)vec_entry[(std::size_t)v]].out << "("
                    << m.nets[(std::size_t)id].index << ")";
            else
                out << entries[(std::size_t)net_entry[(std::size_t)id]].out;
            out << (i + 1 < (int)texts.size() ? ",\n" : ");\n\n");
        }
        if (supply) {
            std::size_t p = (std::size_t)cell.npins;
            out << "\t" << texts[p] << " => " << vss << ",\n\t" << texts[p + 1] << " => " << vdd
                << ");\n\n";
        }
    }
    out << "\nEND structural_from_ZEB;\n";
    out.flush();
}
