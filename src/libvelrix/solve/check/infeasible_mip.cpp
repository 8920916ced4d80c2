// Evidence of a MIP's INFEASIBLE answer (solve/check/infeasible_mip.hpp).
#include "solve/check/infeasible_mip.hpp"

#include <algorithm>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/highs/highs_run.hpp"

namespace vrx {

namespace {

// m loaded in `run` under quiet settings; false when HiGHS refuses it.
bool load_quiet(HighsRun &run, const Lowered &m, const SolveSettings &s, double time_left, int presolve,
                SolveSettings &quiet) {
  quiet = s;
  quiet.OutputFlag = 0;
  quiet.events = nullptr;
  quiet.incumbent = nullptr;
  quiet.Presolve = presolve;
  quiet.SolutionLimit = 1;  // any point settles it
  // A bound set for the real objective would misjudge a zeroed one: with every point at 0, a
  // cutoff of -5 could rule out all of them, so the three go back to infinity.
  quiet.Cutoff = kInfinity;
  quiet.BestObjStop = -kInfinity;
  quiet.BestBdStop = kInfinity;
  // Both calls return true on failure, and configure runs only once the model is loaded.
  return !run.load(m) && !run.configure(quiet, m, time_left);
}

// Only the objective goes: rows, bounds and column types stay, so q has exactly m's feasible
// points and an answer about q holds for m.
Lowered without_objective(const Lowered &m) {
  Lowered q = m;
  q.own_columns();
  q.own_entries();
  q.own_row_sides();
  std::fill(q.cost.begin(), q.cost.end(), 0.0);
  q.offset = 0.0;
  q.qstart.clear();
  q.qdefinite.clear();
  q.qindex.clear();
  q.qvalue.clear();
  return q;
}

}  // namespace

Lowered relaxation_of(const Lowered &m) { return integrality_relaxed(without_objective(m)); }

Lowered integrality_relaxed(Lowered q) {
  q.own_columns();
  q.own_entries();
  q.own_row_sides();
  for (std::size_t j = 0; j < q.integrality.size(); ++j) {
    const int t = q.integrality[j];
    if (t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger) {
      // The column may also be 0, so a range of [2, 5] becomes [0, 5] and [-5, -2] becomes [-5,
      // 0]. Without the 0 the relaxation could lose points of m, and its infeasibility would prove
      // nothing.
      q.lower[j] = std::min(q.lower[j], 0.0);
      q.upper[j] = std::max(q.upper[j], 0.0);
    }
    q.integrality[j] = kHighsVarTypeContinuous;
  }
  q.has_integers = false;
  return q;
}

// Rebuilds the row-wise matrix from the kept rows. With rows of 2, 3 and 1 entries and the middle
// one dropped, start goes from {0, 2, 5, 6} to {0, 2, 3}.
Lowered rows_kept(const Lowered &m, const std::vector<char> &keep) {
  Lowered q = m;
  q.own_columns();
  q.own_entries();
  q.own_row_sides();
  std::vector<int> start{0}, index;
  std::vector<double> value, lo, up;
  for (int i = 0; i < m.num_rows(); ++i) {
    if (!keep[static_cast<std::size_t>(i)]) continue;
    index.insert(index.end(), q.index.begin() + q.start[i], q.index.begin() + q.start[i + 1]);
    value.insert(value.end(), q.value.begin() + q.start[i], q.value.begin() + q.start[i + 1]);
    lo.push_back(q.rlower[i]), up.push_back(q.rupper[i]);
    start.push_back(static_cast<int>(index.size()));
  }
  // Swapped in only after the loop, which still reads the old offsets and entries.
  q.start.swap(start), q.index.swap(index), q.value.swap(value), q.rlower.swap(lo), q.rupper.swap(up);
  q.orig_rows = std::min(q.orig_rows, q.num_rows());
  q.lazy_held = q.cuts_held = 0;  // what rows hold of a callback's is no longer known
  return q;
}

bool relaxation_infeasible(const Lowered &m, const SolveSettings &s, double time_left,
                           const std::atomic<bool> *terminate) {
  const Lowered relax = relaxation_of(m);
  SolveSettings quiet;
  HighsRun run(s.Threads);
  if (!load_quiet(run, relax, s, time_left, 0, quiet)) return false;  // certificates only without presolve
  RunOutcome o = run.run(relax, quiet, nullptr, terminate);
  std::vector<double> y;
  // An empty result from check_farkas means the ray is accepted. It is checked against relax, the
  // model that was run, whose columns and bounds differ from m's.
  return o.model_status == kHighsModelStatusInfeasible && run.dual_ray(y) && check_farkas(relax, y).empty();
}

PointSearch search_point(const Lowered &m, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, std::vector<double> &x, int presolve,
                         double node_limit, bool jump) {
  const Lowered q = without_objective(m);
  SolveSettings bounded = s;
  // The caller's own node limit still applies where it is the smaller.
  bounded.NodeLimit = std::min(s.NodeLimit, node_limit);
  SolveSettings quiet;
  HighsRun run(s.Threads);
  if (!load_quiet(run, q, bounded, time_left, presolve, quiet)) return PointSearch::kUnsettled;
  run.use_default_tolerances();
  if (!jump) run.without_feasibility_jump();
  RunOutcome o = run.run(q, quiet, nullptr, terminate);
  if (o.run_failed) return PointSearch::kUnsettled;
  // a search that pruned nodes unproven (RunOutcome::unproven_prunes) may have pruned the points
  if (o.model_status == kHighsModelStatusInfeasible) return o.unproven_prunes > 0 ? PointSearch::kUnsettled : PointSearch::kNone;
  // The point is checked against m under the caller's settings, not HiGHS's defaults; x is written
  // only once it passes.
  if (!o.has_primal || !check_point(m, o.col_value, s).empty()) return PointSearch::kUnsettled;
  x = std::move(o.col_value);
  return PointSearch::kFound;
}

bool no_point_found(const Lowered &m, const SolveSettings &s, double time_left,
                    const std::atomic<bool> *terminate, std::vector<double> &x) {
  // Found and unsettled both end here with false, so false alone does not mean that x holds a
  // point.
  if (search_point(m, s, time_left, terminate, x) != PointSearch::kNone) return false;
  // Compared with kFound, not kNone: running out of nodes here leaves the first search's answer
  // standing.
  return search_point(m, s, time_left, terminate, x, 0, kUnpresolvedPointNodes) != PointSearch::kFound;
}

}  // namespace vrx
