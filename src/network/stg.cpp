// State transition graphs: construction, copy, check and simulation.
#include "network/stg.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <cstring>
#include <vector>

namespace {

// Builds finite state machines as generic graphs, checks them and steps through them. What a
// machine knows sits in word-sized slots of the graph, its states and its edges, read through
// small casting helpers; copying and freeing hand the graph code callbacks that duplicate or
// release the owned texts. The pattern lengths must be set before stg_create_transition is used,
// since it measures both patterns against them. stg_check fills in a missing current state, which
// stg_sim moves by one transition per call and stg_reset puts back to the start.
constexpr const char *kSource = "stg";
// Must exceed the highest graph slot, STG_SPARE at 9: the allocation and the copying loop of
// copy_graph_slots both rely on it.
constexpr int kGraphSlots = 10;
// States and edges share free_text_pair and copy_text_pair, which handle exactly two owned texts;
// a third slot in either needs callbacks of its own.
constexpr int kStateSlots = 2;
constexpr int kEdgeSlots = 2;

int get_int(stg_t *stg, int slot) {
    return (int)(long)g_get_g_slot_static(stg, slot);
}

void set_int(stg_t *stg, int slot, int value) {
    g_set_g_slot_static(stg, slot, (gGeneric)(long)value);
}

char *text(gGeneric word) {
    return (char *)word;
}

char *copy_text(const char *s) {
    return s != nullptr ? util_strsav(s) : nullptr;
}

char *state_name(vertex_t *state) {
    return text(g_get_v_slot_static(state, STG_STATE_NAME));
}

char *state_code(vertex_t *state) {
    return text(g_get_v_slot_static(state, STG_STATE_CODE));
}

// How a state is shown in messages: a nameless one as the C library shows
// a null text.
const char *shown(vertex_t *state) {
    char *name = state_name(state);
    return name != nullptr ? name : "(null)";
}

// A state without a code has length 0, so stg_check accepts a machine with no codes at all but
// rejects one that mixes states with and without bits.
int code_length(vertex_t *state) {
    char *code = state_code(state);
    return code != nullptr ? (int)std::strlen(code) : 0;
}

// Two next states are one when they are the same state or carry equal names.
bool same_state(vertex_t *a, vertex_t *b) {
    // Identity comes before names: a nameless state is still the same as itself, while two
    // different nameless states never count as one.
    if (a == b)
        return true;
    char *x = state_name(a);
    char *y = state_name(b);
    return x != nullptr && y != nullptr && std::strcmp(x, y) == 0;
}

void free_names(array_t *names) {
    if (names == nullptr)
        return;
    for (int i = 0; i < array_n(names); i++)
        util_release(array_fetch(char *, names, i));
    array_free(names);
}

// The copy needs its own array and its own texts because each graph releases both; null entries
// stay null.
array_t *copy_names(array_t *names) {
    if (names == nullptr)
        return nullptr;
    array_t *copy = array_alloc((int)sizeof(char *), array_n(names));
    for (int i = 0; i < array_n(names); i++)
        array_insert_last(char *, copy, copy_text(array_fetch(char *, names, i)));
    return copy;
}

void free_clock(stg_clock_t *clock) {
    if (clock == nullptr)
        return;
    util_release(clock->name);
    util_release(clock);
}

stg_clock_t *copy_clock(const stg_clock_t *clock) {
    if (clock == nullptr)
        return nullptr;
    stg_clock_t *copy = ALLOC(stg_clock_t, 1);
    *copy = *clock;
    // The struct assignment left both records sharing one name, which each would later release;
    // the copy gets its own.
    copy->name = copy_text(clock->name);
    return copy;
}

// Only the name arrays and the clock are released: the start and current slots point at vertices,
// and the counts are plain words.
void free_graph_slots(gGeneric *slots) {
    free_names((array_t *)slots[STG_INPUT_NAMES]);
    free_names((array_t *)slots[STG_OUTPUT_NAMES]);
    free_clock((stg_clock_t *)slots[STG_CLOCK]);
}

void free_text_pair(gGeneric *slots) {
    util_release(slots[0]);
    util_release(slots[1]);
}

// Copies all ten words first, then replaces the three owned ones by deep copies. The start and
// current words still point at the source's vertices afterwards; stg_dup corrects them.
gGeneric *copy_graph_slots(gGeneric *slots) {
    gGeneric *copy = ALLOC(gGeneric, kGraphSlots);
    for (int i = kGraphSlots - 1; i >= 0; i--)
        copy[i] = slots[i];
    copy[STG_INPUT_NAMES] = copy_names((array_t *)slots[STG_INPUT_NAMES]);
    copy[STG_OUTPUT_NAMES] = copy_names((array_t *)slots[STG_OUTPUT_NAMES]);
    copy[STG_CLOCK] = copy_clock((stg_clock_t *)slots[STG_CLOCK]);
    return copy;
}

gGeneric *copy_text_pair(gGeneric *slots) {
    gGeneric *copy = ALLOC(gGeneric, 2);
    copy[1] = copy_text(text(slots[1]));
    copy[0] = copy_text(text(slots[0]));
    return copy;
}

void require_member(stg_t *stg, vertex_t *state, const char *message) {
    if (g_vertex_graph(state) != stg)
        util_fail(kSource, message);
}

// Whether two transitions leaving one state contradict each other.
bool conflict(edge_t *a, edge_t *b) {
    // Patterns that no input satisfies together cannot clash: "1-" and "0-" part at the first
    // position. "1-" and "-0" both accept 10, so these two must agree in output and next state.
    if (!stg_pattern_match(text(g_get_e_slot_static(a, STG_INPUT)),
                           text(g_get_e_slot_static(b, STG_INPUT))))
        return false;
    // Outputs are compared as texts, not as patterns: "-" and "1" count as different.
    return std::strcmp(text(g_get_e_slot_static(a, STG_OUTPUT)),
                       text(g_get_e_slot_static(b, STG_OUTPUT))) != 0 ||
           !same_state(g_e_dest(a), g_e_dest(b));
}

} // namespace

