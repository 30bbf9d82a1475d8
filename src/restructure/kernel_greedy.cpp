// Kernel extraction passes over the kernel-cube matrix, and their traces.
#include "restructure/best_subk.h"
#include "restructure/kernel.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

int kernel_debug = 0;

namespace {

constexpr const char *kSource = "kernel";

// Literal columns 2k and 2k + 1 name node k, the second complemented.
void print_cube(FILE *fp, sm_row *cube) {
    for (sm_element *p = cube->first; p != nullptr; p = p->right) {
        if (p != cube->first)
            std::fputc(' ', fp);
        std::fputs(ex_index_name(p->col / 2), fp);
        if (p->col % 2 == 1)
            std::fputc('\'', fp);
    }
}

void print_cover(FILE *fp, sm_matrix *cover) {
    for (sm_row *row = cover->first_row; row != nullptr; row = row->next) {
        if (row != cover->first_row)
            std::fputs(" + ", fp);
        print_cube(fp, row);
    }
}

sm_row *kernel_cube(int column) {
    return array_fetch(sm_row *, kernel_cubes->cubes, column);
}

sm_row *cokernel(int row) {
    return array_fetch(sm_row *, kernel_cokernels, row);
}

void print_statistics() {
    int rows = kernel_cube_matrix->n_rows, cols = kernel_cube_matrix->n_cols;
    int elements = sm_num_elements(kernel_cube_matrix);
    // An empty matrix is 0% full rather than a division by zero.
    double cells = (double)rows * (double)cols;
    std::fprintf(zebout, "kernel-cube matrix is %d by %d (%d nonzero, %4.3f%% sparse)\n", rows,
                 cols, elements, cells > 0 ? 100.0 * elements / cells : 0.0);
}

void print_taken(rect_t *rect) {
    std::fprintf(zebout, "subkernel rectangle is %d by %d with value %d\n", rect->rows->length,
                 rect->cols->length, rect->value);
    if (kernel_debug > 1)
        kernel_print_rect(rect);
}

bool worth_taking(rect_t *rect, int threshold) {
    return rect->rows->length > 0 && rect->cols->length > 0 && rect->value > threshold;
}

// The elements of the rectangle, which must all exist.
std::vector<sm_element *> elements_of(rect_t *rect) {
    std::vector<sm_element *> out;
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down)
        for (sm_element *c = rect->cols->first; c != nullptr; c = c->right) {
            sm_element *p = sm_find(kernel_cube_matrix, r->row, c->col);
            util_assert(p != nullptr && p->user_data != nullptr, kSource);
            out.push_back(p);
        }
    return out;
}

// Where each node cube's cell occurs in the kernel-cube matrix.
typedef std::unordered_map<value_cell_t *, std::vector<std::pair<int, int>>> cell_places;

cell_places places_of_cells() {
    cell_places places;
    for (sm_row *row = kernel_cube_matrix->first_row; row != nullptr; row = row->next)
        for (sm_element *p = row->first; p != nullptr; p = p->right)
            places[(value_cell_t *)p->user_data].push_back({p->row, p->col});
    return places;
}

// The node cubes of the rectangle have been divided: they leave every
// kernel they occur in, not just the rectangle's. The rows of the removed
// elements are added to touched.
void remove_covered(rect_t *rect, const cell_places &places, ex_weights_t *weights,
                    std::vector<int> *touched = nullptr) {
    std::vector<std::pair<int, int>> doomed;
    for (sm_element *p : elements_of(rect)) {
        const auto &at = places.at((value_cell_t *)p->user_data);
        doomed.insert(doomed.end(), at.begin(), at.end());
    }
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    for (auto [row, col] : doomed) {
        sm_element *p = sm_find(kernel_cube_matrix, row, col);
        if (p == nullptr)
            continue; // removed with an earlier rectangle
        if (weights != nullptr)
            ex_weights_remove(weights, p);
        if (touched != nullptr)
            touched->push_back(row);
        value_cell_free((value_cell_t *)p->user_data);
        sm_remove_element(kernel_cube_matrix, p);
    }
}

// The exhaustive searches over the kernel-cube matrix, one part at a time.
// The matrix falls apart into parts that share no row or column (circuits
// side by side do), and a rectangle lies within one part: the search's
// choice over the whole matrix is the best of the parts' own choices, the
// one the search meets first among equals. A rectangle taken changes only
// the parts its removed cubes lay in, so only those are searched again,
// each in a copy numbered densely.
class part_search {
  public:
    part_search(int strategy) : strategy(strategy) {
        std::vector<int> rows;
        for (sm_row *r = kernel_cube_matrix->first_row; r != nullptr; r = r->next)
            rows.push_back(r->index);
        split(rows);
    }
    part_search(const part_search &) = delete;
    part_search &operator=(const part_search &) = delete;
    ~part_search() {
        for (part &p : parts)
            if (p.best != nullptr)
                rect_free(p.best);
    }

