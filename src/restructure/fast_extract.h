// Fast extraction: the cube-literal matrix of the nodes to restructure, one
// record per pair of cubes of a node, one per distinct double-cube divisor
// with every pair that holds it (or its complement), the keyed tables that
// find a divisor again, the max-heap of the single-cube search, and the loop
// that extracts the best divisor until none saves literals. Every count and
// column is an int: column 2k+1 of a large index and the weight of a widely
// shared divisor need more than 16 bits.
#pragma once

#include "foundation/list.h"
#include "foundation/sparse.h"
#include "network/network.h"
#include "restructure/extract.h"

#include <map>
#include <vector>

struct ddivisor_t;

// One per matrix row (its user word).
struct fx_cube_info_t {
    lsList pairs;         // of ddiv_pair_t
    lsHandle node_handle; // place in the node's row list, or none
    int node;             // owning node's index, -1 at allocation
};

// Two cubes of one node.
struct ddiv_pair_t {
    sm_row *cube1, *cube2;     // matrix rows, the shorter first
    lsHandle handle1, handle2; // places in the pairs lists of the two cubes
    lsHandle divisor_handle;   // place in the divisor's pair list
    ddivisor_t *divisor;
    int node;
    int phase;       // 1 when the pair holds the complement (types 1 and 2)
    int base_length; // literals common to the two cubes
    long long order; // when it joined its divisor's pair list: the list's order
};
// The next order of a pair joining a divisor's pair list.
long long fx_next_pair_order();

// A double-cube divisor.
struct ddivisor_t {
    sm_row *cube1, *cube2; // owned sets of literal columns, the shorter first
    lsHandle list_handle;  // place in the table's divisor list
    lsHandle bucket_handle;
    lsList pairs; // owned list of ddiv_pair_t
    int weight;   // valid when status is 0
    int type;     // 0..3 as classified, 4 any other
    int status;   // 1 new, 2 changed, 0 weight current
    int mark;     // state during an update after a single-cube extraction
    // Bookkeeping of the incremental selection: creation order in the
    // divisor list (-1 outside it), whether the value may have changed, and
    // the value it is ranked by.
    long long seq;
    int dirty;
    int ranked;
    int ranked_value;
};

struct fx_bucket_tables; // the keyed tables, private to the table code

struct ddivisor_table_t {
    lsList divisors;  // every live divisor in creation order
    sm_row *node_row; // nodes with two or more cubes; user word: their row list
    fx_bucket_tables *buckets;
};

// A single-cube divisor candidate of two literal columns.
struct cube_pair_t {
    int col1, col2;
    int count; // cubes holding both when last counted
};

struct fx_heap_entry_t {
    int key;
    void *payload;
};

// Max-heap in 1-based slots; slot 0 holds a sentinel keyed 2^30.
struct fx_heap_t {
    int top;
    int capacity;
    fx_heap_entry_t **items;
};

struct fx_options_t {
    int fast_mode;
    int bound_mode;
    int first_limit;
    int second_limit;
    int bound;
    int threshold;
};
extern fx_options_t fx_options;
// fast_mode 0, bound_mode 0, limits 5 and 5, bound 50000, threshold 1.
void fx_options_reset();

// Set by the alarm of a package above this one; generation then stops at
// the first pair kept. Nothing here sets it.
void fx_set_timeout_flag(int value);
int fx_timeout_flag();

ddivisor_table_t *ddivisor_table_alloc();
void ddivisor_table_free(ddivisor_table_t *table);
fx_cube_info_t *fx_cube_info_alloc();
void fx_cube_info_free(fx_cube_info_t *info);
// Frees the cube record of every row of the matrix.
void fx_free_cube_infos(sm_matrix *matrix);

void fx_node_to_rows(node_t *node, sm_matrix *matrix);
node_t *fx_rows_to_node(sm_matrix *matrix);
// The node's list of rows in the table, created empty when missing.
lsList fx_node_rows(ddivisor_table_t *table, int node);
ddiv_pair_t *fx_gen_node_divisors(sm_matrix *matrix, int node, int first_row,
                                  ddivisor_table_t *table);

