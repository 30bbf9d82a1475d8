// Prime rectangles, kernels and the kernel-cube matrix; the good divisor.
#include "restructure/kernel.h"

#include "foundation/util.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "restructure/best_subk.h"

#include <vector>

// Finds the prime rectangles of a cube-literal matrix and records them as kernels in a shared
// matrix, in which a second rectangle search finds subkernels that several kernels have in common.
// The search drives everything through a visitor: one visitor records kernels, two others hand
// nodes to a caller's callback. The recording state is the five globals below, so one extraction
// runs at a time: init, extract for each node, set up costs, use the rectangles, free. A matrix
// row number also indexes the co-kernels and row costs, and a column number the cubes and column
// costs, so these must stay in step.
sm_matrix *kernel_cube_matrix = nullptr;
kernel_cube_table_t *kernel_cubes = nullptr;
array_t *kernel_cokernels = nullptr;
array_t *kernel_row_cost = nullptr;
array_t *kernel_col_cost = nullptr;

namespace {

int compare_rows(const char *a, const char *b) {
    return sm_row_compare((sm_row *)a, (sm_row *)b);
}

int hash_row(const char *row, int modulus) {
    return sm_row_hash((sm_row *)row, modulus);
}

// The column of a kernel cube; a new cube is kept as the table's own.
int kernel_cube_column(sm_row *cube, bool give) {
    int column;
    // Lookup is by content, so equal cubes from different kernels or nodes land in one column,
    // which is what lets a rectangle span them.
    if (st_lookup_int(kernel_cubes->table, cube, &column)) {
        // With give set the caller loses the row on both paths: freed here on a hit, kept as the
        // table's key on a miss.
        if (give)
            sm_row_free(cube);
        return column;
    }
    sm_row *copy = give ? cube : sm_row_dup(cube);
    // The length before the insertion is the new cube's position, so the number stored in the
    // table and the array index agree.
    column = array_n(kernel_cubes->cubes);
    array_insert_last(sm_row *, kernel_cubes->cubes, copy);
    st_insert(kernel_cubes->table, copy, column);
    return column;
}

// A row of a node's matrix in the literal columns it stands for.
sm_row *literal_row(const sm_row *row, const std::vector<int> *columns) {
    if (columns == nullptr)
        return sm_row_dup((sm_row *)row);
    sm_row *out = sm_row_alloc();
    for (sm_element *p = row->first; p != nullptr; p = p->right)
        sm_row_insert(out, (*columns)[p->col]);
    return out;
}

// A matrix without columns gives false, so rect_enumerate_prime still visits the empty rectangle
// for it.
bool has_full_column(sm_matrix *matrix) {
    for (sm_col *c = matrix->first_col; c != nullptr; c = c->next)
        if (c->length == matrix->n_rows)
            return true;
    return false;
}

// For each column c in at least two rows, takes those rows as a sub-matrix, moves the columns they
// all share into the rectangle, then recurses on what is left. For abc + abd, column a selects
// both rows, a and b are both full, and the visitor gets c + d with the columns {a, b}.
void enumerate(sm_matrix *M, rect_t *R, int min_col, rect_visit_t visit, void *data) {
    for (sm_col *c = M->first_col; c != nullptr; c = c->next) {
        // A column in a single row would leave a one-cube quotient. Columns below min_col were
        // starting points higher up, so starting from them again would repeat rectangles.
        if (c->length <= 1 || c->index < min_col)
            continue;
        sm_matrix *sub = sm_alloc_size(M->last_row->index, M->last_col->index);
        rect_t *rect = rect_alloc();
        for (sm_element *p = c->first; p != nullptr; p = p->down) {
            sm_col_insert(rect->rows, p->row);
            // The copies keep the row and column numbers of M and share its user_data pointers, so
            // a visitor can trace a row back to its node cube.
            for (sm_element *q = M->row_index[p->row]->first; q != nullptr; q = q->right)
                sm_insert(sub, q->row, q->col)->user_data = q->user_data;
        }
        sm_row_free(rect->cols);
        // Columns removed at outer levels are no longer in M, so the rectangle inherits them from
        // R to hold the complete co-kernel.
        rect->cols = sm_row_dup(R->cols);
        // The columns in every row join the co-kernel and leave the
        // matrix; one below c means the rectangle is met from there.
        bool prime = true;
        for (sm_col *c2 = sub->first_col; c2 != nullptr;) {
            // Fetched before the column can be deleted, since deletion would invalidate c2.
            sm_col *next = c2->next;
            if (c2->length == c->length) {
                // In abc + abd, starting from b finds a full as well; that rectangle was already
                // reported from a, so this one is dropped. The half-reduced sub-matrix is simply
                // freed below.
                if (c2->index < c->index) {
                    prime = false;
                    break;
                }
                sm_row_insert(rect->cols, c2->index);
                sm_delete_col(sub, c2->index);
            }
            c2 = next;
        }
        if (prime && visit(sub, rect, data))
            enumerate(sub, rect, c->index, visit, data);
        // The visitor must have copied whatever it wants to keep by now.
        rect_free(rect);
        sm_free(sub);
    }
}

struct recording {
    std::vector<value_cell_t *> cells; // by row of the node's matrix
    int all_levels;
    const std::vector<int> *columns; // the literal column of each, or NULL: the same
};

// No literal shared by two cubes of the kernel.
bool is_level0(sm_matrix *kernel) {
    // A single cube shares no literal with another, but is not counted as a level-0 kernel.
    if (kernel->n_rows <= 1)
        return false;
    for (sm_col *c = kernel->first_col; c != nullptr; c = c->next)
        if (c->length > 1)
            return false;
    return true;
}

// Adds one kernel as a new matrix row. It returns 1 even for a kernel it skips, because level-0
// kernels may still lie below one that is not.
int record_kernel(sm_matrix *kernel, rect_t *rect, void *data) {
    recording *r = (recording *)data;
    if ((!r->all_levels && !is_level0(kernel)) || kernel->n_rows == 0)
        return 1;
    // Read before the insertions raise n_rows. It is a free row number only while rows are
    // numbered without gaps, so extraction must be finished before rows are removed.
    int row = kernel_cube_matrix->n_rows;
    for (sm_row *cube = kernel->first_row; cube != nullptr; cube = cube->next) {
        int column = r->columns != nullptr ? kernel_cube_column(literal_row(cube, r->columns), true)
                                           : kernel_cube_column(cube, false);
        value_cell_t *cell = r->cells[cube->index];
        // Each matrix element holds its own reference, as the same node cube can occur in many
        // kernels; the cell is shared, so a change to its value shows in all of them.
        cell->ref_count++;
        sm_insert(kernel_cube_matrix, row, column)->user_data = cell;
    }
    array_insert(sm_row *, kernel_cokernels, row, literal_row(rect->cols, r->columns));
    return 1;
}

void free_costs() {
    if (kernel_row_cost != nullptr)
        array_free(kernel_row_cost);
    if (kernel_col_cost != nullptr)
        array_free(kernel_col_cost);
    // Clearing the pointers makes repeated calls harmless and lets kernel_setup_costs start
    // afresh.
    kernel_row_cost = kernel_col_cost = nullptr;
}

} // namespace

