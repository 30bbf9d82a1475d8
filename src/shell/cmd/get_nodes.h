// Node lists from command arguments: names, "*", "i(name)" and "o(name)".
#pragma once

struct array_t;
struct network_t;
struct node_t;

// A new array of the nodes named by argv[1] .. argv[argc-1] (all nodes when
// there is none), in order, duplicates kept. A name not found is reported on
// zeberr and skipped.
array_t *com_get_nodes(network_t *network, int argc, char **argv);
// The text between the word's first '(' and its last character, new.
char *com_get_nodes_inner_name(const char *word);
// The node of that name (a short name under the short-name switch); an
// output stands for the node driving it.
node_t *com_find_node(network_t *network, const char *name);
