// Clocks of a network: a cycle time for the whole network and, per clock,
// the position of its rising and falling edge in percent of the cycle with a
// lower and an upper bound each. Edges that must move together are tied by
// dependency links; tied edges form groups in which every edge lists every
// other. Every timing value and link exists twice, once per clock setting,
// and one of the two settings is current.
//
// Every network has its clock record from network_alloc on; network_dup and
// network_free copy and release it.
#pragma once

#include "foundation/list.h"
#include "network/network.h"

struct zeb_clock_t;

// One edge of a clock: transition 0 rising, 1 falling. Passed by value.
struct clock_edge_t {
    zeb_clock_t *clock;
    int transition;
};

struct zeb_clock_t {
    char *name;         // own copy
    lsHandle handle;    // item in its network's clock_defn
    network_t *network; // NULL until added to one
    // [transition][setting]: the clock_edge_t * (own `edges` of the clocks)
    // tied to this clock's edge
    lsList dependency[2][2];
    clock_edge_t edges[2]; // {this clock, 0} and {this clock, 1}
    // [transition][setting][position, minimum, maximum]; -1.0 when unset
    double value[2][2][3];
};

struct network_clock_t {
    int current_setting;  // 0 or 1
    double cycle_time[2]; // per setting; -1.0 when unset
    lsList clock_defn;    // of zeb_clock_t *, in the order added; owned
};

// Of a fixed type, so that any int the caller passes is a value of it and the
// setters' check for bad values is well defined.
enum clock_param_t : int {
    CLOCK_EDGE_POSITION = 0, // percent of the cycle
    CLOCK_EDGE_TIME = 1,     // cycle time * position / 100; read only
    CLOCK_EDGE_MIN = 2,
    CLOCK_EDGE_MAX = 3
};

// Gives the network an empty record: no clocks, no cycle times, setting 0.
void network_clock_alloc(network_t *network);
// Deletes every clock and the record, and clears the network's field.
void network_clock_free(network_t *network);
// Gives new_network the clocks of old_network (appended to its own), their
// timing, links and both cycle times; both networks end in the setting
// current in old_network.
void network_clock_dup(network_t *old_network, network_t *new_network);

zeb_clock_t *clock_create(const char *name);
// Releases a clock that is in no network.
void clock_free(zeb_clock_t *clock);
// 0 when the network has a clock of that name already.
int clock_add_to_network(network_t *network, zeb_clock_t *clock);
// Unties the clock from every other clock of the network in both settings
// and frees it; 0 with a message in the error buffer when the clock is not
// the network's.
int clock_delete_from_network(network_t *network, zeb_clock_t *clock);
zeb_clock_t *clock_get_by_name(network_t *network, const char *name);
char *clock_name(zeb_clock_t *clock);
int clock_num(network_t *network);

// A setting other than 0 or 1 ends the program.
void clock_set_current_setting(network_t *network, int setting);
int clock_get_current_setting(network_t *network);
void clock_set_cycletime(network_t *network, double cycle_time);
double clock_get_cycletime(network_t *network);

// In the current setting. Setting a position moves every edge tied to this
// one; bounds are the edge's own. 0 with a message in the error buffer for a
// clock in no network.
int clock_set_parameter(zeb_clock_t *clock, int transition, clock_param_t kind, double value);
double clock_get_parameter(zeb_clock_t *clock, int transition, clock_param_t kind);

// Ties two edges of one network's clocks in the current setting and closes
// their groups into one; 0 (nothing done) when the clocks are of different
// networks or none, or when the positions differ.
int clock_add_dependency(clock_edge_t a, clock_edge_t b);
// Unties only the direct link; the rest of the group stays tied.
void clock_remove_dependency(clock_edge_t a, clock_edge_t b);
// A list generator over the clock_edge_t * tied to the edge in the current
// setting; the caller finishes it with lsFinish.
lsGenerator clock_gen_dependency(zeb_clock_t *clock, int transition);
int clock_num_dependent(zeb_clock_t *clock, int transition);
