// Pattern graphs and their matches, counted against every embedding found
// by trying all maps of pattern nodes to subject nodes.
#include "mapping/map.h"
#include "mapping/prim.h"

#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

network_t *read(const std::string &blif) {
    FILE *in = fmemopen((void *)blif.data(), blif.size(), "r");
    error_init();
    network_t *network = nullptr;
    int status = read_blif_model(in, &network);
    std::fclose(in);
    EXPECT_EQ(status, 1) << error_string();
    return network;
}

prim_t *pattern(const std::string &blif) {
    network_t *network = read(blif);
    map_record_gate_type(network_name(network), COMBINATIONAL);
    prim_t *prim = nullptr;
    EXPECT_EQ(prim_build(network, &prim), 1);
    network_free(network);
    return prim;
}

int found;
int count_match(prim_t *) {
    found++;
    return 1;
}

bool is_fanin(node_t *f, node_t *g) {
    for (int i = 0; i < g->nin; i++)
        if (g->fanin[i] == f)
            return true;
    return false;
}

struct brute_t {
    prim_t *prim;
    std::vector<prim_node_t *> order; // by first appearance in the edges
    std::vector<node_t *> candidates;
    std::map<prim_node_t *, node_t *> image;
    std::map<prim_node_t *, prim_edge_t *> first_edge;
    int flags, limit, count = 0;
};

bool node_fits(brute_t &b, prim_node_t *p, node_t *s) {
    for (auto &entry : b.image)
        if (entry.second == s)
            return false;
    if (p->type != 0 && (int)p->nfanin != s->nin)
        return false;
    if (p->type == 2) {
        int fo = node_num_fanout(s);
        prim_edge_t *e = b.first_edge[p];
        if (b.flags & 8)
            return !(e->next != nullptr && e->next->this_node->type == 2 && (int)p->nfanout != fo);
        if (b.flags & 2)
            return fo <= b.limit;
        return (int)p->nfanout == fo;
    }
    return true;
}

bool edges_hold(brute_t &b) {
    for (prim_edge_t *e = b.prim->edges; e != nullptr; e = e->next) {
        if (e->connected == nullptr)
            continue;
        auto x = b.image.find(e->this_node), y = b.image.find(e->connected);
        if (x == b.image.end() || y == b.image.end())
            continue;
        if (!(e->dir == PRIM_IN ? is_fanin(x->second, y->second) : is_fanin(y->second, x->second)))
            return false;
    }
    return true;
}

void extend(brute_t &b, size_t level) {
    if (level == b.order.size()) {
        b.count++;
        return;
    }
    prim_node_t *p = b.order[level];
    for (node_t *s : b.candidates) {
        if (!node_fits(b, p, s))
            continue;
        b.image[p] = s;
        if (edges_hold(b))
            extend(b, level + 1);
        b.image.erase(p);
    }
}

// Every injective map of pattern nodes to subject nodes that keeps the root,
// the edges, the fanin counts and the fanout rule of the flags.
int brute_force(prim_t *prim, network_t *subject, node_t *root, int flags, int limit) {
    brute_t b;
    b.prim = prim;
    b.flags = flags;
    b.limit = limit;
    for (prim_edge_t *e = prim->edges; e != nullptr; e = e->next)
        if (b.first_edge.emplace(e->this_node, e).second)
            b.order.push_back(e->this_node);
    for (ls_item *item = subject->nodes->first; item != nullptr; item = item->next)
        b.candidates.push_back((node_t *)item->data);
    prim_node_t *top = prim->edges->this_node;
    if (!node_fits(b, top, root))
        return 0;
    b.image[top] = root;
    extend(b, 1);
    return b.count;
}

const char *kNor2 = ".model nor2\n.inputs a b\n.outputs O\n.names a b O\n00 1\n.end\n";
const char *kInv = ".model inv\n.inputs a\n.outputs O\n.names a O\n0 1\n.end\n";
// O = nor(nor(a, b), nor(c, d)): two equal subtrees under the root.
const char *kNor4 = ".model nor4\n.inputs a b c d\n.outputs O\n.names a b x\n00 1\n"
                    ".names c d y\n00 1\n.names x y O\n00 1\n.end\n";
// O = nor(x, a) with x = nor(a, b): the leaf a feeds two pattern nodes.
const char *kShared = ".model shared\n.inputs a b\n.outputs O\n.names a b x\n00 1\n"
                      ".names x a O\n00 1\n.end\n";

// Subject: a NOR tree over distinct inputs, a shared-input DAG, and a node
// with two fanouts.
const char *kSubject = ".model s\n.inputs p q r t\n.outputs f g h k\n"
                       ".names p q u\n00 1\n.names r t v\n00 1\n.names u v f\n00 1\n"
                       ".names p r w\n00 1\n.names w p g\n00 1\n"
                       ".names q t m\n00 1\n.names m q h\n00 1\n.names m k\n0 1\n.end\n";

