// The network-level speed-up: the table of local transforms with its
// run-time copy, and the operations that switch, print and look up rows.
#pragma once

#include "foundation/array.h"
#include "mapping/delay.h"
#include "network/network.h"

struct speed_param;
struct nsp_transform_t;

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
// Resizes the gates of a mapped network to the smallest that keep its worst
// slack: 1 when any changed.
int nsp_resize_network(network_t *network, int model);

// ---- Trial networks ----

// network_dup whose node copies keep their delay and mapping records but
// run no duplication daemons; NULL for NULL.
network_t *nsp_network_dup(network_t *network);
node_t *nsp_node_copy(node_t *node);
