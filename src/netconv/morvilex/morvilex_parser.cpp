// BLIF scanner and the parser of one model of library gates and latches.
#include "netconv/morvilex/morvilex.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <sys/stat.h>

namespace {

// ---------------------------------------------------------------- scanner

// The whole input is read at the start: every token is then a view into it
// that lasts for the run, so names are copied only when a net is made. A NUL
// after the last byte ends every scan without a bounds test.
struct scanner_state {
    unsigned char *buf = nullptr;
    std::size_t pos = 0;
    std::size_t len = 0;
    ~scanner_state() { std::free(buf); }
};
scanner_state *scan = nullptr;

// A NUL is no character of a name or a separator; the text around it would
// be read as something it is not.
[[noreturn]] void nul_byte() {
    morvilex_fatal("Line " + std::to_string(morvilex_settings.line) + " : NUL byte in the input");
}

void read_all(scanner_state &s, FILE *in) {
    std::free(s.buf);
    s.buf = nullptr;
    s.pos = s.len = 0;
    // A regular file is read at once (one byte more shows its end); a pipe
    // in growing blocks.
    std::size_t cap = 1 << 16;
    struct stat st;
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        cap = (std::size_t)st.st_size + 2;
    std::size_t n = 0;
    for (;;) {
        if (!s.buf || cap - n < 2) {
            if (s.buf)
                cap *= 2;
            void *grown = std::realloc(s.buf, cap);
            if (!grown)
                morvilex_fatal("Allocation Error or not enought memory !");
            s.buf = (unsigned char *)grown;
        }
        std::size_t got = std::fread(s.buf + n, 1, cap - n - 1, in);
        n += got;
        if (got == 0)
            break;
    }
    // A read error is no end of the model.
    if (std::ferror(in))
        morvilex_fatal("Couldn't read input file");
    s.buf[n] = 0;
    s.len = n;
}

// What a character is to the scanner.
enum char_class : unsigned char { WORD, BLANK, SINGLE, LINE_END, OTHER };

struct class_table {
    char_class of[256];
    class_table() {
        for (int c = 0; c < 256; c++)
            of[c] = WORD;
        for (int c : {' ', '\t', '\r'})
            of[c] = BLANK;
        for (int c : {'(', ')', '='})
            of[c] = SINGLE;
        of[(int)'\n'] = LINE_END;
        for (int c : {'#', '\\', '"', '\0'})
            of[c] = OTHER;
    }
};
const class_table classes;

// Every byte, so that a one-character token is a view of its own.
struct byte_table {
    char byte[256];
    byte_table() {
        for (int c = 0; c < 256; c++)
            byte[c] = (char)c;
    }
};
const byte_table bytes;

std::string_view single(int c) {
    return std::string_view(&bytes.byte[c], 1);
}

// Skips to the end of the line, its line end included; false at the end of the input.
bool skip_line(bool trace) {
    scanner_state &s = *scan;
    const unsigned char *p = s.buf + s.pos;
    std::size_t rest = s.len - s.pos;
    const void *nl = std::memchr(p, '\n', rest);
    std::size_t n = nl ? (std::size_t)((const unsigned char *)nl - p) : rest;
    if (std::memchr(p, '\0', n))
        nul_byte();
    if (trace)
        for (std::size_t i = 0; i < n; i++)
            std::fprintf(stderr, "\n---> REM, c=%c  token=", p[i]);
    s.pos += n;
    if (!nl)
        return false;
    s.pos++; // the line end
    morvilex_settings.line++;
    return true;
}

} // namespace

void morvilex_scanner_start(FILE *in) {
    static scanner_state state;
    read_all(state, in);
    scan = &state;
}

