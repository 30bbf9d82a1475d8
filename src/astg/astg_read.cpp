// The ASTG file reader (characters, tokens, messages, statements, vertex
// lines, markings, the fix-up after a graph section) and the writers.
#include "astg/astg_read.h"
#include "astg/astg_int.h"

#include "foundation/util.h"
#include "network/io/io.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A newline is a token of its own and -1 marks the end of the input, so skipping blanks has to
// stop at both.
bool is_blank(int c) {
    return c != '\n' && c != -1 && std::isspace(c);
}

// Width of a character in the shown line of a message.
int shown_width(unsigned char c) {
    // The widths mirror what show_line prints: nothing for a newline, a backslash and a letter for
    // a tab, a backslash and three octal digits for an unprintable byte. Change the two together,
    // or the carets shift away from the token.
    if (c == '\n')
        return 0;
    if (c == '\t')
        return 2;
    return std::isprint(c) ? 1 : 4;
}

const int kEndWidth = 5; // "<EOF>"

// The next character without comment handling.
int raw_get(astg_io_t *io) {
    // The pushback field has three states: 0 for nothing waiting, a positive character to hand out
    // once, and -1 for an end that stays. It is never cleared from -1 here, so reading on after
    // the end keeps giving -1.
    if (io->pushback == -1)
        return -1;
    if (io->pushback != 0) {
        int c = io->pushback;
        io->pushback = 0;
        return c;
    }
    for (;;) {
        // The cast keeps bytes above 127 positive; a plain char 0xFF could otherwise come out as
        // -1 and look like the end.
        if (*io->cursor != '\0')
            return (unsigned char)*io->cursor++;
        // Text input is one buffer, so its terminating zero is the end. For a file the zero only
        // means that the next line has to be fetched; as io_init leaves the buffer empty, the
        // first read gets here too.
        if (!io->from_file) {
            io->at_end = 1;
            io->pushback = -1;
            return -1;
        }
        io->line_no++;
        io->line_start = io->cursor = io->line_buf;
        if (std::fgets(io->line_buf, io->line_size, io->file) == nullptr) {
            // At the end of the file fgets leaves the old line in the buffer. Without clearing it,
            // a message would show that line again in front of <EOF>.
            io->line_buf[0] = '\0';
            io->at_end = 1;
            io->pushback = -1;
            return -1;
        }
    }
}

// The number in four columns and the colon with its blank make up the 6 columns that show_caret
// adds to its indent. From the fifth digit on the line would shift against the carets.
void show_line(astg_io_t *io) {
    std::printf("\n%4d: ", io->line_no);
    for (const char *p = io->line_start; *p != '\0'; p++) {
        unsigned char c = (unsigned char)*p;
        if (c == '\n')
            continue;
        if (c == '\t')
            std::printf("\\t");
        else if (std::isprint(c))
            std::putchar(c);
        else
            std::printf("\\%3.3o", c);
    }
    if (io->at_end)
        std::printf("<EOF>");
    std::printf("\n");
}

// Blanks up to the start of the token and one caret per token character,
// never past the read position: a token cut at the line limit or begun on
// an earlier line gets carets for the part shown.
void show_caret(astg_io_t *io) {
    const char *end = io->cursor;
    // A character that was put back has been read but lies behind the token, so it must not count.
    // The end mark -1 is not a character of the line, hence the test for a positive value.
    if (io->pushback > 0 && end > io->line_start)
        end--;
    int width = 0;
    for (const char *p = io->line_start; p < end; p++)
        width += shown_width((unsigned char)*p);
    if (io->at_end)
        width += kEndWidth;
    int length = io->token_is_end ? kEndWidth : (int)std::strlen(io->token);
    int carets = length < width ? length : width;
    // The carets end at the read position. For the token b+ in the line "a+ b+ c" the blank after
    // it was put back, so width is 5 and carets is 2: 5 + 6 - 2 = 9 blanks, which are the prefix
    // of 6 and the three characters before b+.
    std::printf("%*s", width + 6 - carets, "");
    for (int i = 0; i < carets; i++)
        std::putchar('^');
    std::printf("\n");
}

void report(astg_io_t *io, const char *kind, const char *message) {
    std::printf("\n%s: %s\n", kind, message);
    show_line(io);
    show_caret(io);
}

