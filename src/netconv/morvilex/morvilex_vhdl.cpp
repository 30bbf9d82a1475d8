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
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Folds ASCII letters only and ignores the locale, so bytes above 0x7f pass through unchanged. The
// hash and the comparison below both use it; if they folded differently, equal names could land in
// different groups.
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
    // Built once, on the first call, and then reused for every later lookup.
    static const std::unordered_set<std::string> words(std::begin(reserved_words),
                                                       std::end(reserved_words));
    // The longest word in the table, restrict_guarantee, has 18 characters, so a longer name
    // cannot match and needs no folded copy. Adding a longer word to the table means raising this
    // limit.
    if (name.size() > 18)
        return false;
    return words.count(folded(name)) != 0;
}

// A library name without the quotes of the library's string syntax.
std::string_view unquoted(std::string_view s) {
    // Returns a view into the caller's string, which must outlive the result. Both quotes have to
    // be present: "inv" in quotes loses them, while a lone quote character has size 1 and stays as
    // it is.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// ---------------------------------------------------------------- names of one region

struct entry {
    // Only a view: the net, vector, cell or setting that holds the characters must stay in place
    // and unchanged until resolve() has run and the entry is no longer read.
    std::string_view name;
    int prio;  // of equal names (letters folded) the highest alone stays basic
    int owner; // who asked for it (a vector to split on a clash), -1 none
    // Empty until resolve() fills it with either the plain name or its extended form.
    std::string out;
};

// Hashes the lowercased bytes, so names equal under folding get equal hashes. The reverse does not
// hold, which is why resolve() still compares the names. The product wraps modulo 2^32, as
// unsigned arithmetic defines.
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
    // Works in two passes. The first groups the entries by folded name in a hash table; the second
    // visits each group once, through its first member, chooses the texts and looks for pairs that
    // still read the same.
    const std::size_t n = entries.size();
    // Groups of names equal with letters folded, as lists through next[].
    std::vector<std::uint32_t> hash(n);
    // The members of a group form a linked list of entry numbers, with -1 as its end. tail[] is
    // kept up to date only at the group's first entry and makes appending constant time.
    std::vector<int> next(n, -1), tail(n, -1);
    // head marks the first entry of each group; multi, also set at that entry, tells that the
    // group has more than one member.
    std::vector<char> head(n, 0), multi(n, 0);
    // The table size is a power of two, so a mask can replace the modulo, and at least twice n, so
    // free slots remain and every probe ends. For n = 100 it grows 16, 32, 64, 128, 256.
    std::size_t size = 16;
    while (size < 2 * n)
        size *= 2;
    // A slot holds the entry number plus one, because zero has to mean an empty slot while entry 0
    // is a valid entry.
    std::vector<std::uint32_t> slots(size, 0);
    for (std::size_t i = 0; i < n; i++) {
        hash[i] = folded_hash(entries[i].name);
        std::size_t k = hash[i] & (size - 1);
        for (;;) {
            std::uint32_t slot = slots[k];
            // No group has this folded name yet, so entry i founds one and is its own tail.
            if (!slot) {
                slots[k] = (std::uint32_t)i + 1;
                head[i] = 1;
                tail[i] = (int)i;
                break;
            }
            std::size_t h = slot - 1;
            // The stored hashes are compared first, so the letter-by-letter comparison runs only
            // for likely matches.
            if (hash[h] == hash[i] && folded_equal(entries[h].name, entries[i].name)) {
                // Appending at the tail keeps the members in the order in which they were entered.
                next[(std::size_t)tail[h]] = (int)i;
                tail[h] = (int)i;
                multi[h] = 1;
                break;
            }
            // The slot belongs to another group: try the next one, wrapping at the end of the
            // table.
            k = (k + 1) & (size - 1);
        }
    }
    std::vector<int> clashes;
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < n; i++) {
        // The other members are handled together with the head of their group.
        if (!head[i])
            continue;
        // A name without rivals needs no ranking, only the choice between plain and extended.
        if (!multi[i]) {
            entry &e = entries[i];
            e.out =
                morvilex_basic_identifier(e.name) ? std::string(e.name) : morvilex_extended(e.name);
            continue;
        }
        members.clear();
        for (int j = (int)i; j >= 0; j = next[(std::size_t)j])
            members.push_back((std::size_t)j);
        // Starts below every priority the callers pass (1 to 4), so the first member always
        // becomes the initial candidate.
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
            // The winner is picked by entry number, not by name, so a second entry with exactly
            // the same name still gets the extended form. A component buf and a port buf therefore
            // come out as buf and \buf\, which VHDL tells apart, and no clash is reported.
            e.out = basic && j == keep ? std::string(e.name) : morvilex_extended(e.name);
        }
        // Extended texts coincide only for the very same name.
        for (std::size_t x = 0; x < members.size(); x++) {
            for (std::size_t y = x + 1; y < members.size(); y++) {
                const entry &a = entries[members[x]];
                const entry &b = entries[members[y]];
                if (a.out != b.out)
                    continue;
                // One owner is enough to avoid the fatal end, since splitting that vector takes
                // its name out of the region.
                if (a.owner < 0 && b.owner < 0)
                    morvilex_fatal("Name " + std::string(b.name) +
                                   " is given to two different objects of the VHDL netlist");
                // The same owner may be pushed several times when its name meets more than one
                // rival; the caller only sets a flag per owner, so repeats do no harm.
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

// The output text in large blocks; the many short pieces of a netlist are
// copied in place rather than appended one by one to a string.
class out_buffer {
  public:
    // The file is borrowed and stays open. There is no destructor that writes out the rest, so the
    // user must call flush() after the last piece.
    explicit out_buffer(FILE *file) : f_(file), buf_(new char[size]) {}
    void flush() {
        // An empty buffer makes no call to fwrite, and a short write counts as a failure.
        if (n_ && std::fwrite(buf_.get(), 1, n_, f_) != n_)
            morvilex_fatal("Could not write the output file");
        n_ = 0;
    }
    out_buffer &operator<<(std::string_view s) {
        std::size_t n = s.size();
        // n_ stays at or below size, so the subtraction cannot wrap; a piece that exactly fills
        // the remaining room is still taken here.
        if (n <= 32 && n <= size - n_) {
            // Most pieces are short names: words of eight bytes, then bytes,
            // cost less than a call.
            char *to = buf_.get() + n_;
            const char *from = s.data();
            std::size_t i = 0;
            // A name of 13 characters is copied as one block of eight and then five single bytes.
            // Only bytes inside the source are read, so the view needs no padding or terminator.
            for (; i + 8 <= n; i += 8)
                std::memcpy(to + i, from + i, 8);
            for (; i < n; i++)
                to[i] = from[i];
            n_ += n;
            return *this;
        }
        // The buffered text goes out first, which keeps the pieces in order. A piece larger than
        // the whole buffer is then written directly, because it could not fit even into an empty
        // one.
        if (s.size() > size - n_) {
            flush();
            if (s.size() > size) {
                if (std::fwrite(s.data(), 1, s.size(), f_) != s.size())
                    morvilex_fatal("Could not write the output file");
                return *this;
            }
        }
        std::memcpy(buf_.get() + n_, s.data(), s.size());
        n_ += s.size();
        return *this;
    }
    // A literal's length is known here, so its copy is inlined.
    template <std::size_t N> out_buffer &operator<<(const char (&s)[N]) {
        // N counts the terminating zero, which must not reach the output. There is no branch for a
        // literal longer than the whole buffer, so N - 1 may not exceed size.
        if (N - 1 > size - n_)
            flush();
        std::memcpy(buf_.get() + n_, s, N - 1);
        n_ += N - 1;
        return *this;
    }
    out_buffer &operator<<(const std::string &s) { return *this << std::string_view(s); }
    out_buffer &operator<<(int v) {
        // A 32-bit int takes at most 11 characters, sign included. to_chars writes no terminator,
        // so the length comes from the returned pointer.
        char digits[16];
        auto r = std::to_chars(digits, digits + sizeof digits, v);
        return *this << std::string_view(digits, (std::size_t)(r.ptr - digits));
    }
    out_buffer &operator<<(std::size_t v) {
        // The largest 64-bit value has 20 digits.
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, v);
        return *this << std::string_view(digits, (std::size_t)(r.ptr - digits));
    }

  private:
    static constexpr std::size_t size = 1 << 20;
    FILE *f_;
    std::unique_ptr<char[]> buf_;
    std::size_t n_ = 0;
};

// A vector of the netlist: a port vector or the elements name(n) of internal nets.
struct vec {
    std::string name;
    // Both bounds are inclusive. lo is the smaller one whatever the direction of the vector.
    int lo, hi;
    // True is written as "lo to hi", false as "hi downto lo".
    bool ascending;
    // Set when the vector's name clashes and not cleared again; from then on its elements are
    // declared and connected as scalars.
    bool split = false;
    std::vector<int> elements; // internal vectors: net ids in first-use order
};

} // namespace

