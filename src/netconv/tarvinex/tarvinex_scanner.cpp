// VHDL scanner of tarvinex: case-folded tokens, line count, one token of
// push-back, and the diagnostics that name the line.
#include "netconv/tarvinex/tarvinex.h"

#include <climits>
#include <cstring>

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

bool is_delimiter(int c) {
    return c > 0 && std::strchr("[]|#:;<=>()*+,&", c);
}
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int raw_get() {
    if (S.pos == S.len) {
        if (S.eof || !S.in)
            return EOF;
        S.len = std::fread(S.buf.data(), 1, S.buf.size(), S.in);
        S.pos = 0;
        if (S.len == 0) {
            S.eof = true;
            return EOF;
        }
    }
    int c = S.buf[S.pos++];
    if (c == '\n')
        S.line++;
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

char fold(int c) {
    if (tarvinex_settings.fold_upper) {
        if (c >= 'a' && c <= 'z')
            return (char)(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
        return (char)(c - 'A' + 'a');
    }
    return (char)c;
}

// Drops the rest of the line, its line end included; false at the end of input.
bool skip_to_line_end() {
    for (;;) {
        int c = get();
        if (c == EOF || c == 0) {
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
        if (c == EOF || c == 0) {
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
        if (S.token.size() >= max_word) {
            std::fprintf(stderr, "*Parse Warning* Line %u: token too long !\n", S.line);
            return;
        }
        c = get();
        if (c == EOF || c == 0) {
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
        int c = get();
        if (c == EOF || c == 0) {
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
            if (d == EOF || d == 0)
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
