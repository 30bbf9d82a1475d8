// The genlib reader: a longest-match scanner and a shift-reduce parser of
// the statements and the precedence grammar of expressions. The parser keeps
// one stack entry per grammar symbol, as an LR parser of the grammar would,
// and stops with "parser stack overflow" where that parser's stack of at
// most kStackLimit entries would run out; nothing it reads recurses.
#include "mapping/genlib.h"

#include "foundation/util.h"
#include "network/read_error.h"
#include "shell/shell.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The stack's starting state and every symbol on it count; the parse fails
// when an entry would make it reach the limit.
constexpr int kStackLimit = 10000;
// Tokens of this many characters or more end the program.
constexpr size_t kTokenLimit = 8192;

// T_NOT is the prefix "!" and T_POST the postfix quote. T_AND is the "*" sign, which also serves
// as the name for every pin in PIN and CONSTRAINT statements.
enum token_kind {
    T_END,
    T_GATE,
    T_LATCH,
    T_PIN,
    T_SEQ,
    T_CONTROL,
    T_CONSTRAINT,
    T_CONST0,
    T_CONST1,
    T_OR,
    T_AND,
    T_NOT,
    T_POST,
    T_LPAREN,
    T_RPAREN,
    T_EQUAL,
    T_SEMI,
    T_NAME,
    T_NUMBER,
};

struct token {
    token_kind kind = T_END;
    // Without the quotes for a quoted name; a number's text includes the blank that closes it.
    std::string text;
};

// Matched against a whole unquoted name, case included, so a quoted "GATE" stays an ordinary name.
struct keyword {
    const char *text;
    token_kind kind;
};
const keyword kKeywords[] = {{"GATE", T_GATE},       {"LATCH", T_LATCH},
                             {"PIN", T_PIN},         {"SEQ", T_SEQ},
                             {"CONTROL", T_CONTROL}, {"CONSTRAINT", T_CONSTRAINT},
                             {"CONST0", T_CONST0},   {"CONST1", T_CONST1}};

// Thrown to abandon the parse once the message is in the error buffer.
struct parse_abandoned {};

// Does not return, so callers need no code after it; what has been built is released by the
// destructors of parser and parse_state.
[[noreturn]] void fail(const char *message) {
    read_error("%s", message);
    throw parse_abandoned{};
}

// Turns characters into tokens by the longest match. Input comes from the stream if there is one,
// otherwise from the text, and passes through a lookahead buffer so that a candidate can be
// measured before it is consumed.
class scanner {
  public:
    scanner(FILE *stream, const char *text) : stream_(stream), text_(text) {}

    token next() {
        skip_blanks();
        token t;
        int c = peek(0);
        // A new token is T_END with empty text, so the end of input needs no further setup.
        if (c == EOF)
            return t;
        if (c == '"') {
            // Here n counts the opening quote and the content. For "a b" in quotes it stops at 4,
            // five characters are consumed and three are kept. Blanks and newlines inside are part
            // of the name, and there is no escape for a quote.
            size_t n = 1;
            while (peek(n) != EOF && peek(n) != '"')
                n++;
            if (peek(n) == EOF)
                fail("bad character");
            check_length(n + 1);
            t.kind = T_NAME;
            t.text = ahead_.substr(pos_ + 1, n - 1);
            consume(n + 1);
            return t;
        }
        // A run of name characters this long is a token too large whatever
        // else could match there.
        size_t name = 0;
        while (is_name_char(peek(name)))
            check_length(++name);
        size_t number = number_length();
        // The test for 0 is needed because strchr would find the terminator of the operator
        // string.
        size_t op = c != 0 && std::strchr("+*!'()=;", c) != nullptr ? 1 : 0;
        if (number == 0 && name == 0 && op == 0)
            fail("bad character");
        // The longest candidate wins. With a blank after it, 12 is three characters as a number
        // and two as a name, so it is a number; in "12;" there is no closing blank and it becomes
        // a name.
        size_t n = std::max(number, std::max(name, op));
        check_length(n);
        t.text = ahead_.substr(pos_, n);
        consume(n);
        if (n == number) {
            t.kind = T_NUMBER;
        } else if (n == name) {
            t.kind = T_NAME;
            for (const keyword &k : kKeywords)
                if (t.text == k.text)
                    t.kind = k.kind;
        } else {
            static const token_kind kOps[] = {T_OR,     T_AND,    T_NOT,   T_POST,
                                              T_LPAREN, T_RPAREN, T_EQUAL, T_SEMI};
            // The position of the character in the string selects the entry of kOps, so both must
            // keep the same order: ";" is at index 7 and gives T_SEMI.
            t.kind = kOps[std::strchr("+*!'()=;", c) - "+*!'()=;"];
        }
        return t;
    }

