// The BLIF parser of one stream: models, covers, latches, library gates,
// subcircuits, clocks, state tables and delay attributes, added to a table
// of models that the driver then resolves.
#include "foundation/util.h"
#include "mapping/library.h"
#include "network/clock.h"
#include "network/io/io_int.h"
#include "network/io/stg_network.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Don't-care networks are read by nested reads of the same stream; a
// don't-care network of a don't-care network is allowed, a deeper pile is not.
constexpr int kMaxExdcDepth = 8;
// Kept outside the parser because each nested read makes a parser of its own.
int exdc_depth = 0;

// run takes one line at a time and keyword hands it to the method for its first word. The methods
// work on line_ and fill network_ and model_, the model opened last. An error is reported, result_
// becomes 0 and false or STOP travels back up to run; .inputs goes on after its error. A parser
// serves one stream once.
class blif_parser {
  public:
    blif_parser(FILE *stream, st_table *models, st_table *searched, network_t **first)
        : stream_(stream), models_(models), searched_(searched), first_(first) {}
    int run();

  private:
    enum step { GO_ON, STOP };

    int next_line() {
        // A refused line is final: cover_rows and run both see the end of the stream from then on.
        if (stopped_)
            return -1;
        int status = line_.read(stream_);
        if (status == 0 && line_.text.find('\0') != std::string::npos) {
            // Words are C strings: a NUL would end a name early and drop
            // the rest of it without a word. The read ends here.
            read_error("bad character");
            stopped_ = true;
            fail();
            return -1;
        }
        return status;
    }
    // The message goes to the shell's error stream, not to the error buffer, and result_ is left
    // alone, so a skipped line doesn't fail the read. The line needs at least one word.
    void note_skipped() {
        std::fprintf(com_err_stream(), "\"%s\", line %d: %s %s\n",
                     read_filename != nullptr ? read_filename : "(null)", read_lineno,
                     line_.words[0].data(), line_.size() > 1 ? line_.rest(1) : "");
    }
    bool fail() {
        result_ = 0;
        return false;
    }
    std::string_view word(size_t i) const { return line_.words[i]; }
    // Words and their tails end where the line's words end: views of C
    // strings.
    node_t *node_named(std::string_view name) {
        return read_find_or_create_node(network_, name.data());
    }
    // The table slots of the line's names from word first on, fetched
    // together: one after the other, each search of a large table would
    // wait for memory on its own. Their hashes are kept for the searches.
    void prefetch_names(size_t first) {
        if (sums_.size() < line_.size())
            sums_.resize(line_.size());
        for (size_t i = first; i < line_.size(); i++) {
            sums_[i] = names_hash(word(i).data());
            names_table_prefetch_hashed(network_->name_table, sums_[i]);
        }
    }
    // The node of word i, whose hash prefetch_names keeps.
    node_t *prefetched_node(size_t i) {
        // Valid only after prefetch_names ran on this same line from word i or an earlier one;
        // otherwise the hash belongs to another name.
        return read_find_or_create_node_hashed(network_, word(i).data(), sums_[i]);
    }

    bool open_model(const char *name);
    step keyword(std::string_view kw);
    bool names(bool cover);
    bool inputs();
    bool latch();
    bool gate(bool mlatch);
    bool subckt();
    bool code();
    bool clock_event();
    bool clocks();
    bool exdc();
    node_t *control_output(node_t *control);
    bool cover_rows(node_t *node, std::vector<node_t *> &fanins);

    FILE *stream_;
    st_table *models_;
    st_table *searched_;
    network_t **first_;
    read_line_words line_;
    std::vector<util_word_t> cube_words_; // the cube of the row being read
    std::vector<node_t *> fanins_;        // the fanins of the .names being read
    std::vector<std::uint32_t> sums_;     // the hashes of line_'s names, by word
    bool prefetched_ = false;             // the slots of line_'s names are on their way
    bool pending_line_ = false;           // line_ holds a line that the cover rows read ahead
    read_model_t *model_ = nullptr;
    network_t *network_ = nullptr;
    // Cleared by .end, after which the next keyword that needs a model opens an unnamed one.
    bool in_model_ = false;
    // Stays set after .end. With it a one-model read stops at the next .model, and a run without
    // errors returns 1 instead of -1.
    bool opened_ = false;
    int unnamed_ = 0;
    int result_ = 1;
    bool stopped_ = false; // a line that cannot be read ended the stream
    // Control outputs by the node they carry; no node is deleted while a
    // stream is parsed.
    std::unordered_map<node_t *, node_t *> controls_;
};

