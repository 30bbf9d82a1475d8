// Readers of the KISS machine and of the general symbolic table, and the code
// tables they set up.
#include "kudu/kudu.h"

#include "foundation/util.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// Number of the next default column name. Both readers reset it to 0, and each column created
// takes one number even if .ilb or .ob renames it later, so the default names depend on the order
// of .i and .o in the input.
int column_counter = 0;

// Whole lines, however long: the fields and the echoed text always match the input.
struct line_reader {
    // getline allocates and enlarges this buffer, and the destructor frees it. The pointer that
    // next() returns points into it, so it holds only until the following call; text that must
    // last longer has to be copied, as split_fields does.
    char *buf = nullptr;
    size_t cap = 0;
    long number = 0; // of the line last read, from 1
    ~line_reader() { std::free(buf); }
    const char *next(FILE *in) {
        // getline returns a negative value both at the end of the input and on failure. Clearing
        // errno first makes sure that an ENOMEM seen below comes from this call and not from an
        // earlier one.
        errno = 0;
        ssize_t n = getline(&buf, &cap, in);
        if (n < 0 && errno == ENOMEM)
            util_out_of_memory((long)(cap + 1) * 2); // the line did not fit in memory
        if (n < 0) {
            // A read error is no end of the table.
            if (std::ferror(in))
                kudu_fatal("cannot read the input: %s\n", std::strerror(errno));
            return nullptr;
        }
        number++;
        // A NUL would end the fields without a word; the text after it is lost.
        if (std::memchr(buf, '\0', (size_t)n) != nullptr)
            kudu_fatal("line %ld: NUL byte in the input\n", number);
        return buf;
    }
};

// Bytes 33 to 127 make up fields; everything else, including blanks, the newline and bytes above
// 127, separates them. The unsigned pointer matters, since a signed char would turn the high bytes
// negative. ".i 4\n" gives ".i" and "4"; a blank line gives an empty vector, which callers must
// test before they look at f[0].
std::vector<std::string> split_fields(const char *line) {
    std::vector<std::string> fields;
    const unsigned char *p = (const unsigned char *)line;
    while (*p != '\0') {
        while (*p != '\0' && (*p < 33 || *p > 127))
            p++;
        const unsigned char *start = p;
        while (*p >= 33 && *p <= 127)
            p++;
        // Separators at the end of the line leave start on the closing NUL, and without this test
        // they would add an empty field and upset the field counts that the readers rely on.
        if (p > start)
            fields.emplace_back((const char *)start, (size_t)(p - start));
    }
    return fields;
}

// A count is a plain run of decimal digits; a sign, a fraction, an exponent or
// anything after the digits would otherwise be read as its leading digits.
// Counts above `max` are refused before anything is allocated for them.
long count_value(const std::string &text, const char *what, long line, long max) {
    bool digits = !text.empty();
    long v = 0;
    bool large = false;
    for (char c : text) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        // The limit is tested before the multiplication, so v cannot overflow. With max 100 and v
        // 10, a digit 0 passes (10 > 10 is false) and gives 100, while a digit 1 is refused (10 >
        // 99 / 10 = 9). The loop goes on after that, so that a later non-digit is still reported
        // as a malformed number rather than a large one.
        if (v > (max - (c - '0')) / 10)
            large = true;
        else
            v = v * 10 + (c - '0');
    }
    if (!digits)
        kudu_fatal("line %ld: %s (%s) is not a whole non-negative number\n", line, what,
                   text.c_str());
    if (large)
        kudu_fatal("line %ld: %s (%s) exceeds %ld, the most a table can hold\n", line, what,
                   text.c_str(), max);
    return v;
}

// The count after a directive.
long directive_count(const std::vector<std::string> &f, long line, long max) {
    if (f.size() < 2)
        kudu_fatal("line %ld: %s needs a count\n", line, f[0].c_str());
    return count_value(f[1], f[0].c_str(), line, max);
}

// `type` is an index into kudu_run.types, or -1 for a column that has no type, or none yet.
kudu_column new_column(bool boolean, int type) {
    kudu_column c;
    c.name = default_names();
    c.boolean = boolean;
    c.type = type;
    return c;
}

// f[0] is the directive itself, so the name in f[k] goes to column k - 1. Fewer names than columns
// are accepted, and the remaining columns keep their default names.
void name_columns(std::vector<kudu_column> &cols, const std::vector<std::string> &f,
                  const char *keyword) {
    if (f.size() - 1 > cols.size())
        kudu_fatal("%s has %zu names for %zu columns\n", keyword, f.size() - 1, cols.size());
    for (size_t k = 1; k < f.size(); k++)
        cols[k - 1].name = f[k];
}

