// Token flow: every marking reachable from the initial one, grouped by state
// code; the phase learnt from the first directions met; the state assignment
// and unfired checks; the initial marking found or checked; markings chosen
// by signal values.
#include "astg/astg_int.h"

#include "foundation/util.h"
#include "network/node_algebra.h"

#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

namespace {

// Explores, depth first, the markings a net reaches by firing its transitions and keeps a copy of
// each under its raw state code in flow_info.states. astg_flow_setup numbers places and signals
// and drops old results when change_count has moved; the explorer then fires and unfires one
// working marking, while astg_fire learns the phase that turns raw codes into signal levels.
// astg_token_flow runs both and then the checks, so functions that need states or phase call it
// first. Choosing an initial marking rewrites the place tokens and, when they change, raises
// change_count, so that the next flow starts afresh.
constexpr const char *kSource = "astg_core1";

// Markings of one state are compared through a table once there are more
// than a few: nets with dummy transitions can put many markings under one
// code.
constexpr int kIndexFrom = 8;

std::size_t hash_places(const astg_bitvec_t *bv) {
    std::size_t h = 1469598103934665603ULL;
    for (int i = 0; i < bv->n_words; i++)
        h = (h ^ bv->words[i]) * 1099511628211ULL;
    return h;
}

} // namespace

// Maps the hash of a place vector to the markings that have it. The pointers are borrowed:
// astg_flow_release frees the records through state->markings.
struct astg_state_index_t {
    std::unordered_multimap<std::size_t, astg_marking_t *> by_hash;
};

// ---- Bit vectors ----

astg_bitvec_t *astg_bitvec_new(int max_index) {
    astg_bitvec_t *bv = ALLOC(astg_bitvec_t, 1);
    bv->max_index = max_index;
    // max_index is itself a usable bit, so 31 gives 63 / 32 = 1 word and 32 gives 64 / 32 = 2.
    bv->n_words = (max_index + 32) / 32;
    bv->words = ALLOC(std::uint32_t, bv->n_words);
    // Unused bits must be 0 too, as hashing and comparing work on whole words.
    std::memset(bv->words, 0, sizeof(std::uint32_t) * (size_t)bv->n_words);
    return bv;
}

void astg_bitvec_free(astg_bitvec_t *bv) {
    if (bv == nullptr)
        return;
    util_release(bv->words);
    util_release(bv);
}

namespace {

void check_index(astg_bitvec_t *bv, int i) {
    if (i < 0 || i > bv->max_index)
        util_fail(kSource, "bad index");
}

astg_bitvec_t *bitvec_dup(astg_bitvec_t *bv) {
    astg_bitvec_t *copy = astg_bitvec_new(bv->max_index);
    std::memcpy(copy->words, bv->words, sizeof(std::uint32_t) * (size_t)bv->n_words);
    return copy;
}

} // namespace

void astg_bitvec_set(astg_bitvec_t *bv, int i) {
    check_index(bv, i);
    bv->words[i / 32] |= 1u << (i % 32);
}

void astg_bitvec_clear(astg_bitvec_t *bv, int i) {
    check_index(bv, i);
    bv->words[i / 32] &= ~(1u << (i % 32));
}

int astg_bitvec_get(astg_bitvec_t *bv, int i) {
    check_index(bv, i);
    return (bv->words[i / 32] >> (i % 32)) & 1u;
}

// Whole words can be compared because check_index lets no setter reach a bit above max_index. The
// size test comes first, so memcmp does not read past a shorter vector.
int astg_bitvec_equal(astg_bitvec_t *a, astg_bitvec_t *b) {
    return a->max_index == b->max_index &&
           std::memcmp(a->words, b->words, sizeof(std::uint32_t) * (size_t)a->n_words) == 0;
}

// ---- Records ----

astg_marking_t *astg_marking_from_places(astg_t *stg) {
    int n_places = 0;
    astg_generator_t gen;
    astg_vertex_t *p;
    astg_foreach_place(stg, gen, p) {
        n_places++;
    }
    astg_marking_t *m = ALLOC(astg_marking_t, 1);
    *m = astg_marking_t{};
    m->places = astg_bitvec_new(n_places);
    astg_foreach_place(stg, gen, p) {
        if (p->place.token && p->place.index >= 0)
            astg_bitvec_set(m->places, p->place.index);
    }
    return m;
}