bool blif_parser::open_model(const char *name) {
    std::string model_name;
    if (name != nullptr) {
        model_name = name;
    } else {
        // Only one model per stream can go without a name, since it takes the last part of the
        // file's path: "bench/adder.blif" gives "adder.blif".
        if (++unnamed_ > 1) {
            read_error("too many unnamed models");
            return fail();
        }
        const char *file = read_filename != nullptr ? read_filename : "unknown";
        const char *slash = std::strrchr(file, '/');
        model_name = slash != nullptr ? slash + 1 : file;
    }
    read_model_t *model = read_model_lookup(model_name.data(), models_);
    // An entry without a network comes from a .subckt that named the model before its definition,
    // and is filled in now. One with a network is a second definition.
    if (model->network != nullptr) {
        read_error("model %s already defined", model_name.data());
        return fail();
    }
    model->network = network_alloc();
    network_set_name(model->network, model_name.data());
    if (!opened_ && *first_ == nullptr)
        *first_ = model->network;
    opened_ = true;
    model_ = model;
    network_ = model->network;
    in_model_ = true;
    return true;
}

// A name defined twice fails the read, but the method still returns true so that the lines after
// it are parsed and their errors reported too. The remaining names of this line are left out.
bool blif_parser::inputs() {
    bool ok = true;
    for (size_t i = 1; i < line_.size(); i++) {
        node_t *node = node_named(word(i));
        if (!read_node_undefined(node)) {
            read_error("input '%s' is multiply defined", word(i).data());
            ok = false;
            break;
        }
        network_change_node_type(network_, node, PRIMARY_INPUT);
    }
    if (!ok)
        result_ = 0;
    return true;
}

bool blif_parser::names(bool cover) {
    size_t first = 1;
    if (cover) {
        int nin, nout, nterm;
        if (std::sscanf(line_.rest(1), "%d %d %d", &nin, &nout, &nterm) != 3) {
            read_error(".cover requires nin, nout, nterm");
            return fail();
        }
        first = 4;
        if (nout != 1) {
            read_error("only single-output .cover allowed");
            return fail();
        }
    }
    if (line_.size() <= first) {
        read_error("Too few names following .names");
        return fail();
    }
    // The last name is the output: ".names a b f" has 4 words, so n = 4 - 1 - 1 = 2. A lone output
    // gives n = 0, a constant.
    size_t n = line_.size() - first - 1;
    if (n > (size_t)kReadMaxFanin) {
        read_error("node '%s' has %zu fanins, more than a node function holds (%d)",
                   line_.words.back().data(), n, kReadMaxFanin);
        return fail();
    }
    if (!prefetched_)
        prefetch_names(first);
    prefetched_ = false;
    std::vector<node_t *> &fanins = fanins_;
    fanins.clear();
    for (size_t i = first; i < line_.size() - 1; i++)
        fanins.push_back(prefetched_node(i));
    node_t *node = prefetched_node(line_.size() - 1);
    if (!read_node_undefined(node)) {
        read_error("fatal: output '%s' is multiply defined", node_name(node));
        return fail();
    }
    return cover_rows(node, fanins);
}

