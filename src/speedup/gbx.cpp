// The generalized bypass: per-node timing records, the search that proposes
// for every last node its heaviest bypass, taking a bypass (select
// function, multiplexer, the path copied when shared, the cut from the
// forwarded signal), and the driver loop with its fall-backs.
#include "speedup/gbx.h"

#include "foundation/util.h"
#include "mapping/delay.h"
#include "mapping/map.h"
#include "network/check.h"
#include "network/cofactor.h"
#include "network/sweep.h"
#include "restructure/decomp.h"
#include "shell/shell.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace {

const char *kSource = "gbx";
// Stands for "no slack seen yet" and must lie above any real slack, since minimums are started
// from it. A node with no other fanin therefore looks as if its side inputs had unlimited slack.
const double kNone = 1e29;

int gbx_model = DELAY_MODEL_UNIT;
// Maps each node to the record made by the last gbx_init_node_table and owns those records. They
// are a snapshot: edits to the network do not update them.
st_table *gbx_node_table = nullptr;
// Maps a last node to the heaviest bypass found for it. It only borrows the bypasses; the list
// returned by gbx_find_bypasses owns them.
st_table *bypass_table = nullptr;
// Loosens the entry test in search::start for the unit models. It is 0 until gbx_speed_up turns it
// on.
int unit_margin = 0;
int trace_flag = 0;
int take_trace = 0;

// A node without a record is a hard failure. Multiplexers, copies and decomposed nodes made while
// taking bypasses have none until the table is rebuilt, so this must not be called on them before
// that.
node_bp_t *record_of(node_t *node) {
    node_bp_t *r = nullptr;
    if (gbx_node_table == nullptr || !st_lookup(gbx_node_table, node, &r))
        util_assert_failed("st_lookup(gbx_node_table, (char *)node, (char **)&rec)", __LINE__,
                           kSource);
    return r;
}

int pin_of(node_t *node, node_t *fanin) {
    int pin = node_get_fanin_index(node, fanin);
    if (pin < 0)
        util_assert_failed("index >= 0", __LINE__, kSource);
    return pin;
}

void free_record(node_bp_t *r) {
    FREE(r->pin_slacks);
    FREE(r->pin_weights);
    FREE(r->input_phases);
    util_release(r);
}

// Works out, for each pin, how late its fanin may arrive and how much of that is left. It reads
// slack, required and arrival times, so the network must have been traced with the same model
// beforehand.
node_bp_t *make_record(node_t *node, delay_model_t model) {
    node_bp_t *r = ALLOC(node_bp_t, 1);
    *r = node_bp_t{};
    r->slack = GETMIN(delay_slack_time(node));
    // A primary input has no pins: its arrays and its path fanin stay null, and only the slack is
    // filled in.
    if (node->type == PRIMARY_INPUT)
        return r;
    const int n = node->nin;
    // A constant node has no fanins; asking for one element then avoids an allocation of size
    // zero.
    r->pin_slacks = ALLOC(double, n > 0 ? n : 1);
    r->pin_weights = ALLOC(double, n > 0 ? n : 1);
    r->input_phases = ALLOC(input_phase_t, n > 0 ? n : 1);
    const delay_time_t q = delay_required_time(node);
    double least = kNone, second = kNone;
    for (int i = 0; i < n; i++) {
        const delay_time_t d = delay_node_pin(node, i, model);
        const delay_time_t a = delay_arrival_time(node->fanin[i]);
        // An output node merely passes on its single fanin, so its pin counts as positive without
        // asking for the phase of a function.
        input_phase_t phase =
            node->type == PRIMARY_OUTPUT ? POS_UNATE : node_input_phase(node, node->fanin[i]);
        delay_time_t req;
        if (phase == POS_UNATE) {
            req = {q.rise - d.rise, q.fall - d.fall};
        } else if (phase == NEG_UNATE) {
            req = {q.rise - d.fall, q.fall - d.rise};
        } else {
            // Either edge at a binate pin may cause either edge at the output, so the earliest
            // requirement meets the largest delay. With required times 10 and 9 and delays 1 and
            // 2, both edges must arrive by 9 - 2 = 7.
            double both = std::min(q.rise, q.fall) - std::max(d.rise, d.fall);
            req = {both, both};
        }
        // The worse edge decides. For requirements of 9 and 8 against arrivals of 6 and 7, the
        // pin's slack is min(3, 1) = 1.
        const double s = std::min(req.rise - a.rise, req.fall - a.fall);
        r->pin_slacks[i] = s;
        r->pin_weights[i] = std::max(d.rise, d.fall);
        r->input_phases[i] = phase;
        // Among equal least slacks the later pin wins.
        if (s <= least) {
            // The old least moves down to second place before it is replaced. Slacks 3, 1, 1 end
            // with least 1 and second 1, and the third pin is the path fanin.
            r->path_fanin = node->fanin[i];
            second = least;
            least = s;
        } else if (s < second) {
            second = s;
        }
    }
    // Zero here means a tie for the most critical pin, where speeding up one fanin alone gains
    // nothing. With a single fanin the value is close to kNone.
    r->off_path_slack = second - least;
    return r;
}

double arrival_max(node_t *node) {
    delay_time_t a = delay_arrival_time(node);
    return std::max(a.rise, a.fall);
}

// The latest arrival among the node's fanins other than the given one.
double side_arrival(node_t *node, node_t *except) {
    // Starts at zero, so a node without other fanins, or with only negative arrivals beside the
    // path, yields 0.
    double side = 0.0;
    for (int i = 0; i < node->nin; i++)
        if (node->fanin[i] != except)
            side = std::max(side, arrival_max(node->fanin[i]));
    return side;
}

// The least pin slack of the node's fanins other than the given one.
double other_pin_slack(node_t *node, node_t *except) {
    node_bp_t *r = record_of(node);
    // Stays at kNone when the given fanin is the only one, which lets a bypass pass through
    // inverters and buffers without a limit from that node.
    double m = kNone;
    for (int i = 0; i < node->nin; i++)
        if (node->fanin[i] != except)
            m = std::min(m, r->pin_slacks[i]);
    return m;
}

