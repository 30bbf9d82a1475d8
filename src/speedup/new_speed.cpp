// One level of the network-level speed-up: how a chosen node set is
// prepared before its regions are cut out.
#include "speedup/new_speed.h"

#include "shell/shell.h"
#include "speedup/speedup.h"

void nsp_add_area_nodes(speed_param *sp, array_t *selection, st_table *wght_table, st_table **out) {
    st_table *set = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int i = 0; i < array_n(selection); i++)
        st_insert(set, array_fetch(node_t *, selection, i), 0);
    *out = set;
    if (sp->model == DELAY_MODEL_MAPPED)
        return;
    int added = 0;
    st_generator *gen;
    node_t *node;
    new_wght_t *w;
    st_foreach_item(wght_table, gen, &node, &w) {
        if (st_is_member(set, node) || w->best == -1)
            continue;
        if (nsp_best_gain(w) > SPEED_EPSILON && nsp_best_area(w) < 0) {
            array_insert_last(node_t *, selection, node);
            st_insert(set, node, 0);
            added++;
        }
    }
    if (added > 0)
        std::fprintf(zebout, "INFO: Added %d nodes for area saving\n", added);
}

void nsp_order_selection(speed_param *sp, st_table *wght_table, array_t **selection) {
    array_t *pruned = speed_prune_cutset(*selection, sp, wght_table);
    array_t *ordered = speed_order_nodes(pruned, sp, wght_table);
    array_free(*selection);
    array_free(pruned);
    *selection = ordered;
}
