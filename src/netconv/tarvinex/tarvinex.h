// tarvinex: structural VHDL netlists of library gates and latches to BLIF.
// The converter stands alone: its own option scanning, gate-library reader,
// VHDL scanner, parser and BLIF writer, over the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------- library

// One GATE or LATCH statement of the gate-library file.
struct lib_cell {
    std::string name;              // as written in the file
    int npins = 0;                 // pins below (a latch's control not counted)
    std::string control;           // control pin of a latch
    std::vector<std::string> pins; // inputs in order of first appearance, then the output
    bool latch = false;            // a LATCH statement, even one that lacks its CONTROL
};

struct tarvinex_library {
    std::vector<lib_cell> cells;                        // file order
    std::unordered_map<std::string, std::size_t> first; // upper-case name -> first cell
};

// Tokenizer of the library file; keeps its state between calls.
class lib_tokenizer {
  public:
    explicit lib_tokenizer(FILE *stream) : in_(stream) {}
    // The next token; empty once the file is exhausted.
    const std::string &lib_next_token();

  private:
    int get();
    FILE *in_;
    std::string token_;
    int pending_ = -1; // a character read but not yet used
    bool in_comment_ = false;
    bool done_ = false;
};

void tarvinex_read_library(const char *path, tarvinex_library &library);
lib_cell NewLibCell(const std::string &name, std::vector<std::string> &names, bool is_latch,
                    bool has_control);
const lib_cell *find_lib_cell(std::string_view name, const tarvinex_library &library);
char lib_cell_kind(const tarvinex_library &library, std::string_view name);
void tarvinex_dump_library(const tarvinex_library &library);

// ---------------------------------------------------------------- settings

struct tarvinex_settings_t {
    bool fold_upper = false;
    char latch_init = '3';
    char linkage_dir = 0; // 'i', 'o' or none
    std::string vdd_name;
    std::string vss_name;
    std::string clock_option;
    tarvinex_library gate_library;
    FILE *in_file = nullptr;  // standard input unless a file was named
    FILE *out_file = nullptr; // standard output unless a file was named
    // Device and inode of the library file read, so that no output replaces it.
    std::uint64_t library_dev = 0, library_ino = 0;
};
extern tarvinex_settings_t tarvinex_settings;

[[noreturn]] void tarvinex_fatal(const std::string &message);
void tarvinex_close_files();
bool tarvinex_strieq(std::string_view a, std::string_view b);
std::string tarvinex_upper(std::string_view s);

// The whole program: returns the exit status (fatal errors exit directly).
int tarvinex_main(int argc, char **argv);

// ---------------------------------------------------------------- scanner

void tarvinex_scanner_start(FILE *in);    // fresh scanner state over a stream
const std::string &tarvinex_next_token(); // empty at the end of the input
const std::string &tarvinex_token();      // the last token returned
void tarvinex_push_back();
void tarvinex_parse_warning(const char *text);
void tarvinex_parse_error(const char *text, const char *keyword);
int tarvinex_read_number(const std::string &text);
unsigned tarvinex_line();
bool tarvinex_at_end();

// ---------------------------------------------------------------- design

// Widest vector range accepted anywhere; wider ones are input errors.
constexpr long TARVINEX_MAX_RANGE = 65536;

// Name table of a design: open addressing over small slots that hold a hash
// and an index; the names themselves stay in the records indexed, which the
// caller's key function returns. Netlists with hundreds of thousands of
// signals so cost about one cache miss per lookup. The first value given for
// a name is kept.
class tarvinex_name_map {
  public:
    static constexpr std::size_t npos = (std::size_t)-1;
    void clear() {
        slots_.clear();
        used_ = 0;
    }
    // key_of(value) -> the name stored under value
    template <class KeyOf> bool emplace(const std::string &name, std::size_t value, KeyOf key_of) {
        if (2 * (used_ + 1) > slots_.size())
            grow();
        std::uint32_t h = hash(name);
        std::size_t i = h & (slots_.size() - 1);
        for (; slots_[i].value1 != 0; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i].hash == h && key_of(slots_[i].value1 - 1) == name)
                return false;
        slots_[i] = slot{h, (std::uint32_t)(value + 1)};
        used_++;
        return true;
    }
    template <class KeyOf> std::size_t find(const std::string &name, KeyOf key_of) const {
        if (slots_.empty())
            return npos;
        std::uint32_t h = hash(name);
        for (std::size_t i = h & (slots_.size() - 1); slots_[i].value1 != 0;
             i = (i + 1) & (slots_.size() - 1))
            if (slots_[i].hash == h && key_of(slots_[i].value1 - 1) == name)
                return slots_[i].value1 - 1;
        return npos;
    }

  private:
    struct slot {
        std::uint32_t hash;
        std::uint32_t value1; // value + 1; 0 marks a free slot
    };
    static std::uint32_t hash(const std::string &s) {
        std::uint32_t h = 2166136261u; // FNV-1a
        for (unsigned char c : s)
            h = (h ^ c) * 16777619u;
        return h;
    }
    void grow() {
        std::vector<slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 16 : 2 * old.size(), slot{0, 0});
        for (const slot &s : old)
            if (s.value1 != 0) {
                std::size_t i = s.hash & (slots_.size() - 1);
                while (slots_[i].value1 != 0)
                    i = (i + 1) & (slots_.size() - 1);
                slots_[i] = s;
            }
    }
    std::vector<slot> slots_;
    std::size_t used_ = 0;
};

struct vhdl_name {
    std::string name;
    char kind = 0; // port direction, or signal kind
    int left = 0;
    int right = 0;
};

struct vhdl_cell {
    std::string name;
    int npins = 0;
    char kind = 'S';
    std::vector<vhdl_name> ports;
    std::vector<std::string> pins; // npins slots
    const lib_cell *lib = nullptr;
    tarvinex_name_map slot_of; // pin name -> slot
    tarvinex_name_map port_of; // port name -> index in ports
};

struct vhdl_instance {
    const vhdl_cell *cell;
    std::size_t first; // its cell->npins actuals start here in the design's actual list
};

// One entity with its architecture.
struct tarvinex_design {
    vhdl_cell entity;
    std::vector<std::unique_ptr<vhdl_cell>> components;
    tarvinex_name_map component_of; // name -> first
    std::vector<vhdl_name> signals;
    tarvinex_name_map signal_of; // name -> index
    std::vector<vhdl_instance> instances;
    std::vector<std::size_t> actuals; // offsets of net names in nets; 0 is the empty name
    std::string nets{'\0'};
    const char *net(std::size_t slot) const { return nets.c_str() + actuals[slot]; }
};

void tarvinex_parse_entity(tarvinex_design &design);
void tarvinex_parse_architecture(tarvinex_design &design);
std::unique_ptr<vhdl_cell> tarvinex_parse_ports(const std::string &cell_name, bool bind);
void tarvinex_parse_component(tarvinex_design &design);
void tarvinex_parse_signal(tarvinex_design &design);
void tarvinex_parse_port_map(const std::string &label, tarvinex_design &design);
const vhdl_cell *find_component(const std::string &name, const tarvinex_design &design);

// Reads every entity and architecture pair of the input; a later pair of the
// same entity name replaces the earlier one.
std::vector<std::unique_ptr<tarvinex_design>> tarvinex_parse_input();

// ---------------------------------------------------------------- writer

// Writes the BLIF text of the models: the comment box, then the last model
// read (the top of a bottom-up file), then the others in input order. False
// when the stream reported a write error.
bool tarvinex_write_blif(const std::vector<std::unique_ptr<tarvinex_design>> &designs, FILE *out);
