// Pattern graphs: built from a gate's pattern network, matched against a
// subject graph by a depth-first search over a fixed edge order.
#include "mapping/prim.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_int.h"
#include "network/read_error.h"
#include "shell/shell.h"

#include <set>
#include <utility>
#include <vector>

namespace {

// The fanouts of a node in fanout-list order.
std::vector<node_t *> fanouts_of(node_t *node) {
    std::vector<node_t *> result;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
        result.push_back(((fanout_rec_t *)item->data)->fanout);
    return result;
}

// Reaching a node a second time, even a shared primary input, means the cone is no tree. Refusing
// more than two fanins also keeps record_symmetric from handing such nodes to tree_equal, which
// fails on them.
bool cone_is_tree(node_t *node, std::set<node_t *> &seen) {
    if (!seen.insert(node).second || node->nin > 2)
        return false;
    for (int i = 0; i < node->nin; i++)
        if (!cone_is_tree(node->fanin[i], seen))
            return false;
    return true;
}

// Expects a cone that cone_is_tree has accepted. Only membership in the table counts, so the
// stored value is null.
void record_symmetric(node_t *node, st_table *table) {
    for (int i = 0; i < node->nin; i++)
        record_symmetric(node->fanin[i], table);
    if (node->nin == 2 && tree_equal(node->fanin[0], node->fanin[1]))
        st_insert(table, (char *)node, (char *)nullptr);
}

struct builder_t {
    prim_t *prim;
    // The link the next edge is written to: first the head of the graph's edge list, then the next
    // field of the last edge, so edges keep the order of the walk.
    prim_edge_t **tail;
    // Connections already walked, as (fanin, fanout), whichever end they were reached from.
    std::set<std::pair<node_t *, node_t *>> pairs;
    std::set<node_t *> visited;
    bool combinational;
};

// Takes the connection fanin first. Because both directions of the walk use the same key, a
// connection gives one pattern edge, not one from each end.
bool first_test(builder_t &b, node_t *from, node_t *to) {
    return b.pairs.insert({from, to}).second;
}

// Appends the edge for v before looking at visited: a node reached again over another connection
// gets a further edge, which makes the matcher check that connection too. Apart from the first
// edge, connected is a node an earlier edge has introduced; extend relies on this when it reads
// that node's binding.
void visit(builder_t &b, node_t *v, node_t *u, int dir) {
    // The output node of a combinational gate has no pattern node, so it is passed through without
    // an edge and the node driving it opens the list.
    if (!(b.combinational && v->type == PRIMARY_OUTPUT)) {
        prim_edge_t *edge = ALLOC(prim_edge_t, 1);
        edge->this_node = MAP(v)->match_node;
        edge->connected = u != nullptr ? MAP(u)->match_node : nullptr;
        edge->dir = dir;
        edge->next = nullptr;
        *b.tail = edge;
        b.tail = &edge->next;
    }
    if (!b.visited.insert(v).second)
        return;
    for (int i = 0; i < v->nin; i++)
        if (first_test(b, v->fanin[i], v))
            visit(b, v->fanin[i], v, PRIM_IN);
    for (node_t *g : fanouts_of(v))
        if (first_test(b, v, g))
            visit(b, g, v, PRIM_OUT);
}

// Matching state, one enumeration at a time.
struct match_state_t {
    prim_t *prim;
    prim_match_callback_t callback;
    int debug;
    int flags;
    int limit;
} state;

// Only internal pattern nodes are held to a fanout count; inputs and outputs of the pattern may
// feed other logic. Bit 8 of the flags is looked at before bit 2, and with neither set the counts
// must be equal.
bool fanout_fails(prim_node_t *p, prim_edge_t *e, node_t *s) {
    if (p->type != 2)
        return false;
    int nfanout = node_num_fanout(s);
    // With bit 8 the count matters only when the next edge also leads to an internal node; at the
    // last edge it is not checked.
    if (state.flags & 8)
        return e->next != nullptr && e->next->this_node->type == 2 && (int)p->nfanout != nfanout;
    // With bit 2 the pattern's own count is ignored: at a limit of 3 a subject node with 3 fanouts
    // passes and one with 4 is refused.
    if (state.flags & 2)
        return nfanout > state.limit;
    return (int)p->nfanout != nfanout;
}

// Whether a step at s for e fails at once, binding nothing. The counts come
// before the subject's record, whose load is the cost of a refusal. A bound
// pattern node only takes the node bound to it (bindings point both ways).
inline bool rejected(node_t *s, prim_edge_t *e) {
    prim_node_t *p = e->this_node;
    if (p->binding != nullptr)
        return p->binding != s;
    // A pattern input accepts a subject node with any number of fanins, since the match ends
    // there.
    if (p->type != 0 && (int)p->nfanin != s->nin)
        return true;
    // p is unbound here, so a subject node that already has a match_node belongs to another
    // pattern node. Refusing it keeps two pattern nodes from sharing one subject node.
    map_node_t *record = MAP(s);
    return record == nullptr || record->match_node != nullptr || fanout_fails(p, e, s);
}

int extend(node_t *s, prim_edge_t *e);

// A refusal gives 1, the same value as a callback that wants more, so the caller's loop moves on
// to its next candidate. Only 0 stops the search.
inline int step(node_t *s, prim_edge_t *e) {
    return rejected(s, e) ? 1 : extend(s, e);
}

// s is the image of e's pattern node: bind them (unless bound already) and
// go on with the next edge.
int extend(node_t *s, prim_edge_t *e) {
    prim_node_t *p = e->this_node;
    map_node_t *record = MAP(s);
    // False when this edge leads back to a node bound by an earlier call. Only the call that made
    // a binding may undo it, or the outer calls would lose theirs.
    bool bound_here = record->match_node == nullptr;
    if (bound_here) {
        p->binding = s;
        record->match_node = p;
        if (state.debug)
            std::fprintf(zebout, "binding %s to %s\n", node_name(s), p->name);
    }
    // Stays 1 when the next edge has no candidate at all.
    int result = 1;
    prim_edge_t *e2 = e->next;
    if (e2 == nullptr) {
        // After the last edge every pattern node on the edge list is bound, so this is a complete
        // match.
        result = state.callback(state.prim);
    } else {
        // Bound already, because an edge's connected node comes earlier in the edge order.
        node_t *t = e2->connected->binding;
        if (e2->dir == PRIM_OUT) {
            // The fanout list may not change under the search: nothing here
            // edits the network.
            for (ls_item *item = t->fanout->first; item != nullptr; item = item->next) {
                result = step(((fanout_rec_t *)item->data)->fanout, e2);
                if (result == 0)
                    break;
            }
        } else if (!e2->connected->iso) {
            // The two sides of the pattern node differ, so each fanin of the subject is tried in
            // turn for this edge.
            for (int i = 0; i < t->nin; i++) {
                result = step(t->fanin[i], e2);
                if (result == 0)
                    break;
            }
        } else {
            // The two fanin trees of the pattern node are equal, so trying both orders would
            // report mirrored matches. Just the first unbound fanin is tried: with fanins a and b,
            // the first edge takes a and the second, finding a bound, takes b.
            for (int i = 0; i < t->nin; i++) {
                node_t *f = t->fanin[i];
                if (MAP(f) != nullptr && MAP(f)->match_node == nullptr) {
                    result = step(f, e2);
                    break;
                }
            }
        }
    }
    // Also runs when the callback has answered 0, so no binding made by the search outlives it. A
    // callback has to copy what it wants to keep.
    if (bound_here) {
        if (state.debug)
            std::fprintf(zebout, "unbinding %s from %s\n", node_name(s), p->name);
        p->binding = nullptr;
        record->match_node = nullptr;
    }
    return result;
}

void dump_node(FILE *stream, prim_node_t *node) {
    static const char *types[] = {"PI", "PO", "INT"};
    std::fprintf(stream, "\tname=%-10s iso=%d nfanin=%2d nfanout=%2d type=%-3s binding=%08lx\n",
                 node->name != nullptr ? node->name : "none", (int)node->iso, (int)node->nfanin,
                 (int)node->nfanout, node->type >= 0 && node->type <= 2 ? types[node->type] : "",
                 node->binding != nullptr ? (unsigned long)node->binding->id : 0UL);
    std::fprintf(stream, "\tlatch_output=%d\n", (int)node->latch_output);
}

} // namespace

