// The twelve ASTG commands and the current ASTG. A command that changes the
// ASTG makes it current in a fresh network: the shell's undo copy, taken
// before the command ran, keeps the ASTG as it was.
#include "astg/com_astg.h"

#include "astg/astg_int.h"
#include "astg/astg_read.h"
#include "foundation/util.h"
#include "foundation/util_file.h"
#include "network/io/io.h"
#include "network/read_error.h"
#include "shell/cmd/command.h"
#include "shell/shell.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A list must end in nullptr, the only thing that stops the loop in astg_usage. The %s stands for
// the command name as typed, taken from argv[0].
const char *const read_astg_usage[] = {
    "usage: %s [<stg_file>]", "    Reads from stdin if no file name is specified.", nullptr};
const char *const astg_flow_usage[] = {
    "usage: %s [-x] [-l <latch-type>] [-o <outfile>] [-q]",
    "    -x   bypass one-token SM check before flow",
    "    -l   use specified latch type, default=as",
    "    -o   save BLIF description in <outfile>, use '-' for stdout",
    "    -q   turn off verbose option of flow",
    nullptr};
const char *const astg_current_usage[] = {"usage: %s [-d #]",
                                          "    -d  set debug output (0=no debug output)",
                                          "    display information about the current stg", nullptr};
const char *const astg_persist_usage[] = {
    "usage: %s [-p]", "    -p    just print nonpersistent transitions (don't modify STG)",
    "    Otherwise, add persistency constraints to the STG.", nullptr};
const char *const astg_lockgraph_usage[] = {"usage: %s [-l]", "    print lock graph for an STG",
                                            "    -l\ttry to form one lock class first", nullptr};
const char *const astg_cycle_usage[] = {"usage: %s [-la] [-t <trans_name>] [<cycle index>]",
                                        "    select simple cycles in the STG (default = all)",
                                        "    -l  select longest delay",
                                        "    -a  append to existing set",
                                        "    -t  optionally only through specified trans",
                                        "    -c  count total number of simple cycles",
                                        nullptr};
const char *const write_astg_usage[] = {"usage: %s [-p] [<outfile>]",
                                        "    -p  print all places even with 1 in edge and out edge",
                                        nullptr};
const char *const astg_marking_usage[] = {
    "usage: %s [-s] [new_marking]",
    "    print or set initial marking for the current STG",
    "    -s  specify new marking using signal values",
    "        e.g. a 1 b 0",
    "    otherwise new marking in format: {place1 place2 ...}",
    "    where place is either place name or <t1,t2> transition pair.",
    nullptr};
const char *const astg_irred_usage[] = {
    "usage: %s [-p]", "    -p  print redundant edges instead of deleting them.", nullptr};
const char *const astg_contract_usage[] = {
    "usage: %s [-f] <output_signal>", "    -f  keep contracted nets Free Choice",
    "    generate the contracted net for the specified noninput signal", nullptr};
const char *const astg_smc_usage[] = {
    "usage: %s [<n1> ...]",
    "    find state machine (SM) components.  If no arguments are given",
    "    then any vertices which are not covered by the SM compoents",
    "    are printed, otherwise the components with the given numbers are",
    "    printed.",
    nullptr};
const char *const astg_mgc_usage[] = {
    "usage: %s [<n1> ...]",
    "    find marked graph (MG) components.  If no arguments are given",
    "    then any vertices which are not covered by the MG compoents",
    "    are printed, otherwise the components with the given numbers are",
    "    printed.",
    nullptr};

// Gives 1, the status the handlers use for failure, so that a handler can report bad arguments
// with a single return statement.
int usage(const char *const *lines, char **argv) {
    astg_usage(lines, argv[0]);
    return 1;
}

// Scans the options; 0 after an option that is not listed.
template <class F> bool scan_options(int argc, char **argv, const char *letters, F take) {
    // The scanner keeps its place in globals shared by all the commands, so each scan has to start
    // by resetting them. After a complete scan util_option_index is the first operand, and the
    // handlers count their operands from it.
    util_reset_options();
    int c;
    // A '?' ends the scan before take sees it, so callbacks deal only with listed letters. They
    // read util_option_arg during the call, while it still belongs to the current option.
    while ((c = util_next_option(argc, argv, letters)) != -1)
        if (c == '?' || !take(c))
            return false;
    return true;
}

