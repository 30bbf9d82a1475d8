// Graphs with fixed numbers of word slots on the graph, vertices and edges.
#include "network/graph_static.h"

#include "foundation/util.h"

namespace {

constexpr const char *kSource = "graph_s";

void require(const void *p, const char *message) {
    if (p == nullptr)
        util_fail(kSource, message);
}

// Holds for graphs made by g_alloc_static, or by g_dup_static from a graph. The empty copy of no
// graph has a null word here, so g_free_static tests the result before using it.
g_slots_t *descriptor(graph_t *g) {
    return (g_slots_t *)g->user_data;
}

// The word is the bare array without its length. The length is in the descriptor of the vertex's
// graph, and an index must lie between 0 and that count minus one.
gGeneric *slots_of(vertex_t *v) {
    return (gGeneric *)v->user_data;
}

gGeneric *slots_of(edge_t *e) {
    return (gGeneric *)e->user_data;
}

// Slot arrays start cleared: counts that their users increment and pointers
// that they test must not start as leftovers of the allocator.
gGeneric *new_slots(int n) {
    gGeneric *slots = ALLOC(gGeneric, n);
    for (int i = 0; i < n; i++)
        slots[i] = nullptr;
    return slots;
}

// A shallow copy: where the words are pointers, source and copy afterwards point to the same data.
// Copying that data takes a copy function.
gGeneric *copy_words(const gGeneric *from, int n) {
    gGeneric *slots = ALLOC(gGeneric, n);
    for (int i = n - 1; i >= 0; i--)
        slots[i] = from[i];
    return slots;
}

// Into the array held by a user word (or the descriptor's slot pointer).
void copy_slots(gGeneric &to, gGeneric *from, int n, g_slots_copy_t copy) {
    // The old array goes and the copy function's new array takes its place, which is why the word
    // comes in by reference. What the old slots pointed to is not released here.
    if (copy != nullptr) {
        util_release(to);
        to = copy(from);
        return;
    }
    gGeneric *slots = (gGeneric *)to;
    for (int i = n - 1; i >= 0; i--)
        slots[i] = from[i];
}

// The callback deals with what the slots refer to; the array itself is released here, so the
// callback must leave it allocated.
void release_slots(gGeneric &word, g_slots_free_t free_slots) {
    if (free_slots != nullptr)
        free_slots((gGeneric *)word);
    util_release(word);
    word = nullptr;
}

} // namespace

// The vertex and edge counts are only recorded now; g_add_vertex_static and g_add_edge_static read
// them when they make an array.
graph_t *g_alloc_static(int n_g_slots, int n_v_slots, int n_e_slots) {
    graph_t *g = g_alloc();
    g_slots_t *d = ALLOC(g_slots_t, 1);
    d->n_g_slots = n_g_slots;
    d->n_v_slots = n_v_slots;
    d->n_e_slots = n_e_slots;
    d->g_slots = new_slots(n_g_slots);
    g->user_data = d;
    return g;
}

void g_free_static(graph_t *g, g_slots_free_t free_g, g_slots_free_t free_v,
                   g_slots_free_t free_e) {
    if (g == nullptr)
        return;
    // The empty copy of no graph carries no descriptor.
    if (g_slots_t *d = descriptor(g); d != nullptr) {
        if (free_g != nullptr)
            free_g(d->g_slots);
        util_release(d->g_slots);
        util_release(d);
        g->user_data = nullptr;
    }
    for (ls_item *item = g->v_list->first; item != nullptr; item = item->next)
        release_slots(((vertex_t *)item->data)->user_data, free_v);
    for (ls_item *item = g->e_list->first; item != nullptr; item = item->next)
        release_slots(((edge_t *)item->data)->user_data, free_e);
    // The words are released already, so the generic graph gets no callbacks and only drops its
    // own records.
    g_free(g, nullptr, nullptr, nullptr);
}

graph_t *g_dup_static(graph_t *g, g_slots_copy_t copy_g, g_slots_copy_t copy_v,
                      g_slots_copy_t copy_e) {
    // The copy first shares the source's slot arrays; both lists come out in
    // the source's order, so one walk over the pairs gives every vertex and
    // edge its own array.
    graph_t *copy = g_dup(g, nullptr, nullptr, nullptr);
    if (g == nullptr)
        return copy;
    g_slots_t *d = descriptor(g);
    for (ls_item *from = g->v_list->first, *to = copy->v_list->first; from != nullptr;
         from = from->next, to = to->next) {
        gGeneric *slots = slots_of((vertex_t *)from->data);
        ((vertex_t *)to->data)->user_data =
            copy_v != nullptr ? copy_v(slots) : copy_words(slots, d->n_v_slots);
    }
    for (ls_item *from = g->e_list->first, *to = copy->e_list->first; from != nullptr;
         from = from->next, to = to->next) {
        gGeneric *slots = slots_of((edge_t *)from->data);
        ((edge_t *)to->data)->user_data =
            copy_e != nullptr ? copy_e(slots) : copy_words(slots, d->n_e_slots);
    }
    // Up to here the copy's user word still is the source's descriptor. The assignment takes over
    // the three counts; the slot pointer it also brings along is replaced right after, so the two
    // graphs don't release the same array.
    g_slots_t *e = ALLOC(g_slots_t, 1);
    *e = *d;
    e->g_slots = copy_g != nullptr ? copy_g(d->g_slots) : copy_words(d->g_slots, d->n_g_slots);
    copy->user_data = e;
    return copy;
}

