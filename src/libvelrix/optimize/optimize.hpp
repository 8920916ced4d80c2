// Optimization services shared inside the library.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "store/model.hpp"

namespace vrx {

// A solve made for a model runs while this lives: VRXterminate on the
// model stops it (and only then does).
class SolveRunning {
 public:
  explicit SolveRunning(VRXmodel *m);
  ~SolveRunning();
  SolveRunning(const SolveRunning &) = delete;
  SolveRunning &operator=(const SolveRunning &) = delete;

 private:
  VRXmodel *m_;
};

// The models a solve or a tuning run has claimed: each is busy (changes
// refused) and its solve running (SolveRunning) until the claim ends.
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

// A solve made for another model's call (feasRelax's least penalty in a
// scratch model): the terminate flag its runs watch in place of the
// model's own (the caller's model's, which VRXterminate sets), and the
// start of the call, from which TimeLimit counts.
struct SolveFor {
  std::atomic<bool> *terminate;
  std::chrono::steady_clock::time_point started;
};

// One solve of a claimed model (pending changes applied first) with the
// parameters of `env`; the outcome replaces the model's solution.  The model's
// entry lock is taken to load the problem and to store the result only.
int optimize_with(VRXmodel *m, const VRXenv *env, const SolveFor *on_behalf = nullptr);

// Replaces the model's solution (under its entry lock).
void drop_solution(VRXmodel *m);

// Routes Ctrl-C (SIGINT) to `flag` while it lives, when `armed` (a solve
// after VRXsetsignal); the process's own handler is restored afterwards.
class SigintScope {
 public:
  SigintScope(bool armed, std::atomic<bool> *flag);
  ~SigintScope();
  SigintScope(const SigintScope &) = delete;
  SigintScope &operator=(const SigintScope &) = delete;

 private:
  struct Guard;
  std::unique_ptr<Guard> guard_;
};

// The model's solution as JSON text, the elements listed as the parameter
// JSONSolDetail of the model's environment asks (optimize/jsonsolution.cpp).
std::string json_of(VRXmodel *m);
// The first text json_of() may write for the model (an element's name or
// tag) that is not UTF-8, which JSON text is made of, as "the VTag of
// variable 3"; "" when every one is.
std::string json_text_fault(VRXmodel *m);

}  // namespace vrx
