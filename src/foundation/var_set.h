// Fixed-width bit vectors: sets of variables numbered from 0. Operations on
// two or three sets require equal widths and assert it.
#pragma once

#include "foundation/util.h"

#include <cstdio>

struct var_set_t {
    int n_elts;         // elements (bits)
    int n_words;        // 32-bit words, n_elts / 32 rounded up
    util_word_t *words; // element i is bit i % 32 of word i / 32
};

var_set_t *var_set_new(int n_elts);
var_set_t *var_set_copy(var_set_t *set);
var_set_t *var_set_copy_into(var_set_t *result, var_set_t *set);
void var_set_free(var_set_t *set);
int var_set_n_elements(var_set_t *set);
var_set_t *var_set_or(var_set_t *result, var_set_t *a, var_set_t *b);
var_set_t *var_set_and(var_set_t *result, var_set_t *a, var_set_t *b);
var_set_t *var_set_not(var_set_t *result, var_set_t *a);
int var_set_get_elt(var_set_t *set, int index);
void var_set_set_elt(var_set_t *set, int index);
void var_set_clear_elt(var_set_t *set, int index);
var_set_t *var_set_clear(var_set_t *set);
int var_set_meets(var_set_t *a, var_set_t *b);
int var_set_is_empty(var_set_t *set);
int var_set_is_full(var_set_t *set);
void var_set_print(FILE *stream, var_set_t *set);
int var_set_equal(var_set_t *a, var_set_t *b);
int var_set_differs(var_set_t *a, var_set_t *b);
unsigned int var_set_hash(var_set_t *set);
