// A test-only buffering for top_down, installed through its hook: it
// records what top_down hands over and buffers in one simple way (three or
// more sinks on a driver: all but the first move behind one buffer), so that
// the read-back sees buffers under the root and under the inverter.
#pragma once

#include "mapping/delay.h"
#include "mapping/fanout/top_down.h"

#include <string>
#include <vector>

namespace tds {

// The buffer record of one node as top_down left it, with the gate it was
// bound to (the library is gone when the log is read).
struct record {
    delay_time_t req = {DELAY_NOT_SET, DELAY_NOT_SET};
    delay_time_t drive = {DELAY_NOT_SET, DELAY_NOT_SET};
    int phase = 0;
    std::string gate; // empty: none
    int gate_inputs = 0;
    delay_pin_t pin{}; // the gate's first input pin
};

// One call of the recursive buffering.
struct call {
    bool root_is_pi = false;
    delay_time_t root_pi_drive = {DELAY_NOT_SET, DELAY_NOT_SET};
    int root_fanins = 0;
    bool has_inverter = false;
    bool same_root = false; // root and node fields agree
    int num_pos = 0, num_neg = 0;
    double max_ip_load = 0.0;
    std::vector<buf_fanout_t> sinks; // fanout pointers dangle after the call
    record root, inverter;
    int buffers_added = 0;
};

struct init {
    int mode, debug;
};

struct log_t {
    std::vector<init> inits;
    std::vector<call> calls;
    double wire_load = 0.0;
};

// Installs the stand-in with an empty log; uninstall restores no buffering.
void install();
void uninstall();
log_t &journal();

// The required pair at a pin, as the buffering package computes it.
delay_time_t required_through(int phase, delay_time_t block, delay_time_t drive, double load,
                              delay_time_t req);

// Installed for the lifetime of a scope.
struct scoped {
    scoped() { install(); }
    ~scoped() { uninstall(); }
};

} // namespace tds
