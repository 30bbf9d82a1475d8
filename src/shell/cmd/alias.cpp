// Aliases and their expansion at the head of a command's words.
#include "shell/cmd/alias.h"

#include "foundation/avl.h"
#include "foundation/util.h"
#include "shell/cmd/command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

avl_tree *alias_table = nullptr;

namespace {

void remove_alias(const char *name) {
    char *key = (char *)name;
    com_alias_t *alias;
    if (avl_delete(alias_table, &key, &alias))
        com_free_alias(alias);
}

} // namespace

int com_alias(network_t **, int argc, char **argv) {
    if (argc == 1) {
        avl_generator *gen;
        com_alias_t *alias;
        avl_foreach_item(alias_table, gen, 0, nullptr, &alias) com_print_alias(alias);
        return 0;
    }
    if (argc == 2) {
        com_alias_t *alias;
        if (avl_lookup(alias_table, argv[1], &alias))
            com_print_alias(alias);
        return 0;
    }
    remove_alias(argv[1]);
    com_alias_t *alias = ALLOC(com_alias_t, 1);
    alias->name = util_strsav(argv[1]);
    alias->argc = argc - 2;
    alias->argv = ALLOC(char *, alias->argc);
    for (int i = 0; i < alias->argc; i++)
        alias->argv[i] = util_strsav(argv[i + 2]);
    int present = avl_insert(alias_table, alias->name, alias);
    util_assert(!present, "alias");
    return 0;
}

int com_unalias(network_t **, int argc, char **argv) {
    if (argc == 1) {
        std::fputs("usage: unalias name1 name2 ...\n", zeberr);
        return 1;
    }
    for (int i = 1; i < argc; i++)
        remove_alias(argv[i]);
    return 0;
}

void com_print_alias(com_alias_t *alias) {
    std::fprintf(zebout, "%s\t", alias->name);
    for (int i = 0; i < alias->argc; i++)
        std::fprintf(zebout, " %s", alias->argv[i]);
    std::fputc('\n', zebout);
}

const char *com_alias_command_name(const char *name) {
    com_alias_t *alias;
    if (alias_table != nullptr && avl_lookup(alias_table, name, &alias))
        return alias->argv[0];
    return name;
}

void com_free_alias(com_alias_t *alias) {
    FREE(alias->name);
    com_free_args(alias->argc, alias->argv);
    FREE(alias);
}

void com_free_args(int argc, char **argv) {
    for (int i = 0; i < argc; i++)
        FREE(argv[i]);
    FREE(argv);
}

int com_expand_alias(network_t **network, int *argcp, char ***argvp, int *depth) {
    bool stop = false;
    for (;;) {
        if (*depth > 19) {
            std::fputs("error -- alias loop\n", zeberr);
            return 1;
        }
        com_alias_t *alias;
        if (*argcp == 0 || stop || alias_table == nullptr ||
            !avl_lookup(alias_table, (*argvp)[0], &alias))
            return 0;
        // An alias may begin with the command it shadows: expanded once.
        if (std::strcmp(alias->argv[0], alias->name) == 0)
            stop = true;
        // This expansion counts before the commands embedded in it expand:
        // an alias that runs itself before its last ';' would otherwise
        // recurse at the same depth for ever.
        ++*depth;
        // Copies: a command embedded in the alias may redefine or remove it,
        // and the history buffer is reused by every nested line.
        std::vector<std::string> words(alias->argv, alias->argv + alias->argc);
        std::vector<char *> result;
        bool history_used = false, failed = false;
        for (const std::string &word : words) {
            int changed;
            const char *expanded = com_history_expand(word.c_str(), &changed);
            if (expanded == nullptr) {
                failed = true;
                break;
            }
            if (changed)
                history_used = true;
            std::string text = expanded;
            int argc;
            char **argv;
            const char *rest = com_split_args(text.c_str(), &argc, &argv);
            while (*rest != '\0') {
                int status = com_expand_alias(network, &argc, &argv, depth);
                if (status == 0)
                    status = com_dispatch(network, argc, argv);
                com_free_args(argc, argv);
                if (status != 0) {
                    failed = true;
                    break;
                }
                rest = com_split_args(rest, &argc, &argv);
            }
            if (failed)
                break;
            result.insert(result.end(), argv, argv + argc);
            FREE(argv);
        }
        if (failed) {
            for (char *w : result)
                FREE(w);
            return 1;
        }
        // History references in the alias select the arguments themselves:
        // those that followed the alias on the line are dropped.
        char **old = *argvp;
        FREE(old[0]);
        for (int i = 1; i < *argcp; i++) {
            if (history_used)
                FREE(old[i]);
            else
                result.push_back(old[i]);
        }
        FREE(old);
        char **fresh = ALLOC(char *, result.size());
        for (size_t i = 0; i < result.size(); i++)
            fresh[i] = result[i];
        *argcp = (int)result.size();
        *argvp = fresh;
    }
}