// The options of a command with one flag, which sets *flag to value.
bool scan_flag(int argc, char **argv, const char *letter, int *flag, int value) {
    // The one-letter string serves both as the option list and, through its first character, as
    // the letter to match. The flag keeps the caller's initial value when the option is absent:
    // write_astg starts elide at 1, and -p turns it to 0.
    return scan_options(argc, argv, letter, [&](int c) {
        *flag = value;
        return c == letter[0];
    });
}

// Goes with an empty letter list, where there is no listed option to accept.
bool no_option(int) {
    return false;
}

// A whole word of decimal digits, with an optional sign.
bool decimal(const char *word, long *value) {
    char *end;
    // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    long v = std::strtol(word, &end, 10);
    // Three separate failures: no digits at all (end has not moved), text after the digits, and a
    // value that does not fit a long. "-3" gives -3, while "1b" and "" are refused. *value is
    // written only on success.
    if (end == word || *end != '\0' || errno == ERANGE)
        return false;
    *value = v;
    return true;
}

char yes_no(int flag) {
    return flag ? 'Y' : 'N';
}

// The stream closed unless it is a standard one; 0 when what was written
// did not all arrive.
int finish_stream(FILE *stream) {
    // ferror catches a write that failed earlier even if this last flush succeeds, so both tests
    // are needed.
    int failed = std::fflush(stream) != 0 || std::ferror(stream);
    // The close is tried even after a failed flush, so the stream is released on either path. Its
    // own result counts as well, because fclose can still report an error.
    if (stream != stdout && stream != stdin && std::fclose(stream) != 0)
        failed = 1;
    return !failed;
}

// Callback for astg_lock_classes: one numbered line per class, with the names of its signals. The
// array must hold astg_signal_t pointers.
void print_class(array_t *members, int index, void *) {
    std::printf("  %d)", index);
    for (int i = 0; i < array_n(members); i++)
        std::printf(" %s", array_fetch(astg_signal_t *, members, i)->name);
    std::printf("\n");
}

int count_cycle(astg_t *, void *) {
    return 1;
}

// Shared body of the SM and MG commands; sm selects the usage text, the computation, the result
// list and the label together, so the four must stay in step.
int show_components(network_t **net_ptr, int argc, char **argv, bool sm) {
    const char *const *lines = sm ? astg_smc_usage : astg_mgc_usage;
    if (!scan_options(argc, argv, "", no_option))
        return usage(lines, argv);
    astg_t *stg = network_astg(*net_ptr);
    if (stg == nullptr)
        return usage(lines, argv);
    // The components are computed first, and only then is the list read from the STG, so that the
    // pointer is the one this computation left there.
    int status = sm ? astg_sm_components(stg, 1) : astg_mg_components(stg, 1);
    array_t *components = sm ? stg->sm_comps : stg->mg_comps;
    // A missing list counts as zero components, so each requested number then ends in the message
    // below and no fetch is made.
    int n = components != nullptr ? array_n(components) : 0;
    const char *label = sm ? "SM" : "MG";
    if (astg_debug_flag > 0)
        std::printf(
            sm ? "%d state machine (SM) components.\n" : "%d marked graph (MG) components.\n", n);
    // The numbers are 1-based for the user and 0-based in the array: "3" fetches entry 2. atoi
    // gives 0 for a word that is no number, which the range test turns away. An unknown number is
    // only reported; the rest are still handled.
    for (int i = util_option_index; i < argc; i++) {
        int k = std::atoi(argv[i]);
        if (k >= 1 && k <= n)
            astg_print_component(stg, array_fetch(array_t *, components, k - 1), label, k);
        else
            std::printf("There are only %d %s components.\n", n, label);
    }
    // Uncovered vertices are shown only when no component numbers were given; a request for
    // particular components prints just those.
    if (util_option_index >= argc && status == ASTG_NOT_COVERED)
        astg_highlight(stg);
    return 0;
}

} // namespace