bool token_is(astg_io_t *io, const char *text) {
    return !io->token_is_end && std::strcmp(io->token, text) == 0;
}

bool at_line_end(astg_io_t *io) {
    return io->token_is_end || token_is(io, "\n");
}

// The rest of a statement line must be empty; the end of the input ends it
// too.
void expect_end_of_line(astg_io_t *io) {
    io_token(io);
    if (!at_line_end(io))
        io_error(io, "expecting 'end of line' here");
}

bool is_place_name(astg_t *stg, const char *name) {
    if (std::strchr(name, '/') != nullptr || astg_find_sig(stg, name) != nullptr)
        return false;
    size_t n = std::strlen(name);
    // The test for length 0 comes first because name[n - 1] would otherwise reach before the
    // string.
    return n == 0 || std::strchr("+-*~", name[n - 1]) == nullptr;
}

// The slash, minus and plus are refused because io_find_trans cuts a token at them to get the sign
// and the copy number.
bool valid_signal_name(const char *name) {
    return std::isalpha((unsigned char)name[0]) && std::strpbrk(name, "/-+") == nullptr;
}

int read_float(const char *text, const char *format, float *value) {
    return std::sscanf(text, format, value) == 1;
}

// Coordinates are optional: if the next character is not an opening parenthesis, it stays unread
// and the vertex keeps its position. The parenthesis has to be taken with io_expect_char, since
// io_token would swallow the whole group as one token. The position is set only after both numbers
// and the closing parenthesis were read.
void read_coordinates(astg_io_t *io, astg_vertex_t *v) {
    if (!io_expect_char(io, '('))
        return;
    float x, y;
    if (!read_float(io_token(io), " %f", &x)) {
        io_error(io, "bad x coordinate");
        return;
    }
    io_expect_token(io, ",");
    if (io->error)
        return;
    if (!read_float(io_token(io), " %f", &y)) {
        io_error(io, "bad y coordinate");
        return;
    }
    io_expect_token(io, ")");
    if (!io->error)
        astg_set_xy(v, x, y);
}

// Expects the opening parenthesis to be consumed already. The list is flat, so (1,2,3,4) gives
// four floats, and an empty list is an error because a number must come first.
void read_points(astg_io_t *io, astg_edge_t *e) {
    array_t *points = array_alloc(sizeof(float), 0);
    for (;;) {
        float f;
        if (!read_float(io_token(io), "%f", &f)) {
            io_error(io, "bad coordinate");
            break;
        }
        array_insert_last(float, points, f);
        io_token(io);
        if (token_is(io, ")"))
            break;
        if (!token_is(io, ",")) {
            io_error(io, "expecting ')' here");
            break;
        }
    }
    // The edge takes over the new array even when it is only partly filled after an error, so the
    // array has an owner on both ways out of the loop.
    array_free(e->points);
    e->points = points;
}

// The delay of a transition line: a token that starts with a digit.
void read_delay(astg_io_t *io, astg_vertex_t *t) {
    int c = io_get(io);
    while (is_blank(c))
        c = io_get(io);
    // This only looks ahead. A fanout has to start with a letter and coordinates with a
    // parenthesis, so a digit here can be taken as the delay without ambiguity, and other
    // characters are left for the next reader.
    io_unget(io, c);
    if (c == -1 || !std::isdigit(c))
        return;
    float delay;
    if (!read_float(io_token(io), "%f", &delay))
        io_error(io, "invalid transition delay value");
    else
        t->trans.delay = delay;
}

// The next fanout of a vertex line in the token; false at the end of the
// line or after an error.
bool next_fanout(astg_io_t *io, const char *trace) {
    if (io->error)
        return false;
    io_token(io);
    if (token_is(io, "\n"))
        return false;
    if (io->token_is_end) {
        io_error(io, "unexpected end-of-file");
        return false;
    }
    if (astg_debug_flag > 1)
        std::printf("%s\n", trace);
    return true;
}

// The edge from tail to head; a repeated one is kept once, with the
// warning.
astg_edge_t *fanout_edge(astg_io_t *io, astg_vertex_t *tail, astg_vertex_t *head,
                         const char *repeated) {
    astg_edge_t *e = astg_find_edge(tail, head, 0);
    if (e != nullptr)
        io_warning(io, repeated);
    else
        e = astg_add_edge(tail, head);
    return e;
}

