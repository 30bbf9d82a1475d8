// Gate-function trees: allocation, copies, complements, normalization,
// leaves, naming, printing and the shape order. Trees straight from the
// reader can be as deep as an expression is long (a+b+c+... nests to the
// left without limit), so everything that runs before normalization walks
// them with explicit stacks; normalization flattens such chains.
#include "mapping/genlib.h"

#include "foundation/util.h"
#include "network/read_error.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The new node is an uncomplemented, unnamed OR. Its son slots start null and the caller must fill
// them before a walk such as genlib_tree_complement or genlib_tree_normalize, which dereference
// sons without a check. With nsons of 0 or less no array is allocated and the node counts as a
// leaf.
genlib_tree_t *genlib_tree_alloc(int nsons) {
    genlib_tree_t *node = ALLOC(genlib_tree_t, 1);
    node->nsons = nsons;
    node->type = GENLIB_OR;
    node->phase = 1;
    node->sons = nsons > 0 ? ALLOC(genlib_tree_t *, nsons) : nullptr;
    for (int i = 0; i < nsons; i++)
        node->sons[i] = nullptr;
    node->name = nullptr;
    return node;
}

genlib_tree_t *genlib_tree_leaf(const char *name) {
    genlib_tree_t *node = genlib_tree_alloc(0);
    node->name = name != nullptr ? util_strsav(name) : nullptr;
    return node;
}

genlib_tree_t *genlib_tree_copy(const genlib_tree_t *tree) {
    genlib_tree_t *copy = genlib_tree_alloc(tree->nsons);
    copy->type = tree->type;
    if (tree->name != nullptr)
        copy->name = util_strsav(tree->name);
    for (int i = 0; i < tree->nsons; i++)
        copy->sons[i] = genlib_tree_copy(tree->sons[i]);
    return copy;
}

// Frees the node with its name and son array but leaves the sons alive, which flatten relies on
// when it hands them to the parent.
void genlib_tree_free_node(genlib_tree_t *node) {
    if (node == nullptr)
        return;
    FREE(node->sons);
    FREE(node->name);
    FREE(node);
}

// Null sons are skipped, so a partly filled tree can be freed too. The sons are pushed before
// their parent goes, because the array holding them is freed with it.
void genlib_tree_free(genlib_tree_t *tree) {
    std::vector<genlib_tree_t *> stack;
    if (tree != nullptr)
        stack.push_back(tree);
    while (!stack.empty()) {
        genlib_tree_t *node = stack.back();
        stack.pop_back();
        for (int i = 0; i < node->nsons; i++)
            if (node->sons[i] != nullptr)
                stack.push_back(node->sons[i]);
        genlib_tree_free_node(node);
    }
}

void genlib_tree_swap_and_or(genlib_tree_t *node) {
    node->type = node->type == GENLIB_OR ? GENLIB_AND : GENLIB_OR;
}

// Swaps types at each node and leaves phases alone, which gives the dual of the function, not its
// complement: a*b+c becomes (a+b)*c. Leaves are swapped as well, so a leaf typed opposite to its
// parent stays that way.
void genlib_tree_swap_and_or_tree(genlib_tree_t *tree) {
    std::vector<genlib_tree_t *> stack{tree};
    while (!stack.empty()) {
        genlib_tree_t *node = stack.back();
        stack.pop_back();
        genlib_tree_swap_and_or(node);
        for (int i = 0; i < node->nsons; i++)
            stack.push_back(node->sons[i]);
    }
}

// Pushes the complement down by De Morgan's laws, creating no nodes: a+b*c turns into !a*(!b+!c).
// Phases are 0 for complemented and 1 for plain.
void genlib_tree_complement(genlib_tree_t *tree) {
    std::vector<genlib_tree_t *> stack{tree};
    while (!stack.empty()) {
        genlib_tree_t *node = stack.back();
        stack.pop_back();
        // A node already complemented loses its complement and the walk stops there. Its sons must
        // not be touched, since the two inversions cancel at this node.
        if (node->phase == 0) {
            node->phase = 1;
        } else if (node->nsons == 0) {
            node->phase = 0;
        } else {
            genlib_tree_swap_and_or(node);
            for (int i = 0; i < node->nsons; i++)
                stack.push_back(node->sons[i]);
        }
    }
}

