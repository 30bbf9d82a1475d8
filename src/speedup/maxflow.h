// Maximum flow and minimum cut on a directed graph of named nodes with
// integer capacities. Cycles are broken by fictitious nodes before the flow
// starts; augmenting paths come from a breadth-first labelling search. Every
// error ends the program through mf_error or a verification message.
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"

#include <cstdio>

struct mf_edge_t;

// Stands for an infinite capacity; also what the source can send.
inline constexpr int MF_INFINITY = 100000000;

enum { MF_LABELED = 1, MF_VISITED = 2, MF_FICTITIOUS = 4, MF_ON_STACK = 8 };
enum { MF_CUT = 1 };

struct mf_node_t {
    char *name;            // owned
    mf_edge_t **in_edges;  // built by the flow's set-up
    mf_edge_t **out_edges; // in creation order
    int amount;            // during a search: what can reach this node
    mf_node_t *parent;     // whence the search reached it
    mf_edge_t *parent_edge;
    mf_node_t *next; // link of the search queue
    int num_in;
    int num_out;
    short direction; // 1 reached forward, -1 backward
    short flags;
    int max_out;
    int num_fict;    // fictitious nodes made for this node
    char *orig_name; // of a fictitious node: the name it stands for (not owned)
};

struct mf_edge_t {
    mf_node_t *from;
    mf_node_t *to;
    int capacity;
    int flow;
    int flags;
};

struct mf_graph_t {
    mf_node_t *source;
    mf_node_t *sink;
    mf_node_t **nodes; // in creation order
    st_table *name_table;
    mf_node_t *queue_head;
    mf_node_t *queue_tail;
    int num_nodes;
    int max_nodes;
};

struct mf_cutset_t {
    mf_graph_t *graph;
    char **from_names; // not owned: the nodes' names
    char **to_names;
    int *flows;
    int count;
};

// The package's debug switch: readers of a cut print its edges.
extern int mf_debug;

mf_graph_t *mf_alloc_graph();
void mf_free_graph(mf_graph_t *graph);
// Type 1 the source, 2 the sink, -1 fictitious, else ordinary.
void mf_read_node(mf_graph_t *graph, const char *name, int type);
void mf_read_edge(mf_graph_t *graph, const char *from, const char *to, int capacity);
// 0 when an edge from -> to existed (the first gets the capacity), 1 when
// one was added.
int mf_reread_edge(mf_graph_t *graph, const char *from, const char *to, int capacity);
// 1 when the node was there and is gone with its edges, else 0.
int mf_delete_node(mf_graph_t *graph, const char *name);
// Role 1 source, 2 sink; 0 clears either role the node holds.
void mf_set_node_role(mf_graph_t *graph, mf_node_t *node, int role);
// The flow, the cut marks (MF_CUT) and the checks of the result; with check
// set also that the cut is minimal.
void mf_maxflow(mf_graph_t *graph, int check);
// The cut edges in node and edge order, fictitious ends under the names they
// stand for; the three arrays are new (char *, char *, int).
mf_cutset_t *mf_get_cutset(mf_graph_t *graph, array_t **from_names, array_t **to_names,
                           array_t **flows);
void mf_free_cutset(mf_cutset_t *cutset);
void mf_print_graph(FILE *stream, mf_graph_t *graph);
void mf_print_cutset(FILE *stream, mf_graph_t *graph);
void mf_print_flow(FILE *stream, mf_graph_t *graph);
int mf_count_cut_edges(mf_graph_t *graph);
[[noreturn]] void mf_error(const char *message, const char *routine);
