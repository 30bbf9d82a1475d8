// Command line, phase table and loop, fatal stop and the statistics report.
#include "fsmreduce/fsmreduce.h"

#include "foundation/util.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

// Holds the run state that the phases share and drives a whole run. Options first adjust that
// state and the phase table, then the input is read in full, and then the loop calls the table's
// slots in order until it meets a null one. Phases take no arguments and return nothing: what one
// leaves in fsm2_run is what later ones and the closing report work from. Normal ends go through
// fsmreduce_exit, while panics and memory exhaustion leave directly with status 1.
fsm2_run_t fsm2_run;

// Indexed like the phase table, so a change in the order of the slots must be made in both; the
// last, empty name stands for the report's own slot.
const char *const phase_names[9] = {"compatible", "disjoint",     "iso", "maximal", "class & bound",
                                    "prime",      "binate_cover", "map", ""};

// The flush brings out errors of output still buffered, and ferror catches a write that failed
// earlier even if this last flush succeeds. Either one replaces the caller's status with 1.
void fsmreduce_exit(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "Write error on standard output\n");
        status = 1;
    }
    std::exit(status);
}

// Standard output is flushed first so that results already produced come out before the message;
// its outcome is not checked, as the status is 1 anyway.
void fsmreduce_panic(const std::string &label) {
    std::fflush(stdout);
    std::fprintf(stderr, "Panic: %s in %s\n", label.c_str(), fsm2_run.input_name.c_str());
    std::exit(1);
}

void fsmreduce_usage(const char *program, int status) {
    std::fprintf(stderr, "Usage: %s [options] [file]\n", program);
    std::fprintf(stderr, "   -s n\t\tminimization heuristics(1,2,3)\n");
    std::fprintf(stderr, "   -m n\t\tmapping heuristics(1,2,3,4)\n");
    std::fprintf(stderr, "   -v n\t\tset verbose level to 'n' (e.g., 5)\n");
    std::fprintf(stderr, "   -o filename\tset output file name\n");
    std::fprintf(stderr, "   -h\t\tprint this message\n");
    fsmreduce_exit(status);
}

void phase_noop() {}

// Puts in a no-op and not nullptr, because a null slot would end the loop and drop the phases
// after it. A skipped slot still gets its start time, so the lap times stay aligned.
void skip_phase(int slot) {
    fsm2_run.phase_table[slot] = phase_noop;
}

// Does not return: both paths leave through fsmreduce_exit, so nothing placed after it in the
// table would run. Verbose level 0 ends the run without printing.
void phase_report() {
    fsm2_run_t &r = fsm2_run;
    if (r.verbose == 0)
        fsmreduce_exit(r.unfeasible ? 1 : 0);
    long t = util_cpu_msec();
    std::fprintf(stderr, "*** Solution for %s ***\n\n", r.input_name.c_str());
    // One numbering runs through both lists: with 3 classes in the cover and 2 lone states, the
    // classes are 0 to 2 and the lone states 3 and 4.
    int number = 0;
    for (int pos : r.cover) {
        const fsm2_class &c = r.primes[pos];
        std::fprintf(stderr, "state %2d: (", number++);
        for (int i = 0; i < c.count(); i++)
            std::fprintf(stderr, "%s%s", i ? "," : "", r.states[c.states[i]].name.c_str());
        std::fprintf(stderr, ")\n");
    }
    for (int s : r.lone_states)
        std::fprintf(stderr, "state %2d: (%s)\n", number++, r.states[s].name.c_str());
    std::fprintf(stderr, "\n");
    // A lap is the gap between two neighbouring start times. With mode 8 the last one, i = 7,
    // reads phase_start[8], which the loop set just before calling this report.
    for (int i = 0; i < r.mode && i < 8; i++)
        std::fprintf(stderr, "Lap time%d %s for %s\n", i + 1,
                     util_format_msec(r.phase_start[i + 1] - r.phase_start[i]), phase_names[i]);
    std::fprintf(stderr, "Elapsed CPU Time %s\n", util_format_msec(t - r.run_start));
    if (r.min_heuristic != 0) {
        std::fprintf(stderr, "Lower bound %d\n", r.lower_bound);
        std::fprintf(stderr, "Upper bound %d\n", r.upper_bound);
    }
    std::fprintf(stderr, "Mapping alternative in %d product %d total %f quality\n",
                 r.n_alternatives, r.n_alternative_products, (double)r.mapping_quality);
    std::fprintf(stderr, "Number of shrinked states %d\n", r.n_shrinked_states);
    std::fprintf(stderr, "Number of input before disjoint %d\n", r.n_inputs_before_disjoint);
    std::fprintf(stderr, "Number of disjoint input %d\n", r.n_disjoint_inputs);
    std::fprintf(stderr, "Number of isomorphic states %d\n", r.n_iso_states);
    std::fprintf(stderr, "Number of compatible pairs %d\n", r.n_compatible_pairs);
    std::fprintf(stderr, "Number of Maximal Compatibles %d\n", (int)r.classes.size());
    std::fprintf(stderr, "Number of primes %d\n", (int)r.primes.size());
    std::fprintf(stderr, "Number of initial states %d\n", r.n_states);
    std::fprintf(stderr, "Number of incompatible states %d\n", (int)r.lone_states.size());
    if (r.mode == 8)
        std::fprintf(stderr, "Number of products %d\n", r.n_products);
    else
        std::fprintf(stderr, "Number of products -\n");
    std::fprintf(stderr, "Number of states after minimization %d\n", r.n_reduced_states);
    fsmreduce_exit(r.unfeasible ? 1 : 0);
}

