// Choosing the node set to transform: the timing requirement of every
// critical output stated as a function over one decision variable per node,
// its cheapest satisfying sets tried on copies of the network until one
// passes, the target halved when none does.
#include "speedup/new_speed.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "shell/shell.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

const char *kSource = "new_speed";

// Distances of the sweep start at this mark; a function counts as reached
// by its own flag, so that sums beyond the mark are still paths.
constexpr nsp_cost_t kUnreached = 1073741824;

} // namespace

// ---- The cheapest satisfying set ----

array_t *new_wght_min_cost_set(bdd_t *f, st_table *ids, const nsp_cost_t *cost,
                               nsp_cost_t else_cost, nsp_cost_t *total) {
    *total = 0;
    // A constant zero function has no satisfying set, which null reports. A constant one function
    // needs no node, so the answer is an empty array. The total is 0 in both cases, and the caller
    // has to tell the two apart.
    if (bdd_is_tautology(f, 0))
        return nullptr;
    if (bdd_is_tautology(f, 1))
        return array_alloc(sizeof(node_t *), 0);
    // The diagram is walked once.
    bdd_function_list fns;
    bdd_number_functions(f, &fns);
    const int count = (int)fns.var.size();
    std::vector<nsp_cost_t> dist((size_t)count, kUnreached);
    std::vector<char> reached((size_t)count, 0);
    std::vector<int> pred((size_t)count, -1);
    std::vector<char> sel((size_t)count, 0);
    // The root carries the highest index, so it starts the sweep with distance 0.
    dist[(size_t)(count - 1)] = 0;
    reached[(size_t)(count - 1)] = 1;
    const int one = fns.one;
    // Children have lower indices than their parents, so a distance is final before it is passed
    // on. Take f = a OR (b AND c) with a at the root, costs 5, 2, 2 and else_cost 0. The then edge
    // of a reaches one at 5, the else edge reaches b at 0, and b and c then reach one at 4, which
    // replaces 5.
    for (int g = count - 1; g >= 0; g--) {
        const int v = fns.var[(size_t)g];
        // Constants have no variable and no outgoing edges.
        if (v < 0)
            continue;
        for (int branch = 1; branch >= 0; branch--) {
            const int j = branch ? fns.then_of[(size_t)g] : fns.else_of[(size_t)g];
            if (j < 0)
                continue;
            const nsp_cost_t sum = dist[(size_t)g] + (branch ? cost[v] : else_cost);
            // Only a strict improvement replaces a predecessor.
            if (!reached[(size_t)j] || sum < dist[(size_t)j]) {
                dist[(size_t)j] = sum;
                reached[(size_t)j] = 1;
                pred[(size_t)j] = g;
                sel[(size_t)j] = (char)branch;
            }
        }
    }
    array_t *result = array_alloc(sizeof(node_t *), 0);
    // Walks back from the constant one to the root, which has no predecessor. Only then edges add
    // a node, so the example above yields c, then b, with total 4. The total sums node costs alone
    // and equals the path length only when else_cost is 0, as new_wght_select_nodes passes it.
    for (int at = one; at >= 0 && pred[(size_t)at] >= 0; at = pred[(size_t)at]) {
        if (!sel[(size_t)at])
            continue;
        const int v = fns.var[(size_t)pred[(size_t)at]];
        node_t *node = nullptr;
        util_assert_text(st_lookup(ids, v, &node),
                         "st_lookup(node_and_id, (char *)var_id, (char **)&node)", kSource);
        array_insert_last(node_t *, result, node);
        *total += cost[v];
    }
    return result;
}

// ---- Evaluation ----

