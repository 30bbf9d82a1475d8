// Aliases, expanded at the head of a command's words before it is looked
// up, and history substitution over the interactive command lines.
#pragma once

struct avl_tree;
struct network_t;

struct com_alias_t {
    char *name;  // own copy; the key in alias_table
    int argc;    // at least 1
    char **argv; // own copies, as the alias command received them
};

// name -> com_alias_t, in byte order of the names.
extern avl_tree *alias_table;

int com_alias(network_t **network, int argc, char **argv);
int com_unalias(network_t **network, int argc, char **argv);
// "<name>\t" and " <word>" per word, on zebout.
void com_print_alias(com_alias_t *alias);
// The first word of the alias of that name, or the name itself.
const char *com_alias_command_name(const char *name);
void com_free_alias(com_alias_t *alias);
void com_free_args(int argc, char **argv);
// Expands aliases at the head of the words in place (the vector may be
// replaced); commands embedded in an alias before its last ';' run at once.
// *depth counts the expansions of one command line. 0 when the command may
// be dispatched, 1 when not (an error was reported or a command failed).
int com_expand_alias(network_t **network, int *argc, char ***argv, int *depth);

// The line with its history references replaced, or the line itself past
// its leading white space when it holds none; NULL after a message on
// standard error. *changed is 1 when a reference was replaced. The result is
// valid until the next call.
const char *com_history_expand(const char *line, int *changed);
// The history character, '%' until history_char changes it.
char com_history_char();
