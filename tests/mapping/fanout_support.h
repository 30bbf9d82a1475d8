// A small fanout world for the algorithm and tree tests: a library of one
// buffer, two inverters and a nand, primary-input sources with chosen
// arrival and drive, and sink links made by hand.
#pragma once

#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include <deque>
#include <string>
#include <vector>

// A rise and fall pair against its expected values (GoogleTest's NEAR).
#define EXPECT_PAIR(pair, r, f)                                                                    \
    do {                                                                                           \
        delay_time_t p_ = (pair);                                                                  \
        EXPECT_NEAR(p_.rise, (r), 1e-9);                                                           \
        EXPECT_NEAR(p_.fall, (f), 1e-9);                                                           \
    } while (0)

namespace fs {

// buf: load 1, block 1.0, drive 0.1. inv: load 2, block 0.5, drive 0.2.
// inv2: load 4, block 0.8, drive 0.05.
extern const char *kLibrary;

// A library built from genlib text in NOR forms, without added inverters.
library_t *read_library(const char *genlib);

struct sink_spec {
    const char *name;
    double load;
    delay_time_t required;
    int pin;
};

class World {
  public:
    explicit World(const char *genlib = kLibrary);
    ~World();
    // A primary input with arrival (0, 0) and the drive, added as a source.
    node_t *source(const char *name, int polarity, double drive = 0.5);
    // The group's links with fresh sink nodes, then the group's init.
    fanout_info_t group(const std::vector<sink_spec> &sinks);
    int index_of(const char *gate);
    n_gates_t bounds();
    library_t *library = nullptr;
    network_t *net = nullptr;
    map_options_t options{};
};

// What the tree prints, captured from the shell's output stream.
std::string capture_print(array_t *tree);

// A rooted tree below one record as "gate(children...)", sinks by name.
std::string shape(fanout_node_t *node);

// One property of an algorithm in the shell's registry; the property must
// exist.
void set_property(const char *alg, const char *name, const char *value);

} // namespace fs
