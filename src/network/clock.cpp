// Clocks of a network with their edges, timing and dependency links.
#include "network/clock.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Keeps a network's clocks on one list and stores, for each of two settings, the cycle time, the
// edge parameters and the ties between clock edges. A tie is a pair of entries, one in each edge's
// list, pointing at the edge records inside the clocks, so a clock has to be untied from the
// others before it is freed. Parameter calls and tie changes act on the network's current setting,
// while copying covers both settings directly. Tied edges share a position: adding a tie joins
// whole groups, and moving one edge moves those tied to it.
constexpr const char *kSource = "clock";

int setting_of(const zeb_clock_t *clock) {
    return clock->network->clock->current_setting;
}

// Edges are passed around by value, but the lists hold addresses and compare them, so a copy must
// first be mapped back to the record inside its clock.
clock_edge_t *edge_record(clock_edge_t edge) {
    return &edge.clock->edges[edge.transition];
}

lsList links_of(clock_edge_t *edge, int setting) {
    return edge->clock->dependency[edge->transition][setting];
}

// Searching a's list alone is enough, because each tie is entered on both sides.
bool tied(clock_edge_t *a, clock_edge_t *b, int setting) {
    for (ls_item *item = links_of(a, setting)->first; item != nullptr; item = item->next)
        if (item->data == b)
            return true;
    return false;
}

// Does not look for an existing tie. Callers test tied() first, since a second entry would survive
// a single unlink_one.
void link(clock_edge_t *a, clock_edge_t *b, int setting) {
    lsNewEnd(links_of(a, setting), b);
    lsNewEnd(links_of(b, setting), a);
}

// Removes the first entry of b from a's list; whether there was one.
bool unlink_one(clock_edge_t *a, clock_edge_t *b, int setting) {
    for (ls_item *item = links_of(a, setting)->first; item != nullptr; item = item->next) {
        if (item->data == b) {
            clock_edge_t *data;
            lsRemoveItem(item, &data);
            return true;
        }
    }
    return false;
}

// The other edges of the list, without `except`, as they stand now.
std::vector<clock_edge_t *> snapshot(clock_edge_t *edge, clock_edge_t *except, int setting) {
    std::vector<clock_edge_t *> out;
    for (ls_item *item = links_of(edge, setting)->first; item != nullptr; item = item->next)
        if (item->data != except)
            out.push_back((clock_edge_t *)item->data);
    return out;
}

// Returns a reference, so callers both read the position and assign through it.
double &position(clock_edge_t *edge, int setting) {
    return edge->clock->value[edge->transition][setting][0];
}

// The setting indexes arrays of two entries, so other values are stopped before they are stored.
void check_setting(int setting) {
    if (setting != 0 && setting != 1)
        util_fail(kSource, "bad setting in clock_set_current_setting");
}

} // namespace

void network_clock_alloc(network_t *network) {
    network_clock_t *record = ALLOC(network_clock_t, 1);
    record->current_setting = 0;
    // -1.0 marks a cycle time that was not set; clock_get_parameter tests for exactly this value.
    record->cycle_time[0] = record->cycle_time[1] = -1.0;
    record->clock_defn = lsNewList();
    network->clock = record;
}

void network_clock_free(network_t *network) {
    network_clock_t *record = network->clock;
    if (record == nullptr)
        return;
    zeb_clock_t *clock;
    // Each deletion takes the head off the list, which is what ends the loop. The record must
    // still hang on the network here, because the deletion reads it.
    while (lsFirstItem(record->clock_defn, &clock) == LS_OK)
        clock_delete_from_network(network, clock);
    lsDestroy(record->clock_defn, nullptr);
    util_release(record);
    network->clock = nullptr;
}

void network_clock_dup(network_t *old_network, network_t *new_network) {
    network_clock_t *from = old_network->clock;
    network_clock_t *to = new_network->clock;
    // Both cycle times go over whether or not there are clocks: a network
    // with a cycle time and no clock keeps it through its copies.
    to->cycle_time[0] = from->cycle_time[0];
    to->cycle_time[1] = from->cycle_time[1];
    std::unordered_map<zeb_clock_t *, zeb_clock_t *> copies;
    for (ls_item *item = from->clock_defn->first; item != nullptr; item = item->next) {
        zeb_clock_t *old_clock = (zeb_clock_t *)item->data;
        zeb_clock_t *clock = clock_create(old_clock->name);
        if (!clock_add_to_network(new_network, clock)) {
            clock_free(clock);
            // A clock of that name is already in the new network: it is reused, and its values are
            // overwritten below.
            clock = clock_get_by_name(new_network, old_clock->name);
        }
        std::memcpy(clock->value, old_clock->value, sizeof clock->value);
        copies[old_clock] = clock;
    }
    // The links are copied one for one, in list order, so that the copy's
    // lists equal the source's also where a removal broke a group up or the
    // positions in a broken group have drifted apart since.
    for (ls_item *item = from->clock_defn->first; item != nullptr; item = item->next) {
        zeb_clock_t *old_clock = (zeb_clock_t *)item->data;
        zeb_clock_t *clock = copies[old_clock];
        for (int t = 0; t < 2; t++) {
            for (int s = 0; s < 2; s++) {
                lsList list = old_clock->dependency[t][s];
                for (ls_item *dep = list->first; dep != nullptr; dep = dep->next) {
                    clock_edge_t *old_edge = (clock_edge_t *)dep->data;
                    zeb_clock_t *namesake = copies[old_edge->clock];
                    // Appends one direction only. The opposite entry is copied when the other
                    // clock's own lists are visited, so link() would enter each tie twice.
                    lsNewEnd(clock->dependency[t][s], &namesake->edges[old_edge->transition]);
                }
            }
        }
    }
    to->current_setting = from->current_setting;
}

