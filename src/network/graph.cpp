// Directed graphs with one user word per vertex and edge.
#include "network/graph.h"

#include "foundation/st.h"
#include "foundation/util.h"
#include "shell/shell.h"

#include <unordered_map>
#include <unordered_set>

// Vertices and edges of all graphs draw from this one counter, so an id is not an index into a
// list and numbers within one graph can have gaps.
int g_next_id = 0;

namespace {

constexpr const char *kSource = "graph";

void require(const void *p, const char *message) {
    if (p == nullptr)
        util_fail(kSource, message);
}

// Destroys the two edge lists but not the edges in them, which the caller has to release or unlink
// itself.
void free_vertex_record(vertex_t *v) {
    lsDestroy(v->in_edges, nullptr);
    lsDestroy(v->out_edges, nullptr);
    util_release(v);
}

// Unlinks an edge from the graph's edge list through its handle.
bool leave_edge_list(edge_t *e) {
    edge_t *data;
    return lsRemoveItem(e->handle, &data) == LS_OK;
}

// Whether an edge list holds an edge. Short lists are searched; a long one
// is hashed once, so that checking every edge of a vertex of high degree
// stays linear.
class list_membership {
  public:
    // The set made for a long list is kept for the life of this object and not refreshed, so the
    // lists must not change while it is in use. A list of up to 16 items is searched directly and
    // gets no set.
    bool holds(lsList list, edge_t *edge) {
        if (list->length <= kSearchLimit) {
            for (ls_item *item = list->first; item != nullptr; item = item->next)
                if (item->data == edge)
                    return true;
            return false;
        }
        // fresh is true only the first time a list is met, which is when its items are hashed.
        auto [it, fresh] = sets_.try_emplace(list);
        if (fresh)
            for (ls_item *item = list->first; item != nullptr; item = item->next)
                it->second.insert(item->data);
        return it->second.count(edge) != 0;
    }

  private:
    static constexpr int kSearchLimit = 16;
    std::unordered_map<lsList, std::unordered_set<lsGeneric>> sets_;
};

} // namespace

graph_t *g_alloc() {
    graph_t *g = ALLOC(graph_t, 1);
    g->user_data = nullptr;
    g->v_list = lsNewList();
    g->e_list = lsNewList();
    return g;
}

// A null callback leaves that kind of user data untouched. The callbacks run for the graph first,
// then the vertices, then the edges, so an edge callback must not reach into vertices, whose
// records are gone by then.
void g_free(graph_t *g, g_free_func_t free_graph, g_free_func_t free_vertex,
            g_free_func_t free_edge) {
    if (g == nullptr)
        return;
    if (free_graph != nullptr)
        free_graph(g->user_data);
    for (ls_item *item = g->v_list->first; item != nullptr; item = item->next) {
        vertex_t *v = (vertex_t *)item->data;
        if (free_vertex != nullptr)
            free_vertex(v->user_data);
        free_vertex_record(v);
    }
    // An edge sits in three lists but is released through the graph's list alone, so it is freed
    // once.
    for (ls_item *item = g->e_list->first; item != nullptr; item = item->next) {
        edge_t *e = (edge_t *)item->data;
        if (free_edge != nullptr)
            free_edge(e->user_data);
        util_release(e);
    }
    // The list items now point at released records. Destroying the lists with no callback keeps
    // those pointers from being followed.
    lsDestroy(g->v_list, nullptr);
    lsDestroy(g->e_list, nullptr);
    util_release(g);
}

