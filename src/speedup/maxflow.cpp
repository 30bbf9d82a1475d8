// Max-flow and minimum cut over named nodes: the records, cycle breaking by
// fictitious nodes, the labelling search, the checks of the result and the
// cut as name lists.
#include "speedup/maxflow.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Computes a maximum flow and a minimum cut over named nodes. The graph keeps its nodes both in an
// array, in creation order, and in a name table, while each edge belongs to the out-edge array of
// its from node. mf_maxflow drives the work: it breaks cycles, builds the in-edge arrays, zeroes
// the flows, then labels and augments until the sink can't be reached. The labels left by that
// last failed search decide which edges get MF_CUT, and the result is verified before it returns.
// The cutset readers only look at those marks, so they have to run after mf_maxflow.
constexpr int kNodeStep = 50;
constexpr int kEdgeStep = 10;

// Gives null for an unknown name. Callers use this both to demand that a node exists and to make
// sure that a name is still free.
mf_node_t *find(mf_graph_t *graph, const char *name) {
    mf_node_t *node = nullptr;
    st_lookup(graph->name_table, name, &node);
    return node;
}

void add_out_edge(mf_node_t *node, mf_edge_t *edge) {
    // A new node has both counts at 0, so its first edge already allocates room for 10. The
    // eleventh edge grows the array to 20.
    if (node->num_out == node->max_out) {
        node->max_out += kEdgeStep;
        node->out_edges = REALLOC(mf_edge_t *, node->out_edges, node->max_out);
    }
    node->out_edges[node->num_out++] = edge;
}

// Does not look for a duplicate name or an earlier source or sink: type 1 or 2 simply replaces the
// role's holder. Those checks are made by mf_read_node, and break_loop picks a free name first.
mf_node_t *add_node(mf_graph_t *graph, const char *name, int type) {
    mf_node_t *node = ALLOC(mf_node_t, 1);
    // Zeroing gives the node no edges, no flags and a null orig_name, and makes num_out equal
    // max_out so that the first edge allocates.
    std::memset(node, 0, sizeof *node);
    node->name = util_strsav(name);
    if (type == -1)
        node->flags = MF_FICTITIOUS;
    if (graph->num_nodes == graph->max_nodes) {
        graph->max_nodes += kNodeStep;
        graph->nodes = REALLOC(mf_node_t *, graph->nodes, graph->max_nodes);
    }
    graph->nodes[graph->num_nodes++] = node;
    // The key is the node's own copy of the name, not the caller's string. The entry therefore has
    // to leave the table before that copy is freed.
    st_insert(graph->name_table, node->name, node);
    if (type == 1)
        graph->source = node;
    else if (type == 2)
        graph->sink = node;
    return node;
}

// Parallel edges are not merged: a second edge between the same nodes is simply appended with its
// own capacity.
mf_edge_t *add_edge(mf_node_t *from, mf_node_t *to, int capacity) {
    mf_edge_t *edge = ALLOC(mf_edge_t, 1);
    *edge = mf_edge_t{from, to, capacity, 0, 0};
    add_out_edge(from, edge);
    // num_in stays exact even while the in-edge array is absent, because maxflow_init sizes the
    // new array from it.
    to->num_in++;
    // An in-edge array is exact or absent; the flow's set-up builds it anew.
    FREE(to->in_edges);
    return edge;
}

// The two ends of an edge to be read, checked as the routine's caller wants.
void edge_ends(mf_graph_t *graph, const char *from, const char *to, int capacity,
               const char *routine, mf_node_t **f, mf_node_t **t) {
    // A capacity of 0 is accepted. Since mf_error does not return, both ends are known to be
    // non-null and distinct once this routine is done.
    if (capacity < 0)
        mf_error("Negative capacity assigned", routine);
    *f = find(graph, from);
    *t = find(graph, to);
    if (*f == nullptr || *t == nullptr)
        mf_error("Node undefined", routine);
    if (*f == *t)
        mf_error("Self-Loop is not allowed", routine);
}