TEST(Matching, CountsAgreeWithEveryEmbedding) {
    network_t *subject = read(kSubject);
    map_alloc_network(subject);
    struct pat {
        const char *blif;
        int iso; // equal subtrees: the matcher tries one assignment of each
    } pats[] = {{kNor2, 1}, {kInv, 0}, {kNor4, 2}, {kShared, 0}};
    int total = 0;
    for (auto &pt : pats) {
        prim_t *prim = pattern(pt.blif);
        int iso = 0;
        for (prim_node_t *p = prim->nodes; p != nullptr; p = p->next)
            iso += p->iso;
        EXPECT_EQ(iso, pt.iso > 0 ? (pt.iso == 2 ? 3 : 1) : 0) << pt.blif;
        for (int flags : {0, 2, 8}) {
            for (ls_item *item = subject->nodes->first; item != nullptr; item = item->next) {
                node_t *root = (node_t *)item->data;
                if (root->type != INTERNAL)
                    continue;
                found = 0;
                gen_all_matches(root, prim, count_match, 0, flags, 1);
                int expected = brute_force(prim, subject, root, flags, 1);
                // Each iso node halves the count where its subtrees can swap.
                int divisor = 1;
                for (prim_node_t *p = prim->nodes; p != nullptr; p = p->next)
                    if (p->iso && expected > 0)
                        divisor *= 2;
                EXPECT_EQ(found, expected / divisor) << network_name(subject) << " " << root->name
                                                     << " flags " << flags << " " << pt.blif;
                total += found;
                // Bindings are undone.
                for (prim_node_t *p = prim->nodes; p != nullptr; p = p->next)
                    EXPECT_EQ(p->binding, nullptr);
                for (ls_item *n = subject->nodes->first; n != nullptr; n = n->next)
                    EXPECT_EQ(MAP((node_t *)n->data)->match_node, nullptr);
            }
        }
        prim_free(prim);
    }
    EXPECT_GT(total, 0);
    network_free(subject);
}

TEST(Matching, SharedLeafAndFanoutFlags) {
    network_t *subject = read(kSubject);
    map_alloc_network(subject);
    prim_t *shared = pattern(kShared);
    auto count = [&](const char *root, int flags, int limit) {
        found = 0;
        node_t *node = network_find_node(subject, root);
        if (node->type == PRIMARY_OUTPUT)
            node = node->fanin[0];
        gen_all_matches(node, shared, count_match, 0, flags, limit);
        return found;
    };
    EXPECT_EQ(count("g", 0, 0), 1); // w reads p, and so does g
    EXPECT_EQ(count("f", 0, 0), 0); // u and v read distinct inputs
    // m has two fanouts: refused with flags 0 and with 2 and limit 1.
    EXPECT_EQ(count("h", 0, 0), 0);
    EXPECT_EQ(count("h", 2, 1), 0);
    EXPECT_EQ(count("h", 2, 2), 1);
    prim_free(shared);
    // The 2-input NOR at a node with two unbound inputs: one match, not two.
    prim_t *nor2 = pattern(kNor2);
    found = 0;
    gen_all_matches(network_find_node(subject, "u"), nor2, count_match, 0, 0, 0);
    EXPECT_EQ(found, 1);
    // A network of no recorded type has no pattern graph.
    network_t *unknown =
        read(".model unknown_type\n.inputs a\n.outputs O\n.names a O\n0 1\n.end\n");
    prim_t *none = nullptr;
    EXPECT_EQ(prim_build(unknown, &none), 0);
    EXPECT_EQ(none, nullptr);
    network_free(unknown);
    prim_free(nor2);
    network_free(subject);
}

TEST(Matching, DebugTrace) {
    network_t *subject = read(kSubject);
    map_alloc_network(subject);
    prim_t *inv = pattern(kInv);
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    FILE *saved = com_out_stream();
    com_set_out_stream(out);
    found = 0;
    node_t *k = network_find_node(subject, "k")->fanin[0];
    gen_all_matches(k, inv, count_match, 1, 0, 0);
    com_set_out_stream(saved);
    std::fclose(out);
    std::string trace(text, size);
    free(text);
    EXPECT_EQ(found, 1);
    std::string kname = node_name(k);
    EXPECT_EQ(trace, "entering gen_all_matches() ...\nbinding " + kname +
                         " to O\nbinding m to a\n" + "unbinding m from a\nunbinding " + kname +
                         " from O\n");
    prim_free(inv);
    network_free(subject);
}

} // namespace
