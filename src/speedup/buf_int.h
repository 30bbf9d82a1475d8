// What the buffering files share and nobody else needs.
#pragma once

#include "speedup/buffer.h"
#include "speedup/speedup.h"

namespace buf_detail {

#define BUF(node) (buf_node_record(node))

// Every improvement counts only beyond SPEED_EPSILON; minimum searches start
// at SPEED_HUGE.
inline bool exceeds(delay_time_t a, delay_time_t b) {
    return a.rise - b.rise > SPEED_EPSILON && a.fall - b.fall > SPEED_EPSILON;
}

inline delay_time_t huge_pair() {
    return {SPEED_HUGE, SPEED_HUGE};
}

// The required pair at the input of a cell of that phase, block and drive
// driving the load, for an output required at req.
delay_time_t through(int phase, delay_time_t block, delay_time_t drive, double load,
                     delay_time_t req);
inline delay_time_t through_entry(const buf_gate_t *e, double load, delay_time_t req) {
    return through(e->phase, e->block, e->drive, load, req);
}
inline delay_time_t through_pin(const delay_pin_t &p, double load, delay_time_t req) {
    return through(p.phase, p.block, p.drive, load, req);
}

// The node's critical pin: cfi once set; before that the critical fanin
// (pin 0 for a node without fanins).
int crit_pin(node_t *node, int model);

// The required pair at the output of the node's driver: the record's
// required time less what the node's input load costs that driver.
delay_time_t driver_required(node_t *node, buf_param_t *bp);

// Pin record of input pin i of the gate as the delay package reads it for
// a node bound to the gate.
delay_pin_t *gate_pin(lib_gate_t *gate, int i);

// The x-th table entry of the entry's phase, in table order, or NULL.
buf_gate_t *version_entry(buf_param_t *bp, buf_gate_t *entry, int x);

// The timing of a driving cell.
struct cell_t {
    delay_time_t block;
    delay_time_t drive;
    int phase;
    double max_load;
};

// Gives the node version x of its cell and returns the cell: a primary
// input keeps no gate (block and drive 0, non-inverting); a node with a
// gate takes the x-th gate of its class (when replace is set, else keeps
// its gate); a node in state 1 the x-th entry of its phase, turned into
// gates. *changed tells whether the implementation differs from before.
cell_t give_version(network_t *network, buf_param_t *bp, node_t *node, int x, bool replace,
                    const char *source, bool *changed);

// Moves the sink from one driver to another; the report quotes the text.
void move_sink(buf_fanout_t *sink, node_t *from, node_t *to, const char *text, const char *source);

// Sum of the loads and componentwise minimum required pair of sinks
// [from, to).
double sink_load(const buf_fanout_t *sinks, int from, int to);
delay_time_t sink_min_req(const buf_fanout_t *sinks, int from, int to);

// The node's own record set as a freshly built cell: state, entry, cfi 0.
void set_table_entry(node_t *node, buf_gate_t *entry);

// True for the record of the top_down entry points: their scratch networks
// are never traced, so the records and sink entries that top_down fills are
// all the timing there is.
bool buf_reads_records(const buf_param_t *bp);

} // namespace buf_detail
