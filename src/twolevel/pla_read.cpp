// The PLA reader: character source, keyword lines, product terms, and the
// completion of the covers that the output type leaves out.
#include "twolevel/pla.h"

#include "foundation/contain.h"
#include "shell/shell.h"
#include "twolevel/calder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// Reads a PLA text into a pla_t and completes its covers. pla_parse sends keyword lines to their
// handlers and other rows to pla_read_cube, which adds cubes to F, D and R. The global cube_layout
// must be built by .i and .o, or by .mv, before terms can be read; pla_kiss_mode and the single
// reader are shared state too. pla_read runs the parse, joins the next-state variable to the
// outputs under .kiss, derives a cover the output type leaves out by complementing, and then
// applies the rewrites. pla_free releases one pla_t, while pla_layout_release drops the layout
// separately.
const pla_type_entry_t pla_type_table[] = {
    {"-f", F_TYPE},
    {"-r", R_TYPE},
    {"-d", D_TYPE},
    {"-fd", FD_TYPE},
    {"-fr", FR_TYPE},
    {"-dr", DR_TYPE},
    {"-fdr", FDR_TYPE},
    {"-fc", F_TYPE | CONSTRAINTS_TYPE},
    {"-rc", R_TYPE | CONSTRAINTS_TYPE},
    {"-dc", D_TYPE | CONSTRAINTS_TYPE},
    {"-fdc", FD_TYPE | CONSTRAINTS_TYPE},
    {"-frc", FR_TYPE | CONSTRAINTS_TYPE},
    {"-drc", DR_TYPE | CONSTRAINTS_TYPE},
    {"-fdrc", FDR_TYPE | CONSTRAINTS_TYPE},
    {"-creaser", CREASER_TYPE},
    {"-eqn", EQN_TYPE},
    {"-tablo", EQN_TYPE},
    {"-kiss", KISS_TYPE},
    {"-cons", CONSTRAINTS_TYPE},
    {"-scons", SYMBOLIC_CONSTRAINTS_TYPE},
    {nullptr, 0},
};

// Set by keyword_kiss and consulted while terms are read and again in pla_read. Starting a parse
// does not clear it, since only the reader is reset there.
int pla_kiss_mode = 0;
// Receives the unread remainder of rows that bad_line rejects; the warnings themselves go to
// stderr.
FILE *pla_echo_stream = stdout;
// Lets pla_read compute the OFF-set under the limit from cover_cube_bound. It has no effect when a
// phase, pairs or symbolic variables were given.
bool pla_offset_bounded = false;

namespace {

// The position of one parse in its text; every pla_parse starts a fresh one.
struct pla_reader_t {
    int line_number = 1;
    // Starts as 1 so that the first read from stdin already shows the prompt.
    int at_line_start = 1;
    // The value before the latest read. One saved value is enough for one pushed-back character,
    // so two pla_ungetc calls in a row would restore the wrong state.
    int previous_at_line_start = 1;
    int multiline_warned = 0;
    int pushed_back = 0; // the next character was read once already
    long chars_read = 0; // counts progress, so that a term that reads nothing is caught
    int pair_line = 0;   // where the .pair line was
};

// Characters must be taken through pla_getc and returned through pla_ungetc; a direct getc would
// leave the line number and the line-start flag behind the stream.
pla_reader_t reader;

// Sizes above this cannot describe a cube a set can hold.
const int MAX_SIZE = SET_MAX_ELEMENTS;

// EOF is not a space, so loops that skip white space test for it separately or they would hand it
// on as a character.
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Pushes a character back so that reading it again counts it only once.
void pla_ungetc(int c, FILE *fp) {
    // Nothing was consumed at the end of the text, so callers may push back whatever they last
    // read without testing it.
    if (c == EOF)
        return;
    ungetc(c, fp);
    // pla_getc counted this newline already and will count it again. Without the step back,
    // messages after a number at the end of a line would name a later line.
    if (c == '\n')
        reader.line_number--;
    reader.at_line_start = reader.previous_at_line_start;
    reader.pushed_back = 1;
}

// The sizes have three states: nothing declared, var_size given by .i but no layout yet, and the
// layout built. This is true in the last state alone, so handlers that must know the middle one
// test var_size themselves.
bool layout_exists() {
    return cube_layout.full_cube != nullptr;
}

// The default line is evaluated at the moment of the call. A word that ended its line has already
// moved the count on by one, so callers that report such a word pass a line they saved or
// corrected.
[[noreturn]] void fatal_at_line(const char *what, int line = reader.line_number) {
    std::string m = std::string(what) + " (line " + std::to_string(line) + ")";
    calder_fatal(m.c_str());
}

// The rest of a keyword line; nothing when the keyword's word already ended
// the line (skipping then would swallow the next line).
void skip_rest(FILE *fp) {
    if (!reader.at_line_start)
        pla_skip_line(fp, nullptr, 0);
}

// A decimal number with optional sign after white space, as a free-format
// scan reads one. Values beyond an int are held at INT_MAX + 1 (or its
// negative) so that every range check refuses them.
enum number_result { NO_NUMBER, NUMBER, NOT_WHOLE };

// Leaves *value unset when it returns NO_NUMBER. The character after the digits is pushed back, so
// for "12" at the end of a line the newline stays unread and the line number still belongs to the
// number.
number_result read_number(FILE *fp, long long *value) {
    int c;
    // Newlines are skipped as well, so a number may stand on a line after its keyword.
    do
        c = pla_getc(fp);
    while (c != EOF && is_space(c));
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = pla_getc(fp);
    }
    if (c == EOF || c < '0' || c > '9') {
        pla_ungetc(c, fp);
        return NO_NUMBER;
    }
    long long n = 0;
    while (c != EOF && c >= '0' && c <= '9') {
        // The cap is applied after each digit, so n * 10 + 9 stays near 21 billion and cannot
        // overflow a long long. For example, 99999999999 ends as 2147483648, one above INT_MAX.
        n = std::min(n * 10 + (c - '0'), (long long)INT_MAX + 1);
        c = pla_getc(fp);
    }
    pla_ungetc(c, fp);
    *value = negative ? -n : n;
    // Taken as their leading digits, "0x2" or "1e9" would silently stand for
    // another count.
    return c == EOF || is_space(c) ? NUMBER : NOT_WHOLE;
}

