// The simplify commands: simplify, _simp and full_simplify, and the
// package's start routine.
#include "restructure/simplify.h"

#include "foundation/util.h"
#include "shell/cmd/command.h"
#include "shell/cmd/get_nodes.h"
#include "shell/shell.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Parses the options of two node-minimizing commands and runs simp_node over the internal nodes
// they select. Option words become codes through small word tables, while depths, trace and debug
// go into globals that outlive a call, so both commands reset them before reading options. Parsing
// ends before the network is looked at: a bad option prints the usage and returns 1 with no node
// changed, and a null network returns 0. simp_init registers the commands with the shell.
struct word_code {
    const char *word;
    int code;
};

// The code of the word in the table, or -1.
int lookup_word(const char *word, std::initializer_list<word_code> table) {
    // The match is exact and case-sensitive. Callers take a result below 0 as an unknown word, so
    // the codes in a table must not be negative.
    for (const word_code &w : table)
        if (std::strcmp(word, w.word) == 0)
            return w.code;
    return -1;
}

int simplify_usage(const char *name) {
    std::fprintf(zeberr, "usage: %s [-d]", name);
    std::fputs("[-i <num>[:<num>]] [-m method] [-f filter] ", zeberr);
    std::fputs("[node-list]\n", zeberr);
    std::fputs("    -d\tNo don't care set ", zeberr);
    std::fputs("  -l restricted don't care to preserve the level", zeberr);
    std::fputs("(default is a subset of the fanin don't cares)\n", zeberr);
    std::fputs("    -i <num>[:<num>]\tGenerate fanin don't-care", zeberr);
    std::fputs(" for nodes specified in cone\n", zeberr);
    std::fputs("    -m snocomp\tSingle pass minimizer (default)\n", zeberr);
    std::fputs("    -m nocomp\tMultiple pass minimizer\n", zeberr);
    std::fputs("    -m dcsimp\tAnother single pass minimizer\n", zeberr);
    std::fputs("    -f exact\tExact filter (default)\n", zeberr);
    std::fputs("    -f disj_sup\tDisjoint support filter\n", zeberr);
    return 1;
}

// Only these three methods are open to simplify; _simp has a longer table of its own.
constexpr std::initializer_list<word_code> kSimplifyMethods = {
    {"nocomp", SIM_METHOD_NOCOMP}, {"snocomp", SIM_METHOD_SNOCOMP}, {"dcsimp", SIM_METHOD_DCSIMP}};

// The don't-care type after a depth option of _simp.
int with_depth(int dctype) {
    if (dctype == SIM_DCTYPE_FANOUT)
        return SIM_DCTYPE_INOUT;
    if (dctype == SIM_DCTYPE_INOUT || dctype == SIM_DCTYPE_ALL)
        return dctype;
    // The remaining types, none and support included, become plain fanin, so a depth given after
    // -d none turns don't cares on again.
    return SIM_DCTYPE_FANIN;
}

// util_option_index is the first argument the option scan left over. Stepping back one puts a word
// before the node names, where a full argv has the command name. For simplify -d n1 the index is
// 2, so com_get_nodes gets 2 arguments, -d and n1.
array_t *named_nodes(network_t *network, int argc, char **argv) {
    int first = util_option_index - 1;
    return com_get_nodes(network, argc - first, argv + first);
}

} // namespace

// Has to run before the option scan, as the options write straight into these globals: later it
// would wipe out what they set, and without it a depth from an earlier command would carry over.
void simp_reset_settings() {
    simp_trace = 0;
    simp_debug = 0;
    simp_fanin_level = 1;
    simp_fanout_level = 0;
}

int simp_method_code(const char *word) {
    return lookup_word(word, kSimplifyMethods);
}

// Writes a level only where the word has a part for it, so the caller's defaults stand for the
// rest: 3:2 sets both, 3 leaves the fanout level alone, :2 the fanin level. Returns 0, with
// neither level written, for a null or empty word or one with a space.
int simp_parse_cone(const char *word, int *fanin_level, int *fanout_level) {
    if (word == nullptr || *word == '\0' || std::strchr(word, ' ') != nullptr)
        return 0;
    const char *colon = std::strchr(word, ':');
    std::string before = colon != nullptr ? std::string(word, colon) : std::string(word);
    if (!before.empty())
        *fanin_level = std::atoi(before.c_str());
    if (colon != nullptr)
        *fanout_level = std::atoi(colon + 1);
    return 1;
}

