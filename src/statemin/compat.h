// From colour classes to the classes of the reduced machine: maximal
// compatibles and a cover of all states chosen from them.
#pragma once

#include "foundation/set.h"

extern set_family_t *compat_classes; // set c: the maximal compatible of colour c + 1
extern set_family_t *class_cover;    // the chosen classes, in the order chosen

void max_compatibles();
// The greedy cover, closed under the next-state relation: every set of next
// states that a class reaches under one input lies in some chosen class.
void find_closed_cover();
