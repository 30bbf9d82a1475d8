// ASTG files: the reader with its tokenizer and error report, and the
// writers of a graph and of its marking. A reader runs on a stream, or on a
// string for markings and transition names given on a command line.
#pragma once

#include "astg/astg.h"

#include <cstdio>

// Lines and tokens are bounded: 179 characters stay, the rest of a line is
// read as a line of its own and the rest of a token is dropped.
constexpr int ASTG_LINE_SIZE = 180;
constexpr int ASTG_TOKEN_SIZE = 180;

struct astg_io_t {
    int from_file;
    int error; // 0, or -1 after the first error
    char line_buf[ASTG_LINE_SIZE];
    int line_size;
    int line_no;
    char token[ASTG_TOKEN_SIZE];
    int token_size;
    FILE *file;
    const char *line_start; // the current line
    const char *cursor;     // read position in it
    int pushback;           // 0, a character put back, or -1 for the sticky end
    int at_end;             // the current line is the end of the input
    int token_is_end;       // the token is the end mark
};

astg_t *astg_read_stream(FILE *stream, const char *name);
void astg_parse(astg_io_t *io, astg_t *stg);
// Reads "{...}" and marks the places it names; clear the tokens first to
// replace a marking.
void read_marking(astg_io_t *io, astg_t *stg);

// String mode when text is given, else stream mode (standard input for NULL).
void io_init(astg_io_t *io, FILE *stream, const char *text);
void io_free(astg_io_t *io);
int io_get(astg_io_t *io);
void io_unget(astg_io_t *io, int c);
// Reads the next token into io->token and returns it.
const char *io_token(astg_io_t *io);
int io_expect_char(astg_io_t *io, int c);
void io_expect_token(astg_io_t *io, const char *text);
void io_error(astg_io_t *io, const char *message);
void io_warning(astg_io_t *io, const char *message);
// The transition named by the current token, made when new with create;
// NULL after an error.
astg_vertex_t *io_find_trans(astg_io_t *io, astg_t *stg, int create);

void astg_write(astg_t *stg, int elide_implicit, FILE *stream);
void astg_write_marking(astg_t *stg, FILE *stream);
