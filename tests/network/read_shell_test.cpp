// The readers under a started shell: the prompt while reading typed input,
// files searched along open_path.
#include "blif_support.h"

#include "foundation/array.h"
#include "foundation/util.h"
#include "network/io/io.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct shell {
    network_t *network = nullptr;
    shell() {
        com_history_array = array_alloc(sizeof(char *), 0);
        com_init(0);
    }
    ~shell() {
        com_end();
        network_free(network);
        array_free(com_history_array);
        com_history_array = nullptr;
    }
    int run(const std::string &line) { return com_execute(&network, line.c_str()); }
};

TEST(ReadShell, SecondaryPromptBeforeEachTypedLine) {
    bs::scratch_dir dir;
    std::string typed = dir.file("typed", ".model m\n.inputs a\\\nb\n.end\n");
    EXPECT_EXIT(
        {
            shell sh;
            sh.run("set prompt2 \"more> \"");
            if (std::freopen(typed.c_str(), "r", stdin) == nullptr)
                std::exit(2);
            dup2(2, 1); // the prompts go to standard output
            read_lineno = 0;
            std::string line;
            while (read_line(stdin, &line) == 0)
                std::fprintf(stderr, "[%s]", line.c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        // A line's own newline is read, and the next prompt shown, before
        // the line is handled.
        "^more> more> \\[.model m\\]more> more> \\[.inputs a b\\]more> \\[.end\\]$");
}

TEST(ReadShell, SearchAlongOpenPath) {
    shell sh;
    bs::scratch_dir dir;
    dir.file("sub.blif", ".model s\n.inputs i\n.outputs o\n.names i o\n0 1\n.end\n");
    ASSERT_EQ(sh.run("set open_path " + dir.path()), 0);
    bs::read_result r = bs::read_blif(".model t\n.inputs a\n.outputs f\n.search sub.blif\n"
                                      ".subckt s i=a o=f\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(bs::evaluate_network(r.network),
              bs::evaluate_flat(".model t\n.inputs a\n.outputs f\n.names a f\n0 1\n.end\n"));
}

} // namespace
