// Node lists from command arguments.
#include "session.h"

#include "shell/cmd/get_nodes.h"

namespace {

// Inputs a, b; x = ab feeds y = x' and the output f; y drives g.
struct small_net {
    network_t *net = network_alloc();
    small_net() {
        node_t *a = tn::input(net, "a");
        node_t *b = tn::input(net, "b");
        node_t *x = tn::node(net, "x", {a, b}, {"11"});
        node_t *y = tn::node(net, "y", {x}, {"0"});
        tn::output(net, x, "f");
        tn::output(net, y, "g");
    }
    ~small_net() { network_free(net); }
    // com_get_nodes takes word 0 for the command name, so one is put in front of this function's
    // own copy of the words. array_free releases only the list; the nodes still belong to net.
    std::string names(std::vector<const char *> words) {
        words.insert(words.begin(), "cmd");
        array_t *nodes = com_get_nodes(net, (int)words.size(), (char **)words.data());
        std::string text;
        for (int i = 0; i < array_n(nodes); i++)
            text += std::string(i > 0 ? " " : "") + array_fetch(node_t *, nodes, i)->name;
        array_free(nodes);
        return text;
    }
};

TEST(GetNodes, WordForms) {
    small_net n;
    const char *all = "a b x y f g";
    // An output's name stands for the node that drives it: f gives x, and i(g) gives the fanin of
    // y, again x. In the same way o() lists the drivers x and y. Duplicates are kept, and an
    // unknown name is reported and skipped while the other words are still collected.
    struct {
        std::vector<const char *> words;
        std::string nodes, err;
    } cases[] = {
        {{}, all, ""},
        {{"*"}, all, ""},
        {{"*", "*"}, std::string(all) + " " + all, ""},
        {{"i()"}, "a b", ""},
        {{"o()"}, "x y", ""},
        {{"i(x)"}, "a b", ""},
        {{"o(x)"}, "y f", ""},
        {{"i(g)"}, "x", ""},
        {{"o(a)", "b", "b"}, "x b b", ""},
        {{"f", "g", "a"}, "x y a", ""},
        {{"nosuch", "y", "i(nope)", "o(zip)", "x"},
         "y x",
         "'nosuch' not found\n'nope' not found\n'zip' not found\n"},
        {{"i("}, "a b", ""},
    };
    for (auto &c : cases) {
        tn::capture err(tn::capture::ERR);
        EXPECT_EQ(n.names(c.words), c.nodes) << (c.words.empty() ? "" : c.words[0]);
        EXPECT_EQ(err.take(), c.err);
    }
}

TEST(GetNodes, InnerNameAndShortNames) {
    struct {
        const char *word, *inner;
    } cases[] = {{"i(x)", "x"}, {"o()", ""}, {"i(", ""}, {"i(ab", "a"}, {"x(y(z))", "y(z)"}};
    for (auto &c : cases) {
        // The result is the text after the first parenthesis less its last character, whatever
        // that is, so i(ab gives a. The caller frees it.
        char *inner = com_get_nodes_inner_name(c.word);
        EXPECT_STREQ(inner, c.inner) << c.word;
        FREE(inner);
    }
    EXPECT_DEATH(com_get_nodes_inner_name("plain"), "Failed assertion paren != 0 .* `get_nodes'");

    small_net n;
    node_t *x = network_find_node(n.net, "x");
    EXPECT_EQ(com_find_node(n.net, x->short_name), nullptr);
    // A short name is matched only while this global is 1. It goes back to 0 so that later lookups
    // use the full names.
    node_short_names = 1;
    EXPECT_EQ(com_find_node(n.net, x->short_name), x);
    node_short_names = 0;
    EXPECT_EQ(com_find_node(n.net, "x"), x);
}

} // namespace
