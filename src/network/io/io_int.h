// Shared by the readers of the network library only.
#pragma once

#include "foundation/set.h"
#include "network/io/io.h"
#include "network/read_error.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

// The widest node function: two bits per fanin in a set of at most
// SET_MAX_ELEMENTS bits.
inline constexpr int kReadMaxFanin = SET_MAX_ELEMENTS / 2;

// read_find_or_create_node with the name's hash (names_hash).
node_t *read_find_or_create_node_hashed(network_t *network, const char *name, std::uint32_t sum);

// INTERNAL and without a function, as every node the reader makes starts.
bool read_node_undefined(node_t *node);

// A logical line and its words. Each word is a view into a copy of the line
// whose blanks are terminators, so a word is also a C string.
struct read_line_words {
    std::string text;
    std::vector<std::string_view> words;
    void split();
    // The next logical line of the stream, split (read_line's status).
    int read(FILE *stream);
    size_t size() const { return words.size(); }
    // The text from word i on ("" past the last word).
    const char *rest(size_t i) const;

  private:
    std::string cut_; // the text with its blanks turned into terminators
    std::vector<size_t> starts_;
};

// read_delay_attribute with the declared outputs also as a set of nodes
// (NULL: the list is searched).
int read_delay_attribute_in(network_t *network, lsList po_list, st_table *po_set,
                            const char *keyword, const char *rest, int mode);
