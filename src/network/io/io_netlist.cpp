// The structural netlist reader: ';'-ended statements with models, inputs and
// outputs, equations, D flip-flops, nets, positional calls, delay attributes
// and included files, parsed into the model table that BLIF shares.
#include "foundation/util.h"
#include "network/clock.h"
#include "network/io/io.h"
#include "network/io/io_int.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stored statement text, the blanks the reader adds included.
constexpr size_t kMaxStatement = 1020;
// Files open at once through .include.
constexpr size_t kMaxIncludes = 6;

// What has to come back when an included file ends. include() fills an entry just before it
// switches streams, and pop_include() puts the values back in place.
struct include_entry {
    FILE *stream; // the including stream
    int lineno;
    char *filename; // owned, or NULL
};

// Splits at the space character alone, which is enough because read_statement has turned other
// white space into single spaces. Empty words are dropped, so callers may look at w[0] without
// testing the length.
std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// One parse of one stream. model_ and network_ are set together by open_model and cleared together
// by .endmodel, and handlers that use them rely on the checks in run() and dotted(). A handler
// returning false stops the parse; one that just sets result_ to 0 lets it go on, so later errors
// are reported too.
class netlist_parser {
  public:
    netlist_parser(FILE *stream, st_table *models, st_table *searched, network_t **first)
        : stream_(stream), models_(models), searched_(searched), first_(first) {}
    // run() has already unwound when it returns normally; this covers leaving it by an exception.
    ~netlist_parser() { unwind(); }
    int run();

  private:
    // END_OF_STREAM also stands for a statement that was cut off or too long; result_ is then 0.
    enum read_status { STATEMENT, END_OF_STREAM };

    // Gives the next statement with white space collapsed and parentheses and commas set apart as
    // words. "x = a*(b+c);" becomes "x = a* ( b+c ) ;", while ".inputs a" continued by "b;" on the
    // next line becomes ".inputs a b" without its semicolon.
    read_status read_statement(std::string *text);
    // Pops one include level; false at depth 0.
    bool pop_include();
    // Closes from the innermost include outwards, which leaves the caller's stream open and the
    // outermost file name and line number in force.
    void unwind() {
        while (pop_include()) {
        }
    }
    // Returns false so that a handler can end with "return fail()". The message has to be given
    // before the call.
    bool fail() {
        result_ = 0;
        return false;
    }
    // A name not met before gets a node without a function, so statements may use a signal ahead
    // of its definition.
    node_t *node_named(const std::string &name) {
        return read_find_or_create_node(network_, name.c_str());
    }

    bool dotted(const std::string &text);
    bool open_model(const std::vector<std::string> &words);
    bool include(const std::vector<std::string> &words);
    bool attribute(const std::string &keyword, const std::string &text, int mode);
    void inputs(const std::vector<std::string> &words);
    void net(const std::vector<std::string> &words);
    bool call(const std::vector<std::string> &words);
    bool equation(const std::string &text);
    bool flip_flop(const std::string &text);
    node_t *control_output(node_t *clock);
    // Names after the start up to a word beginning with ')' or ';', commas
    // skipped.
    std::vector<node_t *> node_list(const std::vector<std::string> &words, size_t start,
                                    int output);

    // The innermost open stream; the ones suspended by .include wait in includes_.
    FILE *stream_;
    st_table *models_;
    st_table *searched_;
    network_t **first_;
    std::vector<include_entry> includes_;
    read_model_t *model_ = nullptr;
    network_t *network_ = nullptr;
    // Starts at 1 and is not set back to 1 once an error has cleared it.
    int result_ = 1;
};

