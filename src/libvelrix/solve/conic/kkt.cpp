// The KKT system: its pattern, ordering, values, factor and refined solves
// (kkt.hpp).
#include "solve/conic/kkt.hpp"

#include <algorithm>


namespace vrx::conic {
Kkt::Kkt(const Csc &P, const Csc &A, const Cones &cones) {
  std::vector<signed char> sign;
  Csc K = build_pattern(P, A, cones, sign);
  qd_ = std::make_unique<QuasiDefinite>(std::move(K), std::move(sign));
  // the pivots' unit is that of the equilibrated data, 1: not the largest
  // entry of a column, which the cones' scaling sets (the diagonal of rows
  // far from their bounds reaches 1e14 and beyond, a stretched cone's
  // block holds entries of 1e8 whose legitimate pivots are small)
  qd_->set_units(std::vector<double>(dim_, 1.0));
  rhs_.assign(dim_, 0.0);
  sol_.assign(dim_, 0.0);
  update(cones);
}

Csc Kkt::build_pattern(const Csc &P, const Csc &A, const Cones &cones, std::vector<signed char> &sign) {
  n_ = A.cols;
  m_ = A.rows;
  dim_ = n_ + m_ + 2 * cones.expanded();
  sign.assign(dim_, 1);
  for (int i = n_; i < n_ + m_; ++i) sign[i] = -1;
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
  Csc K;
  K.rows = K.cols = dim_;
  K.start.assign(1, 0);
  auto put = [&](int row, double v) {
    K.index.push_back(row);
    K.value.push_back(v);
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
    K.start.push_back(std::int64_t(K.index.size()));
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
    zdiag_[i] = std::int64_t(K.index.size());
    put(n_ + i, 0.0);
    K.start.push_back(std::int64_t(K.index.size()));
  }
  soc_.assign(blocks.size(), -1);
  int extra = n_ + m_;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const ConeBlock &c = blocks[b];
    if (!c.expanded) continue;
    soc_[b] = std::int64_t(K.index.size());
    for (int side = 0; side < 2; ++side) {
      for (int r = c.start; r < c.start + c.dim; ++r) put(n_ + r, 0.0);
      put(extra, side == 0 ? 1.0 : -1.0);
      sign[extra] = side == 0 ? 1 : -1;
      ++extra;
      K.start.push_back(std::int64_t(K.index.size()));
    }
  }
  return K;
}

void Kkt::update(const Cones &cones) {
  const auto &blocks = cones.blocks();
  const auto &w = cones.w();
  double *kv = qd_->values().data();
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

bool Kkt::solve(const FactorSettings &fs, const double *rhs, double *sol) {
  const int nm = n_ + m_;
  std::copy(rhs, rhs + nm, rhs_.begin());
  const bool ok = qd_->solve(fs, rhs_.data(), sol_.data());
  std::copy(sol_.begin(), sol_.begin() + nm, sol);
  return ok;
}

}  // namespace vrx::conic