// Compares shape alone: two nodes without fanins are equal whatever their names, and node
// functions are not looked at.
int tree_equal(node_t *a, node_t *b) {
    if (a->nin != b->nin)
        return 0;
    switch (a->nin) {
    case 0:
        return 1;
    case 1:
        return tree_equal(a->fanin[0], b->fanin[0]);
    case 2:
        // Either pairing of the sons will do, so a node over (leaf, inverter) equals one over
        // (inverter, leaf).
        return (tree_equal(a->fanin[0], b->fanin[0]) && tree_equal(a->fanin[1], b->fanin[1])) ||
               (tree_equal(a->fanin[0], b->fanin[1]) && tree_equal(a->fanin[1], b->fanin[0]));
    default:
        util_fail("prim", "bad node degree in tree_equal");
    }
}

// The table is empty when there is not exactly one output or the cone shares nodes. The pattern
// then has no iso nodes, and the matcher tries the fanins in every order.
st_table *tree_symmetric_nodes(network_t *network) {
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    if (network_num_po(network) != 1)
        return table;
    std::set<node_t *> seen;
    node_t *po = network_get_po(network, 0);
    if (cone_is_tree(po, seen))
        record_symmetric(po, table);
    return table;
}

prim_t *prim_alloc() {
    prim_t *prim = ALLOC(prim_t, 1);
    *prim = prim_t{};
    prim->gates = lsNewList();
    prim->latch_type = UNKNOWN;
    return prim;
}

