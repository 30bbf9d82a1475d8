// File names by the shell's rules: the standard streams, the search path
// and the library directory.
#include "shell/shell.h"

#include "foundation/util.h"
#include "foundation/util_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// A site setting: where the gate libraries and help files live when
// ZEB_LIB does not say.
const char *const default_lib_directory = "d:/zeb-1.2/zeb/zeb_lib";

} // namespace

char *com_lib_directory() {
    const char *dir = std::getenv("ZEB_LIB");
    return util_expand_tilde(dir != nullptr ? dir : default_lib_directory);
}

FILE *com_open_file(const char *name, const char *mode, char **used_name, int silent) {
    FILE *stream;
    char *used = nullptr;
    if (std::strcmp(name, "-") == 0) {
        if (std::strcmp(mode, "w") == 0) {
            stream = stdout;
            used = util_strsav("stdout");
        } else {
            stream = stdin;
            used = util_strsav("stdin");
        }
    } else {
        const char *path = com_get_flag("open_path");
        if (std::strcmp(mode, "r") == 0 && path != nullptr) {
            char *lib = com_lib_directory();
            std::string list = std::string(path) + "+" + lib;
            FREE(lib);
            used = util_find_file(name, list.c_str(), "r");
        }
        if (used == nullptr)
            used = util_expand_tilde(name);
        stream = std::fopen(used, mode);
        // Reading a directory opens here but every read fails, which its
        // readers would take for an empty file.
        struct stat st;
        if (stream != nullptr && fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(stream);
            stream = nullptr;
            errno = EISDIR;
        }
        if (stream == nullptr && !silent)
            std::fprintf(stderr, "%s: %s\n", used, std::strerror(errno));
    }
    if (used_name != nullptr)
        *used_name = used;
    else
        FREE(used);
    return stream;
}
