// The table of models of a stream: the driver that parses a stream, resolves
// its models bottom-up with the checks of each, expands every instance into
// the model that holds it, and checks the top network.
#include "foundation/util.h"
#include "mapping/delay.h"
#include "mapping/library.h"
#include "network/check.h"
#include "network/clock.h"
#include "network/io/io_int.h"
#include "network/io/stg_network.h"
#include "network/network_int.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstring>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Control outputs by the node they carry, per calling network: a clock read
// by many gates has a long fanout list, searched once per node and not once
// per latch. A network's entries go before its own checks, which may delete
// controls.
typedef std::unordered_map<network_t *, std::unordered_map<node_t *, node_t *>> control_cache;

// The state handed through the `char *arg` of the table walk. `status` is cleared before each
// pass, so a pass that leaves it at 0 has found no model ready to resolve.
struct resolution {
    st_table *models;
    network_t *top;
    int status; // 0 nothing resolved in this pass, 1 error, 2 progress
    control_cache controls;
};

// Frees the record but not its network: the network may be the top one or belong to the gate
// library, so the callers decide about it. `latch_order` may already be gone, since the model
// checks destroy it and clear the field.
void free_record(read_model_t *record) {
    lsDestroy(record->po_list, nullptr);
    if (record->latch_order != nullptr)
        lsDestroy(record->latch_order, nullptr);
    // Instances are owned by the record and go with it, while the nodes in the other lists belong
    // to the network and are left alone.
    lsDestroy(record->instances, [](lsGeneric i) { read_free_instance((read_instance_t *)i); });
    st_release_table(record->po_set);
    util_release(record);
}

// Leaves an empty list and set instead of null pointers, because `free_record` destroys both again
// later. It runs once the listed nodes have become primary outputs, and before the latch order
// check, which may delete those nodes.
void release_po_list(read_model_t *record) {
    lsDestroy(record->po_list, nullptr);
    record->po_list = lsNewList();
    st_release_table(record->po_set);
    record->po_set = st_new_table(st_compare_pointers, st_hash_pointer);
}

bool has_function(node_t *node) {
    return !read_node_undefined(node);
}

// A constant by its cover alone: the reader meets nodes whose covers are not
// yet minimum base, which the classification would refuse.
bool is_constant(node_t *node) {
    return node->type == INTERNAL && node->F != nullptr && node->nin == 0;
}

// Matched by name against the declared clocks, so a network whose inputs are all clocks still
// counts as one without inputs in `read_check_undriven`.
bool is_clock_input(network_t *network, node_t *node) {
    return clock_get_by_name(network, node->name) != nullptr;
}

// Also returns 1 for a network with no inputs at all. One primary input with a reader is enough
// for 0.
int read_inputs_without_fanout(network_t *network) {
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        if (node_num_fanout((node_t *)item->data) > 0)
            return 0;
    return 1;
}

// Replaces the function inside the node, not the node itself, so fanouts, lists and maps that
// point at it stay valid.
void make_constant_zero(node_t *node) {
    node_t *zero = node_constant(0);
    node_replace(node, zero);
}

// A control output driven by a constant is taken off its latches and deleted, and the constant
// node then takes over its name.
void read_disconnect_constant_controls(network_t *network) {
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        node_t *control = latch->control;
        if (control == nullptr || !is_constant(control->fanin[0]))
            continue;
        node_t *driver = control->fanin[0];
        read_error("Warning: network `%s', latch control `%s' is constant (disconnecting)",
                   network_name(network), node_name(driver));
        // All latches sharing the control must let go of it before it is deleted, or they would
        // keep a pointer to a freed node. The outer loop then finds them with a null control and
        // skips them, so a shared control is reported once.
        for (ls_item *other = network->latch->first; other != nullptr; other = other->next)
            if (((latch_t *)other->data)->control == control)
                latch_set_control((latch_t *)other->data, nullptr);
        // The name is copied because it goes with the node, and the driver can take it only after
        // the deletion has freed it in the network.
        char *name = util_strsav(control->name);
        network_delete_node(network, control);
        network_change_name(network, driver, name);
    }
}

// Everything goes, latches and clocks first, so that nothing is left
// pointing at a deleted node; a cycle in the logic does not matter.
void delete_all_nodes(network_t *network) {
    while (network->latch->first != nullptr)
        network_delete_latch(network, (latch_t *)network->latch->first->data);
    while (network->clock->clock_defn->first != nullptr)
        clock_delete_from_network(network, (zeb_clock_t *)network->clock->clock_defn->first->data);
    // Cutting the fanins of all nodes first means no node is read by another when the deletions
    // start, so the list order is of no concern.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        fanin_unlink_all(node);
        FREE(node->fanin);
        node->nin = 0;
    }
    while (network->nodes->first != nullptr)
        network_delete_node(network, (node_t *)network->nodes->first->data);
}