  private:
    // The minus sign is a name character, so a-b is a single name.
    static bool is_name_char(int c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    }
    static bool is_digit(int c) { return c >= '0' && c <= '9'; }
    // The same set separates tokens and closes a number.
    static bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

    // Characters are read from the input once, a newline counting when it
    // is read, and kept until the scanner consumes them.
    int peek(size_t i) {
        // Reads just far enough for index i to exist past pos_; characters looked at but not
        // consumed stay for the next call.
        while (ahead_.size() - pos_ <= i) {
            int c = read_char();
            if (c == EOF)
                return EOF;
            ahead_.push_back((char)c);
        }
        // The cast keeps a byte of 128 or more from turning negative and being taken for EOF.
        return (unsigned char)ahead_[pos_ + i];
    }
    int read_char() {
        int c;
        if (stream_ != nullptr) {
            c = std::getc(stream_);
        } else {
            c = *text_ != '\0' ? (unsigned char)*text_++ : EOF;
        }
        if (c == '\n')
            read_lineno++;
        return c;
    }
    void consume(size_t n) {
        pos_ += n;
        // The used front is cut off only after more than 4096 characters, so the remaining text is
        // not moved for each token, and the buffer does not keep the whole input.
        if (pos_ > 4096) {
            ahead_.erase(0, pos_);
            pos_ = 0;
        }
    }
    void skip_blanks() {
        for (;;) {
            int c = peek(0);
            if (is_blank(c)) {
                consume(1);
            } else if (c == '#') {
                // Stops in front of the newline, which the next round consumes as a blank.
                while (peek(0) != EOF && peek(0) != '\n')
                    consume(1);
            } else {
                return;
            }
        }
    }
    // An optional sign, digits with an optional point and further digits or
    // a point and digits, an optional exponent, and one blank; 0 when the
    // text there is no number.
    size_t number_length() {
        size_t n = 0;
        if (peek(0) == '+' || peek(0) == '-')
            n++;
        size_t digits = 0;
        while (is_digit(peek(n)))
            n++, digits++;
        if (peek(n) == '.') {
            n++;
            while (is_digit(peek(n)))
                n++, digits++;
        }
        // A lone sign or point has no digits and is no number.
        if (digits == 0)
            return 0;
        if (peek(n) == 'e' || peek(n) == 'E') {
            size_t e = n + 1;
            if (peek(e) == '+' || peek(e) == '-')
                e++;
            // The exponent counts only if a digit follows. With a closing blank, 1.5e3 measures 6;
            // 1.5e leaves n at the "e", which is not blank, and gives 0.
            if (is_digit(peek(e))) {
                while (is_digit(peek(e)))
                    e++;
                n = e;
            }
        }
        // The blank is part of the match. A number directly before ";" or at the very end of the
        // input therefore gives 0.
        return is_blank(peek(n)) ? n + 1 : 0;
    }
    // Ends the process with status 2 instead of going through fail, so no caller gets a result
    // back.
    static void check_length(size_t n) {
        if (n >= kTokenLimit) {
            std::fprintf(stderr, "token too large, exceeds YYLMAX\n");
            std::exit(2);
        }
    }

    FILE *stream_;
    const char *text_;
    // Characters read but not yet dropped; the unconsumed ones begin at pos_.
    std::string ahead_;
    size_t pos_ = 0;
};

// What a parse has built so far, released when it is abandoned.
struct parse_state {
    // Set when a single function is expected; statements are then refused, and a lone function is
    // refused when it is not set.
    bool string_mode = false;
    int use_nor = 1;
    // Entries below the expression being parsed.
    int base = 0;
    // Number of grammar entries, not the size of the parser's own stack: names, areas and the like
    // count here although no object stands for them.
    int depth = 0;
    char *gate_name = nullptr;
    genlib_function_t *function = nullptr;
    genlib_pin_t *pins = nullptr;
    genlib_latch_t *latch = nullptr;
    genlib_pin_t *clock = nullptr;
    genlib_constraint_t *constraints = nullptr;

