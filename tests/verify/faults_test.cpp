// The fault list: the checkpoint rules as a table of small networks, a
// brute-force enumeration from the definitions on generated networks, the
// full list, and the fault keys.
#include "atpg_support.h"
#include "capture.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// "g:a/0" for the branch from a into g stuck at 0, "a/1" for a's stem.
std::string text(const atpg_fault_t *f) {
    std::string s = f->node->name;
    if (f->fanin != nullptr)
        s += std::string(":") + f->fanin->name;
    return s + "/" + std::to_string(f->value);
}

std::vector<std::string> fault_texts(lsList faults) {
    std::vector<std::string> out;
    for (ls_item *item = faults->first; item != nullptr; item = item->next)
        out.push_back(text((atpg_fault_t *)item->data));
    return out;
}

// The fault list of a network (NOTE of a control cone swallowed).
std::vector<std::string> fault_list(network_t *net) {
    stream_capture out(stream_capture::OUT);
    atpg_info_t *info = atpg_info_init(net);
    atpg_create_fault_list(info);
    std::vector<std::string> texts = fault_texts(info->faults);
    for (ls_item *item = info->faults->first; item != nullptr; item = item->next) {
        atpg_fault_t *f = (atpg_fault_t *)item->data;
        EXPECT_EQ(f->status, UNTESTED);
        EXPECT_EQ(f->detected, 0);
        EXPECT_EQ(f->sequence, nullptr);
        EXPECT_EQ(f->fanin_index, f->fanin ? node_get_fanin_index(f->node, f->fanin) : -1);
    }
    lsDestroy(info->faults, atpg_fault_free);
    atpg_info_free(info);
    return texts;
}

// Only the faults whose node is one of the given names.
std::vector<std::string> on(const std::vector<std::string> &faults,
                            const std::set<std::string> &nodes) {
    std::vector<std::string> out;
    for (const std::string &f : faults)
        if (nodes.count(f.substr(0, f.find_first_of(":/"))))
            out.push_back(f);
    return out;
}

TEST(AtpgFaults, CheckpointRules) {
    struct row {
        const char *what;
        std::function<void(network_t *)> build;
        std::set<std::string> nodes; // faults of these nodes, in list order
        std::vector<std::string> faults;
    };
    // Sources a and b with a second fanout each, feeding g in the given rows.
    auto shared_pair = [](const std::vector<std::string> &rows) {
        return [rows](network_t *net) {
            node_t *a = nb::input(net, "a");
            node_t *b = nb::input(net, "b");
            nb::output(net, nb::gate(net, "g", {a, b}, rows), "o");
            nb::output(net, a, "oa");
            nb::output(net, b, "ob");
        };
    };
    const row rows[] = {
        {"AND keeps the controlling fault on its first fanin only",
         shared_pair({"11"}),
         {"g"},
         {"g:a/0", "g:a/1", "g:b/1"}},
        {"OR likewise with 1 controlling",
         shared_pair({"1-", "-1"}),
         {"g"},
         {"g:a/1", "g:a/0", "g:b/0"}},
        {"a complemented AND input swaps the roles",
         shared_pair({"01"}),
         {"g"},
         {"g:a/1", "g:a/0", "g:b/1"}},
        {"a complemented OR input too",
         shared_pair({"0-", "-1"}),
         {"g"},
         {"g:a/0", "g:a/1", "g:b/0"}},
        {"multi-fanout inputs carry both stem faults",
         shared_pair({"11"}),
         {"a", "b"},
         {"b/0", "b/1", "a/0", "a/1"}},
        {"an input feeding one inverter gets both stem faults",
         [](network_t *net) {
             node_t *a = nb::input(net, "a");
             nb::output(net, nb::gate(net, "n", {a}, {"0"}), "o");
         },
         {"a", "n"},
         {"a/0", "a/1"}},
        {"single-fanout inputs of an AND collapse onto their stems",
         [](network_t *net) {
             node_t *a = nb::input(net, "a");
             node_t *b = nb::input(net, "b");
             nb::output(net, nb::gate(net, "g", {a, b}, {"11"}), "o");
         },
         {"a", "b", "g"},
         {"b/1", "a/0", "a/1"}},
        {"a complex node: every branch, even from single-fanout fanins, and its stem",
         [](network_t *net) {
             node_t *a = nb::input(net, "a");
             node_t *b = nb::input(net, "b");
             nb::output(net, nb::gate(net, "x", {a, b}, {"10", "01"}), "o");
         },
         {"x"},
         {"x:a/0", "x:a/1", "x:b/0", "x:b/1", "x/0", "x/1"}},
        {"no fault on an unused input, a constant or an output",
         [](network_t *net) {
             nb::input(net, "unused");
             node_t *one = nb::gate(net, "one", {}, {""});
             nb::output(net, one, "o");
         },
         {"unused", "one", "o"},
         {}},
        {"a gate's branch from a single-fanout node gets nothing",
         [](network_t *net) {
             node_t *a = nb::input(net, "a");
             node_t *b = nb::input(net, "b");
             node_t *n = nb::gate(net, "n", {a}, {"0"});
             nb::output(net, nb::gate(net, "g", {n, b}, {"11"}), "o");
         },
         {"g", "n"},
         {}},
        {"the latch control cone carries no fault, also where it feeds logic",
         [](network_t *net) {
             node_t *a = nb::input(net, "a");
             node_t *b = nb::input(net, "b");
             node_t *q = nb::input(net, "q");
             node_t *c = nb::gate(net, "c", {a, b}, {"10", "01"});
             node_t *g = nb::gate(net, "g", {c, q}, {"11"});
             nb::output(net, g, "o");
             node_t *d = nb::output(net, g, "d");
             latch_t *latch;
             network_create_latch(net, &latch, d, q);
             latch_set_control(latch, nb::output(net, c, "ctl"));
         },
         {"a", "b", "c", "g", "q"},
         // c has two fanouts: g keeps the branch faults of c; c itself and its
         // inputs none. q feeds only g (at index 1): its stem at 1 only.
         {"g:c/0", "g:c/1", "q/1"}},
    };
    for (const row &r : rows) {
        network_t *net = network_alloc();
        r.build(net);
        EXPECT_EQ(on(fault_list(net), r.nodes), r.faults) << r.what;
        network_free(net);
    }
}

