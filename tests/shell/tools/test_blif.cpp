// The test commands that read and write the current network as BLIF, so that
// command files can run the library's commands on generated circuits.
#include "foundation/util.h"
#include "network/io/io.h"
#include "network/network.h"
#include "shell/cmd/command.h"
#include "shell/shell.h"
#include "test_net.h"

#include <cstdio>

namespace tn {

namespace {

// _read_blif FILE: the file's network becomes the current one; after an
// error the messages are the reader's and the current network stays.
int read_blif(network_t **network, int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: _read_blif file\n", zeberr);
        return 1;
    }
    char *opened = nullptr;
    FILE *stream = com_open_file(argv[1], "r", &opened, 0);
    if (stream == nullptr) {
        FREE(opened);
        return 1;
    }
    read_register_filename(opened);
    FREE(opened);
    error_init();
    network_t *read = nullptr;
    int status = read_blif_network(stream, &read);
    if (stream != stdin)
        std::fclose(stream);
    read_register_filename(nullptr);
    if (status != 1) {
        std::fputs(status == 0 ? error_string() : "no model in the file\n", zeberr);
        return 1;
    }
    network_free(*network);
    *network = read;
    return 0;
}

// _write_blif FILE: the current network; nodes bound to gates are written as
// gates.
int write_blif(network_t **network, int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: _write_blif file\n", zeberr);
        return 1;
    }
    if (*network == nullptr) {
        std::fprintf(zeberr, "%s: no current network\n", argv[0]);
        return 1;
    }
    FILE *stream = com_open_file(argv[1], "w", nullptr, 0);
    if (stream == nullptr)
        return 1;
    int written = write_blif_network(stream, *network, 0, 1);
    int flushed = stream == stdout ? std::fflush(stream) : std::fclose(stream);
    if (!written || flushed != 0) {
        std::fprintf(zeberr, "%s: write error on '%s'\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

} // namespace

// Reading replaces the network: it takes the undo copy. Writing changes
// nothing.
void register_blif_commands() {
    com_add_command("_read_blif", read_blif, 1);
    com_add_command("_write_blif", write_blif, 0);
}

} // namespace tn
