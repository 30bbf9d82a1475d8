// The red_removal command: redundancy removal by test generation for single
// stuck-at faults. Not a registered command: the speed-up loop calls its
// handler directly.
//
// One run: the options, an optional technology decomposition, a sweep, then
// iterations until one removes nothing. Each iteration numbers (on setup)
// and compiles the network, builds the fault list and hands it to one of
// the two loops; a redundant fault is removed at once and ends the
// iteration. Tests found on the way are kept in the fault tables for the
// later iterations and written to the test file at the end.
#pragma once

#include "foundation/st.h"
#include "verify/atpg.h"

struct network_t;
struct seq_info_t;

// A command handler: the current network pointer, the words (the first
// the command name). 0 for success (also when there is nothing to do), 1 for
// a usage error or a failure; the network is changed in place.
int com_red_removal(network_t **network, int argc, char **argv);

// The loops of one iteration over the run's fault list: 1 when a redundancy
// was removed (the network changed), 0 when every fault was handled. The
// full loop asks generate_test; the quick loop solves each fault's instance
// itself and fault-simulates with the single-vector simulator.
int red_removal_loop(atpg_info_t *info, atpg_sim_info_t *ss_info, seq_info_t *seq_info,
                     atpg_sim_info_t *exdc_info, st_table *test_table, st_table *aborted_table,
                     st_table *prev_fault_table, int *setup);
int red_removal_quick_loop(atpg_info_t *info, atpg_sim_info_t *ss_info, seq_info_t *seq_info,
                           atpg_sim_info_t *exdc_info, st_table *test_table,
                           st_table *aborted_table, st_table *prev_fault_table, int *setup);
// Ties the faulty line to its stuck value and sweeps: 0 when the network
// changed, 1 when there was nothing to change. The setup flag becomes 0
// after a redundancy of kind EXCITE, 1 after one of kind OBSERVE.
int atpg_remove_redundant_fault(atpg_info_t *info, atpg_sim_info_t *ss_info, atpg_fault_t *fault,
                                int *setup);
// The fault's test under a copy of its key in test_table (replacing an
// older record), and a copy of its key in prev_fault_table when absent.
void fault_info_table_add(st_table *test_table, st_table *prev_fault_table, atpg_fault_t *fault);
// Writes the test file when one was requested, counts and releases every
// stored test, releases the file name and closes the file (never standard
// output). 0 after a failed write (with a message on the shell's error
// stream), else 1.
int atpg_write_test_sequences(atpg_info_t *info);

// A look at a finished run for measurements: called with the run record
// (its counters and times complete) just before it is released; NULL for
// none, the default.
void red_removal_set_report(void (*report)(atpg_info_t *info));
