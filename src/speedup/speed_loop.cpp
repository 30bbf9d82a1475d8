// The speed_up loop: transform a copy of the network, keep it when it is
// faster, repeat until nothing helps or every output meets its required
// time; the fixed distance schedule; saving the best network found.
#include "speedup/speedup.h"

#include "foundation/util.h"
#include "foundation/util_file.h"
#include "mapping/library.h"
#include "network/io/io.h"
#include "shell/shell.h"
#include "speedup/new_speed.h"
#include "verify/red_removal.h"

#include <cstdio>
#include <string>

// Owned by the loop: null until a first copy is accepted and null again when speed_up_loop
// returns. speed_save_network therefore has something to write only while a loop is under way.
network_t *speed_saved_network = nullptr;

namespace {

constexpr const char *kSource = "speed_loop";

// The figure the loop compares, the output it comes from and the area.
struct measure {
    // The worst output slack when slack is used, where larger is better; otherwise the latest
    // output arrival, where smaller is better.
    double value;
    std::string name;
    double area;
};

// Reads the results of the last delay trace, so one must precede it. The output's name is copied
// because the network it belongs to may be freed while the measure lives on.
measure measure_network(network_t *network, speed_param *sp) {
    measure m{0.0, "", speed_network_area(network)};
    node_t *output = sp->use_slack ? speed_min_slack_output(network, &m.value)
                                   : delay_latest_output(network, &m.value);
    if (output != nullptr)
        m.name = node_name(output);
    return m;
}

// Gains within the tolerance do not count. Each accepted copy is thus better by more than
// SPEED_EPSILON, and the loop cannot go on forever by swapping equal networks.
bool improved(speed_param *sp, const measure &before, const measure &after) {
    return sp->use_slack ? after.value > before.value + SPEED_EPSILON
                         : after.value < before.value - SPEED_EPSILON;
}

// Applies to slack only; a plain delay figure has no target to meet. A worst slack of 0 is not
// enough, as it must exceed the tolerance.
bool constraints_met(speed_param *sp, const measure &m) {
    if (!sp->use_slack || m.value <= SPEED_EPSILON)
        return false;
    if (sp->interactive)
        std::fputs("Timing constraints are met\n", zebout);
    return true;
}

void print_header(speed_param *sp) {
    if (!sp->new_mode) {
        std::fprintf(zebout, "distance = %-2d  threshold = %3.1f\n", sp->distance, sp->threshold);
        return;
    }
    static const char *const selections[] = {"CRITICAL", "TRANSITIVE", "COMPROMISE", "TREE"};
    const char *selection =
        sp->selection >= 0 && sp->selection <= 3 ? selections[sp->selection] : "UNKNOWN";
    std::fprintf(zebout, "distance = %-2d, Selection = %s, %sAGG-B%s, Transforms: ", sp->distance,
                 selection, sp->aggressive == 0 ? "NON" : "", sp->benefit_cost == 1 ? "/C" : "");
    nsp_transform_t *row;
    // A null row marks the end of the transform table.
    for (int i = 0; (row = nsp_transform_get(sp, i)) != nullptr; i++)
        if (row->on)
            std::fprintf(zebout, " \"%s\"", row->name);
    std::fputs("\n", zebout);
}

void trace_or_fail(network_t *network, speed_param *sp, const char *text) {
    util_assert_text(delay_trace(network, (delay_model_t)sp->model), text, kSource);
}

// Trials on copies of the current network; the current one is replaced only
// when a copy is faster.
class loop_state {
  public:
    loop_state(network_t **network, speed_param *sp) : network_(network), sp_(sp) {}

    // False when the loop is to end here.
    bool start() {
        trace_or_fail(*network_, sp_, "delay_trace(*network, speed_param->model)");
        current_ = measure_network(*network_, sp_);
        return !constraints_met(sp_, current_);
    }

    // One iteration: true when a copy was accepted and the loop goes on.
    bool iterate() {
        // Work happens on a copy, so a trial that fails costs nothing: the caller's network stays
        // as it was until accept.
        network_t *copy = speed_network_dup(*network_);
        if (sp_->red_removal && sp_->model != DELAY_MODEL_MAPPED) {
            std::fputs("Be patient, running red removal ...\n", zebout);
            // Command words are passed as writable char pointers, hence a local array and not a
            // string literal.
            char name[] = "red_removal";
            char *words[] = {name, nullptr};
            com_red_removal(&copy, 1, words);
            trace_or_fail(copy, sp_, "delay_trace(cur_net, speed_param->model)");
        }
        // The status is 0 in the old mode. In the new mode a negative one rules out the second
        // pass further down.
        int status = transform(copy);
        measure after = measure_copy(copy);
        if (improved(sp_, current_, after))
            return accept(copy, after, sp_->trace);

        // The transformation alone did not help. For a mapped network, resizing is tried next,
        // first on the transformed copy and then on a copy of the unchanged current network.
        if (lib_network_is_mapped(copy)) {
            nsp_resize_network(copy, sp_->model);
            after = measure_copy(copy);
            if (improved(sp_, current_, after)) {
                std::fputs("Downsizing transformed netw !!!\n", zebout);
                return accept(copy, after, 1);
            }
            network_t *second = speed_network_dup(*network_);
            (void)delay_trace(second, (delay_model_t)sp_->model);
            nsp_resize_network(second, sp_->model);
            measure resized = measure_copy(second);
            if (improved(sp_, current_, resized)) {
                // The resized copy of the current network wins, so the transformed one is dropped
                // before the other is handed over.
                network_free(copy);
                std::fputs("Downsizing saved netw !!!\n", zebout);
                return accept(second, resized, 1);
            }
            network_free(second);
        }

        // Last chance: a second pass on the same copy, on top of the first transformation and of
        // any resizing, since one pass may only prepare the gain of the next.
        bool again = true;
        if (!sp_->new_mode)
            speed_up_network(copy, sp_);
        else if (status >= 0)
            nsp_speed_up(copy, sp_);
        else
            again = false;
        if (again) {
            after = measure_copy(copy);
            if (improved(sp_, current_, after))
                return accept(copy, after, sp_->trace);
        }
        // Printing the current measure on both sides shows a line with no change, such as 10.00 ->
        // 10.00, for the trial that ends the loop.
        if (sp_->trace)
            print_line(current_, current_);
        network_free(copy);
        return false;
    }