// Names are never cut: a long name stays one token. A double quote at the
// start of a token reads the string at once (an empty token would read as
// the end of the input).
std::string_view morvilex_next_view() {
    scanner_state &s = *scan;
    const unsigned char *buf = s.buf;
    std::size_t pos = s.pos;
    for (;;) {
        unsigned char c = buf[pos];
        switch (classes.of[c]) {
        case BLANK:
            pos++;
            continue;
        case WORD: {
            // up to white space (dropped) or a character that ends it (kept)
            std::size_t start = pos++;
            if (!morvilex_settings.verbose) {
                while (classes.of[buf[pos]] == WORD)
                    pos++;
            } else {
                // The trace shows a word as far as a 255-character token
                // reaches, so that a long name costs a line per character,
                // not its length squared.
                for (; pos < s.len; pos++) {
                    std::fprintf(stderr, "\n-> LONG, c=%c  token=%.*s", buf[pos],
                                 (int)std::min<std::size_t>(pos - start, 255),
                                 (const char *)buf + start);
                    if (classes.of[buf[pos]] != WORD)
                        break;
                }
            }
            std::string_view word((const char *)buf + start, pos - start);
            if (classes.of[buf[pos]] == BLANK)
                pos++;
            else if (buf[pos] == 0 && pos < s.len)
                nul_byte();
            s.pos = pos;
            return word;
        }
        case LINE_END:
            morvilex_settings.line++;
            [[fallthrough]];
        case SINGLE:
            s.pos = pos + 1;
            return single(c);
        case OTHER:
            break;
        }
        s.pos = pos;
        switch (c) {
        case 0:
            if (pos < s.len)
                nul_byte();
            return {};
        case '#':
            // A comment ends at its line end, which is still a token.
            s.pos++;
            if (!skip_line(morvilex_settings.verbose))
                return {};
            return single('\n');
        case '\\':
            s.pos++;
            skip_line(false);
            pos = s.pos;
            continue;
        default: {
            // A string runs to the next double quote, both kept, or to the end.
            std::size_t start = pos++;
            while (pos < s.len) {
                unsigned char d = buf[pos++];
                if (d == 0)
                    nul_byte();
                if (d == '\n')
                    morvilex_settings.line++;
                if (d == '"')
                    break;
            }
            s.pos = pos;
            return std::string_view((const char *)buf + start, pos - start);
        }
        }
    }
}

const std::string &morvilex_next_token(std::string &tok) {
    std::string_view v = morvilex_next_view();
    tok.assign(v.data() ? v.data() : "", v.size());
    return tok;
}

// ---------------------------------------------------------------- model

namespace {

inline unsigned char fold_letter(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
}

bool fold_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (fold_letter((unsigned char)a[i]) != fold_letter((unsigned char)b[i]))
            return false;
    return true;
}

} // namespace

std::uint32_t morvilex_fold_hash(std::string_view name) {
    // A name that ends in a number, as tools number the nets they make (n17,
    // [17]), keeps the low bits of the number: runs of 16 numbers lie
    // together in the net index, so a netlist that makes its nets in order
    // fills the index a block at a time instead of at random places (longer
    // runs would make the probe runs long).
    std::size_t stem = name.size();
    while (stem > 0 && name[stem - 1] >= '0' && name[stem - 1] <= '9')
        stem--;
    std::size_t digits = name.size() - stem;
    bool numbered = digits > 0 && digits <= 9 && (name[stem] != '0' || digits == 1);
    std::uint32_t number = 0;
    if (numbered) {
        for (std::size_t i = stem; i < name.size(); i++)
            number = number * 10 + (std::uint32_t)(name[i] - '0');
        name = name.substr(0, stem);
    }
    std::uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ fold_letter((unsigned char)c)) * 16777619u;
    if (numbered)
        h = (h ^ (number >> 4)) * 0x9e3779b1u;
    // spread the high bits into the low ones that pick a slot
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return numbered ? (h & ~15u) | (number & 15) : h;
}

void morvilex_model::expect_nets(std::size_t n) {
    if (!net_slots.empty())
        return;
    std::size_t size = 1024;
    while (size < 2 * n && size < ((std::size_t)1 << 22))
        size *= 2;
    net_slots.assign(size, net_slot{});
}

namespace {

constexpr std::uint32_t long_name = 0x80000000u;

// The first eight bytes of a name, zero filled (no name holds a NUL).
inline std::uint64_t name_head(std::string_view name) {
    std::uint64_t head = 0;
    if (!name.empty())
        std::memcpy(&head, name.data(), std::min<std::size_t>(name.size(), 8));
    return head;
}

} // namespace

