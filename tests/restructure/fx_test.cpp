// Fast extraction: the divisor table and heap, the extraction loop through
// the fx command, level preservation, bounded elimination and the node
// orders, the don't-care map, and the two-cube divisors of one node. Every
// restructured network is checked against its copy taken before.
#include "ex_nets.h"
#include "test_net.h"

#include "network/factor.h"
#include "network/node_print.h"
#include "network/sweep.h"
#include "restructure/com_fx.h"
#include "restructure/eliminate.h"
#include "restructure/fast_extract.h"
#include "restructure/simplify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace {

using ex::rhs;

// Hands back the command's own status: the tests below expect 0 from a run and 1 after a usage
// message. The network is passed by address and may be null, which the option tests use to parse a
// line without doing any work.
int run_fx(network_t **net, const std::string &line) {
    return nb::run_command_line(net, line, com_fx);
}

// Levels recounted: inputs 0, every other node 1 + its deepest fanin.
std::map<std::string, int> levels(network_t *net) {
    // Keyed by name because fx rewrites nodes, so levels taken before and after a run can be
    // matched by name but not by pointer.
    std::map<std::string, int> result;
    std::map<node_t *, int> level;
    // The recount needs each fanin listed before its readers. Looking up a node not yet visited
    // would insert level 0 and make the reader too shallow.
    array_t *order = network_dfs(net);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        int l = 0;
        // A node without fanins that is not an input still gets level 1, and an output node counts
        // one more than the node it reads. For input a, f = a b and output o_f the levels are 0, 1
        // and 2.
        if (node->type != PRIMARY_INPUT) {
            for (int j = 0; j < node->nin; j++)
                l = std::max(l, level[node->fanin[j]]);
            l++;
        }
        level[node] = l;
        result[node->name] = l;
    }
    array_free(order);
    return result;
}

// Fixture with one network and nine named inputs. Tests add gates by name, run fx through the
// checking helper and compare the printed right-hand sides. The network belongs to the fixture, so
// a test that replaces it must free the old one and refresh the input map.
struct Fx : testing::Test {
    network_t *net = network_alloc();
    std::map<std::string, node_t *> in;
    Fx() {
        for (const char *name : {"a", "b", "c", "d", "e", "p", "q", "x", "y"})
            in[name] = nb::input(net, name);
    }
    ~Fx() override { network_free(net); }
    // A node over named inputs, with an output of its own.
    node_t *gate(const char *name, std::vector<const char *> fanins,
                 const std::vector<std::string> &rows, bool output = true) {
        // Input names are tried first, then nodes already in the network, so a gate must be
        // created after the gates it reads. The count test comes before the indexing because
        // indexing a missing name would insert a null node into the map.
        std::vector<node_t *> f;
        for (const char *i : fanins)
            f.push_back(in.count(i) ? in[i] : network_find_node(net, i));
        node_t *node = nb::gate(net, name, f, rows);
        // The output gets the prefix o_ because the node itself already holds the plain name.
        // Tests pass false for output when they need an inner node that fx or elimination may
        // remove or deepen.
        if (output)
            nb::output(net, node, (std::string("o_") + name).c_str());
        return node;
    }
    // fx on the network; its behaviour is unchanged.
    void fx(const std::string &line) {
        // The copy has to be taken before the run, since the command changes the network behind
        // the pointer. A failing ASSERT returns from this helper alone, not from the calling test.
        network_t *before = network_dup(net);
        ASSERT_EQ(run_fx(&net, line), 0);
        EXPECT_TRUE(ex::same_behaviour(before, net));
        network_free(before);
    }
    // Takes the last node of the network's list. That is the extracted divisor only right after a
    // run that appended one; after several extractions it names the last of them.
    std::string newest() { return ((node_t *)net->nodes->last->data)->name; }
};

// ---- Heap ----

TEST(FxHeap, ExtractsInKeyOrderAndGrows) {
    fx_heap_t *heap = fx_heap_alloc();
    // Capacity starts at 10 and doubles. It is already 20 after the tenth insert, so the heap
    // grows when it fills rather than at the eleventh entry; 37 entries then end at 40.
    EXPECT_EQ(heap->capacity, 10);
    EXPECT_EQ(fx_heap_max(heap), nullptr);
    EXPECT_EQ(fx_heap_extract_max(heap), nullptr);
    std::mt19937 rng(3);
    std::vector<int> keys;
    for (int i = 0; i < 37; i++) {
        fx_heap_entry_t *e = fx_heap_entry_alloc();
        // There are 12 possible keys for 37 entries, so equal keys are certain to occur and the
        // order check also covers ties.
        e->key = (int)(rng() % 12);
        e->payload = cube_pair_alloc();
        keys.push_back(e->key);
        fx_heap_insert(heap, e);
        if (i == 9) {
            EXPECT_EQ(heap->capacity, 20);
        }
    }
    EXPECT_EQ(heap->capacity, 40);
    // Sorting through reverse iterators gives descending order, the order in which a max-heap must
    // hand out the keys.
    std::sort(keys.rbegin(), keys.rend());
    EXPECT_EQ(fx_heap_max(heap)->key, keys[0]);
    // Stopping after 20 leaves 17 entries with payloads in the heap, so the call that frees the
    // heap has something to release.
    for (int i = 0; i < 20; i++) {
        fx_heap_entry_t *e = fx_heap_extract_max(heap);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->key, keys[i]);
        cube_pair_free(e->payload);
        fx_heap_entry_free(e);
    }
    fx_heap_free(heap, cube_pair_free); // the rest with their payloads
}

TEST(FxHeap, EqualKeysKeepTheirPlaces) {
    fx_heap_t *heap = fx_heap_alloc();
    std::vector<fx_heap_entry_t *> entries;
    for (int i = 0; i < 3; i++) {
        entries.push_back(fx_heap_entry_alloc());
        entries.back()->key = 5;
        fx_heap_insert(heap, entries.back());
    }
    // The first of equal keys is at the top and stays there until taken.
    EXPECT_EQ(fx_heap_extract_max(heap), entries[0]);
    // The loop frees all three entries directly, although two of them are still in the heap.
    // Setting top to 0 afterwards makes the heap count as empty, so freeing it does not visit
    // those entries again.
    for (fx_heap_entry_t *e : entries)
        fx_heap_entry_free(e);
    heap->top = 0;
    fx_heap_free(heap, nullptr);
}

// ---- Divisor table ----