void rect_enumerate_prime(sm_matrix *matrix, rect_visit_t visit, void *data) {
    rect_t *empty = rect_alloc();
    if (matrix->n_rows > 0)
        enumerate(matrix, empty, 0, visit, data);
    // With a column in every row, the whole matrix is not cube-free: ab + ac is already reported
    // as b + c with co-kernel a. For ab + cd no column is full, so the function is its own kernel.
    if (!has_full_column(matrix))
        visit(matrix, empty, data);
    rect_free(empty);
}

// Starts an empty context. It overwrites the globals without looking at them, so an earlier
// context must be freed first.
sm_matrix *kernel_extract_init() {
    kernel_cubes = ALLOC(kernel_cube_table_t, 1);
    kernel_cubes->table = st_new_table(compare_rows, hash_row);
    kernel_cubes->cubes = array_alloc(sizeof(sm_row *), 0);
    kernel_cokernels = array_alloc(sizeof(sm_row *), 0);
    kernel_cube_matrix = sm_alloc();
    return kernel_cube_matrix;
}

namespace {

void extract_kernels(sm_matrix *matrix, int node_index, int all_levels,
                     const std::vector<int> *columns) {
    if (matrix->n_rows == 0)
        return;
    recording r;
    r.all_levels = all_levels;
    r.columns = columns;
    // Indexed by row number, which may have gaps; those entries stay null and are skipped when the
    // cells are released.
    r.cells.assign(matrix->last_row->index + 1, nullptr);
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next) {
        value_cell_t *cell = value_cell_alloc();
        // The value of a cell is the literal count of its node cube, which is what covering that
        // cube can save.
        cell->value = row->length;
        cell->zeb_index = node_index;
        cell->cube_number = row->index;
        r.cells[row->index] = cell;
    }
    rect_enumerate_prime(matrix, record_kernel, &r);
    // Drops the references made above. Cells recorded in the kernel-cube matrix live on through
    // its elements.
    for (value_cell_t *cell : r.cells)
        if (cell != nullptr)
            value_cell_free(cell);
}

} // namespace