bool unate(input_phase_t phase) {
    return phase == POS_UNATE || phase == NEG_UNATE;
}

// Appends f, a fanout of the current last node n, to the path. The caller must have made sure that
// the pin is unate and that the weight still fits the new budget, because nothing is checked here.
void extend(bypass_t *b, node_t *n, node_t *f, double budget) {
    b->last = f;
    lsNewEnd(b->nodes, (lsGeneric)f);
    // Only the node being left behind is tested, so the newest last node is not covered.
    // gbx_take_bypass works out the shared node again from the network as it then stands.
    if (node_num_fanout(n) > 1)
        b->shared_node = n;
    b->budget = budget;
    b->weight += gbx_pin_weight(f, n);
    // Works as an exclusive or as long as POS_UNATE is 0 and NEG_UNATE is 1: two inverting steps
    // cancel out. A binate pin would break this, which is why the callers filter such pins.
    b->inverting = (int)node_input_phase(f, n) != b->inverting ? 1 : 0;
}

// Carries the settings of one search and the list of the bypasses it keeps. start opens a path at
// a critical pin, then either grow (branching) or chain (a single line of nodes) lengthens it, and
// both end in finish.
struct search {
    double eps;
    double mux_delay;
    int model;
    lsList found;

    void finish(bypass_t *b, bool say_replaced) {
        // From here on the weight is the net gain, with the cost of the multiplexer taken off. A
        // path of weight 3 with a multiplexer delay of 2 is kept with 1, while one of weight 2 is
        // dropped.
        b->weight -= mux_delay;
        if (b->weight <= 0) {
            gbx_bypass_free(b);
            return;
        }
        bypass_t *old = nullptr;
        if (st_lookup(bypass_table, b->last, &old)) {
            // On equal weight the earlier bypass stays, so the order in which paths are finished
            // can decide which one is kept.
            if (b->weight <= old->weight) {
                gbx_bypass_free(b);
                return;
            }
            // The lighter one stays in the found list.
            node_t *key = b->last;
            // The removal takes the address of the key, so a local copy is passed and the field
            // b->last cannot be altered by it.
            st_delete(bypass_table, &key, (bypass_t **)nullptr);
            if (say_replaced)
                std::fputs("Debug - Need to delete previous bypass\n", stdout);
        }
        if (st_is_member(bypass_table, b->last))
            util_assert_failed("!st_is_member(bypass_table, (char *)bypass->last)", __LINE__,
                               kSource);
        st_insert(bypass_table, b->last, b);
        // The list takes ownership here. A bypass that was refused above has already been freed
        // and must not reach this point.
        lsNewBegin(found, (lsGeneric)b);
        lsGenerator gen;
        node_t *n;
        lsForeachItem(b->nodes, gen, n) record_of(n)->mark = 1;
    }

    // Depth first: the copies for all candidates but the last are grown
    // before the bypass goes on with the last one.
    void grow(bypass_t *start) {
        std::vector<bypass_t *> stack{start};
        while (!stack.empty()) {
            bypass_t *b = stack.back();
            stack.pop_back();
            while (true) {
                node_t *n = b->last;
                if (n->type == PRIMARY_OUTPUT)
                    util_assert_failed("node->type != PRIMARY_OUTPUT", __LINE__, kSource);
                std::vector<std::pair<node_t *, double>> candidates;
                lsGenerator gen;
                node_t *f;
                foreach_fanout(n, gen, f) {
                    // Through a binate pin the path's polarity would depend
                    // on the side inputs, and the multiplexer would pass the
                    // wrong value.
                    if (f->type == PRIMARY_OUTPUT || !unate(gbx_pin_phase(f, n)))
                        continue;
                    // Tells how much later the path arrives at f than the latest of its other
                    // fanins. Shortening the path by more than this gains nothing, because the
                    // side inputs then set the arrival.
                    const double room = arrival_max(n) - side_arrival(f, n);
                    // With 8 for the arrival at n, 5 at the sides and a budget of 4, room is 3 and
                    // so is the limit. A path of weight 2 may still take a pin of weight 1, and
                    // its budget drops to 3 for good.
                    const double limit = std::min(b->budget, room);
                    if (b->weight + gbx_pin_weight(f, n) <= limit)
                        candidates.insert(candidates.begin(), {f, std::min(b->budget, room)});
                }
                // A path is finished only when it can go no further. While there are candidates it
                // is extended instead, so its shorter stages are not recorded as bypasses of their
                // own.
                if (b->weight > b->budget || candidates.empty()) {
                    finish(b, true);
                    break;
                }
                std::vector<bypass_t *> copies;
                // The copies are taken before b itself is extended, since otherwise each of them
                // would carry the last candidate's node as well.
                for (size_t k = 0; k + 1 < candidates.size(); k++) {
                    bypass_t *c = gbx_bypass_dup(b);
                    extend(c, n, candidates[k].first, candidates[k].second);
                    copies.push_back(c);
                }
                extend(b, n, candidates.back().first, candidates.back().second);
                // The bypass itself resumes after every copy is done.
                stack.push_back(b);
                // Pushed in reverse so that the first copy is popped first. With three candidates
                // the order of work is copy 0, copy 1, then b, and finish sees the paths in that
                // order.
                for (size_t k = copies.size(); k-- > 0;)
                    stack.push_back(copies[k]);
                break;
            }
        }
    }

    // The one critical fanout of n that continues a chain, or NULL.
    node_t *chain_successor(node_t *n) {
        node_t *crit = nullptr;
        int count = 0, fanouts = 0;
        lsGenerator gen;
        node_t *f;
        foreach_fanout(n, gen, f) {
            fanouts++;
            // One fanout whose most critical input is some other node is enough to end the chain,
            // even if that fanout is not critical itself.
            if (record_of(f)->path_fanin != n)
                return nullptr;
            if (record_of(f)->slack <= eps) {
                if (count++ == 0)
                    crit = f;
            }
        }
        if (fanouts == 0)
            return nullptr;
        // If all fanouts have n as their path fanin and n is critical, one of them has to be
        // critical too. A failure here means that eps and the records do not fit together.
        if (count == 0)
            util_assert_failed("fanout_found", __LINE__, kSource);
        // Two critical fanouts would split the chain, an output node cannot be part of a path, and
        // a binate pin would leave the polarity open.
        if (count > 1 || crit->type == PRIMARY_OUTPUT || !unate(gbx_pin_phase(crit, n)))
            return nullptr;
        return crit;
    }

