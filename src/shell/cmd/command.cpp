// The command table, the execution of command lines, dispatch with the undo
// copy, the interrupt guard, and the start and end of the shell.
#include "shell/cmd/command.h"

#include "foundation/avl.h"
#include "foundation/util.h"
#include "network/factor.h"
#include "network/network.h"
#include "shell/cmd/alias.h"
#include "shell/cmd/com_int.h"
#include "shell/cmd/graphics.h"
#include "shell/cmd/source.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

avl_tree *command_table = nullptr;
network_t *com_undo_network = nullptr;

namespace {

// The text the version begins with, and the date it carries: a fixed
// release date, never the date of a build.
const char *const credit_text = "Logic Synthesis Suite zeb release 1.2";
const char *const compile_date = "May 21 1995";

int compare_names(const char *a, const char *b) {
    return std::strcmp(a, b);
}

// 1 while the autoexec line runs, so that its own commands do not run it
// again.
int autoexec_running = 0;

// Starts a shell escape; shell_char changes it for the rest of the run.
char escape_char = '!';

// The interrupt guard. The handler runs on the signal and may do nothing
// but note it and put the disposition back; the dispatcher reads the note
// when the command returns.
volatile std::sig_atomic_t interrupt_flag = 0;
struct sigaction disarmed_action;
bool guard_armed = false;

void arm_interrupt() {
    if (guard_armed)
        return;
    struct sigaction action {};
    action.sa_handler = com_interrupt_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &disarmed_action);
    guard_armed = true;
}

void disarm_interrupt() {
    if (!guard_armed)
        return;
    guard_armed = false;
    sigaction(SIGINT, &disarmed_action, nullptr);
}

int execute_line(network_t **network, const char *line) {
    disarm_interrupt();
    const char *segment = line;
    for (;;) {
        int status;
        if (com_check_shell_escape(segment, &status))
            return status;
        int argc;
        char **argv;
        const char *rest = com_split_args(segment, &argc, &argv);
        int depth = 0;
        status = com_expand_alias(network, &argc, &argv, &depth);
        if (status == 0)
            status = com_dispatch(network, argc, argv);
        com_free_args(argc, argv);
        if (status != 0 || *rest == '\0')
            return status;
        segment = rest;
    }
}

void free_command_entry(void *command) {
    com_free_command((com_command_t *)command);
}

void free_alias_entry(void *alias) {
    com_free_alias((com_alias_t *)alias);
}

} // namespace

int com_out_stream_written() {
    // A file takes the command's text now, so that a full disk shows as
    // this command's failure; standard output only reports a write that
    // has already failed.
    FILE *out = zebout;
    errno = 0;
    bool failed = (out != stdout && std::fflush(out) != 0) || std::ferror(out);
    if (!failed)
        return 1;
    int error = errno;
    std::clearerr(out);
    std::fprintf(zeberr, "Write error on zebout: %s\n",
                 error != 0 ? std::strerror(error) : "output lost");
    return 0;
}

void com_interrupt_handler(int) {
    interrupt_flag = 1;
    sigaction(SIGINT, &disarmed_action, nullptr);
}

int com_interrupted() {
    return interrupt_flag != 0;
}

void com_add_command(const char *name, com_handler_t handler, int changes_network) {
    util_assert(command_table != nullptr, "addcom");
    com_command_t *old;
    if (avl_lookup(command_table, name, &old)) {
        std::fprintf(zeberr, "warning: redefining '%s'\n", name);
        char *key = old->name;
        avl_delete(command_table, &key, nullptr);
        com_free_command(old);
    }
    com_command_t *command = ALLOC(com_command_t, 1);
    command->name = util_strsav(name);
    command->handler = handler;
    command->changes_network = changes_network;
    int present = avl_insert(command_table, command->name, command);
    util_assert(!present, "addcom");
}

void com_free_command(com_command_t *command) {
    FREE(command->name);
    FREE(command);
}

const char *com_split_args(const char *line, int *argc, char ***argv) {
    int count = 0, room = 5;
    char **words = ALLOC(char *, room);
    const char *p = line;
    for (;;) {
        while (std::isspace((unsigned char)*p))
            p++;
        const char *start = p;
        int single_quote = 0, double_quote = 0;
        for (; *p != '\0'; p++) {
            if (!single_quote && !double_quote &&
                (std::isspace((unsigned char)*p) || *p == ';' || *p == '#'))
                break;
            if (*p == '\'')
                single_quote = !single_quote;
            else if (*p == '"')
                double_quote = !double_quote;
        }
        if (single_quote || double_quote)
            std::fputs("ignoring unbalanced quote ...\n", zeberr);
        if (p == start) {
            *argc = count;
            *argv = words;
            if (*p == ';')
                return p + 1;
            if (*p == '#')
                return p + std::strlen(p);
            return p;
        }
        std::string word;
        for (const char *q = start; q < p; q++) {
            if (*q == '\'' || *q == '"')
                continue;
            word.push_back(std::isspace((unsigned char)*q) ? ' ' : *q);
        }
        if (count == room) {
            room *= 2;
            words = REALLOC(char *, words, room);
        }
        words[count++] = util_strsav(word.c_str());
    }
}

