// Test support for the readers: reading texts through in-memory streams, an
// evaluator of flat BLIF text that shares no code with the reader, networks
// summarised by the same measure, seeded random flat BLIF, and a scratch
// directory.
#pragma once

#include "network/network.h"
#include "truth_eval.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace bs {

struct read_result {
    int status = 0;
    network_t *network = nullptr; // owned by the result
    std::string errors;           // the error buffer after the read
    std::string err;              // what the shell's error stream received
    std::string out;              // what the shell's output stream received
    read_result() = default;
    read_result(read_result &&other) noexcept;
    read_result &operator=(read_result &&other) = delete;
    ~read_result();
};

// read_blif_network on the text, with the file name registered (none for
// NULL).
read_result read_blif(const std::string &text, const char *file = "t.blif");

// The functions of a flat model: each real output, and the next state of
// each latch as "next(q)" for latch output q, over the real inputs and the
// latch outputs as variables in name order.
struct behaviour {
    std::vector<std::string> variables;
    std::map<std::string, tt::table> functions;
};
bool operator==(const behaviour &a, const behaviour &b);
std::ostream &operator<<(std::ostream &os, const behaviour &b);

// Evaluates BLIF text of one model made of .inputs, .outputs, .names (ON or
// OFF rows) and .latch lines only.
behaviour evaluate_flat(const std::string &text);
// The same measure taken on a network.
behaviour evaluate_network(network_t *network);

// Random flat BLIF of one model: inputs, .names of 0 to 4 fanins with ON or
// OFF rows, latches, outputs; at most 16 variables.
std::string random_flat_blif(std::mt19937 &rng, int inputs, int nodes, int latches);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class scratch_dir {
  public:
    scratch_dir();
    ~scratch_dir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name, const std::string &text) const;

  private:
    std::string path_;
};

} // namespace bs