astg_marking_t *astg_marking_dup(astg_marking_t *marking) {
    astg_marking_t *m = ALLOC(astg_marking_t, 1);
    *m = *marking;
    // The struct copy shares the original's words; without a vector of its own, firing one marking
    // would change the other.
    m->places = bitvec_dup(marking->places);
    return m;
}

void astg_marking_free(astg_marking_t *marking) {
    if (marking == nullptr)
        return;
    astg_bitvec_free(marking->places);
    util_release(marking);
}

// Markings are grouped by raw code, so the first one speaks for the state, which must have at
// least one. A phase bit inverts a signal that started at 1: raw 0b01 with phase 0b11 gives levels
// 0b10.
astg_scode astg_state_code(astg_state_t *state) {
    astg_marking_t *first = array_fetch(astg_marking_t *, state->markings, 0);
    return first->code ^ state->stg->flow_info.phase;
}

astg_scode astg_state_enabled(astg_state_t *state) {
    astg_scode enabled = 0;
    for (int i = 0; i < array_n(state->markings); i++)
        enabled |= array_fetch(astg_marking_t *, state->markings, i)->enabled;
    return enabled;
}

int astg_flow_status(astg_t *stg) {
    return stg->flow_info.status;
}

void astg_set_flow_status(astg_t *stg, int status) {
    stg->flow_info.status = status;
}

// Frees the records a state owns before the table that leads to them. Pointers to states or
// markings held elsewhere are dead afterwards. Clearing the table pointer makes a second call do
// nothing.
void astg_flow_release(astg_t *stg) {
    st_table *states = stg->flow_info.states;
    if (states == nullptr)
        return;
    st_generator *gen = st_gen_start(states);
    long code;
    astg_state_t *state;
    while (st_gen_next(gen, &code, &state)) {
        for (int i = 0; i < array_n(state->markings); i++)
            astg_marking_free(array_fetch(astg_marking_t *, state->markings, i));
        array_free(state->markings);
        delete state->index;
        util_release(state);
    }
    st_gen_release(gen);
    st_release_table(states);
    stg->flow_info.states = nullptr;
}

// ---- Printing ----

void astg_print_state_signals(astg_t *stg, astg_scode code) {
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        std::printf(" %s=%d", s->name, astg_sig_level(s, code));
    std::printf("\n");
}

void astg_print_marking(int n, astg_t *stg, astg_marking_t *marking) {
    std::printf("marking %d\n  state 0x%lX, enabled 0x%lX\n  marked:", n,
                (unsigned long)marking->code, (unsigned long)marking->enabled);
    astg_generator_t gen;
    astg_vertex_t *p;
    astg_foreach_place(stg, gen, p) {
        if (p->place.index >= 0 && p->place.index <= marking->places->max_index &&
            astg_bitvec_get(marking->places, p->place.index))
            std::printf(" %s", astg_place_name(p).c_str());
    }
    std::printf("\n");
}

// ---- Firing ----

namespace {

// A place without a number counts as marked and blocks no transition; add_token and take_token
// pass over it as well.
bool holds_token(astg_vertex_t *p, astg_marking_t *marking) {
    return p->place.index < 0 || astg_bitvec_get(marking->places, p->place.index);
}

// Puts a token on p; one that is there already is reported and stays.
void add_token(astg_vertex_t *p, astg_marking_t *marking) {
    if (p->place.index < 0)
        return;
    if (!astg_bitvec_get(marking->places, p->place.index)) {
        astg_bitvec_set(marking->places, p->place.index);
        return;
    }
    // One bit cannot count two tokens, so unfiring alone cannot restore this marking;
    // explorer::run saves the words beforehand for that reason.
    astg_set_highlight(p->stg, "unsafe place", 0);
    p->highlight = 1;
    if (astg_debug_flag > 0)
        std::printf("Unsafe marking at place %s\n", astg_place_name(p).c_str());
}

void take_token(astg_vertex_t *p, astg_marking_t *marking) {
    if (p->place.index >= 0)
        astg_bitvec_clear(marking->places, p->place.index);
}

} // namespace

