// Loose cones on the interior-point path (solve/interior/loose_sides.hpp).
#include "solve/interior/loose_sides.hpp"

#include <algorithm>
#include <cmath>

#include "solve/interior/interior_run.hpp"

namespace vrx {

namespace {

// Lifts tried, each a thousand times smaller than the last (down to the
// least) where the program held off zero has no optimum (its z cannot
// reach that far).
constexpr int kLifts = 4;
constexpr double kShrink = 1e-3;

}  // namespace

bool LooseSides::taken(std::size_t k) const {
  return std::any_of(cones.begin(), cones.end(), [k](const LooseCone &c) { return c.row == static_cast<int>(k); });
}

bool LooseSides::complete(std::vector<double> &x, std::vector<int> *at_zero) const {
  return complete_loose(cones, x, at_zero);
}

std::vector<double> LooseSides::completed(const std::vector<double> &x) const {
  std::vector<double> y = x;
  complete_loose(cones, y);
  return y;
}

LooseSides take_loose_sides(const Lowered &m, std::vector<QcRow> &rows, const std::vector<int> &stuck) {
  return LooseSides{take_loose_cones(m, rows, [&](int z) {
    return std::find(stuck.begin(), stuck.end(), z) == stuck.end();
  })};
}

bool lift_off_apex(const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f, const conic::Problem &prob,
                   const LooseSides &loose, double tol_gap, double tol_feas, double target, double tol,
                   const std::function<double(const std::vector<double> &)> &objective,
                   const std::function<bool(const std::vector<double> &)> &holds, InteriorLimits &limits,
                   const LogFn &log, const std::vector<double> &col_dual, std::vector<double> &x, int &stopped,
                   std::vector<int> &stuck) {
  stopped = 0;
  std::vector<int> lifted;
  {
    std::vector<double> y = x;
    loose.complete(y, &lifted);
  }
  const double v0 = objective(x);
  double rc = 0.0;
  for (int z : lifted)
    if (z < static_cast<int>(col_dual.size())) rc = std::max(rc, std::fabs(col_dual[z]));
  // the first lift moves the objective by about the target where the
  // reduced costs say how far it moves (by 1 where they say nothing)
  const double least = tol;
  double eps = std::clamp(target / std::max(rc, 1e-12), least, std::max(1.0, least));
  // prob with the columns zs at least eps: its run
  auto lift = [&](const std::vector<int> &zs, double eps, InteriorRun &run) {
    conic::Problem held = prob;
    for (int z : zs) {
      const int at = f.col_lo[z];
      if (at < 0) return false;  // z fixed (at zero): no room to lift it
      held.b[at] = -std::max(m.col_lower()[z], std::min(eps, 0.5 * m.col_upper()[z]));
    }
    run = run_interior(held, tol_gap, tol_feas, limits, log, InteriorView{1, 0.0, true});
    return true;
  };
  for (int attempt = 0; attempt < kLifts && !lifted.empty(); ++attempt) {
    InteriorRun run;
    const bool room = lift(lifted, eps, run);
    if (run.stopped) return stopped = run.stopped, false;
    if (!room || (run.result.status != conic::Status::kSolved && eps <= least)) {
      // the z the rows hold at zero, each on its own where there are more
      if (lifted.size() > 1)
        for (int z : lifted) {
          InteriorRun one;
          if (!lift({z}, least, one) || (!one.stopped && one.result.status != conic::Status::kSolved))
            stuck.push_back(z);
        }
      if (stuck.empty()) stuck = lifted;
      return false;
    }
    if (run.result.status != conic::Status::kSolved) {
      eps = std::max(eps * kShrink, least);
      continue;
    }
    ConicAnswer a;
    read_answer(m, rows, f, run.result, a);
    // the objective is convex: along the segment from x to the lifted point
    // it rises by at most its share of the rise at the far end
    const double rise = objective(a.x) - v0;
    const double theta = rise > 0.5 * target ? 0.5 * target / rise : 1.0;
    std::vector<double> y(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) y[j] = x[j] + theta * (a.x[j] - x[j]);
    std::vector<int> more;
    if (loose.complete(y, &more) && objective(y) - v0 <= target && holds(y)) {
      x = std::move(y);
      return true;
    }
    // another cone's z at zero there: it is lifted too
    bool grew = false;
    for (int z : more)
      if (std::find(lifted.begin(), lifted.end(), z) == lifted.end()) lifted.push_back(z), grew = true;
    if (!grew) return false;
  }
  return false;
}

}  // namespace vrx
