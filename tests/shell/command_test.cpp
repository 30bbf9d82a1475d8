// Command lines, the command table and dispatch.
#include "session.h"

#include "shell/cmd/alias.h"

#include <csignal>
#include <vector>

namespace {

// Follows a command line from its splitting into words and segments to the running of the commands
// it names. Small commands registered by the tests change the network, count their runs, fail or
// raise SIGINT, so that undo, the autoexec hook and interrupt recovery can be seen from outside.
// They report through file-level variables that outlive a session, so a test resets the run
// counter before relying on it.
struct split_case {
    const char *line;
    std::vector<std::string> words;
    const char *rest; // what follows the first segment
    // True when a quote is left open; the text after it still becomes part of a word.
    bool warns;
};

// Both quote characters flip one shared state, so '"' followed by x opens, closes and opens again:
// the blank is quoted, the word is " x" and the warning appears. A # outside quotes ends the line
// even inside a word, hiding a later ';'.
TEST(SplitArgs, WordsQuotesSegmentsAndComments) {
    const split_case cases[] = {
        {"echo a  b", {"echo", "a", "b"}, "", false},
        {"  \t ", {}, "", false},
        {"echo a;echo b", {"echo", "a"}, "echo b", false},
        {"echo a ; echo b", {"echo", "a"}, " echo b", false},
        {";echo b", {}, "echo b", false},
        {"echo a#b; echo c", {"echo", "a"}, "", false},
        {"# only a comment", {}, "", false},
        {"echo 'a b'c", {"echo", "a bc"}, "", false},
        {"echo \"x;y#z\" w", {"echo", "x;y#z", "w"}, "", false},
        {"echo 'tab\there'", {"echo", "tab here"}, "", false},
        {"echo '\"' x", {"echo", " x"}, "", true},
        {"echo 'a b", {"echo", "a b"}, "", true},
        {"echo \"a;b", {"echo", "a;b"}, "", true},
        {"echo '' x", {"echo", "", "x"}, "", false},
    };
    for (const split_case &c : cases) {
        tn::capture err(tn::capture::ERR);
        // Left unset on purpose of the check: com_split_args has to fill both, even for a blank
        // line, which gives zero words.
        int argc;
        char **argv;
        const char *rest = com_split_args(c.line, &argc, &argv);
        // The words are copied out before com_free_args releases them; rest is read after that
        // call, so it must not depend on the argument vector.
        std::vector<std::string> words(argv, argv + argc);
        com_free_args(argc, argv);
        EXPECT_EQ(words, c.words) << c.line;
        EXPECT_STREQ(rest, c.rest) << c.line;
        EXPECT_EQ(err.take(), c.warns ? "ignoring unbalanced quote ...\n" : "") << c.line;
    }
}

TEST(Version, StoredDateAndDateFormat) {
    EXPECT_STREQ(com_version(), "Logic Synthesis Suite zeb release 1.2 (compiled May 21 1995)");
    struct {
        const char *date, *formatted;
    } cases[] = {
        {"Sun May 21 10:22:33 PDT 1995", "21-May-95 at 10:22 AM"},
        {"Mon Jan  2 00:05:00 GMT 2001", "2-Jan-01 at 12:05 AM"},
        {"Mon Jan  2 12:00:00 GMT 2001", "2-Jan-01 at 12:00 PM"},
        {"Mon Jan  2 23:59:00 GMT 2001", "2-Jan-01 at 11:59 PM"},
        {"May 21 1995", "May 21 1995"},
        {"Sun May 21 10:22:33 1995", "Sun May 21 10:22:33 1995"},
    };
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 23 becomes 11 PM. Dates lacking any of the six
    // fields, such as one without a zone, come back unchanged.
    for (auto &c : cases)
        EXPECT_STREQ(com_format_compile_date(c.date), c.formatted) << c.date;
    // All six fields are present here, but the 500-letter month must still come back whole and
    // unformatted.
    std::string huge = "Sun " + std::string(500, 'M') + " 21 10:22:33 PDT 1995";
    EXPECT_EQ(com_format_compile_date(huge.c_str()), huge);
}

// Test commands: one that changes the network and may fail, one that
// counts its runs.
int runs = 0;
// One-shot: grow clears it as it fails, so the next call succeeds again.
int fail_next = 0;

// Adds the input before looking at fail_next, so a failing call still leaves a changed network
// behind for undo to reverse. It reads argv[1] unchecked and therefore needs an argument.
int grow(network_t **network, int, char **argv) {
    if (*network == nullptr)
        *network = network_alloc();
    tn::input(*network, argv[1]);
    if (fail_next) {
        fail_next = 0;
        return 1;
    }
    return 0;
}

int count(network_t **, int, char **) {
    runs++;
    return 0;
}

// Adds 100 where count adds 1, so the total tells which of the two functions ran.
int other(network_t **, int, char **) {
    runs += 100;
    return 0;
}

// Gives a missing network a text of its own, so states can be compared as strings before and after
// a command.
std::string dumped(network_t *network) {
    return network != nullptr ? tn::dump(network) : "(none)";
}

TEST(Dispatch, UndoCopyBeforeEveryNetworkChangingCommandFailedOrNot) {
    session s;
    com_add_command("grow", grow, 1);
    com_add_command("count", count, 0);
    tn::capture err(tn::capture::ERR);
    ASSERT_EQ(s.run("grow a"), 0);
    std::string after_a = dumped(s.network);
    ASSERT_EQ(s.run("count"), 0) << "a command that changes nothing takes no copy";
    fail_next = 1;
    EXPECT_EQ(s.run("grow b; count"), 1) << "a failure stops the line";
    std::string after_b = dumped(s.network);
    EXPECT_NE(after_a, after_b) << "the failing command changed the network";
    // Undo exchanges the network with the saved copy, which is why repeating it brings the failed
    // command's result back.
    ASSERT_EQ(s.run("undo"), 0);
    EXPECT_EQ(dumped(s.network), after_a) << "undo restores the network from before the failure";
    ASSERT_EQ(s.run("undo"), 0);
    EXPECT_EQ(dumped(s.network), after_b) << "a second undo swaps back";
    EXPECT_EQ(err.take(), "");
}

TEST(Dispatch, UnknownCommandsRedefinitionAndStatuses) {
    session s;
    runs = 0;
    com_add_command("count", count, 0);
    tn::capture err(tn::capture::ERR);
    EXPECT_EQ(s.run("nosuch; count"), 1);
    EXPECT_EQ(err.take(), "unknown command 'nosuch'\n");
    EXPECT_EQ(runs, 0);
    com_add_command("count", other, 0);
    EXPECT_EQ(err.take(), "warning: redefining 'count'\n");
    EXPECT_EQ(s.run("count;count"), 0);
    EXPECT_EQ(runs, 200);
    // The first count brings runs from 200 to 300; quit's negative status ends the line, so the
    // second never runs.
    EXPECT_EQ(s.run("count; quit; count"), -1);
    EXPECT_EQ(s.run("quit -s"), -2);
    // Only the exact -s gave -2 above; this other option falls back to the plain quit status.
    EXPECT_EQ(s.run("quit -sx y"), -1);
    EXPECT_EQ(runs, 300);
    EXPECT_EQ(s.run("   "), 0);
    EXPECT_EQ(s.run("# count"), 0);
    EXPECT_EQ(runs, 300);
}

TEST(Dispatch, AutoexecAfterSuccessOnlyAndNotReentered) {
    session s;
    com_add_command("count", count, 0);
    tn::capture out(tn::capture::OUT), err(tn::capture::ERR);
    runs = 0;
    ASSERT_EQ(s.run("set autoexec 'echo auto; count'"), 0);
    EXPECT_EQ(out.take(), "auto \n") << "the set itself succeeded";
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(s.run("echo hi"), 0);
    EXPECT_EQ(out.take(), "hi \nauto \n");
    EXPECT_EQ(runs, 2) << "the hook's own commands do not run it again";
    EXPECT_EQ(s.run("nosuch"), 1);
    EXPECT_EQ(s.run("unalias"), 1);
    EXPECT_EQ(out.take(), "") << "no hook after a failure";
    EXPECT_EQ(s.run("set autoexec nosuch"), 1) << "the hook's status replaces the command's";
    // The variable is already gone when the hook would be looked up, so the failing nosuch does
    // not spoil this status.
    EXPECT_EQ(s.run("unset autoexec"), 0);
    EXPECT_EQ(s.run("echo quiet"), 0);
    EXPECT_EQ(out.take(), "quiet \n");
    (void)err.take();
}

TEST(Escape, RunsTheRestOfTheLineAndPassesItsStatus) {
    session s;
    scratch_dir d;
    tn::capture out(tn::capture::OUT);
    EXPECT_EQ(s.run("  !exit 3"), 3);
    std::string f = d.path + "/made";
    // The first segment runs in the session; the escape character then hands everything after it
    // to the system shell, so the second echo appends to the file.
    EXPECT_EQ(s.run("echo before; !echo one > " + f + "; echo two >> " + f), 0);
    EXPECT_EQ(d.read("made"), "one\ntwo\n") << "the whole rest, ';' included";
    EXPECT_EQ(out.take(), "before \n");
    EXPECT_EQ(s.run("!kill -9 $$"), 128 + 9) << "a death by signal is a failure";
    // The new character takes effect within the same line, as soon as set has run.
    EXPECT_EQ(s.run("set shell_char @; @exit 4"), 4);
    EXPECT_EQ(s.run("unset shell_char; @exit 5"), 5) << "the character outlives the variable";
    tn::capture err(tn::capture::ERR);
    // With @ still in force, ! is an ordinary letter and the word is looked up as a command.
    EXPECT_EQ(s.run("!exit 6"), 1);
    EXPECT_EQ(err.take(), "unknown command '!exit'\n");
    EXPECT_EQ(s.run("set shell_char ''; @exit 7"), 7) << "an empty value changes nothing";
}

// Changes the network first and raises the signal second, so there is something to roll back.
int interrupted_grow(network_t **network, int argc, char **argv) {
    grow(network, argc, argv);
    std::raise(SIGINT);
    return 0;
}

int interrupted_count(network_t **network, int argc, char **argv) {
    count(network, argc, argv);
    std::raise(SIGINT);
    return 0;
}

TEST(Dispatch, InterruptRestoresTheCopyOfANetworkChangingCommand) {
    struct sigaction outside;
    // A null new action only reads the current disposition, kept for the comparison at the end.
    sigaction(SIGINT, nullptr, &outside);
    session s;
    com_add_command("grow", grow, 1);
    com_add_command("igrow", interrupted_grow, 1);
    com_add_command("icount", interrupted_count, 0);
    ASSERT_EQ(s.run("grow a"), 0);
    std::string before = dumped(s.network);
    // The interrupt counts as a failure despite the command's return 0, and grow c is not reached.
    EXPECT_EQ(s.run("igrow b; grow c"), 1);
    EXPECT_EQ(dumped(s.network), before);
    tn::capture err(tn::capture::ERR);
    EXPECT_EQ(s.run("undo"), 1) << "the copy went back: the slot is empty";
    EXPECT_EQ(err.take(), "undo: no network currently saved\n");
    runs = 0;
    // No copy is taken for this command, so the interrupt must leave the network as it stands.
    EXPECT_EQ(s.run("icount"), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dumped(s.network), before);
    // Outside a command the guard is not armed: the disposition is back.
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, outside.sa_handler);
}

} // namespace
