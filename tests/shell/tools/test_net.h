// Test helpers: small networks built in code, a text dump of a network
// (names, fanins, covers and latches in order) to compare networks by, the
// test-only commands the driver offers, and a catcher of what the shell's
// streams receive.
#pragma once

#include "net_rows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tn {

// Primary inputs and outputs as the unit tests make them.
using nb::input;
using nb::output;
// An internal node over the fanins whose cover has one row per cube ("1-0":
// fanin 0 positive, fanin 1 absent, fanin 2 complemented). NULL (with a
// message) when a row does not fit; rows from command files make no void
// cubes.
node_t *node(network_t *network, const char *name, const std::vector<node_t *> &fanins,
             const std::vector<std::string> &rows);

// One line per item: "model", then every node in list order ("pi", "node"
// with fanins and cubes, "po" with its driver), then the latches.
std::string dump(network_t *network);

// _net_new, _net_input, _net_node, _net_output, _net_latch, _net_delete and
// _net_dump: build and show networks from command files.
void register_commands();
// _read_blif and _write_blif: the current network from and to BLIF files
// (test_blif.cpp, linked by the driver alone: it needs the readers).
void register_blif_commands();

// Points zebout or zeberr at a scratch file for its lifetime.
class capture {
  public:
    enum which { OUT, ERR };
    explicit capture(which stream);
    ~capture();
    capture(const capture &) = delete;
    capture &operator=(const capture &) = delete;
    // Everything written so far, and start afresh.
    std::string take();

  private:
    which stream_;
    FILE *file_;
};

// The same for the process's standard output or error (file descriptor
// level, so that direct writes are caught too).
class fd_capture {
  public:
    explicit fd_capture(int fd);
    ~fd_capture();
    fd_capture(const fd_capture &) = delete;
    fd_capture &operator=(const fd_capture &) = delete;
    std::string take();

  private:
    int fd_, saved_;
    FILE *file_;
};

} // namespace tn