// Evaluates a guard network recursively, down to inputs that are looked up by name as signals and
// read from marking->code. Other nodes are sums of cubes: the scan ends at the first cube that
// holds, and a node without cubes gives 0. Literal 2 asks for a fanin at 1, literal 1 for a fanin
// at 0, and other values ignore the fanin.
int astg_eval_guard(node_t *node, astg_t *stg, astg_marking_t *marking) {
    int value = 0;
    switch (node_function(node)) {
    case NODE_PI: {
        astg_signal_t *sig_p = astg_find_sig(stg, node_long_name(node));
        if (sig_p == nullptr)
            util_assert_failed("sig_p != NULL", __LINE__, kSource);
        value = astg_sig_level(sig_p, marking->code);
        if (astg_debug_flag > 1)
            std::printf("  sig %s level %d\n", sig_p->name, value);
        break;
    }
    case NODE_PO:
        if (node_num_fanin(node) != 1)
            util_assert_failed("node_num_fanin(node) == 1", __LINE__, kSource);
        value = astg_eval_guard(node_get_fanin(node, 0), stg, marking);
        break;
    case NODE_0:
        value = 0;
        break;
    case NODE_1:
        value = 1;
        break;
    default:
        for (int j = node_num_cube(node) - 1; j >= 0 && value == 0; j--) {
            set_t cube = node_get_cube(node, j);
            bool holds = true;
            for (int i = 0; i < node_num_fanin(node) && holds; i++) {
                int literal = node_get_literal(cube, i);
                if (literal == 2)
                    holds = astg_eval_guard(node_get_fanin(node, i), stg, marking) == 1;
                else if (literal == 1)
                    holds = astg_eval_guard(node_get_fanin(node, i), stg, marking) == 0;
            }
            value = holds ? 1 : 0;
        }
        break;
    }
    if (astg_debug_flag > 1)
        std::printf("sim %s = %d\n", node_name(node), value);
    return value;
}

// Counts the in-edges that hold t back, through an empty place or a guard that is not 1. Zero
// means enabled, which is also the answer for a transition without in-edges.
int astg_missing_tokens(astg_vertex_t *t, astg_marking_t *marking) {
    int missing = 0;
    for (astg_edge_t *e = t->in_edges; e != nullptr; e = e->next_in) {
        bool enables =
            holds_token(e->tail, marking) && (e->guard_eqn == nullptr || e->guard == nullptr ||
                                              astg_eval_guard(e->guard, t->stg, marking) == 1);
        if (!enables)
            missing++;
    }
    return missing;
}

// Does not test that t is enabled; explorer::enter has done so. What a firing shows about phase,
// status and highlights stays with the graph after astg_unfire.
astg_scode astg_fire(astg_marking_t *marking, astg_vertex_t *t) {
    astg_t *stg = t->stg;
    astg_flow_t *fi = &stg->flow_info;
    astg_scode bit = t->trans.sig != nullptr ? t->trans.sig->state_bit : 0;
    astg_scode after = marking->code ^ bit;
    astg_trans_enum type = t->trans.trans_type;
    // Raw codes begin at 0, so a first fall turns the bit to 1. For bit 0x4, after is 0x4 and
    // phase 0, so high is true and disagrees with the fall; the phase bit is set and the signal
    // now reads 0. A first rise agrees and leaves phase alone. A second rise in a row gives after
    // 0 with the bit already decided, hence a phase error.
    if (bit != 0 && (type == ASTG_RISE_X || type == ASTG_FALL_X)) {
        bool high = ((after ^ fi->phase) & bit) != 0;
        if (high != (type == ASTG_RISE_X)) {
            // The signal started at 1, unless an earlier firing showed
            // otherwise: then the directions contradict each other.
            if ((fi->phase & bit) != 0 || (fi->decided & bit) != 0) {
                fi->status = ASTG_PHASE_ERROR;
                astg_set_highlight(stg, "Inconsistent state assignment", 0);
                t->highlight = 1;
                if (astg_debug_flag > 0)
                    std::printf("Phase error for %s.\n", astg_trans_name(t));
            }
            fi->phase |= bit;
        }
        fi->decided |= bit;
    }
    // Tokens are taken before new ones are put down, so a place that is both input and output ends
    // up marked and is not reported as unsafe.
    for (astg_edge_t *e = t->in_edges; e != nullptr; e = e->next_in)
        take_token(e->tail, marking);
    marking->code = after;
    if (astg_debug_flag > 1)
        std::printf("fire %s = 0x%lX\n", astg_trans_name(t), (unsigned long)marking->code);
    for (astg_edge_t *e = t->out_edges; e != nullptr; e = e->next_out)
        add_token(e->head, marking);
    return marking->code;
}

