// The fanout algorithm registry: the static tables, the shell's array built
// from them once, selections, property words, and the per-run set-up.
#include "mapping/fanout/fanout_alg.h"

#include "foundation/util.h"
#include "mapping/fanout/bottom_up.h"
#include "mapping/fanout/fanout_dump.h"
#include "mapping/fanout/fanout_util.h"
#include "mapping/fanout/lt_trees.h"
#include "mapping/fanout/top_down.h"
#include "mapping/fanout/two_level.h"
#include "shell/shell.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The fourth column says whether an algorithm is on when the shell starts.
const fanout_alg_entry_t alg_table[] = {
    {1, "noalg", noalg_init, 1},
    {2, "lt_trees", lt_trees_init, 1},
    {3, "two_level", two_level_init, 1},
    {4, "fanout_dump", fanout_dump_init, 0},
    {5, "mixed_lt_trees", mixed_lt_trees_init, 1},
    {6, "bottom_up", bottom_up_init, 1},
    {7, "balanced", balanced_init, 1},
    {8, "top_down", top_down_init, 0},
    {0, nullptr, nullptr, 0},
};

// Rows must stay grouped by algorithm id, in the order of alg_table, because build_array walks
// both tables with a single cursor. A row out of place would stop that cursor, and the algorithms
// after it would get no properties. The third column is the starting value, held separately for
// each algorithm: max_gaps begins at 5 for id 2 and at 3 for id 5.
const fanout_prop_entry_t prop_table[] = {
    {1, "min_size", 1, fanout_set_min_size},
    {1, "peephole", 1, fanout_set_peephole},
    {2, "min_size", 1, fanout_set_min_size},
    {2, "peephole", 1, fanout_set_peephole},
    {2, "max_gaps", 5, lt_trees_set_max_gaps},
    {3, "min_size", 2, fanout_set_min_size},
    {3, "peephole", 1, fanout_set_peephole},
    {4, "min_size", 2, fanout_set_min_size},
    {4, "peephole", 0, fanout_set_peephole},
    {4, "dump_threshold", 20, fanout_dump_set_dump_threshold},
    {5, "min_size", 1, fanout_set_min_size},
    {5, "peephole", 1, fanout_set_peephole},
    {5, "max_gaps", 3, mixed_lt_trees_set_max_gaps},
    {5, "max_x", 10, mixed_lt_trees_set_max_x},
    {5, "max_y", 10, mixed_lt_trees_set_max_y},
    {6, "min_size", 2, fanout_set_min_size},
    {6, "peephole", 1, fanout_set_peephole},
    {7, "min_size", 2, fanout_set_min_size},
    {7, "peephole", 1, fanout_set_peephole},
    {8, "min_size", 2, fanout_set_min_size},
    {8, "peephole", 1, fanout_set_peephole},
    {8, "mode", 6, top_down_set_mode},
    {8, "debug", 0, top_down_set_debug},
    {0, nullptr, 0, nullptr},
};

// The commands, the option scanner and the driver must see the same records.
array_t *shell_algs = nullptr;

// The records are held by value; inits and setters write into them in place.
fanout_alg_t *alg_at(array_t *algs, int i) {
    (void)array_fetch(fanout_alg_t, algs, i); // the index check
    // The pointer aims into the array's own storage, so it must not be kept across an insertion
    // that could move the records.
    return (fanout_alg_t *)algs->data + i;
}

fanout_prop_t *prop_at(fanout_alg_t *alg, int i) {
    (void)array_fetch(fanout_prop_t, alg->properties, i);
    return (fanout_prop_t *)alg->properties->data + i;
}

array_t *build_array() {
    array_t *algs = array_alloc(sizeof(fanout_alg_t), 0);
    const fanout_prop_entry_t *prop = prop_table;
    for (const fanout_alg_entry_t *row = alg_table; row->id != 0; row++) {
        array_t *properties = array_alloc(sizeof(fanout_prop_t), 0);
        // The cursor is not reset between algorithms. Id 1 takes the first two rows and stops at
        // the first row of id 2, which then takes three. The closing row has id 0, which matches
        // no algorithm, so the walk cannot run past the table.
        for (; prop->alg_id == row->id; prop++)
            array_insert_last(fanout_prop_t, properties,
                              (fanout_prop_t{prop->name, prop->value, prop->setter}));
        // The minimum size and peephole fields start at zero and the optimize hook at null; the
        // values in the property list reach the record only through the setters run by
        // fanout_alg_init_all.
        fanout_alg_t alg = {row->name, row->on, 0, 0, properties, row->init, nullptr};
        array_insert_last(fanout_alg_t, algs, alg);
    }
    return algs;
}

// Decimal with optional blanks and sign, up to the first non-digit; 0 without
// digits. Out-of-range values stop at the int's bounds.
int read_decimal(const char *word) {
    long value = std::strtol(word, nullptr, 10);
    // Where long is wider than int, strtol can return a value that int cannot hold. 3000000000
    // becomes INT_MAX here, while the bare cast would give a negative number with a 32-bit int.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return (int)value;
}

} // namespace