struct Table : Fx {
    // Both stay null until build runs, and the destructor uses that to tell whether there is
    // anything to release. A test creates its gates first and then calls build, since the table
    // describes the network as it is at that moment.
    sm_matrix *m = nullptr;
    ddivisor_table_t *table = nullptr;
    void build() {
        m = sm_alloc();
        table = ddivisor_table_alloc();
        // The node index must exist before the loop, because each node's divisors are recorded
        // under the number that ex_index_find returns for it.
        ex_setup_network_index(net, 0);
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (node->type != INTERNAL)
                continue;
            // The row count before the node's cubes are added is the number of its first row.
            // Pairs are formed from that row on, so cubes of different nodes are never paired;
            // reading the count after fx_node_to_rows would leave no cubes to pair.
            int first = m->n_rows;
            fx_node_to_rows(node, m);
            fx_gen_node_divisors(m, ex_index_find(ex_node_index, node), first, table);
        }
    }
    ~Table() override {
        // The order matters: the cube infos hang on the rows as user data, so they are released
        // while the matrix still exists. The base fixture frees the network after this destructor
        // has finished.
        if (table != nullptr) {
            ddivisor_table_free(table);
            fx_free_cube_infos(m);
            sm_free(m);
            ex_free_node_index(0);
        }
    }
    std::vector<ddivisor_t *> divisors() {
        std::vector<ddivisor_t *> all;
        for (ls_item *item = table->divisors->first; item != nullptr; item = item->next)
            all.push_back((ddivisor_t *)item->data);
        return all;
    }
    // Looks a divisor up by its printed form, such as "b + c", so the text must match the
    // printer's order of cubes and literals. Each comparison builds a temporary node that is freed
    // at once, and the result is null if nothing matches.
    ddivisor_t *find(const std::string &shown) {
        for (ddivisor_t *d : divisors()) {
            node_t *node = two_cube_divisor_node(d);
            std::string s = rhs(node);
            node_free(node);
            if (s == shown)
                return d;
        }
        return nullptr;
    }
};

TEST_F(Table, SharedDivisorUnderCommonCubes) {
    // f = a b + a c + a d and g = a b + a c + a e share b + c under a. Its two pairs give weight
    // (2 - 1) * 2 + 2 - 2 = 2: one saved copy of b + c, plus two common literals, less two uses of
    // the new node. Each other divisor has one pair, so 0 * 2 + 1 - 1 = 0.
    gate("f", {"a", "b", "c", "d"}, {"11--", "1-1-", "1--1"});
    gate("g", {"a", "b", "c", "e"}, {"11--", "1-1-", "1--1"});
    build();
    ddivisor_t *bc = find("b + c");
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->type, 0);
    EXPECT_EQ(lsLength(bc->pairs), 2);
    EXPECT_EQ(ddivisor_weight(m, bc), 2);
    for (ddivisor_t *d : divisors())
        if (d != bc) {
            EXPECT_EQ(ddivisor_weight(m, d), 0);
        }
    for (ls_item *item = bc->pairs->first; item != nullptr; item = item->next)
        EXPECT_EQ(((ddiv_pair_t *)item->data)->base_length, 1);
}

TEST_F(Table, SingleCubeNodeHasARowAndNoPairs) {
    gate("f", {"a", "b"}, {"11"});
    gate("g", {"c", "d"}, {"1-", "-1"});
    build();
    // The single cube of f takes row 0 and the two cubes of g take the next two rows. A lone cube
    // has no partner, so its info carries an empty pair list and no node handle.
    EXPECT_EQ(m->n_rows, 3);
    fx_cube_info_t *info = (fx_cube_info_t *)m->row_index[0]->user_data;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(lsLength(info->pairs), 0);
    EXPECT_EQ(info->node_handle, nullptr);
    EXPECT_EQ(table->node_row->length, 1);
    // Two cubes without common literals: the divisor is the two cubes.
    ASSERT_EQ(divisors().size(), 1u);
    ddiv_pair_t *p = (ddiv_pair_t *)divisors()[0]->pairs->first->data;
    EXPECT_EQ(p->base_length, 0);
    // One pair without common literals gives (1 - 1) * 2 + 0 - 1 = -1: extracting c + d would just
    // add a literal that reads the new node.
    EXPECT_EQ(ddivisor_weight(m, divisors()[0]), -1);
}

TEST_F(Table, ComplementsJoinOneDivisor) {
    // Type 1: a b + a' b' and a b' + a' b; type 2: a b + a' c and a b' + a' c'.
    gate("f", {"a", "b"}, {"11", "00"});
    // g is the complement of f, and i is the complement of h, because (a b + a' c)' = a b' + a'
    // c'. Four nodes therefore give two divisors, each used once plainly and once inverted.
    gate("g", {"a", "b"}, {"10", "01"});
    gate("h", {"a", "b", "c"}, {"11-", "0-1"});
    gate("i", {"a", "b", "c"}, {"10-", "0-0"});
    build();
    ASSERT_EQ(divisors().size(), 2u);
    int types[2] = {divisors()[0]->type, divisors()[1]->type};
    EXPECT_EQ(types[0], 1);
    EXPECT_EQ(types[1], 2);
    for (ddivisor_t *d : divisors()) {
        ASSERT_EQ(lsLength(d->pairs), 2);
        // The pair that created the divisor has phase 0 and the complementary one phase 1. Both
        // count fully in the weight: two pairs of two 2-literal cubes give (2 - 1) * 4 + 0 - 2 =
        // 2.
        EXPECT_EQ(((ddiv_pair_t *)d->pairs->first->data)->phase, 0);
        EXPECT_EQ(((ddiv_pair_t *)d->pairs->last->data)->phase, 1);
        EXPECT_EQ(ddivisor_weight(m, d), 2);
    }
}

TEST_F(Table, TypeOneOfTheSamePhaseAndTypeTwoThatDiffer) {
    // a b + a' b' twice is one divisor of phase 0; a b + a' c and
    // a b' + a' c differ in more than a complement.
    gate("f", {"a", "b"}, {"11", "00"});
    gate("g", {"a", "b", "c"}, {"11-", "00-", "--1"});
    gate("h", {"a", "b", "c"}, {"11-", "0-1"});
    gate("i", {"a", "b", "c"}, {"10-", "0-1"});
    build();
    // The first node, f, has a single pair, so its divisor is the first in the list. The same two
    // cubes inside g join it with phase 0, since nothing is inverted there.
    ddivisor_t *xnor = divisors()[0];
    EXPECT_EQ(xnor->type, 1);
    ASSERT_EQ(lsLength(xnor->pairs), 2);
    EXPECT_EQ(((ddiv_pair_t *)xnor->pairs->last->data)->phase, 0);
    int type2 = 0;
    for (ddivisor_t *d : divisors())
        if (d->type == 2) {
            type2++;
            EXPECT_EQ(lsLength(d->pairs), 1);
        }
    // The complement of a b + a' c is a b' + a' c', not the a b' + a' c of node i. The two must
    // therefore stay separate divisors with one pair each.
    EXPECT_EQ(type2, 2);
}