zeb_clock_t *clock_create(const char *name) {
    zeb_clock_t *clock = ALLOC(zeb_clock_t, 1);
    clock->name = util_strsav(name);
    clock->handle = nullptr;
    clock->network = nullptr;
    for (int t = 0; t < 2; t++) {
        // Each edge carries its clock and its own index, which lets edge_record find the record
        // from a copy.
        clock->edges[t].clock = clock;
        clock->edges[t].transition = t;
        for (int s = 0; s < 2; s++) {
            clock->dependency[t][s] = lsNewList();
            for (int k = 0; k < 3; k++)
                clock->value[t][s][k] = -1.0;
        }
    }
    return clock;
}

void clock_free(zeb_clock_t *clock) {
    util_release(clock->name);
    // Only the lists go, not the edges they point at, which live inside other clocks. Entries for
    // this clock in other lists are not removed here; clock_delete_from_network does that
    // beforehand.
    for (int t = 0; t < 2; t++)
        for (int s = 0; s < 2; s++)
            lsDestroy(clock->dependency[t][s], nullptr);
    util_release(clock);
}

// On a name already taken nothing changes and the clock still belongs to the caller, who has to
// free it.
int clock_add_to_network(network_t *network, zeb_clock_t *clock) {
    if (clock_get_by_name(network, clock->name) != nullptr)
        return 0;
    lsNewEnd(network->clock->clock_defn, clock, &clock->handle);
    clock->network = network;
    return 1;
}

int clock_delete_from_network(network_t *network, zeb_clock_t *clock) {
    if (clock->network != network) {
        error_append("Clock is not part of network\n");
        return 0;
    }
    network_clock_t *record = network->clock;
    int saved = record->current_setting;
    // clock_remove_dependency works on the current setting only, so both are made current in turn
    // and the caller's setting is put back afterwards.
    for (int s = 0; s < 2; s++) {
        record->current_setting = s;
        for (ls_item *item = record->clock_defn->first; item != nullptr; item = item->next) {
            zeb_clock_t *other = (zeb_clock_t *)item->data;
            // Ties between the clock's own two edges need no undoing, as both lists disappear with
            // it.
            if (other == clock)
                continue;
            for (int t = 0; t < 2; t++)
                for (int u = 0; u < 2; u++)
                    clock_remove_dependency(clock->edges[t], other->edges[u]);
        }
    }
    record->current_setting = saved;
    zeb_clock_t *data;
    lsRemoveItem(clock->handle, &data);
    // The clock is gone after this, so the caller's pointer must not be used again.
    clock_free(clock);
    return 1;
}

zeb_clock_t *clock_get_by_name(network_t *network, const char *name) {
    for (ls_item *item = network->clock->clock_defn->first; item != nullptr; item = item->next) {
        zeb_clock_t *clock = (zeb_clock_t *)item->data;
        if (std::strcmp(clock->name, name) == 0)
            return clock;
    }
    return nullptr;
}

char *clock_name(zeb_clock_t *clock) {
    return clock->name;
}

int clock_num(network_t *network) {
    return lsLength(network->clock->clock_defn);
}

void clock_set_current_setting(network_t *network, int setting) {
    check_setting(setting);
    network->clock->current_setting = setting;
}

int clock_get_current_setting(network_t *network) {
    return network->clock->current_setting;
}

void clock_set_cycletime(network_t *network, double cycle_time) {
    network->clock->cycle_time[network->clock->current_setting] = cycle_time;
}

double clock_get_cycletime(network_t *network) {
    return network->clock->cycle_time[network->clock->current_setting];
}