int morvilex_model::net(std::string_view name, int index, unsigned base_len) {
    return net(name, morvilex_fold_hash(name), index, base_len);
}

int morvilex_model::net(std::string_view name, std::uint32_t h, int index, unsigned base_len) {
    // Random references to earlier nets make this the hot lookup: a flat
    // table with the hash in the slot compares names only on a likely match.
    // The hash ignores the case of letters, so names that VHDL would take for
    // one another meet in one probe run and are marked there.
    std::uint64_t head = name_head(name);
    bool is_long = name.size() > 8;
    if (net_slots.empty())
        net_slots.assign(1024, net_slot{});
    std::size_t mask = net_slots.size() - 1;
    std::size_t i = h & mask;
    int twin = -1;
    while (net_slots[i].id) {
        const net_slot &slot = net_slots[i];
        if (slot.hash == h) {
            std::uint32_t id = (slot.id & ~long_name) - 1;
            bool slot_long = (slot.id & long_name) != 0;
            if (slot.head == head && slot_long == is_long && (!is_long || nets[id].name == name))
                return (int)id;
            if (fold_equal(nets[id].name, name))
                twin = (int)id;
        }
        i = (i + 1) & mask;
    }
    morvilex_net &n = nets.emplace_back();
    known.push_back(0);
    n.name = name;
    n.index = index;
    n.base_len = base_len;
    n.fold_hash = h;
    if (twin >= 0) {
        n.fold_clash = true;
        nets[(std::size_t)twin].fold_clash = true;
    }
    std::uint32_t id = (std::uint32_t)nets.size();
    if (id >= long_name)
        morvilex_fatal("Too many nets in the netlist");
    net_slots[i] = net_slot{h, id | (is_long ? long_name : 0), head};
    if (2 * nets.size() > net_slots.size()) {
        std::vector<net_slot> bigger(net_slots.size() * 2);
        std::size_t m = bigger.size() - 1;
        for (const net_slot &slot : net_slots) {
            if (!slot.id)
                continue;
            std::size_t j = slot.hash & m;
            while (bigger[j].id)
                j = (j + 1) & m;
            bigger[j] = slot;
        }
        net_slots.swap(bigger);
    }
    return (int)id - 1;
}

namespace {

struct parser {
    morvilex_model &model;
    std::string_view cur; // the token being looked at, until the next one is read
    bool verbose = morvilex_settings.verbose;

    explicit parser(morvilex_model &m) : model(m) {}

    std::string_view next() {
        cur = morvilex_next_view();
        return cur;
    }
    bool at_line_end() const { return cur.empty() || cur == "\n"; }
    // The token as text, for traces and messages.
    std::string text() const { return std::string(cur); }