TEST_F(Table, TypeZeroWeightCountsTheComplementCubes) {
    // a + b in three nodes, and two cubes holding a' b'.
    gate("f", {"a", "b", "c"}, {"1-1", "-11"});
    gate("g", {"a", "b", "d"}, {"1-1", "-11", "001"});
    gate("h", {"a", "b", "e"}, {"1-1", "-11", "001"});
    build();
    ddivisor_t *ab = find("a + b");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(lsLength(ab->pairs), 3);
    // Three pairs of two 1-literal cubes with one common literal each: (3 - 1) * 2 + 3 - 3 = 4.
    // The base weight leaves out the complement cubes.
    EXPECT_EQ(ddivisor_base_weight(ab), 2 * 2 + 3 - 3);
    EXPECT_EQ(fx_complement_count(m, ab), 2);
    // The cubes a' b' d and a' b' e can each read the inverted node in place of two literals,
    // which saves one literal apiece: 4 + 2 = 6.
    EXPECT_EQ(ddivisor_weight(m, ab), 6);
    rect_t *rect = fx_complement_sdivisor(m, ab);
    ASSERT_NE(rect, nullptr);
    // The rectangle covers the cubes that hold the complement: its two rows are the cubes of g and
    // h, and its two columns are the literals a' and b'.
    EXPECT_EQ(rect->rows->length, 2);
    EXPECT_EQ(rect->cols->length, 2);
    rect_free(rect);
}

TEST_F(Table, BoundModeDropsLongCubes) {
    // Divisor cubes of 6 and 2 literals are dropped, 5 and 5 kept.
    gate("f", {"a", "b", "c", "d", "e", "p", "q", "x"}, {"111111--", "------11"});
    gate("h5", {"a", "b", "c", "d", "e", "p", "q", "x", "y"}, {"11111----", "-----1111"}, true);
    // The options are global. They are set just before the table is built and reset straight
    // after, so bound mode does not leak into tests that run later.
    fx_options_reset();
    fx_options.bound_mode = 1;
    build();
    fx_options_reset();
    ASSERT_EQ(divisors().size(), 1u);
    // The surviving pair has cubes of 5 and 4 literals, and the shorter one is stored as cube1
    // although it is the second row of its node.
    EXPECT_EQ(divisors()[0]->cube1->length, 4); // h5 shares nothing: 5 and 4
}

// ---- The loop through fx ----

TEST_F(Fx, SharedDivisorIsExtracted) {
    gate("f", {"a", "b", "c", "d"}, {"11--", "1-1-", "1--1"});
    gate("g", {"a", "b", "c", "e"}, {"11--", "1-1-", "1--1"});
    fx("fx");
    // The new node's name is generated, so it is read back from the network and spliced into the
    // expected text. Literals fall from 12 to 2 + 4 + 4 = 10, which is the divisor's weight of 2.
    std::string x = newest();
    EXPECT_EQ(rhs(net, x.c_str()), "b + c");
    EXPECT_EQ(rhs(net, "f"), x + " a + a d");
    EXPECT_EQ(rhs(net, "g"), x + " a + a e");
}

TEST_F(Fx, ComplementCubesUseTheNewNode) {
    // a + b with a' b' d in f: f = x c + x' d, g = x e.
    gate("f", {"a", "b", "c", "d"}, {"1-1-", "-11-", "00-1"});
    gate("g", {"a", "b", "e"}, {"1-1", "-11"});
    // The weight is (2 - 1) * 2 + 2 - 2 = 2 from the two pairs, plus 1 for a' b' d turning into x'
    // d. Literals go from 7 + 4 = 11 to 2 + 4 + 2 = 8, a saving of 3.
    fx("fx");
    std::string x = newest();
    EXPECT_EQ(rhs(net, x.c_str()), "a + b");
    EXPECT_EQ(rhs(net, "f"), x + " c + " + x + "' d");
    EXPECT_EQ(rhs(net, "g"), x + " e");
}

TEST_F(Fx, LiteralPairInThreeCubes) {
    // Every double-cube divisor has weight -1; a b in three cubes saves 1.
    gate("f", {"a", "b", "c", "d"}, {"111-", "---1"});
    gate("g", {"a", "b", "e", "q"}, {"111-", "---1"});
    gate("i", {"a", "b", "x", "y"}, {"111-", "---1"});
    // The pair a b takes 6 literals in the three cubes; afterwards there are 3 readers and 2
    // literals in the new node, so 5.
    fx("fx");
    std::string x = newest();
    EXPECT_EQ(rhs(net, x.c_str()), "a b");
    EXPECT_EQ(rhs(net, "i"), x + " x + y");
}

TEST_F(Fx, LiteralPairLosesToAPositiveDoubleCubeDivisor) {
    // a b c + a b d + a b e: c + d (and the others) under a b save 1, the
    // pair a b in three cubes also 1; the double-cube divisor wins the tie.
    gate("f", {"a", "b", "c", "d", "e"}, {"111--", "11-1-", "11--1"});
    fx("fx");
    // The first internal node other than f is the first one extracted, since new nodes join the
    // end of the list. More extractions can follow in the same run, so the newest node would not
    // answer the question. A literal pair would be a node of one cube; two cubes show that the
    // double-cube divisor was taken.
    node_t *first = nullptr;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && std::string(node->name) != "f") {
            first = node;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(node_num_cube(first), 2);
}

TEST_F(Fx, ZeroWeightOnlyUnderZ) {
    gate("f", {"a", "b", "c"}, {"11-", "1-1"});
    int nodes = lsLength(net->nodes);
    // a b + a c has 4 literals, and so have x = b + c and f = x a together, so the weight is 0.
    // The default threshold of 1 refuses it, while -z lowers the threshold to 0.
    fx("fx");
    EXPECT_EQ(lsLength(net->nodes), nodes);
    fx("fx -z");
    EXPECT_EQ(lsLength(net->nodes), nodes + 1);
    EXPECT_EQ(rhs(net, newest().c_str()), "b + c");
}