namespace {

// Moves the complement of an internal node into its sons, so AND and OR nodes end with phase 1.
// Leaves keep their phase. The phase must be reset first: genlib_tree_complement would otherwise
// take its double-inversion branch and change the function instead of rewriting it.
void make_plain(genlib_tree_t *node) {
    if (node->nsons > 0 && node->phase == 0) {
        node->phase = 1;
        genlib_tree_complement(node);
    }
}

// One node's sons: each made plain, leaves typed, and every internal son of
// the node's own type replaced by its sons in place (which are looked at in
// turn), so that the sons come out in the order of a rescan after each merge.
void flatten(genlib_tree_t *node) {
    // Reversed so that the leftmost son is at the back and is taken first. For (a+b)+c the list is
    // c, (a+b); popping the inner OR pushes b and then a, and the sons come out as a, b, c.
    std::vector<genlib_tree_t *> pending(node->sons, node->sons + node->nsons), sons;
    std::reverse(pending.begin(), pending.end());
    bool merged = false;
    // Leaves get the type opposite to their parent, as an internal son would have after merging,
    // so types alternate on the way down.
    unsigned leaf_type = node->type == GENLIB_OR ? GENLIB_AND : GENLIB_OR;
    while (!pending.empty()) {
        genlib_tree_t *son = pending.back();
        pending.pop_back();
        // Must come before the type test, because removing a complement swaps the type. Under an
        // OR, !(a*b) first becomes !a+!b and can then be merged.
        make_plain(son);
        if (son->nsons == 0) {
            son->type = leaf_type;
        } else if (son->type == node->type) {
            for (int i = son->nsons - 1; i >= 0; i--)
                pending.push_back(son->sons[i]);
            // Just the son's own node is freed; its sons are already in pending and now belong to
            // this node.
            genlib_tree_free_node(son);
            merged = true;
            continue;
        }
        sons.push_back(son);
    }
    // Without a merge the collected sons are the same pointers in the same order, so the old array
    // stays.
    if (merged) {
        FREE(node->sons);
        node->nsons = (int)sons.size();
        node->sons = ALLOC(genlib_tree_t *, sons.size());
        std::copy(sons.begin(), sons.end(), node->sons);
    }
}

} // namespace

// Works from the top down in place. When a node is popped its parent has already been flattened,
// so a merged node is never left on the stack. A tree that is a single leaf is left as it is,
// which keeps the type of a constant root.
void genlib_tree_normalize(genlib_tree_t *tree) {
    std::vector<genlib_tree_t *> stack{tree};
    while (!stack.empty()) {
        genlib_tree_t *node = stack.back();
        stack.pop_back();
        if (node->nsons == 0)
            continue;
        make_plain(node);
        flatten(node);
        for (int i = 0; i < node->nsons; i++)
            stack.push_back(node->sons[i]);
    }
}

// Has to run before genlib_tree_normalize, which overwrites the types of leaves below the root and
// with them the mark of a constant. The root is given the level passed as depth, so 0 permits a
// constant there and a positive depth forbids it.
int genlib_tree_check_constants(genlib_tree_t *tree, int depth) {
    std::vector<std::pair<genlib_tree_t *, int>> stack{{tree, depth}};
    while (!stack.empty()) {
        auto [node, level] = stack.back();
        stack.pop_back();
        if (level > 0 && (node->type == GENLIB_ZERO || node->type == GENLIB_ONE)) {
            read_error("0 and 1 are allowed only at the root of a function");
            return 0;
        }
        for (int i = 0; i < node->nsons; i++)
            stack.push_back({node->sons[i], level + 1});
    }
    return 1;
}

