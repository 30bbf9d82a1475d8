// Base commands whose effects reach beyond the shell's streams: save and
// the system shims.
#include "session.h"

#include <sys/stat.h>

namespace {

// Checks commands by what they leave on disk and on the process's own descriptors. A save that
// fails, with or without a program name set, must leave an existing file intact and create no new
// one, while the system shims must echo the command and report its exit status.
TEST(Save, NeverTouchesTheFileWhenTheImageCannotBeWritten) {
    scratch_dir d;
    std::string keep = d.file("keep.txt", "precious\n");
    std::string fresh = d.path + "/fresh.txt";
    session s;
    tn::fd_capture err(2);
    tn::capture shell_err(tn::capture::ERR);
    EXPECT_EQ(s.run("save " + keep), 1);
    EXPECT_EQ(shell_err.take(), "cannot locate current executable\n");
    com_set_program_name("sh");
    EXPECT_EQ(s.run("save " + keep), 1);
    EXPECT_EQ(s.run("save " + fresh), 1);
    EXPECT_EQ(err.take(), "util_save_image: not implemented on your operating system\n"
                          "error occured during save ...\n"
                          "util_save_image: not implemented on your operating system\n"
                          "error occured during save ...\n");
    EXPECT_EQ(s.run("save"), 1);
    EXPECT_EQ(err.take(), "usage: save filename\n");
    // The program name is held outside the session, so it is cleared here to restore the state the
    // first save relied on.
    com_set_program_name(nullptr);
    EXPECT_EQ(d.read(keep), "precious\n");
    struct stat st;
    EXPECT_NE(stat(fresh.c_str(), &st), 0) << "no file is created";
}

TEST(SystemShims, TraceStatusAndTheAlarmNotice) {
    tn::fd_capture out(1);
    EXPECT_EQ(util_system("test -d / && exit 5"), 5) << "slashes stay path separators";
    // $$ is the child shell's own pid, so it dies by SIGTERM and the status is 143.
    EXPECT_EQ(util_system("kill -TERM $$"), 128 + 15);
    util_alarm(10);
    EXPECT_EQ(out.take(), "system(test -d / && exit 5)\nsystem(kill -TERM $$)\n"
                          "Alarm cannot be supported under DOS - sorry\n");
}

} // namespace
