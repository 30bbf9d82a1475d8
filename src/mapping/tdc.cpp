// The tdc delay model.
#include "mapping/tdc.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "mapping/delay.h"
#include "mapping/delay_int.h"
#include "network/sweep.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Estimates a node's delay from its fanins' stored arrival times and the shape of its BDD, and can
// build the network that this estimate describes. The fanins are sorted by arrival, given BDD
// variables in reverse, and grouped greedily into a chain of blocks; decompose does this for both
// uses. Pin delays are read off the chain, while network building merges BDD nodes block by block.
// Arrivals must already be traced when a node is decomposed. The coefficients below are shared by
// all calls and stay in force until tdc_read_parameters replaces them.
constexpr double kDefaultP0 = 0.35, kDefaultP1 = 0.6, kDefaultP2 = 0.5;
double P0 = kDefaultP0, P1 = kDefaultP1, P2 = kDefaultP2;

double log2_of(double x) {
    // 0.30103 is log10(2), so this converts to base 2: for 8 it gives 0.90309 / 0.30103 = 3.
    return std::log10(x) / 0.30103;
}

// A fixed cost plus one logarithmic term for the inputs k and one for the width. The tests against
// 1 drop terms that would be zero and keep a count of zero away from the logarithm. With the
// defaults, k = 4 and width 2 give 0.35 + 0.6 * 2 + 0.5 * 1 = 2.05.
double block_delay(int k, int width) {
    double d = P0;
    if (k > 1)
        d += P1 * log2_of(k);
    if (width > 1)
        d += P2 * log2_of(width);
    return d;
}

// The node's BDD as a graph: each node up to complement once, with its
// variable and its children (-1 for a constant).
struct bdd_shape {
    std::vector<int> var;
    std::vector<int> then_child, else_child;
    std::vector<std::vector<int>> on_var; // variable -> its nodes
};

// Walks the BDD breadth first. pending is both the queue and the holder of one reference per
// distinct node; it grows in step with s.var, so a node's id is also its index in pending. f is
// duplicated for the walk, which leaves the caller's reference alone. A constant f gives an empty
// shape.
bdd_shape shape_of(bdd_t *f, int num_vars) {
    bdd_shape s;
    s.on_var.resize(num_vars);
    std::unordered_map<bdd_node *, int> seen;
    // Identity up to complement; -1 for the constants.
    auto identify = [&](bdd_t *g, std::vector<bdd_t *> &pending) {
        if (bdd_top_var_id(g) < 0) {
            bdd_free(g);
            return -1;
        }
        int complemented;
        // The key leaves out the complement flag, so a function and its complement share one id.
        // identify takes over the reference it is given: it either frees it or parks it in
        // pending.
        bdd_node *key = bdd_get_node(g, &complemented);
        auto found = seen.find(key);
        if (found != seen.end()) {
            bdd_free(g);
            return found->second;
        }
        int id = (int)s.var.size();
        seen.emplace(key, id);
        s.var.push_back(bdd_top_var_id(g));
        s.then_child.push_back(-1);
        s.else_child.push_back(-1);
        pending.push_back(g);
        return id;
    };
    std::vector<bdd_t *> pending;
    identify(bdd_dup(f), pending);
    for (size_t next = 0; next < pending.size(); next++) {
        bdd_t *g = pending[next];
        // Both ids go into locals first, because identify appends to the child vectors and may
        // move their storage.
        int t = identify(bdd_then(g), pending);
        int e = identify(bdd_else(g), pending);
        s.then_child[next] = t;
        s.else_child[next] = e;
    }
    // Released only after the walk, since seen recognises nodes by address and relies on them
    // staying alive until then.
    for (bdd_t *g : pending)
        bdd_free(g);
    for (int u = 0; u < (int)s.var.size(); u++)
        s.on_var[s.var[u]].push_back(u);
    return s;
}

// Signals passed from block b to the next block: the distinct nodes at b's
// variables or below (nearer the earlier inputs) that nodes at the next
// block's variables point to.
int connections(const bdd_shape &s, const tdc_block_t *b, const tdc_block_t *next) {
    if (next == nullptr)
        return 0;
    std::unordered_set<int> reached;
    // The provisional block in decompose counts its high down past zero, so the range is clamped;
    // an empty range gives 0 connections.
    int top = std::max(next->low, 0);
    int bottom = std::min(next->high, (int)s.on_var.size() - 1);
    for (int v = top; v <= bottom; v++) {
        for (int u : s.on_var[v]) {
            for (int c : {s.then_child[u], s.else_child[u]})
                if (c >= 0 && s.var[c] >= b->low)
                    reached.insert(c);
        }
    }
    return (int)reached.size();
}

