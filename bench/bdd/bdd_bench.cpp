// Node BDDs of generated arithmetic networks through the port and through
// the library directly, and the equivalence check of a large network
// against a restructured copy.
#include "bdd/bdd_lib.h"
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "net_rows.h"
#include "shell/shell.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Seconds on the steady clock, which never steps back. Its starting point is unspecified, so only
// the difference of two readings means anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Grows a network gate by gate. There is no destructor: the network outlives the builder unless
// the user calls network_free, as the functions below do after their report.
struct builder {
    network_t *network = network_alloc();
    int count = 0;

    node_t *input(const std::string &name) { return nb::input(network, name.c_str()); }
    // rows over the fanins: '1' positive, '0' complemented, '-' absent.
    node_t *gate(const std::vector<node_t *> &fanins, const std::vector<std::string> &rows) {
        // The running count makes the names n0, n1, ... distinct within one builder.
        node_t *node = nb::rows_node(("n" + std::to_string(count++)).c_str(), fanins, rows);
        network_add_node(network, node);
        return node;
    }
    void output(node_t *driver, const std::string &name) {
        nb::output(network, driver, name.c_str());
    }
    node_t *xor3(node_t *a, node_t *b, node_t *c) {
        // One row for each input pattern with an odd number of ones.
        return gate({a, b, c}, {"100", "010", "001", "111"});
    }
    node_t *majority(node_t *a, node_t *b, node_t *c) {
        // True when at least two of the three inputs are 1, which is the carry out of a full
        // adder.
        return gate({a, b, c}, {"11-", "1-1", "-11"});
    }
    node_t *and2(node_t *a, node_t *b) { return gate({a, b}, {"11"}); }
};

// The global BDDs of every node straight through the library, over the same
// covers in the same node order.
int library_direct(network_t *network, st_table *leaves, int nvars) {
    std::vector<int> vars(nvars);
    // The library's variables 0 .. nvars-1 must exist by now; measure keeps a manager open around
    // the call for that.
    for (int i = 0; i < nvars; i++)
        vars[i] = lib_ithvar(i);
    std::unordered_map<node_t *, int> value;
    // Depth-first order puts fanins before the nodes that read them, so the lookups in value below
    // find entries already filled in.
    array_t *order = network_dfs(network);
    for (int k = 0; k < array_n(order); k++) {
        node_t *node = array_fetch(node_t *, order, k);
        int id, r;
        // The leaves table is asked before the node type: a node listed there becomes its variable
        // and its cover is not looked at.
        if (st_lookup_int(leaves, node, &id)) {
            r = vars[id];
        } else if (node->type == PRIMARY_OUTPUT) {
            r = value[node->fanin[0]];
        } else {
            // The cover is a sum of cubes: start from constant 0, build each cube as a product
            // starting from constant 1, and OR it in. A cover without cubes stays 0.
            r = LIB_FALSE;
            for (int j = 0; j < node->F->count; j++) {
                set_t cube = node_get_cube(node, j);
                int c = LIB_TRUE;
                lib_addref(c);
                for (int i = 0; i < node->nin; i++) {
                    // Code 2 is a positive literal and is ANDed in; code 1 is a complemented one
                    // and takes the fanin's function away from the product. Other codes leave the
                    // product alone. The row "10" over a and b goes from 1 to a, then to a without
                    // b.
                    int code = node_get_literal(cube, i);
                    if (code != 1 && code != 2)
                        continue;
                    int next = lib_apply(c, value[node->fanin[i]], code == 2 ? LIB_AND : LIB_DIFF);
                    // The new result gets its reference before the old one loses its own, because
                    // the two may be the same node or share nodes.
                    lib_addref(next);
                    lib_delref(c);
                    c = next;
                }
                int next = lib_apply(r, c, LIB_OR);
                lib_addref(next);
                lib_delref(c);
                if (r != LIB_FALSE)
                    lib_delref(r);
                r = next;
            }
        }
        lib_addref(r);
        value[node] = r;
    }
    for (auto &[node, r] : value)
        lib_delref(r);
    array_free(order);
    return 0;
}