void kernel_extract(sm_matrix *matrix, int node_index, int all_levels) {
    extract_kernels(matrix, node_index, all_levels, nullptr);
}

void kernel_extract_node(node_t *node, int all_levels) {
    // Numbered densely, the node's matrix and every sub-matrix of the
    // rectangle search take room for this node only, not for the network.
    sm_matrix *cubes = sm_alloc();
    std::vector<int> columns;
    ex_node_to_sm_dense(node, cubes, &columns);
    // The kernels are recorded in network-wide literal columns through the map, so cubes of
    // different nodes can match. The node must already be in ex_node_index.
    extract_kernels(cubes, ex_index_find(ex_node_index, node), all_levels, &columns);
    kernel_free_value_cells(cubes);
    sm_free(cubes);
}

// Dividing ac + ad + bc + bd by X = c + d leaves aX + bX. Each row costs 2, its co-kernel literal
// plus the one for X, and each column costs 1, so 6 literals replace 8.
void kernel_setup_costs() {
    free_costs();
    int rows = array_n(kernel_cokernels), cols = array_n(kernel_cubes->cubes);
    kernel_row_cost = array_alloc(sizeof(int), rows);
    kernel_col_cost = array_alloc(sizeof(int), cols);
    for (int r = 0; r < rows; r++)
        array_insert(int, kernel_row_cost, r,
                     array_fetch(sm_row *, kernel_cokernels, r)->length + 1);
    for (int c = 0; c < cols; c++)
        array_insert(int, kernel_col_cost, c,
                     array_fetch(sm_row *, kernel_cubes->cubes, c)->length);
}

void kernel_extract_free() {
    if (kernel_cubes != nullptr) {
        // The table goes before the rows, since its keys are the very rows freed next.
        st_release_table(kernel_cubes->table);
        for (int c = 0; c < array_n(kernel_cubes->cubes); c++)
            sm_row_free(array_fetch(sm_row *, kernel_cubes->cubes, c));
        array_free(kernel_cubes->cubes);
        util_release(kernel_cubes);
        kernel_cubes = nullptr;
    }
    if (kernel_cokernels != nullptr) {
        for (int r = 0; r < array_n(kernel_cokernels); r++)
            sm_row_free(array_fetch(sm_row *, kernel_cokernels, r));
        array_free(kernel_cokernels);
        kernel_cokernels = nullptr;
    }
    if (kernel_cube_matrix != nullptr) {
        // The elements' references to their cells are released while the matrix can still be
        // walked.
        kernel_free_value_cells(kernel_cube_matrix);
        sm_free(kernel_cube_matrix);
        kernel_cube_matrix = nullptr;
    }
    free_costs();
}

node_t *kernel_rect_to_node(rect_t *rect) {
    std::vector<sm_row *> cubes;
    for (sm_element *p = rect->cols->first; p != nullptr; p = p->right)
        cubes.push_back(array_fetch(sm_row *, kernel_cubes->cubes, p->col));
    return ex_rows_to_node(cubes);
}

sm_matrix *kernel_rect_to_kernel(rect_t *rect) {
    sm_matrix *kernel = sm_alloc();
    int row = 0;
    for (sm_element *p = rect->cols->first; p != nullptr; p = p->right, row++) {
        sm_row *cube = array_fetch(sm_row *, kernel_cubes->cubes, p->col);
        for (sm_element *q = cube->first; q != nullptr; q = q->right)
            sm_insert(kernel, row, q->col);
    }
    return kernel;
}

sm_matrix *kernel_rect_to_cokernel(rect_t *rect) {
    sm_matrix *cokernels = sm_alloc();
    int row = 0;
    // The row number advances past an empty co-kernel too, so it leaves a gap rather than shifting
    // the later rows.
    for (sm_element *p = rect->rows->first; p != nullptr; p = p->down, row++) {
        sm_row *cube = array_fetch(sm_row *, kernel_cokernels, p->row);
        for (sm_element *q = cube->first; q != nullptr; q = q->right)
            sm_insert(cokernels, row, q->col);
    }
    return cokernels;
}

