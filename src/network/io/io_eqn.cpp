// The equation format: a scanner and a shift-reduce parser with explicit
// stacks (nesting from the input never reaches the machine stack), the
// reading entries from strings and streams, and the writers.
#include "foundation/util.h"
#include "network/io/io.h"
#include "network/io/io_int.h"
#include "network/node_algebra.h"
#include "network/output.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The longest token the scanner holds, and the parser's deepest stack.
constexpr size_t kMaxToken = 8191;
// check_depth() compares the three parser stacks added together, not each one alone, with this
// limit.
constexpr size_t kMaxStates = 10000;
// Input reaches the scanner in blocks of this size; the line count grows
// by the newlines of each block as it is taken.
constexpr size_t kBlock = 16384;

enum token_t {
    T_EOF,
    T_NAME,
    T_ZERO,
    T_ONE,
    T_KW_NAME,
    T_INORDER,
    T_OUTORDER,
    T_END,
    T_OR,
    T_AND,
    T_XOR,
    T_XNOR,
    T_NOT,
    T_COMPLEMENT,
    T_ASSIGN,
    T_SEMI,
    T_LPAREN,
    T_RPAREN,
    T_BAD
};

// The test for '\0' comes first because strchr also finds the terminator of its string. EOF
// matches nothing here, so a name that runs up to the end of the input stops there.
bool is_name_char(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("$%,-./:<>[]_~", c) != nullptr);
}

// Turns the input into tokens, from the text when stream is null and from the stream otherwise.
// Everything taken so far stays in buffer_, which is what lets quoted() step back without reading
// the source again. Neither pointer is released here.
class scanner {
  public:
    scanner(const char *text, FILE *stream) : text_(text), stream_(stream) {}

    // Writes *value for names, digits and keywords; operators and punctuation leave it as it was.
    // Any byte that is neither a blank, a listed symbol nor a name character comes back as T_BAD.
    token_t next(std::string *value) {
        for (;;) {
            int c = get();
            if (c == ' ' || c == '\t' || c == '\n')
                continue;
            if (c == '#') {
                while ((c = get()) != EOF && c != '\n') {
                }
                if (c == EOF)
                    return T_EOF;
                continue;
            }
            switch (c) {
            case EOF:
                return T_EOF;
            case '+':
            case '|':
                return T_OR;
            case '*':
            case '&':
                return T_AND;
            case '^':
                return T_XOR;
            case '\'':
                return T_COMPLEMENT;
            case ';':
                return T_SEMI;
            case '(':
                return T_LPAREN;
            case ')':
                return T_RPAREN;
            case '!':
                // One character of lookahead separates the two readings: "a!=b" gives T_XOR, while
                // "a=!b" gives T_ASSIGN and then T_NOT.
                if (peek() == '=') {
                    get();
                    return T_XOR;
                }
                return T_NOT;
            case '=':
                if (peek() == '=') {
                    get();
                    return T_XNOR;
                }
                return T_ASSIGN;
            case '"':
                return quoted(value);
            default:
                break;
            }
            if (!is_name_char(c))
                return T_BAD;
            value->assign(1, (char)c);
            // Takes the longest run of name characters, and '-', '/', ':' and '<' are among them,
            // so "a-b" is one name while "a+b" is three tokens. Keywords and constants are
            // compared after the whole run is read, so "10" and "ENDS" are plain names.
            while (is_name_char(peek())) {
                value->push_back((char)get());
                check_length(value->size());
            }
            if (*value == "0")
                return T_ZERO;
            if (*value == "1")
                return T_ONE;
            if (*value == "NAME")
                return T_KW_NAME;
            if (*value == "INORDER")
                return T_INORDER;
            if (*value == "OUTORDER")
                return T_OUTORDER;
            if (*value == "END")
                return T_END;
            return T_NAME;
        }
    }

