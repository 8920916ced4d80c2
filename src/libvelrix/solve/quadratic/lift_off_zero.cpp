// Loose cones' z lifted off zero (solve/quadratic/lift_off_zero.hpp).
#include "solve/quadratic/lift_off_zero.hpp"

#include <algorithm>
#include <cmath>

#include "solve/highs/highs_run.hpp"

namespace vrx {

// Works in rounds: lifts columns found at zero by eps_, then, once none is at zero, shrinks eps_
// until the bound has moved by no more than the target. A lift that leaves the master infeasible
// goes through shrink(), which draws on the same tries_ budget.
bool LiftOffZero::again(const std::vector<LooseCone> &cones, Lowered &m, HighsRun &run,
                        const std::vector<double> &x, double rb, const std::vector<double> &col_dual) {
  std::vector<double> y(x);
  std::vector<int> at_zero;
  complete_loose(cones, y, &at_zero);
  if (tries_ >= kTries || (!active_ && at_zero.empty())) return false;
  const double target = kLiftTol * std::max(1.0, std::fabs(active_ ? closure_ : rb));
  if (!active_) {
    // the first lift by what the reduced costs say moves the bound by
    // about the target (by 1 where they say nothing)
    active_ = true;
    closure_ = rb;
    double rc = 0.0;
    for (int z : at_zero)
      if (z < static_cast<int>(col_dual.size())) rc = std::max(rc, std::fabs(col_dual[z]));
    // With rb = 100 and rc = 2 the target is 1e-5, so eps_ starts at 5e-6.
    eps_ = std::min(1.0, target / std::max(rc, 1e-12));
  } else if (at_zero.empty()) {
    const double moved = rb - closure_;
    if (moved <= target) return false;
    // Aims at half the target, taking the move as proportional to eps_: a move of four targets
    // scales it by 0.125.
    eps_ *= std::max(1e-3, 0.5 * target / moved);
  }
  // Recorded once per column, so was_ keeps the bound from before any lift and a smaller eps_ can
  // still lower it.
  for (int z : at_zero)
    if (std::find(cols_.begin(), cols_.end(), z) == cols_.end()) cols_.push_back(z), was_.push_back(m.col_lower()[z]);
  ++tries_;
  apply(m, run);
  return true;
}

bool LiftOffZero::shrink(Lowered &m, HighsRun &run) {
  if (!active_ || tries_ >= kTries) return false;
  eps_ *= 1e-3;
  ++tries_;
  apply(m, run);
  return true;
}

void LiftOffZero::apply(Lowered &m, HighsRun &run) {
  m.own_columns();
  std::vector<double> lo, up;
  for (size_t k = 0; k < cols_.size(); ++k) {
    const int j = cols_[k];
    const double u = m.upper[j];
    // With was_ at 0, u = 1e-6 and eps_ = 1e-3 this gives 5e-7, still below u.
    m.lower[j] = std::max(was_[k], std::min(eps_, 0.5 * u));
    lo.push_back(m.lower[j]);
    up.push_back(u);
  }
  run.set_col_bounds(cols_, lo, up);
}

}  // namespace vrx
