// The BLIF writer: one model with its terminals, clocks, delay attributes,
// latches, state table, logic (covers, or library gates in netlist form)
// and external don't-care network, in text that the reader reads back.
#include "mapping/delay_write.h"
#include "mapping/library.h"
#include "network/clock.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "network/output.h"
#include "network/sweep.h"
#include "shell/shell.h"

#include "foundation/util.h"

#include <map>
#include <string>
#include <vector>

namespace {

// Writes a network as BLIF text, section by section in a fixed order, from the model line to .end.
// The two entry points set the line wrap and call write_blif_network, which may put temporary
// buffers into the network and takes them out again once the text is written. Latches come before
// the logic, and in netlist form a gate written on an .mlatch line is left out of the node
// section. write_node_line serves both sections. The don't-care part is written from an edited
// duplicate, so the network's own don't-care network stays as it was.
const char *const kSource = "write_blif";

void put(FILE *stream, const char *text) {
    io_fputs(stream, text);
}

void put_name(FILE *stream, node_t *node, int short_names) {
    io_fputs(stream, " ");
    io_write_name(stream, node, short_names);
}

// A gate of another type counts as plain logic, and write_dont_care then keeps its driver as it
// is.
bool is_latch_gate(lib_gate_t *gate) {
    switch (gate->latch_type) {
    case ACTIVE_HIGH:
    case ACTIVE_LOW:
    case RISING_EDGE:
    case FALLING_EDGE:
    case ASYNCH:
        return true;
    default:
        return false;
    }
}

// The latch whose input the node drives and that its .mlatch line writes:
// one with a gate. A gate-bound node that only feeds a latch without a gate
// is written as a plain gate and the latch as a .latch line.
latch_t *gated_latch_of(node_t *node) {
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next) {
        node_t *fanout = ((fanout_rec_t *)item->data)->fanout;
        if (fanout->type != PRIMARY_OUTPUT)
            continue;
        latch_t *latch = latch_from_node(fanout);
        // The input test makes sure that the node drives the latch's data side. The first latch
        // that fits is returned, so one node stands for one .mlatch line.
        if (latch != nullptr && latch->input == fanout && latch->gate != nullptr)
            return latch;
    }
    return nullptr;
}

void write_nodes(FILE *stream, network_t *network, int short_names, int netlist) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (!io_node_is_written(node))
            continue;
        if (netlist && node->type == INTERNAL && lib_gate_of(node) != nullptr) {
            // write_latches has already written this gate on the latch's .mlatch line; writing it
            // here too would define it twice.
            if (gated_latch_of(node) != nullptr)
                continue;
            // The gate form leaves its line open, so the newline is added here. The cover form
            // below ends its own lines.
            write_node_line(stream, node, short_names, 1);
            io_fputc(stream, '\n');
        } else {
            write_node_line(stream, node, short_names, 0);
        }
    }
}

// Writes the .clock_event lines and remembers which edges they have covered. An edge listed as a
// dependent on another clock's line gets no line of its own.
class clock_events {
  public:
    clock_events(FILE *stream, network_t *network, int short_names)
        : stream_(stream), network_(network), short_(short_names) {}

    void write_all() {
        for (ls_item *item = network_->clock->clock_defn->first; item != nullptr;
             item = item->next) {
            zeb_clock_t *clock = (zeb_clock_t *)item->data;
            // If the first clock's rise line also lists this clock's rise, the entry is 1 and only
            // the fall is still due. An entry of 3 means both edges are out and nothing is
            // written.
            auto found = written_.find(clock);
            if (found == written_.end()) {
                write_event(clock, 0);
                // Asked again because the rise line may have listed this clock's own fall as a
                // dependent.
                if (entry(clock) != 3)
                    write_event(clock, 1);
            } else if (found->second == 2) {
                write_event(clock, 0);
            } else if (found->second == 1) {
                write_event(clock, 1);
            }
        }
    }