netlist_parser::read_status netlist_parser::read_statement(std::string *text) {
    text->clear();
    // Set by the first character that is neither white space nor comment, so trailing blank lines
    // at the end of a file are no error.
    bool started = false;
    auto store = [&](char c) {
        if (text->size() >= kMaxStatement)
            return false;
        text->push_back(c);
        return true;
    };
    // Adds a space unless the text is empty or already ends in one. This drops leading blanks and
    // keeps later offsets, such as those in attribute(), exact.
    auto blank = [&]() { return text->empty() || text->back() == ' ' || store(' '); };
    // The statement is lost and the read fails; the stream counts as ended.
    auto incomplete = [&]() {
        read_error("incomplete last line");
        result_ = 0;
    };
    for (;;) {
        int c = std::getc(stream_);
        if (c == EOF) {
            if (started)
                incomplete();
            return END_OF_STREAM;
        }
        if (c == '#') {
            while ((c = std::getc(stream_)) != EOF && c != '\n') {
            }
            if (c == EOF)
                return END_OF_STREAM;
            read_lineno++;
            // A comment counts as white space: "a#note" followed by a line "b" reads as "a b".
            if (!blank()) {
                incomplete();
                return END_OF_STREAM;
            }
            continue;
        }
        if (c == '\n')
            read_lineno++;
        if (c == ';') {
            // Dot statements lose the trailing blank and the semicolon. Others keep the semicolon,
            // since the text goes to the equation reader as it stands. It is added past the length
            // check, so such a text can reach 1021 characters. A lone semicolon gives an empty
            // text, which .call relies on for its inout part.
            bool dotted = !text->empty() && (*text)[0] == '.';
            if (dotted && text->back() == ' ')
                text->pop_back();
            if (!text->empty() && !dotted)
                text->push_back(';');
            return STATEMENT;
        }
        bool ok;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ok = blank();
        } else if (c == '(' || c == ')' || c == ',') {
            started = true;
            // The blank on either side makes the character a word of its own, which node_list,
            // call and flip_flop compare against.
            ok = blank() && store((char)c) && store(' ');
        } else {
            started = true;
            ok = store((char)c);
        }
        if (!ok) {
            incomplete();
            return END_OF_STREAM;
        }
    }
}

// The stream in use is closed before the saved one replaces it. At depth 0 nothing is closed, and
// stdin is left open at any depth.
bool netlist_parser::pop_include() {
    if (includes_.empty())
        return false;
    include_entry entry = includes_.back();
    includes_.pop_back();
    if (stream_ != stdin)
        std::fclose(stream_);
    stream_ = entry.stream;
    read_register_filename(entry.filename);
    FREE(entry.filename);
    read_lineno = entry.lineno;
    return true;
}

int netlist_parser::run() {
    std::string text;
    for (;;) {
        if (read_statement(&text) == END_OF_STREAM) {
            // Reading resumes in the including file right after its .include. A statement cannot
            // run across the end of a file: its beginning is reported as incomplete, and the outer
            // file is still read for further errors.
            if (pop_include())
                continue;
            break;
        }
        if (text.empty()) {
            read_error("null statement");
            continue;
        }
        bool go_on;
        // The dot is tested first because some dot statements are legal outside a model. Among the
        // rest, an '@' anywhere marks a flip-flop.
        if (text[0] == '.') {
            go_on = dotted(text);
        } else if (model_ == nullptr) {
            read_error("Illegal statement outside of .model: %s", text.c_str());
            go_on = fail();
        } else if (text.find('@') != std::string::npos) {
            go_on = flip_flop(text);
        } else {
            go_on = equation(text);
        }
        if (!go_on) {
            unwind();
            return 0;
        }
    }
    // .endmodel clears model_, so a model still set here was left open.
    if (model_ != nullptr) {
        read_error("Missing .endmodel");
        result_ = 0;
    }
    unwind();
    return result_;
}

// .model, .include and .search work with or without an open model. An unknown keyword is noted and
// skipped, but a known one outside a model stops the parse.
bool netlist_parser::dotted(const std::string &text) {
    std::vector<std::string> words = split_words(text.substr(1));
    const std::string keyword = words.empty() ? std::string() : words[0];
    if (keyword == "model")
        return open_model(words);
    if (keyword == "include")
        return include(words);
    if (keyword == "search") {
        // The file is read with the same model table and with read_netlist_parse as its reader, so
        // its models can be called from here.
        if (read_search_file(words.size() > 1 ? words[1].c_str() : nullptr, models_, searched_,
                             read_netlist_parse) == 0)
            return fail();
        return true;
    }
    static const char *const kInModel[] = {"attribute", "global_attribute", "call",    "endmodel",
                                           "inouts",    "inputs",           "library", "net",
                                           "outputs"};
    bool known = false;
    for (const char *k : kInModel)
        known = known || keyword == k;
    if (!known) {
        std::fprintf(com_err_stream(), "\"%s\", line %d: .%s ignored\n",
                     read_filename != nullptr ? read_filename : "(null)", read_lineno,
                     keyword.c_str());
        return true;
    }
    // The branches below use model_ and network_ without testing them again.
    if (model_ == nullptr) {
        read_error("Illegal statement outside of .model: %s", text.c_str());
        return fail();
    }
    if (keyword == "attribute" || keyword == "global_attribute")
        return attribute(keyword, text, keyword == "attribute" ? 10 : 11);
    if (keyword == "call") {
        // The caller counts its calls here, while call() records the instance on the called model.
        model_->pending++;
        return call(words);
    }
    if (keyword == "endmodel") {
        // Checked at the end because .library and .outputs may come in either order. The parse
        // goes on, but the result is a failure.
        if (model_->is_library && lsLength(model_->po_list) != 1) {
            read_error("library module can only have 1 primary output");
            result_ = 0;
        }
        model_ = nullptr;
        network_ = nullptr;
        return true;
    }
    if (keyword == "inouts") {
        read_error("inouts not allowed");
        return fail();
    }
    if (keyword == "inputs") {
        inputs(words);
        return true;
    }
    if (keyword == "library") {
        model_->is_library = 1;
        return true;
    }
    if (keyword == "net") {
        net(words);
        return true;
    }
    // What remains is .outputs. It just records the nodes, in order in po_list and for lookup in
    // po_set; no output node is made here.
    for (size_t i = 1; i < words.size(); i++) {
        node_t *node = node_named(words[i]);
        lsNewEnd(model_->po_list, node);
        st_insert(model_->po_set, node, nullptr);
    }
    return true;
}