void read_place_line(astg_io_t *io, astg_t *stg, astg_vertex_t *p) {
    p->place.is_explicit = 1;
    read_coordinates(io, p);
    while (next_fanout(io, "read place fanout")) {
        astg_vertex_t *t = io_find_trans(io, stg, 1);
        if (t == nullptr)
            break;
        astg_edge_t *e = fanout_edge(io, p, t, "Repeated edge to this transition is ignored.");
        // A word ends in front of a question mark, so a+?(x y) splits into the transition a+ and
        // the guard. A guard in parentheses arrives as one token, blanks included.
        if (io_expect_char(io, '?')) {
            io_token(io);
            if (!astg_set_guard(e, io->token, io))
                io_error(io, "unrecognizable guard");
        }
        if (!io->error && io_expect_char(io, '('))
            read_points(io, e);
    }
}

void read_trans_line(astg_io_t *io, astg_t *stg) {
    astg_vertex_t *t = io_find_trans(io, stg, 1);
    if (t == nullptr)
        return;
    // The order on the line is fixed: delay, coordinates, fanouts. Both optional parts leave the
    // input as it was when they are absent, apart from skipped blanks.
    read_delay(io, t);
    if (!io->error)
        read_coordinates(io, t);
    while (next_fanout(io, "read trans fanout")) {
        if (!std::isalpha((unsigned char)io->token[0])) {
            io_error(io, "bad fanout place");
            break;
        }
        if (is_place_name(stg, io->token)) {
            astg_vertex_t *q = astg_find_place(stg, io->token, 1);
            astg_edge_t *e = fanout_edge(io, t, q, "Repeated edge to this place is ignored.");
            if (io_expect_char(io, '('))
                read_points(io, e);
        } else {
            astg_vertex_t *u = io_find_trans(io, stg, 1);
            if (u == nullptr)
                break;
            // A transition named directly as fanout is shorthand for an unnamed place between the
            // two: "a+ b+" builds a+ to q and q to b+. No search for an existing place is made, so
            // each mention adds another one.
            astg_vertex_t *q = astg_new_place(stg, nullptr, nullptr);
            astg_add_edge(t, q);
            astg_add_edge(q, u);
        }
    }
}

void read_vertex(astg_io_t *io, astg_t *stg) {
    if (astg_debug_flag > 1)
        std::printf("enter read_vertex\n");
    if (!std::isalpha((unsigned char)io->token[0]))
        io_error(io, "bad vertex description");
    else if (is_place_name(stg, io->token))
        read_place_line(io, stg, astg_find_place(stg, io->token, 1));
    else
        read_trans_line(io, stg);
    if (astg_debug_flag > 1)
        std::printf("end read_vertex\n");
}

// These are warnings on the output only; the graph is still accepted.
void no_edge_warnings(astg_vertex_t *v, const std::string &name) {
    if (v->in_edges == nullptr)
        std::printf("warning: '%s' has no in edges\n", name.c_str());
    if (v->out_edges == nullptr)
        std::printf("warning: '%s' has no out edges\n", name.c_str());
}

// a* stands for any number of toggles: a dummy pair around a place on which
// the toggle of a loops.
void replace_any_transition(astg_t *stg, astg_vertex_t *t) {
    astg_signal_t *sig = astg_new_internal_sig(stg, ASTG_DUMMY_SIG);
    astg_vertex_t *p = astg_new_place(stg, nullptr, nullptr);
    astg_generator_t gen;
    astg_vertex_t *w;
    astg_vertex_t *first = astg_find_trans(stg, sig->name, ASTG_DUMMY_X, 1, 1);
    astg_add_edge(first, p);
    astg_foreach_input(t, gen, w) {
        astg_add_edge(w, first);
    }
    astg_vertex_t *second = astg_find_trans(stg, sig->name, ASTG_DUMMY_X, 2, 1);
    astg_add_edge(p, second);
    astg_foreach_output(t, gen, w) {
        astg_add_edge(second, w);
    }
    astg_vertex_t *toggle =
        astg_find_trans(stg, t->trans.sig->name, ASTG_TOGGLE_X, t->trans.copy_n, 1);
    astg_add_edge(p, toggle);
    astg_add_edge(toggle, p);
    // The vertex goes last, because both loops above still walk its edges and its signal name and
    // copy number are needed for the toggle.
    astg_delete_vertex(t);
}

