// The run record, the simulation record with its numbering of inputs,
// outputs and latches, the compiled simulation network with its evaluation
// rules, the clause records of the SAT instance builder, and the matching
// of an external don't-care network.
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "verify/atpg.h"
#include "verify/sat.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Sets up and tears down the records that test generation works on. atpg_info_init makes the run
// record, atpg_sim_info_init a simulation record for one network, and atpg_number_pi_po then
// numbers its terminals. atpg_compile_network needs those numbers and turns the nodes into an
// array whose entries read each other's values through pointers and are evaluated by index. Clause
// records hang on the nodes themselves and are made and dropped along with the solver. A
// don't-care network has its own simulation record, whose index arrays atpg_match_exdc rewrites to
// the main network's numbers.
const char *const kSource = "atpg_init";

// Zero-filled storage for n objects.
template <class T> T *zalloc(int n) {
    T *p = ALLOC(T, n);
    // The guard keeps a negative count from becoming a huge size_t.
    std::memset((void *)p, 0, sizeof(T) * (size_t)(n > 0 ? n : 0));
    return p;
}

node_t *node_of(ls_item *item) {
    return (node_t *)item->data;
}

node_t *fanout_of(ls_item *item) {
    return ((fanout_rec_t *)item->data)->fanout;
}

void free_word_arrays(array_t *arrays) {
    if (arrays == nullptr)
        return;
    for (int i = 0; i < array_n(arrays); i++)
        util_release(array_fetch(atpg_word_t *, arrays, i));
    array_free(arrays);
}

} // namespace

// ---------------------------------------------------------------------------
// Run record

atpg_info_t *atpg_info_init(network_t *network) {
    // The counters below are incremented from zero, so the record must come zero-filled. The
    // options start at zero as well; they have to be set before atpg_sim_info_init, which reads
    // random_prop_length once to size its vectors.
    atpg_info_t *info = zalloc<atpg_info_t>(1);
    info->network = network;
    info->n_pi = network_num_pi(network);
    info->n_po = network_num_po(network);
    info->n_latch = lsLength(network->latch);
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        if (network_is_real_pi(network, node_of(item)))
            info->n_real_pi++;

    info->control_nodes = st_new_table(st_compare_pointers, st_hash_pointer);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = node_of(item);
        if (network_is_real_po(network, po)) {
            info->n_real_po++;
        } else if (network_is_control(network, po)) {
            // A node may lie in several cones; the table serves as a set, so inserting it again
            // changes nothing. atpg_create_fault_list skips its members.
            array_t *cone = network_tfi(po, 1073741824);
            for (int i = 0; i < array_n(cone); i++)
                st_insert(info->control_nodes, array_fetch(node_t *, cone, i), 0);
            array_free(cone);
        }
    }
    if (st_count(info->control_nodes) > 0)
        std::fputs(
            "NOTE: faults on clock lines and other latch control lines will not be tested.\n",
            zebout);

    info->options = zalloc<atpg_options_t>(1);
    info->statistics = zalloc<atpg_statistics_t>(1);
    info->time_info = zalloc<atpg_time_info_t>(1);
    info->sequence_table = st_new_table(st_compare_pointers, st_hash_pointer);
    info->excluded_fault_table = st_new_table(fault_info_compare, fault_info_hash);
    info->tested = lsNewList();
    info->redundant = lsNewList();
    info->untested = lsNewList();
    info->aborted = lsNewList();
    return info;
}

void atpg_info_free(atpg_info_t *info) {
    FREE(info->options);
    FREE(info->time_info);
    FREE(info->statistics);
    // The four lists own their faults, so a fault must sit in just one of them when the record is
    // freed.
    lsDestroy(info->tested, atpg_fault_free);
    lsDestroy(info->redundant, atpg_fault_free);
    lsDestroy(info->untested, atpg_fault_free);
    lsDestroy(info->aborted, atpg_fault_free);
    st_release_table(info->sequence_table);
    st_generator *gen = st_gen_start(info->excluded_fault_table);
    fault_info_t *key;
    // The keys are separate allocations that go with this table, and they can be reached only
    // while it exists.
    while (st_gen_next(gen, &key, nullptr))
        util_release(key);
    st_gen_release(gen);
    st_release_table(info->excluded_fault_table);
    st_release_table(info->control_nodes);
    util_release(info);
}

