// The red_removal handler, its two loops over the fault list, the removal of
// a redundancy, the fault tables that carry tests and failures from one
// iteration to the next, and the test file.
#include "verify/red_removal.h"

#include "foundation/sparse.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "restructure/decomp.h"
#include "shell/cmd/command.h"
#include "shell/shell.h"
#include "verify/sat.h"
#include "verify/sat_avl.h"
#include "verify/seq_info.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

const char *const kSource = "com_redund";

// Null until red_removal_set_report is called; a run without a report then skips the call.
void (*run_report)(atpg_info_t *info) = nullptr;

// The callers build their keys on the stack while the tables keep the pointer, so each insertion
// of a new key needs a heap copy. free_keys releases it.
fault_info_t *copy_key(const fault_info_t &key) {
    fault_info_t *copy = ALLOC(fault_info_t, 1);
    *copy = key;
    return copy;
}

// Leaves the entries pointing at released keys, so the table must be released next, with no lookup
// in between. The values are not freed: the sequences in the test table belong to
// info->sequence_table.
void free_keys(st_table *table) {
    st_generator *gen = st_gen_start(table);
    fault_info_t *key;
    while (st_gen_next(gen, &key, nullptr))
        util_release(key);
    st_gen_release(gen);
}

void release_table(st_table *table) {
    free_keys(table);
    st_release_table(table);
}

// Looked up for every fault of every iteration, walked only where the order
// does not matter: short chains.
st_table *new_fault_table() {
    return st_new_table_sized(fault_info_compare, fault_info_hash, 11, 1, 2.0, 0);
}

void print(const atpg_info_t *info, const char *text) {
    if (info->options->verbosity > 0)
        std::fputs(text, zebout);
}

// ---------------------------------------------------------------------------
// The loops

enum pass_t { FIRST_PASS, SECOND_PASS, PMT_PASS };

// The state one call of either loop works on. The pointers are borrowed from the handler, setup is
// an output, and quick picks the plain SAT answer of quick_test over the full test generator. The
// two lists belong to run_loop, which must free them on each way out.
struct loop_t {
    atpg_info_t *info;
    atpg_sim_info_t *ss_info;
    seq_info_t *seq_info;
    atpg_sim_info_t *exdc_info;
    st_table *test_table, *aborted_table, *prev_fault_table;
    int *setup;
    bool quick;
    // Faults given up so far in this call. They stay here so that later joint simulations, the
    // previous tests or the product machine pass can still settle them.
    lsList untested = nullptr;
    // Faults already known from an earlier iteration or from random generation, held back until
    // the earlier tests have been simulated.
    lsList postponed = nullptr;
    int n_tests = 0; // tests packed since the last joint fault simulation

    // seq_info is null in a combinational run, which then counts as having no product machine.
    bool product_machine_built() const {
        return seq_info != nullptr && seq_info->product_machine_built;
    }
    void build_product_machine() {
        seq_setup_product_machine(info, seq_info, info->network);
        seq_save_product_functions(seq_info);
        seq_setup_product_arrays(seq_info);
    }
    void release_product_machine() {
        if (info->sequential && product_machine_built())
            seq_free_product_machine(seq_info);
    }
};

// The packed tests against the remaining faults (and the untested ones),
// the detected faults credited to the tests cut out of the patterns.
void joint_simulation(loop_t &L, bool with_faults) {
    atpg_info_t *info = L.info;
    atpg_sim_info_t *ss = L.ss_info;
    long start = util_cpu_msec();
    // The faults returned are freed at the end of this function, so they must no longer be on the
    // list that was passed in.
    auto simulate = [&](lsList faults) {
        return L.quick ? atpg_comb_fault_simulate(ss, L.exdc_info, ss->word_vectors, faults)
                       : atpg_fault_simulate(ss, L.exdc_info, ss->word_vectors, faults, nullptr, 0);
    };
    // The product machine pass starts only when info->faults has been worked empty, so then just
    // the untested faults are simulated.
    lsList detected = with_faults ? simulate(info->faults) : lsNewList();
    atpg_list_append(detected, simulate(L.untested));
    // The width follows the kind of test: the quick loop's vectors hold every numbered input,
    // latch outputs included, the other loop's only the real inputs.
    atpg_extract_test_sequences(info, ss, detected, ss->word_vectors, nullptr,
                                L.quick ? info->n_pi : info->n_real_pi);
    // The tables take a copy of the key and the sequence pointer, which is why this must come
    // before the faults are freed.
    for (ls_item *item = detected->first; item != nullptr; item = item->next)
        fault_info_table_add(L.test_table, L.prev_fault_table, (atpg_fault_t *)item->data);
    lsDestroy(detected, atpg_fault_free);
    // The counter and the packed vectors are cleared together, because the counter is also the
    // pattern position given to the next test.
    L.n_tests = 0;
    atpg_reset_word_vectors(ss);
    info->time_info->time_fault_simulation += (int)(util_cpu_msec() - start);
}

