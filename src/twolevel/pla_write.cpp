// The PLA writer in every output type: the PLA itself, the creaser and
// equation modes, kiss rows and the symbolic constraints.
#include "twolevel/pla.h"

#include "twolevel/calder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Turns covers in memory into text on a stream: a PLA with its header, creaser input, equations,
// kiss rows, or groups of symbolic parts with weights. pla_write picks the form from output_type
// and writes the constraint forms first, since they can accompany another form. The writers read
// sizes and bit positions from the global cube_layout, which has to describe the PLA being
// written. Creaser, equation and constraint output fill in missing labels in the PLA itself before
// printing, while the header and kiss rows make a missing name up on the spot and leave the PLA as
// it was.
const char binary_chars[] = "?01-";

int var_size(int v) {
    return std::abs(cube_layout.var_size[v]);
}

bool has_output_var() {
    return cube_layout.output_var >= 0;
}

int count_of(const set_family_t *F) {
    return F != nullptr ? F->count : 0;
}

// Packs the two parts of binary variable v into 0 to 3: 1 is the first part alone (value 0), 2 the
// second alone (value 1), 3 both (no literal), 0 neither. The same number indexes binary_chars. It
// relies on binary variables taking two bits each from bit 0 on.
int binary_code(const util_word_t *c, int v) {
    int b = 2 * v;
    return (int)set_member(c, b) | ((int)set_member(c, b + 1) << 1);
}

// A label, or the name pla_makeup_labels would give a part that has none.
std::string label_or_made_up(const pla_t *PLA, int v, int j) {
    int bit = cube_layout.var_first_bit[v] + j;
    if (PLA->label != nullptr && bit < PLA->label_count && PLA->label[bit] != nullptr)
        return PLA->label[bit];
    // Part 0 of binary variable 3 becomes v3.bar and part 1 becomes v3; part 2 of a non-binary
    // variable 5 becomes v5.2.
    if (v < cube_layout.n_binary_vars)
        return j == 0 ? "v" + std::to_string(v) + ".bar" : "v" + std::to_string(v);
    return "v" + std::to_string(v) + "." + std::to_string(j);
}

const char *label_at(const pla_t *PLA, int bit) {
    if (PLA->label == nullptr || bit >= PLA->label_count)
        return nullptr;
    return PLA->label[bit];
}

void print_cover(FILE *fp, const set_family_t *F, const char *out_map) {
    if (F == nullptr)
        return;
    std::vector<char> buffer(cube_format_size() + 2);
    for (int k = 0; k < F->count; k++) {
        char *text = cube_format(sf_set(F, k), out_map, buffer.data());
        std::fputs(text, fp);
        std::fputc('\n', fp);
    }
}

// The word of a creaser line, breaking before it when it would pass column 75.
void creaser_word(FILE *fp, const char *word, int *column, bool blank) {
    int n = (int)std::strlen(word);
    // At column 72 a word of four letters would reach 76, so a backslash and line break come first
    // and the word opens the new line without a blank. The caller keeps column between calls and
    // has to add the text it writes itself.
    if (*column + n > 75) {
        std::fputs(" \\\n", fp);
        *column = 0;
    } else if (blank) {
        std::fputc(' ', fp);
        (*column)++;
    }
    std::fputs(word, fp);
    *column += n;
}

} // namespace

void pla_print_cube(FILE *fp, const util_word_t *c, const char *out_map) {
    std::vector<char> buffer(cube_format_size() + 2);
    std::fputs(cube_format(c, out_map, buffer.data()), fp);
    std::fputc('\n', fp);
}