// The most nodes on one variable of the block.
int width_of(const bdd_shape &s, const tdc_block_t *b) {
    int width = 0;
    for (int v = b->low; v <= b->high; v++)
        width = std::max(width, (int)s.on_var[v].size());
    return width;
}

// The result depends on where the neighbours' variables lie, so this is called again whenever b
// grows. It also rewrites the connections of the block before, whose signals count as further
// inputs here, but leaves that block's delay alone: two own inputs and two incoming signals are
// charged as k = 4. The width stays 1, and so costs nothing, except on the first block in mode 2.
void compute_block_delay(const bdd_shape &s, tdc_info_t *info, tdc_block_t *b) {
    int c = 0;
    if (b->prev != nullptr) {
        b->prev->connections = connections(s, b->prev, b);
        c = b->prev->connections;
    }
    b->connections = connections(s, b, b->next);
    b->width = info->mode == 2 && b == info->blocks ? width_of(s, b) : 1;
    b->delay = block_delay(b->num_inputs + c, b->width);
}

tdc_block_t *new_block(tdc_input_t *x) {
    tdc_block_t *b = ALLOC(tdc_block_t, 1);
    *b = tdc_block_t{};
    b->num_inputs = 1;
    b->high = b->low = x->var;
    b->last_input = x;
    return b;
}

// Only the rise time orders the inputs and opens blocks; the fall time plays no part in either.
double arrival_of(tdc_input_t *x) {
    return delay_arrival_time(x->fanin).rise;
}

// Equal arrivals do not keep fanin order: a new input goes before those equal to it, but never
// displaces an equal head. Three fanins that all arrive at 1 end up in the order 0, 2, 1. The list
// decides both variables and blocks, so a change here can change the estimates.
void insert_by_arrival(tdc_info_t *info, tdc_input_t *x) {
    tdc_input_t *first = info->inputs;
    double a = arrival_of(x);
    if (first == nullptr || a < arrival_of(first)) {
        x->next = first;
        if (first != nullptr)
            first->prev = x;
        info->inputs = x;
        return;
    }
    tdc_input_t *c = first;
    while (c->next != nullptr && arrival_of(c->next) < a)
        c = c->next;
    x->prev = c;
    x->next = c->next;
    if (c->next != nullptr)
        c->next->prev = x;
    c->next = x;
}

void free_info(tdc_info_t *info) {
    for (tdc_block_t *b = info->blocks; b != nullptr;) {
        tdc_block_t *next = b->next;
        util_release(b);
        b = next;
    }
    for (tdc_input_t *x = info->inputs; x != nullptr;) {
        tdc_input_t *next = x->next;
        util_release(x);
        x = next;
    }
    // The function is freed before the manager it belongs to.
    if (info->function != nullptr)
        bdd_free(info->function);
    if (info->manager != nullptr)
        ntbdd_end_manager(info->manager);
    if (info->vars != nullptr)
        st_release_table(info->vars);
    util_release(info);
}

