// The graph records: creation, lookup, naming, walks, copy and release;
// guards, daemons and the network hooks.
#include "astg/astg_int.h"
#include "astg/astg_read.h"

#include "foundation/util.h"
#include "network/append.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <unordered_map>
#include <vector>

// Keeps a graph of places and transitions joined by edges, with signals that chain their
// transitions and a side network that holds guard logic. Vertices and edges are made and removed
// through a few functions that keep the linked lists, counters, change count and place index in
// step, so other code should not relink records by hand. Walks keep their position in a generator
// owned by the caller. Copying goes through signals, then vertices, then edges, because each stage
// looks up what the stage before it made. Registered daemons run when a graph is created, copied
// or freed, and the network hooks let a network copy or free the graph attached to it.
int astg_debug_flag = 0;

// Places by name, each name's places in creation (so vertex) order: the
// reader looks a place up for every token that names one.
struct astg_index_t {
    // Several places may share a name, and the front of the list is the earliest. An emptied list
    // is dropped from the map, so any entry found has a front.
    std::unordered_map<std::string, std::vector<astg_vertex_t *>> places;
};

namespace {

constexpr const char *kSource = "astg_core1";

struct daemon_rec {
    daemon_rec *next;
    astg_daemon_enum kind;
    astg_daemon fn;
};
// One list for the whole process, shared by all graphs, with the newest registration at the head.
daemon_rec *daemons = nullptr;

// Unnamed places stay out of the index; astg_place_name_gen adds them once they get a name.
void index_add(astg_t *stg, astg_vertex_t *place) {
    if (place->name != nullptr)
        stg->index->places[place->name].push_back(place);
}

// Finds the entry through the place's current name, so it has to run before that name is released
// or changed.
void index_remove(astg_t *stg, astg_vertex_t *place) {
    if (place->name == nullptr)
        return;
    auto it = stg->index->places.find(place->name);
    if (it == stg->index->places.end())
        return;
    auto &list = it->second;
    // Erases by pointer, not by name, so other places of the same name stay, in their old order.
    list.erase(std::remove(list.begin(), list.end(), place), list.end());
    if (list.empty())
        stg->index->places.erase(it);
}

// The io_name: a name every reader of node names accepts.
char *make_io_name(const char *name) {
    // Letters pass through, the three signs become words and anything else, digits included,
    // becomes x: "a+/2" gives "a_plusxx". A null name gives an empty string.
    std::string out;
    for (const char *p = name != nullptr ? name : ""; *p != '\0'; p++) {
        // isalpha is undefined for negative values, which a plain char above 127 can hold.
        unsigned char c = (unsigned char)*p;
        if (std::isalpha(c))
            out += (char)c;
        else if (c == '+')
            out += "_plus";
        else if (c == '-')
            out += "_minus";
        else if (c == '~')
            out += "_toggle";
        else
            out += 'x';
    }
    return util_strsav(out.c_str());
}

// Builds the printed form from signal, sign and copy number: "req" with the "+" sign and copy 2
// gives "req+/2", while copy 0 gives plain "req+".
std::string trans_name(const char *sig_name, astg_trans_enum type, int copy_n) {
    static const char *signs[] = {"", "+", "-", "~", "*", ""};
    // The type is used as an index into signs, so the range is checked before the table is read.
    if (type < ASTG_RISE_X || type > ASTG_DUMMY_X)
        util_fail("astg_read", "bad trans type");
    std::string name = std::string(sig_name) + signs[type];
    if (copy_n > 0)
        name += astg_format("/%d", copy_n);
    return name;
}

void free_note(lsGeneric note) {
    util_release(note);
}

// Notes are strings, and each list must own its own, since astg_delete releases them along with
// the list.
lsGeneric copy_note(lsGeneric note) {
    return util_strsav((const char *)note);
}

// Walks the address of each link rather than the record, so the head of the chain needs no special
// case. A transition without a signal is on no chain.
void unlink_from_chain(astg_vertex_t *t) {
    astg_signal_t *sig = t->trans.sig;
    if (sig == nullptr)
        return;
    astg_vertex_t **link = &sig->first_trans;
    while (*link != nullptr && *link != t)
        link = &(*link)->trans.next_t;
    if (*link == t)
        *link = t->trans.next_t;
    t->trans.next_t = nullptr;
}

node_t *add_guard_input(network_t *guards, const char *name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_primary_input(guards, node);
    return node;
}

} // namespace

char *astg_strsav(const char *s) {
    return s != nullptr ? util_strsav(s) : nullptr;
}

// Formats twice: the first pass only measures, the second writes. The first pass uses up args,
// hence the copy taken before it.
std::string astg_format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative result, meaning a format error, gives an empty string. The size leaves out the
    // terminator, which the second pass writes over the string's own.
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), (size_t)n + 1, format, again);
    va_end(again);
    return out;
}

