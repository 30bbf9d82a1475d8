// The port over the library: managers carving variables out of the one
// library instance, handles from per-manager pools, complement marks, and
// the operations with their phases.
#include "bdd/bdd_int.h"

#include "foundation/util.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr const char *kSource = "bddport";
constexpr int kInitialNodes = 1000000;
constexpr int kInitialCache = 100000;
constexpr int kChunk = 1024;
// Released handles wait this long before reuse, so that a second release of
// one of them is still seen as such.
constexpr long kQuarantine = 4096;

// Process-wide bookkeeping shared by the managers. Library variables are assigned through owner
// and owner_id, while order_generation tells a manager when its level maps are stale. The library
// instance stays up when managers end, so their variables go back to a free pool here instead of
// being destroyed.
struct instance_t {
    bool started = false;
    std::vector<bdd_manager *> owner; // per library variable, NULL when free
    // Id of the variable within its owning manager, or -1 while it is free. For an owned variable
    // v, owner[v]->vars[owner_id[v]] == v.
    std::vector<int> owner_id;
    // Number of managers started and not yet ended. Reaching zero releases the branch complements
    // and lets the next start collect leftover nodes.
    int live = 0;
    // Starts at 1 and increases with each order change, so an order_stamp of 0 always marks a
    // manager's maps as out of date.
    std::uint64_t order_generation = 1;
    // Complements made for bdd_get_branches, referenced until no manager
    // lives.
    std::unordered_map<int, int> branch_complements;
};

instance_t inst;

// Invalidates the level maps of every manager at once by making their stamps differ. The maps
// themselves are rebuilt lazily in levels().
void order_changed() {
    inst.order_generation++;
}

void start_instance() {
    if (inst.started)
        return;
    lib_start(kInitialNodes, kInitialCache);
    // Reordering started by the library can happen inside any operation, so the generation has to
    // be advanced from its hook and not just from the explicit calls below.
    lib_set_reorder_hook(order_changed);
    inst.started = true;
}

void warn(const char *text) {
    std::fprintf(stderr, "BDD library: warning: %s\n", text);
}

// Must follow each extension of the library's variables: the tables are indexed by library
// variable, and own_variable writes to them without a bounds check. New entries start out free.
void grow_owner_tables() {
    int n = lib_varnum();
    inst.owner.resize(n, nullptr);
    inst.owner_id.resize(n, -1);
}

// A free variable placed after every variable the manager has, or a new one.
int take_last_variable(bdd_manager *mgr) {
    // Stays at -1 for a manager without variables, which makes a free variable at any level
    // eligible.
    int floor = -1;
    for (int v : mgr->vars)
        floor = std::max(floor, lib_var2level(v));
    int best = -1, best_level = 0;
    for (int v = 0; v < (int)inst.owner.size(); v++) {
        if (inst.owner[v] != nullptr)
            continue;
        int level = lib_var2level(v);
        // Picks the highest-placed free variable below the manager's last one. With own variables
        // at levels 0 and 4 and free ones at 2, 6 and 9, level 2 is rejected and 6 is chosen. The
        // variable remains free until the caller passes it to own_variable.
        if (level > floor && (best < 0 || level < best_level)) {
            best = v;
            best_level = level;
        }
    }
    if (best < 0) {
        best = lib_varnum();
        lib_extvarnum(1);
        grow_owner_tables();
    }
    return best;
}

// Gives the variable the manager's next id. The id is the vector's size before the push, so ids
// are dense, start at 0 and never change while the manager lives, whatever happens to the order.
void own_variable(bdd_manager *mgr, int var) {
    inst.owner[var] = mgr;
    inst.owner_id[var] = (int)mgr->vars.size();
    mgr->vars.push_back(var);
    // The maps lack the new id, so they must be rebuilt even though the library's order may be
    // unchanged.
    mgr->order_stamp = 0;
}

// Returns storage with stale or uninitialised fields; handle() fills them in. No library call
// happens here, so a fresh unreferenced result cannot be collected before handle() references it.
bdd_t *new_entry(bdd_manager *mgr) {
    bdd_t *f;
    // Reuse takes the oldest released entry and needs more than kQuarantine waiting. With 4096 in
    // the queue a new entry comes from a chunk; with 4097 the head is reused and 4096 keep
    // waiting.
    if (mgr->released_count > kQuarantine) {
        f = mgr->released_head;
        mgr->released_head = f->next_released;
        if (mgr->released_head == nullptr)
            mgr->released_tail = nullptr;
        mgr->released_count--;
    } else {
        if (mgr->chunks.empty() || mgr->chunk_used == kChunk) {
            // The vector holds pointers to chunks, so its growth does not move existing handles
            // and their addresses remain valid until bdd_end.
            mgr->chunks.push_back(ALLOC(bdd_t, kChunk));
            mgr->chunk_used = 0;
        }
        f = &mgr->chunks.back()[mgr->chunk_used++];
    }
    return f;
}