// Releases only the edges leaving the node. When the whole graph is freed, each edge thus goes
// exactly once, with its from node; orig_name is borrowed and left alone.
void free_node(mf_node_t *node) {
    for (int i = 0; i < node->num_out; i++)
        util_release(node->out_edges[i]);
    FREE(node->out_edges);
    FREE(node->in_edges);
    FREE(node->name);
    util_release(node);
}

// Drops the edge from an edge array, keeping the order of the rest.
void remove_edge(mf_edge_t **edges, int *count, mf_edge_t *edge) {
    // With no array the count is left unchanged, so a caller that must still lower it has to do
    // that itself, as mf_delete_node does.
    if (edges == nullptr)
        return;
    // k never runs ahead of i, so the array can be compacted in place.
    int k = 0;
    for (int i = 0; i < *count; i++)
        if (edges[i] != edge)
            edges[k++] = edges[i];
    *count = k;
}

// ---- Cycle breaking ----

// A name for a fictitious node: the usual one when free, else a variant.
std::string fictitious_name(mf_graph_t *graph, mf_node_t *node) {
    // For a node "a" with num_fict 1 this gives "a_fict1". If that is taken, "a_fict1_1" is tried,
    // then "a_fict1_2" and so on.
    std::string name = std::string(node->name) + "_fict" + std::to_string(node->num_fict);
    std::string candidate = name;
    for (long k = 1; find(graph, candidate.c_str()) != nullptr; k++)
        candidate = name + "_" + std::to_string(k);
    return candidate;
}

// Takes the edge u -> v out of a cycle. With capacity 5 it becomes u -> v_fict with 5 and v_fict
// -> sink with infinity, while source -> u_fict with infinity and u_fict -> v with 5 supply the
// far side. No path leads from u to v through the old edge any more.
void break_loop(mf_graph_t *graph, mf_node_t *u, mf_node_t *v) {
    mf_edge_t *e = nullptr;
    // Only the first edge from u to v is moved. A parallel one still closes the cycle and is found
    // by a later round of break_cycles.
    for (int i = 0; i < u->num_out && e == nullptr; i++)
        if (u->out_edges[i]->to == v)
            e = u->out_edges[i];
    if (e == nullptr)
        mf_error("node not found", "break_loop");
    // Counted before the names are built, so the first fictitious node of a node carries the
    // number 1.
    u->num_fict++;
    v->num_fict++;
    mf_node_t *u_fict = add_node(graph, fictitious_name(graph, u).c_str(), -1);
    u_fict->orig_name = u->name;
    mf_node_t *v_fict = add_node(graph, fictitious_name(graph, v).c_str(), -1);
    v_fict->orig_name = v->name;
    add_edge(graph->source, u_fict, MF_INFINITY);
    add_edge(v_fict, graph->sink, MF_INFINITY);
    add_edge(u_fict, v, e->capacity);
    // The edge is redirected instead of replaced, so the in-counts are adjusted by hand. If v had
    // 2 entering edges, add_edge above raised that to 3 and the decrement brings it back to 2;
    // v_fict gains the one that add_edge did not count.
    e->to = v_fict;
    v->num_in--;
    v_fict->num_in++;
}

// Whether the search may walk the edge. Edges into the source and out of the
// sink never carry flow: leaving them out keeps every break from closing a
// new cycle through the source or the sink, so the breaking ends.
bool walkable(mf_graph_t *graph, mf_edge_t *edge) {
    return edge->from != graph->sink && edge->to != graph->source;
}

