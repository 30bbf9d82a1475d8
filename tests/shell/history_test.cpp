// History substitution and the prompt's event numbers.
#include "session.h"

#include "shell/cmd/alias.h"

namespace {

struct expand_case {
    const char *line;
    const char *result;  // NULL: the reference fails
    const char *message; // on standard error
};

std::string expand(const char *line, int *changed, std::string *error) {
    tn::fd_capture err(2);
    const char *r = com_history_expand(line, changed);
    *error = err.take();
    return r != nullptr ? r : "(null)";
}

void check(const std::vector<expand_case> &cases) {
    for (const expand_case &c : cases) {
        int changed;
        std::string error;
        std::string r = expand(c.line, &changed, &error);
        EXPECT_EQ(r, c.result != nullptr ? c.result : "(null)") << c.line;
        EXPECT_EQ(error, c.message) << c.line;
    }
}

TEST(History, SelectorsOverTwoEvents) {
    session s;
    s.typed("echo one two three");
    s.typed("ls");
    // Events count from 1, and the line being expanded counts as event 3: %-1 is 3 - 1 = 2, %-3
    // comes to 0 and fails, and %- or %-0 asks for 3 itself. A number too large for an int is held
    // at 2147483647. On the one-word line ls, %$ is word 0, while %* has no argument to take.
    check({
        {"%%", "ls", ""},
        {"x %% y", "x ls y", ""},
        {"%-2", "echo one two three", ""},
        {"%-1", "ls", ""},
        {"%1", "echo one two three", ""},
        {"%2;%1", "ls;echo one two three", ""},
        {"%e", "echo one two three", ""},
        {"%l x", "ls x", ""},
        {"% x", "ls x", ""},
        {"%:0", "ls", ""},
        {"%:2", nullptr, "Bad % arg selector\n"},
        {"%*", nullptr, "Bad % arg selector\n"},
        {"%$", "ls", ""},
        {"%3", nullptr, "Event 3 not found\n"},
        {"%0", nullptr, "Event 0 not found\n"},
        {"%-3", nullptr, "Event 0 not found\n"},
        {"%-0", nullptr, "Event 3 not found\n"},
        {"%-", nullptr, "Event 3 not found\n"},
        {"%q;x", nullptr, "Event not found: q\n"},
        {"%99999999999999999999", nullptr, "Event 2147483647 not found\n"},
    });
    s.typed("echo one two three");
    // Words count from 0, so the last one here is %:3. A missing number reads as 0, and text after
    // the digits stays joined to the word.
    check({
        {"%$", "three", ""},
        {"%*", "one two three", ""},
        {"%:2", "two", ""},
        {"%:", "echo", ""},
        {"%:3x", "threex", ""},
        {"%:4", nullptr, "Bad % arg selector\n"},
    });
}

TEST(History, QuickSubstitutionEscapesAndTheCharacter) {
    session s;
    check({{"%%", nullptr, "Event 0 not found\n"}, {"echo %e", nullptr, "Event 0 not found\n"}});
    s.typed("echo aa bb aa");
    // Only the first aa is replaced, and an empty replacement leaves the blanks on both sides. In
    // \%% the first % is literal and the second, at the end of the line, stands for the last
    // event.
    check({
        {"^aa^cc", "echo cc bb aa", ""},
        {"^aa^", "echo  bb aa", ""},
        {"^zz^cc", nullptr, "Modifier failed\n"},
        {"^aa", nullptr, "Modifier failed\n"},
        {"echo \\%x", "echo %x", ""},
        {"echo \\%%", "echo %echo aa bb aa", ""},
        {"\\%", "%", ""},
        {"  echo plain", "echo plain", ""},
        {"", "", ""},
    });
    // 7 is neither answer, so the 0 below proves that the flag is written even when nothing is
    // substituted.
    int changed = 7;
    std::string error;
    EXPECT_EQ(expand("  echo plain", &changed, &error), "echo plain");
    EXPECT_EQ(changed, 0);
    expand("echo \\%", &changed, &error);
    EXPECT_EQ(changed, 0) << "an escaped character is no substitution";
    expand("%%", &changed, &error);
    EXPECT_EQ(changed, 1);

    s.run("set history_char !");
    // run adds no event to the history, so !! still finds the typed line.
    check({{"!!", "echo aa bb aa", ""}, {"50%", "50%", ""}});
    s.run("unset history_char");
    // Unsetting the variable does not bring % back: ! stays in force.
    check({{"!-1", "echo aa bb aa", ""}});
    EXPECT_EQ(com_history_char(), '!');
}

TEST(History, ResultsLongerThanTheOldBufferAndTheWordCap) {
    session s;
    std::string word(300, 'w');
    s.typed(("echo " + word).c_str());
    int changed;
    std::string error;
    std::string line = "%% %% %% %%";
    std::string one = "echo " + word;
    EXPECT_EQ(expand(line.c_str(), &changed, &error), one + " " + one + " " + one + " " + one);
    // Whole events come through at full length, above 4 x 305 + 3 = 1223 characters, but a single
    // selected word is cut at 127.
    EXPECT_EQ(expand("%:1", &changed, &error), std::string(127, 'w'));
}

TEST(Prompt, EventNumberInPlaceOfTheHistoryCharacter) {
    session s;
    tn::fd_capture out(1);
    com_print_prompt("zeb %> ");
    EXPECT_EQ(out.take(), "zeb 1> ");
    s.typed("a");
    s.typed("b");
    // Written through stdio without a newline, to check that earlier output comes out ahead of the
    // prompt. With two events typed, each % then becomes 3.
    std::printf("pending ");
    com_print_prompt("[%%] ");
    EXPECT_EQ(out.take(), "pending [33] ");
    com_print_prompt(nullptr);
    EXPECT_EQ(out.take(), "");
}

} // namespace