// Library results are unreferenced: every operand made inside an operation
// is held by one of these while the library may collect.
struct held {
    int root;
    explicit held(int r) : root(r) { lib_addref(r); }
    ~held() { lib_delref(root); }
    // A copy would drop the same reference a second time in its destructor.
    held(const held &) = delete;
    held &operator=(const held &) = delete;
};

// Phase 1 selects the function itself and any other value its complement. The complement is
// referenced by the handle, so the returned root survives later library calls for as long as f is
// not freed.
int phased(bdd_t *f, int phase) {
    return phase == 1 ? f->node : bdd_port::complement_root(f);
}

// Reads just the top variable, so callers must pass functions that consist of a single variable.
// Constants have no variable and end the program.
int var_of(bdd_t *v) {
    if (v->node <= LIB_TRUE)
        bdd_port::error("variable expected, constant found");
    return lib_var(v->node);
}

// The library variables of an array of variable functions.
std::vector<int> variables_of(bdd_manager *mgr, array_t *variables, const char *operation) {
    std::vector<int> vars;
    for (int i = 0; i < array_n(variables); i++) {
        bdd_t *v = array_fetch(bdd_t *, variables, i);
        if (mgr != nullptr && v->mgr != mgr) {
            std::string text = std::string(operation) + ": operands of different managers";
            bdd_port::error(text.c_str());
        }
        vars.push_back(var_of(v));
    }
    return vars;
}

// The set is itself an unreferenced library node, so callers wrap it in held before they start the
// quantification.
int quantify_set(const std::vector<int> &vars) {
    return lib_makeset(vars.data(), (int)vars.size());
}

// Drops one reference for the function and one for its cached complement, if there is one. This
// mirrors what handle() and complement_root() take.
void release_handle_refs(bdd_t *f) {
    lib_delref(f->node);
    if (f->complement_node >= 0)
        lib_delref(f->complement_node);
}

} // namespace

namespace bdd_port {

void error(const char *text) {
    std::fflush(stdout);
    std::fprintf(stderr, "BDD library: error: %s\n", text);
    std::exit(1);
}

// The only place where entries become live handles. It resets each field, which matters for
// recycled entries: a complement_node left over from an earlier use would name an unrelated
// function.
bdd_t *handle(bdd_manager *mgr, int root) {
    bdd_t *f = new_entry(mgr);
    lib_addref(root);
    f->free = 0;
    f->node = root;
    f->mgr = mgr;
    f->complement_node = -1;
    f->next_released = nullptr;
    return f;
}

void same_manager(const char *operation, bdd_t *f, bdd_t *g) {
    if (f->mgr != g->mgr) {
        std::string text = std::string(operation) + ": operands of different managers";
        error(text.c_str());
    }
}

// The id is relative to the owning manager, so two managers can both have a variable with id 0.
int var_id(int var) {
    return inst.owner_id[var];
}

// Compresses library levels to consecutive levels within the manager, as other managers' variables
// may lie in between. If ids 0, 1 and 2 sit at library levels 7, 3 and 5, the sorted pairs are
// (3,1), (5,2), (7,0), giving id_of_level {1,2,0} and level_of_id {2,0,1}. The returned reference
// is to the manager's own vector, which a later call may rewrite.
const std::vector<int> &levels(bdd_manager *mgr) {
    if (mgr->order_stamp != inst.order_generation) {
        int n = (int)mgr->vars.size();
        std::vector<std::pair<int, int>> by_level(n);
        for (int id = 0; id < n; id++)
            by_level[id] = {lib_var2level(mgr->vars[id]), id};
        std::sort(by_level.begin(), by_level.end());
        mgr->id_of_level.resize(n);
        mgr->level_of_id.resize(n);
        for (int level = 0; level < n; level++) {
            mgr->id_of_level[level] = by_level[level].second;
            mgr->level_of_id[by_level[level].second] = level;
        }
        mgr->order_stamp = inst.order_generation;
    }
    return mgr->id_of_level;
}

int var_level(bdd_manager *mgr, int var) {
    // Called for its side effect: it brings level_of_id up to date before the lookup.
    levels(mgr);
    return mgr->level_of_id[var_id(var)];
}

// Computes the complement on first use and caches it in the handle. Later calls cost no library
// operation, and release_handle_refs drops the reference taken here.
int complement_root(bdd_t *f) {
    if (f->complement_node < 0) {
        int r = lib_not(f->node);
        lib_addref(r);
        f->complement_node = r;
    }
    return f->complement_node;
}

// Following the high branches evaluates the function with all variables at 1. A function and its
// complement differ there, so exactly one of the two is regular, which makes it a canonical
// representative of the pair. The constant 1 is regular and 0 is not.
bool is_regular(int root) {
    while (root > LIB_TRUE)
        root = lib_high(root);
    return root == LIB_TRUE;
}

} // namespace bdd_port