// The decomposition of a node with fanins.
tdc_info_t *decompose(node_t *node, int mode) {
    // Needs at least one fanin, since the first input is used without a test; both callers see to
    // that. The result belongs to the caller, who releases it with free_info.
    tdc_info_t *info = ALLOC(tdc_info_t, 1);
    *info = tdc_info_t{};
    info->mode = mode;
    int n = node->nin;
    for (int i = 0; i < n; i++) {
        tdc_input_t *x = ALLOC(tdc_input_t, 1);
        *x = tdc_input_t{};
        x->fanin = node->fanin[i];
        x->index = i;
        insert_by_arrival(info, x);
    }
    tdc_input_t *last = info->inputs;
    while (last->next != nullptr)
        last = last->next;
    info->vars = st_new_table(st_compare_pointers, st_hash_pointer);
    int id = 0;
    // Runs backwards from the latest input. Arrivals 0, 3 and 1 on fanins a, b and c give b
    // variable 0, c variable 1 and a variable 2.
    for (tdc_input_t *x = last; x != nullptr; x = x->prev) {
        x->var = id++;
        st_insert(info->vars, x->fanin, x->var);
    }
    info->manager = ntbdd_start_manager(n);
    // Over the node's own fanins: nothing is left in the nodes' BDD slots.
    info->function = ntbdd_node_to_local_bdd(node, info->manager, info->vars);
    bdd_shape s = shape_of(info->function, n);

    tdc_input_t *first = info->inputs;
    tdc_block_t *current = new_block(first);
    info->blocks = current;
    // Stands for the inputs not yet placed, as the next block of the current
    // one; it never enters a delay of its own.
    tdc_block_t provisional{};
    provisional.num_inputs = n - 1;
    provisional.high =
        first->next != nullptr && first->next->next != nullptr ? first->next->next->var : 0;
    provisional.prev = current;
    current->next = &provisional;
    compute_block_delay(s, info, current);
    current->ready = arrival_of(first) + current->delay;
    // An input joins the current block if it arrives no later than that block is ready; otherwise
    // it opens a new one. With the defaults, mode 1 and arrivals 0, 0.2 and 5, the first block is
    // ready at 0.35. The second input joins and moves this to 0.2 + 0.95 = 1.15, and the third
    // comes too late and starts a second block.
    for (tdc_input_t *x = first->next; x != nullptr; x = x->next) {
        double a = arrival_of(x);
        if (a <= current->ready) {
            current->num_inputs++;
            current->low = x->var;
            current->last_input = x;
        } else {
            tdc_block_t *b = new_block(x);
            b->prev = current;
            b->next = &provisional;
            current->next = b;
            provisional.prev = b;
            current = b;
        }
        provisional.high--;
        compute_block_delay(s, info, current);
        current->ready = a + current->delay;
    }
    // Unlinks the provisional block, which lives in this stack frame and must not reach free_info.
    // The pass that follows takes the connections between the real neighbours and leaves 0 for the
    // last block.
    current->next = nullptr;
    for (tdc_block_t *b = info->blocks; b != nullptr; b = b->next)
        compute_block_delay(s, info, b);
    double path = 0.0;
    // Goes from the last block to the first, so each sum covers a block and those its signals
    // still have to cross: two blocks of 0.95 give 1.90 for the first and 0.95 for the last.
    for (tdc_block_t *b = current; b != nullptr; b = b->prev) {
        path += b->delay;
        b->path_delay = path;
    }
    return info;
}

} // namespace

void tdc_pin_records(node_t *node, int mode) {
    // The pins are sized and the model is marked even for a node without fanins, which has nothing
    // to decompose.
    delay_detail::resize_pins(node);
    delay_node_t *r = node_slots_of(node)->delay;
    r->pin_model = DELAY_MODEL_TDC;
    if (node->nin == 0)
        return;
    tdc_info_t *info = decompose(node, mode);
    double fanout_term = mode == 1 || mode == 2 ? 0.2 * node_num_fanout(node) : 0.0;
    for (tdc_block_t *b = info->blocks; b != nullptr; b = b->next) {
        // Each block holds a consecutive stretch of the sorted list, so num_inputs steps back from
        // last_input visit exactly its inputs. index then leads from list order back to the fanin
        // position.
        tdc_input_t *x = b->last_input;
        for (int k = 0; k < b->num_inputs; k++, x = x->prev) {
            delay_pin_t *p = r->pins[x->index];
            *p = delay_detail::fallback_pin;
            p->block = {b->path_delay + fanout_term, b->path_delay + fanout_term};
            p->drive = {1.0, 1.0};
            p->phase = 1;
        }
    }
    free_info(info);
}

namespace {

node_t *first_fanout(node_t *node) {
    fanout_rec_t *rec =
        node->fanout->first != nullptr ? (fanout_rec_t *)node->fanout->first->data : nullptr;
    return rec != nullptr ? rec->fanout : nullptr;
}

// The network's terminal of that name and kind, or NULL.
node_t *namesake(network_t *network, const char *name, node_type_t type) {
    node_t *node = network_find_node(network, name);
    return node != nullptr && node->type == type ? node : nullptr;
}

// Terminals are paired by name and kind, and those without a partner are passed over. A value is
// written only when its getter reports one.
void pass_terminal_data(network_t *from, network_t *to) {
    delay_set_default_parameter(to, DELAY_WIRE_LOAD_SLOPE,
                                delay_get_global_parameter(from, DELAY_WIRE_LOAD_SLOPE));
    for (ls_item *item = from->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        node_t *copy = namesake(to, pi->name, PRIMARY_INPUT);
        if (copy == nullptr)
            continue;
        delay_time_t t;
        if (delay_get_pi_arrival_time(pi, &t)) {
            delay_set_parameter(copy, DELAY_ARRIVAL_RISE, t.rise);
            delay_set_parameter(copy, DELAY_ARRIVAL_FALL, t.fall);
        }
        if (delay_get_pi_drive(pi, &t)) {
            delay_set_parameter(copy, DELAY_DRIVE_RISE, t.rise);
            delay_set_parameter(copy, DELAY_DRIVE_FALL, t.fall);
        }
    }
    for (ls_item *item = from->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        node_t *copy = namesake(to, po->name, PRIMARY_OUTPUT);
        if (copy == nullptr)
            continue;
        delay_time_t t;
        double load;
        if (delay_get_po_required_time(po, &t)) {
            delay_set_parameter(copy, DELAY_REQUIRED_RISE, t.rise);
            delay_set_parameter(copy, DELAY_REQUIRED_FALL, t.fall);
        }
        if (delay_get_po_load(po, &load))
            delay_set_parameter(copy, DELAY_OUTPUT_LOAD, load);
    }
}

void set_defaults() {
    P0 = kDefaultP0;
    P1 = kDefaultP1;
    P2 = kDefaultP2;
}

} // namespace

