// What the port's files share about managers, handles and library nodes.
#pragma once

#include "bdd/bdd.h"
#include "bdd/bdd_lib.h"

#include <cstdint>
#include <vector>

struct bdd_manager {
    bdd_hooks *hooks;
    std::vector<int> vars;        // id -> library variable
    std::vector<int> id_of_level; // rebuilt when the library order changed
    std::vector<int> level_of_id;
    std::uint64_t order_stamp;   // instance order generation of the two maps
    std::vector<bdd_t *> chunks; // handle storage
    int chunk_used;              // entries handed out of the last chunk
    bdd_t *released_head, *released_tail;
    long released_count;
    int reorder_type;
};

namespace bdd_port {

// "BDD library: error: %s\n" on standard error, then status 1.
[[noreturn]] void error(const char *text);

// A new handle on a library result, which it references.
bdd_t *handle(bdd_manager *mgr, int root);
// Both operands of one manager, or the error naming the operation.
void same_manager(const char *operation, bdd_t *f, bdd_t *g);

// The id and the level within its manager of a library variable.
int var_id(int var);
int var_level(bdd_manager *mgr, int var);
// Per level of the manager its variable id.
const std::vector<int> &levels(bdd_manager *mgr);

// The library node of NOT f, referenced by the handle from then on.
int complement_root(bdd_t *f);
// 1 on the all-ones assignment.
bool is_regular(int root);

inline bdd_node *node_identity(int root) {
    return reinterpret_cast<bdd_node *>((std::uintptr_t)(root + 1) << 3);
}
inline int node_root(bdd_node *node) {
    return (int)((reinterpret_cast<std::uintptr_t>(node) >> 3) - 1);
}

} // namespace bdd_port
