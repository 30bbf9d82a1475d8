// Images and reverse images of the product range method on 30-latch
// machines (three 10-bit counters with enables, a 30-bit LFSR with a data
// input, a shift register with non-linear feedback) and on the 60-latch
// product of the counters with a copy built another way (wide carry gates
// instead of carry chains). For each: latches and inputs, the BDD sizes of
// the transition factors, the time per image and per reverse image along a
// forward traversal from the initial state, the same images computed on the
// library directly (same factors, same tree, same quantification), and the
// latch-order cost and time at exact depths 0, 2 and 4.
//
// usage: verify_image [steps (default 60)]
#include "net_rows.h"
#include "seq_nets.h"

#include "bdd/bdd_lib.h"
#include "bdd/ntbdd.h"
#include "network/latch.h"
#include "shell/shell.h"
#include "verify/ordering.h"
#include "verify/verif.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using sn::builder;
using sn::counters;
using sn::lfsr;
using sn::shift_feedback;

// ---------------------------------------------------------------------------
// The same image on the library directly.

std::set<int> lib_support(int f) {
    std::set<int> vars, seen;
    std::vector<int> stack{f};
    while (!stack.empty()) {
        int r = stack.back();
        stack.pop_back();
        if (r <= LIB_TRUE || !seen.insert(r).second)
            continue;
        vars.insert(lib_var(r));
        stack.push_back(lib_low(r));
        stack.push_back(lib_high(r));
    }
    return vars;
}

int lib_var_of(bdd_t *var) {
    return lib_var(var->node);
}

// Constrain every factor by the care set, quantify the variables one factor
// holds alone, then merge along the schedule's tree, quantifying a variable
// as soon as no other factor holds it. The result is referenced.
int direct_schedule(const std::vector<int> &factors, int care, const std::set<int> &kept) {
    struct conj {
        int f;
        std::set<int> support;
    };
    std::vector<conj> list;
    for (int p : factors) {
        int c = lib_constrain(p, care);
        lib_addref(c);
        list.push_back({c, lib_support(c)});
    }
    auto held_elsewhere = [&](int v, size_t a, size_t b) {
        for (size_t k = 0; k < list.size(); k++)
            if (k != a && k != b && list[k].support.count(v))
                return true;
        return false;
    };
    for (size_t k = 0; k < list.size(); k++) {
        std::vector<int> alone;
        for (int v : list[k].support)
            if (!kept.count(v) && !held_elsewhere(v, k, k))
                alone.push_back(v);
        if (alone.empty())
            continue;
        int set = lib_makeset(alone.data(), (int)alone.size());
        lib_addref(set);
        int r = lib_exist(list[k].f, set);
        lib_addref(r);
        lib_delref(list[k].f);
        lib_delref(set);
        list[k].f = r;
        for (int v : alone)
            list[k].support.erase(v);
    }
    // Merged factors wait in the next level, where later merges of this
    // level still see their supports.
    // The tree of the schedule: with p the largest power of two up to n, the
    // first 2(n - p) factors pair up first; the p that result form a
    // perfect tree.
    size_t p = 1;
    while (2 * p <= list.size())
        p *= 2;
    size_t first_round = 2 * (list.size() - p);
    while (list.size() > 1) {
        size_t n = list.size();
        size_t pairs_end = first_round > 0 ? first_round : n;
        first_round = 0;
        for (size_t k = 0; k + 1 < pairs_end; k += 2) {
            std::set<int> both = list[k].support;
            both.insert(list[k + 1].support.begin(), list[k + 1].support.end());
            std::vector<int> gone;
            for (int v : both)
                if (!kept.count(v) && !held_elsewhere(v, k, k + 1))
                    gone.push_back(v);
            int r;
            if (gone.empty()) {
                r = lib_apply(list[k].f, list[k + 1].f, LIB_AND);
            } else {
                int set = lib_makeset(gone.data(), (int)gone.size());
                lib_addref(set);
                r = lib_and_exist(list[k].f, list[k + 1].f, set);
                lib_addref(r);
                lib_delref(set);
                lib_delref(r);
            }
            lib_addref(r);
            lib_delref(list[k].f);
            lib_delref(list[k + 1].f);
            for (int v : gone)
                both.erase(v);
            list[k] = {r, both};
            list[k + 1] = {LIB_TRUE, {}};
        }
        std::vector<conj> next;
        for (size_t k = 0; k < n; k++)
            if (k >= pairs_end || k % 2 == 0)
                next.push_back(list[k]);
        list = next;
    }
    if (list.empty()) {
        lib_addref(LIB_TRUE);
        return LIB_TRUE;
    }
    return list[0].f;
}