    // A net or pin name as written: [n] becomes intrnln.
    static std::string plain_name(std::string_view t) {
        std::string name;
        set_plain_name(name, t);
        return name;
    }
    // The same into a string kept from call to call.
    static void set_plain_name(std::string &name, std::string_view t) {
        if (!t.empty() && t[0] == '[') {
            name.assign("intrnl");
            name.append(t.substr(1, t.size() >= 2 ? t.size() - 2 : 0));
        } else {
            name.assign(t);
        }
    }
};

struct ref {
    std::string_view name; // name or name(n): the token itself, or `made`
    std::string made;      // a name that the text spells in pieces
    int index = -1;
    unsigned base_len = 0;
};

// Reads a name and an optional "( n )" from the parser's current token on;
// leaves the token after it current. Returns whether an index was read.
bool read_ref(parser &p, ref &r, const char *closing_warning, const char *trace) {
    if (!p.cur.empty() && p.cur[0] == '[') {
        parser::set_plain_name(r.made, p.cur);
        r.name = r.made;
    } else {
        r.name = p.cur;
    }
    r.index = -1;
    if (p.verbose)
        std::fprintf(stderr, "%s : %.*s\n", trace, (int)r.name.size(), r.name.data());
    p.next();
    if (p.cur != "(")
        return false;
    p.next();
    if (p.verbose)
        std::fprintf(stderr, "\t\t is a vector, element number :%s\n", p.text().c_str());
    int n = morvilex_read_number(p.cur);
    p.next();
    if (p.cur == ")")
        p.next();
    else
        morvilex_parse_warning(closing_warning);
    r.base_len = (unsigned)r.name.size();
    r.index = n;
    if (r.name.data() != r.made.data())
        r.made.assign(r.name);
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    r.made.push_back('(');
    r.made.append(digits, (std::size_t)(end - digits));
    r.made.push_back(')');
    r.name = r.made;
    return true;
}

// The net, made internal when nothing declared or used it before, bound to
// the pin the formal names (the last pin for no formal).
void bind_net(morvilex_model &m, morvilex_instance &inst, std::string_view formal, int id,
              bool verbose, std::string_view actual) {
    if (!m.known[(std::size_t)id]) {
        m.known[(std::size_t)id] = 1;
        m.nets[(std::size_t)id].internal = true;
        m.internals.push_back(id);
        if (verbose)
            std::fputs("\tadded to internals\n", stderr);
    }
    if (verbose)
        std::fprintf(stderr, "\tparsed pin : %.*s, %.*s\n", (int)formal.size(), formal.data(),
                     (int)actual.size(), actual.data());
    const morvilex_cell &cell = *inst.cell;
    int pin = -1;
    if (formal.empty()) {
        pin = cell.npins - 1;
    } else {
        for (int i = 0; i < cell.npins; i++) {
            if (morvilex_strieq(cell.pins[(std::size_t)i], formal)) {
                pin = i;
                break;
            }
        }
    }
    if (pin >= 0)
        m.actuals[inst.first + (std::size_t)pin] = id;
}

void bind(parser &p, morvilex_instance &inst, std::string_view formal, const ref &actual) {
    int id = p.model.net(actual.name, actual.index, actual.base_len);
    bind_net(p.model, inst, formal, id, p.verbose, actual.name);
}

// ---------------------------------------------------------------- plain gate lines

// A gate line in the plain form, formal=actual pairs and nothing else (no
// index, comment, continuation or string), reads the same as through the
// tokens. Such lines, most of a mapped netlist, are taken straight from the
// text a few lines ahead of their turn, and the net index slots of their
// names are fetched into the cache meanwhile: a large netlist sends its
// lookups all over the index.
struct plain_binding {
    std::string_view formal, actual;
    std::uint32_t hash = 0; // of the actual
};

struct plain_line {
    std::size_t after_cell = 0; // where the scanner stands after the cell name
    std::size_t next = 0;       // past the line
    bool line_end = false;      // ended by a line end, not by the input
    std::size_t first = 0, count = 0;
    std::size_t made = 0; // names of the form [n] among them
};

class plain_lines {
  public:
    explicit plain_lines(morvilex_model &m) : m_(m) {}

    // The plain line whose bindings start at pos, the scanner's position
    // after a cell name, or null when the line is of another form.
    const plain_line *at(std::size_t pos) {
        if (head_ < lines_.size() && lines_[head_].after_cell == pos)
            return &lines_[head_];
        clear();
        plain_line line;
        line.after_cell = pos;
        if (!bindings(line))
            return nullptr;
        lines_.push_back(line);
        ahead_ = line.next;
        stopped_ = !line.line_end;
        return &lines_[head_];
    }
    // The line given by at() has been used: read on ahead.
    void used() {
        head_++;
        if (head_ == lines_.size()) {
            clear();
            return;
        }
        if (head_ >= 1024)
            drop_used();
        while (!stopped_ && lines_.size() - head_ < depth)
            scan_line();
    }
    const plain_binding &binding(std::size_t i) const { return bindings_[i]; }

  private:
    static constexpr std::size_t depth = 16;
    morvilex_model &m_;
    std::vector<plain_line> lines_;
    std::size_t head_ = 0;
    std::vector<plain_binding> bindings_;
    std::deque<std::string> made_; // names of the form [n], as intrnln
    std::size_t ahead_ = 0;
    bool stopped_ = true;