// Settles the latch order of a model with a state graph. Returns 0 after reporting an order that
// names a node without a latch, or a missing order where the logic needs one; an order that is
// merely superfluous is reported but accepted.
int read_check_latch_order(network_t *network, lsList order) {
    stg_t *stg = network->stg;
    if (stg != nullptr) {
        stg_set_names(stg, nullptr, 1);
        stg_set_names(stg, nullptr, 0);
        if (stg_set_network_names(network, stg, 0))
            delete_all_nodes(network);
    }
    // Only the length of `order` may be used here: its nodes may just have been deleted together
    // with the rest of the network.
    if (stg == nullptr || lsLength(network->nodes) == 0) {
        if (order != nullptr && lsLength(order) > 0)
            read_error("model `%s': .latch_order unnecessary", network_name(network));
        return 1;
    }
    // The first mention of a latch fixes its place and repeats are dropped. With latches a, b, c
    // and the order b, a, b the result is b, a, c.
    if (order != nullptr) {
        std::vector<latch_t *> ordered;
        std::unordered_set<latch_t *> listed;
        for (ls_item *item = order->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            latch_t *latch = latch_from_node(node);
            if (latch == nullptr) {
                read_error("model `%s': %s is not the output of a latch", network_name(network),
                           node_name(node));
                return 0;
            }
            if (listed.insert(latch).second)
                ordered.push_back(latch);
        }
        // Latches the list leaves out keep their order after the listed ones.
        for (ls_item *item = network->latch->first; item != nullptr; item = item->next)
            if (!listed.count((latch_t *)item->data))
                ordered.push_back((latch_t *)item->data);
        // The latches survive the destruction of the list, but their handles pointed into it, so
        // each one is given a new handle as it is appended.
        lsDestroy(network->latch, nullptr);
        network->latch = lsNewList();
        for (latch_t *latch : ordered)
            lsNewEnd(network->latch, latch, &latch->handle);
        return 1;
    }
    // Without an order, a model having both a state graph and logic passes only if none of its
    // inputs is read.
    if (!read_inputs_without_fanout(network)) {
        read_error("model `%s': .latch_order & .code must be given w/ stg", network_name(network));
        return 0;
    }
    return 1;
}

// Applies the delay data of the real primary outputs. Where the driver is a latch end, its arrival
// times are unset after the copy, so nothing the copy may have put there remains.
void read_copy_po_delays(network_t *network) {
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (!network_is_real_po(network, po))
            continue;
        delay_copy_po_parameters(po);
        node_t *driver = po->fanin[0];
        if (latch_end(driver) != nullptr) {
            delay_set_parameter(driver, DELAY_ARRIVAL_RISE, DELAY_NOT_SET);
            delay_set_parameter(driver, DELAY_ARRIVAL_FALL, DELAY_NOT_SET);
        }
    }
}

// One instance of model M expanded into its caller P.
class expansion {
  public:
    // Nothing is owned here: the object serves a single `run`. `controls` belongs to the caller
    // network and is shared by successive expansions into it, so they reuse each other's control
    // outputs.
    expansion(network_t *caller, network_t *model, read_instance_t *instance,
              const char *model_name, std::unordered_map<node_t *, node_t *> &controls)
        : p_(caller), m_(model), instance_(instance), model_name_(model_name), controls_(controls) {
    }
    // Returns false once an error has been reported. The caller network may then be half expanded
    // and is not repaired; the whole read is given up.
    bool run();

  private:
    bool bind_formals();
    void bind_positional();
    node_t *map_node(node_t *node);
    void instantiate_gate(node_t *target, node_t *source, lib_gate_t *gate);
    bool copy_latches();

    network_t *p_, *m_;
    read_instance_t *instance_;
    const char *model_name_;
    std::unordered_map<node_t *, node_t *> &controls_;
    // From nodes of the model to nodes of the caller. The binding step fills it first, so a formal
    // leads to its actual; `map_node` adds a fresh copy for whatever else is met.
    std::unordered_map<node_t *, node_t *> map_;
};

