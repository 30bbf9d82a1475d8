// Graphs whose graph record, vertices and edges carry a fixed number of
// numbered word slots, chosen when the graph is made. A layer over the
// generic graph: the graph's user word holds the slot descriptor, a vertex's
// or an edge's user word its slot array. Every slot starts at 0 (NULL).
//
// Such a graph must be released with g_free_static and its vertices and
// edges deleted with the static deletions, which release the slot arrays.
// Slot callbacks receive a slot array; a copy function returns a new array
// of the same length, allocated with ALLOC, which the graph then owns.
#pragma once

#include "network/graph.h"

struct g_slots_t {
    int n_g_slots;
    int n_v_slots;
    int n_e_slots;
    gGeneric *g_slots; // the graph's own n_g_slots words
};

typedef void (*g_slots_free_t)(gGeneric *slots);
typedef gGeneric *(*g_slots_copy_t)(gGeneric *slots);

graph_t *g_alloc_static(int n_g_slots, int n_v_slots, int n_e_slots);
// Callbacks on the graph's slots, then on each vertex's in list order, then
// on each edge's; any may be NULL. A NULL graph is ignored.
void g_free_static(graph_t *graph, g_slots_free_t free_g, g_slots_free_t free_v,
                   g_slots_free_t free_e);
// A copy in the same vertex and edge order with slot arrays of its own:
// each is the copy function's result, or a word-by-word copy without one.
// A NULL graph gives an empty graph without slots.
graph_t *g_dup_static(graph_t *graph, g_slots_copy_t copy_g, g_slots_copy_t copy_v,
                      g_slots_copy_t copy_e);

void g_set_g_slot_static(graph_t *graph, int i, gGeneric value);
gGeneric g_get_g_slot_static(graph_t *graph, int i);
// Both graphs must have as many graph slots. With a copy function the
// target's array is released and replaced by copy(source array).
void g_copy_g_slots_static(graph_t *from, graph_t *to, g_slots_copy_t copy);

vertex_t *g_add_vertex_static(graph_t *graph);
// The edge callback runs on each edge of the vertex (a self-loop once), then
// the vertex callback on the vertex.
void g_delete_vertex_static(vertex_t *vertex, g_slots_free_t free_v, g_slots_free_t free_e);
void g_set_v_slot_static(vertex_t *vertex, int i, gGeneric value);
gGeneric g_get_v_slot_static(vertex_t *vertex, int i);
void g_copy_v_slots_static(vertex_t *from, vertex_t *to, g_slots_copy_t copy);

edge_t *g_add_edge_static(vertex_t *source, vertex_t *dest);
void g_delete_edge_static(edge_t *edge, g_slots_free_t free_e);
void g_set_e_slot_static(edge_t *edge, int i, gGeneric value);
gGeneric g_get_e_slot_static(edge_t *edge, int i);
void g_copy_e_slots_static(edge_t *from, edge_t *to, g_slots_copy_t copy);