    void clear() {
        lines_.clear();
        bindings_.clear();
        made_.clear();
        head_ = 0;
        stopped_ = true;
    }
    // Forgets the lines used so far, so that the lines ahead are all that is kept.
    void drop_used() {
        std::size_t first = lines_[head_].first, made = 0;
        for (std::size_t i = 0; i < head_; i++)
            made += lines_[i].made;
        lines_.erase(lines_.begin(), lines_.begin() + (std::ptrdiff_t)head_);
        bindings_.erase(bindings_.begin(), bindings_.begin() + (std::ptrdiff_t)first);
        for (plain_line &l : lines_)
            l.first -= first;
        for (; made > 0; made--)
            made_.pop_front();
        head_ = 0;
    }

    // A word from pos, the plain name it stands for, and the position after it.
    std::string_view word(std::size_t &pos, plain_line &line) {
        const unsigned char *buf = scan->buf;
        std::size_t start = pos;
        while (classes.of[buf[pos]] == WORD)
            pos++;
        std::string_view w((const char *)buf + start, pos - start);
        if (!w.empty() && w[0] == '[') {
            std::string &made = made_.emplace_back();
            line.made++;
            parser::set_plain_name(made, w);
            return made;
        }
        return w;
    }
    void blanks(std::size_t &pos) {
        while (classes.of[scan->buf[pos]] == BLANK)
            pos++;
    }

    // The bindings of a line from line.after_cell; false when the line is not plain.
    bool bindings(plain_line &line) {
        const unsigned char *buf = scan->buf;
        std::size_t pos = line.after_cell;
        line.first = bindings_.size();
        for (;;) {
            blanks(pos);
            unsigned char c = buf[pos];
            if (c == '\n' || (c == 0 && pos == scan->len)) {
                line.line_end = c == '\n';
                line.next = pos + line.line_end;
                line.count = bindings_.size() - line.first;
                return true;
            }
            if (classes.of[c] != WORD)
                break;
            plain_binding b;
            b.formal = word(pos, line);
            blanks(pos);
            if (buf[pos] != '=')
                break;
            pos++;
            blanks(pos);
            if (classes.of[buf[pos]] != WORD)
                break;
            b.actual = word(pos, line);
            c = buf[pos];
            if (classes.of[c] != BLANK && c != '\n' && !(c == 0 && pos == scan->len))
                break;
            b.hash = morvilex_fold_hash(b.actual);
            if (!m_.net_slots.empty())
                __builtin_prefetch(&m_.net_slots[b.hash & (m_.net_slots.size() - 1)]);
            bindings_.push_back(b);
        }
        bindings_.resize(line.first);
        for (; line.made > 0; line.made--)
            made_.pop_back();
        return false;
    }