int com_check_shell_escape(const char *line, int *status) {
    while (std::isspace((unsigned char)*line))
        line++;
    // An empty value names no character: the escape character stays.
    const char *value = com_get_flag("shell_char");
    if (value != nullptr && value[0] != '\0')
        escape_char = value[0];
    if (*line != escape_char)
        return 0;
    *status = com_system(line + 1);
    return 1;
}

int com_dispatch(network_t **network, int argc, char **argv) {
    if (argc == 0)
        return 0;
    com_command_t *command;
    if (command_table == nullptr || !avl_lookup(command_table, argv[0], &command)) {
        std::fprintf(zeberr, "unknown command '%s'\n", argv[0]);
        return 1;
    }
    // The handler may redefine its own command, which frees the record.
    com_handler_t handler = command->handler;
    int changes_network = command->changes_network;
    interrupt_flag = 0;
    if (changes_network) {
        network_free(com_undo_network);
        com_undo_network = network_dup(*network);
    }
    arm_interrupt();
    int status = handler(network, argc, argv);
    if (interrupt_flag) {
        interrupt_flag = 0;
        disarm_interrupt();
        if (changes_network) {
            network_free(*network);
            *network = com_undo_network;
            com_undo_network = nullptr;
        }
        return 1;
    }
    if (!com_out_stream_written() && status == 0)
        status = 1;
    if (status == 0 && !autoexec_running) {
        // The line may set or unset autoexec itself: run a copy.
        const char *value = com_get_flag("autoexec");
        if (value != nullptr) {
            std::string line = value;
            autoexec_running = 1;
            status = com_execute(network, line.c_str());
            autoexec_running = 0;
        }
    }
    disarm_interrupt();
    return status;
}

void com_init(int mode) {
    if (mode != 0) {
        com_graphics_stream = mode == 1 ? stdout : stderr;
        FILE *stream = com_graphics_open("cmd", "cmd", "new");
        std::fprintf(stream, ".version\t%s\n", com_version());
        com_graphics_close(stream);
    }
    command_table = avl_new_tree(compare_names);
    com_variable_table = avl_new_tree(compare_names);
    alias_table = avl_new_tree(compare_names);
    escape_char = '!';
    com_reset_history_char();
    com_set_execute_hook(execute_line);

    com_add_command("alias", com_alias, 0);
    com_add_command("echo", com_echo, 0);
    com_add_command("help", com_help, 0);
    com_add_command("quit", com_quit, 0);
    com_add_command("save", com_save, 0);
    com_add_command("source", com_source, 0);
    com_add_command("_iloop", com__iloop, 1);
    com_add_command("undo", com_undo, 0);
    com_add_command("set", com_set, 0);
    com_add_command("unalias", com_unalias, 0);
    com_add_command("unset", com_unset, 0);
    com_add_command("time", com_time, 0);
    com_add_command("usage", com_usage, 0);
    com_add_command("history", com_history, 0);
    com_add_command("_which", com__which, 0);
    com_add_command("_best", com__best, 1);
    // source -l and _best count literals in factored form.
    com_set_literal_counter(factor_num_literal);

    // Stored as set stores it, but never through a command line: the
    // directory comes from the environment and may hold any character.
    char *lib = com_lib_directory();
    std::string path = std::string(".+") + lib;
    FREE(lib);
    com_store_variable("open_path", path.c_str());
}

void com_end() {
    com_free_variable_table();
    if (command_table != nullptr)
        avl_release_tree(command_table, nullptr, free_command_entry);
    command_table = nullptr;
    if (alias_table != nullptr)
        avl_release_tree(alias_table, nullptr, free_alias_entry);
    alias_table = nullptr;
    network_free(com_undo_network);
    com_undo_network = nullptr;
    error_cleanup();
    com_set_execute_hook(nullptr);
}

char *com_version() {
    static char text[256];
    std::snprintf(text, sizeof text, "%s (compiled %s)", credit_text,
                  com_format_compile_date(compile_date));
    return text;
}

const char *com_format_compile_date(const char *date) {
    static char text[128];
    char weekday[32], month[32], zone[32];
    int day, hour, minute, second, year;
    if (std::sscanf(date, "%31s %31s %2d %2d:%2d:%2d %31s %4d", weekday, month, &day, &hour,
                    &minute, &second, zone, &year) != 8)
        return date;
    const char *half = hour < 12 ? "AM" : "PM";
    int clock_hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
    std::snprintf(text, sizeof text, "%d-%3s-%02d at %d:%02d %s", day, month, year % 100,
                  clock_hour, minute, half);
    return text;
}
