#include "solve/interior/far_points.hpp"

#include <algorithm>
#include <cmath>

#include "solve/check/evidence.hpp"
#include "solve/interior/onto_rows.hpp"

namespace vrx {

namespace {

// Decades of distance the points go out at most, and how far the objective
// falls below the point's in all, in units of the objective's size there.
constexpr int kDecades = 18;
constexpr double kFar = 1e3;
// Or, where the points leave a curve the direction only touches before
// that (the straight line along a parabola's tangent), a fall that grows
// as the distance does, by 5 to 20 times a decade over kSteady decades in
// a row, to at least kNear times that size.
constexpr int kSteady = 5;
constexpr double kNear = 10.0;

}  // namespace

bool falls_without_end(const SolveProblem &p, const Lowered &m, const LooseSides &loose, const SolveSettings &s,
                       const std::vector<double> &point, const std::vector<double> &ray,
                       const std::function<bool()> &poll) {
  const std::size_t n = point.size();
  if (ray.size() < n || n == 0) return false;
  double size = 1.0, big = 0.0;
  for (std::size_t j = 0; j < n; ++j) size = std::max(size, std::fabs(point[j])), big = std::max(big, std::fabs(ray[j]));
  if (!(big > 0.0) || !std::isfinite(big) || !std::isfinite(size)) return false;
  auto holds = [&](const std::vector<double> &x) {
    return check_point(m, x, s).empty() && largest_row_miss(p, m, x) <= s.FeasibilityTol;
  };
  const double f0 = lowered_objective(m, point);
  // the objective's size at the point: its value and its terms' reach
  double scale = std::fabs(f0);
  for (std::size_t j = 0; j < n; ++j) scale += std::fabs(m.cost_of(static_cast<int>(j))) * (1.0 + std::fabs(point[j]));
  double last = f0;
  int steady = 0;
  for (int k = 1; k <= kDecades; ++k) {
    const double t = std::pow(10.0, k) * size / big;
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j) x[j] = point[j] + t * ray[j];
    loose.complete(x);
    if (!holds(x)) {
      if (poll() || !move_onto_rows(p, m, s, x, poll)) return false;
      loose.complete(x);
      if (!holds(x)) return false;
    }
    const double f = lowered_objective(m, x);
    if (!std::isfinite(f) || !(f < last)) return false;
    if (k >= 2 && f0 - f >= kFar * scale) return true;
    const double ratio = (f0 - f) / (f0 - last);
    steady = k >= 2 && ratio >= 5.0 && ratio <= 20.0 ? steady + 1 : 0;
    if (steady >= kSteady && f0 - f >= kNear * scale) return true;
    last = f;
  }
  return false;
}

}  // namespace vrx
