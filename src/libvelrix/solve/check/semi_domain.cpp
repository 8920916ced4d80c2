// The domain of semi-continuous and semi-integer columns held at the answer
// (solve/check/semi_domain.hpp).
#include "solve/check/semi_domain.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "solve/lower/lowered.hpp"

namespace vrx {

namespace {

bool outside(const SemiColumn &c, double v, const SolveSettings &s) {
  // NaN is caught first because every comparison with it is false, so the integrality test below
  // would let it pass.
  if (std::isnan(v) || !in_semi_domain(v, c.lo, c.up, s.FeasibilityTol)) return true;
  return c.integer && std::fabs(v - std::round(v)) > s.IntFeasTol;
}

}  // namespace

std::vector<SemiColumn> semi_columns(const SolveProblem &p) {
  std::vector<SemiColumn> semi;
  const SolveProblem::Columns c = p.columns();
  if (!c.vtype) return semi;
  for (int j = 0; j < c.n; ++j) {
    const char t = c.vtype[j];
    if (t != 'S' && t != 'N') continue;
    const double lo = c.lb[j], up = c.ub[j];
    // with 0 inside [lb, ub] the domain is the range, which the bounds hold
    if (lo <= 0.0 && up >= 0.0) continue;
    // Bounds [2, 5] are kept, since 0 lies outside them, while [-1, 4] was skipped above.
    semi.push_back({j, lo, up, t == 'N'});
  }
  return semi;
}

// A point too short to hold a semi column counts as outside, and that length test must come first
// because it guards the read of x.
int outside_semi_domain(const std::vector<SemiColumn> &semi, const std::vector<double> &x, const SolveSettings &s) {
  for (const SemiColumn &c : semi)
    if (c.col >= static_cast<int>(x.size()) || outside(c, x[c.col], s)) return c.col;
  return -1;
}

int withdraw_outside_semi(const std::vector<SemiColumn> &semi, const SolveSettings &s, const LogFn &log,
                          SolveResult &r) {
  if (semi.empty()) return -1;
  // The pool is filtered even where the result has no point of its own, so solcount is recounted
  // before the early return.
  std::erase_if(r.pool, [&](const PoolSolution &q) { return outside_semi_domain(semi, q.x, s) >= 0; });
  r.solcount = static_cast<int>(r.pool.size());
  if (r.x.empty()) return -1;
  const int j = outside_semi_domain(semi, r.x, s);
  if (j < 0) return -1;
  // Read before the status is overwritten below; the log text, the gap and the return value all
  // depend on it.
  const bool claimed = r.status == kStatusOptimal || r.status == kStatusSuboptimal;
  if (log && s.OutputFlag) {
    const char *kind = "semi-continuous";
    double lo = 0.0, up = 0.0;
    for (const SemiColumn &c : semi)
      if (c.col == j) lo = c.lo, up = c.up, kind = c.integer ? "semi-integer" : "semi-continuous";
    char line[240];
    std::snprintf(line, sizeof line,
                  "Answer check: %s column %d is %.10g at the answer's point, neither 0 nor in [%g, %g]; %s\n", kind,
                  j, j < static_cast<int>(r.x.size()) ? r.x[j] : std::nan(""), lo, up,
                  claimed ? "the status claims no solution (NUMERIC)" : "the point is not kept");
    log(line);
  }
  if (claimed) {
    r.status = kStatusNumeric;
    r.objbound = r.mipgap = std::nan("");
  }
  // Pool members that passed the filter go too, so solcount drops to 0 here.
  r.x.clear(), r.rc.clear(), r.pi.clear(), r.slack.clear(), r.qcslack.clear(), r.qcpi.clear();
  r.vbasis.clear(), r.cbasis.clear(), r.pool.clear(), r.objnval.clear(), r.barx.clear();
  r.solcount = 0;
  r.objval = std::nan("");
  // A limit's objbound stays, but without an objective value there is no gap to report.
  if (!claimed) r.mipgap = std::nan("");
  r.boundvio = r.constrvio = r.intvio = 0.0;
  // -1 does not mean the point was kept: under a status other than optimal or suboptimal it is
  // cleared as well.
  return claimed ? j : -1;
}

}  // namespace vrx