// A number of a keyword line: 0 when there is none; one that does not end at
// white space is refused, naming what it should count.
int read_whole(FILE *fp, const char *what, long long *value) {
    switch (read_number(fp, value)) {
    case NO_NUMBER:
        return 0;
    // fatal_at_line does not return, so this case cannot run on into the next one.
    case NOT_WHOLE:
        fatal_at_line((std::string(what) + " is not a whole number").c_str());
    case NUMBER:
        break;
    }
    return 1;
}

// A count between 0 and max; no number at all is the keyword's own message.
int read_count(FILE *fp, const char *no_number, const char *what, int max) {
    long long n;
    if (!read_whole(fp, what, &n))
        calder_fatal(no_number);
    // The range test comes before the narrowing to int; the capped value 2147483648 would not
    // survive the cast.
    if (n < 0 || n > max)
        fatal_at_line((std::string(what) + " is negative or too large").c_str());
    return (int)n;
}

// A negative size marks a variable whose value is written as a word in the terms, and its
// magnitude is the number of parts. Code that runs before pla_read makes the sizes positive must
// use this instead of var_size.
int var_size_abs(int v) {
    return std::abs(cube_layout.var_size[v]);
}

// Stores a copy because the callers reuse one word buffer. The old label is freed first, so text
// must not point at it.
void set_label(pla_t *PLA, int bit, const char *text) {
    FREE(PLA->label[bit]);
    PLA->label[bit] = util_strsav(text);
}

// Takes one word per part, in part order, across line ends if needed. When the text runs out, the
// remaining parts get empty strings, since the result of pla_get_word is not tested here.
void read_label_words(FILE *fp, pla_t *PLA, int var) {
    char word[PLA_WORD_SIZE];
    int first = cube_layout.var_first_bit[var];
    for (int j = 0; j < var_size_abs(var); j++) {
        pla_get_word(fp, word);
        set_label(PLA, first + j, word);
    }
}

// Under .kiss the next-state variable (the last but one) joins the output
// variable; a binary one cannot, as binary variables keep two parts. Checked
// wherever the second of the layout and the keyword arrives.
void check_kiss_layout(int line = reader.line_number) {
    // n_vars - 2 is the index of the next-state variable, and indexes below n_binary_vars are
    // binary. With 5 variables of which 3 are binary, 3 < 3 is false and the layout passes; with 4
    // of which 3 are binary, 2 < 3 refuses it. Fewer than three variables are left for pla_read to
    // reject.
    const cube_layout_t &L = cube_layout;
    if (pla_kiss_mode && L.n_vars >= 3 && L.n_vars - 2 < L.n_binary_vars)
        fatal_at_line(".kiss needs a multiple-valued next-state variable", line);
}

// Takes the line from pla_parse, because reading the word "kiss" has usually consumed its newline
// and moved the reader's count on.
void keyword_kiss(pla_t *PLA, int line) {
    // Terms read before it have no next state of the kiss form and no OFF-set cube.
    if (PLA->F != nullptr)
        fatal_at_line(".kiss must come before the first product term", line);
    // Must be set before the check, which does nothing while the mode is off.
    pla_kiss_mode = 1;
    if (layout_exists())
        check_kiss_layout(line);
}

void keyword_i(FILE *fp) {
    if (layout_exists()) {
        std::fprintf(stderr, "extra .i ignored\n");
        skip_rest(fp);
        return;
    }
    // A binary input takes two parts of a cube, so the limit is half of what a set can hold.
    int n = read_count(fp, "error reading .i", "number of inputs in .i", MAX_SIZE / 2);
    if (cube_layout.var_size != nullptr) {
        // A second .i before .o: the sizes are not built yet, but they are given.
        if (n != cube_layout.n_binary_vars)
            fatal_at_line("a second .i changes the number of inputs");
        std::fprintf(stderr, "extra .i ignored\n");
        return;
    }
    // The output counts as one more variable after the inputs. Its size of 2 below is a
    // placeholder that .o replaces, and the layout is not built until then.
    cube_layout.n_binary_vars = n;
    cube_layout.n_vars = n + 1;
    cube_layout.var_size = ALLOC(int, n + 1);
    for (int v = 0; v <= n; v++)
        cube_layout.var_size[v] = 2;
}

void keyword_o(FILE *fp, pla_t *PLA) {
    if (layout_exists()) {
        std::fprintf(stderr, "extra .o ignored\n");
        skip_rest(fp);
        return;
    }
    if (cube_layout.var_size == nullptr)
        calder_fatal(".o cannot appear before .i");
    int n = read_count(fp, "error reading .o", "number of outputs in .o", MAX_SIZE);
    // The last variable is the output. Its size must be in place before cube_layout_init, and the
    // labels come after that because pla_labels_init sizes its array by n_bits.
    cube_layout.var_size[cube_layout.n_vars - 1] = n;
    cube_layout_init();
    pla_labels_init(PLA);
    check_kiss_layout();
}