bool blif_parser::cover_rows(node_t *node, std::vector<node_t *> &fanins) {
    int n = (int)fanins.size();
    // The rows are read before the node is linked to its fanins.
    fanin_prefetch_ends(fanins.data(), n);
    // A node has rows of one kind: only that cover is made, and the cube is
    // built in a buffer the parser keeps.
    set_family_t *on = nullptr, *off = nullptr;
    // The family is made at the first row of its kind, so a null pointer later means that no such
    // row came. The result of sf_add_set is stored back because it is the family to go on with.
    auto add = [n](set_family_t *&F, set_t cube) {
        if (F == nullptr)
            F = sf_new(4, 2 * n);
        F = sf_add_set(F, cube);
    };
    size_t words = (size_t)set_words(2 * n) + 1;
    if (cube_words_.size() < words)
        cube_words_.resize(words);
    set_t cube = set_clear(cube_words_.data(), 2 * n);
    auto give_up = [&](const char *message) {
        sf_free(on);
        sf_free(off);
        read_error("%s", message);
        return fail();
    };
    // The loop also ends at the end of the stream, or at a refused line; the node is then built
    // from the rows so far, with result_ already 0 in the second case.
    while (next_line() == 0) {
        // A keyword line ends the rows but isn't consumed: it stays in line_, and run handles it
        // before reading on.
        if (line_.text[0] == '.') {
            pending_line_ = true;
            // The next node's names are fetched while this node's function
            // is made.
            if (word(0) == ".names") {
                prefetch_names(1);
                prefetched_ = true;
            }
            break;
        }
        if (line_.size() == 0)
            return give_up("bad character in PLA table");
        std::string_view input = word(0);
        // Without fanins a row is the output value alone. A 1 adds a cube without literals, which
        // makes the constant 1; a 0 adds nothing, and without a 1 the cover stays empty, the
        // constant 0.
        if (n == 0) {
            if (line_.size() != 1 || (input != "1" && input != "0"))
                return give_up("bad character in PLA table");
            if (input == "1") {
                set_clear(cube, 0);
                add(on, cube);
            }
            continue;
        }
        const char *output = line_.size() > 1 ? line_.rest(1) : "";
        // The input part is a single word with one character per fanin, and everything after it
        // must be just 0 or 1.
        if ((int)input.size() != n ||
            (std::strcmp(output, "1") != 0 && std::strcmp(output, "0") != 0))
            return give_up("bad character in PLA table");
        set_clear(cube, 2 * n);
        // Fanin i owns bits 2i and 2i+1, for reading 0 and 1. The row "1-0" sets bit 1 for the
        // first fanin, bits 2 and 3 for the second and bit 4 for the third.
        for (int i = 0; i < n; i++) {
            switch (input[(size_t)i]) {
            case '0':
                set_insert(cube, 2 * i);
                break;
            case '1':
                set_insert(cube, 2 * i + 1);
                break;
            case '-':
            case '2':
                set_insert(cube, 2 * i);
                set_insert(cube, 2 * i + 1);
                break;
            default:
                return give_up("bad character in PLA table");
            }
        }
        add(output[0] == '1' ? on : off, cube);
    }
    if (on != nullptr && off != nullptr)
        return give_up("must give F or R, but not both");
    bool complement = off != nullptr;
    if (on == nullptr && !complement)
        on = sf_new(4, 2 * n);
    // The node gets an array of its own, because fanins is the parser's buffer and is refilled for
    // the next .names.
    node_t **fanin = n > 0 ? node_array_dup(fanins.data(), n) : nullptr;
    // Linked once, to the fanins that the minimum base keeps.
    network_t *network = fanin_detach(node);
    if (complement && n > 0) {
        // The complement is taken of the OFF-set before the node reads its
        // fanins: linking the OFF-set's fanouts only to unlink them again
        // for the inverse would double the fanout work of such a node.
        // Nothing looks at the node in between.
        node->fanin = fanin;
        node->nin = n;
        node->F = off;
        node_t *inverse = node_not(node);
        // These fanins were set by hand only for node_not and were not linked, so they are taken
        // off again before the node is replaced.
        FREE(node->fanin);
        node->nin = 0;
        node_replace(node, inverse);
    } else {
        node_replace_internal(node, fanin, n, complement ? off : on);
        if (complement) {
            node_t *inverse = node_not(node);
            node_replace(node, inverse);
        }
    }
    // Fanins that the function doesn't depend on drop out: with "1- 1" as the only row, the second
    // fanin goes. Linking comes after this, so such a fanin gets no fanout entry.
    node_force_minimum_base(node);
    fanin_attach(node, network);
    return true;
}