// Binds by name. An error does not end the loop, so all bad formals of an instance are reported in
// one read, and the result turns false if there was at least one.
bool expansion::bind_formals() {
    const char *caller = instance_->caller;
    bool ok = true;
    // The walk runs from the last pair to the first. For a=x b=y a=z, a is bound to z and the
    // first pair is the one reported as a repeat.
    for (int k = array_n(instance_->actuals) - 1; k >= 0; k--) {
        const char *formal = instance_->formals[k];
        node_t *actual = array_fetch(node_t *, instance_->actuals, k);
        node_t *node = read_find_node_of_kind(m_, formal, 0);
        if (node == nullptr)
            node = read_find_node_of_kind(m_, formal, 1);
        if (node == nullptr) {
            read_error("model `%s', \".subckt %s\": formal argument \"%s\" not part of `%s'",
                       caller, model_name_, formal, model_name_);
            ok = false;
            continue;
        }
        if (node->type == PRIMARY_OUTPUT) {
            // The function of the model's output will be written into the actual, so the actual
            // must not have one yet.
            if (has_function(actual)) {
                read_error("model `%s', \".subckt %s\": in \"%s=%s\", \"%s\" is output but \"%s\" "
                           "already has function",
                           caller, model_name_, formal, actual->name, formal, actual->name);
                ok = false;
                continue;
            }
            // A primary output carries no function of its own, so its driver is mapped: when `run`
            // copies the driver, the function lands directly in the actual.
            node = node->fanin[0];
        }
        if (!map_.emplace(node, actual).second) {
            read_error("model `%s', \".subckt %s\": formal argument \"%s\" specified twice", caller,
                       model_name_, formal);
            ok = false;
        }
    }
    return ok;
}

// Binds by position: real inputs in list order, then real outputs. Wrong counts only give a
// warning, and binding goes on as far as the actuals reach.
void expansion::bind_positional() {
    int latches = lsLength(m_->latch);
    int controls = 0;
    std::unordered_set<node_t *> seen;
    for (ls_item *item = m_->latch->first; item != nullptr; item = item->next) {
        node_t *control = ((latch_t *)item->data)->control;
        if (control != nullptr && seen.insert(control).second)
            controls++;
    }
    // Each latch adds one primary input and one primary output to the model, and each distinct
    // control adds one more output. With 5 inputs, 6 outputs and 2 latches on a shared control, 3
    // real inputs and 6 - 2 - 1 = 3 real outputs remain.
    int inputs = network_num_pi(m_) - latches;
    int outputs = network_num_po(m_) - latches - controls;
    int n = array_n(instance_->actuals);
    FILE *err = com_err_stream();
    // The value -1 means that the split between inputs and outputs is not known, so only the total
    // can be compared.
    if (instance_->n_inputs == -1) {
        if (n != inputs + outputs)
            std::fprintf(err, "Warning: wrong number inputs or outputs to `%s' in `%s'\n",
                         model_name_, instance_->caller);
    } else if (instance_->n_inputs != inputs || n - instance_->n_inputs != outputs) {
        // The inputs are named whenever their count is off, even if the outputs are wrong too. For
        // a model of 3 inputs and 2 outputs, 6 actuals of which 3 are inputs leave 3 outputs, and
        // the message says outputs.
        std::fprintf(err, "Warning: wrong number of %s to `%s' in `%s'\n",
                     instance_->n_inputs == inputs ? "outputs" : "inputs", model_name_,
                     instance_->caller);
    }
    // Actuals beyond the given ones are left open.
    int k = 0;
    // `k` runs on through both loops, so the first output takes the actual after that of the last
    // real input. Latch ends are passed over without using up an actual.
    for (ls_item *item = m_->pi->first; item != nullptr && k < n; item = item->next) {
        node_t *pi = (node_t *)item->data;
        if (latch_end(pi) == nullptr)
            map_.emplace(pi, array_fetch(node_t *, instance_->actuals, k++));
    }
    for (ls_item *item = m_->po->first; item != nullptr && k < n; item = item->next) {
        node_t *po = (node_t *)item->data;
        latch_t *latch = nullptr;
        if (!network_is_real_node(m_, po, &latch))
            continue;
        map_.emplace(po->fanin[0], array_fetch(node_t *, instance_->actuals, k++));
    }
}

// Gives one caller node per model node, whatever the order of the visits. A fanin met before its
// own turn gets an empty copy, which `run` fills when it reaches that node.
node_t *expansion::map_node(node_t *node) {
    auto found = map_.find(node);
    if (found != map_.end())
        return found->second;
    node_t *copy = node_alloc();
    // The name is kept only while it is free in the caller. In a second instance of the same
    // model, an inner node n1 finds its name taken by the first and is added without it.
    if (node->name != nullptr && network_find_node(p_, node->name) == nullptr)
        copy->name = util_strsav(node->name);
    network_add_node(p_, copy);
    map_.emplace(node, copy);
    return copy;
}