// ---- Graph ----

astg_t *astg_new(const char *name) {
    astg_t *stg = ALLOC(astg_t, 1);
    *stg = astg_t{};
    // Goes up with each vertex or edge added or deleted, but not when a signal is added.
    stg->change_count = 1;
    stg->name = astg_strsav(name);
    stg->guards = network_alloc();
    network_set_name(stg->guards, "guards");
    stg->notes = lsNewList();
    stg->file_name = util_strsav("<none>");
    // Made with new because the map needs its constructor run; the rest of the record comes from
    // ALLOC. The release in astg_delete has to match: delete for this, util_release for the
    // record.
    stg->index = new astg_index_t;
    astg_attach_network_hooks();
    // Runs last, so that a create daemon finds the guards, notes and index already in place. A
    // graph made by astg_dup passes here too, while it is still empty.
    astg_do_daemons(stg, nullptr, ASTG_DAEMON_CREATE);
    return stg;
}

void astg_delete(astg_t *stg) {
    if (stg == nullptr)
        return;
    // Runs first, while vertices, signals and guards can still be read.
    astg_do_daemons(stg, nullptr, ASTG_DAEMON_FREE);
    astg_generator_t gen;
    astg_vertex_t *v;
    // Deleting inside the walk works because the generator already holds the following vertex.
    // Each deletion also takes the edges at that vertex with it.
    astg_foreach_place(stg, gen, v) {
        astg_delete_vertex(v);
    }
    astg_foreach_vertex(stg, gen, v) {
        astg_delete_vertex(v);
    }
    // Signals go after the vertices, because deleting a transition still writes to its signal's
    // chain.
    for (astg_signal_t *s = stg->signals, *next; s != nullptr; s = next) {
        next = s->next;
        array_free(s->lock_adj);
        util_release(s->name);
        util_release(s);
    }
    astg_flow_release(stg);
    lsDestroy(stg->notes, free_note);
    network_free(stg->guards);
    astg_free_components(stg->sm_comps);
    astg_free_components(stg->mg_comps);
    util_release(stg->name);
    util_release(stg->file_name);
    util_release(stg->highlight_title);
    // Has to outlive the places, whose deletion looks them up in the index.
    delete stg->index;
    util_release(stg);
}

namespace {

astg_vertex_t *dup_place(astg_t *copy, astg_vertex_t *p) {
    astg_vertex_t *q = astg_new_place(copy, p->name, nullptr);
    q->x = p->x;
    q->y = p->y;
    q->place.token = p->place.token;
    return q;
}

// Finds the signal in the copy by name, so the signals must have been copied first. Transitions
// come in creation order and are pushed on the front of the chain, which leaves the copy's chain
// newest first as well.
astg_vertex_t *dup_trans(astg_t *copy, astg_vertex_t *t) {
    astg_vertex_t *u = nullptr;
    if (t->trans.sig != nullptr)
        u = astg_find_trans(copy, t->trans.sig->name, t->trans.trans_type, t->trans.copy_n, 1);
    if (u == nullptr) {
        // A transition made without a signal keeps only its name.
        u = astg_new_trans(copy, t->name, nullptr);
        u->trans.trans_type = t->trans.trans_type;
        u->trans.copy_n = t->trans.copy_n;
    }
    u->x = t->x;
    u->y = t->y;
    return u;
}

// Reads alg.v on both ends, so every vertex must have its copy before the first edge is made.
void dup_edge(astg_t *copy, astg_edge_t *e) {
    astg_edge_t *f = astg_add_edge(e->tail->alg.v, e->head->alg.v);
    f->guard_eqn = astg_strsav(e->guard_eqn);
    f->guard_n = e->guard_n;
    // The guard node by the name it was made under: the copy's places lose
    // their explicit marks, so the guard name would not always come out the
    // same again.
    if (e->guard != nullptr)
        f->guard = network_find_node(copy->guards, node_long_name(e->guard));
    // The points are duplicated because each edge frees its own array.
    if (e->points != nullptr)
        f->points = array_dup(e->points);
}

} // namespace

