/*
 * Checks run in order and the first miss is returned as text, so quadratic rows are evaluated only
 * for a finite point of sufficient length.
 */
#include "solve/branch/written_rows.hpp"

#include <cmath>
#include <cstdio>

#include "solve/check/evidence.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx::branch {

std::string misses_as_written(const SolveProblem &p, const Lowered &m, const std::vector<double> &x,
                              const SolveSettings &s) {
  if (static_cast<int>(x.size()) < m.num_cols()) return "columns";
  // Needed before the comparisons below: a NaN excess is never greater than the tolerance, so it
  // would pass.
  for (double v : x)
    if (!std::isfinite(v)) return "columns (a value that is not finite)";
  if (std::string off = check_point(m, x, s, -1, 1.0); !off.empty()) return off;
  for (std::size_t k = 0; k < p.qrows.size(); ++k) {
    const double by = qrow_excess(p.qrows[k], x.data());
    if (by > s.FeasibilityTol) {
      // A long row name is truncated to fit, at 159 characters in all.
      char buf[160];
      std::snprintf(buf, sizeof buf, "quadratic constraint %s by %.3g", qrow_name(p, static_cast<int>(k)).c_str(), by);
      return buf;
    }
  }
  return {};
}

}  // namespace vrx::branch
