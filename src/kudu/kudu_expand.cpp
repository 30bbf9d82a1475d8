// Code expansion: each code is widened into a cube by the two-level minimizer,
// with the unused codes of its type as don't cares.
//
// The exchange files live in a private directory made for this run under
// TMPDIR, and the minimizer is started directly (no shell), so neither the
// current directory nor odd file names can change what runs or what is
// overwritten. Only files this run created are ever removed.
#include "kudu/kudu.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string work_dir; // empty until made
std::string in_path, out_path;
bool in_made = false, out_made = false;

void remove_exchange_files() {
    if (in_made && std::remove(in_path.c_str()) == 0)
        in_made = false;
    if (out_made && std::remove(out_path.c_str()) == 0)
        out_made = false;
}

void remove_work_dir() {
    remove_exchange_files();
    if (!work_dir.empty()) {
        rmdir(work_dir.c_str());
        work_dir.clear();
    }
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char *format, ...) {
    remove_work_dir();
    va_list ap;
    va_start(ap, format);
    kudu_vfatal(format, ap);
}

[[noreturn]] void open_failed(const std::string &path, const char *mode) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: couldn't open file %s under mode (%s)\n", path.c_str(), mode);
    remove_work_dir();
    std::exit(1);
}

void make_work_dir() {
    if (!work_dir.empty())
        return;
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string pattern = base + "/kudu.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        kudu_fatal("cannot make a temporary directory in %s: %s\n", base.c_str(),
                   std::strerror(errno));
    work_dir = buf.data();
    in_path = work_dir + "/temp1";
    out_path = work_dir + "/temp2";
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(remove_work_dir);
    }
}

// A fresh file; O_EXCL so that nothing already there is reused.
int create_file(const std::string &path, bool &made) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        open_failed(path, "w");
    made = true;
    return fd;
}

// Runs the minimizer with standard input from temp1 and standard output to temp2.
void run_minimizer() {
    const char *program = minimizer_program();
    int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail("cannot read back %s: %s\n", in_path.c_str(), std::strerror(errno));
    int out = create_file(out_path, out_made);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    char *argv[] = {const_cast<char *>(program), nullptr};
    std::fflush(stderr);
    pid_t pid;
    int err = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in);
    close(out);
    if (err != 0)
        fail("cannot run the minimizer %s: %s\n", program, std::strerror(err));
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            fail("lost the minimizer %s: %s\n", program, std::strerror(errno));
    char detail[64];
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return;
    if (WIFEXITED(status))
        std::snprintf(detail, sizeof detail, "status %d", WEXITSTATUS(status));
    else
        std::snprintf(detail, sizeof detail, "signal %d",
                      WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    fail("the minimizer %s failed (%s)\n", program, detail);
}

// A cube as the bits it fixes and their values, to test code indices directly.
struct cube_bits {
    long mask = 0, value = 0;
    cube_bits(const std::string &cube, int length) {
        for (int k = 0; k < length; k++) {
            long bit = 1L << (length - 1 - k);
            if (cube[k] != '-')
                mask |= bit;
            if (cube[k] == '1')
                value |= bit;
        }
    }
    bool contains(long code) const { return (code & mask) == value; }
};

// Fourth line of the minimizer's answer: a cube of the code length that holds
// the symbol's code and otherwise only codes that nobody uses.
std::string result_cube(const encoding_type &t, long code) {
    FILE *f = std::fopen(out_path.c_str(), "r");
    if (f == nullptr)
        open_failed(out_path, "r");
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n = 0;
    for (int k = 0; k < 4 && n >= 0; k++)
        n = getline(&line, &cap, f);
    std::string text = n >= 0 ? std::string(line, (size_t)n) : std::string();
    bool missing = n < 0;
    std::free(line);
    std::fclose(f);
    const char *program = minimizer_program();
    const std::string &name = t.symbols[t.codes[code].symbol].name;
    if (missing)
        fail("the minimizer %s wrote no result cube for %s.%s\n", program, t.name.c_str(),
             name.c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    int length = t.code_length;
    bool good = (int)text.size() >= length &&
                ((int)text.size() == length || text[length] == ' ' || text[length] == '\t');
    for (int k = 0; good && k < length; k++)
        good = text[k] == '0' || text[k] == '1' || text[k] == '-';
    std::string cube = good ? text.substr(0, (size_t)length) : std::string();
    if (good) {
        // Codes taken by other symbols, or swallowed by their cubes, are not free.
        cube_bits bits(cube, length);
        good = bits.contains(code);
        for (long c = 0; good && c < t.n_codes; c++)
            if (c != code && t.codes[c].used && bits.contains(c))
                good = false;
    }
    if (!good)
        fail("the minimizer %s gave no usable cube for %s.%s (%s)\n", program, t.name.c_str(),
             name.c_str(), text.c_str());
    return cube;
}

} // namespace

const char *minimizer_program() {
    const char *p = std::getenv("KUDU_CALDER");
    return p != nullptr && *p != '\0' ? p : "calder";
}

void expand_code_by_minimizer(int type, long code) {
    encoding_type &t = kudu_run.types[type];
    int length = t.code_length;
    make_work_dir();

    int fd = create_file(in_path, in_made);
    FILE *f = fdopen(fd, "w");
    if (f == nullptr)
        fail("cannot write %s: %s\n", in_path.c_str(), std::strerror(errno));
    std::fprintf(f, ".i %d\n", length);
    std::fprintf(f, ".o 1\n");
    std::fprintf(f, "%s 1\n", t.codes[code].text.c_str());
    for (const kudu_code &c : t.codes)
        if (!c.used)
            std::fprintf(f, "%s -\n", c.text.c_str());
    bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed)
        fail("cannot write %s: %s\n", in_path.c_str(), std::strerror(errno));

    run_minimizer();
    std::string cube = result_cube(t, code);
    remove_exchange_files();

    int symbol = t.codes[code].symbol;
    t.codes[code].text = cube;
    // Unused codes inside the cube now belong to it: no later cube may take
    // them and no don't-care row is written for them.
    cube_bits bits(cube, length);
    for (long c = 0; c < t.n_codes; c++)
        if (!t.codes[c].used && bits.contains(c)) {
            t.codes[c].used = true;
            t.codes[c].symbol = symbol;
        }
}

void expand_codes() {
    for (size_t t = 0; t < kudu_run.types.size(); t++)
        for (const kudu_symbol &s : kudu_run.types[t].symbols)
            expand_code_by_minimizer((int)t, s.code);
    remove_work_dir();
}