// Undoes astg_fire. Outputs are emptied before inputs are filled, which keeps the token of a place
// on both sides, and the same XOR flips the code back. Phase and decided bits stay, as they
// describe the net and not the marking.
astg_scode astg_unfire(astg_marking_t *marking, astg_vertex_t *t) {
    astg_scode bit = t->trans.sig != nullptr ? t->trans.sig->state_bit : 0;
    for (astg_edge_t *e = t->out_edges; e != nullptr; e = e->next_out)
        take_token(e->head, marking);
    marking->code ^= bit;
    if (astg_debug_flag > 1)
        std::printf("unfire %s = 0x%lX\n", astg_trans_name(t), (unsigned long)marking->code);
    for (astg_edge_t *e = t->in_edges; e != nullptr; e = e->next_in)
        add_token(e->tail, marking);
    return marking->code;
}

// ---- Setup and exploration ----

int astg_flow_setup(astg_t *stg) {
    astg_flow_t *fi = &stg->flow_info;
    // Returning 0 keeps the earlier results, status included; 1 tells astg_token_flow to explore
    // again. Code that changes the net or its tokens must raise change_count, or old states are
    // served.
    if (fi->stamp == stg->change_count)
        return 0;
    fi->status = ASTG_OK;
    fi->stamp = stg->change_count;
    fi->phase = 0;
    fi->decided = 0;
    fi->state = 0;
    astg_flow_release(stg);
    fi->width = 0;
    fi->out_width = 0;
    int coded = 0;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
        s->state_bit = 0;
        if (!astg_is_dummy(s))
            coded++;
    }
    if (coded > ASTG_CODE_BITS) {
        fi->status = ASTG_TOO_MANY_SIGNALS;
    } else {
        // Noninput signals take the low bits and inputs follow: two noninputs and three inputs get
        // 0x1, 0x2 and 0x4, 0x8, 0x10, with width 5 and out_width 2. A signal in neither group
        // keeps state_bit 0 and leaves the code alone when it fires.
        astg_scode bit = 1;
        for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
            if (astg_is_noninput(s)) {
                s->state_bit = bit;
                bit <<= 1;
                fi->width++;
                fi->out_width++;
            }
        for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
            if (astg_is_input(s)) {
                s->state_bit = bit;
                bit <<= 1;
                fi->width++;
            }
            if (astg_debug_flag > 1)
                std::printf("%s: 0x%X\n", s->name, (unsigned)s->state_bit);
        }
    }
    int index = 0;
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_vertex(stg, gen, v) {
        v->fired = 0;
        if (v->vtype == ASTG_PLACE)
            v->place.index = index++;
    }
    fi->states = st_new_table(st_compare_ints, st_hash_int);
    return 1;
}

namespace {

// Depth-first search with a stack of its own, so long firing sequences do not use up the call
// stack. The frames share two vectors: the top frame's run is the tail of `enabled`, and the words
// saved for its pending firing are the tail of saved_places.
struct explorer {
    astg_t *stg;
    astg_marking_t *marking; // the working marking, changed in place
    std::vector<astg_vertex_t *> transitions;
    std::vector<astg_vertex_t *> enabled;    // of all frames, one run per frame
    std::vector<std::uint32_t> saved_places; // place words before each firing
    struct frame {
        std::size_t first;    // its run in `enabled`
        std::size_t next;     // one past the next transition to fire
        astg_vertex_t *fired; // waiting to be unfired, or NULL
        std::size_t saved;    // its words in saved_places
    };
    std::vector<frame> stack;

