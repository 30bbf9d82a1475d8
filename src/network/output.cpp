/*
 * Sends text to a stream while tracking the current column, and works out which name stands for a
 * node in that text. io_printf formats and passes the result to io_fputs, where lines are broken;
 * io_write_name does the same with the choice made by io_name. Both io_name and io_node_is_written
 * rest on the count of real outputs a node drives, so names and buffer lines agree. The wrap
 * settings, the column and the cached counts are shared by all callers and streams, so io_set_wrap
 * belongs before each new piece of output.
 */
#include "network/output.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// One writer at a time.
std::string continuation;
bool wrapping = false;
int width = 32000;
long column = 0;

bool is_real_po(node_t *node) {
    return node->type == PRIMARY_OUTPUT && network_is_real_po(node->network, node);
}

// An output that is not a real one counts just when a latch is attached to it.
bool is_latch_input(node_t *node) {
    return node->type == PRIMARY_OUTPUT && !network_is_real_po(node->network, node) &&
           latch_from_node(node) != nullptr;
}

template <typename Test> int count_fanouts(node_t *node, node_t **first, Test test) {
    int count = 0;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next) {
        node_t *fanout = ((fanout_rec_t *)item->data)->fanout;
        if (!test(fanout))
            continue;
        if (count++ == 0 && first != nullptr)
            *first = fanout;
    }
    return count;
}

// Real outputs by node id (ids are never reused, addresses may be) while a
// count scope lives.
struct real_outputs {
    int count;
    node_t *first;
};
std::unordered_map<node_serial_t, real_outputs> counted;
int scopes = 0;

char *own_name(node_t *node, int short_names) {
    return short_names && node->short_name != nullptr ? node->short_name : node->name;
}

} // namespace

void io_set_wrap(const char *text, int new_width) {
    wrapping = text != nullptr;
    continuation = text != nullptr ? text : "";
    width = new_width;
    column = 0;
}

void io_fputs(FILE *stream, const char *text) {
    long length = (long)std::strlen(text);
    // Reaching the width exactly still fits: at width 10 and column 7, three characters stay and
    // four wrap. A text longer than the width is not split.
    if (wrapping && column + length > width) {
        std::fputs(continuation.c_str(), stream);
        column = 0;
        // The column restarts after the last newline in the continuation, so its indentation
        // counts towards the new line.
        for (char c : continuation)
            column = c == '\n' ? 0 : column + 1;
    }
    std::fputs(text, stream);
    for (const char *p = text; *p != '\0'; p++)
        column = *p == '\n' ? 0 : column + 1;
}

void io_fputc(FILE *stream, int c) {
    std::fputc(c, stream);
    column = c == '\n' ? 0 : column + 1;
}

void io_printf(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? (size_t)length : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    io_fputs(stream, text.c_str());
}

char *io_name(node_t *node, int short_names) {
    if (node->type == PRIMARY_OUTPUT) {
        if (network_is_real_po(node->network, node))
            return own_name(node, short_names);
        // An output that is not real goes by its driver's name, which the rules below then choose.
        node = node->fanin[0];
    }
    // A real input goes by its own name: its fanouts, often many, are not
    // looked at.
    if (node->type == PRIMARY_INPUT && network_is_real_pi(node->network, node))
        return own_name(node, short_names);
    node_t *po = nullptr;
    if (io_real_po_fanout_count(node, &po) == 1)
        return own_name(po, short_names);
    return own_name(node, short_names);
}

void io_write_name(FILE *stream, node_t *node, int short_names) {
    io_fputs(stream, io_name(node, short_names));
}

int io_node_is_written(node_t *node) {
    if (node->type == PRIMARY_INPUT)
        return 0;
    if (node->type != PRIMARY_OUTPUT)
        return 1;
    if (!network_is_real_po(node->network, node))
        return 0;
    node_t *driver = node->fanin[0];
    int outputs = io_real_po_fanout_count(driver, nullptr);
    // An internal driver of one real output is written under that output's name, so no buffer is
    // needed; from two on, each output gets a line.
    if (driver->type != PRIMARY_INPUT)
        return outputs >= 2;
    // A real input keeps its own name, so even its single output needs a line.
    return outputs > 1 || network_is_real_pi(driver->network, driver);
}

int io_real_po_fanout_count(node_t *node, node_t **first) {
    if (scopes == 0)
        return count_fanouts(node, first, is_real_po);
    // The first output is stored even if this caller did not ask for it, since a later one may.
    auto [entry, added] = counted.try_emplace(node->id, real_outputs{0, nullptr});
    if (added)
        entry->second.count = count_fanouts(node, &entry->second.first, is_real_po);
    if (entry->second.count > 0 && first != nullptr)
        *first = entry->second.first;
    return entry->second.count;
}

io_count_scope::io_count_scope() {
    scopes++;
}

io_count_scope::~io_count_scope() {
    // Counts are dropped with the outermost scope, as the network may change afterwards.
    if (--scopes == 0)
        counted.clear();
}

int io_latch_input_fanout_count(node_t *node, node_t **first) {
    return count_fanouts(node, first, is_latch_input);
}

int io_po_fanout_count(node_t *node, node_t **first) {
    return count_fanouts(node, first,
                         [](node_t *fanout) { return fanout->type == PRIMARY_OUTPUT; });
}
