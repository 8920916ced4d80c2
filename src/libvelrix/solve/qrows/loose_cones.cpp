// Cones with a side that may grow without end (solve/qrows/loose_cones.hpp).
#include "solve/qrows/loose_cones.hpp"

#include <algorithm>
#include <cmath>

#include <interfaces/highs_c_api.h>

#include "solve/check/highs_values.hpp"

namespace vrx {

namespace {

using highs_values::open;

// Whether raising column j loosens the oriented quadratic row r or leaves
// it as it is: j is in no square or product other than as a side of a cone,
// and its linear coefficient is not positive.
bool loosens(const QcRow &r, int j) {
  if (r.kind == QcRow::kCone) {
    const bool side = std::find(r.sides.begin(), r.sides.end(), j) != r.sides.end();
    for (size_t t = 0; t < r.qv.size(); ++t)
      if ((r.qi[t] == j || r.qj[t] == j) && !(side && r.qv[t] < 0.0)) return false;
  } else {
    for (size_t t = 0; t < r.qv.size(); ++t)
      if (r.qi[t] == j || r.qj[t] == j) return false;
  }
  for (size_t t = 0; t < r.lv.size(); ++t)
    if (r.li[t] == j && (r.lv[t] > 0.0 || (r.equality && r.lv[t] != 0.0))) return false;
  return true;
}

}  // namespace

bool grows_freely(const Lowered &m, const std::vector<QcRow> &rows, int j) {
  if (j >= m.orig_cols || !open(m.col_upper()[j]) || m.cost_of(j) != 0.0) return false;
  if (!m.integrality.empty() && m.integrality[j] != kHighsVarTypeContinuous) return false;
  for (int c = 0; c + 1 < static_cast<int>(m.qstart.size()); ++c)
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k)
      if (c == j || m.qindex[k] == j) return false;
  const int *idx = m.row_index();
  const double *val = m.row_value(), *lo = m.row_lower(), *up = m.row_upper();
  for (int i = 0; i < m.num_rows(); ++i)
    for (int k = m.start[i]; k < m.start[i + 1]; ++k)
      if (idx[k] == j && ((val[k] > 0.0 && !open(up[i])) || (val[k] < 0.0 && !open(lo[i])))) return false;
  for (const QcRow &r : rows)
    if (!loosens(r, j)) return false;
  return true;
}

double LooseCone::squares(const double *x) const {
  double s = 0.0;
  for (size_t t = 0; t < cone.qv.size(); ++t)
    if (cone.qi[t] != y && cone.qj[t] != y) s += cone.qv[t] * x[cone.qi[t]] * x[cone.qj[t]];
  return s;
}

bool complete_loose(const std::vector<LooseCone> &cones, std::vector<double> &x, std::vector<int> *at_zero) {
  bool held = true;
  // A cone's y grows freely in every row left when it was taken, but may sit
  // in the squares of a cone taken before it (x^2 <= y^2 after
  // y^2 + x^2 <= t^2): the cones are completed last taken first, so that
  // each y is final before a cone whose squares hold it is completed.
  for (auto it = cones.rbegin(); it != cones.rend(); ++it) {
    const LooseCone &c = *it;
    const double s = c.squares(x.data());
    if (!(s > 0.0)) continue;
    double need;
    if (c.z < 0) {
      need = std::sqrt(s / c.a);
    } else {
      const double az = c.a * x[c.z];
      if (!(az * kFarSide > s)) {
        held = false;
        if (at_zero && std::find(at_zero->begin(), at_zero->end(), c.z) == at_zero->end()) at_zero->push_back(c.z);
        continue;
      }
      need = s / az;
    }
    x[c.y] = std::max(x[c.y], need);
  }
  return held;
}

}  // namespace vrx