// Copies the structure by mapping each vertex to its image and adding the edges between images.
// Without a copy function the user data pointer is shared by both graphs, which matters when one
// of them is freed with a callback. The new vertices and edges get fresh ids.
graph_t *g_dup(graph_t *g, g_copy_func_t copy_graph, g_copy_func_t copy_vertex,
               g_copy_func_t copy_edge) {
    st_table *images = st_new_table(st_compare_pointers, st_hash_pointer);
    graph_t *copy = g_alloc();
    // A null graph gives a new empty graph, not null.
    if (g == nullptr) {
        st_release_table(images);
        return copy;
    }
    copy->user_data = copy_graph != nullptr ? copy_graph(g->user_data) : g->user_data;
    for (ls_item *item = g->v_list->first; item != nullptr; item = item->next) {
        vertex_t *v = (vertex_t *)item->data;
        vertex_t *w = g_add_vertex(copy);
        w->user_data = copy_vertex != nullptr ? copy_vertex(v->user_data) : v->user_data;
        st_insert(images, v, w);
    }
    for (ls_item *item = g->e_list->first; item != nullptr; item = item->next) {
        edge_t *e = (edge_t *)item->data;
        vertex_t *source = nullptr;
        vertex_t *dest = nullptr;
        // An end that is not in the vertex list leaves its image null, and g_add_edge then stops
        // the program.
        st_lookup(images, e->source, &source);
        st_lookup(images, e->dest, &dest);
        edge_t *f = g_add_edge(source, dest);
        f->user_data = copy_edge != nullptr ? copy_edge(e->user_data) : e->user_data;
    }
    st_release_table(images);
    return copy;
}

// Checks the links from both sides: each edge must be in the lists of its two ends, and each edge
// in a vertex's lists must name that vertex. The first violation stops the program.
void g_check(graph_t *g) {
    if (g == nullptr)
        return;
    // One object serves the whole edge loop, so a long list is hashed once for all the edges that
    // ask about it.
    list_membership lists;
    for (ls_item *item = g->e_list->first; item != nullptr; item = item->next) {
        edge_t *e = (edge_t *)item->data;
        if (e->source == nullptr)
            util_fail(kSource, "g_check: Edge has no source");
        if (e->dest == nullptr)
            util_fail(kSource, "g_check: Edge has no destination");
        if (e->source->graph != e->dest->graph)
            util_fail(kSource, "g_check: Edge connects different graphs");
        if (!lists.holds(e->source->out_edges, e) || !lists.holds(e->dest->in_edges, e))
            util_fail(kSource, "g_check: Vertex does not point back to edge");
    }
    for (ls_item *item = g->v_list->first; item != nullptr; item = item->next) {
        vertex_t *v = (vertex_t *)item->data;
        if (v->graph != g)
            util_fail(kSource, "g_check: Vertex not a member of graph");
        // An isolated vertex is legal and only gives a warning.
        if (v->in_edges->length == 0 && v->out_edges->length == 0) {
            std::fputs("Warning: g_check: Unconnected vertex\n", com_err_stream());
            continue;
        }
        for (ls_item *in = v->in_edges->first; in != nullptr; in = in->next)
            if (((edge_t *)in->data)->dest != v)
                util_fail(kSource, "g_check: Edge does not point back to vertex");
        for (ls_item *out = v->out_edges->first; out != nullptr; out = out->next)
            if (((edge_t *)out->data)->source != v)
                util_fail(kSource, "g_check: Edge does not point back to vertex");
    }
}

// Returns a new array for the caller to free; the graph's own list keeps its order. compare
// receives pointers to the array elements, which are themselves vertex pointers.
array_t *g_vertex_array(graph_t *g, int (*compare)(const void *, const void *)) {
    lsList vertices = g_get_vertices(g);
    array_t *array = array_alloc((int)sizeof(vertex_t *), vertices->length);
    for (ls_item *item = vertices->first; item != nullptr; item = item->next)
        array_insert_last(vertex_t *, array, (vertex_t *)item->data);
    array_sort(array, compare);
    return array;
}

// This is the graph's own list and not a copy, so the caller must not destroy it. The same holds
// for the other list getters.
lsList g_get_vertices(graph_t *g) {
    require(g, "g_get_vertices: Null graph");
    return g->v_list;
}

lsList g_get_edges(graph_t *g) {
    require(g, "g_get_edges: Null graph");
    return g->e_list;
}

lsList g_get_in_edges(vertex_t *v) {
    require(v, "g_get_in_edges: Null vertex");
    return v->in_edges;
}

lsList g_get_out_edges(vertex_t *v) {
    require(v, "g_get_out_edges: Null vertex");
    return v->out_edges;
}

graph_t *g_vertex_graph(vertex_t *v) {
    require(v, "g_vertex_graph: Null vertex");
    return v->graph;
}

vertex_t *g_e_source(edge_t *e) {
    require(e, "g_e_source: Null edge");
    return e->source;
}