// The order matters: replacing the a* transitions adds and removes vertices, so it precedes the
// warnings, and astg_place_name_gen has run for the places before the last loop prints their
// names.
void fix_up_graph(astg_t *stg) {
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_trans(stg, gen, v) {
        if (v->trans.trans_type == ASTG_ANY_X)
            replace_any_transition(stg, v);
    }
    astg_foreach_trans(stg, gen, v) {
        no_edge_warnings(v, astg_trans_name(v));
    }
    astg_foreach_place(stg, gen, v) {
        astg_place_name_gen(stg, v);
    }
    astg_foreach_place(stg, gen, v) {
        no_edge_warnings(v, astg_place_name(v));
    }
}

void read_graph(astg_io_t *io, astg_t *stg) {
    expect_end_of_line(io);
    while (!io->error) {
        io_token(io);
        if (token_is(io, "\n"))
            continue;
        if (io->token_is_end) {
            // A graph section has to be closed by another keyword such as .marking or .end, so
            // running out of input here is an error.
            io_error(io, "unexpected end-of-file");
            break;
        }
        if (io->token[0] == '.')
            break;
        read_vertex(io, stg);
    }
    // After an error the graph may be half built, so it is left alone; astg_read_stream deletes
    // it.
    if (!io->error)
        fix_up_graph(stg);
}

void read_signals(astg_io_t *io, astg_t *stg, astg_signal_enum kind) {
    while (!io->error) {
        io_token(io);
        if (at_line_end(io))
            break;
        if (!valid_signal_name(io->token)) {
            io_error(io, "invalid signal name");
            break;
        }
        astg_find_or_add_sig(stg, io->token, kind, 1);
    }
}

void read_note(astg_io_t *io, astg_t *stg) {
    std::string note;
    for (int c = io_get(io); c != '\n' && c != -1; c = io_get(io))
        note += (char)c;
    lsNewEnd(stg->notes, util_strsav(note.c_str()));
}

} // namespace

// A null text selects file input, and a null stream then means stdin. The text is not copied: the
// cursor walks through the caller's string, which must outlive the reading.
void io_init(astg_io_t *io, FILE *stream, const char *text) {
    *io = astg_io_t{};
    io->from_file = text == nullptr;
    io->line_size = ASTG_LINE_SIZE;
    io->token_size = ASTG_TOKEN_SIZE;
    io->file = stream != nullptr ? stream : stdin;
    io->line_start = io->cursor = text != nullptr ? text : io->line_buf;
}

// The stream is not closed; that stays with whoever opened it. The error field survives, and
// astg_read_stream tests it after this call.
void io_free(astg_io_t *io) {
    io->file = nullptr;
}

int io_get(astg_io_t *io) {
    int c = raw_get(io);
    // A comment reads as a single blank, so it separates tokens. This holds inside parentheses and
    // quotes too, since io_token reads those through here.
    if (c == '#') {
        do
            c = raw_get(io);
        while (c != '\n' && c != -1);
        if (c == '\n')
            io_unget(io, c);
        c = ' ';
    }
    if (astg_debug_flag > 2)
        std::printf("io_get %c (%d)\n", c, c);
    return c;
}

// There is room for one character. The end mark is never overwritten, so neither the end of the
// input nor the stop set by io_error can be undone by putting a character back.
void io_unget(astg_io_t *io, int c) {
    if (io->pushback != -1)
        io->pushback = c;
}

