// The extraction node index, cube-literal matrices, value cells and
// rectangles.
#include "restructure/extract.h"

#include "foundation/util.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <vector>

// Gives nodes small integer numbers and translates between node covers and sparse matrices whose
// columns are literals of numbered nodes. A setup call must fill the shared index first, since the
// conversions look up every fanin there. Matrix elements carry cells that record which node and
// row they came from, so a rectangle found in a matrix can be traced back to its functions. Chosen
// rows go the other way and become a new node over the indexed fanins. The index, the copies and
// the network are global state, replaced by the next setup and released by ex_free_node_index.
network_t *ex_network = nullptr;
ex_index_t *ex_node_index = nullptr;
// Copies of the nodes as they were at setup, at the same numbers as in the index; null when none
// were asked for.
array_t *ex_node_copies = nullptr;
// Handed to node_substitute whenever a divisor is tried on a function.
int ex_use_complement = 0;

namespace {

constexpr const char *kSource = "ex_util";

// Two bits per fanin, in 32-bit words that follow one leading word. Since 2 * i is even, a pair
// never straddles two words. For i = 17 the pair starts at bit 34, which is word 2, shift 2.
inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

void fresh_index() {
    if (ex_node_index != nullptr)
        ex_index_free(ex_node_index);
    ex_node_index = ex_index_alloc();
}

} // namespace

// A two-way map: the table leads from object to number and the array from number to object.
ex_index_t *ex_index_alloc() {
    ex_index_t *index = ALLOC(ex_index_t, 1);
    index->table = st_new_table(st_compare_pointers, st_hash_pointer);
    index->objects = array_alloc(sizeof(void *), 0);
    return index;
}

// The objects themselves are not freed.
void ex_index_free(ex_index_t *index) {
    st_release_table(index->table);
    array_free(index->objects);
    util_release(index);
}

// Numbers are dense and follow the order of first insertion; inserting an object again returns its
// old number. The number is the array's length before the append, so array and table must grow
// together.
int ex_index_insert(ex_index_t *index, void *object) {
    int number;
    if (st_lookup_int(index->table, object, &number))
        return number;
    number = array_n(index->objects);
    array_insert_last(void *, index->objects, object);
    st_insert(index->table, object, number);
    return number;
}

// Returns -1 for an object that was never inserted, and does not add it.
int ex_index_find(ex_index_t *index, void *object) {
    int number;
    return st_lookup_int(index->table, object, &number) ? number : -1;
}

void *ex_index_object(ex_index_t *index, int i) {
    return array_fetch(void *, index->objects, i);
}

void ex_setup_network_index(network_t *network, int keep_copies) {
    ex_network = network;
    fresh_index();
    ex_node_copies = keep_copies ? array_alloc(sizeof(node_t *), 0) : nullptr;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // Primary outputs get no number, so ex_index_find returns -1 for them and the numbering
        // has no gaps where they stood.
        if (node->type == PRIMARY_OUTPUT)
            continue;
        int i = ex_index_insert(ex_node_index, node);
        if (keep_copies)
            array_insert(node_t *, ex_node_copies, i, node_dup(node));
    }
}

// Indexes a single node: its fanins come first, in order, and the node last. Three distinct fanins
// get 0 to 2 and the node 3, which is returned. The network is cleared, so
// ex_extract_divisor_node, which asserts one, cannot be used with this setup.
int ex_setup_node_index(node_t *node) {
    ex_network = nullptr;
    fresh_index();
    ex_node_copies = nullptr;
    for (int i = 0; i < node->nin; i++)
        ex_index_insert(ex_node_index, node->fanin[i]);
    return ex_index_insert(ex_node_index, node);
}

// With free_copies at 0 the copies stay reachable through ex_node_copies, until the next setup
// overwrites that pointer. Freed globals are set to null, so a second call does nothing.
void ex_free_node_index(int free_copies) {
    if (free_copies && ex_node_copies != nullptr) {
        for (int i = 0; i < array_n(ex_node_copies); i++)
            node_free(array_fetch(node_t *, ex_node_copies, i));
        array_free(ex_node_copies);
        ex_node_copies = nullptr;
    }
    if (ex_node_index != nullptr)
        ex_index_free(ex_node_index);
    ex_node_index = nullptr;
}

char *ex_index_name(int i) {
    return node_name((node_t *)ex_index_object(ex_node_index, i));
}

value_cell_t *value_cell_alloc() {
    value_cell_t *cell = ALLOC(value_cell_t, 1);
    *cell = value_cell_t{1, -1, 0, 1};
    return cell;
}