// One depth-first search from the root; true with the closing edge's ends
// when it met a cycle.
bool find_cycle(mf_graph_t *graph, mf_node_t *root, mf_node_t **u, mf_node_t **v) {
    // The explicit stack holds each path node with the index of its next untried edge, so a long
    // chain does not deepen the call stack.
    struct frame {
        mf_node_t *node;
        int next;
    };
    std::vector<frame> stack{{root, 0}};
    root->flags |= MF_VISITED | MF_ON_STACK;
    while (!stack.empty()) {
        frame &f = stack.back();
        if (f.next == f.node->num_out) {
            // The node leaves the current path but stays visited. Reaching it again by another
            // route is then not mistaken for a cycle, and its edges are not walked twice.
            f.node->flags &= ~MF_ON_STACK;
            stack.pop_back();
            continue;
        }
        mf_edge_t *edge = f.node->out_edges[f.next++];
        if (!walkable(graph, edge))
            continue;
        mf_node_t *t = edge->to;
        // The target lies on the path from the root to f.node, so this edge closes a cycle. The
        // on-stack flags stay set on return, and break_cycles clears them before the next search.
        if (t->flags & MF_ON_STACK) {
            *u = f.node;
            *v = t;
            return true;
        }
        if (!(t->flags & MF_VISITED)) {
            t->flags |= MF_VISITED | MF_ON_STACK;
            // This push may move the frames in memory, so the reference f must not be used after
            // it; the next pass fetches it again.
            stack.push_back({t, 0});
        }
    }
    return false;
}

// Breaks one cycle per round and starts over with fresh flags, because each break adds two nodes
// and three edges and redirects one.
void break_cycles(mf_graph_t *graph) {
    for (;;) {
        for (int i = 0; i < graph->num_nodes; i++)
            graph->nodes[i]->flags &= ~(MF_VISITED | MF_ON_STACK);
        mf_node_t *u = nullptr, *v = nullptr;
        bool found = find_cycle(graph, graph->source, &u, &v);
        // Cycles that the source can't reach are found by starting again from each node still
        // unvisited.
        for (int i = 0; i < graph->num_nodes && !found; i++)
            if (!(graph->nodes[i]->flags & MF_VISITED))
                found = find_cycle(graph, graph->nodes[i], &u, &v);
        if (!found)
            return;
        break_loop(graph, u, v);
    }
}

// Cycles are broken first because that adds nodes and edges, which the in-edge arrays built below
// must include. Fictitious nodes from an earlier run stay in the graph.
void maxflow_init(mf_graph_t *graph) {
    if (graph->source == nullptr)
        mf_error("Source node unspecified", "maxflow_init");
    if (graph->sink == nullptr)
        mf_error("Sink node unspecified", "maxflow_init");
    break_cycles(graph);
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *node = graph->nodes[i];
        // Drops the labels of an earlier run and the search flags, and keeps only the mark that
        // reported_name needs.
        node->flags &= MF_FICTITIOUS;
        FREE(node->in_edges);
        node->in_edges = node->num_in > 0 ? ALLOC(mf_edge_t *, node->num_in) : nullptr;
        // num_in has just given the array's size and now restarts as the fill index; the second
        // loop brings it back to the same value. All arrays must exist before that loop, since an
        // edge may lead to any node.
        node->num_in = 0;
        node->next = nullptr;
    }
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *node = graph->nodes[i];
        for (int k = 0; k < node->num_out; k++) {
            mf_edge_t *edge = node->out_edges[k];
            // Clears the cut marks and flows of an earlier run, so every run starts from zero
            // flow.
            edge->flags = 0;
            edge->flow = 0;
            mf_node_t *to = edge->to;
            to->in_edges[to->num_in++] = edge;
        }
    }
}

// ---- The flow ----

void enqueue(mf_graph_t *graph, mf_node_t *node) {
    // The queue is threaded through the nodes' next links. queue_tail is not null here because
    // run_flow puts the source in first.
    node->next = nullptr;
    graph->queue_tail->next = node;
    graph->queue_tail = node;
}

