// read_library -a of one file onto a base library, then read_library of it
// alone, through a started shell: a read that fails must leave the listing of
// the current library as it was (a broken promise aborts). Exit status that
// of the last read; messages and listings go to standard error.
#include "foundation/array.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_commands.h"
#include "network/io/io.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

network_t *network = nullptr;

int run(std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    return com_dispatch(&network, (int)argv.size(), argv.data());
}

std::string listing() {
    FILE *scratch = std::tmpfile();
    com_set_out_stream(scratch);
    run({"print_library"});
    com_set_out_stream(stderr);
    std::string text;
    std::rewind(scratch);
    for (int c; (c = std::fgetc(scratch)) != EOF;)
        text += (char)c;
    std::fclose(scratch);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("usage: read_library_driver base.genlib file\n", stderr);
        return 2;
    }
    com_set_out_stream(stderr);
    com_history_array = array_alloc(sizeof(char *), 0);
    com_init(0);
    map_init();
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    if (run({"read_library", argv[1]}) != 0) {
        std::fputs("the base library does not read\n", stderr);
        return 2;
    }
    std::string before = listing();
    int status = run({"read_library", "-a", argv[2]});
    if (status != 0 && listing() != before) {
        std::fputs("a failed read_library -a changed the library\n", stderr);
        std::abort();
    }
    before = listing();
    status = run({"read_library", argv[2]});
    if (status != 0 && listing() != before) {
        std::fputs("a failed read_library changed the library\n", stderr);
        std::abort();
    }
    map_end();
    com_end();
    network_free(network);
    array_free(com_history_array);
    com_history_array = nullptr;
    error_cleanup();
    com_set_out_stream(nullptr);
    return status;
}
