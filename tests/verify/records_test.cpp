// The run and simulation records: numbering, the compiled network against
// a scalar evaluator (good values and one injected line), the clause
// records' orders, and the external don't-care network.
#include "atpg_support.h"
#include "capture.h"

#include "shell/shell.h"

#include <algorithm>

namespace {

const char *const kControlNote =
    "NOTE: faults on clock lines and other latch control lines will not be tested.\n";

// Inputs a, q0..q3 (latch outputs), b, clk; outputs o1, d0..d3 (latch
// inputs, in latch order d2 d0 d3 d1 so that the latch list and the output
// list disagree), ctl (control of latch 0, fed through clk), o2.
struct numbering_fixture {
    network_t *net = network_alloc();
    // Inputs and outputs by name. The gates g and c are left out.
    std::map<std::string, node_t *> n;
    numbering_fixture() {
        // The real inputs a, b and clk are interleaved with the latch outputs, so a numbering that
        // merely followed the input list would be caught.
        for (const char *name : {"a", "q0", "q1", "b", "q2", "q3", "clk"})
            n[name] = nb::input(net, name);
        node_t *g = nb::gate(net, "g", {n["a"], n["b"]}, {"11"});
        node_t *c = nb::gate(net, "c", {n["clk"], n["a"]}, {"10"});
        n["o1"] = nb::output(net, g, "o1");
        // name[1] is the digit, so d2 is driven directly by q2, and likewise for the others.
        for (const char *name : {"d0", "d1", "d2", "d3"})
            n[name] = nb::output(net, n[std::string("q") + name[1]], name);
        n["ctl"] = nb::output(net, c, "ctl");
        n["o2"] = nb::output(net, n["q1"], "o2");
        const int order[] = {2, 0, 3, 1};
        for (int k = 0; k < 4; k++) {
            std::string d = "d" + std::to_string(order[k]), q = "q" + std::to_string(order[k]);
            latch_t *latch;
            network_create_latch(net, &latch, n[d], n[q]);
            latch->initial_value = k; // latch k of the list starts at k
            // d0 comes second in the order, so the controlled latch is the one at list position 1.
            if (order[k] == 0)
                latch_set_control(latch, n["ctl"]);
        }
    }
    ~numbering_fixture() { network_free(net); }
};

TEST(AtpgRecords, NumberingGivesLatchEndsTheirLatchAndRealEndsTheNextNumbers) {
    numbering_fixture f;
    stream_capture out(stream_capture::OUT);
    // Declared after the fixture, so it is destroyed first, while the network it refers to still
    // exists.
    av::compiled c(f.net);
    EXPECT_EQ(out.text(), kControlNote);

    struct row {
        const char *node;
        int number; // -1: none
    };
    // The latch order d2 d0 d3 d1 gives q0 and d0 the number 1. Four latches take 0 to 3, so real
    // inputs and real outputs both continue from 4: a and o1 share 4, b and o2 share 5. The
    // control output belongs to neither group and gets no number.
    const row rows[] = {{"q2", 0},  {"d2", 0}, {"q0", 1}, {"d0", 1},  {"q3", 2},
                        {"d3", 2},  {"q1", 3}, {"d1", 3}, {"a", 4},   {"b", 5},
                        {"clk", 6}, {"o1", 4}, {"o2", 5}, {"ctl", -1}};
    for (const row &r : rows) {
        // The ctl row relies on a failed lookup leaving this -1 in place.
        int id = -1;
        st_lookup_int(c.sim->pi_po_table, f.n[r.node], &id);
        EXPECT_EQ(id, r.number) << r.node;
        if (r.number < 0)
            continue;
        // A number alone does not tell an input from an output, since 4 means both a and o1. The
        // node's type picks the index array, which leads from the number to the node's place in
        // the compiled order.
        int *index = f.n[r.node]->type == PRIMARY_INPUT ? c.sim->pi_index : c.sim->po_index;
        EXPECT_EQ(index[r.number], f.n[r.node]->work_index) << r.node;
    }
    // Seven inputs and six outputs; ctl is the one left out.
    EXPECT_EQ(st_count(c.sim->pi_po_table), 13);
    // Initial values 0, 1, 2, 3 in latch order: only 0 starts at 0.
    const atpg_word_t init[] = {0, ALL_ONE, ALL_ONE, ALL_ONE};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(c.sim->latch_init[k], init[k]) << k;

    atpg_info_t *info = c.info;
    // The totals count latch ends and the control output as well: 4 + 3 inputs, and 4 + 2 + 1
    // outputs. The real counts below leave these out.
    EXPECT_EQ(info->n_pi, 7);
    EXPECT_EQ(info->n_po, 7);
    EXPECT_EQ(info->n_real_pi, 3);
    EXPECT_EQ(info->n_real_po, 2);
    EXPECT_EQ(info->n_latch, 4);
    EXPECT_EQ(c.sim->n_real_pi, 3);
    EXPECT_EQ(c.sim->n_real_po, 2);
    // The control nodes are the fanin cone of ctl, down to the inputs but without the output node
    // itself. Input a belongs to it although it also feeds the ordinary gate g. Collecting names
    // in a set makes the table's own order irrelevant.
    std::set<std::string> cone;
    st_generator *gen = st_gen_start(info->control_nodes);
    node_t *key;
    while (st_gen_next(gen, &key, nullptr))
        cone.insert(key->name);
    st_gen_release(gen);
    EXPECT_EQ(cone, (std::set<std::string>{"c", "clk", "a"}));
}

TEST(AtpgRecords, NoControlOutputNoNoteAndRenumberingAfterReset) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *q = nb::input(net, "q");
    node_t *d = nb::output(net, nb::gate(net, "g", {a, q}, {"1-", "-1"}), "d");
    nb::output(net, q, "o");
    latch_t *latch;
    network_create_latch(net, &latch, d, q);
    latch->initial_value = 0;
    stream_capture out(stream_capture::OUT);
    {
        // The inner block ends the compiled record before network_free takes away the nodes it
        // points to. The tests below use the same nesting.
        av::compiled c(net);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(st_count(c.info->control_nodes), 0);
        // A second setup: the numbering is released and made again.
        atpg_sim_info_reset(c.sim);
        // The table pointer must be cleared along with the numbering, so that numbering again
        // starts from nothing.
        EXPECT_EQ(c.sim->pi_po_table, nullptr);
        atpg_number_pi_po(c.sim);
        int id;
        ASSERT_TRUE(st_lookup_int(c.sim->pi_po_table, a, &id));
        // The single latch takes 0 for both q and d, which leaves 1 for the first real input.
        EXPECT_EQ(id, 1);
    }
    network_free(net);
}