using bdd_port::handle;
using bdd_port::same_manager;

// Manager and variables.

// Dead nodes the table may hold while no manager lives before a new
// manager clears them away.
constexpr int kLeftoverNodes = 4096;

bdd_manager *bdd_start(int nvariables) {
    start_instance();
    // The table is shared and outlives managers, and callers watch its node
    // count as the count of their own manager's nodes: a manager starting
    // while none lives must not find many dead nodes of earlier ones there
    // (two nodes per variable and the two constants always stay).
    if (inst.live == 0 && lib_nodes_in_use() > 2 + 2 * lib_varnum() + kLeftoverNodes)
        lib_collect_garbage();
    bdd_manager *mgr = new bdd_manager();
    mgr->hooks = ALLOC(bdd_hooks, 1);
    *mgr->hooks = bdd_hooks{};
    // Differs from every generation, so the first use of the level maps builds them.
    mgr->order_stamp = 0;
    mgr->chunk_used = 0;
    mgr->released_head = mgr->released_tail = nullptr;
    mgr->released_count = 0;
    // Type 2 means no automatic reordering, in the numbering of bdd_dynamic_reordering.
    mgr->reorder_type = 2;
    grow_owner_tables();
    // Free variables are sorted by level so that ids are handed out in order from the top: at the
    // start, id i is also level i of the manager.
    std::vector<std::pair<int, int>> free_vars;
    for (int v = 0; v < (int)inst.owner.size(); v++)
        if (inst.owner[v] == nullptr)
            free_vars.push_back({lib_var2level(v), v});
    std::sort(free_vars.begin(), free_vars.end());
    // A negative request counts as zero. With 3 free variables and 5 requested, 3 are reused and 2
    // are appended.
    int taken = std::min((int)free_vars.size(), std::max(nvariables, 0));
    for (int i = 0; i < taken; i++)
        own_variable(mgr, free_vars[i].second);
    if (nvariables > taken) {
        int first = lib_varnum();
        // New variables go to the end of the order, below the reused ones, so the ids still follow
        // the levels.
        lib_extvarnum(nvariables - taken);
        grow_owner_tables();
        for (int v = first; v < first + nvariables - taken; v++)
            own_variable(mgr, v);
    }
    inst.live++;
    return mgr;
}

bdd_manager *bdd_start_with_params(int nvariables, bdd_mgr_init *) {
    warn("bdd_start_with_params: translated to bdd_start(nvariables) in CMU package");
    return bdd_start(nvariables);
}

// Invalidates all handles of the manager, including those the caller has not freed, since their
// storage goes with the chunks.
void bdd_end(bdd_manager *mgr) {
    for (bdd_t *chunk : mgr->chunks) {
        // Only the last chunk can be partly used, and its remaining entries are uninitialised
        // memory that must not be read.
        int used = chunk == mgr->chunks.back() ? mgr->chunk_used : kChunk;
        for (int i = 0; i < used; i++) {
            // Freed handles gave up their references in bdd_free; dropping them again would
            // unbalance the library's counts.
            if (!chunk[i].free)
                release_handle_refs(&chunk[i]);
        }
        util_release(chunk);
    }
    for (int v : mgr->vars) {
        inst.owner[v] = nullptr;
        inst.owner_id[v] = -1;
    }
    FREE(mgr->hooks);
    if (mgr->reorder_type != 2)
        lib_autoreorder(LIB_REORDER_NONE);
    delete mgr;
    if (--inst.live == 0) {
        // No manager lives: the instance starts over, every variable free.
        for (auto &[node, complement] : inst.branch_complements)
            lib_delref(complement);
        inst.branch_complements.clear();
        lib_autoreorder(LIB_REORDER_NONE);
    }
}

void bdd_set_mgr_init_dflts(bdd_mgr_init *) {
    warn("bdd_set_mgr_init_dflts: translated to no-op in CMU package");
}

void bdd_set_gc_mode(bdd_manager *, int) {
    warn("bdd_set_gc_mode: translated to no-op in CMU package");
}

void bdd_register_daemon(bdd_manager *, void (*)(void)) {
    warn("bdd_register_daemon: translated to no-op in CMU package");
}

bdd_t *bdd_create_variable(bdd_manager *mgr) {
    int var = take_last_variable(mgr);
    own_variable(mgr, var);
    return handle(mgr, lib_ithvar(var));
}

