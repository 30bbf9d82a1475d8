// The weighing and the node-set selection of the network-level speed-up on
// generated networks of 1,000 to 5,000 nodes, under the unit-fanout model
// and, mapped, under the mapped model: critical nodes, records, trials,
// the guaranteed saving, stages, sets evaluated, the set chosen and the time
// of each step. Besides noalg, a row that collapses its region stands in for
// the decomposition rows (on regions of a few inputs), so that the weights
// have gains to select by.
#include "bench_nets.h"
#include "map_nets.h"
#include "speed_nets.h"

#include "mapping/delay.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/sweep.h"
#include "shell/shell.h"
#include "speedup/new_speed.h"
#include "speedup/speedup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Regions of more inputs than this give no candidate: collapsing the XORs
// of the generated networks grows with the inputs exponentially.
const int kCollapseInputs = 8;

network_t *collapse_apply(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    if (network == nullptr || network_num_pi(network) > kCollapseInputs)
        return nullptr;
    network_t *copy = nsp_network_dup(network);
    network_collapse(copy);
    return nsp_apply_finish(copy, sp);
}

nsp_transform_t noalg_row{"noalg", nsp_apply_noalg, nsp_get_arrival, 0, 1, NSP_TECH_INDEP};
nsp_transform_t collapse_row{"collapse", collapse_apply, nsp_get_arrival, 2, 1, NSP_TECH_INDEP};

void row(const char *label, network_t *net, int model) {
    array_t *rows = array_alloc(sizeof(nsp_transform_t *), 2);
    array_insert_last(nsp_transform_t *, rows, &noalg_row);
    array_insert_last(nsp_transform_t *, rows, &collapse_row);
    speed_param sp;
    sp.interactive = 0;
    speed_parse_options(&sp, 0, nullptr);
    sp.model = model;
    sp.transforms = rows;
    sp.distance = 3;
    if (!delay_trace(net, (delay_model_t)model)) {
        std::printf("%-22s trace failed\n", label);
        std::exit(1);
    }
    speed_set_crit_slack(net, &sp);
    int critical = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && speed_is_critical(node, &sp))
            critical++;
    }
    st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);
    double saving = 0.0;
    std::clock_t t0 = std::clock();
    new_wght_compute(net, &sp, weights, &saving);
    const double weigh = bn::seconds_since(t0);
    int records = st_count(weights), gaining = 0;
    st_generator *gen;
    node_t *node;
    new_wght_t *w;
    st_foreach_item(weights, gen, &node, &w) {
        if (w->best != -1)
            gaining++;
    }
    int stages = 0, sets = 0, chosen = -1;
    double select = 0.0;
    if (saving > 1e-6) {
        // The transcript of the stages and trials goes to a scratch file.
        FILE *text = std::tmpfile();
        com_set_out_stream(text);
        sp.debug = 3;
        t0 = std::clock();
        array_t *set = new_wght_select_nodes(net, &sp, weights, saving);
        select = bn::seconds_since(t0);
        sp.debug = 0;
        com_set_out_stream(nullptr);
        stages = 1 + bn::count_lines(text, "REDUCING THRESHOLD TO ");
        sets = bn::count_lines(text, "FAILED check;") + bn::count_lines(text, "PASSED check;");
        std::fclose(text);
        if (set != nullptr) {
            chosen = array_n(set);
            array_free(set);
        }
    }
    std::printf("%-22s %6d nodes %5d critical %5d records (%5d gaining) %6d trials  saving %6.2f"
                "  %7.3f s | %2d stages %3d sets  chose %4d  %7.3f s\n",
                label, network_num_internal(net), critical, records, gaining,
                records * array_n(rows), saving, weigh, stages, sets, chosen, select);
    nsp_wght_table_free(weights);
    array_free(rows);
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    library_t *library = mn::read_library(0);
    int sizes[] = {1000, 2000, 5000};
    int only = argc > 1 ? std::atoi(argv[1]) : 0;
    std::printf("weights and selection of the network-level speed-up (rows noalg, collapse)\n");
    for (int size : sizes) {
        if (only != 0 && size != only)
            continue;
        network_t *net = mn::generate(size, (unsigned)size);
        std::string label = "unit-fanout " + std::to_string(size);
        row(label.c_str(), net, DELAY_MODEL_UNIT_FANOUT);
        network_t *mapped = map_with_defaults(net, library, 0.0, 1, 1);
        network_free(net);
        if (mapped == nullptr) {
            std::printf("mapping failed: %s\n", error_string());
            continue;
        }
        label = "mapped " + std::to_string(size);
        row(label.c_str(), mapped, DELAY_MODEL_MAPPED);
        network_free(mapped);
    }
    return 0;
}