// Collects leaves from left to right, one per distinct name, and returns their count. The caller
// frees the array, but the leaves in it still belong to the tree. Unnamed leaves never match one
// another, so each keeps its own entry.
int genlib_tree_leaves(genlib_tree_t *tree, genlib_tree_t ***leaves) {
    std::vector<genlib_tree_t *> found, stack{tree};
    while (!stack.empty()) {
        genlib_tree_t *node = stack.back();
        stack.pop_back();
        if (node->nsons == 0) {
            auto same = std::find_if(found.begin(), found.end(), [node](genlib_tree_t *leaf) {
                return leaf->name != nullptr && node->name != nullptr &&
                       std::strcmp(leaf->name, node->name) == 0;
            });
            // A repeated name keeps the position of its first occurrence but points to the latest
            // leaf. For a*b+a the result has 2 entries: the second a, then b.
            if (same != found.end())
                *same = node;
            else
                found.push_back(node);
        }
        for (int i = node->nsons - 1; i >= 0; i--)
            stack.push_back(node->sons[i]);
    }
    *leaves = ALLOC(genlib_tree_t *, found.size() + 1);
    std::copy(found.begin(), found.end(), *leaves);
    return (int)found.size();
}

namespace {

// Sons are numbered before their parent, so the root takes the last number. Existing names are
// kept and use up no number; a leaf still without a name is numbered too.
void name_internal(genlib_tree_t *node, int *counter) {
    for (int i = 0; i < node->nsons; i++)
        name_internal(node->sons[i], counter);
    if (node->name == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "_%d", (*counter)++);
        node->name = util_strsav(text);
    }
}

void name_leaves(genlib_tree_t *node, int *next) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    // Letters run out after z; later unnamed leaves stay null and name_of prints them as empty
    // text.
    if (node->nsons == 0 && node->name == nullptr && *next < 26) {
        char text[2] = {kLetters[(*next)++], 0};
        node->name = util_strsav(text);
    }
    for (int i = 0; i < node->nsons; i++)
        name_leaves(node->sons[i], next);
}

const char *name_of(const genlib_tree_t *node) {
    return node->name != nullptr ? node->name : "";
}

void print_node(FILE *stream, genlib_tree_t *node, bool root) {
    if (node->nsons == 0) {
        std::fprintf(stream, "%s%s", node->phase == 0 ? "!" : "", name_of(node));
        return;
    }
    bool complemented = node->phase == 0;
    // An OR below the root is bracketed because AND, written by plain juxtaposition, binds
    // tighter: a AND (b OR c) prints as a(b+c).
    bool parens = complemented || (node->type == GENLIB_OR && !root);
    if (parens)
        std::fputc('(', stream);
    for (int i = 0; i < node->nsons; i++) {
        if (i > 0 && node->type == GENLIB_OR)
            std::fputc('+', stream);
        print_node(stream, node->sons[i], complemented);
    }
    if (parens)
        std::fputc(')', stream);
    if (complemented)
        std::fputc('\'', stream);
}

// Differs from print_node in writing AND as * and in putting the complement of an internal node in
// front as ! instead of behind as a quote mark.
void print_infix(FILE *stream, genlib_tree_t *node, bool root) {
    if (node->nsons == 0) {
        std::fprintf(stream, "%s%s", node->phase == 0 ? "!" : "", name_of(node));
        return;
    }
    bool complemented = node->phase == 0;
    bool parens = complemented || (node->type == GENLIB_OR && !root);
    if (complemented)
        std::fputc('!', stream);
    if (parens)
        std::fputc('(', stream);
    for (int i = 0; i < node->nsons; i++) {
        if (i > 0)
            std::fputc(node->type == GENLIB_OR ? '+' : '*', stream);
        print_infix(stream, node->sons[i], complemented);
    }
    if (parens)
        std::fputc(')', stream);
}

} // namespace