const char *io_token(astg_io_t *io) {
    int c = io_get(io);
    while (is_blank(c))
        c = io_get(io);
    int n = 0;
    bool truncated = false;
    auto add = [&](int ch) {
        // One place is kept for the terminating zero. The surplus of a long token is still read
        // and dropped, so the next token starts behind it, and the warning appears once per token.
        if (n < io->token_size - 1) {
            io->token[n++] = (char)ch;
        } else if (!truncated) {
            truncated = true;
            std::printf("Warning: token truncated.\n");
        }
    };
    io->token_is_end = 0;
    // The end must be tested before the character classes. It yields an empty token with
    // token_is_end set, and callers check that flag rather than the text.
    if (c == -1) {
        io->token_is_end = 1;
    } else if (std::strchr("{}<,>", c) != nullptr || c == '\n' || !std::isprint(c)) {
        add(c);
    } else if (c == '(' || c == '"') {
        int close = c == '(' ? ')' : '"';
        int depth = 1;
        add(c);
        // A group is one token with its delimiters, and it may run over several lines. Parentheses
        // nest: for (a (b)) the depth goes 1, 2, 1, 0. Quotes do not, so the next quote closes.
        // The end of the input cuts the group short without an error here.
        while (depth > 0) {
            c = io_get(io);
            if (c == -1)
                break;
            add(c);
            if (c == close)
                depth--;
            else if (c == '(' && close == ')')
                depth++;
        }
    } else {
        add(c);
        for (;;) {
            c = io_get(io);
            // The character that ends a word is put back because it matters by itself, as the
            // comma in <a+,b+> does. An opening parenthesis does not end a word, so coordinates
            // need a blank before them, which write_xy prints.
            if (c == -1 || std::isspace(c) || std::strchr(",>)}?", c) != nullptr) {
                io_unget(io, c);
                break;
            }
            add(c);
        }
    }
    io->token[n] = '\0';
    return io->token;
}

// Tests for an optional character: it is consumed on a match and left for the next read otherwise.
// The end of the input counts as an error even though the character was optional. The current
// token is not touched.
int io_expect_char(astg_io_t *io, int c) {
    int d = io_get(io);
    while (is_blank(d))
        d = io_get(io);
    if (d == -1) {
        io_error(io, "unexpected end-of-file");
        return 0;
    }
    if (d == c)
        return 1;
    io_unget(io, d);
    return 0;
}

void io_expect_token(astg_io_t *io, const char *text) {
    io_token(io);
    if (token_is(io, text))
        return;
    std::string message = std::string("expecting '") +
                          (std::strcmp(text, "\n") == 0 ? "end of line" : text) + "' here";
    io_error(io, message.c_str());
}

void io_error(astg_io_t *io, const char *message) {
    // Only the first error is reported; later ones are mostly consequences of it.
    if (io->error != 0)
        return;
    io->error = -1;
    report(io, "Error", message);
    // This makes further reads return the end, so the reading loops run out by themselves. It must
    // follow the report, because show_caret uses the pushback to find the end of the token.
    io->pushback = -1;
}

void io_warning(astg_io_t *io, const char *message) {
    if (io->error == 0)
        report(io, "Warning", message);
}

// Takes the current token apart. For req+/2 the sign gives a rise, the text before it the signal
// req, and the number after the slash copy 2. Without a sign, d/3 is the dummy transition of d
// with copy 3, and without a slash the copy number is 0. Failures are reported here, so callers
// only have to stop on null.
astg_vertex_t *io_find_trans(astg_io_t *io, astg_t *stg, int create) {
    const char *token = io->token;
    static const struct {
        char sign;
        astg_trans_enum type;
    } signs[] = {{'+', ASTG_RISE_X}, {'-', ASTG_FALL_X}, {'~', ASTG_TOGGLE_X}, {'*', ASTG_ANY_X}};
    astg_trans_enum type = ASTG_DUMMY_X;
    std::string sig_name;
    for (auto &s : signs) {
        const char *at = std::strrchr(token, s.sign);
        if (at != nullptr) {
            type = s.type;
            sig_name.assign(token, at);
            break;
        }
    }
    if (type == ASTG_DUMMY_X)
        sig_name.assign(token, std::strcspn(token, "/"));
    int copy_n = 0;
    if (const char *slash = std::strrchr(token, '/')) {
        char *end;
        // strtol sets errno on overflow but does not clear it, so an old value would look like a
        // failure. The INT limits matter where long is wider than int.
        errno = 0;
        long n = std::strtol(slash + 1, &end, 10);
        if (end == slash + 1 || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
            io_error(io, "unrecognizable copy number");
            return nullptr;
        }
        copy_n = (int)n;
    }
    astg_vertex_t *t = astg_find_trans(stg, sig_name.c_str(), type, copy_n, create);
    if (t == nullptr)
        io_error(io, create ? "no such signal" : "no such transition");
    return t;
}