// The quick loop's answer for one fault: the fault's own instance solved.
atpg_sequence_t *quick_test(loop_t &L, atpg_fault_t *fault) {
    atpg_sim_info_t *ss = L.ss_info;
    // One solver serves fault after fault, so the clauses of the previous one must go before this
    // fault's are added.
    sat_reset(ss->sat);
    // With sequential data the reachable states are handed over as a network, to constrain the
    // present state; without it the argument is null.
    network_t *reachable = L.seq_info != nullptr ? L.seq_info->reachable_network : nullptr;
    int n = atpg_fault_clauses(ss, L.exdc_info, reachable, fault);
    atpg_options_t *o = L.info->options;
    // The answer 0 means a solution exists, and the test is read out of it; 1 means there is none,
    // which proves the fault redundant; 2 means the solver gave up.
    switch (sat_solve(ss->sat, o->fast_sat, o->verbosity)) {
    case 1:
        fault->status = REDUNDANT;
        // This kind makes atpg_remove_redundant_fault clear setup, so a removal in the quick loop
        // keeps the present numbering and reachable states unless a latch disappears.
        fault->redund_type = EXCITE;
        return nullptr;
    case 0:
        fault->status = TESTED;
        return atpg_comb_test_from_sat(ss, n, L.n_tests);
    case 2:
        fault->status = ABORTED;
        return nullptr;
    default:
        util_fail(kSource, "bad fault->status returned by generate_test");
    }
}

// Works one fault taken off its list; true when a removal changed the
// network (the loop then ends with 1).
bool work_fault(loop_t &L, atpg_fault_t *fault, pass_t pass) {
    atpg_info_t *info = L.info;
    atpg_options_t *o = info->options;
    if (o->verbosity > 0)
        atpg_print_fault(zebout, fault);

    atpg_sequence_t *test;
    if (L.quick) {
        test = quick_test(L, fault);
    } else {
        // The product machine is built at the first second-pass fault that may need it and then
        // kept for the rest of the call. The first pass does not build it here.
        if (pass == SECOND_PASS && info->sequential && !L.product_machine_built() &&
            o->deterministic_prop && o->product_machines)
            L.build_product_machine();
        if (pass == PMT_PASS) {
            // The second pass may have left it unbuilt, for instance when deterministic_prop is
            // off or no fault was left to work.
            if (!L.product_machine_built())
                L.build_product_machine();
            test = generate_test_by_pmt(fault, info, L.ss_info, L.seq_info, L.n_tests);
        } else {
            test = generate_test(fault, info, L.ss_info, L.seq_info, L.exdc_info, L.n_tests);
        }
        // A combinational answer may need a present state other than the
        // initial one, or show the fault only in the next state; a
        // sequential one may start from an initial value 2 that the
        // simulator takes as 1: a test applied from the initial state then
        // does not detect it. Such a fault stays untested; it is never
        // removed.
        if (fault->status == TESTED && !atpg_verify_test(L.ss_info, fault, test)) {
            atpg_sequence_free(test);
            test = nullptr;
            fault->status = ABORTED;
        }
    }

    fault_info_t key = fault_info_of(fault);
    switch (fault->status) {
    case ABORTED:
    case UNTESTED:
        print(info, pass == PMT_PASS ? "Untested by PMT\n"
                    : L.quick        ? "Aborted by SAT\n"
                                     : "Untested\n");
        // New faults only: run_loop has postponed those found in prev_fault_table, and a key in
        // aborted_table is in that table too. Entering both tables here makes the next iteration
        // postpone this fault and try it after the others.
        if (pass == FIRST_PASS) {
            util_assert_text(!st_lookup(L.aborted_table, &key, nullptr),
                             "! st_lookup(aborted_table, (char *) &fault_info, NIL(char *))",
                             kSource);
            util_assert_text(!st_lookup(L.prev_fault_table, &key, nullptr),
                             "! st_lookup(prev_fault_table, (char *) &fault_info, NIL(char *))",
                             kSource);
            st_insert(L.aborted_table, copy_key(key), 0);
            st_insert(L.prev_fault_table, copy_key(key), 0);
        } else if (pass == SECOND_PASS) {
            // A fault can arrive here with an earlier test to its name and fail only now, so it
            // may be missing from aborted_table. The mark 1 says its turn in this call is used up;
            // the next call sets it back to 0.
            if (!st_is_member(L.aborted_table, &key))
                st_insert(L.aborted_table, copy_key(key), 1);
            // The second pass works only postponed faults, and being in this table is what
            // postponed them.
            util_assert_text(st_lookup(L.prev_fault_table, &key, nullptr),
                             "st_lookup(prev_fault_table, (char *) &fault_info, NIL(char *))",
                             kSource);
        } else {
            // The faults of this pass come from L.untested, and each entered both tables when it
            // was put there.
            util_assert_text(st_lookup(L.aborted_table, &key, nullptr),
                             "st_lookup(aborted_table, (char *) &fault_info, NIL(char *))",
                             kSource);
            util_assert_text(st_lookup(L.prev_fault_table, &key, nullptr),
                             "st_lookup(prev_fault_table, (char *) &fault_info, NIL(char *))",
                             kSource);
            // Freed instead of returned to L.untested: the pass takes faults from the front of
            // that list until it is empty, and putting a failed one back would keep it going
            // forever.
            atpg_fault_free(fault);
            return false;
        }
        lsNewEnd(L.untested, fault);
        return false;
    case REDUNDANT: {
        print(info, "Redundant\n");
        // A result of 1 means nothing was changed, as for an input without fanout, and the loop
        // goes on with its compiled records still valid.
        int unchanged = atpg_remove_redundant_fault(info, L.ss_info, fault, L.setup);
        // Only now, because the removal reads the node, fanin, value and kind from the fault.
        atpg_fault_free(fault);
        return unchanged == 0;
    }
    case TESTED:
        if (!L.quick) {
            print(info, "Tested\n");
            test->n_covered = 1;
        }
        // The sequence is held by info->sequence_table, which outlives the fault, and test_table
        // gets only the pointer. After that the fault record can go while its test stays for later
        // iterations.
        fault->sequence = test;
        st_insert(info->sequence_table, test, 0);
        fault_info_table_add(L.test_table, L.prev_fault_table, fault);
        atpg_fault_free(fault);
        // With n_patterns at 4, tests take positions 0 to 3, and the fourth brings the count to 4
        // and starts the simulation, which sets it back to 0.
        if (++L.n_tests == o->n_patterns)
            joint_simulation(L, pass != PMT_PASS);
        return false;
    default:
        util_fail(kSource, "bad fault->status returned by generate_test");
    }
}

