// Optimization services shared inside the library.
#pragma once

#include "store/model.hpp"

namespace vrx {

// One solve of the model (pending changes applied first) with the
// parameters of `env`; the outcome replaces the model's solution.
int optimize_with(VRXmodel *m, const VRXenv *env);

// Frees the concurrent and multi-objective environments of a model.
void free_optimization_envs(VRXmodel *m);

}  // namespace vrx
