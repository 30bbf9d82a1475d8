// The base commands: echo, help, quit, save, undo, time, usage, history and
// the debugging commands _iloop, _which and _best.
#include "foundation/array.h"
#include "foundation/avl.h"
#include "foundation/util.h"
#include "foundation/util_file.h"
#include "network/network.h"
#include "shell/cmd/alias.h"
#include "shell/cmd/com_int.h"
#include "shell/cmd/command.h"
#include "shell/cmd/graphics.h"
#include "shell/cmd/source.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Handlers for a group of the shell's built-in commands, which com_init registers and com_dispatch
// calls with the current network and the split words. Their return value steers the command line:
// 0 lets its next segment run, anything else ends it. Undo and _best exchange the current network
// with one held between commands, in com_undo_network and best_network. Help goes to the graphics
// stream as a message, or to zebout, through a pager when that is a terminal.
extern char **environ;

namespace {

char *program_name = nullptr;

int help_usage() {
    std::fputs("usage: help [-a] [command]\n", zeberr);
    return 1;
}

// Pages the file through more, run directly with the path as its only
// argument; false when more cannot be started.
bool page_file(const std::string &path) {
    // Text still buffered has to reach the terminal before the child writes there, or it would
    // appear after the help page.
    std::fflush(zebout);
    std::string more = "more", file = path;
    char *argv[] = {more.data(), file.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "more", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status;
    // The dispatcher installs its interrupt handler without SA_RESTART, so an interrupt during
    // paging can make waitpid fail with EINTR. Retrying keeps the shell from going on while the
    // pager still holds the terminal.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    return true;
}

// LIBDIR/help/TOPIC.fmt on zebout. A topic is a command name: one that
// could lead out of the help directory is not looked up.
void show_help_file(const char *topic) {
    char *lib = com_lib_directory();
    std::string path = std::string(lib) + "/help/" + topic + ".fmt";
    FREE(lib);
    if (topic[0] == '\0' || std::strchr(topic, '/') != nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(ENOENT));
        return;
    }
    FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    // Opening the file first lets a missing topic be reported here and not by the pager. The pager
    // reads by path, so the handle is then simply closed; if no pager starts, the copy loop below
    // uses it.
    if (isatty(fileno(zebout)) && page_file(path)) {
        std::fclose(file);
        return;
    }
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        std::fwrite(chunk, 1, n, zebout);
    std::fclose(file);
}

// A decimal number as the C library's atoi reads one, kept within an int.
long read_count(const char *word) {
    // A word without a leading number gives 0, which com_history rejects; 12abc counts as 12.
    long n = std::strtol(word, nullptr, 10);
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : n;
}

int history_usage() {
    std::fputs("usage: history [-h] [num]\n", zeberr);
    return 1;
}

// Reading taken by the last time command. With readings of 1500 and then 4000, the first call
// prints 1.5 and 1.5, the second 2.5 and 4.0.
long previous_msec = 0;

// What _best keeps across commands.
int best_literals = -1;
network_t *best_network = nullptr;

} // namespace

void com_set_program_name(const char *name) {
    FREE(program_name);
    program_name = name != nullptr ? util_strsav(name) : nullptr;
}

int com_echo(network_t **, int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        std::fprintf(zebout, "%s ", argv[i]);
    std::fputc('\n', zebout);
    return 0;
}

int com_help(network_t **, int argc, char **argv) {
    int all = 0;
    const char *geometry = nullptr;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "ag:")) != -1) {
        if (c == 'a')
            all = 1;
        else if (c == 'g')
            geometry = util_option_arg;
        else
            return help_usage();
    }
    int words = argc - util_option_index;
    // With a front end attached the topic is only sent as a message, and any word count other than
    // one asks for the topic "help". The -a listing is still printed as text.
    if (!all && com_graphics_enabled()) {
        FILE *stream = com_graphics_open("help", "help", "new");
        if (geometry != nullptr)
            std::fprintf(stream, ".geometry\t%s\n", geometry);
        std::fprintf(stream, ".topic\t%s\n",
                     words == 1 ? com_alias_command_name(argv[util_option_index]) : "help");
        com_graphics_close(stream);
        return 0;
    }
    if (words == 0) {
        int listed = 0;
        avl_generator *gen;
        char *name;
        avl_foreach_item(command_table, gen, 0, &name, nullptr) {
            // Names with a leading underscore are hidden from the plain listing; -a shows those
            // names alone, not both groups.
            if ((name[0] == '_') != (all != 0))
                continue;
            std::fprintf(zebout, "%-15s", name);
            if (++listed % 5 == 0)
                std::fputc('\n', zebout);
        }
        // Ends a partly filled row: 7 names need this newline after the second row, 10 names have
        // already had theirs in the loop.
        if (listed % 5 != 0)
            std::fputc('\n', zebout);
        return 0;
    }
    if (words > 1)
        return help_usage();
    // An alias is resolved to its first word, so help on an alias shows the page of the command
    // behind it.
    show_help_file(com_alias_command_name(argv[util_option_index]));
    return 0;
}