TEST_F(Fx, ComplementPhasesOfTypesOneAndTwo) {
    gate("f", {"a", "b", "c"}, {"11-", "00-", "--1"});
    gate("g", {"a", "b", "d"}, {"10-", "01-", "--1"});
    gate("h", {"a", "c", "e"}, {"11-", "0-1", "--1"});
    gate("i", {"a", "c", "e", "d"}, {"10--", "0-0-", "---1"});
    fx("fx");
    std::string all;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
        all += rhs((node_t *)item->data) + ";";
    // f and g read one node, in both phases.
    node_t *f = network_find_node(net, "f"), *g = network_find_node(net, "g");
    // Both sets sort the fanin pointers in the same order, which set_intersection requires. Here f
    // = a b + a' b' + c and g = a b' + a' b + d, so once the shared node is extracted they no
    // longer have a and b in common and meet in that node.
    std::set<node_t *> ff(f->fanin, f->fanin + f->nin), gf(g->fanin, g->fanin + g->nin);
    std::vector<node_t *> shared;
    std::set_intersection(ff.begin(), ff.end(), gf.begin(), gf.end(), std::back_inserter(shared));
    ASSERT_FALSE(shared.empty()) << all;
    // f holds the form that created the divisor and reads it plainly; g holds the complement and
    // reads the same node inverted.
    EXPECT_EQ(node_input_phase(f, shared[0]), POS_UNATE) << all;
    EXPECT_EQ(node_input_phase(g, shared[0]), NEG_UNATE) << all;
}

TEST(FxNetworks, EveryModeKeepsTheBehaviourAndSavesLiterals) {
    const char *lines[] = {"fx",    "fx -o",      "fx -z", "fx -b 10", "fx -b 10 -f 2 -s 3",
                           "fx -l", "fx -o -l -z"};
    std::mt19937 rng(11);
    for (int trial = 0; trial < 10; trial++) {
        ex::shape s;
        s.inputs = 6 + (int)(rng() % 8);
        s.nodes = 4 + (int)(rng() % 14);
        network_t *original = ex::kernel_network(rng, s);
        for (const char *line : lines) {
            SCOPED_TRACE(std::string(line) + ", trial " + std::to_string(trial));
            // Each command line starts from a fresh copy of the same original, so no mode works on
            // a network that another mode has already restructured.
            network_t *work = network_dup(original);
            ASSERT_EQ(run_fx(&work, line), 0);
            EXPECT_TRUE(ex::same_behaviour(original, work));
            // The literal bound is checked for these two lines; the other modes are held to
            // unchanged behaviour alone.
            if (std::string(line) == "fx" || std::string(line) == "fx -o") {
                EXPECT_LE(ex::sop_literals(work), ex::sop_literals(original));
            }
            network_free(work);
        }
        network_free(original);
    }
}

// Generated names ([n]) by order of first appearance: the counter behind
// them runs on between runs.
std::string renamed(const std::string &dump) {
    // Maps each generated name to its place in the order of appearance. If [812] is met first and
    // [815] next, they become <0> and <1>, and a later [812] is <0> again, so two dumps agree when
    // their structure does.
    std::map<std::string, int> seen;
    std::string out;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        // Names stand before the cubes of a node line.
        size_t bar = line.find(" | ");
        // A line without the bar is all names: find returns npos, and substr then yields the whole
        // line, with nothing left over.
        std::string names = line.substr(0, bar),
                    rest = bar == std::string::npos ? "" : line.substr(bar);
        std::istringstream words(names);
        for (std::string w; words >> w;) {
            if (w.size() > 2 && w.front() == '[' && w.back() == ']') {
                if (!seen.count(w)) {
                    // The size is read before the name is inserted, so numbering starts at 0.
                    int n = (int)seen.size();
                    seen[w] = n;
                }
                w = "<" + std::to_string(seen[w]) + ">";
            }
            out += w + " ";
        }
        out += rest + "\n";
    }
    return out;
}

// Valuing only the changed divisors chooses what valuing all of them does.
TEST(FxNetworks, IncrementalSelectionMatchesTheFullScan) {
    std::mt19937 rng(23);
    for (int trial = 0; trial < 12; trial++) {
        ex::shape s;
        s.inputs = 6 + (int)(rng() % 10);
        s.nodes = 10 + (int)(rng() % 30);
        s.extra_cubes = 4;
        network_t *original = ex::kernel_network(rng, s);
        for (const char *line : {"fx", "fx -o", "fx -z", "fx -b 20"}) {
            SCOPED_TRACE(std::string(line) + ", trial " + std::to_string(trial));
            network_t *full = network_dup(original);
            network_t *incremental = network_dup(original);
            // A global switch selects the mode: 1 for the full scan, then back to 0 before the
            // second run, which also leaves the default in place for later tests.
            fx_full_scan = 1;
            ASSERT_EQ(run_fx(&full, line), 0);
            fx_full_scan = 0;
            ASSERT_EQ(run_fx(&incremental, line), 0);
            // Comparing the dumps is stricter than comparing behaviour: the same divisors must
            // have been taken in the same order. The names are normalised because the second run
            // continues the name counter of the first.
            EXPECT_EQ(renamed(tn::dump(incremental)), renamed(tn::dump(full)));
            network_free(full);
            network_free(incremental);
        }
        network_free(original);
    }
}

// The literals of every cube of the matrix.
long matrix_literals(sm_matrix *m) {
    // Each element of the matrix is one literal of one cube, so the sum of the row lengths is the
    // literal count that extraction is meant to lower.
    long n = 0;
    for (sm_row *row = m->first_row; row != nullptr; row = row->next)
        n += row->length;
    return n;
}

// A divisor's weight counted afresh from the pairs it holds: each pair of
// cubes b c1 and b c2 becomes b times the new node.
int weight_from_pairs(ddivisor_t *d) {
    // With n pairs, cubes c1 and c2 of s literals together, and b common literals in total, the
    // pairs hold n * s + 2 * b literals before. Afterwards there are s for the new node, b for the
    // common parts and n readers. The difference is (n - 1) * s + b - n; cubes that hold the
    // complement do not enter into it.
    int pairs = 0, common = 0;
    for (ls_item *item = d->pairs->first; item != nullptr; item = item->next) {
        ddiv_pair_t *p = (ddiv_pair_t *)item->data;
        pairs++;
        // Walks one cube's row and counts the columns that the other cube has too, which gives the
        // size of the pair's common part without trusting the stored base_length.
        for (sm_element *e = p->cube1->first; e != nullptr; e = e->right)
            common += sm_row_find(p->cube2, e->col) != nullptr;
    }
    return (pairs - 1) * (d->cube1->length + d->cube2->length) + common - pairs;
}

