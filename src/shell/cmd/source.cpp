// The source command: command files, interactive input with its history
// and prompt, and the loops that rerun a file while the network improves.
#include "shell/cmd/source.h"

#include "foundation/array.h"
#include "foundation/util.h"
#include "network/network.h"
#include "shell/cmd/alias.h"
#include "shell/cmd/command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

// Runs command files and interactive input. For each line com_source reads the text, expands
// history references, records the line if interactive, and hands it to com_execute, until input
// ends or a status is nonzero. With -l or -t it reopens the file for another pass while
// com_source_check_progress sees improvement; the best network so far is kept as a copy in best,
// which all calls share. The measuring functions must be installed before those options are
// accepted.
array_t *com_history_array = nullptr;
FILE *com_history_file = nullptr;

namespace {

com_literal_count_t literal_counter = nullptr;
com_delay_model_t model_from_name = nullptr;
com_latest_arrival_t latest_arrival = nullptr;

// What the -l and -t loops have seen so far; reset whenever a loop stops.
struct progress_record {
    // The -1 values mean nothing measured yet; the time loop tests for a negative arrival to
    // recognize its first measurement.
    int literals = -1;
    double arrival = -1.0;
    network_t *network = nullptr;
} best;

// A duplicate is kept because later passes go on changing the current network. The earlier copy is
// freed here, as best owns it.
void keep_best(network_t *network, int literals, double arrival) {
    network_free(best.network);
    best.network = network_dup(network);
    best.literals = literals;
    best.arrival = arrival;
}

// The loop ends on the best network kept.
int stop_at_best(network_t **network) {
    // The kept copy passes to the caller, so the reset below clears the pointer without freeing
    // the network.
    if (best.network != nullptr) {
        network_free(*network);
        *network = best.network;
    }
    best = progress_record{};
    return 1;
}

int source_usage() {
    std::fputs("source [-psx] filename\n", zeberr);
    std::fputs("\t-p supply prompt before reading each line\n", zeberr);
    std::fputs("\t-s silently ignore nonexistant file\n", zeberr);
    std::fputs("\t-x echo each line as it is executed\n", zeberr);
    std::fputs("\t-l loop while literal count decreases\n", zeberr);
    std::fputs("\t-t loop white the arrival time decreases\n", zeberr);
    std::fputs("\t-m model : delay model to measure arrival time with\n", zeberr);
    return 1;
}

// Command files that source one another, or themselves, nest only this
// deep: the files then count as not openable, as they would once a system
// runs out of file handles, instead of exhausting the stack.
const int max_source_depth = 200;
// Counts com_source calls now active, not passes: the 200th nested call still runs and the 201st
// is refused.
int source_depth = 0;

// The destructor lowers the count on every way out of com_source, including the early returns.
struct nesting {
    nesting() { source_depth++; }
    ~nesting() { source_depth--; }
};

// 0 when the history file did not take the line (after a message).
int remember_line(const char *line) {
    if (com_history_array == nullptr)
        com_history_array = array_alloc(sizeof(char *), 0);
    array_insert_last(char *, com_history_array, util_strsav(line));
    if (com_history_file == nullptr)
        return 1;
    // Cleared so that an older error is not blamed for this write; if it is still 0 after a
    // failure, the message says "line lost".
    errno = 0;
    std::fprintf(com_history_file, "%s\n", line);
    // Flushing each line brings a write error to light now, while the line it belongs to is known.
    if (std::fflush(com_history_file) == 0 && !std::ferror(com_history_file))
        return 1;
    // Saved first, because the calls below may change errno.
    int error = errno;
    // The error mark would otherwise stick and make the next line look lost too.
    std::clearerr(com_history_file);
    const char *name = com_get_flag("history");
    std::fprintf(zeberr, "Write error on history file %s: %s\n", name != nullptr ? name : "",
                 error != 0 ? std::strerror(error) : "line lost");
    return 0;
}

} // namespace

void com_set_literal_counter(com_literal_count_t count) {
    literal_counter = count;
}

void com_set_delay_measure(com_delay_model_t model, com_latest_arrival_t arrival) {
    model_from_name = model;
    latest_arrival = arrival;
}

int com_network_literals(network_t *network) {
    if (literal_counter == nullptr)
        return -1;
    int count = 0;
    lsGenerator gen;
    node_t *node;
    lsForeachItem(network->nodes, gen, node) {
        if (node->type == INTERNAL)
            count += literal_counter(node);
    }
    return count;
}

void com_print_prompt(const char *prompt) {
    if (prompt == nullptr)
        return;
    int events = com_history_array != nullptr ? array_n(com_history_array) : 0;
    std::string text;
    for (const char *p = prompt; *p != '\0'; p++) {
        // With 4 events, "zeb %> " prints as "zeb 5> ". The character is the one the history code
        // last settled on, so a new history_char variable shows only after a later expansion has
        // read it.
        if (*p == com_history_char())
            text += std::to_string(events + 1);
        else
            text.push_back(*p);
    }
    // Whatever the commands wrote before comes first.
    std::fflush(stdout);
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the loop goes on from what was accepted; on
        // an error the rest of the prompt is dropped.
        ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
}

const char *com_read_line(std::string &buffer, FILE *stream, const char *prompt) {
    if (prompt != nullptr) {
        com_print_prompt(prompt);
        std::fflush(stdout);
    }
    buffer.clear();
    int c;
    while ((c = std::getc(stream)) != EOF && c != '\n')
        buffer.push_back((char)c);
    // A last line without a line end is still delivered, and NULL follows on the next call. An
    // empty line gives the empty text, not NULL.
    if (c == EOF && buffer.empty())
        return nullptr;
    return buffer.c_str();
}