    astg_state_t *state_of(astg_scode code) {
        astg_state_t **slot;
        if (!st_lookup_or_add(stg->flow_info.states, (long)code, &slot)) {
            astg_state_t *state = ALLOC(astg_state_t, 1);
            *state = astg_state_t{};
            state->markings = array_alloc(sizeof(astg_marking_t *), 0);
            state->stg = stg;
            *slot = state;
        }
        return *slot;
    }

    bool known(astg_state_t *state) {
        if (state->index != nullptr) {
            auto range = state->index->by_hash.equal_range(hash_places(marking->places));
            for (auto it = range.first; it != range.second; ++it)
                if (astg_bitvec_equal(it->second->places, marking->places))
                    return true;
            return false;
        }
        for (int i = 0; i < array_n(state->markings); i++)
            if (astg_bitvec_equal(array_fetch(astg_marking_t *, state->markings, i)->places,
                                  marking->places))
                return true;
        return false;
    }

    void remember(astg_state_t *state, astg_marking_t *m) {
        array_insert_last(astg_marking_t *, state->markings, m);
        // m is in the array by now, so a new index covers it: with kIndexFrom 8, the ninth marking
        // triggers the build and all nine are entered. The other branch adds m to an index that
        // was there before; doing both would enter it twice.
        if (state->index == nullptr && array_n(state->markings) > kIndexFrom) {
            state->index = new astg_state_index_t;
            for (int i = 0; i < array_n(state->markings); i++) {
                astg_marking_t *old = array_fetch(astg_marking_t *, state->markings, i);
                state->index->by_hash.emplace(hash_places(old->places), old);
            }
        } else if (state->index != nullptr) {
            state->index->by_hash.emplace(hash_places(m->places), m);
        }
    }

    // Steps 1 to 3 of a visit; a new frame when the marking is new.
    void enter(astg_scode code) {
        astg_state_t *state = state_of(code);
        if (known(state))
            return;
        std::size_t first = enabled.size();
        astg_scode enabled_bits = 0;
        int dummy = 0;
        for (astg_vertex_t *t : transitions) {
            int missing = astg_missing_tokens(t, marking);
            if (missing == 0) {
                enabled.push_back(t);
                // Being enabled is enough to count as fired, since the frame pushed below fires
                // its whole run.
                t->fired = 1;
                astg_signal_t *sig = t->trans.sig;
                if (sig != nullptr) {
                    enabled_bits |= sig->state_bit;
                    if (astg_is_dummy(sig))
                        dummy = 1;
                }
            } else if (missing == 1) {
                // One condition is missing. If it is a token, its place alone holds the transition
                // back, so the place matters; check_unfired treats places without this mark as
                // redundant. If it is a guard, the places all hold tokens and none is marked.
                for (astg_edge_t *e = t->in_edges; e != nullptr; e = e->next_in)
                    if (!holds_token(e->tail, marking))
                        e->tail->fired = 1;
            }
        }
        astg_marking_t *copy = astg_marking_dup(marking);
        copy->enabled = enabled_bits;
        copy->dummy_enabled = dummy;
        remember(state, copy);
        if (astg_debug_flag > 1)
            astg_print_marking(0, stg, copy);
        stack.push_back({first, enabled.size(), nullptr, saved_places.size()});
    }