    // Here ps is the slack of the pin where the path starts and m the least slack among the side
    // pins met so far. The path may grow while its weight added to ps stays within m.
    void chain(bypass_t *b, double ps, double m) {
        node_t *n = b->last;
        node_t *s = chain_successor(n);
        while (b->weight + ps <= m && s != nullptr) {
            m = std::min(m, other_pin_slack(s, n));
            const double w2 = gbx_pin_weight(s, n);
            // With ps 0, weight 1 and m 3, a successor of pin weight 1 and side slack 2 lowers m
            // to 2 and is taken, as 1 + 1 fits. A further pin of weight 1 would need 3 and ends
            // the chain.
            if (m < b->weight + w2 + ps)
                break;
            extend(b, n, s, b->budget);
            n = s;
            s = chain_successor(s);
        }
        finish(b, false);
    }

    void start(node_t *s, node_t *f, int variant) {
        const double ps = gbx_pin_slack(f, s);
        const double w = gbx_pin_weight(f, s);
        double m = other_pin_slack(f, s);
        // For nodes of at most two inputs under a unit model, any positive margin is enough and
        // one extra unit is granted. With ps 0, m 1 and a pin weight of 1.2 the usual test
        // refuses; here the path starts with a budget of 2.
        if (unit_margin && (model == DELAY_MODEL_UNIT || model == DELAY_MODEL_UNIT_FANOUT) &&
            f->nin <= 2) {
            if (!(m - ps > 0))
                return;
            m += 1.0;
        } else if (!(m - ps >= w)) {
            return;
        }
        // The budget is the lead of the side pins over the path pin. The phase is stored as the
        // inversion flag, which relies on the same 0 and 1 values as extend does.
        bypass_t *b = gbx_bypass_new(s, f, w, m - ps, (int)gbx_pin_phase(f, s));
        if (variant == 1) {
            chain(b, ps, m);
        } else if (b->weight <= b->budget) {
            grow(b);
        } else {
            gbx_bypass_free(b);
        }
    }
};

const char *phase_name(input_phase_t phase) {
    switch (phase) {
    case POS_UNATE:
        return "positive";
    case NEG_UNATE:
        return "negative";
    case BINATE:
        return "binate";
    default:
        return "unknown";
    }
}

void trace(const char *text) {
    if (trace_flag)
        std::fputs(text, stdout);
}

// Reads the arrivals of the last trace, so delay_trace must have run on the network in its present
// form.
double measure(network_t *network) {
    double latest = 0.0;
    delay_latest_output(network, &latest);
    return latest;
}

bool unit_model(int model) {
    return model == DELAY_MODEL_UNIT || model == DELAY_MODEL_UNIT_FANOUT;
}

// Stores the identities while all the nodes are surely alive. Once bypasses are being taken, a
// pointer may refer to a deleted node, and the serial number shows whether the node is still in
// the network.
void record_ids(bypass_t *b) {
    b->ids->clear();
    b->ids->push_back(b->first->id);
    lsGenerator gen;
    node_t *n;
    lsForeachItem(b->nodes, gen, n) b->ids->push_back(n->id);
}

// The live node of each recorded id, or false when one is gone.
bool still_there(network_t *network, bypass_t *b) {
    std::unordered_map<node_serial_t, node_t *> live;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        live.emplace(((node_t *)item->data)->id, (node_t *)item->data);
    // This has to come before the walk over the path. Only when all ids are found may the stored
    // pointers be followed, because an earlier bypass may have had some of these nodes swept away.
    for (node_serial_t id : *b->ids)
        if (live.find(id) == live.end())
            return false;
    // Each node must still read its predecessor on the path.
    node_t *prev = b->first;
    lsGenerator gen;
    node_t *n;
    lsForeachItem(b->nodes, gen, n) {
        // The nodes can all be alive and the path broken nevertheless, for instance when an
        // earlier bypass put its multiplexer between two of them.
        if (node_get_fanin_index(n, prev) < 0)
            return false;
        prev = n;
    }
    return true;
}

bool in_network(network_t *network, node_t *node, node_serial_t id) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        if ((node_t *)item->data == node && node->id == id)
            return true;
    return false;
}

void check_network(network_t *network) {
    if (!network_check(network))
        util_assert_failed("network_check(network)", __LINE__, kSource);
}

void say_counts(int taken, int refused) {
    if (!trace_flag)
        return;
    std::printf(" %d bypasses taken", taken);
    if (refused == 0)
        std::fputs("\n", stdout);
    else
        std::printf(" %d bypasses not taken\n", refused);
}

void free_found(lsList found) {
    lsGenerator gen;
    bypass_t *b;
    // Frees the replaced bypasses as well, since the list holds each one that finish kept. The
    // bypass table points at the same objects and must not be used afterwards.
    lsForeachItem(found, gen, b) gbx_bypass_free(b);
    lsDestroy(found, nullptr);
}

void finish_iteration(network_t *network, int model, double first_mux_delay) {
    // A multiplexer reads the forwarded signal, the select and the old path, which is more than
    // two inputs. When it was estimated at more than one unit, the network is broken into
    // two-input gates again so that the next trace counts its true depth.
    if (unit_model(model) && first_mux_delay > 1.0)
        decomp_tech_network(network, 2, 2);
    network_sweep(network);
}

int heavier_first(const void *a, const void *b) {
    // Compared rather than subtracted, because a difference cut down to int would treat weights
    // such as 1.2 and 1.7 as equal.
    const double wa = (*(bypass_t *const *)a)->weight;
    const double wb = (*(bypass_t *const *)b)->weight;
    return wb > wa ? 1 : wb < wa ? -1 : 0;
}

} // namespace

// ---- Records ----

