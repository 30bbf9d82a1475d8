// Steps that the minimization drivers with and without an OFF-set share.
// Private to the two-level library.
#pragma once

#include "twolevel/calder.h"

// The ON-set as the drivers start from it: resimplified and its outputs
// unravelled where the switches ask, every cube unmarked as prime. F is
// replaced; cost holds the cost of F before the unravelling.
[[nodiscard]] set_family_t *driver_prepare_onset(set_family_t *F, cost_t *cost);
// irredundant (F, D), timed and traced as the irredundant step.
[[nodiscard]] set_family_t *driver_irredundant(set_family_t *F, set_family_t *D, cost_t *cost);
// The essential cubes taken out of *F and *D, traced, when the switch asks
// for them; an empty cover otherwise.
set_family_t *driver_take_essentials(set_family_t **F, set_family_t **D, cost_t *cost);
