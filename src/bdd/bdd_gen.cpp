// Cube and node generators. Both hold references on the walked function
// (and the node generator on its complement), so every node below stays.
#include "bdd/bdd_int.h"

#include "foundation/util.h"

#include <utility>

// Work put off during a walk. In a cube walk it is a node whose else side is being listed and
// whose then side is still to come; there partner is -1. In a node walk it is a node waiting for
// its children to be handed out.
struct bdd_gen_frame {
    int node;
    int partner; // the node's complement (node generator)
};

namespace {

bdd_gen *new_gen(bdd_t *f, int kind) {
    bdd_gen *gen = ALLOC(bdd_gen, 1);
    *gen = bdd_gen{};
    gen->manager = f->mgr;
    gen->kind = kind;
    gen->status = BDD_EMPTY;
    // A path meets each variable at most once and constants are not pushed, so one frame per
    // variable suffices: with 3 variables at most 3 of the 4 slots are used.
    gen->stack_size = (int)f->mgr->vars.size() + 1;
    gen->stack = ALLOC(bdd_gen_frame, gen->stack_size);
    gen->stack_top = 0;
    gen->root = f->node;
    lib_addref(gen->root);
    // -1 means there is no reference to drop; bdd_gen_free tests for it.
    gen->complement_root = -1;
    return gen;
}

void push(bdd_gen *gen, int node, int partner) {
    if (gen->stack_top == gen->stack_size)
        bdd_port::error("bdd generator: stack overflow");
    gen->stack[gen->stack_top++] = {node, partner};
}

void set_entry(bdd_gen *gen, int id, int value) {
    array_insert(int, gen->cube, id, value);
}

// Follows the else branch first down to the constant 1.
void descend_cube(bdd_gen *gen, int n) {
    // n must not be the constant 0. The loop keeps to this by taking the other branch when one is
    // 0; a reduced node cannot have both at 0. Variables that the path skips keep the 2 already in
    // the cube.
    while (n != LIB_TRUE) {
        int id = bdd_port::var_id(lib_var(n));
        int e = lib_low(n), t = lib_high(n);
        if (t == LIB_FALSE) {
            set_entry(gen, id, 0);
            n = e;
        } else if (e == LIB_FALSE) {
            set_entry(gen, id, 1);
            n = t;
        } else {
            // Both branches lead to cubes, so the node is kept for bdd_next_cube, which takes its
            // then side later.
            push(gen, n, -1);
            set_entry(gen, id, 0);
            n = e;
        }
    }
}

int regular_of(int n, int m) {
    return bdd_port::is_regular(n) ? n : m;
}

bool visited(bdd_gen *gen, int n, int m) {
    return st_is_member(gen->visited, bdd_port::node_identity(regular_of(n, m)));
}

// 1 when a node was handed out.
bool descend_node(bdd_gen *gen, int n, int m) {
    for (;;) {
        // A function and its complement share one identity, so whichever is met first counts for
        // both.
        bdd_node *u = bdd_port::node_identity(regular_of(n, m));
        if (st_is_member(gen->visited, u))
            return false;
        // A constant has no children to wait for, so both count as seen and it is handed out at
        // once.
        bool leaf = n <= LIB_TRUE;
        int e = 0, em = 0, t = 0, tm = 0;
        bool e_seen = true, t_seen = true;
        if (!leaf) {
            // The complement is walked in step: the branches of m are the complements of the
            // branches of n, so the pair stays matched without computing a complement at each
            // node.
            e = lib_low(n), em = lib_low(m);
            t = lib_high(n), tm = lib_high(m);
            e_seen = visited(gen, e, em);
            t_seen = visited(gen, t, tm);
        }
        if (e_seen && t_seen) {
            st_insert(gen->visited, u, nullptr);
            gen->node = u;
            return true;
        }
        // Makes e the child still to be visited. The node is pushed and examined again when
        // popped, so one with two unseen children goes onto the stack twice, one after the other.
        if (e_seen) {
            std::swap(e, t);
            std::swap(em, tm);
        }
        push(gen, n, m);
        n = e;
        m = em;
    }
}

} // namespace

bdd_gen *bdd_first_cube(bdd_t *f, array_t **cube) {
    if (f == nullptr)
        bdd_port::error("bdd_first_cube: invalid BDD");
    bdd_gen *gen = new_gen(f, BDD_CUBE_GEN);
    int n = (int)f->mgr->vars.size();
    gen->cube = array_alloc(sizeof(int), n);
    for (int i = 0; i < n; i++)
        array_insert(int, gen->cube, i, 2);
    // The constant 0 has no cube, so the status stays BDD_EMPTY, yet the generator must still be
    // freed. The constant 1 gives a single cube with every entry 2.
    if (f->node != LIB_FALSE) {
        gen->status = BDD_NONEMPTY;
        descend_cube(gen, f->node);
    }
    *cube = gen->cube;
    return gen;
}