void value_cell_free(value_cell_t *cell) {
    // The count is compared before it is lowered, so the cell is released by the call that gives
    // up its last reference.
    if (cell->ref_count-- == 1)
        util_release(cell);
}

void kernel_free_value_cells(sm_matrix *matrix) {
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next)
        for (sm_element *p = row->first; p != nullptr; p = p->right) {
            if (p->user_data != nullptr)
                value_cell_free((value_cell_t *)p->user_data);
            // Cleared so that no element keeps a pointer to a cell that may be gone, and a second
            // call finds nothing to free. A cell shared by several elements loses one reference
            // for each.
            p->user_data = nullptr;
        }
}

rect_t *rect_alloc() {
    rect_t *rect = ALLOC(rect_t, 1);
    rect->rows = sm_col_alloc();
    rect->cols = sm_row_alloc();
    rect->value = 0;
    return rect;
}

void rect_free(rect_t *rect) {
    sm_col_free(rect->rows);
    sm_row_free(rect->cols);
    util_release(rect);
}

// Copies both the row and the column list, so the two rectangles can be changed and freed
// independently.
rect_t *rect_dup(rect_t *rect) {
    rect_t *copy = ALLOC(rect_t, 1);
    copy->rows = sm_col_dup(rect->rows);
    copy->cols = sm_row_dup(rect->cols);
    copy->value = rect->value;
    return copy;
}

namespace {

// The rows of ex_node_to_sm with literal columns 2 * number(fanin) + phase.
template <class Number> void node_to_sm(node_t *node, sm_matrix *matrix, Number number) {
    // The node must itself be in the index: its number goes into every cell, and rect_functions
    // later groups cells by it.
    int self = ex_index_find(ex_node_index, node);
    util_assert(self >= 0, kSource);
    std::vector<int> numbers(node->nin);
    for (int j = 0; j < node->nin; j++) {
        numbers[j] = number(j);
        util_assert(numbers[j] >= 0, kSource);
    }
    for (int k = 0; k < node->F->count; k++) {
        const util_word_t *cube = sf_set(node->F, k);
        // Rows continue after those already in the matrix: if the first node filled rows 0 to 2,
        // the next starts at 3. A cube without literals inserts nothing.
        int row = matrix->n_rows;
        for (int j = 0; j < node->nin; j++) {
            int v = literal_at(cube, j);
            if (v != 1 && v != 2)
                continue;
            // Even columns are positive literals and odd ones complemented, so the complement of
            // node 3 is column 7.
            sm_element *e = sm_insert(matrix, row, 2 * numbers[j] + (v == 1 ? 1 : 0));
            if (e->user_data != nullptr)
                continue; // a fanin listed twice with the same literal
            value_cell_t *cell = value_cell_alloc();
            cell->zeb_index = self;
            cell->cube_number = row;
            e->user_data = cell;
        }
    }
}

} // namespace

void ex_node_to_sm(node_t *node, sm_matrix *matrix) {
    node_to_sm(node, matrix, [&](int j) { return ex_index_find(ex_node_index, node->fanin[j]); });
}

void ex_node_to_sm_dense(node_t *node, sm_matrix *matrix, std::vector<int> *columns) {
    // The fanins' numbers ranked: the order of the columns is kept.
    std::vector<int> numbers(node->nin);
    for (int j = 0; j < node->nin; j++) {
        numbers[j] = ex_index_find(ex_node_index, node->fanin[j]);
        util_assert(numbers[j] >= 0, kSource);
    }
    // Equal numbers are merged, so a fanin listed twice keeps one pair of columns. Fanin numbers
    // 40, 7, 40 rank as 7, 40, which puts node 7 in columns 0 and 1 and node 40 in 2 and 3.
    std::vector<int> ranked = numbers;
    std::sort(ranked.begin(), ranked.end());
    ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
    node_to_sm(node, matrix, [&](int j) {
        return (int)(std::lower_bound(ranked.begin(), ranked.end(), numbers[j]) - ranked.begin());
    });
    // Maps each dense column back to its literal in the full numbering, here 14, 15, 80, 81. Both
    // phases are listed even if no cube uses one of them.
    columns->clear();
    for (int number : ranked) {
        columns->push_back(2 * number);
        columns->push_back(2 * number + 1);
    }
}

sm_matrix *ex_network_to_sm(network_t *network) {
    sm_matrix *matrix = sm_alloc();
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // Only internal nodes supply rows; primary inputs appear just as columns.
        if (node->type == INTERNAL)
            ex_node_to_sm(node, matrix);
    }
    return matrix;
}

