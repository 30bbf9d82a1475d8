// The host of the shell for tests: no program of the suite starts the shell,
// so command files reach it only through this driver.
//
//   shell_driver [-g mode] [-i] [-t] [-e NAME=VALUE]... [file...]
//
// -e sets an environment variable before the shell starts (ZEB_LIB, say),
// -g starts the shell with the graphics stream (1 standard output, 2
// standard error) and registers plot, -t registers the test commands that
// build networks (_net_*), read and write them as BLIF (_read_blif,
// _write_blif) and red_removal, which the product reaches only from the
// speed-up loop. Each file is run with source, then with -i
// standard input with "source -ip -", again after a command fails. The exit
// status is that of the last source, 0 after quit.
#include "astg/com_astg.h"
#include "foundation/array.h"
#include "foundation/util.h"
#include "mapping/fanout/fanout_dump.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_commands.h"
#include "network/io/io.h"
#include "network/network.h"
#include "restructure/com_ex.h"
#include "restructure/simplify.h"
#include "shell/cmd/command.h"
#include "shell/cmd/graphics.h"
#include "shell/cmd/source.h"
#include "speedup/speedup.h"
#include "test_net.h"
#include "verify/red_removal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fputs("usage: shell_driver [-g mode] [-i] [-t] [-e NAME=VALUE]... [file...]\n", stderr);
    return 2;
}

int run(network_t **network, std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    return com_dispatch(network, (int)argv.size(), argv.data());
}

} // namespace

int main(int argc, char **argv) {
    int mode = 0;
    bool interactive = false, test_commands = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-g" && i + 1 < argc) {
            mode = std::atoi(argv[++i]);
        } else if (a == "-i") {
            interactive = true;
        } else if (a == "-t") {
            test_commands = true;
        } else if (a == "-e" && i + 1 < argc) {
            std::string setting = argv[++i];
            size_t eq = setting.find('=');
            if (eq == std::string::npos)
                return usage();
            setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            files.push_back(a);
        }
    }

    com_set_out_stream(nullptr);
    com_set_err_stream(nullptr);
    com_history_array = array_alloc(sizeof(char *), 0);
    com_init(mode);
    // The packages' start routines.
    ex_init();
    simp_init();
    map_init();
    astg_init(1);
    speed_init();
    // The gate library reads its models and equations through the network
    // readers, which sit above it; fanout_dump writes through their writer.
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    fanout_dump_set_writer(write_blif_wrapped);
    if (mode != 0)
        com_add_command("plot", com_plot, 0);
    if (test_commands) {
        tn::register_commands();
        tn::register_blif_commands();
        com_add_command("red_removal", com_red_removal, 1);
    }

    network_t *network = nullptr;
    int status = 0;
    for (const std::string &file : files) {
        status = run(&network, {"source", file});
        if (status < 0)
            break;
    }
    // A failing command ends a pass of source; at the prompt the session
    // goes on until quit or the last end of input.
    while (status >= 0 && interactive) {
        status = run(&network, {"source", "-ip", "-"});
        if (status == 0)
            break;
    }

    // The packages' end routines, before the shell's own.
    speed_end();
    astg_init(0);
    map_end();
    ex_end();
    com_end();
    network_free(network);
    for (int k = 0; k < array_n(com_history_array); k++)
        util_release(array_fetch(char *, com_history_array, k));
    array_free(com_history_array);
    com_history_array = nullptr;
    if (com_history_file != nullptr && com_history_file != stdout)
        std::fclose(com_history_file);
    if (zebout != stdout)
        std::fclose(zebout);
    if (zeberr != stderr)
        std::fclose(zeberr);
    com_set_out_stream(nullptr);
    com_set_err_stream(nullptr);
    return status < 0 ? 0 : status;
}
