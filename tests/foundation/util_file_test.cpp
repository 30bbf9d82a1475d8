/*
 * Checks path lookup, tilde expansion and temporary files against a real scratch directory. The
 * fixture creates that directory before a test and removes it afterwards, while EnvScope puts
 * environment variables back, so changes to process-wide state do not leak into later tests.
 * Strings the library hands over go through take, which turns them into std::string values that
 * can be compared directly, null included. Temporary names draw on one counter per process, so the
 * tests either compare a name with the one before it or start a fresh process to know the exact
 * letters.
 */
#include "foundation/util_file.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope, restoring the old value after.
class EnvScope {
  public:
    EnvScope(const char *name, const char *value) : name_(name) {
        // The old value is copied before the change, because setenv or unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char *old = std::getenv(name))
            old_ = old;
        // A null value means the variable is absent during the scope, which differs from being set
        // to an empty string.
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Scopes on the same variable may nest: they are destroyed in reverse order, so the inner one
    // brings back the outer one's value first.
    ~EnvScope() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the scope; callers pass string literals.
    const char *name_;
    // Stays empty if the variable was not set, which tells the destructor to unset it.
    std::optional<std::string> old_;
};

// Takes ownership of s: the text is copied first and the block then released, so the caller must
// not use s again.
std::string take(char *s) {
    if (s == nullptr)
        return "<null>";
    std::string r = s;
    FREE(s);
    return r;
}

class UtilFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer, and tmpl
        // holds the real name afterwards.
        std::string tmpl = (fs::path(testing::TempDir()) / "util_file_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        old_cwd = fs::current_path();
    }
    void TearDown() override {
        // Leave the scratch directory before deleting it, as a test may have moved into it.
        fs::current_path(old_cwd);
        // A test may have taken write permission away from the directory, and without it the
        // entries inside could not be removed.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    // Creates rel below the scratch directory, with missing parents, and returns its full path.
    // The content is the single letter x, which a later test reads back to show that a file was
    // left alone.
    std::string make_file(const std::string &rel,
                          fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        fs::path p = fs::path(dir) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        // Permissions come last, after the temporary stream has closed, so even a file with no
        // permissions can be given its content.
        fs::permissions(p, perms);
        return p.string();
    }
    std::string dir;
    fs::path old_cwd;
};

TEST_F(UtilFile, AccessibleTestsRegularFilesByMode) {
    std::string rw = make_file("rw");
    std::string exe = make_file("exe", fs::perms::owner_all);
    struct Case {
        std::string path;
        const char *mode;
        int expect;
    };
    // Directories give 0 in every mode, even though they can be read and searched. An empty mode
    // only needs the file to exist, and the b in "rb" does not matter.
    const Case cases[] = {
        {rw, "r", 1},   {rw, "w", 1},  {rw, "x", 0},  {rw, "", 1},   {exe, "x", 1},
        {exe, "rb", 1}, {dir, "r", 0}, {dir, "x", 0}, {dir, "w", 0}, {dir + "/missing", "r", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(util_file_accessible(c.path.c_str(), c.mode), c.expect)
            << c.path << " " << c.mode;
    if (getuid() != 0) { // the superuser may read and write anything
        std::string none = make_file("none", fs::perms::none);
        EXPECT_EQ(util_file_accessible(none.c_str(), "r"), 0);
        EXPECT_EQ(util_file_accessible(none.c_str(), "w"), 0);
    }
}

// The order of the list decides which copy of both is found. A hit in the current directory comes
// back as the bare name, not as ./both, and an empty or null list searches the current directory
// alone.
TEST_F(UtilFile, FindFileSearchesThePlusSeparatedList) {
    make_file("here/both");
    make_file("lib/both");
    make_file("lib/only");
    std::string lib = dir + "/lib";
    fs::current_path(dir + "/here");
    struct Case {
        const char *name;
        std::string list;
        std::string expect;
    };
    // Makes ~lumkit in a list stand for the lib directory, so the search also covers tilde
    // expansion of list entries.
    EnvScope lumkit("LUMKIT", lib.c_str());
    const Case cases[] = {
        {"both", ".+" + lib, "both"},
        {"only", ".+" + lib, lib + "/only"},
        {"both", lib + "+.", lib + "/both"},
        {"only", "", "<null>"},
        {"both", "", "both"},
        {"only", "/nonexistent+~lumkit", lib + "/only"},
        {"missing", ".+" + lib, "<null>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(util_find_file(c.name, c.list.c_str(), "r")), c.expect)
            << c.name << " in " << c.list;
    EXPECT_EQ(take(util_find_file("both", nullptr, "r")), "both");
    EXPECT_EQ(take(util_find_file("here", "..", "r")), "<null>"); // a directory
}

// The first match by name, a/tool, is passed over because it lacks execute permission, and the
// search goes on to b.
TEST_F(UtilFile, FindExecutableUsesTheColonSeparatedPath) {
    make_file("a/tool"); // not executable
    make_file("b/tool", fs::perms::owner_all);
    std::string path = dir + "/a:" + dir + "/b";
    EnvScope env("PATH", path.c_str());
    EXPECT_EQ(take(util_find_executable("tool")), dir + "/b/tool");
    EXPECT_EQ(take(util_find_executable("absent")), "<null>");
}

TEST_F(UtilFile, TildeExpansion) {
    struct passwd *me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    // Copied at once, since the getpwnam call below may overwrite the record that me points to.
    std::string home = me->pw_dir;
    struct passwd *root = getpwnam("root");
    EnvScope lumkit("LUMKIT", "/opt/lk");
    // No such user exists, so all 303 characters must come back unchanged and uncut.
    const std::string long_user = "~" + std::string(300, 'q') + "/x";
    struct Case {
        std::string in, out;
    };
    std::vector<Case> cases = {
        {"~lumkit/gates.lib", "/opt/lk/gates.lib"},
        {"~lumkit", "/opt/lk"},
        {"~/x", home + "/x"},
        {"~", home},
        {"~no_such_user_here/x", "~no_such_user_here/x"},
        {long_user, long_user},
        {"plain/~name", "plain/~name"},
        {"", ""},
    };
    // The home directory of root is read here, before the loop, because later user lookups may
    // reuse the same static record.
    if (root != nullptr)
        cases.push_back({"~root/etc", std::string(root->pw_dir) + "/etc"});
    for (const Case &c : cases)
        EXPECT_EQ(take(util_expand_tilde(c.in.c_str())), c.out) << c.in;
    // Hides the outer value of LUMKIT, so ~lumkit now counts as an ordinary user name and stays as
    // written if there is no such user.
    EnvScope unset("LUMKIT", nullptr);
    struct passwd *lk = getpwnam("lumkit");
    EXPECT_EQ(take(util_expand_tilde("~lumkit/g")),
              lk != nullptr ? std::string(lk->pw_dir) + "/g" : "~lumkit/g");
}

TEST_F(UtilFile, TmpdirOk) {
    std::string file = make_file("f");
    EXPECT_EQ(util_tmpdir_ok(nullptr), 0);
    EXPECT_EQ(util_tmpdir_ok(dir.c_str()), 1);
    EXPECT_EQ(util_tmpdir_ok(file.c_str()), 0);
    EXPECT_EQ(util_tmpdir_ok((dir + "/missing").c_str()), 0);
}

// The ending of a temporary name: the letter a and the process id, padded to at least five digits.
// Process 42 gives a00042 and process 123456 gives a123456.
std::string pid_suffix() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "a%05d", (int)getpid());
    return buf;
}

// The letters of the next name after a name with the given three-or-more
// letter counter (first letter least significant).
std::string next_counter(std::string c) {
    // Works like adding one with carry: AAA becomes BAA, and ZAA becomes ABA because the Z wraps
    // to A and the next letter advances.
    for (char &ch : c) {
        if (ch < 'Z') {
            ch++;
            return c;
        }
        ch = 'A';
    }
    // Reached only when every letter was Z and has wrapped, so ZZZ becomes AAAB.
    return c + "B";
}

// A usable TMPDIR wins over the directory given, which wins over /tmp. A candidate that is not a
// directory is passed over, and a trailing slash is not doubled.
TEST_F(UtilFile, TempNameDirectoryChoice) {
    std::string file = make_file("plainfile");
    const std::string sub = dir + "/sub";
    fs::create_directories(sub);
    struct Case {
        const char *tmpdir; // nullptr: unset
        std::string given;  // "" for NULL
        std::string expect_dir;
    };
    const Case cases[] = {
        {nullptr, "", "/tmp/"},      {nullptr, sub, sub + "/"},     {nullptr, sub + "/", sub + "/"},
        {nullptr, file, "/tmp/"},    {dir.c_str(), sub, dir + "/"}, {file.c_str(), sub, sub + "/"},
        {file.c_str(), "", "/tmp/"},
    };
    for (const Case &c : cases) {
        EnvScope env("TMPDIR", c.tmpdir);
        std::string name = take(util_temp_name(c.given.empty() ? nullptr : c.given.c_str(), "PRE"));
        // Searching back from position 0 can match only at the start, so this is a prefix test. It
        // must hold before the fixed offsets below make sense.
        ASSERT_EQ(name.rfind(c.expect_dir + "PRE", 0), 0u) << name;
        std::string rest = name.substr(c.expect_dir.size() + 3);
        // Three counter letters are expected, which holds until one process has drawn 17575 names.
        EXPECT_EQ(rest.size(), 3 + pid_suffix().size()) << name;
        EXPECT_EQ(rest.substr(3), pid_suffix());
    }
    EnvScope env("TMPDIR", nullptr);
    std::string a = take(util_temp_name(nullptr, nullptr));
    std::string b = take(util_temp_name(nullptr, nullptr));
    // With no prefix the letters follow directly after the five characters of /tmp/.
    EXPECT_EQ(b.substr(5, 3), next_counter(a.substr(5, 3)));
}

// The counter moves before it is used, so the first name has BAA and ZZZ is the 17575th (26 * 26 *
// 26 - 1). The second child discards 17574 names and then prints those with ZZZ, AAAB and BAAB.
TEST(UtilFileDeathTest, TempNameCounterFromProgramStart) {
    // Run in a fresh process so that the counter starts at AAA.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has a process id of its own, so its digits are matched by pattern and not by
    // value.
    EXPECT_EXIT(
        {
            unsetenv("TMPDIR");
            std::fprintf(stderr, "%s\n", take(util_temp_name(nullptr, "ZEB")).c_str());
            std::fprintf(stderr, "%s\n", take(util_temp_name(nullptr, "ZEB")).c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^/tmp/ZEBBAA" + pid_suffix().substr(0, 1) + "[0-9]{5,}\n/tmp/ZEBCAAa[0-9]{5,}\n$");
    // After ZZZ the counter gains a letter instead of repeating AAA.
    EXPECT_EXIT(
        {
            unsetenv("TMPDIR");
            for (int i = 1; i < 17575; i++)
                util_release(util_temp_name(nullptr, ""));
            std::fprintf(stderr, "%s\n", take(util_temp_name(nullptr, "")).c_str());
            std::fprintf(stderr, "%s\n", take(util_temp_name(nullptr, "")).c_str());
            std::fprintf(stderr, "%s\n", take(util_temp_name(nullptr, "")).c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^/tmp/ZZZa[0-9]{5,}\n/tmp/AAABa[0-9]{5,}\n/tmp/BAABa[0-9]{5,}\n$");
}

TEST_F(UtilFile, TempFileIsPrivateAndNameless) {
    EnvScope env("TMPDIR", dir.c_str());
    // Prepare the name that a predictable temp file would use next: a link to a
    // file that must not be touched.
    std::string victim = make_file("victim");
    std::string last = take(util_temp_name(nullptr, "ZEB"));
    // Skips the directory, the slash and ZEB, four characters after dir.
    std::string letters = last.substr(dir.size() + 4, 3);
    std::string predicted = dir + "/ZEB" + next_counter(letters) + pid_suffix();
    fs::create_symlink(victim, predicted);

    FILE *f = util_temp_file();
    ASSERT_NE(f, nullptr);
    struct stat st;
    ASSERT_EQ(fstat(fileno(f), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A link count of 0 means the file lives only through the open stream and vanishes when that
    // is closed.
    EXPECT_EQ(st.st_nlink, 0u); // the name is gone already
    std::fputs("hello", f);
    // Going from writing to reading on one stream needs a repositioning call in between.
    std::rewind(f);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
    EXPECT_STREQ(buf, "hello");
    std::fclose(f);

    std::ifstream in(victim);
    std::string content;
    in >> content;
    // Had the temporary file been opened through the link, this x would have been overwritten.
    EXPECT_EQ(content, "x");
    EXPECT_TRUE(fs::is_symlink(predicted));
    int entries = 0;
    for (auto &e : fs::directory_iterator(dir))
        entries += e.path().filename().string().rfind("ZEB", 0) == 0;
    EXPECT_EQ(entries, 1); // only the prepared link

    EnvScope gone("TMPDIR", (dir + "/missing").c_str());
    // TearDown gives the write permission back.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    // TMPDIR unusable: the file goes to /tmp instead, and still works.
    FILE *g = util_temp_file();
    ASSERT_NE(g, nullptr);
    std::fclose(g);
}

TEST_F(UtilFile, NamedTempFileStaysUntilRemoved) {
    EnvScope env("TMPDIR", dir.c_str());
    char *name = nullptr;
    // The directory given does not exist, which does no harm because TMPDIR is usable and comes
    // first.
    FILE *f = util_temp_file_named("/nonexistent", &name);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(name, nullptr);
    std::string path = name;
    // The name is a separate block owned by the caller; releasing it affects neither the stream
    // nor the file.
    util_release(name);
    EXPECT_EQ(path.rfind(dir + "/ZEB", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::fputs("GATE", f);
    // Closing flushes the text, so the second stream can read it through the path.
    std::fclose(f);
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "GATE");
    // Without a usable TMPDIR the directory given is used.
    EnvScope unset("TMPDIR", (dir + "/missing").c_str());
    std::string other = dir + "/other";
    fs::create_directories(other);
    FILE *g = util_temp_file_named(other.c_str(), &name);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::string(name).rfind(other + "/ZEB", 0), 0u) << name;
    std::fclose(g);
    // The file is removed before its name is released, since remove still reads the name.
    EXPECT_EQ(std::remove(name), 0);
    util_release(name);
    EXPECT_EQ(std::remove(path.c_str()), 0);
}

// The statistics message goes to the stream passed in, the other to stderr along with a result of
// 0.
TEST(UtilFilePlaceholders, Messages) {
    testing::internal::CaptureStdout();
    util_print_usage_stats(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Usage statistics not available - sorry\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(util_save_image("old", "new"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "util_save_image: not implemented on your operating system\n");
}

} // namespace