  private:
    // Quoted text of at least one character is a name, whatever it holds; a
    // quote without its partner, or two quotes side by side, is a bad
    // character (and the text after it scanned again).
    token_t quoted(std::string *value) {
        // The position just after the opening quote. Going back to it on failure drops that quote
        // alone, and the characters behind it become ordinary tokens.
        size_t mark = at_;
        fill_to(at_);
        std::string text;
        for (;;) {
            int c = get();
            if (c == EOF || (c == '"' && text.empty())) {
                at_ = mark;
                return T_BAD;
            }
            if (c == '"')
                break;
            text.push_back((char)c);
            // The two quotes count towards the limit: 8189 characters between them pass, and one
            // more makes 8192 and stops the program.
            check_length(text.size() + 2);
        }
        *value = text;
        return T_NAME;
    }
    // Ends the whole process instead of raising parse_failed, so no caller gets to clean up.
    // Flushing stdout first puts earlier output ahead of the message.
    void check_length(size_t length) {
        if (length > kMaxToken) {
            std::fflush(stdout);
            std::fputs("token too large, exceeds YYLMAX\n", stderr);
            std::exit(1);
        }
    }
    // Makes position i available, taking further blocks as needed; false at
    // the end of the input.
    bool fill_to(size_t i) {
        // A short block does not end the input; a block of zero bytes does. A text of 20000
        // characters arrives as 16384, then 3616, then 0, which sets done_.
        while (i >= buffer_.size() && !done_) {
            size_t before = buffer_.size();
            if (stream_ != nullptr) {
                buffer_.resize(before + kBlock);
                size_t got = std::fread(&buffer_[before], 1, kBlock, stream_);
                buffer_.resize(before + got);
                done_ = got == 0;
            } else {
                size_t left = std::strlen(text_ + taken_);
                size_t got = left < kBlock ? left : kBlock;
                buffer_.append(text_ + taken_, got);
                taken_ += got;
                done_ = got == 0;
            }
            // Counting begins at the newly added bytes, so a newline is counted once even if
            // quoted() moves at_ back over it.
            for (size_t k = before; k < buffer_.size(); k++)
                if (buffer_[k] == '\n')
                    read_lineno++;
        }
        return i < buffer_.size();
    }
    // The cast keeps a byte of value 255 apart from EOF. At the end at_ stays put, so further
    // calls go on returning EOF.
    int get() {
        if (!fill_to(at_))
            return EOF;
        return (unsigned char)buffer_[at_++];
    }
    int peek() {
        if (!fill_to(at_))
            return EOF;
        return (unsigned char)buffer_[at_];
    }

    const char *text_;
    FILE *stream_;
    size_t taken_ = 0;
    std::string buffer_;
    size_t at_ = 0;
    bool done_ = false;
};

// Raised by the parser on its first error, whose message is already out.
struct parse_failed {};

// Builds the nodes of one input straight into the network. Unfinished nodes belong to the parser
// as long as they sit in operands_, frames_ or held_; the network, the output list and the scanner
// belong to the caller and must outlive it.
class parser {
  public:
    parser(scanner &scan, network_t *network, lsList po_list)
        : scan_(scan), network_(network), po_list_(po_list) {}
    // Does its work when parse_failed unwinds through file(): the half-built nodes are released
    // here. After a successful parse the stacks are empty and held_ is null.
    ~parser() {
        for (node_t *node : operands_)
            node_free(node);
        for (frame &f : frames_)
            if (f.value != nullptr)
                node_free(f.value);
        if (held_ != nullptr)
            node_free(held_);
    }

    // Loads the first token, then keeps to one rule: token_ is the next token not yet consumed. An
    // empty input succeeds and adds nothing. Otherwise the input is one prefix expression or a
    // list of statements, each closed by ';', with END optional.
    void file() {
        advance();
        if (token_ == T_EOF)
            return;
        if (starts_lone_prefix()) {
            held_ = prefix();
            if (token_ != T_EOF)
                fail("parse error");
            // An expression without a target still needs a node to hold it, so the input "(+ a b)"
            // defines a node called SILLY as a+b.
            assign("SILLY", take());
            return;
        }
        for (;;) {
            switch (token_) {
            case T_EOF:
                return;
            case T_END:
                advance();
                expect(T_SEMI);
                // Nothing but blanks and comments may follow "END;".
                if (token_ != T_EOF)
                    fail("parse error");
                return;
            default:
                statement();
                expect(T_SEMI);
            }
        }
    }

  private:
    enum op_t { OP_PAREN, OP_OR, OP_AND, OP_XOR, OP_XNOR, OP_NOT };
    struct frame {
        token_t kind; // T_AND, T_OR or T_NOT
        node_t *value;
    };

