// The text output layer that the network writers share: line wrapping with a
// continuation text, and the rules that choose the name under which a node
// is written and whether it gets a line of its own.
#pragma once

#include "network/network.h"

#include <cstdio>

// Sets the continuation (NULL: never wrap) and the line width, and starts a
// new line.
void io_set_wrap(const char *continuation, int width);
// Writes the text whole, after the continuation when it would pass the width.
void io_fputs(FILE *stream, const char *text);
// One character, never wrapped.
void io_fputc(FILE *stream, int c);
// The formatted text, of any length, through io_fputs.
void io_printf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The name under which a node is written (its short name when short is set):
// a real output under its own name, a latch input under its driver's, any
// other node under the name of its one real output when it drives exactly one
// and is no real input.
char *io_name(node_t *node, int short_names);
void io_write_name(FILE *stream, node_t *node, int short_names);
// 0 for inputs and latch inputs; a real output needs a buffer line only when
// its driver goes by another name.
int io_node_is_written(node_t *node);

// The number of real outputs, latch inputs or all outputs among the node's
// fanouts, and the first of them through first (untouched when none).
int io_real_po_fanout_count(node_t *node, node_t **first);
int io_latch_input_fanout_count(node_t *node, node_t **first);
int io_po_fanout_count(node_t *node, node_t **first);

// While one lives (the outermost of nested ones counts), a node's real
// outputs are counted once, however often its name is written: a driver of
// many outputs or fanouts is otherwise scanned once per line that names it.
// No node may gain or lose an output meanwhile; a writer opens it once the
// network stands as written.
struct io_count_scope {
    io_count_scope();
    ~io_count_scope();
    io_count_scope(const io_count_scope &) = delete;
    io_count_scope &operator=(const io_count_scope &) = delete;
};