// Declares sizes and builds the layout in one step. For ".mv 5 2 4 -3 6" there are two binary
// variables, one of 4 parts written as 0s and 1s, one of 3 parts written as a word, and an output
// variable of 6 parts.
void keyword_mv(FILE *fp, pla_t *PLA) {
    if (layout_exists()) {
        std::fprintf(stderr, "extra .mv ignored\n");
        skip_rest(fp);
        return;
    }
    if (cube_layout.var_size != nullptr)
        calder_fatal("cannot mix .i and .mv");
    long long nv, nb;
    if (!read_whole(fp, "number of variables in .mv", &nv) ||
        !read_whole(fp, "number of binary variables in .mv", &nb))
        calder_fatal("error reading .mv");
    // Together with the next test this makes nv at least 1, so there is a last variable to serve
    // as the output and the array below is not empty.
    if (nb < 0)
        calder_fatal("num_binary_vars (second field of .mv) cannot be negative");
    if (nb >= nv)
        calder_fatal("num_vars (1st field of .mv) must exceed num_binary_vars (2nd field of .mv)");
    if (nv > MAX_SIZE)
        fatal_at_line("number of variables in .mv is too large");
    cube_layout.n_vars = (int)nv;
    cube_layout.n_binary_vars = (int)nb;
    cube_layout.var_size = ALLOC(int, nv);
    for (int v = 0; v < nb; v++)
        cube_layout.var_size[v] = 2;
    for (int v = (int)nb; v < nv; v++) {
        long long s;
        if (!read_whole(fp, "variable size in .mv", &s))
            calder_fatal("error reading .mv");
        // Both signs are legal, and the bound keeps the magnitude within what a set can hold
        // before the value is narrowed to int.
        if (s < -MAX_SIZE || s > MAX_SIZE)
            fatal_at_line("variable size in .mv is too large");
        // A variable without parts would make every cube empty; an output
        // variable without parts is a function of no outputs, as .o 0 gives.
        if (s == 0 && v < nv - 1)
            fatal_at_line("variable size in .mv cannot be zero");
        cube_layout.var_size[v] = (int)s;
    }
    cube_layout_init();
    pla_labels_init(PLA);
    check_kiss_layout();
}

void keyword_type(FILE *fp, pla_t *PLA) {
    char word[PLA_WORD_SIZE];
    pla_get_word(fp, word);
    // The table names carry a leading dash, which + 1 steps over, so "fr" matches "-fr". The code
    // replaces the type passed to pla_read, and terms are sorted by the type in force when they
    // are read, so .type affects only the rows after it.
    for (const pla_type_entry_t *t = pla_type_table; t->name != nullptr; t++) {
        if (std::strcmp(t->name + 1, word) == 0) {
            PLA->pla_type = t->code;
            return;
        }
    }
    calder_fatal("unknown type in .type command");
}

void keyword_ilb(FILE *fp, pla_t *PLA) {
    if (!layout_exists())
        calder_fatal("PLA size must be declared before .ilb or .ob");
    // The layout may come from before this parse; .o and .mv are then ignored and have not created
    // the label array for this pla_t.
    if (PLA->label == nullptr)
        pla_labels_init(PLA);
    char word[PLA_WORD_SIZE];
    for (int v = 0; v < cube_layout.n_binary_vars; v++) {
        pla_get_word(fp, word);
        int first = cube_layout.var_first_bit[v];
        // The second part of a binary variable is its true value and the first its complement,
        // matching '1' and '0' in pla_read_cube. For an input named a, the first part becomes
        // "a.bar" and the second "a".
        set_label(PLA, first + 1, word);
        FREE(PLA->label[first]);
        std::string bar = std::string(word) + ".bar";
        PLA->label[first] = util_strsav(bar.c_str());
    }
}

void keyword_ob(FILE *fp, pla_t *PLA) {
    if (!layout_exists())
        calder_fatal("PLA size must be declared before .ilb or .ob");
    if (PLA->label == nullptr)
        pla_labels_init(PLA);
    read_label_words(fp, PLA, cube_layout.n_vars - 1);
}

void keyword_label(FILE *fp, pla_t *PLA) {
    if (!layout_exists())
        calder_fatal("PLA size must be declared before .label");
    if (PLA->label == nullptr)
        pla_labels_init(PLA);
    int c;
    do
        c = pla_getc(fp);
    while (c != EOF && is_space(c));
    // When the loop ends, c holds the character after '='. It is pushed back so that read_whole
    // sees the whole number, as in ".label var=2 red green".
    for (const char *p = "var="; *p != '\0'; p++) {
        if (c != *p)
            calder_fatal("Error reading labels");
        c = pla_getc(fp);
    }
    pla_ungetc(c, fp);
    long long var;
    if (!read_whole(fp, "variable number in .label", &var))
        calder_fatal("Error reading labels");
    if (var < 0 || var >= cube_layout.n_vars)
        fatal_at_line("variable number out of range in .label");
    read_label_words(fp, PLA, (int)var);
}

// On success the list takes ownership of the record, which pla_free later releases. An output list
// without variables is refused, while an input one is let through.
void keyword_symbolic(FILE *fp, pla_t *PLA, bool output) {
    char word[PLA_WORD_SIZE];
    symbolic_t *s;
    if (!pla_read_symbolic(fp, PLA, word, &s) || (output && s->var_count == 0)) {
        if (output)
            calder_fatal("error reading .symbolic-output");
        calder_fatal("error reading .symbolic");
    }
    // Appends at the end to keep the order of the text. Walking a pointer to the link itself lets
    // an empty list be handled like a longer one.
    symbolic_t **tail = output ? &PLA->symbolic_output : &PLA->symbolic;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = s;
}

void keyword_phase(FILE *fp, pla_t *PLA) {
    if (!layout_exists())
        calder_fatal("PLA size must be declared before .phase");
    if (PLA->phase != nullptr) {
        std::fprintf(stderr, "extra .phase ignored\n");
        skip_rest(fp);
        return;
    }
    int c;
    do
        c = pla_getc(fp);
    while (c == ' ' || c == '\t');
    // Starting from the full cube leaves the input parts set, so only outputs marked 0 lose their
    // bit. With three outputs, ".phase 101" clears the middle one.
    PLA->phase = set_dup(cube_layout.full_cube);
    int ov = cube_layout.n_vars - 1;
    for (int b = cube_layout.var_first_bit[ov]; b <= cube_layout.var_last_bit[ov]; b++) {
        // The first digit was already read by the loop that skips blanks. The digits must follow
        // one another without gaps, since later ones are read with no skipping.
        if (b != cube_layout.var_first_bit[ov])
            c = pla_getc(fp);
        if (c == '0')
            set_remove(PLA->phase, b);
        else if (c != '1')
            calder_fatal("only 0 or 1 allowed in phase description");
    }
}