// Distinct library nodes under the outputs' BDDs (the constants included).
int shared_size(network_t *network, st_table *leaves, int nvars) {
    bdd_manager *mgr = ntbdd_start_manager(nvars);
    std::vector<int> stack;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        stack.push_back(ntbdd_node_to_bdd((node_t *)item->data, mgr, leaves)->node);
    std::unordered_map<int, bool> seen;
    // Walks the graphs with an explicit stack, so depth is not limited by recursion. The ids are
    // read while the manager is still open.
    while (!stack.empty()) {
        int r = stack.back();
        stack.pop_back();
        // The emplace comes first in the test, so a constant is entered in the count before the
        // walk stops at it. A node reached again, also from another output, is neither counted nor
        // expanded twice.
        if (!seen.emplace(r, true).second || r <= LIB_TRUE)
            continue;
        stack.push_back(lib_low(r));
        stack.push_back(lib_high(r));
    }
    ntbdd_end_manager(mgr);
    return (int)seen.size();
}

// Best times in seconds for the two ways, and the node count from shared_size.
struct timing {
    double port, direct;
    int nodes;
};

// The outputs' BDDs through the port, then through the library, two
// rounds each; the best times count.
timing measure(network_t *network, st_table *leaves, int nvars) {
    // The huge start values lose to the first round in the min below. The node count is taken
    // here, before the clock starts, so it adds to neither time.
    timing t{1e9, 1e9, shared_size(network, leaves, nvars)};
    for (int round = 0; round < 2; round++) {
        // The port's time includes starting and ending its manager. The direct time leaves out the
        // holding manager, which starts before its clock and ends after it.
        double start = now();
        bdd_manager *mgr = ntbdd_start_manager(nvars);
        for (ls_item *item = network->po->first; item != nullptr; item = item->next)
            ntbdd_node_to_bdd((node_t *)item->data, mgr, leaves);
        ntbdd_end_manager(mgr);
        double port = now() - start;
        // A manager holds the library's variables 0 .. nvars-1 while the
        // direct run uses them.
        bdd_manager *hold = bdd_start(nvars);
        start = now();
        library_direct(network, leaves, nvars);
        double direct = now() - start;
        bdd_end(hold);
        t.port = std::min(t.port, port);
        t.direct = std::min(t.direct, direct);
    }
    return t;
}

void report(const char *what, network_t *network, st_table *leaves, int nvars) {
    // The ratio is port time over library time: 2.00 means that the port took twice as long.
    timing t = measure(network, leaves, nvars);
    std::printf("%-14s %8d BDD nodes  port %8.4f s  library %8.4f s  ratio %.2f\n", what, t.nodes,
                t.port, t.direct, t.port / t.direct);
}

// The inputs a0.. and b0.. of two n-bit operands, and the leaves table that
// interleaves them (a_i is variable 2i, b_i variable 2i + 1).
st_table *operands(builder &b, std::vector<node_t *> &a, std::vector<node_t *> &x) {
    // The caller sizes both vectors to n beforehand and releases the returned table. The second
    // vector, x, receives the inputs named b0, b1, ...
    st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int i = 0; i < (int)a.size(); i++) {
        a[i] = b.input("a" + std::to_string(i));
        x[i] = b.input("b" + std::to_string(i));
        // Interleaving keeps bits of equal weight next to each other, which keeps the BDDs of an
        // adder small; with one operand wholly above the other they grow exponentially. For two
        // bits the order is a0, b0, a1, b1.
        st_insert(leaves, a[i], 2 * i);
        st_insert(leaves, x[i], 2 * i + 1);
    }
    return leaves;
}