// The index isn't checked, and the value replaced is dropped without a callback, so a caller who
// owns it must fetch and release it first.
void g_set_g_slot_static(graph_t *g, int i, gGeneric value) {
    require(g, "g_set_g_slot_static: Null graph");
    descriptor(g)->g_slots[i] = value;
}

gGeneric g_get_g_slot_static(graph_t *g, int i) {
    require(g, "g_get_g_slot_static: Null graph");
    return descriptor(g)->g_slots[i];
}

void g_copy_g_slots_static(graph_t *from, graph_t *to, g_slots_copy_t copy) {
    if (from == nullptr || to == nullptr)
        util_fail(kSource, "g_copy_g_slots_static: Null graph");
    g_slots_t *a = descriptor(from);
    g_slots_t *b = descriptor(to);
    // The target's descriptor keeps its own count, so an array of another length would no longer
    // match it.
    if (a->n_g_slots != b->n_g_slots)
        util_fail(kSource, "g_copy_g_slots_static: Graphs have different numbers of slots");
    // copy_slots takes a reference to a generic word, while the descriptor holds a typed pointer;
    // the local carries it in and brings a possibly new array back.
    gGeneric target = b->g_slots;
    copy_slots(target, a->g_slots, a->n_g_slots, copy);
    b->g_slots = (gGeneric *)target;
}

vertex_t *g_add_vertex_static(graph_t *g) {
    require(g, "g_add_vertex_static: Null graph");
    vertex_t *v = g_add_vertex(g);
    v->user_data = new_slots(descriptor(g)->n_v_slots);
    return v;
}

// Edge slots go first because g_delete_vertex deletes the edge records through which they are
// reached.
void g_delete_vertex_static(vertex_t *v, g_slots_free_t free_v, g_slots_free_t free_e) {
    require(v, "g_delete_vertex_static: Null vertex");
    for (ls_item *item = v->in_edges->first; item != nullptr; item = item->next)
        release_slots(((edge_t *)item->data)->user_data, free_e);
    // A self-loop is in both lists and was released above.
    for (ls_item *item = v->out_edges->first; item != nullptr; item = item->next) {
        edge_t *e = (edge_t *)item->data;
        // Without this test a self-loop's callback would run a second time, on the word cleared by
        // the first pass.
        if (e->dest != v)
            release_slots(e->user_data, free_e);
    }
    release_slots(v->user_data, free_v);
    g_delete_vertex(v, nullptr, nullptr);
}

void g_set_v_slot_static(vertex_t *v, int i, gGeneric value) {
    require(v, "g_set_v_slot_static: Null vertex");
    slots_of(v)[i] = value;
}

gGeneric g_get_v_slot_static(vertex_t *v, int i) {
    require(v, "g_get_v_slot_static: Null vertex");
    return slots_of(v)[i];
}

void g_copy_v_slots_static(vertex_t *from, vertex_t *to, g_slots_copy_t copy) {
    if (from == nullptr || to == nullptr)
        util_fail(kSource, "g_copy_v_slots_static: Null vertex");
    int n = descriptor(from->graph)->n_v_slots;
    if (n != descriptor(to->graph)->n_v_slots)
        util_fail(kSource, "g_copy_v_slots_static: Vertices have differing numbers of slots");
    copy_slots(to->user_data, slots_of(from), n, copy);
}

edge_t *g_add_edge_static(vertex_t *source, vertex_t *dest) {
    if (source == nullptr || dest == nullptr)
        util_fail(kSource, "g_add_edge_static: Null vertex");
    edge_t *e = g_add_edge(source, dest);
    // Both ends lie in one graph, since g_add_edge refuses others, so the source's descriptor
    // serves for the edge.
    e->user_data = new_slots(descriptor(source->graph)->n_e_slots);
    return e;
}

void g_delete_edge_static(edge_t *e, g_slots_free_t free_e) {
    require(e, "g_delete_edge_static: Null edge");
    release_slots(e->user_data, free_e);
    g_delete_edge(e, nullptr);
}

void g_set_e_slot_static(edge_t *e, int i, gGeneric value) {
    require(e, "g_set_e_slot_static: Null edge");
    slots_of(e)[i] = value;
}

gGeneric g_get_e_slot_static(edge_t *e, int i) {
    require(e, "g_get_e_slot_static: Null edge");
    return slots_of(e)[i];
}

void g_copy_e_slots_static(edge_t *from, edge_t *to, g_slots_copy_t copy) {
    if (from == nullptr || to == nullptr)
        util_fail(kSource, "g_copy_e_slots_static: Null edge");
    // An edge has no graph field; its graph is reached through an end vertex.
    int n = descriptor(from->dest->graph)->n_e_slots;
    if (n != descriptor(to->dest->graph)->n_e_slots)
        util_fail(kSource, "g_copy_e_slots_static: Edges have differing numbers of slots");
    copy_slots(to->user_data, slots_of(from), n, copy);
}