stg_t *stg_alloc() {
    return g_alloc_static(kGraphSlots, kStateSlots, kEdgeSlots);
}

void stg_free(stg_t *stg) {
    g_free_static(stg, free_graph_slots, free_text_pair, free_text_pair);
}

stg_t *stg_dup(stg_t *stg) {
    if (stg == nullptr)
        return nullptr;
    stg_t *copy = g_dup_static(stg, copy_graph_slots, copy_text_pair, copy_text_pair);
    // The states are copied in list order: the copies of the start and the
    // current state stand where the originals stand, whatever their names.
    vertex_t *start = (vertex_t *)g_get_g_slot_static(stg, STG_START);
    vertex_t *current = (vertex_t *)g_get_g_slot_static(stg, STG_CURRENT);
    // The copied words point at the source's vertices. Clearing them first means that a state not
    // found in the walk leaves NULL here and no pointer into the other graph.
    g_set_g_slot_static(copy, STG_START, nullptr);
    g_set_g_slot_static(copy, STG_CURRENT, nullptr);
    for (ls_item *from = stg->v_list->first, *to = copy->v_list->first; from != nullptr;
         from = from->next, to = to->next) {
        if (from->data == start)
            g_set_g_slot_static(copy, STG_START, to->data);
        if (from->data == current)
            g_set_g_slot_static(copy, STG_CURRENT, to->data);
    }
    return copy;
}

