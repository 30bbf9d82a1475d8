/*
 * Runs genlib text through the parser in memory and turns the results into values a test can
 * compare. The models written by a parse can go on to the BLIF read-back, which gives a table for
 * each network, while a gate tree is evaluated directly, so that the two can be set against each
 * other. The parse and the read-back both use the shared error buffer and the registered file
 * name; each copies the messages out and resets the name before it returns.
 */
#include "genlib_support.h"

#include "network/io/io.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gs {

parse_result parse(const std::string &text, int use_nor, const char *file) {
    parse_result result;
    std::string copy = text;
    // fmemopen may refuse a buffer of size zero, so empty text is read from /dev/null.
    FILE *in =
        copy.empty() ? std::fopen("/dev/null", "r") : fmemopen(copy.data(), copy.size(), "r");
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    result.status = genlib_parse_stream(in, file, out, use_nor);
    std::fclose(in);
    // open_memstream brings buffer and size up to date only on a flush or close, so this must come
    // before they are read.
    std::fclose(out);
    result.out.assign(buffer, size);
    std::free(buffer);
    result.errors = error_string();
    read_register_filename(nullptr);
    return result;
}

tt::table eval_tree(const genlib_tree_t *tree, const std::vector<std::string> &vars) {
    int n = (int)vars.size();
    tt::table t;
    if (tree->type == GENLIB_ZERO || tree->type == GENLIB_ONE) {
        t = tt::table(n, tree->type == GENLIB_ONE);
    } else if (tree->nsons == 0) {
        auto it = std::find(vars.begin(), vars.end(), tree->name);
        if (it == vars.end()) {
            ADD_FAILURE() << "leaf " << tree->name << " is no variable";
            return tt::table(n, false);
        }
        t = tt::table::variable(n, (int)(it - vars.begin()));
    } else {
        // The fold starts from the neutral value, true for AND and false for OR. NAND and NOR fold
        // the same way and are inverted at the end: NAND of 1 and 0 gives 1 & 1 & 0 = 0, then 1.
        bool is_and = tree->type == GENLIB_AND || tree->type == GENLIB_NAND;
        t = tt::table(n, is_and);
        for (int i = 0; i < tree->nsons; i++)
            t = is_and ? t & eval_tree(tree->sons[i], vars) : t | eval_tree(tree->sons[i], vars);
        if (tree->type == GENLIB_NAND || tree->type == GENLIB_NOR)
            t = ~t;
    }
    // Phase 0 inverts once more, on top of the NAND or NOR inversion, so a NOR of phase 0 is an
    // OR.
    return tree->phase == 0 ? ~t : t;
}

std::vector<model> read_models(const std::string &blif, const char *output, std::string *errors) {
    std::vector<model> models;
    std::string copy = blif;
    if (copy.empty())
        return models;
    FILE *stream = fmemopen(copy.data(), copy.size(), "r");
    read_register_filename("forms.blif");
    error_init();
    network_t *network;
    while (read_blif_model(stream, &network) == 1) {
        model m;
        m.name = network_name(network);
        std::vector<node_t *> inputs;
        for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
            node_t *pi = (node_t *)item->data;
            inputs.push_back(pi);
            m.inputs.push_back(pi->name);
        }
        tt::evaluator e(inputs);
        node_t *po = network_find_node(network, output);
        // A latch model's output is its latch input, which need not be a
        // primary output.
        if (po == nullptr || po->type == PRIMARY_INPUT)
            ADD_FAILURE() << "model " << m.name << " has no output " << output;
        else
            m.output = e.of(po);
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
            m.widest = std::max(m.widest, ((node_t *)item->data)->nin);
        m.latches = lsLength(network->latch);
        models.push_back(m);
        // The model holds copies of the names and its own table, so it outlives the network.
        network_free(network);
    }
    std::fclose(stream);
    *errors = error_string();
    read_register_filename(nullptr);
    return models;
}

} // namespace gs
