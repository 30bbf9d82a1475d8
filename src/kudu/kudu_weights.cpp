// Attraction weights: how much two symbols of a type gain from adjacent codes.
#include "kudu/kudu.h"

#include <string_view>
#include <unordered_map>

namespace {

int column_width(const kudu_column &c) {
    return c.boolean ? 1 : kudu_run.types[c.type].code_length;
}

int match(const std::vector<kudu_column> &cols, int a, int b) {
    int full = 0, half = 0;
    for (const kudu_column &c : cols) {
        const std::string &x = c.values[a].text, &y = c.values[b].text;
        bool dx = is_dont_care_name(x), dy = is_dont_care_name(y);
        if ((dx && dy) || (!dx && !dy && x == y))
            full += column_width(c);
        else if (dx != dy)
            half += column_width(c);
    }
    return full + half / 2;
}

// The values of a side of the table as numbers, one per distinct text of a
// column and -1 for every don't-care name, so that the row pairs of the
// similarity weights compare numbers instead of texts; column by column, so
// that one row is matched against a run of others at a time.
struct value_ids {
    int n_rows = 0;
    std::vector<std::vector<int>> ids; // per column, per row
    std::vector<int> widths;
    explicit value_ids(const std::vector<kudu_column> &cols) : n_rows(kudu_run.n_rows) {
        for (const kudu_column &c : cols) {
            widths.push_back(column_width(c));
            std::vector<int> &col = ids.emplace_back((size_t)n_rows, -1);
            std::unordered_map<std::string_view, int> number;
            for (int r = 0; r < n_rows; r++) {
                const std::string &v = c.values[r].text;
                if (!is_dont_care_name(v))
                    col[(size_t)r] = number.emplace(v, (int)number.size()).first->second;
            }
        }
    }
    // match() of row a with each row from `from` on, into out[l - from]:
    // equal numbers are equal texts or two don't cares.
    void match_all(int a, int from, std::vector<int> &full, std::vector<int> &half,
                   std::vector<int> &out) const {
        int n = n_rows - from;
        full.assign((size_t)n, 0);
        half.assign((size_t)n, 0);
        int *f = full.data(), *h = half.data();
        for (size_t k = 0; k < ids.size(); k++) {
            const int *y = ids[k].data() + from;
            int x = ids[k][(size_t)a], w = widths[k];
            bool xdc = x < 0;
            for (int l = 0; l < n; l++) {
                f[l] += (y[l] == x) * w;
                h[l] += ((y[l] < 0) != xdc) * w;
            }
        }
        out.resize((size_t)n);
        for (int l = 0; l < n; l++)
            out[(size_t)l] = f[l] + h[l] / 2;
    }
};

void add_weight(encoding_type &t, int i, int j, kudu_weight_t w) {
    type_weight(t, i, j) += w;
    type_weight(t, j, i) += w;
}

// Pairs of rows holding two different symbols in column c, weighed by how well
// the rows agree on the other side of the table.
void similarity(const kudu_column &c, bool by_outputs) {
    encoding_type &t = kudu_run.types[c.type];
    int n = kudu_run.n_rows;
    const value_ids other(by_outputs ? kudu_run.output_columns : kudu_run.input_columns);
    std::vector<int> symbol((size_t)n);
    for (int r = 0; r < n; r++)
        symbol[(size_t)r] = c.values[r].symbol;
    // Each pair is added to the row of its first symbol, so the matrix is made
    // one-sided first (the weights so far kept above the diagonal only) and
    // folded back afterwards.
    int ns = t.n_symbols;
    for (int i = 0; i < ns; i++)
        for (int j = i + 1; j < ns; j++)
            type_weight(t, j, i) = 0;
    std::vector<int> full, half, matches;
    for (int j = 0; j < n; j++) {
        int sj = symbol[(size_t)j];
        if (sj < 0)
            continue;
        kudu_weight_t *row = &type_weight(t, sj, 0);
        other.match_all(j, j + 1, full, half, matches);
        const int *sym = symbol.data() + j + 1;
        for (int l = 0; l < n - j - 1; l++) {
            int sl = sym[l];
            if (sl >= 0 && sl != sj)
                row[sl] += matches[(size_t)l];
        }
    }
    for (int i = 0; i < ns; i++)
        for (int j = i + 1; j < ns; j++) {
            kudu_weight_t sum = type_weight(t, i, j) + type_weight(t, j, i);
            type_weight(t, i, j) = type_weight(t, j, i) = sum;
        }
}

// For every pair of symbols i, j of column c: the sum over the keys of column k of
// (rows with the key and i) x (rows with the key and j), times factor. The key of a
// row is an index below n_keys, or -1 when the row does not count.
template <class Key>
void add_products(encoding_type &t, const kudu_column &c, int n_keys, kudu_weight_t factor,
                  Key key_of) {
    int ns = t.n_symbols;
    if (ns < 2)
        return;
    std::vector<kudu_weight_t> count((size_t)n_keys * ns, 0);
    for (int r = 0; r < kudu_run.n_rows; r++) {
        int s = c.values[r].symbol;
        int key = key_of(r);
        if (s >= 0 && key >= 0)
            count[(size_t)key * ns + s]++;
    }
    std::vector<int> present;
    for (int key = 0; key < n_keys; key++) {
        const kudu_weight_t *row = &count[(size_t)key * ns];
        present.clear();
        for (int s = 0; s < ns; s++)
            if (row[s] != 0)
                present.push_back(s);
        for (size_t a = 0; a < present.size(); a++)
            for (size_t b = a + 1; b < present.size(); b++)
                add_weight(t, present[a], present[b], row[present[a]] * row[present[b]] * factor);
    }
}

void products(const kudu_column &c, const std::vector<kudu_column> &other, bool count_zeros) {
    encoding_type &t = kudu_run.types[c.type];
    for (const kudu_column &k : other) {
        if (k.boolean) {
            add_products(t, c, 2, 1, [&](int r) {
                const std::string &v = k.values[r].text;
                return v == "1" ? 0 : (count_zeros && v == "0") ? 1 : -1;
            });
        } else {
            const encoding_type &u = kudu_run.types[k.type];
            add_products(t, c, u.n_symbols, u.code_length,
                         [&](int r) { return k.values[r].symbol; });
        }
    }
}

} // namespace