bdd_t *bdd_create_variable_after(bdd_manager *mgr, int id) {
    if (id < 0 || id >= (int)mgr->vars.size())
        bdd_port::error("bdd_create_variable_after: assumption violated");
    int after = mgr->vars[id];
    int var = take_last_variable(mgr);
    // The chosen variable lies below all of the manager's own, so it is also below the given one.
    // If that one is at level 2 and the new one at level 3, nothing moves; from level 7 it is
    // brought up to 3.
    if (lib_var2level(var) > lib_var2level(after) + 1) {
        lib_move_after(var, after);
        order_changed();
    }
    // Ownership comes after the move, and the new variable gets the next free id rather than one
    // derived from its position.
    own_variable(mgr, var);
    return handle(mgr, lib_ithvar(var));
}

bdd_t *bdd_get_variable(bdd_manager *mgr, int id) {
    if (id < 0 || id >= (int)mgr->vars.size())
        bdd_port::error("bdd_get_variable: assumption violated");
    return handle(mgr, lib_ithvar(mgr->vars[id]));
}

int bdd_num_vars(bdd_manager *mgr) {
    return (int)mgr->vars.size();
}

int bdd_get_id_from_level(bdd_manager *mgr, long level) {
    const std::vector<int> &ids = bdd_port::levels(mgr);
    if (level < 0 || level >= (long)ids.size())
        bdd_port::error("bdd_get_id_from_level: assumption violated");
    return ids[level];
}

// A constant yields the number of variables, one past the last valid level, so it compares as
// below every variable.
long bdd_top_var_level(bdd_manager *mgr, bdd_t *f) {
    if (f->node <= LIB_TRUE)
        return (long)mgr->vars.size();
    return bdd_port::var_level(mgr, lib_var(f->node));
}

bdd_hooks *bdd_get_hooks(bdd_manager *mgr) {
    return mgr->hooks;
}

void bdd_dynamic_reordering(bdd_manager *mgr, int type) {
    switch (type) {
    case 0:
        lib_autoreorder(LIB_REORDER_SIFT);
        break;
    case 1:
        lib_autoreorder(LIB_REORDER_WINDOW);
        break;
    case 2:
        lib_autoreorder(LIB_REORDER_NONE);
        break;
    default:
        bdd_port::error("bdd_dynamic_reordering: unknown algorithm type");
    }
    // Reached just for types 0 to 2, because the error call does not return. bdd_reorder and
    // bdd_end read the stored value.
    mgr->reorder_type = type;
}

// Types 0 and 2 both sift, so an explicit request also reorders while automatic reordering is off.
// The generation is advanced here without relying on the library's hook.
void bdd_reorder(bdd_manager *mgr) {
    lib_reorder(mgr->reorder_type == 1 ? LIB_REORDER_WINDOW : LIB_REORDER_SIFT);
    order_changed();
}

// Both figures count the whole shared table, including nodes of other managers and dead nodes not
// yet collected.
void bdd_get_stats(bdd_manager *mgr, bdd_stats *stats) {
    stats->manager = mgr;
    stats->nodes.total = stats->nodes.used = lib_nodes_in_use();
}

void bdd_print_stats(bdd_manager *, FILE *stream) {
    lib_print_stats(stream);
}

// Handles.

bdd_t *bdd_construct_bdd_t(bdd_manager *mgr, bdd_node *node) {
    // node_identity adds 1 to the root before shifting, so even the constant 0 has a nonnull
    // identity and null is free to signal failure.
    if (node == nullptr)
        bdd_port::error("bdd_construct_bdd_t: possible memory overflow");
    return handle(mgr, bdd_port::node_root(node));
}

// The copy has its own references and can outlive f. A complement already computed is shared under
// an extra reference instead of being made again.
bdd_t *bdd_dup(bdd_t *f) {
    bdd_t *g = handle(f->mgr, f->node);
    if (f->complement_node >= 0) {
        lib_addref(f->complement_node);
        g->complement_node = f->complement_node;
    }
    return g;
}

// Gives up the references at once but keeps the entry, marked free, at the tail of the queue.
// Reading the mark on a repeated release works because the storage remains allocated until
// bdd_end.
void bdd_free(bdd_t *f) {
    if (f == nullptr)
        util_fatal_at(kSource, 173, "bdd_free: trying to free a NIL bdd_t");
    if (f->free)
        util_fatal_at(kSource, 177, "bdd_free: trying to free a freed bdd_t");
    release_handle_refs(f);
    f->free = 1;
    f->next_released = nullptr;
    bdd_manager *mgr = f->mgr;
    if (mgr->released_tail != nullptr)
        mgr->released_tail->next_released = f;
    else
        mgr->released_head = f;
    mgr->released_tail = f;
    mgr->released_count++;
}

bdd_manager *bdd_get_manager(bdd_t *f) {
    return f->mgr;
}

