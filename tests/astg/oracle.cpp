/*
 * Fires the net one transition at a time from its initial marking and judges the result once the
 * search has ended. Codes start at 0 during the search, a bit telling only whether its signal has
 * changed an odd number of times. The firings collect the start values, which become the phase,
 * and xor with the phase turns a relative code into an absolute one. The checks run in the order
 * phase error, bad state, unfired transition, and the first one found stays as the status.
 */
#include "oracle.h"

#include <deque>

namespace orc {

oracle_result oracle(astg_t *stg) {
    std::vector<astg_vertex_t *> places, transitions;
    std::map<astg_vertex_t *, int> place_no;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next) {
        if (v->vtype == ASTG_PLACE) {
            place_no[v] = (int)places.size();
            places.push_back(v);
        } else {
            transitions.push_back(v);
        }
    }
    std::map<astg_signal_t *, astg_scode> bit;
    astg_scode next = 1;
    // Two passes give the noninputs the low bits: with an input a and outputs b and c, b gets 1, c
    // gets 2 and a gets 4. Dummies get no bit, so firing one changes the marking but not the code.
    for (int pass = 0; pass < 2; pass++)
        for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
            bool noninput = s->sig_type == ASTG_OUTPUT_SIG || s->sig_type == ASTG_INTERNAL_SIG;
            if ((pass == 0 && noninput) || (pass == 1 && s->sig_type == ASTG_INPUT_SIG)) {
                bit[s] = next;
                next <<= 1;
            }
        }
    auto bit_of = [&](astg_vertex_t *t) {
        return t->trans.sig != nullptr && bit.count(t->trans.sig) ? bit[t->trans.sig] : 0u;
    };
    auto is_dummy = [](astg_vertex_t *t) {
        return t->trans.sig != nullptr && t->trans.sig->sig_type == ASTG_DUMMY_SIG;
    };
    astg_scode mask = 0;
    for (astg_vertex_t *t : transitions)
        if (t->trans.sig != nullptr && (t->trans.sig->sig_type == ASTG_OUTPUT_SIG ||
                                        t->trans.sig->sig_type == ASTG_INTERNAL_SIG))
            mask |= bit_of(t);

    marking_bits initial(places.size());
    for (size_t i = 0; i < places.size(); i++)
        initial[i] = places[i]->place.token;
    std::set<std::pair<astg_scode, marking_bits>> seen{{0, initial}};
    std::deque<std::pair<astg_scode, marking_bits>> todo{{0, initial}};
    std::map<astg_scode, std::vector<std::pair<marking_bits, std::pair<astg_scode, bool>>>> by_code;
    std::map<astg_signal_t *, std::set<int>> starts; // values the directions show
    std::set<astg_vertex_t *> fired;
    while (!todo.empty()) {
        auto [code, m] = todo.front();
        todo.pop_front();
        astg_scode enabled = 0;
        bool dummy = false;
        for (astg_vertex_t *t : transitions) {
            bool on = true;
            for (astg_edge_t *e = t->in_edges; e != nullptr; e = e->next_in)
                on = on && m[(size_t)place_no[e->tail]];
            if (!on)
                continue;
            fired.insert(t);
            enabled |= bit_of(t);
            dummy = dummy || is_dummy(t);
            marking_bits after = m;
            // Tokens are taken before any are put, so a place that t both reads and feeds ends up
            // marked.
            for (astg_edge_t *e = t->in_edges; e != nullptr; e = e->next_in)
                after[(size_t)place_no[e->tail]] = false;
            for (astg_edge_t *e = t->out_edges; e != nullptr; e = e->next_out)
                after[(size_t)place_no[e->head]] = true;
            astg_scode b = bit_of(t);
            int relative = (code & b) != 0;
            // The value before firing gives the start: a rise from relative 0 means 0, a fall from
            // relative 0 means 1. If a- fires first, a starts at 1, and its absolute value 0 ^ 1 =
            // 1 can fall.
            if (t->trans.trans_type == ASTG_RISE_X)
                starts[t->trans.sig].insert(relative);
            if (t->trans.trans_type == ASTG_FALL_X)
                starts[t->trans.sig].insert(!relative);
            if (seen.insert({code ^ b, after}).second)
                todo.push_back({code ^ b, after});
        }
        by_code[code].push_back({m, {enabled, dummy}});
    }
    oracle_result r;
    for (auto &[sig, values] : starts) {
        if (values.size() > 1)
            r.status = ASTG_PHASE_ERROR;
        if (values.count(1))
            r.phase |= bit[sig];
    }
    for (auto &[sig, b] : bit)
        r.bit[sig->name] = b;
    for (auto &[code, list] : by_code) {
        // Compares the noninputs enabled by the markings of one code, those enabling a dummy left
        // out: sets 01 and 11 give all = 01 and any = 11, a bad state.
        astg_scode all = mask, any = 0;
        for (auto &entry : list) {
            r.states[code ^ r.phase].insert(entry.first);
            r.enabled[code ^ r.phase] |= entry.second.first;
            if (entry.second.second)
                continue;
            all &= entry.second.first;
            any |= entry.second.first & mask;
        }
        if (all != any && r.status == 0)
            r.status = ASTG_BAD_STATE;
    }
    for (astg_vertex_t *t : transitions)
        if (!fired.count(t)) {
            r.unfired.insert(astg_v_name(t));
            if (r.status == 0)
                r.status = ASTG_UNFIRED;
        }
    return r;
}

} // namespace orc
