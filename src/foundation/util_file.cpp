#include "foundation/util_file.h"

#include "foundation/util.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Searches the directories of a list split at sep. A directory of exactly
// "." stands for the name itself.
char *search(const char *name, const std::string &list, char sep, bool empty_is_dot,
             const char *mode) {
    size_t start = 0;
    for (;;) {
        size_t end = list.find(sep, start);
        std::string dir = list.substr(start, end == std::string::npos ? end : end - start);
        if (dir.empty() && empty_is_dot)
            dir = ".";
        std::string candidate = dir == "." ? std::string(name) : dir + "/" + name;
        char *expanded = util_expand_tilde(candidate.c_str());
        if (util_file_accessible(expanded, mode))
            return expanded;
        util_release(expanded);
        if (end == std::string::npos)
            return nullptr;
        start = end + 1;
    }
}

// The temporary-name counter: capital letters read as a base-26 number whose
// first letter is the least significant digit. Past "ZZZ" it gains a fourth
// letter rather than wrapping, so that names stay distinct within a run.
std::string counter = "AAA";

void advance_counter() {
    for (char &c : counter) {
        if (c < 'Z') {
            c++;
            return;
        }
        c = 'A';
    }
    counter.push_back('B');
}

} // namespace

int util_file_accessible(const char *path, const char *mode) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    int how = R_OK;
    if (mode != nullptr && mode[0] == 'w')
        how = W_OK;
    else if (mode != nullptr && mode[0] == 'x')
        how = X_OK;
    return access(path, how) == 0;
}

char *util_find_file(const char *name, const char *list, const char *mode) {
    std::string dirs = list != nullptr && list[0] != '\0' ? list : ".";
    return search(name, dirs, '+', false, mode);
}

char *util_find_executable(const char *name) {
    // PATH on this system separates its directories with ':'; an empty entry
    // is the current directory.
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr && path[0] != '\0' ? path : ".";
    return search(name, dirs, ':', true, "x");
}

char *util_expand_tilde(const char *name) {
    if (name[0] != '~')
        return util_strsav(name);
    const char *slash = std::strchr(name + 1, '/');
    // The user word has no length limit: cutting it short would name another
    // user.
    std::string user = slash != nullptr ? std::string(name + 1, slash) : std::string(name + 1);
    std::string dir;
    bool found = false;
    const char *lumkit = std::getenv("LUMKIT");
    if (user.empty()) {
        struct passwd *pw = getpwuid(getuid());
        if (pw != nullptr && pw->pw_dir != nullptr) {
            dir = pw->pw_dir;
            found = true;
        }
    } else if (user == "lumkit" && lumkit != nullptr) {
        dir = lumkit;
        found = true;
    } else {
        struct passwd *pw = getpwnam(user.c_str());
        if (pw != nullptr && pw->pw_dir != nullptr) {
            dir = pw->pw_dir;
            found = true;
        }
    }
    if (!found)
        return util_strsav(name);
    if (slash != nullptr)
        dir += slash;
    return util_strsav(dir.c_str());
}

int util_tmpdir_ok(const char *path) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    return access(path, W_OK | X_OK) == 0;
}

char *util_temp_name(const char *directory, const char *prefix) {
    const char *tmpdir = std::getenv("TMPDIR");
    const char *dir = "/tmp";
    if (tmpdir != nullptr && util_tmpdir_ok(tmpdir))
        dir = tmpdir;
    else if (directory != nullptr && util_tmpdir_ok(directory))
        dir = directory;
    size_t len = std::strlen(dir);
    const char *sep = len > 0 && dir[len - 1] == '/' ? "" : "/";
    advance_counter();
    char pid[24];
    std::snprintf(pid, sizeof pid, "a%05d", (int)getpid());
    std::string result = std::string(dir) + sep + (prefix != nullptr ? prefix : "") + counter + pid;
    return util_strsav(result.c_str());
}

FILE *util_temp_file_named(const char *directory, char **name, const char *prefix) {
    // The counted name is only a stem: the file is created exclusively under a
    // random suffix with mode 0600, so nobody can prepare it in advance.
    char *stem = util_temp_name(directory, prefix);
    std::string path = std::string(stem) + "XXXXXX";
    util_release(stem);
    *name = nullptr;
    int fd = mkstemp(path.data());
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "w+");
    if (f == nullptr) {
        close(fd);
        unlink(path.c_str());
        return nullptr;
    }
    *name = util_strsav(path.c_str());
    return f;
}

FILE *util_temp_file() {
    char *name;
    FILE *f = util_temp_file_named(nullptr, &name);
    if (f != nullptr) {
        unlink(name);
        util_release(name);
    }
    return f;
}

void util_print_usage_stats(FILE *stream) {
    std::fputs("Usage statistics not available - sorry\n", stream);
}

int util_save_image(const char *, const char *) {
    std::fputs("util_save_image: not implemented on your operating system\n", stderr);
    return 0;
}