// Accepts letters, digits and single inner underscores after a leading letter: a_1 passes, while
// 1a, a_ and a__b do not. Setting bit 0x20 maps upper case onto lower case, and bytes above 0x7f
// stay outside the range a to z.
bool morvilex_basic_identifier(std::string_view name) {
    auto letter = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    if (name.empty() || !letter((unsigned char)name[0]) || name.back() == '_')
        return false;
    bool digit = false;
    for (std::size_t i = 0; i < name.size(); i++) {
        unsigned char c = (unsigned char)name[i];
        digit = digit || (c >= '0' && c <= '9');
        if (!(letter(c) || (c >= '0' && c <= '9') || c == '_'))
            return false;
        // The index i - 1 is valid here: the first character was checked to be a letter, so an
        // underscore is found at position 1 or later.
        if (c == '_' && name[i - 1] == '_')
            return false;
    }
    return digit || !is_reserved(name); // no reserved word holds a digit
}

// Encloses the name in backslashes and doubles each one inside it, so a\b becomes \a\\b\. The
// letters keep their case, since extended identifiers are case sensitive. Control characters have
// no place in such an identifier and end the run.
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

// Settles every name before declaring anything: nets are assigned to vectors, then names are
// resolved repeatedly, splitting vectors, until none clash. Entity, components, signals and
// instances are then written from the same tables, so a declaration and its uses agree. The vec
// and lone fields of the model's nets serve as working storage and are overwritten.
void morvilex_write_vhdl(morvilex_model &m) {
    const morvilex_settings_t &s = morvilex_settings;
    const bool supply = s.supply_ports;
    const std::size_t nnets = m.nets.size();

    // The vectors: ports first, then internal ones by base name in first-use order.
    std::vector<vec> vecs;
    // vecs holds input vectors, then output vectors, then internal ones. The two limits turn a
    // position into its kind: below n_in_vecs is an input, below n_port_vecs an output, the rest
    // are internal.
    std::size_t n_in_vecs = m.inputs.vectors.size();
    std::size_t n_port_vecs = n_in_vecs + m.outputs.vectors.size();
    for (const io_vector &v : m.inputs.vectors)
        vecs.push_back(vec{v.name, v.lo, v.hi, v.ascending, false, {}});
    for (const io_vector &v : m.outputs.vectors)
        vecs.push_back(vec{v.name, v.lo, v.hi, v.ascending, false, {}});
    // What the writer needs of each net lies in the net itself, so that a pin
    // looks at one place: the vector holding it, and how its name is written.
    for (morvilex_net &n : m.nets) {
        // vec is a position in vecs, or -1 for a scalar. lone is 0 when the text comes from
        // entries, 1 when the name is written as it stands and 2 when it is written extended.
        n.vec = -1;
        n.lone = 0;
    }
    {
        // Inputs and outputs have separate maps so that an equal base name on both sides finds its
        // own vector. The keys are views of names inside vecs, so the maps must be gone before the
        // internal vectors are appended, as growth may move those strings.
        std::unordered_map<std::string_view, int> in_at, out_at;
        for (std::size_t i = 0; i < n_port_vecs; i++)
            (i < n_in_vecs ? in_at : out_at).emplace(vecs[i].name, (int)i);
        for (int id : m.inputs.bits) {
            const morvilex_net &n = m.nets[(std::size_t)id];
            if (n.index >= 0)
                m.nets[(std::size_t)id].vec =
                    in_at.at(std::string_view(n.name).substr(0, n.base_len));
        }
        for (int id : m.outputs.bits) {
            const morvilex_net &n = m.nets[(std::size_t)id];
            if (n.index >= 0)
                m.nets[(std::size_t)id].vec =
                    out_at.at(std::string_view(n.name).substr(0, n.base_len));
        }
    }
    // The keys here are views of the net names, not of the names in vecs, because vecs grows
    // inside this loop.
    std::unordered_map<std::string_view, int> internal_at;
    for (int id : m.internals) {
        const morvilex_net &n = m.nets[(std::size_t)id];
        if (n.index < 0)
            continue;
        std::string_view base = std::string_view(n.name).substr(0, n.base_len);
        auto [it, fresh] = internal_at.emplace(base, (int)vecs.size());
        // A new vector starts with the single index of its first element and widens below.
        // Elements 3, 1 and 7 give 3 to 3, then 1 to 3, then 1 to 7; the indices between them are
        // declared even if no net uses them.
        if (fresh)
            vecs.push_back(vec{std::string(base), n.index, n.index, true, false, {}});
        vec &v = vecs[(std::size_t)it->second];
        v.lo = std::min(v.lo, n.index);
        v.hi = std::max(v.hi, n.index);
        v.elements.push_back(id);
        m.nets[(std::size_t)id].vec = it->second;
    }
    // Net ids declared as elements of each port vector, for splitting.
    std::vector<std::vector<int>> port_elements(n_port_vecs);
    for (int id : m.inputs.bits)
        if (m.nets[(std::size_t)id].vec >= 0)
            port_elements[(std::size_t)m.nets[(std::size_t)id].vec].push_back(id);
    for (int id : m.outputs.bits)
        if (m.nets[(std::size_t)id].vec >= 0)
            port_elements[(std::size_t)m.nets[(std::size_t)id].vec].push_back(id);

    std::vector<const morvilex_cell *> cells;
    // The walk begins behind the first element of the library's cell list, so that element serves
    // only as the list's anchor and is not examined.
    for (const morvilex_cell *c = s.gate_library.cells.front().next; c; c = c->next)
        if (c->used)
            cells.push_back(c);

    // Names of the architecture's region: ports, supplies, components, signals.
    // A vector whose name cannot be told apart from another object is split
    // into scalars named after its elements, as the BLIF file names them.
    //
    // Most nets share their folded name with nothing: such a net is written
    // as itself (or extended when it is no basic identifier) without taking
    // part in the comparison of names, which is left to the nets that the
    // parser found folding onto one another and to the other names.
    std::vector<entry> entries;
    // These tables map a net, vector or cell to its position in entries, with -1 for none.
    // Positions are used rather than pointers because entries grows while it is filled.
    std::vector<int> net_entry(nnets, -1);
    std::vector<int> vec_entry(vecs.size(), -1);
    std::vector<int> cell_entry(cells.size());
    int vss_entry = -1, vdd_entry = -1;
    std::unordered_set<std::uint32_t> other_names; // fold hashes of the names that are no nets
    auto add_net = [&](int id, int prio) {
        const morvilex_net &n = m.nets[(std::size_t)id];
        // Only hashes are compared here. An accidental match merely sends the net through
        // resolve(), which compares the names themselves, so it costs time but does not change the
        // text.
        if (!n.fold_clash && !other_names.count(n.fold_hash)) {
            m.nets[(std::size_t)id].lone = morvilex_basic_identifier(n.name) ? 1 : 2;
            if (m.nets[(std::size_t)id].lone == 2)
                morvilex_extended(n.name); // a name VHDL cannot hold stops the run here
            return;
        }
        net_entry[(std::size_t)id] = (int)entries.size();
        entries.push_back(entry{n.name, prio, -1, {}});
    };
    // Each repeat splits at least one more vector, since only unsplit vectors enter with an owner.
    // The loop therefore ends after at most one pass per vector plus a final one without clashes.
    for (;;) {
        entries.clear();
        for (morvilex_net &n : m.nets)
            n.lone = 0;
        other_names.clear();
        // The names that are no nets must all be collected before the first add_net() call, which
        // decides from this set whether a net may skip the comparison. Their hashes are matched
        // against fold_hash of the nets, so both must come from the same hash function.
        for (std::size_t v = 0; v < n_port_vecs; v++)
            if (!vecs[v].split)
                other_names.insert(morvilex_fold_hash(vecs[v].name));
        if (supply) {
            other_names.insert(morvilex_fold_hash(s.vss_name));
            other_names.insert(morvilex_fold_hash(s.vdd_name));
        }
        for (const morvilex_cell *c : cells)
            other_names.insert(morvilex_fold_hash(unquoted(c->name)));
        for (std::size_t v = n_port_vecs; v < vecs.size(); v++)
            if (!vecs[v].split)
                other_names.insert(morvilex_fold_hash(vecs[v].name));
        // Priorities decide who keeps the plain spelling: components 4, ports and supplies 3,
        // internal signals 2. A port A and an internal net a thus become A and \a\.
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
                // The vector's position is its owner number, so a clash can name it for splitting.
                // If a scalar port a and a vector a are both ports, both would read \a\; the
                // vector is split and its elements become names such as \a(0)\.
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
            int v = m.nets[(std::size_t)id].vec;
            if (v < 0 || vecs[(std::size_t)v].split) {
                // Makes one entry per unsplit internal vector, at its first element: elements was
                // filled in this same order, so later elements fail both tests.
                add_net(id, 2);
            } else if (vec_entry[(std::size_t)v] < 0 ||
                       vecs[(std::size_t)v].elements.front() == id) {
                vec_entry[(std::size_t)v] = (int)entries.size();
                entries.push_back(entry{vecs[(std::size_t)v].name, 2, v, {}});
            }
        }
        // An empty result means all texts in the region differ. Two objects without an owner that
        // end up with the same text do not return here but end the run.
        std::vector<int> clashes = resolve(entries);
        if (clashes.empty())
            break;
        for (int v : clashes)
            vecs[(std::size_t)v].split = true;
        // These positions refer to the entries of the pass just finished. Old values in vec_entry
        // would also mislead the test on internal vectors in the next pass.
        std::fill(vec_entry.begin(), vec_entry.end(), -1);
        std::fill(net_entry.begin(), net_entry.end(), -1);
    }

    // The text of a scalar net, or of a vector element that is written alone.
    auto scalar_text = [&](int id) -> std::string {
        switch (m.nets[(std::size_t)id].lone) {
        case 1:
            return std::string(m.nets[(std::size_t)id].name);
        case 2:
            return morvilex_extended(m.nets[(std::size_t)id].name);
        default:
            // Any net not marked lone was entered by add_net() in the last pass, so its position
            // is valid. Elements of an unsplit vector have none and must not be asked for here.
            return entries[(std::size_t)net_entry[(std::size_t)id]].out;
        }
    };
    // What each net is called where it is connected.
    auto net_text = [&](int id) -> std::string {
        int v = m.nets[(std::size_t)id].vec;
        // An element of an unsplit vector is the vector's text with an index, such as bus1(3).
        // After a split the whole element name is one identifier.
        if (v >= 0 && !vecs[(std::size_t)v].split)
            return entries[(std::size_t)vec_entry[(std::size_t)v]].out + "(" +
                   std::to_string(m.nets[(std::size_t)id].index) + ")";
        return scalar_text(id);
    };

    // Instance labels give way to any name that folds to one of them.
    std::vector<char> taken_label(m.instances.size(), 0);
    // Accepts just the spellings that the writer itself would produce: INST12 marks label 12 if
    // there are at least 13 instances, while inst012 is ignored for its leading zero. The length
    // limit allows up to ten digits. A marked instance is written with an extended label.
    auto check_label = [&](std::string_view n) {
        if (n.size() > 4 && n.size() < 15 && folded_equal(n.substr(0, 4), "inst") &&
            std::isdigit((unsigned char)n[4]) && (n[4] != '0' || n.size() == 5)) {
            std::size_t k = 0;
            bool digits = true;
            for (char c : n.substr(4)) {
                digits = digits && std::isdigit((unsigned char)c);
                // A character that is no digit spoils k, but digits is then false and k is not
                // used.
                k = k * 10 + (std::size_t)(c - '0');
            }
            if (digits && k < m.instances.size())
                taken_label[k] = 1;
        }
    };
    // Names live in two places: those that went through resolve() are in entries, the lone nets
    // only in the model. Both have to be checked.
    for (const entry &e : entries)
        check_label(e.name);
    for (std::size_t id = 0; id < nnets; id++)
        if (m.nets[id].lone)
            check_label(m.nets[id].name);

    out_buffer out(s.out_file);
    auto write_scalar = [&](int id) {
        // The common case copies the name straight into the buffer, without the temporary string
        // that scalar_text() returns.
        if (m.nets[(std::size_t)id].lone == 1)
            out << m.nets[(std::size_t)id].name;
        else
            out << scalar_text(id);
    };
    out << "--[]--------------------------------------[]--\n"
           "-- |    File created by Morvilex v1.0     | --\n"
           "-- |                                      | --\n"
           "-- |   BLIF to structural VHDL netlist    | --\n"
           "-- |  of the logic synthesis tool suite   | --\n"
           "--[]--------------------------------------[]--\n\n";

    std::string entity = morvilex_basic_identifier(m.name) ? m.name : morvilex_extended(m.name);
    out << "\n\nENTITY " << entity << " IS\n";
    bool first = true;
    // The separator is written before each port rather than after it, so the last port gets no
    // semicolon, as VHDL demands. The first call opens the clause; an entity without ports gets no
    // PORT clause at all.
    auto port = [&](const std::string &name, const char *mode) {
        if (first)
            out << "    PORT(\n";
        else
            out << " ;\n";
        first = false;
        // A plain pointer would convert equally well to string_view and to string, making the call
        // ambiguous, hence the explicit view.
        out << "\t" << name << "\t: " << std::string_view(mode);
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
            // The elements of a split vector become separate scalar ports, in the order of the
            // model's bit list.
            for (int id : port_elements[v])
                port(net_text(id), mode);
            continue;
        }
        // Bounds 0 and 3 give "0 to 3" or "3 downto 0", and with the mode the port reads in
        // BIT_VECTOR(3 downto 0).
        std::string range = x.ascending ? std::to_string(x.lo) + " to " + std::to_string(x.hi)
                                        : std::to_string(x.hi) + " downto " + std::to_string(x.lo);
        port(entries[(std::size_t)vec_entry[v]].out,
             (std::string(mode) + "_VECTOR(" + range + ")").c_str());
    }
    std::string vss, vdd;
    if (supply) {
        // Kept as copies because each instance below connects its supply pins to these two texts.
        vss = entries[(std::size_t)vss_entry].out;
        vdd = entries[(std::size_t)vdd_entry].out;
        out << std::string_view(first ? "    PORT(\n" : " ;\n") << "\t" << vss << "\t : in BIT;\n\t"
            << vdd << "\t : in BIT";
        first = false;
    }
    if (!first)
        out << " );\n";
    out << "END " << entity << ";\n\n\nARCHITECTURE structural_from_ZEB OF " << entity << " IS\n";

    // Components, with the names of each one's own region.
    std::unordered_map<const morvilex_cell *, std::vector<std::string>> pin_text;
    for (std::size_t c = 0; c < cells.size(); c++) {
        const morvilex_cell &cell = *cells[c];
        // A component is a declarative region of its own, so its pins are compared only with one
        // another and with the supplies. Pins rank above supplies: a pin that folds to a supply
        // name keeps its spelling and the supply is written extended.
        std::vector<entry> pins;
        for (const std::string &p : cell.pins)
            pins.push_back(entry{unquoted(p), 2, -1, {}});
        if (supply) {
            pins.push_back(entry{s.vss_name, 1, -1, {}});
            pins.push_back(entry{s.vdd_name, 1, -1, {}});
        }
        // No pin has an owner, so the returned list is empty and two pins with the same text end
        // the run.
        resolve(pins);
        std::vector<std::string> &texts = pin_text[&cell];
        // The order is fixed: the cell's pins first, then the two supplies. The instances below
        // find the supply texts by position and rely on npins being the number of entries in
        // cell.pins.
        for (entry &e : pins)
            texts.push_back(std::move(e.out));
        out << "  COMPONENT " << entries[(std::size_t)cell_entry[c]].out << "\n";
        if (!texts.empty()) {
            out << "    PORT (\n";
            for (std::size_t i = 0; i < texts.size(); i++) {
                if (i > 0)
                    out << " ;\n";
                // The first pin is declared as the output and the others, supplies included, as
                // inputs. A cell without pins has only supplies, so its first text is an input
                // too.
                out << "\t" << texts[i]
                    << "\t: " << std::string_view(i == 0 && cell.npins > 0 ? "out" : "in")
                    << " BIT";
            }
            out << " );\n";
        }
        out << "  END COMPONENT;\n\n";
    }

    for (int id : m.internals) {
        int v = m.nets[(std::size_t)id].vec;
        if (v < 0 || vecs[(std::size_t)v].split) {
            out << "SIGNAL ";
            write_scalar(id);
            out << "\t: BIT ;\n";
        } else if (vecs[(std::size_t)v].elements.front() == id) {
            const vec &x = vecs[(std::size_t)v];
            out << "SIGNAL " << entries[(std::size_t)vec_entry[(std::size_t)v]].out
                << "\t: BIT_VECTOR(" << x.lo << " to " << x.hi << ") ;\n";
        }
    }

    out << "BEGIN\n";
    // The cell of each instance by its place among the cells in use.
    // The place of each library cell among the cells in use.
    std::vector<std::size_t> used_at(s.gate_library.cells.size());
    // Leads from a cell's index in the library to its place in cells and cell_entry. Unused cells
    // keep 0, so the table may be read only for cells marked as used.
    for (std::size_t c = 0; c < cells.size(); c++)
        used_at[(std::size_t)cells[c]->index] = c;
    std::vector<const std::vector<std::string> *> cell_pins(cells.size());
    // Avoids a hash lookup per instance. The pointers stay valid because nothing is added to
    // pin_text after this.
    for (std::size_t c = 0; c < cells.size(); c++)
        cell_pins[c] = &pin_text[cells[c]];
    // Instances name their nets from anywhere in the netlist: the nets of an
    // instance a few ahead are fetched into the cache while this one is written.
    const std::size_t ahead = 8;
    for (std::size_t k = 0; k < m.instances.size(); k++) {
        // The last few instances have no successor that far ahead, so the bound is tested before
        // the access. The prefetch is only a hint and does not affect the text.
        if (k + ahead < m.instances.size()) {
            const morvilex_instance &later = m.instances[k + ahead];
            for (int i = 0; i < later.cell->npins; i++) {
                int id = m.actuals[later.first + (std::size_t)i];
                if (id >= 0)
                    __builtin_prefetch(&m.nets[(std::size_t)id]);
            }
        }
        const morvilex_instance &inst = m.instances[k];
        const morvilex_cell &cell = *inst.cell;
        std::size_t c = used_at[(std::size_t)cell.index];
        const std::vector<std::string> &texts = *cell_pins[c];
        if (taken_label[k])
            out << "  " << morvilex_extended("inst" + std::to_string(k));
        else
            out << "  inst" << k;
        out << " : " << entries[(std::size_t)cell_entry[c]].out;
        // Without pins and supplies there is nothing to map, and VHDL has no empty PORT MAP.
        if (texts.empty()) {
            out << ";\n\n";
            continue;
        }
        out << "\n  PORT MAP (\n";
        for (int i = 0; i < cell.npins; i++) {
            // An instance's nets lie next to each other in actuals, beginning at first and in pin
            // order. A negative value means the pin is unconnected and is written as open.
            int id = m.actuals[inst.first + (std::size_t)i];
            out << "\t" << texts[(std::size_t)i] << " => ";
            int v = id < 0 ? -1 : m.nets[(std::size_t)id].vec;
            if (id < 0)
                out << "open";
            else if (v >= 0 && !vecs[(std::size_t)v].split)
                out << entries[(std::size_t)vec_entry[(std::size_t)v]].out << "("
                    << m.nets[(std::size_t)id].index << ")";
            else
                write_scalar(id);
            // texts also counts the supplies. With three pins and supplies there are five texts,
            // so the third pin still ends with a comma and the supply lines close the list;
            // without supplies it closes the list itself.
            if (i + 1 < (int)texts.size())
                out << ",\n";
            else
                out << ");\n\n";
        }
        if (supply) {
            // The supply texts follow the cell's pins, so they stand at npins and npins + 1.
            std::size_t p = (std::size_t)cell.npins;
            out << "\t" << texts[p] << " => " << vss << ",\n\t" << texts[p + 1] << " => " << vdd
                << ");\n\n";
        }
    }
    out << "\nEND structural_from_ZEB;\n";
    // Writes the remaining text; without this call it would be lost when the buffer is destroyed.
    out.flush();
}