// Accepts null, and also a graph that prim_from_network gives up half built. The gates list goes
// but the gates on it stay, as they are not owned.
void prim_free(prim_t *prim) {
    if (prim == nullptr)
        return;
    for (prim_node_t *node = prim->nodes, *next; node != nullptr; node = next) {
        next = node->next;
        FREE(node->name);
        util_release(node);
    }
    for (prim_edge_t *edge = prim->edges, *next; edge != nullptr; edge = next) {
        next = edge->next;
        util_release(edge);
    }
    FREE(prim->inputs);
    FREE(prim->outputs);
    lsDestroy(prim->gates, nullptr);
    util_release(prim);
}

// Clears the pattern side only; match_node in the subject's records is left as it is.
void prim_clear_binding(prim_t *prim) {
    for (prim_node_t *node = prim->nodes; node != nullptr; node = node->next)
        node->binding = nullptr;
}

// The first edge is the one gen_all_matches tries at its root, so its node carries the root's
// binding. Null for a graph without edges or outside a match.
node_t *map_match_root(prim_t *prim) {
    return prim->edges != nullptr ? prim->edges->this_node->binding : nullptr;
}

// Makes one pattern node per network node, then lets visit lay down the edges. While this runs,
// match_node in the gate network's own records serves as the map from network node to pattern
// node.
prim_t *prim_from_network(network_t *network, st_table *symmetric) {
    map_alloc_network(network);
    prim_t *prim = prim_alloc();
    prim->latch_type = (latch_type_t)network_gate_type(network);
    if (prim->latch_type == UNKNOWN) {
        prim_free(prim);
        return nullptr;
    }
    if (network_num_po(network) == 0) {
        read_error("network '%s' has no outputs ?", network_name(network));
        prim_free(prim);
        return nullptr;
    }
    util_assert(network_num_po(network) == 1, "prim");
    bool combinational = prim->latch_type == COMBINATIONAL;
    long serial = 0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // The node driving this output stands in for it below, taking over its name and type 1.
        if (node->type == PRIMARY_OUTPUT && combinational)
            continue;
        prim_node_t *p = ALLOC(prim_node_t, 1);
        *p = prim_node_t{};
        p->serial = ++serial;
        p->type = node->type == PRIMARY_INPUT ? 0 : node->type == PRIMARY_OUTPUT ? 1 : 2;
        p->nfanin = (unsigned)node->nin;
        p->nfanout = (unsigned)node_num_fanout(node);
        const char *name = node->name;
        if (node->type != PRIMARY_OUTPUT && combinational) {
            int outputs = 0;
            for (node_t *g : fanouts_of(node))
                if (g->type == PRIMARY_OUTPUT) {
                    name = g->name;
                    p->type = 1;
                    outputs++;
                }
            // A node can carry only one output name.
            util_assert(outputs <= 1, "prim");
        }
        p->name = util_strsav(name);
        // Sequential gates get no iso nodes, so their fanin orders are all tried.
        p->iso = combinational && st_is_member(symmetric, (char *)node) ? 1 : 0;
        p->latch_output = node->type == PRIMARY_INPUT && latch_from_node(node) != nullptr ? 1 : 0;
        MAP(node)->match_node = p;
        p->next = prim->nodes;
        prim->nodes = p;
    }
    prim->ninputs = network_num_pi(network);
    // Keeps at least one slot, so a gate without inputs does not ask for an empty array.
    prim->inputs = ALLOC(prim_node_t *, prim->ninputs > 0 ? prim->ninputs : 1);
    int k = 0;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        prim->inputs[k++] = MAP((node_t *)item->data)->match_node;
    node_t *po = network_get_po(network, 0);
    prim->noutputs = 1;
    prim->outputs = ALLOC(prim_node_t *, 1);
    prim->outputs[0] = MAP(combinational ? po->fanin[0] : po)->match_node;

    builder_t b{prim, &prim->edges, {}, {}, combinational};
    visit(b, po, nullptr, PRIM_IN);
    // The network's nodes let go of their pattern nodes: a copy of the
    // network would otherwise carry pointers into this graph.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        MAP((node_t *)item->data)->match_node = nullptr;
    // visited includes the output node even where it got no edge, so the two counts agree exactly
    // when the walk reached every node. The match_node pointers are already cleared, so freeing
    // the graph here leaves none dangling.
    if ((int)b.visited.size() != lsLength(network->nodes)) {
        read_error("network '%s' is not connected", network_name(network));
        prim_free(prim);
        return nullptr;
    }
    return prim;
}