void astg_usage(const char *const *lines, const char *name) {
    for (; *lines != nullptr; lines++) {
        std::string line = *lines;
        // Only the first %s of a line is replaced. The finished line is printed as an argument and
        // not as a format, so other percent signs in the text or the name come out unchanged.
        size_t at = line.find("%s");
        if (at != std::string::npos)
            line.replace(at, 2, name);
        std::printf("%s\n", line.c_str());
    }
}

// Afterwards the network's slot holds stg, and the caller must not free it separately. With fresh
// and a null stg, *net_ptr ends up null, since a new network is made only for a real ASTG.
astg_t *astg_set_current(network_t **net_ptr, astg_t *stg, int fresh) {
    network_t *network = *net_ptr;
    if (network != nullptr) {
        if (fresh) {
            // When the ASTG being installed already hangs in the old network, it is taken out
            // first, so that freeing the network cannot reach it. The handlers that change the
            // current ASTG in place depend on this.
            if (network->astg == stg)
                network->astg = nullptr;
            network_free(network);
            *net_ptr = nullptr;
        } else {
            // Three cases meet here. The same ASTG is neither freed nor lost, as it is put back
            // below. A different one replaces the old, which is deleted. A null stg only empties
            // the slot, and the caller must already hold the old pointer.
            if (network->astg != stg && stg != nullptr)
                astg_delete(network->astg);
            network->astg = nullptr;
        }
    }
    if (stg != nullptr) {
        // The daemons run only for a fresh installation, and before the ASTG is in a network. The
        // flow command passes 0 and so puts its unchanged ASTG back without calling them.
        if (fresh)
            astg_do_daemons(stg, nullptr, ASTG_DAEMON_SET_CURRENT);
        // Covers both the network just freed above and a caller that had none to begin with.
        if (*net_ptr == nullptr)
            *net_ptr = network_alloc();
        (*net_ptr)->astg = stg;
    }
    return stg;
}

int com_read_astg(network_t **net_ptr, int argc, char **argv) {
    // One operand at most. The scan stands first in the test because util_option_index is
    // meaningful only once it has succeeded.
    if (!scan_options(argc, argv, "", no_option) || argc - util_option_index > 1)
        return usage(read_astg_usage, argv);
    FILE *stream = stdin;
    const char *name = "<stdin>";
    if (util_option_index < argc) {
        name = argv[util_option_index];
        stream = com_open_file(name, "r", nullptr, 0);
        if (stream == nullptr) {
            std::printf("Failed to open input file '%s'\n", name);
            return 1;
        }
    }
    astg_t *stg = astg_read_stream(stream, name);
    // Closed before the result is looked at, so that a failed parse does not leave the file open.
    if (stream != stdin)
        std::fclose(stream);
    // Returning here leaves the current network and its ASTG untouched, as nothing is replaced
    // until the whole file has been read.
    if (stg == nullptr)
        return 1;
    astg_set_current(net_ptr, stg, 1);
    return 0;
}

int com_write_astg(network_t **net_ptr, int argc, char **argv) {
    // Passed on to astg_write: 1 unless -p asks for all places.
    int elide = 1;
    bool ok = scan_flag(argc, argv, "p", &elide, 0);
    astg_t *stg = network_astg(*net_ptr);
    if (!ok || stg == nullptr || argc - util_option_index > 1)
        return usage(write_astg_usage, argv);
    FILE *stream = stdout;
    // The name is used only in the error message below; "-" stands for standard output there.
    const char *name = "-";
    if (util_option_index < argc) {
        name = argv[util_option_index];
        stream = com_open_file(name, "w", nullptr, 1);
        if (stream == nullptr)
            return 1;
    }
    astg_write(stg, elide, stream);
    // This also closes the file, so no fclose follows. Output is buffered, and a full disk may
    // show up only at this point, which is why the result decides the command's status.
    if (!finish_stream(stream)) {
        std::fprintf(zeberr, "%s: write error on '%s'\n", argv[0], name);
        return 1;
    }
    return 0;
}

