// The generalized bypass: a late signal skips a chain of gates through a
// multiplexer that passes it whenever the chain is sensitized. Node timing
// records, the search for bypasses, taking one, and the driver loop.
#pragma once

#include "foundation/st.h"
#include "network/network.h"
#include "network/node_algebra.h"

#include <vector>

// Timing of one node while bypasses are searched.
struct node_bp_t {
    double *pin_slacks;          // per fanin; NULL for a primary input
    double *pin_weights;         // delay through each pin, the larger edge
    input_phase_t *input_phases; // per fanin
    double slack;                // the smaller of rise and fall
    node_t *path_fanin;          // fanin of the least pin slack
    double off_path_slack;       // second least pin slack less the least
    char mark;                   // 1 once on a kept bypass
};

struct bypass_t {
    node_t *first;       // the node whose signal is forwarded
    node_t *last;        // the path's last node
    double weight;       // delay the bypass removes
    int bucket;          // weight in the cutset mode
    node_t *shared_node; // a path node of several fanouts, or NULL
    lsList nodes;        // the path after first, up to last
    int inverting;       // 1 when the path inverts
    double budget;       // most the path may remove
    // Ids of first and of the path's nodes (ids are never reused): an earlier
    // bypass of the batch may have swept some of them away.
    std::vector<node_serial_t> *ids;
};

void gbx_init_node_table(network_t *network, int model);
void gbx_free_node_table(network_t *network);
// The node's record; a node without one is a failed assertion.
node_bp_t *gbx_node_record(node_t *node);
double gbx_pin_slack(node_t *node, node_t *fanin);
double gbx_pin_weight(node_t *node, node_t *fanin);
input_phase_t gbx_pin_phase(node_t *node, node_t *fanin);
// Variant 1 the chain search, any other the branching search. The bypass
// table stays until gbx_free_bypass_table.
lsList gbx_find_bypasses(network_t *network, double eps, double mux_delay, int model, int variant);
void gbx_free_bypass_table();
bypass_t *gbx_bypass_new(node_t *first, node_t *last, double weight, double budget, int inverting);
bypass_t *gbx_bypass_dup(bypass_t *bypass);
void gbx_bypass_free(bypass_t *bypass);
void gbx_print_bypass(bypass_t *bypass);
void gbx_print_node_record(node_bp_t *record, node_t *node);
lsList gbx_critical_fanouts(node_t *node, double eps);
void gbx_print_critical_paths(network_t *network, double eps);

// 1 when the bypass was built into the network, 0 when some of its nodes
// are gone (nothing changes then).
int gbx_take_bypass(bypass_t *bypass, network_t *network, int model, double mux_delay,
                    double first_mux_delay);
// 1 exactly where every node of the path depends on its predecessor (a
// new node outside any network).
node_t *gbx_select_function(bypass_t *bypass);
node_t *gbx_node_dup_unnamed(node_t *node);
// The node's function decomposed into two-input gates added to the
// network; the node computing it is returned.
node_t *gbx_decompose_into(node_t *node, network_t *network, int model);
node_t *gbx_substitute_fanin(node_t *f, node_t *x, node_t *y);

int gbx_speed_up(network_t **network, double eps, int adapt_eps, double mux_delay, int model,
                 int variant, int debug, int cutset);
int gbx_bypass(network_t **network, int adapt_eps, double eps, int variant, double mux_delay,
               double target, char fixed_target, int model, int cutset);
int gbx_take_all(network_t *network, double eps, double mux_delay, double first_mux_delay,
                 int model, int variant);
int gbx_take_cutset(network_t *network, double eps, double mux_delay, int model, int variant,
                    double first_mux_delay);
