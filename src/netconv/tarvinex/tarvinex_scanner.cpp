// VHDL scanner of tarvinex: case-folded tokens, line count, one token of
// push-back, and the diagnostics that name the line.
#include "netconv/tarvinex/tarvinex.h"

#include <climits>

namespace {

constexpr std::size_t max_word = 255;
constexpr std::size_t max_string = 254;
constexpr std::size_t chunk = 1 << 16;

struct scanner_state {
    FILE *in = nullptr;
    unsigned line = 0;
    bool at_end = false;
    bool pushed_back = false;
    bool skip_line = false;      // a '-' ended the last word: the rest of the line is comment
    bool string_goes_on = false; // the last token was a cut string
    int lookahead = -1;
    std::string token;
    std::vector<unsigned char> buf = std::vector<unsigned char>(chunk);
    std::size_t pos = 0;
    std::size_t len = 0;
    bool eof = false;
};

scanner_state S;

// Character classes, by table: the scanner sees every byte of the input.
struct char_classes {
    bool delimiter[256] = {};
    bool space[256] = {};
    bool word[256] =
        {}; // continues a word: not a separator, delimiter, quote, '-', NUL or line end
    char_classes() {
        for (const char *p = "[]|#:;<=>()*+,&"; *p; p++)
            delimiter[(unsigned char)*p] = true;
        for (const char *p = " \t\r\n"; *p; p++)
            space[(unsigned char)*p] = true;
        for (int c = 1; c < 256; c++)
            word[c] = !delimiter[c] && !space[c] && c != '"' && c != '-';
    }
};
const char_classes classes;

bool is_delimiter(int c) {
    return c >= 0 && classes.delimiter[c];
}
bool is_space(int c) {
    return c >= 0 && classes.space[c];
}

// A NUL would end the input where it stands and drop the rest unread.
[[noreturn]] void nul_byte() {
    char msg[64];
    std::snprintf(msg, sizeof msg, "Line %u : NUL byte in the input", S.line);
    tarvinex_fatal(msg);
}

int raw_get() {
    if (S.pos == S.len) {
        if (S.eof || !S.in)
            return EOF;
        S.len = std::fread(S.buf.data(), 1, S.buf.size(), S.in);
        S.pos = 0;
        if (S.len == 0) {
            // A read error is no end of the design.
            if (std::ferror(S.in))
                tarvinex_fatal("Couldn't read input file");
            S.eof = true;
            return EOF;
        }
    }
    int c = S.buf[S.pos++];
    if (c == '\n')
        S.line++;
    else if (c == 0)
        nul_byte();
    return c;
}

int get() {
    if (S.lookahead >= 0) {
        int c = S.lookahead;
        S.lookahead = -1;
        return c;
    }
    return raw_get();
}

// Case folding by table, set up for the run's -u choice at scanner start.
char fold_table[256];

void set_folding() {
    for (int c = 0; c < 256; c++) {
        fold_table[c] = (char)c;
        if (tarvinex_settings.fold_upper && c >= 'a' && c <= 'z')
            fold_table[c] = (char)(c - 'a' + 'A');
        else if (!tarvinex_settings.fold_upper && c >= 'A' && c <= 'Z')
            fold_table[c] = (char)(c - 'A' + 'a');
    }
}

char fold(int c) {
    return fold_table[(unsigned char)c];
}

// Drops the rest of the line, its line end included; false at the end of input.
bool skip_to_line_end() {
    for (;;) {
        int c = get();
        if (c == EOF) {
            S.at_end = true;
            return false;
        }
        if (c == '\n')
            return true;
    }
}

void scan_string() {
    for (;;) {
        if (S.token.size() >= max_string) {
            std::fprintf(stderr, "*Parse Warning* Line %u: token too long !\n", S.line);
            S.string_goes_on = true;
            return;
        }
        int c = get();
        if (c == EOF) {
            std::fprintf(stderr, "*Parse Warning* Line %u: unespected Eof\n", S.line);
            S.at_end = true;
            return;
        }
        S.token += fold(c);
        if (c == '"')
            return;
    }
}

void scan_word(int c) {
    S.token += fold(c);
    for (;;) {
        // The plain characters of a word straight from the buffer.
        if (S.lookahead < 0) {
            std::size_t start = S.pos, end = S.pos;
            std::size_t room = max_word - S.token.size();
            while (end < S.len && end - start < room && classes.word[S.buf[end]])
                end++;
            if (end > start) {
                std::size_t at = S.token.size();
                S.token.append((const char *)S.buf.data() + start, end - start);
                for (std::size_t i = at; i < S.token.size(); i++)
                    S.token[i] = fold((unsigned char)S.token[i]);
                S.pos = end;
            }
        }
        if (S.token.size() >= max_word) {
            std::fprintf(stderr, "*Parse Warning* Line %u: token too long !\n", S.line);
            return;
        }
        c = get();
        if (c == EOF) {
            S.at_end = true; // the word itself is still returned
            return;
        }
        if (is_space(c))
            return;
        if (is_delimiter(c) || c == '"') {
            S.lookahead = c;
            return;
        }
        if (c == '-') {
            S.skip_line = true;
            return;
        }
        S.token += fold(c);
    }
}

} // namespace