struct direct_machine {
    std::vector<int> factors;
    std::vector<int> ps, ns; // library variables
    std::set<int> ns_set, ps_and_inputs;
};

direct_machine direct_of(range_data_t *data, verif_output_info_t *info) {
    direct_machine d;
    for (int i = 0; i < array_n(data->partitions); i++)
        d.factors.push_back(array_fetch(bdd_t *, data->partitions, i)->node);
    for (int i = 0; i < array_n(data->ps_vars); i++) {
        d.ps.push_back(lib_var_of(array_fetch(bdd_t *, data->ps_vars, i)));
        d.ns.push_back(lib_var_of(array_fetch(bdd_t *, data->ns_vars, i)));
    }
    d.ns_set.insert(d.ns.begin(), d.ns.end());
    for (int i = 0; i < array_n(info->all_pis); i++)
        d.ps_and_inputs.insert(lib_var_of(ntbdd_at_node(array_fetch(node_t *, info->all_pis, i))));
    return d;
}

int direct_image(direct_machine &d, int states) {
    int img = direct_schedule(d.factors, states, d.ns_set);
    std::vector<int> funcs;
    for (int v : d.ps)
        funcs.push_back(lib_ithvar(v));
    int r = lib_veccompose(img, (int)d.ns.size(), d.ns.data(), funcs.data());
    lib_addref(r);
    lib_delref(img);
    return r;
}

int direct_reverse_image(direct_machine &d, int states) {
    std::vector<int> funcs;
    for (int v : d.ns)
        funcs.push_back(lib_ithvar(v));
    int s = lib_veccompose(states, (int)d.ps.size(), d.ps.data(), funcs.data());
    lib_addref(s);
    int r = direct_schedule(d.factors, s, d.ps_and_inputs);
    lib_delref(s);
    return r;
}

// ---------------------------------------------------------------------------

void order_costs(network_t *net) {
    array_t *latch_inputs = array_alloc(sizeof(node_t *), 0);
    for (ls_item *item = net->latch->first; item != nullptr; item = item->next)
        array_insert_last(node_t *, latch_inputs, ((latch_t *)item->data)->input);
    order_info_t problem;
    problem.n_vars = network_num_pi(net);
    problem.n_sets = array_n(latch_inputs);
    problem.sets = verif_compute_supports(net, latch_inputs);
    std::printf("  latch order:");
    for (int depth : {0, 2, 4}) {
        verif_options_t options{};
        options.ordering_depth = depth;
        double t0 = now();
        array_t *order = order_var_sets(&problem, &options);
        double t = now() - t0;
        std::printf("  depth %d cost %d (%.3f s)", depth, compute_order_cost(&problem, order), t);
        array_free(order);
    }
    std::printf("\n");
    for (int i = 0; i < array_n(problem.sets); i++)
        var_set_free(array_fetch(var_set_t *, problem.sets, i));
    array_free(problem.sets);
    array_free(latch_inputs);
}

