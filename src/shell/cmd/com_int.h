// Shared between the sources of the command library only.
#pragma once

struct network_t;

// The network as it was before the latest network-changing command, owned
// by the shell; swapped by undo.
extern network_t *com_undo_network;

// Stores a variable (replacing an old value) and tells the graphics front
// end, as set does before its side effects.
void com_store_variable(const char *name, const char *value);
// The variable table and its entries.
void com_free_variable_table();
// Back to the start state of the alias and history characters.
void com_reset_history_char();
// 1 when everything written on zebout so far has reached it; else 0 after
// a message on zeberr, the stream's error cleared for the next command.
int com_out_stream_written();
