/*
 * Copies the committed model out of the store into a SolveProblem, and an environment's parameters
 * into a SolveSettings, so that a solve works on arrays of its own. problem_from_store drives the
 * model side: columns and linear rows first, then the quadratic, piecewise-linear,
 * multi-objective, SOS and general constraint data, and last the caller's start, hint and basis.
 * The counts in m->n, not the lengths of the store's vectors, decide how many columns and rows go
 * over. Attributes that were never set stay empty vectors, while partly set ones are padded with
 * kUndefined.
 */
#include "optimize/run/opt_problem.hpp"

#include <algorithm>

#include "env/env.hpp"
#include "env/params.hpp"

namespace vrx {

// Per-column values of a stored attribute (Start, VarHintVal), or empty.
void set_basis_of(const VRXmodel *m, SolveProblem &p) {
  // The basis is taken whole or not at all, but the PStart and DStart values do not depend on it,
  // so they are copied before the check that may return early.
  const ExtraColumn *vb = m->s.varextras.find(kA_VBasis), *cb = m->s.rowextras.find(kA_CBasis);
  const std::size_t n = m->n.vars, rows = m->n.rows;
  p.pstart = column_values(m, kA_PStart, static_cast<int>(n));
  if (const ExtraColumn *d = m->s.rowextras.find(kA_DStart)) {
    // Filling with kUndefined first covers rows past the stored values; the min keeps the copy
    // inside both vectors when the attribute holds more values than there are rows.
    p.dstart.assign(rows, kUndefined);
    std::copy_n(d->d.begin(), std::min(rows, d->d.size()), p.dstart.begin());
  }
  // A status vector shorter than the model gives no basis: with 5 columns and 4 stored VBasis
  // values both outputs stay untouched. The check also keeps the two range copies below within
  // bounds.
  if (!vb || !cb || vb->i.size() < n || cb->i.size() < rows) return;
  p.vbasis.assign(vb->i.begin(), vb->i.begin() + n);
  p.cbasis.assign(cb->i.begin(), cb->i.begin() + rows);
}

std::vector<double> column_values(const VRXmodel *m, int attr, int ncols) {
  const ExtraColumn *c = m->s.varextras.find(attr);
  if (!c) return {};
  // The result has exactly ncols values once the attribute exists: 3 stored values and ncols 5
  // give those 3 and two kUndefined, and stored values past ncols are dropped. Callers can
  // therefore tell "never set" by an empty vector alone.
  std::vector<double> v(ncols, kUndefined);
  for (int j = 0; j < ncols && j < static_cast<int>(c->d.size()); ++j) v[j] = c->d[j];
  return v;
}

namespace {

// Objective 0 comes from the model's own coefficients and constant, the later ones from s.objn.
// Each is stored sparsely, without its zero coefficients.
void add_objectives(const VRXmodel *m, SolveProblem &p) {
  const Store &s = m->s;
  const int ncols = m->n.vars;
  SolveObjective o0;
  for (int j = 0; j < ncols; ++j)
    if (s.obj[j] != 0.0) o0.index.push_back(j), o0.value.push_back(s.obj[j]);
  o0.constant = s.objcon;
  o0.priority = s.obj0.priority;
  o0.weight = s.obj0.weight;
  o0.reltol = s.obj0.reltol;
  o0.abstol = s.obj0.abstol;
  p.objectives.push_back(std::move(o0));
  // s.objn starts at objective 1, so entry k is objective k + 1: numobj 3 runs k = 0 and 1, which
  // with objective 0 makes three.
  for (int k = 0; k + 1 < s.numobj; ++k) {
    SolveObjective o;
    // An objective without a stored entry is still pushed with its default values, so positions in
    // p.objectives keep matching objective numbers. A coefficient vector shorter than ncols counts
    // as zero for the remaining columns.
    if (k < static_cast<int>(s.objn.size())) {
      const ObjectiveN &n = s.objn[k];
      for (int j = 0; j < ncols && j < static_cast<int>(n.coef.size()); ++j)
        if (n.coef[j] != 0.0) o.index.push_back(j), o.value.push_back(n.coef[j]);
      o.constant = n.con;
      o.priority = n.priority;
      o.weight = n.weight;
      o.reltol = n.reltol;
      o.abstol = n.abstol;
    }
    p.objectives.push_back(std::move(o));
  }
}

// The committed general constraints with their own function settings.
void add_genconstrs(const VRXmodel *m, SolveProblem &p) {
  const Store &s = m->s;
  const int n = m->n.gens;
  if (n == 0) return;
  // Both lookups return -1 when the attribute was never set or its vector ends before constraint
  // k, so a constraint added after the attribute was stored is not read out of bounds.
  auto int_attr = [&](int attr, int k) {
    const ExtraColumn *c = s.genextras.find(attr);
    return c && k < static_cast<int>(c->i.size()) ? c->i[k] : -1;
  };
  auto dbl_attr = [&](int attr, int k) {
    const ExtraColumn *c = s.genextras.find(attr);
    return c && k < static_cast<int>(c->d.size()) ? c->d[k] : -1.0;
  };
  p.genconstrs.resize(n);
  for (int k = 0; k < n; ++k) {
    const GenConstr &g = s.gens[k];
    SolveGenConstr &o = p.genconstrs[k];
    o.kind = g.kind;
    o.var1 = g.var1;
    o.var2 = g.var2;
    o.ival = g.ival;
    o.sense = g.sense;
    o.num = g.num;
    o.vars = g.vars;
    o.vals = g.vals;
    o.vals2 = g.vals2;
    o.name = s.gennames.get(k);
    o.pieces = int_attr(kA_FuncPieces, k);
    o.piece_length = dbl_attr(kA_FuncPieceLength, k);
    o.piece_error = dbl_attr(kA_FuncPieceError, k);
    o.piece_ratio = dbl_attr(kA_FuncPieceRatio, k);
    o.nonlinear = int_attr(kA_FuncNonlinear, k);
  }
}

}  // namespace

SolveProblem problem_from_store(VRXmodel *m, std::vector<int> &rangerows) {
  const Store &s = m->s;
  const int ncols = m->n.vars, nrows = m->n.rows;
  SolveProblem p;
  // The explicit end at ncols leaves out anything the store's arrays hold past the committed
  // columns; the arrays must be at least that long.
  p.lb.assign(s.lb.begin(), s.lb.begin() + ncols);
  p.ub.assign(s.ub.begin(), s.ub.begin() + ncols);
  p.obj.assign(s.obj.begin(), s.obj.begin() + ncols);
  p.vtype.assign(s.vtype.begin(), s.vtype.begin() + ncols);

  // Entries are counted first so that the index and value arrays are allocated once rather than
  // regrown while the rows are appended.
  std::size_t nnz = 0;
  for (int i = 0; i < nrows; ++i) nnz += s.rows[i].size();
  p.rstart.reserve(nrows + 1);
  p.rindex.reserve(nnz + nrows);
  p.rvalue.reserve(nnz + nrows);
  p.sense.assign(s.sense.begin(), s.sense.begin() + nrows);
  p.rhs.assign(s.rhs.begin(), s.rhs.begin() + nrows);
  // Two-sided rows go to the solver as they are (lower side in rlo).
  rangerows.clear();
  // One finite lower side is enough to copy the whole rangelo array; with none, p.rlo stays empty.
  bool two_sided = false;
  for (int i = 0; i < nrows && !two_sided; ++i) two_sided = s.rangelo[i] > -kInf;
  if (two_sided) p.rlo.assign(s.rangelo.begin(), s.rangelo.begin() + nrows);
  // Row i occupies positions rstart[i] up to but not including rstart[i + 1], so there is one more
  // start than rows. Rows of 2, 0 and 3 entries give 0, 2, 2, 5; an empty row repeats its start.
  p.rstart.push_back(0);
  for (int i = 0; i < nrows; ++i) {
    for (const Term &t : s.rows[i]) p.rindex.push_back(t.idx), p.rvalue.push_back(t.val);
    p.rstart.push_back(static_cast<int64_t>(p.rindex.size()));
  }

  p.objsense = s.modelsense;
  p.objcon = s.objcon;
  p.qrow.reserve(s.qobj.size());
  for (const QTerm &q : s.qobj)
    p.qrow.push_back(q.row), p.qcol.push_back(q.col), p.qval.push_back(q.val);
  // Terms are keyed by column, so one whose column is not among the committed ones is skipped.
  for (const auto &[col, pw] : s.pwl)
    if (col < ncols) p.pwl.push_back(SolvePWL{col, pw.x, pw.y});
  // With a single objective p.objectives stays empty and p.obj with p.objcon describe it; those
  // two are filled in either case.
  if (s.numobj > 1) add_objectives(m, p);
  for (int k = 0; k < m->n.sos; ++k)
    p.sos.push_back(SolveSOS{s.sos[k].type, s.sos[k].ind, s.sos[k].weight});
  p.qrows.reserve(m->n.qrows);
  // A quadratic row keeps its linear and quadratic parts in separate parallel arrays, apart from
  // the linear rows' matrix.
  for (int k = 0; k < m->n.qrows; ++k) {
    const QRow &q = s.qrows[k];
    SolveQRow r;
    for (const Term &t : q.lin) r.lind.push_back(t.idx), r.lval.push_back(t.val);
    for (const QTerm &t : q.quad) r.qrow.push_back(t.row), r.qcol.push_back(t.col), r.qval.push_back(t.val);
    r.sense = q.sense;
    r.rhs = q.rhs;
    r.name = s.qnames.get(k);
    p.qrows.push_back(std::move(r));
  }
  p.num_qconstrs = m->n.qrows;
  add_genconstrs(m, p);
  p.start = column_values(m, kA_Start, ncols);
  p.hint = column_values(m, kA_VarHintVal, ncols);
  set_basis_of(m, p);
  if (!rangerows.empty()) {
    if (!p.start.empty()) p.start.resize(p.lb.size(), kUndefined);
    if (!p.hint.empty()) p.hint.resize(p.lb.size(), kUndefined);
  }
  return p;
}

// A field not assigned here keeps the default of SolveSettings, so a new parameter reaches the
// solve only once it is read here.
SolveSettings settings_from_env(const VRXenv *env) {
  const ParamReader r(env);  // one lock for all of them
  SolveSettings t;
  t.TimeLimit = r.dbl_value(ParamId::TimeLimit);
  t.MIPGap = r.dbl_value(ParamId::MIPGap);
  t.MIPGapAbs = r.dbl_value(ParamId::MIPGapAbs);
  t.Threads = r.int_value(ParamId::Threads);
  t.Method = r.int_value(ParamId::Method);
  t.Presolve = r.int_value(ParamId::Presolve);
  t.presolve.Aggregate = r.int_value(ParamId::Aggregate);
  t.presolve.AggFill = r.int_value(ParamId::AggFill);
  t.presolve.PreDepRow = r.int_value(ParamId::PreDepRow);
  t.presolve.PreSparsify = r.int_value(ParamId::PreSparsify);
  t.PreDual = r.int_value(ParamId::PreDual);
  t.MultiObjMethod = r.int_value(ParamId::MultiObjMethod);
  t.MultiObjPre = r.int_value(ParamId::MultiObjPre);
  t.Seed = r.int_value(ParamId::Seed);
  t.SolutionLimit = r.int_value(ParamId::SolutionLimit);
  t.NodeLimit = r.dbl_value(ParamId::NodeLimit);
  t.IterationLimit = r.dbl_value(ParamId::IterationLimit);
  t.BarIterLimit = r.int_value(ParamId::BarIterLimit);
  t.Cutoff = r.dbl_value(ParamId::Cutoff);
  t.BestObjStop = r.dbl_value(ParamId::BestObjStop);
  t.BestBdStop = r.dbl_value(ParamId::BestBdStop);
  t.FeasibilityTol = r.dbl_value(ParamId::FeasibilityTol);
  t.OptimalityTol = r.dbl_value(ParamId::OptimalityTol);
  t.IntFeasTol = r.dbl_value(ParamId::IntFeasTol);
  t.PSDTol = r.dbl_value(ParamId::PSDTol);
  t.IntegralityFocus = r.int_value(ParamId::IntegralityFocus);
  t.OutputFlag = r.int_value(ParamId::OutputFlag);
  t.PoolSolutions = r.int_value(ParamId::PoolSolutions);
  t.FuncMaxVal = r.dbl_value(ParamId::FuncMaxVal);
  // These five are the environment's values of the settings add_genconstrs reads for each
  // constraint.
  t.FuncPieces = r.int_value(ParamId::FuncPieces);
  t.FuncPieceLength = r.dbl_value(ParamId::FuncPieceLength);
  t.FuncPieceError = r.dbl_value(ParamId::FuncPieceError);
  t.FuncPieceRatio = r.dbl_value(ParamId::FuncPieceRatio);
  t.FuncNonlinear = r.int_value(ParamId::FuncNonlinear);
  t.Crossover = r.int_value(ParamId::Crossover);
  t.ObjScale = r.dbl_value(ParamId::ObjScale);
  t.SimplexPricing = r.int_value(ParamId::SimplexPricing);
  t.ScaleFlag = r.int_value(ParamId::ScaleFlag);
  t.PerturbValue = r.dbl_value(ParamId::PerturbValue);
  t.BarConvTol = r.dbl_value(ParamId::BarConvTol);
  t.BarQCPConvTol = r.dbl_value(ParamId::BarQCPConvTol);
  t.Heuristics = r.dbl_value(ParamId::Heuristics);
  t.MIPFocus = r.int_value(ParamId::MIPFocus);
  t.RINS = r.int_value(ParamId::RINS);
  t.Symmetry = r.int_value(ParamId::Symmetry);
  t.Cuts = r.int_value(ParamId::Cuts);
  t.DisplayInterval = r.int_value(ParamId::DisplayInterval);
  t.MarkowitzTol = r.dbl_value(ParamId::MarkowitzTol);
  t.StartNodeLimit = r.int_value(ParamId::StartNodeLimit);
  t.NodeMethod = r.int_value(ParamId::NodeMethod);
  t.DualReductions = r.int_value(ParamId::DualReductions);
  t.LPWarmStart = r.int_value(ParamId::LPWarmStart);
  t.InfUnbdInfo = r.int_value(ParamId::InfUnbdInfo);
  t.PoolSearchMode = r.int_value(ParamId::PoolSearchMode);
  t.PoolGap = r.dbl_value(ParamId::PoolGap);
  t.PoolGapAbs = r.dbl_value(ParamId::PoolGapAbs);
  t.WorkLimit = r.dbl_value(ParamId::WorkLimit);
  t.SoftMemLimit = r.dbl_value(ParamId::SoftMemLimit);
  t.MemLimit = r.dbl_value(ParamId::MemLimit);
  return t;
}

}  // namespace vrx
