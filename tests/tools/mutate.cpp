// Seeded mutation loop over a program's input reader.
//
// Each run takes one fixture, applies a few mutations (byte flips, line drops,
// copies and swaps, spliced keywords and lines, huge numbers, long tokens, NUL
// bytes, CRLF endings, truncation) and runs the program on the result. A run
// passes when the program ends by itself within the time limit with status 0,
// or with a non-zero status and something on standard error; a signal, a
// timeout, a sanitizer report or a silent failure fails the run, and its input
// is kept so that the failure can be replayed.
//
// The time limit is CPU time, so that a loaded machine does not fail runs;
// the wall clock only catches a program that waits instead of computing.
// Under the sanitizers a failed allocation ends the program with the
// sanitizer's out-of-memory report even where a plain build throws
// std::bad_alloc and the program reports it: such runs count as reaching the
// memory limit, not as failures (the plain build's runs check how the program
// meets the limit).
//
//   mutate [options] -- program args...
//
// In the arguments @IN@ stands for the mutated input file (without it the
// input goes to standard input), @OUT@ for a fresh output path and @DIR@ for
// the run's scratch directory.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    uint64_t seed = 1;
    long runs = 1000;
    int jobs = 4;
    double timeout = 20;
    long mem_mb = 1024;
    bool sanitized = false;
    std::string out_dir = "mutate-failures";
    std::string name = "mutate";
    std::vector<std::string> fixtures;
    std::vector<std::string> keywords;
    std::vector<std::string> command;
};

// splitmix64: the same sequence on every platform and library.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
};

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "mutate: cannot read %s\n", path.c_str());
        exit(2);
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        fprintf(stderr, "mutate: cannot write %s\n", path.c_str());
        exit(2);
    }
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

std::string join(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &l : lines)
        text += l;
    return text;
}

const char *const kNumbers[] = {"0",          "-1",          "1",          "2147483647",
                                "2147483648", "-2147483648", "4294967296", "99999999999999999999",
                                "1e9",        "0x2",         "65535",      "65536",
                                "32767",      "32768",       "16384",      "-0",
                                "10000000:0", "3.5",         "+7",         "00000000000000000001"};

class Mutator {
  public:
    Mutator(const std::vector<std::string> &fixtures, const std::vector<std::string> &keywords)
        : fixtures_(fixtures), keywords_(keywords) {}

    std::string mutate(Rng &rng, std::string text) const {
        int count = 1 + static_cast<int>(rng.below(4));
        for (int i = 0; i < count; i++)
            text = once(rng, std::move(text));
        return text;
    }

  private:
    const std::vector<std::string> &fixtures_;
    const std::vector<std::string> &keywords_;

