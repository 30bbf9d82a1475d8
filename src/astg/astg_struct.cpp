// Structural tests, the searches over the active subgraph (components,
// strong components, simple cycles) and the highlight set. The searches keep
// their paths on explicit stacks, visiting in the order of the depth-first
// recursion they stand for.
#include "astg/astg_int.h"

#include "foundation/util.h"
#include "shell/cmd/graphics.h"

#include <unordered_set>
#include <vector>

namespace {

constexpr const char *kSource = "as_core2";

array_t *new_component() {
    return array_alloc(sizeof(astg_vertex_t *), 0);
}

// Hands the component to fn and then frees it, so a callback that wants to keep it must copy it.
// With fn NULL the callers merely count components.
void deliver(array_t *component, int index, astg_comp_fn fn, void *data) {
    if (fn != nullptr)
        fn(component, index, data);
    array_free(component);
}

// Grows one component from v through vertices with `start`, in pre-order:
// the vertex, then (with in_edges) its predecessors, then (with out_edges)
// its successors.
void grow(astg_vertex_t *v, long index, array_t *component, bool in_edges, bool out_edges) {
    struct frame {
        astg_vertex_t *v;
        astg_edge_t *next;
        bool outs; // walking the out edges
    };
    std::vector<frame> stack;
    // Clearing start on entry, not on leaving, ensures that a vertex reached over several edges is
    // added only once. alg.n is left holding the component index.
    auto enter = [&](astg_vertex_t *w) {
        w->start = 0;
        w->alg.n = index;
        array_insert_last(astg_vertex_t *, component, w);
        if (in_edges)
            stack.push_back({w, w->in_edges, false});
        else
            stack.push_back({w, w->out_edges, true});
    };
    enter(v);
    while (!stack.empty()) {
        frame &f = stack.back();
        astg_edge_t *e = f.next;
        if (e == nullptr) {
            // The in edges are used up. The same frame goes on with the out edges, and is popped
            // only when those are done too or were not asked for.
            if (!f.outs && out_edges) {
                f.outs = true;
                f.next = f.v->out_edges;
                continue;
            }
            stack.pop_back();
            continue;
        }
        // The frame is advanced before enter, whose push may move the stack and invalidate f.
        f.next = f.outs ? e->next_out : e->next_in;
        astg_vertex_t *w = f.outs ? e->head : e->tail;
        if (w->start)
            enter(w);
    }
}

} // namespace

// True when each place has at most one input and one output; places with none on a side are
// accepted.
int astg_is_marked_graph(astg_t *stg) {
    astg_generator_t gen;
    astg_vertex_t *p;
    astg_foreach_place(stg, gen, p) {
        if (astg_in_degree(p) > 1 || astg_out_degree(p) > 1)
            return 0;
    }
    return 1;
}

int astg_is_state_machine(astg_t *stg) {
    astg_generator_t gen;
    astg_vertex_t *t;
    astg_foreach_trans(stg, gen, t) {
        if (astg_in_degree(t) > 1 || astg_out_degree(t) > 1)
            return 0;
    }
    return 1;
}

// A place with several outputs must be the sole input of each of them. The loop does not stop at
// the first violation, so every offending place and transition ends up highlighted. Earlier
// highlights are lost even when the result is 1.
int astg_is_free_choice(astg_t *stg) {
    astg_set_highlight(stg, "not free choice", 0);
    int result = 1;
    astg_generator_t gen, out;
    astg_vertex_t *p, *t;
    astg_foreach_place(stg, gen, p) {
        if (astg_out_degree(p) <= 1)
            continue;
        astg_foreach_output(p, out, t) if (astg_in_degree(t) != 1) {
            result = 0;
            p->highlight = 1;
            t->highlight = 1;
        }
    }
    return result;
}

int astg_is_place_simple(astg_t *stg) {
    astg_generator_t gen, places, outs;
    astg_vertex_t *t, *p, *u;
    astg_foreach_trans(stg, gen, t) {
        // A new set for each t, since two different transitions may lead to the same u.
        std::unordered_set<astg_vertex_t *> reached;
        astg_foreach_output(t, places, p) {
            astg_foreach_output(p, outs, u) {
                // A second arrival at u means two places lie between t and u, as with t to p1 to u
                // and t to p2 to u.
                if (!reached.insert(u).second)
                    return 0;
            }
        }
    }
    return 1;
}

