// The level table of a network.
#include "restructure/simplify.h"

st_table *simp_node_levels(network_t *network) {
    st_table *levels = st_new_table(st_compare_pointers, st_hash_pointer);
    // Fanins come before their readers in this order, so their levels are already in the table.
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type == PRIMARY_INPUT)
            continue;
        int level = 0;
        for (int j = 0; j < node->nin; j++) {
            // Reset for each fanin: a primary input has no entry and must count as 0. Fanins at
            // levels 0 and 2 give level 3.
            int l = 0;
            st_lookup_int(levels, node->fanin[j], &l);
            if (l > level)
                level = l;
        }
        st_insert(levels, node, level + 1);
    }
    array_free(order);
    return levels;
}
