// The two-level minimizer: complement, tautology and simplification by unate
// recursion, sharp and intersection of covers, expand, irredundant, essentials,
// reduce, the last-gasp steps, sparsify, and the drivers that run them.
//
// Covers are set families of cubes of the global cube layout. F is the ON-set,
// D the don't-care set and R the OFF-set.
//
// Who owns a cover after a call. A call that takes a cover and returns a cover
// of the same meaning returns the one that replaces it, and the argument must
// not be used again; these are marked [[nodiscard]] (write F = reduce(F, D)):
// expand, irredundant, shuffle_cubes, lower_redundant_parts and sparsify_cover
// return F itself, changed in place, except where expand or sparsify_cover
// reorders it (then the old family is freed); reduce, sort_by_column_weight,
// sort_by_distance, sf_sort_by_size and unravel free F and return a new
// family; calder_minimize consumes F and returns the result; gasp_improve,
// gasp_newprimes and irred_gasp replace F (irred_gasp also consumes G);
// consensus_dist0 appends to R and returns it. A call given a cube list frees
// the list (never the cubes or the covers it was made from), except
// cube_is_covered, reduce_cube and component_reduction, which leave it to the
// caller. Every other call that returns a cover returns a new one and leaves
// the covers it is given as they were, flags aside: calder_exact_minimize,
// calder_exact_weighted, expand_gasp, reduce_gasp, all_primes, the sharps and
// intersections among them; essential returns the essential cubes as a new
// cover and replaces *F and *D through its arguments.
#pragma once

#include "foundation/cube.h"
#include "foundation/set.h"
#include "foundation/sparse.h"

#include <vector>

// Cover cost: compared by cube count first, then by total literals.
struct cost_t {
    int cubes;
    int in;
    int out;
    int mv;
    int total;
    int primes;
};

// Process-wide switches of the drivers; all zero at start.
struct calder_switches_t {
    int resimplify_onset;
    int unravel_outputs;
    int remove_essentials;
    int expand_only;
    int gasp_by_newprimes;
    int skip_sparsify;
    int sparsify_repeat;
    int shuffle_order;
    int trace_steps;
    int trace_summary;
};
extern calder_switches_t calder_switches;

// Step statistics, indexed by step number.
enum {
    STEP_READ = 0,
    STEP_COMPL = 1,
    STEP_ESSEN = 3,
    STEP_EXPAND = 4,
    STEP_IRRED = 5,
    STEP_REDUCE = 6,
    STEP_GEXPAND = 7,
    STEP_GIRRED = 8,
    STEP_GREDUCE = 9,
    STEP_MV_REDUCE = 12,
    STEP_RAISE_IN = 13,
    STEP_COUNT = 16
};
extern long step_time[STEP_COUNT];
extern int step_calls[STEP_COUNT];
extern const char *step_names[STEP_COUNT];

// Drivers.
[[nodiscard]] set_family_t *calder_minimize(set_family_t *F, set_family_t *D, set_family_t *R);
set_family_t *calder_exact_minimize(set_family_t *F, set_family_t *D, set_family_t *R, int exact);
set_family_t *calder_exact_weighted(set_family_t *F, set_family_t *D, set_family_t *R, int exact);

// Costs and traces.
cost_t *cover_cost(const set_family_t *F, cost_t *cost);
char *cost_text(const cost_t *cost);
char *cover_cost_text(const set_family_t *F);
void cost_copy(const cost_t *from, cost_t *to);
void print_cover_cost(const set_family_t *F, const char *label);
void print_step_time(const set_family_t *F, const char *label, long msec);
void trace_step(long start_msec, int step, const set_family_t *F, cost_t *cost);

[[nodiscard]] set_family_t *unravel(set_family_t *F, int first, int last);
[[nodiscard]] set_family_t *unravel_from(set_family_t *F, int first);