// Records how the search got to the node and how much can be pushed that far. The sink is not
// queued, since reaching it ends the search.
void label(mf_graph_t *graph, mf_node_t *node, mf_node_t *parent, mf_edge_t *edge, int direction,
           int amount) {
    node->flags |= MF_LABELED;
    node->direction = (short)direction;
    node->parent = parent;
    node->parent_edge = edge;
    node->amount = amount;
    if (node != graph->sink)
        enqueue(graph, node);
}

// Walks the parent links back from the sink and applies the bottleneck amount. With an amount of
// 3, an edge crossed forward goes from flow 2 to 5, and one crossed backward from 4 to 1.
void augment(mf_graph_t *graph) {
    int a = graph->sink->amount;
    for (mf_node_t *n = graph->sink; n != graph->source; n = n->parent) {
        if (n->direction == 1)
            n->parent_edge->flow += a;
        else
            n->parent_edge->flow -= a;
    }
    // The sink is not in the queue, so its label is cleared separately. The source keeps its label
    // and becomes the whole queue again for the next search.
    graph->sink->flags &= ~MF_LABELED;
    for (mf_node_t *n = graph->source->next; n != nullptr; n = n->next)
        n->flags &= ~MF_LABELED;
    graph->source->next = nullptr;
    graph->queue_tail = graph->source;
}

// Breadth-first labelling with restarts. When x becomes null no augmenting path is left, and the
// labels still set mark exactly the nodes reachable with spare capacity, which mf_maxflow reads.
void run_flow(mf_graph_t *graph) {
    mf_node_t *source = graph->source, *sink = graph->sink;
    source->flags |= MF_LABELED;
    source->amount = MF_INFINITY;
    source->next = nullptr;
    graph->queue_head = graph->queue_tail = source;
    mf_node_t *x = source;
    while (x != nullptr) {
        for (int i = 0; i < x->num_out; i++) {
            mf_edge_t *e = x->out_edges[i];
            mf_node_t *t = e->to;
            // An edge with flow 2 and capacity 5 can carry 3 more, limited further by what reached
            // x.
            if (!(t->flags & MF_LABELED) && e->flow < e->capacity)
                label(graph, t, x, e, 1, std::min(x->amount, e->capacity - e->flow));
        }
        for (int i = 0; i < x->num_in; i++) {
            mf_edge_t *e = x->in_edges[i];
            mf_node_t *f = e->from;
            // Flow on an entering edge can be sent back: with 4 units on it, at most 4 can be
            // withdrawn to its from node.
            if (!(f->flags & MF_LABELED) && e->flow > 0)
                label(graph, f, x, e, -1, std::min(e->flow, x->amount));
        }
        if (sink->flags & MF_LABELED) {
            augment(graph);
            x = source;
        } else {
            x = x->next;
        }
    }
}

[[noreturn]] void internal_error(const char *message) {
    std::fprintf(zeberr, "\n%s", message);
    std::fflush(zeberr);
    util_abort();
}

[[noreturn]] void edge_error(const char *message, mf_edge_t *edge) {
    std::fprintf(zeberr, "\n%sedge: input node = %s; output node = %s\n", message, edge->from->name,
                 edge->to->name);
    std::fflush(zeberr);
    util_abort();
}

// Whether the sink is reachable from the source over edges not cut.
bool sink_reachable(mf_graph_t *graph) {
    // Reuses MF_VISITED from the cycle search, so old marks are cleared first. Flow is ignored: an
    // unmarked edge counts as open even if nothing runs through it.
    for (int i = 0; i < graph->num_nodes; i++)
        graph->nodes[i]->flags &= ~MF_VISITED;
    std::vector<mf_node_t *> stack{graph->source};
    graph->source->flags |= MF_VISITED;
    while (!stack.empty()) {
        mf_node_t *n = stack.back();
        stack.pop_back();
        if (n == graph->sink)
            return true;
        for (int i = 0; i < n->num_out; i++) {
            mf_edge_t *e = n->out_edges[i];
            if (!(e->flags & MF_CUT) && !(e->to->flags & MF_VISITED)) {
                e->to->flags |= MF_VISITED;
                stack.push_back(e->to);
            }
        }
    }
    return false;
}

