// The set and unset commands and their side effects on the streams and the
// history file.
#include "session.h"

#include <unistd.h>

namespace {

// Byte order puts B (0x42) before a (0x61). Setting b twice leaves one entry with the later value,
// and a name without a value is listed with an empty one.
TEST(Set, ListsInByteOrderAndReplaces) {
    session s;
    tn::capture out(tn::capture::OUT), err(tn::capture::ERR);
    ASSERT_EQ(s.run("set b 2; set a; set B x; set b 3; set open_path ."), 0);
    EXPECT_EQ(s.run("set"), 0);
    EXPECT_EQ(out.take(), "B\tx\na\t\nb\t3\nopen_path\t.\n");
    EXPECT_EQ(s.run("set a b c"), 1);
    EXPECT_EQ(err.take(), "usage: set [name] [value]\n");
    EXPECT_EQ(s.run("unset"), 1);
    EXPECT_EQ(err.take(), "usage: unset val1 val2 ...\n");
    // An unknown name among the arguments is no error, and the names after it are still removed.
    EXPECT_EQ(s.run("unset a nosuch B"), 0);
    EXPECT_EQ(s.run("set"), 0);
    EXPECT_EQ(out.take(), "b\t3\nopen_path\t.\n");
}

TEST(Set, OutputStreamToAFileAndBack) {
    scratch_dir d;
    std::string f = d.path + "/out.txt";
    session s;
    tn::fd_capture stdout_fd(1);
    // Both names steer the same stream. The second turn reuses the file, so finding the text there
    // once shows that opening it discarded what the first turn wrote.
    for (const char *name : {"zebout", "vekout"}) {
        ASSERT_EQ(s.run(std::string("set ") + name + " " + f), 0);
        EXPECT_NE(zebout, stdout);
        s.run("echo into the file");
        // Moving the stream away comes before the file is read, so that the text is no longer
        // waiting in a buffer. The expected blank before the newline is written by echo.
        ASSERT_EQ(s.run(std::string("set ") + name + " -"), 0);
        EXPECT_EQ(zebout, stdout);
        s.run("echo on standard output");
        EXPECT_EQ(d.read(f), "into the file \n") << name << ": truncated when opened";
        EXPECT_EQ(stdout_fd.take(), "on standard output \n");
    }
    ASSERT_EQ(s.run("set zebout " + f + "; set zebout"), 0);
    EXPECT_EQ(zebout, stdout) << "an empty value is standard output";
    tn::fd_capture stderr_fd(2);
    // A file that cannot be opened does not fail the command: the stream falls back to standard
    // output and the reason goes to the process's standard error, which is why descriptor 2 is
    // captured.
    ASSERT_EQ(s.run("set zebout " + d.path + "/no/such/dir"), 0);
    EXPECT_EQ(zebout, stdout);
    EXPECT_EQ(stderr_fd.take(), d.path + "/no/such/dir: No such file or directory\n");
}

TEST(Set, ErrorStreamAndItsDefaults) {
    scratch_dir d;
    std::string f = d.path + "/err.txt";
    session s;
    tn::fd_capture stderr_fd(2);
    ASSERT_EQ(s.run("set zeberr " + f), 0);
    s.run("nosuch");
    ASSERT_EQ(s.run("set zeberr"), 0);
    EXPECT_EQ(zeberr, stderr) << "an empty value is standard error";
    EXPECT_EQ(d.read(f), "unknown command 'nosuch'\n");
    // Opening through vekerr and returning through zeberr shows that the two names share one
    // stream.
    ASSERT_EQ(s.run("set vekerr " + f + "; set zeberr -"), 0);
    EXPECT_EQ(zeberr, stderr);
    s.run("unset zeberr; nosuch2");
    // Nothing was taken from this capture before, so the exact match also shows that the first
    // message went to the file and not to standard error.
    EXPECT_EQ(stderr_fd.take(), "unknown command 'nosuch2'\n");
    ASSERT_EQ(s.run("set zeberr " + d.path + "/no/such/dir"), 0);
    EXPECT_EQ(zeberr, stderr);
    EXPECT_EQ(stderr_fd.take(), d.path + "/no/such/dir: No such file or directory\n");
}

TEST(Set, UnsetLeavesTheStreamRedirected) {
    scratch_dir d;
    std::string f = d.path + "/out.txt";
    session s;
    // unset removes the variable but not the redirection, so the echo after it still lands in the
    // file.
    ASSERT_EQ(s.run("set zebout " + f + "; unset zebout; echo still here"), 0);
    EXPECT_NE(zebout, stdout);
    ASSERT_EQ(s.run("set zebout -"), 0);
    EXPECT_EQ(d.read(f), "still here \n");
}

TEST(Set, HistoryFileReceivesInteractiveLines) {
    scratch_dir d;
    std::string hist = d.path + "/hist.txt";
    // The second line closes the history file but is recorded before it runs, so the file ends
    // with it and "echo two" is missing.
    std::string input = d.file("typed", "echo one\nset history\necho two\n");
    session s;
    tn::capture out(tn::capture::OUT), err(tn::capture::ERR);
    ASSERT_EQ(s.run("set history " + hist), 0);
    ASSERT_NE(com_history_file, nullptr);
    ASSERT_EQ(s.run("source -i " + input), -1) << "the sixth end of input quits";
    EXPECT_EQ(com_history_file, nullptr);
    EXPECT_EQ(d.read(hist), "echo one\nset history\n");
    ASSERT_EQ(s.run("source " + input), 0) << "without -i nothing is recorded";
    // The three lines typed under -i are all in the array, including the one after the file was
    // closed; had the plain source been recorded too, there would be six.
    EXPECT_EQ(array_n(com_history_array), 3);
    ASSERT_EQ(s.run("set history -"), 0);
    EXPECT_EQ(com_history_file, stdout);
    tn::fd_capture stderr_fd(2);
    ASSERT_EQ(s.run("set history " + d.path + "/no/such/dir"), 0);
    // Unlike the output streams, a history file that cannot be opened leaves no stream at all.
    EXPECT_EQ(com_history_file, nullptr);
    EXPECT_EQ(stderr_fd.take(), d.path + "/no/such/dir: No such file or directory\n");
    (void)out.take();
}

// A full disk loses the text: the command that wrote it fails with a
// message, the next command starts afresh; a history file that cannot take
// a typed line fails that line, which still runs.
TEST(Set, WritesThatFailAreFailures) {
    scratch_dir d;
    session s;
    tn::capture err(tn::capture::ERR);
    // Opening /dev/full succeeds, so set returns 0 and the failure appears when a later command's
    // text is written out.
    ASSERT_EQ(s.run("set zebout /dev/full"), 0);
    EXPECT_EQ(s.run("echo hello"), 1);
    EXPECT_EQ(err.take(), "Write error on zebout: No space left on device\n");
    EXPECT_EQ(s.run("help"), 1) << "every command that writes";
    EXPECT_EQ(err.take(), "Write error on zebout: No space left on device\n");
    std::string f = d.path + "/out.txt";
    // The result 0 and the empty error text show that the earlier failure is not carried into the
    // new file.
    EXPECT_EQ(s.run("set zebout " + f + "; echo after; set zebout -"), 0);
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(d.read(f), "after \n");

    std::string input = d.file("typed", "echo one\n");
    // Created after the redirections of zebout above, since set closes the stream it replaces and
    // would have closed this capture's file.
    tn::capture out(tn::capture::OUT);
    ASSERT_EQ(s.run("set history /dev/full"), 0);
    // The echo has run, as its output shows, yet the failed history write makes source stop with
    // 1.
    EXPECT_EQ(s.run("source -i " + input), 1);
    EXPECT_EQ(out.take(), "one \n");
    EXPECT_EQ(err.take(), "Write error on history file /dev/full: No space left on device\n"
                          "aborting 'source " +
                              input + "'\n");
    ASSERT_EQ(s.run("set history"), 0);
}

} // namespace