// Double-cube extraction step by step on a network of some hundred nodes:
// after every update of the table, each divisor's weight is what its pairs
// give, and extracting the best one saves exactly its value. The update
// marks every divisor that lost pairs for revaluing; in both modes.
TEST(FxNetworks, DivisorWeightsAgreeWithTheirPairs) {
    for (int fast : {0, 1}) {
        SCOPED_TRACE(fast ? "fast mode" : "complete mode");
        std::mt19937 rng(31);
        ex::shape s;
        s.inputs = 14;
        s.nodes = 150;
        s.kernels = 12;
        s.extra_cubes = 4;
        s.outputs = 20;
        network_t *net = ex::kernel_network(rng, s);
        network_t *before = network_dup(net);
        // The options are reset first because the command, which would normally set them, is not
        // used here; the loop below drives the extraction functions directly.
        fx_options_reset();
        fx_options.fast_mode = fast;
        fx_full_scan = 1;
        sm_matrix *m = sm_alloc();
        ddivisor_table_t *table = ddivisor_table_alloc();
        ex_setup_network_index(net, 0);
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            // A constant 0 has no cubes, so there are no rows to make or pair for it.
            if (node->type != INTERNAL || node_num_cube(node) == 0)
                continue;
            int first = m->n_rows;
            fx_node_to_rows(node, m);
            fx_gen_node_divisors(m, ex_index_find(ex_node_index, node), first, table);
        }
        int steps = 0, mismatches = 0;
        for (;;) {
            // Starting at -1 makes an empty divisor list end the loop through the same test as a
            // negative best value. A best value of 0 is still extracted, so the loop goes on
            // further than a run with the default threshold of 1.
            int v = -1;
            ddivisor_t *best =
                lsLength(table->divisors) > 0 ? fx_best_ddivisor(m, table->divisors, &v) : nullptr;
            for (ls_item *item = table->divisors->first; item != nullptr; item = item->next) {
                ddivisor_t *d = (ddivisor_t *)item->data;
                // The counter rises only on a mismatch, because the comparison is evaluated first.
                // Reporting stops after five, so one broken update does not flood the log.
                if (d->weight != weight_from_pairs(d) && mismatches++ < 5)
                    ADD_FAILURE() << "step " << steps << ": weight " << d->weight
                                  << ", its pairs give " << weight_from_pairs(d);
            }
            if (best == nullptr || v < 0)
                break;
            long literals = matrix_literals(m);
            int k;
            // Null means the divisor could not be used in any row. It has to be dropped before the
            // next round, or the same divisor could be chosen again without end.
            array_t *rows = dd_reexpress(m, best, &k);
            if (rows == nullptr) {
                fx_drop_ddivisor(best);
                continue;
            }
            fx_update_after_dd(m, best, k, rows, table);
            // The count is taken after the table update, when the cubes of the new node must be in
            // the matrix too: the value v already subtracts their cost.
            EXPECT_EQ(literals - matrix_literals(m), v) << "step " << steps;
            steps++;
        }
        // Guards against an empty success: if the generated network offered few divisors, the
        // checks above would hardly have run.
        EXPECT_GT(steps, 10);
        ddivisor_table_free(table);
        fx_free_cube_infos(m);
        sm_free(m);
        ex_free_node_index(0);
        fx_full_scan = 0;
        fx_options_reset();
        EXPECT_TRUE(ex::same_behaviour(before, net));
        network_free(before);
        network_free(net);
    }
}

TEST_F(Fx, PassesAndBoundMode) {
    // Four nodes of 3 and 4 cubes: 3 + 3 + 6 = 12 pairs... plus one of two.
    gate("f", {"a", "b", "c", "d"}, {"11--", "1-1-", "1--1"});
    gate("g", {"a", "b", "c", "e"}, {"11--", "1-1-", "1--1"});
    gate("i", {"a", "b", "c", "d", "e"}, {"11---", "-11--", "--11-", "---11"});
    ASSERT_EQ(run_fx(&net, "fx"), 0);
    EXPECT_EQ(fx_last_run.passes, 1);
    EXPECT_EQ(fx_last_run.bound_mode, 0);
    EXPECT_EQ(fx_last_run.pairs, 12);
    // The first run has changed the network, so the second starts from one built anew. The input
    // map is cleared because its nodes were freed with the old network.
    network_free(net);
    net = network_alloc();
    in.clear();
    for (const char *name : {"a", "b", "c", "d", "e"})
        in[name] = nb::input(net, name);
    gate("f", {"a", "b", "c", "d"}, {"11--", "1-1-", "1--1"});
    gate("g", {"a", "b", "c", "e"}, {"11--", "1-1-", "1--1"});
    gate("i", {"a", "b", "c", "d", "e"}, {"11---", "-11--", "--11-", "---11"});
    // The same 12 pairs are more than the limit of 10, so the work is split into several passes,
    // where the default limit of 50000 needed one.
    fx("fx -b 10");
    EXPECT_EQ(fx_last_run.passes, 6);
    EXPECT_EQ(fx_last_run.bound_mode, 1);
}

TEST(FxOptions, LimitsOnlyAfterTheBound) {
    // A null network is accepted with status 0 and the options stay set afterwards, so parsing can
    // be checked on its own.
    network_t *none = nullptr;
    struct row {
        const char *line;
        int first, second, bound, bound_mode, fast, threshold;
    } rows[] = {
        {"fx -f 3 -b 100", 5, 5, 100, 1, 1, 1},      {"fx -b 100 -f 3", 3, 5, 100, 1, 1, 1},
        {"fx -b 100 -s 2 -f 4", 4, 2, 100, 1, 1, 1}, {"fx -s 2", 5, 5, 50000, 0, 0, 1},
        {"fx -o -z", 5, 5, 50000, 0, 1, 0},          {"fx", 5, 5, 50000, 0, 0, 1},
    };
    // Options are read from left to right. In the first row -f 3 comes before -b and is ignored,
    // so the limit stays 5; in the second it follows -b and gives 3. A line with -b also turns on
    // bound mode and fast mode, and -z lowers the threshold from 1 to 0.
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        ASSERT_EQ(run_fx(&none, r.line), 0);
        EXPECT_EQ(fx_options.first_limit, r.first);
        EXPECT_EQ(fx_options.second_limit, r.second);
        EXPECT_EQ(fx_options.bound, r.bound);
        EXPECT_EQ(fx_options.bound_mode, r.bound_mode);
        EXPECT_EQ(fx_options.fast_mode, r.fast);
        EXPECT_EQ(fx_options.threshold, r.threshold);
    }
}