// Complement, simplify, tautology.
set_family_t *complement(set_t *T);
// The complement when no step of its recursion holds more than max_cubes
// cubes; null past that bound (the list is consumed either way).
set_family_t *complement_within(set_t *T, long max_cubes);
set_family_t *simplify_cubelist(set_t *T);
void simpcomp(set_t *T, set_family_t **Fnew, set_family_t **Fbar);
int tautology(set_t *T);
int cube_is_covered(set_t *T, const util_word_t *c);
set_family_t *primes_by_consensus(set_t *T);
set_family_t *cube_complement(const util_word_t *c);
// Keeps the cubes of the list that are full in every variable that the last
// cube_list_count_parts found unate; the trace bit prints the reduction.
void unate_reduction(set_t *T, int debug_bit);
int component_reduction(set_t *T, set_t **A, set_t **B, int trace);

// Sharp and intersection.
set_family_t *cover_intersect(const set_family_t *A, const set_family_t *B);
set_family_t *cube_sharp(const util_word_t *a, const util_word_t *b);
set_family_t *cube_sharp_cover(const util_word_t *c, const set_family_t *T);
set_family_t *cover_sharp(const set_family_t *A, const set_family_t *B);
set_family_t *cube_disjoint_sharp(const util_word_t *a, const util_word_t *b);
set_family_t *disjoint_sharp_each(const set_family_t *T, const util_word_t *c);
set_family_t *cube_disjoint_sharp_cover(const util_word_t *c, const set_family_t *T);
set_family_t *cover_disjoint_sharp(const set_family_t *A, const set_family_t *B);
set_family_t *cover_make_disjoint(const set_family_t *A);

// Expand.
[[nodiscard]] set_family_t *expand(set_family_t *F, set_family_t *R, int nonsparse);
void expand1(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET,
             set_t OVEREXPANDED_CUBE, set_t SUPER_CUBE, set_t INIT_LOWER, int *num_covered,
             set_t c);
void setup_blocking(set_family_t *BB, set_family_t *CC); // either may be absent
void essen_parts(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET);
// While one lives, a large OFF-set's parts are also kept as bit columns (one
// bit per cube), so that the first blocking pass of an expansion takes whole
// words of cubes at a time. Scopes nest; the family must not change while
// its scope lives, and only setup_blocking may make its cubes active.
class blocking_index_scope {
  public:
    explicit blocking_index_scope(const set_family_t *R);
    ~blocking_index_scope();
    blocking_index_scope(const blocking_index_scope &) = delete;
    blocking_index_scope &operator=(const blocking_index_scope &) = delete;

  private:
    void *saved_, *own_;
};
// Whether BB has a live index.
bool blocking_indexed(const set_family_t *BB);
// setup_blocking (BB, none) followed by essen_parts (BB, CC, RAISE, FREESET):
// the first pass of an expansion, from the index when BB has one.
void essen_parts_all_active(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET);
void essen_raising(set_family_t *BB, set_t RAISE, set_t FREESET);
void elim_lowering(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET);
int most_frequent(set_family_t *CC, set_t FREESET);
void select_feasible(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET,
                     set_t SUPER_CUBE, int *num_covered);
int feasibly_covered(set_family_t *BB, const util_word_t *c, const util_word_t *RAISE,
                     set_t new_lower);
void expand_mincov(set_family_t *BB, set_t RAISE, set_t FREESET);
set_family_t *find_all_primes(set_family_t *BB, set_t RAISE, set_t FREESET);
set_family_t *all_primes(set_family_t *F, set_family_t *R);
[[nodiscard]] set_family_t *sort_by_column_weight(set_family_t *F,
                                                  int (*compare)(const void *, const void *));
[[nodiscard]] set_family_t *sort_by_distance(set_family_t *F);
[[nodiscard]] set_family_t *shuffle_cubes(set_family_t *F);
[[nodiscard]] set_family_t *sf_sort_by_size(set_family_t *F);

// Irredundant.
[[nodiscard]] set_family_t *irredundant(set_family_t *F, set_family_t *D);
void mark_irredundant(set_family_t *F, set_family_t *D);
// Where each cube of the split's covers stands in F, in the covers' order.
// The covers are F's width, so a caller may join them with any cover of F's
// layout; the position kept in each cube's 16 header key bits wraps in covers
// of more than 65,535 cubes, so the full one is kept here.
struct irred_positions_t {
    std::vector<int> E, Rt, Rp;
};
void irred_split_cover(set_family_t *F, set_family_t *D, set_family_t **E, set_family_t **Rt,
                       set_family_t **Rp, irred_positions_t *positions);