// Leaves marks in the source as it goes: s->copy on signals and alg.v on vertices point into the
// new graph, and the next copy overwrites them. The new graph points back through parent and orig
// without owning the source.
astg_t *astg_dup(astg_t *stg, const char *name) {
    if (stg == nullptr)
        return nullptr;
    astg_t *copy = astg_new(name != nullptr ? name : stg->name);
    copy->parent = stg;
    // The guard network is swapped before any signal is added. The inputs then already exist under
    // their names, so astg_find_or_add_sig adds no second node, and dup_edge can find the guard
    // nodes.
    network_free(copy->guards);
    copy->guards = network_dup(stg->guards);
    // Carrying the counters over lets names made later in the copy go on from where the source
    // stopped.
    copy->place_counter = stg->place_counter;
    copy->sig_counter = stg->sig_counter;
    lsDestroy(copy->notes, nullptr);
    copy->notes = lsCopy(stg->notes, copy_note);
    util_release(copy->file_name);
    copy->file_name = util_strsav("<none>");
    copy->has_marking = stg->has_marking;

    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
        s->copy = astg_find_or_add_sig(copy, s->name, s->sig_type, 1);
        if (s->copy != nullptr)
            s->copy->keep = s->keep;
    }
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_place(stg, gen, v) {
        v->alg.v = dup_place(copy, v);
        v->alg.v->orig = v;
    }
    astg_foreach_trans(stg, gen, v) {
        v->alg.v = dup_trans(copy, v);
        v->alg.v->orig = v;
    }
    // In creation order, so that every out and in list comes out as it was.
    std::vector<astg_edge_t *> edges;
    astg_edge_t *e;
    astg_foreach_edge(stg, gen, e) {
        edges.push_back(e);
    }
    // The walk goes vertex by vertex and newest edge first, while astg_add_edge pushes to the
    // front. Adding the edges by rising serial rebuilds the lists: edges 1 and 3 of a vertex, met
    // as 3 then 1, are added as 1 then 3 and again read 3, 1.
    std::sort(edges.begin(), edges.end(),
              [](astg_edge_t *a, astg_edge_t *b) { return a->serial < b->serial; });
    for (astg_edge_t *edge : edges)
        dup_edge(copy, edge);
    // Here the first argument is the new graph and the second the source.
    astg_do_daemons(copy, stg, ASTG_DAEMON_DUP);
    return copy;
}

char *astg_name(astg_t *stg) {
    return stg->name;
}

int astg_change_count(astg_t *stg) {
    return stg->change_count;
}

int astg_n_vertex(astg_t *stg) {
    return stg->n_vertex;
}

// Gives 0 when there is no state table as well as when the table is empty.
int astg_n_states(astg_t *stg) {
    return stg->flow_info.states != nullptr ? st_count(stg->flow_info.states) : 0;
}

// There are two slots, 0 and 1; another index reads as null here and is ignored by astg_set_slot.
void *astg_get_slot(astg_t *stg, int i) {
    return i == 0 || i == 1 ? stg->slots[i] : nullptr;
}

void astg_set_slot(astg_t *stg, int i, void *value) {
    if (i == 0 || i == 1)
        stg->slots[i] = value;
}

// ---- Vertices ----

astg_vertex_t *astg_new_vertex(astg_t *stg, astg_vertex_enum vtype, const char *name,
                               void *user_data) {
    astg_vertex_t *v = ALLOC(astg_vertex_t, 1);
    *v = astg_vertex_t{};
    v->name = astg_strsav(name);
    v->stg = stg;
    v->active = 1;
    v->user_data = user_data;
    v->vtype = vtype;
    v->place.index = -1;
    // Appending keeps the list in creation order, which the index and the search in
    // astg_find_trans count on.
    astg_list_append(stg->vertices, stg->last_vertex, v);
    stg->n_vertex++;
    stg->change_count++;
    if (vtype == ASTG_PLACE)
        index_add(stg, v);
    return v;
}

astg_vertex_t *astg_new_place(astg_t *stg, const char *name, void *user_data) {
    return astg_new_vertex(stg, ASTG_PLACE, name, user_data);
}

astg_vertex_t *astg_new_trans(astg_t *stg, const char *name, void *user_data) {
    astg_vertex_t *t = astg_new_vertex(stg, ASTG_TRANS, name, user_data);
    t->trans.io_name = make_io_name(name);
    return t;
}

// The order matters: the transition leaves its signal's chain and the edges go while the vertex is
// still whole, and the place leaves the index while it still has its name.
void astg_delete_vertex(astg_vertex_t *v) {
    astg_t *stg = v->stg;
    if (v->vtype == ASTG_TRANS) {
        unlink_from_chain(v);
        FREE(v->trans.io_name);
    }
    // astg_delete_edge moves in_edges on to the next edge, so the loop ends once the list is
    // empty.
    while (v->in_edges != nullptr)
        astg_delete_edge(v->in_edges);
    while (v->out_edges != nullptr)
        astg_delete_edge(v->out_edges);
    if (v->vtype == ASTG_PLACE)
        index_remove(stg, v);
    util_release(v->name);
    astg_list_remove(stg->vertices, stg->last_vertex, v);
    stg->n_vertex--;
    stg->change_count++;
    util_release(v);
}

// With a shared name the earliest place wins. A null name matches nothing, so with create set it
// gives a new unnamed place at each call.
astg_vertex_t *astg_find_place(astg_t *stg, const char *name, int create) {
    if (name != nullptr) {
        auto it = stg->index->places.find(name);
        if (it != stg->index->places.end())
            return it->second.front();
    }
    return create ? astg_new_place(stg, name, nullptr) : nullptr;
}

