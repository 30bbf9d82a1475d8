// Independent checker for kudu's results, used by the end-to-end cases.
//
//   kudu_verify [-g] [-s] [-n] [-x] [-l length] TABLE RESULT
//     Reads the symbolic machine TABLE (KISS, or a general symbolic table with
//     -g) and kudu's RESULT (KISS with ".code" lines, or an encoded PLA), and
//     checks that the codes are sound (one per symbol, all of one length,
//     pairwise disjoint; -s: symbol k holds code k; -n: one-hot; -x: codes may be
//     cubes; -l: the length of every code) and that the result is the machine
//     with each symbol replaced by its code, row by row, followed by one
//     don't-care row per free code of each symbolic input column.
//   kudu_verify -t KISS
//     Writes the KISS machine as an equivalent general symbolic table.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Counts mismatches so that one run can report several. check_pla stops early on it and main turns
// it into exit code 1.
int failures = 0;

void fail(const std::string &msg) {
    std::fprintf(stderr, "kudu_verify: %s\n", msg.c_str());
    failures++;
}

// For a bad command line or unreadable input, where no comparison is possible. Exit code 2 keeps
// this apart from a result that was checked and found wrong.
[[noreturn]] void die(const std::string &msg) {
    std::fprintf(stderr, "kudu_verify: %s\n", msg.c_str());
    std::exit(2);
}

// Splits at white space. A blank line gives an empty vector, so callers test for that before they
// look at w[0][0].
std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s)
        w.push_back(s);
    return w;
}

