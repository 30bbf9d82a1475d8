// top_down: each fanout problem handed to the buffering package on a scratch
// network, its buffers read back as a fanout tree.
#include "mapping/fanout/top_down.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char *kSource = "top_down";

// Pin phases of delay_pin_t and of the sink entries.
const int kPhaseInv = 1;
const int kPhaseNoninv = 2;

int mode = 6;
int debug = 0;
bool installed = false;
top_down_buffering_t buffering{};

bool has_gate(node_t *node) {
    return node != nullptr && MAP(node) != nullptr && MAP(node)->gate != NIL(lib_gate_t);
}

// The value when set, else 0.0.
double or_zero(double value) {
    return value == DELAY_NOT_SET ? 0.0 : value;
}

// Its own drive when it has one (both halves), else the defaults of its
// network.
delay_time_t pi_source_drive(node_t *real) {
    delay_time_t own;
    if (delay_get_pi_drive(real, &own))
        return own;
    network_t *network = node_network(real);
    return {or_zero(delay_get_global_parameter(network, DELAY_DEFAULT_DRIVE_RISE)),
            or_zero(delay_get_global_parameter(network, DELAY_DEFAULT_DRIVE_FALL))};
}

// The root of the scratch network: a copy of the input, or the source's
// gate over fresh inputs in pin order.
node_t *add_root(network_t *scratch, node_t *real) {
    if (real->type == PRIMARY_INPUT) {
        node_t *root = node_dup(real);
        network_add_primary_input(scratch, root);
        delay_time_t drive = pi_source_drive(real);
        delay_set_parameter(root, DELAY_DRIVE_RISE, drive.rise);
        delay_set_parameter(root, DELAY_DRIVE_FALL, drive.fall);
        return root;
    }
    int n = MAP(real)->ninputs;
    node_t *root = nullptr;
    for (int i = 0; i < n; i++) {
        node_t *input = node_alloc();
        network_add_primary_input(scratch, input);
        node_t *literal = node_literal(input, 1);
        if (root == nullptr) {
            root = literal;
            continue;
        }
        node_t *both = node_and(root, literal);
        node_free(root);
        node_free(literal);
        root = both;
    }
    network_add_node(scratch, root);
    buffering.buf_set_gate(root, MAP(real)->gate);
    return root;
}

// The inverter must come from the library's inverters, which the tree's
// delay gates know.
bool usable_inverter(lib_gate_t *gate) {
    int index = fanout_delay_get_buffer_index(gate);
    return index >= 0 && fanout_delay_buffer_is_inverter(index);
}

void add_sinks(network_t *scratch, node_t *driver, fanout_info_t *group, int phase,
               st_table *sink_table, std::vector<buf_fanout_t> *entries) {
    for (int i = 0; i < group->n_elts; i++) {
        gate_link_t *link = array_fetch(gate_link_t *, group->sinks, i);
        node_t *po = network_add_primary_output(scratch, driver);
        st_insert(sink_table, po, link);
        delay_set_parameter(po, DELAY_REQUIRED_RISE, link->required.rise);
        delay_set_parameter(po, DELAY_REQUIRED_FALL, link->required.fall);
        delay_set_parameter(po, DELAY_OUTPUT_LOAD, link->load);
        entries->push_back({0, link->load, po, link->required, phase});
    }
}

void required_through(const delay_pin_t &pin, double load, delay_time_t *req) {
    buffering.buf_required_through(pin.phase, pin.block.rise, pin.block.fall, pin.drive.rise,
                                   pin.drive.fall, load, req);
}

// The slack the tree gives its source: only the first record is rooted
// here, on a copy, since the driver roots the tree itself.
delay_time_t source_slack(array_t *tree) {
    array_t *copy = fanout_tree_alloc();
    fanout_tree_copy(copy, tree);
    fanout_tree_build_rooted(copy);
    delay_time_t slack = fanout_tree_compute_required(fanout_tree_node(copy, 0));
    fanout_tree_free(copy, 0);
    return slack;
}

} // namespace

void top_down_set_buffering(const top_down_buffering_t *hooks) {
    installed = hooks != nullptr;
    buffering = installed ? *hooks : top_down_buffering_t{};
}

void top_down_init(network_t *network, fanout_alg_t *alg) {
    alg->optimize = nullptr;
    if (!installed)
        return;
    alg->optimize = top_down_optimize;
    // Repowering the source is not top_down's to do: the source keeps its
    // gate. The property keeps the bit, so each run says so again.
    if (mode & 1) {
        std::fputs("WARNING: lowest bit of mode for top_down ignored\n", zebout);
        mode &= ~1;
    }
    buffering.buf_init_top_down(network, mode, debug);
}