// Returns null for an unknown signal even with create set; only the transition is ever made here,
// not the signal.
astg_vertex_t *astg_find_trans(astg_t *stg, const char *sig_name, astg_trans_enum trans_type,
                               int copy_n, int create) {
    astg_signal_t *sig = astg_find_sig(stg, sig_name);
    if (sig == nullptr)
        return nullptr;
    // The chain is newest first: the last match is the first in vertex order.
    astg_vertex_t *found = nullptr;
    for (astg_vertex_t *t = sig->first_trans; t != nullptr; t = t->trans.next_t)
        if (t->trans.trans_type == trans_type && t->trans.copy_n == copy_n)
            found = t;
    if (found != nullptr || !create)
        return found;
    // A dummy type goes only with a dummy signal, and a dummy signal takes no other type. A
    // mismatch makes nothing and returns null.
    if ((trans_type == ASTG_DUMMY_X) != (sig->sig_type == ASTG_DUMMY_SIG))
        return nullptr;
    std::string name = trans_name(sig->name, trans_type, copy_n);
    astg_vertex_t *t = astg_new_trans(stg, name.c_str(), nullptr);
    t->trans.sig = sig;
    t->trans.trans_type = trans_type;
    t->trans.copy_n = copy_n;
    // Pushing on the front keeps the chain newest first, as the search above expects.
    t->trans.next_t = sig->first_trans;
    sig->first_trans = t;
    return t;
}

void astg_place_name_gen(astg_t *stg, astg_vertex_t *place) {
    if (place->name != nullptr)
        return;
    // The counter moves on even when a name is taken: with the counter at 3 and pin3 in use, the
    // place becomes pin4 and the counter ends at 5.
    for (;;) {
        std::string name = astg_format("pin%d", stg->place_counter++);
        if (astg_find_place(stg, name.c_str(), 0) == nullptr) {
            place->name = util_strsav(name.c_str());
            index_add(stg, place);
            return;
        }
    }
}

const char *astg_v_name(astg_vertex_t *v) {
    return v->name != nullptr ? v->name : "*unnamed*";
}

const char *astg_trans_name(astg_vertex_t *t) {
    return astg_v_name(t);
}

// An implicit place is shown by its neighbours, such as "<a+,b+>", even if it has a name of its
// own. The result can therefore change when edges are added or removed or the place is marked
// explicit.
std::string astg_place_name(astg_vertex_t *p) {
    if (astg_is_implicit(p))
        return std::string("<") + astg_v_name(p->in_edges->tail) + "," +
               astg_v_name(p->out_edges->head) + ">";
    return astg_v_name(p);
}

// True for a place not marked explicit with exactly one edge in and one out. Looking at the second
// link of each list settles that without counting.
int astg_is_implicit(astg_vertex_t *p) {
    return p->vtype == ASTG_PLACE && !p->place.is_explicit && p->in_edges != nullptr &&
           p->in_edges->next_in == nullptr && p->out_edges != nullptr &&
           p->out_edges->next_out == nullptr;
}

int astg_in_degree(astg_vertex_t *v) {
    int n = 0;
    for (astg_edge_t *e = v->in_edges; e != nullptr; e = e->next_in)
        n++;
    return n;
}

int astg_out_degree(astg_vertex_t *v) {
    int n = 0;
    for (astg_edge_t *e = v->out_edges; e != nullptr; e = e->next_out)
        n++;
    return n;
}

int astg_degree(astg_vertex_t *v) {
    return astg_in_degree(v) + astg_out_degree(v);
}

void astg_set_xy(astg_vertex_t *v, float x, float y) {
    v->x = x;
    v->y = y;
}

void astg_get_xy(astg_vertex_t *v, float *x, float *y) {
    *x = v->x;
    *y = v->y;
}

// Selection is kept in the fired flag, so code that sets or clears fired changes the selection
// too.
void astg_set_sel(astg_vertex_t *v, int on) {
    v->fired = on != 0;
}

int astg_get_sel(astg_vertex_t *v) {
    return v->fired;
}

void astg_set_user_flag(astg_vertex_t *v, int on) {
    v->user = on != 0;
}

int astg_get_user_flag(astg_vertex_t *v) {
    return v->user;
}

void astg_set_hilite(astg_vertex_t *v, int on) {
    v->highlight = on != 0;
}

int astg_get_hilite(astg_vertex_t *v) {
    return v->highlight;
}

astg_vertex_enum astg_vtype(astg_vertex_t *v) {
    return v->vtype;
}

int astg_v_index(astg_vertex_t *v) {
    return v->place.index;
}

astg_trans_t *astg_trx(astg_vertex_t *t) {
    return &t->trans;
}

astg_place_t *astg_plx(astg_vertex_t *p) {
    return &p->place;
}

astg_trans_enum astg_trans_type(astg_vertex_t *t) {
    return t->trans.trans_type;
}