int stg_check(stg_t *stg) {
    if (stg == nullptr)
        return 1;
    g_check(stg);
    FILE *err = com_err_stream();
    vertex_t *start = (vertex_t *)g_get_g_slot_static(stg, STG_START);
    if (start == nullptr) {
        std::fputs("Fatal error in stg_check: no start state specified", err);
        return 0;
    }
    int n = code_length(start);
    if (g_get_g_slot_static(stg, STG_CURRENT) == nullptr) {
        std::fputs("Warning in stg_check: no current state specified\n", err);
        g_set_g_slot_static(stg, STG_CURRENT, start);
    }
    array_t *names = stg_get_names(stg, 1);
    if (names != nullptr && array_n(names) != get_int(stg, STG_NUM_INPUTS))
        std::fputs("Warning in stg_check: incorrect number of input names.\n", err);
    names = stg_get_names(stg, 0);
    if (names != nullptr && array_n(names) != get_int(stg, STG_NUM_OUTPUTS))
        std::fputs("Warning in stg_check: incorrect number of output names.\n", err);

    vertex_t *wildcard = stg_get_state_by_name(stg, "ANY");
    // "*" is looked up only when no state is called "ANY"; with both present, "*" is treated as an
    // ordinary state.
    if (wildcard == nullptr)
        wildcard = stg_get_state_by_name(stg, "*");
    lsList wild_edges = wildcard != nullptr ? wildcard->out_edges : nullptr;

    std::vector<edge_t *> edges;
    for (ls_item *item = stg->v_list->first; item != nullptr; item = item->next) {
        vertex_t *state = (vertex_t *)item->data;
        if (code_length(state) != n) {
            std::fprintf(err,
                         "Fatal error in stg_check:  state %s has an encoding with the wrong "
                         "number of bits\n",
                         shown(state));
            return 0;
        }
        // The start state needs no incoming transition because stg_reset enters it, and the
        // wildcard needs none because it lends its transitions to the other states.
        if (state != start && state->in_edges->length == 0 && state != wildcard)
            std::fprintf(err, "Warning in stg_check: unreachable vertex, %s\n", shown(state));
        // The wildcard's own transitions are not listed twice for it: an
        // edge never contradicts itself.
        bool add_wild = wild_edges != nullptr && state != wildcard;
        // A state without transitions of its own still has fanout when the wildcard has some: 0
        // own and 2 wildcard edges make 2.
        int fanout = state->out_edges->length + (add_wild ? wild_edges->length : 0);
        if (fanout == 0) {
            std::fprintf(err, "Warning in stg_check: vertex does not fanout, %s\n", shown(state));
            continue;
        }
        if (fanout == 1)
            continue;
        edges.clear();
        for (ls_item *e = state->out_edges->first; e != nullptr; e = e->next)
            edges.push_back((edge_t *)e->data);
        if (add_wild)
            for (ls_item *e = wild_edges->first; e != nullptr; e = e->next)
                edges.push_back((edge_t *)e->data);
        // Each pair is compared once, i with every earlier j: two own edges and one wildcard edge
        // make three pairs. The first contradiction ends the whole check.
        for (size_t i = 1; i < edges.size(); i++) {
            for (size_t j = 0; j < i; j++) {
                if (conflict(edges[j], edges[i])) {
                    std::fprintf(err,
                                 "Fatal error in stg_check: machine is not deterministic (see "
                                 "state %s)\n",
                                 shown(state));
                    return 0;
                }
            }
        }
    }
    return 1;
}

void stg_reset(stg_t *stg) {
    if (stg == nullptr)
        return;
    g_set_g_slot_static(stg, STG_CURRENT, g_get_g_slot_static(stg, STG_START));
}

void stg_set_names(stg_t *stg, array_t *names, int is_input) {
    int slot = is_input ? STG_INPUT_NAMES : STG_OUTPUT_NAMES;
    array_t *old = (array_t *)g_get_g_slot_static(stg, slot);
    // Setting the array already held must not free it, as the slot would then keep a released
    // array.
    if (old != names)
        free_names(old);
    g_set_g_slot_static(stg, slot, names);
}

array_t *stg_get_names(stg_t *stg, int is_input) {
    return (array_t *)g_get_g_slot_static(stg, is_input ? STG_INPUT_NAMES : STG_OUTPUT_NAMES);
}

void stg_set_start(stg_t *stg, vertex_t *state) {
    require_member(stg, state, "State is not part of the give stg");
    g_set_g_slot_static(stg, STG_START, state);
}

void stg_set_current(stg_t *stg, vertex_t *state) {
    require_member(stg, state, "State is not part of the given stg");
    g_set_g_slot_static(stg, STG_CURRENT, state);
}

vertex_t *stg_create_state(stg_t *stg, const char *name, const char *code) {
    vertex_t *state = g_add_vertex_static(stg);
    g_set_v_slot_static(state, STG_STATE_NAME, copy_text(name));
    g_set_v_slot_static(state, STG_STATE_CODE, copy_text(code));
    set_int(stg, STG_NUM_STATES, get_int(stg, STG_NUM_STATES) + 1);
    return state;
}