bool netlist_parser::open_model(const std::vector<std::string> &words) {
    if (model_ != nullptr) {
        read_error(".model encountered within another .model");
        return fail();
    }
    if (words.size() < 2) {
        read_error("missing name in .model construct");
        return fail();
    }
    read_model_t *model = read_model_lookup(words[1].c_str(), models_);
    // An entry may exist already because an earlier .call looked the name up. A network in it is
    // what marks the model as defined.
    if (model->network != nullptr) {
        read_error("model %s already defined", words[1].c_str());
        return fail();
    }
    model->network = network_alloc();
    network_set_name(model->network, words[1].c_str());
    // Keeps the first model opened; later ones leave the pointer alone.
    if (*first_ == nullptr)
        *first_ = model->network;
    model_ = model;
    network_ = model->network;
    return true;
}

bool netlist_parser::include(const std::vector<std::string> &words) {
    // Also ends a file that includes itself: with six includes open, the seventh is refused.
    if (includes_.size() >= kMaxIncludes) {
        read_error("maximum include depth exceeded");
        return fail();
    }
    if (words.size() < 2) {
        read_error("no file name specified after .include");
        return fail();
    }
    // Opened before any state changes, so a missing file leaves the current stream and name as
    // they were.
    FILE *file = com_open_file(words[1].c_str(), "r", nullptr, 1);
    if (file == nullptr) {
        read_error("include file %s not found", words[1].c_str());
        return fail();
    }
    includes_.push_back(include_entry{
        stream_, read_lineno, read_filename != nullptr ? util_strsav(read_filename) : nullptr});
    stream_ = file;
    read_register_filename(words[1].c_str());
    return true;
}

// Cuts by offsets, as blanks are single. For ".attribute foo a 1" the keyword has 9 characters, so
// rest starts at 11 and is "foo a 1"; args is then "a 1".
bool netlist_parser::attribute(const std::string &keyword, const std::string &text, int mode) {
    // The statement without ".keyword ".
    std::string rest = text.size() > keyword.size() + 2 ? text.substr(keyword.size() + 2) : "";
    std::vector<std::string> words = split_words(rest);
    if (words.empty()) {
        read_error("no attribute type specified");
        return fail();
    }
    std::string args = rest.size() > words[0].size() + 1 ? rest.substr(words[0].size() + 1) : "";
    int status = read_delay_attribute_in(network_, model_->po_list, model_->po_set,
                                         words[0].c_str(), args.c_str(), mode);
    if (status == -1) {
        read_error("illegal %s: %s", keyword.c_str(), rest.c_str());
        return fail();
    }
    // A status other than 1 and -1 fails without a message from here.
    return status == 1 || fail();
}

void netlist_parser::inputs(const std::vector<std::string> &words) {
    for (size_t i = 1; i < words.size(); i++) {
        node_t *node = node_named(words[i]);
        // A node merely used earlier still passes and is turned into an input. One that has a
        // function, or is an input already, is refused, so a name listed twice is an error.
        if (!read_node_undefined(node)) {
            read_error("node %s multiply defined", words[i].c_str());
            result_ = 0;
            return;
        }
        network_change_node_type(network_, node, PRIMARY_INPUT);
    }
}