// Rebuilds a mapped node by binding the same library gate to the target, where an unmapped node
// would have its cover copied.
void expansion::instantiate_gate(node_t *target, node_t *source, lib_gate_t *gate) {
    // The source was bound to the gate, so its fanins stand in the order of
    // the gate function's fanins; each pin gets the mapped fanin of its place.
    node_t *function = lib_gate_function(gate);
    int pins = lib_gate_num_in(gate);
    std::vector<char *> formals((size_t)pins);
    std::vector<node_t *> actuals((size_t)pins, nullptr);
    for (int j = 0; j < pins; j++) {
        formals[(size_t)j] = lib_gate_pin_name(gate, j, 1);
        node_t *pin = network_get_pi(gate->network, j);
        // If the gate function is itself an input, the gate passes that pin straight through, and
        // only this pin takes the source's first fanin. Pins the function does not read get no
        // place, and their actual stays null.
        int place = function->type == PRIMARY_INPUT ? (function == pin ? 0 : -1)
                                                    : node_get_fanin_index(function, pin);
        if (place >= 0 && place < source->nin)
            actuals[(size_t)j] = map_node(source->fanin[place]);
    }
    // The source already held this gate, so a refused binding is treated as an internal error and
    // not as a fault in the text being read.
    int bound = lib_set_gate(target, gate, formals.data(), actuals.data(), pins);
    util_assert(bound, "read_util");
}

// Must run after the logic has been copied: only then does the test for a second driver see the
// functions the expansion itself has written.
bool expansion::copy_latches() {
    for (ls_item *item = m_->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        latch_t *latch = latch_from_node(po);
        // A latch can be reached from more than one of its nodes. Accepting it at its input alone
        // makes one copy per latch.
        if (latch == nullptr || latch->input != po)
            continue;
        node_t *driver = map_node(po->fanin[0]);
        node_t *output = map_node(latch->output);
        // The mapped output may be an actual that something in the caller already drives. It is
        // about to become a primary input, so it must have neither a function nor fanins.
        if (!read_node_undefined(output) || node_num_fanin(output) != 0) {
            read_error("model `%s', \".subckt %s\": \"%s\" is driven twice", instance_->caller,
                       model_name_, output->name);
            return false;
        }
        // A latch joins a primary output to a primary input, so the driver first gets a new output
        // and the mapped output node changes its type before the latch is created.
        node_t *input = network_add_po_keep_name(p_, driver);
        network_change_node_type(p_, output, PRIMARY_INPUT);
        latch_t *copy;
        network_create_latch(p_, &copy, input, output);
        copy->initial_value = latch->initial_value;
        copy->current_value = latch->current_value;
        copy->type = latch->type;
        copy->gate = latch->gate;
        if (latch->control != nullptr) {
            node_t *clock = map_node(latch->control->fanin[0]);
            // Tries the shared cache, then an existing control output in the caller, and creates
            // one as the last resort. With 100 latches on one clock, the fanouts of the clock are
            // searched for the first of them and the other 99 hit the cache.
            auto known = controls_.find(clock);
            node_t *control = known != controls_.end() ? known->second : nullptr;
            if (control == nullptr) {
                control = network_get_control(p_, clock);
                if (control == nullptr)
                    control = network_add_po_keep_name(p_, clock);
                controls_.emplace(clock, control);
            }
            latch_set_control(copy, control);
        }
    }
    return true;
}

bool expansion::run() {
    // An instance without formal names is a positional one. Either way the binding must be
    // complete before the first `map_node`, or a formal would get a private copy in place of its
    // actual.
    if (instance_->formals != nullptr) {
        if (!bind_formals())
            return false;
    } else {
        bind_positional();
    }
    FILE *err = com_err_stream();
    for (ls_item *item = m_->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // Inputs are not copied here: an unbound one gets a caller node when a reader asks for it.
        // That node has no function, so the later checks of the caller treat it as undriven. Latch
        // outputs are not real inputs and raise no warning.
        if (node->type == PRIMARY_INPUT) {
            if (!map_.count(node) && network_is_real_pi(m_, node))
                std::fprintf(err, "Warning: `%s', \".subckt %s\": formal input \"%s\" not driven\n",
                             instance_->caller, model_name_, node->name);
            continue;
        }
        // Primary outputs end here as well; the node that drives them stands for them in the map.
        if (node->type != INTERNAL || node->F == nullptr)
            continue;
        node_t *target = map_node(node);
        lib_gate_t *gate = lib_gate_of(node);
        if (gate != nullptr) {
            instantiate_gate(target, node, gate);
            continue;
        }
        node_t **fanin = node->nin > 0 ? ALLOC(node_t *, node->nin) : nullptr;
        for (int i = 0; i < node->nin; i++)
            fanin[i] = map_node(node->fanin[i]);
        // The cover is duplicated because the model keeps its own, both for further instances and
        // until it is freed. The fanin array is handed over and not released here.
        node_replace_internal(target, fanin, node->nin, sf_dup(node->F));
        // Two formals may share one actual: with a=x b=x, a node reading a and b now lists x
        // twice, and this merges the two fanins.
        node_force_minimum_base(target);
    }
    return copy_latches();
}