// A function and its complement report the same node and differ in the flag. The returned identity
// holds no reference of its own: when the flag is 1, the node is kept by the complement cached in
// f.
bdd_node *bdd_get_node(bdd_t *f, int *is_complemented) {
    if (bdd_port::is_regular(f->node)) {
        *is_complemented = 0;
        return bdd_port::node_identity(f->node);
    }
    *is_complemented = 1;
    return bdd_port::node_identity(bdd_port::complement_root(f));
}

int bdd_equal(bdd_t *f, bdd_t *g) {
    same_manager("bdd_equal", f, g);
    // Library nodes are canonical, so equal functions have equal node numbers and no traversal is
    // needed.
    return f->node == g->node;
}

int bdd_is_tautology(bdd_t *f, int phase) {
    return f->node == (phase == 1 ? LIB_TRUE : LIB_FALSE);
}

int bdd_top_var_id(bdd_t *f) {
    if (f->node <= LIB_TRUE)
        return -2;
    return bdd_port::var_id(lib_var(f->node));
}

namespace {

// Library node numbers (never negative) by open addressing: a size walk
// inserts one or two per node, and node-based sets spend most of that time
// allocating.
class node_set {
  public:
    bool insert(int key) {
        // Keeps the table at most half full, so the probe below meets an empty slot and ends. The
        // first insertion allocates 16 slots and the ninth doubles them to 32.
        if (2 * (count + 1) > (int)slots.size())
            grow();
        // The size is a power of two, so the mask wraps the index around at the end of the table.
        for (size_t i = slot_of(key);; i = (i + 1) & (slots.size() - 1)) {
            if (slots[i] == key)
                return false;
            if (slots[i] < 0) {
                slots[i] = key;
                count++;
                return true;
            }
        }
    }
    int size() const { return count; }

