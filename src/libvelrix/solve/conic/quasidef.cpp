// Ordering, factor and refined solves of a quasi-definite system
// (quasidef.hpp).
#include "solve/conic/quasidef.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "solve/conic/ordering.hpp"

namespace vrx::conic {
namespace {

double inf_norm(const double *v, int n) {
  double t = 0.0;
  for (int i = 0; i < n; ++i) t = std::max(t, std::abs(v[i]));
  return t;
}

}  // namespace

// Factors with more work than this (multiply-adds) go by supernodes.
constexpr double kSupernodalWork = 2e6;

QuasiDefinite::QuasiDefinite(Csc upper, std::vector<signed char> sign, Method method)
    : dim_(upper.cols), K_(std::move(upper)), sign_(std::move(sign)) {
  for (int j = 0; j < dim_; ++j) {
    const std::int64_t e = K_.start[j + 1] - 1;
    if (e < K_.start[j] || K_.index[e] != j) throw std::invalid_argument("a diagonal entry is missing");
  }
  perm_ = amd_order(dim_, K_.start, K_.index);
  permute();
  // the same ordering in a postorder of its elimination tree, so the
  // columns of each supernode are consecutive
  std::vector<int> parent, count;
  elimination_tree(C_, parent, count);
  const std::vector<int> post = postorder(parent);
  std::vector<int> perm(dim_);
  for (int k = 0; k < dim_; ++k) perm[k] = perm_[post[k]];
  perm_.swap(perm);
  permute();
  elimination_tree(C_, parent, count);
  double work = 0.0;
  for (int c : count) work += double(c) * double(c);
  super_ = method == Method::kSupernodal || (method == Method::kAuto && work > kSupernodalWork);
  if (super_) sn_.analyse(C_, parent, count);
  else ldl_.analyse(C_);
  work_.assign(dim_, 0.0);
  x_.assign(dim_, 0.0);
  res_.assign(dim_, 0.0);
  corr_.assign(dim_, 0.0);
}

// C_ (and the maps into it) for the ordering perm_.
void QuasiDefinite::permute() {
  std::vector<int> inv(dim_, 0);
  for (int k = 0; k < dim_; ++k) inv[perm_[k]] = k;
  C_ = Csc{};
  C_.rows = C_.cols = dim_;
  C_.start.assign(dim_ + 1, 0);
  for (int j = 0; j < dim_; ++j)
    for (std::int64_t p = K_.start[j]; p < K_.start[j + 1]; ++p) ++C_.start[std::max(inv[j], inv[K_.index[p]]) + 1];
  for (int k = 0; k < dim_; ++k) C_.start[k + 1] += C_.start[k];
  std::vector<std::int64_t> next(C_.start.begin(), C_.start.end() - 1);
  C_.index.assign(K_.nnz(), 0);
  C_.value.assign(K_.nnz(), 0.0);
  cmap_.assign(K_.nnz(), 0);
  cdiag_.assign(dim_, -1);
  for (int j = 0; j < dim_; ++j)
    for (std::int64_t p = K_.start[j]; p < K_.start[j + 1]; ++p) {
      const int a = inv[j], b = inv[K_.index[p]];
      const std::int64_t q = next[std::max(a, b)]++;
      C_.index[q] = std::min(a, b);
      cmap_[p] = q;
      if (a == b) cdiag_[a] = q;
    }
  csign_.assign(dim_, 1);
  for (int k = 0; k < dim_; ++k) csign_[k] = sign_[perm_[k]];
}

Ldl::Outcome QuasiDefinite::factor(const FactorSettings &fs, const std::function<bool()> &poll) {
  const std::int64_t nz = K_.nnz();
  for (std::int64_t p = 0; p < nz; ++p) C_.value[cmap_[p]] = K_.value[p];
  for (int k = 0; k < dim_; ++k) C_.value[cdiag_[k]] += csign_[k] * fs.static_reg;
  if (!units_) pivot_scales();
  if (super_) return sn_.factor(C_, csign_, cscale_, fs.dynamic_eps, fs.dynamic_delta, poll);
  return ldl_.factor(C_, csign_, cscale_, fs.dynamic_eps, fs.dynamic_delta, poll);
}

// A unit below 1 is taken as 1: a pivot judged and replaced at a smaller
// unit is one the rounding of the larger entries around it may have left,
// and refinement does not always undo the factor that takes it (tangent
// rows in mixed units, an infimum along a growing cone side).
void QuasiDefinite::set_units(const std::vector<double> &units) {
  cscale_.assign(dim_, 1.0);
  for (int k = 0; k < dim_; ++k) cscale_[k] = std::max(1.0, units[perm_[k]]);
  units_ = true;
}

// Each pivot's unit without units given: the largest entry of its column
// of C_ (both triangles), at least 1 (set_units).
void QuasiDefinite::pivot_scales() {
  cscale_.assign(dim_, 0.0);
  for (int j = 0; j < dim_; ++j)
    for (std::int64_t p = C_.start[j]; p < C_.start[j + 1]; ++p) {
      const double v = std::abs(C_.value[p]);
      cscale_[j] = std::max(cscale_[j], v);
      cscale_[C_.index[p]] = std::max(cscale_[C_.index[p]], v);
    }
  for (double &v : cscale_)
    if (!(v >= 1.0) || !std::isfinite(v)) v = 1.0;
}

// (each column's diagonal entry is its last: the constructor holds that)
void QuasiDefinite::multiply(const double *x, double *y) const {
  std::fill(y, y + dim_, 0.0);
  for (int j = 0; j < dim_; ++j) {
    const double xj = x[j];
    const std::int64_t diag = K_.start[j + 1] - 1;
    double yj = 0.0;
    for (std::int64_t p = K_.start[j]; p < diag; ++p) {
      const int i = K_.index[p];
      const double v = K_.value[p];
      y[i] += v * xj;
      yj += v * x[i];
    }
    y[j] += K_.value[diag] * xj;
    y[j] += yj;
  }
}

void QuasiDefinite::back_solve(const double *in, double *out) {
  for (int k = 0; k < dim_; ++k) work_[k] = in[perm_[k]];
  if (super_) sn_.solve(work_.data());
  else ldl_.solve(work_.data());
  for (int k = 0; k < dim_; ++k) out[perm_[k]] = work_[k];
}

bool QuasiDefinite::solve(const FactorSettings &fs, const double *b, double *x) {
  back_solve(b, x_.data());
  const double target = fs.refine_abstol + fs.refine_reltol * inf_norm(b, dim_);
  double last = std::numeric_limits<double>::infinity();
  bool ok = false, have_best = false;
  for (int it = 0;; ++it) {
    multiply(x_.data(), res_.data());
    for (int i = 0; i < dim_; ++i) res_[i] = b[i] - res_[i];
    const double norm = inf_norm(res_.data(), dim_);
    if (norm <= target) {
      ok = true;
      break;
    }
    // a correction is kept only where it gained at least the ratio (on a
    // singular system a correction that barely lowers the residual adds a
    // large step along the null space)
    if (have_best && !(norm <= last / fs.refine_stop_ratio)) {
      x_.swap(best_);
      break;
    }
    last = norm;
    if (it >= fs.refine_max) break;
    best_.swap(x_);
    x_.resize(dim_);
    have_best = true;
    back_solve(res_.data(), corr_.data());
    for (int i = 0; i < dim_; ++i) x_[i] = best_[i] + corr_[i];
  }
  std::copy(x_.begin(), x_.end(), x);
  return ok;
}

}  // namespace vrx::conic