// Ties names to one function; at most one may have its own. For ".net a b c" with just b defined,
// a becomes a copy of b, b takes over as source, and c becomes a copy of b. If none is defined, b
// and c follow a, which may be defined later.
void netlist_parser::net(const std::vector<std::string> &words) {
    if (words.size() < 2)
        return;
    node_t *source = read_find_or_create_node_phase(network_, words[1].c_str(), 0);
    bool source_defined = !read_node_undefined(source);
    for (size_t i = 2; i < words.size(); i++) {
        node_t *node = read_find_or_create_node_phase(network_, words[i].c_str(), 0);
        // A repeated name must be skipped, or the node would become its own fanin.
        if (node == source)
            continue;
        if (read_node_undefined(node)) {
            node_replace(node, node_literal(source, 1));
            continue;
        }
        if (source_defined) {
            // node_name builds every name in one buffer.
            std::string first = node_name(source);
            read_error(".net: %s & %s already have functions", first.c_str(), node_name(node));
            result_ = 0;
            return;
        }
        // Names handled earlier already follow the old source, so they reach the new one through
        // it.
        node_replace(source, node_literal(node, 1));
        source = node;
        source_defined = true;
    }
}

std::vector<node_t *> netlist_parser::node_list(const std::vector<std::string> &words, size_t start,
                                                int output) {
    std::vector<node_t *> nodes;
    for (size_t i = start; i < words.size(); i++) {
        const std::string &w = words[i];
        if (w[0] == ')' || w[0] == ';')
            break;
        if (w == ",")
            continue;
        // With output 0, a new name "x'" is made the inverse of x. With output 1, "x'" is what
        // gets driven, and x becomes its inverse if x is still undefined.
        nodes.push_back(read_find_or_create_node_phase(network_, w.c_str(), output));
    }
    return nodes;
}

// A call spans three statements, since semicolons part its inputs, inouts and outputs. ".call u
// add(a, b; ; s);" arrives as ".call u add ( a , b", an empty text and "s ) ;". The actuals are
// then a, b, s with n_inputs 2.
bool netlist_parser::call(const std::vector<std::string> &words) {
    if (words.size() < 2) {
        read_error("missing model name for call");
        return fail();
    }
    size_t paren = 1;
    while (paren < words.size() && words[paren] != "(")
        paren++;
    // The model is the word before "(", so an instance name may precede it. Without a parenthesis
    // the first word is taken and the input list is empty.
    const std::string &name = paren < words.size() && paren > 1 ? words[paren - 1] : words[1];
    read_model_t *callee = read_model_lookup(name.c_str(), models_);
    read_instance_t *instance = ALLOC(read_instance_t, 1);
    instance->actuals = array_alloc((int)sizeof(node_t *), 0);
    instance->formals = nullptr;
    instance->n_inputs = 0;
    instance->caller = util_strsav(network_name(network_));
    // Attached to the called model before the other two parts are read, so the list holds the
    // instance even if they fail.
    lsNewEnd(callee->instances, instance);
    for (node_t *node : node_list(words, paren + 1, 0))
        array_insert_last(node_t *, instance->actuals, node);
    // Taken before the outputs are appended; it is the boundary between inputs and outputs in
    // actuals.
    instance->n_inputs = array_n(instance->actuals);
    std::string text;
    if (read_statement(&text) == END_OF_STREAM) {
        read_error("ran out of arguments in .call");
        return fail();
    }
    std::vector<std::string> inouts = split_words(text);
    for (const std::string &w : inouts) {
        if (w[0] == ')' || w[0] == ';')
            break;
        if (w != ",") {
            read_error("no inouts allowed");
            return fail();
        }
    }
    if (read_statement(&text) == END_OF_STREAM) {
        read_error("ran out of arguments in .call");
        return fail();
    }
    for (node_t *node : node_list(split_words(text), 0, 1))
        array_insert_last(node_t *, instance->actuals, node);
    return true;
}

// Parses the text into a small network of its own, then carries the function over into network_,
// matching signals by name.
bool netlist_parser::equation(const std::string &text) {
    // The equation reader empties the error buffer and releases the file
    // name: both are kept aside and put back, its messages after ours.
    std::string earlier = error_string();
    char *filename = read_filename != nullptr ? util_strsav(read_filename) : nullptr;
    int lineno = read_lineno;
    network_t *equation = read_eqn_string(text.c_str());
    std::string nested = error_string();
    read_register_filename(filename);
    FREE(filename);
    read_lineno = lineno;
    error_init();
    error_append(earlier.c_str());
    error_append(nested.c_str());
    if (equation == nullptr) {
        read_error("%s", text.c_str());
        return fail();
    }
    if (network_num_po(equation) == 0) {
        network_free(equation);
        read_error("equation defines no output: %s", text.c_str());
        return fail();
    }
    node_t *output = network_get_po(equation, 0);
    node_t *driver = output->fanin[0];
    node_t *node = node_named(output->name);
    std::vector<node_t *> fanins;
    set_family_t *cover;
    // For "x = a;" the driver is the input itself and has no cover to copy, so one is taken from a
    // temporary literal node.
    if (driver->type == PRIMARY_INPUT) {
        fanins.push_back(node_named(driver->name));
        node_t *buffer = node_literal(driver, 1);
        cover = sf_dup(buffer->F);
        node_free(buffer);
    } else {
        // Fanins keep the driver's order, because each column of the cover belongs to the fanin at
        // the same position.
        for (int i = 0; i < driver->nin; i++)
            fanins.push_back(node_named(driver->fanin[i]->name));
        cover = sf_dup(driver->F);
    }
    // Freed once the names have been looked up and the cover duplicated, as both come from this
    // network.
    network_free(equation);
    node_replace_internal(node, node_array_dup(fanins.data(), (int)fanins.size()),
                          (int)fanins.size(), cover);
    return true;
}

