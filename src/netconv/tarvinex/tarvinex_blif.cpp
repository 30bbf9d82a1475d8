// BLIF writer of tarvinex: one model per entity, gates, latches and
// subcircuits in source order.
#include "netconv/tarvinex/tarvinex.h"

namespace {

// Output through one large buffer: the netlists can be big and the writer
// must stay I/O bound.
class out_buffer {
  public:
    // The room beyond the limit lets the text that crosses it usually fit without a reallocation.
    explicit out_buffer(FILE *f) : f_(f) { buf_.reserve(limit + 4096); }
    // A destructor cannot report a failed write, so tarvinex_write_blif flushes explicitly to get
    // the result.
    ~out_buffer() { flush(); }
    void put(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= limit)
            flush();
    }
    // No size check here or in put_int: these add only a few bytes, and the next string put does
    // the flushing.
    void put(char c) { buf_ += c; }
    void put_int(int i) { buf_ += std::to_string(i); }
    // A failure stays recorded in ok_ even if later writes succeed. The buffer is emptied either
    // way, so it cannot grow without bound on a broken stream.
    bool flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
            ok_ = false;
        buf_.clear();
        return ok_;
    }

  private:
    static constexpr std::size_t limit = 1 << 20;
    FILE *f_;
    std::string buf_;
    bool ok_ = true;
};

// Writes the ports of one direction on a single line. The clock port is left out, whatever its
// letter case, because write_model names it on the .clock line.
void write_port_list(out_buffer &out, const char *keyword, char direction,
                     const std::vector<vhdl_name> &ports) {
    out.put(keyword);
    for (const vhdl_name &p : ports) {
        if (p.kind != direction || tarvinex_strieq(p.name, tarvinex_settings.clock_option))
            continue;
        // Equal bounds stand for a single-bit port, which is written without an index.
        if (p.left == p.right) {
            out.put(p.name);
            out.put(' ');
            continue;
        }
        // Bits follow the declared direction: left 3 and right 0 give a[3] a[2] a[1] a[0]. The
        // exit test comes after the write so that the right bound is included.
        int step = p.left <= p.right ? 1 : -1;
        for (int i = p.left;; i += step) {
            out.put(p.name);
            out.put('[');
            out.put_int(i);
            out.put("] ");
            if (i == p.right)
                break;
        }
    }
    out.put('\n');
}

// Pairs the k-th library pin with the k-th actual of the instance, so the actuals must be stored
// in library pin order, output last.
void write_pin_bindings(out_buffer &out, const tarvinex_design &design, const vhdl_instance &inst,
                        const lib_cell &lc) {
    for (int k = 0; k < lc.npins; k++) {
        out.put(lc.pins[k]);
        out.put('=');
        out.put(design.net(inst.first + k));
        out.put(' ');
    }
}

void write_model(out_buffer &out, const tarvinex_design &d) {
    const tarvinex_settings_t &s = tarvinex_settings;
    out.put("\n.model ");
    out.put(d.entity.name);
    out.put('\n');
    write_port_list(out, ".inputs ", 'i', d.entity.ports);
    write_port_list(out, ".outputs ", 'o', d.entity.ports);
    if (!s.clock_option.empty()) {
        out.put(".clock ");
        out.put(s.clock_option);
    }
    // Also ends the .clock line, which is written without a line end of its own.
    out.put("\n\n");
    for (const vhdl_instance &inst : d.instances) {
        const vhdl_cell &c = *inst.cell;
        // Kinds 'G' and 'L' dereference the library cell, so it must be set for them; the default
        // branch takes its pin names from the component instead.
        switch (c.kind) {
        case 'G':
            out.put(".gate ");
            out.put(c.name);
            out.put(' ');
            write_pin_bindings(out, d, inst, *c.lib);
            break;
        case 'L':
            out.put(".mlatch ");
            out.put(c.name);
            out.put(' ');
            write_pin_bindings(out, d, inst, *c.lib);
            // The control net sits right after the counted pins. For pins D and Q, npins is 2, so
            // slots 0 and 1 are bound by name and slot 2 is written bare, followed by the initial
            // value.
            out.put(d.net(inst.first + c.lib->npins));
            out.put(' ');
            out.put(s.latch_init);
            break;
        default:
            out.put(".subckt ");
            out.put(c.name);
            out.put(' ');
            for (int k = 1; k < c.npins; k++) {
                out.put(c.pins[k]);
                out.put('=');
                out.put(d.net(inst.first + k));
                out.put(' ');
            }
            break;
        }
        out.put('\n');
    }
    out.put("\n\n");
}

} // namespace

bool tarvinex_write_blif(const std::vector<std::unique_ptr<tarvinex_design>> &designs, FILE *out) {
    out_buffer o(out);
    o.put("# *--------------------------------------*\n"
          "# |    File created by Tarvinex v 1.1    |\n"
          "# |                                      |\n"
          "# |  structural VHDL to BLIF converter   |\n"
          "# |  of the logic synthesis tool suite   |\n"
          "# *--------------------------------------*/\n\n");
    // Models read as A, B, C come out as C, A, B. The emptiness test is needed because back() on
    // an empty vector is undefined.
    if (!designs.empty()) {
        write_model(o, *designs.back());
        for (std::size_t i = 0; i + 1 < designs.size(); i++)
            write_model(o, *designs[i]);
    }
    return o.flush();
}
