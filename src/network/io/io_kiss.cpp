// The state table of a BLIF model, between `.start_kiss` and `.end_kiss`.
#include "foundation/util.h"
#include "network/io/io_int.h"
#include "network/network_int.h"
#include "shell/shell.h"

#include <cctype>
#include <cstring>

namespace {

// The newline is in the set, which is how read_kiss_line skips empty lines.
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Counts are stored as integers inside the generic pointer slot; write_kiss reads them back
// through the same casts.
void set_count(stg_t *stg, int slot, int n) {
    g_set_g_slot_static(stg, slot, (gGeneric)(long)n);
}

const char *state_name(vertex_t *state) {
    return (const char *)g_get_v_slot_static(state, STG_STATE_NAME);
}

} // namespace

// Gives the next line that is neither blank nor a comment, trimmed at both ends, and returns 0, or
// -1 at the end of the input. On 0 the line holds at least one character, so callers may look at
// line[0]. A '#' further along a line is kept as text.
int read_kiss_line(std::string *line, FILE *stream) {
    line->clear();
    int c;
    for (;;) {
        do {
            // Reads without locking, so no other thread may use the stream meanwhile.
            c = getc_unlocked(stream);
            if (c == '\n')
                read_lineno++;
        } while (c != EOF && is_space(c));
        if (c == EOF)
            return -1;
        if (c != '#')
            break;
        do
            c = getc_unlocked(stream);
        while (c != '\n' && c != EOF);
        if (c == EOF)
            return -1;
        read_lineno++;
    }
    // A last line without a newline is still delivered; the following call returns -1.
    while (c != EOF && c != '\n') {
        line->push_back((char)c);
        c = getc_unlocked(stream);
    }
    if (c == '\n')
        read_lineno++;
    while (!line->empty() && is_space((unsigned char)line->back()))
        line->pop_back();
    return 0;
}