    // A copy of the choice over the whole matrix.
    rect_t *choice() const {
        if (ranking.empty())
            return rect_alloc();
        return rect_dup(parts[std::get<3>(*ranking.begin())].best);
    }

    // The matrix lost elements in these rows: their parts are split anew.
    void changed(const std::vector<int> &rows) {
        std::vector<int> again;
        for (int r : rows) {
            int id = r < (int)part_of_row.size() ? part_of_row[r] : -1;
            if (id < 0 || parts[id].best == nullptr)
                continue;
            part &p = parts[id];
            ranking.erase(key(id));
            rect_free(p.best);
            p.best = nullptr;
            for (int q : p.rows) {
                part_of_row[q] = -1;
                if (q < kernel_cube_matrix->row_index_size && kernel_cube_matrix->row_index[q])
                    again.push_back(q);
            }
        }
        std::sort(again.begin(), again.end());
        split(again);
    }

  private:
    struct part {
        std::vector<int> rows; // increasing
        rect_t *best;          // NULL once the part is gone
        ex_search_place_t place;
    };

    // Highest value first, then the place the search meets first.
    std::tuple<int, int, int, int> key(int id) const {
        const part &p = parts[id];
        return {-p.best->value, p.place.single_row ? 1 : 0, p.place.at, id};
    }

    // The parts of the given rows (increasing), each searched.
    void split(const std::vector<int> &rows) {
        sm_matrix *m = kernel_cube_matrix;
        if ((int)part_of_row.size() < m->row_index_size)
            part_of_row.resize(m->row_index_size, -1);
        if ((int)col_seen.size() < m->col_index_size)
            col_seen.resize(m->col_index_size, 0);
        for (int start : rows) {
            if (part_of_row[start] >= 0)
                continue;
            int id = (int)parts.size();
            std::vector<int> found{start}, cols;
            part_of_row[start] = id;
            for (size_t i = 0; i < found.size(); i++)
                for (sm_element *e = m->row_index[found[i]]->first; e != nullptr; e = e->right) {
                    if (col_seen[e->col])
                        continue;
                    col_seen[e->col] = 1;
                    cols.push_back(e->col);
                    for (sm_element *d = m->col_index[e->col]->first; d != nullptr; d = d->down)
                        if (part_of_row[d->row] < 0) {
                            part_of_row[d->row] = id;
                            found.push_back(d->row);
                        }
                }
            for (int c : cols)
                col_seen[c] = 0;
            std::sort(found.begin(), found.end());
            std::sort(cols.begin(), cols.end());
            parts.push_back({found, nullptr, {false, 0}});
            search(id, cols);
            ranking.insert(key(id));
        }
    }

    // The part's choice, in the matrix's own numbers.
    void search(int id, const std::vector<int> &cols) {
        part &p = parts[id];
        std::unordered_map<int, int> dense_col;
        for (int j = 0; j < (int)cols.size(); j++)
            dense_col.emplace(cols[j], j);
        sm_matrix *copy = sm_alloc();
        array_t *row_cost = array_alloc(sizeof(int), (int)p.rows.size());
        array_t *col_cost = array_alloc(sizeof(int), (int)cols.size());
        for (int i = 0; i < (int)p.rows.size(); i++) {
            array_insert(int, row_cost, i, array_fetch(int, kernel_row_cost, p.rows[i]));
            for (sm_element *e = kernel_cube_matrix->row_index[p.rows[i]]->first; e != nullptr;
                 e = e->right)
                sm_insert(copy, i, dense_col.at(e->col))->user_data = e->user_data;
        }
        for (int j = 0; j < (int)cols.size(); j++)
            array_insert(int, col_cost, j, array_fetch(int, kernel_col_cost, cols[j]));
        ex_search_place_t place{false, 0};
        rect_t *dense = ex_search_all_placed(copy, row_cost, col_cost, strategy, &place);
        rect_t *best = rect_alloc();
        for (sm_element *e = dense->rows->first; e != nullptr; e = e->down)
            sm_col_insert(best->rows, p.rows[e->row]);
        for (sm_element *e = dense->cols->first; e != nullptr; e = e->right)
            sm_row_insert(best->cols, cols[e->col]);
        best->value = dense->value;
        p.place = {place.single_row, place.single_row ? p.rows[place.at] : cols[place.at]};
        p.best = best;
        rect_free(dense);
        array_free(row_cost);
        array_free(col_cost);
        sm_free(copy);
    }

    int strategy;
    std::vector<part> parts;
    std::vector<int> part_of_row; // -1 outside any live part
    std::vector<char> col_seen;
    std::set<std::tuple<int, int, int, int>> ranking;
};

} // namespace