// Reads a list such as { p1 <a+,b+> }, where the second form names the place between two
// transitions. Nothing is created: both lookups pass 0, so the marking must come after the graph
// it refers to.
void read_marking(astg_io_t *io, astg_t *stg) {
    stg->has_marking = 1;
    io_expect_token(io, "{");
    while (!io->error) {
        io_token(io);
        if (token_is(io, "}"))
            break;
        astg_vertex_t *place = nullptr;
        if (token_is(io, "<")) {
            io_token(io);
            astg_vertex_t *t1 = io_find_trans(io, stg, 0);
            if (t1 == nullptr)
                break;
            io_expect_token(io, ",");
            if (io->error)
                break;
            io_token(io);
            astg_vertex_t *t2 = io_find_trans(io, stg, 0);
            if (t2 == nullptr)
                break;
            io_expect_token(io, ">");
            if (io->error)
                break;
            astg_generator_t gen;
            astg_vertex_t *p;
            astg_foreach_output(t1, gen, p) {
                if (astg_find_edge(p, t2, 0) != nullptr)
                    place = p;
            }
            if (place == nullptr) {
                io_error(io, "couldn't find this edge");
                break;
            }
        } else {
            // A missing closing brace ends up here too: at the end of the input there is no name
            // to look up, and the null place leads to the error.
            place = io->token_is_end ? nullptr : astg_find_place(stg, io->token, 0);
            if (place == nullptr) {
                io_error(io, "no place with this name");
                break;
            }
        }
        place->place.token = 1;
    }
    if (io->error == 0)
        stg->has_marking = 1;
    stg->change_count++;
}

// Dispatches on the keyword that starts a statement until .end, the end of the input or the first
// error. Text after .end is not read, and a missing .end is accepted. Newlines left between
// statements are skipped.
void astg_parse(astg_io_t *io, astg_t *stg) {
    bool have_token = false;
    while (io->error == 0) {
        if (!have_token)
            io_token(io);
        have_token = false;
        if (io->token_is_end)
            break;
        const char *token = io->token;
        if (std::strcmp(token, "\n") == 0)
            continue;
        if (std::strcmp(token, ".model") == 0 || std::strcmp(token, ".name") == 0) {
            io_token(io);
            if (at_line_end(io)) {
                io_error(io, "no model name specified");
                break;
            }
            util_release(stg->name);
            stg->name = util_strsav(io->token);
            expect_end_of_line(io);
        } else if (std::strcmp(token, ".note") == 0) {
            read_note(io, stg);
        } else if (std::strcmp(token, ".inputs") == 0) {
            read_signals(io, stg, ASTG_INPUT_SIG);
        } else if (std::strcmp(token, ".outputs") == 0) {
            read_signals(io, stg, ASTG_OUTPUT_SIG);
        } else if (std::strcmp(token, ".internal") == 0) {
            read_signals(io, stg, ASTG_INTERNAL_SIG);
        } else if (std::strcmp(token, ".dummy") == 0) {
            read_signals(io, stg, ASTG_DUMMY_SIG);
        } else if (std::strcmp(token, ".graph") == 0) {
            read_graph(io, stg);
            // The section ends at the next keyword, which is still to be read.
            have_token = io->error == 0 && !io->token_is_end;
        } else if (std::strcmp(token, ".marking") == 0) {
            read_marking(io, stg);
        } else if (std::strcmp(token, ".end") == 0) {
            break;
        } else if (token[0] == '.') {
            io_error(io, "unrecognized keyword");
        } else {
            io_error(io, "what is this supposed to be?");
        }
    }
}

// The caller owns the returned graph; on a syntax error it gets null, with the message already
// printed. The name is only a label, as reading uses the stream alone.
astg_t *astg_read_stream(FILE *stream, const char *name) {
    astg_t *stg = astg_new(name);
    util_release(stg->file_name);
    stg->file_name = astg_strsav(name != nullptr ? name : "<none>");
    astg_io_t io;
    io_init(&io, stream, nullptr);
    astg_parse(&io, stg);
    io_free(&io);
    if (io.error != 0) {
        astg_delete(stg);
        return nullptr;
    }
    // Reading itself raises the change count, for example in read_marking. Recording it after
    // parsing gives later comparisons the freshly loaded state as their base.
    stg->load_change_count = stg->change_count;
    if (astg_debug_flag > 1)
        write_blif_wrapped(stdout, stg->guards, 0, 0);
    return stg;
}

// ---- Writers ----