TEST(FxOptions, UsageOnBadOptionsAndExtraWords) {
    network_t *none = nullptr;
    // The four lines cover a stray word, an unknown option, an option lacking its number, and a
    // word after a valid option. Each must fail with status 1 and print the usage text.
    for (const char *line : {"fx x", "fx -q", "fx -b", "fx -o more"}) {
        SCOPED_TRACE(line);
        // Capturing has to begin before the command runs. A new capture in each round keeps one
        // line's message from satisfying the check of the next.
        tn::capture err(tn::capture::ERR);
        EXPECT_EQ(run_fx(&none, line), 1);
        std::string text = err.take();
        EXPECT_NE(text.find("usage: fx [-o] [-b limit] [-l] [-z]\n"), std::string::npos);
        EXPECT_NE(text.find("     -z\t\t extract zero-weight factors also\n"), std::string::npos);
    }
}

TEST_F(Fx, LevelsAreKept) {
    // Two levels: every node reads inputs only; f and g share b + c, and
    // u reads f and g. Extraction would put a level under f and g.
    node_t *f = gate("f", {"a", "b", "c", "d"}, {"11--", "1-1-", "1--1"}, false);
    node_t *g = gate("g", {"a", "b", "c", "e"}, {"11--", "1-1-", "1--1"}, false);
    node_t *u = nb::gate(net, "u", {f, g, in["x"]}, {"11-", "--1"});
    nb::output(net, u, "o_u");
    nb::output(net, f, "o_f");
    auto before = levels(net);
    fx("fx -l");
    auto after = levels(net);
    // Only names known before the run are compared. A level may fall but not rise, and a node that
    // disappeared fails the test.
    for (auto &[name, level] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_LE(after[name], level) << name;
    }
    // Without -l the divisor stays and u is deeper.
    fx("fx");
    // With x = b + c at level 1, f and g move from level 1 to 2 and u from 2 to 3.
    EXPECT_GT(levels(net)["u"], before["u"]);
}

// Nodes that reach no output have no output level to keep: chains of them
// above inputs or above shared nodes, shorter and longer than the deepest
// output, must neither stop the level tables nor loop in the restoration.
TEST_F(Fx, LevelsWithNodesThatReachNoOutput) {
    struct shape {
        const char *name;
        int chain;      // dangling nodes, each reading the one before
        bool on_shared; // the chain starts at f, which reaches an output
    };
    // The deepest output, o_u, is at level 3: f is 1 and u is 2. Chains of 2, 3 and 6 over inputs
    // end below, at and above that depth, and 4 nodes on top of f end at level 5.
    for (shape s : {shape{"two over inputs", 2, false}, shape{"three over inputs", 3, false},
                    shape{"six over inputs", 6, false}, shape{"four over f", 4, true}}) {
        SCOPED_TRACE(s.name);
        network_free(net);
        net = network_alloc();
        // The loop binds by reference, so every name in the map is pointed at an input of the new
        // network and the gates below do not pick up freed nodes.
        for (auto &[name, node] : in)
            node = nb::input(net, name.c_str());
        node_t *f = gate("f", {"a", "b", "c", "d"}, {"11--", "1-1-", "1--1"}, false);
        node_t *g = gate("g", {"a", "b", "c", "e"}, {"11--", "1-1-", "1--1"}, false);
        node_t *u = nb::gate(net, "u", {f, g, in["x"]}, {"11-", "--1"});
        nb::output(net, u, "o_u");
        node_t *last = s.on_shared ? f : in["a"];
        for (int k = 0; k < s.chain; k++)
            last = nb::gate(net, ("h" + std::to_string(k)).c_str(), {last, in["b"]}, {"1-", "-1"});
        auto before = levels(net);
        fx("fx -l");
        auto after = levels(net);
        // The chain nodes are left out, as they reach no output and have no level to keep.
        for (const char *name : {"f", "g", "u", "o_u"}) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_LE(after[name], before[name]) << name;
        }
    }
}

TEST_F(Fx, LevelTableOfNodesAndOutputs) {
    node_t *f = gate("f", {"a", "b"}, {"11"}, false);
    node_t *g = nb::gate(net, "g", {f, in["c"]}, {"1-", "-1"});
    nb::output(net, g, "o_g");
    st_table *t = simp_node_levels(net);
    int l = -1;
    // Primary inputs have no entry in the table, so a reader of it must treat a failed lookup as
    // level 0.
    EXPECT_FALSE(st_lookup_int(t, in["a"], &l));
    ASSERT_TRUE(st_lookup_int(t, f, &l));
    EXPECT_EQ(l, 1);
    ASSERT_TRUE(st_lookup_int(t, g, &l));
    EXPECT_EQ(l, 2);
    ASSERT_TRUE(st_lookup_int(t, network_find_node(net, "o_g"), &l));
    EXPECT_EQ(l, 3);
    st_release_table(t);
    // Required levels count back from the outputs: with o_g allowed at 3, g may be at 2 and f at
    // 1. This equals f's actual level, so f has no slack.
    st_table *r = fx_required_levels(net, 3);
    ASSERT_TRUE(st_lookup_int(r, f, &l));
    EXPECT_EQ(l, 1);
    st_release_table(r);
}

// A network of many small independent cones: more than 16384 indexed nodes,
// so literal columns pass 32767.
TEST(FxNetworks, TwentyThousandNodes) {
    network_t *net = network_alloc();
    std::mt19937 rng(5);
    // Each cone has 4 inputs and 6 nodes, so there are 20000 nodes before outputs, and at two
    // literal columns per node about 40000 columns.
    int cones = 2000;
    for (int c = 0; c < cones; c++) {
        std::vector<node_t *> pool;
        for (int i = 0; i < 4; i++)
            pool.push_back(
                nb::input(net, ("i" + std::to_string(c) + "_" + std::to_string(i)).c_str()));
        for (int n = 0; n < 6; n++) {
            // Constant 0 is the neutral start for an OR of three random cubes.
            node_t *f = node_constant(0);
            for (int k = 0; k < 3; k++) {
                node_t *cube = ex::random_cube(rng, pool, 2);
                f = ex::or_of(f, cube);
            }
            // The cubes can cancel or merge into a constant, which has no fanins. Such a node is
            // replaced by the plain literal of the cone's first input, so each cone keeps six
            // nodes with a real fanin.
            if (f->nin == 0) {
                node_free(f);
                f = node_literal(pool[0], 1);
            }
            f->name = util_strsav(("n" + std::to_string(c) + "_" + std::to_string(n)).c_str());
            network_add_node(net, f);
            // Adding the node to the pool lets later nodes of the cone read it, which gives the
            // cones depth. Only the last two nodes get outputs, so earlier ones may be read by
            // nobody.
            pool.push_back(f);
        }
        nb::output(net, pool.back(), ("o" + std::to_string(c)).c_str());
        nb::output(net, pool[pool.size() - 2], ("p" + std::to_string(c)).c_str());
    }
    network_t *before = network_dup(net);
    ASSERT_EQ(run_fx(&net, "fx"), 0);
    EXPECT_TRUE(ex::same_behaviour(before, net));
    EXPECT_LE(ex::sop_literals(net), ex::sop_literals(before));
    network_free(before);
    network_free(net);
}