    // The statement at ahead_, a line start: a plain .gate or .mlatch line, or
    // the end of the reading ahead.
    void scan_line() {
        const unsigned char *buf = scan->buf;
        std::size_t pos = ahead_;
        blanks(pos);
        std::size_t start = pos;
        while (classes.of[buf[pos]] == WORD)
            pos++;
        std::string_view keyword((const char *)buf + start, pos - start);
        plain_line line;
        if ((keyword == ".gate" || keyword == ".mlatch") && classes.of[buf[pos]] == BLANK) {
            blanks(pos);
            std::size_t cell = pos;
            while (classes.of[buf[pos]] == WORD)
                pos++;
            if (pos > cell) {
                line.after_cell = pos + (classes.of[buf[pos]] == BLANK);
                if (bindings(line)) {
                    lines_.push_back(line);
                    ahead_ = line.next;
                    stopped_ = !line.line_end;
                    return;
                }
            }
        }
        stopped_ = true;
    }
};

// A plain gate line: the instance as morvilex_parse_gate makes it.
void plain_gate(morvilex_model &m, const std::string &cell_name, const plain_line &line,
                const plain_lines &lines) {
    morvilex_instance inst;
    inst.cell = morvilex_find_cell(cell_name);
    inst.cell->used = true;
    inst.line = morvilex_settings.line;
    inst.first = m.actuals.size();
    m.actuals.resize(m.actuals.size() + (std::size_t)inst.cell->npins, -1);
    for (std::size_t i = 0; i < line.count; i++) {
        const plain_binding &b = lines.binding(line.first + i);
        int id = m.net(b.actual, b.hash, -1, 0);
        bind_net(m, inst, b.formal, id, false, b.actual);
    }
    m.instances.push_back(inst);
    scan->pos = line.next;
    if (line.line_end)
        morvilex_settings.line++;
}

// Every pin gets a net; an output may stay open, an input may not.
void check_instance(const morvilex_instance &inst, const morvilex_model &m) {
    const morvilex_cell &cell = *inst.cell;
    unsigned saved = morvilex_settings.line;
    morvilex_settings.line = inst.line;
    for (int i = 0; i < cell.npins; i++) {
        int id = m.actuals[inst.first + (std::size_t)i];
        if (i > 0 && id < 0)
            morvilex_parse_error("Input pin of instance " + cell.name + " is not connected",
                                 cell.pins[(std::size_t)i]);
        if (i == 0 && id >= 0 && m.nets[(std::size_t)id].input)
            morvilex_parse_error("An input of the model is driven by instance " + cell.name,
                                 std::string(m.nets[(std::size_t)id].name));
    }
    morvilex_settings.line = saved;
}

void parse_io(parser &p, io_lists &lists, bool input) {
    morvilex_model &m = p.model;
    unsigned state = 0; // 0 expecting a name, 1 after a name, 2 after "(", 3 after the number
    std::string name;
    int number = 0;
    auto add = [&](const std::string &bit, int index, unsigned base_len, bool element) {
        int id = m.net(bit, index, base_len);
        morvilex_net &n = m.nets[(std::size_t)id];
        bool &flag = input ? n.input : n.output;
        if (element) // the merge judges repeated element numbers
            lists.raw.push_back(io_vector{name, index, index, false});
        if (flag) {
            // a clock also among the inputs, or a name declared twice: one port
            morvilex_parse_warning("name declared twice: " + bit);
            return;
        }
        flag = true;
        m.known[(std::size_t)id] = 1;
        lists.bits.push_back(id);
        lists.element.push_back(element);
        if (p.verbose)
            std::fputs("\t\t--> bit, added\n", stderr);
    };
    for (;;) {
        p.next();
        if (p.verbose)
            std::fprintf(stderr, "next = %u\n", state);
        bool end = p.at_line_end();
        if (state == 1 && (end || p.cur != "(")) {
            add(name, -1, 0, false);
            state = 0;
        } else if (state == 3) {
            if (p.cur != ")")
                morvilex_parse_warning("closing ) expected !");
            add(name + "(" + std::to_string(number) + ")", number, (unsigned)name.size(), true);
            state = 0;
            if (p.cur == ")")
                continue;
        }
        if (end && state != 2)
            return;
        switch (state) {
        case 0:
            if (p.verbose)
                std::fprintf(stderr, "--sWAIT-- tok <%s>\n", p.text().c_str());
            if (p.cur == "(" || p.cur == ")" || p.cur == "=") {
                morvilex_parse_warning("name expected, " + p.text() + " skipped");
                break;
            }
            name = parser::plain_name(p.cur);
            if (p.verbose)
                std::fprintf(stderr, "element name : %s\n", name.c_str());
            state = 1;
            break;
        case 1: // "("
            state = 2;
            break;
        case 2:
            if (p.verbose)
                std::fprintf(stderr, "\t\t is a vector, element number :%s\n", p.text().c_str());
            number = morvilex_read_number(p.cur);
            state = 3;
            break;
        }
    }
}

void trace_declarations(const morvilex_model &m) {
    std::fputs("\nINPUTS, BIT:", stderr);
    for (int id : m.inputs.bits)
        std::fprintf(stderr, "\t%.*s", (int)m.nets[(std::size_t)id].name.size(),
                     m.nets[(std::size_t)id].name.data());
    std::fputs("\nOUTPUTS, BIT:", stderr);
    for (int id : m.outputs.bits)
        std::fprintf(stderr, "\t%.*s", (int)m.nets[(std::size_t)id].name.size(),
                     m.nets[(std::size_t)id].name.data());
    std::fputs("\nINPUTS, VECT:", stderr);
    for (const io_vector &v : m.inputs.vectors)
        if (v.ascending)
            std::fprintf(stderr, "\t%s [%d..%d]", v.name.c_str(), v.lo, v.hi);
    std::fputs("\nOUTPUTS, VECT:", stderr);
    for (const io_vector &v : m.outputs.vectors)
        if (v.ascending)
            std::fprintf(stderr, "\t%s [%d..%d]", v.name.c_str(), v.lo, v.hi);
    std::fputs("\n", stderr);
}

} // namespace