    void release() {
        FREE(gate_name);
        genlib_free_function(function);
        function = nullptr;
        genlib_free_pins(pins);
        pins = nullptr;
        genlib_free_latch(latch);
        latch = nullptr;
        genlib_free_pins(clock);
        clock = nullptr;
        genlib_free_constraints(constraints);
        constraints = nullptr;
    }
    ~parse_state() { release(); }
};

enum symbol_kind { S_EXPR, S_OR, S_AND, S_NOT, S_LPAREN };

// Only the symbols that decide a reduction are kept here; a statement's other symbols exist merely
// as counts in the depth.
struct symbol {
    symbol_kind kind;
    genlib_tree_t *tree; // for S_EXPR
};

// Statements are read by plain calls with one token of lookahead, expressions by shifting and
// reducing on stack_. Parentheses nest on that vector and not in calls, so deep nesting cannot
// exhaust the call stack.
class parser {
  public:
    parser(scanner &scan, parse_state &state) : scan_(scan), state_(state) {}
    // Trees still on the stack when a parse is abandoned belong to nobody else, so they are freed
    // here.
    ~parser() {
        for (symbol &s : stack_)
            if (s.kind == S_EXPR)
                genlib_tree_free(s.tree);
    }

    // file: statements, or one function.
    void parse_file() {
        // The first token must be in look_ before a kind can be tested.
        advance();
        push_entries(1); // the starting state
        // Input that begins with a name is one function and nothing may follow it. Outside string
        // mode it is refused only after it has been read to the end, so an error inside it is
        // reported first.
        if (starts_name(look_.kind)) {
            parse_function();
            if (look_.kind != T_END)
                fail("parse error");
            if (!state_.string_mode)
                fail("syntax error");
            return;
        }
        push_entries(1); // the (empty) list of statements
        for (;;) {
            if (look_.kind == T_GATE) {
                parse_gate();
            } else if (look_.kind == T_LATCH) {
                parse_latch();
            } else if (look_.kind == T_END) {
                // Reached in string mode when the text holds no token at all.
                if (state_.string_mode)
                    fail("syntax error");
                return;
            } else {
                fail("parse error");
            }
        }
    }

  private:
    static bool starts_name(token_kind kind) { return kind == T_NAME || kind == T_NUMBER; }
    // These tokens may directly follow an operand, which then means AND without a sign.
    static bool starts_operand(token_kind kind) {
        return starts_name(kind) || kind == T_CONST0 || kind == T_CONST1 || kind == T_LPAREN ||
               kind == T_NOT;
    }

    void advance() { look_ = scan_.next(); }
    void expect(token_kind kind) {
        if (look_.kind != kind)
            fail("parse error");
        advance();
    }
    // The entries of a statement or expression, beyond those counted before.
    void push_entries(int n) {
        // Counted before the test: with 9999 entries, one more reaches 10000 and fails.
        state_.depth += n;
        if (state_.depth >= kStackLimit)
            fail("parser stack overflow");
    }
    void pop_entries(int n) { state_.depth -= n; }

    // Returns an allocated copy that the caller owns. Number tokens are accepted as well, since a
    // name may consist of digits.
    char *take_name() {
        if (!starts_name(look_.kind))
            fail("parse error");
        // Copied only once the next token is read, which may abandon the
        // parse.
        std::string name = look_.text;
        advance();
        return util_strsav(name.c_str());
    }
    double take_number() {
        if (look_.kind != T_NUMBER)
            fail("parse error");
        // Conversion stops at the closing blank in the token's text.
        double value = std::atof(look_.text.c_str());
        advance();
        return value;
    }
    char *take_pin_name() {
        if (look_.kind == T_AND) {
            advance();
            return util_strsav("*");
        }
        return take_name();
    }
    void take_numbers(double *values) {
        for (int i = 0; i < 6; i++)
            values[i] = take_number();
    }