// Writes the latch initial states and random real input words through the
// numbering, evaluates every node in order, and returns the leaf words the
// oracle must use (latch outputs from their initial values).
std::map<node_t *, std::uint32_t> drive(av::compiled &c, network_t *net, std::mt19937 &rng) {
    std::map<node_t *, std::uint32_t> leaves;
    // Counts the real inputs met so far. This matches the numbering only because both follow the
    // network's input list: the first real input has the number n_latch, the next n_latch + 1.
    int real = 0;
    for (node_t *pi : av::list_nodes(net->pi)) {
        latch_t *latch = latch_from_node(pi);
        if (latch != nullptr) {
            // Worked out from the latch itself and not from latch_init, so the evaluator's leaves
            // do not depend on the record under test. Any initial value other than 0 starts as all
            // ones.
            leaves[pi] = latch->initial_value == 0 ? 0u : ~0u;
        } else {
            leaves[pi] = (std::uint32_t)rng();
            c.sim->nodes[c.sim->pi_index[c.sim->n_latch + real++]].value = leaves[pi];
        }
    }
    for (int k = 0; k < c.sim->n_latch; k++)
        c.sim->nodes[c.sim->pi_index[k]].value = c.sim->latch_init[k];
    // One ascending pass is enough because every fanin has a lower index than its reader. Inputs
    // are evaluated too, after their words are written, so a mask on an input's stem takes effect
    // as well.
    for (int i = 0; i < c.sim->n_nodes; i++)
        c.sim->nodes[i].eval(c.sim->nodes, i);
    // The compiled values are final at this point; the caller only has to run the evaluator on the
    // same leaves.
    return leaves;
}