// A ripple-carry adder with n sum outputs and a carry out; n must be at least 1. For n = 2, 3 + 1
// gives s0 = 0 with carry 1, then s1 = 1^0^1 = 0 with carry 1, so cout = 1 and the result is 4.
void adder(int n) {
    builder b;
    std::vector<node_t *> a(n), x(n);
    st_table *leaves = operands(b, a, x);
    // Bit 0 has no carry in, so two-input gates do: AND for the carry, XOR for the sum.
    node_t *carry = b.gate({a[0], x[0]}, {"11"});
    b.output(b.gate({a[0], x[0]}, {"10", "01"}), "s0");
    for (int i = 1; i < n; i++) {
        b.output(b.xor3(a[i], x[i], carry), "s" + std::to_string(i));
        carry = b.majority(a[i], x[i], carry);
    }
    b.output(carry, "cout");
    report(("adder " + std::to_string(n)).c_str(), b.network, leaves, 2 * n);
    st_release_table(leaves);
    network_free(b.network);
}

void multiplier(int n) {
    builder b;
    std::vector<node_t *> a(n), x(n);
    st_table *leaves = operands(b, a, x);
    // Rows of partial products added by ripple-carry adders.
    std::vector<node_t *> sum(n);
    for (int j = 0; j < n; j++)
        sum[j] = b.and2(a[j], x[0]);
    b.output(sum[0], "p0");
    for (int i = 1; i < n; i++) {
        std::vector<node_t *> next(n);
        // Each row starts its own carry chain; nothing is carried over from the row before except
        // through sum.
        node_t *carry = nullptr;
        for (int j = 0; j < n; j++) {
            node_t *pp = b.and2(a[j], x[i]);
            node_t *upper = j + 1 < n ? sum[j + 1] : nullptr;
            if (upper == nullptr && carry == nullptr) {
                next[j] = pp;
            } else if (upper == nullptr || carry == nullptr) {
                // With just one other signal to add, a half adder is enough: XOR for the sum, AND
                // for the carry.
                node_t *other = upper != nullptr ? upper : carry;
                next[j] = b.gate({pp, other}, {"10", "01"});
                carry = b.and2(pp, other);
            } else {
                next[j] = b.xor3(pp, upper, carry);
                carry = b.majority(pp, upper, carry);
            }
        }
        sum = next;
        // The carry makes n + 1 entries; the lowest then leaves as an output, so n remain for the
        // next row.
        if (carry != nullptr)
            sum.push_back(carry);
        b.output(sum[0], "p" + std::to_string(i));
        sum.erase(sum.begin());
        sum.resize(n, nullptr);
        for (int j = 0; j < n; j++)
            if (sum[j] == nullptr)
                sum[j] = b.gate({}, {});
    }
    // Together with p0 and one output for each later row, these n make 2n outputs: 1 + 7 + 8 = 16
    // for n = 8.
    for (int j = 0; j < n; j++)
        b.output(sum[j], "p" + std::to_string(n + j));
    report(("multiplier " + std::to_string(n)).c_str(), b.network, leaves, 2 * n);
    st_release_table(leaves);
    network_free(b.network);
}