void keyword_pair(FILE *fp, pla_t *PLA) {
    if (PLA->pair != nullptr) {
        std::fprintf(stderr, "extra .pair ignored\n");
        skip_rest(fp);
        return;
    }
    long long count;
    if (!read_whole(fp, "number of pairs in .pair", &count) || count < 0 || count > MAX_SIZE)
        calder_fatal("syntax error in .pair");
    // Kept for check_pair_members, which runs after the whole text is read and could not otherwise
    // name this line. The reader's count is still right here because read_number pushes the
    // newline back.
    reader.pair_line = reader.line_number;
    pla_pair_t *pair = ALLOC(pla_pair_t, 1);
    pair->count = (int)count;
    pair->first_var = ALLOC(int, count);
    pair->second_var = ALLOC(int, count);
    PLA->pair = pair;
    // A member by label is a variable of the layout; one by number is
    // checked against the layout when the text ends, but a number that no
    // layout has is refused here, before it is stored one higher.
    auto member = [&](const char *w) {
        // Part is filled but not used, since a pair joins whole variables. Members are stored
        // counting from 1: without labels, ".pair 1 (0 3)" is kept as 1 and 4.
        int var, part;
        if (!pla_find_variable(PLA, w, &var, &part))
            calder_fatal("syntax error in .pair");
        if (var < 0 || var >= MAX_SIZE) // the line of the word, before the newline that ended it
            fatal_at_line("variable number out of range in .pair",
                          reader.line_number - reader.at_line_start);
        return var + 1;
    };
    char word[PLA_WORD_SIZE];
    for (int k = 0; k < count; k++) {
        pla_get_word(fp, word);
        // The parentheses are expected to touch the names; one is stripped from the front of the
        // first word and one from the end of the second.
        pair->first_var[k] = member(word[0] == '(' ? word + 1 : word);
        pla_get_word(fp, word);
        size_t n = std::strlen(word);
        if (n > 0 && word[n - 1] == ')')
            word[n - 1] = '\0';
        pair->second_var[k] = member(word);
    }
}

// A pair member names a variable by a number or a label; once the sizes are
// known, a number beyond them is refused rather than kept for the pairing.
void check_pair_members(const pla_t *PLA) {
    // Waits for the end of the text because .pair may stand before the sizes. The values were
    // stored one higher, so the valid range runs from 1 to n_vars.
    if (PLA->pair == nullptr || !layout_exists())
        return;
    for (int k = 0; k < PLA->pair->count; k++)
        for (int var : {PLA->pair->first_var[k], PLA->pair->second_var[k]})
            if (var < 1 || var > cube_layout.n_vars)
                fatal_at_line("variable number out of range in .pair", reader.pair_line);
}

// The covers are made together, so a non-null F means that D and R exist too. F also serves as the
// sign that terms have begun, which keyword_kiss and pla_read test.
void make_empty_covers(pla_t *PLA) {
    PLA->F = sf_new(10, cube_layout.n_bits);
    PLA->D = sf_new(10, cube_layout.n_bits);
    PLA->R = sf_new(10, cube_layout.n_bits);
}

// A term that cannot be read: report it and echo the rest of its line.
void bad_line(FILE *fp) {
    std::fprintf(stderr, "(warning): input line #%d ignored\n", reader.line_number);
    // A word in the term may have taken the newline with it; skipping then would lose the next
    // row. What is echoed starts after the character that was refused.
    if (!reader.at_line_start)
        pla_skip_line(fp, pla_echo_stream, 1);
    else
        std::fputc('\n', pla_echo_stream);
}

// The next character of a term, past the blanks, tabs, bars and newlines that
// may stand between its characters.
int term_getc(FILE *fp) {
    // A term has no end mark: it is complete when its columns are filled. A row that is too short
    // therefore goes on with characters from the next line, and the warning for this appears once
    // per parse. EOF is returned and lands in the callers' error branch.
    for (;;) {
        int c = pla_getc(fp);
        if (c == ' ' || c == '\t' || c == '|')
            continue;
        if (c == '\n') {
            if (!reader.multiline_warned) {
                reader.multiline_warned = 1;
                std::fprintf(stderr, "product term(s) %s\n",
                             "span more than one line (warning only)");
            }
            continue;
        }
        return c;
    }
}

// Ends the program, which is why symbolic_part needs no return value after its loop.
[[noreturn]] void size_too_small(int var) {
    std::fprintf(stderr, "declared size of variable %d (counting from variable 0) is too small\n",
                 var);
    std::exit(-1);
}

// The part of var named by word, giving the name to the first unlabelled part.
int symbolic_part(pla_t *PLA, int var, const char *word) {
    // Names are numbered in order of first appearance, so the label array doubles as the symbol
    // table. With 3 parts, the words red, blue, red give 0, 1, 0; a fourth distinct name finds no
    // free part and ends the run. Needs PLA->label to exist.
    int first = cube_layout.var_first_bit[var];
    int size = var_size_abs(var);
    for (int j = 0; j < size; j++) {
        char *&label = PLA->label[first + j];
        if (label == nullptr) {
            label = util_strsav(word);
            return j;
        }
        if (std::strcmp(label, word) == 0)
            return j;
    }
    size_too_small(var);
}

} // namespace

int pla_getc(FILE *fp) {
    const char *prompt = nullptr;
    // Prompts are for standard input alone; for other streams the flag is not looked up.
    if (fp == stdin)
        prompt = com_get_flag("prompt2");
    // A pushed-back character at a line start was already prompted for, so without the last test
    // the prompt would appear twice.
    if (prompt != nullptr && reader.at_line_start && !reader.pushed_back)
        std::fputs(prompt, stdout);
    reader.pushed_back = 0;
    int c = getc(fp);
    // Counted before the EOF test, so a term that meets the end of the text also counts as having
    // read something.
    reader.chars_read++;
    if (c == EOF) {
        if (prompt != nullptr)
            std::fputc('\n', stdout);
        return EOF;
    }
    // Must be saved before the flag is overwritten, since pla_ungetc restores it. A read that hits
    // EOF leaves both flags as they were.
    reader.previous_at_line_start = reader.at_line_start;
    reader.at_line_start = c == '\n';
    if (c == '\n')
        reader.line_number++;
    return c;
}