void morvilex_parse_io(io_lists &lists, morvilex_model &model) {
    parser p(model);
    parse_io(p, lists, &lists == &model.inputs);
}

void morvilex_merge_vectors(const std::vector<io_vector> &raw, std::vector<io_vector> &merged) {
    // One pass with a table of first elements folds each later element into
    // the first vector of its name, as a scan of every later vector would.
    merged.clear();
    struct fold {
        int first;
        int balance;
    };
    std::vector<fold> folds;
    std::unordered_map<std::string_view, std::size_t> at;
    for (const io_vector &v : raw) {
        auto it = at.find(v.name);
        if (it == at.end()) {
            at.emplace(std::string_view(v.name), merged.size());
            merged.push_back(io_vector{v.name, v.lo, v.hi, false});
            folds.push_back(fold{v.lo, 0});
            continue;
        }
        io_vector &m = merged[it->second];
        fold &f = folds[it->second];
        int n = v.lo;
        if (n > m.hi)
            m.hi = n;
        else if (n < m.lo)
            m.lo = n;
        if (n > f.first)
            f.balance++;
        else if (n < f.first)
            f.balance--;
        else
            morvilex_fatal("Two elements of an i/o vector with the same number not allowed!");
    }
    for (std::size_t i = 0; i < merged.size(); i++)
        merged[i].ascending = folds[i].balance > 0;
}

void morvilex_parse_gate(const std::string &cell_name, bool is_latch, morvilex_model &model) {
    parser p(model);
    if (p.verbose)
        std::fprintf(stderr, "Parsing instance with gate %s\n", cell_name.c_str());
    morvilex_instance inst;
    inst.cell = morvilex_find_cell(cell_name);
    inst.cell->used = true;
    inst.line = morvilex_settings.line;
    inst.first = model.actuals.size();
    model.actuals.resize(model.actuals.size() + (std::size_t)inst.cell->npins, -1);

    bool control_seen = false;
    ref formal, actual;
    p.next();
    while (!p.at_line_end()) {
        if (p.cur == "(" || p.cur == ")" || p.cur == "=") {
            morvilex_parse_warning("name expected, " + p.text() + " skipped");
            p.next();
            continue;
        }
        read_ref(p, formal, "Closing ) expected !", "formal element name");
        if (p.cur == "=") {
            p.next();
            if (p.at_line_end()) {
                morvilex_parse_warning("--------> Unexpected end of line!");
                break; // a pin with no net: it stays unbound
            }
            if (!read_ref(p, actual, "Closing ) expected !", "actual element name") &&
                p.at_line_end())
                morvilex_parse_warning("--------> Unexpected end of line!");
            bind(p, inst, formal.name, actual);
        } else if (is_latch) {
            // The first name without "=" is the control net, with or without
            // the initial value after it; that value has no pin.
            if (control_seen)
                continue;
            control_seen = true;
            if (p.verbose)
                std::fputs("clock signal\n", stderr);
            if (!inst.cell->has_control)
                morvilex_parse_error("Latch without a control pin in the library", cell_name);
            bind(p, inst, "", formal);
        } else if (p.at_line_end()) {
            morvilex_parse_warning("--------> Unexpected end of line!");
        } else {
            morvilex_parse_warning("Expexted '=' !");
            if (!read_ref(p, actual, "Closing ) expected !", "actual element name") &&
                p.at_line_end())
                morvilex_parse_warning("--------> Unexpected end of line!");
            bind(p, inst, formal.name, actual);
        }
    }
    // The instance ends at its line end; the caller reads on from there.
    model.instances.push_back(inst);
}