int prim_build(network_t *network, prim_t **prim) {
    st_table *symmetric = tree_symmetric_nodes(network);
    *prim = prim_from_network(network, symmetric);
    st_release_table(symmetric);
    return *prim != nullptr ? 1 : 0;
}

// The settings live in one global, saved and put back here, so a callback that starts another
// enumeration leaves the outer one's settings intact. A result of 1 does not mean a match was
// found: a refused root and a pattern without edges give it too.
int gen_all_matches(node_t *root, prim_t *prim, prim_match_callback_t callback, int debug,
                    int allow_internal_fanout, int fanout_limit) {
    match_state_t saved = state;
    state = {prim, callback, debug, allow_internal_fanout, fanout_limit};
    if (debug)
        std::fprintf(zebout, "entering gen_all_matches() ...\n");
    int result = prim->edges != nullptr ? step(root, prim->edges) : 1;
    state = saved;
    return result;
}

void prim_dump(FILE *stream, prim_t *prim, int detail) {
    std::fprintf(stream, "matches:");
    for (ls_item *item = prim->gates->first; item != nullptr; item = item->next)
        std::fprintf(stream, " %s", ((lib_gate_t *)item->data)->name);
    std::fprintf(stream, " [type=%s]\n", map_latch_type_name(prim->latch_type));
    if (!detail)
        return;
    std::fprintf(stream, "ninputs=%d", prim->ninputs);
    for (int i = 0; i < prim->ninputs; i++)
        dump_node(stream, prim->inputs[i]);
    std::fprintf(stream, "noutputs=%d\n", prim->noutputs);
    for (int i = 0; i < prim->noutputs; i++)
        dump_node(stream, prim->outputs[i]);
    std::fprintf(stream, "nodes ...\n");
    for (prim_node_t *node = prim->nodes; node != nullptr; node = node->next)
        dump_node(stream, node);
    std::fprintf(stream, "edges ...\n");
    for (prim_edge_t *edge = prim->edges; edge != nullptr; edge = edge->next) {
        // Nodes are shown by serial number, with 0 for the missing connected node of the first
        // edge.
        std::fprintf(stream, "    this_node=%08lx connected=%08lx dir=%s\n",
                     (unsigned long)edge->this_node->serial,
                     edge->connected != nullptr ? (unsigned long)edge->connected->serial : 0UL,
                     edge->dir == PRIM_IN ? "IN" : "OUT");
        dump_node(stream, edge->this_node);
        if (edge->connected != nullptr)
            dump_node(stream, edge->connected);
    }
}