void ignored(const char *what, const char *line) {
    std::fprintf(stderr, "warning: ignored %s input ...\n", what);
    // The line still carries the newline that getline read, so none is added here.
    std::fprintf(stderr, "----> %s", line);
}

// Symbol of a value in a column of type `type`: -1 for a don't-care name.
struct symbol_table {
    std::unordered_map<std::string, int> index;
    int find(const std::string &name) const {
        auto it = index.find(name);
        return it == index.end() ? -1 : it->second;
    }
};

// Gives the symbol the next free number and, as its starting code, the code of that same number,
// so symbols, codes and n_symbols must change together here. If a name is added twice, emplace
// keeps the first number and find() goes on returning that one.
int add_symbol(encoding_type &t, symbol_table &table, const std::string &name) {
    int m = t.n_symbols;
    if (m >= t.n_codes)
        kudu_fatal("type (%s) has more symbols than its %ld codes of length %d\n", t.name.c_str(),
                   t.n_codes, t.code_length);
    kudu_symbol s;
    s.name = name;
    s.code = m;
    t.symbols.push_back(s);
    t.codes[m].used = true;
    t.codes[m].symbol = m;
    t.n_symbols = m + 1;
    table.index.emplace(name, m);
    return m;
}

// The matrix is n_symbols by n_symbols, so this must wait until the type has its last symbol:
// after the whole table for the states, after the symbol list for an .enum.
void finish_weights(encoding_type &t) {
    t.weights.assign((size_t)t.n_symbols * t.n_symbols, 0);
}

// A directive that may stand once: true the first time; a repeat is reported
// and skipped.
bool first_time(bool &seen, const char *keyword) {
    if (seen) {
        std::fprintf(stderr, "warning: %s has been declared more than once\n", keyword);
        return false;
    }
    seen = true;
    return true;
}

// A directive that needs .i or .o before it.
void require(bool seen, const char *keyword) {
    if (!seen)
        kudu_fatal("%s has not been defined\n", keyword);
}

} // namespace

bool is_dont_care_name(const std::string &s) {
    return s == "ANY" || s == "any" || s == "DC" || s == "dc" || s == "-" || s == "*";
}

// Writes the most significant bit first: index 5 with length 4 gives "0101".
std::string code_text(long index, int length) {
    std::string s((size_t)length, '0');
    for (int k = 0; k < length; k++)
        if ((index >> (length - 1 - k)) & 1)
            s[k] = '1';
    return s;
}

// Reverses code_text for texts of 0 and 1. Any other character, a dash included, counts as 0, so
// "1-1" gives 5; a text shorter than `length` yields the value of the digits it has.
long code_value(const std::string &text, int length) {
    long v = 0;
    for (int k = 0; k < length && k < (int)text.size(); k++)
        v = (v << 1) | (text[k] == '1' ? 1 : 0);
    return v;
}

// Opposite digits count one, and a dash against a digit counts half, with an odd half dropped at
// the end. "01-" against "1-0" has one opposite pair and two halves, which makes 2. Both texts
// must hold at least `length` characters.
int code_distance(const std::string &a, const std::string &b, int length) {
    int full = 0, half = 0;
    for (int k = 0; k < length; k++) {
        char x = a[k], y = b[k];
        if ((x == '0' && y == '1') || (x == '1' && y == '0'))
            full++;
        else if ((x == '-') != (y == '-'))
            half++;
    }
    return full + half / 2;
}

// The readers' codes are the binary digits of their indices, so the distance of
// two of them is the number of differing bits; no table of 4^L entries is needed.
int type_distance(const encoding_type &, long a, long b) {
    return std::popcount((unsigned long)(a ^ b));
}

std::string default_names() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "v.%d", column_counter++);
    return buf;
}

// Adds a type with all 2^code_length codes, none yet given to a symbol here, and returns its index
// in kudu_run.types. Both length checks must come before the shift and the resize, which depend on
// them. Length 0 is accepted and gives a single code with an empty text.
int new_encoding_type(const std::string &name, long code_length) {
    if (code_length < 0)
        kudu_fatal("type (%s) has a negative code length %ld\n", name.c_str(), code_length);
    if (code_length > KUDU_MAX_CODE_LENGTH)
        kudu_fatal("type (%s) code length %ld exceeds the longest length that can be held (%d)\n",
                   name.c_str(), code_length, KUDU_MAX_CODE_LENGTH);
    encoding_type t;
    t.name = name;
    t.code_length = (int)code_length;
    t.n_codes = 1L << code_length;
    t.dash_code.assign((size_t)code_length, '-');
    t.codes.resize((size_t)t.n_codes);
    for (long k = 0; k < t.n_codes; k++)
        t.codes[k].text = code_text(k, code_length);
    kudu_run.types.push_back(std::move(t));
    return (int)kudu_run.types.size() - 1;
}

