// Networks of multiplexer nodes from BDDs: one node per BDD node up to
// complement, shared between the outputs of one call.
#include "bdd/bdd_int.h"
#include "bdd/ntbdd.h"

#include "foundation/util.h"

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *kSource = "bdd_to_ntwk";

// A node over the fanins whose cover has one row per text: '1' the positive
// literal, '0' the complemented one, '-' none.
node_t *cover_node(const std::vector<node_t *> &fanins, const std::vector<std::string> &rows) {
    int nin = (int)fanins.size();
    node_t *node = node_alloc();
    node->nin = nin;
    node->fanin = nin > 0 ? node_array_dup(const_cast<node_t **>(fanins.data()), nin) : nullptr;
    node->F = sf_new((int)rows.size(), 2 * nin);
    set_t cube = set_new(2 * nin);
    for (const std::string &row : rows) {
        set_clear(cube, 2 * nin);
        for (int i = 0; i < nin; i++) {
            if (row[i] != '1')
                set_insert(cube, 2 * i);
            if (row[i] != '0')
                set_insert(cube, 2 * i + 1);
        }
        sf_add_set(node->F, cube);
    }
    set_free(cube);
    return node;
}

// A signal: a network node taken positive (1) or complemented (0).
typedef std::pair<node_t *, int> signal_t;

char lit(int phase) {
    return phase ? '1' : '0';
}

node_t *literal_node(signal_t s) {
    return cover_node({s.first}, {std::string(1, lit(s.second))});
}

struct builder {
    network_t *network;
    st_table *pi_table;
    array_t *pi_names;
    st_table *node_table;

    node_t *input(int id) {
        node_t *x;
        if (st_lookup(pi_table, id, &x))
            return x;
        x = node_alloc();
        x->name = util_strsav(array_fetch(char *, pi_names, id));
        network_add_primary_input(network, x);
        st_insert(pi_table, id, x);
        return x;
    }

    // The signal of the function whose library node is n and whose
    // complement's is m (n not a constant).
    signal_t signal(int n, int m) {
        int c = bdd_port::is_regular(n) ? 0 : 1;
        int u = c ? m : n, pu = c ? n : m;
        bdd_node *key = bdd_port::node_identity(u);
        node_t *made;
        if (st_lookup(node_table, key, &made))
            return {made, c == 0};
        node_t *x = input(bdd_port::var_id(lib_var(u)));
        int e = lib_low(u), t = lib_high(u);
        int pe = lib_low(pu), pt = lib_high(pu);
        bool e_const = e <= LIB_TRUE, t_const = t <= LIB_TRUE;
        node_t *mux;
        if (e_const && t_const) {
            if (e == t)
                util_assert_failed("phase[0] != phase[1]", 250, kSource);
            // Both branches constant: the input itself, no node.
            return {x, (c == 0 && t == LIB_TRUE) || (c == 1 && t == LIB_FALSE)};
        }
        if (!e_const && !t_const) {
            signal_t se = signal(e, pe), st = signal(t, pt);
            if (se.first == st.first)
                mux = cover_node({x, se.first}, {std::string("0") + lit(se.second),
                                                 std::string("1") + lit(st.second)});
            else
                mux = cover_node({x, se.first, st.first}, {std::string("0") + lit(se.second) + "-",
                                                           std::string("1-") + lit(st.second)});
        } else {
            // One branch constant: s is the other branch's signal.
            bool else_const = e_const;
            int constant = else_const ? e : t;
            signal_t s = else_const ? signal(t, pt) : signal(e, pe);
            // The literal of x that selects the other branch, or the
            // constant's.
            char select_other = else_const ? '1' : '0';
            char select_const = else_const ? '0' : '1';
            if (constant == LIB_FALSE)
                mux = cover_node({x, s.first}, {std::string(1, select_other) + lit(s.second)});
            else
                mux = cover_node({x, s.first}, {std::string(1, select_const) + "-",
                                                std::string("-") + lit(s.second)});
        }
        network_add_node(network, mux);
        if (st_insert(node_table, key, mux))
            util_assert_failed(
                "!st_insert(bdd_to_node_table, (char *) node_regular, (char *) node)", 310,
                kSource);
        return {mux, c == 0};
    }
};

} // namespace

node_t *ntbdd_bdd_to_mux_node(network_t *network, bdd_t *f, st_table *pi_table, array_t *pi_names,
                              st_table *bdd_to_node_table) {
    if (f->node <= LIB_TRUE)
        util_assert_failed("!status_0 && !status_1", 186, kSource);
    builder b{network, pi_table, pi_names, bdd_to_node_table};
    return literal_node(b.signal(f->node, bdd_port::complement_root(f)));
}

void ntbdd_bdd_to_output(network_t *network, bdd_t *f, const char *po_name, array_t *pi_names,
                         st_table *pi_table, st_table *bdd_to_node_table) {
    node_t *node;
    if (bdd_is_tautology(f, 0))
        node = cover_node({}, {});
    else if (bdd_is_tautology(f, 1))
        node = cover_node({}, {""});
    else
        node = ntbdd_bdd_to_mux_node(network, f, pi_table, pi_names, bdd_to_node_table);
    network_add_node(network, node);
    node_t *po = network_add_primary_output(network, node);
    network_change_name(network, po, util_strsav(po_name));
}

network_t *ntbdd_bdd_array_to_network(array_t *fn_array, array_t *po_names, array_t *pi_names) {
    if (array_n(fn_array) != array_n(po_names))
        util_assert_failed("array_n(fn_array) == array_n(po_names)", 65, kSource);
    network_t *network = network_alloc();
    st_table *pi_table = st_new_table(st_compare_ints, st_hash_int);
    st_table *node_table = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int i = 0; i < array_n(fn_array); i++) {
        bdd_t *f = array_fetch(bdd_t *, fn_array, i);
        if (f != nullptr)
            ntbdd_bdd_to_output(network, f, array_fetch(char *, po_names, i), pi_names, pi_table,
                                node_table);
    }
    st_release_table(pi_table);
    st_release_table(node_table);
    return network;
}

network_t *ntbdd_bdd_to_network(bdd_t *f, const char *po_name, array_t *pi_names) {
    array_t *fns = array_alloc(sizeof(bdd_t *), 1);
    array_t *names = array_alloc(sizeof(char *), 1);
    array_insert_last(bdd_t *, fns, f);
    array_insert_last(const char *, names, po_name);
    network_t *network = ntbdd_bdd_array_to_network(fns, names, pi_names);
    array_free(fns);
    array_free(names);
    return network;
}
