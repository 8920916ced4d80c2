// The relaxation of a MIP master in an instance of its own, and the rounds
// on it: cheap LP rounds before the MIP masters, and rounds with a master's
// integer columns fixed, which turn its point into a candidate incumbent.
#include "solve/quadratic/outer_loop.hpp"

#include "solve/check/evidence.hpp"

namespace vrx::outer {

bool Relaxed::build(const Lowered &m) {
  lp = m;
  lp.has_integers = false;
  fixable.clear();
  for (int j = 0; j < m.num_cols(); ++j) {
    if (m.integrality[j] == kHighsVarTypeContinuous) continue;
    fixable.push_back(j);
    if (m.integrality[j] != kHighsVarTypeInteger) lp.lower[j] = std::min(lp.lower[j], 0.0);  // semi
    lp.integrality[j] = kHighsVarTypeContinuous;
  }
  run = std::make_unique<HighsRun>();
  return !run->load(lp);
}

void continuous_rounds(Loop &L, Relaxed &R, int max_rounds, const std::vector<double> *fix,
                       HighsRun *main_run, const std::atomic<bool> *terminate,
                       const std::function<double()> &time_left, double &iters, Refine *polish) {
  HighsRun &run = *R.run;
  if (fix) {
    std::vector<double> lo, up;
    for (int j : R.fixable) {
      const double v = L.m.integrality[j] == kHighsVarTypeInteger ? std::round((*fix)[j]) : (*fix)[j];
      lo.push_back(v), up.push_back(v);
    }
    run.set_col_bounds(R.fixable, lo, up);
  }
  SolveSettings rs = L.s;
  rs.OutputFlag = 0;
  const LogFn quiet;
  Cut cut;
  std::vector<std::pair<double, int>> violated;
  for (int round = 1; round <= max_rounds; ++round) {
    if ((terminate && terminate->load()) || time_left() <= 0.0) break;
    rs.FeasibilityTol = polish ? polish->master_tol(L.s) : Refine{}.master_tol(L.s);
    if (run.configure(rs, R.lp, time_left())) break;
    RunOutcome o = run.run(R.lp, rs, quiet, terminate);
    iters += o.iterations;
    if (o.callback_failed || status_of(o, rs) != kStatusOptimal) break;
    violated.clear();
    for (int k = 0; k < static_cast<int>(L.rows.size()); ++k) {
      // with the integers fixed, a row the point breaks in its own units
      // too: the point is to be an incumbent, which must hold them so
      const double v = row_violation(L.rows[k], o.col_value.data());
      if (v > L.tol || (fix && L.own_units(k) &&
                        row_breach(L.rows[k], o.col_value.data(), L.breach_tol(L.rows[k])) > 0.0))
        violated.emplace_back(v, k);
    }
    if (!fix)
      L.say("Relaxation round %3d  bound %.10g  violated rows %d", round, L.m.sense * o.obj,
            static_cast<int>(violated.size()));
    if (violated.empty() && polish) polish->gather(L, o.col_value, o.obj, violated);
    if (violated.empty()) {
      if (polish) L.inc.clear(), L.inc_obj = kInf;  // the settled point replaces the one polished
      // (HiGHS has ended such a run "optimal" with a model's row broken
      // by 4e-3 where cuts scaled up to 1e4 sat beside it)
      if (fix && check_point(L.m, o.col_value, L.s, L.base_rows).empty()) L.consider(o.col_value);
      break;
    }
    std::sort(violated.begin(), violated.end(), [](auto &a, auto &b) { return a.first > b.first; });
    CutBatch batch;
    for (auto &[v, k] : violated) {
      if (batch.size() >= kMaxCutsPerRound) break;
      if (make_cut(L.rows[k], o.col_value.data(), cut)) batch.add(cut, k, true);
    }
    if (batch.size() == 0) break;
    batch.flush(L, main_run, R.run.get());
  }
  if (fix) {
    std::vector<double> lo, up;
    for (int j : R.fixable) lo.push_back(R.lp.lower[j]), up.push_back(R.lp.upper[j]);
    run.set_col_bounds(R.fixable, lo, up);
  }
}

}  // namespace vrx::outer