void pla_write_header(FILE *fp, const pla_t *PLA, int output_type) {
    const cube_layout_t &L = cube_layout;
    if (output_type != F_TYPE) {
        std::fputs(".type ", fp);
        if (output_type & F_TYPE)
            std::fputc('f', fp);
        if (output_type & D_TYPE)
            std::fputc('d', fp);
        if (output_type & R_TYPE)
            std::fputc('r', fp);
        std::fputc('\n', fp);
    }
    // One non-binary variable at most fits .i and .o. Otherwise .mv gives the variable count, the
    // binary count and the size of each non-binary variable: five variables, three of them binary,
    // the others of 4 and 2 parts, give .mv 5 3 4 2.
    if (L.n_vars - L.n_binary_vars <= 1) {
        std::fprintf(fp, ".i %d\n", L.n_binary_vars);
        if (has_output_var())
            std::fprintf(fp, ".o %d\n", var_size(L.output_var));
    } else {
        std::fprintf(fp, ".mv %d %d", L.n_vars, L.n_binary_vars);
        for (int v = L.n_binary_vars; v < L.n_vars; v++)
            std::fprintf(fp, " %d", var_size(v));
        std::fputc('\n', fp);
    }
    // Bit 1 is the second part of variable 0, its plain name. That one label decides whether the
    // line is written; once it is, inputs without a label get a made-up name, so positions still
    // match the variables.
    if (PLA->label != nullptr && L.n_binary_vars > 0 && label_at(PLA, 1) != nullptr) {
        std::fputs(".ilb", fp);
        for (int v = 0; v < L.n_binary_vars; v++)
            std::fprintf(fp, " %s", label_or_made_up(PLA, v, 1).c_str());
        std::fputc('\n', fp);
    }
    if (has_output_var() && PLA->label != nullptr &&
        label_at(PLA, L.var_first_bit[L.output_var]) != nullptr) {
        std::fputs(".ob", fp);
        for (int j = 0; j < var_size(L.output_var); j++)
            std::fprintf(fp, " %s", label_or_made_up(PLA, L.output_var, j).c_str());
        std::fputc('\n', fp);
    }
    for (int v = L.n_binary_vars; v < L.n_vars; v++) {
        if (v == L.output_var || PLA->label == nullptr ||
            label_at(PLA, L.var_first_bit[v]) == nullptr)
            continue;
        std::fprintf(fp, ".label var=%d", v);
        for (int j = 0; j < var_size(v); j++)
            std::fprintf(fp, " %s", label_or_made_up(PLA, v, j).c_str());
        std::fputc('\n', fp);
    }
    if (PLA->phase != nullptr && has_output_var()) {
        std::fputs("#.phase ", fp);
        for (int b = L.var_first_bit[L.output_var]; b <= L.var_last_bit[L.output_var]; b++)
            std::fputc(set_member(PLA->phase, b) ? '1' : '0', fp);
        std::fputc('\n', fp);
    }
}

int pla_write(FILE *fp, pla_t *PLA, int output_type) {
    // Constraint bits are handled first and then cleared, because the tests below compare
    // output_type for equality. When no other bit is left the call ends here, before a header for
    // an empty selection is written.
    if (output_type & CONSTRAINTS_TYPE) {
        pla_write_constraints(fp, PLA, 0);
        output_type &= ~CONSTRAINTS_TYPE;
        if (output_type == 0)
            return !std::ferror(fp);
    }
    if (output_type & SYMBOLIC_CONSTRAINTS_TYPE) {
        pla_write_constraints(fp, PLA, 1);
        output_type &= ~SYMBOLIC_CONSTRAINTS_TYPE;
        if (output_type == 0)
            return !std::ferror(fp);
    }
    if (output_type == CREASER_TYPE) {
        pla_write_creaser(fp, PLA);
    } else if (output_type == EQN_TYPE) {
        pla_write_tablo(fp, PLA);
    } else if (output_type == KISS_TYPE) {
        pla_write_kiss(fp, PLA);
    } else {
        pla_write_header(fp, PLA, output_type);
        int n = 0;
        if (output_type & F_TYPE)
            n += count_of(PLA->F);
        if (output_type & D_TYPE)
            n += count_of(PLA->D);
        if (output_type & R_TYPE)
            n += count_of(PLA->R);
        std::fprintf(fp, ".p %d\n", n);
        // Plain F ends in .e and maps outputs to 0 and 1. With several covers in one list the
        // second character tells them apart: 1 for F, 2 for D, 0 for R, and ~ fills the other
        // outputs.
        if (output_type == F_TYPE) {
            print_cover(fp, PLA->F, "01");
            std::fputs(".e\n", fp);
        } else {
            if (output_type & F_TYPE)
                print_cover(fp, PLA->F, "~1");
            if (output_type & D_TYPE)
                print_cover(fp, PLA->D, "~2");
            if (output_type & R_TYPE)
                print_cover(fp, PLA->R, "~0");
            std::fputs(".end\n", fp);
        }
    }
    return !std::ferror(fp);
}

