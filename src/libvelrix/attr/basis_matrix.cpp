// The basis matrix of a stored simplex basis, dense, for the figures that
// need all of it: KappaExact and the singular vectors of its smallest
// singular value (VRXsingularvectors).  The basis is the solution's VBasis
// and CBasis: the columns of A of the basic variables and, for a basic
// constraint, its own unit column (its sign changes neither figure).
#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "attr/attr_access.hpp"
#include "store/attr_table.hpp"
#include "attr/basis_matrix.hpp"
#include "solve/dense_lu.hpp"
#include "solve/problem.hpp"

namespace vrx {

namespace {

const std::vector<int> *basis_of(const VRXmodel *m, int id) {
  auto it = m->sol.elem_int.find(id);
  return m->sol.present && it != m->sol.elem_int.end() ? &it->second : nullptr;
}

double norm2(const std::vector<double> &v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

}  // namespace

int basis_matrix(VRXmodel *m, const char *what, std::vector<double> &b, int &rows) {
  rows = m->n.rows;
  const std::vector<int> *vb = basis_of(m, kA_VBasis), *cb = basis_of(m, kA_CBasis);
  if (!vb || !cb || static_cast<int>(vb->size()) != m->n.vars || static_cast<int>(cb->size()) != rows)
    return fail(m, VRX_ERROR_DATA_NOT_AVAILABLE,
                std::string(what) + " needs a simplex basis: solve the model as an LP first");
  if (rows > kDenseBasisLimit)
    return fail(m, VRX_ERROR_NOT_SUPPORTED,
                std::string(what) + " is computed for bases of up to " + std::to_string(kDenseBasisLimit) +
                    " rows; this one has " + std::to_string(rows));
  b.assign(static_cast<std::size_t>(rows) * rows, 0.0);
  // the basic variables' columns, from the rows
  std::vector<int> slot(m->n.vars, -1);
  int k = 0;
  for (int j = 0; j < m->n.vars && k <= rows; ++j)
    if ((*vb)[j] == kBasic) slot[j] = k++;
  for (int i = 0; i < rows && k <= rows; ++i)
    if ((*cb)[i] == kBasic) {
      if (k < rows) b[static_cast<std::size_t>(k) * rows + i] = 1.0;
      ++k;
    }
  if (k != rows)
    return fail(m, VRX_ERROR_DATA_NOT_AVAILABLE,
                std::string(what) + " needs a basis of " + std::to_string(rows) + " basic variables and constraints; the stored one has " +
                    std::to_string(k));
  for (int i = 0; i < rows; ++i)
    for (Term t : m->s.rows[i])
      if (t.idx < m->n.vars && slot[t.idx] >= 0) b[static_cast<std::size_t>(slot[t.idx]) * rows + i] += t.val;
  return 0;
}

int basis_kappa_exact(VRXmodel *m, double &kappa) {
  std::vector<double> b;
  int n = 0;
  if (int rc = basis_matrix(m, "KappaExact", b, n)) return rc;
  if (n == 0) return kappa = 0.0, 0;
  double norm = 0.0;
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += std::fabs(b[static_cast<std::size_t>(j) * n + i]);
    norm = std::max(norm, s);
  }
  DenseLu lu;
  if (!lu.factor(b, n)) return kappa = HUGE_VAL, 0;
  double inverse = 0.0;
  std::vector<double> e(n);
  for (int j = 0; j < n; ++j) {
    std::fill(e.begin(), e.end(), 0.0);
    e[j] = 1.0;
    lu.solve(e);
    double s = 0.0;
    for (double v : e) s += std::fabs(v);
    inverse = std::max(inverse, s);
  }
  kappa = norm * inverse;
  return 0;
}

int basis_singular_vectors(VRXmodel *m, std::vector<double> &left, std::vector<double> &right) {
  std::vector<double> b;
  int n = 0;
  if (int rc = basis_matrix(m, "Singular vectors", b, n)) return rc;
  left.assign(n, 0.0);
  right.assign(n, 0.0);
  if (n == 0) return 0;
  const std::vector<double> original = b;
  DenseLu lu;
  if (!lu.factor(b, n)) {
    // a singular basis: a null vector from the factor's zero pivot is not
    // worked out; refuse rather than guess
    return fail(m, VRX_ERROR_NUMERIC, "The basis matrix is singular to working precision");
  }
  // Inverse iteration on B'B: v <- (B'B)^-1 v = B^-1 B^-T v, normalised;
  // it converges to the right singular vector of the smallest singular
  // value at the rate (sigma_min / sigma_next)^2.
  std::vector<double> v(n), prev(n);
  for (int i = 0; i < n; ++i) v[i] = 1.0 + 0.5 * std::sin(1.0 + i);  // no special direction
  double len = norm2(v);
  for (double &x : v) x /= len;
  for (int it = 0; it < kSingularIterations; ++it) {
    prev = v;
    lu.solve_transposed(v);
    lu.solve(v);
    len = norm2(v);
    if (!(len > 0.0) || !std::isfinite(len)) break;
    for (double &x : v) x /= len;
    double change = 0.0, dot = 0.0;
    for (int i = 0; i < n; ++i) dot += v[i] * prev[i];
    const double s = dot < 0.0 ? -1.0 : 1.0;
    for (int i = 0; i < n; ++i) change = std::max(change, std::fabs(v[i] - s * prev[i]));
    if (change <= kSingularTolerance) break;
  }
  // u = B v / |B v|
  std::vector<double> u(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) u[i] += original[static_cast<std::size_t>(j) * n + i] * v[j];
  len = norm2(u);
  if (len > 0.0)
    for (double &x : u) x /= len;
  left = std::move(u);
  right = std::move(v);
  return 0;
}

}  // namespace vrx
