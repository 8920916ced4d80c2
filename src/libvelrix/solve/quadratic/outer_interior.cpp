// The outer approximation of a MIQCP or MIQP with the interior-point
// method's optima as the points of its cuts (the standard outer
// approximation): the continuous relaxation solved to optimality before the
// first MIP master, and each master's integer assignment solved to
// optimality (its point a candidate incumbent), every row cut where it is
// tight at those optima.  A master then needs few rounds.
#include <algorithm>
#include <string>
#include <vector>

#include "solve/interior/conic_form.hpp"
#include "solve/interior/interior_run.hpp"
#include "solve/quadratic/assignment.hpp"
#include "solve/quadratic/outer_rounds.hpp"

namespace vrx::outer {

namespace {

// The method's tolerances on these problems.
constexpr double kTol = 1e-8;

// The master's problem as far as the loop's rows go: its columns and
// bounds, its rows before the cuts, its objective (the epigraph's columns
// carry a quadratic one) and the loop's rows as quadratic rows.
Lowered base_problem(const Loop &L) {
  Lowered b = L.m;
  b.own_entries();
  b.own_row_sides();
  b.start.resize(static_cast<std::size_t>(L.base_rows) + 1);
  b.index.resize(static_cast<std::size_t>(b.start.back()));
  b.value.resize(static_cast<std::size_t>(b.start.back()));
  b.rlower.resize(L.base_rows);
  b.rupper.resize(L.base_rows);
  return b;
}

}  // namespace

bool Rounds::interior_cuts(Loop &L, const std::vector<double> *fix) {
  // (semi columns and columns written as parts keep the LP rounds, whose
  // vertices hold their values exactly, and so do integer columns without a
  // bound, along which a few cuts at interior optima leave a MIP master
  // open where HiGHS then calls it unbounded, and a master with the box on
  // its unbounded columns: an interior optimum puts a column without cost
  // midway to the box, where a point proves nothing)
  if (!L.loose.empty() || L.rows.empty() || has_semi_columns(L.m) || !L.m.wide.empty() || has_open_integers(L.m) ||
      boxed)
    return false;
  Lowered q = base_problem(L);
  if (fix) {
    q = fixed_assignment(q, *fix, q.col_lower(), q.col_upper());
  } else {  // the relaxation as Relaxed::build makes it: a semi column from zero on
    q.own_columns();
    for (int j = 0; j < q.num_cols(); ++j) {
      const int t = q.integrality[j];
      if (t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger) q.lower[j] = std::min(q.lower[j], 0.0);
      q.integrality[j] = kHighsVarTypeContinuous;
    }
    q.has_integers = false;
  }
  ConicForm f;
  std::string why;
  if (!conic_form(q, L.rows, f, why)) return false;
  InteriorLimits limits(L.s, terminate, started, Spent{iters, static_cast<double>(bar), nodes});
  const InteriorRun ipm = run_interior(f.prob, kTol, kTol, limits, LogFn(), InteriorView{1, 0.0, true});
  bar += ipm.result.iterations;
  // (an optimum read at the method's reduced tolerances passes no check
  // here: the LP rounds go on)
  if (ipm.result.status != conic::Status::kSolved || ipm.result.reduced) return false;
  ConicAnswer a;
  read_answer(q, L.rows, f, ipm.result, a);
  if (fix) {
    // a column written as parts is its parts' value exactly (the method
    // holds the row that links them only to its tolerance, relative to
    // values that may pass 2^31; a column the parts replace is in no row)
    for (const Lowered::WideSplit &w : L.m.wide) a.x[w.col] = w.weight * a.x[w.high] + a.x[w.low];
    L.consider(a.x);
  }
  CutBatch batch;
  for (int k = 0; k < static_cast<int>(L.rows.size()); ++k)
    if (row_tight(L.rows[k], a.x.data(), kTightRow) && make_cut(L.rows[k], a.x.data(), cut)) batch.add(cut, k, true);
  const int cuts = batch.size();
  if (cuts > 0) batch.flush(L, run.get(), have_relaxed ? relaxed.run.get() : nullptr);
  if (!fix) L.say("Outer approximation: the continuous relaxation's optimum %.10g by the interior-point method, "
                  "%d rows cut there", L.m.sense * lowered_objective(q, a.x), cuts);
  return true;
}

}  // namespace vrx::outer