astg_signal_t *astg_trans_sig(astg_vertex_t *t) {
    return t->trans.sig;
}

// Looks two edges ahead. Edges join unlike kinds, so w can only match if it is of the same kind as
// v: transition to transition through one place, for example.
int astg_is_grandparent(astg_vertex_t *v, astg_vertex_t *w) {
    for (astg_edge_t *e = v->out_edges; e != nullptr; e = e->next_out)
        for (astg_edge_t *f = e->head->out_edges; f != nullptr; f = f->next_out)
            if (f->head == w)
                return 1;
    return 0;
}

// One-way: asks whether t leads to u, not the reverse. Null on either side counts as unrelated.
int astg_is_rel(astg_vertex_t *t, astg_vertex_t *u) {
    if (t == nullptr || u == nullptr)
        return 0;
    return astg_is_grandparent(t, u);
}

// ---- Edges ----

astg_edge_t *astg_add_edge(astg_vertex_t *tail, astg_vertex_t *head) {
    // Every edge runs between a place and a transition of one graph; the walks and names that step
    // across a place build on this.
    if (tail->vtype == head->vtype || tail->stg != head->stg)
        util_fail(kSource, "");
    astg_t *stg = tail->stg;
    astg_edge_t *e = ALLOC(astg_edge_t, 1);
    *e = astg_edge_t{};
    e->tail = tail;
    e->head = head;
    // The new edge becomes the head of both lists, so each is newest first and a null prev pointer
    // marks the head.
    e->next_out = tail->out_edges;
    if (tail->out_edges != nullptr)
        tail->out_edges->prev_out = e;
    tail->out_edges = e;
    e->next_in = head->in_edges;
    if (head->in_edges != nullptr)
        head->in_edges->prev_in = e;
    head->in_edges = e;
    // Records creation order across the whole graph, which the per-vertex lists alone cannot give;
    // astg_dup sorts by it.
    e->serial = stg->edge_counter++;
    stg->n_edge++;
    stg->change_count++;
    return e;
}

astg_edge_t *astg_find_edge(astg_vertex_t *tail, astg_vertex_t *head, int create) {
    for (astg_edge_t *e = tail->out_edges; e != nullptr; e = e->next_out)
        if (e->head == head)
            return e;
    return create ? astg_add_edge(tail, head) : nullptr;
}

void astg_delete_edge(astg_edge_t *e) {
    astg_t *stg = e->tail->stg;
    // No previous edge means e heads the list, so the vertex's own pointer has to move instead.
    // The in list below works the same way.
    if (e->prev_out != nullptr)
        e->prev_out->next_out = e->next_out;
    else
        e->tail->out_edges = e->next_out;
    if (e->next_out != nullptr)
        e->next_out->prev_out = e->prev_out;
    if (e->prev_in != nullptr)
        e->prev_in->next_in = e->next_in;
    else
        e->head->in_edges = e->next_in;
    if (e->next_in != nullptr)
        e->next_in->prev_in = e->prev_in;
    // Only the text and points belong to the edge. The guard node belongs to stg->guards and stays
    // there.
    util_release(e->guard_eqn);
    array_free(e->points);
    stg->n_edge--;
    stg->change_count++;
    util_release(e);
}

astg_vertex_t *astg_tail(astg_edge_t *e) {
    return e->tail;
}

astg_vertex_t *astg_head(astg_edge_t *e) {
    return e->head;
}

std::string astg_edge_name(astg_edge_t *e) {
    return std::string("(") + astg_v_name(e->tail) + "," + astg_v_name(e->head) + ")";
}

// Bit 0 holds the highlight; the other bits are left as they are.
void astg_set_edge_hilite(astg_edge_t *e, int on) {
    if (on)
        e->edge_flags |= 1;
    else
        e->edge_flags &= ~1;
}

// Orders t1 before t2 through a new place between them. With check set, nothing is added if one
// place already leads from t1 to t2.
void astg_add_constraint(astg_vertex_t *t1, astg_vertex_t *t2, int check) {
    if (check && astg_is_rel(t1, t2))
        return;
    astg_t *stg = t1->stg;
    if (astg_debug_flag > 1)
        std::printf("    adding constraint %s -> %s\n", astg_v_name(t1), astg_v_name(t2));
    // Draws on the same counter as the generated pin names, so the numbers of both kinds run on
    // together.
    std::string name = astg_format("p_%d", stg->place_counter++);
    astg_vertex_t *p = astg_new_place(stg, name.c_str(), nullptr);
    astg_add_edge(t1, p);
    astg_add_edge(p, t2);
    // The new place was not there when a marking was recorded, so the graph no longer counts as
    // marked.
    stg->has_marking = 0;
}

