// Directed graphs whose vertices and edges each carry one word of user data.
//
// The graph keeps its vertices and its edges in two lists in creation order,
// and every vertex the lists of its incoming and outgoing edges. Self-loops
// and parallel edges are allowed. The graph owns its vertex and edge records;
// the user words belong to the caller, who releases them through the
// callbacks of the deletions. Misuse (NULL arguments, edges between graphs,
// structure found broken by g_check) ends the program with a message naming
// the operation.
#pragma once

#include "foundation/array.h"
#include "foundation/list.h"

typedef void *gGeneric;
typedef void (*g_free_func_t)(gGeneric data);
typedef gGeneric (*g_copy_func_t)(gGeneric data);

struct graph_t {
    gGeneric user_data;
    lsList v_list; // of vertex_t *, in creation order
    lsList e_list; // of edge_t *, in creation order
};

struct vertex_t {
    gGeneric user_data;
    graph_t *graph;
    lsList in_edges;  // of edge_t *, the edges ending here
    lsList out_edges; // of edge_t *, the edges starting here
    int id;
    lsHandle handle; // item in the graph's v_list
};

struct edge_t {
    gGeneric user_data;
    vertex_t *source;
    vertex_t *dest;
    int id;
    lsHandle handle; // item in the graph's e_list
};

// Every new vertex and edge of any graph takes its id from this counter,
// which starts at 0; ids are never reused, and a copy gets new ones.
extern int g_next_id;

graph_t *g_alloc();
// Calls the graph callback on the graph's word, the vertex callback on each
// vertex's word in list order, then the edge callback on each edge's word;
// any callback may be NULL. A NULL graph is ignored.
void g_free(graph_t *graph, g_free_func_t free_graph, g_free_func_t free_vertex,
            g_free_func_t free_edge);
// A copy with the same vertex and edge order; each word is the copy
// function's result on the source word, or the word itself without one. A
// NULL graph gives an empty graph.
graph_t *g_dup(graph_t *graph, g_copy_func_t copy_graph, g_copy_func_t copy_vertex,
               g_copy_func_t copy_edge);
// Ends the program at the first broken link; an isolated vertex only gives
// a warning on the shell's error stream.
void g_check(graph_t *graph);
// A new array of the vertices, sorted by the comparison, which receives
// pointers to two array elements (vertex_t **).
array_t *g_vertex_array(graph_t *graph, int (*compare)(const void *, const void *));

lsList g_get_vertices(graph_t *graph);
lsList g_get_edges(graph_t *graph);
lsList g_get_in_edges(vertex_t *vertex);
lsList g_get_out_edges(vertex_t *vertex);
graph_t *g_vertex_graph(vertex_t *vertex);
vertex_t *g_e_source(edge_t *edge);
vertex_t *g_e_dest(edge_t *edge);
graph_t *g_edge_graph(edge_t *edge);

vertex_t *g_add_vertex(graph_t *graph);
edge_t *g_add_edge(vertex_t *source, vertex_t *dest);
// Leaving the two vertex lists searches them; leaving the graph's edge list
// costs nothing.
void g_delete_edge(edge_t *edge, g_free_func_t free_edge);
// Deletes the vertex with all its edges, calling the vertex callback first,
// then the edge callback once per edge (a self-loop once).
void g_delete_vertex(vertex_t *vertex, g_free_func_t free_vertex, g_free_func_t free_edge);
// Removes the first occurrence of the edge from an edge list, if any.
void g_del_from_list(lsList list, edge_t *edge);
