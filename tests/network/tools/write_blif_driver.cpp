// Test driver: reads a BLIF, equation or netlist file (kind blif, eqn or
// net) with the sample gate library installed and writes the network as
// wrapped BLIF on standard output; with "eqn" as a third word, in equation
// form. Status 0 with the text, 1 with the messages on standard error. A
// network that breaks what a read promises aborts.
#include "gate_lib.h"
#include "network/check.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void broken(const char *what) {
    std::fprintf(stderr, "write_blif_driver: the network read %s\n", what);
    std::abort();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: write_blif_driver blif|eqn|net file [eqn]\n");
        return 1;
    }
    FILE *stream = std::fopen(argv[2], "r");
    if (stream == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    gl::installed library;
    read_register_filename(argv[2]);
    error_init();
    network_t *network = nullptr;
    if (std::strcmp(argv[1], "blif") == 0) {
        if (read_blif_network(stream, &network) != 1)
            network = nullptr;
    } else if (std::strcmp(argv[1], "eqn") == 0) {
        network = read_eqn_network(stream);
    } else {
        network = read_netlist(stream);
    }
    std::fclose(stream);
    if (network == nullptr) {
        // A stream without a model ends without a message of the reader's.
        std::fprintf(stderr, "%s", *error_string() != '\0' ? error_string() : "no network\n");
        return 1;
    }
    // Warnings of a read that succeeded.
    std::fprintf(stderr, "%s", error_string());
    error_init();
    if (!network_check(network))
        broken("fails network_check");
    if (!network_is_acyclic(network))
        broken("has a cycle");
    int ok = argc == 4 ? write_eqn_network(stdout, network, 0)
                       : write_blif_wrapped(stdout, network, 0, 0);
    network_free(network);
    return ok ? 0 : 2;
}
