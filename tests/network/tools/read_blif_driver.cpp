// Reads a BLIF file with the sample gate library installed. Exit status 0
// with a summary on standard output for a network, 1 with the messages on
// standard error otherwise. A network that breaks what a read promises
// (consistent, acyclic, every internal node with a function, copyable)
// aborts.
#include "gate_lib.h"
#include "network/check.h"
#include "network/io/io.h"
#include "network/io/stg_network.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>

namespace {

void broken(const char *what) {
    std::fprintf(stderr, "read_blif_driver: the network read %s\n", what);
    std::abort();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_blif_driver file\n");
        return 1;
    }
    FILE *stream = std::fopen(argv[1], "r");
    if (stream == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    gl::installed library;
    read_register_filename(argv[1]);
    error_init();
    network_t *network = nullptr;
    int status = read_blif_network(stream, &network);
    std::fclose(stream);
    if (status != 1) {
        std::fprintf(stderr, "%s", status == 0 ? error_string() : "no model in the file\n");
        return 1;
    }
    error_init();
    if (!network_check(network))
        broken("fails network_check");
    if (!network_is_acyclic(network))
        broken("has a cycle");
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && node->F == nullptr)
            broken("has an internal node without function");
        if (node->name == nullptr || node->name[0] == ' ')
            broken("has a node with a marked name");
    }
    network_t *copy = network_dup(network);
    if (!network_check(copy))
        broken("has a copy that fails network_check");
    network_free(copy);
    if (network->stg != nullptr) {
        network_stg_check(network);
        stg_print(network->stg, network);
    }
    std::printf("%s: %d nodes, %d inputs, %d outputs, %d latches\n", network_name(network),
                lsLength(network->nodes), network_num_pi(network), network_num_po(network),
                lsLength(network->latch));
    network_free(network);
    return 0;
}
