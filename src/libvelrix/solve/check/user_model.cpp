// An OPTIMAL point held to the caller's model (solve/check/user_model.hpp).
#include "solve/check/user_model.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

#include "solve/check/evidence.hpp"
#include "solve/check/integral.hpp"

namespace vrx {

namespace {

// Tests points against the caller's general constraints through genconstr_breach, where a negative
// index means that none is missed. A point that fails may be solved for again by complete_point
// with its integer columns fixed, then tested once more. Results that get no such second try lose
// their point and status instead.
std::string breach_text(const SolveProblem &p, int k, double by) {
  const std::string &name = p.genconstrs[k].name;
  char b[32];
  std::snprintf(b, sizeof b, "%.3g", by);
  return "general constraint " + (name.empty() ? std::to_string(k) : "'" + name + "'") + " is missed by " + b;
}

}  // namespace

std::string hold_general_constraints(const SolveProblem &p, const Lowered &m, const Lowered &held,
                                     const SolveSettings &s, double time_left, const std::atomic<bool> *terminate,
                                     RunOutcome &o, std::string &polished) {
  if (p.genconstrs.empty() || !o.has_primal || static_cast<int>(o.col_value.size()) < held.num_cols()) return {};
  double by = 0.0;
  // other solutions met on the way go to the pool only where they hold too
  std::erase_if(o.found, [&](const FoundSolution &f) { return genconstr_breach(p, m, s, f.x, by) >= 0; });
  const int k = genconstr_breach(p, m, s, o.col_value, by);
  if (k < 0) return {};
  const std::string what = breach_text(p, k, by);
  // a continuous problem's point comes with its duals: it is not replaced
  if (!held.has_integers) return what;
  // The polished point is kept apart, so o still has its own point if the LP fails or a constraint
  // is missed again.
  RunOutcome c;
  if (!complete_point(held, s, kPolishTol, time_left, terminate, o.col_value, c))
    return what + ", and with the integer columns fixed no point holds the rows";
  double again = 0.0;
  if (const int k2 = genconstr_breach(p, m, s, c.col_value, again); k2 >= 0)
    return what + ", and with the integer columns fixed " + breach_text(p, k2, again);
  // the polished point holds even where the gap fails: it takes o's place
  const std::string gap = check_mip_gap(c.obj, o.bound, s);
  // This gives c away, so its objective had to be compared with the bound first.
  adopt_point(o, std::move(c));
  if (!gap.empty()) return what + ", and with the integer columns fixed the " + gap;
  // Set only on full success: an empty return with this text filled in tells the caller that the
  // point was replaced.
  polished = what;
  return {};
}

void withdraw_missed_general(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                             SolveResult &r) {
  if (p.genconstrs.empty() || r.x.empty() || (r.status != kStatusOptimal && r.status != kStatusSuboptimal))
    return;
  double by = 0.0;
  const int k = genconstr_breach(p, m, s, r.x, by);
  if (k < 0) return;
  if (log && s.OutputFlag)
    log("Answer check: " + breach_text(p, k, by) + " at the answer's point; the status claims no solution (NUMERIC)\n");
  r.status = kStatusNumeric;
  // Everything that describes the point goes with it, duals, basis and pool included, so that no
  // value outlives the solution it belonged to.
  r.x.clear(), r.rc.clear(), r.pi.clear(), r.slack.clear(), r.qcslack.clear(), r.qcpi.clear();
  r.vbasis.clear(), r.cbasis.clear(), r.pool.clear();
  r.solcount = 0;
  r.objval = r.objbound = r.mipgap = std::nan("");
  r.boundvio = r.constrvio = r.intvio = 0.0;
}

bool holds_as_point(const SolveProblem &p, const Lowered &m, const Lowered &held, const SolveSettings &s,
                    double time_left, const std::atomic<bool> *terminate, std::vector<double> &x) {
  double by = 0.0;
  // A point whose integer columns are already whole is judged as it stands, with no LP: a breach
  // there is final.
  if (whole_point(held, x, s)) return genconstr_breach(p, m, s, x, by) < 0;
  RunOutcome c;
  if (!complete_point(held, s, kPolishTol, time_left, terminate, x, c) || genconstr_breach(p, m, s, c.col_value, by) >= 0)
    return false;
  // x changes only here, after both tests, so a caller told false still has the point it passed
  // in.
  x = std::move(c.col_value);
  return true;
}

}  // namespace vrx
