// The registry of fanout algorithms: their records, properties and the
// selection the commands and the option scanner share.
#pragma once

#include "foundation/array.h"
#include "network/network.h"

struct fanout_alg_t;
struct fanout_info_t;
struct fanout_cost_t;

struct fanout_prop_t {
    const char *name; // shared with the static table
    int value;
    void (*setter)(fanout_alg_t *alg, fanout_prop_t *prop);
};

// Gives nonzero when it produced a tree for the two sink groups (one per
// polarity); the cost is preset by the driver.
// The groups are an array of two (POLAR_X, POLAR_Y); the tree is an empty
// fanout tree to append to.
typedef int (*fanout_optimize_t)(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost);

// Rows of the two static tables the array is built from. A row with id 0
// ends each table; the property rows of one algorithm stand together, in
// the order of the algorithm table.
struct fanout_alg_entry_t {
    int id;
    const char *name;
    void (*init)(network_t *network, fanout_alg_t *alg);
    int on; // on by default
};

struct fanout_prop_entry_t {
    int alg_id;
    const char *name;
    int value; // the default
    void (*setter)(fanout_alg_t *alg, fanout_prop_t *prop);
};

struct fanout_alg_t {
    const char *name; // shared with the static table
    int on;
    int peephole;
    int min_size;
    array_t *properties; // of fanout_prop_t, in table order
    void (*init)(network_t *network, fanout_alg_t *alg);
    fanout_optimize_t optimize; // empty until init has run
};

// The shell's array of the eight algorithms (built on first call). With
// names, only noalg and the named ones are switched on.
array_t *fanout_alg_array_get(int count, char **names);
// Words: an algorithm name, optionally a property name and one value. The
// index is the algorithm's position, or -1 when the words are rejected; a
// value is only stored, for the next initialization to apply.
void fanout_alg_set_property(array_t *algs, int count, char **words, int *index);
// On the shell's output stream.
void fanout_alg_print_in_use(array_t *algs);
void fanout_alg_print_properties(array_t *algs, int index);
// Once per optimization run: every algorithm that is on gets its properties
// through their setters, then its init. Slots not filled yet are passed over.
void fanout_alg_init_all(network_t *network);
void fanout_set_min_size(fanout_alg_t *alg, fanout_prop_t *prop);
void fanout_set_peephole(fanout_alg_t *alg, fanout_prop_t *prop);
// Frees the array with its property arrays (the package's end).
void fanout_alg_array_free();