// ---------------------------------------------------------------------------
// Simulation record and numbering

atpg_sim_info_t *atpg_sim_info_init(network_t *network, atpg_info_t *info) {
    // Arrays whose size depends on the latches are left to atpg_number_pi_po, so that
    // atpg_sim_info_reset can drop them without touching what is allocated here.
    atpg_sim_info_t *ss_info = zalloc<atpg_sim_info_t>(1);
    ss_info->network = network;
    ss_info->n_pi = network_num_pi(network);
    ss_info->n_po = network_num_po(network);
    ss_info->n_latch = lsLength(network->latch);
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        if (network_is_real_pi(network, node_of(item)))
            ss_info->n_real_pi++;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        if (network_is_real_po(network, node_of(item)))
            ss_info->n_real_po++;
    ss_info->bit_used = zalloc<int>(ATPG_WORD_BITS);
    ss_info->bit_sequences = zalloc<atpg_sequence_t *>(ATPG_WORD_BITS);
    ss_info->bit_faults = zalloc<atpg_fault_t *>(ATPG_WORD_BITS);
    ss_info->word_vectors = array_alloc(sizeof(atpg_word_t *), 0);
    // A negative length counts as no frames; otherwise each frame gets a vector with one word per
    // real input.
    int frames = info->options->random_prop_length;
    ss_info->random_vectors = array_alloc(sizeof(atpg_word_t *), frames > 0 ? frames : 0);
    for (int t = 0; t < frames; t++)
        array_insert(atpg_word_t *, ss_info->random_vectors, t,
                     zalloc<atpg_word_t>(ss_info->n_real_pi));
    ss_info->faulty_po = zalloc<atpg_word_t>(ss_info->n_real_po);
    ss_info->good_po = zalloc<atpg_word_t>(ss_info->n_real_po);
    return ss_info;
}

void atpg_number_pi_po(atpg_sim_info_t *ss_info) {
    network_t *network = ss_info->network;
    // The latch and terminal counts are read afresh, but n_real_pi and n_real_po are still those
    // of atpg_sim_info_init; if real terminals were added since, the assertions on id below fail.
    ss_info->n_latch = lsLength(network->latch);
    ss_info->n_pi = network_num_pi(network);
    ss_info->n_po = network_num_po(network);
    ss_info->pi_po_table = st_new_table(st_compare_pointers, st_hash_pointer);
    st_table *table = ss_info->pi_po_table;

    int id = 0;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next, id++) {
        latch_t *latch = (latch_t *)item->data;
        // A latch's output and input share one number, so present and next state line up under one
        // index. With 2 latches, 3 real inputs and 1 real output, the latches get 0 and 1, the
        // inputs 2 to 4 and the output 2.
        st_insert(table, latch->output, id);
        st_insert(table, latch->input, id);
    }
    util_assert_text(id == ss_info->n_latch, "id == ss_info->n_latch", kSource);

    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = node_of(item);
        if (network_is_real_pi(network, pi))
            st_insert(table, pi, id++);
        else if (!network_is_control(network, pi))
            util_assert_text(st_is_member(table, pi),
                             "st_is_member(ss_info->pi_po_table, (char *) pi)", kSource);
    }
    util_assert_text(id == (ss_info->n_latch + ss_info->n_real_pi),
                     "id == (ss_info->n_latch + ss_info->n_real_pi)", kSource);

    // Outputs count from n_latch again, so a number means nothing until it is known whether it
    // belongs to pi_index or po_index.
    id = ss_info->n_latch;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = node_of(item);
        if (network_is_real_po(network, po))
            st_insert(table, po, id++);
        else if (!network_is_control(network, po))
            util_assert_text(st_is_member(table, po),
                             "st_is_member(ss_info->pi_po_table, (char *) po)", kSource);
    }
    util_assert_text(id == (ss_info->n_latch + ss_info->n_real_po),
                     "id == (ss_info->n_latch + ss_info->n_real_po)", kSource);

    int n_latch = ss_info->n_latch;
    ss_info->pi_index = zalloc<int>(n_latch + ss_info->n_real_pi);
    ss_info->po_index = zalloc<int>(n_latch + ss_info->n_real_po);
    ss_info->latch_init = zalloc<atpg_word_t>(n_latch);
    // Latch k's output is input number k. Don't care (2) and undefined (3)
    // start at 1, like an initial 1.
    int k = 0;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next, k++)
        ss_info->latch_init[k] = ((latch_t *)item->data)->initial_value == 0 ? 0 : ALL_ONE;
    ss_info->good_state = zalloc<atpg_word_t>(n_latch);
    ss_info->faulty_state = zalloc<atpg_word_t>(n_latch);
    ss_info->events = zalloc<int>(n_latch + 2);
    // Sized by n_po, unlike good_po and faulty_po, so outputs that are latch inputs or controls
    // fit too.
    ss_info->all_good_po = zalloc<atpg_word_t>(ss_info->n_po);
    ss_info->all_faulty_po = zalloc<atpg_word_t>(ss_info->n_po);
}

