// Multiple objectives, hierarchical by priority, blended within a priority.
//
// Levels are the distinct priorities, highest first.  A level minimizes
// (maximizes) the weighted sum of its objectives; once solved to optimality
// with value z, the row  level objective <= z + max(abstol, reltol * |z|)
// (in minimizing terms) keeps later levels from degrading it by more than
// the level's tolerances, which are the largest ObjNAbsTol and ObjNRelTol
// among its objectives.  The solution is that of the last level solved;
// ObjVal is the value of objective 0, ObjNVal that of each objective.
#include "solve/multiobj.hpp"

#include "solve/events.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <interfaces/highs_c_api.h>

#include "solve/highs/highs_run.hpp"
#include "solve/check/answer_steps.hpp"
#include "solve/check/confirm.hpp"
#include "solve/check/integer_rows.hpp"
#include "solve/check/quality.hpp"
#include "solve/result.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bound on objective 0 (lowered: times the sense) that the bound
// `level` on the blended objective of a level (lowered, over the points the
// levels before admit) gives: (level - the others' constants) / weight,
// where objective 0 is in the level with a positive weight and every other
// objective there with a weight moves with no column (a constant).  NaN
// where the level gives none (another objective's terms could make up for
// objective 0's); -inf where the level has no bound.
double objective0_bound(const SolveProblem &p, const std::vector<int> &members, int sense, double level) {
  if (std::find(members.begin(), members.end(), 0) == members.end() || !(p.objectives[0].weight > 0.0)) return kNaN;
  double others = 0.0;  // the other objectives' weighted constants (model sense)
  for (int k : members) {
    const SolveObjective &o = p.objectives[k];
    if (k == 0 || o.weight == 0.0) continue;
    if (std::any_of(o.value.begin(), o.value.end(), [](double v) { return v != 0.0; })) return kNaN;
    others += o.weight * o.constant;
  }
  if (std::isnan(level)) return kNaN;
  return (level - sense * others) / p.objectives[0].weight;
}

}  // namespace

EngineError check_objectives(const SolveProblem &p) {
  for (size_t k = 0; k < p.objectives.size(); ++k) {
    const SolveObjective &o = p.objectives[k];
    const std::string name = "objective " + std::to_string(k);
    if (o.index.size() != o.value.size())
      return {VRX_ERROR_INVALID_ARGUMENT, name + " has index and value arrays of different lengths"};
    for (size_t t = 0; t < o.index.size(); ++t) {
      if (o.index[t] < 0 || o.index[t] >= p.num_cols())
        return {VRX_ERROR_INDEX_OUT_OF_RANGE, name + " refers to an unknown column"};
      if (!std::isfinite(o.value[t])) return {VRX_ERROR_INVALID_ARGUMENT, name + " has a coefficient that is not finite"};
    }
    if (!std::isfinite(o.constant) || !std::isfinite(o.weight) || !(o.reltol >= 0.0) || !(o.abstol >= 0.0))
      return {VRX_ERROR_INVALID_ARGUMENT, name + " has an invalid constant, weight or tolerance"};
  }
  return {};
}

PriorityLevels priority_levels(const SolveProblem &p) {
  PriorityLevels levels;
  for (size_t k = 0; k < p.objectives.size(); ++k) levels[p.objectives[k].priority].push_back(static_cast<int>(k));
  return levels;
}

LevelObjective blend_level(const SolveProblem &p, const std::vector<int> &members, int ncols) {
  LevelObjective l;
  l.obj.assign(ncols, 0.0);
  for (int k : members) {
    const SolveObjective &o = p.objectives[k];
    for (size_t t = 0; t < o.index.size(); ++t) l.obj[o.index[t]] += o.weight * o.value[t];
    l.con += o.weight * o.constant;
    l.abstol = std::max(l.abstol, o.abstol);
    l.reltol = std::max(l.reltol, o.reltol);
  }
  return l;
}

