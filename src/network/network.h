// The Boolean network: nodes with primary inputs and outputs, latches, an
// optional don't-care network, and the slots that other packages hang on it.
// Also the node names kept unique per network, and the depth-first walks.
#pragma once

#include "foundation/array.h"
#include "foundation/list.h"
#include "foundation/st.h"
#include "network/latch.h"
#include "network/node.h"

// Records that hang on a network, owned by it: the state transition graph
// and the clocks (stg.h, clock.h) and the records of packages above this
// library, copied and released through those packages' hooks below.
struct graph_t;
typedef graph_t stg_t;
struct network_clock_t;
struct delay_network_t;
struct astg_t;

// The nodes of a network by their long or their short names, each node
// under its own name string. A network of a million nodes holds two of them,
// so a name costs one dense slot, not a chained entry; no order is kept.
struct names_table_t;
names_table_t *names_table_alloc(int short_names, int size);
void names_table_free(names_table_t *table);
node_t *names_table_find(const names_table_t *table, const char *name);
// Enters the node under its own name (of the table's kind) and gives NULL;
// a node already entered under that name is given back, and nothing changes.
node_t *names_table_add(names_table_t *table, node_t *node);
// 0 when no node is entered under the name.
int names_table_remove(names_table_t *table, const char *name);
int names_table_count(const names_table_t *table);
// For a caller that fetches a name's slot before it searches, so that the
// name is hashed once: the hash (names_hash), the start of the load of the
// slot a search for it reads first, and the search with the hash.
std::uint32_t names_hash(const char *name);
void names_table_prefetch_hashed(const names_table_t *table, std::uint32_t sum);
node_t *names_table_find_hashed(const names_table_t *table, const char *name, std::uint32_t sum);
// The hash of the node's long name for its join to a network, which must
// come next: the join does not hash the name again.
void names_expect_hash(const node_t *node, std::uint32_t sum);

struct network_t {
    char *name;                      // owned; NULL: network_name gives "unknown"
    names_table_t *name_table;       // long name -> node
    names_table_t *short_name_table; // short name -> node
    lsList nodes;                    // every node in insertion order; owns them
    lsList pi;                       // primary inputs in the order they became inputs
    lsList po;                       // primary outputs likewise
    network_t *owned_network;        // released and copied with this one
    double area;                     // the model's area attribute
    int area_given;                  // 1 once area was set
    lsList bdd_list;                 // items of network_add_bdd, not released
    network_t *dc_network;           // external don't-care network, owned
    st_table *latch_table;           // latch end -> latch_t; a control -> NULL
    lsList latch;                    // of latch_t *, owned
    stg_t *stg;                      // state transition graph, owned
    network_clock_t *clock;          // clock record
    delay_network_t *default_delay;  // delay package's defaults, owned
    astg_t *astg;                    // ASTG package's record, owned
};

network_t *network_alloc();
void network_free(network_t *network);
// After the copy every source node's `copy` points to its counterpart.
network_t *network_dup(network_t *network);
// The same with another copy of each node (network_dup uses node_dup); the
// copy keeps the old fanin array, which the network then re-points. The
// don't-care and owned networks are copied with network_dup.
typedef node_t *(*node_copy_t)(node_t *node);
network_t *network_dup_with(network_t *network, node_copy_t copy_node);
void network_dup_latches(network_t *old_network, network_t *new_network);

void network_add_node(network_t *network, node_t *node);
void network_add_primary_input(network_t *network, node_t *node);
node_t *network_add_primary_output(network_t *network, node_t *driver);
// The node's own fanout list goes with it: nodes that still read it are the
// caller's to patch first (or to relink all fanouts afterwards).
void network_delete_node(network_t *network, node_t *node);
// Deletes the node last returned by a generator over `nodes`.
void network_delete_node_gen(network_t *network, lsGenerator gen);
node_t *network_find_node(network_t *network, const char *name);
void network_change_node_type(network_t *network, node_t *node, node_type_t type);

int network_num_pi(network_t *network);
int network_num_po(network_t *network);
int network_num_internal(network_t *network);
// The i-th entry by a walk from the front: loops take a list generator.
node_t *network_get_pi(network_t *network, int i);
node_t *network_get_po(network_t *network, int i);

char *network_name(network_t *network);
void network_set_name(network_t *network, const char *name);

lsList network_bdd_list(network_t *network);
lsHandle network_add_bdd(network_t *network, void *item);

network_t *network_dc_network(network_t *network);
// Care output -> the don't-care output of the same name, don't-care input ->
// the care input of the same name; NULL without a don't-care network. The
// caller releases the table.
st_table *network_dc_table(network_t *network);
// The don't-care function of one care output as a new node over the care
// network's inputs (the constant 0 without an entry in the table).
node_t *network_dc_po_function(node_t *po, st_table *table);
// A copy in which every primary output computes care OR don't-care; the copy
// keeps its don't-care network.
network_t *network_dup_dc_folded(network_t *network);

// Node names. Generated long names are "[n]", generated short names a .. z,
// a0 .. z0, a1 ...; both counters are process-wide.
void node_assign_name(node_t *node);
void node_assign_short_name(node_t *node);
int name_is_generated(const char *name, node_serial_t *number);
char *node_long_name(node_t *node);
// The printable name, built in one buffer that every call overwrites: a
// caller that needs two at once copies the first.
char *node_name(node_t *node);
// The short-name switch: when set, commands look nodes up by their short
// names. Off unless a package turns it on.
extern int node_short_names;
// The node takes over the string.
void network_change_name(network_t *network, node_t *node, char *name);
void change_short_name(network_t *network, node_t *node, char *short_name);
void network_swap_names(network_t *network, node_t *a, node_t *b);
void network_rehash_names(network_t *network, int long_names, int short_names);
void network_reset_long_names(network_t *network);
void network_reset_short_names(network_t *network);

// Depth-first orders; the caller frees the arrays. A cycle stops the program.
array_t *network_dfs(network_t *network);
array_t *network_dfs_controls_first(network_t *network);
array_t *network_dfs_from_input(network_t *network);
// Up to depth levels, the node excluded. A node is walked only once, to the
// depth with which it is first reached: a node first met by a long path and
// later by a shorter one is not walked further.
array_t *network_tfi(node_t *node, int depth);
array_t *network_tfo(node_t *node, int depth);
// 0 with the nodes of the cycle in the error buffer (not started here).
int network_is_acyclic(network_t *network);

// Services of packages above this library that network copy and release
// need. A package installs its hooks when it first attaches data to a
// network; until then no network carries such data and nothing is called.
// So this library never names an upper package.
typedef void (*network_release_hook_t)(network_t *network);
typedef void (*network_copy_hook_t)(network_t *new_network, network_t *old_network);
void network_set_delay_hooks(network_release_hook_t release, network_copy_hook_t copy);
void network_set_map_hook(void (*map_network_dup)(network_t *new_network));
void network_set_astg_hooks(astg_t *(*dup)(astg_t *astg), void (*release)(astg_t *astg));
// A copy of an ASTG through the installed hook, for packages that build a
// network of their own beside network_dup; NULL before the hook exists, when
// no network can carry one.
astg_t *network_dup_astg(astg_t *astg);