// ---------------------------------------------------------------------------
// Brute force from the definitions

// The value of fanin k of an AND or OR gate that forces its output whatever
// the other fanins, found by trying every assignment. Where that does not
// single out one value (a cover such as x + x' + y, constant whatever y), the
// value that makes an AND's literals of the fanin false, an OR's true, with a
// fanin of both phases counted as complemented.
int forcing_value(node_t *gate, int k, bool is_and) {
    int n = gate->nin;
    std::vector<int> forcing;
    for (int v = 0; v < 2; v++) {
        std::set<bool> outputs;
        for (int m = 0; m < (1 << n); m++) {
            if (((m >> k) & 1) != v)
                continue;
            bool out = false;
            for (int c = 0; c < gate->F->count; c++) {
                bool product = true;
                for (int i = 0; i < n; i++) {
                    int lit = tt::literal(gate->F, c, i);
                    bool x = (m >> i) & 1;
                    if ((lit == 1 && x) || (lit == 2 && !x))
                        product = false;
                }
                out = out || product;
            }
            outputs.insert(out);
        }
        if (outputs.size() == 1)
            forcing.push_back(v);
    }
    if (forcing.size() == 1)
        return forcing[0];
    bool positive = true;
    for (int c = 0; c < gate->F->count; c++)
        if (tt::literal(gate->F, c, k) == 1)
            positive = false;
    return is_and ? (positive ? 0 : 1) : (positive ? 1 : 0);
}

int literal_count(node_t *node, int cube) {
    int count = 0;
    for (int i = 0; i < node->nin; i++)
        count += tt::literal(node->F, cube, i) != 3;
    return count;
}

// An AND is one cube of two or more literals over all its fanins; an OR two
// or more cubes of one literal each.
bool is_and_or(node_t *node) {
    if (node->type != INTERNAL || node->nin == 0)
        return false;
    if (node->F->count == 1)
        return node->nin >= 2 && literal_count(node, 0) == node->nin;
    for (int c = 0; c < node->F->count; c++)
        if (literal_count(node, c) != 1)
            return false;
    return node->F->count >= 2;
}

// Not a constant, buffer, inverter, AND or OR.
bool is_complex(node_t *node) {
    if (node->type != INTERNAL || node->nin == 0)
        return false;
    if (node->nin == 1 && node->F->count == 1)
        return false;
    return !is_and_or(node);
}

// Faults on a checkpoint line from source into gate, placed as given:
// at an AND or OR only the non-forcing value, and the forcing one on the
// gate's first fanin.
void line_faults(std::multiset<std::string> &out, node_t *gate, node_t *source,
                 const std::string &place) {
    if (gate != nullptr && is_and_or(gate)) {
        int k = node_get_fanin_index(gate, source);
        int forcing = forcing_value(gate, k, gate->F->count == 1);
        for (int v = 0; v < 2; v++)
            if (v != forcing || k == 0)
                out.insert(place + "/" + std::to_string(v));
    } else {
        out.insert(place + "/0");
        out.insert(place + "/1");
    }
}