    void run(astg_scode code) {
        astg_generator_t gen;
        astg_vertex_t *t;
        astg_foreach_trans(stg, gen, t) {
            transitions.push_back(t);
        }
        enter(code);
        astg_bitvec_t *places = marking->places;
        while (!stack.empty()) {
            frame &f = stack.back();
            if (f.fired != nullptr) {
                astg_unfire(marking, f.fired);
                // The places as they were: after an unsafe firing the
                // unfiring alone would take a token the place held before.
                std::memcpy(places->words, saved_places.data() + f.saved,
                            sizeof(std::uint32_t) * (size_t)places->n_words);
                saved_places.resize(f.saved);
                f.fired = nullptr;
            }
            // The run is used from its end: with first 3 and next 5, enabled[4] and then
            // enabled[3] are fired. At next 3 the frame goes, and cutting `enabled` back to first
            // leaves the parent's run at the tail.
            if (f.next == f.first) {
                enabled.resize(f.first);
                stack.pop_back();
                continue;
            }
            astg_vertex_t *next = enabled[--f.next];
            f.fired = next;
            // Deeper frames have removed their words by now, so these start at f.saved, where the
            // restoring step looks for them.
            saved_places.insert(saved_places.end(), places->words, places->words + places->n_words);
            astg_scode after = astg_fire(marking, next);
            // enter() may push a frame and move the stack's memory, so f must not be used after
            // it.
            enter(after);
        }
    }
};

// Finds states whose code does not settle which noninput signals may fire. Over the markings that
// enable no dummy, `all` collects what each of them enables and `any` what at least one does. With
// mask 0b011 and markings enabling 0b001 and 0b011, all is 0b001 and any is 0b011, so the state is
// bad. Inputs may differ. The scan goes on after a hit so that verbose output shows further bad
// states.
void check_state_assignment(astg_t *stg, int verbose) {
    astg_flow_t *fi = &stg->flow_info;
    if (fi->status != ASTG_OK)
        return;
    astg_scode mask = 0;
    astg_generator_t gen;
    astg_vertex_t *t;
    astg_foreach_trans(stg, gen, t) {
        if (t->trans.sig != nullptr && astg_is_noninput(t->trans.sig))
            mask |= t->trans.sig->state_bit;
    }
    astg_state_t *state;
    astg_foreach_state(stg, gen, state) {
        astg_scode all = mask, any = 0;
        for (int i = 0; i < array_n(state->markings); i++) {
            astg_marking_t *m = array_fetch(astg_marking_t *, state->markings, i);
            if (m->dummy_enabled)
                continue;
            all &= m->enabled;
            any |= m->enabled;
        }
        any &= mask;
        if (all == any)
            continue;
        fi->status = ASTG_BAD_STATE;
        if (verbose) {
            std::printf("\nerror: state assignment problem for state");
            astg_print_state_signals(stg, astg_state_code(state));
            for (int i = 0; i < array_n(state->markings); i++)
                astg_print_marking(i + 1, stg, array_fetch(astg_marking_t *, state->markings, i));
        }
    }
}

// Runs while the status is still ASTG_OK, so an earlier problem hides this one. Unfired
// transitions set the status and end the check; redundant places are highlighted but leave the
// status as it is.
void check_unfired(astg_t *stg) {
    astg_flow_t *fi = &stg->flow_info;
    if (fi->status != ASTG_OK)
        return;
    astg_set_highlight(stg, "unfired transitions", 0);
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_trans(stg, gen, v) if (!v->fired) {
        v->highlight = 1;
        fi->status = ASTG_UNFIRED;
    }
    if (fi->status != ASTG_OK)
        return;
    astg_set_highlight(stg, "redundant places", 0);
    astg_foreach_place(stg, gen, v) {
        if (!v->fired)
            v->highlight = 1;
    }
}

int count_coded_signals(astg_t *stg) {
    int n = 0;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        if (!astg_is_dummy(s))
            n++;
    return n;
}

} // namespace

int astg_token_flow(astg_t *stg, int verbose) {
    int redo = astg_flow_setup(stg);
    astg_flow_t *fi = &stg->flow_info;
    if (fi->status == ASTG_TOO_MANY_SIGNALS) {
        std::printf("error: %s has %d signals with state bits; token flow takes at most %d.\n",
                    stg->name != nullptr ? stg->name : "", count_coded_signals(stg),
                    ASTG_CODE_BITS);
        return fi->status;
    }
    FREE(stg->highlight_title);
    // Without redo, the states, phase and status of the earlier run are used again.
    if (redo) {
        explorer x;
        x.stg = stg;
        x.marking = astg_marking_from_places(stg);
        x.run(0);
        astg_marking_free(x.marking);
    }
    check_state_assignment(stg, verbose);
    check_unfired(stg);
    if (verbose)
        astg_highlight(stg);
    if (astg_debug_flag > 1)
        std::printf("flow: redo=%d, status=%d\n", redo, fi->status);
    return fi->status;
}

// ---- Initial marking ----

