// Bottom-up fanout trees: the least critical sinks of one polarity are put
// under a new buffer or inverter, whose input then stands in for them as a
// pseudo-sink, until the source can drive what is left. Every source of the
// signal gets such a tree; the one with the best worst slack wins.
#pragma once

#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_opt.h"

void bottom_up_init(network_t *network, fanout_alg_t *alg);
// Always produces a tree; fills the cost itself.
int bottom_up_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost);
// The first of the sinks a group of m shares would take from the least
// critical end: the shortest run, at least two sinks long when there are
// two, whose load exceeds a 1/m share of the total.
int bottom_up_group_start(fanout_info_t *group, int m);