void tarvinex_scanner_start(FILE *in) {
    S = scanner_state{};
    S.in = in;
    set_folding();
}

const std::string &tarvinex_token() {
    return S.token;
}
unsigned tarvinex_line() {
    return S.line;
}
bool tarvinex_at_end() {
    return S.at_end;
}
void tarvinex_push_back() {
    S.pushed_back = true;
}
void tarvinex_parse_warning(const char *) {
    tarvinex_push_back();
}

const std::string &tarvinex_next_token() {
    if (S.pushed_back) {
        S.pushed_back = false;
        return S.token;
    }
    S.token.clear();
    if (S.at_end)
        return S.token;
    if (S.skip_line) {
        S.skip_line = false;
        if (!skip_to_line_end())
            return S.token;
    }
    if (S.string_goes_on) {
        S.string_goes_on = false;
        S.token = "\"";
        scan_string();
        return S.token;
    }
    for (;;) {
        // Runs of blanks and line ends straight from the buffer.
        if (S.lookahead < 0) {
            while (S.pos < S.len && classes.space[S.buf[S.pos]]) {
                if (S.buf[S.pos] == '\n')
                    S.line++;
                S.pos++;
            }
        }
        int c = get();
        if (c == EOF) {
            S.at_end = true;
            return S.token;
        }
        if (is_space(c))
            continue;
        if (is_delimiter(c)) {
            S.token = (char)c;
            return S.token;
        }
        if (c == '-') {
            int d = get();
            if (d == '-') {
                if (!skip_to_line_end())
                    return S.token;
                continue;
            }
            S.token = "-";
            if (d == EOF)
                S.at_end = true;
            else if (!is_space(d))
                S.lookahead = d;
            return S.token;
        }
        if (c == '"') {
            S.token = "\"";
            scan_string();
            return S.token;
        }
        scan_word(c);
        return S.token;
    }
}

void tarvinex_parse_error(const char *text, const char *keyword) {
    std::fprintf(stderr, "*Error* Line %u : %s\n", S.line, text);
    std::fprintf(stderr, "*Error* Line %u : skipping text until the keyword %s is reached\n",
                 S.line, keyword);
    tarvinex_push_back();
    for (;;) {
        const std::string &t = tarvinex_next_token();
        if (t.empty())
            tarvinex_fatal("Unespected Eof!");
        if (tarvinex_strieq(t, keyword))
            return;
    }
}

int tarvinex_read_number(const std::string &text) {
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            char msg[96];
            std::snprintf(msg, sizeof msg, "*Error Line %u : Expected decimal integer number \n",
                          S.line);
            tarvinex_fatal(msg);
        }
        // Saturates: an index this large is refused by the range checks.
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            value = INT_MAX;
    }
    return (int)value;
}