node_t *ex_rows_to_node(const std::vector<sm_row *> &rows) {
    // The literal columns present, in increasing order; sorted, they map to
    // bits by search, which costs the rows' size and not the largest number.
    std::vector<int> columns;
    for (const sm_row *row : rows)
        for (sm_element *p = row->first; p != nullptr; p = p->right)
            columns.push_back(p->col);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::vector<node_t *> fanins;
    std::vector<int> bit(columns.size());
    int previous_node = -1;
    for (size_t c = 0; c < columns.size(); c++) {
        int k = columns[c] / 2;
        bool complemented = columns[c] % 2 == 1;
        // Sorted order puts both phases of a node side by side, so an odd column opens a new fanin
        // only if its even partner was absent. Columns 6, 7, 11 give the fanins 3 and 5 and the
        // bits 0, 1 and 3.
        if (!complemented || k != previous_node) {
            fanins.push_back((node_t *)ex_index_object(ex_node_index, k));
            previous_node = k;
        }
        int i = (int)fanins.size() - 1;
        bit[c] = 2 * i + (complemented ? 1 : 0);
    }
    int n = (int)fanins.size();
    set_family_t *F = sf_new((int)rows.size(), 2 * n);
    set_t cube = set_new(2 * n), full = set_fill(set_new(2 * n), 2 * n);
    for (const sm_row *row : rows) {
        if (row->first == nullptr)
            continue; // a matrix has no empty row
        set_clear(cube, 2 * n);
        for (sm_element *p = row->first; p != nullptr; p = p->right)
            set_insert(
                cube,
                bit[std::lower_bound(columns.begin(), columns.end(), p->col) - columns.begin()]);
        // The bits gathered are those to remove from a full cube. A positive literal clears the
        // low bit of its pair and leaves 2, a complemented one leaves 1, and a fanin not in the
        // row keeps 3. This is the coding that literal_at reads.
        sf_add_set(F, set_diff(cube, full, cube));
    }
    set_free(cube);
    set_free(full);
    node_t *node = node_alloc();
    // The fanin list is duplicated because the vector ends with this function.
    node_replace_internal(node, node_array_dup(fanins.data(), n), n, F);
    return node;
}

node_t *ex_sm_to_node(sm_matrix *matrix) {
    std::vector<sm_row *> rows;
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next)
        rows.push_back(row);
    return ex_rows_to_node(rows);
}

namespace {

// The node numbers of the rectangle's cells, with their cube numbers when
// cubes is given. An integer-keyed table decides the order of the result,
// so that it never depends on addresses.
array_t *rect_functions(sm_matrix *matrix, rect_t *rect, array_t **cubes) {
    st_table *seen = st_new_table(st_compare_ints, st_hash_int);
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down)
        for (sm_element *c = rect->cols->first; c != nullptr; c = c->right) {
            // A rectangle must be full: each crossing of its rows and columns needs an element
            // with a cell.
            sm_element *p = sm_find(matrix, r->row, c->col);
            util_assert(p != nullptr && p->user_data != nullptr, kSource);
            value_cell_t *cell = (value_cell_t *)p->user_data;
            sm_row **set;
            // The first cell of a function creates its cube set, and later cells add to it. A cube
            // met in several columns is inserted under the same number, so it appears once.
            if (!st_lookup_or_add(seen, cell->zeb_index, &set) && cubes != nullptr)
                *set = sm_row_alloc();
            if (cubes != nullptr)
                sm_row_insert(*set, cell->cube_number);
        }
    array_t *functions = array_alloc(sizeof(int), st_count(seen));
    if (cubes != nullptr)
        *cubes = array_alloc(sizeof(sm_row *), st_count(seen));
    st_generator *gen;
    int function;
    sm_row *set;
    // Both arrays are filled in one walk, so entry i of each belongs to the same function, as
    // ex_divide_functions expects. Cells of node 5 in cubes 2 and 4 and of node 9 in cube 7 give 5
    // with {2, 4} and 9 with {7}.
    st_foreach_item(seen, gen, &function, &set) {
        array_insert_last(int, functions, function);
        if (cubes != nullptr)
            array_insert_last(sm_row *, *cubes, set);
    }
    st_release_table(seen);
    return functions;
}

} // namespace

array_t *ex_rect_functions(sm_matrix *matrix, rect_t *rect) {
    return rect_functions(matrix, rect, nullptr);
}

// The caller takes over both arrays and the cube rows inside the second one; nothing here frees
// them.
array_t *ex_rect_functions_and_cubes(sm_matrix *matrix, rect_t *rect, array_t **cubes) {
    return rect_functions(matrix, rect, cubes);
}