// Gives a name to each part that lacks one and keeps the names already there, so a second call
// changes nothing. Writers that print PLA->label entries directly call it first, as they do so
// without a null test.
void pla_makeup_labels(pla_t *PLA) {
    if (PLA->label == nullptr || PLA->label_count < cube_layout.n_bits)
        pla_labels_init(PLA);
    const cube_layout_t &L = cube_layout;
    for (int v = 0; v < L.n_vars; v++)
        for (int j = 0; j < var_size(v); j++) {
            int bit = L.var_first_bit[v] + j;
            if (PLA->label[bit] == nullptr)
                PLA->label[bit] = util_strsav(label_or_made_up(PLA, v, j).c_str());
        }
}

// Column starts at 6, the length of .label. No line break is written at the end: pla_write_group
// begins with one.
void pla_write_label_line(const pla_t *PLA, FILE *fp) {
    const cube_layout_t &L = cube_layout;
    std::fputs(".label", fp);
    int column = 6;
    for (int v = 0; v < L.n_vars; v++)
        for (int j = 0; j < var_size(v); j++)
            creaser_word(fp, PLA->label[L.var_first_bit[v] + j], &column, true);
}

// Writes the parts of each variable but the output as one parenthesized group. The opening line
// break ends the .label line, so the two are called in this order.
void pla_write_group(const pla_t *PLA, FILE *fp) {
    const cube_layout_t &L = cube_layout;
    std::fputs("\n.group", fp);
    int column = 6;
    for (int v = 0; v < L.n_vars; v++) {
        if (v == L.output_var)
            continue;
        std::fputs(" (", fp);
        column += 2;
        for (int j = 0; j < var_size(v); j++) {
            int bit = L.var_first_bit[v] + j;
            creaser_word(fp, PLA->label[bit], &column, bit != 0);
        }
        std::fputc(')', fp);
        column++;
    }
    std::fputc('\n', fp);
}

void pla_print_creaser_cube(FILE *fp, const util_word_t *c, const util_word_t *phase) {
    const cube_layout_t &L = cube_layout;
    std::string line;
    for (int v = 0; v < L.n_binary_vars; v++) {
        line += set_member(c, 2 * v) ? '1' : '~';
        line += set_member(c, 2 * v + 1) ? '1' : '~';
    }
    // Non-binary parts print the other way round from the binary ones, 1 for a part that is
    // absent: a variable of three parts holding just part 0 prints ~11. The two loops cannot be
    // merged.
    for (int v = L.n_binary_vars; v < L.n_vars; v++) {
        if (v == L.output_var)
            continue;
        for (int b = L.var_first_bit[v]; b <= L.var_last_bit[v]; b++)
            line += set_member(c, b) ? '~' : '1';
    }
    if (has_output_var()) {
        line += ' ';
        for (int b = L.var_first_bit[L.output_var]; b <= L.var_last_bit[L.output_var]; b++) {
            // Without a phase set, outputs count as positive. A held part prints 1 when positive
            // and 0 otherwise; a part not held prints ~ in both cases.
            bool positive = phase == nullptr || set_member(phase, b);
            line += set_member(c, b) ? (positive ? '1' : '0') : '~';
        }
    }
    line += '\n';
    std::fputs(line.c_str(), fp);
}