    std::string once(Rng &rng, std::string text) const {
        auto lines = split_lines(text);
        switch (rng.below(14)) {
        case 0: // flip bits of a byte
            if (!text.empty())
                text[rng.below(text.size())] ^= static_cast<char>(1 + rng.below(255));
            return text;
        case 1: // drop a line
            if (!lines.empty())
                lines.erase(lines.begin() + rng.below(lines.size()));
            return join(lines);
        case 2: { // copy a line elsewhere
            if (lines.empty())
                return text;
            std::string l = lines[rng.below(lines.size())];
            lines.insert(lines.begin() + rng.below(lines.size() + 1), l);
            return join(lines);
        }
        case 3: // swap two lines
            if (lines.size() > 1)
                std::swap(lines[rng.below(lines.size())], lines[rng.below(lines.size())]);
            return join(lines);
        case 4: { // splice a keyword at the start of a line, or in place of its first word
            if (keywords_.empty())
                return text;
            std::string kw = keywords_[rng.below(keywords_.size())];
            std::string line = kw;
            if (rng.chance(50))
                line += std::string(" ") + kNumbers[rng.below(std::size(kNumbers))];
            line += "\n";
            size_t at = rng.below(lines.size() + 1);
            if (at < lines.size() && rng.chance(40)) {
                std::string &old = lines[at];
                size_t sp = old.find_first_of(" \t");
                old = sp == std::string::npos ? line : kw + old.substr(sp);
            } else {
                lines.insert(lines.begin() + at, line);
            }
            return join(lines);
        }
        case 5: { // a line from another fixture
            const std::string &other = fixtures_[rng.below(fixtures_.size())];
            auto olines = split_lines(other);
            if (olines.empty())
                return text;
            lines.insert(lines.begin() + rng.below(lines.size() + 1),
                         olines[rng.below(olines.size())]);
            return join(lines);
        }
        case 6: { // a number replaced by an extreme one
            std::vector<size_t> starts;
            for (size_t i = 0; i < text.size(); i++)
                if (isdigit(static_cast<unsigned char>(text[i])) &&
                    (i == 0 || !isdigit(static_cast<unsigned char>(text[i - 1]))))
                    starts.push_back(i);
            if (starts.empty())
                return text;
            size_t s = starts[rng.below(starts.size())];
            size_t e = s;
            while (e < text.size() && isdigit(static_cast<unsigned char>(text[e])))
                e++;
            return text.substr(0, s) + kNumbers[rng.below(std::size(kNumbers))] + text.substr(e);
        }
        case 7: { // a long token
            static const size_t lengths[] = {256, 1100, 4097, 70000};
            static const char fill[] = "a1-_x0";
            size_t len = lengths[rng.below(std::size(lengths))];
            std::string tok(len, fill[rng.below(sizeof fill - 1)]);
            size_t at = rng.below(text.size() + 1);
            return text.substr(0, at) + tok + text.substr(at);
        }
        case 8: { // a NUL byte
            size_t at = rng.below(text.size() + 1);
            return text.substr(0, at) + std::string(1, '\0') + text.substr(at);
        }
        case 9: { // CRLF line ends, everywhere or on one line
            if (rng.chance(50)) {
                std::string out;
                for (char c : text) {
                    if (c == '\n')
                        out += '\r';
                    out += c;
                }
                return out;
            }
            if (lines.empty())
                return text;
            std::string &l = lines[rng.below(lines.size())];
            if (!l.empty() && l.back() == '\n')
                l.insert(l.size() - 1, "\r");
            return join(lines);
        }
        case 10: // cut the text short
            return text.substr(0, rng.below(text.size() + 1));
        case 11: { // random bytes
            size_t at = rng.below(text.size() + 1);
            std::string junk;
            size_t n = 1 + rng.below(8);
            for (size_t i = 0; i < n; i++)
                junk += static_cast<char>(rng.below(256));
            return text.substr(0, at) + junk + text.substr(at);
        }
        case 12: { // a chunk removed
            if (text.empty())
                return text;
            size_t at = rng.below(text.size());
            size_t n = 1 + rng.below(std::min<size_t>(64, text.size() - at));
            return text.erase(at, n);
        }
        default: { // a line repeated many times
            if (lines.empty())
                return text;
            size_t at = rng.below(lines.size());
            std::string l = lines[at];
            size_t n = 10 + rng.below(500);
            for (size_t i = 0; i < n; i++)
                lines.insert(lines.begin() + at, l);
            return join(lines);
        }
        }
    }
};

struct Running {
    pid_t pid;
    long run;
    std::string dir;
    std::string input;
    std::chrono::steady_clock::time_point start;
};

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: mutate [--seed N] [--runs N] [--jobs N] [--timeout CPU-SEC] [--mem MB]\n"
            "              [--sanitized] [--name NAME] [--out-dir DIR] [--keyword WORD]...\n"
            "              --fixture FILE... -- program args...\n");
    exit(2);
}

Options parse(int argc, char **argv) {
    Options o;
    int i = 1;
    auto value = [&](const char *flag) -> std::string {
        if (i + 1 >= argc) {
            fprintf(stderr, "mutate: %s needs a value\n", flag);
            usage();
        }
        return argv[++i];
    };
    for (; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--") {
            for (i++; i < argc; i++)
                o.command.push_back(argv[i]);
            break;
        } else if (a == "--seed") {
            o.seed = std::stoull(value("--seed"));
        } else if (a == "--runs") {
            o.runs = std::stol(value("--runs"));
        } else if (a == "--jobs") {
            o.jobs = std::max(1, std::stoi(value("--jobs")));
        } else if (a == "--timeout") {
            o.timeout = std::stod(value("--timeout"));
        } else if (a == "--mem") {
            o.mem_mb = std::stol(value("--mem"));
        } else if (a == "--sanitized") {
            o.sanitized = true;
        } else if (a == "--name") {
            o.name = value("--name");
        } else if (a == "--out-dir") {
            o.out_dir = value("--out-dir");
        } else if (a == "--keyword") {
            o.keywords.push_back(value("--keyword"));
        } else if (a == "--fixture") {
            o.fixtures.push_back(value("--fixture"));
        } else {
            usage();
        }
    }
    if (o.command.empty() || o.fixtures.empty())
        usage();
    // The program runs in its scratch directory: a relative path to it must
    // not depend on where it runs. A bare name is looked up in PATH.
    if (o.command[0].find('/') != std::string::npos)
        o.command[0] = std::filesystem::absolute(o.command[0]).string();
    return o;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// The status every sanitizer ends a program with. One for all: where the