    // GATE name area function pins
    void parse_gate() {
        // The depth on entry is restored after the statement, so a library of many statements uses
        // no more depth than its deepest one. From 2, the keyword, name, area and function bring
        // it to 6 before it returns to 2.
        int mark = state_.depth;
        advance();
        push_entries(1);
        state_.gate_name = take_name();
        push_entries(1);
        double area = take_number();
        push_entries(1);
        parse_function();
        parse_pins();
        state_.depth = mark;
        if (state_.string_mode)
            fail("syntax error");
        char *name = state_.gate_name;
        // On success the writer has released name, function and pins; on failure it has released
        // nothing and has already reported the message, so the exception is thrown directly and
        // the state keeps what it must release.
        if (!genlib_write_gate_forms(name, area, state_.function, state_.pins, state_.use_nor))
            throw parse_abandoned{};
        // Released by the writer, so the state has to forget them before its destructor or the
        // next statement.
        state_.gate_name = nullptr;
        state_.function = nullptr;
        state_.pins = nullptr;
    }

    // LATCH name area function pins seq [control] constraints
    void parse_latch() {
        int mark = state_.depth;
        advance();
        push_entries(1);
        state_.gate_name = take_name();
        push_entries(1);
        double area = take_number();
        push_entries(1);
        parse_function();
        parse_pins();
        expect(T_SEQ);
        // Attached to the state and cleared before its fields are read, so that an error halfway
        // releases a partly filled record with null fields.
        state_.latch = ALLOC(genlib_latch_t, 1);
        *state_.latch = genlib_latch_t{};
        state_.latch->in = take_name();
        state_.latch->out = take_name();
        state_.latch->type = latch_type();
        if (look_.kind == T_CONTROL) {
            advance();
            state_.clock = ALLOC(genlib_pin_t, 1);
            *state_.clock = genlib_pin_t{};
            state_.clock->name = take_name();
            // A CONTROL clause has no phase word, only a name and six numbers, so the phase is
            // filled in here.
            state_.clock->phase = util_strsav("UNKNOWN");
            take_numbers(state_.clock->value);
        }
        while (look_.kind == T_CONSTRAINT) {
            advance();
            genlib_constraint_t *c = ALLOC(genlib_constraint_t, 1);
            *c = genlib_constraint_t{};
            // Each constraint is put in front, so the list ends up in reverse order of the text.
            c->next = state_.constraints;
            state_.constraints = c;
            c->name = take_pin_name();
            c->setup = take_number();
            c->hold = take_number();
        }
        state_.depth = mark;
        if (state_.string_mode)
            fail("syntax error");
        char *name = state_.gate_name;
        if (!genlib_write_latch_forms(name, area, state_.function, state_.pins, state_.use_nor,
                                      state_.latch, state_.clock, state_.constraints))
            throw parse_abandoned{};
        // All six were taken over by the successful write, including a clock or constraint list
        // that may be null.
        state_.gate_name = nullptr;
        state_.function = nullptr;
        state_.pins = nullptr;
        state_.latch = nullptr;
        state_.clock = nullptr;
        state_.constraints = nullptr;
    }

    // Turns the long word of the text into the two-letter code kept in the record; the words must
    // match exactly.
    char *latch_type() {
        static const char *const kTypes[][2] = {{"RISING_EDGE", "re"},
                                                {"FALLING_EDGE", "fe"},
                                                {"ACTIVE_HIGH", "ah"},
                                                {"ACTIVE_LOW", "al"},
                                                {"ASYNCH", "as"}};
        if (!starts_name(look_.kind))
            fail("parse error");
        for (const auto &type : kTypes)
            if (look_.text == type[0]) {
                // Advancing can abandon the parse, so it comes before the copy is allocated.
                advance();
                return util_strsav(type[1]);
            }
        fail("latch type can only be re/fe/ah/al/as");
    }

    void parse_pins() {
        while (look_.kind == T_PIN) {
            advance();
            genlib_pin_t *pin = ALLOC(genlib_pin_t, 1);
            *pin = genlib_pin_t{};
            // Linked in before its fields are read, so an error in the middle of the statement
            // still releases it.
            pin->next = state_.pins;
            state_.pins = pin;
            pin->name = take_pin_name();
            // The kind is tested first: a sign here is a "parse error", while a name other than
            // the three words is a "bad pin phase".
            if (!starts_name(look_.kind))
                fail("parse error");
            if (look_.text != "INV" && look_.text != "NONINV" && look_.text != "UNKNOWN")
                fail("bad pin phase");
            pin->phase = take_name();
            take_numbers(pin->value);
        }
    }

