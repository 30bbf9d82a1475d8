// The gate library as the network readers meet it: the library, class and
// gate records, the current library, gate lookups, and the binding of a node
// (or, for a latch gate, of a latch output) to a gate.
#pragma once

#include "foundation/list.h"
#include "mapping/delay.h"
#include "network/network.h"

struct lib_class_t;
struct lib_gate_t;

struct library_t {
    lsList classes;  // of lib_class_t *, in order of creation
    lsList gates;    // of lib_gate_t *, in order of creation
    lsList patterns; // the mapper's pattern graphs
    int nand_flag;
    int add_inverters;
};

// A gate's model network: its primary inputs are the input pins in order,
// its first primary output is the output pin, and the driver of that output
// holds the gate function. A latch gate's network carries its latch.
struct lib_gate_t {
    network_t *network;             // shared with the class; owned by the class when it has one
    char *name;                     // owned
    delay_pin_t **delay_info;       // one owned record per input pin, or NULL
    double area;                    //
    lib_class_t *class_p;           //
    int latch_type;                 // latch_type_t; COMBINATIONAL for plain gates
    int latch_pin;                  // input pin fed back from the latch output, -1 for none
    delay_time_t **latch_time_info; // setup and hold per input pin, or NULL
    delay_pin_t *clock_delay;       // owned, or NULL
    char *control_name;             // the clock pin's name, owned, or NULL
};

struct lib_class_t {
    network_t *network; // the function of every gate of the class, owned
    lib_class_t *dual_class;
    lsList gates; // of lib_gate_t *
    library_t *library;
    void *reserved; // owned
};

// The library that reading a gate library installs; NULL until then.
library_t *lib_get_library();
// Makes the library current (NULL for none). The previous one is not freed.
void lib_set_library(library_t *library);
library_t *lib_alloc(int nand_flag, int add_inverters);
// Releases the gates, the classes with their networks and the library; a
// gate without a class releases its own network.
void lib_free(library_t *library);
// One gate or class alone, as lib_free releases it: a gate before the class
// whose network it shares.
void lib_free_gate(lib_gate_t *gate);
void lib_free_class(lib_class_t *c);

// The first gate of that name, or NULL.
lib_gate_t *lib_get_gate(library_t *library, const char *name);
char *lib_gate_name(lib_gate_t *gate);
double lib_gate_area(lib_gate_t *gate);
int lib_gate_num_in(lib_gate_t *gate);
int lib_gate_num_out(lib_gate_t *gate);
// kind 0: the index-th output pin, 1: the index-th input pin, 2: the clock
// pin; NULL for no gate, no such pin or another kind.
char *lib_gate_pin_name(lib_gate_t *gate, int index, int kind);
// The gate's function node (the driver of its output pin), or NULL.
node_t *lib_gate_function(lib_gate_t *gate);

// The gate bound to the node, NULL when the node is not mapped.
lib_gate_t *lib_gate_of(node_t *node);
// 1 when the network's logic is made of bound gates: every internal node with
// fanins carries a gate without a pin-binding array, and so does every latch.
int lib_network_is_mapped(network_t *network);

// Binds the node to the gate: the input actuals are matched to the gate's
// pins by their formal names. For a primary input (the output of a latch
// gate) a new internal node with the gate's function drives a new primary
// output, and a latch from that output to the node holds the gate; the latch
// pin reads the node itself. 0 with a message in the error buffer, and
// nothing changed, when the counts or the names do not fit.
int lib_set_gate(node_t *node, lib_gate_t *gate, char **formals, node_t **actuals, int n);

// lib_choose_gate with mode 0 ("f=0;", "f=!a;" ...); NULL when the text does
// not parse or no class has its function. The error buffer keeps what it
// held, followed by the equation reader's messages.
lib_gate_t *lib_choose_smallest_gate(library_t *library, const char *text);
// The equation reader lives with the network readers, above this library;
// they install it before the first use.
typedef network_t *(*lib_eqn_reader_t)(const char *text);
void lib_set_eqn_reader(lib_eqn_reader_t reader);
// The installed reader, the error buffer keeping its earlier messages.
network_t *lib_read_eqn(const char *text);
// Forgets the default inverter and the class-pattern arrays.
void lib_clear_caches();

// ---- Reading a library of gate models ----

// The one-model BLIF reader lives with the network readers, above this
// library; they install it before the first read (1 with a model, 0 after
// an error, -1 at the end of the stream).
typedef int (*lib_model_reader_t)(FILE *stream, network_t **network);
void lib_set_model_reader(lib_model_reader_t reader);
// Every model of the stream into *library (a new one with the two flags
// when NULL): gates by name, classes by function, patterns, duals and the
// "**wire**" gate. 1, or 0 with the message in the error buffer; in both
// cases *library holds the library, which the caller frees after a failure.
int lib_read_blif(FILE *stream, const char *filename, int add_inverters, int nand_flag,
                  library_t **library);

lsGenerator lib_gen_classes(library_t *library);
lsGenerator lib_gen_gates(lib_class_t *c);
lib_class_t *lib_get_class(network_t *network, library_t *library);
lib_class_t *lib_get_class_by_type(network_t *network, library_t *library, int type);
char *lib_class_name(lib_class_t *c);
lib_class_t *lib_class_dual(lib_class_t *c);
network_t *lib_class_network(lib_class_t *c);
lib_class_t *lib_gate_class(lib_gate_t *gate);
char *lib_node_gate_name(node_t *node);
double lib_node_gate_area(node_t *node);
char *lib_node_input_name(node_t *node, int i);
char *lib_node_output_name(node_t *node, int i);
delay_pin_t *lib_node_pin_delay(node_t *node, int pin);
// mode 0 the smallest gate of the text's class, 1 the second smallest (the
// smallest in a class of one), else NULL.
lib_gate_t *lib_choose_gate(library_t *library, const char *text, int mode);
lib_gate_t *lib_choose_smallest_by_type(library_t *library, const char *text, int type);
lib_gate_t *lib_default_inverter();
// The library's patterns holding a gate of the class, in pattern order.
array_t *lib_class_patterns(lib_class_t *c);

void lib_dump(FILE *stream, library_t *library, int detail);
void lib_dump_class(FILE *stream, lib_class_t *c);
void lib_dump_latch(lib_gate_t *gate);
void lib_dump_string_table(st_table *table);
