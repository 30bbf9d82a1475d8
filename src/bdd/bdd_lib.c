/* The one translation unit that includes the outside library's header. */
#include "bdd_lib.h"

#include <bdd.h>
#include <stdlib.h>

_Static_assert(LIB_AND == bddop_and && LIB_XOR == bddop_xor && LIB_OR == bddop_or &&
                   LIB_NAND == bddop_nand && LIB_NOR == bddop_nor && LIB_IMP == bddop_imp &&
                   LIB_BIIMP == bddop_biimp && LIB_DIFF == bddop_diff && LIB_LESS == bddop_less &&
                   LIB_INVIMP == bddop_invimp,
               "operator codes follow the library's");

static int running = 0;
/* Reordering works on variable blocks, while exchanging two variables is
   refused as long as any block exists: blocks live only around a reordering
   and while automatic reordering is on. */
static int blocks = 0;
static int auto_method = BDD_REORDER_NONE;
static void (*reorder_hook)(void) = NULL;

static void on_error(int code) {
    const char *text = code == BDD_MEMORY || code == BDD_NODENUM
                           ? "bdd_construct_bdd_t: possible memory overflow"
                           : bdd_errstring(code);
    fflush(stdout);
    fprintf(stderr, "BDD library: error: %s\n", text);
    exit(1);
}

/* Each resize adds half the table at least (the first steps are those of the
   fixed step of lib_start): with a fixed step, a function of many millions
   of nodes is built with a collection and a rehash of the whole table per
   step, which makes its cost grow with the square of its size. */
static int initial_increase = 0;
static void on_resize(int old_size, int new_size) {
    (void)old_size;
    bdd_setmaxincrease(new_size / 2 > initial_increase ? new_size / 2 : initial_increase);
}

static void on_reorder(int before) {
    if (!before && reorder_hook != NULL)
        reorder_hook();
}

static void set_blocks(int on) {
    if (blocks)
        bdd_clrvarblocks();
    blocks = 0;
    if (on && bdd_varnum() > 0) {
        bdd_varblockall();
        blocks = 1;
    }
}

static int method_of(int method) {
    switch (method) {
    case LIB_REORDER_SIFT:
        return BDD_REORDER_SIFT;
    case LIB_REORDER_WINDOW:
        return BDD_REORDER_WIN2ITE;
    default:
        return BDD_REORDER_NONE;
    }
}

void lib_start(int nodes, int cache) {
    if (running)
        return;
    bdd_error_hook(on_error);
    if (bdd_init(nodes, cache) < 0)
        on_error(BDD_MEMORY);
    running = 1;
    /* bdd_init installs the library's own hooks: the collector's prints on
       standard output, and errors must never return. */
    bdd_error_hook(on_error);
    bdd_gbc_hook(NULL);
    bdd_resize_hook(on_resize);
    bdd_reorder_hook(on_reorder);
    bdd_reorder_verbose(0);
    initial_increase = nodes;
    bdd_setmaxincrease(nodes);
    bdd_setcacheratio(4);
    bdd_autoreorder(BDD_REORDER_NONE);
}

void lib_set_reorder_hook(void (*hook)(void)) {
    reorder_hook = hook;
}

int lib_varnum(void) {
    return bdd_varnum();
}

void lib_extvarnum(int n) {
    if (bdd_varnum() == 0)
        bdd_setvarnum(n);
    else
        bdd_extvarnum(n);
    if (blocks)
        set_blocks(1);
}

int lib_ithvar(int var) {
    return bdd_ithvar(var);
}
int lib_var(int f) {
    return bdd_var(f);
}
int lib_low(int f) {
    return bdd_low(f);
}
int lib_high(int f) {
    return bdd_high(f);
}
int lib_var2level(int var) {
    return bdd_var2level(var);
}
int lib_level2var(int level) {
    return bdd_level2var(level);
}

void lib_addref(int f) {
    bdd_addref(f);
}
void lib_delref(int f) {
    bdd_delref(f);
}

int lib_not(int f) {
    return bdd_not(f);
}
int lib_apply(int f, int g, int op) {
    return bdd_apply(f, g, op);
}
int lib_ite(int f, int g, int h) {
    return bdd_ite(f, g, h);
}
int lib_constrain(int f, int c) {
    return bdd_constrain(f, c);
}
int lib_simplify(int f, int c) {
    return bdd_simplify(f, c);
}
int lib_compose(int f, int g, int var) {
    return bdd_compose(f, g, var);
}

int lib_veccompose(int f, int n, const int *vars, const int *funcs) {
    bddPair *pair = bdd_newpair();
    for (int i = 0; i < n; i++)
        bdd_setbddpair(pair, vars[i], funcs[i]);
    BDD result = bdd_veccompose(f, pair);
    bdd_freepair(pair);
    return result;
}

int lib_makeset(const int *vars, int n) {
    return bdd_makeset((int *)vars, n);
}
int lib_exist(int f, int set) {
    return bdd_exist(f, set);
}
int lib_forall(int f, int set) {
    return bdd_forall(f, set);
}
int lib_and_exist(int f, int g, int set) {
    return bdd_appex(f, g, bddop_and, set);
}

int lib_nodecount(int f) {
    return bdd_nodecount(f);
}
int lib_nodes_in_use(void) {
    return bdd_getnodenum();
}
int lib_table_size(void) {
    return bdd_getallocnum();
}
void lib_collect_garbage(void) {
    bdd_gbc();
}

void lib_move_after(int var, int after) {
    int n = bdd_varnum();
    int *order = malloc(sizeof(int) * (size_t)n);
    int k = 0;
    for (int level = 0; level < n; level++) {
        int v = bdd_level2var(level);
        if (v == var)
            continue;
        order[k++] = v;
        if (v == after)
            order[k++] = var;
    }
    /* One pass of adjacent exchanges; refused while blocks exist. */
    int had = blocks;
    set_blocks(0);
    bdd_setvarorder(order);
    free(order);
    if (had)
        set_blocks(1);
}

void lib_reorder(int method) {
    int had = blocks;
    set_blocks(1);
    bdd_reorder(method_of(method));
    set_blocks(had);
}

void lib_autoreorder(int method) {
    auto_method = method_of(method);
    bdd_autoreorder(auto_method);
    set_blocks(auto_method != BDD_REORDER_NONE);
}

void lib_print(FILE *stream, int f) {
    bdd_fprinttable(stream, f);
}

void lib_print_stats(FILE *stream) {
    bdd_fprintstat(stream);
}
