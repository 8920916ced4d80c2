// The KKT system: its pattern, ordering, values, factor and refined solves
// (kkt.hpp).
#include "solve/conic/kkt.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solve/conic/ordering.hpp"

namespace vrx::conic {
namespace {

double inf_norm(const double *v, int n) {
  double t = 0.0;
  for (int i = 0; i < n; ++i) t = std::max(t, std::abs(v[i]));
  return t;
}

}  // namespace

Kkt::Kkt(const Csc &P, const Csc &A, const Cones &cones) {
  build_pattern(P, A, cones);
  permute();
  ldl_.analyse(C_);
  update(cones);
  work_.assign(dim_, 0.0);
  res_.assign(dim_, 0.0);
  corr_.assign(dim_, 0.0);
}

void Kkt::build_pattern(const Csc &P, const Csc &A, const Cones &cones) {
  n_ = A.cols;
  m_ = A.rows;
  dim_ = n_ + m_ + 2 * cones.expanded();
  sign_.assign(dim_, 1);
  for (int i = n_; i < n_ + m_; ++i) sign_[i] = -1;
  // A by rows
  std::vector<std::int64_t> rstart(m_ + 1, 0);
  for (std::int64_t p = 0; p < A.nnz(); ++p) ++rstart[A.index[p] + 1];
  for (int i = 0; i < m_; ++i) rstart[i + 1] += rstart[i];
  std::vector<int> rcol(A.nnz());
  std::vector<double> rval(A.nnz());
  {
    std::vector<std::int64_t> next(rstart.begin(), rstart.end() - 1);
    for (int j = 0; j < n_; ++j)
      for (std::int64_t p = A.start[j]; p < A.start[j + 1]; ++p) {
        const std::int64_t q = next[A.index[p]]++;
        rcol[q] = j;
        rval[q] = A.value[p];
      }
  }
  K_ = Csc{};
  K_.rows = K_.cols = dim_;
  K_.start.assign(1, 0);
  auto put = [&](int row, double v) {
    K_.index.push_back(row);
    K_.value.push_back(v);
  };
  const bool hasP = P.cols > 0;
  for (int j = 0; j < n_; ++j) {
    double diag = 0.0;
    if (hasP)
      for (std::int64_t p = P.start[j]; p < P.start[j + 1]; ++p) {
        if (P.index[p] == j) diag += P.value[p];
        else put(P.index[p], P.value[p]);
      }
    put(j, diag);
    K_.start.push_back(std::int64_t(K_.index.size()));
  }
  // which cone each row is in, and its place there
  std::vector<int> cone_of(m_, -1);
  const auto &blocks = cones.blocks();
  for (size_t b = 0; b < blocks.size(); ++b)
    for (int i = 0; i < blocks[b].dim; ++i) cone_of[blocks[b].start + i] = int(b);
  zdiag_.assign(m_, 0);
  for (int i = 0; i < m_; ++i) {
    for (std::int64_t p = rstart[i]; p < rstart[i + 1]; ++p) put(rcol[p], rval[p]);
    const ConeBlock &c = blocks[cone_of[i]];
    if (c.kind == ConeKind::kSecondOrder && !c.expanded)
      for (int r = c.start; r < i; ++r) put(n_ + r, 0.0);
    zdiag_[i] = std::int64_t(K_.index.size());
    put(n_ + i, 0.0);
    K_.start.push_back(std::int64_t(K_.index.size()));
  }
  soc_.assign(blocks.size(), -1);
  int extra = n_ + m_;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const ConeBlock &c = blocks[b];
    if (!c.expanded) continue;
    soc_[b] = std::int64_t(K_.index.size());
    for (int side = 0; side < 2; ++side) {
      for (int r = c.start; r < c.start + c.dim; ++r) put(n_ + r, 0.0);
      put(extra, side == 0 ? 1.0 : -1.0);
      sign_[extra] = side == 0 ? 1 : -1;
      ++extra;
      K_.start.push_back(std::int64_t(K_.index.size()));
    }
  }
}

void Kkt::permute() {
  perm_ = amd_order(dim_, K_.start, K_.index);
  inv_.assign(dim_, 0);
  for (int k = 0; k < dim_; ++k) inv_[perm_[k]] = k;
  C_ = Csc{};
  C_.rows = C_.cols = dim_;
  C_.start.assign(dim_ + 1, 0);
  for (int j = 0; j < dim_; ++j)
    for (std::int64_t p = K_.start[j]; p < K_.start[j + 1]; ++p)
      ++C_.start[std::max(inv_[j], inv_[K_.index[p]]) + 1];
  for (int k = 0; k < dim_; ++k) C_.start[k + 1] += C_.start[k];
  std::vector<std::int64_t> next(C_.start.begin(), C_.start.end() - 1);
  C_.index.assign(K_.nnz(), 0);
  C_.value.assign(K_.nnz(), 0.0);
  cmap_.assign(K_.nnz(), 0);
  cdiag_.assign(dim_, 0);
  for (int j = 0; j < dim_; ++j)
    for (std::int64_t p = K_.start[j]; p < K_.start[j + 1]; ++p) {
      const int a = inv_[j], b = inv_[K_.index[p]];
      const std::int64_t q = next[std::max(a, b)]++;
      C_.index[q] = std::min(a, b);
      cmap_[p] = q;
      if (a == b) cdiag_[a] = q;
    }
  csign_.assign(dim_, 1);
  for (int k = 0; k < dim_; ++k) csign_[k] = sign_[perm_[k]];
}