namespace {

// The best accepted trial of the stage: its gain and cost.
double kept_gain = SPEED_HUGE;
double kept_cost = 1073741824.0;
// True until a trial has been recorded in the current stage, so that the first failing trial is
// taken whatever it costs. All three values outlive a call and are reset when new_wght_evaluate is
// given a null *result.
bool kept_none = true;

// Takes the later of rise and fall over all primary outputs. A network without outputs gives
// -SPEED_HUGE.
double latest_output_arrival(network_t *network) {
    double latest = -SPEED_HUGE;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        delay_time_t a = delay_arrival_time((node_t *)item->data);
        latest = std::max(latest, std::max(a.rise, a.fall));
    }
    return latest;
}

// The two figures improve in opposite directions: a larger slack is better, but a smaller arrival
// time is. Whoever compares them has to branch on use_slack as well.
double network_figure(network_t *network, speed_param *sp) {
    if (!sp->use_slack)
        return latest_output_arrival(network);
    double slack;
    speed_min_slack_output(network, &slack);
    return slack;
}

// Every node that reaches this must have a record in the table; a missing one is an assertion
// failure, not a null result.
new_wght_t *record_of(st_table *wght_table, node_t *node) {
    new_wght_t *w = nullptr;
    util_assert_text(st_lookup(wght_table, node, &w),
                     "st_lookup(wght_table, (char *)node, (char **)&wght)", kSource);
    return w;
}

// Stores a private copy and releases the one held before, so the caller goes on owning the set it
// passed in.
void keep(array_t **result, array_t *set) {
    if (*result != nullptr)
        array_free(*result);
    *result = array_dup(set);
}

} // namespace