  private:
    size_t slot_of(int key) const {
        // Multiplicative hashing: the top bits of the product form an index below 2 to the power
        // of bits, which equals the number of slots.
        return (size_t)(((std::uint64_t)(unsigned)key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }
    void grow() {
        std::vector<int> old = std::move(slots);
        bits++;
        slots.assign((size_t)1 << bits, -1);
        count = 0;
        // Positions depend on bits, so the keys are inserted afresh and not copied. The doubled
        // table has room for them, so these insertions do not grow it again.
        for (int key : old)
            if (key >= 0)
                insert(key);
    }

    std::vector<int> slots;
    int bits = 3;
    int count = 0;
};

} // namespace

// Counts nodes as if a function and its complement shared one. For a single variable x the pair of
// x and its complement counts once and the two constants count once, giving 2; a constant gives 1.
int bdd_size(bdd_t *f) {
    // f and its complement walked in step: a node and its partner make one
    // node of the complement-edge form.
    node_set visited, pairs;
    std::vector<std::pair<int, int>> stack{{f->node, bdd_port::complement_root(f)}};
    while (!stack.empty()) {
        auto [n, m] = stack.back();
        stack.pop_back();
        if (!visited.insert(n))
            continue;
        // The smaller number of the two names the pair, so it is counted once even if both members
        // occur inside f.
        pairs.insert(std::min(n, m));
        if (n > LIB_TRUE) {
            stack.push_back({lib_low(n), lib_low(m)});
            stack.push_back({lib_high(n), lib_high(m)});
        }
    }
    return pairs.size();
}

void bdd_print(bdd_t *f) {
    lib_print(stdout, f->node);
}

// Functions.

bdd_t *bdd_one(bdd_manager *mgr) {
    return handle(mgr, LIB_TRUE);
}

bdd_t *bdd_zero(bdd_manager *mgr) {
    return handle(mgr, LIB_FALSE);
}

// Hands f's node to the result as its complement, under a reference of its own, so negating the
// result again needs no library operation.
bdd_t *bdd_not(bdd_t *f) {
    int r = bdd_port::complement_root(f);
    bdd_t *g = handle(f->mgr, r);
    lib_addref(f->node);
    g->complement_node = f->node;
    return g;
}

bdd_t *bdd_and(bdd_t *f, bdd_t *g, int f_phase, int g_phase) {
    same_manager("bdd_and", f, g);
    // Indexed by whether each phase is 1, so negated operands are folded into the operator and no
    // complement is built. For f_phase 1 and g_phase 0 the entry is LIB_DIFF, f and not g.
    static const int ops[2][2] = {{LIB_NOR, LIB_LESS}, {LIB_DIFF, LIB_AND}};
    return handle(f->mgr, lib_apply(f->node, g->node, ops[f_phase == 1][g_phase == 1]));
}

bdd_t *bdd_or(bdd_t *f, bdd_t *g, int f_phase, int g_phase) {
    same_manager("bdd_or", f, g);
    static const int ops[2][2] = {{LIB_NAND, LIB_IMP}, {LIB_INVIMP, LIB_OR}};
    return handle(f->mgr, lib_apply(f->node, g->node, ops[f_phase == 1][g_phase == 1]));
}

bdd_t *bdd_ite(bdd_t *f, bdd_t *g, bdd_t *h, int f_phase, int g_phase, int h_phase) {
    same_manager("bdd_ite", f, g);
    same_manager("bdd_ite", f, h);
    int then_root = phased(g, g_phase);
    int else_root = phased(h, h_phase);
    // Choosing on the complement of f is the same as choosing on f with the branches exchanged,
    // which avoids building that complement.
    if (f_phase != 1)
        std::swap(then_root, else_root);
    return handle(f->mgr, lib_ite(f->node, then_root, else_root));
}

bdd_t *bdd_xor(bdd_t *f, bdd_t *g) {
    same_manager("bdd_xor", f, g);
    return handle(f->mgr, lib_apply(f->node, g->node, LIB_XOR));
}

bdd_t *bdd_xnor(bdd_t *f, bdd_t *g) {
    same_manager("bdd_xnor", f, g);
    return handle(f->mgr, lib_apply(f->node, g->node, LIB_BIIMP));
}

bdd_t *bdd_then(bdd_t *f) {
    return handle(f->mgr, f->node <= LIB_TRUE ? f->node : lib_high(f->node));
}

bdd_t *bdd_else(bdd_t *f) {
    return handle(f->mgr, f->node <= LIB_TRUE ? f->node : lib_low(f->node));
}

bdd_t *bdd_top_var(bdd_t *f) {
    return handle(f->mgr, f->node <= LIB_TRUE ? f->node : lib_ithvar(lib_var(f->node)));
}

bdd_t *bdd_cofactor(bdd_t *f, bdd_t *g) {
    same_manager("bdd_cofactor", f, g);
    return handle(f->mgr, lib_constrain(f->node, g->node));
}

bdd_t *bdd_compose(bdd_t *f, bdd_t *v, bdd_t *g) {
    same_manager("bdd_compose", f, v);
    same_manager("bdd_compose", f, g);
    return handle(f->mgr, lib_compose(f->node, g->node, var_of(v)));
}

bdd_t *bdd_minimize(bdd_t *f, bdd_t *c) {
    same_manager("bdd_minimize", f, c);
    return handle(f->mgr, lib_simplify(f->node, c->node));
}

bdd_t *bdd_minimize_with_params(bdd_t *f, bdd_t *c, const void *) {
    return bdd_minimize(f, c);
}

bdd_t *bdd_between(bdd_t *f_min, bdd_t *f_max) {
    same_manager("bdd_between", f_min, f_max);
    // The care set is f_min or not f_max. Where f_min is 0 and f_max is 1 either value is allowed,
    // and the simplification may use that freedom to find a smaller function.
    held care(lib_apply(f_min->node, f_max->node, LIB_INVIMP));
    return handle(f_min->mgr, lib_simplify(f_min->node, care.root));
}

bdd_t *bdd_smooth(bdd_t *f, array_t *variables) {
    if (variables == nullptr || array_n(variables) == 0)
        bdd_port::error("bdd_smooth: no smoothing variables");
    held set(quantify_set(variables_of(f->mgr, variables, "bdd_smooth")));
    return handle(f->mgr, lib_exist(f->node, set.root));
}

bdd_t *bdd_consensus(bdd_t *f, array_t *variables) {
    if (variables == nullptr || array_n(variables) == 0)
        bdd_port::error("bdd_consensus: no quantifying variables");
    held set(quantify_set(variables_of(f->mgr, variables, "bdd_consensus")));
    return handle(f->mgr, lib_forall(f->node, set.root));
}

bdd_t *bdd_and_smooth(bdd_t *f, bdd_t *g, array_t *variables) {
    same_manager("bdd_and_smooth", f, g);
    if (variables == nullptr || array_n(variables) == 0)
        bdd_port::error("bdd_and_smooth: no smoothing variables");
    held set(quantify_set(variables_of(f->mgr, variables, "bdd_and_smooth")));
    return handle(f->mgr, lib_and_exist(f->node, g->node, set.root));
}

namespace {

// Compatible projection over the listed variables in level order. State
// (node, k): the listed variables before k are decided.
struct projection {
    std::vector<int> listed; // library variables by level
    std::vector<int> listed_level;
    int listed_set;
    std::unordered_map<long long, int> memo; // referenced results
    std::unordered_map<int, int> exist_memo; // referenced

    // Caches f with the listed variables quantified away. The result belongs to the cache, so
    // callers must not drop a reference to it.
    int exist_listed(int f) {
        auto it = exist_memo.find(f);
        if (it != exist_memo.end())
            return it->second;
        int r = lib_exist(f, listed_set);
        lib_addref(r);
        exist_memo.emplace(f, r);
        return r;
    }