  private:
    // Looks up without inserting, since write_all takes a missing entry to mean that nothing is
    // written yet.
    int entry(zeb_clock_t *clock) {
        auto found = written_.find(clock);
        return found == written_.end() ? 0 : found->second;
    }
    // Holds 1 after the rise, 2 after the fall, and 3 once a second edge is recorded.
    void record(zeb_clock_t *clock, int transition) {
        auto found = written_.find(clock);
        if (found == written_.end())
            written_[clock] = transition == 0 ? 1 : 2;
        else
            found->second = 3;
    }
    // A clock needs a node of the same name in the network; the assertion stops the writer if
    // there is none.
    const char *node_of(zeb_clock_t *clock) {
        node_t *node = network_find_node(network_, clock_name(clock));
        util_assert(node != nullptr, kSource);
        return io_name(node, short_);
    }
    // Prints one edge, such as " (r'clk 0.00 0.00)" with its min and max, and records it.
    // Dependents pass through here too, which is how write_all learns to skip them.
    void write_edge(const char *format, zeb_clock_t *clock, int transition) {
        io_printf(stream_, format, transition == 0 ? 'r' : 'f', node_of(clock),
                  clock_get_parameter(clock, transition, CLOCK_EDGE_MIN),
                  clock_get_parameter(clock, transition, CLOCK_EDGE_MAX));
        record(clock, transition);
    }
    void write_event(zeb_clock_t *clock, int transition) {
        double position = clock_get_parameter(clock, transition, CLOCK_EDGE_POSITION);
        // A negative position yields no line, and nothing is recorded for the edge.
        if (position < 0)
            return;
        put(stream_, ".clock_event ");
        io_printf(stream_, "%.2lf", position);
        write_edge(" (%c'%s %.2lf %.2lf)", clock, transition);
        // The dependents go on the same line and so share the position printed at its start; their
        // own positions are not written.
        lsGenerator gen = clock_gen_dependency(clock, transition);
        clock_edge_t *edge;
        while (lsGenNext(gen, &edge) == LS_OK)
            write_edge(" (%c'%s %.2lf %.2lf)", edge->clock, edge->transition);
        lsFinish(gen);
        io_fputc(stream_, '\n');
    }

    FILE *stream_;
    network_t *network_;
    int short_;
    std::map<zeb_clock_t *, int> written_;
};

// An unknown type gives an empty word, so its place on the .latch line stays blank.
const char *latch_type_word(latch_type_t type) {
    switch (type) {
    case ACTIVE_HIGH:
        return "ah";
    case ACTIVE_LOW:
        return "al";
    case RISING_EDGE:
        return "re";
    case FALLING_EDGE:
        return "fe";
    case ASYNCH:
        return "as";
    default:
        return "";
    }
}

void write_latches(FILE *stream, network_t *network, int short_names, int netlist) {
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        // The latch input is a primary output node, so the logic behind it is its single fanin.
        node_t *driver = latch->input->fanin[0];
        // The last test matters when a node drives several gated latches: only the one
        // gated_latch_of returns takes the .mlatch line, the others become .latch lines.
        if (netlist && latch->gate != nullptr && driver->type == INTERNAL &&
            lib_gate_of(driver) != nullptr && gated_latch_of(driver) == latch) {
            // Leaves the line open, so that the control and the initial value can follow on it.
            write_node_line(stream, driver, short_names, 1);
            if (latch->control != nullptr)
                put_name(stream, latch->control, short_names);
            else
                put(stream, " NIL");
            io_printf(stream, " %d\n", latch->initial_value);
            continue;
        }
        put(stream, ".latch    ");
        io_write_name(stream, latch->input, short_names);
        put_name(stream, latch->output, short_names);
        put(stream, " ");
        put(stream, latch_type_word(latch->type));
        put(stream, " ");
        // A typed latch without a control gets NIL to hold the control's place, as in "re NIL 0".
        // With an unknown type and no control, both places stay empty.
        if (latch->control != nullptr)
            io_write_name(stream, latch->control, short_names);
        else if (latch->type != UNKNOWN)
            put(stream, "NIL");
        io_printf(stream, " %d\n", latch->initial_value);
    }
}

void write_state_table(FILE *stream, network_t *network, int short_names) {
    stg_t *stg = network->stg;
    put(stream, ".start_kiss\n");
    write_kiss(stream, stg);
    // The .latch_order line is begun here and ended after the loop. It names the latch outputs in
    // the order of the latch list.
    put(stream, ".end_kiss\n.latch_order");
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next)
        put_name(stream, ((latch_t *)item->data)->output, short_names);
    io_fputc(stream, '\n');
    for (ls_item *v = stg->v_list->first; v != nullptr; v = v->next) {
        vertex_t *state = (vertex_t *)v->data;
        const char *code = (const char *)g_get_v_slot_static(state, STG_STATE_CODE);
        const char *name = (const char *)g_get_v_slot_static(state, STG_STATE_NAME);
        // States without a code get no .code line, though their transitions are still in the table
        // above.
        if (code == nullptr)
            continue;
        put(stream, ".code ");
        put(stream, name != nullptr ? name : "(null)");
        put(stream, " ");
        put(stream, code);
        put(stream, "\n");
    }
}