std::vector<std::string> lines_of(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        die("cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The match is exact, case included: "Any" is an ordinary symbol name.
bool dont_care(const std::string &s) {
    return s == "ANY" || s == "any" || s == "DC" || s == "dc" || s == "-" || s == "*";
}

// The position of a name in symbols is the symbol's number, which -s and -n compare with its code.
// The length is the declared or derived one; -n and -l replace it in check_codes.
struct type_info {
    std::string name;
    int length = 0;
    std::vector<std::string> symbols;
};

struct column {
    int type = -1; // -1: Boolean
};

// A row holds one text per column, with Boolean columns one character wide. rows_in[r] and
// rows_out[r] belong together and run parallel to in and out.
struct table {
    std::vector<type_info> types;
    std::vector<column> in, out;
    std::vector<std::vector<std::string>> rows_in, rows_out;
    std::vector<std::vector<std::string>> kiss_rows; // KISS only: the four fields
};

int symbol_index(const type_info &t, const std::string &name) {
    for (size_t k = 0; k < t.symbols.size(); k++)
        if (t.symbols[k] == name)
            return (int)k;
    return -1;
}

// Brings a KISS machine into the general column form, so that check_pla treats both kinds of table
// alike. All states form the single type 0.
table read_kiss(const std::string &path) {
    table t;
    int n_in = -1, n_out = -1, n_states = -1;
    type_info states;
    states.name = "States";
    // Numbers the states by first appearance. The don't-care names are left out because they get
    // no code.
    auto add = [&](const std::string &s) {
        if (!dont_care(s) && symbol_index(states, s) < 0)
            states.symbols.push_back(s);
    };
    for (const std::string &line : lines_of(path)) {
        std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        // the first declaration holds, as in kudu's reader
        if (w[0] == ".i" && n_in < 0)
            n_in = std::atoi(w[1].c_str());
        else if (w[0] == ".o" && n_out < 0)
            n_out = std::atoi(w[1].c_str());
        else if (w[0] == ".s" && n_states < 0)
            n_states = std::atoi(w[1].c_str());
        else if (w[0][0] != '.' && w.size() == 4) {
            // The present state goes in before the next state; the other order would change the
            // symbol numbers that -s relies on.
            add(w[1]);
            add(w[2]);
            t.kiss_rows.push_back(w);
            // With two inputs and one output, the row "01 A B 1" becomes the inputs 0, 1, A and
            // the outputs B, 1.
            std::vector<std::string> in, out;
            for (int k = 0; k < n_in; k++)
                in.push_back(std::string(1, w[0][k]));
            in.push_back(w[1]);
            out.push_back(w[2]);
            for (int k = 0; k < n_out; k++)
                out.push_back(std::string(1, w[3][k]));
            t.rows_in.push_back(in);
            t.rows_out.push_back(out);
        }
    }
    if (n_in < 0 || n_out < 0 || n_states < 0)
        die("no KISS header in " + path);
    // The smallest length of at least 1 with 2^length >= the declared .s count: 5 gives 3, and 0
    // or 1 gives 1. The names actually seen do not matter here.
    states.length = 1;
    while ((1 << states.length) < n_states)
        states.length++;
    t.types.push_back(states);
    // The extra column is the state, last among the inputs and first among the outputs, as the
    // rows above were built.
    t.in.assign((size_t)n_in + 1, column{});
    t.in[n_in].type = 0;
    t.out.assign((size_t)n_out + 1, column{});
    t.out[0].type = 0;
    return t;
}

// Here .i and .o count columns, not bits, since a symbolic column is one word in a row.
table read_symbolic(const std::string &path) {
    table t;
    size_t n_in = 0, n_out = 0;
    // Searches only the types read so far, so an .enum line must come before the .itype or .otype
    // line that names it.
    auto type_of = [&](const std::string &name) {
        if (name == "Boolean")
            return -1;
        for (size_t k = 0; k < t.types.size(); k++)
            if (t.types[k].name == name)
                return (int)k;
        die("unknown type " + name);
    };
    for (const std::string &line : lines_of(path)) {
        std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == ".i")
            n_in = (size_t)std::atoi(w[1].c_str());
        else if (w[0] == ".o")
            n_out = (size_t)std::atoi(w[1].c_str());
        else if (w[0] == ".enum") {
            // The words are name, symbol count, code length and then the symbols: ".enum T 2 1 a
            // b" declares a and b with 1-bit codes.
            type_info ti;
            ti.name = w[1];
            ti.length = std::atoi(w[3].c_str());
            ti.symbols.assign(w.begin() + 4, w.begin() + 4 + std::atoi(w[2].c_str()));
            t.types.push_back(ti);
        } else if (w[0] == ".itype" || w[0] == ".otype") {
            std::vector<column> &cols = w[0] == ".itype" ? t.in : t.out;
            for (size_t k = 1; k < w.size(); k++)
                cols.push_back(column{type_of(w[k])});
        } else if (w[0][0] != '.' && w.size() == n_in + n_out) {
            // The first n_in words are the inputs and the rest the outputs. This depends on .i and
            // .o standing before the rows.
            t.rows_in.emplace_back(w.begin(), w.begin() + (long)n_in);
            t.rows_out.emplace_back(w.begin() + (long)n_in, w.end());
        }
    }
    return t;
}

// Expects a table from read_kiss, whose only type is named "States"; the column types printed
// below must match that name.
void to_symbolic(const table &t) {
    const type_info &s = t.types[0];
    std::printf(".i %zu\n.o %zu\n", t.in.size(), t.out.size());
    std::printf(".enum %s %zu %d", s.name.c_str(), s.symbols.size(), s.length);
    for (const std::string &name : s.symbols)
        std::printf(" %s", name.c_str());
    std::printf("\n.itype");
    for (const column &c : t.in)
        std::printf(" %s", c.type < 0 ? "Boolean" : "States");
    std::printf("\n.otype");
    for (const column &c : t.out)
        std::printf(" %s", c.type < 0 ? "Boolean" : "States");
    std::printf("\n");
    for (size_t r = 0; r < t.rows_in.size(); r++) {
        for (const std::string &v : t.rows_in[r])
            std::printf("%s ", v.c_str());
        // Each input was printed with a blank after it, so only the outputs need separators
        // between them.
        for (size_t k = 0; k < t.rows_out[r].size(); k++)
            std::printf("%s%s", k ? " " : "", t.rows_out[r][k].c_str());
        std::printf("\n");
    }
    std::printf(".e\n");
}

// Both texts must have the same length. A dash in the cube accepts either bit, so 1- contains 10
// and 11.
bool cube_contains(const std::string &cube, const std::string &point) {
    for (size_t k = 0; k < cube.size(); k++)
        if (cube[k] != '-' && cube[k] != point[k])
            return false;
    return true;
}

// Two cubes share a point unless some position has 0 in one and 1 in the other: 01- and 0-1 meet
// in 011, while 01- and 00- do not meet.
bool cubes_meet(const std::string &a, const std::string &b) {
    for (size_t k = 0; k < a.size(); k++)
        if ((a[k] == '0' && b[k] == '1') || (a[k] == '1' && b[k] == '0'))
            return false;
    return true;
}

// Writes the highest bit first, so binary(5, 4) is 0101.
std::string binary(long v, int length) {
    std::string s((size_t)length, '0');
    for (int k = 0; k < length; k++)
        if ((v >> (length - 1 - k)) & 1)
            s[k] = '1';
    return s;
}

struct options {
    bool straight = false, one_hot = false, cubes = false;
    int length = -1;
};

// codes[type][symbol]
void check_codes(const table &t, const std::vector<std::vector<std::string>> &codes,
                 const options &o) {
    for (size_t ti = 0; ti < t.types.size(); ti++) {
        const type_info &ty = t.types[ti];
        const std::vector<std::string> &c = codes[ti];
        // The expected length is the symbol count for one-hot codes and the type's own length
        // otherwise. A length given with -l overrides both, for every type.
        size_t want = o.one_hot ? ty.symbols.size() : (size_t)ty.length;
        if (o.length >= 0)
            want = (size_t)o.length;
        for (size_t s = 0; s < c.size(); s++) {
            const std::string &code = c[s];
            // An empty text means that the result had no code line for the symbol. The other
            // checks would only repeat that failure.
            if (code.empty()) {
                fail("no code for " + ty.name + "." + ty.symbols[s]);
                continue;
            }
            if (code.size() != want)
                fail("code " + code + " of " + ty.symbols[s] + " is not " + std::to_string(want) +
                     " long");
            if (code.find_first_not_of(o.cubes ? "01-" : "01") != std::string::npos)
                fail("code " + code + " of " + ty.symbols[s] + " has bad characters");
            // Symbol 2 at length 3 must hold 010.
            if (o.straight && code != binary((long)s, (int)want))
                fail("-e s: symbol " + std::to_string(s) + " holds " + code);
            // The 1 stands at the symbol's own position counted from the left: symbol 0 of three
            // holds 100, symbol 2 holds 001.
            if (o.one_hot && code != std::string(s, '0') + "1" + std::string(want - s - 1, '0'))
                fail("not one-hot: " + ty.symbols[s] + " " + code);
            // Compares with earlier symbols only, so each pair is looked at once. Meeting rather
            // than equality is tested because cubes can overlap without being equal, such as 0-
            // and 01. Codes of different lengths cannot be compared position by position.
            for (size_t u = 0; u < s; u++)
                if (code.size() == c[u].size() && cubes_meet(code, c[u]))
                    fail("codes of " + ty.symbols[u] + " (" + c[u] + ") and " + ty.symbols[s] +
                         " (" + code + ") overlap");
        }
    }
}

std::string encode(const table &t, const std::vector<std::vector<std::string>> &codes,
                   const column &c, const std::string &value) {
    if (c.type < 0)
        return value;
    const type_info &ty = t.types[c.type];
    // A don't care fills the whole field with dashes. Symbol 0's code gives the field width, which
    // holds because check_codes has required one length for the type.
    if (dont_care(value))
        return std::string(codes[c.type].empty() ? 0 : codes[c.type][0].size(), '-');
    int s = symbol_index(ty, value);
    if (s < 0)
        die("value " + value + " is not a symbol of " + ty.name);
    return codes[c.type][s];
}

// Counts bits: 1 for a Boolean column, the real code length for a symbolic one. A type without
// symbols has no code to measure, so its declared length is used.
int width(const table &t, const std::vector<std::vector<std::string>> &codes,
          const std::vector<column> &cols) {
    int w = 0;
    for (const column &c : cols)
        w += c.type < 0
                 ? 1
                 : (codes[c.type].empty() ? t.types[c.type].length : (int)codes[c.type][0].size());
    return w;
}

// Collects the codes and rows of the PLA, checks the codes, then builds the rows the table should
// give under those codes and compares them one by one.
void check_pla(const table &t, const std::vector<std::string> &lines, const options &o) {
    std::vector<std::vector<std::string>> codes(t.types.size());
    for (size_t ti = 0; ti < t.types.size(); ti++)
        codes[ti].assign(t.types[ti].symbols.size(), "");
    int pla_i = -1, pla_o = -1;
    std::vector<std::pair<std::string, std::string>> rows;
    bool ended = false;
    for (const std::string &line : lines) {
        std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        if (ended)
            fail("text after .e: " + line);
        if (w[0][0] == '#') {
            // Codes are in comments of three words, such as "# States.A 010". Other comments are
            // passed over, and a symbol whose line is absent keeps its empty code, which
            // check_codes reports.
            if (w[0] != "#" || w.size() != 3)
                continue;
            for (size_t ti = 0; ti < t.types.size(); ti++) {
                const std::string prefix = t.types[ti].name + ".";
                if (w[1].compare(0, prefix.size(), prefix) != 0)
                    continue;
                int s = symbol_index(t.types[ti], w[1].substr(prefix.size()));
                if (s < 0)
                    continue;
                if (!codes[ti][s].empty())
                    fail("two codes for " + w[1]);
                codes[ti][s] = w[2];
            }
        } else if (w[0] == ".i") {
            pla_i = std::atoi(w[1].c_str());
        } else if (w[0] == ".o") {
            pla_o = std::atoi(w[1].c_str());
        } else if (w[0] == ".e") {
            ended = true;
        } else if (w[0][0] != '.') {
            if (w.size() != 2)
                fail("bad PLA row: " + line);
            else
                rows.emplace_back(w[0], w[1]);
        }
    }
    if (!ended)
        fail("no .e");
    check_codes(t, codes, o);
    // The expected rows are built from the codes, so missing or uneven codes would only cause a
    // string of follow-on mismatches.
    if (failures)
        return;
    if (pla_i != width(t, codes, t.in) || pla_o != width(t, codes, t.out))
        fail("PLA widths .i " + std::to_string(pla_i) + " .o " + std::to_string(pla_o) +
             " do not match the columns");

    // The order counts: first the table's rows in their own order, then the free codes by input
    // column and rising value.
    std::vector<std::pair<std::string, std::string>> want;
    for (size_t r = 0; r < t.rows_in.size(); r++) {
        std::string in, out;
        for (size_t k = 0; k < t.in.size(); k++)
            in += encode(t, codes, t.in[k], t.rows_in[r][k]);
        for (size_t k = 0; k < t.out.size(); k++)
            out += encode(t, codes, t.out[k], t.rows_out[r][k]);
        want.emplace_back(in, out);
    }
    // Goes by column, not by type, so two input columns of one type each get their own don't-care
    // rows.
    for (size_t c = 0; c < t.in.size(); c++) {
        if (t.in[c].type < 0)
            continue;
        int type = t.in[c].type;
        int length = codes[type].empty() ? t.types[type].length : (int)codes[type][0].size();
        // Tries every point of the code space. With codes 00, 01 and 10, only 11 is free; a code
        // that is a cube takes all the points it contains.
        for (long v = 0; v < (1L << length); v++) {
            std::string point = binary(v, length);
            bool taken = false;
            for (const std::string &code : codes[type])
                taken = taken || cube_contains(code, point);
            if (taken)
                continue;
            std::string in;
            // Only column c is fixed to the free point. After one Boolean input, the free state
            // code 11 gives the input "-11", and all outputs are dashes.
            for (size_t k = 0; k < t.in.size(); k++) {
                if (t.in[k].type < 0)
                    in += "-";
                else if (k == c)
                    in += point;
                else
                    in += std::string((size_t)width(t, codes, {t.in[k]}), '-');
            }
            want.emplace_back(in, std::string((size_t)pla_o, '-'));
        }
    }
    if (rows.size() != want.size())
        fail("PLA has " + std::to_string(rows.size()) + " rows, expected " +
             std::to_string(want.size()));
    // Compares the rows both lists have, so a wrong count still shows where the result first
    // departs from the expected one.
    for (size_t r = 0; r < rows.size() && r < want.size(); r++)
        if (rows[r] != want[r])
            fail("row " + std::to_string(r + 1) + ": " + rows[r].first + " " + rows[r].second +
                 ", expected " + want[r].first + " " + want[r].second);
}

void check_kiss(const table &t, const std::vector<std::string> &lines, const options &o) {
    std::vector<std::vector<std::string>> codes(1);
    codes[0].assign(t.types[0].symbols.size(), "");
    std::vector<std::vector<std::string>> rows;
    // Machine rows count only between .start_kiss and .end_kiss, whereas .code lines are accepted
    // wherever they stand.
    bool inside = false, end = false;
    int declared_states = -1, declared_rows = -1;
    for (const std::string &line : lines) {
        std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == ".start_kiss")
            inside = true;
        else if (w[0] == ".end_kiss")
            inside = false;
        else if (w[0] == ".end")
            end = true;
        else if (w[0] == ".s")
            declared_states = std::atoi(w[1].c_str());
        else if (w[0] == ".p")
            declared_rows = std::atoi(w[1].c_str());
        else if (w[0] == ".code") {
            // A line with the wrong number of words and one with an unknown state both end up as
            // -1 and get the same message.
            int s = w.size() == 3 ? symbol_index(t.types[0], w[1]) : -1;
            if (s < 0)
                fail("bad .code line: " + line);
            else if (!codes[0][s].empty())
                fail("two codes for " + w[1]);
            else
                codes[0][s] = w[2];
        } else if (inside && w[0][0] != '.')
            rows.push_back(w);
    }
    if (!end)
        fail("no .end");
    // The result must declare the number of distinct named states, which can differ from the .s
    // value in the input.
    if (declared_states != (int)t.types[0].symbols.size())
        fail(".s does not count the states");
    if (declared_rows != (int)t.kiss_rows.size())
        fail(".p does not count the rows");
    // Compares all four fields of every row as text and in order; only the spacing may differ.
    if (rows != t.kiss_rows)
        fail("the rows differ from the input machine");
    check_codes(t, codes, o);
}

} // namespace