void genlib_tree_name_internal(genlib_tree_t *tree) {
    int counter = 0;
    name_internal(tree, &counter);
}

void genlib_tree_name_leaves(genlib_tree_t *tree) {
    int next = 0;
    name_leaves(tree, &next);
}

// Printing changes the tree: unnamed leaves receive letters and keep them afterwards.
void genlib_tree_print(FILE *stream, genlib_tree_t *tree) {
    genlib_tree_name_leaves(tree);
    print_node(stream, tree, true);
}

void genlib_tree_print_infix(FILE *stream, genlib_tree_t *tree) {
    genlib_tree_name_leaves(tree);
    print_infix(stream, tree, true);
}

// Writes one line per node, parent first and without indentation. Nesting is read back from nsons,
// which tells how many subtrees follow. Phases are not shown.
void genlib_tree_dump(FILE *stream, genlib_tree_t *tree) {
    if (tree->nsons == 0) {
        std::fprintf(stream, "LEAF : %s %s-NODE\n", name_of(tree), tree->type != 0 ? "AND" : "OR");
        return;
    }
    std::fprintf(stream, "nsons=%d type=%s\n", tree->nsons, tree->type != 0 ? "AND" : "OR");
    for (int i = 0; i < tree->nsons; i++)
        genlib_tree_dump(stream, tree->sons[i]);
}

// Orders by number of sons and then by the first pair of sons that differs, so a leaf comes before
// any internal node. Types, phases and names are ignored: a*b and c+d compare as 0.
int genlib_tree_shape_cmp(const genlib_tree_t *a, const genlib_tree_t *b) {
    if (a->nsons != b->nsons)
        return a->nsons - b->nsons;
    for (int i = 0; i < a->nsons; i++) {
        int c = genlib_tree_shape_cmp(a->sons[i], b->sons[i]);
        if (c != 0)
            return c;
    }
    return 0;
}

// Sons are ordered before their parent because the comparison depends on the order inside each
// subtree. With (b+c)*a the sons have 2 and 0 sons of their own, so they are swapped to a*(b+c).
void genlib_tree_canonical(genlib_tree_t *tree) {
    for (int i = 0; i < tree->nsons; i++)
        genlib_tree_canonical(tree->sons[i]);
    if (tree->nsons < 2)
        return;
    // Swapping on strictly less keeps equal shapes in their original order, which matches what the
    // stable sort does for longer lists.
    if (tree->nsons == 2) {
        if (genlib_tree_shape_cmp(tree->sons[1], tree->sons[0]) < 0)
            std::swap(tree->sons[0], tree->sons[1]);
        return;
    }
    std::stable_sort(tree->sons, tree->sons + tree->nsons,
                     [](const genlib_tree_t *a, const genlib_tree_t *b) {
                         return genlib_tree_shape_cmp(a, b) < 0;
                     });
}

void genlib_free_function(genlib_function_t *function) {
    if (function == nullptr)
        return;
    FREE(function->name);
    genlib_tree_free(function->tree);
    FREE(function);
}

void genlib_free_pins(genlib_pin_t *pins) {
    while (pins != nullptr) {
        // The link is read before the record holding it is freed.
        genlib_pin_t *next = pins->next;
        FREE(pins->name);
        FREE(pins->phase);
        FREE(pins);
        pins = next;
    }
}

void genlib_free_latch(genlib_latch_t *latch) {
    if (latch == nullptr)
        return;
    FREE(latch->in);
    FREE(latch->out);
    FREE(latch->type);
    FREE(latch);
}

void genlib_free_constraints(genlib_constraint_t *constraints) {
    while (constraints != nullptr) {
        genlib_constraint_t *next = constraints->next;
        FREE(constraints->name);
        FREE(constraints);
        constraints = next;
    }
}