void morvilex_convert() {
    bool verbose = morvilex_settings.verbose;
    morvilex_model model;
    // A gate line makes a net and an instance in 32 bytes or more: room from the
    // size of the input, so that the tables seldom grow (a move of a large
    // table costs as much as filling it).
    std::size_t expected = std::min<std::size_t>(scan->len / 32, (std::size_t)1 << 24);
    model.expect_nets(scan->len / 48); // a power of two at least twice as large
    model.nets.reserve(expected);
    model.known.reserve(expected);
    model.internals.reserve(expected);
    model.instances.reserve(expected);
    model.actuals.reserve(3 * expected);
    parser p(model);
    if (verbose)
        std::fputs("start of parsing\n", stderr);
    do {
        p.next();
    } while (!p.cur.empty() && p.cur != ".model");
    if (p.cur.empty())
        morvilex_fatal("No .model found in the input");
    p.next();
    if (p.at_line_end())
        morvilex_parse_error("Model name expected", ".model");
    model.name = p.text();

    auto declaration = [&](std::string_view t) {
        if (t == ".inputs" || t == ".clock") {
            parse_io(p, model.inputs, true);
            return true;
        }
        if (t == ".outputs") {
            parse_io(p, model.outputs, false);
            return true;
        }
        return false;
    };
    // Declarations, up to the first other statement.
    do {
        p.next();
    } while (p.cur == "\n");
    while (!p.cur.empty() && declaration(p.cur)) {
        do {
            p.next();
        } while (p.cur == "\n");
    }
    if (verbose)
        trace_declarations(model);
    morvilex_merge_vectors(model.inputs.raw, model.inputs.vectors);
    morvilex_merge_vectors(model.outputs.raw, model.outputs.vectors);
    if (verbose)
        trace_declarations(model);

    // Instances.
    bool late_declarations = false;
    plain_lines plain(model);
    while (!p.cur.empty()) {
        const std::string t = p.text();
        if (t == ".gate" || t == ".mlatch") {
            p.next();
            if (p.at_line_end())
                morvilex_parse_error("Cell name expected", t);
            std::string cell = p.text();
            const plain_line *line = verbose ? nullptr : plain.at(scan->pos);
            if (line) {
                plain_gate(model, cell, *line, plain);
                plain.used();
            } else {
                morvilex_parse_gate(cell, t == ".mlatch", model);
            }
        } else if (t == ".end") {
            break;
        } else if (declaration(t)) {
            late_declarations = true;
        } else {
            if (t == ".names" || t == ".subckt" || t == ".latch")
                std::fprintf(stderr,
                             "*** Warning : Line %u : %s statement skipped, only library gates "
                             "and latches are converted\n",
                             morvilex_settings.line, t.c_str());
        }
        do {
            p.next();
        } while (p.cur == "\n");
    }
    if (late_declarations) {
        // Nets declared after their first use are ports, not signals.
        std::vector<int> kept;
        for (int id : model.internals) {
            morvilex_net &n = model.nets[(std::size_t)id];
            if (n.input || n.output)
                n.internal = false;
            else
                kept.push_back(id);
        }
        model.internals.swap(kept);
        morvilex_merge_vectors(model.inputs.raw, model.inputs.vectors);
        morvilex_merge_vectors(model.outputs.raw, model.outputs.vectors);
    }
    for (const morvilex_instance &inst : model.instances)
        check_instance(inst, model);
    for (int id : model.inputs.bits) {
        const morvilex_net &n = model.nets[(std::size_t)id];
        if (n.output)
            morvilex_fatal("Net " + std::string(n.name) +
                           " is declared both as input and as output");
    }

    if (verbose) {
        for (const morvilex_instance &inst : model.instances) {
            const morvilex_cell &c = *inst.cell;
            std::fprintf(stderr, "Inst. connected to name: %s, num pins : %d\n", c.name.c_str(),
                         c.npins);
            for (int i = 0; i < c.npins; i++) {
                int id = model.actuals[inst.first + (std::size_t)i];
                std::string_view net = id < 0 ? std::string_view()
                                              : std::string_view(model.nets[(std::size_t)id].name);
                std::fprintf(stderr, "\tpin %d : %s -> %.*s\n", i, c.pins[(std::size_t)i].c_str(),
                             (int)net.size(), net.data());
            }
        }
        std::fputs("fine", stderr);
    }
    morvilex_write_vhdl(model);
}