// Tries one set on a copy of the network and updates the best set of the stage. It returns 1 after
// a real trial and 0 when the search should stop, either because the set is null, which leaves the
// outputs untouched, or because the unit delay model accepts it outright. The caller keeps
// ownership of the set and owns *result.
int new_wght_evaluate(network_t *network, speed_param *sp, st_table *wght_table, double target,
                      array_t *set, nsp_cost_t cost, array_t **result, int *accepted, int *worse) {
    if (set == nullptr)
        return 0;
    const delay_model_t model = (delay_model_t)sp->model;
    if (model == DELAY_MODEL_UNIT) {
        *accepted = 1;
        *worse = 0;
        keep(result, set);
        return 0;
    }
    // The network is measured as it stands, without a trace here, so its delay data must be
    // current on entry.
    const double before = network_figure(network, sp);
    // A trial passes once it delivers a fifth of the target. With a target of 2, an arrival of 10
    // has to fall to 9.6, or a slack of -3 has to rise to -2.6.
    const double goal = sp->use_slack ? before + 0.2 * target : before - 0.2 * target;

    network_t *copy = nsp_network_dup(network);
    // The next two calls work on this duplicate. What is kept as the result is the set passed in,
    // not the list built from it here.
    array_t *chosen = array_dup(set);
    st_table *selected;
    nsp_add_area_nodes(sp, chosen, wght_table, &selected);
    nsp_order_selection(sp, wght_table, &chosen);
    for (int i = 0; i < array_n(chosen); i++) {
        node_t *node = array_fetch(node_t *, chosen, i);
        new_wght_t *w = record_of(wght_table, node);
        nsp_transform_t *row = nsp_transform_get(sp, w->best);
        network_t *region = nsp_kind_network(w, row->kind);
        // The transformed region is stored in the node's record, so later trials that include the
        // node reuse it instead of computing it again.
        if (w->result_net == nullptr) {
            // The row is applied under the critical slack saved in the record and with debugging
            // off. Both settings live in the shared sp, so they are put back straight after the
            // call.
            const double crit_slack = sp->crit_slack;
            const int debug = sp->debug;
            sp->crit_slack = w->crit_slack;
            sp->debug = 0;
            w->result_net = nsp_apply_row(row, region, sp);
            sp->crit_slack = crit_slack;
            sp->debug = debug;
        }
        util_assert_text(w->result_net != nullptr, "wght->result_net != NIL(network_t)", kSource);
        nsp_region_cut(sp, copy, node, region, selected, wght_table, nullptr);
    }
    st_release_table(selected);
    st_table *renames = nsp_name_table_new();
    array_t *roots = array_alloc(sizeof(node_t *), 0);
    // Replacements go in only after every region has been cut. The rename table and the roots are
    // shared by all the appends of this trial.
    for (int i = 0; i < array_n(chosen); i++) {
        node_t *node = array_fetch(node_t *, chosen, i);
        new_wght_t *w = record_of(wght_table, node);
        nsp_region_append(sp, copy, w->result_net, nsp_transform_get(sp, w->best), renames, roots);
    }
    array_free(roots);
    nsp_rename_table_free(renames);
    array_free(chosen);
    // The copy has just been restructured, so its delays have to be recomputed before its figure
    // is read.
    delay_trace(copy, model);

    const double after = network_figure(copy, sp);
    double gain;
    bool failed, slower;
    // Failing and being slower are separate results. With before at 10 and a goal of 9.6, an
    // arrival of 9.8 fails but still gains 0.2, while 10.3 both fails and is slower.
    if (!sp->use_slack) {
        gain = before - after;
        failed = after > goal;
        slower = after > before;
    } else {
        gain = after - before;
        failed = after < goal;
        slower = after < before;
    }
    network_free(copy);
    if (sp->debug > 1)
        std::fprintf(zebout, "%s check; IMPROVEMENT = %.3f, area = %lld\n",
                     failed ? "FAILED" : "PASSED", gain, (long long)cost);

    // A null result marks the first trial of a stage. The kept figures are reset here, and the set
    // is stored at once so that there is something to return even if nothing passes.
    if (*result == nullptr) {
        kept_gain = SPEED_HUGE;
        kept_cost = 1073741824.0;
        kept_none = true;
        *result = array_dup(set);
    }
    // Until some trial passes, the cheapest failing one is held as a fallback. After a pass,
    // failing trials are ignored.
    if (failed && !*accepted) {
        if (kept_none || (double)cost < kept_cost) {
            kept_cost = (double)cost;
            kept_gain = gain;
            kept_none = false;
            keep(result, set);
            if (sp->debug > 1)
                std::fprintf(zebout, "Accepting (1) D= %.3f, cost = %lld\n", gain, (long long)cost);
        }
    } else if (!failed) {
        util_assert_text(gain > 0, "improvement > 0", kSource);
        // The first passing trial replaces any failing one. Later ones must have a strictly better
        // gain per cost: a gain of 1 at cost 4 (0.25) displaces a gain of 2 at cost 10 (0.2).
        if (!(*accepted && gain / (double)cost <= kept_gain / kept_cost)) {
            kept_cost = (double)cost;
            kept_gain = gain;
            kept_none = false;
            keep(result, set);
            *accepted = 1;
            if (sp->debug)
                std::fprintf(zebout, "Accepting (2) D= %.3f, cost = %lld\n", gain, (long long)cost);
        }
    }
    *worse = slower;
    return 1;
}

// An edge is critical when its rise or fall slack lies below the limit by more than SPEED_EPSILON.
// An edge without a required time counts as not critical.
int new_wght_edge_is_critical(node_t *node, int pin, int model, double crit_slack) {
    delay_time_t required;
    if (!delay_wire_required_time(node, pin, (delay_model_t)model, &required))
        return 0;
    delay_time_t slack = delay_pair_sub(required, delay_arrival_time(node->fanin[pin]));
    const double bound = crit_slack - SPEED_EPSILON;
    return slack.rise < bound || slack.fall < bound;
}

// ---- Selection ----

