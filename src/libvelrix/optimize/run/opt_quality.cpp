// Solution quality figures of a stored solution: the largest violation of
// bounds, rows, integrality, dual feasibility and complementarity, where it
// occurs, and the sum of all violations.  The library solves the unscaled
// model, so the scaled ("S") figures equal the unscaled ones.
#include <algorithm>
#include <cmath>

#include "optimize/run/opt_quality.hpp"

namespace vrx {

namespace {

struct Worst {
  double max = 0.0, sum = 0.0;
  int index = -1;
  void add(double v, int i) {
    if (!(v > 0.0)) return;
    sum += v;
    if (v > max) max = v, index = i;
  }
};

// Records one family: value, S value, index, S index, sum, S sum.
void record(Solution &sol, Worst w, int value, int svalue, int index, int sindex, int sum,
            int ssum) {
  for (int id : {value, svalue}) sol.model_dbl[id] = w.max;
  for (int id : {sum, ssum}) sol.model_dbl[id] = w.sum;
  for (int id : {index, sindex})
    if (id >= 0) sol.model_int[id] = w.index < 0 ? 0 : w.index;
}

bool is_integral_type(char t) { return t == 'B' || t == 'I' || t == 'N'; }

}  // namespace

void compute_quality(VRXmodel *m, Solution &sol) {
  auto xs = sol.elem_dbl.find(kA_X);
  if (xs == sol.elem_dbl.end()) return;
  const std::vector<double> &x = xs->second;
  const Store &s = m->s;
  const int ncols = m->n.vars, nrows = m->n.rows;

  Worst bound, integ, constr, resid;
  for (int j = 0; j < ncols; ++j) {
    const bool semi = s.vtype[j] == 'S' || s.vtype[j] == 'N';
    double v = 0.0;
    if (s.lb[j] > -kInf) v = std::max(v, s.lb[j] - x[j]);
    if (s.ub[j] < kInf) v = std::max(v, x[j] - s.ub[j]);
    if (semi) v = std::min(v, std::fabs(x[j]));  // zero is allowed, whatever the range
    bound.add(v, j);
    if (is_integral_type(s.vtype[j])) integ.add(std::fabs(x[j] - std::round(x[j])), j);
  }
  auto slackit = sol.elem_dbl.find(kA_Slack);
  // Where the solve gave duals, c + Qx - A'pi (the gradient of the objective
  // at x, less the row prices) is summed in the same pass over the rows as
  // their activities.
  auto pit = sol.elem_dbl.find(kA_Pi), rcit = sol.elem_dbl.find(kA_RC);
  const bool duals = pit != sol.elem_dbl.end() && rcit != sol.elem_dbl.end();
  std::vector<double> reduced;
  if (duals) {
    reduced.assign(s.obj.begin(), s.obj.begin() + ncols);
    for (const QTerm &q : s.qobj) {
      reduced[q.row] += q.val * x[q.col];
      reduced[q.col] += q.val * x[q.row];
    }
  }
  for (int i = 0; i < nrows; ++i) {
    const RowStore::View row = s.rows[i];
    const Index *idx = row.index();
    const double *val = row.value();
    const std::size_t len = row.size();
    double a = 0.0;
    if (duals) {
      const double price = pit->second[i];
      for (std::size_t k = 0; k < len; ++k) {
        a += val[k] * x[idx[k]];
        reduced[idx[k]] -= val[k] * price;
      }
    } else {
      for (std::size_t k = 0; k < len; ++k) a += val[k] * x[idx[k]];
    }
    const double lo = i < static_cast<int>(s.rangelo.size()) ? s.rangelo[i] : -kInf;
    double v = 0.0;
    switch (s.sense[i]) {
      case '<': v = a - s.rhs[i]; break;
      case '>': v = s.rhs[i] - a; break;
      default: v = std::fabs(a - s.rhs[i]); break;
    }
    if (lo > -kInf) v = std::max(v, lo - a);
    constr.add(v, i);
    if (slackit != sol.elem_dbl.end() && lo <= -kInf)
      resid.add(std::fabs(s.rhs[i] - a - slackit->second[i]), i);
  }
  // Quadratic rows follow the linear ones in the combined constraint index.
  for (int q = 0; q < m->n.qrows; ++q) {
    const QRow &row = s.qrows[q];
    double a = 0.0;
    for (const Term &t : row.lin) a += t.val * x[t.idx];
    for (const QTerm &t : row.quad) a += t.val * x[t.row] * x[t.col];
    double v = row.sense == '<' ? a - row.rhs : row.sense == '>' ? row.rhs - a : std::fabs(a - row.rhs);
    constr.add(v, nrows + q);
  }
  record(sol, bound, kA_BoundVio, kA_BoundSVio, kA_BoundVioIndex, kA_BoundSVioIndex,
         kA_BoundVioSum, kA_BoundSVioSum);
  record(sol, constr, kA_ConstrVio, kA_ConstrSVio, kA_ConstrVioIndex, kA_ConstrSVioIndex,
         kA_ConstrVioSum, kA_ConstrSVioSum);
  record(sol, resid, kA_ConstrResidual, kA_ConstrSResidual, kA_ConstrResidualIndex,
         kA_ConstrSResidualIndex, kA_ConstrResidualSum, kA_ConstrSResidualSum);
  double maxvio = std::max(bound.max, constr.max);
  if (integ.max > 0.0 || std::any_of(s.vtype.begin(), s.vtype.begin() + ncols,
                                     is_integral_type)) {
    record(sol, integ, kA_IntVio, kA_IntVio, kA_IntVioIndex, -1, kA_IntVioSum, kA_IntVioSum);
    maxvio = std::max(maxvio, integ.max);
  }

  // Dual figures, where the solve gave duals (continuous models).
  if (duals) {
    const std::vector<double> &pi = pit->second, &rc = rcit->second;
    const double sense = s.modelsense;  // a maximisation flips every sign test
    Worst dual, dresid, compl_;
    for (int i = 0; i < nrows; ++i) {
      const double p = sense * pi[i];
      // a two-sided row may be priced at either side: any sign is feasible
      const bool two_sided = i < static_cast<int>(s.rangelo.size()) && s.rangelo[i] > -kInf;
      double v = 0.0;
      if (two_sided) v = 0.0;
      else if (s.sense[i] == '<') v = p;  // must not be positive
      else if (s.sense[i] == '>') v = -p; // must not be negative
      dual.add(v, i);
    }
    // The gradient less the row prices (reduced) is not known for a column
    // with a piecewise-linear term, nor for a model with several objectives
    // (the last pass priced a blend of them), nor with general constraints
    // (their rows are priced too).
    const bool multi = s.numobj > 1;
    // general constraints price rows of their own, which are not the model's
    const bool own_rows_only = m->n.gens == 0;
    for (int j = 0; j < ncols; ++j) {
      if (!multi && own_rows_only && !s.pwl.count(j)) dresid.add(std::fabs(reduced[j] - rc[j]), j);
      const double r = sense * rc[j];
      const double gap_lo = s.lb[j] > -kInf ? x[j] - s.lb[j] : kInf;
      const double gap_up = s.ub[j] < kInf ? s.ub[j] - x[j] : kInf;
      double c = 0.0;
      if (r > 0.0 && gap_lo < kInf) c = r * gap_lo;
      else if (r < 0.0 && gap_up < kInf) c = -r * gap_up;
      else if (r != 0.0) c = std::fabs(r);  // a reduced cost on a free side
      compl_.add(c, j);
    }
    record(sol, dual, kA_DualVio, kA_DualSVio, kA_DualVioIndex, kA_DualSVioIndex,
           kA_DualVioSum, kA_DualSVioSum);
    if (!multi && own_rows_only)
      record(sol, dresid, kA_DualResidual, kA_DualSResidual, kA_DualResidualIndex,
             kA_DualSResidualIndex, kA_DualResidualSum, kA_DualSResidualSum);
    record(sol, compl_, kA_ComplVio, kA_ComplVio, kA_ComplVioIndex, -1, kA_ComplVioSum,
           kA_ComplVioSum);
    maxvio = std::max(maxvio, dual.max);
  }
  sol.model_dbl[kA_MaxVio] = maxvio;
}

}  // namespace vrx