void atpg_sim_info_reset(atpg_sim_info_t *ss_info) {
    if (ss_info->pi_po_table != nullptr)
        st_release_table(ss_info->pi_po_table);
    ss_info->pi_po_table = nullptr;
    FREE(ss_info->pi_index);
    FREE(ss_info->po_index);
    FREE(ss_info->latch_init);
    FREE(ss_info->good_state);
    FREE(ss_info->faulty_state);
    FREE(ss_info->events);
    FREE(ss_info->all_good_po);
    FREE(ss_info->all_faulty_po);
}

// Releases what atpg_sim_info_init allocated, but not the record itself; the numbering is left to
// atpg_sim_info_reset and the compiled nodes to atpg_free_compiled_network. The sequences and
// faults that the bit arrays point to are left alone, while the vectors in word_vectors and
// random_vectors are freed with their arrays.
void atpg_sim_info_free(atpg_sim_info_t *ss_info) {
    FREE(ss_info->faulty_po);
    FREE(ss_info->good_po);
    FREE(ss_info->bit_used);
    FREE(ss_info->bit_sequences);
    free_word_arrays(ss_info->word_vectors);
    ss_info->word_vectors = nullptr;
    free_word_arrays(ss_info->random_vectors);
    ss_info->random_vectors = nullptr;
    FREE(ss_info->bit_faults);
    FREE(ss_info->eval_order);
}

// ---------------------------------------------------------------------------
// The simulation network

int atpg_compare_node_index(const void *a, const void *b) {
    int x = (*(node_t *const *)a)->work_index;
    int y = (*(node_t *const *)b)->work_index;
    return (x > y) - (x < y);
}

// scratch must have room for every fanout. The work_index values of the fanouts must be set
// beforehand, because they are the sort key. A fanout listed twice stays twice in the result,
// which atpg_node_free releases later.
int *atpg_fanout_indices(node_t *node, node_t **scratch) {
    int n = 0;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
        scratch[n++] = fanout_of(item);
    std::sort(scratch, scratch + n,
              [](node_t *a, node_t *b) { return atpg_compare_node_index(&a, &b) < 0; });
    int *indices = ALLOC(int, n);
    for (int i = 0; i < n; i++)
        indices[i] = scratch[i]->work_index;
    return indices;
}