int com__astg_flow(network_t **net_ptr, int argc, char **argv) {
    const char *latch_type = "as";
    const char *out_name = nullptr;
    int verbose = 1, skip_marking = 0;
    // Returning true for everything is enough here, since scan_options has already stopped at an
    // unlisted letter.
    bool ok = scan_options(argc, argv, "xo:l:q", [&](int c) {
        if (c == 'x')
            skip_marking = 1;
        else if (c == 'o')
            out_name = util_option_arg;
        else if (c == 'l')
            latch_type = util_option_arg;
        else if (c == 'q')
            verbose = 0;
        return true;
    });
    astg_t *stg = network_astg(*net_ptr);
    if (!ok || util_option_index < argc || stg == nullptr)
        return usage(astg_flow_usage, argv);

    // Without -o the text goes to a file nobody else can open, and comes
    // straight back as the new network.
    bool read_back = out_name == nullptr;
    FILE *stream;
    // Three destinations: a temporary file to be read back, standard output, or the named file.
    // Only the first replaces the current network; the other two just write the BLIF text.
    if (read_back) {
        stream = util_temp_file();
        if (stream == nullptr) {
            std::fprintf(zeberr, "%s: cannot make a temporary file: %s\n", argv[0],
                         std::strerror(errno));
            return 1;
        }
    } else if (std::strcmp(out_name, "-") == 0) {
        stream = stdout;
    } else {
        stream = com_open_file(out_name, "w+", nullptr, 0);
        if (stream == nullptr)
            return 1;
    }

    // From here on the stream is open, so failures do not return but clear go and fall through to
    // the close at the end. status is what the shell gets; go only says whether the next step may
    // run. A token flow that is not ASTG_OK clears go alone.
    int status = 0;
    bool go = true;
    // The initial marking is worked out here only for free-choice nets, and -x skips that step.
    // Any other net must already carry a marking, whether or not -x was given; with one, it goes
    // on to the flow after the note.
    if (!astg_is_free_choice(stg)) {
        std::printf("Note: %s is not a free-choice net.\n", stg->name != nullptr ? stg->name : "");
        if (!stg->has_marking) {
            std::printf("  You must specify an initial marking first.\n");
            status = 1;
            go = false;
        }
    } else if (!skip_marking && !astg_initial_marking(stg)) {
        status = 1;
        go = false;
    }
    if (go && astg_token_flow(stg, verbose) != ASTG_OK)
        go = false;
    if (go) {
        astg_to_blif(stream, stg, latch_type);
        // The text must have reached the file completely before it is read back, or a cut-off
        // network could be parsed.
        if (std::fflush(stream) != 0 || std::ferror(stream)) {
            std::fprintf(zeberr, "%s: write error on '%s'\n", argv[0],
                         read_back ? "temporary file" : out_name);
            status = 1;
        } else if (read_back) {
            // An update stream needs a flush or a repositioning between writing and reading; the
            // rewind also puts the reader at the start of the text.
            std::rewind(stream);
            network_t *network = nullptr;
            error_init();
            // The name is registered for the time of this read only and taken back right after it,
            // on success and failure alike.
            read_register_filename("astg_flow");
            int read = read_blif_network(stream, &network);
            read_register_filename(nullptr);
            if (read != 1) {
                // The current network and its ASTG stay as they were.
                std::fprintf(zeberr, "%s", error_string());
                network_free(network);
                status = 1;
            } else {
                // The order matters. The ASTG is detached first, so that it outlives the old
                // network; then the old network is freed and the one just read takes its place;
                // last, the ASTG is hung into it. Both calls pass 0 for fresh, because a fresh
                // installation would throw away the network that was just read.
                astg_set_current(net_ptr, nullptr, 0);
                network_free(*net_ptr);
                *net_ptr = network;
                astg_set_current(net_ptr, stg, 0);
            }
        }
    }
    // Standard output belongs to the shell and stays open. Other streams are closed by the test
    // itself, so fclose has to remain its first operand. A close error is reported only for a
    // named file without an earlier failure; the temporary file has served its purpose by then.
    if (stream == stdout) {
        std::fflush(stream);
    } else if (std::fclose(stream) != 0 && status == 0 && !read_back) {
        std::fprintf(zeberr, "%s: write error on '%s'\n", argv[0], out_name);
        status = 1;
    }
    return status;
}

