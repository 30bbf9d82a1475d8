// morvilex: BLIF netlists of library gates and latches to structural VHDL.
// The converter stands alone: its own option scanning, gate-library reader,
// BLIF scanner, parser and VHDL writer, over the standard library only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------- library

// One GATE or LATCH statement of the gate-library file (or the head cell).
struct morvilex_cell {
    std::string name;              // as written in the library
    int npins = 0;                 // pins below, a latch's control pin included
    bool used = false;             // some BLIF instance uses the cell
    bool latch = false;            // a LATCH statement
    bool has_control = false;      // the latch named its control pin (the last pin)
    int index = 0;                 // place in the library, the head cell 0
    std::vector<std::string> pins; // output first, then the inputs, a latch's control last
    morvilex_cell *next = nullptr;
};

// The cells in file order behind an unnamed head cell; addresses stay put.
struct morvilex_library {
    std::deque<morvilex_cell> cells;                             // cells[0] is the head
    std::unordered_map<std::string, morvilex_cell *> by_key;     // folded name -> first cell
    std::vector<std::pair<std::string, morvilex_cell *>> recent; // names found last, as written
    morvilex_cell *head() { return cells.empty() ? nullptr : &cells.front(); }
};

// Tokenizer of the library file; keeps its state between calls.
class morvilex_lib_tokenizer {
  public:
    explicit morvilex_lib_tokenizer(FILE *stream) : in_(stream) {}
    // The next token; empty once the file is exhausted.
    const std::string &lib_next_token();

  private:
    int get();
    FILE *in_;
    std::string token_;
    int pending_ = -1; // a character read but not yet used
    bool done_ = false;
};

void morvilex_read_library(const char *path, morvilex_library &library);
// Appends a cell with the collected names in collected order and empties the list;
// without names it is the head cell.
morvilex_cell *NewCell(morvilex_library &library, const std::string &name,
                       std::vector<std::string> &names);
morvilex_cell *morvilex_find_cell(std::string_view name);
void morvilex_dump_library(const morvilex_library &library);

// ---------------------------------------------------------------- settings

struct morvilex_settings_t {
    bool supply_ports = false;
    bool verbose = false;
    std::string vdd_name;
    std::string vss_name;
    morvilex_library gate_library;
    FILE *in_file = nullptr;  // standard input unless a file was named
    FILE *out_file = nullptr; // standard output unless a file was named
    unsigned line = 0;        // line ends read from the BLIF input
    // Device and inode of the library file read, so that no output replaces it.
    std::uint64_t library_dev = 0, library_ino = 0;
};
extern morvilex_settings_t morvilex_settings;

[[noreturn]] void morvilex_fatal(const std::string &message);
void morvilex_close_files();
void morvilex_parse_warning(std::string_view text);
[[noreturn]] void morvilex_parse_error(const std::string &text, const std::string &object);
int morvilex_read_number(std::string_view text);
bool morvilex_strieq(std::string_view a, std::string_view b);

// The whole program: returns the exit status (fatal errors exit directly).
int morvilex_main(int argc, char **argv);

// ---------------------------------------------------------------- netlist

// One net of the model, named exactly as in the BLIF text ("b(3)" for an element).
struct morvilex_net {
    std::string name;      // short names are held in the net itself
    int index = -1;        // element number of name(n), -1 for a plain name
    unsigned base_len = 0; // length of the vector name in front of "(n)"
    bool input = false;
    bool output = false;
    bool internal = false;
    // Another net has the same name with letters folded (VHDL cannot tell them apart).
    bool fold_clash = false;
    std::uint32_t fold_hash = 0; // morvilex_fold_hash of the name
    // The writer's: the vector written for the net (-1 none), and for a name
    // that shares its folded form with nothing, 1 written as itself, 2 as an
    // extended identifier (0 otherwise).
    int vec = -1;
    char lone = 0;
};

// Hash of a name with its letters folded to lower case.
std::uint32_t morvilex_fold_hash(std::string_view name);

struct io_vector {
    std::string name;
    int lo = 0;
    int hi = 0;
    bool ascending = false;
};

struct io_lists {
    std::vector<int> bits;          // net ids of every declared name, in order
    std::vector<char> element;      // per bit: declared as name(n)
    std::vector<io_vector> raw;     // one (name, n, n) per element, before merging
    std::vector<io_vector> vectors; // merged
};

struct morvilex_instance {
    morvilex_cell *cell = nullptr;
    std::size_t first = 0; // actuals of pin i at morvilex_model::actuals[first + i], -1 unbound
    unsigned line = 0;
};

struct morvilex_model {
    std::string name;
    io_lists inputs;
    io_lists outputs;
    std::vector<int> internals; // net ids in order of first use
    std::vector<morvilex_instance> instances;
    std::vector<int> actuals;
    std::vector<morvilex_net> nets;
    // Per net: declared or made internal already (kept apart from the nets,
    // which a large netlist cannot hold in the cache).
    std::vector<char> known;
    // Open-addressing index of the nets by name. A slot holds the hash of the
    // name, the net id + 1 (0: empty; the top bit set for a name longer than
    // eight bytes) and the name's first eight bytes, so that a short name is
    // matched without a look at the net itself.
    struct net_slot {
        std::uint32_t hash = 0;
        std::uint32_t id = 0;
        std::uint64_t head = 0;
    };
    std::vector<net_slot> net_slots;
    // The net of that name, made on first use.
    int net(std::string_view name, int index = -1, unsigned base_len = 0);
    // The same with the name's morvilex_fold_hash already at hand.
    int net(std::string_view name, std::uint32_t hash, int index, unsigned base_len);
    // Room for about n nets before the first one is made.
    void expect_nets(std::size_t n);
};

// Scanner over the BLIF input: reads the next token into the buffer and
// returns it; an empty token means the end of the input.
void morvilex_scanner_start(FILE *in);
const std::string &morvilex_next_token(std::string &buffer);
// The same without a copy: the view lasts until the next call.
std::string_view morvilex_next_view();

void morvilex_convert();
void morvilex_parse_io(io_lists &lists, morvilex_model &model);
void morvilex_merge_vectors(const std::vector<io_vector> &raw, std::vector<io_vector> &merged);
void morvilex_parse_gate(const std::string &cell_name, bool is_latch, morvilex_model &model);

// ---------------------------------------------------------------- writer

void morvilex_write_vhdl(morvilex_model &model);
// The VHDL form of a name: itself when it is a usable basic identifier, else
// an extended identifier that keeps it exactly.
std::string morvilex_extended(std::string_view name);
bool morvilex_basic_identifier(std::string_view name);