// Needs the in-edge arrays and flows of the current run. Any failed check prints its message and
// aborts.
void verify(mf_graph_t *graph) {
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *node = graph->nodes[i];
        // Summed in 64 bits because 22 edges carrying 100000000 each already exceed a 32-bit int.
        std::int64_t in = 0, out = 0;
        for (int k = 0; k < node->num_in; k++)
            in += node->in_edges[k]->flow;
        for (int k = 0; k < node->num_out; k++) {
            mf_edge_t *e = node->out_edges[k];
            if (e->flow > e->capacity)
                edge_error("Internal Error: flow is larger than the capacity!\n", e);
            if ((e->flags & MF_CUT) && e->flow != e->capacity)
                edge_error("Internal Error: flow in cutset edge is not equal to capacity!\n", e);
            out += e->flow;
        }
        if (node != graph->source && node != graph->sink && in != out) {
            std::fprintf(zeberr, "\nInternal Error: Violation of conservation of flow!\nnode: %s\n",
                         node->name);
            std::fflush(zeberr);
            util_abort();
        }
    }
    if (sink_reachable(graph))
        internal_error("Internal Error: Cutset unable to cut all the paths from source to sink!\n");
}

// Lifts each cut mark in turn and expects the sink to become reachable; if it doesn't, the edge
// was not needed in the cut. Each trial costs a full search, and the mark is put back before the
// next one.
void check_minimal(mf_graph_t *graph) {
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *node = graph->nodes[i];
        for (int k = 0; k < node->num_out; k++) {
            mf_edge_t *e = node->out_edges[k];
            if (!(e->flags & MF_CUT))
                continue;
            e->flags &= ~MF_CUT;
            if (!sink_reachable(graph))
                internal_error("Internal Error: Cutset is not minimum!\n");
            e->flags |= MF_CUT;
        }
    }
}

// A fictitious node without orig_name, such as one read in with type -1, goes by its own name. The
// string belongs to a node and must not be freed.
const char *reported_name(mf_node_t *node) {
    return (node->flags & MF_FICTITIOUS) && node->orig_name != nullptr ? node->orig_name
                                                                       : node->name;
}

} // namespace

int mf_debug = 0;

mf_graph_t *mf_alloc_graph() {
    mf_graph_t *graph = ALLOC(mf_graph_t, 1);
    std::memset(graph, 0, sizeof *graph);
    graph->name_table = st_new_table(std::strcmp, st_hash_string);
    return graph;
}

// Null is accepted. Cutsets and name arrays taken from this graph point at its nodes' names, so
// they must not be read afterwards.
void mf_free_graph(mf_graph_t *graph) {
    if (graph == nullptr)
        return;
    for (int i = 0; i < graph->num_nodes; i++)
        free_node(graph->nodes[i]);
    FREE(graph->nodes);
    st_release_table(graph->name_table);
    util_release(graph);
}

void mf_read_node(mf_graph_t *graph, const char *name, int type) {
    const char *routine = "mf_read_node";
    if (find(graph, name) != nullptr)
        mf_error("Node defined twice", routine);
    if (type == 1 && graph->source != nullptr)
        mf_error("Multiple declaration of source node", routine);
    if (type == 2 && graph->sink != nullptr)
        mf_error("Multiple declaration of sink node", routine);
    add_node(graph, name, type);
}

void mf_read_edge(mf_graph_t *graph, const char *from, const char *to, int capacity) {
    mf_node_t *f, *t;
    edge_ends(graph, from, to, capacity, "mf_read_edge", &f, &t);
    add_edge(f, t, capacity);
}

