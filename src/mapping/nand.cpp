// Pattern forms of gate functions. A node's forms are every 2-input tree
// over every ordering of one form per son, kept one per shape in an AVL set
// whose members are sorted into canonical order; the first tree met of a
// shape is the one kept, so the enumeration order decides the pins' places.
#include "mapping/nand.h"

#include "foundation/avl.h"
#include "foundation/util.h"

#include <map>
#include <set>
#include <vector>

namespace {

// Turns a gate's AND/OR tree into its distinct trees of 2-input NANDs or NORs and inverters, an
// inverter being a node with one son. Each son's forms are found first; a counter then picks one
// form per son, the picks are permuted, and each new ordering is split into pairs whose trees go
// into a set that drops repeated shapes. The root's polarity and the node types are settled last.
// The counters, partitions and permutations at the end are general enumerators, of which the plain
// counter and the permutation drive this search.
genlib_tree_t *inverter(genlib_tree_t *son) {
    genlib_tree_t *node = genlib_tree_alloc(1);
    node->sons[0] = son;
    return node;
}

int shape_key_cmp(const char *a, const char *b) {
    return genlib_tree_shape_cmp((const genlib_tree_t *)a, (const genlib_tree_t *)b);
}

// Takes the tree: kept, or freed when its shape is there already.
void set_insert(avl_tree *set, genlib_tree_t *tree) {
    // Sorting comes before the lookup, so that trees differing just in the order of sons compare
    // as equal.
    genlib_tree_canonical(tree);
    if (avl_lookup(set, tree)) {
        genlib_tree_free(tree);
        return;
    }
    avl_insert(set, tree, nullptr);
}

// The caller takes over both the array and the trees. The extra slot keeps the allocation above
// zero size.
int set_to_array(avl_tree *set, genlib_tree_t ***forms) {
    int n = avl_count(set);
    *forms = ALLOC(genlib_tree_t *, n + 1);
    int i = 0;
    avl_generator *gen;
    genlib_tree_t *tree;
    avl_foreach_item(set, gen, 0, &tree, nullptr) {
        (*forms)[i++] = tree;
    }
    // Null release functions leave the trees alive, since the array now owns them.
    avl_release_tree(set, nullptr, nullptr);
    return n;
}

// Forms show inversion by one-son nodes, so each phase is set to 1 and the gate type alone tells
// NAND from NOR.
void set_all_types(genlib_tree_t *tree, unsigned type) {
    std::vector<genlib_tree_t *> stack{tree};
    while (!stack.empty()) {
        genlib_tree_t *node = stack.back();
        stack.pop_back();
        node->phase = 1;
        node->type = type;
        for (int i = 0; i < node->nsons; i++)
            stack.push_back(node->sons[i]);
    }
}

// The trees over an ordering depend on nothing but the shapes of its
// members, so an ordering whose shapes repeat an earlier one's would only
// offer shapes the set already holds: it is skipped.
struct ordering_data {
    avl_tree *set;
    // Trees of equal shape share a number, even when they belong to different sons.
    std::map<const genlib_tree_t *, int> shape_class;
    std::set<std::vector<int>> seen;
};

// For three members of classes 0, 0 and 1, six permutations arrive but just three sequences pass:
// 001, 010 and 100.
void insert_ordering(void **array, int count, void *data) {
    ordering_data *d = (ordering_data *)data;
    std::vector<int> shapes(count);
    for (int i = 0; i < count; i++)
        shapes[i] = d->shape_class[(const genlib_tree_t *)array[i]];
    if (!d->seen.insert(shapes).second)
        return;
    array_t *trees = nand_gen_forms((genlib_tree_t **)array, count, 0);
    for (int i = 0; i < array_n(trees); i++)
        set_insert(d->set, array_fetch(genlib_tree_t *, trees, i));
    // Frees the array alone; its trees now belong to the set or are already freed.
    array_free(trees);
}

} // namespace

void nand_free_forms(genlib_tree_t **forms, int n) {
    for (int i = 0; i < n; i++)
        genlib_tree_free(forms[i]);
    FREE(forms);
}