// Works new faults first, then simulates the earlier tests on the postponed ones, works what is
// left of those, and in a sequential run ends with the product machine pass. It returns 1 at the
// first removal that changes the network, since the remaining faults and compiled records then
// describe the old one, and 0 when no fault is left to try.
int run_loop(loop_t &L) {
    atpg_info_t *info = L.info;
    lsList faults = info->faults;
    L.untested = lsNewList();
    {
        // Marks from the previous call go back to 0, so each aborted fault gets its one deferral
        // again. The keys are gathered first so that the table is not written while it is being
        // walked; inserting a key already present only replaces its value.
        std::vector<fault_info_t *> keys;
        st_generator *gen = st_gen_start(L.aborted_table);
        fault_info_t *key;
        while (st_gen_next(gen, &key, nullptr))
            keys.push_back(key);
        st_gen_release(gen);
        for (fault_info_t *k : keys)
            st_insert(L.aborted_table, k, 0);
    }
    // Taken before the split, which puts faults back on the same list: exactly one turn of the
    // list is made.
    int count = lsLength(faults);
    L.postponed = lsNewList();
    {
        // The compiled records hold the network's depth-first order, and
        // nothing has changed since they were made.
        atpg_sim_info_t *ss = L.ss_info;
        array_t *order = array_alloc(sizeof(node_t *), ss->n_nodes);
        for (int i = 0; i < ss->n_nodes; i++)
            array_insert_last(node_t *, order, ss->nodes[i].node);
        atpg_sat_setup(ss, order);
        array_free(order);
    }

    // From A, B, C with only B known, the list becomes A, C and the postponed list B. Both keep
    // their order.
    for (int k = 0; k < count; k++) {
        atpg_fault_t *fault;
        lsDelBegin(faults, &fault);
        fault_info_t key = fault_info_of(fault);
        lsNewEnd(st_is_member(L.prev_fault_table, &key) ? L.postponed : faults, fault);
    }

    atpg_fault_t *fault;
    while (lsDelBegin(faults, &fault) == LS_OK)
        if (work_fault(L, fault, FIRST_PASS)) {
            // The handler frees what is left on info->faults but cannot reach these two lists. The
            // clause records are already gone, released by the removal itself.
            lsDestroy(L.postponed, atpg_fault_free);
            lsDestroy(L.untested, atpg_fault_free);
            return 1;
        }

    // The list is empty here, so the second pass gets exactly the postponed faults. The append
    // also frees the emptied list, hence the null.
    atpg_list_append(faults, L.postponed);
    L.postponed = nullptr;
    int verbosity = info->options->verbosity;
    if (L.quick && verbosity > 0)
        std::fprintf(zebout, "%d faults remaining\n", lsLength(faults) + lsLength(L.untested));
    // Tests found in earlier iterations are tried before any solving, on the postponed faults and
    // on those the first pass gave up.
    long start = util_cpu_msec();
    if (L.quick)
        atpg_quick_fault_simulate(info, L.ss_info, L.exdc_info, L.test_table, L.untested);
    else
        atpg_simulate_previous_tests(info, L.ss_info, L.exdc_info, L.test_table, L.untested);
    info->time_info->time_fault_simulation += (int)(util_cpu_msec() - start);
    if (verbosity > 0)
        std::fprintf(zebout, "%d faults remaining after using previous tests\n",
                     lsLength(faults) + lsLength(L.untested));

    while (lsDelBegin(faults, &fault) == LS_OK) {
        fault_info_t key = fault_info_of(fault);
        std::intptr_t *mark;
        // The mark is changed in place through the slot. With A aborted earlier and B not, the
        // order A, B becomes B, A; when A returns its mark is 1 and it is worked, so the loop
        // ends.
        if (st_lookup_slot(L.aborted_table, &key, &mark) && *mark == 0) {
            // Tried once more, after all the others.
            *mark = 1;
            lsNewEnd(faults, fault);
            continue;
        }
        if (work_fault(L, fault, SECOND_PASS)) {
            lsDestroy(L.untested, atpg_fault_free);
            if (!L.quick)
                L.release_product_machine();
            return 1;
        }
    }

    // Every fault still open gets one last try on the product machine. work_fault frees it or
    // removes its redundancy, so the list only shrinks.
    if (!L.quick && info->sequential && info->options->product_machines)
        while (lsDelBegin(L.untested, &fault) == LS_OK)
            if (work_fault(L, fault, PMT_PASS)) {
                lsDestroy(L.untested, atpg_fault_free);
                L.release_product_machine();
                return 1;
            }

    // Needed only on this way out: after a removal atpg_remove_redundant_fault has already
    // released the clause records.
    atpg_sat_free(L.ss_info);
    lsDestroy(L.untested, atpg_fault_free);
    if (!L.quick)
        L.release_product_machine();
    return 0;
}

