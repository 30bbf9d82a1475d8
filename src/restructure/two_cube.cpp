// Every double-cube divisor of one node, offered one by one to a callback
// that may choose one.
#include "restructure/fast_extract.h"

#include "foundation/util.h"
#include "network/node_algebra.h"

ddivisor_table_t *two_cube_divisor_table(sm_matrix *matrix, int node) {
    ddivisor_table_t *table = ddivisor_table_alloc();
    fx_gen_node_divisors(matrix, node, 0, table);
    // Weights are filled in by a second pass, after all divisors of the node have been generated.
    for (ls_item *item = table->divisors->first; item != nullptr; item = item->next) {
        ddivisor_t *d = (ddivisor_t *)item->data;
        d->weight = ddivisor_weight(matrix, d);
    }
    return table;
}

// Writes the two cubes as rows 0 and 1 of a scratch matrix and converts that to a new node, which
// the caller owns.
node_t *two_cube_divisor_node(ddivisor_t *divisor) {
    sm_matrix *m = sm_alloc();
    for (sm_element *p = divisor->cube1->first; p != nullptr; p = p->right)
        sm_insert(m, 0, p->col);
    for (sm_element *p = divisor->cube2->first; p != nullptr; p = p->right)
        sm_insert(m, 1, p->col);
    node_t *node = fx_rows_to_node(m);
    sm_free(m);
    return node;
}

node_t *two_cube_divisor_gen(node_t *node, two_cube_fn_t fn, void *state) {
    int k = ex_setup_node_index(node);
    node_function_t f = node_function(node);
    // Any other function yields null, but the index set up above must still be released.
    if (f != NODE_AND && f != NODE_OR && f != NODE_COMPLEX) {
        ex_free_node_index(0);
        return nullptr;
    }
    sm_matrix *m = sm_alloc();
    fx_node_to_rows(node, m);
    ddivisor_table_t *table = two_cube_divisor_table(m, k);
    lsHandle *chosen = nullptr;
    for (ls_item *item = table->divisors->first; item != nullptr; item = item->next) {
        ddivisor_t *d = (ddivisor_t *)item->data;
        node_t *dnode = two_cube_divisor_node(d);
        // The callback's node is freed right after the call, so it must not be kept. The choice
        // carries over between calls, so a later one can replace it.
        int go_on = fn(d, dnode, &chosen, state);
        node_free(dnode);
        // A zero return cancels even an earlier choice, so the result is null.
        if (go_on == 0) {
            chosen = nullptr;
            break;
        }
    }
    node_t *result = nullptr;
    // Built before the table is freed, since the chosen handle leads to a divisor in it.
    if (chosen != nullptr)
        result = two_cube_divisor_node((ddivisor_t *)lsHandleData(*chosen));
    ddivisor_table_free(table);
    fx_free_cube_infos(m);
    sm_free(m);
    ex_free_node_index(0);
    return result;
}
