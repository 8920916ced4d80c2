// The z of loose cones (solve/qrows/loose_cones.hpp) lifted off zero in the
// outer approximation's master.
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/qrows/loose_cones.hpp"

namespace vrx {

class HighsRun;

// Lifts the z of loose cones off zero in the master (bounds z >= eps in m
// and in the run), by as little as the objective allows.  The master's
// bound before the first lift is the problem's: the master without the
// loose cones is a relaxation of the closure of the problem's points.
class LiftOffZero {
 public:
  bool active() const { return active_; }
  // The master's bound before the first lift (lowered terms).
  double closure() const { return closure_; }
  // The last lift.
  double eps() const { return eps_; }
  // At the master's point x (every other row holds), bound rb, reduced
  // costs col_dual (may be empty): true when the bounds were changed and
  // another round is due -- a cone is at zero, or the last lift moved the
  // bound by more than kLiftTol relative.
  bool again(const std::vector<LooseCone> &cones, Lowered &m, HighsRun &run, const std::vector<double> &x,
             double rb, const std::vector<double> &col_dual);
  // The lifted master is infeasible: a smaller lift; false when none is left.
  bool shrink(Lowered &m, HighsRun &run);

  static constexpr double kLiftTol = 1e-7;
  static constexpr int kTries = 8;

 private:
  void apply(Lowered &m, HighsRun &run);
  bool active_ = false;
  double closure_ = 0.0, eps_ = 0.0;
  int tries_ = 0;
  std::vector<int> cols_{};
  std::vector<double> was_{};  // their lower bounds before
};

}  // namespace vrx