// Reads the machine in one pass: .i, .o and .s set up the columns and the state type, and each row
// of four fields (input cube, present state, next state, output cube) then adds one value to every
// column. The state type is taken to be index 0, so kudu_run.types must be empty on entry. States
// are not declared; they are numbered as the rows first mention them.
void read_fsm_table(FILE *in, FILE *out) {
    kudu_run_t &r = kudu_run;
    column_counter = 0;
    bool seen_i = false, seen_o = false, seen_s = false, seen_ilb = false, seen_ob = false;
    int n_in = 0, n_out = 0;
    symbol_table states;
    line_reader reader;
    const char *line;

    // An unknown name becomes a new state. The bound is the number of codes, not the count given
    // to .s: ".s 3" gives length 2, so a fourth state still fits and a fifth is fatal in
    // add_symbol. A don't-care name adds no state and keeps the symbol that kudu_value starts
    // with.
    auto state_value = [&](const std::string &name) {
        kudu_value v;
        v.text = name;
        v.type = 0;
        if (!is_dont_care_name(name)) {
            int s = states.find(name);
            v.symbol = s >= 0 ? s : add_symbol(r.types[0], states, name);
        }
        return v;
    };

    while ((line = reader.next(in)) != nullptr) {
        std::vector<std::string> f = split_fields(line);
        if (f.empty())
            continue;
        const std::string &key = f[0];
        if (key[0] == '#') {
            std::fprintf(out, "%s", line);
        } else if (key == ".i") {
            if (!first_time(seen_i, ".i"))
                continue;
            n_in = (int)directive_count(f, reader.number, KUDU_MAX_COLUMNS);
            for (int k = 0; k < n_in; k++)
                r.input_columns.push_back(new_column(true, -1));
            // The present state is the last input column, at index n_in. Its type 0 may not exist
            // yet, which does no harm because rows are refused until .s has been seen.
            r.input_columns.push_back(new_column(false, 0));
        } else if (key == ".o") {
            if (!first_time(seen_o, ".o"))
                continue;
            n_out = (int)directive_count(f, reader.number, KUDU_MAX_COLUMNS);
            // On the output side the state column comes first, so output bit k of a row, counted
            // from 1, belongs to column k.
            r.output_columns.push_back(new_column(false, 0));
            for (int k = 0; k < n_out; k++)
                r.output_columns.push_back(new_column(true, -1));
        } else if (key == ".ilb") {
            require(seen_i, ".i");
            if (!first_time(seen_ilb, ".ilb"))
                continue;
            name_columns(r.input_columns, f, ".ilb");
        } else if (key == ".ob") {
            require(seen_o, ".o");
            if (!first_time(seen_ob, ".ob"))
                continue;
            name_columns(r.output_columns, f, ".ob");
        } else if (key == ".s") {
            if (!first_time(seen_s, ".s"))
                continue;
            long n = directive_count(f, reader.number, INT_MAX);
            // Finds the smallest length whose codes cover n states, but at least 1: counts 0 to 2
            // give 1, 3 gives 2 and 5 gives 3.
            int c = 1;
            while ((1L << c) < n)
                c++;
            long length = c;
            // A requested length can only lengthen the codes. With five states c is 3, so a
            // request for 4 is used, while a request for 2 is reported and replaced by 3.
            if (r.code_length_given) {
                if (r.code_length < c) {
                    std::fprintf(stderr,
                                 "warning: code length %ld is not long enough: ", r.code_length);
                    std::fprintf(stderr, "using default length %d.\n", c);
                } else {
                    length = r.code_length;
                }
            }
            // Passing this limit is only reported and the run goes on; the length that is refused
            // outright is the one checked in new_encoding_type.
            if (length > KUDU_CODE_LENGTH_LIMIT)
                std::fprintf(stderr, "panic: type (%s) code length %ld exceeds limit of %d.\n",
                             "States", length, KUDU_CODE_LENGTH_LIMIT);
            new_encoding_type("States", length);
        } else if (key == ".r") {
            // A later .r replaces an earlier one. Without a name the directive changes nothing,
            // and the reset state falls back to the first state after the loop.
            if (f.size() > 1) {
                r.reset_name = f[1];
                r.has_reset = true;
            }
        } else if (key[0] == '.') {
            // .e, .p and the rest carry nothing the encoder needs
        } else if (f.size() == 4) {
            // This has to come before the values are stored, since state_value uses r.types[0],
            // which .s creates, and the cube loops below use n_in and n_out.
            if (!seen_i || !seen_o || !seen_s)
                kudu_fatal("either .i, .o, or .s has not been defined\n");
            if ((int)f[0].size() < n_in)
                kudu_fatal("input cube (%s) is shorter than .i %d\n", f[0].c_str(), n_in);
            if ((int)f[3].size() < n_out)
                kudu_fatal("output cube (%s) is shorter than .o %d\n", f[3].c_str(), n_out);
            for (int k = 0; k < n_in; k++)
                r.input_columns[k].values.push_back(kudu_value{std::string(1, f[0][k]), -1, -1});
            // The present state is handled before the next state, and this order fixes the
            // numbering: a first row "01 a b 1" makes a symbol 0 and b symbol 1.
            r.input_columns[n_in].values.push_back(state_value(f[1]));
            r.output_columns[0].values.push_back(state_value(f[2]));
            for (int k = 1; k <= n_out; k++)
                r.output_columns[k].values.push_back(
                    kudu_value{std::string(1, f[3][k - 1]), -1, -1});
            // Every column has gained exactly one value by now. The weight code indexes values by
            // row up to n_rows, so a row must fill all columns or none.
            r.n_rows++;
        } else {
            ignored("incorrect", line);
        }
    }
    // Reached with a table that has no rows, or one whose directives are incomplete. r.types[0]
    // below exists only if .s was seen.
    if (!seen_i || !seen_o || !seen_s) {
        std::fflush(stdout);
        std::fprintf(stderr, "kudu: unable to find input truth table\n");
        std::exit(1);
    }
    encoding_type &t = r.types[0];
    finish_weights(t);
    // Without a usable .r the first state mentioned becomes the reset state; a table that names no
    // state is left without one.
    if (!r.has_reset && t.n_symbols > 0) {
        r.reset_name = t.symbols[0].name;
        r.has_reset = true;
    }
    // The state takes code_length columns on each side of the PLA: .i 2, .o 1 and .s 3 with the
    // default length 2 give 4 inputs and 3 outputs.
    r.pla_inputs = n_in + t.code_length;
    r.pla_outputs = n_out + t.code_length;
}