// The copy's output named like the latch input goes, with its driver when
// nothing else reads that.
void delete_output(network_t *copy, node_t *output) {
    // The driver is fetched first, as the output is gone afterwards. The output is deleted before
    // the fanout count is taken, because until then it counts as a reader itself.
    node_t *driver = output->nin > 0 ? output->fanin[0] : nullptr;
    network_delete_node(copy, output);
    if (driver != nullptr && driver->type == INTERNAL && node_num_fanout(driver) == 0)
        network_delete_node(copy, driver);
}

// Outputs that stand for latch inputs are renamed after the latch's driver or dropped, and what
// remains is written like a small model. All edits go to the duplicate, which is freed at the end.
void write_dont_care(FILE *stream, network_t *network, int short_names, int netlist) {
    put(stream, ".exdc \n.inputs");
    network_t *copy = network_dup(network->dc_network);
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        // Latches belong to the main network, so the matching output of the copy is found by name.
        node_t *input = ((latch_t *)item->data)->input;
        node_t *output = network_find_node(copy, input->name);
        if (output == nullptr)
            continue;
        if (output->type != PRIMARY_OUTPUT) {
            // Only an output of the copy is renamed or dropped.
            continue;
        }
        node_t *driver = input->fanin[0];
        // If the driver is a primary input or also feeds a real output, the latch input's
        // don't-care output is dropped, not renamed.
        if (driver->type == PRIMARY_INPUT || io_real_po_fanout_count(driver, nullptr) > 0) {
            delete_output(copy, output);
            continue;
        }
        // In netlist form a latch gate is looked through. If it is a plain buffer, the signal
        // feeding it takes the driver's place; a gate with logic of its own has no single such
        // signal, so a warning is given and the output dropped.
        lib_gate_t *gate = netlist ? lib_gate_of(driver) : nullptr;
        if (gate != nullptr && is_latch_gate(gate)) {
            if (node_function(driver) != NODE_BUF) {
                std::fprintf(com_err_stream(),
                             "warning: can't preserve dont-care info for complex latch %s\n",
                             node_name(driver));
                delete_output(copy, output);
                continue;
            }
            driver = driver->fanin[0];
        }
        // Names in the copy must stay unique: when the driver's name is taken there, the output is
        // dropped.
        if (network_find_node(copy, driver->name) != nullptr)
            delete_output(copy, output);
        else
            network_change_name(copy, output, util_strsav(driver->name));
    }
    // Runs after the deletions and before the terminals are listed, so that the lists and the
    // nodes below describe the same network.
    network_cleanup(copy);
    for (ls_item *item = copy->pi->first; item != nullptr; item = item->next)
        if (network_is_real_pi(copy, (node_t *)item->data))
            put_name(stream, (node_t *)item->data, short_names);
    put(stream, "\n.outputs");
    for (ls_item *item = copy->po->first; item != nullptr; item = item->next)
        if (network_is_real_po(copy, (node_t *)item->data))
            put_name(stream, (node_t *)item->data, short_names);
    io_fputc(stream, '\n');
    write_nodes(stream, copy, short_names, netlist);
    network_free(copy);
}

} // namespace

// The wrap is set here and not in write_blif_network, so a direct caller of that function gets
// whatever wrap was set last.
int write_blif_wrapped(FILE *stream, network_t *network, int short_names, int netlist) {
    io_set_wrap("\\\n", 78);
    return write_blif_network(stream, network, short_names, netlist);
}

// Writes full names and covers, not gates, and wraps only at 32000 so that ordinary lines stay
// whole.
int write_blif_unwrapped(FILE *stream, network_t *network) {
    io_set_wrap("\\\n", 32000);
    return write_blif_network(stream, network, 0, 0);
}

