// Gate-library reader: the pins of each GATE and LATCH statement, output first.
#include "netconv/morvilex/morvilex.h"

#include <cctype>
#include <cstring>
#include <sys/stat.h>

namespace {

bool is_single(int c) {
    return c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == '=' || c == ';' ||
           c == '!' || c == '\n';
}

bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    }
    return true;
}

// The lookup key of a library name: without its quotes, letters folded, so
// that it finds what morvilex_strieq would match.
std::string cell_key(std::string_view name) {
    if (!name.empty() && name[0] == '"') {
        name.remove_prefix(1);
        if (!name.empty() && name.back() == '"')
            name.remove_suffix(1);
    }
    std::string key(name);
    for (char &c : key)
        c = (char)std::tolower((unsigned char)c);
    return key;
}

// Constant names such as CONST0 and CONST1 stand for no pin.
bool is_constant(const std::string &token) {
    if (token.size() < 5 || !ieq(std::string_view(token).substr(0, 5), "CONST"))
        return false;
    return !(token.size() >= 7 && std::isalpha((unsigned char)token[6]));
}

} // namespace

int morvilex_lib_tokenizer::get() {
    int c = std::getc(in_);
    // A NUL would end a name without a word; a read error is no end of file.
    if (c == 0)
        morvilex_fatal("NUL byte in the library file");
    if (c == EOF && std::ferror(in_))
        morvilex_fatal("Couldn't read library file");
    return c;
}

// Names are not cut at any length: a long name stays one token.
const std::string &morvilex_lib_tokenizer::lib_next_token() {
    bool verbose = morvilex_settings.verbose;
    token_.clear();
    if (done_)
        return token_;
    for (;;) {
        int c = pending_ >= 0 ? pending_ : get();
        pending_ = -1;
        if (c == EOF) {
            done_ = true;
            if (verbose)
                std::fputs("EOF\n", stderr);
            return token_;
        }
        if (c == ' ' || c == '\t' || c == '\r')
            continue;
        if (c == '#') {
            while ((c = get()) != EOF && c != '\n') {
            }
            if (c == EOF)
                continue;
            token_ = "\n";
            return token_;
        }
        if (is_single(c)) {
            token_.assign(1, (char)c);
            return token_;
        }
        if (c == '"') {
            if (verbose)
                std::fprintf(stderr, "<%c>\n", c);
            token_.push_back('"');
            while ((c = get()) != EOF) {
                token_.push_back((char)c);
                if (c == '"')
                    break;
            }
            if (verbose)
                std::fprintf(stderr, "STRING : %s\n", token_.c_str());
            return token_;
        }
        token_.push_back((char)c);
        for (;;) {
            c = get();
            if (c == EOF || c == ' ' || c == '\t' || c == '\r' || c == '"' || c == '#' ||
                is_single(c)) {
                pending_ = c == EOF ? -1 : c; // at the end the next call reports it
                return token_;
            }
            token_.push_back((char)c);
        }
    }
}

morvilex_cell *NewCell(morvilex_library &library, const std::string &name,
                       std::vector<std::string> &names) {
    morvilex_cell &cell = library.cells.emplace_back();
    cell.index = (int)library.cells.size() - 1;
    cell.name = name;
    cell.pins = std::move(names);
    names.clear();
    cell.npins = (int)cell.pins.size();
    if (library.cells.size() > 1) {
        library.cells[library.cells.size() - 2].next = &cell;
        library.by_key.emplace(cell_key(cell.name), &cell); // keeps the first of a name
    }
    return &cell;
}