void atpg_compile_network(atpg_sim_info_t *ss_info, array_t *order) {
    network_t *network = ss_info->network;
    // Index and position in this array are the same, so a caller's order must put fanins before
    // fanouts if the nodes are to be evaluated by rising index.
    array_t *dfs = order != nullptr ? order : network_dfs(network);
    // Every node of the network, as many as the internal nodes and the
    // inputs and outputs together.
    ss_info->n_nodes = array_n(dfs);
    ss_info->eval_order = zalloc<int>(ss_info->n_nodes);
    // Compiled nodes keep pointers to the value fields of other entries, so this array must not be
    // moved or resized afterwards.
    ss_info->nodes = zalloc<atpg_node_t>(ss_info->n_nodes);

    int max_fanout = 0;
    for (int i = 0; i < array_n(dfs); i++) {
        node_t *node = array_fetch(node_t *, dfs, i);
        // Numbering is a loop of its own, since compiling a node reads the numbers of its fanins
        // and fanouts.
        node->work_index = i;
        max_fanout = std::max(max_fanout, lsLength(node->fanout));
    }
    node_t **scratch = ALLOC(node_t *, max_fanout);
    for (int i = 0; i < array_n(dfs); i++)
        atpg_compile_node(array_fetch(node_t *, dfs, i), ss_info->nodes, scratch);
    util_release(scratch);
    if (dfs != order)
        array_free(dfs);

    int id;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = node_of(item);
        if (network_is_control(network, pi))
            continue;
        util_assert_text(st_lookup_int(ss_info->pi_po_table, pi, &id),
                         "st_lookup_int(ss_info->pi_po_table, (char *) pi, &id)", kSource);
        ss_info->pi_index[id] = pi->work_index;
    }
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = node_of(item);
        if (network_is_control(network, po))
            continue;
        util_assert_text(st_lookup_int(ss_info->pi_po_table, po, &id),
                         "st_lookup_int(ss_info->pi_po_table, (char *) po, &id)", kSource);
        ss_info->po_index[id] = po->work_index;
    }
}

