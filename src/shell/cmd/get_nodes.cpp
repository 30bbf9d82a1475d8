// Node lists from the words of a command.
#include "shell/cmd/get_nodes.h"

#include "foundation/array.h"
#include "foundation/util.h"
#include "network/network.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns the words of a command into an array of node pointers, appended in word order without
// removing duplicates. com_get_nodes sorts each word into the star, fanin, fanout or plain form,
// and takes names through com_find_node, which replaces a primary output by its driver. An unknown
// name costs a message but does not stop the remaining words.
void append_list(array_t *nodes, lsList list) {
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        array_insert_last(node_t *, nodes, (node_t *)item->data);
}

void not_found(const char *name) {
    std::fprintf(zeberr, "'%s' not found\n", name);
}

} // namespace

// Needs a word containing a parenthesis, and the caller frees the result. For i(abc) the
// parenthesis is at 1 and the last character at 5, so 3 characters are copied; i( and i() both
// give an empty name.
char *com_get_nodes_inner_name(const char *word) {
    const char *paren = std::strchr(word, '(');
    util_assert(paren != 0, "get_nodes");
    const char *last = word + std::strlen(word) - 1;
    size_t length = last > paren ? (size_t)(last - paren - 1) : 0;
    char *name = ALLOC(char, length + 1);
    std::memcpy(name, paren + 1, length);
    name[length] = '\0';
    return name;
}

node_t *com_find_node(network_t *network, const char *name) {
    node_t *node =
        names_table_find(node_short_names ? network->short_name_table : network->name_table, name);
    if (node == nullptr)
        return nullptr;
    if (node->type == PRIMARY_OUTPUT)
        node = node->fanin[0];
    return node;
}

array_t *com_get_nodes(network_t *network, int argc, char **argv) {
    array_t *nodes = array_alloc(sizeof(node_t *), 32);
    // Only a command without arguments selects all nodes; if none of the given names is found, the
    // array comes back empty.
    if (argc == 1) {
        append_list(nodes, network->nodes);
        return nodes;
    }
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        bool fanins = std::strncmp(word, "i(", 2) == 0;
        bool fanouts = std::strncmp(word, "o(", 2) == 0;
        if (std::strcmp(word, "*") == 0) {
            append_list(nodes, network->nodes);
        } else if (fanins || fanouts) {
            char *name = com_get_nodes_inner_name(word);
            if (name[0] == '\0') {
                if (fanins) {
                    append_list(nodes, network->pi);
                } else {
                    // The drivers are collected, not the output nodes themselves, in line with
                    // com_find_node.
                    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
                        array_insert_last(node_t *, nodes, ((node_t *)item->data)->fanin[0]);
                }
            } else {
                // The name is resolved to a driver first, so i(x) on a primary output x lists the
                // fanins of the node driving x, not that node.
                node_t *node = com_find_node(network, name);
                if (node == nullptr) {
                    not_found(name);
                } else if (fanins) {
                    for (int k = 0; k < node->nin; k++)
                        array_insert_last(node_t *, nodes, node->fanin[k]);
                } else {
                    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
                        array_insert_last(node_t *, nodes, ((fanout_rec_t *)item->data)->fanout);
                }
            }
            FREE(name);
        } else {
            node_t *node = com_find_node(network, word);
            if (node == nullptr)
                not_found(word);
            else
                array_insert_last(node_t *, nodes, node);
        }
    }
    return nodes;
}