namespace {

struct generator {
    kernel_gen_func_t func;
    void *state;
};

int kernel_gen_visit(sm_matrix *sub, rect_t *rect, void *data) {
    generator *g = (generator *)data;
    node_t *kernel = ex_sm_to_node(sub);
    node_t *cokernel;
    // A cube without literals would insert no element, so the co-kernel 1 has to be built as a
    // constant.
    if (rect->cols->length == 0) {
        cokernel = node_constant(1);
    } else {
        sm_matrix *cube = sm_alloc();
        for (sm_element *p = rect->cols->first; p != nullptr; p = p->right)
            sm_insert(cube, 0, p->col);
        cokernel = ex_sm_to_node(cube);
        sm_free(cube);
    }
    return g->func(kernel, cokernel, g->state);
}

int subkernel_gen_visit(sm_matrix *, rect_t *rect, void *data) {
    // Skips the closing visit with the empty rectangle, which has no subkernel to give.
    if (rect->rows->length == 0 || rect->cols->length == 0)
        return 1;
    generator *g = (generator *)data;
    sm_matrix *m = kernel_rect_to_kernel(rect);
    node_t *subkernel = ex_sm_to_node(m);
    sm_free(m);
    m = kernel_rect_to_cokernel(rect);
    node_t *sum = ex_sm_to_node(m);
    sm_free(m);
    // The co-kernel 1 has no row in the matrix: its cube is the tautology.
    bool has_one = false;
    for (sm_element *p = rect->rows->first; p != nullptr; p = p->down)
        has_one |= array_fetch(sm_row *, kernel_cokernels, p->row)->length == 0;
    if (has_one) {
        // Without fanins the co-kernel 1 was the only one, so the sum becomes the constant.
        // Otherwise a cube with both bits of each fanin set, meaning no literal, is added: 3
        // fanins give 6 set bits.
        if (sum->nin == 0) {
            node_free(sum);
            sum = node_constant(1);
        } else {
            int bits = 2 * sum->nin;
            set_t full = set_fill(set_new(bits), bits);
            sf_add_set(sum->F, full);
            set_free(full);
        }
    }
    return g->func(subkernel, sum, g->state);
}

} // namespace

void kernel_gen(node_t *node, kernel_gen_func_t func, void *state) {
    ex_setup_node_index(node);
    sm_matrix *cubes = sm_alloc();
    ex_node_to_sm(node, cubes);
    generator g{func, state};
    rect_enumerate_prime(cubes, kernel_gen_visit, &g);
    kernel_free_value_cells(cubes);
    sm_free(cubes);
    ex_free_node_index(0);
}

// Uses the global context for its own run, so it must not be called during another extraction, and
// the callback must not start one.
void subkernel_gen(node_t *node, kernel_gen_func_t func, int all_levels, void *state) {
    ex_setup_node_index(node);
    kernel_extract_init();
    sm_matrix *cubes = sm_alloc();
    ex_node_to_sm(node, cubes);
    kernel_extract(cubes, 0, all_levels);
    kernel_free_value_cells(cubes);
    sm_free(cubes);
    generator g{func, state};
    // The same search now runs on kernels against cubes: the rows of a rectangle are co-kernels
    // and its columns the cubes their kernels share.
    rect_enumerate_prime(kernel_cube_matrix, subkernel_gen_visit, &g);
    kernel_extract_free();
    ex_free_node_index(0);
}

node_t *kernel_factor_divisor(node_t *f, int kernel_flag, int option) {
    ex_setup_node_index(f);
    kernel_extract_init();
    sm_matrix *cubes = sm_alloc();
    ex_node_to_sm(f, cubes);
    kernel_extract(cubes, 0, kernel_flag);
    kernel_free_value_cells(cubes);
    sm_free(cubes);
    kernel_setup_costs();

    node_t *divisor = nullptr;
    int kernels = kernel_cube_matrix->n_rows;
    // When the one kernel has co-kernel 1, as for ab + cd, it is f itself and no use as a divisor,
    // so the result stays null.
    bool only_f =
        kernels == 1 &&
        array_fetch(sm_row *, kernel_cokernels, kernel_cube_matrix->first_row->index)->length == 0;
    if (kernels > 0 && !only_f) {
        rect_t *rect =
            choose_subkernel(kernel_cube_matrix, kernel_row_cost, kernel_col_cost, option);
        if (rect->rows->length > 0 && rect->cols->length > 0) {
            // Built before kernel_extract_free, as it reads the cubes the context owns. The new
            // node passes to the caller.
            divisor = kernel_rect_to_node(rect);
        }
        rect_free(rect);
    }
    kernel_extract_free();
    ex_free_node_index(0);
    return divisor;
}

void kernel_install_factor_divisor() {
    factor_set_kernel_divisor(kernel_factor_divisor);
}