    // Since this throws, a caller must first have each node it made either in a member that the
    // destructor releases or already freed.
    [[noreturn]] void fail(const char *message) {
        read_error("%s", message);
        throw parse_failed{};
    }
    // Uses up the looked-ahead token before asking the scanner for another. A bad character is
    // reported here, when it becomes the current token, and not when it is peeked at.
    void advance() {
        if (have_next_) {
            token_ = next_token_;
            value_ = next_value_;
            have_next_ = false;
        } else {
            token_ = scan_.next(&value_);
        }
        if (token_ == T_BAD)
            fail("bad character");
    }
    // Looks one token ahead. The text goes to next_value_, so value_ still holds the name of the
    // current token.
    token_t peek_token() {
        if (!have_next_) {
            next_token_ = scan_.next(&next_value_);
            have_next_ = true;
        }
        return next_token_;
    }
    void expect(token_t token) {
        if (token_ != token)
            fail("parse error");
        advance();
    }
    // The margin of 2 lets 9998 stacked entries pass and stops at 9999. Both expression loops call
    // this on each turn and a turn adds at most one entry to a stack, so deep nesting ends in an
    // error message.
    void check_depth() {
        if (operands_.size() + ops_.size() + frames_.size() + 2 > kMaxStates)
            fail("parser stack overflow");
    }
    // A file that is one prefix expression: a lone operand, or a '(' that
    // does not open an assignment.
    bool starts_lone_prefix() {
        if (token_ == T_NAME || token_ == T_ZERO || token_ == T_ONE) {
            // The lookahead of a bad character waits for its turn: a lone
            // name before it is still an error.
            token_t after = peek_token();
            return after == T_EOF;
        }
        // "(= f (* a b))" is an assignment and goes to statement(); "(* a b)" is a lone
        // expression.
        return token_ == T_LPAREN && peek_token() != T_ASSIGN;
    }

    // A name may be used before the statement that defines it: the lookup makes an undefined node,
    // which a later assign() fills in. Names still without a driver are left to
    // read_check_undriven.
    node_t *literal(const std::string &name) {
        return node_literal(read_find_or_create_node(network_, name.c_str()), 1);
    }
    // Takes over value in both outcomes: freed on a redefinition, handed to node_replace
    // otherwise. With "a=b; a=c;" the second statement fails because a already has a function.
    void assign(const std::string &name, node_t *value) {
        node_t *node = read_find_or_create_node(network_, name.c_str());
        if (!read_node_undefined(node)) {
            node_free(value);
            read_error("Attempt to redefine '%s'\n", name.c_str());
            throw parse_failed{};
        }
        node_replace(node, value);
    }

    // Stops on the token after the statement, which file() then requires to be ';'. Returning at
    // once on T_SEMI makes an empty statement legal.
    void statement() {
        switch (token_) {
        case T_SEMI:
            return;
        case T_KW_NAME:
            advance();
            expect(T_ASSIGN);
            if (token_ != T_NAME)
                fail("parse error");
            network_set_name(network_, value_.c_str());
            advance();
            return;
        case T_INORDER:
            advance();
            expect(T_ASSIGN);
            // The list may be empty. Changing the type makes the node count as defined, so a name
            // listed twice, or one that already has an equation, is refused; one merely used in an
            // earlier expression is accepted.
            while (token_ == T_NAME) {
                node_t *node = read_find_or_create_node(network_, value_.c_str());
                if (!read_node_undefined(node)) {
                    read_error("Attempt to redefine '%s'\n", value_.c_str());
                    throw parse_failed{};
                }
                network_change_node_type(network_, node, PRIMARY_INPUT);
                advance();
            }
            return;
        case T_OUTORDER:
            advance();
            expect(T_ASSIGN);
            // At least one name is needed here, unlike after INORDER.
            if (token_ != T_NAME)
                fail("parse error");
            while (token_ == T_NAME) {
                // Outputs are just collected at this point, since their equations may come later.
                // read_eqn hands the list to its checks once the parse is over.
                lsNewEnd(po_list_, read_find_or_create_node(network_, value_.c_str()));
                advance();
            }
            return;
        case T_NAME: {
            // Copied because advance() overwrites value_.
            std::string name = value_;
            advance();
            expect(T_ASSIGN);
            assign(name, expression());
            return;
        }
        case T_LPAREN: {
            advance();
            expect(T_ASSIGN);
            if (token_ != T_NAME)
                fail("parse error");
            std::string name = value_;
            advance();
            // The result stays in held_ until the closing parenthesis is confirmed, so a failure
            // there still releases it.
            held_ = prefix();
            if (token_ != T_RPAREN)
                fail("parse error");
            assign(name, take());
            advance();
            return;
        }
        default:
            fail("parse error");
        }
    }