int astg_is_pure(astg_t *stg) {
    int pure = 1;
    astg_generator_t gen, outs;
    astg_vertex_t *p, *t;
    astg_foreach_place(stg, gen, p) {
        astg_foreach_output(p, outs, t) {
            // An edge back from t to p makes p both input and output of t. All such pairs are
            // reported before 0 is returned.
            if (astg_find_edge(t, p, 0) == nullptr)
                continue;
            std::printf("warning: place %s, trans %s not pure.\n", astg_place_name(p).c_str(),
                        astg_trans_name(t));
            pure = 0;
        }
    }
    return pure;
}

// Splits the vertices into components, ignoring edge direction, and returns their number; fn gets
// them with indexes from 0. With keep_marks the caller must have set start on the vertices to
// include, and active is not looked at. The start marks are used up by the search.
int astg_connected_comp(astg_t *stg, astg_comp_fn fn, void *data, int keep_marks) {
    astg_generator_t gen;
    astg_vertex_t *v;
    if (!keep_marks) {
        astg_foreach_vertex(stg, gen, v) {
            v->start = 1;
            v->active = 1;
        }
    }
    int n = 0;
    astg_foreach_vertex(stg, gen, v) {
        if (!v->start)
            continue;
        array_t *component = new_component();
        grow(v, n, component, true, true);
        deliver(component, n++, fn, data);
    }
    return n;
}

// Returns the number of strong components. Unlike astg_connected_comp, keep_marks here selects by
// active and rebuilds start from it, so callers set active beforehand. With no active vertex the
// result is 0.
int astg_strong_comp(astg_t *stg, astg_comp_fn fn, void *data, int keep_marks) {
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_vertex(stg, gen, v) {
        v->alg.n = 0;
        if (keep_marks) {
            v->start = v->active;
        } else {
            v->start = 1;
            v->active = 1;
        }
    }
    // Pass 1: finishing numbers by a depth-first search along out edges.
    long vertex_n = 0;
    struct frame {
        astg_vertex_t *v;
        astg_edge_t *next;
    };
    std::vector<frame> stack;
    astg_foreach_vertex(stg, gen, v) {
        if (!v->start)
            continue;
        v->start = 0;
        stack.push_back({v, v->out_edges});
        while (!stack.empty()) {
            frame &f = stack.back();
            astg_edge_t *e = f.next;
            if (e == nullptr) {
                // A vertex gets its number when all its out edges are done. For edges a to b, b to
                // a and b to c, searched from a, c gets 0, b gets 1 and a gets 2.
                f.v->alg.n = vertex_n++;
                if (vertex_n > stg->n_vertex)
                    util_assert_failed("vertex_n <= g->n_vertex", __LINE__, kSource);
                stack.pop_back();
                continue;
            }
            f.next = e->next_out;
            if (e->head->start) {
                e->head->start = 0;
                stack.push_back({e->head, e->head->out_edges});
            }
        }
    }
    std::vector<astg_vertex_t *> by_finish((size_t)vertex_n, nullptr);
    astg_foreach_vertex(stg, gen, v) if (v->active) {
        // The table must be complete before pass 2 begins, because grow overwrites alg.n with the
        // component index.
        by_finish[(size_t)v->alg.n] = v;
        v->start = 1;
    }
    // Pass 2: components along in edges, latest finisher first.
    int n = 0;
    for (long i = vertex_n - 1; i >= 0; i--) {
        v = by_finish[(size_t)i];
        if (v == nullptr || !v->start)
            continue;
        array_t *component = new_component();
        // Following in edges from the latest finisher stays within its component. In the example
        // above, a collects b; then c finds its predecessor b already taken and forms the second
        // component alone.
        grow(v, n, component, true, false);
        deliver(component, n++, fn, data);
    }
    return n;
}

namespace {

// Presents the cycle that closes at start to the callback. on_cycle is set on its vertices only
// while the callback runs, and the callback's result is passed back to be added up.
int report_cycle(astg_t *stg, astg_vertex_t *start) {
    stg->path_start = start;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        v->on_cycle = 1;
    }
    int result = stg->cycle_fn(stg, stg->cycle_data);
    astg_foreach_path_vertex(stg, gen, v) {
        v->on_cycle = 0;
    }
    return result;
}

