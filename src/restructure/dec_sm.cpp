// The matrix of a node's cubes by fanin and its split into components of
// disjoint support.
#include "restructure/decomp.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstdint>
#include <vector>

namespace {

// Turns a node's sum of products into a sparse matrix, splits that matrix where cubes share no
// fanin, and turns a matrix back into a node. A row is a cube, a column a fanin, and an element a
// literal whose user word is its phase; each column's user word is the fanin node. The split
// copies these words along, so either part can be rebuilt as a node after the source matrix is
// freed.
constexpr const char *kSource = "dec_sm";

// The phase is stored in the pointer itself, with nothing allocated. Phase 0 is therefore a null
// user_data, which must not be read as missing data.
inline void *phase_word(int phase) {
    return (void *)(std::intptr_t)phase;
}

inline std::intptr_t phase_of(const sm_element *p) {
    return (std::intptr_t)p->user_data;
}

// Copies the listed rows, with every element's and row's user word, and
// each column's user word from the source column.
sm_matrix *copy_rows(sm_matrix *m, const std::vector<sm_row *> &rows) {
    // Rows and columns keep their source numbers, so a part can have gaps in its numbering.
    sm_matrix *out = sm_alloc();
    for (sm_row *row : rows) {
        for (sm_element *p = row->first; p != nullptr; p = p->right)
            sm_insert(out, p->row, p->col)->user_data = p->user_data;
        out->row_index[row->index]->user_data = row->user_data;
    }
    for (sm_col *c = out->first_col; c != nullptr; c = c->next)
        c->user_data = m->col_index[c->index]->user_data;
    return out;
}

} // namespace

sm_matrix *dec_node_to_sm(node_t *node) {
    util_assert(node->F != nullptr, kSource);
    sm_matrix *m = sm_alloc();
    for (int i = 0; i < node->F->count; i++) {
        set_t cube = sf_set(node->F, i);
        for (int j = 0; j < node->nin; j++) {
            // For fanins a, b, c the cube ab' gives phase 1 in column 0, phase 0 in column 1 and
            // no element in column 2. A cube without literals inserts nothing and so has no row,
            // which decomp_disj detects by comparing n_rows with the cube count.
            switch (node_get_literal(cube, j)) {
            case 0:
                util_fail(kSource, "bad literal");
            case 1:
                sm_insert(m, i, j)->user_data = phase_word(0);
                break;
            case 2:
                sm_insert(m, i, j)->user_data = phase_word(1);
                break;
            default:
                break;
            }
        }
    }
    for (sm_col *c = m->first_col; c != nullptr; c = c->next)
        c->user_data = node->fanin[c->index];
    return m;
}

// An empty matrix gives constant 0. The matrix stays the caller's, and each intermediate product
// and sum is freed once the next one is built from it.
node_t *dec_sm_to_node(sm_matrix *matrix) {
    node_t *sum = node_constant(0);
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next) {
        node_t *product = node_constant(1);
        for (sm_element *p = row->first; p != nullptr; p = p->right) {
            std::intptr_t phase = phase_of(p);
            if (phase != 0 && phase != 1)
                util_fail(kSource, "bad sm_element_data");
            node_t *literal =
                node_literal((node_t *)matrix->col_index[p->col]->user_data, (int)phase);
            node_t *both = node_and(product, literal);
            node_free(product);
            node_free(literal);
            product = both;
        }
        node_t *either = node_or(sum, product);
        node_free(sum);
        node_free(product);
        sum = either;
    }
    return sum;
}

// Returns 0 without setting first or rest when the matrix is empty or all one component. Otherwise
// first gets the component of the first row, and rest everything else, which may itself split
// again; the caller frees both and still owns the source.
int dec_sm_split(sm_matrix *matrix, sm_matrix **first, sm_matrix **rest) {
    if (matrix->n_rows == 0)
        return 0;
    for (sm_row *r = matrix->first_row; r != nullptr; r = r->next)
        r->mark = 0;
    for (sm_col *c = matrix->first_col; c != nullptr; c = c->next)
        c->mark = 0;
    // The component of the first row, rows and columns visited in turn.
    int rows = 0, cols = 0;
    std::vector<sm_row *> pending{matrix->first_row};
    matrix->first_row->mark = 1;
    while (!pending.empty()) {
        sm_row *row = pending.back();
        pending.pop_back();
        if (++rows == matrix->n_rows)
            return 0;
        for (sm_element *p = row->first; p != nullptr; p = p->right) {
            sm_col *col = matrix->col_index[p->col];
            if (col->mark)
                continue;
            col->mark = 1;
            // Every row has an element in some column, so once all columns are reached no row can
            // lie outside the component.
            if (++cols == matrix->n_cols)
                return 0;
            for (sm_element *q = col->first; q != nullptr; q = q->down) {
                sm_row *next = matrix->row_index[q->row];
                if (!next->mark) {
                    // Marking on entry, not on removal, lets a row into pending only once; a
                    // second entry would make the rows count too high.
                    next->mark = 1;
                    pending.push_back(next);
                }
            }
        }
    }
    std::vector<sm_row *> in, out;
    for (sm_row *r = matrix->first_row; r != nullptr; r = r->next)
        (r->mark ? in : out).push_back(r);
    *first = copy_rows(matrix, in);
    *rest = copy_rows(matrix, out);
    return 1;
}

void dec_sm_print(sm_matrix *matrix) {
    FILE *fp = zebout;
    for (int i = 0; i < matrix->n_rows; i++) {
        for (int j = 0; j < matrix->n_cols; j++) {
            // A null p is an absent literal and prints as a dot; a literal of phase 0 has an
            // element and prints as 0.
            sm_element *p = sm_find(matrix, i, j);
            std::fputs(p == nullptr ? "  ." : phase_of(p) == 1 ? "  1" : "  0", fp);
        }
        std::fputs("\n", fp);
    }
    for (int j = 0; j < matrix->n_cols; j++) {
        sm_col *c = j < matrix->col_index_size ? matrix->col_index[j] : nullptr;
        if (c != nullptr)
            std::fprintf(fp, "%3s", node_name((node_t *)c->user_data));
    }
    std::fputs("\n", fp);
}