vertex_t *g_e_dest(edge_t *e) {
    require(e, "g_e_dest: Null edge");
    return e->dest;
}

// Reading the destination is enough, since g_add_edge accepts only two ends of the same graph.
graph_t *g_edge_graph(edge_t *e) {
    require(e, "g_edge_graph: Null edge");
    return e->dest->graph;
}

vertex_t *g_add_vertex(graph_t *g) {
    require(g, "g_add_vertex: Null graph");
    vertex_t *v = ALLOC(vertex_t, 1);
    v->user_data = nullptr;
    v->graph = g;
    v->in_edges = lsNewList();
    v->out_edges = lsNewList();
    v->id = g_next_id++;
    // The handle lets g_delete_vertex take the vertex out of the list without a search.
    if (lsNewEnd(g->v_list, v, &v->handle) != LS_OK)
        util_fail(kSource, "g_add_vertex: Can't add vertex");
    return v;
}

// Parallel edges are allowed, as nothing looks for an existing edge between the two vertices. A
// self-loop enters both lists of its one vertex.
edge_t *g_add_edge(vertex_t *source, vertex_t *dest) {
    if (source == nullptr || dest == nullptr)
        util_fail(kSource, "g_add_edge: Null vertex");
    if (source->graph != dest->graph)
        util_fail(kSource, "g_add_edge: Edge connects different graphs");
    edge_t *e = ALLOC(edge_t, 1);
    e->user_data = nullptr;
    e->source = source;
    e->dest = dest;
    e->id = g_next_id++;
    // Only the place in the graph's list is kept as a handle. The two vertex lists have to be
    // searched when the edge is removed, so deletion takes longer at vertices of high degree.
    lsNewEnd(source->graph->e_list, e, &e->handle);
    lsNewEnd(source->out_edges, e);
    lsNewEnd(dest->in_edges, e);
    return e;
}

// The edge leaves its three lists before its user data and record are released, so no list is left
// pointing at freed memory.
void g_delete_edge(edge_t *e, g_free_func_t free_edge) {
    require(e, "g_delete_edge: Null edge");
    g_del_from_list(e->source->out_edges, e);
    g_del_from_list(e->dest->in_edges, e);
    leave_edge_list(e);
    if (free_edge != nullptr)
        free_edge(e->user_data);
    util_release(e);
}

// The vertex's user data is released before its edges are, so free_edge must not depend on it.
void g_delete_vertex(vertex_t *v, g_free_func_t free_vertex, g_free_func_t free_edge) {
    require(v, "g_delete_vertex: Null vertex");
    if (free_vertex != nullptr)
        free_vertex(v->user_data);
    edge_t *e;
    // A self-loop sits in both lists; leaving the source's outgoing list
    // here takes it out of the second loop.
    while (lsDelBegin(v->in_edges, &e) == LS_OK) {
        // lsDelBegin has already taken the edge out of this vertex's incoming list, which leaves
        // the source's outgoing list and the graph's list to clear before the record is released.
        g_del_from_list(e->source->out_edges, e);
        if (free_edge != nullptr)
            free_edge(e->user_data);
        if (!leave_edge_list(e))
            util_fail(kSource, "g_delete_vertex: Can't remove edge from graph");
        util_release(e);
    }
    while (lsDelBegin(v->out_edges, &e) == LS_OK) {
        // Self-loops went with the first loop, so the destination here is a different vertex.
        g_del_from_list(e->dest->in_edges, e);
        if (free_edge != nullptr)
            free_edge(e->user_data);
        if (!leave_edge_list(e))
            util_fail(kSource, "g_delete_vertex: Can't remove edge from graph");
        util_release(e);
    }
    vertex_t *data;
    lsRemoveItem(v->handle, &data);
    // Both edge lists are empty by now, so destroying them drops no edge.
    free_vertex_record(v);
}

// Removes the first item that holds the edge and does nothing when there is none. It returns
// straight after the removal because the loop could not step on from an item that is gone.
void g_del_from_list(lsList list, edge_t *e) {
    for (ls_item *item = list->first; item != nullptr; item = item->next) {
        if (item->data == e) {
            edge_t *data;
            if (lsRemoveItem(item, &data) != LS_OK)
                util_fail(kSource, "g_del_from_list: Can't remove edge");
            return;
        }
    }
}