    // Every listed variable from k on at 0.
    int zeros_from(int k) {
        int r = LIB_TRUE;
        lib_addref(r);
        // Works from the bottom of the order up, so each step places a variable on top of the part
        // already built. The new result is referenced before the old one is released.
        for (int j = (int)listed.size() - 1; j >= k; j--) {
            int next = lib_apply(lib_ithvar(listed[j]), r, LIB_LESS);
            lib_addref(next);
            lib_delref(r);
            r = next;
        }
        return r; // referenced
    }

    // Referenced result.
    int run(int f, int k) {
        // Nothing satisfies f here, so there is nothing to choose, even if listed variables are
        // still undecided.
        if (f == LIB_FALSE) {
            lib_addref(f);
            return f;
        }
        if (f == LIB_TRUE)
            return zeros_from(k);
        // k runs from 0 to the number of listed variables, so multiplying by that number plus one
        // keeps the states distinct. With 3 listed variables, node 10 at k = 2 gets key 42.
        long long key = (long long)f * (long long)(listed.size() + 1) + k;
        auto it = memo.find(key);
        if (it != memo.end()) {
            lib_addref(it->second);
            return it->second;
        }
        int top = lib_var(f);
        int top_level = lib_var2level(top);
        int result;
        int K = (int)listed.size();
        // f does not depend on this listed variable, so both values would satisfy it equally; the
        // preference for 0 settles it.
        if (k < K && listed_level[k] < top_level) {
            int rest = run(f, k + 1);
            result = lib_apply(lib_ithvar(listed[k]), rest, LIB_LESS);
            lib_addref(result);
            lib_delref(rest);
        } else if (k < K && listed[k] == top) {
            int low = lib_low(f), high = lib_high(f);
            int p0 = run(low, k + 1);
            int p1 = run(high, k + 1);
            // The value 1 is taken only where no choice of the listed variables satisfies the low
            // branch. Without this subtraction, an assignment of the unlisted variables could keep
            // two choices.
            int high_part = lib_apply(p1, exist_listed(low), LIB_DIFF);
            lib_addref(high_part);
            result = lib_ite(lib_ithvar(top), high_part, p0);
            lib_addref(result);
            lib_delref(high_part);
            lib_delref(p0);
            lib_delref(p1);
        } else {
            // An unlisted top variable is not projected, so both branches are solved with the same
            // k and recombined under it.
            int p0 = run(lib_low(f), k);
            int p1 = run(lib_high(f), k);
            result = lib_ite(lib_ithvar(top), p1, p0);
            lib_addref(result);
            lib_delref(p0);
            lib_delref(p1);
        }
        // A second reference, owned by the memo and dropped in the destructor; the first one goes
        // to the caller.
        lib_addref(result);
        memo.emplace(key, result);
        return result;
    }