// Runs when all instances inside the model have been expanded, since a node driven by a submodel
// would look undriven before that. The order matters: the undriven check completes the output
// list, the next step turns it into primary outputs, and the structural checks see the finished
// network.
int model_checks(const char *name, read_model_t *record) {
    network_t *network = record->network;
    // Warnings are given only if some input is read. A model whose inputs have no readers, such as
    // one described by a state graph alone, is completed silently.
    int warn = !read_inputs_without_fanout(network);
    if (!read_check_undriven(network, record->po_list, warn))
        return 0;
    if (!read_rename_io_clash(network, record->po_list))
        return 0;
    read_disconnect_constant_controls(network);
    release_po_list(record);
    int ordered = read_check_latch_order(network, record->latch_order);
    if (record->latch_order != nullptr)
        lsDestroy(record->latch_order, nullptr);
    // Cleared so that `free_record` does not destroy the list a second time.
    record->latch_order = nullptr;
    if (!ordered)
        return 0;
    if (!network_check(network)) {
        read_error("model `%s': network_check failed", name);
        return 0;
    }
    if (!network_is_acyclic(network)) {
        read_error("network `%s' contains a cycle", name);
        return 0;
    }
    read_copy_po_delays(network);
    // Comes last because it collapses the network in place and so relies on the checks above.
    // Instances of a library model are therefore expanded from the collapsed network.
    if (record->is_library && !read_models_as_library(network))
        return 0;
    return 1;
}

// Walk callback that resolves one model and expands it into its callers. `pending` counts the
// instances a model still waits for. If top holds A twice and A holds B once, they start at 2, 1
// and 0: B goes first and brings A to 0, then A brings top to 0. A model visited too early is left
// for a later pass.
int read_flatten_model(char *name, char *data, char *arg) {
    read_model_t *record = (read_model_t *)data;
    resolution *state = (resolution *)arg;
    network_t *model = record->network;
    bool from_library = false;
    // A record without a network was mentioned but not defined in the text, so its name is looked
    // up among the library gates. The gate's network skips the checks and stays with the library.
    if (model == nullptr) {
        lib_gate_t *gate = lib_get_gate(lib_get_library(), name);
        if (gate == nullptr) {
            read_error("can't find model `%s' in files or library", name);
            state->status = 1;
            return ST_WALK_STOP;
        }
        model = gate->network;
        from_library = true;
    } else {
        if (record->pending > 0)
            return ST_WALK_CONTINUE;
        // With `pending` at 0 nothing more will be expanded into this model, so its cached
        // controls have no further use.
        state->controls.erase(model);
        if (!model_checks(name, record)) {
            state->status = 1;
            return ST_WALK_STOP;
        }
    }
    for (ls_item *item = record->instances->first; item != nullptr; item = item->next) {
        read_instance_t *instance = (read_instance_t *)item->data;
        read_model_t *caller;
        if (!st_lookup(state->models, instance->caller, &caller) || caller->network == nullptr) {
            read_error("can't find model `%s' in files or library", instance->caller);
            state->status = 1;
            return ST_WALK_STOP;
        }
        // One step per instance and not per model: a caller holding this model twice is counted
        // down twice, and becomes ready only after the second expansion.
        caller->pending--;
        expansion one(caller->network, model, instance, name, state->controls[caller->network]);
        if (!one.run()) {
            state->status = 1;
            return ST_WALK_STOP;
        }
    }
    // By now each instance has its own copy of the logic, so the model can go. The top network is
    // the result of the read and is kept.
    if (!from_library && model != state->top)
        network_free(model);
    free_record(record);
    // The key is a copy made by `read_model_lookup`. It is freed last, as the messages above still
    // use it, and the table then drops the entry.
    util_release(name);
    state->status = 2;
    return ST_WALK_DELETE;
}