void gbx_init_node_table(network_t *network, int model) {
    gbx_model = model;
    // The trace must come first, as make_record reads its results. A table left over from before
    // is released only to be rebuilt, so calling this twice is harmless.
    delay_trace(network, (delay_model_t)model);
    if (gbx_node_table != nullptr)
        gbx_free_node_table(network);
    gbx_node_table = st_new_table(st_compare_pointers, st_hash_pointer);
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        st_insert(gbx_node_table, node, make_record(node, (delay_model_t)model));
    }
    array_free(order);
}

void gbx_free_node_table(network_t *network) {
    (void)network;
    if (gbx_node_table == nullptr)
        return;
    // Every record, also those of nodes the network no longer has.
    st_generator *gen;
    node_t *node;
    node_bp_t *r;
    // Walks the table and not the network, and the node keys are never followed, so this also
    // works after the network has been swept or replaced.
    st_foreach_item(gbx_node_table, gen, &node, &r) {
        free_record(r);
    }
    st_release_table(gbx_node_table);
    gbx_node_table = nullptr;
}

node_bp_t *gbx_node_record(node_t *node) {
    return record_of(node);
}

// This and the two lookups below stop the program when the node has no record or when fanin does
// not feed it.
double gbx_pin_slack(node_t *node, node_t *fanin) {
    return record_of(node)->pin_slacks[pin_of(node, fanin)];
}

double gbx_pin_weight(node_t *node, node_t *fanin) {
    return record_of(node)->pin_weights[pin_of(node, fanin)];
}

input_phase_t gbx_pin_phase(node_t *node, node_t *fanin) {
    return record_of(node)->input_phases[pin_of(node, fanin)];
}

// ---- Bypass records ----

bypass_t *gbx_bypass_new(node_t *first, node_t *last, double weight, double budget, int inverting) {
    bypass_t *b = ALLOC(bypass_t, 1);
    *b = bypass_t{};
    b->first = first;
    b->last = last;
    b->weight = weight;
    b->budget = budget;
    b->inverting = inverting;
    // The list begins with the first node on the path and leaves out the signal that is forwarded,
    // which is held in first alone. The ids stay empty until the search is over.
    b->nodes = lsNewList();
    lsNewEnd(b->nodes, (lsGeneric)last);
    b->ids = new std::vector<node_serial_t>();
    return b;
}

bypass_t *gbx_bypass_dup(bypass_t *bypass) {
    bypass_t *b = ALLOC(bypass_t, 1);
    *b = *bypass;
    // The assignment above copied the two pointers, so both get objects of their own here.
    // Otherwise freeing one bypass would destroy the path and the ids of the other.
    b->nodes = lsCopy(bypass->nodes, lsCopyIdentity);
    b->ids = new std::vector<node_serial_t>(*bypass->ids);
    return b;
}

void gbx_bypass_free(bypass_t *bypass) {
    if (bypass == nullptr)
        return;
    lsDestroy(bypass->nodes, nullptr);
    delete bypass->ids;
    util_release(bypass);
}

void gbx_free_bypass_table() {
    // Drops the table alone, since the bypasses belong to the found list. Without a table this
    // does nothing.
    if (bypass_table != nullptr)
        st_release_table(bypass_table);
    bypass_table = nullptr;
}

void gbx_print_bypass(bypass_t *bypass) {
    std::printf("%s Bypass: weight %f nodes %d first node %s last node %s\n",
                bypass->inverting ? "Inverting" : "Noninverting", bypass->weight,
                lsLength(bypass->nodes), node_name(bypass->first), node_name(bypass->last));
    std::fputs("Nodes: ", stdout);
    lsGenerator gen;
    node_t *n;
    lsForeachItem(bypass->nodes, gen, n) std::printf(" %s", node_name(n));
    std::fputs("\n", stdout);
}

void gbx_print_node_record(node_bp_t *record, node_t *node) {
    std::printf("Printing record for node %s.  Slack %f mark %d.  Path fanin %s, off-path slack "
                "%f\n",
                node_name(node), record->slack, record->mark,
                record->path_fanin != nullptr ? node_name(record->path_fanin) : "none",
                record->off_path_slack);
    if (record->pin_slacks == nullptr)
        return;
    for (int i = 0; i < node->nin; i++)
        std::printf("fanin %s slack %f weight %f phase %s\n", node_name(node->fanin[i]),
                    record->pin_slacks[i], record->pin_weights[i],
                    phase_name(record->input_phases[i]));
}

lsList gbx_critical_fanouts(node_t *node, double eps) {
    if (node->type == PRIMARY_OUTPUT)
        util_assert_failed("node->type != PRIMARY_OUTPUT", __LINE__, kSource);
    lsList out = lsNewList();
    lsGenerator gen;
    node_t *f;
    foreach_fanout(node, gen, f) {
        if (f->type == PRIMARY_OUTPUT)
            continue;
        node_bp_t *r = record_of(f);
        // A tie is left out through the off-path slack of 0: when another pin is equally late,
        // forwarding this signal would not make the node any earlier.
        if (gbx_pin_slack(f, node) <= eps && unate(gbx_pin_phase(f, node)) &&
            r->path_fanin == node && r->off_path_slack != 0.0)
            lsNewBegin(out, (lsGeneric)f);
    }
    return out;
}

// Prints each path from a critical input to an output whose nodes before the output have a slack
// of at most eps. The records must be current. Paths that fade out on the way print nothing.
void gbx_print_critical_paths(network_t *network, double eps) {
    struct frame {
        node_t *node;
        size_t depth;
    };
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        if (record_of(pi)->slack >= eps)
            continue;
        std::vector<node_t *> path;
        std::vector<frame> stack{{pi, 0}};
        while (!stack.empty()) {
            frame top = stack.back();
            stack.pop_back();
            // Cuts the path back to the length it had when this node was pushed. After printing a
            // b c, a frame of depth 1 keeps only a and then adds its own node.
            path.resize(top.depth);
            path.push_back(top.node);
            // Tested before the slack, so a path that has come this far is printed whatever the
            // slack of the output node itself.
            if (top.node->type == PRIMARY_OUTPUT) {
                for (node_t *n : path)
                    std::printf(" %s", node_name(n));
                std::fputs("\n", stdout);
                continue;
            }
            if (record_of(top.node)->slack > eps)
                continue;
            std::vector<node_t *> next;
            lsGenerator gen;
            node_t *f;
            foreach_fanout(top.node, gen, f) next.push_back(f);
            // Pushed backwards so that the fanouts are followed in their own order.
            for (size_t k = next.size(); k-- > 0;)
                stack.push_back({next[k], top.depth + 1});
        }
    }
}