// Hands out one point per call and returns 0 at the end. Stored points win; otherwise an edge into
// a place with one edge in and one out gives the positions of the two transitions around it, and
// other edges give none.
int astg_edge_points(astg_edge_t *e, astg_generator_t *gen, float *x, float *y) {
    if (gen->first) {
        gen->first = 0;
        gen->pos = 0;
    }
    if (e->points != nullptr) {
        // Points lie flat as x, y pairs: four values give positions 0 and 2, and at 4 the test
        // stops the walk. An odd value at the end is ignored.
        if (gen->pos + 1 >= array_n(e->points))
            return 0;
        *x = array_fetch(float, e->points, gen->pos);
        *y = array_fetch(float, e->points, gen->pos + 1);
        gen->pos += 2;
        return 1;
    }
    astg_vertex_t *place = e->head;
    if (place->vtype != ASTG_PLACE || astg_in_degree(place) != 1 || astg_out_degree(place) != 1)
        return 0;
    // Position 0 is the transition before the place, 1 the one after it, and from 2 on the walk is
    // over.
    astg_vertex_t *from = gen->pos == 0   ? e->tail
                          : gen->pos == 1 ? place->out_edges->head
                                          : nullptr;
    if (from == nullptr)
        return 0;
    *x = from->x;
    *y = from->y;
    gen->pos++;
    return 1;
}

// ---- Signals ----

astg_signal_t *astg_alloc_sig(astg_t *stg, const char *name) {
    astg_signal_t *s = ALLOC(astg_signal_t, 1);
    *s = astg_signal_t{};
    s->name = util_strsav(name);
    astg_list_append(stg->signals, stg->last_signal, s);
    return s;
}

astg_signal_t *astg_find_sig(astg_t *stg, const char *name) {
    if (name == nullptr)
        return nullptr;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        if (std::strcmp(s->name, name) == 0)
            return s;
    return nullptr;
}

astg_signal_t *astg_find_or_add_sig(astg_t *stg, const char *name, astg_signal_enum kind,
                                    int create) {
    astg_signal_t *s = astg_find_sig(stg, name);
    // Kind 0 accepts whatever kind the signal has. A clash of kinds returns null even with create
    // set, so a name never stands for two signals.
    if (s != nullptr)
        return kind == 0 || kind == s->sig_type ? s : nullptr;
    if (!create || name == nullptr)
        return nullptr;
    s = astg_alloc_sig(stg, name);
    // The kind has to be set before astg_is_noninput reads it for the count.
    s->sig_type = kind;
    s->lock_adj = array_alloc(sizeof(astg_signal_t *), 0);
    stg->n_sig++;
    if (astg_is_noninput(s))
        stg->n_noninput++;
    // Each signal needs an input in the guard network so that guards can refer to it. In a graph
    // being copied the node is already there.
    if (network_find_node(stg->guards, name) == nullptr)
        add_guard_input(stg->guards, name);
    return s;
}

astg_signal_t *astg_new_internal_sig(astg_t *stg, astg_signal_enum kind) {
    for (;;) {
        std::string name = astg_format("is%d", stg->sig_counter++);
        if (astg_find_sig(stg, name.c_str()) == nullptr)
            return astg_find_or_add_sig(stg, name.c_str(), kind, 1);
    }
}

astg_signal_enum astg_sig_type(astg_signal_t *s) {
    return s->sig_type;
}

int astg_is_input(astg_signal_t *s) {
    return s->sig_type == ASTG_INPUT_SIG;
}

int astg_is_noninput(astg_signal_t *s) {
    return s->sig_type == ASTG_OUTPUT_SIG || s->sig_type == ASTG_INTERNAL_SIG;
}

int astg_is_dummy(astg_signal_t *s) {
    return s->sig_type == ASTG_DUMMY_SIG;
}

const char *astg_sig_name(astg_signal_t *s) {
    return s->name;
}

astg_scode astg_state_bit(astg_signal_t *s) {
    return s->state_bit;
}

// state_bit is a mask, not a position: with mask 4, code 6 gives 1 and code 3 gives 0.
int astg_sig_level(astg_signal_t *s, astg_scode code) {
    return (code & s->state_bit) != 0;
}

void astg_set_level(astg_signal_t *s, astg_scode *code, int on) {
    if (on)
        *code |= s->state_bit;
    else
        *code &= ~s->state_bit;
}

// ---- Generators ----