// Clears what a failed resolution or parse leaves in the table. The top network, passed as `arg`,
// is spared because `read_blif_models` frees it itself.
int release_model(char *name, char *data, char *arg) {
    read_model_t *record = (read_model_t *)data;
    if (record->network != (network_t *)arg)
        network_free(record->network);
    free_record(record);
    util_release(name);
    return ST_WALK_DELETE;
}

int list_model(char *name, char *, char *) {
    read_error("%s", name);
    return ST_WALK_CONTINUE;
}

// States named ANY and * match every state: their code is all don't-cares.
void code_wildcard_states(stg_t *stg) {
    // The start state supplies the code length: with start code 010, the wildcard states get 222.
    // Without a start state or a code for it nothing is set, and a wildcard state that already has
    // a code keeps it.
    vertex_t *start = (vertex_t *)g_get_g_slot_static(stg, STG_START);
    const char *code =
        start != nullptr ? (const char *)g_get_v_slot_static(start, STG_STATE_CODE) : nullptr;
    size_t n = code != nullptr ? std::strlen(code) : 0;
    if (n == 0)
        return;
    for (const char *name : {"ANY", "*"}) {
        vertex_t *state = stg_get_state_by_name(stg, name);
        if (state != nullptr && g_get_v_slot_static(state, STG_STATE_CODE) == nullptr)
            stg_set_state_encoding(state, std::string(n, '2').c_str());
    }
}

// Makes the outputs of the don't-care network follow the names of the latch inputs, then checks
// that it has no output or input unknown to the network. Returns 0 after a reported mismatch.
int read_check_exdc(network_t *network) {
    network_t *dc = network->dc_network;
    int result = 1;
    for (ls_item *item = network->po->first; item != nullptr && result; item = item->next) {
        node_t *po = (node_t *)item->data;
        node_t *driver = po->fanin[0];
        if (latch_end(po) == nullptr || driver->type == PRIMARY_INPUT)
            continue;
        node_t *first_real = nullptr;
        for (ls_item *f = driver->fanout->first; f != nullptr && first_real == nullptr;
             f = f->next) {
            node_t *fanout = ((fanout_rec_t *)f->data)->fanout;
            if (fanout->type == PRIMARY_OUTPUT && network_is_real_po(network, fanout))
                first_real = fanout;
        }
        // The driver feeds no real output, so the don't-care network must list it under the
        // driver's own name. That output is renamed after the latch input, unless the name is
        // already in use there.
        if (first_real == nullptr) {
            node_t *dc_node = network_find_node(dc, driver->name);
            if (dc_node == nullptr || dc_node->type != PRIMARY_OUTPUT) {
                read_error("fatal: %s is not a primary output in the external don't care network",
                           driver->name);
                result = 0;
                break;
            }
            if (network_find_node(dc, po->name) == nullptr)
                network_change_name(dc, dc_node, util_strsav(po->name));
        } else {
            // Without a don't-care output of that name the latch input has none.
            node_t *dc_output = network_find_node(dc, first_real->name);
            if (dc_output == nullptr || dc_output->type != PRIMARY_OUTPUT ||
                network_find_node(dc, po->name) != nullptr)
                continue;
            // The latch input shares its driver with a real output, so it has the same
            // don't-cares. If the driver feeds output f and latch input L, the function of f is
            // repeated through a buffer and given out as L.
            node_t *buffer = node_literal(dc_output->fanin[0], 1);
            network_add_node(dc, buffer);
            node_t *output = network_add_primary_output(dc, buffer);
            network_change_name(dc, output, util_strsav(po->name));
        }
    }
    // Runs after the renaming above, so latch inputs are found by name. The test goes one way: an
    // output of the network without don't-cares is accepted.
    for (ls_item *item = dc->po->first; item != nullptr && result; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (network_find_node(network, po->name) == nullptr) {
            read_error("fatal: output %s appears only in the external don't care network.\n",
                       po->name);
            result = 0;
        }
    }
    for (ls_item *item = dc->pi->first; item != nullptr && result; item = item->next) {
        node_t *pi = (node_t *)item->data;
        if (network_find_node(network, pi->name) == nullptr) {
            read_error("fatal: input %s appears only in the external don't care  network.\n",
                       pi->name);
            result = 0;
        }
    }
    return result;
}

// A file searched once is not read again, whatever name leads to it: files
// are told apart by device and inode, streams without them by name.
std::string file_key(FILE *stream, const char *name) {
    // The two prefixes keep the kinds of key apart, and `read_blif_models` tests for the first one
    // to learn whether the stream is a regular file.
    struct stat st;
    int fd = fileno(stream);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return "file " + std::to_string((unsigned long long)st.st_dev) + ":" +
               std::to_string((unsigned long long)st.st_ino);
    return std::string("name ") + (name != nullptr ? name : "");
}

} // namespace