namespace {

int place_tokens(array_t *component) {
    int n = 0;
    for (int i = 0; i < array_n(component); i++) {
        astg_vertex_t *v = array_fetch(astg_vertex_t *, component, i);
        if (v->vtype == ASTG_PLACE && v->place.token)
            n++;
    }
    return n;
}

// Passes when each state machine component holds exactly one token; without a component list there
// is nothing to fail. The loop goes on after a failure so that each failing component is printed.
int check_marking(astg_t *stg) {
    astg_generator_t gen;
    astg_vertex_t *p;
    int marked = 0;
    astg_foreach_place(stg, gen, p) {
        if (p->place.token)
            marked++;
    }
    if (astg_debug_flag > 0)
        std::printf("checking marking of %d tokens\n", marked);
    int ok = 1, failing = 0;
    for (int j = 0; stg->sm_comps != nullptr && j < array_n(stg->sm_comps); j++) {
        array_t *component = array_fetch(array_t *, stg->sm_comps, j);
        int tokens = place_tokens(component);
        if (tokens == 1)
            continue;
        std::printf("warning: SM component %d has %d tokens:\n", j + 1, tokens);
        astg_print_vertices(failing++, component, stdout);
        ok = 0;
    }
    return ok;
}

// A greedy choice without backtracking. `reduced` marks vertices that may still get a token; once
// a component has its token, its places lose the mark, so none gets a second. With {p1, p2} and
// then {p2, p3}, the later component is served first; p2, its first candidate, marks the other one
// too. On failure the tokens placed so far remain and has_marking stays 0.
int search_marking(astg_t *stg) {
    astg_generator_t gen;
    astg_vertex_t *v;
    astg_foreach_vertex(stg, gen, v) {
        v->reduced = 1;
    }
    stg->has_marking = 0;
    stg->change_count++;
    astg_foreach_place(stg, gen, v) {
        v->place.token = 0;
    }
    // The last component first.
    std::deque<array_t *> pending;
    for (int j = 0; stg->sm_comps != nullptr && j < array_n(stg->sm_comps); j++)
        pending.push_front(array_fetch(array_t *, stg->sm_comps, j));
    while (!pending.empty()) {
        array_t *component = pending.front();
        pending.pop_front();
        astg_vertex_t *chosen = nullptr;
        for (int i = 0; i < array_n(component); i++) {
            v = array_fetch(astg_vertex_t *, component, i);
            if (v->vtype != ASTG_PLACE)
                continue;
            if (chosen == nullptr && v->reduced)
                chosen = v;
            v->reduced = 0;
        }
        if (chosen == nullptr) {
            std::printf("error: no 1-token state machine marking.\n");
            return 0;
        }
        chosen->place.token = 1;
        if (astg_debug_flag > 0)
            std::printf("marking %s\n", astg_place_name(chosen).c_str());
        // A waiting component that contains the chosen place has its token now, so its vertices
        // are closed to further tokens and it leaves the queue.
        for (auto it = pending.begin(); it != pending.end();) {
            if (place_tokens(*it) == 0) {
                ++it;
                continue;
            }
            if (astg_debug_flag > 1)
                std::printf("deleting smc\n");
            for (int i = 0; i < array_n(*it); i++)
                array_fetch(astg_vertex_t *, *it, i)->reduced = 0;
            it = pending.erase(it);
        }
    }
    stg->has_marking = 1;
    if (astg_debug_flag > 1) {
        std::printf("Valid initial marking:\n");
        astg_foreach_place(stg, gen, v) {
            if (v->place.token)
                std::printf(" %s", astg_v_name(v));
        }
        std::printf("\n");
    }
    return 1;
}

} // namespace

int astg_initial_marking(astg_t *stg) {
    if (astg_sm_components(stg, 1) != 0 || astg_mg_components(stg, 1) != 0) {
        std::printf("No initial marking; STG is not even live/safe.\n");
        return 0;
    }
    return stg->has_marking ? check_marking(stg) : search_marking(stg);
}