// Consumes the newline too, so the reader stands at the start of the next line. echo may be null
// when echo_flag is 0.
void pla_skip_line(FILE *fp, FILE *echo, int echo_flag) {
    int c;
    while ((c = pla_getc(fp)) != EOF && c != '\n')
        if (echo_flag)
            std::fputc(c, echo);
    if (echo_flag)
        std::fputc('\n', echo);
}

// Returns 0 only when the text ends before a word begins, with word then empty. The white space
// that ends the word is consumed; if it was a newline, at_line_start is set, and skip_rest and
// bad_line rely on that.
int pla_get_word(FILE *fp, char *word) {
    int c;
    do
        c = pla_getc(fp);
    while (c != EOF && is_space(c));
    int n = 0;
    while (c != EOF && !is_space(c)) {
        // Leaves room for the terminating zero in a buffer that must hold PLA_WORD_SIZE
        // characters.
        if (n == PLA_WORD_SIZE - 1)
            fatal_at_line("word longer than 255 characters");
        word[n++] = (char)c;
        c = pla_getc(fp);
    }
    word[n] = '\0';
    return n > 0 || c != EOF;
}

// Reads one term column by column: binary variables, then multiple-valued ones, then outputs. The
// input part is built once in cf and copied, and the outputs then sort the term into up to three
// cubes. An early return on a bad character comes before the covers are touched, so no partial
// cube is stored.
void pla_read_cube(FILE *fp, pla_t *PLA) {
    const cube_layout_t &L = cube_layout;
    long start = reader.chars_read;
    // The three working sets belong to the layout and are overwritten by the next term.
    set_t cf = L.scratch[0];
    set_t cr = L.scratch[1];
    set_t cd = L.scratch[2];
    set_clear(cf, L.n_bits);
    char word[PLA_WORD_SIZE];

    // A binary variable has two parts, the first for 0 and the second for 1. With first bits 0, 2
    // and 4, the input "01-" sets bits 0, 3, 4 and 5.
    for (int v = 0; v < L.n_binary_vars; v++) {
        int b = L.var_first_bit[v];
        switch (term_getc(fp)) {
        case '0':
            set_insert(cf, b);
            break;
        case '1':
            set_insert(cf, b + 1);
            break;
        case '-':
        case '2':
            set_insert(cf, b);
            set_insert(cf, b + 1);
            break;
        // Neither part is set, so the cube admits no value of this variable.
        case '?':
            break;
        default:
            bad_line(fp);
            return;
        }
    }

    int last = L.n_vars - 1;
    for (int v = L.n_binary_vars; v < last; v++) {
        int first = L.var_first_bit[v];
        int size = var_size_abs(v);
        if (L.var_size[v] < 0) {
            if (!pla_get_word(fp, word) || word[0] == '\0') {
                bad_line(fp);
                return;
            }
            // Under .kiss the last variable before the outputs is the next state, and the one
            // before it is the present state. It behaves like an output: the set part is the state
            // entered, so "-" sets nothing instead of every part.
            bool kiss_next = pla_kiss_mode && v == last - 1 && v - 1 >= 0;
            if (std::strcmp(word, "-") == 0 || std::strcmp(word, "ANY") == 0) {
                if (!kiss_next)
                    for (int j = 0; j < size; j++)
                        set_insert(cf, first + j);
            } else if (std::strcmp(word, "~") != 0) {
                if (kiss_next) {
                    // The next state shares the names of the present state.
                    int j = symbolic_part(PLA, v - 1, word);
                    // The index comes from the present state's labels and may exceed the next
                    // state's size. Index 4 with only 3 parts would otherwise set a bit that
                    // belongs to the outputs.
                    if (j >= size)
                        size_too_small(v);
                    set_insert(cf, first + j);
                } else {
                    set_insert(cf, first + symbolic_part(PLA, v, word));
                }
            }
        } else {
            // One character per part, so a variable of three parts is written like 010, which sets
            // its middle part.
            for (int j = 0; j < size; j++) {
                int c = term_getc(fp);
                if (c == '1')
                    set_insert(cf, first + j);
                else if (c != '0') {
                    bad_line(fp);
                    return;
                }
            }
        }
    }

    // Copied after the inputs are complete and before the outputs are read, so the cubes share
    // their inputs and differ from here on.
    set_copy(cd, cf);
    set_copy(cr, cf);
    bool f_used = false, d_used = false, r_used = false;
    if (pla_kiss_mode && last - 1 >= 0) {
        int ns = last - 1;
        // The OFF-set cube takes the next-state parts that the term does not enter. With four
        // states and part 2 entered, cf holds part 2 and cr holds 0, 1 and 3.
        for (int b = L.var_first_bit[ns]; b <= L.var_last_bit[ns]; b++) {
            if (set_member(cr, b))
                set_remove(cr, b);
            else
                set_insert(cr, b);
        }
        // Both cubes carry next-state information, so they are stored even when no output column
        // adds to them, and whatever the output type.
        f_used = r_used = true;
    }
    int type = PLA->pla_type;
    // An output is recorded only if the type includes its cover. With the F and D bits but not R,
    // "1-0" puts the first output in the F cube, the second in the D cube, and drops the third.
    for (int b = L.var_first_bit[last]; b <= L.var_last_bit[last]; b++) {
        switch (term_getc(fp)) {
        case '1':
        case '4':
            if (type & F_TYPE) {
                set_insert(cf, b);
                f_used = true;
            }
            break;
        case '0':
        case '3':
            if (type & R_TYPE) {
                set_insert(cr, b);
                r_used = true;
            }
            break;
        case '2':
        case '-':
            if (type & D_TYPE) {
                set_insert(cd, b);
                d_used = true;
            }
            break;
        case '~':
            break;
        default:
            bad_line(fp);
            return;
        }
    }
    // Possible because start was taken after pla_parse had pushed the first character back; a term
    // with at least one column moves the count.
    if (reader.chars_read == start) {
        // A layout without columns reads no term: the row would be met again
        // and again.
        std::fprintf(stderr, "(warning): input line #%d ignored\n", reader.line_number);
        pla_skip_line(fp, pla_echo_stream, 1);
        return;
    }
    // Cubes without an output part of their own are not stored. The result is assigned back, so
    // keep using the returned family rather than the old pointer.
    if (f_used)
        PLA->F = sf_add_set(PLA->F, cf);
    if (d_used)
        PLA->D = sf_add_set(PLA->D, cd);
    if (r_used)
        PLA->R = sf_add_set(PLA->R, cr);
}