// Changes only the capacity. Flows and cut marks keep their old values until mf_maxflow runs
// again.
int mf_reread_edge(mf_graph_t *graph, const char *from, const char *to, int capacity) {
    mf_node_t *f, *t;
    edge_ends(graph, from, to, capacity, "mf_reread_edge", &f, &t);
    for (int i = 0; i < f->num_out; i++) {
        if (f->out_edges[i]->to == t) {
            f->out_edges[i]->capacity = capacity;
            return 0;
        }
    }
    add_edge(f, t, capacity);
    return 1;
}

int mf_delete_node(mf_graph_t *graph, const char *name) {
    mf_node_t *node = find(graph, name);
    if (node == nullptr)
        return 0;
    // Edges entering the node are found on their from nodes: the in-edge
    // arrays exist only after a flow's set-up.
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *other = graph->nodes[i];
        if (other == node)
            continue;
        // k does not advance after a removal, because remove_edge moves the next edge into the
        // same slot.
        for (int k = 0; k < other->num_out;) {
            mf_edge_t *e = other->out_edges[k];
            if (e->to != node) {
                k++;
                continue;
            }
            remove_edge(other->out_edges, &other->num_out, e);
            util_release(e);
        }
    }
    for (int k = 0; k < node->num_out; k++) {
        mf_node_t *to = node->out_edges[k]->to;
        // An in-edge array may be absent for one node and present for another, since add_edge
        // drops only its target's. Without one, just the count is lowered.
        if (to->in_edges != nullptr)
            remove_edge(to->in_edges, &to->num_in, node->out_edges[k]);
        else
            to->num_in--;
    }
    // The table entry goes while the name is still allocated. A copy of the pointer is passed
    // because st_delete may write to it.
    char *key = node->name;
    st_delete(graph->name_table, &key, nullptr);
    if (graph->source == node)
        graph->source = nullptr;
    if (graph->sink == node)
        graph->sink = nullptr;
    // Fictitious nodes name the node they stand for by its name.
    for (int i = 0; i < graph->num_nodes; i++)
        if (graph->nodes[i]->orig_name == node->name)
            graph->nodes[i]->orig_name = nullptr;
    int at = 0;
    while (graph->nodes[at] != node)
        at++;
    // Closes the gap and keeps creation order. With 5 nodes and the node at index 2, the last 2
    // pointers move down.
    std::memmove(graph->nodes + at, graph->nodes + at + 1,
                 sizeof(mf_node_t *) * (size_t)(graph->num_nodes - at - 1));
    graph->num_nodes--;
    // Comes last, since the steps above still read the node's name and its leaving edges, which
    // are freed here.
    free_node(node);
    return 1;
}

// Giving a role replaces its earlier holder without complaint. Values other than 0, 1 and 2 change
// nothing.
void mf_set_node_role(mf_graph_t *graph, mf_node_t *node, int role) {
    if (role == 1) {
        graph->source = node;
    } else if (role == 2) {
        graph->sink = node;
    } else if (role == 0) {
        if (graph->source == node)
            graph->source = nullptr;
        if (graph->sink == node)
            graph->sink = nullptr;
    }
}

void mf_maxflow(mf_graph_t *graph, int check) {
    maxflow_init(graph);
    run_flow(graph);
    // An edge from a labelled to an unlabelled node had no spare capacity when the last search
    // ended, so these edges form the cut. The source is labelled and the sink is not.
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *node = graph->nodes[i];
        if (!(node->flags & MF_LABELED))
            continue;
        for (int k = 0; k < node->num_out; k++)
            if (!(node->out_edges[k]->to->flags & MF_LABELED))
                node->out_edges[k]->flags |= MF_CUT;
    }
    verify(graph);
    if (check)
        check_minimal(graph);
}