int main(int argc, char **argv) {
    options o;
    bool symbolic = false, convert = false;
    int a = 1;
    // Options end at the first argument without a leading dash, so they must all come before the
    // file names.
    for (; a < argc && argv[a][0] == '-'; a++) {
        std::string opt = argv[a];
        if (opt == "-g")
            symbolic = true;
        else if (opt == "-s")
            o.straight = true;
        else if (opt == "-n")
            o.one_hot = true;
        else if (opt == "-x")
            o.cubes = true;
        else if (opt == "-t")
            convert = true;
        else if (opt == "-l" && a + 1 < argc)
            o.length = std::atoi(argv[++a]);
        else
            die("unknown option " + opt);
    }
    // Conversion takes exactly one file and checks nothing.
    if (convert && a + 1 == argc) {
        to_symbolic(read_kiss(argv[a]));
        return 0;
    }
    if (a + 2 != argc)
        die("usage: kudu_verify [-g] [-s] [-n] [-x] [-l length] TABLE RESULT | -t KISS");
    table t = symbolic ? read_symbolic(argv[a]) : read_kiss(argv[a]);
    std::vector<std::string> lines = lines_of(argv[a + 1]);
    bool kiss = false;
    // The result's form is recognised by a line that is exactly .start_kiss; anything else is read
    // as a PLA.
    for (const std::string &l : lines)
        kiss = kiss || l == ".start_kiss";
    if (kiss)
        check_kiss(t, lines, o);
    else
        check_pla(t, lines, o);
    return failures ? 1 : 0;
}
