// A semi column outside its domain taken case by case (solve/semi_split.hpp).
#include "solve/semi_split.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "solve/check/quality.hpp"
#include "solve/check/semi_domain.hpp"

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// p with column `col` at 0 (on false) or a plain column over its own
// bounds, integer for a semi-integer one (on true); the columns owned.
SolveProblem one_case(const SolveProblem &p, int col, bool on) {
  SolveProblem q = p;
  if (p.columns_in_place()) {
    const SolveProblem::Columns c = p.columns();
    q.in_place = {};
    q.lb.assign(c.lb, c.lb + c.n);
    q.ub.assign(c.ub, c.ub + c.n);
    q.obj.assign(c.obj, c.obj + c.n);
    if (c.vtype) q.vtype.assign(c.vtype, c.vtype + c.n);
  }
  const char t = q.vtype[col];
  if (on) {
    q.vtype[col] = t == 'N' ? 'I' : 'C';
  } else {
    q.vtype[col] = 'C';
    q.lb[col] = q.ub[col] = 0.0;
  }
  return q;
}

// What is left of a limit after `spent`; false when nothing is.
bool left_of(double &limit, double spent) {
  if (std::isinf(limit)) return true;
  limit -= spent;
  return limit > 0.0;
}

}  // namespace

bool solve_semi_cases(const SolveProblem &p, int col, const SolveSettings &s, const LogFn &log,
                      std::chrono::steady_clock::time_point started, const SolveHalf &half, SolveResult &r) {
  if (s.events || !p.objectives.empty()) return false;
  const SolveProblem::Columns c = p.columns();
  if (!c.vtype || col < 0 || col >= c.n) return false;
  SolveSettings t = s;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double spent_work = r.work > 0.0 ? r.work : work_units(r.itercount, r.bariter, r.nodecount);
  if (!left_of(t.TimeLimit, elapsed) || !left_of(t.IterationLimit, r.itercount) ||
      !left_of(t.NodeLimit, r.nodecount) || !left_of(t.WorkLimit, spent_work))
    return false;
  if (log && s.OutputFlag) {
    char line[200];
    std::snprintf(line, sizeof line, "Solving again with column %d at 0, then with it a plain column over [%g, %g]\n",
                  col, c.lb[col], c.ub[col]);
    log(line);
  }
  SolveResult h[2];
  for (int k = 0; k < 2; ++k) {
    std::string error;
    if (half(one_case(p, col, k == 1), t, h[k], error) != 0) return false;
    if (h[k].status != kStatusOptimal && h[k].status != kStatusInfeasible) return false;
    // the second case runs on what the first left
    if (k == 0 && (!left_of(t.TimeLimit, h[0].runtime) || !left_of(t.IterationLimit, h[0].itercount) ||
                   !left_of(t.NodeLimit, h[0].nodecount) || !left_of(t.WorkLimit, h[0].work)))
      return false;
  }
  const double sense = p.objsense == -1 ? -1.0 : 1.0;
  int best = -1;
  for (int k = 0; k < 2; ++k)
    if (h[k].status == kStatusOptimal && (best < 0 || sense * h[k].objval < sense * h[best].objval)) best = k;
  SolveResult out;
  out.status = kStatusInfeasible;
  if (best >= 0) {
    out = std::move(h[best]);
    // the weaker of the cases' bounds (a continuous case's is its optimum)
    double bound = sense * kInf;
    for (int k = 0; k < 2; ++k) {
      const SolveResult &e = k == best ? out : h[k];
      if (e.status != kStatusOptimal) continue;
      const double b = std::isnan(e.objbound) ? e.objval : e.objbound;
      if (sense * b < sense * bound) bound = b;
    }
    out.objbound = bound;
    out.mipgap = relative_mip_gap(out.objbound, out.objval);
    // the other case's solutions join the pool, best first
    if (h[1 - best].status == kStatusOptimal)
      for (PoolSolution &q : h[1 - best].pool) out.pool.push_back(std::move(q));
    std::stable_sort(out.pool.begin(), out.pool.end(), [&](const PoolSolution &a, const PoolSolution &b) {
      return sense * a.objval < sense * b.objval;
    });
    if (out.pool.size() > static_cast<size_t>(std::max(1, s.PoolSolutions))) out.pool.resize(std::max(1, s.PoolSolutions));
    out.solcount = static_cast<int>(out.pool.size());
    // a MIP's answer: no duals, basis or ranging
    out.rc.clear(), out.pi.clear(), out.qcpi.clear(), out.vbasis.clear(), out.cbasis.clear();
    out.farkasdual.clear(), out.unbdray.clear(), out.ray.clear(), out.barx.clear();
    out.farkasproof = out.kappa = std::numeric_limits<double>::quiet_NaN();
    out.kappa_run = 0;
    out.sa = Sensitivity{};
    out.winmethod = -1;
  }
  out.ismip = true;
  out.isqp = r.isqp;
  out.itercount = r.itercount + h[0].itercount + h[1].itercount;
  out.bariter = r.bariter + h[0].bariter + h[1].bariter;
  out.nodecount = r.nodecount + h[0].nodecount + h[1].nodecount;
  r = std::move(out);
  return true;
}

}  // namespace vrx