// ---- The search ----

lsList gbx_find_bypasses(network_t *network, double eps, double mux_delay, int model, int variant) {
    // Clears the result of the last search, whose entries may point to freed bypasses. The new
    // table stays filled on return because gbx_take_cutset looks up bypass ends in it. The node
    // table must already describe this network.
    gbx_free_bypass_table();
    bypass_table = st_new_table(st_compare_pointers, st_hash_pointer);
    search s{eps, mux_delay, model, lsNewList()};
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type == PRIMARY_OUTPUT || record_of(node)->slack > eps)
            continue;
        std::vector<node_t *> starts;
        lsGenerator gen;
        node_t *f;
        foreach_fanout(node, gen, f) {
            if (f->type == PRIMARY_OUTPUT)
                continue;
            node_bp_t *r = record_of(f);
            // A path starts only on a pin that sets the arrival of a critical node and has a clear
            // polarity.
            if (r->slack <= eps && r->path_fanin == node && unate(gbx_pin_phase(f, node)))
                starts.insert(starts.begin(), f);
        }
        for (node_t *f : starts)
            s.start(node, f, variant);
    }
    array_free(order);
    lsGenerator gen;
    bypass_t *b;
    // Comes at the very end of the search, before any caller can change the network, so the ids
    // match the nodes that were searched.
    lsForeachItem(s.found, gen, b) record_ids(b);
    return s.found;
}

// ---- Taking a bypass ----

node_t *gbx_node_dup_unnamed(node_t *node) {
    node_t *copy = node_dup(node);
    // A copy that kept the name would put two nodes of the same name into the network, so it is
    // added without one.
    FREE(copy->name);
    copy->name = nullptr;
    return copy;
}

node_t *gbx_decompose_into(node_t *node, network_t *network, int model) {
    // The node becomes a small network of its own, is broken into two-input nodes there, and the
    // pieces are copied back one by one. The given node is left as it was, so the caller still has
    // to free it.
    network_t *one = map_network_of_node(node);
    speed_param sp;
    sp.interactive = 0;
    // Called without words to fill the record with defaults. The model is set afterwards so that
    // the parser cannot overwrite it.
    speed_parse_options(&sp, 0, nullptr);
    sp.model = model;
    speed_two_input_decomp(one, &sp);
    std::unordered_map<node_t *, node_t *> copies;
    node_t *last = nullptr;
    array_t *order = network_dfs(one);
    for (int i = 0; i < array_n(order); i++) {
        node_t *x = array_fetch(node_t *, order, i);
        if (x->type != INTERNAL)
            continue;
        node_t *c = gbx_node_dup_unnamed(x);
        for (int j = 0; j < x->nin; j++) {
            node_t *f = x->fanin[j];
            if (f->type == PRIMARY_INPUT) {
                // The inputs of the small network stand for the fanins of the node, and the name
                // is the only link back to them.
                node_t *orig = speed_find_fanin(node, f->name);
                if (orig == nullptr)
                    util_fatal_at(kSource, __LINE__, "Failed to retrieve the original node");
                c->fanin[j] = orig;
            } else {
                // The order puts fanins before their readers, so the copy of f already exists
                // here.
                c->fanin[j] = copies.at(f);
            }
        }
        network_add_node(network, c);
        copies[x] = c;
        // The root reads all the others and comes last in this order, so the last internal copy
        // computes the function of the node. It stays null if there was no internal node.
        last = c;
    }
    array_free(order);
    network_free(one);
    check_network(network);
    return last;
}

node_t *gbx_substitute_fanin(node_t *f, node_t *x, node_t *y) {
    // Returns a copy even when there is nothing to replace, so the caller gets a new node in each
    // case and frees it in the same way.
    if (node_get_fanin_index(f, x) < 0)
        return node_dup(f);
    node_t *p, *n, *r;
    // Splits f into x p + x' n + r and puts it together again with y in the place of x. For f = x
    // a + b this gives p = a, n = 0 and r = b, and the result is y a + b.
    node_algebraic_cofactor(f, x, &p, &n, &r);
    node_t *yp = node_literal(y, 1), *yn = node_literal(y, 0);
    node_t *result;
    if (node_function(p) == NODE_0) {
        node_t *a = node_and(yn, n);
        result = node_or(a, r);
        node_free(a);
    } else if (node_function(n) == NODE_0) {
        node_t *a = node_and(yp, p);
        result = node_or(a, r);
        node_free(a);
    } else {
        node_t *a = node_and(yn, n), *b = node_and(yp, p);
        node_t *ab = node_or(a, b);
        result = node_or(ab, r);
        node_free(a);
        node_free(b);
        node_free(ab);
    }
    node_free(yp);
    node_free(yn);
    node_free(p);
    node_free(n);
    node_free(r);
    return result;
}

node_t *gbx_select_function(bypass_t *bypass) {
    // n = prev p + prev' q + r depends on prev exactly where (p xor q) r'.
    node_t *select = node_constant(1);
    node_t *prev = bypass->first;
    lsGenerator gen;
    node_t *node;
    lsForeachItem(bypass->nodes, gen, node) {
        node_t *p, *q, *r;
        // Take a path n1 = x a, n2 = n1 + b. The first step gives p = a, q = 0, r = 0 and the term
        // a; the second gives p = 1, q = 0, r = b and the term b'. The result is a b', exactly
        // when n2 follows x.
        node_algebraic_cofactor(node, prev, &p, &q, &r);
        node_t *differ = node_xor(p, q);
        node_t *not_r = node_not(r);
        node_t *term = node_and(differ, not_r);
        node_t *next = node_and(select, term);
        // The old select is freed here too, after next has been built from it and before it is
        // replaced.
        for (node_t *t : {p, q, r, differ, not_r, term, select})
            node_free(t);
        select = next;
        prev = node;
    }
    return select;
}

