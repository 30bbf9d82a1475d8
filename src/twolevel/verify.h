// Checks of covers by tautology: equivalence of two ON-sets within a
// don't-care set, and whether a PLA's three covers partition the space.
#pragma once

#include "twolevel/pla.h"

// 0 when F and F_old agree everywhere outside D_old, else 1 (with a message
// on cover_verify_stream for each direction that fails).
int cover_verify(set_family_t *F, set_family_t *F_old, set_family_t *D_old);
// Standard output by default; a program whose product goes there sends the
// messages elsewhere.
extern FILE *cover_verify_stream;
// 0 when the ON-set of PLA2 equals that of PLA1 within the don't-care set of
// PLA1, after putting PLA1's columns in the label order of PLA2; else 1.
int PLA_verify(pla_t *PLA1, pla_t *PLA2);
// Reorders the columns of PLA1 to the label order of PLA2, dropping the
// columns that PLA2 does not name.
void pla_permute_columns(pla_t *PLA1, pla_t *PLA2);
// 0 when ON-set, don't-care set and OFF-set are disjoint and cover the space.
int pla_check_partition(pla_t *PLA);
