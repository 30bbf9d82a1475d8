// The transform table of the network-level speed-up and its run-time copy,
// and the copies of networks that trials work on.
#include "speedup/new_speed.h"

#include "foundation/util.h"
#include "mapping/map.h"
#include "shell/shell.h"
#include "speedup/speedup.h"

#include <cstring>

namespace {

// The index of a row is its place here; rows are switched only in the copies.
const nsp_transform_t transform_table[] = {
    {"noalg", nullptr, nullptr, 0, 0, NSP_TECH_INDEP},
    {"repower", nullptr, nullptr, 0, 0, NSP_MAPPED},
    {"fanout", nullptr, nullptr, 1, 0, NSP_MAPPED},
    {"duplicate", nullptr, nullptr, 1, 0, NSP_MAPPED},
    {"and_or", nullptr, nullptr, 2, 0, NSP_TECH_INDEP},
    {"divisor", nullptr, nullptr, 2, 1, NSP_TECH_INDEP},
    {"2c_kernel", nullptr, nullptr, 2, 0, NSP_TECH_INDEP},
    {"comp_div", nullptr, nullptr, 2, 0, NSP_TECH_INDEP},
    {"comp_2c", nullptr, nullptr, 2, 0, NSP_TECH_INDEP},
    {"cofactor", nullptr, nullptr, 2, 0, NSP_TECH_INDEP},
    {"bypass", nullptr, nullptr, 2, 0, NSP_TECH_INDEP},
    {"dualize", nullptr, nullptr, 2, 0, NSP_DUAL},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};

array_t *run_time_transforms = nullptr;

nsp_transform_t *row_at(array_t *transforms, int i) {
    return array_fetch(nsp_transform_t *, transforms, i);
}

} // namespace

array_t *nsp_transforms_get(int n, char **names) {
    if (run_time_transforms == nullptr) {
        run_time_transforms = array_alloc(sizeof(nsp_transform_t *), 12);
        for (const nsp_transform_t *row = transform_table; row->name != nullptr; row++) {
            nsp_transform_t *copy = ALLOC(nsp_transform_t, 1);
            *copy = *row;
            array_insert_last(nsp_transform_t *, run_time_transforms, copy);
        }
    }
    if (n == 0)
        return run_time_transforms;
    for (int i = 0; i < array_n(run_time_transforms); i++) {
        nsp_transform_t *row = row_at(run_time_transforms, i);
        row->on = 0;
        for (int k = 0; k < n; k++)
            if (names[k] != nullptr && std::strcmp(names[k], row->name) == 0)
                row->on = 1;
    }
    return run_time_transforms;
}

void nsp_transforms_print(array_t *transforms) {
    if (transforms == nullptr)
        return;
    for (int on = 1; on >= 0; on--) {
        std::fputs(on ? "Tech-Indep methods in use: " : "Tech-Indep methods not in use: ", zebout);
        for (int i = 0; i < array_n(transforms); i++) {
            nsp_transform_t *row = row_at(transforms, i);
            if ((row->on != 0) == (on != 0))
                std::fprintf(zebout, "\"%s\" ", row->name);
        }
        std::fputs("\n", zebout);
    }
}

void nsp_transforms_free(array_t **transforms) {
    if (transforms == nullptr || *transforms == nullptr)
        return;
    array_t *array = *transforms;
    // Whoever else holds the array must not keep it past its release.
    if (array == run_time_transforms)
        run_time_transforms = nullptr;
    if (array == speed_transforms)
        speed_transforms = nullptr;
    *transforms = nullptr;
    for (int i = 0; i < array_n(array); i++)
        util_release(row_at(array, i));
    array_free(array);
}

nsp_transform_t *nsp_transform_get(speed_param *sp, int index) {
    if (sp->transforms == nullptr || index < 0 || index >= array_n(sp->transforms))
        return nullptr;
    return row_at(sp->transforms, index);
}

int nsp_transforms_count_kind(speed_param *sp, int kind) {
    if (kind < NSP_TECH_INDEP || kind > NSP_DUAL)
        return -1;
    if (sp->transforms == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < array_n(sp->transforms); i++) {
        nsp_transform_t *row = row_at(sp->transforms, i);
        count += row->on && row->kind == kind;
    }
    return count;
}

int nsp_transforms_count_on(speed_param *sp) {
    if (sp->transforms == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < array_n(sp->transforms); i++)
        count += row_at(sp->transforms, i)->on != 0;
    return count;
}

node_t *nsp_node_copy(node_t *old) {
    node_t *node = node_dup_no_daemons(old);
    if (old->delay != nullptr)
        delay_copy_node_record(old, node);
    map_dup(old, node);
    return node;
}

network_t *nsp_network_dup(network_t *network) {
    return network_dup_with(network, nsp_node_copy);
}