int com_source_check_progress(network_t **network, int literal_loop, int time_loop, int model) {
    if (!literal_loop && !time_loop)
        return 1;
    // The file may have left no network: nothing to measure.
    if (*network == nullptr)
        return stop_at_best(network);
    // Without a literal counter this is -1 on each pass, so the tie-break of the time loop never
    // succeeds.
    int literals = com_network_literals(*network);
    // Literals decide alone when both loops are asked for. With counts 120, 110, 110 the third
    // call stops and brings back the network kept at the second.
    if (literal_loop) {
        if (best.network == nullptr || literals < best.literals) {
            keep_best(*network, literals, best.arrival);
            return 0;
        }
        return stop_at_best(network);
    }
    double arrival = latest_arrival(*network, model);
    if (best.arrival < 0.0 || arrival < best.arrival) {
        keep_best(*network, literals, arrival);
        return 0;
    }
    // Arrivals this close count as equal, and fewer literals then win: 5.0004 with 78 literals
    // replaces 5.0 with 80.
    if (std::fabs(arrival - best.arrival) < 0.001 && literals < best.literals) {
        keep_best(*network, literals, arrival);
        return 0;
    }
    return stop_at_best(network);
}

int com_source(network_t **network, int argc, char **argv) {
    int interactive = 0, prompting = 0, silent = 0, echo = 0, literal_loop = 0, time_loop = 0;
    int model = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "ipsxltm:")) != -1) {
        switch (c) {
        case 'i':
            // Interactive input records history, shows expanded lines and tolerates a few ends of
            // input.
            interactive = 1;
            break;
        case 'p':
            prompting = 1;
            break;
        case 's':
            silent = 1;
            break;
        case 'x':
            echo = 1;
            break;
        case 'l':
            // Literal counts come from factored forms.
            if (literal_counter == nullptr)
                return source_usage();
            literal_loop = 1;
            break;
        case 't':
            if (latest_arrival == nullptr)
                return source_usage();
            time_loop = 1;
            break;
        case 'm':
            if (model_from_name == nullptr)
                return source_usage();
            model = model_from_name(util_option_arg);
            // Code 4 is the answer for an unknown model name.
            if (model == 4) {
                std::fprintf(zeberr, "Unknown delay model %s\n", util_option_arg);
                return source_usage();
            }
            break;
        default:
            return source_usage();
        }
    }
    if (util_option_index >= argc)
        return source_usage();
    // The words stay valid while the file runs; the option scanner does not.
    std::string file = argv[util_option_index];
    std::string line;
    nesting level;
    for (int pass = 0;; pass++) {
        if (source_depth > max_source_depth) {
            if (!silent)
                std::fprintf(stderr, "%s: %s\n", file.c_str(), std::strerror(EMFILE));
            return silent ? 0 : 1;
        }
        char *used;
        // Opened anew on each pass, so every pass starts at the first line. The name used is
        // stored even when the open fails, hence the FREE on both ways out.
        FILE *stream = com_open_file(file.c_str(), "r", &used, silent);
        if (stream == nullptr) {
            FREE(used);
            return silent ? 0 : 1;
        }
        int status = 0, ends = 0;
        while (status == 0) {
            const char *prompt = nullptr;
            // Looked up for each line, so a command that sets the prompt affects the very next
            // one.
            if (prompting) {
                prompt = com_get_flag("prompt");
                if (prompt == nullptr)
                    prompt = "zeb> ";
            }
            // Clears the end-of-file mark, so that a terminal can go on giving lines after an
            // end-of-input key.
            std::clearerr(stream);
            if (com_read_line(line, stream, prompt) == nullptr) {
                if (!interactive)
                    break;
                // Five ends in a row get the reminder; the sixth counts as quitting. Any line read
                // in between starts the count again.
                if (ends >= 5) {
                    status = -1;
                    break;
                }
                ends++;
                std::fputs("\nUse \"quit\" to leave zeb.\n", zeberr);
                continue;
            }
            ends = 0;
            if (echo)
                std::fputs(line.c_str(), zebout);
            int changed;
            const char *expanded = com_history_expand(line.c_str(), &changed);
            if (expanded == nullptr) {
                status = 1;
                break;
            }
            if (changed && interactive)
                std::printf("%s\n", expanded);
            // The expanded text may lie inside line itself, so it is copied to a temporary before
            // line is overwritten. History thus records the expanded form, not the reference.
            line = std::string(expanded);
            // The line runs even when the history file lost it.
            bool recorded = !interactive || line.empty() || remember_line(line.c_str());
            status = com_execute(network, line.c_str());
            // A lost history line turns success into failure, but does not hide a quit or error
            // status from the command.
            if (!recorded && status == 0)
                status = 1;
        }
        // Standard input stays open for whoever reads it next. Negative statuses mean quit, so
        // they bring no abort message.
        if (stream != stdin) {
            if (status > 0)
                std::fprintf(zeberr, "aborting 'source %s'\n", used);
            std::fclose(stream);
        }
        FREE(used);
        // Any nonzero status also ends the loops, and a quit travels up through nested files this
        // way.
        if (status != 0)
            return status;
        if (!literal_loop && !time_loop)
            return 0;
        // The first pass is not measured. If passes two, three and four give 130, 120 and 120
        // literals, the loop ends after the fourth with the network of the third.
        if (pass > 0 && com_source_check_progress(network, literal_loop, time_loop, model))
            return 0;
    }
}