TEST(AtpgCompile, RecordsFollowTheDepthFirstOrderWithSortedFanouts) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20; trial++) {
        network_t *net = av::atpg_network(rng, {4, 3, 30, 3, 4});
        {
            stream_capture out(stream_capture::OUT);
            av::compiled c(net);
            EXPECT_EQ(c.sim->n_nodes, lsLength(net->nodes));
            for (int i = 0; i < c.sim->n_nodes; i++) {
                atpg_node_t &s = c.sim->nodes[i];
                ASSERT_EQ(s.index, i);
                ASSERT_EQ(s.node->work_index, i);
                EXPECT_EQ(s.type, node_function(s.node));
                EXPECT_EQ(s.n_fanin, s.node->nin);
                // This is the property that lets a single pass over the array evaluate the whole
                // network.
                for (int k = 0; k < s.n_fanin; k++)
                    EXPECT_LT(s.node->fanin[k]->work_index, i);
                std::vector<int> expect;
                for (node_t *fo : av::fanouts(s.node))
                    expect.push_back(fo->work_index);
                // The network lists fanouts in its own order, while the record must hold them by
                // ascending index.
                std::sort(expect.begin(), expect.end());
                // Must stop on a wrong count, because the next line reads n_fanout entries from
                // the array.
                ASSERT_EQ(s.n_fanout, (int)expect.size());
                EXPECT_EQ(std::vector<int>(s.fanout_index, s.fanout_index + s.n_fanout), expect);
            }
        }
        network_free(net);
    }
}

TEST(AtpgCompile, GoodValuesAgreeWithTheScalarEvaluator) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; trial++) {
        network_t *net = av::atpg_network(rng, {5, trial % 4, 30, 3, 4});
        {
            stream_capture out(stream_capture::OUT);
            av::compiled c(net);
            av::scalar_eval good(net);
            // The drive call writes and evaluates the compiled side, then its returned leaves feed
            // the evaluator, so both sides see the same patterns.
            good.run(drive(c, net, rng));
            for (node_t *node : av::list_nodes(net->nodes))
                ASSERT_EQ(c.at(node).value, good.word(node)) << node->name << " trial " << trial;
            // Outputs come out through the numbering: latch k's input at k,
            // the real outputs after the latches in list order.
            std::vector<node_t *> numbered;
            for (ls_item *it = net->latch->first; it != nullptr; it = it->next)
                numbered.push_back(((latch_t *)it->data)->input);
            // Skips latch inputs, which are already in the vector, and control outputs, which have
            // no number.
            for (node_t *po : av::list_nodes(net->po))
                if (network_is_real_po(net, po))
                    numbered.push_back(po);
            // The position in the vector is the output number. For the numbering fixture above it
            // would hold d2 d0 d3 d1 o1 o2.
            for (size_t k = 0; k < numbered.size(); k++)
                EXPECT_EQ(c.sim->nodes[c.sim->po_index[k]].value, good.word(numbered[k]))
                    << numbered[k]->name;
        }
        network_free(net);
    }
}

// Every stem and branch of every node, stuck at 0 and at 1 for a random set
// of patterns (the parallel-fault form; ALL_ONE is the single-fault form),
// injected by masks and removed again.
TEST(AtpgCompile, InjectedLinesAgreeWithTheScalarEvaluator) {
    std::mt19937 rng(8);
    for (int trial = 0; trial < 12; trial++) {
        network_t *net = av::atpg_network(rng, {4, trial % 3, 20, 3, 3});
        {
            stream_capture out(stream_capture::OUT);
            av::compiled c(net);
            av::scalar_eval faulty(net);
            for (node_t *node : av::list_nodes(net->nodes)) {
                // Pin -1 stands for the stem, the node's own output; 0 and up are its fanin
                // branches. A primary input has no fanins and so gets the stem alone.
                for (int pin = -1; pin < node->nin; pin++) {
                    // A constant's word is set once at compilation: a stem
                    // fault on it (no fault list but the full one makes one)
                    // would stay in the word after its masks are removed.
                    int type = node_function(node);
                    if (pin < 0 && (type == NODE_0 || type == NODE_1))
                        continue;
                    for (int value = 0; value < 2; value++) {
                        // A set bit marks a pattern that sees the fault; the other patterns must
                        // keep their good values. Odd trials fault all patterns, even ones a
                        // random subset.
                        std::uint32_t mask = trial % 2 ? ALL_ONE : (std::uint32_t)rng();
                        atpg_node_t &s = c.at(node);
                        // References, so that the same two words can be put back after the
                        // comparison.
                        atpg_word_t &or_mask = pin < 0 ? s.or_mask : s.fanin_or_mask[pin];
                        atpg_word_t &and_mask = pin < 0 ? s.and_mask : s.fanin_and_mask[pin];
                        // Stuck at 1 sets the marked bits through the OR mask; stuck at 0 clears
                        // them through the AND mask. A mask of 0x0f gives an AND mask of
                        // 0xfffffff0, which forces the low four patterns to 0.
                        if (value == 1)
                            or_mask = mask;
                        else
                            and_mask = ~mask;
                        // The masks must be in place before this call, because it also evaluates
                        // the network.
                        auto leaves = drive(c, net, rng);
                        faulty.run(leaves, {node, pin, value, mask});
                        // Every node is compared, not just the outputs, so a wrong value that is
                        // blocked further on still shows.
                        for (node_t *n : av::list_nodes(net->nodes))
                            ASSERT_EQ(c.at(n).value, faulty.word(n))
                                << n->name << " with " << node->name << " pin " << pin << " at "
                                << value;
                        // 0 and ALL_ONE are the neutral masks. Both are restored whichever was
                        // set, or this fault would carry over into the next one.
                        or_mask = 0;
                        and_mask = ALL_ONE;
                    }
                }
            }
        }
        network_free(net);
    }
}