sm_matrix *irred_build_table(set_family_t *D, set_family_t *E, set_family_t *Rp,
                             const std::vector<int> &Rp_positions);
void find_tautology_table(set_t *T, sm_matrix *table);

// Essentials, reduce, last gasp, sparsify.
set_family_t *essential(set_family_t **F, set_family_t **D);
int essen_cube(set_family_t *F, set_family_t *D, const util_word_t *c);
set_family_t *cube_consensus_cover(set_family_t *T, const util_word_t *c);
[[nodiscard]] set_family_t *consensus_dist0(set_family_t *R, const util_word_t *p,
                                            const util_word_t *c);
[[nodiscard]] set_family_t *reduce(set_family_t *F, set_family_t *D);
set_t reduce_cube(set_t *FD, const util_word_t *c);
set_t sccc(set_t *T);
// sccc (T) AND c, the form the reductions use (it can skip the parts of the
// recursion that lie outside c).
set_t sccc_within(set_t *T, const util_word_t *c);
set_t sccc_cube(set_t result, const util_word_t *p);
set_t sccc_merge(set_t left, set_t right, set_t cl, set_t cr);
set_family_t *reduce_gasp(set_family_t *F, set_family_t *D);
set_family_t *expand_gasp(set_family_t *G, set_family_t *D, set_family_t *R, set_family_t *F);
void expand1_gasp(set_family_t *G, set_family_t *D, set_family_t *R, set_family_t *F, int index,
                  set_family_t **new_cubes);
[[nodiscard]] set_family_t *irred_gasp(set_family_t *F, set_family_t *D, set_family_t *G);
[[nodiscard]] set_family_t *gasp_improve(set_family_t *F, set_family_t *D, set_family_t *R,
                                         cost_t *cost);
[[nodiscard]] set_family_t *gasp_newprimes(set_family_t *F, set_family_t *D, set_family_t *R,
                                           cost_t *cost);
[[nodiscard]] set_family_t *sparsify_cover(set_family_t *F, set_family_t *D, set_family_t *R);
[[nodiscard]] set_family_t *lower_redundant_parts(set_family_t *F, set_family_t *D);

// Debug printers on standard output.
void cube_list_debug_print(set_t *T, const char *name, int level);
void cover_debug_print(const set_family_t *F, const char *name, int level);
void cover_print(const set_family_t *F);

// ---- Reduced offsets ----
//
// For a cube of an ON-set cover, a cover of OFF-set cubes that serves as the
// OFF-set when that cube is expanded, computed from F and D alone: F ∪ D is
// complemented only inside the cube's overexpanded cube and only in the
// directions its key (the AND of a run of consecutive cubes) leaves open.
// Offsets are cached by key; a cube may use an offset whose key it contains.
// One computation at a time: the state lives from ro_setup to ro_cleanup.

struct ro_tree_node_t {
    ro_tree_node_t *child[2];
    set_t half[2];    // the split's two part sets, each full in the other variables
    cube_list_t list; // the leaf's cube list; null for an internal node
    set_t cofactor;   // the cofactor cube of the node's list
    int var;          // the split variable
};

struct ro_cache_entry_t {
    set_family_t *offset;
    set_t key;
    int use_count;
};

// The last offset handed out and its key; they belong to the machinery.
extern set_family_t *ro_current_offset;
extern set_t ro_current_key;
extern int ro_depth_threshold;
extern int ro_universe_flag;
extern int ro_continue_flag;

// Covers past this many cubes are refused where a bound applies: calder's
// OFF-set and a reduced offset computed for a run of several cubes. Zero
// means the default, as many cubes of the current layout as 16 MiB holds.
extern long cover_cube_limit;
long cover_cube_bound();