void pla_write_creaser(FILE *fp, pla_t *PLA) {
    std::fputs(".option unmerged\n", fp);
    pla_makeup_labels(PLA);
    pla_write_label_line(PLA, fp);
    pla_write_group(PLA, fp);
    std::fprintf(fp, ".p %d\n", count_of(PLA->F));
    if (PLA->F != nullptr)
        for (int k = 0; k < PLA->F->count; k++)
            pla_print_creaser_cube(fp, sf_set(PLA->F, k), PLA->phase);
    std::fputs(".end\n", fp);
}

// Writes one equation per output part as an OR of ANDs, passing over F once for each, so a cube
// that holds two outputs appears in two equations.
void pla_write_tablo(FILE *fp, pla_t *PLA) {
    const cube_layout_t &L = cube_layout;
    if (!has_output_var())
        calder_fatal("Cannot have no-output function for TABLO output mode");
    if (L.n_vars - L.n_binary_vars != 1)
        calder_fatal("Must have binary-valued function for TABLO output mode");
    pla_makeup_labels(PLA);
    int ov = L.output_var;
    for (int b = L.var_first_bit[ov]; b <= L.var_last_bit[ov]; b++) {
        const char *name = PLA->label[b];
        std::fprintf(fp, "%s = ", name);
        int column = (int)std::strlen(name) + 3;
        bool first_cube = true;
        for (int k = 0; k < count_of(PLA->F); k++) {
            set_t c = sf_set(PLA->F, k);
            if (!set_member(c, b))
                continue;
            if (first_cube) {
                std::fputc('(', fp);
                column++;
            } else {
                std::fputs(" | (", fp);
                column += 4;
            }
            first_cube = false;
            bool first_literal = true;
            for (int v = 0; v < L.n_binary_vars; v++) {
                int code = binary_code(c, v);
                // A variable with both parts present puts no condition on the cube. With inputs a,
                // b, c the cube 1-0 becomes (a&!c).
                if (code == 3)
                    continue;
                const char *lit = PLA->label[2 * v + 1];
                int n = (int)std::strlen(lit);
                // The break comes before the & so that the operator goes to the new line, where
                // column restarts at the four blanks of the indent.
                if (column + n > 72) {
                    std::fputs("\n    ", fp);
                    column = 4;
                }
                if (!first_literal) {
                    std::fputc('&', fp);
                    column++;
                }
                first_literal = false;
                if (code == 1) {
                    std::fputc('!', fp);
                    column++;
                }
                std::fputs(lit, fp);
                column += n;
            }
            std::fputc(')', fp);
            column++;
        }
        std::fputs(";\n\n", fp);
    }
}

void pla_print_kiss_cube(FILE *fp, const pla_t *PLA, const util_word_t *c, const char *out_map) {
    const cube_layout_t &L = cube_layout;
    std::string line;
    for (int v = 0; v < L.n_binary_vars; v++)
        line += binary_chars[binary_code(c, v)];
    for (int v = L.n_binary_vars; v < L.n_vars; v++) {
        if (v == L.output_var)
            continue;
        line += ' ';
        int present = 0, part = -1;
        for (int j = 0; j < var_size(v); j++)
            if (set_member(c, L.var_first_bit[v] + j))
                present++, part = j;
        // For a variable of four parts: 4 present give -, a single one gives its label, none gives
        // ~, and 2 or 3 end in calder_fatal, as the field has room for one name or one mark. part
        // is meaningful just when present is 1.
        if (present == var_size(v))
            line += '-';
        else if (present == 1)
            line += label_or_made_up(PLA, v, part);
        else if (present == 0)
            line += '~';
        else
            calder_fatal("more than 1 part in a symbolic variable\n");
    }
    if (has_output_var()) {
        line += ' ';
        for (int b = L.var_first_bit[L.output_var]; b <= L.var_last_bit[L.output_var]; b++)
            line += out_map[set_member(c, b) ? 1 : 0];
    }
    line += '\n';
    std::fputs(line.c_str(), fp);
}