void pla_parse(FILE *fp, pla_t *PLA) {
    // Resets the position only; a layout left by earlier work stays, and its size keywords are
    // then reported as extra.
    reader = pla_reader_t();
    char word[PLA_WORD_SIZE];
    int c;
    while ((c = pla_getc(fp)) != EOF) {
        if (is_space(c))
            continue;
        // A comment is recognised here, between terms and keywords. In a column of a term, '#' is
        // an unknown character and the term is rejected.
        if (c == '#') {
            pla_ungetc(c, fp);
            pla_skip_line(fp, nullptr, 0);
            continue;
        }
        if (c != '.') {
            pla_ungetc(c, fp);
            // Without sizes the columns cannot be told apart, so rows before the declarations are
            // passed over silently.
            if (!layout_exists()) {
                pla_skip_line(fp, nullptr, 0);
                continue;
            }
            if (PLA->F == nullptr)
                make_empty_covers(PLA);
            pla_read_cube(fp, PLA);
            continue;
        }
        // Taken before the word is read, since the newline that ends ".kiss" would already have
        // raised the count.
        int line = reader.line_number;
        pla_get_word(fp, word);
        if (std::strcmp(word, "i") == 0)
            keyword_i(fp);
        else if (std::strcmp(word, "o") == 0)
            keyword_o(fp, PLA);
        else if (std::strcmp(word, "mv") == 0)
            keyword_mv(fp, PLA);
        else if (std::strcmp(word, "p") == 0) {
            // The count is checked but not kept; the covers grow as terms arrive.
            long long n;
            if (!read_whole(fp, "number of terms in .p", &n))
                fatal_at_line("error reading .p");
            if (n < 0 || n > INT_MAX)
                fatal_at_line("number of terms in .p is negative or too large");
        } else if (std::strcmp(word, "e") == 0 || std::strcmp(word, "end") == 0) {
            // An explicit end after the sizes gives empty covers, so pla_read treats the text as a
            // function without terms. Reaching EOF with neither terms nor an end keyword leaves F
            // null, and pla_read returns -1.
            if (layout_exists() && PLA->F == nullptr)
                make_empty_covers(PLA);
            // Leaves the reading loop, so text after the end keyword stays unread in the stream.
            break;
        } else if (std::strcmp(word, "kiss") == 0)
            keyword_kiss(PLA, line);
        else if (std::strcmp(word, "type") == 0)
            keyword_type(fp, PLA);
        else if (std::strcmp(word, "ilb") == 0)
            keyword_ilb(fp, PLA);
        else if (std::strcmp(word, "ob") == 0)
            keyword_ob(fp, PLA);
        else if (std::strcmp(word, "label") == 0)
            keyword_label(fp, PLA);
        else if (std::strcmp(word, "symbolic") == 0)
            keyword_symbolic(fp, PLA, false);
        else if (std::strcmp(word, "symbolic-output") == 0)
            keyword_symbolic(fp, PLA, true);
        else if (std::strcmp(word, "phase") == 0)
            keyword_phase(fp, PLA);
        else if (std::strcmp(word, "pair") == 0)
            keyword_pair(fp, PLA);
        else
            skip_rest(fp);
    }
    check_pair_members(PLA);
}

// Reads a list of variables and a list of labels, each closed by a ";" standing as its own word,
// as in "a b ; s0 s1 s2 s3 ;". On success *result owns the record; on failure everything built so
// far is freed and *result is left alone. word is only working space lent by the caller.
int pla_read_symbolic(FILE *fp, pla_t *PLA, char *word, symbolic_t **result) {
    symbolic_t *s = ALLOC(symbolic_t, 1);
    s->var_list = nullptr;
    s->var_count = 0;
    s->label_list = nullptr;
    s->label_count = 0;
    s->next = nullptr;
    // Can run at any stage of the reading because the lists are kept properly ended after each
    // node is added.
    auto release = [&]() {
        for (symbolic_var_t *p = s->var_list, *n; p != nullptr; p = n) {
            n = p->next;
            FREE(p);
        }
        for (symbolic_label_t *p = s->label_list, *n; p != nullptr; p = n) {
            n = p->next;
            FREE(p->text);
            FREE(p);
        }
        FREE(s);
    };

    symbolic_var_t **vtail = &s->var_list;
    for (;;) {
        if (!pla_get_word(fp, word)) {
            release();
            return 0;
        }
        if (std::strcmp(word, ";") == 0)
            break;
        int var, part;
        // Names are looked up at once, so the labels they use must have been given earlier in the
        // text.
        if (!pla_find_variable(PLA, word, &var, &part)) {
            release();
            return 0;
        }
        symbolic_var_t *node = ALLOC(symbolic_var_t, 1);
        node->variable = var;
        node->position = part;
        node->next = nullptr;
        *vtail = node;
        vtail = &node->next;
        s->var_count++;
    }
    symbolic_label_t **ltail = &s->label_list;
    for (;;) {
        // An unterminated list of labels would otherwise be read for ever.
        if (!pla_get_word(fp, word)) {
            release();
            return 0;
        }
        if (std::strcmp(word, ";") == 0)
            break;
        symbolic_label_t *node = ALLOC(symbolic_label_t, 1);
        node->text = util_strsav(word);
        node->next = nullptr;
        *ltail = node;
        ltail = &node->next;
        s->label_count++;
    }
    *result = s;
    return 1;
}

