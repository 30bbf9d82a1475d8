// kudu: binary codes for the states of a finite-state machine and for the
// values of enumerated types in a symbolic truth table.
//
// One run reads one table into the process-wide record `kudu_run`, weighs the
// symbol pairs, chooses codes and writes KISS with ".code" lines, one-hot KISS
// or an encoded PLA.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Attraction weights and costs. Products of row counts overflow 32 bits on
// large tables, so the sums are kept in 64 bits.
typedef std::int64_t kudu_weight_t;

// Lengths above this draw the "panic" warning but are still encoded.
constexpr int KUDU_CODE_LENGTH_LIMIT = 8;
// The code table has 2^L entries; longer codes are refused outright.
constexpr int KUDU_MAX_CODE_LENGTH = 16;
// Columns a ".i" or ".o" may declare: as wide as the widest cube the suite's
// minimizer holds. A larger count is refused before its columns are made.
constexpr long KUDU_MAX_COLUMNS = 32736;

struct kudu_value {
    std::string text;
    int type = -1;   // symbolic columns only
    int symbol = -1; // -1 for a don't-care name (and in Boolean columns)
};

struct kudu_column {
    std::string name;
    bool boolean = false;
    int type = -1;
    std::vector<kudu_value> values; // one per row
};

struct kudu_symbol {
    std::string name;
    long code = -1; // index into the type's codes
};

struct kudu_code {
    bool used = false;
    std::string text;
    int symbol = -1;
};

struct encoding_type {
    std::string name;
    int n_symbols = 0;
    int code_length = 0;
    long n_codes = 0;
    bool input_weighted = false;
    bool output_weighted = false;
    std::string dash_code;
    std::vector<kudu_symbol> symbols;
    std::vector<kudu_code> codes;
    std::vector<kudu_weight_t> weights; // n_symbols x n_symbols, row major
};

struct kudu_run_t {
    std::vector<kudu_column> input_columns;
    std::vector<kudu_column> output_columns;
    std::vector<encoding_type> types;
    int n_rows = 0;
    bool has_reset = false;
    std::string reset_name; // KISS only
    int pla_inputs = 0;
    int pla_outputs = 0;
    FILE *input = nullptr;
    FILE *output = nullptr;
    const char *program = "kudu";

    bool straightforward = false;
    bool random_codes = false;
    bool dynamic_random = false;
    bool one_hot = false;
    int dominance = 1; // 0 input, 1 output, 2 coupled
    bool product_weights = true;
    bool code_length_given = false;
    long code_length = 0; // as given with -s, however large
    bool expand = false;
    bool group_embedding = false;
    bool pla_output = false;
    bool fsm_format = true;
};

extern kudu_run_t kudu_run;

// Driver.
int kudu_main(int argc, char **argv);
void kudu_reset_run();
void kudu_parse_options(int argc, char **argv);
[[noreturn]] void kudu_usage();
FILE *kudu_fopen(const char *path, const char *mode);
// The release named in the PLA header.
const char *kudu_release_text();
// "fatal error: " + message on standard error, exit status 1.
[[noreturn]] void kudu_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void kudu_vfatal(const char *format, va_list ap);

// Tables and readers.
bool is_dont_care_name(const std::string &text);
std::string code_text(long index, int length);
long code_value(const std::string &text, int length);
int code_distance(const std::string &a, const std::string &b, int length);
std::string default_names();
// Distance between two codes of a type as the readers built them.
int type_distance(const encoding_type &t, long a, long b);
inline kudu_weight_t &type_weight(encoding_type &t, int i, int j) {
    return t.weights[(size_t)i * t.n_symbols + j];
}
inline kudu_weight_t type_weight(const encoding_type &t, int i, int j) {
    return t.weights[(size_t)i * t.n_symbols + j];
}
// New type: all codes unused with their texts; exits on a length that cannot be held.
int new_encoding_type(const std::string &name, long code_length);
void read_fsm_table(FILE *in, FILE *out);
void read_symbolic_table(FILE *in, FILE *out);

// Weights.
void compute_weights();
void input_weights(int column);
void output_weights(int column);
int input_match(int row_a, int row_b);
int output_match(int row_a, int row_b);

// Annealing engine.
typedef int (*anneal_cost_fn)(void *data, double *cost);
typedef int (*anneal_move_fn)(void *data, int move_mode);
typedef int (*anneal_step_fn)(void *data);
void anneal(anneal_cost_fn cost, anneal_move_fn generate_move, anneal_step_fn keep_move,
            anneal_step_fn undo_move, void *data, FILE *diagnostics, double p1, double p2,
            double p3, double p4, int move_factor);

// The one random generator of the program: draws 0 .. 2^31 - 1.
long kudu_random();
void kudu_seed_random(unsigned long seed);
double uniform(double a, double b);
long random_int(long a, long b);

// Code assignment.
struct encode_context {
    encoding_type *type = nullptr;
    kudu_weight_t cost = 0; // cost of the current codes, kept up to date by the moves
    kudu_weight_t cost_before = 0;
    long a = 0, b = 0;
    int kind = 0; // 2 exchange, 1 a's symbol to b, 0 b's symbol to a
    // The change of cost of a move, read off per code bit: bit_weight[x * L + k]
    // is the weight between symbol x and the symbols whose codes have bit k set,
    // weight[x] all of x's weight (code length L; weights are symmetric). Built
    // by the first move; a move that is not undone enters it before the next one.
    std::vector<kudu_weight_t> bit_weight;
    std::vector<kudu_weight_t> weight;
    std::vector<kudu_weight_t> self_weight; // the diagonal, which the cost leaves out
    bool pending = false;
    int moved_ab = -1, moved_ba = -1; // symbols the pending move took from a to b, b to a
};
kudu_weight_t type_cost(const encoding_type &t);
void encode_symbols();
void encode_type(encoding_type &t);
int encode_cost(void *data, double *cost);
int encode_generate_move(void *data, int move_mode);
int encode_keep_state(void *data);
int encode_undo_move(void *data);
void random_encoding();
void group_embedding();

// Writers and code expansion.
void write_encoded_kiss(FILE *out);
void write_one_hot_kiss(FILE *out);
void write_encoded_pla(FILE *out);
void write_unused_code_rows(FILE *out);
void expand_codes();
void expand_code_by_minimizer(int type, long code);
// The minimizer program: $KUDU_CALDER when set and not empty, else "calder" on PATH.
const char *minimizer_program();