namespace {

// Working state for one call of new_wght_select_nodes. number() has to run first, since costs()
// and function_of_driver() rely on the ids, tables and manager it sets up. Diagrams handed out
// belong to the caller and must be freed before this object ends the manager.
struct selection {
    selection(network_t *n, speed_param *p, st_table *t) : network(n), sp(p), wght_table(t) {}
    network_t *network;
    speed_param *sp;
    st_table *wght_table;
    bdd_manager *manager = nullptr;
    std::vector<node_t *> by_id;
    st_table *node_and_id = nullptr; // node -> id
    st_table *id_to_node = nullptr;  // id -> node
    std::vector<bdd_t *> variables;  // by id
    std::vector<nsp_cost_t> cost;    // by id
    // Scratch data by id, back in its initial state between calls of function_of_driver. The
    // fanins arrays are never shortened, so num_fi and not the array length tells how many entries
    // are valid.
    std::vector<new_wght_vdata_t> vdata;
    std::vector<int> position; // by id: place in the from-input order
    // Marks the members of the cone being built; function_of_driver clears its marks before it
    // returns.
    std::vector<char> in_cone; // by id

    // Primary outputs get no id, so passing one here fails the assertion.
    int id_of(node_t *node) {
        int id = -1;
        util_assert_text(st_lookup_int(node_and_id, node, &id),
                         "st_lookup_int(node_and_id, (char *)node, &id)", kSource);
        return id;
    }

    // Ids run against the from-input order and positions run along it, both leaving out primary
    // outputs. If the order is x, y, z, the ids are z=0, y=1, x=2 and the positions are x=0, y=1,
    // z=2.
    void number() {
        array_t *order = network_dfs_from_input(network);
        for (int k = array_n(order) - 1; k >= 0; k--) {
            node_t *node = array_fetch(node_t *, order, k);
            if (node->type == PRIMARY_OUTPUT)
                continue;
            by_id.push_back(node);
        }
        const int n = (int)by_id.size();
        position.assign((size_t)n, 0);
        node_and_id = st_new_table(st_compare_pointers, st_hash_pointer);
        id_to_node = st_new_table(st_compare_ints, st_hash_int);
        for (int id = 0; id < n; id++) {
            st_insert(node_and_id, by_id[(size_t)id], id);
            st_insert(id_to_node, id, by_id[(size_t)id]);
        }
        for (int k = 0, seen = 0; k < array_n(order); k++) {
            node_t *node = array_fetch(node_t *, order, k);
            if (node->type != PRIMARY_OUTPUT)
                position[(size_t)id_of(node)] = seen++;
        }
        array_free(order);
        // The manager is given at least one variable even when the network has no node to number.
        manager = bdd_start(std::max(n, 1));
        for (int id = 0; id < n; id++)
            variables.push_back(bdd_get_variable(manager, id));
        vdata.resize((size_t)n);
        for (new_wght_vdata_t &v : vdata) {
            v = new_wght_vdata_t{0, -SPEED_HUGE, nullptr, 0, array_alloc(sizeof(node_t *), 0)};
        }
        in_cone.assign((size_t)n, 0);
    }

    // With fewest the number of nodes dominates and area breaks ties;
    // without it area dominates and the +1 prefers fewer nodes.
    void costs() {
        const nsp_cost_t n = (nsp_cost_t)by_id.size();
        nsp_cost_t most = -10000;
        std::vector<nsp_cost_t> area(by_id.size(), 0);
        std::vector<char> has(by_id.size(), 0);
        for (size_t id = 0; id < by_id.size(); id++) {
            new_wght_t *w;
            if (!st_lookup(wght_table, by_id[id], &w))
                continue;
            has[id] = 1;
            area[id] = (nsp_cost_t)std::ceil(nsp_best_area(w));
            most = std::max(most, area[id]);
        }
        // Nodes without a record keep the flat cost 10000. For 10 nodes, a largest area of 7 and
        // an area of 3, the cost is 3 + 70 = 73 with fewest and 31 without. In the latter case one
        // node of area 2 costs 21 and beats two of area 1, which cost 22.
        cost.assign(by_id.size(), 10000);
        for (size_t id = 0; id < by_id.size(); id++)
            if (has[id])
                cost[id] = sp->fewest == 1 ? area[id] + most * n : n * area[id] + 1;
    }

    bdd_t *function_of_driver(node_t *driver, double requirement);
    void show(node_t *driver, bdd_t *f);