int input_match(int a, int b) {
    return match(kudu_run.input_columns, a, b);
}
int output_match(int a, int b) {
    return match(kudu_run.output_columns, a, b);
}

void input_weights(int column) {
    const kudu_column &c = kudu_run.input_columns[column];
    kudu_run.types[c.type].input_weighted = true;
    if (kudu_run.product_weights)
        products(c, kudu_run.output_columns, false);
    else
        similarity(c, true);
}

void output_weights(int column) {
    const kudu_column &c = kudu_run.output_columns[column];
    kudu_run.types[c.type].output_weighted = true;
    if (kudu_run.product_weights)
        products(c, kudu_run.input_columns, true);
    else
        similarity(c, false);
}

void compute_weights() {
    kudu_run_t &r = kudu_run;
    int ni = (int)r.input_columns.size(), no = (int)r.output_columns.size();
    auto all_inputs = [&](bool skip_output_weighted) {
        for (int k = 0; k < ni; k++) {
            const kudu_column &c = r.input_columns[k];
            if (!c.boolean && !(skip_output_weighted && r.types[c.type].output_weighted))
                input_weights(k);
        }
    };
    auto all_outputs = [&](bool skip_input_weighted) {
        for (int k = 0; k < no; k++) {
            const kudu_column &c = r.output_columns[k];
            if (!c.boolean && !(skip_input_weighted && r.types[c.type].input_weighted))
                output_weights(k);
        }
    };
    switch (r.dominance) {
    case 0:
        all_inputs(false);
        all_outputs(true);
        break;
    case 2:
        all_inputs(false);
        all_outputs(false);
        break;
    default:
        all_outputs(false);
        all_inputs(true);
        break;
    }
}
