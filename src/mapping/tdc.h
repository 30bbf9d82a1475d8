// The tdc delay model: a node's delay estimated as if it were decomposed
// into blocks by the arrival times of its fanins, early ones combined first,
// each block costing a delay logarithmic in its inputs; and the network of
// that decomposition built from the node's BDD.
#pragma once

#include "bdd/bdd.h"
#include "network/network.h"

struct tdc_input_t {
    tdc_input_t *prev;
    tdc_input_t *next; // the list runs from the earliest arrival
    node_t *fanin;
    int index; // fanin position
    int var;   // BDD variable: 0 for the latest input
};

struct tdc_block_t {
    tdc_block_t *prev;
    tdc_block_t *next;
    double path_delay; // this block's delay and the delays of all after it
    double delay;
    double ready;
    int connections; // signals passed from this block to the next
    int num_inputs;
    int high; // the block's variables lie from low to high; the first input
    int low;  // has the high one
    int width;
    tdc_input_t *last_input; // the others are reached backwards
};

struct tdc_info_t {
    int mode; // 2: width term on the first block and fanout term on the pins;
              // 1: fanout term only
    tdc_block_t *blocks;
    tdc_input_t *inputs;
    bdd_manager *manager;
    bdd_t *function;
    st_table *vars; // fanin -> BDD variable
};

// The node's pin records under the model (pin-record model 5) from its
// fanins' stored arrivals.
void tdc_pin_records(node_t *node, int mode);
// A new network implementing the driver of the network's first output as
// its decomposition after a trace under the model; a copy of the network
// when that driver is a primary input or has no fanins.
network_t *tdc_build_network(network_t *network);
// The three parameters from the first line of the file holding three
// numbers, the defaults without a file name or such a line.
void tdc_read_parameters(const char *file_name);