int bdd_next_cube(bdd_gen *gen, array_t **cube) {
    if (gen->status == BDD_EMPTY || gen->stack_top == 0) {
        gen->status = BDD_EMPTY;
        return 0;
    }
    // The deepest open node comes first. Its variable turns to 1, the entries above it stay, and
    // those below go back to 2 before the new descent. For a OR b with a on top, the first cube is
    // a=0, b=1 and the second a=1, b=2.
    int n = gen->stack[--gen->stack_top].node;
    const std::vector<int> &ids = bdd_port::levels(gen->manager);
    int var = lib_var(n);
    set_entry(gen, bdd_port::var_id(var), 1);
    for (int level = bdd_port::var_level(gen->manager, var) + 1; level < (int)ids.size(); level++)
        set_entry(gen, ids[level], 2);
    descend_cube(gen, lib_high(n));
    *cube = gen->cube;
    return 1;
}

bdd_gen *bdd_first_node(bdd_t *f, bdd_node **node) {
    if (f == nullptr)
        bdd_port::error("bdd_first_node: invalid BDD");
    bdd_gen *gen = new_gen(f, BDD_NODE_GEN);
    gen->complement_root = bdd_port::complement_root(f);
    lib_addref(gen->complement_root);
    gen->visited = st_new_table(st_compare_pointers, st_hash_pointer);
    gen->status = BDD_NONEMPTY;
    // The visited table is still empty, so this first descent always hands out a node, even for a
    // constant.
    descend_node(gen, gen->root, gen->complement_root);
    *node = gen->node;
    return gen;
}

int bdd_next_node(bdd_gen *gen, bdd_node **node) {
    while (gen->status == BDD_NONEMPTY) {
        // An empty stack means the root itself has been handed out, as it waits at the bottom
        // until its children are done.
        if (gen->stack_top == 0) {
            gen->status = BDD_EMPTY;
            break;
        }
        bdd_gen_frame frame = gen->stack[--gen->stack_top];
        if (descend_node(gen, frame.node, frame.partner)) {
            *node = gen->node;
            return 1;
        }
    }
    return 0;
}

int bdd_gen_free(bdd_gen *gen) {
    // kind tells which of the two members was set up: the cube array or the visited table. A cube
    // array obtained from the generator is gone after this.
    if (gen->kind == BDD_CUBE_GEN)
        array_free(gen->cube);
    else
        st_release_table(gen->visited);
    lib_delref(gen->root);
    if (gen->complement_root >= 0)
        lib_delref(gen->complement_root);
    FREE(gen->stack);
    util_release(gen);
    return 0;
}

namespace {

// Per library node its number during one walk, -1 otherwise; entries are
// reset after each walk, so a walk costs what it visits, not the table.
std::vector<int> walk_numbers;

} // namespace

void bdd_number_functions(bdd_t *f, bdd_function_list *list) {
    list->var.clear();
    list->then_of.clear();
    list->else_of.clear();
    list->one = -1;
    if (f->node == LIB_FALSE)
        return;
    // The walk makes no node, so the table keeps its size and f keeps
    // every node below it.
    if ((int)walk_numbers.size() < lib_table_size())
        walk_numbers.resize((size_t)lib_table_size(), -1);
    std::vector<int> nodes; // per number its library node
    // A function's number is its position in the lists, so the three lists and nodes must grow
    // together.
    auto take = [&](int node, int var, int t, int e) {
        const int n = (int)nodes.size();
        walk_numbers[(size_t)node] = n;
        nodes.push_back(node);
        list->var.push_back(var);
        list->then_of.push_back(t);
        list->else_of.push_back(e);
        return n;
    };
    // Stage 0 is a node just reached, 1 waits for the then branch and 2 for the else branch. An
    // explicit stack replaces recursion.
    struct frame {
        int node;
        int stage;
        int then_number;
    };
    std::vector<frame> stack{{f->node, 0, -1}};
    int last = -1; // the number of the function just finished
    while (!stack.empty()) {
        // push_back may move the frames and leave top dangling, so node is copied here and the
        // stage is stored before each push.
        frame &top = stack.back();
        const int node = top.node;
        if (top.stage == 0) {
            if (node == LIB_FALSE) {
                last = -1;
            } else if (walk_numbers[(size_t)node] != -1) {
                last = walk_numbers[(size_t)node];
            } else if (node == LIB_TRUE) {
                last = list->one = take(node, -1, -1, -1);
            } else {
                top.stage = 1;
                stack.push_back({lib_high(node), 0, -1});
                continue;
            }
            stack.pop_back();
        } else if (top.stage == 1) {
            top.then_number = last;
            top.stage = 2;
            stack.push_back({lib_low(node), 0, -1});
        } else {
            // By now last is the else branch's number, while the then branch's was saved in the
            // frame. For a single variable the constant 1 gets number 0 and the variable number 1,
            // with then_of 0 and else_of -1.
            last = take(node, bdd_port::var_id(lib_var(node)), top.then_number, last);
            stack.pop_back();
        }
    }
    for (int node : nodes)
        walk_numbers[(size_t)node] = -1;
}
