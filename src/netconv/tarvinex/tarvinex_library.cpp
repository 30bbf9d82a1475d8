// Gate-library file of tarvinex: which component names are gates and latches,
// and the pin order their BLIF lines use.
#include "netconv/tarvinex/tarvinex.h"

#include <cstring>
#include <sys/stat.h>

namespace {

constexpr std::size_t max_lib_token = 255;

// The test for a positive value matters: strchr would find the terminator for 0, and EOF is
// negative.
bool is_single(int c) {
    return c == '\n' || (c > 0 && std::strchr("'()*+=;!", c));
}

} // namespace

// One pending character is enough, since the tokenizer reads at most one past a word. Failures
// stop the run here, so callers may take EOF as the true end of the file.
int lib_tokenizer::get() {
    if (pending_ >= 0) {
        int c = pending_;
        pending_ = -1;
        return c;
    }
    int c = std::getc(in_);
    // A NUL would end a name without a word; a read error is no end of file.
    if (c == 0)
        tarvinex_fatal("NUL byte in the library file");
    if (c == EOF && std::ferror(in_))
        tarvinex_fatal("Couldn't read library file");
    return c;
}

// The reference is to a buffer that the next call overwrites, so a caller that needs the word
// longer must copy it. Real tokens hold at least one character, which leaves the empty string free
// to mark the end.
const std::string &lib_tokenizer::lib_next_token() {
    token_.clear();
    if (done_)
        return token_;
    for (;;) {
        int c = get();
        if (c == EOF) {
            done_ = true;
            return token_;
        }
        if (in_comment_) {
            if (c != '\n')
                continue;
            // The line end that closes a comment is not swallowed; it goes on to be returned as a
            // token.
            in_comment_ = false;
        }
        if (c == ' ' || c == '\t' || c == '\r')
            continue;
        if (c == '#') {
            in_comment_ = true;
            continue;
        }
        if (is_single(c)) {
            token_ = (char)c;
            return token_;
        }
        // A quoted word keeps both quotes and may contain blanks, line ends and punctuation; only
        // the closing quote, the length limit or the end of the file stops it.
        bool quoted = c == '"';
        token_ = (char)c;
        for (;;) {
            if (token_.size() == max_lib_token) {
                std::fprintf(stderr, "Sorry, exeeded max name len of %u", 256u);
                return token_;
            }
            c = get();
            if (c == EOF) {
                done_ = true; // the word read so far is still the last token
                return token_;
            }
            if (quoted) {
                token_ += (char)c;
                if (c == '"')
                    return token_;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                return token_;
            }
            if (c == '"' || c == '#' || is_single(c)) {
                // The delimiter is kept for the next call, so O=a*b; splits into O, =, a, *, b and
                // ; without any blanks.
                pending_ = c;
                return token_;
            }
            token_ += (char)c;
        }
    }
}

// Moves the first name, the output on the left of the formula, to the end: O, a, b becomes a, b, O
// with npins 3. With a control, the last name is taken off first, so Q, D, CLK gives control CLK
// and pins D, Q. The caller must have pushed that control name. The list is emptied for the next
// statement.
lib_cell NewLibCell(const std::string &name, std::vector<std::string> &names, bool is_latch,
                    bool has_control) {
    lib_cell cell;
    cell.name = name;
    cell.latch = is_latch;
    std::size_t n = names.size();
    if (is_latch && has_control) {
        cell.control = names[n - 1];
        n--;
    }
    for (std::size_t i = 1; i < n; i++)
        cell.pins.push_back(names[i]);
    if (n > 0)
        cell.pins.push_back(names[0]);
    cell.npins = (int)cell.pins.size();
    names.clear();
    return cell;
}