int gbx_take_bypass(bypass_t *bypass, network_t *network, int model, double mux_delay,
                    double first_mux_delay) {
    // Refusal must come before the first edit, so that a return of 0 leaves the network untouched.
    if (!still_there(network, bypass))
        return 0;
    if (take_trace) {
        std::fputs("Taking Bypass\n", stdout);
        gbx_print_bypass(bypass);
    }
    std::vector<node_t *> path;
    lsGenerator gen;
    node_t *n;
    lsForeachItem(bypass->nodes, gen, n) path.push_back(n);

    node_t *select = gbx_select_function(bypass);
    // A select of up to two inputs goes in as it is. A wider one is broken up first and its root
    // takes over as select, because the multiplexer must read a node that is in the network.
    if (select->nin < 3) {
        network_add_node(network, select);
    } else {
        node_t *decomposed = gbx_decompose_into(select, network, model);
        node_free(select);
        select = decomposed;
    }
    check_network(network);

    node_t *last = bypass->last;
    // An odd number of inversions along the path means that the last node carries the complement
    // of the forwarded signal, so the complement is what the multiplexer has to pass.
    node_t *forwarded = node_literal(bypass->first, bypass->inverting ? 0 : 1);
    node_t *s_pos = node_literal(select, 1), *s_neg = node_literal(select, 0);
    node_t *kept = node_literal(last, 1);
    node_t *a = node_and(forwarded, s_pos), *b = node_and(kept, s_neg);
    // The multiplexer passes the forwarded signal where select is 1 and the old path where it is
    // 0.
    node_t *mux = node_or(a, b);
    for (node_t *t : {forwarded, s_pos, s_neg, kept, a, b})
        node_free(t);
    network_add_node(network, mux);
    // The sweep at the end may delete the multiplexer, so its id is noted while the node can still
    // be read.
    const node_serial_t mux_id = mux->id;

    node_t *shared = nullptr;
    for (node_t *node : path)
        if (node_num_fanout(node) > 1)
            shared = node;
    bypass->shared_node = shared;
    if (shared != nullptr) {
        std::vector<node_t *> copies;
        for (node_t *node : path) {
            node_t *c = gbx_node_dup_unnamed(node);
            network_add_node(network, c);
            check_network(network);
            copies.push_back(c);
        }
        for (size_t k = 0; k + 1 < path.size(); k++) {
            // Each copy is tied to the copy before it. The first one keeps reading the forwarded
            // signal and is cut off from it further down, so the original path keeps its function
            // for its other readers.
            node_patch_fanin(copies[k + 1], path[k], copies[k]);
            check_network(network);
        }
        node_patch_fanin(mux, last, copies.back());
        check_network(network);
        // The bypass now describes the copies, and path follows suit, so the cut below falls on
        // the copied head and not on the original.
        lsDestroy(bypass->nodes, nullptr);
        bypass->nodes = lsNewList();
        for (node_t *c : copies)
            lsNewEnd(bypass->nodes, (lsGeneric)c);
        path = copies;
    }
    if (!network_check(network))
        std::printf("%s\n", error_string());

    // Collected before any pin is moved, because patching changes the fanout list being walked.
    // The multiplexer is left out, since otherwise it would end up reading itself.
    std::vector<node_t *> readers;
    node_t *f;
    foreach_fanout(last, gen, f) {
        if (f != mux)
            readers.push_back(f);
    }
    for (node_t *reader : readers) {
        node_patch_fanin(reader, last, mux);
        check_network(network);
    }

    // The path no longer sees the forwarded signal: a constant stands in.
    node_t *h = path.front();
    node_t *p, *q, *r;
    node_algebraic_cofactor(h, bypass->first, &p, &q, &r);
    // Either value is correct: where select is 0 the last node does not depend on the signal, and
    // elsewhere the multiplexer ignores the path. The choice aims at making the head constant. For
    // h = x + a, p is 1 and x becomes 1; for h = x a, q is 0 and x becomes 0.
    int c = node_function(p) == NODE_1   ? 1
            : node_function(q) == NODE_1 ? 0
            : node_function(p) == NODE_0 ? 1
            : node_function(q) == NODE_0 ? 0
                                         : 1;
    node_free(p);
    node_free(q);
    node_free(r);
    node_t *constant = node_constant(c);
    network_add_node(network, constant);
    node_patch_fanin(h, bypass->first, constant);

    // Carries the constant through the path and drops nodes nobody reads any more. Nodes of
    // bypasses still waiting their turn can go with them, which is what still_there guards
    // against.
    network_sweep(network);
    if (in_network(network, mux, mux_id) && mux_delay == 1.0 && first_mux_delay > 1.0) {
        int inside = 0;
        for (int i = 0; i < mux->nin; i++)
            inside += mux->fanin[i]->network == network;
        if (inside > 2 && trace_flag)
            std::fputs("Mux has more than 2 inputs\n", stdout);
    }
    return 1;
}

// ---- The driver ----

int gbx_take_all(network_t *network, double eps, double mux_delay, double first_mux_delay,
                 int model, int variant) {
    // Returns 0 when the search finds nothing and 1 otherwise, even if all bypasses were refused.
    // The caller has to judge the gain by measuring again.
    lsList found = gbx_find_bypasses(network, eps, mux_delay, model, variant);
    if (lsLength(found) == 0) {
        gbx_free_bypass_table();
        lsDestroy(found, nullptr);
        return 0;
    }
    array_t *order = array_alloc(sizeof(bypass_t *), 0);
    lsGenerator gen;
    bypass_t *b;
    lsForeachItem(found, gen, b) array_insert_last(bypass_t *, order, b);
    // Heaviest first; the order among equal weights is open.
    array_sort(order, heavier_first);
    int taken = 0, refused = 0;
    for (int i = 0; i < array_n(order); i++) {
        // A refusal is normal here, since a heavier bypass taken before may have cut or removed
        // part of this path.
        if (gbx_take_bypass(array_fetch(bypass_t *, order, i), network, model, mux_delay,
                            first_mux_delay))
            taken++;
        else
            refused++;
    }
    array_free(order);
    say_counts(taken, refused);
    gbx_free_bypass_table();
    free_found(found);
    finish_iteration(network, model, first_mux_delay);
    return 1;
}