network_t *tdc_build_network(network_t *network) {
    // Stores the arrivals that decompose sorts by, so it has to come first.
    delay_trace(network, DELAY_MODEL_TDC);
    node_t *po = network_get_po(network, 0);
    node_t *driver = po != nullptr ? po->fanin[0] : nullptr;
    // Nothing to decompose: the network stays as it is, with the terminal
    // data the copy of its nodes leaves behind.
    if (driver == nullptr || driver->type == PRIMARY_INPUT || driver->nin == 0) {
        network_t *copy = network_dup(network);
        pass_terminal_data(network, copy);
        return copy;
    }
    tdc_info_t *info = decompose(driver, 2);
    int n = driver->nin;
    array_t *names = array_alloc(sizeof(char *), n);
    // The names must be indexed by BDD variable rather than by fanin position, to fit the
    // numbering used in the function.
    std::vector<tdc_input_t *> of_var(n);
    for (tdc_input_t *x = info->inputs; x != nullptr; x = x->next)
        of_var[x->var] = x;
    // Printable names live in one buffer until the next is asked for.
    for (int v = 0; v < n; v++)
        array_insert(char *, names, v, util_strsav(node_name(of_var[v]->fanin)));
    network_t *result = ntbdd_bdd_to_network(info->function, "bdd_out", names);

    for (tdc_block_t *b = info->blocks; b != nullptr; b = b->next) {
        if (b->num_inputs < 1)
            continue;
        // Starts above low, so readers of the block's latest input are not merged on its account,
        // while those of its other inputs go into their first fanout. Variables 2 to 4 have 3 and
        // 4 handled; a block of one input has nothing to merge.
        for (int v = b->low + 1; v <= b->high; v++) {
            node_t *input = namesake(result, array_fetch(char *, names, v), PRIMARY_INPUT);
            if (input == nullptr)
                continue;
            // Gathered beforehand, because node_collapse can change the fanout list being walked.
            std::vector<node_t *> readers;
            for (ls_item *item = input->fanout->first; item != nullptr; item = item->next)
                readers.push_back(((fanout_rec_t *)item->data)->fanout);
            for (node_t *f : readers) {
                if (f->network == nullptr)
                    continue;
                if (node_t *g = first_fanout(f))
                    node_collapse(g, f);
            }
        }
    }
    network_sweep(result);
    for (int v = 0; v < n; v++)
        util_release(array_fetch(char *, names, v));
    array_free(names);

    node_t *out = namesake(result, "bdd_out", PRIMARY_OUTPUT);
    // The output needs its original name before pass_terminal_data runs, which finds terminals by
    // name; otherwise its required time and load would not be carried over.
    if (out != nullptr)
        network_change_name(result, out, util_strsav(po->name));
    pass_terminal_data(network, result);
    free_info(info);
    return result;
}

void tdc_read_parameters(const char *file_name) {
    if (file_name == nullptr) {
        set_defaults();
    } else {
        FILE *stream = com_open_file(file_name, "r", nullptr, 1);
        if (stream == nullptr) {
            std::fprintf(zeberr, "ERROR: cannot open %s for TDC parameters\n", file_name);
            std::fputs("       Using the default TDC parameters\n", zeberr);
            set_defaults();
        } else {
            char line[255];
            double p[3];
            bool found = false;
            // Text after the three numbers is ignored. Scanning goes into p, so a line with only
            // two numbers leaves the parameters in force untouched.
            while (!found && std::fgets(line, sizeof line, stream) != nullptr)
                found = std::sscanf(line, "%lf %lf %lf", &p[0], &p[1], &p[2]) == 3;
            if (found) {
                P0 = p[0];
                P1 = p[1];
                P2 = p[2];
            } else {
                std::fputs("Could not parse parameters: Using defaults\n", zeberr);
                set_defaults();
            }
            if (stream != stdin)
                std::fclose(stream);
        }
    }
    std::fprintf(zebout, "TDC parameters are %f %f %f\n", P0, P1, P2);
}