void tarvinex_read_library(const char *path, tarvinex_library &library) {
    FILE *f = std::fopen(path, "r");
    struct stat st;
    if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f)
        tarvinex_fatal("Couldn't open library file");
    // Kept for tarvinex_main, which refuses an output file that is this same file.
    tarvinex_settings.library_dev = st.st_dev;
    tarvinex_settings.library_ino = st.st_ino;
    lib_tokenizer tok(f);
    library.cells.clear();
    library.first.clear();

    auto add = [&](lib_cell cell) {
        // The index is taken before the push, so it is that of the new cell. emplace keeps an
        // existing key: with inv and then INV in the file, both stay in cells but lookups find
        // inv.
        library.first.emplace(tarvinex_upper(cell.name), library.cells.size());
        library.cells.push_back(std::move(cell));
    };
    // Line ends inside a statement are layout, never names.
    auto next_word = [&]() -> const std::string & {
        for (;;) {
            const std::string &t = tok.lib_next_token();
            if (t != "\n")
                return t;
        }
    };

    // wait skips words up to the next GATE or LATCH, collect gathers the formula's names up to the
    // semicolon, and control, used for latches only, skips words up to CONTROL or the next cell.
    enum { wait, collect, control } state = wait;
    std::string name;
    std::vector<std::string> names;
    bool latch = false;
    std::string t;
    bool reuse = false; // t is a keyword still to be handled in the wait state
    for (;;) {
        if (!reuse)
            t = tok.lib_next_token();
        reuse = false;
        if (t.empty())
            break;
        switch (state) {
        case wait:
            if (tarvinex_strieq(t, "GATE") || tarvinex_strieq(t, "LATCH")) {
                latch = tarvinex_strieq(t, "LATCH");
                name = next_word();
                next_word(); // the area
                names.clear();
                state = collect;
            }
            break;
        case collect:
            // Operators only separate names here; the logic function itself is not kept.
            if (t == "\n" || std::strchr("'()*+=!", t[0]))
                break;
            if (t == ";") {
                // A gate is complete at its semicolon, while a latch still needs its control pin
                // from a later statement.
                if (latch) {
                    state = control;
                } else {
                    add(NewLibCell(name, names, false, false));
                    state = wait;
                }
                break;
            }
            {
                // Each pin counts once, whatever its letter case: O=a*b+!a*c collects O, a, b, c
                // and so yields pins a, b, c, O.
                bool seen = false;
                for (const std::string &n : names)
                    seen = seen || tarvinex_strieq(n, t);
                if (!seen)
                    names.push_back(t);
            }
            break;
        case control:
            if (tarvinex_strieq(t, "CONTROL")) {
                // The control pin has to go in last, because NewLibCell takes it from the end of
                // the list.
                names.push_back(next_word());
                add(NewLibCell(name, names, true, true));
                state = wait;
            } else if (tarvinex_strieq(t, "GATE") || tarvinex_strieq(t, "LATCH")) {
                // A latch without its CONTROL statement stays a latch (so an
                // instance of it is refused) and the next cell is read as usual.
                add(NewLibCell(name, names, true, false));
                state = wait;
                reuse = true;
            }
            break;
        }
    }
    // The file may end inside a statement; the cell is then kept with the names read so far. An
    // empty name means the file ended right after the keyword, and nothing is added.
    if (state != wait && !name.empty())
        add(NewLibCell(name, names, latch, false));
    std::fclose(f);
    if (library.cells.empty())
        tarvinex_fatal("could not continue with an empy library");
}

// The lookup ignores letter case. The pointer refers into the cells vector, so it is valid only
// until the library is read again or changed.
const lib_cell *find_lib_cell(std::string_view name, const tarvinex_library &library) {
    auto it = library.first.find(tarvinex_upper(name));
    return it == library.first.end() ? nullptr : &library.cells[it->second];
}

// A name the library does not know gives 'S', which write_model turns into a .subckt line; 'G' and
// 'L' select .gate and .mlatch.
char lib_cell_kind(const tarvinex_library &library, std::string_view name) {
    const lib_cell *cell = find_lib_cell(name, library);
    if (!cell)
        return 'S';
    return cell->latch ? 'L' : 'G';
}

// Lists pins in stored order, so the output comes last. The control is printed apart because npins
// does not count it, and it is empty for a latch read without one.
void tarvinex_dump_library(const tarvinex_library &library) {
    for (const lib_cell &cell : library.cells) {
        std::fprintf(stderr, "%s name: %s, num pins : %d\n", cell.latch ? "Latch" : "Cell",
                     cell.name.c_str(), cell.npins);
        for (int i = 0; i < cell.npins; i++)
            std::fprintf(stderr, "\tpin %d : %s\n", i, cell.pins[i].c_str());
        if (cell.latch)
            std::fprintf(stderr, "\tclock : %s\n", cell.control.c_str());
    }
}