void atpg_compile_node(node_t *node, atpg_node_t *nodes, node_t **scratch) {
    atpg_node_t *s = &nodes[node->work_index];
    s->node = node;
    s->n_fanout = lsLength(node->fanout);
    s->fanout_index = atpg_fanout_indices(node, scratch);
    s->index = node->work_index;
    s->type = node_function(node);
    s->visited = 0;
    s->n_fanin = node->nin;
    // The masks change nothing as set here. A 0 bit in an AND mask forces that pattern to 0, and a
    // 1 bit in an OR mask forces it to 1; the node's own masks act on its output, the fanin masks
    // on a single pin.
    s->or_mask = 0;
    s->and_mask = ALL_ONE;
    // The range relies on the enum keeping the kinds that have a cover between NODE_BUF and
    // NODE_COMPLEX; any other kind inside it ends in util_fail below.
    bool gate = s->type >= NODE_BUF && s->type <= NODE_COMPLEX;
    int n = s->n_fanin;
    s->n_cubes = gate ? node_num_cube(node) : 0;
    // The node's arrays in one block, so that evaluating it touches a few
    // adjacent cache lines: the mask and literal words, then (8-byte aligned)
    // the fanin value pointers and cube rows, then the literal codes.
    long words = (gate ? 5L : 2L) * n;
    long pointers = (s->type == NODE_PO || gate) ? n + s->n_cubes : 0;
    long ints = (long)s->n_cubes * n;
    long word_bytes = (long)sizeof(atpg_word_t) * words;
    // Rounds up to the pointer alignment. A gate with 3 fanins has 15 words; at 4 bytes each that
    // is 60, and with 8-byte pointers -60 & 7 is 4, so the pointers start at byte 64. With 4
    // cubes, 7 pointers and 12 literal codes follow.
    word_bytes += (long)(-word_bytes & (long)(alignof(void *) - 1));
    char *block =
        ALLOC(char, word_bytes + (long)sizeof(void *) * pointers + (long)sizeof(int) * ints);
    atpg_word_t *w = (atpg_word_t *)block;
    // This pointer is also the block's start, the address that atpg_node_free releases, so the OR
    // masks have to stay first.
    s->fanin_or_mask = w;
    s->fanin_and_mask = w + n;
    std::fill(w, w + n, (atpg_word_t)0);
    std::fill(w + n, w + 2 * n, ALL_ONE);
    void **p = (void **)(block + word_bytes);
    switch (s->type) {
    case NODE_PI:
        s->eval = atpg_eval_source; // the simulator writes the value
        break;
    case NODE_PO:
        s->fanin_value = (atpg_word_t **)p;
        // The address is taken now and read at each evaluation, so the fanin's entry need not be
        // compiled yet.
        s->fanin_value[0] = &nodes[node->fanin[0]->work_index].value;
        s->eval = atpg_eval_po;
        break;
    case NODE_0:
        s->value = 0;
        s->eval = atpg_eval_source;
        break;
    case NODE_1:
        s->value = ALL_ONE;
        s->eval = atpg_eval_source;
        break;
    case NODE_BUF:
    case NODE_INV:
    case NODE_AND:
    case NODE_OR:
    case NODE_COMPLEX: {
        s->fanin_value = (atpg_word_t **)p;
        for (int i = 0; i < n; i++)
            s->fanin_value[i] = &nodes[node->fanin[i]->work_index].value;
        s->literals = (int **)(p + n);
        int *codes = (int *)(p + n + s->n_cubes);
        for (int c = 0; c < s->n_cubes; c++)
            s->literals[c] = codes + (long)c * n;
        // Word groups 2, 3 and 4 of the block, counted from 0, hold the complemented fanins, the
        // plain fanins and all ones, so a literal code picks its group directly.
        for (int k = 0; k < 3; k++)
            s->literal_words[k] = w + (2 + k) * n;
        std::fill(w + 2 * n, w + 4 * n, (atpg_word_t)0);
        // atpg_eval_cover does not rewrite this group; its ones make an absent literal drop out of
        // the product.
        std::fill(w + 4 * n, w + 5 * n, ALL_ONE);
        atpg_compile_cover(s);
        s->eval = atpg_eval_cover;
        break;
    }
    default:
        util_fail(kSource, "unexpected node type");
    }
}

void atpg_compile_cover(atpg_node_t *sim_node) {
    node_t *node = sim_node->node;
    for (int c = 0; c < sim_node->n_cubes; c++) {
        set_t cube = node_get_cube(node, c);
        for (int i = 0; i < sim_node->n_fanin; i++) {
            // The stored code is the literal less one: 0 selects the complemented fanin, 1 the
            // plain fanin and 2 the ones. The cover a b' + c gives the rows 1 0 2 and 2 2 1.
            switch (node_get_literal(cube, i)) {
            case 1:
                sim_node->literals[c][i] = 0;
                break;
            case 2:
                sim_node->literals[c][i] = 1;
                break;
            case 3:
                sim_node->literals[c][i] = 2;
                break;
            default:
                util_fail(kSource, "bad literal");
            }
        }
    }
}

void atpg_node_free(atpg_node_t *s) {
    FREE(s->fanout_index);
    FREE(s->fanin_or_mask); // the block of every other array
    s->fanin_and_mask = nullptr;
    s->fanin_value = nullptr;
    s->literals = nullptr;
    for (atpg_word_t *&words : s->literal_words)
        words = nullptr;
}

void atpg_free_compiled_network(atpg_sim_info_t *ss_info) {
    // n_nodes must still be the count the array was compiled with, or blocks are missed or read
    // past the end.
    if (ss_info->nodes != nullptr)
        for (int i = 0; i < ss_info->n_nodes; i++)
            atpg_node_free(&ss_info->nodes[i]);
    FREE(ss_info->nodes);
    FREE(ss_info->eval_order);
}