node_t *blif_parser::control_output(node_t *control) {
    // A clock read by many gates has a long fanout list: the control output
    // is looked up there once per node, not once per latch.
    auto known = controls_.find(control);
    if (known != controls_.end())
        return known->second;
    node_t *output = network_get_control(network_, control);
    // The control output may already be in the network without being in the map; a new one is made
    // only when network_get_control finds none.
    if (output == nullptr) {
        output = network_add_po_keep_name(network_, control);
        read_mark_generated_name(network_, output);
    }
    controls_.emplace(control, output);
    return output;
}

bool blif_parser::latch() {
    // The arguments are input, output, an optional pair of type and control, and an optional
    // value. Two or four arguments have no value, three or five end in one, so an odd n means that
    // word n is the value.
    size_t n = line_.size() - 1;
    if (n < 2) {
        read_error("latch input and output must be specified");
        return fail();
    }
    if (n > 5) {
        read_error("too many parameters for .latch");
        return fail();
    }
    node_t *input = node_named(word(1));
    node_t *output = node_named(word(2));
    int value = 3;
    if (n % 2 == 1) {
        char c = word(n)[0];
        if (c < '0' || c > '3') {
            read_error("latch value can only be 0, 1, 2, or 3");
            return fail();
        }
        value = c - '0';
    } else {
        read_error("warning: no latch value specified (undefined assumed)");
    }
    latch_type_t type = UNKNOWN;
    node_t *control = nullptr;
    if (n >= 4) {
        static const struct {
            const char *word;
            latch_type_t type;
        } kTypes[] = {{"fe", FALLING_EDGE},
                      {"re", RISING_EDGE},
                      {"ah", ACTIVE_HIGH},
                      {"al", ACTIVE_LOW},
                      {"as", ASYNCH}};
        bool known = false;
        for (auto &t : kTypes)
            if (word(3) == t.word) {
                type = t.type;
                known = true;
            }
        if (!known) {
            read_error("latch type can only be re/fe/ah/al/as");
            return fail();
        }
        if (word(4) != "NIL")
            control = node_named(word(4));
    }
    if (!read_node_undefined(output)) {
        read_error("latch output %s is already defined", word(2).data());
        return fail();
    }
    // The latch cuts the circuit: its output becomes an input of the network, and its input node
    // gets a primary output po, which the latch then joins to it.
    network_change_node_type(network_, output, PRIMARY_INPUT);
    node_t *po = network_add_po_keep_name(network_, input);
    // The output po isn't named in the text, so its name is marked to be replaced at the end of
    // the read.
    read_mark_generated_name(network_, po);
    latch_t *latch;
    network_create_latch(network_, &latch, po, output);
    latch->initial_value = latch->current_value = value;
    latch->type = type;
    latch_set_control(latch, control != nullptr ? control_output(control) : nullptr);
    return true;
}