int pla_find_variable(const pla_t *PLA, const char *word, int *variable, int *part) {
    // With no name on the first part, words are taken as plain numbers, so naming the inputs
    // before .pair or .symbolic changes how their words are read. The number fills both results,
    // because input lists use the variable and output lists the part.
    if (PLA->label == nullptr || PLA->label_count == 0 || PLA->label[0] == nullptr) {
        char *end;
        long n = std::strtol(word, &end, 10);
        // The word must be a number to its last character, so "3x" and an empty word are refused,
        // and the bounds keep the cast to int exact.
        if (end == word || *end != '\0' || n < INT_MIN || n > INT_MAX)
            return 0;
        *variable = *part = (int)n;
        return 1;
    }
    const cube_layout_t &L = cube_layout;
    // The first match in layout order wins, so a name used twice stands for its earlier part.
    // After ".ilb a", the word "a" gives part 1 and "a.bar" part 0.
    for (int v = 0; v < L.n_vars; v++)
        for (int j = 0; j < var_size_abs(v); j++) {
            const char *label = PLA->label[L.var_first_bit[v] + j];
            if (label != nullptr && std::strcmp(label, word) == 0) {
                *variable = v;
                *part = j;
                return 1;
            }
        }
    return 0;
}

// F stays null until the first term or an end keyword, which is how pla_read recognises a text
// without content.
pla_t *pla_new() {
    pla_t *PLA = ALLOC(pla_t, 1);
    PLA->F = PLA->D = PLA->R = nullptr;
    PLA->filename = nullptr;
    PLA->pla_type = 0;
    PLA->phase = nullptr;
    PLA->pair = nullptr;
    PLA->label = nullptr;
    PLA->symbolic = nullptr;
    PLA->symbolic_output = nullptr;
    PLA->label_count = 0;
    return PLA;
}

void pla_labels_init(pla_t *PLA) {
    if (PLA->label != nullptr) {
        // Uses the stored count, not n_bits, because the layout may have changed since the old
        // array was made.
        for (int k = 0; k < PLA->label_count; k++)
            FREE(PLA->label[k]);
        FREE(PLA->label);
    }
    int n = cube_layout.n_bits;
    PLA->label = ALLOC(char *, n);
    PLA->label_count = n;
    for (int k = 0; k < n; k++)
        PLA->label[k] = nullptr;
}

namespace {

void free_symbolic_list(symbolic_t *s) {
    while (s != nullptr) {
        // The link is saved first, since the record holding it is freed in this pass.
        symbolic_t *next = s->next;
        for (symbolic_var_t *p = s->var_list, *n; p != nullptr; p = n) {
            n = p->next;
            FREE(p);
        }
        for (symbolic_label_t *p = s->label_list, *n; p != nullptr; p = n) {
            n = p->next;
            FREE(p->text);
            FREE(p);
        }
        FREE(s);
        s = next;
    }
}

} // namespace

void pla_free(pla_t *PLA) {
    // The layout is not released here; it is global and outlives a single pla_t.
    if (PLA == nullptr)
        return;
    if (PLA->F != nullptr)
        sf_free(PLA->F);
    if (PLA->D != nullptr)
        sf_free(PLA->D);
    if (PLA->R != nullptr)
        sf_free(PLA->R);
    if (PLA->phase != nullptr)
        set_free(PLA->phase);
    if (PLA->pair != nullptr) {
        FREE(PLA->pair->first_var);
        FREE(PLA->pair->second_var);
        FREE(PLA->pair);
    }
    if (PLA->label != nullptr) {
        for (int k = 0; k < PLA->label_count; k++)
            FREE(PLA->label[k]);
        FREE(PLA->label);
    }
    FREE(PLA->filename);
    free_symbolic_list(PLA->symbolic);
    free_symbolic_list(PLA->symbolic_output);
    FREE(PLA);
}

void pla_layout_release() {
    // Teardown leaves var_size in place, which pla_read depends on when it rebuilds the layout for
    // .kiss, so the size array is freed separately here.
    cube_teardown();
    FREE(cube_layout.var_size);
    cube_layout.n_bits = cube_layout.n_vars = cube_layout.n_binary_vars = 0;
}

namespace {

// The rewrites that .phase, .pair, .symbolic and .symbolic-output ask for,
// once the three covers are complete.
void apply_read_options(pla_t *PLA, int needs_offset) {
    // pla_read calls this last, because the rewrites work on completed covers. Phases come first,
    // then pairs, then symbolic inputs and symbolic outputs.
    if (PLA->phase != nullptr)
        apply_phase(PLA);
    if (PLA->pair != nullptr)
        pla_pair_setup(PLA);
    if (PLA->symbolic != nullptr) {
        long start = util_cpu_msec();
        pla_map_symbolic(PLA);
        if (calder_switches.trace_steps)
            print_step_time(PLA->F, "MAP-INPUT  ", util_cpu_msec() - start);
    }
    if (PLA->symbolic_output != nullptr) {
        long start = util_cpu_msec();
        pla_map_output_symbolic(PLA);
        if (calder_switches.trace_steps)
            print_step_time(PLA->F, "MAP-OUTPUT ", util_cpu_msec() - start);
        // Mapping the outputs makes the earlier OFF-set out of date, so it is rebuilt as the
        // complement of F and D. pla_read turns needs_offset on whenever there are symbolic
        // outputs.
        if (needs_offset) {
            start = util_cpu_msec();
            sf_free(PLA->R);
            PLA->R = complement(cube_list_from_2covers(PLA->F, PLA->D));
            cost_t cost;
            trace_step(start, STEP_COMPL, PLA->R, &cost);
        }
    }
}

} // namespace