void morvilex_read_library(const char *path, morvilex_library &library) {
    bool verbose = morvilex_settings.verbose;
    FILE *f = std::fopen(path, "r");
    struct stat st;
    if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f)
        morvilex_fatal("Couldn't open library file");
    morvilex_settings.library_dev = st.st_dev;
    morvilex_settings.library_ino = st.st_ino;
    library = morvilex_library{};
    std::vector<std::string> names;
    NewCell(library, "", names);

    morvilex_lib_tokenizer tok(f);
    enum { WAIT, COLLECT, CONTROL } state = WAIT;
    std::string name;
    bool latch = false;
    bool has_control = false;

    auto finish = [&]() {
        if (verbose)
            std::fputs("\tadding cell to library\n", stderr);
        morvilex_cell *cell = NewCell(library, name, names);
        cell->latch = latch;
        cell->has_control = has_control;
        state = WAIT;
    };
    // Line ends inside a statement are layout, never names.
    auto next_word = [&]() -> const std::string & {
        for (;;) {
            const std::string &t = tok.lib_next_token();
            if (t != "\n")
                return t;
        }
    };
    // GATE or LATCH and the cell name; the area after it is not needed.
    auto start = [&](const std::string &keyword) {
        latch = ieq(keyword, "LATCH");
        has_control = false;
        name = next_word();
        if (verbose)
            std::fprintf(stderr, latch ? "Latch name: %s\n" : "Gate name: %s\n", name.c_str());
        next_word();
        names.clear();
        state = COLLECT;
    };

    for (;;) {
        const std::string &t = tok.lib_next_token();
        if (t.empty())
            break;
        switch (state) {
        case WAIT:
            if (ieq(t, "GATE") || ieq(t, "LATCH"))
                start(std::string(t));
            break;
        case COLLECT:
            // A function broken over lines goes on: the line end is no pin.
            if (t == "\n" || std::strchr("'()*+=!", t[0]))
                break;
            if (t == ";") {
                if (latch)
                    state = CONTROL;
                else
                    finish();
                break;
            }
            if (is_constant(t))
                break;
            if (verbose)
                std::fprintf(stderr, "\tpin read : %s\n", t.c_str());
            {
                bool known = false;
                for (const std::string &p : names) {
                    if (morvilex_strieq(p, t)) {
                        known = true;
                        break;
                    }
                }
                if (!known) {
                    if (verbose)
                        std::fprintf(stderr, "\tunknown pin : %s\n", t.c_str());
                    names.push_back(t);
                }
            }
            break;
        case CONTROL:
            if (ieq(t, "CONTROL")) {
                const std::string &pin = next_word();
                if (verbose)
                    std::fprintf(stderr, "\tpin : %s\n", pin.c_str());
                if (!pin.empty()) {
                    names.push_back(pin);
                    has_control = true;
                }
                finish();
            } else if (ieq(t, "GATE") || ieq(t, "LATCH")) {
                // A latch without CONTROL keeps its pins; the next cell is not lost.
                std::string keyword = t;
                finish();
                start(keyword);
            }
            break;
        }
    }
    // A statement cut off by the end of the file still counts, once it has a name.
    if (state != WAIT && !name.empty())
        finish();
    std::fclose(f);

    if (library.cells.size() < 2)
        morvilex_fatal("could not continue with an empy library");
    if (verbose) {
        std::fputs("eond of lib", stderr);
        morvilex_dump_library(library);
    }
}

morvilex_cell *morvilex_find_cell(std::string_view name) {
    morvilex_library &lib = morvilex_settings.gate_library;
    // A netlist names few cells, over and over: the last few names found.
    for (const auto &[known, cell] : lib.recent)
        if (known == name)
            return cell;
    std::string key(name);
    for (char &c : key)
        c = (char)std::tolower((unsigned char)c);
    auto it = key.empty() ? lib.by_key.end() : lib.by_key.find(key);
    if (it == lib.by_key.end()) {
        std::fprintf(stderr, "Instance %.*s not found in library!\n", (int)name.size(),
                     name.data());
        morvilex_fatal("could not continue");
    }
    if (lib.recent.size() == 8)
        lib.recent.erase(lib.recent.begin());
    lib.recent.emplace_back(std::string(name), it->second);
    return it->second;
}

void morvilex_dump_library(const morvilex_library &library) {
    for (const morvilex_cell *c = library.cells.empty() ? nullptr : library.cells.front().next; c;
         c = c->next) {
        std::fprintf(stderr, "Cell name: %s, num pins : %d\n", c->name.c_str(), c->npins);
        for (int i = 0; i < c->npins; i++)
            std::fprintf(stderr, "\tpin %d : %s\n", i, c->pins[i].c_str());
    }
}