void top_down_set_mode(fanout_alg_t *, fanout_prop_t *prop) {
    mode = prop->value;
}

void top_down_set_debug(fanout_alg_t *, fanout_prop_t *prop) {
    debug = prop->value;
}

int top_down_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost) {
    if (!installed)
        return 0;
    node_t *real = fanout_opt_get_real_source();
    node_t *other = fanout_opt_get_other_source();
    delay_model_t model = (delay_model_t)buffering.buf_get_model();
    double wire_load = buffering.buf_get_wire_load();
    if (real == nullptr || (real->type != PRIMARY_INPUT && !has_gate(real)))
        return 0;
    // With both members of the pair active, the driver also tries the one
    // that is not the real source: the tree's source is then absent.
    int s = fanout_delay_get_source_index(real);
    if (s < 0)
        return 0;
    int p = fanout_delay_get_source_polarity(s);
    fanout_info_t *own = &groups[p], *opposite = &groups[1 - p];
    // The opposite sinks can only hang on an inverter of the library.
    bool inverted = opposite->n_elts > 0;
    if (inverted && (!has_gate(other) || !usable_inverter(MAP(other)->gate)))
        return 0;

    network_t *scratch = network_alloc();
    node_t *root = add_root(scratch, real);
    node_t *inverter = nullptr;
    if (inverted) {
        inverter = node_literal(root, 0);
        network_add_node(scratch, inverter);
    }

    st_table *sink_table = st_new_table(st_compare_pointers, st_hash_pointer);
    std::vector<buf_fanout_t> entries;
    add_sinks(scratch, root, own, kPhaseNoninv, sink_table, &entries);
    if (inverter != nullptr)
        add_sinks(scratch, inverter, opposite, kPhaseInv, sink_table, &entries);
    buf_fanout_data_t data = {root,        root,
                              inverter,    entries.data(),
                              own->n_elts, inverter != nullptr ? opposite->n_elts : 0,
                              1073741824.0};
    buf_fanout_data_t *fanout_data = &data;

    // The pin records of terminals are shared: each is copied at once.
    delay_pin_t pd = *get_pin_delay(root, 0, model);
    buffering.buf_set_drive(root, 0.0, 0.0);
    buffering.buf_set_phase(root, kPhaseNoninv);
    delay_time_t req = ZERO_DELAY;
    double extra = 0.0;
    if (inverter != nullptr) {
        util_assert(fanout_data->num_neg > 0, kSource);
        buffering.buf_set_gate(inverter, MAP(other)->gate);
        buffering.buf_set_drive(inverter, pd.drive.rise, pd.drive.fall);
        buffering.buf_set_phase(inverter, pd.phase);
        delay_pin_t pdi = *get_pin_delay(inverter, 0, model);
        extra = pdi.load + wire_load;
        req = opposite->min_required[0];
        required_through(pdi, opposite->total_load, &req);
        buffering.buf_set_required_time(inverter, req.rise, req.fall);
    }
    if (own->n_elts > 0)
        req = delay_pair_min(req, own->min_required[0]);
    required_through(pd, extra + own->total_load, &req);
    buffering.buf_set_required_time(root, req.rise, req.fall);

    buffering.buf_top_down_recur(scratch, fanout_data);

    cost->area = 0.0;
    top_down_build_tree(tree, root, root, s, sink_table, &cost->area);
    cost->slack = source_slack(tree);

    st_release_table(sink_table);
    network_free(scratch);
    if (debug)
        std::fprintf(zebout, "Done top_down -- Area %f , Slack %f:%f\n", cost->area,
                     cost->slack.rise, cost->slack.fall);
    return 1;
}

void top_down_build_tree(array_t *tree, node_t *node, node_t *root, int s, st_table *sink_table,
                         double *area) {
    gate_link_t *link;
    if (st_lookup(sink_table, node, &link)) {
        fanout_tree_add_sink(tree, link);
        return;
    }
    int index = s;
    if (node != root) {
        lib_gate_t *gate = has_gate(node) ? MAP(node)->gate : NIL(lib_gate_t);
        index = fanout_delay_get_buffer_index(gate);
        util_assert(index >= 0, kSource);
        *area += fanout_delay_get_area(index);
    }
    fanout_tree_add_buffer(tree, index, node_num_fanout(node));
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(node, gen, fanout) {
        top_down_build_tree(tree, fanout, root, s, sink_table, area);
    }
}