// The flow must run first, since the phase is learnt by firing. ASTG_BAD_STATE is turned into 0,
// because an ambiguous state still has a definite code; on other errors *code is not written.
int astg_initial_code(astg_t *stg, astg_scode *code) {
    if (!stg->has_marking && !astg_initial_marking(stg))
        return ASTG_NO_MARKING;
    int status = astg_token_flow(stg, 0);
    if (status != ASTG_OK && status != ASTG_BAD_STATE)
        return status;
    *code = stg->flow_info.state ^ stg->flow_info.phase;
    return 0;
}

// Copies the marking into the token flags. If no flag changes and a marking was already set, the
// flow results stay valid and flow_info.state tells where the net now starts. Otherwise the raised
// count makes the next setup put state back to 0 and learn the phase anew.
void astg_set_initial_from(astg_t *stg, astg_marking_t *marking) {
    if (astg_debug_flag > 0)
        std::printf("changing marking to %x\n", (unsigned)marking->code);
    bool changed = false;
    astg_generator_t gen;
    astg_vertex_t *p;
    astg_foreach_place(stg, gen, p) {
        if (p->place.index < 0 || p->place.index > marking->places->max_index)
            continue;
        unsigned token = (unsigned)astg_bitvec_get(marking->places, p->place.index);
        if (token != p->place.token)
            changed = true;
        p->place.token = token;
    }
    stg->flow_info.state = marking->code;
    bool had = stg->has_marking != 0;
    stg->has_marking = 1;
    if (changed || !had)
        stg->change_count++;
}

// Takes the first state, in table order, whose levels agree with values in the bits of mask. For
// code 0b110, values 0b010 and mask 0b011, the XOR is 0b100 and masks to 0: a match. An empty mask
// accepts the first state.
int set_marking(astg_t *stg, astg_scode values, astg_scode mask) {
    int status = astg_token_flow(stg, 0);
    if (status != ASTG_OK && status != ASTG_BAD_STATE)
        return status;
    int result = ASTG_NO_MARKING;
    astg_generator_t gen;
    astg_state_t *state;
    astg_foreach_state(stg, gen, state) {
        if (((astg_state_code(state) ^ values) & mask) != 0)
            continue;
        // Leaving the loop early skips its normal end, so the generator is released by hand.
        astg_state_gen_release(&gen);
        astg_set_initial_from(stg, array_fetch(astg_marking_t *, state->markings, 0));
        result = 0;
        break;
    }
    if (astg_debug_flag > 0)
        std::printf("set_marking %d\n", result);
    return result;
}

// The table maps signal names to values, nonzero meaning 1; signals it does not name are left
// open. The flow runs first because it hands out the state bits. Unknown names do not stop the
// loop, so each is printed, but then no marking is set.
int astg_set_marking_by_signals(astg_t *stg, st_table *table) {
    int status = astg_token_flow(stg, 0);
    if (status == ASTG_BAD_STATE)
        status = ASTG_OK;
    if (status != ASTG_OK)
        return status;
    astg_scode values = 0, mask = 0;
    int result = 0;
    st_generator *gen = st_gen_start(table);
    char *name;
    long value;
    while (st_gen_next(gen, &name, &value)) {
        astg_signal_t *sig = astg_find_sig(stg, name);
        if (sig == nullptr) {
            std::printf("No signal '%s'\n", name);
            result = ASTG_NO_SIGNAL;
            continue;
        }
        mask |= sig->state_bit;
        if (value != 0)
            values |= sig->state_bit;
    }
    st_gen_release(gen);
    return result == 0 ? set_marking(stg, values, mask) : result;
}

// Keeps the initial code unless the flow ended in ASTG_BAD_STATE, which astg_initial_code reports
// as 0. Then a state with a single marking is sought; if there is none, *code still holds the
// initial code beside the error.
int astg_unique_code(astg_t *stg, astg_scode *code) {
    int status = astg_initial_code(stg, code);
    if (status != 0 || stg->flow_info.status != ASTG_BAD_STATE)
        return status;
    astg_generator_t gen;
    astg_state_t *state;
    astg_foreach_state(stg, gen, state) if (array_n(state->markings) == 1) {
        *code = astg_state_code(state);
        astg_state_gen_release(&gen);
        return 0;
    }
    std::printf("No unique state code was found.\n");
    return ASTG_NO_MARKING;
}