    // name = expression ;
    void parse_function() {
        int mark = state_.depth;
        // The state's function pointer must be null here, as it is overwritten; a successful
        // statement clears it.
        state_.function = ALLOC(genlib_function_t, 1);
        *state_.function = genlib_function_t{};
        state_.function->name = take_name();
        push_entries(1);
        expect(T_EQUAL);
        push_entries(1);
        // Until the whole expression is done its trees belong to the stack; only then does the
        // function own the result.
        state_.function->tree = parse_expression();
        // The finished function counts as one entry, whatever depth its expression needed.
        state_.depth = mark + 1;
    }

    // On the stack before the count is checked, so that an overflow
    // releases the tree with the rest.
    void push(symbol_kind kind, genlib_tree_t *tree = nullptr) {
        stack_.push_back({kind, tree});
        push_entries(1);
    }
    // Hands the tree to the caller, who has to push it again, build it into a node or store it.
    // The top must be an expression.
    genlib_tree_t *pop_expr() {
        genlib_tree_t *tree = stack_.back().tree;
        stack_.pop_back();
        pop_entries(1);
        return tree;
    }
    size_t size() const { return stack_.size(); }
    // Counted from the top, 0 being the top itself; callers check the size first.
    symbol_kind kind_at(size_t from_top) const { return stack_[size() - 1 - from_top].kind; }

    genlib_tree_t *operand() {
        genlib_tree_t *node;
        if (look_.kind == T_CONST0 || look_.kind == T_CONST1) {
            // A constant is made as a leaf named "0" or "1" and then given its own type.
            node = genlib_tree_leaf(look_.kind == T_CONST0 ? "0" : "1");
            node->type = look_.kind == T_CONST0 ? GENLIB_ZERO : GENLIB_ONE;
        } else {
            node = genlib_tree_leaf(look_.text.c_str());
            node->type = GENLIB_LEAF;
        }
        return node;
    }

    // The binding strength of what follows an operand: 0 for the closers.
    static int strength(token_kind kind) {
        if (kind == T_OR)
            return 1;
        if (kind == T_AND || starts_operand(kind))
            return 2;
        if (kind == T_POST)
            return 4;
        return 0;
    }

    // Reduces what binds at least as tightly as the lookahead.
    void reduce(int lookahead) {
        // Repeats until nothing on top binds tightly enough. For a+b*c; the "*" has strength 2 and
        // leaves a+b alone; at ";" the AND of b and c is built first, then the OR. In a+b+c the
        // second "+" has strength 1 and reduces a+b, so operators group to the left.
        for (;;) {
            size_t n = size();
            // A postfix quote is applied to the operand before the prefix: in !a' the phase is
            // flipped twice and a is plain again.
            if (n >= 2 && kind_at(1) == S_NOT && lookahead < 4) {
                genlib_tree_t *tree = pop_expr();
                stack_.pop_back();
                pop_entries(1);
                tree->phase ^= 1;
                push(S_EXPR, tree);
            } else if (n >= 3 && (kind_at(1) == S_AND || kind_at(1) == S_OR) &&
                       kind_at(2) == S_EXPR && lookahead <= (kind_at(1) == S_AND ? 2 : 1)) {
                bool is_and = kind_at(1) == S_AND;
                genlib_tree_t *right = pop_expr();
                stack_.pop_back();
                pop_entries(1);
                combine(is_and, right);
            } else if (n >= 2 && kind_at(1) == S_EXPR && lookahead <= 2) {
                combine(true, pop_expr());
            } else {
                return;
            }
        }
    }
    // The expression on top becomes (top op right).
    void combine(bool is_and, genlib_tree_t *right) {
        // The right operand was popped first, so the left is on top now; the sons keep the order
        // of the text.
        genlib_tree_t *left = pop_expr();
        genlib_tree_t *node = genlib_tree_alloc(2);
        node->type = is_and ? GENLIB_AND : GENLIB_OR;
        node->sons[0] = left;
        node->sons[1] = right;
        push(S_EXPR, node);
    }