bool blif_parser::gate(bool mlatch) {
    const char *kw = mlatch ? ".mlatch" : ".gate";
    library_t *library = lib_get_library();
    if (library == nullptr) {
        read_error("cannot process %s without a library", kw);
        return fail();
    }
    if (line_.size() < 2) {
        read_error("missing gate name in %s", kw);
        return fail();
    }
    lib_gate_t *gate = lib_get_gate(library, word(1).data());
    if (gate == nullptr) {
        read_error("cannot find gate '%s' in the library", word(1).data());
        return fail();
    }
    // For .mlatch, end moves back over the value, if there is one, and the control. In ".mlatch g
    // d=a q=b clk 1" it goes from 6 to 5 and then to 4, which leaves words 2 and 3 as the pairs.
    size_t end = line_.size(); // one past the last formal=actual word
    int value = 3;
    node_t *control = nullptr;
    if (mlatch) {
        if (end < 3) {
            read_error("error loading gate '%s' (have the correct library?)", word(1).data());
            return fail();
        }
        std::string_view last = word(end - 1);
        if (last[0] >= '0' && last[0] <= '9') {
            if (last[0] > '3') {
                read_error("latch value can only be 0, 1, 2, or 3");
                return fail();
            }
            value = last[0] - '0';
            end--;
        } else {
            read_error("warning: no latch value specified (undefined assumed)");
        }
        if (end < 3) {
            read_error("error loading gate '%s' (have the correct library?)", word(1).data());
            return fail();
        }
        end--;
        if (word(end) != "NIL")
            control = node_named(word(end));
    }
    std::vector<std::string> formals;
    std::vector<node_t *> actuals;
    for (size_t i = 2; i < end; i++) {
        std::string_view pair = word(i);
        // Split at the first equals sign, so an actual may contain more of them. An empty actual
        // is refused.
        size_t eq = pair.find('=');
        if (eq == std::string::npos || eq + 1 == pair.size()) {
            read_error("bad format for formal=actual in %s: %s", kw, pair.data());
            return fail();
        }
        // The formal ends in the middle of the word and needs a string of its own; the actual runs
        // to the word's end and can be passed on as it is.
        formals.emplace_back(pair.substr(0, eq));
        actuals.push_back(node_named(pair.substr(eq + 1)));
    }
    if (actuals.empty()) {
        read_error("error loading gate '%s' (have the correct library?)", word(1).data());
        return fail();
    }
    // The last pair is the gate's output. Its formal name isn't handed to lib_set_gate, which gets
    // n, the number of pairs before it.
    node_t *output = actuals.back();
    // A plain gate may replace a function, but an input stays an input.
    if ((mlatch && !read_node_undefined(output)) || output->type == PRIMARY_INPUT) {
        read_error("node %s already defined", node_name(output));
        return fail();
    }
    if (mlatch)
        network_change_node_type(network_, output, PRIMARY_INPUT);
    int n = (int)actuals.size() - 1;
    std::vector<char *> formal_names;
    for (int i = 0; i < n; i++)
        formal_names.push_back(formals[(size_t)i].data());
    if (!lib_set_gate(output, gate, formal_names.data(), actuals.data(), n)) {
        read_error("error loading gate '%s' (have the correct library?)", word(1).data());
        return fail();
    }
    if (mlatch) {
        // lib_set_gate has made the latch and the node that drives its input. Both that node and
        // the latch input are marked as having generated names, since the line gives a name to
        // neither.
        latch_t *latch = latch_from_node(output);
        node_t *latch_input = latch->input;
        node_t *driver = latch_input->fanin[0];
        util_assert(driver->type == INTERNAL, "read_blif");
        read_mark_generated_name(network_, driver);
        read_mark_generated_name(network_, latch_input);
        latch_set_control(latch, control != nullptr ? control_output(control) : nullptr);
        latch->initial_value = latch->current_value = value;
    }
    return true;
}

bool blif_parser::subckt() {
    if (line_.size() < 2) {
        read_error("missing name in subckt");
        return fail();
    }
    std::string_view name = word(1);
    if (name.find('=') != std::string::npos)
        std::fprintf(com_err_stream(), "\"%s\", line %d: calling subckt %s  (contains `=')\n",
                     read_filename != nullptr ? read_filename : "(null)", read_lineno, name.data());
    // The model may be defined later in the stream: until then the lookup gives an entry without a
    // network, on which instances can wait.
    read_model_t *callee = read_model_lookup(name.data(), models_);
    size_t n = line_.size() - 2;
    array_t *actuals = array_alloc((int)sizeof(node_t *), (int)n);
    char **formals = ALLOC(char *, n > 0 ? n : 1);
    size_t made = 0;
    bool ok = true;
    for (size_t i = 2; i < line_.size(); i++) {
        std::string_view pair = word(i);
        size_t eq = pair.find('=');
        if (eq == std::string::npos || eq + 1 == pair.size()) {
            read_error("bad format for formal=actual in .subckt: %s", pair.data());
            ok = false;
            break;
        }
        // made counts the formals stored, which are owned copies; after a bad pair the instance is
        // cut down to that many before it is released.
        formals[made++] = util_strsav(std::string(pair.substr(0, eq)).c_str());
        array_insert_last(node_t *, actuals, node_named(pair.substr(eq + 1)));
    }
    read_instance_t *instance = ALLOC(read_instance_t, 1);
    instance->actuals = actuals;
    instance->formals = formals;
    instance->n_inputs = -1;
    instance->caller = util_strsav(network_name(network_));
    if (!ok) {
        // Only the formals made so far are the instance's.
        array_t *kept = array_alloc((int)sizeof(node_t *), (int)made);
        for (size_t i = 0; i < made; i++)
            array_insert_last(node_t *, kept, array_fetch(node_t *, actuals, (int)i));
        array_free(actuals);
        instance->actuals = kept;
        read_free_instance(instance);
        return fail();
    }
    // The instance is queued at the model it calls, while pending counts it at the model it stands
    // in. After a bad line neither is touched.
    lsNewEnd(callee->instances, instance);
    model_->pending++;
    return true;
}