namespace {

// "%f" without trailing zeros or a trailing decimal point.
std::string number_text(float value) {
    // "%f" prints six decimals: 1.5 gives 1.500000 and is cut to 1.5, while 2 gives 2.000000, then
    // "2." and finally 2. The check for a point protects texts without one from losing digits that
    // belong to the number.
    std::string text = astg_format("%f", (double)value);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

void write_xy(astg_vertex_t *v, FILE *stream) {
    // The position (0,0) stands for none and is left out.
    if (v->x != 0 || v->y != 0)
        std::fprintf(stream, " (%s,%s)", number_text(v->x).c_str(), number_text(v->y).c_str());
}

void write_signals(astg_t *stg, FILE *stream, const char *keyword, astg_signal_enum kind,
                   bool always) {
    std::string line = keyword;
    bool any = false;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        if (s->sig_type == kind) {
            line += std::string(" ") + s->name;
            any = true;
        }
    if (any || always)
        std::fprintf(stream, "%s\n", line.c_str());
}

} // namespace

// The sections come in an order astg_parse can take: signals before the graph, so that bare names
// are recognized, and the marking after it. Place lines carry the edges from places to
// transitions, transition lines those from transitions to places.
void astg_write(astg_t *stg, int elide_implicit, FILE *stream) {
    std::fprintf(stream, ".model %s\n", stg->name != nullptr ? stg->name : "");
    for (ls_item *item = stg->notes->first; item != nullptr; item = item->next)
        std::fprintf(stream, ".note%s\n", (const char *)item->data);
    write_signals(stg, stream, ".inputs", ASTG_INPUT_SIG, true);
    write_signals(stg, stream, ".outputs", ASTG_OUTPUT_SIG, true);
    write_signals(stg, stream, ".internal", ASTG_INTERNAL_SIG, false);
    write_signals(stg, stream, ".dummy", ASTG_DUMMY_SIG, false);
    std::fprintf(stream, ".graph\n");
    astg_generator_t gen, edges;
    astg_vertex_t *v;
    astg_edge_t *e;
    astg_foreach_place(stg, gen, v) {
        // An elided place loses its line here, and the transition before it names the one behind
        // it instead; read_trans_line turns that back into a place. Both loops must apply the same
        // test, or an edge would be lost.
        if (elide_implicit && astg_is_implicit(v))
            continue;
        std::fprintf(stream, "%s", astg_v_name(v));
        write_xy(v, stream);
        astg_foreach_out_edge(v, edges, e) {
            std::fprintf(stream, " %s", astg_trans_name(e->head));
            if (e->guard_eqn != nullptr)
                std::fprintf(stream, " ?%s", e->guard_eqn);
        }
        std::fprintf(stream, "\n");
    }
    astg_foreach_trans(stg, gen, v) {
        std::fprintf(stream, "%s", astg_trans_name(v));
        // Delay, position and fanouts follow the order read_trans_line expects. A delay of 0 is
        // omitted.
        if (v->trans.delay != 0)
            std::fprintf(stream, " %s", number_text(v->trans.delay).c_str());
        write_xy(v, stream);
        astg_foreach_out_edge(v, edges, e) {
            astg_vertex_t *p = e->head;
            if (elide_implicit && astg_is_implicit(p))
                std::fprintf(stream, " %s", astg_trans_name(p->out_edges->head));
            else
                std::fprintf(stream, " %s", astg_v_name(p));
        }
        std::fprintf(stream, "\n");
    }
    if (stg->has_marking) {
        // No newline yet: astg_write_marking puts the list on the same line and ends it.
        std::fprintf(stream, ".marking ");
        astg_write_marking(stg, stream);
    }
    std::fprintf(stream, ".end\n");
}

void astg_write_marking(astg_t *stg, FILE *stream) {
    if (!stg->has_marking)
        return;
    astg_generator_t gen;
    astg_vertex_t *p;
    // The flag also opens the brace: the first marked place prints it, later ones print a blank.
    // Two marked places give {p1 p2}, and if none is marked, the last statement writes the empty
    // pair.
    bool first = true;
    astg_foreach_place(stg, gen, p) {
        if (!p->place.token)
            continue;
        std::fprintf(stream, "%s%s", first ? "{" : " ", astg_place_name(p).c_str());
        first = false;
    }
    std::fputs(first ? "{ }\n" : "}\n", stream);
}
