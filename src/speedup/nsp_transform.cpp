// The local transforms of the network-level speed-up and the figures their
// trials are judged by. Each works on a copy and leaves its argument alone.
#include "speedup/new_speed.h"

#include "speedup/speedup.h"

network_t *nsp_apply_finish(network_t *copy, speed_param *sp) {
    nsp_map_if_needed(&copy, sp);
    delay_trace(copy, (delay_model_t)sp->model);
    return copy;
}

network_t *nsp_apply_row(nsp_transform_t *row, network_t *network, speed_param *sp) {
    if (row == nullptr || row->apply == nullptr)
        return nullptr;
    return row->apply(network, row, sp);
}

network_t *nsp_apply_noalg(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    if (network == nullptr)
        return nullptr;
    return nsp_apply_finish(nsp_network_dup(network), sp);
}

delay_time_t nsp_get_arrival(node_t *node, speed_param *sp) {
    (void)sp;
    return delay_arrival_time(node);
}

delay_time_t nsp_get_required(node_t *node, speed_param *sp) {
    (void)sp;
    return delay_required_time(node);
}
