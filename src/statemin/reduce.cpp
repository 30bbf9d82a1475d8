/*
 * Builds the reduced machine from the chosen classes in class_cover and prints it. For each class,
 * the rows of its states are grouped into disjoint input cubes, and each group yields one row with
 * a merged output and the first class that holds all its next states. Rows collect in
 * reduced_rows, which printing reads, so building must come first. State and class numbers count
 * from 1, while the sets behind them count from 0.
 */
#include "statemin/reduce.h"

#include "statemin/compat.h"
#include "statemin/incompat.h"
#include "statemin/kiss.h"
#include "statemin/statemin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

reduced_row *reduced_rows = nullptr;
int reduced_row_count = 0;
int reset_class = -1;
static int reduced_row_capacity = 0;

namespace {

bool in_class(int m, int state) {
    return set_member(sf_set(class_cover, m - 1), state - 1);
}

bool cubes_meet(const std::string &a, const std::string &b) {
    return rows_conflict(a.c_str(), b.c_str()) == 0;
}

// p with the positions that c fixes fixed as well (the two must meet).
std::string cube_and(const std::string &p, const std::string &c) {
    // Where p is already fixed, c agrees or is open, because the two meet; only the open positions
    // need c. For example, 1- and -0 give 10.
    std::string r = p;
    for (size_t i = 0; i < r.size(); i++)
        if (r[i] == '-')
            r[i] = c[i];
    return r;
}

// The minterms of p outside c as disjoint cubes (p and c must meet).
void cube_sharp(const std::string &p, const std::string &c, std::vector<std::string> &out) {
    // Each piece differs from c at one position and agrees with it at the earlier positions split
    // so far, which keeps the pieces disjoint. With p = -- and c = 10, the pieces are 0- and then
    // 11. When p lies inside c nothing is added.
    std::string fixed = p;
    for (size_t i = 0; i < p.size(); i++) {
        if (p[i] == '-' && c[i] != '-') {
            std::string q = fixed;
            q[i] = c[i] == '0' ? '1' : '0';
            out.push_back(q);
            fixed[i] = c[i];
        }
    }
}

// Disjoint pieces covering the cubes, each piece inside or outside every
// cube.
std::vector<std::string> refine(const std::vector<std::string> &cubes) {
    // The pieces stay disjoint after each cube. For 1- and then -1, the piece 1- splits into 11
    // and 10, and the uncovered rest of -1 adds 01. A repeated cube adds nothing, since its rest
    // is cut away completely.
    std::vector<std::string> pieces;
    for (const std::string &c : cubes) {
        std::vector<std::string> next, rest{c};
        for (const std::string &p : pieces) {
            if (!cubes_meet(p, c)) {
                next.push_back(p);
                continue;
            }
            next.push_back(cube_and(p, c));
            cube_sharp(p, c, next);
            std::vector<std::string> left;
            // Cut what is left of c by this piece too, so that rest ends as the part of c that no
            // earlier piece covers.
            for (const std::string &r : rest) {
                if (cubes_meet(r, p))
                    cube_sharp(r, p, left);
                else
                    left.push_back(r);
            }
            rest.swap(left);
        }
        next.insert(next.end(), rest.begin(), rest.end());
        pieces.swap(next);
    }
    return pieces;
}

void add_reduced_row(const char *input, int present, int next, const char *output) {
    // Growing may move the array, so a pointer or reference to a row does not survive the next
    // call; r is taken only after the growth.
    if (reduced_row_count >= reduced_row_capacity) {
        int capacity = reduced_row_capacity + 10;
        reduced_row *grown =
            (reduced_row *)std::realloc(reduced_rows, sizeof(reduced_row) * (size_t)capacity);
        if (grown == nullptr)
            statemin_no_memory();
        reduced_rows = grown;
        reduced_row_capacity = capacity;
    }
    char name[32];
    reduced_row &r = reduced_rows[reduced_row_count++];
    r.input = kiss_strsav(input);
    std::snprintf(name, sizeof name, "s%d", present);
    r.present = kiss_strsav(name);
    if (next == -1)
        std::snprintf(name, sizeof name, "*");
    else
        std::snprintf(name, sizeof name, "s%d", next);
    r.next = kiss_strsav(name);
    r.output = kiss_strsav(output);
}

// Rows of class m with the input text of row k, in table order.
std::vector<int> same_input_rows(int m, int k) {
    // Compares texts, so a cube that overlaps row k's without being spelled the same is left out,
    // unlike in class_input_groups. The list is empty when no state of the class has a row with
    // that text.
    std::vector<int> rows;
    for (int i = 0; i < fsm_row_count; i++)
        if (in_class(m, fsm_rows[i].present_index) &&
            std::strcmp(fsm_rows[i].input_text, fsm_rows[k].input_text) == 0)
            rows.push_back(i);
    return rows;
}

int first_specified_output(const std::vector<int> &rows) {
    for (int i : rows)
        if (!output_unspecified(fsm_rows[i].output_text))
            return i;
    return -1;
}

// The output of the first row that specifies one, with the positions it
// leaves open taken from the other rows, first row first: a bit that some
// state of the class gives under this input is never lost.
std::string merged_output(const std::vector<int> &rows) {
    // Needs at least one row, since rows[0] is the fallback when no output is specified. Outputs
    // 1- and -0 merge to 10; where two rows fix the same position differently, the base row wins,
    // then the earliest row.
    int base = first_specified_output(rows);
    std::string out = fsm_rows[base == -1 ? rows[0] : base].output_text;
    for (size_t i = 0; i < out.size(); i++)
        for (size_t r = 0; out[i] == '-' && r < rows.size(); r++)
            out[i] = fsm_rows[rows[r]].output_text[i];
    return out;
}

} // namespace

