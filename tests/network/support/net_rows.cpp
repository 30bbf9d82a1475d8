/*
 * Turns rows of literal characters into covers, and covers with fanins into nodes. rows_node gets
 * its function from rows_cover and returns a node that belongs to no network, while input and
 * output add their nodes to the given one.
 */
#include "net_rows.h"

#include "foundation/util.h"

namespace nb {

set_family_t *rows_cover(int nin, const std::vector<std::string> &rows) {
    // Every row is checked before anything is allocated, so a refusal leaves nothing to free.
    for (const std::string &row : rows)
        if ((int)row.size() != nin || row.find_first_not_of("?01-") != std::string::npos)
            return nullptr;
    set_family_t *F = sf_new((int)rows.size(), 2 * nin);
    set_t cube = set_new(2 * nin);
    for (const std::string &row : rows) {
        set_clear(cube, 2 * nin);
        for (int i = 0; i < nin; i++) {
            // Bit 2i admits value 0 of fanin i and bit 2i+1 admits value 1. "1-0" sets bits 1, 2,
            // 3 and 4; '?' sets neither bit of its pair.
            if (row[i] == '0' || row[i] == '-')
                set_insert(cube, 2 * i);
            if (row[i] == '1' || row[i] == '-')
                set_insert(cube, 2 * i + 1);
        }
        sf_add_set(F, cube);
    }
    set_free(cube);
    return F;
}

node_t *rows_node(const char *name, const std::vector<node_t *> &fanins,
                  const std::vector<std::string> &rows) {
    int nin = (int)fanins.size();
    set_family_t *F = rows_cover(nin, rows);
    if (F == nullptr)
        return nullptr;
    node_t *node = node_alloc();
    if (name != nullptr)
        node->name = util_strsav(name);
    node->nin = nin;
    node->fanin = nin > 0 ? node_array_dup(const_cast<node_t **>(fanins.data()), nin) : nullptr;
    node->F = F;
    return node;
}

node_t *input(network_t *network, const char *name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_primary_input(network, node);
    return node;
}

node_t *output(network_t *network, node_t *driver, const char *name) {
    if (name == nullptr)
        return network_add_primary_output(network, driver);
    node_t *po = network_add_po_keep_name(network, driver);
    network_change_name(network, po, util_strsav(name));
    return po;
}

} // namespace nb