  private:
    int transform(network_t *copy) {
        if (sp_->new_mode)
            return nsp_speed_up(copy, sp_);
        speed_up_network(copy, sp_);
        return 0;
    }

    measure measure_copy(network_t *copy) {
        trace_or_fail(copy, sp_, "delay_trace(cur_net, speed_param->model)");
        return measure_network(copy, sp_);
    }

    void print_line(const measure &before, const measure &after) {
        std::fprintf(zebout, "\t%s  %5.2f -> %5.2f Area %.1f -> %.1f  %s -> %s\n",
                     sp_->use_slack ? "Slack" : "Delay", before.value, after.value, before.area,
                     after.area, before.name.c_str(), after.name.c_str());
    }

    // Takes ownership of the copy, which becomes the caller's network. Returns false when the new
    // network already meets its constraints, so the loop ends on a success too.
    bool accept(network_t *copy, const measure &after, int show) {
        // Has to print before current_ is overwritten, as the line shows the old figure beside the
        // new one.
        if (show)
            print_line(current_, after);
        current_ = after;
        network_free(speed_saved_network);
        network_free(*network_);
        // A separate duplicate, so that freeing or changing the caller's network later leaves the
        // saved one intact.
        speed_saved_network = nsp_network_dup(copy);
        *network_ = copy;
        return !constraints_met(sp_, current_);
    }

    network_t **network_;
    speed_param *sp_;
    measure current_{};
};

// The network's name as a file-name part: only [A-Za-z0-9_.-], and short
// enough for any file system.
std::string file_part(const char *name) {
    std::string part;
    // The name "a/b c" becomes "a_b_c", a null name becomes empty, and anything past 100
    // characters is cut.
    for (const char *c = name != nullptr ? name : ""; *c != '\0' && part.size() < 100; c++) {
        bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                     (*c >= '0' && *c <= '9') || *c == '_' || *c == '.' || *c == '-';
        part += plain ? *c : '_';
    }
    return part;
}

} // namespace

// Replaces *network by the best copy found, or leaves it alone when none is faster; other pointers
// to the old network are invalid after an acceptance. A network without primary inputs is not
// touched.
void speed_up_loop(network_t **network, speed_param *sp) {
    if (network_num_pi(*network) == 0)
        return;
    speed_saved_network = nullptr;
    if (sp->trace)
        print_header(sp);
    loop_state loop(network, sp);
    // All the work is in the loop's condition: iterate accepts a copy and returns true, or returns
    // false to stop.
    if (loop.start())
        while (loop.iterate()) {
        }
    network_free(speed_saved_network);
    speed_saved_network = nullptr;
}

// The old mode climbs from 3 to 5 and back, each run starting from the network the last one left.
// Either mode leaves sp->distance at 3.
void speed_auto_distance(network_t **network, speed_param *sp) {
    if (sp->new_mode) {
        sp->distance = 3;
        speed_up_loop(network, sp);
        return;
    }
    for (int distance : {3, 4, 5, 4, 3}) {
        sp->distance = distance;
        speed_up_loop(network, sp);
    }
}

void speed_up_with(network_t **network, double threshold, double area_weight, int distance,
                   int model, int trace) {
    speed_param sp;
    sp.interactive = 0;
    // Called without arguments before the caller's values go in; in the other order the parse
    // could overwrite them.
    speed_parse_options(&sp, 0, nullptr);
    sp.threshold = threshold;
    sp.area_weight = area_weight;
    sp.distance = distance;
    sp.model = model;
    sp.trace = trace;
    // A zero flag turns the gate estimate off. On failure the network stays unchanged and the
    // reason is in the error buffer.
    if (!speed_set_library_params(&sp, 0))
        return;
    speed_up_loop(network, &sp);
}

void speed_save_network() {
    if (speed_saved_network == nullptr) {
        std::fputs("Nothing needs to be saved\n", zebout);
        return;
    }
    // A private new file in the temporary directory: the name may hold any
    // character, and a fixed path in a shared directory could be anyone's.
    std::string prefix = file_part(speed_saved_network->name) + ".blif.";
    char *path = nullptr;
    FILE *file = util_temp_file_named(nullptr, &path, prefix.c_str());
    if (file == nullptr) {
        std::fputs("Could not create a file to save the optimized network\n", zeberr);
        return;
    }
    int written = write_blif_network(file, speed_saved_network, 1, 0);
    // Closing flushes what is still buffered, so a full disk may show only here. Such a failure
    // counts as a failed write.
    if (std::fclose(file) != 0)
        written = 0;
    if (written) {
        std::fprintf(zebout, "Saving optimized network in %s on %s\n", path, "hostname");
    } else {
        std::fprintf(zeberr, "Could not save the optimized network in %s\n", path);
        // A partial file would pass for a saved network, so it is removed.
        std::remove(path);
    }
    util_release(path);
}