void atpg_eval_source(atpg_node_t *nodes, int index) {
    atpg_node_t *s = &nodes[index];
    s->value = (s->value & s->and_mask) | s->or_mask;
}

void atpg_eval_po(atpg_node_t *nodes, int index) {
    atpg_node_t *s = &nodes[index];
    // OR masks are applied last, so in a bit where both kinds of mask force a value the 1 wins, as
    // in the other two evaluators.
    s->value = (*s->fanin_value[0] & s->fanin_and_mask[0] & s->and_mask) | s->fanin_or_mask[0] |
               s->or_mask;
}

void atpg_eval_cover(atpg_node_t *nodes, int index) {
    atpg_node_t *s = &nodes[index];
    atpg_word_t *negative = s->literal_words[0];
    atpg_word_t *positive = s->literal_words[1];
    for (int i = s->n_fanin - 1; i >= 0; i--) {
        // Fanins are masked in this node's own copies, so a forced pin leaves the driver's value
        // and its other readers untouched.
        atpg_word_t w = (*s->fanin_value[i] & s->fanin_and_mask[i]) | s->fanin_or_mask[i];
        positive[i] = w;
        negative[i] = ~w;
    }
    // Starting from or_mask and putting and_mask into every product gives the same result as
    // masking the finished sum. A node without cubes yields just or_mask, and a cube without
    // literals yields and_mask.
    atpg_word_t value = s->or_mask;
    for (int c = 0; c < s->n_cubes; c++) {
        const int *row = s->literals[c];
        atpg_word_t product = s->and_mask;
        // For the rows 1 0 2 and 2 2 1, the inputs a = 1, b = 0, c = 0 give the products 1 & 1 & 1
        // = 1 and 1 & 1 & 0 = 0, so the value is 1.
        for (int i = 0; i < s->n_fanin; i++)
            product &= s->literal_words[row[i]][i];
        value |= product;
    }
    s->value = value;
}

// ---------------------------------------------------------------------------
// Clause records

int atpg_compare_dfs_position(const void *a, const void *b) {
    int x = node_slots_of(*(node_t *const *)a)->atpg->dfs_position;
    int y = node_slots_of(*(node_t *const *)b)->atpg->dfs_position;
    return (x > y) - (x < y);
}

namespace {

// Writes pin numbers, not nodes: fanins at positions 7, 2 and 5 give the order 1, 2, 0. scratch
// and order need nin entries each.
void sort_fanins(node_t *node, atpg_fanin_pair_t *scratch, int *order) {
    int n = node->nin;
    for (int i = 0; i < n; i++)
        scratch[i] = atpg_fanin_pair_t{node->fanin[i], i};
    // A fanin read at two pins keeps its pins in order.
    std::sort(scratch, scratch + n, [](const atpg_fanin_pair_t &a, const atpg_fanin_pair_t &b) {
        int c = atpg_compare_dfs_position(&a.node, &b.node);
        return c != 0 ? c < 0 : a.index < b.index;
    });
    for (int i = 0; i < n; i++)
        order[i] = scratch[i].index;
}

void sort_fanouts(node_t *node, node_t **order) {
    int n = 0;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
        order[n++] = fanout_of(item);
    std::stable_sort(order, order + n,
                     [](node_t *a, node_t *b) { return atpg_compare_dfs_position(&a, &b) < 0; });
}

} // namespace

int *atpg_fanin_order(node_t *node, atpg_fanin_pair_t *scratch) {
    int *order = ALLOC(int, node->nin);
    sort_fanins(node, scratch, order);
    return order;
}

node_t **atpg_fanout_order(node_t *node) {
    node_t **order = ALLOC(node_t *, lsLength(node->fanout));
    sort_fanouts(node, order);
    return order;
}