void kernel_print_rect(rect_t *rect) {
    std::fputs("subkernel: ", zebout);
    sm_matrix *m = kernel_rect_to_kernel(rect);
    print_cover(zebout, m);
    sm_free(m);
    std::fputs("\nco-kernel: ", zebout);
    m = kernel_rect_to_cokernel(rect);
    print_cover(zebout, m);
    sm_free(m);
    std::fputs("\n", zebout);
}

void kernel_dump() {
    FILE *fp = zebout;
    std::fputs("Kernel cube matrix is\n", fp);
    sm_print(fp, kernel_cube_matrix);
    std::fputs("\nKernels are\n", fp);
    for (sm_row *row = kernel_cube_matrix->first_row; row != nullptr; row = row->next) {
        std::fprintf(fp, "kernel %3d: ", row->index);
        for (sm_element *p = row->first; p != nullptr; p = p->right) {
            if (p != row->first)
                std::fputs(" + ", fp);
            print_cube(fp, kernel_cube(p->col));
        }
        std::fputs("  (co-kernel=", fp);
        print_cube(fp, cokernel(row->index));
        std::fputs(")\n", fp);
    }
    std::fputs("\nkernels are (gross detail)\n", fp);
    for (sm_row *row = kernel_cube_matrix->first_row; row != nullptr; row = row->next) {
        std::fprintf(fp, "kernel %d: co-kernel:  ", row->index);
        print_cube(fp, cokernel(row->index));
        std::fputs("\n", fp);
        for (sm_element *p = row->first; p != nullptr; p = p->right) {
            value_cell_t *cell = (value_cell_t *)p->user_data;
            std::fprintf(fp, "    col=%3d zeb-fct=%-10s cube=%2d literals=%2d:  ", p->col,
                         ex_index_name(cell->zeb_index), cell->cube_number, cell->value);
            print_cube(fp, kernel_cube(p->col));
            std::fputs("\n", fp);
        }
    }
    std::fputs("\n", fp);
}

int kernel_extract_greedy(int threshold, int strategy) {
    if (kernel_debug != 0) {
        if (kernel_debug == 99)
            kernel_dump();
        print_statistics();
    }
    kernel_setup_costs();
    int total = 0;
    // Ping-pong's seeds come from weights kept up to date, not from
    // weighing the whole matrix for every rectangle.
    cell_places places = places_of_cells();
    ex_weights_t *weights =
        strategy == 0 ? ex_weights_alloc(kernel_cube_matrix, kernel_row_cost, kernel_col_cost)
                      : nullptr;
    std::unique_ptr<part_search> parts(strategy != 0 ? new part_search(strategy) : nullptr);
    std::vector<int> touched;
    for (;;) {
        rect_t *rect = weights != nullptr ? ex_weights_ping_pong(weights) : parts->choice();
        if (!worth_taking(rect, threshold)) {
            rect_free(rect);
            break;
        }
        array_t *functions = ex_rect_functions(kernel_cube_matrix, rect);
        ex_extract_divisor_node(kernel_rect_to_node(rect), functions, nullptr, kernel_debug);
        array_free(functions);
        if (kernel_debug != 0)
            print_taken(rect);
        touched.clear();
        remove_covered(rect, places, weights, &touched);
        if (parts != nullptr)
            parts->changed(touched);
        total += rect->value;
        rect_free(rect);
        if (kernel_cube_matrix->n_rows == 0)
            break;
    }
    if (weights != nullptr)
        ex_weights_free(weights);
    return total;
}

int kernel_extract_greedy_overlap(int threshold, int strategy) {
    if (kernel_debug != 0)
        print_statistics();
    kernel_setup_costs();
    int total = 0;
    for (;;) {
        rect_t *rect =
            choose_subkernel(kernel_cube_matrix, kernel_row_cost, kernel_col_cost, strategy);
        if (!worth_taking(rect, threshold)) {
            rect_free(rect);
            return total;
        }
        // Cubes already taken count for nothing, so with a threshold below
        // zero the same rectangle could win again and again: a rectangle
        // of such cubes only ends the pass.
        std::vector<sm_element *> elements = elements_of(rect);
        bool fresh = false;
        for (sm_element *p : elements)
            fresh |= ((value_cell_t *)p->user_data)->value != 0;
        if (!fresh) {
            rect_free(rect);
            return total;
        }
        array_t *cube_sets;
        array_t *functions = ex_rect_functions_and_cubes(kernel_cube_matrix, rect, &cube_sets);
        ex_extract_divisor_node(kernel_rect_to_node(rect), functions, cube_sets, kernel_debug);
        for (int i = 0; i < array_n(cube_sets); i++)
            sm_row_free(array_fetch(sm_row *, cube_sets, i));
        array_free(cube_sets);
        array_free(functions);
        if (kernel_debug != 0)
            print_taken(rect);
        for (sm_element *p : elements)
            ((value_cell_t *)p->user_data)->value = 0;
        total += rect->value;
        rect_free(rect);
    }
}