// Flip-flops on the same clock share one control output; it is made for the first of them.
node_t *netlist_parser::control_output(node_t *clock) {
    node_t *output = network_get_control(network_, clock);
    if (output == nullptr) {
        output = network_add_po_keep_name(network_, clock);
        read_mark_generated_name(network_, output);
    }
    return output;
}

// Accepts "q = @D(d, clk);" and "q = @D(d, clk, en);". The equals sign needs blanks around it:
// read_statement does not set it apart, so "q=@D(" gives the first word "q=@D" and is refused.
bool netlist_parser::flip_flop(const std::string &text) {
    size_t at = text.find('@');
    char kind = at + 1 < text.size() ? text[at + 1] : '\0';
    if (kind == 'T') {
        read_error("T flip flop not supported");
        return fail();
    }
    if (kind != 'D') {
        read_error("unknown flip flop: %s", text.c_str() + at + 1);
        return fail();
    }
    std::vector<std::string> words = split_words(text);
    // q, "=", "@D", "(", names, ")" ...
    if (words.size() < 4 || words[1] != "=" || words[2] != "@D" || words[3] != "(") {
        read_error("bad format for latch");
        return fail();
    }
    node_t *q = read_find_or_create_node_phase(network_, words[0].c_str(), 1);
    std::vector<node_t *> pins = node_list(words, 4, 0);
    if (pins.size() != 2 && pins.size() != 3) {
        read_error("invalid number of inputs to D flip flop");
        return fail();
    }
    if (q->type == PRIMARY_INPUT || !read_node_undefined(q)) {
        read_error("latch output %s is already defined", words[0].c_str());
        return fail();
    }
    // The flip-flop output enters the logic as an input, and its data leaves through the output
    // node made below; the latch joins the two.
    network_change_node_type(network_, q, PRIMARY_INPUT);
    node_t *next = pins[0];
    if (pins.size() == 3) {
        // Builds next = en*d + en'*q: with en at 1 the flip-flop loads d, with en at 0 it keeps q.
        node_t *enable = node_literal(pins[2], 1);
        node_t *disable = node_literal(pins[2], 0);
        node_t *d = node_literal(pins[0], 1);
        node_t *hold = node_literal(q, 1);
        node_t *load = node_and(enable, d);
        node_t *keep = node_and(disable, hold);
        next = node_or(load, keep);
        for (node_t *n : {enable, disable, d, hold, load, keep})
            node_free(n);
        network_add_node(network_, next);
        // The new name starts with a blank, which no word from split_words can contain, so it
        // stays apart from names in the file.
        read_mark_generated_name(network_, next);
    }
    node_t *po = network_add_po_keep_name(network_, next);
    read_mark_generated_name(network_, po);
    node_t *clock = pins[1];
    // A clock is registered once per name, and just for a pin that is an input. A clock pin driven
    // by logic gets a control output but no clock entry.
    if (clock->type == PRIMARY_INPUT && clock_get_by_name(network_, clock->name) == nullptr)
        clock_add_to_network(network_, clock_create(clock->name));
    latch_t *latch;
    network_create_latch(network_, &latch, po, q);
    // The statement has no pin for an initial value, so both values start at 0.
    latch->initial_value = latch->current_value = 0;
    latch->type = RISING_EDGE;
    latch_set_control(latch, control_output(clock));
    return true;
}

} // namespace

// Returns 1 if the whole input was read without a failure, otherwise 0. The stream passed in stays
// open for the caller.
int read_netlist_parse(FILE *stream, st_table *models, st_table *searched, network_t **first) {
    return netlist_parser(stream, models, searched, first).run();
}

network_t *read_netlist(FILE *stream) {
    network_t *network = nullptr;
    if (read_blif_models(stream, &network, read_netlist_parse) != 1)
        return nullptr;
    // Done after the models have been read successfully; on failure the result is null.
    read_remove_po_buffers(network);
    return network;
}
