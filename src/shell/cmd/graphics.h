// The graphics command stream of a graphical front end: framed messages on
// standard output or standard error, and the plot of a network.
#pragma once

#include <cstdio>

struct network_t;

// The front end's stream, NULL while graphics are off (set by com_init).
extern FILE *com_graphics_stream;
extern int com_graphics_is_opened;

int com_graphics_enabled();
// Starts a message and gives the stream for its payload lines. Graphics must
// be on and no other message open.
FILE *com_graphics_open(const char *type, const char *name, const char *command);
void com_graphics_close(FILE *stream);
// A whole message with one payload line (the text, or an empty line), when
// graphics are on.
void com_graphics_send(const char *type, const char *name, const char *command,
                       const char *payload);
// The registered command names, one per line, when graphics are on.
void com_graphics_send_commands();
// The network as the front end reads it; internal_names leaves out the
// printable names.
void com_plot_write_network(FILE *stream, network_t *network, int internal_names);
// The plot command; no start routine registers it.
int com_plot(network_t **network, int argc, char **argv);