int gbx_take_cutset(network_t *network, double eps, double mux_delay, int model, int variant,
                    double first_mux_delay) {
    // Returns 0 when no bypass was found, 3 when none was taken, 2 when some were taken but the
    // cut also holds a zero-slack node that ends no bypass, and 1 otherwise.
    lsList found = gbx_find_bypasses(network, eps, mux_delay, model, variant);
    if (lsLength(found) == 0) {
        gbx_free_bypass_table();
        lsDestroy(found, nullptr);
        return 0;
    }
    double heaviest = 0.0;
    lsGenerator gen;
    bypass_t *b;
    lsForeachItem(found, gen, b) heaviest = std::max(heaviest, b->weight);
    heaviest += 1.0;
    int most = 0, count = 0;
    lsForeachItem(found, gen, b) {
        // Turns a large gain into a small cost, rounded to whole numbers. Gains of 3 and 1 make
        // heaviest 4 and give costs of 1 and 3, so the cut prefers the better bypass and no cost
        // is 0.
        b->bucket = (int)(heaviest + 0.5 - b->weight);
        most = std::max(most, b->bucket);
        count++;
    }
    // Sums in 64 bits, clamped to the largest finite capacity.
    const std::int64_t clamp = 2147483646;
    // One more than all the bypass ends can cost together: two bypasses with a top cost of 3 give
    // 7. Any set of bypass ends is then cheaper than a single other node.
    const std::int64_t big = std::min<std::int64_t>((std::int64_t)count * most + 1, clamp);
    st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);
    const int buckets = (int)(eps + 0.5) + 1;
    std::vector<std::vector<node_t *>> slack_buckets((size_t)buckets);
    std::int64_t non_critical = 0;
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *v = array_fetch(node_t *, order, i);
        // Looked up first, so the end of a bypass keeps its low cost whatever its slack.
        bypass_t *ending = nullptr;
        if (st_lookup(bypass_table, v, &ending)) {
            st_insert(weights, v, ending->bucket);
            continue;
        }
        if (v->type == PRIMARY_INPUT || v->type == PRIMARY_OUTPUT)
            continue;
        const double slack = record_of(v)->slack;
        if (slack <= eps) {
            // A node further below eps than the buckets reach joins the last.
            int k = std::clamp((int)(eps - slack), 0, buckets - 1);
            auto &bucket = slack_buckets[(size_t)k];
            bucket.insert(bucket.begin(), v);
        } else {
            non_critical++;
            st_insert(weights, v, (int)big);
        }
    }
    array_free(order);
    // Critical nodes must cost more than everything cheaper combined. With big 7 and three
    // non-critical nodes w is 28, against at most 6 + 21 = 27 for the rest, which is the value acc
    // starts with.
    std::int64_t w = std::min((non_critical + 1) * big, clamp);
    std::int64_t acc = w - 1;
    for (const auto &bucket : slack_buckets) {
        // Two nodes at 28 raise acc from 27 to 83, so the next bucket costs 84 per node. Once the
        // clamp is reached the steps between buckets vanish, but the sums still fit into an int.
        acc = std::min(acc + (std::int64_t)bucket.size() * w, clamp);
        for (node_t *v : bucket)
            st_insert(weights, v, (int)w);
        w = std::min(acc + 1, clamp);
    }
    // The limit passed here is one above the clamp, so each weight in the table stays below it.
    array_t *cut = speed_min_weight_cutset(network, weights, 2147483647);
    // Read before any bypass is taken: taking one may sweep cut nodes away.
    std::vector<bypass_t *> to_take;
    bool zero_slack = false;
    for (int i = 0; i < array_n(cut); i++) {
        node_t *v = array_fetch(node_t *, cut, i);
        bypass_t *ending = nullptr;
        if (st_lookup(bypass_table, v, &ending))
            to_take.push_back(ending);
        else if (record_of(v)->slack == 0.0)
            zero_slack = true;
    }
    int taken = 0, refused = 0;
    for (bypass_t *ending : to_take) {
        if (gbx_take_bypass(ending, network, model, mux_delay, first_mux_delay))
            taken++;
        else
            refused++;
    }
    say_counts(taken, refused);
    array_free(cut);
    st_release_table(weights);
    gbx_free_bypass_table();
    free_found(found);
    finish_iteration(network, model, first_mux_delay);
    if (taken == 0)
        return 3;
    return zero_slack ? 2 : 1;
}

namespace {

// Holds the settings that stay the same over the run. gbx_bypass changes eps and mux_delay as it
// goes and passes the current values to iterate, so these two members keep only their starting
// values.
struct loop {
    network_t **network;
    int adapt_eps;
    double eps;
    int variant;
    double mux_delay;
    double first_mux_delay;
    int model;
    int cutset;

    int iterate(double mux, double epsilon) {
        // The two functions take first_mux_delay at different places, last in one and before the
        // model in the other. A mix-up would still compile, because the numbers convert silently.
        return cutset ? gbx_take_cutset(*network, epsilon, mux, model, variant, first_mux_delay)
                      : gbx_take_all(*network, epsilon, mux, first_mux_delay, model, variant);
    }

    double retrace() {
        delay_trace(*network, (delay_model_t)model);
        double d = measure(*network);
        // The records describe the network from before the step, so they are dropped.
        // gbx_init_node_table has to run again before the next iterate.
        gbx_free_node_table(*network);
        return d;
    }

    void restore(network_t *copy) {
        // Frees the changed network and hands the copy over to the caller's pointer. The copy must
        // not be freed afterwards, and any node pointer held from before is void.
        network_free(*network);
        *network = copy;
    }

