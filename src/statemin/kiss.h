// The KISS reader of statemin: a scanner and a parser over standard input that
// keep every transition row as text, and the numbering of the states.
#pragma once

#include <cstdio>

// One transition. The index fields of the symbolic inputs and outputs stay
// unset: this reader knows binary cubes only.
struct fsm_row {
    char *input_text; // NULL when its width was wrong
    int input_index;
    char *present_text;
    int present_index; // 1-based, set by number_symbols
    char *next_text;
    int next_index;    // 1-based, set by number_symbols
    char *output_text; // NULL when its width was wrong
    int output_index;
};

// Token codes of the scanner; single characters come back as their own code.
enum {
    TOK_I = 257,
    TOK_O = 258,
    TOK_S = 259,
    TOK_R = 260,
    TOK_P = 261,
    TOK_E = 262,
    TOK_NAME = 263,
    TOK_CUBE = 264,
    TOK_NUMBER = 265,
};

extern fsm_row *fsm_rows;
extern int fsm_row_count;
extern int fsm_row_capacity;
extern int kiss_num_inputs;
extern int kiss_num_outputs;
extern char *kiss_reset_name; // "" when the input has no .r line
extern int kiss_mealy_flag;
extern int kiss_error_count;
// Index of the next character of the terminal line buffer, -1 after the end.
extern int kiss_line_pos;

// The text of the token yylex returned last.
extern const char *yytext;

extern int num_states;
extern char **state_names; // name of state k + 1 at index k

int yyparse();
int yylex();
void yyerror(const char *message);
void kiss_error(const char *message, const char *token);
char *kiss_strsav(const char *text);
int kiss_input_char(FILE *stream);
void kiss_add_transition();
void number_symbols();

// The scanner reads standard input, line by line when it is a terminal. This
// points it elsewhere (interactive != 0 for the line-by-line source) and
// forgets any earlier read; yyparse keeps a source set this way.
void kiss_set_source(FILE *stream, int interactive);