int clock_set_parameter(zeb_clock_t *clock, int transition, clock_param_t kind, double value) {
    if (clock->network == nullptr) {
        error_append("Clock not part of network\n");
        return 0;
    }
    int s = setting_of(clock);
    switch (kind) {
    case CLOCK_EDGE_POSITION: {
        clock_edge_t *edge = &clock->edges[transition];
        position(edge, s) = value;
        // One level of links suffices while a group is tied pairwise: with A tied to B and C,
        // moving A to 25 moves both. An edge not tied directly to this one keeps its position. The
        // minimum and maximum below are not passed on.
        for (ls_item *item = links_of(edge, s)->first; item != nullptr; item = item->next)
            position((clock_edge_t *)item->data, s) = value;
        break;
    }
    case CLOCK_EDGE_MIN:
        clock->value[transition][s][1] = value;
        break;
    case CLOCK_EDGE_MAX:
        clock->value[transition][s][2] = value;
        break;
    default:
        util_fail(kSource, "bad enum value in clock_set_parameter");
    }
    return 1;
}

double clock_get_parameter(zeb_clock_t *clock, int transition, clock_param_t kind) {
    if (clock->network == nullptr)
        util_fail(kSource, "Clock not part of a network\n");
    int s = setting_of(clock);
    switch (kind) {
    case CLOCK_EDGE_POSITION:
        return clock->value[transition][s][0];
    case CLOCK_EDGE_MIN:
        return clock->value[transition][s][1];
    case CLOCK_EDGE_MAX:
        return clock->value[transition][s][2];
    case CLOCK_EDGE_TIME: {
        double cycle = clock->network->clock->cycle_time[s];
        if (cycle == -1.0)
            return -1.0;
        // The position is a percentage of the cycle: a cycle time of 50 and a position of 20 give
        // 10.
        return cycle * clock->value[transition][s][0] / 100.0;
    }
    }
    util_fail(kSource, "bad enum value in clock_get_parameter");
}

int clock_add_dependency(clock_edge_t a_edge, clock_edge_t b_edge) {
    network_t *network = a_edge.clock->network;
    // A clock of no network has no setting to tie in.
    if (network != b_edge.clock->network || network == nullptr)
        return 0;
    clock_edge_t *a = edge_record(a_edge);
    clock_edge_t *b = edge_record(b_edge);
    if (a == b)
        return 1;
    int s = network->clock->current_setting;
    // Tied edges must stand at the same position, so a tie between differing ones is refused. New
    // clocks start at -1.0 throughout and can be tied before they are placed.
    if (std::fabs(position(a, s) - position(b, s)) > 1e-12)
        return 0;
    if (tied(b, a, s))
        return 1;
    // Both groups are copied before linking, because link() appends to the very lists being
    // walked.
    std::vector<clock_edge_t *> xs = snapshot(a, b, s);
    std::vector<clock_edge_t *> ys = snapshot(b, a, s);
    link(a, b, s);
    for (clock_edge_t *x : xs)
        if (!tied(x, b, s))
            link(x, b, s);
    for (clock_edge_t *y : ys)
        if (!tied(y, a, s))
            link(y, a, s);
    // Completes the pairwise ties. With a tied to x and b tied to y, the new links are a-b, x-b,
    // y-a and y-x, so all four edges know each other. An edge already tied to both sides occurs in
    // both copies, hence the test against tying it to itself.
    for (clock_edge_t *y : ys)
        for (clock_edge_t *x : xs)
            if (x != y && !tied(y, x, s))
                link(y, x, s);
    return 1;
}

// Removes this one pair and nothing else: if a, b and c are all tied, untying a from b leaves a-c
// and b-c.
void clock_remove_dependency(clock_edge_t a_edge, clock_edge_t b_edge) {
    network_t *network = a_edge.clock->network;
    clock_edge_t *a = edge_record(a_edge);
    clock_edge_t *b = edge_record(b_edge);
    // Only edges of one network's clocks are ever tied.
    if (a == b || network == nullptr || network != b_edge.clock->network)
        return;
    int s = network->clock->current_setting;
    // Both sides are unlinked before the results are compared. Two misses are fine, which lets
    // clock_delete_from_network try every pair of edges without asking whether they are tied.
    bool from_a = unlink_one(a, b, s);
    bool from_b = unlink_one(b, a, s);
    if (from_a != from_b)
        util_fail(kSource, "SERIOUS ERROR: asymmetric dependency lists\n");
}

lsGenerator clock_gen_dependency(zeb_clock_t *clock, int transition) {
    if (clock->network == nullptr)
        util_fail(kSource, "Edge not part of network\n");
    // The list is chosen by the setting current at this call; switching the setting later does not
    // redirect the generator.
    return lsGenFirst(clock->dependency[transition][setting_of(clock)]);
}

int clock_num_dependent(zeb_clock_t *clock, int transition) {
    // A clock outside a network counts as having no ties, whereas clock_gen_dependency fails on
    // it.
    if (clock->network == nullptr)
        return 0;
    return lsLength(clock->dependency[transition][setting_of(clock)]);
}