int com_simplify(network_t **network, int argc, char **argv) {
    int dctype = SIM_DCTYPE_SUB_FANIN, method = SIM_METHOD_SNOCOMP, filter = SIM_FILTER_EXACT;
    simp_reset_settings();
    util_reset_options();
    int c;
    // -d, -i and -l all write dctype, so the last one given wins: -d -i 2 ends with
    // SIM_DCTYPE_FANIN, -i 2 -d with SIM_DCTYPE_NONE.
    while ((c = util_next_option(argc, argv, "m:i:f:tdl")) != -1) {
        switch (c) {
        case 'd':
            dctype = SIM_DCTYPE_NONE;
            break;
        case 'i':
            if (!simp_parse_cone(util_option_arg, &simp_fanin_level, &simp_fanout_level))
                return simplify_usage(argv[0]);
            dctype = SIM_DCTYPE_FANIN;
            break;
        case 'l':
            dctype = SIM_DCTYPE_LEVEL;
            break;
        case 'm':
            if ((method = simp_method_code(util_option_arg)) < 0)
                return simplify_usage(argv[0]);
            break;
        case 'f':
            filter = lookup_word(util_option_arg, {{"exact", SIM_FILTER_EXACT},
                                                   {"disj_sup", SIM_FILTER_DISJ_SUPPORT}});
            if (filter < 0)
                return simplify_usage(argv[0]);
            break;
        case 't':
            simp_trace = 1;
            break;
        default:
            return simplify_usage(argv[0]);
        }
    }
    if (*network == nullptr)
        return 0;
    // Levels are computed once, before the first node changes, and only for -l; with the other
    // types simp_node gets a null table.
    st_table *levels = dctype == SIM_DCTYPE_LEVEL ? simp_node_levels(*network) : nullptr;
    // Largest factored form first: the big nodes gain most from the
    // don't cares the smaller ones still offer.
    array_t *nodes = simp_sort_by_literals(named_nodes(*network, argc, argv));
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        if (node->type == INTERNAL)
            simp_node(node, method, dctype, SIM_ACCEPT_FCT_LITS, filter, levels);
    }
    if (levels != nullptr)
        st_release_table(levels);
    array_free(nodes);
    return 0;
}

int com__simp(network_t **network, int argc, char **argv) {
    int accept = SIM_ACCEPT_FCT_LITS, dctype = SIM_DCTYPE_FANIN, method = SIM_METHOD_SNOCOMP,
        filter = SIM_FILTER_EXACT;
    simp_reset_settings();
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "a:d:m:i:o:f:Dt")) != -1) {
        switch (c) {
        case 'a':
            accept = lookup_word(util_option_arg, {{"fct_lits", SIM_ACCEPT_FCT_LITS},
                                                   {"sop_lits", SIM_ACCEPT_SOP_LITS},
                                                   {"cubes", SIM_ACCEPT_CUBES},
                                                   {"always", SIM_ACCEPT_ALWAYS}});
            if (accept < 0)
                return simplify_usage(argv[0]);
            break;
        case 'd':
            dctype = lookup_word(util_option_arg, {{"none", SIM_DCTYPE_NONE},
                                                   {"fanin", SIM_DCTYPE_FANIN},
                                                   {"fanout", SIM_DCTYPE_FANOUT},
                                                   {"inout", SIM_DCTYPE_INOUT},
                                                   {"all", SIM_DCTYPE_ALL},
                                                   {"support", SIM_DCTYPE_SUB_FANIN}});
            if (dctype < 0)
                return simplify_usage(argv[0]);
            break;
        case 'm':
            method = lookup_word(util_option_arg, {{"simpcomp", SIM_METHOD_SIMPCOMP},
                                                   {"calder", SIM_METHOD_CALDER},
                                                   {"exact", SIM_METHOD_EXACT},
                                                   {"min_lit", SIM_METHOD_EXACT_LITS},
                                                   {"dcsimp", SIM_METHOD_DCSIMP},
                                                   {"nocomp", SIM_METHOD_NOCOMP},
                                                   {"snocomp", SIM_METHOD_SNOCOMP}});
            if (method < 0)
                return simplify_usage(argv[0]);
            break;
        case 'i':
            // One number, not a cone: atoi stops at a colon, so 2:3 gives 2.
            simp_fanin_level = std::atoi(util_option_arg);
            // The order of options counts. -d fanout -i 2 ends as SIM_DCTYPE_INOUT, while -i 2 -d
            // fanout ends as SIM_DCTYPE_FANOUT, since -d overwrites the type and the depth stays.
            dctype = with_depth(dctype);
            break;
        case 'o':
            simp_fanout_level = std::atoi(util_option_arg);
            dctype = with_depth(dctype);
            break;
        case 'f':
            filter = lookup_word(util_option_arg, {{"none", SIM_FILTER_NONE},
                                                   {"exact", SIM_FILTER_EXACT},
                                                   {"disj_sup", SIM_FILTER_DISJ_SUPPORT},
                                                   {"size", SIM_FILTER_SIZE},
                                                   {"fdist", SIM_FILTER_FDIST},
                                                   {"sdist", SIM_FILTER_SDIST},
                                                   {"all", SIM_FILTER_ALL}});
            if (filter < 0)
                return simplify_usage(argv[0]);
            break;
        case 'D':
            simp_debug = 1;
            break;
        case 't':
            simp_trace = 1;
            break;
        default:
            return simplify_usage(argv[0]);
        }
    }
    if (*network == nullptr)
        return 0;
    // Nodes are taken in the order com_get_nodes returns them, without the sort by literals that
    // simplify does.
    array_t *nodes = named_nodes(*network, argc, argv);
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        if (node->type == INTERNAL)
            simp_node(node, method, dctype, accept, filter, nullptr);
    }
    array_free(nodes);
    return 0;
}

// The two depth levels are left out here, since simplify and _simp set them through
// simp_reset_settings on each call.
void simp_init() {
    simp_trace = 0;
    simp_debug = 0;
    simp_register_daemons();
    com_add_command("simplify", com_simplify, 1);
    com_add_command("_simp", com__simp, 1);
    com_add_command("full_simplify", com_full_simplify, 0);
}