// Reads a table whose columns are each Boolean or of a declared enum type. An .enum must come
// before the .itype or .otype that names it, and these in turn need .i or .o first; rows are
// accepted only once all four column directives have been seen. Unlike the states of a machine,
// the symbols of an enum are fixed by its declaration.
void read_symbolic_table(FILE *in, FILE *out) {
    kudu_run_t &r = kudu_run;
    column_counter = 0;
    bool seen_i = false, seen_o = false, seen_ilb = false, seen_ob = false;
    bool seen_itype = false, seen_otype = false;
    // tables[k] belongs to r.types[k], so the two must grow together and r.types must be empty on
    // entry.
    std::vector<symbol_table> tables;
    line_reader reader;
    const char *line;

    auto set_types = [&](std::vector<kudu_column> &cols, const std::vector<std::string> &f,
                         const char *keyword) {
        if (f.size() - 1 != cols.size())
            kudu_fatal("%s needs one type for each of the %zu columns\n", keyword, cols.size());
        for (size_t k = 0; k < cols.size(); k++) {
            const std::string &name = f[k + 1];
            if (name == "Boolean") {
                cols[k].boolean = true;
                continue;
            }
            int type = -1;
            // The search stops at the first match, so if two enums share a name the earlier one is
            // used.
            for (size_t t = 0; t < r.types.size() && type < 0; t++)
                if (r.types[t].name == name)
                    type = (int)t;
            if (type < 0)
                kudu_fatal("enum type (%s) has not been defined\n", name.c_str());
            cols[k].type = type;
        }
    };
    auto add_value = [&](kudu_column &col, const std::string &text) {
        kudu_value v;
        v.text = text;
        if (col.boolean) {
            // A wider value would shift every later column of the PLA row.
            if (text.size() != 1)
                kudu_fatal("value (%s) of Boolean column (%s) is not a single character\n",
                           text.c_str(), col.name.c_str());
        } else {
            // A don't-care name is accepted in any enum column without being declared; every other
            // text must be one of the type's symbols.
            v.type = col.type;
            if (!is_dont_care_name(text)) {
                v.symbol = tables[col.type].find(text);
                if (v.symbol < 0)
                    kudu_fatal("value (%s) is not a symbol of enum type (%s)\n", text.c_str(),
                               r.types[col.type].name.c_str());
            }
        }
        col.values.push_back(std::move(v));
    };

    while ((line = reader.next(in)) != nullptr) {
        std::vector<std::string> f = split_fields(line);
        if (f.empty())
            continue;
        const std::string &key = f[0];
        // Worked out afresh for each line because .i and .o add columns. Before either of them it
        // is 0, which no non-empty line matches, so an early row is reported as ignored.
        size_t n_columns = r.input_columns.size() + r.output_columns.size();
        if (key[0] == '#') {
            std::fprintf(out, "%s", line);
        } else if (key == ".i") {
            if (!first_time(seen_i, ".i"))
                continue;
            int n = (int)directive_count(f, reader.number, KUDU_MAX_COLUMNS);
            for (int k = 0; k < n; k++)
                r.input_columns.push_back(new_column(false, -1));
        } else if (key == ".o") {
            if (!first_time(seen_o, ".o"))
                continue;
            int n = (int)directive_count(f, reader.number, KUDU_MAX_COLUMNS);
            for (int k = 0; k < n; k++)
                r.output_columns.push_back(new_column(false, -1));
        } else if (key == ".ilb") {
            require(seen_i, ".i");
            if (!first_time(seen_ilb, ".ilb"))
                continue;
            name_columns(r.input_columns, f, ".ilb");
        } else if (key == ".ob") {
            require(seen_o, ".o");
            if (!first_time(seen_ob, ".ob"))
                continue;
            name_columns(r.output_columns, f, ".ob");
        } else if (key == ".itype") {
            require(seen_i, ".i");
            if (!first_time(seen_itype, ".itype"))
                continue;
            set_types(r.input_columns, f, ".itype");
        } else if (key == ".otype") {
            require(seen_o, ".o");
            if (!first_time(seen_otype, ".otype"))
                continue;
            set_types(r.output_columns, f, ".otype");
        } else if (key == ".enum") {
            if (f.size() < 4)
                kudu_fatal(".enum needs a name, a count, a code length and the symbols\n");
            int n = (int)count_value(f[2], ".enum count", reader.number, INT_MAX);
            long length = count_value(f[3], ".enum code length", reader.number, INT_MAX);
            // The symbols start at f[4]: ".enum color 3 2 red green blue" has 7 fields, which
            // leaves 3 symbols for the count 3. Names beyond the count are not read.
            if ((long)f.size() - 4 < n)
                kudu_fatal("enum type (%s) lists %zu of its %d symbols\n", f[1].c_str(),
                           f.size() - 4, n);
            if (length > KUDU_CODE_LENGTH_LIMIT)
                std::fprintf(stderr, "panic: type (%s) code length %ld exceeds limit of %d.\n",
                             f[1].c_str(), length, KUDU_CODE_LENGTH_LIMIT);
            int t = new_encoding_type(f[1], length);
            tables.emplace_back();
            // Taken only after new_encoding_type has added the type, since adding to r.types could
            // move its elements and leave an older reference dangling.
            encoding_type &type = r.types[t];
            for (int k = 0; k < n; k++)
                add_symbol(type, tables.back(), f[4 + k]);
            finish_weights(type);
        } else if (key == ".e") {
            // the end marker carries nothing; reading goes on to the end of the input
        } else if (key[0] == '.') {
            // Directives not handled here are passed through to the output, whereas read_fsm_table
            // drops them.
            std::fprintf(out, "%s", line);
        } else if (f.size() == n_columns) {
            if (!seen_i || !seen_o || !seen_itype || !seen_otype)
                kudu_fatal("either .i or .o has not been defined\n");
            // k runs on from the inputs to the outputs, so a row lists all input values first, in
            // column order. The test on f.size() guarantees a field for each column.
            size_t k = 0;
            for (kudu_column &c : r.input_columns)
                add_value(c, f[k++]);
            for (kudu_column &c : r.output_columns)
                add_value(c, f[k++]);
            r.n_rows++;
        } else {
            ignored("questionable", line);
        }
    }
    if (!seen_i || !seen_o || !seen_itype || !seen_otype) {
        std::fflush(stdout);
        std::fprintf(stderr, "kudu: unable to find input truth table\n");
        std::exit(1);
    }
    // A Boolean column takes one PLA position and an enum column its code length, so a Boolean
    // column beside one of length 2 makes 3. The index c.type is valid here because .itype and
    // .otype have given a type to every column that is not Boolean.
    r.pla_inputs = r.pla_outputs = 0;
    for (const kudu_column &c : r.input_columns)
        r.pla_inputs += c.boolean ? 1 : r.types[c.type].code_length;
    for (const kudu_column &c : r.output_columns)
        r.pla_outputs += c.boolean ? 1 : r.types[c.type].code_length;
}