bool blif_parser::code() {
    if (line_.size() != 3) {
        read_error(".code should have exactly 2 arguments");
        return fail();
    }
    stg_t *stg = network_->stg;
    if (stg == nullptr) {
        read_error("stg not present, cannot set code");
        return fail();
    }
    vertex_t *state = stg_get_state_by_name(stg, word(1).data());
    if (state == nullptr) {
        read_error("state %s not present, code cannot be set", word(1).data());
        return fail();
    }
    stg_set_state_encoding(state, word(2).data());
    return true;
}

// A clock is declared twice over, as a primary input and as a clock of the same name.
bool blif_parser::clocks() {
    for (size_t i = 1; i < line_.size(); i++) {
        node_t *node = node_named(word(i));
        if (!read_node_undefined(node)) {
            read_error("clock %s is multiply defined", word(i).data());
            return fail();
        }
        network_change_node_type(network_, node, PRIMARY_INPUT);
        zeb_clock_t *clock = clock_create(word(i).data());
        if (!clock_add_to_network(network_, clock)) {
            clock_free(clock);
            read_error("clock %s is already part of the network", word(i).data());
            return fail();
        }
    }
    return true;
}

bool blif_parser::clock_event() {
    const char *p = line_.rest(1);
    double time;
    int used = 0;
    if (line_.size() < 2 || std::sscanf(p, "%lf%n", &time, &used) != 1) {
        read_error(".clock_event must have event time as first argument");
        return fail();
    }
    // Past the word that held the time.
    p = line_.rest(2);
    bool first = true;
    clock_edge_t first_edge{};
    std::string edge;
    while (*p != '\0') {
        while (*p == ' ')
            p++;
        if (*p == '\0')
            break;
        const char *end = std::strchr(p, ' ');
        size_t length = end != nullptr ? (size_t)(end - p) : std::strlen(p);
        double min = 0.0, max = 0.0;
        // In "(r'clk 1 2)" the edge is the text up to the blank without the parenthesis, r'clk,
        // and the two numbers are read from behind it. An edge without parentheses keeps 0 for
        // both.
        if (*p == '(') {
            edge.assign(p + 1, length - 1);
            const char *after = p + length;
            int count = std::sscanf(after, "%lf %lf", &min, &max);
            if (count != 2) {
                read_error("min and max values incorrectly specified for clock edge %s",
                           edge.data());
                return fail();
            }
            const char *close = std::strchr(after, ')');
            if (close == nullptr) {
                read_error("warning: missing parentheses in event specifcation for clock edge %s",
                           edge.data());
                return fail();
            }
            p = close;
            while (*p != '\0' && *p != ' ')
                p++;
        } else {
            edge.assign(p, length);
            p += length;
        }
        if (edge.empty() || (edge[0] != 'r' && edge[0] != 'f')) {
            read_error("transition must be r or f in .clock_event %s", edge.data());
            return fail();
        }
        // The name starts at the third character: r'clk gives clk. The clock must have been
        // declared by an earlier line.
        const char *name = edge.size() >= 2 ? edge.data() + 2 : "";
        zeb_clock_t *clock = clock_get_by_name(network_, name);
        if (clock == nullptr) {
            read_error("clock %s not found in clock_list", name);
            return fail();
        }
        int transition = edge[0] == 'r' ? 0 : 1;
        clock_set_parameter(clock, transition, CLOCK_EDGE_POSITION, time);
        clock_set_parameter(clock, transition, CLOCK_EDGE_MIN, min);
        clock_set_parameter(clock, transition, CLOCK_EDGE_MAX, max);
        clock_edge_t this_edge{clock, transition};
        // Every further edge is tied to the first one, not to its neighbour: edges A, B and C give
        // the dependencies A-B and A-C.
        if (first)
            first_edge = this_edge;
        else
            clock_add_dependency(first_edge, this_edge);
        first = false;
    }
    return true;
}

