// Nodes of a logic network: the record with its package slots, the node
// daemons through which packages keep those slots up to date, and the fanin
// array / fanout list bookkeeping with its iteration constructs.
#pragma once

#include "foundation/list.h"
#include "foundation/set.h"

#include <cstdint>

struct network_t;
struct node_t;

// Records of packages that hang on a node. The network core only carries the
// pointers; each package owns what it stores (through its daemons).
struct ft_node_t;
struct delay_node_t;
struct map_node_t;
struct bdd_t;
struct atpg_clause_info_t;

// Node ids and the generated-name counters only ever grow, one step per
// allocation or name: a 64-bit count cannot wrap in any run.
typedef std::int64_t node_serial_t;

enum node_type_t { PRIMARY_INPUT = 0, PRIMARY_OUTPUT = 1, INTERNAL = 2, UNASSIGNED = 3 };

enum node_function_t {
    NODE_PI = 0,
    NODE_PO = 1,
    NODE_0 = 2,
    NODE_1 = 3,
    NODE_BUF = 4,
    NODE_INV = 5,
    NODE_AND = 6,
    NODE_OR = 7,
    NODE_COMPLEX = 8,
    NODE_UNDEFINED = 9
};

enum node_daemon_type_t { DAEMON_ALLOC = 0, DAEMON_FREE = 1, DAEMON_INVALID = 2, DAEMON_DUP = 3 };

// One item of a node's fanout list: `fanout` reads the node at input `pin`.
struct fanout_rec_t {
    node_t *fanout;
    int pin;
};

// The packages' records that most nodes never get sit in a record of their
// own, made when the first of them is set: a network of a million plain
// nodes does not carry seven empty words in each. Read them through
// node_slots_of, which gives an all-NULL record for a node without one; set
// them through node_slots, which makes the record.
struct node_slots_t {
    ft_node_t *factored;      // factored form of F, or NULL
    delay_node_t *delay;      // delay package's record
    map_node_t *map;          // mapping package's record (MAP)
    bdd_t *bdd;               // cached BDD, stored and released by the BDD layer
    atpg_clause_info_t *atpg; // test generator's clause record while its SAT record exists
    void *work_slot;          // borrowed by one algorithm at a time for one pass
    void *bin;                // mapper's record (BIN)
};

// F, D and R are covers over the fanins: fanin i owns bits 2i (low) and
// 2i+1 of a cube; 1 is its complemented literal, 2 its positive literal, 3
// means the cube does not depend on it. A node without fanins is a constant:
// no cube for 0, one empty cube for 1.
// The fields the core walks come first, in the record's first two cache
// lines.
struct node_t {
    char *name;       // long name, owned
    char *short_name; // owned
    node_serial_t id; // from a process-wide counter, never reused
    node_type_t type;
    unsigned fanin_changed : 1;
    unsigned fanout_changed : 1;
    unsigned is_dup_free : 1;
    unsigned is_scc_minimal : 1;
    // The head of the fanout list: in the record, next to the name and type
    // that a lookup of the node has just read, so that linking a new fanout
    // finds it at hand. Reached through `fanout`.
    ls_list fanout_head;
    lsList fanout; // of fanout_rec_t *, &fanout_head while the node lives, then NULL
    int nin;
    int work_index; // the test generator's depth-first position while it compiles a network
    node_t **fanin; // owned array (not the nodes)
    lsHandle
        *fanin_fanout;    // per fanin, this node's item in its fanout list; NULL outside a network
    set_family_t *F;      // function (ON-set), owned
    set_family_t *D;      // don't-care cover stored by a package, dropped by invalidation
    set_family_t *R;      // cached complement, dropped by invalidation
    node_t *copy;         // counterpart during a network copy or append
    network_t *network;   // holder, or NULL
    lsHandle net_handle;  // item in the network's `nodes` list
    lsHandle term_handle; // item in the network's `pi` or `po` list, else NULL
    // The records of the simplification and speed-up packages: their
    // allocation daemons give every node one, so they stay in the node.
    void *simplify;
    void *buffer;
    node_slots_t *slots; // the other packages' records, or NULL while all are NULL
};

// The all-NULL record of a node without package records.
extern const node_slots_t node_no_slots;
inline const node_slots_t *node_slots_of(const node_t *node) {
    return node->slots != nullptr ? node->slots : &node_no_slots;
}
// The node's record of package slots, made (all NULL) on first use.
node_slots_t *node_slots(node_t *node);

// Allocation, copy, release and invalidation; each runs the daemons of its
// kind, the most recently registered first.
node_t *node_alloc();
// DAEMON_FREE callbacks find the names, fanin and handle arrays, fanout list,
// covers and factored form already released and NULL, the package slots
// still set. The node must not be in a network any more (network_delete_node
// does both).
void node_free(node_t *node);
node_t *node_dup(node_t *node);
// The same copy without the duplication daemons: the packages' records are
// the fresh ones of the allocation daemons.
node_t *node_dup_no_daemons(node_t *node);
node_t **node_array_dup(node_t **array, int n);
// Drops D, R and the factored form, which describe the old function.
void node_invalidate(node_t *node);