// Finds a record or creates an empty one, so a model may be referred to before it is defined. A
// network that is still null at resolution sends the name to the gate library. The table gets its
// own copy of the name, freed by the walk callbacks.
read_model_t *read_model_lookup(const char *name, st_table *models) {
    read_model_t *record;
    if (st_lookup(models, name, &record))
        return record;
    record = ALLOC(read_model_t, 1);
    record->network = nullptr;
    record->po_list = lsNewList();
    record->latch_order = nullptr;
    record->instances = lsNewList();
    record->pending = 0;
    record->is_library = 0;
    record->po_set = st_new_table(st_compare_pointers, st_hash_pointer);
    st_insert(models, util_strsav(name), record);
    return record;
}

// There is one formal per actual, hence the shared count; positional instances have no formals.
// The actual nodes belong to the caller network and are not freed.
void read_free_instance(read_instance_t *instance) {
    if (instance->formals != nullptr) {
        for (int i = 0; i < array_n(instance->actuals); i++)
            FREE(instance->formals[i]);
        FREE(instance->formals);
    }
    array_free(instance->actuals);
    FREE(instance->caller);
    util_release(instance);
}

// Completes a network that leaves things out. An undefined node becomes a primary input if no real
// input besides clocks is declared, and a constant 0 otherwise; an unread node joins `po_list` if
// that list came in empty. Returns 0 only when a mapped network has no gate for the constant.
int read_check_undriven(network_t *network, lsList po_list, int warn) {
    bool no_inputs = true;
    for (ls_item *item = network->pi->first; item != nullptr && no_inputs; item = item->next) {
        node_t *pi = (node_t *)item->data;
        if (network_is_real_pi(network, pi) && !is_clock_input(network, pi))
            no_inputs = false;
    }
    // Both flags are settled before the walk and stay fixed, so the first inferred input or output
    // does not stop the next from being inferred.
    bool no_outputs = lsLength(po_list) == 0;
    std::unordered_set<node_t *> outputs;
    for (ls_item *item = po_list->first; item != nullptr; item = item->next)
        outputs.insert((node_t *)item->data);
    int result = 1;
    // Taken before the loop, which puts in constants that have no gate at first and would change
    // the answer.
    bool mapped = lib_network_is_mapped(network) != 0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (read_node_undefined(node)) {
            if (no_inputs) {
                network_change_node_type(network, node, PRIMARY_INPUT);
                continue;
            }
            if (warn)
                read_error("Warning: network `%s', node \"%s\" is not driven (zero assumed)",
                           network_name(network), node_name(node));
            make_constant_zero(node);
            if (mapped) {
                // The equation reader releases the file name of the read
                // around it.
                lib_set_eqn_reader(read_eqn_string);
                // Choosing a gate runs the equation reader on a string, which disturbs the current
                // file name and line. Both are saved and put back so that later messages still
                // point into the file being read.
                char *filename = read_filename != nullptr ? util_strsav(read_filename) : nullptr;
                int lineno = read_lineno;
                lib_gate_t *zero = lib_choose_smallest_gate(lib_get_library(), "f=0;");
                read_register_filename(filename);
                FREE(filename);
                read_lineno = lineno;
                if (zero == nullptr || !lib_set_gate(node, zero, nullptr, nullptr, 0)) {
                    error_append("Unable to map constant 0 node\n");
                    return 0;
                }
            }
            continue;
        }
        if (node->type == PRIMARY_OUTPUT || node_num_fanout(node) > 0 || outputs.count(node))
            continue;
        if (no_outputs) {
            lsNewEnd(po_list, node);
            outputs.insert(node);
        } else if (warn) {
            read_error("Warning: network `%s', node \"%s\" does not fanout", network_name(network),
                       node_name(node));
        }
    }
    return result;
}

// Makes the listed nodes primary outputs, so it must run once per list. If a listed node is a
// plain input, both would carry one name: the output keeps a, and the input becomes IN-a. Latch
// outputs are exempt. Returns 0 if the new name is taken.
int read_rename_io_clash(network_t *network, lsList po_list) {
    for (ls_item *item = po_list->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        node_t *po = network_add_primary_output(network, node);
        if (node->type != PRIMARY_INPUT || latch_end(node) != nullptr)
            continue;
        std::string renamed = std::string("IN-") + po->name;
        if (network_find_node(network, renamed.c_str()) != nullptr) {
            read_error("input and output named \"%s\": the name \"%s\" is taken", po->name,
                       renamed.c_str());
            return 0;
        }
        std::fprintf(com_err_stream(),
                     "Warning: input and output named \"%s\":  renaming input \"%s\"\n", po->name,
                     renamed.c_str());
        network_change_name(network, node, util_strsav(renamed.c_str()));
    }
    return 1;
}