bool level_settings_left(const SolveSettings &s, const std::vector<SolveSettings> &level_settings, size_t done,
                         std::chrono::steady_clock::time_point started, const Spent &spent, bool mip,
                         SolveSettings &ls, int &status) {
  ls = done < level_settings.size() ? level_settings[done] : s;
  ls.run = s.run;  // the passes are this run's
  // the solve's MultiObjPre presolves every level alike, and its
  // MultiObjMethod picks the simplex that starts a later level from the
  // basis of the one before; -1 leaves each level its own setting
  if (s.MultiObjPre >= 0) ls.Presolve = s.MultiObjPre;
  if (done > 0 && (s.MultiObjMethod == 0 || s.MultiObjMethod == 1)) ls.Method = s.MultiObjMethod;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double left = is_infinite(s.TimeLimit) ? kInfinity : s.TimeLimit - elapsed;
  if (done > 0 && left <= 0.0) {
    status = kStatusTimeLimit;
    return false;
  }
  if (!limits_left(s, spent, mip, ls, status)) return false;
  ls.TimeLimit = std::min(left, ls.TimeLimit);
  return true;
}

EngineError solve_multiobjective(const SolveProblem &p, Lowered &m, const SolveSettings &s,
                                 const std::vector<SolveSettings> &level_settings, const LogFn &log,
                                 const std::atomic<bool> *terminate,
                                 std::chrono::steady_clock::time_point started, SolveResult &r) {
  if (EngineError e = check_objectives(p)) return e;
  const PriorityLevels levels = priority_levels(p);
  struct MultiobjScope {
    EventSink *events;
    int run;
    ~MultiobjScope() {
      if (events) events->end_multiobj(run);
    }
  } scope{s.events, s.run};
  if (s.events) {
    std::vector<int> all(p.objectives.size());
    for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
    s.events->begin_multiobj(s.run, std::move(all));
  }

  HighsRun run;
  bool loaded = false;
  RunOutcome best;  // last run with a solution
  bool have_best = false;
  int status = kStatusOptimal;
  bool unproven = false;  // a level's optimum is unproven: SUBOPTIMAL at the end
  double bound0 = kNaN;   // the bound on objective 0 its level proved (objective0_bound)
  double iterations = 0.0, nodes = 0.0;
  int bar = 0;
  size_t done = 0;
  int passes_solved = 0;
  // Equality rows no whole-integer point meets, and the columns they narrow
  // (solve/check/integer_rows.hpp): the levels only add rows, so one check
  // holds for all of them.
  StopCheck stop(s, terminate, started);
  const IntegerRows equations = integer_rows(m, s, stop);
  if (stop.stopped()) {
    status = stop.status();
  } else if (!equations.infeasible.empty()) {
    status = kStatusInfeasible;
    if (log && s.OutputFlag) log("Integer rows: " + equations.infeasible + "; the problem is infeasible\n");
  }
  for (auto &[priority, members] : levels) {
    if (status != kStatusOptimal) break;
    const LevelObjective blend = blend_level(p, members, m.orig_cols);
    set_linear_objective(m, blend.obj, blend.con);
    if (!loaded) {
      if (EngineError e = run.load(m)) return e;
      narrow_integer_rows(equations, s, log, run);
      if (m.has_integers) run.set_start(lowered_start(p, m));
      loaded = true;
    } else {
      run.set_objective(m);
    }
    SolveSettings ls;
    if (!level_settings_left(s, level_settings, done, started, Spent{iterations, static_cast<double>(bar), nodes},
                             m.has_integers, ls, status))
      break;
    if (EngineError e = run.configure(ls, m, ls.TimeLimit)) return e;
    if (done > 0 && s.MultiObjMethod == 2) run.forget_solution();  // no start from the level before
    if (ls.OutputFlag && log)
      log("\nMulti-objectives: optimizing priority level " + std::to_string(priority) + " (" +
          std::to_string(members.size()) + " objective" + (members.size() > 1 ? "s" : "") + ")\n");

    if (s.events) s.events->begin_pass(s.run, members);
    RunOutcome o = run.run(m, ls, log, terminate);
    // the level's answer goes through the steps after a search, as a
    // single solve's (solve/check/answer_steps.hpp)
    Confirmed confirmed;
    SolveResult filled;  // a QP's outer approximation only: no level has a Hessian
    if (EngineError e = confirm_answer(p, m, ls, log, terminate, started, run, o, filled, confirmed, kPathLevel))
      return e;
    iterations += o.iterations;
    nodes += o.nodes;
    bar += o.bar_iterations;
    status = status_of(o, ls);
    // the level's bound holds over the points it searched, which hold every
    // point of the levels after it: the final point's too
    if (std::find(members.begin(), members.end(), 0) != members.end())
      bound0 = objective0_bound(p, members, m.sense, std::isnan(o.bound) ? -kInf : o.bound);
    // a level whose optimum nothing proved (a point without its evidence):
    // its optimum, and so the levels' after it, are unproven; they run on
    // from its point
    if (status == kStatusSuboptimal && o.has_primal) {
      unproven = true;
      status = kStatusOptimal;
    }
    // a checked point from another instance starts the next level
    if (confirmed.fresh && o.has_primal && m.has_integers && s.MultiObjMethod != 2) run.set_start(o.col_value);
    // A pass the callback ended counts as done with its best solution; ended
    // before it found one, it keeps the last pass's, which its rows admit.
    const bool kept_previous = o.pass_stopped && !o.has_primal && have_best;
    if ((o.pass_stopped && o.has_primal) || kept_previous) status = kStatusOptimal;
    const bool solved = has_solution(o, status);
    if (solved) {
      best = std::move(o);
      have_best = true;
    }
    ++done;
    if (solved) ++passes_solved;
    // the level's answer: its own solution or the one it kept
    if (s.events)
      s.events->end_pass(s.run, solved || kept_previous ? best.col_value.data() : nullptr, static_cast<size_t>(m.orig_cols));
    if (status != kStatusOptimal) break;
    if (done == levels.size()) break;

    // keep this level within its tolerance in the levels below
    double z = best.obj;
    if (kept_previous) {  // this level's value at the kept solution
      z = m.offset;
      for (int j = 0; j < m.num_cols(); ++j) z += m.cost[j] * best.col_value[j];
    }
    const double allowed = z + std::max(blend.abstol, blend.reltol * std::fabs(z));
    std::vector<int> idx;
    std::vector<double> val;
    // over the helper columns too: the parts of a column written as parts
    // carry its cost (solve/lower/wide_integers.hpp)
    for (int j = 0; j < m.num_cols(); ++j)
      if (m.cost[j] != 0.0) idx.push_back(j), val.push_back(m.cost[j]);
    if (!idx.empty() && run.add_row(-kInf, allowed - m.offset, idx, val) == kHighsStatusError)
      return {VRX_ERROR_NOT_SUPPORTED, "the row that keeps priority level " + std::to_string(priority) +
                                           " within its tolerance cannot go to HiGHS: " + run.row_refused()};
  }

  SolveSettings no_cutoff = s;
  no_cutoff.Cutoff = kInfinity;
  no_cutoff.PoolSolutions = 1;
  if (have_best) {
    fill_result(p, m, best, no_cutoff, r);
  } else {
    r.x.clear();
    r.solcount = 0;
  }
  // the levels' row of the steps after a search (solve/check/answer_steps.hpp)
  const int filled_status = r.status;
  r.status = unproven && status == kStatusOptimal ? kStatusSuboptimal : status;
  result_written(AnswerStep::kLevels, filled_status, r.status);
  r.ismultiobj = true;
  r.itercount = iterations;
  r.nodecount = nodes;
  r.bariter = bar;
  r.objnval.clear();
  if (!r.x.empty()) {
    for (const SolveObjective &o : p.objectives) r.objnval.push_back(objective_value(o, r.x));
    r.objval = r.objnval[0];
    r.pool.assign(1, PoolSolution{r.objval, r.x});
  }
  // ObjBound bounds objective 0 (ObjVal) as its level proved it, where that
  // level gives one (objective0_bound); a MIP's point always has its bound,
  // none reading as the least it can be (MIPGap inf), as a single
  // objective's; an LP's is its level's optimum where the solve is OPTIMAL
  r.objbound = r.mipgap = kNaN;
  if (m.has_integers) {
    const bool solved = !r.x.empty();
    if (std::isfinite(bound0) || solved) r.objbound = in_sense(m.sense, std::isnan(bound0) ? -kInf : bound0);
    r.mipgap = solved ? relative_mip_gap(r.objbound, r.objval) : kInf;
  } else if (r.status == kStatusOptimal && std::isfinite(bound0)) {
    r.objbound = in_sense(m.sense, bound0);
  }
  return {};
}

}  // namespace vrx