// Every simple path from v; a step back onto the path closes a cycle when
// the vertex reached is still a start candidate.
int visit(astg_t *stg, astg_vertex_t *root) {
    if (!root->active || root->seen)
        return 0;
    struct frame {
        astg_vertex_t *v;
        astg_edge_t *next;
        // Sum of the callback results found from this vertex on; it is added to the parent frame
        // when the frame is popped.
        int sum;
    };
    std::vector<frame> stack;
    root->seen = 1;
    stack.push_back({root, root->out_edges, 0});
    int total = 0;
    while (!stack.empty()) {
        frame &f = stack.back();
        astg_edge_t *e = f.next;
        if (e == nullptr) {
            // seen means "on the current path", so it is cleared on the way back and other paths
            // may pass through the vertex again. The number of paths walked can thus grow
            // exponentially with the graph.
            f.v->seen = 0;
            // Keeps a cycle from being reported twice. With a to b, a to c, b to c and c to b, the
            // path a b c reports the cycle at b; the later path a c b returns to c, whose start is
            // already 0.
            f.v->start = 0;
            int sum = f.sum;
            stack.pop_back();
            if (stack.empty())
                total = sum;
            else
                stack.back().sum += sum;
            continue;
        }
        f.next = e->next_out;
        // Records the edge by which the path leaves this vertex. It has to be set before
        // report_cycle, which walks the path from the closing vertex.
        f.v->alg.e = e;
        astg_vertex_t *w = e->head;
        if (w->seen) {
            if (w->start)
                f.sum += report_cycle(stg, w);
        } else if (w->active) {
            // Only active counts here, not start: a vertex that may no longer close a cycle can
            // still lie on one that closes elsewhere.
            w->seen = 1;
            stack.push_back({w, w->out_edges, 0});
        }
    }
    return total;
}

} // namespace

// Calls fn for each simple cycle found and returns the sum of its results, which is the number of
// cycles if fn returns 1 each time. A non-NULL from restricts this to cycles through that vertex.
// With keep_marks the search stays within the active vertices, and an inactive from gives 0.
int astg_enum_cycles(astg_t *stg, astg_vertex_t *from, astg_cycle_fn fn, void *data,
                     int keep_marks) {
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_vertex(stg, gen, v) {
        v->seen = 0;
        v->on_cycle = 0;
        v->alg.e = nullptr;
        if (!keep_marks)
            v->active = 1;
        // With a given from, no other vertex may close a cycle, so all start marks are cleared
        // here and from gets its own below.
        v->start = from == nullptr && v->active;
    }
    // The callback and the marks live in the graph, so a callback must not start another
    // enumeration on the same graph.
    stg->cycle_fn = fn;
    stg->cycle_data = data;
    if (from != nullptr) {
        from->start = 1;
        return visit(stg, from);
    }
    int sum = 0;
    astg_foreach_vertex(stg, gen, v) {
        // Vertices left by an earlier visit have start 0 and are not used as roots again.
        if (v->start)
            sum += visit(stg, v);
    }
    return sum;
}

// Returns 1 at the first cycle, looking at the whole graph whatever active says. Each vertex is
// entered once: start 0 means it was finished without finding a cycle, so another path into it
// cannot find one either.
int astg_has_cycle(astg_t *stg) {
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_vertex(stg, gen, v) {
        v->seen = 0;
        v->start = 1;
    }
    struct frame {
        astg_vertex_t *v;
        astg_edge_t *next;
    };
    std::vector<frame> stack;
    astg_foreach_vertex(stg, gen, v) {
        if (!v->start)
            continue;
        v->seen = 1;
        stack.push_back({v, v->out_edges});
        while (!stack.empty()) {
            frame &f = stack.back();
            astg_edge_t *e = f.next;
            if (e == nullptr) {
                f.v->seen = 0;
                f.v->start = 0;
                stack.pop_back();
                continue;
            }
            f.next = e->next_out;
            astg_vertex_t *w = e->head;
            if (w->seen) {
                // The search ends early, so the seen marks of the path still on the stack are
                // cleared here.
                for (frame &g : stack)
                    g.v->seen = 0;
                return 1;
            }
            if (w->start) {
                w->seen = 1;
                stack.push_back({w, w->out_edges});
            }
        }
    }
    return 0;
}