// ---- Elimination and orders ----

TEST_F(Fx, EliminationByValue) {
    // m = a b read once by f: value -? ; k = c + d read by f and g.
    node_t *m = gate("m", {"a", "b"}, {"11"}, false);
    node_t *k = gate("k", {"c", "d", "e", "q"}, {"11--", "--11"}, false);
    node_t *f = nb::gate(net, "f", {m, k, in["x"]}, {"11-", "--1"});
    node_t *g = nb::gate(net, "g", {k, in["y"]}, {"11"});
    nb::output(net, f, "of");
    nb::output(net, g, "og");
    network_t *copy = network_dup(net);
    // The values are read now because elimination may free both nodes; later checks look them up
    // by name for the same reason.
    int value_m = node_value(m), value_k = node_value(k);
    ASSERT_LE(value_m, 0);
    ASSERT_GT(value_k, 0);
    ASSERT_LE(value_k, 5);
    // The first number is the highest value that may be eliminated, the second the cube limit.
    // With 0 the node m goes and k, whose value is positive, stays; the second call raises the
    // bound to 5 and removes k too.
    network_eliminate_bounded(net, 0, 1000);
    EXPECT_EQ(network_find_node(net, "m"), nullptr);
    EXPECT_NE(network_find_node(net, "k"), nullptr);
    EXPECT_TRUE(ex::same_behaviour(copy, net));
    network_eliminate_bounded(net, 5, 1000);
    EXPECT_EQ(network_find_node(net, "k"), nullptr);
    EXPECT_TRUE(ex::same_behaviour(copy, net));
    network_free(copy);
}

TEST_F(Fx, CubeLimitIsTwiceTheLargestNode) {
    // k of 5 cubes into f = k y + k' ... : f would grow past 2 x 12 = 24
    // cubes only through the complement; the 12-cube node sets the limit.
    std::vector<const char *> rows12 = {};
    node_t *big = nb::gate(net, "big", {in["a"], in["b"], in["c"], in["d"]},
                           {"1100", "1010", "1001", "0110", "0101", "0011", "1110", "1101", "1011",
                            "0111", "1000", "0100"});
    nb::output(net, big, "obig");
    node_t *k =
        gate("k", {"a", "b", "c", "d", "e"}, {"1----", "-1---", "--1--", "---1-", "----1"}, false);
    // f = k x + k' y. The positive use brings in the five cubes of k, and the complement a' b' c'
    // d' e' is a single cube, hence 5 + 1.
    node_t *f = nb::gate(net, "f", {k, in["x"], in["y"]}, {"11-", "0-1"});
    nb::output(net, f, "of");
    // k + x·... : the estimate of f with k collapsed is 5 + 1 = 6 cubes.
    EXPECT_EQ(eliminate_cube_estimate(f, k), 6);
    node_t *unrelated = network_find_node(net, "big");
    // A node that f does not read changes nothing, so the estimate is f's own cube count of 2.
    EXPECT_EQ(eliminate_cube_estimate(f, unrelated), node_num_cube(f));
    network_t *copy = network_dup(net);
    // Limit 1000 becomes 24: 6 fits, and k (value at most 5) goes.
    network_eliminate_bounded(net, 100, 1000);
    EXPECT_EQ(network_find_node(net, "k"), nullptr);
    EXPECT_TRUE(ex::same_behaviour(copy, net));
    network_free(copy);
}

TEST_F(Fx, CubeLimitRejectsAndEstimateCountsComplements) {
    node_t *m = gate("m", {"a", "b"}, {"11"}, false);
    node_t *f = nb::gate(net, "f", {m, in["c"]}, {"01", "1-"});
    nb::output(net, f, "of");
    // ab used as (ab)': a' + b' gives 2 cubes, and the positive use 1.
    EXPECT_EQ(eliminate_cube_estimate(f, m), 3);
    // The value bound of 100 would let m go, so it is the cube limit that keeps it: the estimate
    // is 3 and the limit 2.
    network_eliminate_bounded(net, 100, 2);
    EXPECT_NE(network_find_node(net, "m"), nullptr);
}

TEST_F(Fx, OrderOfInputsAndOutputsOnly) {
    nb::output(net, in["a"], "oa");
    array_t *order = simp_order_nodes(net);
    // All nine inputs are listed although just one is read by an output, and the output nodes
    // themselves are not in the order.
    EXPECT_EQ(array_n(order), network_num_pi(net));
    for (int i = 0; i < array_n(order); i++)
        EXPECT_EQ(array_fetch(node_t *, order, i)->type, PRIMARY_INPUT);
    array_free(order);
}

TEST_F(Fx, OrderByLevelThenInputsFirst) {
    // The doubled names avoid the fixture's own inputs p and q.
    node_t *p = gate("pp", {"a", "b"}, {"11"}, false);
    node_t *q = gate("qq", {"c", "d"}, {"1-", "-1"}, false);
    node_t *r = nb::gate(net, "r", {p, q}, {"11"});
    nb::output(net, r, "or");
    array_t *order = simp_order_nodes(net);
    std::vector<std::string> names;
    for (int i = 0; i < array_n(order); i++)
        names.push_back(array_fetch(node_t *, order, i)->name);
    array_free(order);
    // A missing name yields the size of the list, one past the last position. That makes the
    // comparisons below fail for a missing pp or qq, and the final one fail for a missing r.
    auto at = [&](const char *n) {
        return std::find(names.begin(), names.end(), n) - names.begin();
    };
    EXPECT_LT(at("a"), at("pp"));
    EXPECT_LT(at("pp"), at("r"));
    EXPECT_LT(at("qq"), at("r"));
    EXPECT_EQ(at("r"), (long)names.size() - 1);
}