// Parses another file into the same table of models. Returns 0 for a missing name or file, 1 for a
// file already searched, and the parser's status otherwise. The outer file name and line are put
// back on each path that has saved them.
int read_search_file(const char *name, st_table *models, st_table *searched, read_parser_t parser) {
    if (name == nullptr) {
        read_error("missing file name for search");
        return 0;
    }
    char *outer_name = read_filename != nullptr ? util_strsav(read_filename) : nullptr;
    int outer_line = read_lineno;
    auto restore = [&]() {
        read_register_filename(outer_name);
        FREE(outer_name);
        read_lineno = outer_line;
    };
    char *used = nullptr;
    FILE *stream = com_open_file(name, "r", &used, 1);
    if (stream == nullptr) {
        FREE(used);
        // Restored before the message, so the error is raised with the position of the outer file
        // in place.
        restore();
        read_error("search file %s not found", name);
        return 0;
    }
    std::string key = file_key(stream, used);
    if (st_is_member(searched, key.c_str())) {
        if (stream != stdin)
            std::fclose(stream);
        FREE(used);
        restore();
        return 1;
    }
    // Entered before parsing, so a file that searches itself, or two files that search each other,
    // come to an end.
    st_insert(searched, util_strsav(key.c_str()), nullptr);
    read_register_filename(used);
    FREE(used);
    // The models of a searched file never make the top network.
    network_t *not_top = nullptr;
    int status = parser(stream, models, searched, &not_top);
    read_release_filename();
    if (stream != stdin)
        std::fclose(stream);
    restore();
    return status;
}

// Parses the stream, resolves the models pass by pass until the table is empty, and finishes the
// top network. `*out` is set only on success, and the caller then owns the network. Returns 1 on
// success, 0 if resolution or a later check fails, and otherwise the parser's status, or -1 if it
// found no model.
int read_blif_models(FILE *stream, network_t **out, read_parser_t parser) {
    *out = nullptr;
    st_table *models = names_new_table(0);
    st_table *searched = names_new_table(0);
    // The file being read counts as searched: searching it again reads nothing.
    std::string self = file_key(stream, nullptr);
    // A stream that is not a regular file has no identity of its own here, so its key is not
    // recorded.
    if (self.rfind("file ", 0) == 0)
        st_insert(searched, util_strsav(self.c_str()), nullptr);
    network_t *top = nullptr;
    int status = parser(stream, models, searched, &top);
    // A parser that reads a stream without models as a success (the netlist
    // parser, for searched files) leaves no network to resolve.
    if (status == 1 && top == nullptr)
        status = -1;
    st_generator *gen;
    char *key;
    // The keys are copies owned by the table and are freed before it; the entries hold no values.
    st_foreach_item(searched, gen, &key, nullptr) {
        util_release(key);
    }
    st_release_table(searched);

    bool ok = status == 1;
    if (ok) {
        read_release_filename();
        resolution state{models, top, 0, {}};
        // A pass that makes progress removes at least one record, so the loop ends. The number of
        // passes depends on the order in which the table yields the models.
        while (st_count(models) > 0) {
            state.status = 0;
            st_foreach(models, read_flatten_model, (char *)&state);
            if (state.status == 1) {
                ok = false;
                break;
            }
            // Records remain but none was ready, so they wait for one another. If A holds B and B
            // holds A, both keep `pending` at 1 and neither can go first.
            if (state.status == 0) {
                read_error("Cyclic model dependency detected, probably involving:");
                st_foreach(models, list_model, nullptr);
                ok = false;
                break;
            }
        }
        if (ok)
            network_uniquify_names(top);
    }
    // After a success the table is already empty and this does nothing. After a failure it frees
    // the remaining networks except the top one, which is freed just below whether or not its
    // record was still in the table.
    st_foreach(models, release_model, (char *)top);
    st_release_table(models);
    if (!ok) {
        network_free(top);
        // A status of 1 here means that parsing went well and resolution failed, which is returned
        // as 0.
        return status == 1 ? 0 : status;
    }

    if (top->stg != nullptr)
        code_wildcard_states(top->stg);
    // The top network passed network_check when it was resolved, and since
    // then only its names changed, through the name tables: checking it once
    // more could not fail, and would double the time of a large read.
    if (top->dc_network != nullptr && !read_check_exdc(top)) {
        network_free(top);
        return 0;
    }
    *out = top;
    return 1;
}