// The result lies in the start marks, and they are inverted: 0 on v and everything reachable from
// it, 1 on the rest. The return value is 0 in every case.
int astg_mark_reachable(astg_t *stg, astg_vertex_t *v) {
    astg_generator_t gen;
    astg_vertex_t *w;
    astg_foreach_vertex(stg, gen, w) {
        w->start = 1;
    }
    std::vector<astg_vertex_t *> stack{v};
    v->start = 0;
    while (!stack.empty()) {
        astg_vertex_t *u = stack.back();
        stack.pop_back();
        for (astg_edge_t *e = u->out_edges; e != nullptr; e = e->next_out)
            if (e->head->start) {
                // Cleared when pushed rather than when popped, so no vertex is put on the stack
                // twice.
                e->head->start = 0;
                stack.push_back(e->head);
            }
    }
    return 0;
}

// Sets the title and gives every vertex and edge the same state; callers mostly pass 0 and then
// mark single vertices. The old title is released first, so title must not point to it.
void astg_set_highlight(astg_t *stg, const char *title, int on) {
    util_release(stg->highlight_title);
    stg->highlight_title = astg_strsav(title);
    astg_generator_t gen, edges;
    astg_vertex_t *v;
    astg_edge_t *e;
    astg_foreach_vertex(stg, gen, v) {
        v->highlight = on != 0;
        // Each edge is an out edge of exactly one vertex, so this loop reaches all edges.
        astg_foreach_out_edge(v, edges, e) {
            astg_set_edge_hilite(e, on);
        }
    }
}

// Prints the highlighted transitions on one line and the places on another, and sends the same
// vertices to the graphics stream when graphics are enabled.
void astg_highlight(astg_t *stg) {
    if (stg->highlight_title == nullptr)
        return;
    bool any_trans = false, any_place = false;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
        if (v->highlight)
            (v->vtype == ASTG_TRANS ? any_trans : any_place) = true;
    // Checked before the graphics stream is opened, so an empty set neither prints a title nor
    // sends a clear command.
    if (!any_trans && !any_place)
        return;
    FILE *graphics = nullptr;
    if (com_graphics_enabled()) {
        graphics = com_graphics_open("astg", stg->name != nullptr ? stg->name : "", "highlight");
        std::fprintf(graphics, ".clear\t%s\n.nodes", stg->highlight_title);
    }
    std::printf("%s:\n", stg->highlight_title);
    astg_generator_t gen;
    astg_vertex_t *v;
    if (any_trans) {
        astg_foreach_trans(stg, gen, v) {
            if (!v->highlight)
                continue;
            std::printf("%s ", astg_trans_name(v));
            if (graphics != nullptr)
                std::fprintf(graphics, "\t%s", astg_trans_name(v));
        }
        std::printf("\n");
    }
    if (any_place) {
        astg_foreach_place(stg, gen, v) {
            if (!v->highlight)
                continue;
            std::printf("%s ", astg_place_name(v).c_str());
            if (graphics != nullptr)
                std::fprintf(graphics, "\t%s", astg_v_name(v));
        }
        std::printf("\n");
    }
    if (graphics != nullptr) {
        std::fprintf(graphics, "\n");
        com_graphics_close(graphics);
    }
}

void astg_print(astg_t *stg, FILE *stream) {
    std::fprintf(stream, "Graph '%s':\n", stg->name != nullptr ? stg->name : "");
    astg_generator_t gen, outs;
    astg_vertex_t *v, *w;
    astg_foreach_vertex(stg, gen, v) {
        std::fprintf(stream, "  %s", astg_v_name(v));
        astg_foreach_output(v, outs, w) {
            std::fprintf(stream, " %s", astg_v_name(w));
        }
        std::fprintf(stream, "\n");
    }
}

// Walks the path with the iterator that report_cycle uses, so a cycle callback can call this to
// print the cycle it was given.
void astg_print_path(astg_t *stg, FILE *stream) {
    std::fprintf(stream, "Path:");
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_path_vertex(stg, gen, v) {
        std::fprintf(stream, " %s", astg_v_name(v));
    }
    std::fprintf(stream, "\n");
}
