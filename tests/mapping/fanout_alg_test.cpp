// The fanout algorithm registry: selections, property words, the printers
// and the per-run set-up.
#include "foundation/util.h"
#include "mapping/fanout/fanout_alg.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every test starts from the array as first built.
struct fresh_registry {
    array_t *algs;
    // The registry outlives a single test, so leftovers are dropped before it is built again;
    // asking with no names builds it without selecting anything. Only one such object may be alive
    // at a time, since a second would free the array that the first still points to.
    fresh_registry() {
        fanout_alg_array_free();
        algs = fanout_alg_array_get(0, nullptr);
    }
    ~fresh_registry() { fanout_alg_array_free(); }
    // Returns a pointer into the array's own storage, not a copy, so tests can plant an init
    // function or watch a record change in place.
    fanout_alg_t *alg(int i) { return (fanout_alg_t *)algs->data + i; }
    std::vector<std::string> on() {
        std::vector<std::string> names;
        for (int i = 0; i < array_n(algs); i++)
            if (alg(i)->on)
                names.push_back(alg(i)->name);
        return names;
    }
    // Reads the property list, not the fields of the record. The two differ until the next set-up
    // copies the values across. An unknown property fails the test but still returns, with -1, so
    // the caller goes on.
    int value(int i, const char *property) {
        array_t *props = alg(i)->properties;
        for (int k = 0; k < array_n(props); k++) {
            fanout_prop_t p = array_fetch(fanout_prop_t, props, k);
            if (std::string(p.name) == property)
                return p.value;
        }
        ADD_FAILURE() << "no property " << property;
        return -1;
    }
};

std::string printed(void (*print)(array_t *, int), array_t *algs, int index) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    // The printers write to the shell's output stream, so it is redirected for the length of the
    // call and reset before the stream is closed.
    com_set_out_stream(out);
    print(algs, index);
    com_set_out_stream(nullptr);
    std::fclose(out);
    // The buffer and its size are final only once the stream has been closed, so the string is
    // built after that. The buffer comes from malloc and must be freed here.
    std::string s(text, size);
    std::free(text);
    return s;
}

// Gives the in-use printer the signature that printed() expects; the index is ignored.
void print_in_use(array_t *algs, int) {
    fanout_alg_print_in_use(algs);
}

TEST(FanoutAlg, TheArrayAsBuilt) {
    fresh_registry r;
    // Fatal on failure, because the loop at the end indexes eight records.
    ASSERT_EQ(array_n(r.algs), 8);
    EXPECT_EQ(fanout_alg_array_get(0, nullptr), r.algs);
    EXPECT_EQ(printed(print_in_use, r.algs, 0),
              "fanout algs in use: \"noalg\" \"lt_trees\" \"two_level\" \"mixed_lt_trees\" "
              "\"bottom_up\" \"balanced\" \n"
              "fanout algs not in use: \"fanout_dump\" \"top_down\" \n");
    EXPECT_EQ(printed(fanout_alg_print_properties, r.algs, 4),
              "property list of alg \"mixed_lt_trees\"\n"
              "min_size --> 1\npeephole --> 1\nmax_gaps --> 3\nmax_x --> 10\nmax_y --> 10\n");
    EXPECT_EQ(printed(fanout_alg_print_properties, r.algs, 7),
              "property list of alg \"top_down\"\n"
              "min_size --> 2\npeephole --> 1\nmode --> 6\ndebug --> 0\n");
    // The property lists already hold values, such as min_size 1 for mixed_lt_trees, but the
    // records stay at zero until fanout_alg_init_all runs.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(r.alg(i)->min_size, 0);
        EXPECT_EQ(r.alg(i)->peephole, 0);
        EXPECT_EQ(r.alg(i)->optimize, nullptr);
    }
}

TEST(FanoutAlg, Selections) {
    struct selection {
        std::vector<const char *> names;
        std::vector<std::string> on;
    };
    // noalg stays on whatever is asked for. Names must match exactly, including case, and unknown
    // ones are passed over. The result follows array order, not the order of the request: top_down
    // before fanout_dump still lists fanout_dump first.
    const selection cases[] = {
        {{"lt_trees"}, {"noalg", "lt_trees"}},
        {{"no_such_alg"}, {"noalg"}},
        {{"top_down", "fanout_dump"}, {"noalg", "fanout_dump", "top_down"}},
        {{"LT_TREES", "lt_tree"}, {"noalg"}},
    };
    for (const selection &c : cases) {
        // A new registry for each case, so that no selection carries over from the one before.
        fresh_registry r;
        std::vector<char *> words;
        for (const char *n : c.names)
            words.push_back(const_cast<char *>(n));
        EXPECT_EQ(fanout_alg_array_get((int)words.size(), words.data()), r.algs);
        EXPECT_EQ(r.on(), c.on) << c.names[0];
    }
    // No names leave a selection as it is; noalg alone lists the other seven.
    fresh_registry r;
    char none[] = "none";
    char *words[] = {none};
    // A name that matches nothing switches off everything but noalg; the call after it, with no
    // names, must not bring the defaults back.
    fanout_alg_array_get(1, words);
    fanout_alg_array_get(0, nullptr);
    EXPECT_EQ(r.on(), std::vector<std::string>{"noalg"});
    EXPECT_EQ(printed(print_in_use, r.algs, 0),
              "fanout algs in use: \"noalg\" \n"
              "fanout algs not in use: \"lt_trees\" \"two_level\" \"fanout_dump\" "
              "\"mixed_lt_trees\" \"bottom_up\" \"balanced\" \"top_down\" \n");
}