    // These tokens, met right after an operand, mean an unwritten AND: "a b", "a(b+c)" and "a !b"
    // are all products.
    static bool starts_operand(token_t token) {
        return token == T_NAME || token == T_ZERO || token == T_ONE || token == T_LPAREN ||
               token == T_NOT;
    }
    // Higher numbers bind tighter, so "a+b*c^d" is read as a+(b*(c^d)). The 0 for an open
    // parenthesis is below every operator.
    static int binding(op_t op) {
        switch (op) {
        case OP_OR:
            return 1;
        case OP_AND:
            return 2;
        case OP_XOR:
        case OP_XNOR:
            return 3;
        case OP_NOT:
            return 4;
        default:
            return 0;
        }
    }
    // Applies the top operator to the top one or two operands and leaves the result in their
    // place. The node functions return a new node, so the inputs are freed after the call. The
    // right operand is on top and is popped first.
    void reduce_one() {
        op_t op = ops_.back();
        ops_.pop_back();
        if (op == OP_NOT) {
            node_t *a = operands_.back();
            operands_.back() = node_not(a);
            node_free(a);
            return;
        }
        node_t *b = operands_.back();
        operands_.pop_back();
        node_t *a = operands_.back();
        node_t *r = op == OP_OR    ? node_or(a, b)
                    : op == OP_AND ? node_and(a, b)
                    : op == OP_XOR ? node_xor(a, b)
                                   : node_xnor(a, b);
        operands_.back() = r;
        node_free(a);
        node_free(b);
    }
    // Reduces every operator that binds at least as tightly as the level,
    // down to the innermost open parenthesis.
    void reduce_to(int level, size_t base) {
        while (ops_.size() > base && ops_.back() != OP_PAREN && binding(ops_.back()) >= level)
            reduce_one();
    }

    // Operator precedence over explicit stacks; the token after the
    // expression is left for the caller.
    node_t *expression() {
        size_t base = ops_.size();
        int open = 0;
        // Switches between two states: expecting an operand, where '(' and '!' are pushed without
        // reducing anything, and having one, where an operator, a ')' or the end may follow.
        bool want_operand = true;
        for (;;) {
            check_depth();
            if (want_operand) {
                switch (token_) {
                case T_NAME:
                    operands_.push_back(literal(value_));
                    break;
                case T_ZERO:
                case T_ONE:
                    operands_.push_back(node_constant(token_ == T_ONE));
                    break;
                case T_LPAREN:
                    ops_.push_back(OP_PAREN);
                    open++;
                    advance();
                    continue;
                case T_NOT:
                    ops_.push_back(OP_NOT);
                    advance();
                    continue;
                default:
                    fail("parse error");
                }
                want_operand = false;
                advance();
                continue;
            }
            op_t op;
            switch (token_) {
            // The postfix quote applies at once to the top operand, ahead of any waiting operator:
            // "!a'" complements a first and then applies the '!'. After "(a+b)" the top operand is
            // the whole sum.
            case T_COMPLEMENT: {
                node_t *a = operands_.back();
                operands_.back() = node_not(a);
                node_free(a);
                advance();
                continue;
            }
            case T_OR:
                op = OP_OR;
                break;
            case T_AND:
                op = OP_AND;
                break;
            case T_XOR:
                op = OP_XOR;
                break;
            case T_XNOR:
                op = OP_XNOR;
                break;
            case T_RPAREN:
                // A ')' that was not opened in this expression ends it and stays the current
                // token.
                if (open == 0)
                    return finish(base);
                // Reduces down to the matching OP_PAREN, which the next line removes. The value of
                // the group stays on operands_ as a single operand.
                reduce_to(0, base);
                ops_.pop_back();
                open--;
                advance();
                continue;
            default:
                if (starts_operand(token_)) {
                    // Side by side: AND.
                    reduce_to(binding(OP_AND), base);
                    ops_.push_back(OP_AND);
                    want_operand = true;
                    continue;
                }
                if (open > 0)
                    fail("parse error");
                return finish(base);
            }
            reduce_to(binding(op), base);
            ops_.push_back(op);
            want_operand = true;
            advance();
        }
    }
    // Reduces what is left and hands the single remaining node to the caller, who then owns it.
    node_t *finish(size_t base) {
        reduce_to(0, base);
        node_t *value = operands_.back();
        operands_.pop_back();
        return value;
    }
    // Clearing held_ moves ownership to the caller; otherwise the destructor would free the node a
    // second time.
    node_t *take() {
        node_t *value = held_;
        held_ = nullptr;
        return value;
    }

