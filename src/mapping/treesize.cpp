// The distribution of tree sizes: the trees the tree mapper covers one at a
// time, rooted at output drivers, multiple-fanout nodes and inputs.
#include "foundation/util.h"
#include "mapping/map_commands.h"
#include "network/network.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct tree_record {
    int leaves = 0;
    int internal = 0;
    node_t *root = nullptr;
    tree_record *next = nullptr;
};

// Largest internal-node count first; on equal keys the first half's element
// goes first, so trees of one size keep their order of discovery.
tree_record *merge_sort(tree_record *list, int length) {
    if (length < 2)
        return list;
    int half = length / 2;
    tree_record *second = list;
    for (int i = 1; i < half; i++)
        second = second->next;
    tree_record *rest = second->next;
    second->next = nullptr;
    tree_record *a = merge_sort(list, half);
    tree_record *b = merge_sort(rest, length - half);
    tree_record head, *tail = &head;
    while (a != nullptr && b != nullptr) {
        tree_record **taken = a->internal >= b->internal ? &a : &b;
        tail->next = *taken;
        tail = *taken;
        *taken = (*taken)->next;
    }
    tail->next = a != nullptr ? a : b;
    return head.next;
}

} // namespace

void map_print_tree_sizes(FILE *stream, network_t *network) {
    std::unordered_map<node_t *, tree_record *> trees;
    std::vector<tree_record *> records; // in order of creation
    std::unordered_set<node_t *> visited;
    auto record_of = [&](node_t *root) {
        tree_record *&record = trees[root];
        if (record == nullptr) {
            record = new tree_record;
            record->root = root;
            records.push_back(record);
        }
        return record;
    };

    // The walk of each output's cone, depth first with fanins in order; an
    // explicit stack keeps deep networks off the machine stack.
    std::vector<std::pair<node_t *, node_t *>> stack; // (node, current root)
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (po->nin == 0)
            continue;
        stack.emplace_back(po->fanin[0], po);
        while (!stack.empty()) {
            auto [node, root] = stack.back();
            stack.pop_back();
            if (node->type == PRIMARY_INPUT || lsLength(node->fanout) > 1) {
                record_of(root)->leaves++;
                root = node;
            }
            if (!visited.insert(node).second)
                continue;
            record_of(root)->internal++;
            for (int i = node->nin - 1; i >= 0; i--)
                stack.emplace_back(node->fanin[i], root);
        }
    }

    tree_record *list = nullptr;
    for (size_t i = records.size(); i-- > 0;) {
        records[i]->next = list;
        list = records[i];
    }
    list = merge_sort(list, (int)records.size());

    std::fputs("Distribution of Tree Sizes\n", stream);
    std::fputs("--------------------------\n", stream);
    for (tree_record *run = list; run != nullptr;) {
        tree_record *end = run;
        int frequency = 0;
        while (end != nullptr && end->internal == run->internal) {
            frequency++;
            end = end->next;
        }
        std::fprintf(stream, "    nodes=%3d   leaf=%3d  freq=%3d  (root node = %s)\n",
                     run->internal + run->leaves, run->leaves, frequency, node_name(run->root));
        run = end;
    }
    for (tree_record *record : records)
        delete record;
}