int com_astg_current(network_t **net_ptr, int argc, char **argv) {
    bool ok = scan_options(argc, argv, "d:", [&](int c) {
        if (c != 'd')
            return false;
        // Sets the global that other commands test before printing their extra output. It takes
        // effect during the scan, so it holds even when there is no current ASTG. A word that is
        // no number gives 0, which turns the output off.
        astg_debug_flag = std::atoi(util_option_arg);
        return true;
    });
    if (!ok || util_option_index < argc)
        return usage(astg_current_usage, argv);
    astg_t *stg = network_astg(*net_ptr);
    // Having no ASTG is an answer here and not an error, so the status is 0.
    if (stg == nullptr) {
        std::fprintf(zebout, "No current ASTG.\n");
        return 0;
    }
    std::printf("%s\n", stg->name != nullptr ? stg->name : "");
    for (ls_item *item = stg->notes->first; item != nullptr; item = item->next)
        std::printf("  %s\n", (const char *)item->data);
    std::printf("\tFile: %s", stg->file_name);
    // The counter is compared with its value at load time, so the mark depends on changes being
    // counted and not on comparing contents.
    if (stg->change_count != stg->load_change_count)
        std::printf(" (modified)");
    std::printf("\n");
    int pure = astg_is_pure(stg);
    std::printf("\tPure: %c  Place-simple: %c\n", yes_no(pure), yes_no(astg_is_place_simple(stg)));
    // The component functions give a count, and the property holds when it is exactly 1. No
    // callback is passed, as only the number is wanted.
    int connected = astg_connected_comp(stg, nullptr, nullptr, 0) == 1;
    int strong = astg_strong_comp(stg, nullptr, nullptr, 0) == 1;
    std::printf("\tConnected: %c  Strongly Connected: %c\n", yes_no(connected), yes_no(strong));
    int free_choice = astg_is_free_choice(stg);
    int marked_graph = astg_is_marked_graph(stg);
    int state_machine = astg_is_state_machine(stg);
    std::printf("\tFree Choice: %c  Marked Graph: %c  State Machine: %c\n", yes_no(free_choice),
                yes_no(marked_graph), yes_no(state_machine));
    // Shown only if a component list already exists on the STG; this command does not compute one.
    if (stg->sm_comps != nullptr)
        std::printf("\tSM components: %d\n", array_n(stg->sm_comps));
    if (stg->mg_comps != nullptr)
        std::printf("\tMG components: %d\n", array_n(stg->mg_comps));
    return 0;
}