// F rows mark their outputs with 1 and D rows with 2, so both can share one list; R is not
// written.
void pla_write_kiss(FILE *fp, const pla_t *PLA) {
    for (int k = 0; k < count_of(PLA->F); k++)
        pla_print_kiss_cube(fp, PLA, sf_set(PLA->F, k), "~1");
    for (int k = 0; k < count_of(PLA->D); k++)
        pla_print_kiss_cube(fp, PLA, sf_set(PLA->D, k), "~2");
}

void pla_write_constraints(FILE *fp, pla_t *PLA, int symbolic_form) {
    const cube_layout_t &L = cube_layout;
    if (L.n_vars - L.n_binary_vars <= 1)
        return;
    pla_makeup_labels(PLA);
    for (int v = L.n_binary_vars; v < L.n_vars; v++) {
        if (v == L.output_var)
            continue;
        int size = var_size(v);
        int first = L.var_first_bit[v];
        // The parts of v in each cube of F, as one row per cube.
        std::vector<std::string> rows;
        for (int k = 0; k < count_of(PLA->F); k++) {
            set_t c = sf_set(PLA->F, k);
            std::string row(size, '0');
            for (int j = 0; j < size; j++)
                if (set_member(c, first + j))
                    row[j] = '1';
            rows.push_back(row);
        }
        int unconstrained = 0;
        // A row with one part or all of them restricts nothing and is just counted. The last row
        // moves into its place, so k stays put to test that one too; removing the first of A, B, C
        // leaves C, B.
        for (size_t k = 0; k < rows.size();) {
            long n = (long)std::count(rows[k].begin(), rows[k].end(), '1');
            if (n == 1 || n == size) {
                unconstrained++;
                rows[k] = rows.back();
                rows.pop_back();
            } else {
                k++;
            }
        }
        // Equal rows count once, with their number as the weight, at the
        // place of the first of them.
        std::vector<int> weight(rows.size(), 0);
        std::unordered_map<std::string, size_t> first_of;
        // Rows 110, 011, 110 get weights 2, 1, 0: a repeat raises the weight of its first
        // occurrence and keeps 0 itself, which makes the print loop pass over it.
        for (size_t k = 0; k < rows.size(); k++) {
            auto it = first_of.find(rows[k]);
            if (it == first_of.end()) {
                first_of.emplace(rows[k], k);
                weight[k] = 1;
            } else {
                weight[it->second]++;
            }
        }
        if (!symbolic_form) {
            std::fprintf(fp, "# Symbolic constraints for variable %d (Numeric form)\n", v);
            std::fprintf(fp, "# unconstrained weight = %d\n", unconstrained);
            std::fprintf(fp, "num_codes=%d\n", size);
        } else {
            std::fprintf(fp, "# Symbolic constraints for variable %d (Symbolic form)\n", v);
        }
        for (size_t k = 0; k < rows.size(); k++) {
            if (weight[k] <= 0)
                continue;
            if (!symbolic_form) {
                std::fprintf(fp, "weight=%d: ", weight[k]);
                for (int j = 0; j < size; j++)
                    if (rows[k][j] == '1')
                        std::fprintf(fp, " %d", j);
                std::fputc('\n', fp);
            } else {
                std::fprintf(fp, "#   w=%d: (", weight[k]);
                for (int j = 0; j < size; j++)
                    if (rows[k][j] == '1')
                        std::fprintf(fp, " %s", PLA->label[first + j]);
                std::fputs(" )\n", fp);
            }
        }
    }
}
