// The circuit that token flow derives: every output or internal signal is a
// latch whose next value is its present value, flipped where one of its
// transitions is enabled; codes never reached are don't cares.
#include "astg/astg_int.h"

#include "foundation/util.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Turns the state codes found by token flow into logic, either as a BLIF network with latches or
// as a PLA table. Both writers walk the reached states and get the next values as the code XOR the
// enabled bits. The BLIF writer reads flow information that must already be there, while the PLA
// writer runs token flow itself. In BLIF the order of the coded_signal list fixes the input
// columns; in the PLA the bit positions do.
constexpr const char *kSource = "astg_blif";

// Both names are set or both are NULL, and the writers use a non-NULL present as the test for a
// noninput signal. There is no destructor, so a list from coded_signals has to go through release
// once.
struct coded_signal {
    astg_signal_t *sig;
    char *present; // names of the latch ends, NULL for an input
    char *next;
};

// The non-dummy signals in list order, output and internal ones with the
// names of their latch ends.
std::vector<coded_signal> coded_signals(astg_t *stg) {
    std::vector<coded_signal> out;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next) {
        if (astg_is_dummy(s))
            continue;
        coded_signal c{s, nullptr, nullptr};
        if (astg_is_noninput(s)) {
            c.present = astg_unique_name(stg, s->name, "_");
            c.next = astg_unique_name(stg, s->name, "_next");
        }
        out.push_back(c);
    }
    return out;
}

void release(std::vector<coded_signal> &signals) {
    for (coded_signal &c : signals) {
        FREE(c.present);
        FREE(c.next);
    }
}

// An input by its name, another signal by its latch output.
const char *input_name(const coded_signal &c) {
    return c.present != nullptr ? c.present : c.sig->name;
}

void write_inputs(FILE *stream, const std::vector<coded_signal> &signals) {
    for (const coded_signal &c : signals)
        std::fprintf(stream, " %s", input_name(c));
}

// The digits follow the list order, as the names from write_inputs do, so a header and its rows
// must be given the same list.
void write_digits(FILE *stream, const std::vector<coded_signal> &signals, astg_scode code) {
    for (const coded_signal &c : signals)
        std::fprintf(stream, "%d", astg_sig_level(c.sig, code));
}

} // namespace

// With base "a" and suffix "_" it tries "a_", then "a_1", "a_2" and so on until no signal of stg
// has that name. The caller owns the returned copy; the name is not entered in stg.
char *astg_unique_name(astg_t *stg, const char *base, const char *suffix) {
    std::string name = std::string(base) + suffix;
    for (int count = 1; astg_find_sig(stg, name.c_str()) != nullptr; count++)
        name = std::string(base) + suffix + std::to_string(count);
    return util_strsav(name.c_str());
}

void astg_to_blif(FILE *stream, astg_t *stg, const char *latch_type) {
    astg_flow_t *fi = &stg->flow_info;
    // Leaves before anything is allocated or written to the stream; the warning goes to standard
    // output.
    if (fi->out_width == 0) {
        std::printf("warning: no noninput signals; no network generated.\n");
        return;
    }
    std::vector<coded_signal> signals = coded_signals(stg);
    int sig_n = (int)std::count_if(signals.begin(), signals.end(),
                                   [](const coded_signal &c) { return c.present != nullptr; });
    if (sig_n != fi->out_width)
        util_assert_failed("sig_n == stg->flow_info.out_width", __LINE__, kSource);

    std::fprintf(stream, ".model %s\n", stg->name != nullptr ? stg->name : "");
    std::fprintf(stream, ".inputs");
    for (const coded_signal &c : signals)
        if (c.present == nullptr)
            std::fprintf(stream, " %s", c.sig->name);
    std::fprintf(stream, "\n.outputs");
    for (const coded_signal &c : signals)
        if (c.present != nullptr)
            std::fprintf(stream, " %s", c.sig->name);
    std::fprintf(stream, "\n");

    astg_scode initial = 0;
    // On failure any partly set code is dropped, and the latches start at the levels of code 0.
    if (astg_initial_code(stg, &initial) != 0)
        initial = 0;
    for (const coded_signal &c : signals)
        if (c.present != nullptr)
            std::fprintf(stream, ".latch %s %s %s NIL %d\n", c.next, c.present, latch_type,
                         astg_sig_level(c.sig, initial));

    astg_generator_t gen;
    astg_state_t *state;
    for (const coded_signal &c : signals) {
        if (c.present == nullptr)
            continue;
        std::fprintf(stream, ".names");
        write_inputs(stream, signals);
        std::fprintf(stream, " %s\n", c.next);
        astg_foreach_state(stg, gen, state) {
            astg_scode code = astg_state_code(state);
            // Only rows where the next value is 1 are written, since a .names table with such rows
            // gives 0 elsewhere. For state_bit 0x2, code 0x1 with 0x2 enabled gives 0x3, so a row
            // is written; code 0x3 with 0x2 enabled gives 0x1, a falling signal, and the state is
            // skipped.
            if (((code ^ astg_state_enabled(state)) & c.sig->state_bit) == 0)
                continue;
            write_digits(stream, signals, code);
            std::fprintf(stream, " %d\n", 1);
        }
        // A buffer from the latch output to the plain signal name, which is the one declared under
        // .outputs.
        std::fprintf(stream, ".names %s %s\n1 1\n", c.present, c.sig->name);
    }

    std::fprintf(stream, ".exdc\n.inputs");
    write_inputs(stream, signals);
    std::fprintf(stream, "\n.outputs");
    for (const coded_signal &c : signals)
        if (c.present != nullptr)
            std::fprintf(stream, " %s", c.next);
    std::fprintf(stream, "\n");
    char *dc = astg_unique_name(stg, "DC", "");
    std::fprintf(stream, ".names");
    write_inputs(stream, signals);
    std::fprintf(stream, " %s\n", dc);
    // These rows list where DC is 0, so it is 1 for the codes left out. If two signals reach 00,
    // 01 and 11, DC is 1 just for 10.
    astg_foreach_state(stg, gen, state) {
        write_digits(stream, signals, astg_state_code(state));
        std::fprintf(stream, " %d\n", 0);
    }
    for (const coded_signal &c : signals)
        if (c.present != nullptr)
            std::fprintf(stream, ".names %s %s\n1 1\n", dc, c.next);
    std::fprintf(stream, ".end\n");
    FREE(dc);
    release(signals);
}