// Splits the list into its first i members and the rest, for i up to half. Four leaves split as
// 1+3 and 2+2, giving two trees. A larger left part is left to other orderings. Below the top,
// each pair gets an inverter, which turns a NAND back into an AND or a NOR into an OR; the top
// pair stays bare for the caller to settle. The list is copied from, not consumed.
array_t *nand_gen_forms(genlib_tree_t **list, int nleafs, int depth) {
    util_assert(nleafs > 0, "nand.cpp");
    array_t *result = array_alloc(sizeof(genlib_tree_t *), 0);
    if (nleafs == 1) {
        array_insert_last(genlib_tree_t *, result, genlib_tree_copy(list[0]));
        return result;
    }
    for (int i = 1; i <= nleafs / 2; i++) {
        array_t *left = nand_gen_forms(list, i, depth + 1);
        array_t *right = nand_gen_forms(list + i, nleafs - i, depth + 1);
        // Each tree goes into its last pair itself and is copied for the
        // others, so none is left over.
        int na = array_n(left), nb = array_n(right);
        for (int a = 0; a < na; a++) {
            for (int b = 0; b < nb; b++) {
                genlib_tree_t *x = array_fetch(genlib_tree_t *, left, a);
                genlib_tree_t *y = array_fetch(genlib_tree_t *, right, b);
                genlib_tree_t *node = genlib_tree_alloc(2);
                node->sons[0] = b == nb - 1 ? x : genlib_tree_copy(x);
                node->sons[1] = a == na - 1 ? y : genlib_tree_copy(y);
                array_insert_last(genlib_tree_t *, result, depth == 0 ? node : inverter(node));
            }
        }
        array_free(left);
        array_free(right);
    }
    return result;
}

int nand_node_forms(genlib_tree_t *node, genlib_tree_t ***forms, int use_nor) {
    if (node->nsons == 0) {
        // With NAND, a plain leaf of type OR goes in bare and a complemented one gets an inverter;
        // for other leaf types it is the reverse, since a+b is NAND(a', b'). NOR swaps both cases.
        bool under_and = node->type == GENLIB_OR;
        bool plain = node->phase == 1;
        bool invert = use_nor ? (plain == under_and) : (plain != under_and);
        genlib_tree_t *leaf = genlib_tree_leaf(node->name);
        *forms = ALLOC(genlib_tree_t *, 1);
        (*forms)[0] = invert ? inverter(leaf) : leaf;
        return 1;
    }
    int k = node->nsons;
    // Orderings grow as the factorial of the number of sons, so this bound also limits the work
    // below.
    util_assert(k <= kNandMaxSons, "nand.cpp");
    std::vector<genlib_tree_t **> lists(k);
    std::vector<int> sizes(k);
    for (int i = 0; i < k; i++)
        sizes[i] = nand_node_forms(node->sons[i], &lists[i], use_nor);
    ordering_data data;
    data.set = avl_new_tree(shape_key_cmp);
    std::vector<const genlib_tree_t *> representatives;
    for (int i = 0; i < k; i++) {
        for (int j = 0; j < sizes[i]; j++) {
            // A linear search for the first representative of the same shape; a new shape takes
            // the next number.
            int c = 0;
            while (c < (int)representatives.size() &&
                   genlib_tree_shape_cmp(representatives[c], lists[i][j]) != 0)
                c++;
            if (c == (int)representatives.size())
                representatives.push_back(lists[i][j]);
            data.shape_class[lists[i][j]] = c;
        }
    }
    nand_counter_t *counter = nand_counter_alloc(k, sizes.data());
    std::vector<genlib_tree_t *> chosen(k);
    // The counter starts at all zeros, which is itself a valid pick, so the body runs before the
    // first step. Sizes 2 and 3 give six picks.
    do {
        for (int i = 0; i < k; i++)
            chosen[i] = lists[i][counter->digit[i]];
        bool same = true;
        for (int i = 0; i + 1 < k && same; i++)
            same = genlib_tree_shape_cmp(chosen[i], chosen[i + 1]) == 0;
        // With equal shapes throughout, each permutation would give the same class sequence, so
        // one call does the work of all of them.
        if (same)
            insert_ordering((void **)chosen.data(), k, &data);
        else
            nand_permute((void **)chosen.data(), k, insert_ordering, &data);
    } while (nand_counter_next(counter));
    nand_counter_free(counter);
    // Can be freed now, because the set holds copies and the class table is not read again.
    for (int i = 0; i < k; i++)
        nand_free_forms(lists[i], sizes[i]);
    return set_to_array(data.set, forms);
}

int nand_gate_forms(genlib_tree_t *tree, genlib_tree_t ***forms, int use_nor) {
    unsigned type = use_nor ? GENLIB_NOR : GENLIB_NAND;
    int n;
    if (tree->nsons == 0) {
        // A lone leaf becomes one inverter when complemented and two in a row when plain.
        genlib_tree_t *form = inverter(genlib_tree_leaf(tree->name));
        if (tree->phase == 1)
            form = inverter(form);
        *forms = ALLOC(genlib_tree_t *, 1);
        (*forms)[0] = form;
        n = 1;
    } else {
        n = nand_node_forms(tree, forms, use_nor);
        // For NAND the bare top pair gives the complement of an AND and the true value of an OR,
        // so a plain AND root needs an inverter. Phase 0 flips this: a complemented AND of a and b
        // stays a single NAND.
        bool or_root = tree->type == GENLIB_OR;
        bool top = use_nor ? or_root : !or_root;
        if (tree->phase == 0)
            top = !top;
        if (top)
            for (int i = 0; i < n; i++)
                (*forms)[i] = inverter((*forms)[i]);
    }
    // Done after the root inverters are added, so that they get their type too.
    for (int i = 0; i < n; i++)
        set_all_types((*forms)[i], type);
    return n;
}

