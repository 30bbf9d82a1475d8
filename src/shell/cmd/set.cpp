// The set and unset commands and the side effects of the stream and history
// variables.
#include "foundation/avl.h"
#include "foundation/util.h"
#include "shell/cmd/com_int.h"
#include "shell/cmd/command.h"
#include "shell/cmd/graphics.h"
#include "shell/cmd/source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Keeps shell variables in com_variable_table as pairs of strings the table owns, and acts on the
// names that control streams. com_set stores the value first and then closes and reopens the
// output, error or history stream if the name calls for it; com_unset only drops table entries and
// leaves the streams as they are. Storing goes through remove_variable, which frees the old pair,
// so a replaced value leaves no second entry.
void remove_variable(const char *name) {
    char *key = (char *)name;
    char *value;
    if (avl_delete(com_variable_table, &key, &value)) {
        FREE(key);
        FREE(value);
    }
}

// 0 when the text still held for the old stream could not be written.
int redirect_out(const char *value) {
    // Asked before the close and the switch below, while the old stream is still the current one.
    int written = com_out_stream_written();
    FILE *old = zebout;
    if (old != stdout && std::fclose(old) != 0 && written) {
        std::fprintf(zeberr, "Write error on zebout: %s\n", std::strerror(errno));
        written = 0;
    }
    // Standard output takes over before the open, so a failed open does not leave zebout on a
    // closed file.
    com_set_out_stream(nullptr);
    FILE *stream = com_open_file(value[0] == '\0' ? "-" : value, "w", nullptr, 0);
    if (stream != nullptr && stream != stdout)
        com_set_out_stream(stream);
    return written;
}

void redirect_err(const char *value) {
    FILE *old = zeberr;
    if (old != stderr)
        std::fclose(old);
    com_set_err_stream(nullptr);
    // Handled here because com_open_file would turn "-" with mode "w" into standard output, not
    // standard error.
    if (value[0] == '\0' || std::strcmp(value, "-") == 0)
        return;
    FILE *stream = com_open_file(value, "w", nullptr, 0);
    if (stream != nullptr)
        com_set_err_stream(stream);
}

void reopen_history(const char *value) {
    // The value "-" makes standard output the history file, and that must stay open.
    if (com_history_file != nullptr && com_history_file != stdout)
        std::fclose(com_history_file);
    com_history_file = nullptr;
    if (value[0] != '\0')
        com_history_file = com_open_file(value, "w", nullptr, 0);
}

void free_word(void *word) {
    util_release(word);
}

} // namespace

void com_store_variable(const char *name, const char *value) {
    // The old pair is freed before the new strings are copied, so name and value must not point
    // into the entry being replaced.
    remove_variable(name);
    avl_insert(com_variable_table, util_strsav(name), util_strsav(value));
    if (com_graphics_enabled()) {
        FILE *stream = com_graphics_open("zeb", "zeb", "set");
        std::fprintf(stream, "%s\t%s\n", name, value);
        com_graphics_close(stream);
    }
}

void com_free_variable_table() {
    if (com_variable_table != nullptr)
        avl_release_tree(com_variable_table, free_word, free_word);
    com_variable_table = nullptr;
}

int com_set(network_t **, int argc, char **argv) {
    if (argc == 1) {
        avl_generator *gen;
        char *name, *value;
        avl_foreach_item(com_variable_table, gen, 0, &name, &value)
            std::fprintf(zebout, "%s\t%s\n", name, value);
        return 0;
    }
    if (argc > 3) {
        std::fputs("usage: set [name] [value]\n", zeberr);
        return 1;
    }
    const char *name = argv[1];
    const char *value = argc == 3 ? argv[2] : "";
    // Stored before any stream is touched, so the variable keeps the new value even if its file
    // cannot be opened.
    com_store_variable(name, value);
    if (std::strcmp(name, "zebout") == 0 || std::strcmp(name, "vekout") == 0) {
        if (!redirect_out(value))
            return 1;
    } else if (std::strcmp(name, "zeberr") == 0 || std::strcmp(name, "vekerr") == 0)
        redirect_err(value);
    else if (std::strcmp(name, "history") == 0)
        reopen_history(value);
    return 0;
}

int com_unset(network_t **, int argc, char **argv) {
    if (argc == 1) {
        std::fputs("usage: unset val1 val2 ...\n", zeberr);
        return 1;
    }
    // Names that are not in the table are passed over without a message, and the status stays 0.
    for (int i = 1; i < argc; i++)
        remove_variable(argv[i]);
    return 0;
}
