// Optimization services shared inside the library.
#pragma once

#include <vector>

#include "store/model.hpp"

namespace vrx {

// The models a solve or a tuning run has claimed: each is busy (changes
// refused) until the claim ends.
class SolveClaim {
 public:
  SolveClaim() = default;
  ~SolveClaim();
  SolveClaim(const SolveClaim &) = delete;
  SolveClaim &operator=(const SolveClaim &) = delete;
  // False, with nothing claimed, when the model is already busy.
  bool add(VRXmodel *m);

 private:
  std::vector<VRXmodel *> models_;
};

// One solve of a claimed model (pending changes applied first) with the
// parameters of `env`; the outcome replaces the model's solution.  The model's
// entry lock is taken to load the problem and to store the result only.
int optimize_with(VRXmodel *m, const VRXenv *env);

// Replaces the model's solution (under its entry lock).
void drop_solution(VRXmodel *m);

// Frees the concurrent and multi-objective environments of a model.
void free_optimization_envs(VRXmodel *m);

}  // namespace vrx
