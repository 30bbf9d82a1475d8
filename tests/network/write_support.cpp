/*
 * Turns networks into strings that tests can compare. capture hands a writer callback a memory
 * stream and returns what it wrote; blif_text runs the BLIF writers through it. canonical joins
 * continued lines, sorts the blocks and ends with blank_generated, while name_latch_outputs
 * changes the network itself, in place, ahead of a simulation.
 */
#include "write_support.h"

#include "foundation/util.h"
#include "network/io/io.h"
#include "network/output.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <vector>

namespace ws {

std::string capture(const std::function<void(FILE *)> &write) {
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&data, &size);
    write(stream);
    // Closing brings data and size up to date, so it must precede the copy; the buffer is then the
    // caller's to free.
    std::fclose(stream);
    std::string text(data, size);
    std::free(data);
    return text;
}

std::string blif_text(network_t *network, int short_names, int netlist, bool wrapped) {
    return capture([&](FILE *stream) {
        if (wrapped)
            write_blif_wrapped(stream, network, short_names, netlist);
        else {
            // The wrap setting is not tied to a stream, so it is set here lest a width chosen
            // earlier break these lines.
            io_set_wrap(nullptr, 32000);
            write_blif_network(stream, network, short_names, netlist);
        }
    });
}

std::string blank_generated(const std::string &text) {
    static const std::regex generated("\\[[0-9]+\\]");
    return std::regex_replace(text, generated, "[]");
}

std::string canonical(const std::string &text) {
    std::string joined;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            i++;
            continue;
        }
        joined += text[i];
    }
    std::vector<std::string> blocks;
    size_t start = 0;
    while (start < joined.size()) {
        size_t end = joined.find('\n', start);
        end = end == std::string::npos ? joined.size() : end + 1;
        std::string line = joined.substr(start, end - start);
        // A row such as 11 1 joins the .names line above it; the empty test lets a text start
        // without a keyword line.
        if (line[0] == '.' || blocks.empty())
            blocks.push_back(line);
        else
            blocks.back() += line;
        start = end;
    }
    std::sort(blocks.begin(), blocks.end());
    std::string result;
    for (const std::string &block : blocks)
        result += block;
    return blank_generated(result);
}

void name_latch_outputs(network_t *network) {
    int index = 0;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        node_t *output = ((latch_t *)item->data)->output;
        // The temporary string dies with this statement, so the network is given a heap copy.
        network_change_name(network, output,
                            util_strsav(("latch:" + std::to_string(index++)).c_str()));
    }
}

} // namespace ws