typedef void (*node_daemon_t)(node_t *node);
typedef void (*node_dup_daemon_t)(node_t *old_node, node_t *new_node);
// A one-argument callback registered as DAEMON_DUP receives the new node; a
// two-argument one registered for another kind receives (node, NULL).
void node_register_daemon(int kind, node_daemon_t daemon);
void node_register_daemon(int kind, node_dup_daemon_t daemon);
void node_discard_all_daemons();

network_t *node_network(node_t *node);
node_type_t node_type(node_t *node);

// Ids in creation order: -1, 0 or 1 (never a difference that could wrap).
int node_compare_id(const void *a, const void *b);

void node_work_slot_alloc(node_t *node);
void node_work_slot_free(node_t *node);

// Fanin and fanout bookkeeping.
void fanin_link(node_t *node, int i);
void fanin_unlink(node_t *node, int i);
// The records of fanout lists come from their own store: made by
// fanout_rec_alloc, released by fanout_rec_free (an lsFreeFunc for a whole
// list).
fanout_rec_t *fanout_rec_alloc();
void fanout_rec_free(lsGeneric rec);
// Links pins from the last down to 0: a fanin read at several pins lists the
// higher pin first.
void fanin_link_all(node_t *node);
void fanin_unlink_all(node_t *node);
// A node whose function is set and minimized in several steps (node_replace,
// node_minimum_base, ...) is linked to its fanins once, at the end: detaching
// unlinks it and has the steps treat it as a node outside a network, and
// attaching links its final fanins to the network returned by the detach.
// Since no other edge is linked in between, every fanout list ends as the
// steps would have left it, without the edges of fanins a step drops. Not
// for a primary input of a network.
network_t *fanin_detach(node_t *node);
void fanin_attach(node_t *node, network_t *network);
// Starts loading the ends of the fanout lists of these nodes, which linking
// a new fanout to them writes: worth it where other work comes in between.
void fanin_prefetch_ends(node_t *const *fanin, int n);

int node_num_fanin(node_t *node);
node_t *node_get_fanin(node_t *node, int i);
int node_get_fanin_index(node_t *node, node_t *fanin);
int node_num_fanout(node_t *node);
// Walks the list from its start; loops over all fanouts use foreach_fanout.
node_t *node_get_fanout(node_t *node, int i);
// The pin is relinked at the end of the new fanin's list; F is unchanged, so
// the node is neither invalidated nor marked fanin_changed. The node must be
// in a network.
int node_patch_fanin(node_t *node, node_t *old_fanin, node_t *new_fanin);
int node_patch_fanin_index(node_t *node, int i, node_t *new_fanin);

[[noreturn]] void node_macro_error(int code);

// Cube j of F, and the two-bit value of fanin i in a cube.
set_t node_get_cube(node_t *node, int j);
inline int node_get_literal(set_t cube, int i) {
    if (cube == nullptr)
        node_macro_error(2);
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

lsGenerator foreach_fanout_start(node_t *node);
// The next fanout (its pin through pin when not NULL), or NULL at the end,
// where the generator is finished.
node_t *foreach_fanout_next(lsGenerator gen, int *pin);

namespace node_detail {

// Finishes the loop's generator when the loop is left early.
struct fanout_loop {
    lsGenerator gen;
    ~fanout_loop() {
        if (gen != nullptr)
            lsFinish(gen);
    }
};

inline node_t *fanout_loop_next(fanout_loop &loop, node_t *node, int *pin) {
    if (node->fanout_changed)
        node_macro_error(5);
    node_t *fanout = foreach_fanout_next(loop.gen, pin);
    if (fanout == nullptr)
        loop.gen = nullptr; // finished by foreach_fanout_next
    return fanout;
}

inline bool fanin_loop_step(node_t *node, int i, node_t **fanin) {
    if (node->fanin_changed)
        node_macro_error(4);
    if (i >= node->nin || node->fanin[i] == nullptr)
        return false;
    *fanin = node->fanin[i];
    return true;
}

} // namespace node_detail

// for each fanin p of node at index i; replacing the node's fanin array
// during the loop stops the program.
#define foreach_fanin(node, i, p)                                                                  \
    for ((node)->fanin_changed = 0, (i) = 0; node_detail::fanin_loop_step((node), (i), &(p)); (i)++)

// for each fanout p of node in list order, with foreach_fanout_pin also the
// pin (an int variable) at which p reads node; gen is an lsGenerator
// variable, released when the loop ends, by break or return as well. A node
// in no network stops the program, and so does a change of its fanouts
// flagged during the loop.
#define foreach_fanout_at(node, gen, p, pinp)                                                      \
    for (node_detail::fanout_loop fanout_loop_{                                                    \
             ((node)->fanout_changed = 0, (gen) = foreach_fanout_start(node))};                    \
         ((p) = node_detail::fanout_loop_next(fanout_loop_, (node), (pinp))) != nullptr;)
#define foreach_fanout(node, gen, p) foreach_fanout_at(node, gen, p, (int *)nullptr)
#define foreach_fanout_pin(node, gen, p, pin) foreach_fanout_at(node, gen, p, &(pin))