// F and D are copied, not kept. Every caller passes level 1, frequency 3 and
// the cube width.
void ro_setup(set_family_t *F, set_family_t *D, int level, int frequency, int bound);
// The offset for cube i of G; H (G when null) gives the cubes whose union is
// the supercube. Valid until the next call or ro_cleanup; never freed by the
// caller.
set_family_t *ro_reduced_offset(int i, set_family_t *G, set_family_t *H);
// The offset of key within the overexpanded cube oc, made current (never cached).
set_family_t *ro_compute_offset(const util_word_t *key, const util_word_t *oc);
// The overexpanded cube of key into result; without a supercube, from the full cube.
void ro_overexpanded_cube(const util_word_t *key, set_t result, const util_word_t *supercube);
void ro_cleanup();
// The frequency the live setup recorded (0 without one).
int ro_test_frequency();
// The cache as it stands, for inspection: used entries, capacity and size limit.
const ro_cache_entry_t *ro_cache_entries(int *used, int *capacity, long *size_limit);
// Whether the last ro_reduced_offset had to take a shorter run than its key
// rule asks: the offset of the longer run grew past a quarter of
// cover_cube_bound (past cover_cube_limit itself when that is set).
bool ro_run_was_shortened();

// All pairwise intersections of A's and B's cubes (containment-free inputs);
// frees both. A product of more than INT_MAX cubes is refused (fatal).
set_family_t *multiply2_sf(set_family_t *A, set_family_t *B);

// Minimization of a node function by reduced offsets; frees F, D stays the
// caller's. The result is verified against F within D and replaced by a copy
// of F when the check fails.
set_family_t *ro_minimize(set_family_t *F, set_family_t *D);

// ---- Minimization without an OFF-set ----

// Type 0 nc_calder_minimize, 1 nc_primes, 2 ro_minimize; any other type is
// fatal. F is consumed, D stays the caller's.
set_family_t *minimize(set_family_t *F, set_family_t *D, int type);
set_family_t *nc_calder_minimize(set_family_t *F, set_family_t *D);
set_family_t *nc_primes(set_family_t *F, set_family_t *D);

// The steps of the drivers with each cube's OFF-set taken as its reduced
// offset (valid between ro_setup and ro_cleanup). Fold, where taken, is the
// cover as it was before the last reduce, parallel to F; it is consumed.
set_family_t *nc_expand(set_family_t *F, set_family_t *Fold, int nonsparse);
set_family_t *nc_expand_small(set_family_t *F, int nonsparse);
inline void nc_expand1(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET,
                       set_t OVEREXPANDED_CUBE, set_t SUPER_CUBE, set_t INIT_LOWER,
                       int *num_covered, set_t c) {
    expand1(BB, CC, RAISE, FREESET, OVEREXPANDED_CUBE, SUPER_CUBE, INIT_LOWER, num_covered, c);
}
set_family_t *nc_reduce(set_family_t *F, set_family_t **Fold, set_family_t *D);
set_t nc_reduce_cube(set_t *FD, const util_word_t *c);
set_t nc_sccc(set_t *T, int depth);
// nc_sccc (T, 1) AND c; the list is consumed.
set_t nc_sccc_within(set_t *T, const util_word_t *c);
void sccc_list_thin(set_t *T);
set_family_t *nc_reduce_gasp(set_family_t *F, set_family_t *D);
set_family_t *nc_expand_gasp(set_family_t *G, set_family_t *D, set_family_t *F);
void nc_expand1_gasp(set_family_t *G, set_family_t *D, set_family_t *F, int index,
                     set_family_t **new_cubes);
set_family_t *nc_all_primes(set_family_t *G);
set_family_t *nc_gasp_improve(set_family_t *F, set_family_t *D, cost_t *cost);
set_family_t *nc_gasp_newprimes(set_family_t *F, set_family_t *D, cost_t *cost);
set_family_t *nc_sparsify(set_family_t *F, set_family_t *D);
set_family_t *shuffle_cubes2(set_family_t *F, set_family_t *Fold);
set_family_t *sort_by_column_weight2(set_family_t *F, set_family_t **Fold,
                                     int (*compare)(const void *, const void *));

// The minimal transversals of a family of at most limit elements (the unate
// complement with a bound on the size of its terms); the family is consumed.
set_family_t *bounded_unate_complement(set_family_t *F, int limit);
// abs_select_restricted with this code's own fatal text.
int ncp_abs_select_restricted(const set_family_t *F, const util_word_t *restriction);
// The bounded complement of a unate cube list (counted by
// cube_list_count_parts) as a cover, its special cases first; the list is kept.
set_family_t *bounded_unate_list_complement(set_t *T, int limit);
