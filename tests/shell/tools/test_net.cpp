/*
 * Builds small networks and prints them as text, both from C++ and from shell commands, and
 * catches what the shell or the process writes. The commands share one pattern: check the argument
 * count where it matters, check that a network exists, look up the nodes, then change the network,
 * so a rejected command leaves it as it was. node() and dump() do the work for _net_node and
 * _net_dump, so unit tests and command files get the same checks and the same text. The two
 * capture classes swap a scratch file in, read it back in take() and undo the swap in their
 * destructors.
 */
#include "test_net.h"

#include "foundation/util.h"
#include "network/network.h"
#include "shell/cmd/command.h"

#include <cstring>
#include <sstream>
#include <unistd.h>

namespace tn {

// Checks all rows before it builds anything, so a bad row leaves the network unchanged. With two
// fanins "1-" fits, while "1" (too short) and "1x" (wrong character) are refused.
node_t *node(network_t *network, const char *name, const std::vector<node_t *> &fanins,
             const std::vector<std::string> &rows) {
    int nin = (int)fanins.size();
    for (const std::string &row : rows) {
        if ((int)row.size() != nin || row.find_first_not_of("01-") != std::string::npos) {
            std::fprintf(zeberr, "row '%s' does not fit %d fanins\n", row.c_str(), nin);
            return nullptr;
        }
    }
    node_t *n = nb::rows_node(name, fanins, rows);
    network_add_node(network, n);
    return n;
}

// Nodes and latches come out in list order, unsorted, so two networks with the same content built
// in a different order give different text.
std::string dump(network_t *network) {
    std::ostringstream out;
    out << "model " << network_name(network) << "\n";
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == PRIMARY_INPUT) {
            out << "pi " << node->name << "\n";
            continue;
        }
        if (node->type == PRIMARY_OUTPUT) {
            out << "po " << node->name << " <- " << node->fanin[0]->name << "\n";
            continue;
        }
        out << "node " << node->name;
        for (int i = 0; i < node->nin; i++)
            out << " " << node->fanin[i]->name;
        out << " |";
        // A node without a cover prints nothing after the bar, and the null test has to come
        // before the count is read.
        for (int k = 0; node->F != nullptr && k < node->F->count; k++) {
            set_t cube = sf_set(node->F, k);
            out << " [";
            // The literal's value picks the character: 1 prints 0, 2 prints 1, 3 prints a dash,
            // and 0 shows up as a question mark.
            for (int i = 0; i < node->nin; i++)
                out << "?01-"[node_get_literal(cube, i)];
            out << "]";
        }
        out << "\n";
    }
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        out << "latch " << latch->input->name << " -> " << latch->output->name << " "
            << latch->initial_value << "\n";
    }
    return out.str();
}

namespace {

bool need_network(network_t *network, const char *command) {
    if (network != nullptr)
        return true;
    std::fprintf(zeberr, "%s: no current network\n", command);
    return false;
}

// Prints the message itself, so callers just return 1 on null.
node_t *named(network_t *network, const char *command, const std::string &name) {
    node_t *node = network_find_node(network, name.c_str());
    if (node == nullptr)
        std::fprintf(zeberr, "%s: no node '%s'\n", command, name.c_str());
    return node;
}

// The new network is stored through the double pointer, which is how the caller's current network
// changes. Without an argument the name stays as network_alloc left it.
int net_new(network_t **network, int argc, char **argv) {
    network_free(*network);
    *network = network_alloc();
    if (argc > 1)
        network_set_name(*network, argv[1]);
    return 0;
}

int net_input(network_t **network, int argc, char **argv) {
    if (!need_network(*network, argv[0]))
        return 1;
    for (int i = 1; i < argc; i++)
        input(*network, argv[i]);
    return 0;
}

// _net_node NAME FANINS ROW...: FANINS is a comma-separated list, or "-".
int net_node(network_t **network, int argc, char **argv) {
    if (argc < 3) {
        std::fputs("usage: _net_node name fanin,fanin,... row ...\n", zeberr);
        return 1;
    }
    if (!need_network(*network, argv[0]))
        return 1;
    std::vector<node_t *> fanins;
    // A lone "-" leaves the fanin list empty. Otherwise "a,b" gives a and then b, and that order
    // decides which column of a row belongs to which fanin.
    if (std::strcmp(argv[2], "-") != 0) {
        std::stringstream list(argv[2]);
        std::string name;
        while (std::getline(list, name, ',')) {
            node_t *fanin = named(*network, argv[0], name);
            if (fanin == nullptr)
                return 1;
            fanins.push_back(fanin);
        }
    }
    // Empty when argc is 3; "_net_node n a,b 11 0-" has argc 5 and gives the rows "11" and "0-".
    std::vector<std::string> rows(argv + 3, argv + argc);
    return node(*network, argv[1], fanins, rows) != nullptr ? 0 : 1;
}

int net_output(network_t **network, int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: _net_output driver [name]\n", zeberr);
        return 1;
    }
    if (!need_network(*network, argv[0]))
        return 1;
    node_t *driver = named(*network, argv[0], argv[1]);
    if (driver == nullptr)
        return 1;
    // A null name leaves the naming to output().
    output(*network, driver, argc == 3 ? argv[2] : nullptr);
    return 0;
}