// runtimes are one library (clang), they share the flag as well.
const int kSanitizerStatus = 86;

pid_t spawn(const Options &o, const std::string &dir, const std::string &input) {
    std::vector<std::string> args;
    bool input_as_arg = false;
    for (const auto &a : o.command) {
        if (a.find("@IN@") != std::string::npos)
            input_as_arg = true;
        std::string s = replace_all(a, "@IN@", input);
        s = replace_all(s, "@OUT@", dir + "/out");
        s = replace_all(s, "@DIR@", dir);
        args.push_back(s);
    }
    pid_t pid = fork();
    if (pid < 0) {
        perror("mutate: fork");
        exit(2);
    }
    if (pid > 0) {
        // Both sides set the group, so that a kill of the group cannot come
        // before the child has made it.
        setpgid(pid, pid);
        return pid;
    }
    setpgid(0, 0);
    int in = open(input_as_arg ? "/dev/null" : input.c_str(), O_RDONLY);
    int out = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0)
        _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0)
        _exit(121);
    rlim_t cpu_secs = static_cast<rlim_t>(std::ceil(o.timeout));
    rlimit cpu{cpu_secs, cpu_secs + 1}; // SIGXCPU first, SIGKILL a second later
    setrlimit(RLIMIT_CPU, &cpu);
    rlimit fsize{64u << 20, 64u << 20}; // no run may fill the disk
    setrlimit(RLIMIT_FSIZE, &fsize);
    if (o.sanitized) {
        std::string code = std::to_string(kSanitizerStatus);
        std::string asan = "detect_leaks=1:allocator_may_return_null=1:exitcode=" + code +
                           ":hard_rss_limit_mb=" + std::to_string(o.mem_mb) +
                           ":max_allocation_size_mb=" + std::to_string(o.mem_mb);
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        setenv("UBSAN_OPTIONS", ("halt_on_error=1:print_stacktrace=1:exitcode=" + code).c_str(), 1);
        setenv("LSAN_OPTIONS", ("exitcode=" + code).c_str(), 1);
    } else {
        rlim_t bytes = static_cast<rlim_t>(o.mem_mb) << 20;
        rlimit as{bytes, bytes};
        setrlimit(RLIMIT_AS, &as);
    }
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(122);
}

// What the sanitizers said on standard error: a fault (any report but the
// ones below), or only that an allocation failed or the memory limit was
// reached.
struct SanitizerReport {
    bool fault = false;
    bool memory_limit = false;
};

SanitizerReport read_report(const std::string &err) {
    static const char *const limit_words[] = {
        "failed to allocate",      "out of memory",       "out-of-memory",     "allocation size",
        "allocation-size-too-big", "rss limit exhausted", "rss-limit-exceeded"};
    SanitizerReport r;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("runtime error:") != std::string::npos) {
            r.fault = true;
            continue;
        }
        if (line.find("Sanitizer") == std::string::npos)
            continue;
        bool limit = false;
        for (const char *w : limit_words)
            limit = limit || line.find(w) != std::string::npos;
        if (limit)
            r.memory_limit = true;
        else
            r.fault = true;
    }
    return r;
}

std::string signal_text(int sig) {
    switch (sig) {
    case SIGXCPU:
    case SIGKILL:
        return "killed by signal " + std::to_string(sig) + " (the CPU time limit, or killed)";
    case SIGXFSZ:
        return "killed by signal " + std::to_string(sig) + " (output over the file size limit)";
    default:
        return "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
}

enum class Verdict { pass, memory_limit, fail };

// Whether a finished run passed; why it failed in *why.
Verdict judge(int status, const std::string &err, bool sanitized, std::string *why) {
    if (WIFSIGNALED(status)) {
        *why = signal_text(WTERMSIG(status));
        return Verdict::fail;
    }
    if (!WIFEXITED(status)) {
        *why = "did not exit";
        return Verdict::fail;
    }
    int code = WEXITSTATUS(status);
    SanitizerReport report = read_report(err);
    if (report.fault) {
        *why = "sanitizer report";
        return Verdict::fail;
    }
    if (sanitized && report.memory_limit && code == kSanitizerStatus)
        return Verdict::memory_limit;
    if (code == kSanitizerStatus) {
        *why = "sanitizer exit status " + std::to_string(code);
        return Verdict::fail;
    }
    if (code >= 120 && code <= 122) {
        *why = "could not start the program (status " + std::to_string(code) + ")";
        return Verdict::fail;
    }
    if (code != 0 && err.empty()) {
        *why = "status " + std::to_string(code) + " without a message";
        return Verdict::fail;
    }
    return Verdict::pass;
}

} // namespace