int com_astg_marking(network_t **net_ptr, int argc, char **argv) {
    int by_signals = 0;
    bool ok = scan_flag(argc, argv, "s", &by_signals, 1);
    astg_t *stg = network_astg(*net_ptr);
    int operands = argc - util_option_index;
    // Without -s the marking is a single word, so a longer one has to be quoted in the shell. With
    // -s the operands are name and value pairs, any number of them.
    if (!ok || stg == nullptr || (!by_signals && operands > 1))
        return usage(astg_marking_usage, argv);
    if (operands == 0) {
        if (!stg->has_marking) {
            std::printf("%s does not have an initial marking set.\n", stg->name);
        } else if (by_signals) {
            astg_scode code = 0;
            int status = astg_initial_code(stg, &code);
            // The code is also printed for ASTG_BAD_STATE; with any other failure nothing is
            // printed. The status of the command is 0 in each case.
            if (status == ASTG_OK || status == ASTG_BAD_STATE)
                std::printf("%X\n", (unsigned)code);
        } else {
            astg_write_marking(stg, stdout);
        }
        return 0;
    }
    int status = 0;
    if (by_signals) {
        // Keys are compared as strings, and the words they come from stay in argv, which outlives
        // the table.
        st_table *values = st_new_table(std::strcmp, st_hash_string);
        for (int i = util_option_index; i < argc; i += 2) {
            long value;
            // Bad pairs are skipped one at a time: "a 1 b x c 0" sets a and c and reports b. The
            // first half of the test covers a last name without a value and keeps argv[i + 1] from
            // being read past the operands.
            if (i + 1 >= argc || !decimal(argv[i + 1], &value)) {
                std::printf("Bad value for signal '%s' ignored.\n", argv[i]);
                continue;
            }
            st_insert(values, argv[i], value);
        }
        astg_set_marking_by_signals(stg, values);
        st_release_table(values);
    } else {
        astg_generator_t gen;
        astg_vertex_t *p;
        // The tokens are cleared first because the new marking replaces the old one; places that
        // are not named would otherwise keep their tokens.
        astg_foreach_place(stg, gen, p) {
            p->place.token = 0;
        }
        astg_io_t io;
        // With no stream given, the reader works on the operand's text, so the marking is parsed
        // by read_marking just as if it came from a stream.
        io_init(&io, nullptr, argv[util_option_index]);
        read_marking(&io, stg);
        if (io.error != 0)
            status = 1;
        io_free(&io);
    }
    // Reached after a parse error too: the tokens have already been changed in place, so the ASTG
    // moves to a fresh network whatever the status is.
    astg_set_current(net_ptr, stg, 1);
    return status;
}

int com__astg_irred(network_t **net_ptr, int argc, char **argv) {
    int do_delete = 1;
    bool ok = scan_flag(argc, argv, "p", &do_delete, 0);
    astg_t *stg = network_astg(*net_ptr);
    if (!ok || stg == nullptr)
        return usage(astg_irred_usage, argv);
    astg_irred(stg, do_delete);
    // With -p the edges are only printed, so the current network can stay.
    if (do_delete)
        astg_set_current(net_ptr, stg, 1);
    return 0;
}

int com_astg_persist(network_t **net_ptr, int argc, char **argv) {
    int add = 1;
    bool ok = scan_flag(argc, argv, "p", &add, 0);
    astg_t *stg = network_astg(*net_ptr);
    if (!ok || stg == nullptr)
        return usage(astg_persist_usage, argv);
    astg_persist_check(stg, add);
    // Checking alone ends in a highlight and keeps the network; adding constraints changes the STG
    // and therefore calls for a fresh one.
    if (!add)
        astg_highlight(stg);
    else
        astg_set_current(net_ptr, stg, 1);
    return 0;
}

int com_astg_lockgraph(network_t **net_ptr, int argc, char **argv) {
    int lock = 0;
    bool ok = scan_flag(argc, argv, "l", &lock, 1);
    astg_t *stg = network_astg(*net_ptr);
    if (!ok || stg == nullptr)
        return usage(astg_lockgraph_usage, argv);
    // A result of 0 means that no lock graph could be made, and the classes below depend on it.
    if (astg_lock_graph(stg, lock) == 0)
        return 1;
    // The first pass has no callback and only counts. The classes are listed in a second pass, and
    // only if there is not exactly one.
    int n = astg_lock_classes(stg, nullptr, nullptr);
    // The suffix completes the word: 1 gives "component" and 2 gives "components".
    if (astg_debug_flag > 0)
        std::printf("lock graph has %d componen%s\n", n, n == 1 ? "t" : "ts");
    if (n != 1) {
        std::printf("\nwarning: STG may have complementary sets:\n");
        astg_lock_classes(stg, print_class, nullptr);
        std::printf("This could cause duplicate state codings.\n");
    }
    if (astg_debug_flag > 0)
        std::printf("\n");
    // Only a run with -l is treated as a change to the STG.
    if (lock)
        astg_set_current(net_ptr, stg, 1);
    return 0;
}