namespace {

// One step of a walk along a list linked through next_of, begun at
// first() on the first call, over the members that keep accepts. The walk
// holds the member after the one it hands out, so that deleting the current
// one is safe; the list's owner is read only when the walk begins.
template <class T, class First, class Next, class Keep>
int list_step(astg_generator_t *gen, First first, Next next_of, Keep keep, T **out) {
    if (gen->first) {
        gen->first = 0;
        gen->next = first();
    }
    T *item = (T *)gen->next;
    while (item != nullptr && !keep(item))
        item = next_of(item);
    if (item == nullptr) {
        // Leaves the walk ended, so a further call returns 0 again until first is set.
        gen->next = nullptr;
        return 0;
    }
    gen->next = next_of(item);
    *out = item;
    return 1;
}

bool every(const void *) {
    return true;
}

// The edge generator's place: the out edges of v or of the next vertex
// after it that has any.
void edges_from(astg_generator_t *gen, astg_vertex_t *v) {
    // Vertices without out edges are passed over here, so a null next means that the whole walk is
    // over. next2 keeps the vertex to go on from. Each edge is in one out list only and so is met
    // once.
    while (v != nullptr && v->out_edges == nullptr)
        v = v->next;
    gen->next = v != nullptr ? v->out_edges : nullptr;
    gen->next2 = v != nullptr ? v->next : nullptr;
}

} // namespace

// skip_kind is the kind to leave out; a value that matches no kind lets every vertex through.
int astg_vertex_gen(astg_t *stg, astg_generator_t *gen, int skip_kind, astg_vertex_t **v) {
    return list_step(
        gen, [&] { return stg->vertices; }, [](astg_vertex_t *w) { return w->next; },
        [&](astg_vertex_t *w) { return (int)w->vtype != skip_kind; }, v);
}

// Type 0 takes all the signal's transitions. They come newest first, as the chain holds them.
int astg_sig_trans_gen(astg_signal_t *sig, astg_generator_t *gen, int type, astg_vertex_t **t) {
    return list_step(
        gen, [&] { return sig->first_trans; }, [](astg_vertex_t *u) { return u->trans.next_t; },
        [&](astg_vertex_t *u) { return type == 0 || (int)u->trans.trans_type == type; }, t);
}

// Follows the alg.e edges from path_start until it comes back there or meets a vertex without one.
// The edges must do one or the other: a loop that misses path_start would never end.
int astg_path_gen(astg_t *stg, astg_generator_t *gen, astg_vertex_t **v) {
    if (gen->first) {
        gen->first = 0;
        gen->next = stg->path_start;
    }
    astg_vertex_t *w = (astg_vertex_t *)gen->next;
    if (w == nullptr)
        return 0;
    astg_vertex_t *after = w->alg.e != nullptr ? w->alg.e->head : nullptr;
    gen->next = after == stg->path_start ? nullptr : after;
    *v = w;
    return 1;
}

int astg_edge_gen(astg_t *stg, astg_generator_t *gen, astg_edge_t **e) {
    if (gen->first) {
        gen->first = 0;
        edges_from(gen, stg->vertices);
    }
    astg_edge_t *f = (astg_edge_t *)gen->next;
    if (f == nullptr)
        return 0;
    // The next edge is fetched before this one is handed out, so the caller may delete the current
    // edge. After a vertex's last out edge the walk moves on to the next vertex that has any.
    if (f->next_out != nullptr)
        gen->next = f->next_out;
    else
        edges_from(gen, (astg_vertex_t *)gen->next2);
    *e = f;
    return 1;
}

int astg_out_edge_gen(astg_vertex_t *v, astg_generator_t *gen, astg_edge_t **e) {
    return list_step(
        gen, [&] { return v->out_edges; }, [](astg_edge_t *f) { return f->next_out; }, every, e);
}

int astg_in_edge_gen(astg_vertex_t *v, astg_generator_t *gen, astg_edge_t **e) {
    return list_step(
        gen, [&] { return v->in_edges; }, [](astg_edge_t *f) { return f->next_in; }, every, e);
}

// Walks edges, not distinct vertices, so a vertex joined to v by two edges comes up twice.
int astg_out_vertex_gen(astg_vertex_t *v, astg_generator_t *gen, astg_vertex_t **w) {
    astg_edge_t *e;
    if (!astg_out_edge_gen(v, gen, &e))
        return 0;
    *w = e->head;
    return 1;
}

int astg_in_vertex_gen(astg_vertex_t *v, astg_generator_t *gen, astg_vertex_t **w) {
    astg_edge_t *e;
    if (!astg_in_edge_gen(v, gen, &e))
        return 0;
    *w = e->tail;
    return 1;
}

int astg_sig_gen(astg_t *stg, astg_generator_t *gen, astg_signal_t **s) {
    return list_step(
        gen, [&] { return stg->signals; }, [](astg_signal_t *t) { return t->next; }, every, s);
}

// The table generator is started on the first call and released when the states run out. A caller
// that leaves the walk early must call astg_state_gen_release itself.
int astg_state_gen(astg_t *stg, astg_generator_t *gen, astg_state_t **state) {
    if (gen->first) {
        gen->first = 0;
        gen->table_gen =
            stg->flow_info.states != nullptr ? st_gen_start(stg->flow_info.states) : nullptr;
    }
    if (gen->table_gen == nullptr)
        return 0;
    long key;
    if (st_gen_next(gen->table_gen, &key, state))
        return 1;
    astg_state_gen_release(gen);
    return 0;
}

