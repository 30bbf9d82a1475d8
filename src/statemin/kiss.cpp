#include "statemin/kiss.h"

#include "statemin/statemin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

fsm_row *fsm_rows = nullptr;
int fsm_row_count = 0;
int fsm_row_capacity = 0;
int kiss_num_inputs = 0;
int kiss_num_outputs = 0;
char *kiss_reset_name = nullptr;
int kiss_mealy_flag = 0;
int kiss_error_count = 0;
int kiss_line_pos = 0;
const char *yytext = "";

int num_states = 0;
char **state_names = nullptr;

namespace {

constexpr int NO_CHAR = -2;

// The scanner's source and position and the room of the name table: one per
// read, started afresh by kiss_set_source.
struct kiss_scan_t {
    FILE *source = nullptr;
    int interactive = 0;
    bool chosen = false;
    int pending = NO_CHAR; // a character read past the last token
    char line_buffer[512] = {};
    // A token of any length is taken whole: the field buffers grow with it.
    std::string token;
    int name_capacity = 0; // entries state_names has room for
};

kiss_scan_t scan;

std::string kiss_input_text, kiss_present_text, kiss_next_text, kiss_output_text;

// Token code for a NUL byte: taken as its own code it would read as the end
// of the input and silently drop the rest of the machine.
constexpr int TOK_NUL = 266;

int raw_char() {
    int c = scan.interactive ? kiss_input_char(scan.source) : std::getc(scan.source);
    // A read that fails (standard input a directory, say) is no end of input.
    if (c < 0 && std::ferror(scan.source)) {
        std::fprintf(stderr, "statemin: error reading standard input: %s\n", std::strerror(errno));
        std::exit(1);
    }
    return c < 0 ? -1 : c;
}

int next_char() {
    if (scan.pending != NO_CHAR) {
        int c = scan.pending;
        scan.pending = NO_CHAR;
        return c;
    }
    return raw_char();
}

bool is_letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_cube_char(int c) {
    return c == '0' || c == '1' || c == '-';
}

} // namespace

char *kiss_strsav(const char *text) {
    size_t n = std::strlen(text) + 1;
    char *copy = (char *)std::calloc(n, 1);
    if (copy == nullptr)
        statemin_no_memory();
    std::memcpy(copy, text, n);
    return copy;
}

int kiss_input_char(FILE *stream) {
    if (kiss_line_pos == -1)
        return -1;
    if (kiss_line_pos < 0 || scan.line_buffer[kiss_line_pos] == '\0') {
        if (std::fgets(scan.line_buffer, sizeof scan.line_buffer, stream) == nullptr) {
            scan.line_buffer[0] = '\0';
            kiss_line_pos = -1;
            return -1;
        }
        kiss_line_pos = 0;
        if (scan.line_buffer[0] == '\0') // a NUL byte at the start of a line
            return 0;
    }
    return (unsigned char)scan.line_buffer[kiss_line_pos++];
}

void kiss_set_source(FILE *stream, int interactive) {
    scan = kiss_scan_t();
    yytext = ""; // it pointed into the token just dropped
    scan.source = stream;
    scan.interactive = interactive;
    scan.chosen = true;
    kiss_line_pos = 0;
    for (int k = 0; k < fsm_row_count; k++) {
        std::free(fsm_rows[k].input_text);
        std::free(fsm_rows[k].present_text);
        std::free(fsm_rows[k].next_text);
        std::free(fsm_rows[k].output_text);
    }
    std::free(fsm_rows);
    fsm_rows = nullptr;
    fsm_row_count = fsm_row_capacity = 0;
    std::free(state_names);
    state_names = nullptr;
    num_states = 0;
    std::free(kiss_reset_name);
    kiss_reset_name = nullptr;
    kiss_num_inputs = kiss_num_outputs = 0;
    kiss_mealy_flag = kiss_error_count = 0;
}

int yylex() {
    for (;;) {
        int c = next_char();
        scan.token.clear();
        if (c == -1) {
            yytext = "";
            return 0;
        }
        if (c == ' ' || c == '\t' || c == '\n')
            continue;
        scan.token += (char)c;
        int code = c == 0 ? TOK_NUL : c;
        if (c == '.') {
            int d = next_char();
            const char *keys = "iosrpe";
            const char *at = d > 0 ? std::strchr(keys, d) : nullptr;
            if (at != nullptr) {
                scan.token += (char)d;
                code = TOK_I + (int)(at - keys);
            } else {
                scan.pending = d;
            }
        } else if (is_letter(c)) {
            int d;
            while ((d = next_char()) != -1 && (is_letter(d) || is_digit(d) || d == '_'))
                scan.token += (char)d;
            scan.pending = d;
            code = TOK_NAME;
        } else if (is_digit(c) || c == '-') {
            // Longest match between a cube and a number; on equal length the
            // cube wins. Both runs start here, so one character past the
            // longer one is all that is ever read ahead.
            bool in_cube = is_cube_char(c), in_number = is_digit(c);
            size_t cube_len = in_cube ? 1 : 0, number_len = in_number ? 1 : 0;
            int d;
            for (;;) {
                d = next_char();
                in_cube = in_cube && is_cube_char(d);
                in_number = in_number && is_digit(d);
                if (!in_cube && !in_number)
                    break;
                scan.token += (char)d;
                if (in_cube)
                    cube_len++;
                if (in_number)
                    number_len++;
            }
            // the token is the longer of the two runs, so it holds every
            // character read but d
            code = cube_len >= number_len ? TOK_CUBE : TOK_NUMBER;
            scan.pending = d;
        }
        yytext = scan.token.c_str();
        return code;
    }
}