int com_astg_contract(network_t **net_ptr, int argc, char **argv) {
    int free_choice = 0;
    bool ok = scan_flag(argc, argv, "f", &free_choice, 1);
    astg_t *stg = network_astg(*net_ptr);
    if (!ok || stg == nullptr || argc - util_option_index != 1)
        return usage(astg_contract_usage, argv);
    // The lock graph is built, with the one-class option on, before the signal is looked up, so
    // even a request that is then turned down has done this work.
    if (astg_lock_graph(stg, 1) == 0)
        return 1;
    const char *name = argv[util_option_index];
    astg_signal_t *sig = astg_find_sig(stg, name);
    // An unknown, input or dummy signal is answered with a message and status 0. All three tests
    // come before the contraction, so the current ASTG stays in place.
    if (sig == nullptr) {
        std::printf("STG %s does not have signal '%s'.\n", stg->name, name);
        return 0;
    }
    if (astg_is_input(sig)) {
        std::printf("'%s' is an input signal.\n", name);
        return 0;
    }
    if (astg_is_dummy(sig)) {
        // Its copy would be an output with unsigned transitions.
        std::printf("'%s' is a dummy signal.\n", name);
        return 0;
    }
    astg_t *net = astg_contract_sig(stg, sig, free_choice);
    // Redundant edges are deleted from the contracted net before it is installed. The net, and not
    // stg, becomes the current ASTG.
    astg_irred(net, 1);
    astg_set_current(net_ptr, net, 1);
    return 0;
}

int com__astg_cycle(network_t **net_ptr, int argc, char **argv) {
    const char *through_name = nullptr;
    int longest = 0, append = 0, count = 0;
    bool ok = scan_options(argc, argv, "t:lac", [&](int c) {
        if (c == 't')
            through_name = util_option_arg;
        else if (c == 'l')
            longest = 1;
        else if (c == 'a')
            append = 1;
        else if (c == 'c')
            count = 1;
        return true;
    });
    astg_t *stg = network_astg(*net_ptr);
    if (!ok || stg == nullptr)
        return usage(astg_cycle_usage, argv);
    astg_vertex_t *through = nullptr;
    if (through_name != nullptr) {
        // The transition name is parsed by the STG reader working on the option's text. The reader
        // is freed before the result is tested, so both outcomes release it.
        astg_io_t io;
        io_init(&io, nullptr, through_name);
        io_token(&io);
        through = io_find_trans(&io, stg, 0);
        io_free(&io);
        if (through == nullptr)
            return usage(astg_cycle_usage, argv);
    }
    // 0 stands for no index, and a word that is no number gives the same.
    int index = util_option_index < argc ? std::atoi(argv[util_option_index]) : 0;
    // Counting covers the whole STG: no vertex is passed, and -t, -l, -a and the index have no
    // effect on the number.
    if (count)
        std::printf("Total number of simple cycles: %d\n",
                    astg_enum_cycles(stg, nullptr, count_cycle, nullptr, 0));
    else
        astg_simple_cycles(stg, through, index, longest, append);
    return 0;
}

int com__astg_smc(network_t **net_ptr, int argc, char **argv) {
    return show_components(net_ptr, argc, argv, true);
}

int com__astg_mgc(network_t **net_ptr, int argc, char **argv) {
    return show_components(net_ptr, argc, argv, false);
}

void astg_init(int flag) {
    if (!flag) {
        astg_discard_daemons();
        return;
    }
    // The last argument is 1 for exactly those commands whose handler can call astg_set_current,
    // and 0 for those that only report or write. Keep the two in step when a handler starts or
    // stops replacing the network.
    com_add_command("read_astg", com_read_astg, 1);
    com_add_command("_astg_flow", com__astg_flow, 1);
    com_add_command("astg_current", com_astg_current, 0);
    com_add_command("astg_persist", com_astg_persist, 1);
    com_add_command("astg_lockgraph", com_astg_lockgraph, 1);
    com_add_command("_astg_cycle", com__astg_cycle, 0);
    com_add_command("write_astg", com_write_astg, 0);
    com_add_command("astg_marking", com_astg_marking, 1);
    com_add_command("_astg_irred", com__astg_irred, 1);
    com_add_command("astg_contract", com_astg_contract, 1);
    com_add_command("_astg_smc", com__astg_smc, 0);
    com_add_command("_astg_mgc", com__astg_mgc, 0);
}