edge_t *stg_create_transition(vertex_t *from, vertex_t *to, const char *input, const char *output) {
    stg_t *stg = g_vertex_graph(from);
    if (stg != g_vertex_graph(to))
        util_fail(kSource, "Vertices to and from belong to different stgs");
    // With STG_NUM_INPUTS at 2, "01" passes and "01-" ends the program. The overlap test below
    // walks patterns side by side and relies on this equal length. Neither text may be NULL, as
    // strlen reads both.
    if ((int)std::strlen(input) != get_int(stg, STG_NUM_INPUTS))
        util_fail(kSource, "In stg_create_transition: Invalid number of inputs specified");
    if ((int)std::strlen(output) != get_int(stg, STG_NUM_OUTPUTS))
        util_fail(kSource, "In stg_create_transition: Invalid number of outputs specified");
    for (ls_item *item = from->out_edges->first; item != nullptr; item = item->next) {
        edge_t *e = (edge_t *)item->data;
        // Overlap is allowed toward the same next state: after "1-" to a state, "11" to that state
        // is accepted, while "11" to another one ends the program.
        if (e->dest != to && stg_pattern_match(text(g_get_e_slot_static(e, STG_INPUT)), input))
            util_fail(kSource, "stg_create_transition: Same transition to different states");
    }
    edge_t *e = g_add_edge_static(from, to);
    g_set_e_slot_static(e, STG_INPUT, util_strsav(input));
    g_set_e_slot_static(e, STG_OUTPUT, util_strsav(output));
    set_int(stg, STG_NUM_EDGES, get_int(stg, STG_NUM_EDGES) + 1);
    return e;
}

vertex_t *stg_get_state_by_name(stg_t *stg, const char *name) {
    if (name == nullptr)
        return nullptr;
    for (ls_item *item = g_get_vertices(stg)->first; item != nullptr; item = item->next) {
        char *s = state_name((vertex_t *)item->data);
        if (s != nullptr && std::strcmp(s, name) == 0)
            return (vertex_t *)item->data;
    }
    return nullptr;
}

vertex_t *stg_get_state_by_encoding(stg_t *stg, const char *code) {
    if (code == nullptr)
        return nullptr;
    for (ls_item *item = g_get_vertices(stg)->first; item != nullptr; item = item->next) {
        char *s = state_code((vertex_t *)item->data);
        if (s != nullptr && std::strcmp(s, code) == 0)
            return (vertex_t *)item->data;
    }
    return nullptr;
}

void stg_set_state_name(vertex_t *state, const char *name) {
    // Copied before the old text is released, so name may be the state's own present name.
    char *copy = copy_text(name);
    util_release(state_name(state));
    g_set_v_slot_static(state, STG_STATE_NAME, copy);
}

void stg_set_state_encoding(vertex_t *state, const char *code) {
    char *copy = copy_text(code);
    util_release(state_code(state));
    g_set_v_slot_static(state, STG_STATE_CODE, copy);
}

int stg_pattern_match(const char *a, const char *b) {
    // The loop runs as long as a does, so the order of arguments matters when lengths differ: "1"
    // against "10" gives 1, "10" against "1" gives 0. With equal lengths the result is symmetric:
    // "1-0" and "110" match, "1-0" and "1-1" part at the third position.
    for (; *a != '\0'; a++, b++) {
        if (*b == '\0')
            return 0;
        if (*a != '-' && *b != '-' && *a != *b)
            return 0;
    }
    return 1;
}

void stg_sim(stg_t *stg, const char *input) {
    vertex_t *current = (vertex_t *)g_get_g_slot_static(stg, STG_CURRENT);
    if (current != nullptr) {
        for (ls_item *item = current->out_edges->first; item != nullptr; item = item->next) {
            edge_t *e = (edge_t *)item->data;
            char *pattern = text(g_get_e_slot_static(e, STG_INPUT));
            if (!stg_pattern_match(pattern, input))
                continue;
            std::fprintf(com_out_stream(), "%s %s %s %s\n", pattern, shown(current), shown(e->dest),
                         text(g_get_e_slot_static(e, STG_OUTPUT)));
            g_set_g_slot_static(stg, STG_CURRENT, e->dest);
            return;
        }
    }
    // Reached without a current state or when no pattern matches; the current state stays as it
    // was.
    std::fputs("in stg_sim: next state is undeterminable\n", com_err_stream());
}