// ---------------------------------------------------------------------------
// The handler's records

// The don't-care network's record: padded to the care network's inputs and
// outputs, numbered, compiled, with its clause records.
atpg_sim_info_t *exdc_setup(network_t *dc, atpg_info_t *info) {
    // Padding comes first, so that the added inputs and outputs are numbered and compiled with the
    // others.
    atpg_setup_exdc(dc, info);
    atpg_sim_info_t *exdc = atpg_sim_info_init(dc, info);
    atpg_number_pi_po(exdc);
    atpg_compile_network(exdc);
    atpg_sat_setup(exdc);
    return exdc;
}

// With `gone` the network it was made for has been freed: its nodes are not
// visited.
void exdc_release(atpg_sim_info_t *exdc, bool gone) {
    if (gone)
        exdc->network = nullptr;
    atpg_sim_info_reset(exdc);
    atpg_free_compiled_network(exdc);
    atpg_sim_info_free(exdc);
    atpg_sat_free(exdc);
    util_release(exdc);
}

// Every don't-care input and output has a namesake in the care network,
// checked before anything changes the network.
bool exdc_names_match(network_t *network, network_t *dc, atpg_info_t *info) {
    // A temporary record, made only for its numbering of inputs and outputs and taken down again,
    // so that the handler's own record starts afresh.
    atpg_sim_info_t *probe = atpg_sim_info_init(network, info);
    atpg_number_pi_po(probe);
    int ok = atpg_check_exdc_names(dc, probe);
    atpg_sim_info_reset(probe);
    atpg_sim_info_free(probe);
    util_release(probe);
    return ok != 0;
}