TEST(FanoutAlg, PropertyWords) {
    struct words_case {
        std::vector<const char *> words;
        int index;
        int alg = -1; // where the value lands, with its property
        const char *property = nullptr;
        int value = 0;
    };
    // A lone algorithm name yields its index and changes nothing. An unknown algorithm or
    // property, a missing value or a surplus word yields -1. Values are read as atoi reads them:
    // leading blanks and a sign are accepted and reading stops at the first other character, so
    // "12abc" gives 12 and "abc" gives 0.
    const words_case cases[] = {
        {{}, -1},
        {{"nothing"}, -1},
        {{"balanced"}, 6},
        {{"balanced", "min_size"}, -1},
        {{"balanced", "min_size", "3", "4"}, -1},
        {{"balanced", "max_gaps", "3"}, -1},
        {{"balanced", "min_size", "3"}, 6, 6, "min_size", 3},
        {{"top_down", "mode", "7"}, 7, 7, "mode", 7},
        {{"lt_trees", "max_gaps", "12abc"}, 1, 1, "max_gaps", 12},
        {{"fanout_dump", "dump_threshold", "abc"}, 3, 3, "dump_threshold", 0},
        {{"two_level", "peephole", "  -5"}, 2, 2, "peephole", -5},
        {{"two_level", "peephole", "+8x"}, 2, 2, "peephole", 8},
    };
    for (const words_case &c : cases) {
        fresh_registry r;
        std::vector<char *> words;
        std::string trace;
        for (const char *w : c.words) {
            words.push_back(const_cast<char *>(w));
            trace += std::string(w) + " ";
        }
        SCOPED_TRACE(trace);
        // The old value is read only where a change is expected, since the other rows have no
        // property name to look up.
        int before = c.alg >= 0 ? r.value(c.alg, c.property) : 0;
        // 99 is neither a valid index nor -1, so an index that was never written would show.
        int index = 99;
        fanout_alg_set_property(r.algs, (int)words.size(), words.data(), &index);
        EXPECT_EQ(index, c.index);
        if (c.alg >= 0) {
            EXPECT_EQ(r.value(c.alg, c.property), c.value);
            // Guards the table itself: a row whose value equals the built-in one would pass
            // without anything having been set.
            EXPECT_NE(before, c.value);
        }
        // Nothing reaches the record before the next set-up.
        EXPECT_EQ(r.alg(6)->min_size, 0);
    }
}

// What an algorithm's init saw of its record when it ran.
std::vector<std::string> init_log;

// Logs the fields as they are at the moment of the call, so the log shows that the properties were
// copied in before init ran, and in which order the algorithms were set up.
void logging_init(network_t *, fanout_alg_t *alg) {
    init_log.push_back(std::string(alg->name) + " " + std::to_string(alg->min_size) + " " +
                       std::to_string(alg->peephole));
}

TEST(FanoutAlg, SetUpAppliesPropertiesToWhatIsOn) {
    fresh_registry r;
    init_log.clear();
    r.alg(0)->init = logging_init; // noalg
    r.alg(3)->init = logging_init; // fanout_dump, off
    r.alg(6)->init = logging_init; // balanced
    fanout_alg_init_all(nullptr);
    // Array order, with each algorithm's own min_size. fanout_dump has an init too but is off, so
    // it leaves no entry.
    EXPECT_EQ(init_log, (std::vector<std::string>{"noalg 1 1", "balanced 2 1"}));
    EXPECT_EQ(r.alg(1)->min_size, 1); // lt_trees: no init yet, properties all the same
    EXPECT_EQ(r.alg(3)->min_size, 0); // off: left alone
    EXPECT_EQ(r.alg(7)->peephole, 0);

    // A changed value and a new selection take effect at the next set-up.
    char alg[] = "fanout_dump", prop[] = "peephole", value[] = "1";
    char *words[] = {alg, prop, value};
    int index;
    fanout_alg_set_property(r.algs, 3, words, &index);
    ASSERT_EQ(index, 3);
    char *select[] = {alg};
    // Selecting fanout_dump also switches balanced off, which is why its init is missing from the
    // second log.
    fanout_alg_array_get(1, select);
    init_log.clear();
    fanout_alg_init_all(nullptr);
    EXPECT_EQ(init_log, (std::vector<std::string>{"noalg 1 1", "fanout_dump 2 1"}));
    EXPECT_EQ(r.alg(6)->min_size, 2); // balanced, now off, keeps what it had
}

} // namespace
