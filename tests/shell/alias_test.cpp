// Aliases: listing, expansion, embedded commands and loops.
#include "session.h"

#include "shell/cmd/alias.h"

namespace {

// Runs whole command lines through a session and compares the status and the captured output and
// error text. A take() empties its capture, so an expectation covers just what was written since
// the previous one. Coverage goes from defining, listing and removing aliases, through a table of
// expansions, to the limit on nested expansion.
TEST(Alias, DefineListAndRemove) {
    session s;
    tn::capture out(tn::capture::OUT), err(tn::capture::ERR);
    // Words are stored joined by single spaces with the quotes gone, and the listing is sorted by
    // name, so aa precedes the earlier zz.
    ASSERT_EQ(s.run("alias zz echo 'a b' c; alias aa help"), 0);
    EXPECT_EQ(s.run("alias"), 0);
    EXPECT_EQ(out.take(), "aa\t help\nzz\t echo a b c\n");
    // An unknown name is skipped silently and does not make the command fail.
    EXPECT_EQ(s.run("alias zz; alias nosuch"), 0);
    EXPECT_EQ(out.take(), "zz\t echo a b c\n");
    EXPECT_STREQ(com_alias_command_name("aa"), "help");
    EXPECT_STREQ(com_alias_command_name("help"), "help");
    EXPECT_EQ(s.run("zz d"), 0);
    EXPECT_EQ(out.take(), "a b c d \n");
    EXPECT_EQ(s.run("unalias"), 1);
    EXPECT_EQ(err.take(), "usage: unalias name1 name2 ...\n");
    EXPECT_EQ(s.run("unalias zz nosuch; alias"), 0);
    EXPECT_EQ(out.take(), "aa\t help\n");
}

TEST(Alias, ExpansionCases) {
    struct {
        const char *setup, *line, *out, *err;
        int status;
    } cases[] = {
        {"alias echo echo -", "echo x", "- x \n", "", 0},
        {"alias e echo; alias ee e e", "ee x", "e x \n", "", 0},
        {"alias a b; alias b a", "a", "", "error -- alias loop\n", 1},
        // Loops through the commands before a ';' nest instead of chaining.
        {"alias a 'a;echo x'", "a", "", "error -- alias loop\n", 1},
        {"alias a 'b;echo x'; alias b 'echo y;a'", "a", "y \ny \ny \ny \ny \ny \ny \ny \ny \n",
         "error -- alias loop\n", 1},
        {"alias self self", "self", "", "unknown command 'self'\n", 1},
        {"alias two 'echo first; echo second'", "two x", "first \nsecond x \n", "", 0},
        {"alias three 'echo 1;echo 2;'", "three x", "1 \n2 x \n", "", 0},
        {"alias bad 'nosuch; echo 2'", "bad", "", "unknown command 'nosuch'\n", 1},
        {"alias w echo %:1", "w dropped", "first \n", "", 0},
        {"alias h echo %%", "h kept", "echo first second \n", "", 0},
        {"alias q quit", "q", "", "", -1},
        {"alias x 'unalias x; echo gone'", "x y", "gone y \n", "", 0},
    };
    // The two-alias loop shows the limit: a and b take turns, so nine printed y's use 18
    // expansions, a is the 19th, and b, the 20th, is refused before it can echo.
    for (auto &c : cases) {
        session s;
        // Rows w and h draw on this line: %:1 gives its first argument, %% all of it.
        s.typed("echo first second");
        tn::capture out(tn::capture::OUT), err(tn::capture::ERR);
        ASSERT_EQ(s.run(c.setup), 0) << c.setup;
        EXPECT_EQ(s.run(c.line), c.status) << c.setup;
        EXPECT_EQ(out.take(), c.out) << c.setup;
        EXPECT_EQ(err.take(), c.err) << c.setup;
    }
}

TEST(Alias, LoopLimitCountsExpansionsOfOneLine) {
    session s;
    tn::capture out(tn::capture::OUT), err(tn::capture::ERR);
    // A chain of 19 aliases ends in echo; 20 expansions are one too many.
    for (int i = 1; i <= 20; i++) {
        std::string next = i == 20 ? "echo" : "c" + std::to_string(i + 1);
        s.run("alias c" + std::to_string(i) + " " + next);
    }
    EXPECT_EQ(s.run("c2 ok"), 0);
    EXPECT_EQ(out.take(), "ok \n");
    EXPECT_EQ(s.run("c1 too deep"), 1);
    EXPECT_EQ(err.take(), "error -- alias loop\n");
}

} // namespace