int main(int argc, char **argv) {
    Options o = parse(argc, argv);
    std::vector<std::string> fixtures;
    std::set<std::string> words(o.keywords.begin(), o.keywords.end());
    for (const auto &f : o.fixtures) {
        fixtures.push_back(read_file(f));
        std::istringstream in(fixtures.back());
        std::string w;
        while (in >> w)
            if (w.size() > 1 && w[0] == '.')
                words.insert(w);
    }
    std::vector<std::string> keywords(words.begin(), words.end());
    Mutator mutator(fixtures, keywords);

    char tmpl[] = "/tmp/mutate.XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mutate: mkdtemp");
        return 2;
    }
    std::string root = tmpl;
    mkdir(o.out_dir.c_str(), 0755);

    std::vector<Running> running;
    std::map<int, long> statuses;
    long next = 0, failures = 0, memory_limits = 0;
    // The wall clock is only a backstop for a program that waits: the CPU
    // limit ends one that computes.
    const double wall_limit = std::max(4 * o.timeout, o.timeout + 30);
    auto fail = [&](const Running &r, const std::string &reason) {
        failures++;
        std::string keep = o.out_dir + "/" + o.name + "-" + std::to_string(r.run) + ".in";
        write_file(keep, read_file(r.input));
        fprintf(stderr, "FAIL run %ld (seed %llu): %s; input kept in %s\n", r.run,
                static_cast<unsigned long long>(o.seed), reason.c_str(), keep.c_str());
        fprintf(stderr, "%.1500s\n", read_file(r.dir + "/stderr").c_str());
    };

    while (next < o.runs || !running.empty()) {
        while (next < o.runs && static_cast<int>(running.size()) < o.jobs) {
            Rng rng(o.seed * 1000003ULL + static_cast<uint64_t>(next));
            std::string text = mutator.mutate(rng, fixtures[rng.below(fixtures.size())]);
            std::string dir = root + "/" + std::to_string(next);
            mkdir(dir.c_str(), 0700);
            std::string input = dir + "/input";
            write_file(input, text);
            running.push_back(
                {spawn(o, dir, input), next, dir, input, std::chrono::steady_clock::now()});
            next++;
        }
        bool progressed = false;
        for (size_t i = 0; i < running.size();) {
            Running &r = running[i];
            int status;
            pid_t done = waitpid(r.pid, &status, WNOHANG);
            if (done == r.pid) {
                std::string why;
                switch (judge(status, read_file(r.dir + "/stderr"), o.sanitized, &why)) {
                case Verdict::pass:
                    statuses[WEXITSTATUS(status)]++;
                    break;
                case Verdict::memory_limit:
                    memory_limits++;
                    break;
                case Verdict::fail:
                    fail(r, why);
                    break;
                }
            } else {
                double secs =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start)
                        .count();
                if (secs <= wall_limit) {
                    i++;
                    continue;
                }
                kill(-r.pid, SIGKILL);
                waitpid(r.pid, &status, 0);
                fail(r, "no end within " + std::to_string(static_cast<int>(wall_limit)) +
                            " s of wall-clock time");
            }
            std::filesystem::remove_all(r.dir);
            running.erase(running.begin() + static_cast<long>(i));
            progressed = true;
        }
        if (!progressed)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::filesystem::remove_all(root);
    printf("%s: %ld runs, %ld failures; exit statuses:", o.name.c_str(), o.runs, failures);
    for (auto [code, n] : statuses)
        printf(" %d:%ld", code, n);
    if (statuses.empty())
        printf(" none");
    if (memory_limits > 0)
        printf("; %ld at the memory limit", memory_limits);
    printf("\n");
    return failures ? 1 : 0;
}