// Closes the test file, unless it is standard output, and releases its name;
// false when something written did not reach it (with the message).
bool finish_tests_file(atpg_options_t *o) {
    // Clearing write_tests below makes a second call return here at once, which lets the handler
    // close the file early and still run the writer.
    if (!o->write_tests)
        return true;
    FILE *fp = o->tests_file;
    // Asked before closing, because the stream cannot be queried afterwards.
    bool ok = std::ferror(fp) == 0;
    // Buffered text may fail only when it is flushed, so that result counts as well. The flush or
    // close stands left of the && to be carried out even after an earlier error.
    if (fp == stdout || fp == zebout)
        ok = std::fflush(fp) == 0 && ok;
    else
        ok = std::fclose(fp) == 0 && ok;
    if (!ok)
        std::fprintf(zeberr, "red_removal: write error on '%s'\n", o->tests_file_name);
    FREE(o->tests_file_name);
    o->tests_file = nullptr;
    o->write_tests = 0;
    return ok;
}

// One test as written: a line of digits per vector, the columns of the real
// inputs from `first` on, and an empty line.
std::string sequence_text(atpg_sequence_t *sequence, int first, int n_words) {
    // With first at 2 and n_words at 3, the vector 1 0 0 7 0 gives "0 1 0 ": words 2 to 4, any
    // nonzero one as 1.
    std::string text;
    for (int t = 0; t < array_n(sequence->vectors); t++) {
        atpg_word_t *vector = array_fetch(atpg_word_t *, sequence->vectors, t);
        for (int j = first; j < first + n_words; j++) {
            text += vector[j] == 0 ? '0' : '1';
            text += ' ';
        }
        text += '\n';
    }
    text += '\n';
    return text;
}