    // The diagrams have to be released while their manager still exists, so it is ended after
    // them.
    ~selection() {
        for (new_wght_vdata_t &v : vdata) {
            if (v.func != nullptr)
                bdd_free(v.func);
            array_free(v.fanins);
        }
        for (bdd_t *v : variables)
            bdd_free(v);
        if (manager != nullptr)
            bdd_end(manager);
        if (node_and_id != nullptr)
            st_release_table(node_and_id);
        if (id_to_node != nullptr)
            st_release_table(id_to_node);
    }
};

// Gives the smaller of the rise and fall slack. Unlike new_wght_edge_is_critical, it treats a
// missing required time as an assertion failure.
double edge_slack(node_t *node, int pin, int model) {
    delay_time_t required;
    if (!delay_wire_required_time(node, pin, (delay_model_t)model, &required))
        util_assert_failed("delay_wire_required_time(node, i, speed_param->model, &req)", __LINE__,
                           kSource);
    return GETMIN(delay_pair_sub(required, delay_arrival_time(node->fanin[pin])));
}

void selection::show(node_t *driver, bdd_t *f) {
    std::fprintf(zebout, "SELECTION FUNCTION for %s\n", node_name(driver));
    array_t *names = array_alloc(sizeof(char *), (int)by_id.size());
    // Names are listed by id, the same order in which the variables were created, so each variable
    // gets the name of its node.
    for (node_t *node : by_id)
        array_insert_last(char *, names, node_name(node));
    network_t *shown = ntbdd_bdd_to_network(f, "bdd_out", names);
    array_free(names);
    // Fixed command lines; their status does not matter here.
    com_execute(&shown, "collapse");
    com_execute(&shown, "simplify");
    com_execute(&shown, "print");
    network_free(shown);
}

// Builds the function whose satisfying sets save the required amount at the driver. Requirements
// are pushed down the critical cone from fanouts to fanins, then functions are composed back up.
// The caller owns the returned diagram.
bdd_t *selection::function_of_driver(node_t *driver, double requirement) {
    const int model = sp->model;
    const int debug = sp->debug;
    std::vector<node_t *> cone{driver};
    in_cone[(size_t)id_of(driver)] = 1;
    vdata[(size_t)id_of(driver)].target = requirement;
    // Grows the cone level by level: each round scans only the nodes added by the round before and
    // ends when none was added.
    for (size_t start = 0, end = 1; start < end; start = end, end = cone.size()) {
        for (size_t k = start; k < end; k++) {
            node_t *n = cone[k];
            for (int j = 0; j < n->nin; j++) {
                node_t *f = n->fanin[j];
                if (f->type == PRIMARY_OUTPUT)
                    continue;
                int id = id_of(f);
                // Only nodes with a record enter the cone below the driver, which is why the
                // records of fanins are used further down without a null check. The driver itself
                // enters unconditionally and may have none.
                if (in_cone[(size_t)id] || !st_is_member(wght_table, f) ||
                    !new_wght_edge_is_critical(n, j, model, sp->crit_slack))
                    continue;
                in_cone[(size_t)id] = 1;
                cone.push_back(f);
            }
        }
    }
    // Fanouts before fanins.
    std::sort(cone.begin(), cone.end(), [&](node_t *a, node_t *b) {
        // Discovery order is not enough, because a node can be reached over paths of different
        // lengths. Its target is complete only after all its fanouts in the cone have been
        // handled.
        return position[(size_t)id_of(a)] < position[(size_t)id_of(b)];
    });

    struct critical_fanin {
        node_t *fanin;
        double slack;
    };
    std::vector<critical_fanin> fanins;
    for (node_t *n : cone) {
        new_wght_t *w = nullptr;
        st_lookup(wght_table, n, &w);
        new_wght_vdata_t &v = vdata[(size_t)id_of(n)];
        const double t = v.target;
        if (debug > 2)
            std::fprintf(zebout, "SAVING %s = %.2f: ", node_name(n), t);
        v.num_fi = 0;
        // Nothing is asked of this node, either because no fanout passed it a requirement or
        // because the amount is negligible. It gets no function.
        if (t < SPEED_EPSILON) {
            if (debug > 2)
                std::fputs("\n", zebout);
            continue;
        }
        // The node may be chosen itself if its best transform alone covers the requirement; a best
        // of -1 means it has none.
        if (w != nullptr && w->best != -1 && t <= nsp_best_gain(w)) {
            v.select = 1;
            if (debug > 2)
                std::fputs("SEL ", zebout);
        }
        fanins.clear();
        // The lowest slack among the critical fanins is the reference for how much less the others
        // have to save.
        double m = SPEED_HUGE;
        for (int j = 0; j < n->nin; j++) {
            node_t *f = n->fanin[j];
            if (f->type == PRIMARY_OUTPUT || !in_cone[(size_t)id_of(f)])
                continue;
            const double s = edge_slack(n, j, model);
            if (s < sp->crit_slack - SPEED_EPSILON) {
                fanins.push_back({f, s});
                m = std::min(m, s);
            }
        }
        if (debug > 2)
            std::fprintf(zebout, "%d CRIT ", (int)fanins.size());
        // A fanin's saving plus its slack lead must cover the requirement. With t = 2, a saving of
        // 0.5 and a lead of 1 reach only 1.5, so the fanins cannot do it together and the node's
        // own transform is the sole way. num_fi then stays 0.
        bool dead_end = false;
        for (const critical_fanin &c : fanins) {
            new_wght_t *fw = nullptr;
            st_lookup(wght_table, c.fanin, &fw);
            if (fw->saving + (c.slack - m) < t)
                dead_end = true;
        }
        if (dead_end) {
            util_assert_text(v.select, "vdata->select", kSource);
            if (debug > 2)
                std::fputs(" --- DEAD END\n", zebout);
            continue;
        }
        for (const critical_fanin &c : fanins) {
            new_wght_t *fw = nullptr;
            st_lookup(wght_table, c.fanin, &fw);
            new_wght_vdata_t &fv = vdata[(size_t)id_of(c.fanin)];
            const double extra = c.slack - m;
            if (fw->saving > SPEED_EPSILON && t - extra <= fw->saving) {
                // With t = 2 and fanin slacks of -5 and -4, the needs are 2 and 1. A third fanin
                // at -2.5 would need -0.5 and is left out.
                const double need = t - extra;
                if (need >= SPEED_EPSILON) {
                    // A fanin shared by several fanouts has one function for all of them, so it
                    // must meet the largest need: asked for 1.2 and 0.8, it gets 1.2.
                    fv.target = std::max(fv.target, need);
                    array_insert(node_t *, v.fanins, v.num_fi, c.fanin);
                    v.num_fi++;
                    if (debug > 2)
                        std::fprintf(zebout, " %s(%.2f)", node_name(c.fanin), need);
                } else if (debug > 2) {
                    std::fprintf(zebout, " %s(OFF)", node_name(c.fanin));
                }
            } else {
                fv.target = -SPEED_HUGE;
                if (debug > 2)
                    std::fprintf(zebout, " %s(END)", node_name(c.fanin));
            }
        }
        if (debug > 2)
            std::fputs("\n", zebout);
    }

    // Fanins first: a node is met by its own transform or by all the fanins
    // it passes its requirement to.
    for (size_t k = cone.size(); k-- > 0;) {
        node_t *n = cone[k];
        const int id = id_of(n);
        new_wght_vdata_t &v = vdata[(size_t)id];
        if (v.target < SPEED_EPSILON)
            continue;
        // Without fanins the product starts at zero, so the OR below leaves just the node's own
        // variable. With fanins b and c, a selectable node a gets a OR (b AND c).
        bdd_t *g = v.num_fi > 0 ? bdd_one(manager) : bdd_zero(manager);
        for (int i = 0; i < v.num_fi; i++) {
            bdd_t *h = vdata[(size_t)id_of(array_fetch(node_t *, v.fanins, i))].func;
            util_assert_text(h != nullptr, "fanin_vdata->func != NIL(bdd_t)", kSource);
            bdd_t *next = bdd_and(g, h, 1, 1);
            bdd_free(g);
            g = next;
        }
        if (!v.select) {
            // A node that cannot be chosen itself must have passed its requirement to at least one
            // fanin, or nothing could satisfy it.
            util_assert_text(v.num_fi > 0, "vdata->num_fi > 0", kSource);
            util_assert_text(!bdd_is_tautology(g, 0), "!bdd_is_tautology(func, 0)", kSource);
            v.func = g;
        } else {
            v.func = bdd_or(variables[(size_t)id], g, 1, 1);
            bdd_free(g);
        }
    }
    bdd_t *f = vdata[(size_t)id_of(driver)].func;
    util_assert_text(f != nullptr, "vdata->func != NIL(bdd_t)", kSource);
    // The reset below frees the functions of the whole cone, the driver's included, so the result
    // needs its own reference.
    f = bdd_dup(f);
    if (debug > 3)
        show(driver, f);
    // Cones of different drivers can overlap, so leftover targets or selections would leak into
    // the next function.
    for (node_t *n : cone) {
        new_wght_vdata_t &v = vdata[(size_t)id_of(n)];
        v.target = -SPEED_HUGE;
        v.select = 0;
        if (v.func != nullptr)
            bdd_free(v.func);
        v.func = nullptr;
        v.num_fi = 0;
        in_cone[(size_t)id_of(n)] = 0;
    }
    return f;
}

// Consumes f but not g, which lets callers write f = and_of(f, ...). A g_phase of 0 uses the
// complement of g.
bdd_t *and_of(bdd_t *f, bdd_t *g, int g_phase) {
    bdd_t *r = bdd_and(f, g, 1, g_phase);
    bdd_free(f);
    return r;
}

void print_set(const char *head, array_t *set, const char *format) {
    std::fprintf(zebout, head, array_n(set));
    for (int i = 0; i < array_n(set); i++)
        std::fprintf(zebout, format, node_name(array_fetch(node_t *, set, i)));
}

} // namespace