// A count of zero returns the registry with its selection as it stands; any other count rewrites
// the selection, which then holds for later calls too. The array is shared and stays owned here,
// so callers must not free it.
array_t *fanout_alg_array_get(int count, char **names) {
    if (shell_algs == nullptr)
        shell_algs = build_array();
    if (count == 0)
        return shell_algs;
    // Everything is cleared before the names are applied, and noalg stays on whatever is asked
    // for. Naming only "top_down" therefore leaves noalg and top_down on. Unknown names are passed
    // over silently, and repeated ones change nothing.
    for (int i = 0; i < array_n(shell_algs); i++) {
        fanout_alg_t *alg = alg_at(shell_algs, i);
        alg->on = std::strcmp(alg->name, "noalg") == 0;
    }
    for (int k = 0; k < count; k++)
        for (int i = 0; i < array_n(shell_algs); i++) {
            fanout_alg_t *alg = alg_at(shell_algs, i);
            if (std::strcmp(alg->name, names[k]) == 0)
                alg->on = 1;
        }
    return shell_algs;
}

// One word just looks up an algorithm and gives its position; three words also store a property
// value. No words, an unknown algorithm or property, or any other count leaves the index at -1 and
// changes no value.
void fanout_alg_set_property(array_t *algs, int count, char **words, int *index) {
    *index = -1;
    if (count == 0)
        return;
    int found = -1;
    for (int i = 0; i < array_n(algs) && found < 0; i++)
        if (std::strcmp(alg_at(algs, i)->name, words[0]) == 0)
            found = i;
    if (found < 0)
        return;
    *index = found;
    if (count == 1)
        return;
    fanout_alg_t *alg = alg_at(algs, found);
    fanout_prop_t *prop = nullptr;
    for (int i = 0; i < array_n(alg->properties) && prop == nullptr; i++)
        if (std::strcmp(prop_at(alg, i)->name, words[1]) == 0)
            prop = prop_at(alg, i);
    if (prop == nullptr || count != 3) {
        *index = -1;
        return;
    }
    // Only the property list changes here. The algorithm's own fields keep their old values until
    // fanout_alg_init_all runs the setters again.
    prop->value = read_decimal(words[2]);
}

void fanout_alg_print_in_use(array_t *algs) {
    std::fputs("fanout algs in use: ", zebout);
    for (int i = 0; i < array_n(algs); i++)
        if (alg_at(algs, i)->on)
            std::fprintf(zebout, "\"%s\" ", alg_at(algs, i)->name);
    std::fputs("\n", zebout);
    std::fputs("fanout algs not in use: ", zebout);
    for (int i = 0; i < array_n(algs); i++)
        if (!alg_at(algs, i)->on)
            std::fprintf(zebout, "\"%s\" ", alg_at(algs, i)->name);
    std::fputs("\n", zebout);
}

// The index must be a valid position in the array. The -1 that fanout_alg_set_property reports on
// failure has to be caught by the caller first.
void fanout_alg_print_properties(array_t *algs, int index) {
    fanout_alg_t *alg = alg_at(algs, index);
    std::fprintf(zebout, "property list of alg \"%s\"\n", alg->name);
    for (int i = 0; i < array_n(alg->properties); i++) {
        fanout_prop_t *prop = prop_at(alg, i);
        std::fprintf(zebout, "%s --> %d\n", prop->name, prop->value);
    }
}

void fanout_alg_init_all(network_t *network) {
    array_t *algs = fanout_alg_array_get(0, nullptr);
    for (int i = 0; i < array_n(algs); i++) {
        fanout_alg_t *alg = alg_at(algs, i);
        if (!alg->on)
            continue;
        // Setters run before init, so an init function can rely on the current property values.
        // Algorithms that are off are skipped whole and keep whatever an earlier run left in their
        // fields.
        for (int k = 0; k < array_n(alg->properties); k++) {
            fanout_prop_t *prop = prop_at(alg, k);
            if (prop->setter != nullptr)
                prop->setter(alg, prop);
        }
        // Init is where an algorithm installs its optimize hook, as bottom_up_init does; until
        // then the hook is null.
        if (alg->init != nullptr)
            alg->init(network, alg);
    }
}

void fanout_set_min_size(fanout_alg_t *alg, fanout_prop_t *prop) {
    alg->min_size = prop->value;
}

void fanout_set_peephole(fanout_alg_t *alg, fanout_prop_t *prop) {
    alg->peephole = prop->value;
}

void fanout_alg_array_free() {
    if (shell_algs == nullptr)
        return;
    // The property lists are reachable only through the records, so they go before the array that
    // holds them.
    for (int i = 0; i < array_n(shell_algs); i++)
        array_free(alg_at(shell_algs, i)->properties);
    array_free(shell_algs);
    // Clearing the pointer makes a second call harmless and lets the next fanout_alg_array_get
    // build afresh from the tables, with the starting selection and values.
    shell_algs = nullptr;
}
