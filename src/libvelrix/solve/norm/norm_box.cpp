// Bounds implied by linear rows (activity bounds of the other terms).
#include "solve/norm/norm_box.hpp"

#include <cmath>

namespace vrx {

namespace {

// Tightened boxes feed the rows after them and the next pass, and such a chain may shrink forever
// by ever smaller steps. Stopping early only leaves the boxes wider.
constexpr int kPasses = 4;

bool finite(double v) { return std::isfinite(v) && !is_infinite(v); }

}  // namespace

// Tightens lo and up in place, so a later row already sees what an earlier one implied. Both need
// one entry per column, since indices are checked against the size of lo alone.
void imply_boxes(const SolveProblem &p, std::vector<double> &lo, std::vector<double> &up) {
  const SolveProblem::Sides sd = p.sides();
  // rows not yet checked (the run refuses malformed ones): nothing implied
  const size_t n = lo.size();
  // Offsets, indices and values are checked before any box is touched, so a malformed problem
  // leaves lo and up as they came.
  if (p.rstart.size() != static_cast<size_t>(sd.n) + 1 || p.rstart.front() != 0 ||
      p.rstart.back() != static_cast<int64_t>(p.rindex.size()) || p.rvalue.size() != p.rindex.size() ||
      (!p.rlo.empty() && p.rlo.size() != static_cast<size_t>(sd.n)))
    return;
  for (size_t i = 0; i + 1 < p.rstart.size(); ++i)
    if (p.rstart[i + 1] < p.rstart[i]) return;
  for (int j : p.rindex)
    if (j < 0 || static_cast<size_t>(j) >= n) return;
  for (double v : p.rvalue)
    if (!std::isfinite(v)) return;
  std::vector<double> mins, maxs;
  for (int pass = 0; pass < kPasses; ++pass) {
    bool changed = false;
    for (int i = 0; i < sd.n; ++i) {
      const char sense = sd.sense[i];
      const double rhs = sd.rhs[i];
      const double U = sense == '>' ? INFINITY : rhs;
      // A '<' row with a lower side in rlo is two-sided; an equality has its rhs on both sides.
      const double L = sense == '<' ? (p.rlo.empty() ? -INFINITY : p.rlo[i]) : rhs;
      const bool hasU = finite(U), hasL = finite(L);
      if (!hasU && !hasL) continue;
      // least and largest activity, with the count of terms open that way
      double amin = 0.0, amax = 0.0;
      int open_min = 0, open_max = 0;
      const int64_t b = p.rstart[i], e = p.rstart[i + 1];
      mins.resize(static_cast<size_t>(e - b));
      maxs.resize(static_cast<size_t>(e - b));
      for (int64_t k = b; k < e; ++k) {
        const double a = p.rvalue[k];
        const int j = p.rindex[k];
        const double at_min = a > 0.0 ? lo[j] : up[j], at_max = a > 0.0 ? up[j] : lo[j];
        // The bounds may move in the loop below, also through a second entry of the same column;
        // each term must take out of the sum exactly what it put in.
        mins[k - b] = at_min, maxs[k - b] = at_max;  // as the sums take them
        if (a == 0.0) continue;
        if (finite(at_min)) amin += a * at_min;
        else ++open_min;
        if (finite(at_max)) amax += a * at_max;
        else ++open_max;
      }
      for (int64_t k = b; k < e; ++k) {
        const double a = p.rvalue[k];
        const int j = p.rindex[k];
        if (a == 0.0) continue;
        const double at_min = mins[k - b], at_max = maxs[k - b];
        // the other terms' least activity: a x_j <= U - rest_min
        if (hasU) {
          const bool own_open = !finite(at_min);
          // One open term still lets its own column be bounded, as the rest is then finite; two
          // open terms imply nothing.
          if (open_min - (own_open ? 1 : 0) == 0) {
            const double rest = amin - (own_open ? 0.0 : a * at_min);
            // For x - y <= 3 with x >= 1 and y free, y has rest 1, so v = (3 - 1) / -1 = -2:
            // dividing by a negative a gives a lower bound.
            const double v = (U - rest) / a;
            double &bound = a > 0.0 ? up[j] : lo[j];
            const double slack = 1e-9 * (1.0 + std::fabs(v));
            // A finite bound must improve by more than the slack (6e-9 at v = 5), so rounding
            // noise does not keep the passes going.
            if (a > 0.0 ? v + slack < bound || !finite(bound) : v - slack > bound || !finite(bound)) {
              bound = v;
              changed = true;
            }
          }
        }
        // and their largest: a x_j >= L - rest_max
        if (hasL) {
          const bool own_open = !finite(at_max);
          if (open_max - (own_open ? 1 : 0) == 0) {
            const double rest = amax - (own_open ? 0.0 : a * at_max);
            const double v = (L - rest) / a;
            double &bound = a > 0.0 ? lo[j] : up[j];
            const double slack = 1e-9 * (1.0 + std::fabs(v));
            if (a > 0.0 ? v - slack > bound || !finite(bound) : v + slack < bound || !finite(bound)) {
              bound = v;
              changed = true;
            }
          }
        }
      }
    }
    if (!changed) break;
  }
}

}  // namespace vrx