// Returns a set owned by the caller, or null if no satisfying set was found. Each pass of the
// outer loop is one stage: build the function for the target, try its cheapest sets, and stop on
// acceptance or halve the target.
array_t *new_wght_select_nodes(network_t *network, speed_param *sp, st_table *wght_table,
                               double saving) {
    selection s(network, sp, wght_table);
    s.number();
    s.costs();
    const double worst = [&] {
        double least;
        speed_min_slack_output(network, &least);
        return least;
    }();
    double target = saving;
    // Collects the sets that made the network slower. It persists over the stages, while f is
    // rebuilt in each.
    bdd_t *excluded = bdd_zero(s.manager);
    array_t *result = nullptr;
    array_t *first = nullptr;
    int accepted = 0;
    bool finished = false;
    while (!finished) {
        bdd_t *f = bdd_one(s.manager);
        st_table *handled = st_new_table(st_compare_pointers, st_hash_pointer);
        for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            if (!speed_is_critical(po, sp) || st_is_member(handled, po->fanin[0]))
                continue;
            node_t *driver = po->fanin[0];
            st_insert(handled, driver, 0);
            // With a worst slack of -5 and a target of 2, outputs should reach -3. One at -4 has
            // to gain 1, less the epsilon, and one at -2.5 is ignored.
            const double r = (worst + target) - GETMIN(delay_slack_time(po)) - SPEED_EPSILON;
            if (r < SPEED_EPSILON) {
                if (sp->debug > 1)
                    std::fprintf(zebout, "Ignoring PO %s\n", node_name(po));
                continue;
            }
            if (sp->debug > 1)
                std::fprintf(zebout, "Target improvement for %s = %.2f\n", node_name(po), r);
            bdd_t *g = s.function_of_driver(driver, r);
            // One set has to satisfy all critical outputs together, hence the product.
            f = and_of(f, g, 1);
            bdd_free(g);
        }
        st_release_table(handled);
        f = and_of(f, excluded, 0);
        // The result of a rejected stage is dropped. The null also tells new_wght_evaluate to
        // reset its kept figures.
        if (result != nullptr)
            array_free(result);
        result = nullptr;
        if (first != nullptr)
            array_free(first);
        first = nullptr;
        // No set is left for this target. The loop ends without another halving, and the caller
        // receives an empty array.
        if (bdd_is_tautology(f, 0)) {
            first = array_alloc(sizeof(node_t *), 0);
            bdd_free(f);
            break;
        }
        nsp_cost_t total;
        array_t *set = new_wght_min_cost_set(f, s.id_to_node, s.cost.data(), 0, &total);
        if (set == nullptr) {
            std::fputs("ERROR: no solution found\n", zebout);
            bdd_free(f);
            bdd_free(excluded);
            return nullptr;
        }
        first = array_dup(set);
        if (sp->debug > 1) {
            print_set("SOLUTION (%d node) = ", set, " %s ");
            std::fputs("\n", zebout);
        }
        int count = 1;
        while (true) {
            int worse = 0;
            // The limit is tested after the trial, so with num_cutsets at 3 up to four sets are
            // evaluated. A null set, left when the function is exhausted, also ends the loop here.
            if (!new_wght_evaluate(network, sp, wght_table, target, set, total, &result, &accepted,
                                   &worse) ||
                count > sp->num_cutsets)
                break;
            // No superset of a set tried is tried again in this stage, nor,
            // when it made the network slower, in any later one.
            bdd_t *cube = bdd_one(s.manager);
            for (int i = 0; i < array_n(set); i++)
                cube = and_of(cube, s.variables[(size_t)s.id_of(array_fetch(node_t *, set, i))], 1);
            if (sp->debug > 2) {
                std::fputs("Just evaluated ## ", zebout);
                for (int i = 0; i < array_n(set); i++)
                    std::fprintf(zebout, " %s", node_name(array_fetch(node_t *, set, i)));
                std::fprintf(zebout, " ## Cost = %lld\n", (long long)total);
            }
            // If f = a OR (b AND c) and {b, c} was tried, removing that product leaves {a} as the
            // next candidate.
            f = and_of(f, cube, 0);
            // Sets that failed without slowing the network are not excluded, as a later stage with
            // a lower goal may accept them.
            if (worse) {
                bdd_t *wider = bdd_or(excluded, cube, 1, 1);
                bdd_free(excluded);
                excluded = wider;
            }
            bdd_free(cube);
            array_free(set);
            set = bdd_is_tautology(f, 0)
                      ? nullptr
                      : new_wght_min_cost_set(f, s.id_to_node, s.cost.data(), 0, &total);
            count++;
        }
        if (set != nullptr)
            array_free(set);
        bdd_free(f);
        if (!accepted) {
            if (sp->debug > 1)
                std::fprintf(zebout, "\tREJECTING %.3f AFTER %d SETS\n", target, count);
            target /= 2.0;
            if (sp->debug > 1)
                std::fprintf(zebout, "REDUCING THRESHOLD TO %.2f\n", target);
        }
        // From a saving of 1, the targets run 1, 0.5, 0.25 and so on to 0.015625; the next half
        // falls below 0.01 and ends the search. The cheapest failing set of the last stage is then
        // returned even though nothing was accepted.
        finished = accepted || target <= 0.01;
    }
    bdd_free(excluded);
    // Evaluating a set fills result, so it is null here only when the function left no set to try;
    // first is then the empty array.
    if (result == nullptr) {
        if (sp->debug)
            std::fputs("REVERTING TO ORIGINAL SOLUTION\n", zebout);
        return first;
    }
    array_free(first);
    return result;
}
