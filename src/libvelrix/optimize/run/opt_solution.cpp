// A finished solve recorded as the model's solution attributes.
#include <cmath>
#include <limits>
#include <utility>

#include "attr/basis_matrix.hpp"
#include "env/params.hpp"
#include "files/store_bridge.hpp"
#include "optimize/run/opt_problem.hpp"
#include "optimize/run/presolve_map.hpp"
#include "optimize/run/opt_quality.hpp"
#include "solve/engine.hpp"
#include "solve/highs/warm.hpp"

namespace vrx {

namespace {

void put_dbl(Solution &sol, int id, double v) {
  if (!std::isnan(v)) sol.model_dbl[id] = v;
}

template <class T>
void put_elems(std::unordered_map<int, std::vector<T>> &into, int id, std::vector<T> &v,
               std::size_t n) {
  if (v.size() < n) return;  // not available for this kind of model
  v.resize(n);
  into[id] = std::move(v);
}

}  // namespace

void compute_kappa(VRXmodel *m, Solution &sol) {
  double kappa = std::numeric_limits<double>::quiet_NaN();
  // the instance gone or moved on: the exact figure of the stored basis
  // (which the estimate never exceeds), where it can be had
  if (!m->warm || !warm_kappa(m->warm.get(), sol.kappa_run, kappa))
    if (basis_kappa_exact(m, kappa)) kappa = std::numeric_limits<double>::quiet_NaN();
  try {
    put_dbl(sol, kA_Kappa, kappa);
  } catch (...) {  // no memory: Kappa stays unavailable
  }
}

void compute_sensitivity(VRXmodel *m, Solution &sol) {
  try {
    std::vector<int> rangerows;
    const SolveProblem p = problem_from_store(m, rangerows);
    Sensitivity sa;
    if (lp_sensitivity(p, settings_from_env(m->env), sol.elem_int[kA_VBasis], sol.elem_int[kA_CBasis],
                       sol.elem_dbl[kA_Slack], sa))
      return;  // not available
    const std::size_t ncols = m->n.vars, nrows = m->n.rows;
    for (auto [id, v] : {std::pair{kA_SAObjLow, &sa.obj_lo}, {kA_SAObjUp, &sa.obj_up}, {kA_SALBLow, &sa.lb_lo},
                         {kA_SALBUp, &sa.lb_up}, {kA_SAUBLow, &sa.ub_lo}, {kA_SAUBUp, &sa.ub_up}})
      put_elems(sol.elem_dbl, id, *v, ncols);
    put_elems(sol.elem_dbl, kA_SARHSLow, sa.rhs_lo, nrows);
    put_elems(sol.elem_dbl, kA_SARHSUp, sa.rhs_up, nrows);
  } catch (...) {  // no memory: the ranges stay unavailable
  }
}

void compute_prestat(VRXmodel *m, Solution &sol) {
  try {
    std::vector<int> fate;
    if (ParamReader(m->env).int_value(ParamId::Presolve) == 0) {
      // the solve presolved nothing: every column stays
      if (presolvable(files::snapshot(m))) fate.assign(m->n.vars, kPreKept);
    } else {
      fate = presolve_fates(files::snapshot(m), presolve_rules_of(m->env));
    }
    put_elems(sol.elem_int, kA_VarPreStat, fate, m->n.vars);
  } catch (...) {  // no memory: VarPreStat stays unavailable
  }
}

void store_solution(VRXmodel *m, SolveResult &r, const std::vector<int> &rangerows) {
  const std::size_t ncols = m->n.vars, nrows = m->n.rows;
  Solution sol;
  sol.present = true;
  // room for every figure a solve records (the quality figures are most of
  // them), so the tables are not regrown or rehashed while they fill
  sol.model_dbl.reserve(64);
  sol.model_int.reserve(24);
  sol.elem_dbl.reserve(8);
  sol.elem_int.reserve(2);
  sol.model_int[kA_Status] = r.status;
  sol.model_int[kA_SolCount] = r.solcount;
  sol.model_int[kA_BarIterCount] = r.bariter;
  if (r.winmethod >= 0) sol.model_int[kA_ConcurrentWinMethod] = r.winmethod;
  if (m->n.gens > 0) sol.model_int[kA_IsMIP] = r.ismip ? 1 : 0;
  put_dbl(sol, kA_Runtime, r.runtime);
  put_dbl(sol, kA_Work, r.work);
  put_dbl(sol, kA_Kappa, r.kappa);
  if (!r.farkasdual.empty()) put_dbl(sol, kA_FarkasProof, r.farkasproof);
  put_dbl(sol, kA_IterCount, r.itercount);
  put_dbl(sol, kA_NodeCount, r.nodecount);
  put_dbl(sol, kA_ObjBound, r.objbound);
  put_dbl(sol, kA_ObjBoundC, r.objbound);
  put_dbl(sol, kA_PoolObjBound, r.objbound);
  if (r.solcount > 0) {
    put_dbl(sol, kA_ObjVal, r.objval);
    put_dbl(sol, kA_MIPGap, r.mipgap);
  }

  // Slack of a two-sided row solved through its slack column: the distance
  // of the row's activity (the slack column's value) from its upper side.
  if (!rangerows.empty() && r.x.size() >= ncols + rangerows.size() &&
      r.slack.size() >= nrows) {
    for (std::size_t k = 0; k < rangerows.size(); ++k)
      r.slack[rangerows[k]] = m->s.rhs[rangerows[k]] - r.x[ncols + k];
  }
  // Its basis status is that of its slack column: basic when the activity
  // lies between the sides, else at a side.
  if (!rangerows.empty() && r.vbasis.size() >= ncols + rangerows.size() &&
      r.cbasis.size() >= nrows) {
    for (std::size_t k = 0; k < rangerows.size(); ++k)
      r.cbasis[rangerows[k]] = r.vbasis[ncols + k] == kBasic ? kBasic : kNonbasicLower;
  }
  put_elems(sol.elem_dbl, kA_X, r.x, ncols);
  put_elems(sol.elem_dbl, kA_RC, r.rc, ncols);
  put_elems(sol.elem_int, kA_VBasis, r.vbasis, ncols);
  put_elems(sol.elem_dbl, kA_Pi, r.pi, nrows);
  put_elems(sol.elem_dbl, kA_Slack, r.slack, nrows);
  put_elems(sol.elem_int, kA_CBasis, r.cbasis, nrows);
  put_elems(sol.elem_dbl, kA_BarX, r.barx, ncols);
  // an unbounded answer's direction: an LP's ray (with InfUnbdInfo) or the
  // one the library found and verified for a quadratic model
  if (r.unbdray.size() < ncols && r.status == kStatusUnbounded) r.unbdray = std::move(r.ray);
  put_elems(sol.elem_dbl, kA_UnbdRay, r.unbdray, ncols);
  put_elems(sol.elem_dbl, kA_FarkasDual, r.farkasdual, nrows);
  const std::size_t nqrows = m->n.qrows;
  if (nqrows > 0) {
    put_elems(sol.elem_dbl, kA_QCSlack, r.qcslack, nqrows);
    put_elems(sol.elem_dbl, kA_QCPi, r.qcpi, nqrows);
  }

  for (PoolSolution &ps : r.pool) {
    ps.x.resize(ncols);
    sol.pool_obj.push_back(ps.objval);
    sol.pool_x.push_back(std::move(ps.x));
  }
  sol.objnval = std::move(r.objnval);
  // the quality figures cost a pass over every row: made when first read
  if (sol.elem_dbl.count(kA_X)) sol.quality = compute_quality;
  // so is the basis condition estimate of a run on the kept instance
  if (r.kappa_run != 0 && std::isnan(r.kappa)) {
    sol.kappa = compute_kappa;
    sol.kappa_run = r.kappa_run;
  }
  // and the presolve fates of the columns
  sol.prestat = compute_prestat;
  // and the sensitivity ranges of an optimal LP basis
  if (r.status == kStatusOptimal && !r.ismip && !r.isqp && sol.elem_int.count(kA_VBasis) &&
      sol.elem_int.count(kA_CBasis) && sol.elem_dbl.count(kA_Slack))
    sol.sensitivity = compute_sensitivity;
  m->sol = std::move(sol);
}

}  // namespace vrx