void measure(const char *name, network_t *net, verif_options_t *options, int steps) {
    verif_output_info_t *info = options->output_info;
    range_data_t *data = product_init(net, options);
    int transition = 0, outputs = 0;
    product_sizes(data, &transition, &outputs);
    int largest = 0;
    for (int i = 0; i < array_n(data->partitions); i++)
        largest = std::max(largest, bdd_size(array_fetch(bdd_t *, data->partitions, i)));
    std::printf("%s: %d latches, %d inputs, factors %d nodes (largest %d), outputs %d nodes\n",
                name, array_n(info->latch_inputs), array_n(info->real_pis), transition, largest,
                outputs);
    direct_machine d = direct_of(data, info);
    bdd_t *reached = bdd_dup(data->init_state_fn);
    bdd_t *frontier = bdd_dup(data->init_state_fn);
    double port_image = 0, port_reverse = 0, lib_image = 0, lib_reverse = 0;
    int done = 0, mismatches = 0, largest_set = 0;
    for (int k = 0; k < steps; k++) {
        largest_set = std::max(largest_set, bdd_size(frontier));
        // The library's operation cache favours whichever runs second: the
        // two take turns going first.
        bdd_t *img, *pre;
        int direct_img, direct_pre;
        auto port = [&] {
            double t0 = now();
            img = product_image(frontier, data, options);
            double t1 = now();
            pre = product_reverse_image(frontier, data, options);
            port_image += t1 - t0;
            port_reverse += now() - t1;
        };
        auto direct = [&] {
            double t0 = now();
            direct_img = direct_image(d, frontier->node);
            double t1 = now();
            direct_pre = direct_reverse_image(d, frontier->node);
            lib_image += t1 - t0;
            lib_reverse += now() - t1;
        };
        if (k % 2 == 0) {
            port();
            direct();
        } else {
            direct();
            port();
        }
        mismatches += direct_img != img->node || direct_pre != pre->node;
        lib_delref(direct_img);
        lib_delref(direct_pre);
        done++;
        bdd_t *next = bdd_and(img, reached, 1, 0);
        bdd_t *grown = bdd_or(reached, img, 1, 1);
        bdd_free(img);
        bdd_free(pre);
        bdd_free(frontier);
        bdd_free(reached);
        reached = grown;
        frontier = next;
        if (bdd_is_tautology(frontier, 0))
            break;
    }
    std::printf("  %d images: %.4f s each (library directly %.4f s, ratio %.2f); reverse %.4f s "
                "each (directly %.4f s, ratio %.2f); largest state set %d nodes%s\n",
                done, port_image / done, lib_image / done, port_image / std::max(lib_image, 1e-9),
                port_reverse / done, lib_reverse / done, port_reverse / std::max(lib_reverse, 1e-9),
                largest_set, mismatches ? "; RESULTS DIFFER" : "");
    bdd_free(reached);
    bdd_free(frontier);
    product_free(data, options);
}

void product_options(verif_options_t *options, verif_output_info_t *info, int verification) {
    *options = verif_options_t{};
    verif_output_info_init(info);
    options->output_info = info;
    options->is_verification = verification;
    options->no_dc_network = 1;
    options->depth_bound = 1073741824;
    verif_set_range_method(options, VERIF_PRODUCT, &product_range_method);
}

void one_machine(const char *name, network_t *net, int steps) {
    order_costs(net);
    verif_options_t options;
    verif_output_info_t info;
    product_options(&options, &info, 0);
    extract_network_info(net, &options);
    measure(name, net, &options, steps);
    verif_output_info_free(&info);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    int steps = argc > 1 ? std::atoi(argv[1]) : 60;
    one_machine("counters", counters(false), steps);
    one_machine("lfsr", lfsr(), steps);
    one_machine("shift register", shift_feedback(), steps);

    network_t *chains = counters(false);
    network_t *wide = counters(true);
    verif_options_t options;
    verif_output_info_t info;
    product_options(&options, &info, 1);
    info.is_product = 1;
    compute_product_network(wide, chains, &options);
    order_costs(chains);
    measure("counters x re-synthesized counters", chains, &options, steps);
    verif_output_info_free(&info);
    network_free(chains);
    network_free(wide);
    return 0;
}