    // Prefix forms; the token after the expression is left for the caller.
    node_t *prefix() {
        size_t base = frames_.size();
        for (;;) {
            check_depth();
            // A value waits in held_ while the scanner moves on, so that a
            // failure there releases it.
            switch (token_) {
            case T_NAME:
                held_ = literal(value_);
                advance();
                break;
            case T_ZERO:
            case T_ONE:
                held_ = node_constant(token_ == T_ONE);
                advance();
                break;
            case T_LPAREN:
                advance();
                // After '(' only a constant or one of the operators AND, OR and NOT may follow;
                // "(a)" is an error.
                switch (token_) {
                case T_ZERO:
                case T_ONE:
                    held_ = node_constant(token_ == T_ONE);
                    advance();
                    if (token_ != T_RPAREN)
                        fail("parse error");
                    advance();
                    break;
                case T_AND:
                case T_OR:
                case T_NOT:
                    // A null value marks an operator that has no operand yet, which is how "(*)"
                    // is caught at its closing parenthesis.
                    frames_.push_back(frame{token_, nullptr});
                    advance();
                    continue;
                default:
                    fail("parse error");
                }
                break;
            case T_RPAREN: {
                if (frames_.size() == base || frames_.back().value == nullptr)
                    fail("parse error");
                frame f = frames_.back();
                frames_.pop_back();
                // The frame is already popped, so the value must be in held_ before advance(),
                // which can throw.
                held_ = f.value;
                if (f.kind == T_NOT) {
                    held_ = node_not(f.value);
                    node_free(f.value);
                }
                advance();
                break;
            }
            default:
                fail("parse error");
            }
            node_t *value = take();
            if (frames_.size() == base)
                return value;
            frame &top = frames_.back();
            if (top.value == nullptr) {
                top.value = value;
            } else if (top.kind == T_NOT) {
                // At this point the value is in neither held_ nor a frame, so it has to be freed
                // by hand before fail() throws.
                node_free(value);
                fail("parse error");
            } else {
                node_t *r =
                    top.kind == T_AND ? node_and(top.value, value) : node_or(top.value, value);
                node_free(top.value);
                node_free(value);
                top.value = r;
            }
        }
    }

    scanner &scan_;
    network_t *network_;
    lsList po_list_;
    token_t token_ = T_EOF;
    // Text of the current token when that token is a name; anything needed after advance() must be
    // copied.
    std::string value_;
    bool have_next_ = false;
    token_t next_token_ = T_EOF;
    std::string next_value_;
    std::vector<node_t *> operands_;
    std::vector<op_t> ops_;
    std::vector<frame> frames_;
    node_t *held_ = nullptr;
};

// Exactly one of text and stream supplies the input. The result belongs to the caller, and null
// means that the parse or one of the later checks failed.
network_t *read_eqn(const char *text, FILE *stream, const char *name) {
    error_init();
    network_t *network = network_alloc();
    if (name != nullptr)
        network_set_name(network, name);
    lsList po_list = lsNewList();
    scanner scan(text, stream);
    bool ok = true;
    try {
        // The parser is a temporary, so it is destroyed and its leftover nodes are released before
        // the network can be freed below.
        parser(scan, network, po_list).file();
    } catch (const parse_failed &) {
        ok = false;
    }
    // The steps depend on their order: names are changed for clashes after every needed node is
    // known to be driven, and the cycle test runs last.
    if (ok)
        ok = read_check_undriven(network, po_list, 1) && read_rename_io_clash(network, po_list);
    lsDestroy(po_list, nullptr);
    if (ok && !network_is_acyclic(network))
        ok = false;
    if (!ok) {
        network_free(network);
        return nullptr;
    }
    return network;
}

