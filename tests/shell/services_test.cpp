// The services the lower libraries call: the error buffer, variables as
// com_get_flag sees them, the library directory and file opening.
#include "session.h"

#include "shell/shell.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

struct env_setting {
    std::string name;
    // A copy, since the pointer from getenv may not survive the setenv that follows.
    std::string old;
    // Tells a variable that was unset from one that was empty, so the destructor can bring back
    // either state.
    bool had;
    env_setting(const char *n, const char *value) : name(n) {
        const char *v = std::getenv(n);
        had = v != nullptr;
        if (had)
            old = v;
        if (value != nullptr)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~env_setting() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// The current directory belongs to the whole process. Declare this after the scratch directory it
// enters, so that it leaves before that directory is removed.
struct in_dir {
    std::string old;
    explicit in_dir(const std::string &dir) {
        char buf[4096];
        old = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~in_dir() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

// Returns the name com_open_file reports, with (failed) added when it gave no stream. A caller
// that passes stream takes over the open file; otherwise it is closed here, except stdin and
// stdout, which the process still needs.
std::string opened(const char *name, const char *mode, int silent, FILE **stream = nullptr) {
    char *used = nullptr;
    FILE *f = com_open_file(name, mode, &used, silent);
    std::string result = used != nullptr ? used : "(none)";
    FREE(used);
    if (stream != nullptr)
        *stream = f;
    else if (f != nullptr && f != stdin && f != stdout)
        std::fclose(f);
    if (f == nullptr)
        result += " (failed)";
    return result;
}

TEST(ErrorBuffer, EmptyAfterInitThenConcatenation) {
    error_init();
    EXPECT_STREQ(error_string(), "");
    error_append("first, ");
    error_append("second\n");
    EXPECT_STREQ(error_string(), "first, second\n");
    error_init();
    EXPECT_STREQ(error_string(), "");
    error_cleanup();
    EXPECT_STREQ(error_string(), "") << "a released buffer reads as empty";
    // Releasing twice in a row must do no harm.
    error_cleanup();
}

TEST(ErrorBuffer, LongAppendsKeepTheWholeText) {
    error_init();
    std::string expected;
    std::string piece(250, 'x');
    for (int i = 0; i < 4; i++) {
        // Each piece of 250 characters starts with its own letter, so a lost or misplaced one
        // among the 1,000 breaks the comparison.
        piece[0] = (char)('a' + i);
        error_append(piece.c_str());
        expected += piece;
        ASSERT_EQ(error_string(), expected);
    }
    error_cleanup();
    // Appending after a release has to start a new buffer without error_init.
    error_append("without init");
    EXPECT_STREQ(error_string(), "without init");
    error_cleanup();
}

TEST(Variables, UnsetWithoutAShellAndReadFromTheTable) {
    EXPECT_EQ(com_get_flag("open_path"), nullptr);
    EXPECT_EQ(com_execute(nullptr, "echo x"), 1) << "no command exists before the shell starts";
    {
        session s;
        EXPECT_NE(com_get_flag("open_path"), nullptr);
        EXPECT_EQ(com_get_flag("prompt2"), nullptr);
        s.run("set prompt2 more:");
        EXPECT_STREQ(com_get_flag("prompt2"), "more:");
        s.run("unset prompt2");
        EXPECT_EQ(com_get_flag("prompt2"), nullptr);
    }
    // The session ended with the block above, and its variables went with it.
    EXPECT_EQ(com_get_flag("open_path"), nullptr);
}

TEST(LibDirectory, EnvironmentElseDefaultTildeExpanded) {
    // The expected home directory comes from the password database entry of the real user, not
    // from HOME.
    struct passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    {
        env_setting lib("ZEB_LIB", nullptr);
        char *dir = com_lib_directory();
        EXPECT_STREQ(dir, "d:/zeb-1.2/zeb/zeb_lib");
        FREE(dir);
    }
    {
        env_setting lib("ZEB_LIB", "~/zlib");
        char *dir = com_lib_directory();
        EXPECT_EQ(std::string(dir), std::string(pw->pw_dir) + "/zlib");
        FREE(dir);
    }
}

TEST(OpenFile, DashIsAStandardStream) {
    struct {
        const char *mode;
        FILE *stream;
        const char *used;
    } cases[] = {{"w", stdout, "stdout"},
                 {"r", stdin, "stdin"},
                 {"a", stdin, "stdin"},
                 {"w+", stdin, "stdin"}};
    // Only the mode w yields stdout here; a and w+ get stdin just as r does.
    for (auto &c : cases) {
        FILE *f;
        EXPECT_EQ(opened("-", c.mode, 0, &f), c.used) << c.mode;
        EXPECT_EQ(f, c.stream) << c.mode;
    }
}

TEST(OpenFile, SearchesOpenPathThenTheLibraryDirectory) {
    scratch_dir d;
    std::string second = d.path + "/second", lib = d.path + "/lib";
    d.file("here.txt", "1");
    d.file("second/only_second.txt", "2");
    // The same name exists in two places. The current directory comes first in open_path, so the
    // other here.txt must win, and its name is returned without a directory.
    d.file("second/here.txt", "shadowed");
    d.file("lib/only_lib.txt", "3");
    env_setting env("ZEB_LIB", lib.c_str());
    in_dir cwd(d.path);
    session s;
    // A + separates the directories. The library is left out of this path and only_lib.txt is
    // still found, so the library is searched in its own right.
    ASSERT_EQ(s.run("set open_path .+" + second), 0);
    EXPECT_EQ(opened("here.txt", "r", 0), "here.txt");
    EXPECT_EQ(opened("only_second.txt", "r", 0), second + "/only_second.txt");
    EXPECT_EQ(opened("only_lib.txt", "r", 0), lib + "/only_lib.txt");
    // Only reading searches.
    {
        tn::fd_capture err(2);
        EXPECT_EQ(opened("only_lib.txt", "r+", 0), "only_lib.txt (failed)");
        EXPECT_EQ(err.take(), "only_lib.txt: No such file or directory\n");
    }
    // com_init's own path: the current directory, then the library.
    s.run("unset open_path");
    EXPECT_EQ(opened("only_lib.txt", "r", 1), "only_lib.txt (failed)") << "no search without it";
}

TEST(OpenFile, TildeAndSilence) {
    struct passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    std::string home = pw->pw_dir;
    const char *missing = "~/no-such-file-for-the-shell-tests.txt";
    std::string expanded = home + "/no-such-file-for-the-shell-tests.txt";
    tn::fd_capture err(2);
    // The tilde is expanded even before a shell exists, and the expanded name is handed back
    // although the open fails.
    EXPECT_EQ(opened(missing, "r", 1), expanded + " (failed)") << "no shell: no search";
    EXPECT_EQ(err.take(), "");
    session s;
    EXPECT_EQ(opened(missing, "r", 1), expanded + " (failed)") << "the search finds nothing";
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(opened(missing, "r", 0), expanded + " (failed)");
    EXPECT_EQ(err.take(), expanded + ": No such file or directory\n");
    char *used = nullptr;
    // A caller that has no use for the name may pass null in its place.
    EXPECT_EQ(com_open_file("/no/such/dir/x", "w", nullptr, 1), nullptr);
    EXPECT_EQ(err.take(), "");
    FREE(used);
}

} // namespace