int write_blif_network(FILE *stream, network_t *network, int short_names, int netlist) {
    // With a don't-care network, an output read straight off a latch gets a
    // buffer, so that the latch output keeps a name of its own there.
    std::vector<std::pair<node_t *, node_t *>> buffers;
    if (network->dc_network != nullptr) {
        // The outputs are gathered first and the network is edited afterwards, so the walk sees it
        // unchanged.
        std::vector<node_t *> outputs;
        for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            node_t *driver = po->fanin[0];
            if (network_is_real_po(network, po) && driver->type == PRIMARY_INPUT &&
                latch_from_node(driver) != nullptr)
                outputs.push_back(po);
        }
        for (node_t *po : outputs) {
            // A literal in positive phase passes the latch output through, so the logic stays the
            // same.
            node_t *buffer = node_literal(po->fanin[0], 1);
            network_add_node(network, buffer);
            node_patch_fanin(po, po->fanin[0], buffer);
            // Each pair is kept for the undo at the end.
            buffers.emplace_back(po, buffer);
        }
    }
    {
        // The buffers stand until the text is written.
        io_count_scope counts;
        put(stream, ".model ");
        put(stream, network_name(network));
        put(stream, "\n.inputs");
        for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
            node_t *pi = (node_t *)item->data;
            // Clocks are left out of .inputs because the .clock line lists them.
            if (network_is_real_pi(network, pi) && clock_get_by_name(network, pi->name) == nullptr)
                put_name(stream, pi, short_names);
        }
        put(stream, "\n.outputs");
        for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            if (network_is_real_po(network, po))
                put_name(stream, po, short_names);
        }
        io_fputc(stream, '\n');
        if (clock_num(network) > 0) {
            put(stream, ".clock");
            for (ls_item *item = network->clock->clock_defn->first; item != nullptr;
                 item = item->next) {
                node_t *node = network_find_node(network, clock_name((zeb_clock_t *)item->data));
                util_assert(node != nullptr, kSource);
                put_name(stream, node, short_names);
            }
            io_fputc(stream, '\n');
        }
        // The .cycle line is written only for a positive cycle time.
        if (clock_get_cycletime(network) > 0)
            io_printf(stream, ".cycle %.2lf\n", clock_get_cycletime(network));
        clock_events(stream, network, short_names).write_all();
        write_delay_attributes(stream, network, short_names);
        write_latches(stream, network, short_names, netlist);
        if (network->stg != nullptr)
            write_state_table(stream, network, short_names);
        write_nodes(stream, network, short_names, netlist);
        if (network->dc_network != nullptr)
            write_dont_care(stream, network, short_names, netlist);
        put(stream, ".end\n");
    }
    // Undoes the insertion. The output is reconnected while the buffer still holds its fanin, and
    // only then is the buffer deleted. A return added before this loop would leave the buffers in
    // the network.
    for (auto [po, buffer] : buffers) {
        node_patch_fanin(po, buffer, buffer->fanin[0]);
        network_delete_node(network, buffer);
    }
    // Write results are not checked along the way; the stream's error flag and the final flush
    // report a failure here.
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

// Writes a cover when no gate is asked for or the node has none. A gate line ends without a
// newline, for example ".mlatch dff D=x Q=q", to which write_latches adds the control and initial
// value.
void write_node_line(FILE *stream, node_t *node, int short_names, int gate_form) {
    if (!io_node_is_written(node))
        return;
    lib_gate_t *gate = gate_form ? lib_gate_of(node) : nullptr;
    if (gate == nullptr) {
        put(stream, ".names");
        for (int i = 0; i < node->nin; i++)
            put_name(stream, node->fanin[i], short_names);
        put_name(stream, node, short_names);
        io_fputc(stream, '\n');
        write_cover(stream, node);
        return;
    }
    latch_t *latch = gated_latch_of(node);
    put(stream, latch != nullptr ? ".mlatch " : ".gate ");
    put(stream, lib_gate_name(gate));
    for (int i = 0; i < node->nin; i++) {
        // The gate's latch pin is left out of the .mlatch line; the other pins are written as
        // pin=signal.
        if (latch != nullptr && i == gate->latch_pin)
            continue;
        const char *pin = lib_gate_pin_name(gate, i, 1);
        io_printf(stream, " %s=%s", pin != nullptr ? pin : "(null)",
                  io_name(node->fanin[i], short_names));
    }
    const char *pin = lib_gate_pin_name(gate, 0, 0);
    // On an .mlatch line the output pin carries the latch's output, since the node itself is only
    // the latch's input.
    io_printf(stream, " %s=%s", pin != nullptr ? pin : "(null)",
              io_name(latch != nullptr ? latch->output : node, short_names));
}

// A primary output copies its one fanin, hence the single row "1 1". An empty or missing cover
// writes no rows, which BLIF reads as constant 0.
void write_cover(FILE *stream, node_t *node) {
    if (node->type == PRIMARY_OUTPUT) {
        io_fputs(stream, "1 1\n");
        return;
    }
    // Indexed by the literal's value: 1 is '0', 2 is '1' and 3 is '-'. Literals 2, 3, 1 give the
    // row "1-0 1".
    static const char kLiteral[] = "?01-";
    std::string row;
    for (int k = 0; node->F != nullptr && k < node->F->count; k++) {
        set_t cube = sf_set(node->F, k);
        row.clear();
        for (int i = 0; i < node->nin; i++)
            row += kLiteral[node_get_literal(cube, i)];
        row += " 1\n";
        // Rows are never wrapped: a continuation inside one would change it.
        std::fputs(row.c_str(), stream);
    }
}