// Clusters of gates over windows of the inputs; the copy splits every cover
// of several cubes into one AND node per cube and an OR of them.
void equivalence(int gates, int inputs) {
    // The fixed seed gives the same network on every run, so times can be compared.
    std::mt19937 random(1);
    builder b;
    std::vector<node_t *> in;
    for (int i = 0; i < inputs; i++)
        in.push_back(b.input("x" + std::to_string(i)));
    // Gates read only inputs and gates of their own cluster. With 10000 gates and 200 inputs the
    // window moves by at most 2 within a cluster, so no gate depends on more than 14 inputs and
    // its BDD stays small.
    const int cluster = 100;
    std::vector<node_t *> recent;
    for (int g = 0; g < gates; g++) {
        if (g % cluster == 0)
            recent.clear();
        // The window of 12 inputs slides from the first input towards the last as g grows, so
        // there must be at least 12 inputs. With 10000 gates and 200 inputs, gate 5000 gets base
        // 94 and picks from x94 to x105.
        int base = (int)((long)g * (inputs - 12) / gates);
        int nin = 2 + random() % 2;
        std::vector<node_t *> fanins;
        while ((int)fanins.size() < nin) {
            // Half the time one of the last 8 gates of the cluster, else an input of the window. A
            // repeated pick is dropped below and drawn again, so fanins are distinct; the window
            // alone has enough signals for the loop to end.
            node_t *pick =
                !recent.empty() && random() % 2
                    ? recent[recent.size() - 1 - random() % std::min<size_t>(recent.size(), 8)]
                    : in[base + random() % 12];
            if (std::find(fanins.begin(), fanins.end(), pick) == fanins.end())
                fanins.push_back(pick);
        }
        // AND, OR, XOR and NAND; the three-input list holds majority, odd parity and a choice by
        // the first input. Only AND has a single cube, so it alone is left whole by the
        // restructuring.
        static const std::vector<std::vector<std::string>> covers2 = {
            {"11"}, {"1-", "-1"}, {"10", "01"}, {"0-", "-0"}};
        static const std::vector<std::vector<std::string>> covers3 = {
            {"11-", "1-1", "-11"}, {"100", "010", "001", "111"}, {"1-0", "01-"}};
        node_t *node = nin == 2 ? b.gate(fanins, covers2[random() % covers2.size()])
                                : b.gate(fanins, covers3[random() % covers3.size()]);
        recent.push_back(node);
        // The last gate of each cluster and every 37th gate are observed. For 10000 gates that is
        // 100 + 271 - 3 shared = 368 outputs.
        if (g % cluster == cluster - 1 || g % 37 == 0)
            b.output(node, "o" + std::to_string(g));
    }
    network_t *copy = network_dup(b.network);
    // Restructure the copy.
    std::vector<node_t *> internal;
    // Nodes are collected before any is changed, since the loop after this one adds nodes to the
    // very list walked here.
    for (ls_item *item = copy->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && node->F != nullptr && node->F->count > 1)
            internal.push_back(node);
    }
    int extra = 0;
    for (node_t *node : internal) {
        std::vector<node_t *> cubes;
        for (int j = 0; j < node->F->count; j++) {
            // The cube node keeps all fanins of the original, even those absent from its cube. It
            // must be made while the node still has its old fanins and cover, which are both read
            // here.
            node_t *c = node_alloc();
            c->name = util_strsav(("r" + std::to_string(extra++)).c_str());
            c->nin = node->nin;
            c->fanin = node_array_dup(node->fanin, node->nin);
            c->F = sf_new(1, 2 * node->nin);
            sf_add_set(c->F, node_get_cube(node, j));
            network_add_node(copy, c);
            cubes.push_back(c);
        }
        // The node becomes the OR of its cube nodes.
        fanin_unlink_all(node);
        FREE(node->fanin);
        node->nin = (int)cubes.size();
        node->fanin = node_array_dup(cubes.data(), node->nin);
        sf_free(node->F);
        node->F = sf_new(node->nin, 2 * node->nin);
        set_t cube = set_new(2 * node->nin);
        for (int i = 0; i < node->nin; i++) {
            // A full set has every fanin absent; removing element 2i leaves the positive literal
            // of fanin i. Three cubes give the rows 1--, -1- and --1. The set is reused, so it is
            // filled afresh each time.
            set_fill(cube, 2 * node->nin);
            set_remove(cube, 2 * i);
            sf_add_set(node->F, cube);
        }
        set_free(cube);
        fanin_link_all(node);
    }
    // Both methods check the same pair of networks. The restructuring keeps every function, so
    // "equivalent" is the expected answer from each.
    for (int method : {1, 0}) {
        error_init();
        double start = now();
        int same = ntbdd_verify_network(b.network, copy, 0, method);
        double took = now() - start;
        std::printf("verify %d nodes (%d after restructuring), %d inputs, %d outputs, method %d: "
                    "%s in %.3f s\n",
                    network_num_internal(b.network), network_num_internal(copy), inputs,
                    network_num_po(b.network), method, same ? "equivalent" : "DIFFERENT", took);
    }
    network_free(copy);
    network_free(b.network);
}

} // namespace

int main() {
    for (int n : {64, 128, 256})
        adder(n);
    for (int n = 8; n <= 12; n++)
        multiplier(n);
    equivalence(10000, 200);
    return 0;
}
