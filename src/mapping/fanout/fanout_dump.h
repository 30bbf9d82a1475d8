// fanout_dump: never proposes a tree; writes every fanout problem with at
// least dump_threshold sinks as a small mapped network in BLIF, to
// "<network>.<n>.fanout" in the current directory.
#pragma once

#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_opt.h"

#include <cstdio>

void fanout_dump_init(network_t *network, fanout_alg_t *alg);
void fanout_dump_set_dump_threshold(fanout_alg_t *alg, fanout_prop_t *prop);
int fanout_dump_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost);
// The BLIF writer lives above this library: its owner installs it (the
// wrapped writer, long names, netlist form). Without one no file is made.
typedef int (*fanout_dump_writer_t)(FILE *stream, network_t *network, int short_names, int netlist);
void fanout_dump_set_writer(fanout_dump_writer_t writer);
