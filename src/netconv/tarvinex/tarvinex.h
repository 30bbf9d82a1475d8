// tarvinex: structural VHDL netlists of library gates and latches to BLIF.
// The converter stands alone: its own option scanning, gate-library reader,
// VHDL scanner, parser and BLIF writer, over the standard library only.
#pragma once

#include <cstddef>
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
void tarvinex_push_back();
void tarvinex_parse_warning(const char *text);
void tarvinex_parse_error(const char *text, const char *keyword);
int tarvinex_read_number(const std::string &text);
unsigned tarvinex_line();
bool tarvinex_at_end();

// ---------------------------------------------------------------- design

// Widest vector range accepted anywhere; wider ones are input errors.
constexpr long TARVINEX_MAX_RANGE = 65536;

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
    std::unordered_map<std::string, int> slot_of; // upper-case pin name -> slot
    std::unordered_map<std::string, int> port_of; // upper-case port name -> index in ports
};

struct vhdl_instance {
    const vhdl_cell *cell;
    std::size_t first; // its cell->npins actuals start here in the design's actual list
};

// One entity with its architecture.
struct tarvinex_design {
    vhdl_cell entity;
    std::vector<std::unique_ptr<vhdl_cell>> components;
    std::unordered_map<std::string, std::size_t> component_of; // upper-case name -> first
    std::vector<vhdl_name> signals;
    std::unordered_map<std::string, std::size_t> signal_of; // upper-case name -> index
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
const vhdl_cell *find_component(std::string_view name, const tarvinex_design &design);

// Reads every entity and architecture pair of the input; a later pair of the
// same entity name replaces the earlier one.
std::vector<std::unique_ptr<tarvinex_design>> tarvinex_parse_input();

// ---------------------------------------------------------------- writer

// Writes the BLIF text of the models: the comment box, then the last model
// read (the top of a bottom-up file), then the others in input order. False
// when the stream reported a write error.
bool tarvinex_write_blif(const std::vector<std::unique_ptr<tarvinex_design>> &designs, FILE *out);
