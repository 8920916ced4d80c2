#include "optimize/run/opt_handover.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "optimize/run/opt_problem.hpp"

namespace vrx {

namespace {

constexpr double kHighsInf = std::numeric_limits<double>::infinity();

double to_highs(double v) {
  if (v >= kInf) return kHighsInf;
  if (v <= -kInf) return -kHighsInf;
  return v;
}

bool needs_lowering(const VRXmodel *m) {
  const Store &s = m->s;
  if (m->n.sos > 0 || m->n.qrows > 0 || m->n.gens > 0 || s.numobj > 1) return true;
  for (const auto &entry : s.pwl)
    if (entry.first < m->n.vars) return true;
  // a quadratic objective with discrete columns is the engine's to judge
  if (!s.qobj.empty())
    for (int j = 0; j < m->n.vars; ++j)
      if (s.vtype[j] != 'C') return true;
  return false;
}

// The committed rows in one pass over the pool.  The update leaves the pool
// packed, the rows one after another: their entries are then read in place
// (the model is claimed for the solve, so nothing changes them meanwhile),
// otherwise copied.  Row sides are read in place too where they are the
// store's own: every upper side is the right-hand side when no row is a '>'
// row, every lower side when no row is a '<' row, and the kept lower sides
// (rangelo) when every row is a '<' row; HiGHS takes the store's +-1e100 as
// infinite.  False for a lower side on a row that is not a '<' row (the
// engine's checks answer that) or for more entries than HiGHS indexes.
bool rows_from_store(const VRXmodel *m, Lowered &L) {
  const Store &s = m->s;
  const int nrows = m->n.rows;
  std::size_t less = 0, greater = 0;
  for (int i = 0; i < nrows; ++i) {
    less += s.sense[i] == '<';
    greater += s.sense[i] == '>';
  }
  const bool upper_is_rhs = greater == 0, lower_is_rhs = less == 0;
  const bool lower_is_rangelo = less == static_cast<std::size_t>(nrows);
  L.start.resize(static_cast<std::size_t>(nrows) + 1);
  if (!upper_is_rhs) L.rupper.resize(nrows);
  if (!lower_is_rhs && !lower_is_rangelo) L.rlower.resize(nrows);
  L.start[0] = 0;
  const Index *base = nrows > 0 ? s.rows[0].index() : nullptr;
  const double *vbase = nrows > 0 ? s.rows[0].value() : nullptr;
  bool in_place = true;
  std::size_t nnz = 0;
  for (int i = 0; i < nrows; ++i) {
    const RowStore::View row = s.rows[i];
    in_place = in_place && row.index() == base + nnz && row.value() == vbase + nnz;
    nnz += row.size();
    if (nnz > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    L.start[i + 1] = static_cast<int>(nnz);
    const char sense = s.sense[i];
    const double lo = s.rangelo[i];
    if (sense != '<' && lo > -kInf) return false;
    if (!L.rlower.empty()) L.rlower[i] = sense == '<' ? to_highs(lo) : to_highs(s.rhs[i]);
    if (!L.rupper.empty()) L.rupper[i] = sense == '>' ? kHighsInf : to_highs(s.rhs[i]);
  }
  if (nrows > 0) {
    if (upper_is_rhs) L.borrowed_rupper = s.rhs.data();
    if (lower_is_rhs) L.borrowed_rlower = s.rhs.data();
    else if (lower_is_rangelo) L.borrowed_rlower = s.rangelo.data();
  }
  if (in_place && nnz > 0) {
    L.borrowed_index = base;
    L.borrowed_value = vbase;
    return true;
  }
  L.index.reserve(nnz);
  L.value.reserve(nnz);
  for (int i = 0; i < nrows; ++i) {
    const RowStore::View row = s.rows[i];
    L.index.insert(L.index.end(), row.index(), row.index() + row.size());
    L.value.insert(L.value.end(), row.value(), row.value() + row.size());
  }
  return true;
}

}  // namespace

bool problem_and_rows_from_store(VRXmodel *m, SolveProblem &p, Lowered &rows) {
  if (needs_lowering(m) || !rows_from_store(m, rows)) return false;
  const Store &s = m->s;
  const int ncols = m->n.vars, nrows = m->n.rows;
  // The columns and the rows' senses and right-hand sides are read in place,
  // as the rows' entries are: the solve's claim on the model keeps the
  // store's arrays unchanged until it ends.
  p.in_place.n = ncols;
  if (ncols > 0) {
    p.in_place.lb = s.lb.data();
    p.in_place.ub = s.ub.data();
    p.in_place.obj = s.obj.data();
    p.in_place.vtype = s.vtype.data();
  }
  p.sides_in_place.n = nrows;
  if (nrows > 0) {
    p.sides_in_place.sense = s.sense.data();
    p.sides_in_place.rhs = s.rhs.data();
  }
  // the lower sides of two-sided rows, by which the solve measures its rows
  if (std::any_of(s.rangelo.begin(), s.rangelo.begin() + nrows, [](double lo) { return lo > -kInf; }))
    p.rlo.assign(s.rangelo.begin(), s.rangelo.begin() + nrows);
  p.objsense = s.modelsense;
  p.objcon = s.objcon;
  p.qrow.reserve(s.qobj.size());
  p.qcol.reserve(s.qobj.size());
  p.qval.reserve(s.qobj.size());
  for (const QTerm &q : s.qobj) p.qrow.push_back(q.row), p.qcol.push_back(q.col), p.qval.push_back(q.val);
  p.start = column_values(m, kA_Start, ncols);
  p.hint = column_values(m, kA_VarHintVal, ncols);
  set_basis_of(m, p);
  return true;
}

}  // namespace vrx
