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

constexpr double kDefaultP0 = 0.35, kDefaultP1 = 0.6, kDefaultP2 = 0.5;
double P0 = kDefaultP0, P1 = kDefaultP1, P2 = kDefaultP2;

double log2_of(double x) {
    return std::log10(x) / 0.30103;
}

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
        int t = identify(bdd_then(g), pending);
        int e = identify(bdd_else(g), pending);
        s.then_child[next] = t;
        s.else_child[next] = e;
    }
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

double arrival_of(tdc_input_t *x) {
    return delay_arrival_time(x->fanin).rise;
}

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
    current->next = nullptr;
    for (tdc_block_t *b = info->blocks; b != nullptr; b = b->next)
        compute_block_delay(s, info, b);
    double path = 0.0;
    for (tdc_block_t *b = current; b != nullptr; b = b->prev) {
        path += b->delay;
        b->path_delay = path;
    }
    return info;
}

} // namespace

void tdc_pin_records(node_t *node, int mode) {
    delay_detail::resize_pins(node);
    delay_node_t *r = node->delay;
    r->pin_model = DELAY_MODEL_TDC;
    if (node->nin == 0)
        return;
    tdc_info_t *info = decompose(node, mode);
    double fanout_term = mode == 1 || mode == 2 ? 0.2 * node_num_fanout(node) : 0.0;
    for (tdc_block_t *b = info->blocks; b != nullptr; b = b->next) {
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