int astg_to_pla(astg_t *stg, FILE *stream) {
    if (astg_token_flow(stg, 0) != ASTG_OK)
        return 1;
    astg_flow_t *fi = &stg->flow_info;
    std::vector<astg_signal_t *> sorted;
    for (astg_signal_t *s = stg->signals; s != nullptr; s = s->next)
        if (!astg_is_dummy(s))
            sorted.push_back(s);
    // The rows below print bit 0 first, so the .ilb names must come in rising bit order to label
    // the right columns.
    std::stable_sort(sorted.begin(), sorted.end(), [](astg_signal_t *a, astg_signal_t *b) {
        return a->state_bit < b->state_bit;
    });
    // Which bit positions some listed signal owns.
    astg_scode listed = 0, listed_out = 0;
    for (astg_signal_t *s : sorted) {
        listed |= s->state_bit;
        if (astg_is_noninput(s))
            listed_out |= s->state_bit;
    }

    std::fprintf(stream, "# %s\n", stg->name != nullptr ? stg->name : "");
    std::fprintf(stream, ".i %d\n.o %d", (int)sorted.size(), stg->n_noninput);
    std::fprintf(stream, "\n.ilb");
    for (astg_signal_t *s : sorted) {
        if (astg_debug_flag > 1)
            std::printf("%s: 0x%X\n", s->name, (unsigned)s->state_bit);
        std::fprintf(stream, " %s", s->name);
    }
    std::fprintf(stream, "\n.ob");
    for (astg_signal_t *s : sorted)
        if (astg_is_noninput(s))
            std::fprintf(stream, " %s_out", s->name);
    // With type fr the rows give the on-set and off-set, which leaves codes without a row as don't
    // cares.
    std::fprintf(stream, "\n.type fr\n");

    // A position that no listed signal owns prints '-'. With owned 0x5 and code 0x1, positions 0,
    // 1 and 2 give '1', '-' and '0'.
    auto digit = [](astg_scode owned, astg_scode code, int i) {
        astg_scode bit = (astg_scode)1 << i;
        if ((owned & bit) == 0)
            return '-';
        return (code & bit) != 0 ? '1' : '0';
    };
    astg_generator_t gen;
    astg_state_t *state;
    astg_foreach_state(stg, gen, state) {
        astg_scode code = astg_state_code(state);
        astg_scode next = code ^ astg_state_enabled(state);
        std::string row;
        for (int i = 0; i < fi->width; i++)
            row += digit(listed, code, i);
        row += ' ';
        // Takes the output columns from the low out_width bits, which counts on the noninput
        // signals holding those positions.
        for (int i = 0; i < fi->out_width; i++)
            row += digit(listed_out, next, i);
        std::fprintf(stream, "%s\n", row.c_str());
    }
    std::fprintf(stream, ".e\n");
    return 0;
}