TEST(AtpgCompile, ConstantsIgnoreOtherNodesMasksAndAStuckOutputGivesTheOrMask) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    // One cube without literals is the constant 1; the gate below, with no cubes at all, is the
    // constant 0.
    node_t *one = nb::gate(net, "one", {}, {""});
    node_t *zero = nb::gate(net, "zero", {}, {});
    node_t *g = nb::gate(net, "g", {a, one}, {"1-", "-1"});
    nb::output(net, g, "o");
    nb::output(net, zero, "z");
    {
        av::compiled c(net);
        // An AND mask of 0 wipes out the computed value and the OR mask is applied after it, so g
        // becomes 0x00ff00ff whatever its fanins hold. In the opposite order the result would be
        // 0.
        c.at(g).and_mask = 0;
        c.at(g).or_mask = 0x00ff00ffu;
        c.at(a).value = 0x12345678u;
        for (int i = 0; i < c.sim->n_nodes; i++)
            c.sim->nodes[i].eval(c.sim->nodes, i);
        EXPECT_EQ(c.at(one).value, ALL_ONE);
        EXPECT_EQ(c.at(zero).value, 0u);
        EXPECT_EQ(c.at(g).value, 0x00ff00ffu);
    }
    network_free(net);
}

// ---------------------------------------------------------------------------
// Clause records