std::multiset<std::string> expected_faults(network_t *net) {
    // The control cone: everything a control output reads, walked here.
    std::set<node_t *> cone;
    std::vector<node_t *> stack;
    for (node_t *po : av::list_nodes(net->po))
        if (network_is_control(net, po))
            stack.push_back(po->fanin[0]);
    while (!stack.empty()) {
        node_t *n = stack.back();
        stack.pop_back();
        if (!cone.insert(n).second)
            continue;
        for (int i = 0; i < n->nin; i++)
            stack.push_back(n->fanin[i]);
    }
    std::multiset<std::string> out;
    for (node_t *n : av::list_nodes(net->nodes)) {
        if (cone.count(n) || n->type == PRIMARY_OUTPUT)
            continue;
        std::vector<node_t *> outs = av::fanouts(n);
        if (n->type == PRIMARY_INPUT) {
            // An input stem is a checkpoint; with one fanout it collapses
            // into that gate.
            if (outs.size() == 1)
                line_faults(out, outs[0], n, n->name);
            else if (outs.size() > 1)
                line_faults(out, nullptr, n, n->name); // no gate: the plain pair
            continue;
        }
        if (is_complex(n)) {
            for (int i = 0; i < n->nin; i++) {
                out.insert(std::string(n->name) + ":" + n->fanin[i]->name + "/0");
                out.insert(std::string(n->name) + ":" + n->fanin[i]->name + "/1");
            }
            out.insert(std::string(n->name) + "/0");
            out.insert(std::string(n->name) + "/1");
            continue;
        }
        // Buffers, inverters, ANDs and ORs: fanout branches into them.
        for (int i = 0; i < n->nin; i++)
            if (av::fanouts(n->fanin[i]).size() > 1)
                line_faults(out, n, n->fanin[i], std::string(n->name) + ":" + n->fanin[i]->name);
    }
    return out;
}

TEST(AtpgFaults, AgreesWithACheckpointEnumerationOnGeneratedNetworks) {
    std::mt19937 rng(21);
    for (int trial = 0; trial < 60; trial++) {
        network_t *net = av::atpg_network(rng, {5, trial % 3, 30, 3, 4});
        std::vector<std::string> got = fault_list(net);
        std::multiset<std::string> got_set(got.begin(), got.end());
        std::multiset<std::string> want = expected_faults(net);
        std::vector<std::string> extra, missing;
        std::set_difference(got_set.begin(), got_set.end(), want.begin(), want.end(),
                            std::back_inserter(extra));
        std::set_difference(want.begin(), want.end(), got_set.begin(), got_set.end(),
                            std::back_inserter(missing));
        EXPECT_EQ(extra, std::vector<std::string>{}) << "trial " << trial;
        EXPECT_EQ(missing, std::vector<std::string>{}) << "trial " << trial;
        // Outputs before the nodes that feed them: faults come by node in
        // reverse depth-first order.
        array_t *dfs = network_dfs(net);
        std::map<std::string, int> position;
        for (int i = 0; i < array_n(dfs); i++)
            position[array_fetch(node_t *, dfs, i)->name] = i;
        array_free(dfs);
        for (size_t i = 1; i < got.size(); i++)
            EXPECT_GE(position[got[i - 1].substr(0, got[i - 1].find_first_of(":/"))],
                      position[got[i].substr(0, got[i].find_first_of(":/"))]);
        network_free(net);
    }
}

TEST(AtpgFaults, FullListGivesEveryLineOfEveryNodeFromTheLast) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    nb::output(net, g, "o");
    atpg_info_t *info = atpg_info_init(net);
    array_t *nodes = array_alloc(sizeof(node_t *), 0);
    array_insert_last(node_t *, nodes, a);
    array_insert_last(node_t *, nodes, g);
    atpg_create_full_fault_list(info, nodes);
    EXPECT_EQ(
        fault_texts(info->faults),
        (std::vector<std::string>{"g:a/0", "g:a/1", "g:b/0", "g:b/1", "g/0", "g/1", "a/0", "a/1"}));
    lsDestroy(info->faults, atpg_fault_free);
    array_free(nodes);
    atpg_info_free(info);
    network_free(net);
}

TEST(AtpgFaults, KeysCompareThreeWayOnFullPointersAndHashTheirSum) {
    // Nodes 2^32 apart: a difference cut to an int would call them equal.
    node_t *p = (node_t *)(std::uintptr_t)0x100001000ull;
    node_t *q = (node_t *)(std::uintptr_t)0x200001000ull;
    fault_info_t keys[] = {{p, nullptr, 0}, {q, nullptr, 0}, {p, q, 0}, {p, nullptr, 1}};
    for (const fault_info_t &x : keys)
        for (const fault_info_t &y : keys) {
            int xy = fault_info_compare((const char *)&x, (const char *)&y);
            int yx = fault_info_compare((const char *)&y, (const char *)&x);
            EXPECT_EQ(xy == 0, &x == &y);
            EXPECT_EQ(xy > 0, yx < 0);
        }
    st_table *table = st_new_table(fault_info_compare, fault_info_hash);
    for (fault_info_t &k : keys)
        st_insert(table, &k, 0);
    EXPECT_EQ(st_count(table), 4);
    fault_info_t same = keys[2];
    EXPECT_TRUE(st_is_member(table, &same));
    st_release_table(table);
    // (node + fanin + value + 1) mod modulus on the unsigned sum.
    EXPECT_EQ(fault_info_hash((const char *)&keys[2], 1000003),
              (int)((0x100001000ull + 0x200001000ull + 1) % 1000003));
    EXPECT_EQ(fault_info_hash((const char *)&keys[3], 97), (int)((0x100001000ull + 2) % 97));
}

} // namespace