void Kkt::update(const Cones &cones) {
  const auto &blocks = cones.blocks();
  const auto &w = cones.w();
  double *kv = K_.value.data();
  for (size_t b = 0; b < blocks.size(); ++b) {
    const ConeBlock &c = blocks[b];
    const int r = c.start, d = c.dim;
    const double eta = cones.eta(int(b)), eta2 = eta * eta;
    if (c.kind == ConeKind::kZero) {
      for (int i = r; i < r + d; ++i) kv[zdiag_[i]] = 0.0;
    } else if (c.kind == ConeKind::kNonneg) {
      for (int i = r; i < r + d; ++i) kv[zdiag_[i]] = -w[i] * w[i];
    } else if (!c.expanded) {
      for (int col = 0; col < d; ++col) {
        const std::int64_t first = zdiag_[r + col] - col;
        for (int a = 0; a <= col; ++a) {
          const double J = a != col ? 0.0 : (a == 0 ? 1.0 : -1.0);
          kv[first + a] = -eta2 * (2.0 * w[r + a] * w[r + col] - J);
        }
      }
    } else {
      kv[zdiag_[r]] = -eta2 * cones.d0(int(b));
      for (int i = r + 1; i < r + d; ++i) kv[zdiag_[i]] = -eta2;
      const std::int64_t us = soc_[b], vs = us + d + 1;
      for (int a = 0; a < d; ++a) {
        kv[us + a] = eta * cones.u()[r + a];
        kv[vs + a] = eta * cones.v()[r + a];
      }
    }
  }
}

Ldl::Outcome Kkt::factor(const KktSettings &ks, const std::function<bool()> &poll) {
  const std::int64_t nz = K_.nnz();
  for (std::int64_t p = 0; p < nz; ++p) C_.value[cmap_[p]] = K_.value[p];
  for (int k = 0; k < dim_; ++k) C_.value[cdiag_[k]] += csign_[k] * ks.static_reg;
  return ldl_.factor(C_, csign_, ks.dynamic_eps, ks.dynamic_delta, poll);
}

void Kkt::multiply(const double *x, double *y) const {
  std::fill(y, y + dim_, 0.0);
  for (int j = 0; j < dim_; ++j) {
    const double xj = x[j];
    double yj = 0.0;
    for (std::int64_t p = K_.start[j]; p < K_.start[j + 1]; ++p) {
      const int i = K_.index[p];
      const double v = K_.value[p];
      y[i] += v * xj;
      if (i != j) yj += v * x[i];
    }
    y[j] += yj;
  }
}

bool Kkt::solve(const KktSettings &ks, const double *rhs, double *sol) {
  const int nm = n_ + m_;
  std::vector<double> b(dim_, 0.0), x(dim_, 0.0), best;
  std::copy(rhs, rhs + nm, b.begin());
  auto back_solve = [&](const std::vector<double> &in, std::vector<double> &out) {
    for (int k = 0; k < dim_; ++k) work_[k] = in[perm_[k]];
    ldl_.solve(work_.data());
    for (int k = 0; k < dim_; ++k) out[perm_[k]] = work_[k];
  };
  back_solve(b, x);
  const double target = ks.refine_abstol + ks.refine_reltol * inf_norm(b.data(), dim_);
  double last = std::numeric_limits<double>::infinity();
  bool ok = false;
  for (int it = 0;; ++it) {
    multiply(x.data(), res_.data());
    for (int i = 0; i < dim_; ++i) res_[i] = b[i] - res_[i];
    const double norm = inf_norm(res_.data(), dim_);
    if (!(norm < last)) {  // no better: keep the last point
      if (!best.empty()) x.swap(best);
      break;
    }
    last = norm;
    if (norm <= target) {
      ok = true;
      break;
    }
    if (it >= ks.refine_max) break;
    best = x;
    back_solve(res_, corr_);
    for (int i = 0; i < dim_; ++i) x[i] += corr_[i];
  }
  if (!ok && std::isfinite(last)) ok = last <= 1e3 * target;
  std::copy(x.begin(), x.begin() + nm, sol);
  return ok;
}

}  // namespace vrx::conic