void astg_state_gen_release(astg_generator_t *gen) {
    if (gen->table_gen != nullptr)
        st_gen_release(gen->table_gen);
    // Cleared so that a second release, or another step after the end, does nothing.
    gen->table_gen = nullptr;
}

int astg_marking_gen(astg_state_t *state, astg_generator_t *gen, astg_marking_t **m) {
    if (gen->first) {
        gen->first = 0;
        gen->pos = 0;
    }
    if (gen->pos >= array_n(state->markings))
        return 0;
    *m = array_fetch(astg_marking_t *, state->markings, gen->pos++);
    return 1;
}

// ---- Guards ----

std::string astg_guard_name(astg_edge_t *e) {
    const char *io_name = e->head->vtype == ASTG_TRANS && e->head->trans.io_name != nullptr
                              ? e->head->trans.io_name
                              : "";
    return "guard_" + astg_place_name(e->tail) + "_" + io_name;
}

// Parses the text as a one-line equation in a network of its own, checks its inputs against the
// graph's signals, and only then merges it into stg->guards. Returns 1 on success or when a null
// text clears the guard.
int astg_set_guard(astg_edge_t *e, const char *text, astg_io_t *reader) {
    astg_t *stg = e->tail->stg;
    // The old text goes before the new one is copied, so text must not point at the edge's own
    // guard_eqn.
    FREE(e->guard_eqn);
    e->guard = nullptr;
    if (text == nullptr)
        return 1;
    e->guard_eqn = util_strsav(text);
    e->guard_n = stg->guard_counter++;
    std::string name = astg_guard_name(e);
    std::string eqn = name + " = " + text + ";";
    // Blanks quotes in the equation only, starting past the name. On the edge above, a quoted a
    // becomes "guard_p1_a_plus =  a ;".
    std::replace(eqn.begin() + (long)name.size(), eqn.end(), '"', ' ');
    if (astg_debug_flag > 1)
        std::printf("guard = \"%s\"\n", eqn.c_str());
    // On a parse failure the edge keeps its new text and number but has no guard node.
    network_t *parsed = read_eqn_string(eqn.c_str());
    if (parsed == nullptr)
        return 0;
    int ok = 1;
    // Goes on after an unknown signal, so one call reports them all. Without a reader the check
    // fails silently.
    for (ls_item *item = parsed->pi->first; item != nullptr; item = item->next) {
        const char *input = node_long_name((node_t *)item->data);
        if (astg_find_sig(stg, input) != nullptr)
            continue;
        if (reader != nullptr) {
            io_error(reader, "invalid signals used in guard");
            std::printf("     Signal \"%s\"\n", input);
        }
        ok = 0;
    }
    if (ok) {
        error_init();
        network_append(stg->guards, parsed);
        // Looked up in stg->guards, not taken from parsed, which is freed below.
        e->guard = network_find_node(stg->guards, name.c_str());
        if (e->guard == nullptr)
            util_assert_failed("se->guard != NULL", __LINE__, kSource);
    }
    network_free(parsed);
    return ok;
}

// Searches by the name the edge would get now, whereas e->guard keeps the node found when the
// guard was set.
node_t *astg_guard_node(astg_t *stg, astg_edge_t *e) {
    return network_find_node(stg->guards, astg_guard_name(e).c_str());
}

// ---- Daemons ----

void astg_register_daemon(astg_daemon_enum kind, astg_daemon fn) {
    daemon_rec *d = ALLOC(daemon_rec, 1);
    d->next = daemons;
    d->kind = kind;
    d->fn = fn;
    daemons = d;
}

void astg_do_daemons(astg_t *stg, astg_t *other, astg_daemon_enum kind) {
    if (astg_debug_flag > 0)
        std::printf("do daemons %lX %lX %d\n", (unsigned long)(uintptr_t)stg,
                    (unsigned long)(uintptr_t)other, (int)kind);
    // The link is read after the daemon returns, so a daemon must not discard the list while it
    // runs.
    for (daemon_rec *d = daemons; d != nullptr; d = d->next)
        if (d->kind == kind)
            d->fn(stg, other);
}

void astg_discard_daemons() {
    while (daemons != nullptr) {
        daemon_rec *next = daemons->next;
        util_release(daemons);
        daemons = next;
    }
}

// ---- Network hooks ----

astg_t *astg_network_dup(astg_t *astg) {
    return astg_dup(astg, nullptr);
}

void astg_network_free(astg_t *astg) {
    astg_delete(astg);
}

astg_t *network_astg(network_t *network) {
    return network != nullptr ? network->astg : nullptr;
}

// Called for each new graph; it sets the same two functions again, so repeating it changes
// nothing.
void astg_attach_network_hooks() {
    network_set_astg_hooks(astg_network_dup, astg_network_free);
}
