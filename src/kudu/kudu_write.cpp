// Writers: KISS with ".code" lines, one-hot KISS and the encoded PLA.
#include "kudu/kudu.h"

namespace {

// Both KISS writers begin with this part. It expects the state in the last input column and the
// next state in the first output column, so both lists must hold at least one column: the counts
// are unsigned, and an empty list would wrap to a huge number.
void write_kiss_machine(FILE *out) {
    const kudu_run_t &r = kudu_run;
    size_t n_in = r.input_columns.size() - 1, n_out = r.output_columns.size() - 1;
    std::fprintf(out, ".model kudu_output\n");
    std::fprintf(out, ".start_kiss\n");
    std::fprintf(out, ".i %zu\n", n_in);
    std::fprintf(out, ".o %zu\n", n_out);
    std::fprintf(out, ".s %d\n", r.types[0].n_symbols);
    std::fprintf(out, ".p %d\n", r.n_rows);
    // A machine without rows and without ".r" has no state to name.
    if (r.has_reset)
        std::fprintf(out, ".r %s\n", r.reset_name.c_str());
    for (int row = 0; row < r.n_rows; row++) {
        for (size_t k = 0; k < n_in; k++)
            std::fprintf(out, "%s", r.input_columns[k].values[row].text.c_str());
        std::fprintf(out, " %s", r.input_columns[n_in].values[row].text.c_str());
        std::fprintf(out, " %s ", r.output_columns[0].values[row].text.c_str());
        // Column 0 is already printed as the next state, so the outputs start at 1 and the bound
        // is inclusive: with three output columns n_out is 2 and k takes 1 and 2.
        for (size_t k = 1; k <= n_out; k++)
            std::fprintf(out, "%s", r.output_columns[k].values[row].text.c_str());
        std::fprintf(out, "\n");
    }
    std::fprintf(out, ".end_kiss\n");
}

// Gives the PLA text of one table entry as a reference into the run's data, so it is good only
// while those tables stay unchanged. Boolean columns carry their text directly.
const std::string &value_code(const kudu_column &c, const kudu_value &v) {
    if (c.boolean)
        return v.text;
    const encoding_type &t = kudu_run.types[c.type];
    // The don't-care name is tested before the symbol index is used, so that index need not be
    // meaningful for such a value.
    if (is_dont_care_name(v.text))
        return t.dash_code;
    return t.codes[t.symbols[v.symbol].code].text;
}

void write_labels(FILE *out, const char *keyword, const std::vector<kudu_column> &cols) {
    std::fprintf(out, "%s ", keyword);
    for (const kudu_column &c : cols) {
        if (c.boolean) {
            std::fprintf(out, "%s ", c.name.c_str());
            continue;
        }
        for (int bit = 0; bit < kudu_run.types[c.type].code_length; bit++)
            std::fprintf(out, "%s.%d ", c.name.c_str(), bit);
    }
}

} // namespace

void write_encoded_kiss(FILE *out) {
    write_kiss_machine(out);
    const encoding_type &t = kudu_run.types[0];
    for (const kudu_symbol &s : t.symbols)
        std::fprintf(out, ".code %s %s\n", s.name.c_str(), t.codes[s.code].text.c_str());
    std::fprintf(out, ".end\n");
}

void write_one_hot_kiss(FILE *out) {
    write_kiss_machine(out);
    const encoding_type &t = kudu_run.types[0];
    // The assigned codes are ignored here. Symbol j has its 1 at position j from the left, so
    // three symbols get 100, 010 and 001.
    for (int j = 0; j < t.n_symbols; j++) {
        std::fprintf(out, ".code %s ", t.symbols[j].name.c_str());
        for (int k = 0; k < t.n_symbols; k++)
            std::fputs(k == j ? "1" : "0", out);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, ".end\n");
}

// Writes one row for each code marked unused, with dashes in the other inputs and in all outputs,
// so the row fixes no output value. A type shared by two input columns has its unused codes
// written once in each column's place.
void write_unused_code_rows(FILE *out) {
    const kudu_run_t &r = kudu_run;
    for (size_t c = 0; c < r.input_columns.size(); c++) {
        const kudu_column &col = r.input_columns[c];
        if (col.boolean)
            continue;
        const encoding_type &t = r.types[col.type];
        for (const kudu_code &code : t.codes) {
            if (code.used)
                continue;
            for (size_t k = 0; k < r.input_columns.size(); k++) {
                const kudu_column &other = r.input_columns[k];
                if (other.boolean)
                    std::fputs("-", out);
                else if (k == c)
                    std::fputs(code.text.c_str(), out);
                else
                    std::fputs(r.types[other.type].dash_code.c_str(), out);
            }
            std::fputs(" ", out);
            for (int k = 0; k < r.pla_outputs; k++)
                std::fputs("-", out);
            std::fputs("\n", out);
        }
    }
}

void write_encoded_pla(FILE *out) {
    const kudu_run_t &r = kudu_run;
    // This runs before any printing, because the code table, the labels and the rows below all
    // read the same run data through r.
    if (r.expand)
        expand_codes();
    std::fprintf(out, "#\n");
    std::fprintf(out, "# KUDU, %s\n", kudu_release_text());
    std::fprintf(out, "#\n");
    for (const encoding_type &t : r.types) {
        for (const kudu_symbol &s : t.symbols)
            std::fprintf(out, "# %s.%s %s\n", t.name.c_str(), s.name.c_str(),
                         t.codes[s.code].text.c_str());
        std::fprintf(out, "#\n");
    }
    std::fprintf(out, ".type fr\n");
    std::fprintf(out, ".i %d\n", r.pla_inputs);
    std::fprintf(out, ".o %d\n", r.pla_outputs);
    write_labels(out, ".ilb", r.input_columns);
    std::fprintf(out, "\n");
    write_labels(out, ".ob", r.output_columns);
    for (int row = 0; row < r.n_rows; row++) {
        // The newline comes before the row, so each pass ends the line before it, the first one
        // ending the ".ob" line.
        std::fprintf(out, "\n");
        for (const kudu_column &c : r.input_columns)
            std::fputs(value_code(c, c.values[row]).c_str(), out);
        std::fputs(" ", out);
        for (const kudu_column &c : r.output_columns)
            std::fputs(value_code(c, c.values[row]).c_str(), out);
    }
    // Also ends the ".ob" line of a table without rows.
    std::fprintf(out, "\n");
    write_unused_code_rows(out);
    std::fprintf(out, ".e\n");
}