void yyerror(const char *message) {
    kiss_error_count++;
    if (kiss_line_pos == -1) {
        std::fprintf(stderr, "unexpected end of file \n");
        return;
    }
    std::fputs(scan.line_buffer, stderr);
    for (int i = 0; i < kiss_line_pos - 1; i++)
        std::fputc(scan.line_buffer[i] == '\t' ? '\t' : ' ', stderr);
    std::fprintf(stderr, "^\n");
    std::fprintf(stderr, "%s\n", message);
}

void kiss_error(const char *message, const char *token_text) {
    kiss_error_count++;
    std::fprintf(stderr, "%s%s\n", message, token_text);
}

void kiss_add_transition() {
    if (kiss_mealy_flag != 1) {
        kiss_error("Mealy type line in Moore type machine", "");
        return;
    }
    while (fsm_row_count >= fsm_row_capacity) {
        int capacity = fsm_row_capacity == 0 ? 10 : fsm_row_capacity + 10;
        fsm_row *grown = (fsm_row *)std::realloc(fsm_rows, sizeof(fsm_row) * (size_t)capacity);
        if (grown == nullptr)
            statemin_no_memory();
        fsm_rows = grown;
        fsm_row_capacity = capacity;
    }
    fsm_row &row = fsm_rows[fsm_row_count];
    row = fsm_row{nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};
    if ((long)kiss_input_text.size() != (long)kiss_num_inputs)
        kiss_error("wrong length input: x", kiss_input_text.c_str());
    else
        row.input_text = kiss_strsav(kiss_input_text.c_str());
    if ((long)kiss_output_text.size() != (long)kiss_num_outputs)
        kiss_error("wrong length output: y", kiss_output_text.c_str());
    else
        row.output_text = kiss_strsav(kiss_output_text.c_str());
    row.present_text = kiss_strsav(kiss_present_text.c_str());
    row.next_text = kiss_strsav(kiss_next_text.c_str());
    fsm_row_count++;
}

namespace {

bool is_header(int tok) {
    return tok == TOK_I || tok == TOK_O || tok == TOK_S || tok == TOK_R || tok == TOK_P;
}

int syntax_error() {
    yyerror("syntax error");
    return 1;
}

} // namespace

// The grammar is small enough to follow its LR automaton by hand: every
// reduction that needs no look-ahead runs before the next token is read, so
// the width messages and the error position come where a generated parser
// puts them.
int yyparse() {
    if (!scan.chosen)
        kiss_set_source(stdin, isatty(0));
    if (kiss_reset_name == nullptr)
        kiss_reset_name = kiss_strsav("");
    int tok = yylex();
    if (!is_header(tok))
        return syntax_error();
    while (is_header(tok)) {
        int keyword = tok;
        tok = yylex();
        if (keyword == TOK_R) {
            if (tok != TOK_NAME)
                return syntax_error();
            std::free(kiss_reset_name);
            kiss_reset_name = kiss_strsav(yytext);
        } else {
            if (tok != TOK_NUMBER && tok != TOK_CUBE)
                return syntax_error();
            if (keyword == TOK_I)
                kiss_num_inputs = statemin_atoi(yytext);
            else if (keyword == TOK_O)
                kiss_num_outputs = statemin_atoi(yytext);
        }
        tok = yylex();
    }
    if (tok != TOK_CUBE)
        return syntax_error();
    kiss_mealy_flag = 1;
    for (;;) {
        kiss_input_text = yytext;
        if (yylex() != TOK_NAME)
            return syntax_error();
        kiss_present_text = yytext;
        if (yylex() != TOK_NAME)
            return syntax_error();
        kiss_next_text = yytext;
        if (yylex() != TOK_CUBE)
            return syntax_error();
        kiss_output_text = yytext;
        kiss_add_transition();
        tok = yylex();
        if (tok == TOK_CUBE)
            continue;
        if (tok == TOK_E)
            tok = yylex();
        if (tok == 0)
            return 0;
        return syntax_error();
    }
}

static void add_state_name(char *name) {
    if (num_states >= scan.name_capacity) {
        int capacity = scan.name_capacity + 10;
        char **grown = (char **)std::realloc(state_names, sizeof(char *) * (size_t)capacity);
        if (grown == nullptr)
            statemin_no_memory();
        state_names = grown;
        scan.name_capacity = capacity;
    }
    state_names[num_states++] = name;
}

void number_symbols() {
    // First row holding each name as its present state, by name.
    std::unordered_map<std::string_view, int> present;
    present.reserve((size_t)fsm_row_count);
    for (int k = 0; k < fsm_row_count; k++) {
        fsm_row &row = fsm_rows[k];
        auto found = present.find(row.present_text);
        if (found != present.end()) {
            row.present_index = fsm_rows[found->second].present_index;
        } else {
            add_state_name(row.present_text);
            row.present_index = num_states;
            present.emplace(row.present_text, k);
        }
    }
    std::unordered_map<std::string_view, int> next_only;
    for (int k = 0; k < fsm_row_count; k++) {
        fsm_row &row = fsm_rows[k];
        auto found = present.find(row.next_text);
        if (found != present.end()) {
            row.next_index = fsm_rows[found->second].present_index;
            continue;
        }
        auto seen = next_only.find(row.next_text);
        if (seen != next_only.end()) {
            row.next_index = seen->second;
        } else {
            add_state_name(row.next_text);
            row.next_index = num_states;
            next_only.emplace(row.next_text, num_states);
        }
    }
}