void atpg_clause_info_alloc(network_t *network, array_t *order) {
    atpg_clause_records_changed();
    array_t *dfs = order != nullptr ? order : network_dfs(network);
    int max_fanin = 0;
    for (int i = 0; i < array_n(dfs); i++) {
        node_t *node = array_fetch(node_t *, dfs, i);
        // The record, its fanout order and its fanin order in one block.
        int n_fanout = lsLength(node->fanout);
        static_assert(sizeof(atpg_clause_info_t) % alignof(node_t *) == 0);
        char *block = ALLOC(char, sizeof(atpg_clause_info_t) + sizeof(node_t *) * n_fanout +
                                      sizeof(int) * node->nin);
        atpg_clause_info_t *info = (atpg_clause_info_t *)block;
        std::memset((void *)info, 0, sizeof *info);
        info->good = info->faulty = info->difference = info->current = -1;
        info->visited = 0;
        info->dfs_position = i;
        info->n_fanin = node->nin;
        info->n_fanout = n_fanout;
        // Pointers come before the ints, so both arrays are aligned with no padding between them.
        info->fanout_order = (node_t **)(info + 1);
        info->fanin_order = (int *)(info->fanout_order + n_fanout);
        node_slots(node)->atpg = info;
        max_fanin = std::max(max_fanin, node->nin);
    }
    atpg_fanin_pair_t *scratch = ALLOC(atpg_fanin_pair_t, max_fanin);
    // A second pass, because sorting reads the positions of fanouts that the first pass may reach
    // only later.
    for (int i = 0; i < array_n(dfs); i++) {
        node_t *node = array_fetch(node_t *, dfs, i);
        atpg_clause_info_t *info = node_slots_of(node)->atpg;
        sort_fanins(node, scratch, info->fanin_order);
        sort_fanouts(node, info->fanout_order);
    }
    util_release(scratch);
    if (dfs != order)
        array_free(dfs);
}

void atpg_clause_info_free(network_t *network) {
    atpg_clause_records_changed();
    // Walks the network's current nodes, not the order used for allocation; a node added since
    // then has no record and is skipped.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = node_of(item);
        if (node_slots_of(node)->atpg == nullptr)
            continue;
        FREE(node_slots(node)->atpg); // with its orders
    }
}

void atpg_sat_setup(atpg_sim_info_t *ss_info, array_t *order) {
    // The records hold copies of the fanin and fanout orders, so the network's connections must
    // not change while these are in use.
    atpg_clause_info_alloc(ss_info->network, order);
    atpg_clause_buffers_alloc();
    ss_info->sat = sat_new();
    ss_info->sat_inputs = array_alloc(sizeof(atpg_sat_input_t), ss_info->n_pi);
}

void atpg_sat_free(atpg_sim_info_t *ss_info) {
    sat_free(ss_info->sat);
    ss_info->sat = nullptr;
    // The records hang on the nodes, so without a network there is nothing to reach them through.
    if (ss_info->network != nullptr)
        atpg_clause_info_free(ss_info->network);
    atpg_clause_buffers_free();
    array_free(ss_info->sat_inputs);
    ss_info->sat_inputs = nullptr;
}

// ---------------------------------------------------------------------------
// External don't-care network

void atpg_setup_exdc(network_t *dc_network, atpg_info_t *info) {
    network_t *network = info->network;
    bool added = false;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = node_of(item);
        // The search goes by name alone. A node of another kind with this name keeps the dummy
        // from being added, and then either care_number or the count test in atpg_match_exdc turns
        // the network down.
        if (network_find_node(dc_network, pi->name) != nullptr)
            continue;
        node_t *dummy = node_alloc();
        dummy->name = util_strsav(pi->name);
        network_add_primary_input(dc_network, dummy);
        added = true;
    }
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = node_of(item);
        if (network_find_node(dc_network, po->name) != nullptr)
            continue;
        // A constant 0 output says that no input pattern is a don't care, which is why adding it
        // leaves the result unchanged.
        node_t *zero = node_constant(0);
        zero->name = util_strsav(po->name);
        network_add_node(dc_network, zero);
        network_add_primary_output(dc_network, zero); // the output takes the name
        added = true;
    }
    if (added)
        std::fputs("\nNOTE: When using an external don't care network, the primary inputs and\n"
                   "outputs of the external don't care network must match exactly with the\n"
                   "primary inputs and outputs of the network.  Your external don't care network\n"
                   "was missing some inputs or outputs, so dummy primary inputs or outputs\n"
                   "have been added to the exdc network.  This will not change the behavior\n"
                   "of the circuit.\n\n",
                   zebout);
}