    ~projection() {
        for (auto &[key, r] : memo)
            lib_delref(r);
        for (auto &[key, r] : exist_memo)
            lib_delref(r);
    }
};

} // namespace

bdd_t *bdd_cproject(bdd_t *f, array_t *variables) {
    if (f == nullptr)
        util_fatal_at(kSource, 333, "bdd_cproject: invalid BDD");
    if (variables == nullptr || array_n(variables) == 0)
        bdd_port::error("bdd_cproject: no projection variables");
    std::vector<int> vars = variables_of(f->mgr, variables, "bdd_cproject");
    // run() compares the next listed level with the top of f, so the list must follow the order.
    // Sorting also puts duplicates side by side, where unique removes them.
    std::sort(vars.begin(), vars.end(),
              [](int a, int b) { return lib_var2level(a) < lib_var2level(b); });
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    projection p;
    p.listed = vars;
    for (int v : vars)
        p.listed_level.push_back(lib_var2level(v));
    held set(quantify_set(vars));
    p.listed_set = set.root;
    int r = p.run(f->node, 0);
    bdd_t *result = handle(f->mgr, r);
    // The handle has taken its own reference by now, so the one returned by run() can go.
    lib_delref(r);
    return result;
}

bdd_t *bdd_substitute(bdd_t *f, array_t *old_variables, array_t *new_variables) {
    if (array_n(old_variables) != array_n(new_variables))
        bdd_port::error("bdd_substitute: mismatch of number of new and old variables");
    std::vector<int> olds = variables_of(f->mgr, old_variables, "bdd_substitute");
    std::vector<int> news = variables_of(f->mgr, new_variables, "bdd_substitute");
    std::vector<int> funcs;
    for (int v : news)
        funcs.push_back(lib_ithvar(v));
    // The replacements happen at once, so exchanging two variables works: with old {x, y} and new
    // {y, x}, neither replacement is applied to the other's result.
    return handle(f->mgr, lib_veccompose(f->node, (int)olds.size(), olds.data(), funcs.data()));
}

bdd_t *bdd_intersects(bdd_t *f, bdd_t *g) {
    same_manager("bdd_intersects", f, g);
    // Returns the full conjunction, which is constant 0 exactly when f and g have no common
    // satisfying assignment.
    return handle(f->mgr, lib_apply(f->node, g->node, LIB_AND));
}

// Queries.

int bdd_leq(bdd_t *f, bdd_t *g, int f_phase, int g_phase) {
    same_manager("bdd_leq", f, g);
    // f' AND NOT g' must be 0.
    static const int ops[2][2] = {{LIB_LESS, LIB_NOR}, {LIB_AND, LIB_DIFF}};
    // The node is compared immediately and then dropped, so it needs neither a handle nor a
    // reference.
    return lib_apply(f->node, g->node, ops[f_phase == 1][g_phase == 1]) == LIB_FALSE;
}

// Uses just the length of the array, so it must cover the support of f for the result to be a
// count. For x and y over three variables the fraction is 0.25, and 0.25 times 2 to the power of 3
// gives 2.
double bdd_count_onset(bdd_t *f, array_t *variables) {
    // The fraction of satisfying assignments, whatever levels a node skips.
    std::unordered_map<int, double> fraction{{LIB_FALSE, 0.0}, {LIB_TRUE, 1.0}};
    std::vector<int> stack{f->node};
    while (!stack.empty()) {
        int n = stack.back();
        // A node can be pushed by several parents before it is solved; later copies are discarded
        // here.
        if (fraction.count(n)) {
            stack.pop_back();
            continue;
        }
        int low = lib_low(n), high = lib_high(n);
        auto lo = fraction.find(low), hi = fraction.find(high);
        if (lo != fraction.end() && hi != fraction.end()) {
            // Each branch covers half of the assignments, so the fraction is the mean of the two.
            // A node stays on the stack until both of its branches are known.
            fraction[n] = (lo->second + hi->second) / 2;
            stack.pop_back();
            continue;
        }
        if (lo == fraction.end())
            stack.push_back(low);
        if (hi == fraction.end())
            stack.push_back(high);
    }
    return std::ldexp(fraction[f->node], array_n(variables));
}

var_set_t *bdd_get_support(bdd_t *f) {
    // A walk of its own: the library's support call leaks a buffer each time
    // the number of variables grows.
    var_set_t *set = var_set_new((int)f->mgr->vars.size());
    std::unordered_set<int> visited;
    std::vector<int> stack{f->node};
    while (!stack.empty()) {
        int r = stack.back();
        stack.pop_back();
        if (r <= LIB_TRUE || !visited.insert(r).second)
            continue;
        // The set is indexed by the manager's ids, not by library variables, which is why its size
        // is the number of the manager's variables.
        var_set_set_elt(set, bdd_port::var_id(lib_var(r)));
        stack.push_back(lib_low(r));
        stack.push_back(lib_high(r));
    }
    return set;
}

array_t *bdd_get_varids(array_t *variables) {
    array_t *ids = array_alloc(sizeof(int), array_n(variables));
    for (int v : variables_of(nullptr, variables, "bdd_get_varids"))
        array_insert_last(int, ids, bdd_port::var_id(v));
    return ids;
}

// bdd_get_branches needs the regular member of a branch, which the library
// may not hold: such complements are kept until no manager lives.
void bdd_get_branches(bdd_node *node, bdd_node **then_branch, bdd_node **else_branch) {
    // The lowest bit of the pointer marks a complement. Identities are multiples of 8, so the low
    // three bits are free for it and are cleared before decoding the root.
    std::uintptr_t mark = reinterpret_cast<std::uintptr_t>(node) & 1u;
    int root = bdd_port::node_root(
        reinterpret_cast<bdd_node *>(reinterpret_cast<std::uintptr_t>(node) & ~(std::uintptr_t)7));
    auto tagged = [mark](int child) {
        std::uintptr_t child_mark = mark;
        if (!bdd_port::is_regular(child)) {
            auto it = inst.branch_complements.find(child);
            if (it == inst.branch_complements.end()) {
                int c = lib_not(child);
                lib_addref(c);
                it = inst.branch_complements.emplace(child, c).first;
            }
            child = it->second;
            // Replacing a branch by its complement must be undone by the mark. Under a marked
            // node, a branch that is not regular therefore comes out unmarked, as the two
            // negations cancel.
            child_mark ^= 1u;
        }
        return reinterpret_cast<bdd_node *>(
            reinterpret_cast<std::uintptr_t>(bdd_port::node_identity(child)) | child_mark);
    };
    // Constants have no branches, so both results are the node itself with its mark unchanged.
    if (root <= LIB_TRUE) {
        *then_branch = *else_branch = node;
        return;
    }
    *then_branch = tagged(lib_high(root));
    *else_branch = tagged(lib_low(root));
}
