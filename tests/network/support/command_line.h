// A command line run the way the shell runs it: its words split at blanks,
// the first being the command's name, and argv ending in a null pointer.
#pragma once

#include "network/network.h"

#include <sstream>
#include <string>
#include <vector>

namespace nb {

inline int run_command_line(network_t **net, const std::string &line,
                            int (*command)(network_t **, int, char **)) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    int argc = (int)argv.size();
    argv.push_back(nullptr);
    return command(net, argc, argv.data());
}

} // namespace nb