    void say_outcome(int r2, double gain, bool cut_step) {
        if (!trace_flag)
            return;
        switch (r2) {
        case 1:
            if (cut_step)
                std::fputs("Cutset found, bypasses taken.\n", stdout);
            else if (cutset)
                std::printf("Cutset found, bypasses taken.  Gain %f should be > 0\n", gain);
            else
                std::printf("Bypasses taken.  Gain %f\n", gain);
            break;
        case 0:
            std::fputs("No bypasses found\n", stdout);
            break;
        case 2:
            std::fputs("Cutset not found, some bypasses taken.\n", stdout);
            break;
        default:
            std::fputs("Cutset not found, no bypasses taken.\n", stdout);
            break;
        }
    }
};

} // namespace

int gbx_bypass(network_t **network, int adapt_eps, double eps, int variant, double mux_delay,
               double target, char fixed_target, int model, int cutset) {
    loop l{network, adapt_eps, eps, variant, mux_delay, mux_delay, model, cutset};
    if (unit_model(model))
        decomp_tech_network(*network, 2, 2);
    network_sweep(*network);
    gbx_init_node_table(*network, model);
    double d = measure(*network);
    // Without a fixed target the goal is half the starting delay: from 12 it is 6, and an adapted
    // eps starts at 6 too.
    if (!fixed_target)
        target = d / 2.0;
    if (adapt_eps)
        eps = d - target;
    while (true) {
        // At the top of each round the node table matches the network, d is its delay, and no
        // spare copy is outstanding. Each continue below has to restore this.
        if (d <= target) {
            gbx_free_node_table(*network);
            return 0;
        }
        double prev = d;
        // With a fixed target eps follows the remaining distance. Otherwise it may only shrink, so
        // a value halved after a missed cut is not raised again.
        if (adapt_eps)
            eps = fixed_target ? d - target : std::min(eps, d - target);
        if (trace_flag)
            std::printf("Searching for bypasses, delay = %f\n", d);
        // Taken before each step because bypasses cannot be undone one at a time; a step that does
        // not help is dropped by going back to this copy.
        network_t *copy = speed_network_dup(*network);
        int r = l.iterate(mux_delay, eps);
        d = l.retrace();
        if (d <= target) {
            if (fixed_target)
                trace("Success! sped up the network to the target\n");
            network_free(copy);
            return 0;
        }
        if (d >= prev && (r == 1 || r == 2)) {
            trace("No improvement - rejecting changes\n");
            l.restore(copy);
            copy = nullptr;
            // A rejected step counts as "nothing found" from here on, which leads to the attempt
            // with the smaller multiplexer estimate. The result 2 stays and leads to the retry
            // with a smaller eps.
            if (r == 1)
                r = 0;
        } else {
            network_free(copy);
            copy = nullptr;
        }
        if (r == 1) {
            if (trace_flag) {
                if (cutset)
                    std::printf("Cutset found, bypasses taken.  Gain %f should be > 0\n", prev - d);
                else
                    std::printf("Bypasses taken.  Gain %f\n", prev - d);
            }
            gbx_init_node_table(*network, model);
            continue;
        }
        if (r == 0) {
            trace("No bypasses found,");
            // The retry needs an unchanged delay. That holds when nothing was found or when the
            // step gained exactly nothing; a step that made the network slower ends the run
            // instead.
            if (d == prev && mux_delay > 1.0) {
                trace(" trying again with smaller estimated mux delay\n");
                // With the multiplexer counted as one unit, paths whose gain was eaten up by the
                // larger estimate become positive. Only the measurement afterwards shows whether
                // they really help.
                mux_delay = 1.0;
                copy = speed_network_dup(*network);
                gbx_init_node_table(*network, model);
                prev = measure(*network);
                const double before = d;
                int r2 = l.iterate(mux_delay, eps);
                d = l.retrace();
                l.say_outcome(r2, prev - before, false);
                if (d >= prev) {
                    trace("Last shot missed, quitting\n");
                    l.restore(copy);
                    return 0;
                }
                trace("Last Shot hit, kicking the can again\n");
                gbx_init_node_table(*network, model);
                network_free(copy);
                // The larger estimate comes back after a success, so later rounds again ask for
                // clearer gains first and this attempt can be repeated.
                mux_delay = 2.0;
                continue;
            }
            trace(" giving up\n");
            return 0;
        }
        // r = 2 or 3: the cut missed.
        if (r == 2) {
            prev = measure(*network);
            trace("Cutset not found, some bypasses taken.\n");
            if (trace_flag)
                std::printf("Delay is %f\n", prev);
        } else {
            trace("Cutset not found, no bypasses taken.\n");
        }
        // A smaller eps is tried only when it is adapted, the target is free and there is still
        // more than one unit to halve.
        if (!(adapt_eps && !fixed_target && eps > 1.0)) {
            trace("Giving up\n");
            return 0;
        }
        const double eps2 = eps / 2.0;
        trace("Trying again with smaller epsilon\n");
        if (r == 3)
            prev = measure(*network);
        gbx_init_node_table(*network, model);
        copy = speed_network_dup(*network);
        // Calls the cutset step directly, since the results 2 and 3 that lead here come only from
        // it.
        int r2 = gbx_take_cutset(*network, eps2, mux_delay, model, variant, l.first_mux_delay);
        l.say_outcome(r2, 0.0, true);
        d = l.retrace();
        if (d >= prev) {
            trace("Last shot missed, quitting\n");
            l.restore(copy);
            return 0;
        }
        trace("Last Shot hit, kicking the can again\n");
        network_free(copy);
        gbx_init_node_table(*network, model);
        // The smaller value is kept only after it has brought a gain.
        eps = eps2;
    }
}

int gbx_speed_up(network_t **network, double eps, int adapt_eps, double mux_delay, int model,
                 int variant, int debug, int cutset) {
    // Stays on for later calls as well, and so do the two trace flags once debug has set them.
    unit_margin = 1;
    if (debug) {
        trace_flag = 1;
        take_trace = 1;
    }
    // The fixed-target flag is 0, so the 0.0 before it is ignored and replaced by half the
    // measured delay.
    gbx_bypass(network, adapt_eps, eps, variant, mux_delay, 0.0, 0, model, cutset);
    return 0;
}