// Every latch starts at 0, 1 or 2; else the preparation's message for the
// first that does not.
bool latches_initialised(network_t *network) {
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        if (latch->initial_value < 0 || latch->initial_value > 2) {
            std::fprintf(zebout,
                         "Latch with input: %s and output: %s is not properly initialized. \n",
                         node_long_name(latch->input), node_long_name(latch->output));
            return false;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

void fault_info_table_add(st_table *test_table, st_table *prev_fault_table, atpg_fault_t *fault) {
    fault_info_t key = fault_info_of(fault);
    atpg_sequence_t **slot;
    // A newer test replaces the older pointer without freeing it, because the table only borrows
    // its sequences.
    if (st_lookup_slot(test_table, &key, &slot))
        *slot = fault->sequence;
    else
        st_insert(test_table, copy_key(key), fault->sequence);
    // This table gets a key copy of its own, since each table frees its keys separately.
    if (!st_is_member(prev_fault_table, &key))
        st_insert(prev_fault_table, copy_key(key), 0);
}

// Ties the faulty connection, or every reader of a faulty output, to a constant of the stuck value
// and sweeps the network. Returns 1 if nothing was changed and 0 after a removal, when setup tells
// the handler whether to number the inputs and compute the reachable states anew. After a 0 the
// fault's node may no longer exist.
int atpg_remove_redundant_fault(atpg_info_t *info, atpg_sim_info_t *ss_info, atpg_fault_t *fault,
                                int *setup) {
    node_t *node = fault->node;
    // Nothing reads this input, so there is nothing to tie. Returning before the clause records
    // are released lets the caller go on using them.
    if (node->type == PRIMARY_INPUT && node_num_fanout(node) == 0)
        return 1;
    // The records hang on the network as it was, so they go before nodes are changed or swept
    // away.
    atpg_sat_free(ss_info);
    network_t *network = info->network;
    // A redundant fault does not alter the behaviour, so the line may be fixed at its stuck value:
    // stuck at 1 gives a constant 1, and an AND reading it depends only on its other inputs.
    node_t *constant = node_constant(fault->value);
    network_add_node(network, constant);
    if (fault->fanin == nullptr) {
        // The readers are gathered first because patching a fanin edits the fanout list being
        // walked.
        std::vector<node_t *> readers;
        for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
            readers.push_back(((fanout_rec_t *)item->data)->fanout);
        for (node_t *reader : readers)
            node_patch_fanin(reader, node, constant);
    } else {
        // The instance ties every connection from the fanin to its stuck
        // value (a sweep may leave a node reading a fanin twice): so does the
        // removal.
        while (node_patch_fanin(node, fault->fanin, constant))
            ;
    }
    // The sweep also sweeps the don't-care network, and frees it when a
    // latch goes: its clause records go first.
    if (network->dc_network != nullptr)
        atpg_clause_info_free(network->dc_network);
    network_sweep(network);
    // A fault that cannot be excited leaves the present setup in use, while one that cannot be
    // observed asks for a new one. The handler still forces a setup when the number of latches
    // changed.
    if (fault->redund_type == EXCITE)
        *setup = 0;
    else {
        util_assert_text(fault->redund_type == OBSERVE, "fault->redund_type == OBSERVE", kSource);
        *setup = 1;
    }
    return 0;
}

// After a result of 1 the caller must build the fault list and the compiled records again and call
// once more with the same three tables.
int red_removal_loop(atpg_info_t *info, atpg_sim_info_t *ss_info, seq_info_t *seq_info,
                     atpg_sim_info_t *exdc_info, st_table *test_table, st_table *aborted_table,
                     st_table *prev_fault_table, int *setup) {
    // The lists and the test counter keep their defaults, so each call starts with no packed
    // tests.
    loop_t L{info,          ss_info,          seq_info, exdc_info, test_table,
             aborted_table, prev_fault_table, setup,    false};
    return run_loop(L);
}

int red_removal_quick_loop(atpg_info_t *info, atpg_sim_info_t *ss_info, seq_info_t *seq_info,
                           atpg_sim_info_t *exdc_info, st_table *test_table,
                           st_table *aborted_table, st_table *prev_fault_table, int *setup) {
    loop_t L{info,          ss_info,          seq_info, exdc_info, test_table,
             aborted_table, prev_fault_table, setup,    true};
    return run_loop(L);
}

// Counts and frees the sequences even when no file is written. The keys left in sequence_table are
// then dangling, so this may run only once per info, after the last use of a test. Returns 0 when
// writing failed.
int atpg_write_test_sequences(atpg_info_t *info) {
    atpg_options_t *o = info->options;
    FILE *fp = o->tests_file;
    if (o->write_tests) {
        network_t *network = info->network;
        std::fprintf(fp, "atpg test sequences for %s\n", network_name(network));
        if (st_count(info->control_nodes) > 0)
            std::fputs("\nNOTE: Ignore setting of clock and other latch control inputs.\n\n", fp);
        std::fputs("inputs:\n", fp);
        for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
            node_t *pi = (node_t *)item->data;
            if (network_is_real_pi(network, pi))
                std::fprintf(fp, "%s ", node_name(pi));
        }
        std::fputs("\n\n", fp);
    }
    // The quick loop's tests hold every numbered input, latch outputs first:
    // the columns written are the real inputs'.
    int first = o->quick ? info->n_latch : 0;
    std::vector<std::string> texts;
    st_generator *gen = st_gen_start(info->sequence_table);
    atpg_sequence_t *sequence;
    // The text is made before the sequence is freed, and the file is written from the texts alone.
    while (st_gen_next(gen, &sequence, nullptr)) {
        if (o->write_tests)
            texts.push_back(sequence_text(sequence, first, info->n_real_pi));
        info->statistics->n_vectors += array_n(sequence->vectors);
        info->statistics->n_tests++;
        atpg_sequence_free(sequence);
    }
    st_gen_release(gen);
    // In an order of their own, not of their addresses, so that a run writes
    // the same file every time.
    std::sort(texts.begin(), texts.end());
    for (const std::string &text : texts)
        std::fputs(text.c_str(), fp);
    return finish_tests_file(o) ? 1 : 0;
}

// Replaces the report set before; null turns reporting off.
void red_removal_set_report(void (*report)(atpg_info_t *info)) {
    run_report = report;
}

// Prepares the records, then repeats fault listing and one loop call until an iteration removes
// nothing, and finally writes the tests and frees everything. Tests and failures survive from one
// iteration to the next in three tables keyed by fault contents, since the fault objects are
// rebuilt each time. Returns 1 on bad options, failed preparation or a write error, and 0
// otherwise, also for an empty network.
int com_red_removal(network_t **network_p, int argc, char **argv) {
    network_t *network = network_p != nullptr ? *network_p : nullptr;
    if (network == nullptr || network_num_internal(network) == 0)
        return 0;
    long start = util_cpu_msec();
    atpg_info_t *info = atpg_info_init(network);
    info->sequential = lsLength(network->latch) > 0 ? 1 : 0;
    if (!atpg_parse_options(info, argc, argv)) {
        red_removal_usage();
        atpg_info_free(info);
        return 1;
    }
    atpg_options_t *o = info->options;
    if (o->combinational)
        info->sequential = 0;
    // Without an initial-state set the machines cannot be built: the
    // preparation's message, and the network stays as it is.
    if (info->sequential && !latches_initialised(network)) {
        // The options may have set up a test file, so each return from here on has to finish it
        // before info is freed.
        finish_tests_file(o);
        atpg_info_free(info);
        return 1;
    }
    // On this target the alarm cannot be armed: nothing is installed, and
    // the run goes on to its end.
    if (o->timeout > 0)
        util_alarm((unsigned)o->timeout);

    // Don't-cares count only in a combinational run; otherwise exdc_info stays null throughout.
    if (!info->sequential && network_dc_network(network) != nullptr &&
        !exdc_names_match(network, network_dc_network(network), info)) {
        std::fputs(error_string(), zeberr);
        finish_tests_file(o);
        atpg_info_free(info);
        return 1;
    }

    if (o->tech_decomp)
        decomp_tech_network(network, 1073741824, 1073741824);
    // Decomposition and sweep come before any record is made, because both change the nodes the
    // records point to.
    network_sweep(network);

    atpg_sim_info_t *ss_info = atpg_sim_info_init(network, info);
    st_table *test_table = new_fault_table();
    st_table *aborted_table = new_fault_table();
    st_table *prev_fault_table = new_fault_table();
    atpg_sim_info_t *exdc_info = nullptr;
    if (!info->sequential && network_dc_network(network) != nullptr)
        exdc_info = exdc_setup(network_dc_network(network), info);
    seq_info_t *seq_info = nullptr;

    int status = 0;
    // The counter is raised at the top of the loop, so the first iteration is 0, and setup starts
    // at 1 to force the first numbering.
    int iteration = -1, setup = 1, n_setups = 0, stg_depth = 0;
    int again;
    do {
        iteration++;
        // Skipped after the removal of a fault that could not be excited, so that the costly
        // traversal is not repeated each time.
        if (setup) {
            // In the first iteration nothing has been numbered yet.
            if (iteration > 0)
                atpg_sim_info_reset(ss_info);
            atpg_number_pi_po(ss_info);
            if (info->sequential) {
                if (seq_info != nullptr)
                    seq_info_free(info, seq_info);
                n_setups++;
                long setup_start = util_cpu_msec();
                seq_info = seq_info_init(info);
                seq_setup_good_machine(seq_info, info);
                seq_init_tables(seq_info, info);
                long traversal_start = util_cpu_msec();
                util_assert_text(calculate_reachable_states(seq_info),
                                 "calculate_reachable_states(seq_info)", kSource);
                long traversal_end = util_cpu_msec();
                info->time_info->time_stg_traversal += (int)(traversal_end - traversal_start);
                seq_info->reachable_network =
                    atpg_bdd_to_network(seq_info, seq_info->good_range->reached);
                // The number of frontiers found by the traversal is the depth that sizes the
                // arrays below and serves as the default depth for random generation.
                stg_depth = array_n(seq_info->frontiers);
                info->statistics->stg_depth = stg_depth;
                atpg_clause_info_alloc(seq_info->reachable_network);
                seq_setup_good_arrays(info, seq_info, stg_depth);
                // The traversal lies inside the measured span and has its own counter, so it is
                // taken off: 900 ms in all with 600 ms of traversal adds 300 ms here.
                info->time_info->time_setup +=
                    (int)(util_cpu_msec() - setup_start) - (int)(traversal_end - traversal_start);
            }
        }

        // One order serves both calls, and run_loop later reads it back from the compiled records,
        // so the network must not change in between.
        array_t *order = network_dfs(network);
        atpg_create_fault_list(info, order);
        atpg_compile_network(ss_info, order);
        array_free(order);
        // A mismatch ends the run with status 1, but control still passes through the releases
        // below.
        if (exdc_info != nullptr && !atpg_match_exdc(exdc_info, ss_info)) {
            std::fputs(error_string(), zeberr);
            status = 1;
            again = 0;
        } else {
            if (o->verbosity > 0)
                std::fprintf(zebout, "%d total faults\n", lsLength(info->faults));
            // Random tests are made once; later iterations reuse them through test_table. The
            // quick loop takes an empty list instead and shares the rest of the code.
            if (iteration == 0) {
                // The value -1 stands for a depth not chosen: the traversal depth in a sequential
                // run, 1 in a combinational one.
                if (o->rtg_depth == -1)
                    o->rtg_depth = info->sequential ? stg_depth : 1;
                long rtg_start = util_cpu_msec();
                lsList covered =
                    o->quick ? lsNewList()
                             : atpg_random_test_generation(info, ss_info, exdc_info, 1, nullptr);
                info->time_info->time_rtg += (int)(util_cpu_msec() - rtg_start);
                info->statistics->rtg_tested = lsLength(covered);
                // Should a removal bring these faults back in a new list, they are postponed and
                // first tried with their stored tests.
                for (ls_item *item = covered->first; item != nullptr; item = item->next)
                    fault_info_table_add(test_table, prev_fault_table, (atpg_fault_t *)item->data);
                if (o->verbosity > 0)
                    std::fprintf(zebout, "%d faults covered by RTG\n", lsLength(covered));
                lsDestroy(covered, atpg_fault_free);
            }
            again = o->quick
                        ? red_removal_quick_loop(info, ss_info, seq_info, exdc_info, test_table,
                                                 aborted_table, prev_fault_table, &setup)
                        : red_removal_loop(info, ss_info, seq_info, exdc_info, test_table,
                                           aborted_table, prev_fault_table, &setup);
            // The sweep after a removal can drop latches, and with them inputs and outputs, so the
            // counts are taken again.
            if (lsLength(network->latch) != info->n_latch) {
                info->n_po = network_num_po(network);
                info->n_pi = network_num_pi(network);
                info->n_latch = lsLength(network->latch);
                // With the last latch gone the run goes on as a combinational one.
                if (info->n_latch == 0 && seq_info != nullptr) {
                    seq_info_free(info, seq_info);
                    seq_info = nullptr;
                    info->sequential = 0;
                }
                // Overrides a 0 left by the removal, because the numbering no longer fits the
                // network.
                setup = 1;
                // The quick loop's tests have a column for each latch output and do not fit the
                // new numbering, so they are dropped. The other loop's tests hold only real inputs
                // and stay usable. prev_fault_table is kept, so the known faults are still
                // postponed and then solved again.
                if (o->quick) {
                    // Only the keys are freed here; the sequences go through sequence_table below,
                    // which holds each of them once.
                    free_keys(test_table);
                    st_release_table(test_table);
                    test_table = new_fault_table();
                    st_generator *gen = st_gen_start(info->sequence_table);
                    atpg_sequence_t *sequence;
                    while (st_gen_next(gen, &sequence, nullptr))
                        atpg_sequence_free(sequence);
                    st_gen_release(gen);
                    st_release_table(info->sequence_table);
                    info->sequence_table = st_new_table(st_compare_pointers, st_hash_pointer);
                }
            }
        }
        lsDestroy(info->faults, atpg_fault_free);
        info->faults = nullptr;
        atpg_free_compiled_network(ss_info);

        // The removal swept the don't-care network too, or dropped it with
        // a latch: its record is made again for the network as it now is.
        if (again && exdc_info != nullptr) {
            // The comparison must come before the release: a different or null pointer means the
            // sweep freed the old network, whose nodes may then not be touched.
            bool gone = network_dc_network(network) != exdc_info->network;
            exdc_release(exdc_info, gone);
            exdc_info = nullptr;
            if (network_dc_network(network) != nullptr)
                exdc_info = exdc_setup(network_dc_network(network), info);
        }
    } while (again);

    // Fixed here, so writing the tests and the report is not part of the total.
    info->time_info->time_total = (int)(util_cpu_msec() - start);
    if (o->verbosity > 0) {
        std::fprintf(zebout, "number of setups: %d\n", n_setups);
        std::fprintf(zebout, "total time:\t\t\t%.2f\n", info->time_info->time_total / 1000.0);
    }

    // This frees the keys only. The sequences are still needed by the writer below.
    release_table(test_table);
    release_table(prev_fault_table);
    release_table(aborted_table);
    // Closing the file first clears write_tests, so the call below then only counts and frees the
    // sequences.
    if (status != 0)
        finish_tests_file(o);
    if (!atpg_write_test_sequences(info))
        status = 1;
    if (exdc_info != nullptr)
        exdc_release(exdc_info, false);
    atpg_sim_info_reset(ss_info);
    atpg_sim_info_free(ss_info);
    util_release(ss_info);
    if (info->sequential && seq_info != nullptr)
        seq_info_free(info, seq_info);
    // Placed after the writer, which fills in the counts of tests and vectors, and before info is
    // freed. The sequential data is already gone, so the report has to make do with info.
    if (run_report != nullptr)
        run_report(info);
    atpg_info_free(info);
    // The shared storage goes last, once the records that used it have been released.
    sm_cleanup();
    sat_avl_release_free_lists();
    return status;
}