int com_quit(network_t **, int argc, char **argv) {
    // Just the first two characters are compared, so -save also gives -2. Other arguments are
    // ignored and quit plainly.
    if (argc == 2 && std::strncmp(argv[1], "-s", 2) == 0)
        return -2;
    return -1;
}

int com_save(network_t **, int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: save filename\n", stderr);
        return 1;
    }
    char *executable = program_name != nullptr ? util_find_executable(program_name) : nullptr;
    if (executable == nullptr) {
        std::fputs("cannot locate current executable\n", zeberr);
        return 1;
    }
    // The image goes straight to the name: creating the file first would
    // leave an existing one truncated when the image cannot be written.
    char *used = util_expand_tilde(argv[1]);
    int saved = util_save_image(executable, used);
    FREE(executable);
    FREE(used);
    if (!saved) {
        std::fputs("error occured during save ...\n", stderr);
        return 1;
    }
    return 0;
}

// Swaps the two networks, so a second undo brings back what the first one took away. The command
// must stay registered as not changing the network: otherwise com_dispatch would overwrite the
// saved copy before this handler ran.
int com_undo(network_t **network, int argc, char **) {
    if (argc != 1) {
        std::fputs("usage: undo\n", zeberr);
        return 1;
    }
    if (com_undo_network == nullptr) {
        std::fputs("undo: no network currently saved\n", zeberr);
        return 1;
    }
    network_t *current = *network;
    *network = com_undo_network;
    com_undo_network = current;
    return 0;
}

int com_time(network_t **, int argc, char **) {
    if (argc != 1) {
        std::fputs("usage: time\n", zeberr);
        return 1;
    }
    long now = util_cpu_msec();
    std::fprintf(zebout, "elapse: %2.1f seconds, total: %2.1f seconds\n",
                 (double)(now - previous_msec) / 1000.0, (double)now / 1000.0);
    previous_msec = now;
    return 0;
}

int com_usage(network_t **, int argc, char **) {
    if (argc != 1) {
        std::fputs("usage: usage -- give CPU usage statistics\n", zeberr);
        return 1;
    }
    util_print_usage_stats(zebout);
    return 0;
}

int com_history(network_t **, int argc, char **argv) {
    if (argc > 3)
        return history_usage();
    long count = 30;
    bool numbered = true;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-') {
            if (argv[i][1] != 'h')
                return history_usage();
            // Without numbers the output is bare command lines.
            numbered = false;
        } else {
            count = read_count(argv[i]);
            if (count < 1)
                return history_usage();
        }
    }
    int events = com_history_array != nullptr ? array_n(com_history_array) : 0;
    // The newest count events are shown: with 100 events and the default of 30, first is 70 and
    // the lines are numbered 71 to 100. A count above the number of events starts at the oldest.
    int first = count < events ? events - (int)count : 0;
    for (int k = first; k < events; k++) {
        if (numbered)
            std::fprintf(zebout, "%d\t", k + 1);
        std::fprintf(zebout, "%s\n", array_fetch(char *, com_history_array, k));
    }
    return 0;
}

int com__iloop(network_t **network, int, char **) {
    // Registered as changing the network, so com_dispatch holds a copy and restores it after the
    // interrupt. The pointer has to be cleared here because the dispatcher frees *network again
    // before restoring.
    network_free(*network);
    *network = nullptr;
    while (!com_interrupted()) {
        // Sleeping 20 ms a round keeps the wait from using up the processor; a signal ends the
        // sleep early, so the interrupt is noticed at once.
        struct timespec pause {
            0, 20 * 1000 * 1000
        };
        nanosleep(&pause, nullptr);
    }
    return 1;
}

int com__which(network_t **, int argc, char **argv) {
    if (argc != 2)
        return 1;
    char *used;
    FILE *stream = com_open_file(argv[1], "r", &used, 0);
    if (stream != nullptr) {
        std::fprintf(zebout, "%s\n", used);
        // The shell may still be reading commands from standard input, so that stream stays open.
        if (stream != stdin)
            std::fclose(stream);
    }
    FREE(used);
    return 0;
}

int com__best(network_t **network, int, char **) {
    if (*network == nullptr)
        return 0;
    int literals = com_network_literals(*network);
    // A negative count leaves both the current and the kept network as they are.
    if (literals < 0)
        return 0;
    // A tie also replaces the kept network, so the latest of equals wins. With counts of 120, 100
    // and 130 on three calls, the first two are kept in turn and the third call puts a copy of the
    // 100-literal network back as current. Copies are made both ways so that later commands cannot
    // alter the kept one.
    if (best_network == nullptr || literals <= best_literals) {
        network_free(best_network);
        best_network = network_dup(*network);
        best_literals = literals;
    } else {
        network_free(*network);
        *network = network_dup(best_network);
    }
    return 0;
}