TEST(AtpgClauses, OrdersFollowTheDepthFirstPositions) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 10; trial++) {
        network_t *net = av::atpg_network(rng, {4, 2, 25, 3, 4});
        // A node reading one signal at two pins keeps both, in pin order.
        node_t *first = (node_t *)net->pi->first->data;
        nb::gate(net, "twice", {first, first}, {"10"});
        // Called after the extra gate is added, so that this node gets a record too.
        atpg_clause_info_alloc(net);
        // A fresh traversal supplies the expected positions, so the order has to be repeatable on
        // an unchanged network.
        array_t *dfs = network_dfs(net);
        for (int i = 0; i < array_n(dfs); i++) {
            node_t *node = array_fetch(node_t *, dfs, i);
            atpg_clause_info_t *ci = node_slots_of(node)->atpg;
            ASSERT_NE(ci, nullptr);
            EXPECT_EQ(ci->dfs_position, i);
            EXPECT_EQ(ci->good, -1);
            EXPECT_EQ(ci->faulty, -1);
            EXPECT_EQ(ci->difference, -1);
            EXPECT_EQ(ci->current, -1);
            EXPECT_EQ(ci->visited, 0);
            ASSERT_EQ(ci->n_fanin, node->nin);
            // fanin_order holds pin numbers, not nodes. Once sorted they must read 0, 1, 2 and so
            // on, which shows that each pin occurs exactly once.
            std::vector<int> pins(ci->fanin_order, ci->fanin_order + ci->n_fanin);
            std::vector<int> sorted = pins;
            std::sort(sorted.begin(), sorted.end());
            for (int k = 0; k < ci->n_fanin; k++)
                EXPECT_EQ(sorted[k], k);
            for (int k = 1; k < ci->n_fanin; k++) {
                int before = node_slots_of(node->fanin[pins[k - 1]])->atpg->dfs_position;
                int here = node_slots_of(node->fanin[pins[k]])->atpg->dfs_position;
                // Both pins of the node "twice" read the same signal and tie on position, so the
                // lower pin number has to come first.
                EXPECT_TRUE(before < here || (before == here && pins[k - 1] < pins[k]));
            }
            std::vector<node_t *> outs = av::fanouts(node);
            ASSERT_EQ(ci->n_fanout, (int)outs.size());
            std::vector<node_t *> order(ci->fanout_order, ci->fanout_order + ci->n_fanout);
            // fanout_order holds nodes. A multiset compares them without regard to order but still
            // counts repeats.
            std::multiset<node_t *> a(order.begin(), order.end()), b(outs.begin(), outs.end());
            EXPECT_EQ(a, b);
            for (int k = 1; k < ci->n_fanout; k++)
                EXPECT_LE(node_slots_of(order[k - 1])->atpg->dfs_position,
                          node_slots_of(order[k])->atpg->dfs_position);
        }
        array_free(dfs);
        // Freeing must also clear each node's slot, or the nodes would keep pointers to released
        // records. It needs the network, so it comes before network_free.
        atpg_clause_info_free(net);
        for (node_t *node : av::list_nodes(net->nodes))
            EXPECT_EQ(node_slots_of(node)->atpg, nullptr);
        network_free(net);
    }
}

// ---------------------------------------------------------------------------
// External don't-care network

const char *const kExdcNote =
    "\nNOTE: When using an external don't care network, the primary inputs and\n"
    "outputs of the external don't care network must match exactly with the\n"
    "primary inputs and outputs of the network.  Your external don't care network\n"
    "was missing some inputs or outputs, so dummy primary inputs or outputs\n"
    "have been added to the exdc network.  This will not change the behavior\n"
    "of the circuit.\n\n";

// Care network: inputs a, b, c, q (latch output), outputs x, y, d (latch
// input), with a latch-control output ctl when asked.
network_t *care_network(bool control) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *cc = nb::input(net, "c");
    node_t *q = nb::input(net, "q");
    nb::output(net, nb::gate(net, "g", {a, b}, {"11"}), "x");
    nb::output(net, nb::gate(net, "h", {cc, q}, {"1-", "-1"}), "y");
    node_t *d = nb::output(net, nb::gate(net, "k", {a, q}, {"10"}), "d");
    latch_t *latch;
    network_create_latch(net, &latch, d, q);
    // The control output is created last and is driven directly by input c, so the other outputs
    // keep their order in both variants.
    if (control)
        latch_set_control(latch, nb::output(net, cc, "ctl"));
    return net;
}

// Don't-care network over the given inputs, one output per name, each the
// AND of all inputs.
network_t *dc_network(const std::vector<std::string> &inputs,
                      const std::vector<std::string> &outputs) {
    network_t *dc = network_alloc();
    std::vector<node_t *> in;
    for (const std::string &name : inputs)
        in.push_back(nb::input(dc, name.c_str()));
    // The f_ prefix keeps gate names apart from the input and output names. The cube has a 1 for
    // each input: two inputs give "11".
    for (const std::string &name : outputs)
        nb::output(dc, nb::gate(dc, ("f_" + name).c_str(), in, {std::string(in.size(), '1')}),
                   name.c_str());
    return dc;
}

