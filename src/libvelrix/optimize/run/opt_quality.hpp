// Solution quality figures (the *Vio, *Residual attributes and MaxVio).
#pragma once

#include "store/model.hpp"

namespace vrx {

// Computes the figures of the solution values in `sol` (X, and Pi/RC/Slack
// where present) for the committed model.
void compute_quality(VRXmodel *m, Solution &sol);

}  // namespace vrx