// Returns 1 with a new machine in *out, which the caller then owns, or 0 with *out null after a
// message.
int read_kiss(FILE *stream, stg_t **out) {
    *out = nullptr;
    stg_t *stg = stg_alloc();
    // Every failing exit below goes through this, so the partly built machine is released once.
    auto fail = [&]() {
        stg_free(stg);
        return 0;
    };

    // Header: .i .p .s .o and .r.
    static const char kOptions[] = "ipso";
    // Indexed by the letter's place in kOptions: .i is 0, .p is 1, .s is 2 and .o is 3. Zero means
    // not given, which works because values below 1 are refused.
    int header[4] = {0, 0, 0, 0};
    std::string reset;
    std::string line, last_header;
    read_line_words words;
    bool have_line = read_kiss_line(&line, stream) == 0;
    while (have_line && line[0] == '.') {
        last_header = line;
        const char *s = line.c_str();
        // Any header line whose second character is 'r' lands here. A later one replaces an
        // earlier one, while the other options may appear once.
        if (s[1] == 'r') {
            words.text = line;
            words.split();
            if (words.size() < 2) {
                read_error("Missing argument to header option .r");
                return fail();
            }
            // Copied because the words are views that the next split() replaces.
            reset = std::string(words.words[1]);
        } else if (s[1] == '\0' || !is_space((unsigned char)s[2])) {
            // Options longer than one letter, such as .ilb, are echoed and skipped.
            std::fprintf(com_err_stream(), "%s\n", s);
        } else {
            // The terminator was ruled out above; strchr would otherwise find it as a match.
            const char *option = std::strchr(kOptions, s[1]);
            if (option == nullptr) {
                read_error("Invalid header option .%c", s[1]);
                return fail();
            }
            int k = (int)(option - kOptions);
            if (header[k] != 0) {
                read_error("Header option .%c specified twice", s[1]);
                return fail();
            }
            int value;
            if (std::sscanf(s + 2, "%d", &value) != 1 || value < 1) {
                read_error("Missing/bad argument to header option .%c", s[1]);
                return fail();
            }
            header[k] = value;
        }
        have_line = read_kiss_line(&line, stream) == 0;
    }
    // The input ran out before any transition, so the last header line is later tested as the
    // closing line.
    bool end_in_header = !have_line;
    if (header[0] == 0) {
        read_error("%s not specified in header", "inputs");
        return fail();
    }
    if (header[3] == 0) {
        read_error("%s not specified in header", "outputs");
        return fail();
    }

    // Transitions.
    st_table *states = names_new_table(0);
    auto state_of = [&](std::string_view name) {
        vertex_t *state;
        if (!st_lookup(states, name.data(), &state)) {
            state = stg_create_state(stg, name.data(), nullptr);
            // The key is the name held by the state itself, since the view passed in is lost at
            // the next split().
            st_insert(states, state_name(state), state);
        }
        return state;
    };
    int num_inputs = 0, num_outputs = 0, edges = 0;
    std::string start_name = reset;
    std::string end_line = end_in_header ? last_header : std::string();
    bool ok = true;
    while (have_line) {
        if (line[0] == '.') {
            end_line = line;
            break;
        }
        words.text = line;
        words.split();
        if (words.size() != 4) {
            read_error("Invalid line: %s", line.c_str());
            ok = false;
            break;
        }
        std::string_view input = words.words[0], output = words.words[3];
        vertex_t *present = state_of(words.words[1]);
        vertex_t *next = state_of(words.words[2]);
        // The first row fixes the widths for all later rows. "01 s0 s1 1" gives 2 inputs and 1
        // output, and makes s0 the start state unless .r named one.
        if (edges == 0) {
            num_inputs = (int)input.size();
            num_outputs = (int)output.size();
            if (start_name.empty())
                start_name = std::string(words.words[1]);
        } else if ((int)input.size() != num_inputs) {
            read_error("\nInvalid number of inputs, line: %s", line.c_str());
            ok = false;
            break;
        } else if ((int)output.size() != num_outputs) {
            read_error("\nInvalid number of outputs, line: %s", line.c_str());
            ok = false;
            break;
        }
        // Contradicting rows are left for stg_check to report.
        edge_t *edge = g_add_edge_static(present, next);
        // The edge outlives the line buffer, so it gets its own copies of both fields.
        g_set_e_slot_static(edge, STG_INPUT, util_strsav(input.data()));
        g_set_e_slot_static(edge, STG_OUTPUT, util_strsav(output.data()));
        edges++;
        have_line = read_kiss_line(&line, stream) == 0;
    }
    // Placed before the test of ok so that the table is released on failure as well.
    st_release_table(states);
    if (!ok)
        return fail();
    // Looks just at the character after the dot, so ".e" passes as well as ".end_kiss". Input that
    // stops after the transitions with no dot line leaves end_line empty and is accepted.
    if (!end_line.empty() && end_line[1] != 'e') {
        read_error("kiss input must end with .end_kiss\n  reading aborted");
        return fail();
    }

    FILE *out_stream = com_out_stream();
    // A header that disagrees with the rows brings a message, not a failure; the numbers stored
    // below are those counted from the rows.
    if (num_inputs != header[0])
        std::fputs("Number of inputs given is not correct.\n.i line ignored\n", out_stream);
    if (num_outputs != header[3])
        std::fputs("Number of outputs given is not correct.\n.o line ignored\n", out_stream);
    set_count(stg, STG_NUM_INPUTS, num_inputs);
    set_count(stg, STG_NUM_OUTPUTS, num_outputs);
    set_count(stg, STG_NUM_EDGES, edges);

    vertex_t *start = nullptr;
    // These two names stand for no particular state, so the first state with another name becomes
    // the start. If there is none, start stays null and is not set.
    if (start_name == "ANY" || start_name == "*") {
        for (ls_item *item = stg->v_list->first; item != nullptr; item = item->next) {
            const char *name = state_name((vertex_t *)item->data);
            if (std::strcmp(name, "ANY") != 0 && std::strcmp(name, "*") != 0) {
                start = (vertex_t *)item->data;
                break;
            }
        }
    } else {
        start = stg_get_state_by_name(stg, start_name.c_str());
        if (start == nullptr) {
            read_error("Start state given is not a valid state");
            return fail();
        }
    }
    if (start != nullptr) {
        stg_set_start(stg, start);
        stg_set_current(stg, start);
    }
    if (!stg_check(stg)) {
        read_error("STG failed stg_check\n");
        return fail();
    }
    *out = stg;
    return 1;
}

// Writes the header and then one row per edge, grouped by source state, with the fields in the
// order read_kiss expects: input, present state, next state, output. The closing .end_kiss line is
// not written here.
int write_kiss(FILE *stream, stg_t *stg) {
    if (stg == nullptr) {
        std::fputs("write_kiss: no stg specified\n", com_err_stream());
        return 0;
    }
    auto count = [&](int slot) { return (int)(long)g_get_g_slot_static(stg, slot); };
    std::fprintf(stream, ".i %d\n.o %d\n.p %d\n.s %d\n", count(STG_NUM_INPUTS),
                 count(STG_NUM_OUTPUTS), count(STG_NUM_EDGES), count(STG_NUM_STATES));
    vertex_t *start = (vertex_t *)g_get_g_slot_static(stg, STG_START);
    const char *start_name = start != nullptr ? state_name(start) : nullptr;
    std::fprintf(stream, ".r %s\n", start_name != nullptr ? start_name : "(null)");
    for (ls_item *v = stg->v_list->first; v != nullptr; v = v->next) {
        vertex_t *state = (vertex_t *)v->data;
        const char *name = state_name(state);
        for (ls_item *e = state->out_edges->first; e != nullptr; e = e->next) {
            edge_t *edge = (edge_t *)e->data;
            const char *next = state_name(g_e_dest(edge));
            std::fprintf(stream, "%s %s %s %s\n", (char *)g_get_e_slot_static(edge, STG_INPUT),
                         name != nullptr ? name : "(null)", next != nullptr ? next : "(null)",
                         (char *)g_get_e_slot_static(edge, STG_OUTPUT));
        }
    }
    return 1;
}