int pla_read(FILE *fp, int needs_dcset, int needs_offset, int pla_type, pla_t **PLA_out) {
    // Handed to the caller before parsing, so a return of -1 also leaves an object that the caller
    // must pass to pla_free.
    pla_t *PLA = pla_new();
    *PLA_out = PLA;
    PLA->pla_type = pla_type;
    long start = util_cpu_msec();
    pla_parse(fp, PLA);
    if (PLA->F == nullptr)
        return -1;

    cube_layout_t &L = cube_layout;
    // The sign mattered only for reading terms. From here on, sizes are plain part counts.
    for (int v = 0; v < L.n_vars; v++)
        L.var_size[v] = std::abs(L.var_size[v]);

    if (pla_kiss_mode) {
        // The last three variables are present state, next state and outputs. Sizes 4, 4 and 2
        // become 4 and 6: the next state turns into the first four outputs.
        int n = L.n_vars;
        if (n < 3 || L.var_size[n - 3] != L.var_size[n - 2]) {
            std::fprintf(stderr, " with .kiss option, third to last and second\n");
            std::fprintf(stderr, "to last variables must be the same size.\n");
            return -1;
        }
        // These positions must be read before the teardown below. The next state's parts take the
        // present state's names, since symbolic_part recorded the names there.
        int ps = L.var_first_bit[n - 3], ns = L.var_first_bit[n - 2];
        for (int j = 0; j < L.var_size[n - 2]; j++) {
            FREE(PLA->label[ns + j]);
            if (PLA->label[ps + j] != nullptr)
                PLA->label[ns + j] = util_strsav(PLA->label[ps + j]);
        }
        // The joined variables are neighbours, so the parts keep their bit positions and the cubes
        // already read stay valid. The new sizes must be stored before the layout is rebuilt from
        // them.
        L.var_size[n - 2] += L.var_size[n - 1];
        L.n_vars = n - 1;
        cube_teardown();
        cube_layout_init();
    }

    cost_t cost;
    if (calder_switches.trace_steps)
        trace_step(start, STEP_READ, PLA->F, &cost);

    // Must come before the choice below, so the OFF-set is built even if the caller did not ask
    // for it.
    if (PLA->phase != nullptr || PLA->symbolic_output != nullptr)
        needs_offset = 1;
    // Read from the object, not the parameter, because .type may have replaced it. The cover that
    // the type leaves out is the complement of the others: R for F and FD types, D for FR when
    // asked for, and F for R and DR types in any case. Other types keep the covers as read.
    int type = PLA->pla_type;
    start = util_cpu_msec();
    bool complemented = true;
    if (needs_offset && (type == F_TYPE || type == FD_TYPE)) {
        // Under F_TYPE a '-' output was dropped while reading, so D is empty and that point falls
        // into the OFF-set unless another term covers it.
        sf_free(PLA->R);
        set_t *FD = cube_list_from_2covers(PLA->F, PLA->D);
        // The rewrites of phases, pairs and symbolic variables need the OFF-set.
        bool bounded = pla_offset_bounded && PLA->phase == nullptr && PLA->pair == nullptr &&
                       PLA->symbolic == nullptr && PLA->symbolic_output == nullptr;
        PLA->R = bounded ? complement_within(FD, cover_cube_bound()) : complement(FD);
    } else if (needs_dcset && type == FR_TYPE) {
        // F and R are joined and merged along the output variable first, so the complement starts
        // from fewer cubes where terms share their inputs. The joined family is temporary and
        // freed once D exists.
        set_family_t *joined = sf_merge_distance1_var(sf_join(PLA->F, PLA->R), L.n_vars - 1);
        sf_free(PLA->D);
        PLA->D = complement(cube_list_from_cover(joined));
        sf_free(joined);
    } else if (type == R_TYPE || type == DR_TYPE) {
        sf_free(PLA->F);
        PLA->F = complement(cube_list_from_2covers(PLA->D, PLA->R));
    } else {
        // Nothing was derived, so no complement step is traced.
        complemented = false;
    }
    if (complemented && calder_switches.trace_steps && PLA->R != nullptr)
        trace_step(start, STEP_COMPL, PLA->R, &cost);
    apply_read_options(PLA, needs_offset);
    return 1;
}

void pla_summary(const pla_t *PLA) {
    const cube_layout_t &L = cube_layout;
    std::printf("# PLA is %s", PLA->filename != nullptr ? PLA->filename : "(unnamed)");
    // Exactly one variable that is not binary means plain inputs and outputs, and the short form
    // is enough.
    if (L.n_vars - L.n_binary_vars == 1) {
        std::printf(" with %d inputs and %d outputs\n", L.n_binary_vars, L.var_size[L.n_vars - 1]);
    } else {
        std::printf(" with %d variables (%d binary, mv sizes", L.n_vars, L.n_binary_vars);
        for (int v = L.n_binary_vars; v < L.n_vars; v++)
            std::printf(" %d", L.var_size[v]);
        std::printf(")\n");
    }
    cost_t cost;
    if (PLA->F != nullptr)
        std::printf("# ON-set cost is  %s\n", cost_text(cover_cost(PLA->F, &cost)));
    if (PLA->R != nullptr)
        std::printf("# OFF-set cost is %s\n", cost_text(cover_cost(PLA->R, &cost)));
    if (PLA->D != nullptr)
        std::printf("# DC-set cost is  %s\n", cost_text(cover_cost(PLA->D, &cost)));
    if (PLA->phase != nullptr)
        std::printf("# phase is %s\n", cube_text(PLA->phase));
    if (PLA->pair != nullptr) {
        std::printf("# two-bit decoders:");
        // Printed as stored, counting variables from 1.
        for (int k = 0; k < PLA->pair->count; k++)
            std::printf(" (%d %d)", PLA->pair->first_var[k], PLA->pair->second_var[k]);
        std::printf("\n");
    }
    for (const symbolic_t *s = PLA->symbolic; s != nullptr; s = s->next) {
        std::printf("# symbolic: ");
        for (const symbolic_var_t *p = s->var_list; p != nullptr; p = p->next)
            std::printf(" %d", p->variable);
        std::printf("\n");
    }
    for (const symbolic_t *s = PLA->symbolic_output; s != nullptr; s = s->next) {
        std::printf("# output symbolic: ");
        // The outputs are parts of one variable, so the position tells them apart, while the input
        // lists above print the variable.
        for (const symbolic_var_t *p = s->var_list; p != nullptr; p = p->next)
            std::printf(" %d", p->position);
        std::printf("\n");
    }
    // Flushed so that the summary appears before anything written later to another stream.
    std::fflush(stdout);
}