namespace {

// The care network's number of the don't-care terminal's namesake, -1 for a
// care latch control output (no number, nothing reads it), -2 when there is
// no numbered namesake of the same kind.
int care_number(atpg_sim_info_t *info, node_t *dc_node) {
    node_t *care = network_find_node(info->network, dc_node->name);
    if (care == nullptr || care->type != dc_node->type)
        return -2;
    // Tested before the lookup, so that an unnumbered control output is told apart from a
    // mismatch: atpg_check_exdc_names accepts -1 for outputs but not for inputs.
    if (care->type == PRIMARY_OUTPUT && network_is_control(info->network, care))
        return -1;
    int id;
    return st_lookup_int(info->pi_po_table, care, &id) ? id : -2;
}

bool exdc_error(const char *kind, node_t *dc_node) {
    error_append(("external don't care network " + std::string(kind) + " '" + dc_node->name +
                  "' is not an " + kind + " of the network\n")
                     .c_str());
    // The constant false lets the name check report and give up in one return statement.
    return false;
}

} // namespace

int atpg_check_exdc_names(network_t *dc, atpg_sim_info_t *info) {
    error_init();
    for (ls_item *item = dc->pi->first; item != nullptr; item = item->next)
        if (care_number(info, node_of(item)) < 0)
            return exdc_error("input", node_of(item));
    for (ls_item *item = dc->po->first; item != nullptr; item = item->next)
        if (care_number(info, node_of(item)) == -2)
            return exdc_error("output", node_of(item));
    return 1;
}

int atpg_match_exdc(atpg_sim_info_t *exdc_info, atpg_sim_info_t *info) {
    network_t *dc = exdc_info->network;
    // The names come first, since the input loop below uses care_number as an array index without
    // testing it again.
    if (!atpg_check_exdc_names(dc, info))
        return 0;
    // Every terminal has its namesake; equal counts then cover every number
    // and keep the writes below within the don't-care record's arrays.
    if (exdc_info->n_real_pi != info->n_pi || exdc_info->n_real_po != info->n_po) {
        // Latch outputs of the network appear as ordinary inputs of the don't-care network, so
        // real inputs there are held against all inputs here: 2 latches and 3 real inputs ask for
        // 5.
        error_append(("external don't care network has " + std::to_string(exdc_info->n_real_pi) +
                      " inputs and " + std::to_string(exdc_info->n_real_po) +
                      " outputs, the network " + std::to_string(info->n_pi) + " and " +
                      std::to_string(info->n_po) + "\n")
                         .c_str());
        return 0;
    }
    for (ls_item *item = dc->pi->first; item != nullptr; item = item->next) {
        node_t *pi = node_of(item);
        // Replaces the entry that atpg_compile_network stored under the don't-care network's own
        // numbering, so one numbering addresses the inputs of both networks. The don't-care
        // network must therefore be compiled, and the main one numbered, before this call.
        exdc_info->pi_index[care_number(info, pi)] = pi->work_index;
    }
    for (ls_item *item = dc->po->first; item != nullptr; item = item->next) {
        node_t *po = node_of(item);
        int id = care_number(info, po);
        if (id >= 0)
            exdc_info->po_index[id] = po->work_index;
    }
    return 1;
}