int net_latch(network_t **network, int argc, char **argv) {
    if (argc != 4) {
        std::fputs("usage: _net_latch output input initial\n", zeberr);
        return 1;
    }
    if (!need_network(*network, argv[0]))
        return 1;
    // Both names are looked up before either is tested, so a line with two wrong names reports
    // both.
    node_t *po = named(*network, argv[0], argv[1]);
    node_t *pi = named(*network, argv[0], argv[2]);
    if (po == nullptr || pi == nullptr)
        return 1;
    latch_t *latch;
    network_create_latch(*network, &latch, po, pi);
    latch->initial_value = std::atoi(argv[3]);
    return 0;
}

int net_delete(network_t **network, int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: _net_delete name\n", zeberr);
        return 1;
    }
    if (!need_network(*network, argv[0]))
        return 1;
    node_t *node = named(*network, argv[0], argv[1]);
    if (node == nullptr)
        return 1;
    // Other nodes would still read a node that has fanouts, so a chain has to be deleted from its
    // far end backwards.
    if (node_num_fanout(node) != 0) {
        std::fprintf(zeberr, "%s: '%s' has fanouts\n", argv[0], argv[1]);
        return 1;
    }
    network_delete_node(*network, node);
    return 0;
}

int net_dump(network_t **network, int, char **argv) {
    if (!need_network(*network, argv[0]))
        return 1;
    std::fputs(dump(*network).c_str(), zebout);
    return 0;
}

} // namespace

// The commands that add to or take from the current network take no undo
// copy: a copy per typed line made typing in n nodes cost n copies. _net_new,
// which replaces the whole network, keeps it, so that undo brings back the
// network it replaced.
void register_commands() {
    com_add_command("_net_new", net_new, 1);
    com_add_command("_net_input", net_input, 0);
    com_add_command("_net_node", net_node, 0);
    com_add_command("_net_output", net_output, 0);
    com_add_command("_net_latch", net_latch, 0);
    com_add_command("_net_delete", net_delete, 0);
    com_add_command("_net_dump", net_dump, 0);
}

capture::capture(which stream) : stream_(stream), file_(std::tmpfile()) {
    if (stream_ == OUT)
        com_set_out_stream(file_);
    else
        com_set_err_stream(file_);
}

// The shell closes the stream it is pointed at when set redirects it: a
// file it no longer writes to is no longer ours to close.
capture::~capture() {
    // Read before the stream is reset below, because afterwards the comparison with file_ could no
    // longer tell whether the shell had been redirected.
    FILE *current = stream_ == OUT ? com_out_stream() : com_err_stream();
    if (stream_ == OUT)
        com_set_out_stream(nullptr);
    else
        com_set_err_stream(nullptr);
    if (current == file_)
        std::fclose(file_);
}

namespace {

// Reads from the start whatever the current position, and leaves the file at its end. Appending by
// length keeps zero bytes in the text.
std::string read_all(FILE *file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    return text;
}

} // namespace

std::string capture::take() {
    FILE *current = stream_ == OUT ? com_out_stream() : com_err_stream();
    std::string text;
    // If a command has pointed the stream elsewhere, the result is empty and file_ is not touched,
    // but the capture still takes the stream back below.
    if (current == file_) {
        text = read_all(file_);
        std::fclose(file_);
    }
    file_ = std::tmpfile();
    if (stream_ == OUT)
        com_set_out_stream(file_);
    else
        com_set_err_stream(file_);
    return text;
}

fd_capture::fd_capture(int fd) : fd_(fd), saved_(dup(fd)), file_(std::tmpfile()) {
    // Text buffered before the capture must go to the old target, so the flush comes before dup2.
    // A descriptor other than 1 is treated as standard error here.
    std::fflush(fd == 1 ? stdout : stderr);
    dup2(fileno(file_), fd_);
}

fd_capture::~fd_capture() {
    // Flushed while fd_ still points at the scratch file; after the restore, leftover text would
    // reach the real stream.
    std::fflush(fd_ == 1 ? stdout : stderr);
    dup2(saved_, fd_);
    close(saved_);
    std::fclose(file_);
}

std::string fd_capture::take() {
    std::fflush(fd_ == 1 ? stdout : stderr);
    std::string text = read_all(file_);
    // fd_ still refers to the old file after this close, and the dup2 below releases it. A new
    // file means the next take() does not return the same text again.
    std::fclose(file_);
    file_ = std::tmpfile();
    dup2(fileno(file_), fd_);
    return text;
}

} // namespace tn