// ---- Enumerators ----

namespace {

// Limits are exclusive. Kind 0 leaves the digits free, 1 wants them nondecreasing and 2
// nonincreasing; the all-zero start fits each kind.
nand_counter_t *counter_alloc(int n, const int *max, int kind) {
    nand_counter_t *counter = ALLOC(nand_counter_t, 1);
    counter->n = n;
    counter->kind = kind;
    counter->max = ALLOC(int, n + 1);
    counter->digit = ALLOC(int, n + 1);
    for (int i = 0; i < n; i++) {
        counter->max[i] = max[i];
        counter->digit[i] = 0;
    }
    return counter;
}

// Digit 0 moves fastest: limits 2 and 3 give 00, 10, 01, 11, 02, 12. The next step returns 0 with
// the digits back at zero.
int counter_step(nand_counter_t *counter) {
    for (int i = 0; i < counter->n; i++) {
        if (++counter->digit[i] < counter->max[i])
            return 1;
        counter->digit[i] = 0;
    }
    return 0;
}

bool counter_fits(const nand_counter_t *counter) {
    for (int i = 0; i + 1 < counter->n; i++) {
        if (counter->kind == 1 && counter->digit[i] > counter->digit[i + 1])
            return false;
        if (counter->kind == 2 && counter->digit[i] < counter->digit[i + 1])
            return false;
    }
    return true;
}

// The second swap undoes the first, so each round starts from the same order and the array ends as
// it began. For abc the calls are abc, acb, bac, bca, cba, cab.
void permute(void **array, int count, int first, nand_permute_func_t callback, void *data) {
    if (first >= count) {
        callback(array, count, data);
        return;
    }
    for (int i = first; i < count; i++) {
        std::swap(array[first], array[i]);
        permute(array, count, first + 1, callback, data);
        std::swap(array[first], array[i]);
    }
}

int partition_sum(const nand_partition_t *partition, int *nonzero) {
    int sum = 0;
    *nonzero = 0;
    for (int i = 0; i < partition->n; i++) {
        sum += partition->counter->digit[i];
        if (partition->counter->digit[i] != 0)
            ++*nonzero;
    }
    return sum;
}

} // namespace

nand_counter_t *nand_counter_alloc(int n, const int *max) {
    return counter_alloc(n, max, 0);
}
nand_counter_t *nand_counter_alloc_nondecreasing(int n, const int *max) {
    return counter_alloc(n, max, 1);
}
nand_counter_t *nand_counter_alloc_nonincreasing(int n, const int *max) {
    return counter_alloc(n, max, 2);
}

int nand_counter_next(nand_counter_t *counter) {
    while (counter_step(counter))
        if (counter_fits(counter))
            return 1;
    return 0;
}

void nand_counter_free(nand_counter_t *counter) {
    if (counter == nullptr)
        return;
    FREE(counter->max);
    FREE(counter->digit);
    FREE(counter);
}

nand_partition_t *nand_partition_alloc(int n) {
    nand_partition_t *partition = ALLOC(nand_partition_t, 1);
    partition->n = n;
    // The exclusive limit n keeps digits at n-1 or less, so n as a single part does not occur. The
    // vector has at least one element even for n of zero.
    std::vector<int> max(n > 0 ? n : 1, n);
    partition->counter = nand_counter_alloc_nonincreasing(n, max.data());
    return partition;
}

// Returns the number of nonzero parts. The all-zero start is stepped over, so 0 can mark the end.
int nand_partition_next(nand_partition_t *partition) {
    while (nand_counter_next(partition->counter)) {
        int nonzero;
        if (partition_sum(partition, &nonzero) <= partition->n)
            return nonzero;
    }
    return 0;
}

// For n of 4 the partitions are 3+1, 2+2, 2+1+1 and 1+1+1+1, returning 2, 2, 3 and 4, then 0.
int nand_partition_next_full(nand_partition_t *partition) {
    while (nand_counter_next(partition->counter)) {
        int nonzero;
        if (partition_sum(partition, &nonzero) == partition->n)
            return nonzero;
    }
    return 0;
}

void nand_partition_free(nand_partition_t *partition) {
    if (partition == nullptr)
        return;
    nand_counter_free(partition->counter);
    FREE(partition);
}

void nand_permute(void **array, int count, nand_permute_func_t callback, void *data) {
    permute(array, count, 0, callback, data);
}
