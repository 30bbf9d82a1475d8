// The network-level speed-up: the table of local transforms with its
// run-time copy, and the operations that switch, print and look up rows.
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"
#include "mapping/delay.h"
#include "network/network.h"

struct speed_param;
struct nsp_transform_t;
struct buf_param_t;

// Terminals of cut-out networks: an input standing for fanin pin i of a
// node is named fanin#i, an output standing for input pin i of a fanout
// node fanout%i.
inline constexpr char NSP_INPUT_SEPARATOR = '#';
inline constexpr char NSP_OUTPUT_SEPARATOR = '%';

enum { NSP_TECH_INDEP = 0, NSP_MAPPED = 1, NSP_DUAL = 2 };

// Builds a transformed copy of the network (which stays as it is); NULL for
// a NULL network.
typedef network_t *(*nsp_apply_t)(network_t *network, nsp_transform_t *row, speed_param *sp);
// The figure by which a trial of the row is judged.
typedef delay_time_t (*nsp_delay_value_t)(node_t *node, speed_param *sp);

struct nsp_transform_t {
    const char *name;              // as typed to speedup_alg
    nsp_apply_t apply;             // NULL until the transform exists
    nsp_delay_value_t delay_value; // NULL likewise
    int region;                    // carried with the row
    int on;
    int kind; // NSP_TECH_INDEP, NSP_MAPPED or NSP_DUAL
};

// The run-time array (of nsp_transform_t *), built on the first call from
// the static table. With names, exactly the rows named (exact match) are on
// afterwards; n = 0 leaves it as it is.
array_t *nsp_transforms_get(int n, char **names);
void nsp_transforms_print(array_t *transforms);
// Frees the rows and the array and forgets it; *transforms becomes NULL.
void nsp_transforms_free(array_t **transforms);
// Row index of the parameter record's array, NULL outside it.
nsp_transform_t *nsp_transform_get(speed_param *sp, int index);
// Rows on of that kind; -1 for a kind outside 0..2.
int nsp_transforms_count_kind(speed_param *sp, int kind);
int nsp_transforms_count_on(speed_param *sp);

// ---- The network-level speed-up ----

// Speeds the network up in place; negative when it could do nothing.
int nsp_speed_up(network_t *network, speed_param *sp);
// Resizes the gates of a traced mapped network to the smallest that keep
// its worst slack: 1 when any changed.
int nsp_resize_network(network_t *network, int model);

// ---- Trial networks ----

// network_dup whose node copies keep their delay and mapping records but
// run no duplication daemons; NULL for NULL.
network_t *nsp_network_dup(network_t *network);
node_t *nsp_node_copy(node_t *node);
// Under the mapped model the network is replaced by its mapped form (the
// old one freed); when the mapper refuses, it stays and the reason is
// printed.
void nsp_map_if_needed(network_t **network, speed_param *sp);

// ---- Buffering for the transforms ----

// The transforms' buffering record, built with its gate table for the
// first network and model asked after a release, then kept.
buf_param_t *nsp_buffer_param_get(network_t *network, int model);
void nsp_buffer_param_free();

// ---- Names and nodes ----

// The terminal name: name, separator, pin (an owned string).
char *nsp_terminal_name(const char *name, char separator, int pin);
// The node named by the part before the last '#', else the last '%', else
// the whole name; the name is only read.
node_t *nsp_find_node(network_t *network, const char *name);
// The node of that name, or of the name the rename table (old name -> new
// name) leads to from it.
node_t *nsp_find_merged_node(network_t *network, st_table *renames, const char *name);
// base%index: the node named base and the index; a name without '%' is a
// failed assertion.
void nsp_split_output_name(network_t *network, const char *name, node_t **node, int *index);
// Every fanout of the node reads the replacement instead.
void nsp_replace_fanouts(node_t *node, node_t *replacement);
int nsp_node_drives_po(node_t *node);