TEST(AtpgExdc, SetupPadsMissingInputsAndOutputsWithItsNote) {
    network_t *net = care_network(false);
    // Lacks the inputs c and q and the outputs x and d, and lists its inputs in a different order
    // from the care network.
    network_t *dc = dc_network({"b", "a"}, {"y"});
    stream_capture out(stream_capture::OUT);
    atpg_info_t *info = atpg_info_init(net);
    atpg_setup_exdc(dc, info);
    EXPECT_EQ(out.take(), kExdcNote);
    // Existing ends keep their places, and the missing ones are appended in the care network's
    // order.
    EXPECT_EQ(nb::names(dc->pi), (std::vector<std::string>{"b", "a", "c", "q"}));
    EXPECT_EQ(nb::names(dc->po), (std::vector<std::string>{"y", "x", "d"}));
    // A padded output is the constant 0, so it declares no don't care for its output.
    for (const char *name : {"x", "d"}) {
        node_t *po = network_find_node(dc, name);
        EXPECT_EQ(node_function(po->fanin[0]), NODE_0) << name;
    }
    EXPECT_CONSISTENT(dc);
    // Nothing left to add: no second note.
    atpg_setup_exdc(dc, info);
    // The earlier take removed the first note, so an empty text means that the second call printed
    // nothing.
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(lsLength(dc->pi), 4);
    atpg_info_free(info);
    network_free(dc);
    network_free(net);
}

TEST(AtpgExdc, MatchPointsTheDontCareRecordAtTheCareNumbering) {
    for (bool control : {false, true}) {
        network_t *net = care_network(control);
        // Names are given in a different order from the care network, so only matching by name can
        // pass.
        network_t *dc = dc_network({"q", "c", "b", "a"}, {"y", "d", "x"});
        stream_capture out(stream_capture::OUT);
        {
            av::compiled care(net);
            atpg_setup_exdc(dc, care.info); // pads ctl when the care network has it
            // Compiled after the padding, so that the record includes any added nodes.
            av::compiled exdc(dc);
            // The first record is rewritten to follow the second. The care network gives q the
            // number 0 and a, b, c the numbers 1, 2, 3, so afterwards pi_index[1] must lead to the
            // don't-care network's own a, although a is its last input.
            ASSERT_EQ(atpg_match_exdc(exdc.sim, care.sim), 1) << error_string();
            for (node_t *pi : av::list_nodes(net->pi)) {
                int id;
                ASSERT_TRUE(st_lookup_int(care.sim->pi_po_table, pi, &id));
                EXPECT_EQ(exdc.sim->pi_index[id], network_find_node(dc, pi->name)->work_index)
                    << pi->name;
            }
            for (node_t *po : av::list_nodes(net->po)) {
                int id;
                if (!st_lookup_int(care.sim->pi_po_table, po, &id))
                    continue; // ctl
                EXPECT_EQ(exdc.sim->po_index[id], network_find_node(dc, po->name)->work_index)
                    << po->name;
            }
        }
        network_free(dc);
        network_free(net);
    }
}

TEST(AtpgExdc, AMismatchIsAMessageAndAFailedResult) {
    struct row {
        const char *what;
        std::vector<std::string> inputs, outputs;
        const char *message;
    };
    // A surplus end is reported by name even though the counts differ as well, so names are
    // checked before counts. Inputs x and g do exist in the care network, but as an output and a
    // gate, so a name must also match in kind. The last row reaches the count message because
    // atpg_setup_exdc is not called here: a, b, c against a, b, c, q.
    const row rows[] = {
        {"extra input",
         {"a", "b", "c", "q", "zz"},
         {"x", "y", "d"},
         "external don't care network input 'zz' is not an input of the network\n"},
        {"extra output",
         {"a", "b", "c", "q"},
         {"x", "y", "d", "w"},
         "external don't care network output 'w' is not an output of the network\n"},
        {"input named after an output",
         {"a", "b", "c", "q", "x"},
         {"y", "d"},
         "external don't care network input 'x' is not an input of the network\n"},
        {"input named after an internal node",
         {"a", "b", "c", "q", "g"},
         {"x", "y", "d"},
         "external don't care network input 'g' is not an input of the network\n"},
        {"missing input, not padded",
         {"a", "b", "c"},
         {"x", "y", "d"},
         "external don't care network has 3 inputs and 3 outputs, the network 4 and 3\n"},
    };
    for (const row &r : rows) {
        network_t *net = care_network(false);
        network_t *dc = dc_network(r.inputs, r.outputs);
        {
            av::compiled care(net);
            av::compiled exdc(dc);
            EXPECT_EQ(atpg_match_exdc(exdc.sim, care.sim), 0) << r.what;
            // The whole string is compared, so a message left over from an earlier row would fail
            // here.
            EXPECT_EQ(std::string(error_string()), r.message) << r.what;
        }
        network_free(dc);
        network_free(net);
    }
}

} // namespace