bool blif_parser::exdc() {
    if (exdc_depth >= kMaxExdcDepth) {
        read_error("external don't care networks nested too deeply");
        read_error("bad/missing external don't care network");
        return fail();
    }
    exdc_depth++;
    network_t *dc = nullptr;
    // A new parser reads on from the line after .exdc. This works because .exdc is handled with no
    // line read ahead.
    int status = read_blif_model(stream_, &dc);
    exdc_depth--;
    // The former don't-care network goes even when the read failed, so the network is left with
    // none rather than an old one.
    network_free(network_->dc_network);
    network_->dc_network = nullptr;
    if (status != 1) {
        network_free(dc);
        read_error("bad/missing external don't care network");
        return fail();
    }
    network_->dc_network = dc;
    return true;
}

blif_parser::step blif_parser::keyword(std::string_view kw) {
    const char *k = kw.data() + 1;
    if (std::strcmp(k, "model") == 0 || std::strcmp(k, "circuit") == 0) {
        if (read_one_model && opened_) {
            // This line is already taken from the stream, so the name is kept for the next
            // one-model read to open.
            read_next_model_name = line_.size() > 1 ? std::string(word(1)) : std::string();
            return STOP;
        }
        return open_model(line_.size() > 1 ? word(1).data() : nullptr) ? GO_ON : STOP;
    }
    // Handled before a model is required, so a .search line may stand ahead of the first .model
    // without opening an unnamed one.
    if (std::strcmp(k, "search") == 0) {
        int status = read_search_file(line_.size() > 1 ? word(1).data() : nullptr, models_,
                                      searched_, read_blif_parse_model);
        if (status != 1) {
            result_ = status;
            return STOP;
        }
        return GO_ON;
    }
    if (std::strcmp(k, "exdc") == 0) {
        if (!in_model_) {
            read_error("external don't care w/o associated network");
            result_ = 0;
            return STOP;
        }
        if (!exdc())
            return STOP;
        // The nested read may end at a .model line that it has already consumed. In a full read
        // that model is opened here, or its header would be lost.
        if (!read_next_model_name.empty()) {
            std::string name = read_next_model_name;
            if (read_one_model)
                return STOP; // the next one-model read opens it
            read_next_model_name.clear();
            return open_model(name.data()) ? GO_ON : STOP;
        }
        return GO_ON;
    }
    // Model lines may come without a .model before them; they then go into the unnamed model.
    if (!in_model_ && !open_model(nullptr))
        return STOP;

    bool ok = true;
    if (std::strcmp(k, "names") == 0)
        ok = names(false);
    else if (std::strcmp(k, "cover") == 0)
        ok = names(true);
    else if (std::strcmp(k, "inputs") == 0)
        ok = inputs();
    else if (std::strcmp(k, "outputs") == 0) {
        // The names are only collected here, in order and with repetitions, while po_set answers
        // whether a node is among them. The output nodes are not made yet.
        for (size_t i = 1; i < line_.size(); i++) {
            node_t *node = node_named(word(i));
            lsNewEnd(model_->po_list, node);
            st_insert(model_->po_set, node, nullptr);
        }
    } else if (std::strcmp(k, "latch") == 0)
        ok = latch();
    else if (std::strcmp(k, "gate") == 0)
        ok = gate(false);
    else if (std::strcmp(k, "mlatch") == 0)
        ok = gate(true);
    else if (std::strcmp(k, "subckt") == 0)
        ok = subckt();
    else if (std::strcmp(k, "start_kiss") == 0) {
        stg_t *stg;
        if (!read_kiss(stream_, &stg))
            ok = fail();
        else {
            // A second table replaces the first.
            stg_free(network_->stg);
            network_->stg = nullptr;
            network_set_stg(network_, stg);
        }
    } else if (std::strcmp(k, "latch_order") == 0) {
        if (model_->latch_order == nullptr)
            model_->latch_order = lsNewList();
        for (size_t i = 1; i < line_.size(); i++)
            lsNewEnd(model_->latch_order, node_named(word(i)));
    } else if (std::strcmp(k, "code") == 0)
        ok = code();
    else if (std::strcmp(k, "cycle") == 0) {
        double cycle;
        if (std::sscanf(line_.rest(1), "%lf", &cycle) != 1) {
            read_error(".cycle requires single real argument");
            ok = fail();
        } else {
            clock_set_cycletime(network_, cycle);
        }
    } else if (std::strcmp(k, "clock") == 0 || std::strcmp(k, "clocks") == 0)
        ok = clocks();
    else if (std::strcmp(k, "clock_event") == 0)
        ok = clock_event();
    else if (std::strcmp(k, "end") == 0) {
        in_model_ = false;
        if (read_one_model)
            return STOP;
    } else {
        // Whatever is left is tried as a delay attribute. 0 fails the read, while -1 means an
        // unknown keyword, which is noted and skipped.
        int status = read_delay_attribute_in(network_, model_->po_list, model_->po_set, k,
                                             line_.size() > 1 ? line_.rest(1) : "", 0);
        if (status == 0)
            ok = fail();
        else if (status == -1)
            note_skipped();
    }
    return ok ? GO_ON : STOP;
}