ddivisor_t *ddivisor_alloc();
void ddivisor_free(ddivisor_t *divisor);
ddiv_pair_t *ddiv_pair_alloc();
void ddiv_pair_free(ddiv_pair_t *pair);
// A new divisor from rows a and b (a the shorter); sets the pair's cubes and
// base length.
ddivisor_t *ddivisor_from_cubes(sm_row *a, sm_row *b, ddiv_pair_t *pair);
int ddivisor_classify(ddivisor_t *divisor);
int ddivisor_match(ddivisor_t *divisor, ddivisor_t *other, int *phase);
// The divisor's bucket, created empty when missing: a non-empty bucket is
// returned (the divisor not entered); an empty one receives the divisor and
// none is returned.
lsList fx_find_bucket(ddivisor_table_t *table, ddivisor_t *divisor);
ddivisor_t *ddivisor_find_or_add(ddivisor_t *divisor, ddivisor_table_t *table, ddiv_pair_t *pair);
// The literal saving without the complement count.
int ddivisor_base_weight(ddivisor_t *divisor);
// Before a divisor is valued: one left without pairs is freed (false), a
// changed one gets its base weight again.
bool fx_refresh_ddivisor(ddivisor_t *divisor);
int ddivisor_weight(sm_matrix *matrix, ddivisor_t *divisor);
int fx_complement_count(sm_matrix *matrix, ddivisor_t *divisor);
rect_t *fx_complement_sdivisor(sm_matrix *matrix, ddivisor_t *divisor);
// Rows holding both columns (0 when one is missing); columns two rows share.
int fx_column_rows_in_common(sm_matrix *matrix, int a, int b);
int fx_rows_in_common(sm_row *a, sm_row *b);
// The incremental selection of fast_extract: only divisors whose pairs,
// weight, status or complement columns changed are valued again. Between
// begin and end the table's divisors are tracked; fx_full_scan 1 values
// every divisor at every selection instead (the same choices, slower).
extern int fx_full_scan;
void fx_track_begin(ddivisor_table_t *table);
void fx_track_end();
void fx_track_list(ddivisor_t *divisor);
void fx_touch(ddivisor_t *divisor);
void fx_touch_column(int column);
// The best divisor among the tracked ones, valuing the changed ones.
ddivisor_t *fx_tracked_best(sm_matrix *matrix, int *value);
// Takes the divisor out of its bucket and the divisor list.
void ddivisor_unlink(ddivisor_t *divisor);

fx_heap_t *fx_heap_alloc();
void fx_heap_insert(fx_heap_t *heap, fx_heap_entry_t *entry);
fx_heap_entry_t *fx_heap_extract_max(fx_heap_t *heap);
fx_heap_entry_t *fx_heap_max(fx_heap_t *heap);
void fx_heap_free(fx_heap_t *heap, void (*free_payload)(void *));
fx_heap_entry_t *fx_heap_entry_alloc();
void fx_heap_entry_free(fx_heap_entry_t *entry);
cube_pair_t *cube_pair_alloc();
void cube_pair_free(void *pair);

// ---- The loop ----

struct fx_column_t {
    int column;
    int length; // rows of the column when first seen
};

struct fx_sc_search_t {
    fx_heap_t *heap;
    int last_column;
    // By stored length, each length's records in the order they came; the
    // longest are taken from the end.
    std::map<int, std::vector<fx_column_t>> pending;
    std::vector<fx_column_t> processed; // paired with each other
    // Working space of the pairing: by column, the place in processed
    // (-1 none), and rows in common with the column being paired.
    std::vector<long long> ordinal;
    long long next_ordinal;
    std::vector<int> count;
    std::vector<int> touched;
};

fx_sc_search_t *fx_sc_search_alloc();
void fx_sc_search_free(fx_sc_search_t *state);

// What one run of the loop did.
struct fx_stats_t {
    int double_cube;
    int single_cube;
};
extern fx_stats_t fx_stats;

void fast_extract(sm_matrix *matrix, ddivisor_table_t *table);
ddivisor_t *fx_best_ddivisor(sm_matrix *matrix, lsList divisors, int *value);
cube_pair_t *fx_best_sdivisor(sm_matrix *matrix, fx_sc_search_t *state, int value);
array_t *dd_reexpress(sm_matrix *matrix, ddivisor_t *divisor, int *index);
void sd_reexpress(sm_matrix *matrix, rect_t *rect, int use_existing, int index, int *column);
int fx_divide_nodes(array_t *nodes, node_t *divisor, int use_complement);
void fx_update_after_dd(sm_matrix *matrix, ddivisor_t *divisor, int index, array_t *rows,
                        ddivisor_table_t *table);
void fx_update_after_sd(sm_matrix *matrix, rect_t *rect, ddivisor_table_t *table, int column);
// Drops a divisor no node accepted, with its pairs.
void fx_drop_ddivisor(ddivisor_t *divisor);

// ---- Two-cube divisors of one node ----

// fn may store the address of the chosen divisor's list_handle in *chosen;
// 0 stops the enumeration and cancels the choice.
typedef int (*two_cube_fn_t)(ddivisor_t *divisor, node_t *divisor_node, lsHandle **chosen,
                             void *state);
node_t *two_cube_divisor_gen(node_t *node, two_cube_fn_t fn, void *state);
ddivisor_table_t *two_cube_divisor_table(sm_matrix *matrix, int node);
node_t *two_cube_divisor_node(ddivisor_t *divisor);