// Writes without allocating: the memory is gone.
static void out_of_memory() {
    fsm2_run_t &r = fsm2_run;
    std::fflush(stdout);
    if (!r.allocating.empty())
        std::fprintf(stderr, "Panic: Memory allocation error (%s) in %s\n", r.allocating.c_str(),
                     r.input_name.c_str());
    else
        std::fprintf(stderr, "Panic: Memory allocation error in %s\n", r.input_name.c_str());
    std::exit(1);
}

// Adapter for the hook's signature; the argument is ignored.
static void out_of_memory_hook(long) {
    out_of_memory();
}

// The result and the cover dump are written once the input has been read,
// with mode "w": a file that is also the input would be lost.
static void refuse_input_as_output(FILE *in) {
    fsm2_run_t &r = fsm2_run;
    struct stat input;
    if (fstat(fileno(in), &input) != 0)
        return;
    // Compares device and inode, not names, so links and differently spelled paths are recognised,
    // as is an input redirected to stdin. A path that does not exist yet cannot clash, and
    // non-regular files such as a terminal may serve as both.
    auto same = [&](const std::string &path) {
        struct stat out;
        return stat(path.c_str(), &out) == 0 && out.st_dev == input.st_dev &&
               out.st_ino == input.st_ino && S_ISREG(out.st_mode);
    };
    const std::string *clash = nullptr;
    if (r.output_named && same(r.output_name))
        clash = &r.output_name;
    else if (!r.cover_dump_name.empty() && same(r.cover_dump_name))
        clash = &r.cover_dump_name;
    if (clash != nullptr) {
        std::fprintf(stderr, "Output file %s is the input file\n", clash->c_str());
        fsmreduce_exit(1);
    }
}

int fsmreduce_main(int argc, char **argv) {
    fsm2_run_t &r = fsm2_run;
    std::set_new_handler(out_of_memory);
    util_out_of_memory_hook = out_of_memory_hook;
    fsm2_phase_t table[10] = {phase_compatible,  phase_disjoint, phase_iso,          phase_maximal,
                              phase_class_bound, phase_prime,    phase_binate_cover, phase_map,
                              phase_report,      nullptr};
    // Filled before the options are parsed, since some of them overwrite slots.
    for (int i = 0; i < 10; i++)
        r.phase_table[i] = table[i];

    const char *program = argc > 0 ? argv[0] : "fsmreduce";
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "tcrhSRCMPs:m:b:v:o:")) != -1) {
        switch (c) {
        // Text that is not a number gives 0 through atoi. Too large a value falls back to a fixed
        // choice: -s 7 becomes 1, and -m 7 becomes 0, not the default 4.
        case 's':
            r.min_heuristic = std::atoi(util_option_arg);
            if (r.min_heuristic > 3)
                r.min_heuristic = 1;
            break;
        case 'm':
            r.map_heuristic = std::atoi(util_option_arg);
            if (r.map_heuristic > 4)
                r.map_heuristic = 0;
            break;
        case 'v':
            r.verbose = std::atoi(util_option_arg);
            break;
        case 'o':
            r.output_name = util_option_arg;
            r.output_named = 1;
            break;
        case 'b':
            r.cover_dump_name = util_option_arg;
            break;
        case 't':
            r.alt_implied = 1;
            break;
        case 'r':
            r.merge_rows = 1;
            break;
        case 'S':
            r.shrink_cover = 1;
            break;
        // A null slot ends the run before that phase: -C leaves only the compatible phase, -M
        // stops ahead of the primes and -P ahead of the binate cover. The report is then not
        // reached either.
        case 'C':
            r.phase_table[1] = nullptr;
            break;
        case 'M':
            r.mode = 5;
            r.phase_table[5] = nullptr;
            break;
        case 'P':
            r.mode = 6;
            r.phase_table[6] = nullptr;
            break;
        case 'R':
            r.mode = 7;
            break;
        case 'h':
        case 'c':
            fsmreduce_usage(program, 0);
        default:
            fsmreduce_usage(program, 1);
        }
    }
    if (argc - util_option_index > 1)
        fsmreduce_usage(program, 1);

    FILE *in = stdin;
    if (util_option_index < argc) {
        r.input_name = argv[util_option_index];
        r.input_named = 1;
        in = std::fopen(r.input_name.c_str(), "r");
        if (in == nullptr) {
            std::fprintf(stderr, "XCould not open %s \n", r.input_name.c_str());
            fsmreduce_exit(1);
        }
    }
    refuse_input_as_output(in);
    read_fsm2(in);
    if (in != stdin)
        std::fclose(in);

    // Taken after reading, so the elapsed time covers the phases alone.
    r.run_start = util_cpu_msec();
    // The slot is looked up anew on each turn, so a running phase can still skip a later one.
    for (int i = 0; r.phase_table[i] != nullptr; i++) {
        r.phase_start[i] = util_cpu_msec();
        r.phase_table[i]();
    }
    // Reached when an option has cut the table short; otherwise the report has already ended the
    // run.
    fsmreduce_exit(r.unfeasible ? 1 : 0);
}