int blif_parser::run() {
    // An earlier one-model read consumed the .model line, so its model is opened from the saved
    // name. The name is cleared first, or it would be opened again.
    if (read_one_model && !read_next_model_name.empty()) {
        std::string name = read_next_model_name;
        read_next_model_name.clear();
        if (!open_model(name.data()))
            return 0;
    }
    for (;;) {
        if (!pending_line_ && next_line() != 0)
            break;
        pending_line_ = false;
        if (line_.size() == 0)
            continue;
        std::string_view first = word(0);
        if (first[0] != '.') {
            note_skipped();
            continue;
        }
        if (keyword(first) == STOP)
            break;
    }
    if (result_ != 1)
        return result_;
    return opened_ ? 1 : -1;
}

} // namespace

int read_blif_parse_model(FILE *stream, st_table *models, st_table *searched, network_t **first) {
    blif_parser parser(stream, models, searched, first);
    return parser.run();
}

int read_blif_network(FILE *stream, network_t **network) {
    read_one_model = 0;
    int status = read_blif_models(stream, network, read_blif_parse_model);
    // Only a full read does this; networks from read_blif_model keep their buffers.
    if (status == 1)
        read_remove_po_buffers(*network);
    return status;
}

int read_blif_model(FILE *stream, network_t **network) {
    // A don't-care network read inside a one-model read leaves the outer read
    // in its mode.
    int outer = read_one_model;
    read_one_model = 1;
    int status = read_blif_models(stream, network, read_blif_parse_model);
    read_one_model = outer;
    return status;
}

// Each output looks at its own driver once. If that is a plain buffer, all readers of the buffer,
// outputs or not, move to its input and the buffer is deleted; a second buffer behind it is not
// tried again for this output.
void read_remove_po_buffers(network_t *network) {
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        node_t *buffer = po->fanin[0];
        if (buffer->type != INTERNAL || node_function(buffer) != NODE_BUF ||
            lib_gate_of(buffer) != nullptr)
            continue;
        node_t *input = buffer->fanin[0];
        // A buffer that reads a latch end is kept.
        if (latch_end(input) != nullptr)
            continue;
        // A patched reader leaves the fanout list, so taking the last entry each time empties it.
        // A patch that failed would repeat forever, hence the assertion.
        while (buffer->fanout->last != nullptr) {
            fanout_rec_t *record = (fanout_rec_t *)buffer->fanout->last->data;
            int patched = node_patch_fanin(record->fanout, buffer, input);
            util_assert(patched, "read_blif");
        }
        network_delete_node(network, buffer);
    }
}
