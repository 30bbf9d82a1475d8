// A started shell for one test: history list, com_init, com_end, and the
// current network, released at the end.
#pragma once

#include "foundation/array.h"
#include "foundation/util.h"
#include "network/network.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"
#include "test_net.h"

#include <gtest/gtest.h>

#include <string>

struct session {
    network_t *network = nullptr;
    explicit session(int mode = 0) {
        com_history_array = array_alloc(sizeof(char *), 0);
        com_init(mode);
    }
    ~session() {
        com_end();
        network_free(network);
        for (int k = 0; k < array_n(com_history_array); k++)
            util_release(array_fetch(char *, com_history_array, k));
        array_free(com_history_array);
        com_history_array = nullptr;
    }
    int run(const std::string &line) { return com_execute(&network, line.c_str()); }
    // Appends an interactive line to the history, as source -i does.
    void typed(const char *line) {
        array_insert_last(char *, com_history_array, util_strsav(line));
    }
};

// A scratch directory, removed with its files at the end.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    std::string file(const std::string &name, const std::string &text) const;
    std::string read(const std::string &name) const;
};
