// Networks of multiplexer nodes from BDDs: one node per BDD node up to
// complement, shared between the outputs of one call.
#include "bdd/bdd_int.h"
#include "bdd/ntbdd.h"

#include "foundation/util.h"
#include "network/check.h"
#include "network/node_algebra.h"

namespace {

constexpr const char *kSource = "bdd_to_ntwk";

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

    // A new node, outside the network, computing the function whose library
    // node is n and whose complement's is m (n not a constant): a literal of
    // the multiplexer node built for the pair, or of an input.
    node_t *mux_node(int n, int m) {
        int c = bdd_port::is_regular(n) ? 0 : 1;
        int u = c ? m : n, pu = c ? n : m;
        bdd_node *key = bdd_port::node_identity(u);
        node_t *made;
        if (st_lookup(node_table, key, &made))
            return node_literal(made, c == 0);
        node_t *x = input(bdd_port::var_id(lib_var(u)));
        int e = lib_low(u), t = lib_high(u);
        int pe = lib_low(pu), pt = lib_high(pu);
        bool e_const = e <= LIB_TRUE, t_const = t <= LIB_TRUE;
        if (e_const && t_const) {
            if (e == t)
                util_assert_failed("phase[0] != phase[1]", 250, kSource);
            // Both branches constant: the input itself, no node.
            return node_literal(x, (c == 0 && t == LIB_TRUE) || (c == 1 && t == LIB_FALSE));
        }
        // The operands are temporary; the result reads x and the nodes built
        // for the branches that are not constant.
        node_t *mux;
        if (!e_const && !t_const) {
            node_t *ne = mux_node(e, pe);
            node_t *nt = mux_node(t, pt);
            node_t *x0 = node_literal(x, 0), *x1 = node_literal(x, 1);
            node_t *low = node_and(ne, x0), *high = node_and(nt, x1);
            mux = node_or(low, high);
            for (node_t *temporary : {ne, nt, x0, x1, low, high})
                node_free(temporary);
        } else {
            // One branch constant: s is the other branch.
            bool else_const = e_const;
            int constant = else_const ? e : t;
            node_t *s = else_const ? mux_node(t, pt) : mux_node(e, pe);
            node_t *select;
            if (constant == LIB_FALSE) {
                // The literal of x that selects the other branch.
                select = node_literal(x, else_const ? 1 : 0);
                mux = node_and(s, select);
            } else {
                // The literal of x that selects the constant.
                select = node_literal(x, else_const ? 0 : 1);
                mux = node_or(s, select);
            }
            node_free(s);
            node_free(select);
        }
        network_add_node(network, mux);
        if (st_insert(node_table, key, mux))
            util_assert_failed(
                "!st_insert(bdd_to_node_table, (char *) node_regular, (char *) node)", 310,
                kSource);
        return node_literal(mux, c == 0);
    }
};

} // namespace

node_t *ntbdd_bdd_to_mux_node(network_t *network, bdd_t *f, st_table *pi_table, array_t *pi_names,
                              st_table *bdd_to_node_table) {
    if (f->node <= LIB_TRUE)
        util_assert_failed("!status_0 && !status_1", 186, kSource);
    builder b{network, pi_table, pi_names, bdd_to_node_table};
    return b.mux_node(f->node, bdd_port::complement_root(f));
}

void ntbdd_bdd_to_output(network_t *network, bdd_t *f, const char *po_name, array_t *pi_names,
                         st_table *pi_table, st_table *bdd_to_node_table) {
    node_t *node;
    if (bdd_is_tautology(f, 0))
        node = node_constant(0);
    else if (bdd_is_tautology(f, 1))
        node = node_constant(1);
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
    if (!network_check(network))
        util_assert_failed("network_check(network)", 91, kSource);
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