std::vector<class_input_group> class_input_groups(int m) {
    std::vector<int> rows;
    for (int k = 0; k < fsm_row_count; k++)
        if (in_class(m, fsm_rows[k].present_index))
            rows.push_back(k);

    std::vector<class_input_group> groups;
    // The keys are views of the row texts, which must stay in place while the map is used. The
    // mapped value is an index into groups because push_back may move the groups.
    std::unordered_map<std::string_view, size_t> by_text;
    for (int k : rows) {
        auto [at, fresh] = by_text.emplace(fsm_rows[k].input_text, groups.size());
        if (fresh)
            groups.push_back({fsm_rows[k].input_text, {}});
        groups[at->second].rows.push_back(k);
    }
    // Equal texts already share a group, so two groups that meet overlap with different cubes.
    bool overlap = false;
    for (size_t a = 0; a < groups.size() && !overlap; a++)
        for (size_t b = 0; b < a && !overlap; b++)
            overlap = cubes_meet(groups[a].input, groups[b].input);
    if (!overlap)
        return groups;

    std::vector<std::string> cubes;
    for (const class_input_group &g : groups)
        cubes.push_back(g.input);
    std::vector<class_input_group> pieces;
    // A piece lies wholly inside or outside each cube, so meeting a row's cube means being held by
    // it. Each piece comes from some cube of the class, so it gets at least one row, which the
    // sort below relies on.
    for (const std::string &piece : refine(cubes)) {
        class_input_group g{piece, {}};
        for (int k : rows)
            if (cubes_meet(fsm_rows[k].input_text, piece))
                g.rows.push_back(k);
        pieces.push_back(std::move(g));
    }
    // Order by earliest row, to follow the input table; pieces that share that row keep the order
    // refine gave them.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const class_input_group &a, const class_input_group &b) {
                         return a.rows[0] < b.rows[0];
                     });
    return pieces;
}

// The empty list is turned away first, because class 1 would otherwise hold all of its states
// trivially. When several classes qualify, the lowest number wins.
int class_holding_next_states(const std::vector<int> &rows) {
    if (rows.empty())
        return -1;
    for (int m = 1; m <= class_cover->count; m++) {
        bool all = true;
        for (size_t r = 0; all && r < rows.size(); r++)
            all = in_class(m, fsm_rows[rows[r]].next_index);
        if (all)
            return m;
    }
    return -1;
}

// Classes are numbered from 0 here, so class 0 in this listing is state s1 of the printed machine.
void print_classes() {
    std::printf("#begin_classes %d\n", class_cover->count);
    for (int i = 0; i < class_cover->count; i++)
        for (int s = 0; s < num_states; s++)
            if (set_member(sf_set(class_cover, i), s))
                std::printf("# %s %d\n", state_names[s], i);
    std::printf("#end_classes\n");
}

// Looks the reset state up through the present-state column, so a reset name that begins no row is
// not found and gives -1.
int find_reset_class(int m) {
    for (int k = 0; k < fsm_row_count; k++)
        if (std::strcmp(fsm_rows[k].present_text, kiss_reset_name) == 0 &&
            in_class(m, fsm_rows[k].present_index))
            return m;
    return -1;
}

int next_state_class(int m, int k) {
    return class_holding_next_states(same_input_rows(m, k));
}

int output_row_for_class(int m, int k) {
    return first_specified_output(same_input_rows(m, k));
}

// The reset state may belong to several classes; the lowest-numbered one is taken. Rows are
// appended without clearing reduced_rows, so one run calls this once.
void build_reduced_machine() {
    reset_class = -1;
    if (kiss_reset_name[0] != '\0')
        for (int m = 1; m <= class_cover->count && reset_class == -1; m++)
            reset_class = find_reset_class(m);
    for (int m = 1; m <= class_cover->count; m++) {
        for (const class_input_group &g : class_input_groups(m)) {
            int next = class_holding_next_states(g.rows);
            add_reduced_row(g.input.c_str(), m, next, merged_output(g.rows).c_str());
        }
    }
}

// Class numbers start at 1, so a reset_class of -1 simply leaves out the .r line.
void print_reduced_machine() {
    std::printf(".i %d\n", kiss_num_inputs);
    std::printf(".o %d\n", kiss_num_outputs);
    std::printf(".s %d\n", class_cover->count);
    if (reset_class > 0)
        std::printf(".r s%d\n", reset_class);
    for (int r = 0; r < reduced_row_count; r++)
        std::printf("%s %s %s %s\n", reduced_rows[r].input, reduced_rows[r].present,
                    reduced_rows[r].next, reduced_rows[r].output);
    std::printf(".e\n");
}