// The scanner reads a name as one name only when it is a run of name
// characters that is no keyword; anything else goes between quotes (a name
// that holds a quote itself cannot, and stays bare).
bool needs_quotes(const char *name) {
    // An empty name stays bare too, because the scanner takes two quotes side by side as a bad
    // character.
    if (*name == '\0' || std::strchr(name, '"') != nullptr)
        return false;
    for (const char *p = name; *p != '\0'; p++)
        if (!is_name_char((unsigned char)*p))
            return true;
    for (const char *word : {"0", "1", "NAME", "INORDER", "OUTORDER", "END"})
        if (std::strcmp(name, word) == 0)
            return true;
    return false;
}

// With genlib set, names go out unquoted whatever they hold.
void put_eqn_name(FILE *stream, const char *name, int genlib) {
    if (!genlib && needs_quotes(name)) {
        std::string quoted = std::string("\"") + name + "\"";
        io_fputs(stream, quoted.c_str());
    } else {
        io_fputs(stream, name);
    }
}

} // namespace

network_t *read_eqn_string(const char *text) {
    read_register_filename(nullptr);
    return read_eqn(text, nullptr, nullptr);
}

// Names the network after the last path component, extension included: "dir/a.eqn" gives "a.eqn".
// Without a registered file name it is the empty string.
network_t *read_eqn_network(FILE *stream) {
    const char *name = read_filename != nullptr ? read_filename : "";
    const char *slash = std::strrchr(name, '/');
    std::string base = slash != nullptr ? slash + 1 : name;
    return read_eqn(nullptr, stream, base.c_str());
}

int write_eqn_network(FILE *stream, network_t *network, int short_names) {
    io_set_wrap("\n", 78);
    io_count_scope counts;
    io_fputs(stream, "INORDER =");
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        io_fputs(stream, " ");
        put_eqn_name(stream, io_name((node_t *)item->data, short_names), 0);
    }
    io_fputs(stream, ";\n");
    io_fputs(stream, "OUTORDER =");
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        io_fputs(stream, " ");
        put_eqn_name(stream, io_name((node_t *)item->data, short_names), 0);
    }
    io_fputs(stream, ";\n");
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        write_eqn_node(stream, (node_t *)item->data, short_names, 0);
    // Flushing first brings out errors of writes still in the buffer, so the result covers the
    // whole output.
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

// Writes the function as a sum of products in one of two notations, chosen by genlib: "a*!b" or "a
// b'". Nodes that io_node_is_written turns down produce no output.
void write_eqn_node(FILE *stream, node_t *node, int short_names, int genlib) {
    if (!io_node_is_written(node))
        return;
    put_eqn_name(stream, io_name(node, short_names), genlib);
    io_fputs(stream, " = ");
    if (node->type == PRIMARY_OUTPUT) {
        // An output has no function of its own and is written as equal to its single driver.
        put_eqn_name(stream, io_name(node->fanin[0], short_names), genlib);
        io_fputs(stream, ";\n");
        return;
    }
    node_function_t function = node_function(node);
    // Constants need their own branch: the loops below print nothing for a cover without cubes or
    // for a cube without literals.
    if (function == NODE_0 || function == NODE_1) {
        io_fputs(stream, function == NODE_0 ? "0;\n" : "1;\n");
        return;
    }
    // Cubes go out from last to first, so k > 0 tells that another one follows and needs a " + ".
    for (int k = node->F->count - 1; k >= 0; k--) {
        set_t cube = sf_set(node->F, k);
        bool first = true;
        for (int i = 0; i < node->nin; i++) {
            // 3 means the input does not matter in this cube and 1 means it is complemented. With
            // fanins a, b, c and values 2, 1, 3 the cube prints as "a*!b".
            int literal = node_get_literal(cube, i);
            if (literal == 3)
                continue;
            if (!first)
                io_fputs(stream, genlib ? " " : "*");
            if (literal == 1 && !genlib)
                io_fputs(stream, "!");
            put_eqn_name(stream, io_name(node->fanin[i], short_names), genlib);
            if (literal == 1 && genlib)
                io_fputs(stream, "'");
            first = false;
        }
        if (k > 0)
            io_fputs(stream, " + ");
    }
    io_fputs(stream, ";\n");
}