mf_cutset_t *mf_get_cutset(mf_graph_t *graph, array_t **from_names, array_t **to_names,
                           array_t **flows) {
    mf_cutset_t *cutset = ALLOC(mf_cutset_t, 1);
    std::memset(cutset, 0, sizeof *cutset);
    cutset->graph = graph;
    // Counting uses the same test as the filling loop below, so k ends at count. With no cut edges
    // the struct's arrays stay null, but the three output arrays are still made, empty.
    int count = mf_count_cut_edges(graph);
    cutset->count = count;
    if (count > 0) {
        cutset->from_names = ALLOC(char *, count);
        cutset->to_names = ALLOC(char *, count);
        cutset->flows = ALLOC(int, count);
    }
    *from_names = array_alloc(sizeof(char *), count);
    *to_names = array_alloc(sizeof(char *), count);
    *flows = array_alloc(sizeof(int), count);
    int k = 0;
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *node = graph->nodes[i];
        for (int j = 0; j < node->num_out; j++) {
            mf_edge_t *e = node->out_edges[j];
            if (!(e->flags & MF_CUT))
                continue;
            cutset->from_names[k] = (char *)reported_name(e->from);
            cutset->to_names[k] = (char *)reported_name(e->to);
            cutset->flows[k] = e->flow;
            array_insert_last(char *, *from_names, cutset->from_names[k]);
            array_insert_last(char *, *to_names, cutset->to_names[k]);
            array_insert_last(int, *flows, e->flow);
            k++;
        }
    }
    return cutset;
}

// Frees the arrays of pointers but not the names in them, and leaves the graph alone.
void mf_free_cutset(mf_cutset_t *cutset) {
    if (cutset == nullptr)
        return;
    FREE(cutset->from_names);
    FREE(cutset->to_names);
    FREE(cutset->flows);
    util_release(cutset);
}

void mf_print_graph(FILE *stream, mf_graph_t *graph) {
    std::fprintf(stream, "Source:%-14s Sink:%-14s\n",
                 graph->source != nullptr ? graph->source->name : "",
                 graph->sink != nullptr ? graph->sink->name : "");
    std::fprintf(stream, "%-14s %-14s %-14s\n", "From", "To", "Capacity");
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *node = graph->nodes[i];
        for (int k = 0; k < node->num_out; k++) {
            mf_edge_t *e = node->out_edges[k];
            std::fprintf(stream, "%-14s %-14s %-14d\n", e->from->name, e->to->name, e->capacity);
        }
    }
}

// Fictitious nodes appear under their own names here, unlike in mf_get_cutset. The last column
// prints the capacity, which equals the flow on a cut edge once verify has passed.
void mf_print_cutset(FILE *stream, mf_graph_t *graph) {
    std::fputs("Cutset Edges:\n-------------\nInput node     Output node    Flow\n", stream);
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *node = graph->nodes[i];
        for (int k = 0; k < node->num_out; k++) {
            mf_edge_t *e = node->out_edges[k];
            if (e->flags & MF_CUT)
                std::fprintf(stream, "\n%-14s %-14s %-14d\n", e->from->name, e->to->name,
                             e->capacity);
        }
    }
}

void mf_print_flow(FILE *stream, mf_graph_t *graph) {
    std::fputs("\n\ndebugging output flow...\n", stream);
    for (int i = 0; i < graph->num_nodes; i++) {
        mf_node_t *node = graph->nodes[i];
        for (int k = 0; k < node->num_out; k++) {
            mf_edge_t *e = node->out_edges[k];
            std::fprintf(stream, "\n%-9s %-9s %-9d\n", e->from->name, e->to->name, e->flow);
        }
    }
}

int mf_count_cut_edges(mf_graph_t *graph) {
    int count = 0;
    for (int i = 0; i < graph->num_nodes; i++)
        for (int k = 0; k < graph->nodes[i]->num_out; k++)
            count += (graph->nodes[i]->out_edges[k]->flags & MF_CUT) != 0;
    return count;
}

void mf_error(const char *message, const char *routine) {
    std::fprintf(zeberr, "\n%s in routine %s\n", message, routine);
    // Flushed before the abort so that the message is not lost in the buffer.
    std::fflush(zeberr);
    util_abort();
}