    genlib_tree_t *parse_expression() {
        size_t bottom = size();
        // Alternates between expecting an operand and expecting what may follow one. "!" and "("
        // leave it set, because an operand still has to come.
        bool want_operand = true;
        for (;;) {
            token_kind kind = look_.kind;
            if (want_operand) {
                if (kind == T_NOT) {
                    push(S_NOT);
                } else if (kind == T_LPAREN) {
                    push(S_LPAREN);
                } else if (starts_name(kind) || kind == T_CONST0 || kind == T_CONST1) {
                    push(S_EXPR, operand());
                    want_operand = false;
                } else {
                    fail("parse error");
                }
                advance();
                continue;
            }
            if (kind != T_SEMI && kind != T_RPAREN && strength(kind) == 0)
                fail("parse error");
            // Whatever binds at least as tightly is reduced before the token itself is handled, so
            // the top is then the operand the token applies to.
            reduce(strength(kind));
            if (kind == T_POST) {
                // The quote is an entry of its own for a moment, so it is counted and dropped
                // again to meet the limit at the right place.
                push_entries(1);
                pop_entries(1);
                stack_.back().tree->phase ^= 1;
                advance();
            } else if (kind == T_OR || kind == T_AND) {
                push(kind == T_OR ? S_OR : S_AND);
                want_operand = true;
                advance();
            } else if (kind == T_RPAREN) {
                // After the reduction a matching "(" must lie directly under the expression;
                // otherwise the ")" has no partner.
                if (size() < bottom + 2 || kind_at(1) != S_LPAREN)
                    fail("parse error");
                // The ")" is counted while the tree is still on the stack, so an overflow releases
                // it. The three entries "(", expression and ")" then become one.
                push_entries(1);
                genlib_tree_t *tree = pop_expr();
                stack_.pop_back();
                pop_entries(2);
                push(S_EXPR, tree);
                advance();
            } else if (kind == T_SEMI) {
                // Exactly one expression may remain; an open "(" leaves more.
                if (size() != bottom + 1)
                    fail("parse error");
                // Reading on may abandon the parse, so the tree stays on the stack until that is
                // done.
                advance();
                return pop_expr();
            } else {
                // The token is not consumed here; the next round takes it as an operand, and
                // reduce later joins the two expressions.
                want_operand = true; // juxtaposition: the operand follows
            }
        }
    }

    scanner &scan_;
    parse_state &state_;
    token look_;
    std::vector<symbol> stack_;
};

// The parser lives inside the try block, so its stack is released before the catch returns 0. The
// state belongs to the caller and keeps what was built.
int parse(scanner &scan, parse_state &state) {
    try {
        parser p(scan, state);
        p.parse_file();
        return 1;
    } catch (const parse_abandoned &) {
        return 0;
    }
}

} // namespace

int genlib_parse_stream(FILE *stream, const char *file_name, FILE *out, int use_nor) {
    error_init();
    read_register_filename(file_name);
    // Has to be set before parsing, since each statement is written as soon as it has been read.
    // It is cleared after success and failure alike.
    genlib_set_output(out);
    scanner scan(stream, nullptr);
    parse_state state;
    state.use_nor = use_nor;
    int result = parse(scan, state);
    genlib_set_output(nullptr);
    return result;
}

int genlib_parse_file(const char *file_name, int use_nor) {
    FILE *stream = std::fopen(file_name, "r");
    if (stream == nullptr) {
        // A file that cannot be opened is reported on standard error, not in the error buffer.
        std::perror(file_name);
        return 0;
    }
    int result = genlib_parse_stream(stream, file_name, stdout, use_nor);
    std::fclose(stream);
    return result;
}

int genlib_parse_string(const char *text, genlib_tree_t **tree, char **name) {
    // Messages of a string carry no file name; the registration is put back.
    char *saved_name = read_filename;
    int saved_line = read_lineno;
    read_filename = nullptr;
    // Lines are counted from the start of the string.
    read_lineno = 1;
    scanner scan(nullptr, text);
    parse_state state;
    state.string_mode = true;
    int result = parse(scan, state);
    // Tree and name pass to the caller and only the record that held them is freed. On failure the
    // caller's pointers are not written, and the state releases what was built.
    if (result) {
        *tree = state.function->tree;
        *name = state.function->name;
        FREE(state.function);
    }
    // Put back after success and failure alike, so that a parse of a string inside another read
    // does not disturb its position.
    read_filename = saved_name;
    read_lineno = saved_line;
    return result;
}