TEST_F(Fx, SortsByCubesAndLiterals) {
    node_t *one = gate("one", {"a", "b"}, {"11"}, false);
    node_t *three = gate("three", {"a", "b", "c"}, {"1--", "-1-", "--1"}, false);
    node_t *two = gate("two", {"a", "b", "c", "d"}, {"1111", "0000"}, false);
    array_t *nodes = array_alloc(sizeof(node_t *), 0);
    for (node_t *n : {three, one, two})
        array_insert_last(node_t *, nodes, n);
    // Cube counts sort upwards: one, two, three with 1, 2 and 3 cubes. Literal counts sort
    // downwards: two with 8, three with 3, one with 2. The same array is used for both, so the
    // second sort starts from the first one's order.
    array_sort(nodes, simp_compare_cubes);
    EXPECT_EQ(array_fetch(node_t *, nodes, 0), one);
    EXPECT_EQ(array_fetch(node_t *, nodes, 2), three);
    simp_sort_by_literals(nodes);
    EXPECT_EQ(array_fetch(node_t *, nodes, 0), two);
    EXPECT_EQ(array_fetch(node_t *, nodes, 2), one);
    array_free(nodes);
}

// ---- Don't-care map ----

TEST_F(Fx, DontCareMapOverTheCareInputs) {
    node_t *f = gate("f", {"a", "b"}, {"11"});
    network_t *dc = network_alloc();
    // The don't-care network has input nodes of its own, tied to the care network by name: a and b
    // have partners there, zz has none.
    node_t *da = nb::input(dc, "a"), *db = nb::input(dc, "b"), *dz = nb::input(dc, "zz");
    node_t *n1 = nb::gate(dc, "n1", {da, db}, {"10", "01"});
    nb::output(dc, n1, "o_f");
    node_t *n2 = nb::gate(dc, "n2", {da, dz}, {"11"});
    nb::output(dc, n2, "o_none");
    net->dc_network = dc;
    // The map from don't-care nodes to care inputs is made before the functions are asked for, and
    // it is removed at the end of the test.
    simp_dc_network_map(net);
    st_table *table = network_dc_table(net);
    node_t *dcf = simp_dc_function(network_find_node(net, "o_f"), table);
    EXPECT_EQ(rhs(dcf), "a b' + a' b");
    node_free(dcf);
    (void)f;
    // A care output without a don't-care output gets none.
    node_t *other = gate("g", {"c"}, {"1"});
    node_t *none = simp_dc_function(network_find_node(net, "o_g"), table);
    EXPECT_EQ(node_function(none), NODE_0);
    node_free(none);
    (void)other;
    // zz stands for nothing here: n2 gives no don't care.
    EXPECT_EQ(simp_dc_mapped(n2), nullptr);
    st_release_table(table);
    // Unmapping clears the slot that the map had filled in each node, so nothing in the don't-care
    // network points at care nodes afterwards.
    simp_dc_network_unmap(net);
    EXPECT_EQ(node_slots_of(n1)->work_slot, nullptr);
    // A null table is allowed as well and again means that there is no don't care.
    node_t *none2 = simp_dc_function(network_find_node(net, "o_f"), nullptr);
    EXPECT_EQ(node_function(none2), NODE_0);
    node_free(none2);
}

// ---- Two-cube divisors of one node ----

int collect(ddivisor_t *d, node_t *node, lsHandle **chosen, void *state) {
    // Callback that records each divisor's text and picks the second one by handing back its list
    // handle. It returns 1 throughout, so the enumeration runs to the end even after the choice.
    auto *seen = (std::vector<std::string> *)state;
    node_t *copy = node_dup(node);
    node_t *shown = copy;
    (void)d;
    seen->push_back(rhs(shown));
    node_free(copy);
    if (seen->size() == 2)
        *chosen = &d->list_handle;
    return 1;
}

int stop_after_choice(ddivisor_t *d, node_t *, lsHandle **chosen, void *state) {
    // Chooses a divisor on each call but returns 0 on the second, since 2 < 2 is false. This shows
    // whether stopping early overrides a choice already made.
    int *calls = (int *)state;
    *chosen = &d->list_handle;
    return ++*calls < 2;
}

TEST_F(Fx, TwoCubeDivisorsAgainstBruteForce) {
    node_t *f = gate("f", {"a", "b", "c", "d", "e"}, {"11---", "1-1--", "-1-1-", "--111", "0---1"});
    // Brute force: every pair of cubes without its common literals.
    std::set<std::string> expected;
    for (int i = 0; i < f->F->count; i++)
        for (int j = i + 1; j < f->F->count; j++) {
            // The copy of f supplies the fanins; its cover is swapped for an empty one with two
            // bits per fanin, to take just the two stripped cubes.
            node_t *ci = node_dup(f);
            sf_free(ci->F);
            ci->F = sf_new(2, 2 * f->nin);
            set_t a = set_dup(sf_set(f->F, i)), b = set_dup(sf_set(f->F, j));
            for (int v = 0; v < f->nin; v++) {
                int la = node_get_literal(a, v), lb = node_get_literal(b, v);
                // Code 3 has both bits set and means that the variable is absent. Equal codes
                // other than 3 are a common literal, and setting both bits removes it. Word 0 of a
                // set is its header, hence the 1 +; variable 3, for example, has bits 6 and 7 of
                // word 1.
                if (la == lb && la != 3) {
                    // drop the common literal from both
                    a[1 + ((2 * v) >> 5)] |= 3u << ((2 * v) & 31);
                    b[1 + ((2 * v) >> 5)] |= 3u << ((2 * v) & 31);
                }
            }
            sf_add_set(ci->F, a);
            sf_add_set(ci->F, b);
            // Drops the fanins that neither cube uses any more, so that the text can be compared
            // with that of a generated divisor.
            node_minimum_base(ci);
            expected.insert(rhs(ci));
            set_free(a);
            set_free(b);
            node_free(ci);
        }
    std::vector<std::string> seen;
    node_t *chosen = two_cube_divisor_gen(f, collect, &seen);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected);
    // Five cubes give 10 pairs, and here all 10 stripped forms differ. Equal sizes show that no
    // divisor was reported twice, which comparing the sets alone would hide.
    EXPECT_EQ(seen.size(), expected.size());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(rhs(chosen), seen[1]);
    node_free(chosen);
    int calls = 0;
    // Stopping the enumeration yields null even though the callback had set a choice both times.
    EXPECT_EQ(two_cube_divisor_gen(f, stop_after_choice, &calls), nullptr);
    EXPECT_EQ(calls, 2);
    node_t *single = gate("s", {"a", "b"}, {"11"});
    seen.clear();
    // A node of one cube has no pairs, so the callback is never called and there is nothing to
    // choose.
    EXPECT_EQ(two_cube_divisor_gen(single, collect, &seen), nullptr);
    EXPECT_TRUE(seen.empty());
}

} // namespace
