#include "solve/interior/face_system.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace vrx {

namespace {

// Unknowns the border holds at most before the base is factored again at
// the set of the moment: each adds a dense column of the base's size to
// every solve, so the bound grows with what a new factor costs, taken as
// twice the factor's entries per column; at least kLeastBorder, at most
// kMostBorder (the complement is dense, its LU of cube cost).
constexpr int kLeastBorder = 8, kMostBorder = 128;
// The shift of the factored system along its signs (the unregularised
// system may be singular: F's rows, the cost row and the held rows are
// often dependent), taken out again by the refinement.
constexpr double kStaticReg = 1e-8;
// The residual a step's solve is refined to, relative to its right side
// (the point): far below the multipliers' test of a side that leaves.
constexpr double kRefineTol = 1e-12;

double inf_norm(const std::vector<double> &v) {
  double t = 0.0;
  for (double a : v) t = std::max(t, std::fabs(a));
  return t;
}

}  // namespace

FaceSystem::FaceSystem(const Lowered &m, const std::vector<FactorRow> &f)
    : m_(m), n_(m.num_cols()), nrows_(m.num_rows() + static_cast<int>(f.size()) + 1) {
  rows_.resize(nrows_);
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i)
    for (int k = m.start[i]; k < m.start[i + 1]; ++k)
      if (val[k] != 0.0) rows_[i].emplace_back(idx[k], val[k]);
  for (std::size_t r = 0; r < f.size(); ++r)
    for (const auto &[j, v] : f[r])
      if (v != 0.0) rows_[m.num_rows() + r].emplace_back(j, v);
  for (int j = 0; j < n_; ++j)
    if (m.cost_of(j) != 0.0) rows_[nrows_ - 1].emplace_back(j, m.cost_of(j));
  cols_.resize(n_);
  for (int g = 0; g < nrows_; ++g)
    for (const auto &[j, v] : rows_[g]) cols_[j].emplace_back(g, v);
}

FaceSystem::~FaceSystem() = default;

bool FaceSystem::active(const Working &w, Key k) const {
  if (!k.first) return w.col[k.second] == 0;
  return k.second >= m_.num_rows() || w.row[k.second] != 0;  // F's rows and the cost row always
}

bool FaceSystem::rebase(const Working &w, const std::function<bool()> &poll) {
  cache_.clear();
  border_.clear();
  K_.reset();
  pos_col_.assign(n_, -1);
  pos_row_.assign(nrows_, -1);
  dim_ = 0;
  for (int j = 0; j < n_; ++j)
    if (active(w, {false, j})) pos_col_[j] = dim_++;
  const int nc = dim_;
  for (int g = 0; g < nrows_; ++g)
    if (active(w, {true, g})) pos_row_[g] = dim_++;
  std::vector<std::tuple<int, int, double>> e;
  for (int k = 0; k < nc; ++k) e.emplace_back(k, k, 1.0);
  for (int g = 0; g < nrows_; ++g)
    if (pos_row_[g] >= 0)
      for (const auto &[j, v] : rows_[g])
        if (pos_col_[j] >= 0) e.emplace_back(pos_col_[j], pos_row_[g], v);
  base_ = upper_triangle(dim_, e);
  std::vector<signed char> sign(static_cast<std::size_t>(dim_), 1);
  std::fill(sign.begin() + nc, sign.end(), -1);
  K_ = std::make_unique<conic::QuasiDefinite>(base_, std::move(sign));
  conic::FactorSettings fs;
  fs.static_reg = kStaticReg;
  if (K_->factor(fs, poll) != conic::Ldl::Outcome::kOk) return K_.reset(), false;
  tmp_.assign(dim_, 0.0);
  const double per_col = 2.0 * static_cast<double>(K_->factor_nnz()) / std::max(1, dim_);
  max_border_ = static_cast<int>(std::clamp(per_col, double(kLeastBorder), double(kMostBorder)));
  return true;
}

bool FaceSystem::border_of(Key k, Border &out) {
  out.key = k;
  const int p = k.first ? pos_row_[k.second] : pos_col_[k.second];
  out.unit = p >= 0;
  out.b.clear();
  if (out.unit) {
    out.b.emplace_back(p, 1.0);
  } else if (k.first) {
    for (const auto &[j, v] : rows_[k.second])
      if (pos_col_[j] >= 0) out.b.emplace_back(pos_col_[j], v);
  } else {
    for (const auto &[g, v] : cols_[k.second])
      if (pos_row_[g] >= 0) out.b.emplace_back(pos_row_[g], v);
  }
  std::vector<double> dense(static_cast<std::size_t>(dim_), 0.0);
  for (const auto &[i, v] : out.b) dense[i] += v;
  out.wcol.assign(dim_, 0.0);
  conic::FactorSettings fs;
  fs.static_reg = kStaticReg;
  fs.refine_max = 0;
  K_->solve(fs, dense.data(), out.wcol.data());
  for (double v : out.wcol)
    if (!std::isfinite(v)) return false;
  return true;
}

bool FaceSystem::factor_complement(double reg) {
  const int k = static_cast<int>(border_.size());
  // C as written: a new column's diagonal 1, its entry in a new row, zero
  // at a unit border
  cex_.assign(static_cast<std::size_t>(k) * k, 0.0);
  std::vector<double> scatter(static_cast<std::size_t>(n_), 0.0);
  for (int a = 0; a < k; ++a) {
    const Border &ba = *border_[a];
    if (ba.unit) continue;
    if (!ba.key.first) {
      cex_[a * k + a] = 1.0;
      continue;
    }
    for (const auto &[j, v] : rows_[ba.key.second]) scatter[j] += v;
    for (int c = 0; c < k; ++c) {
      const Border &bc = *border_[c];
      if (bc.unit || bc.key.first || scatter[bc.key.second] == 0.0) continue;
      cex_[a * k + c] = cex_[c * k + a] = scatter[bc.key.second];
    }
    for (const auto &[j, v] : rows_[ba.key.second]) scatter[j] = 0.0;
  }
  // S = C - B' M B, M the base factor's inverse, C shifted as the base is
  lu_.assign(static_cast<std::size_t>(k) * k, 0.0);
  for (int a = 0; a < k; ++a) {
    const Border &ba = *border_[a];
    for (int c = 0; c < k; ++c) {
      double s = cex_[a * k + c];
      if (a == c && !ba.unit) s += ba.key.first ? -reg : reg;
      for (const auto &[i, v] : ba.b) s -= v * border_[c]->wcol[i];
      lu_[a * k + c] = s;
    }
  }
  // LU with partial pivoting (rows a, by rows)
  piv_.resize(k);
  for (int c = 0; c < k; ++c) {
    int best = c;
    for (int a = c + 1; a < k; ++a)
      if (std::fabs(lu_[a * k + c]) > std::fabs(lu_[best * k + c])) best = a;
    piv_[c] = best;
    if (best != c)
      for (int t = 0; t < k; ++t) std::swap(lu_[c * k + t], lu_[best * k + t]);
    const double p = lu_[c * k + c];
    if (!(std::fabs(p) > 0.0) || !std::isfinite(p)) return false;
    for (int a = c + 1; a < k; ++a) {
      const double l = lu_[a * k + c] /= p;
      if (l != 0.0)
        for (int t = c + 1; t < k; ++t) lu_[a * k + t] -= l * lu_[c * k + t];
    }
  }
  return true;
}

void FaceSystem::solve_regularised(const double *rhs, double *sol) {
  const int k = static_cast<int>(border_.size());
  conic::FactorSettings fs;
  fs.static_reg = kStaticReg;
  fs.refine_max = 0;
  K_->solve(fs, rhs, tmp_.data());
  std::vector<double> lam(static_cast<std::size_t>(k));
  for (int a = 0; a < k; ++a) {
    double t = rhs[dim_ + a];
    for (const auto &[i, v] : border_[a]->b) t -= v * tmp_[i];
    lam[a] = t;
  }
  for (int c = 0; c < k; ++c) std::swap(lam[c], lam[piv_[c]]);
  for (int a = 0; a < k; ++a)
    for (int c = 0; c < a; ++c) lam[a] -= lu_[a * k + c] * lam[c];
  for (int a = k - 1; a >= 0; --a) {
    for (int c = a + 1; c < k; ++c) lam[a] -= lu_[a * k + c] * lam[c];
    lam[a] /= lu_[a * k + a];
  }
  for (int i = 0; i < dim_; ++i) sol[i] = tmp_[i];
  for (int a = 0; a < k; ++a) {
    const double l = lam[a];
    sol[dim_ + a] = l;
    if (l == 0.0) continue;
    const std::vector<double> &wc = border_[a]->wcol;
    for (int i = 0; i < dim_; ++i) sol[i] -= wc[i] * l;
  }
}

void FaceSystem::multiply(const double *sol, double *out) const {
  const int k = static_cast<int>(border_.size());
  std::fill(out, out + dim_ + k, 0.0);
  for (int j = 0; j < dim_; ++j) {
    double yj = 0.0;
    for (std::int64_t p = base_.start[j]; p < base_.start[j + 1]; ++p) {
      const int i = base_.index[p];
      out[i] += base_.value[p] * sol[j];
      if (i != j) yj += base_.value[p] * sol[i];
    }
    out[j] += yj;
  }
  for (int a = 0; a < k; ++a) {
    double t = 0.0;
    for (const auto &[i, v] : border_[a]->b) out[i] += v * sol[dim_ + a], t += v * sol[i];
    for (int c = 0; c < k; ++c) t += cex_[a * k + c] * sol[dim_ + c];
    out[dim_ + a] = t;
  }
}

bool FaceSystem::step(const Working &w, const std::vector<double> &x, FaceStep &out,
                      const std::function<bool()> &poll) {
  out.d.assign(n_, 0.0);
  out.row_mult.assign(m_.num_rows(), 0.0);
  out.col_mult.assign(n_, 0.0);
  if (std::all_of(w.col.begin(), w.col.end(), [](signed char c) { return c != 0; })) {
    out.col_mult = x;
    return true;
  }
  if (poll()) return false;
  // the unknowns in which the set differs from the base
  std::vector<Key> keys;
  auto differ = [&]() {
    keys.clear();
    for (int j = 0; j < n_; ++j)
      if ((pos_col_[j] >= 0) != active(w, {false, j})) keys.emplace_back(false, j);
    for (int i = 0; i < m_.num_rows(); ++i)
      if ((pos_row_[i] >= 0) != active(w, {true, i})) keys.emplace_back(true, i);
  };
  if (K_) differ();
  if (!K_ || static_cast<int>(keys.size()) > max_border_) {
    if (!rebase(w, poll)) return false;
    keys.clear();
  }
  std::map<Key, Border> kept;
  border_.clear();
  for (const Key &key : keys) {
    auto it = cache_.find(key);
    if (it != cache_.end()) {
      kept.insert(cache_.extract(it));
    } else {
      Border b;
      if (!border_of(key, b)) return false;
      kept.emplace(key, std::move(b));
    }
  }
  cache_.swap(kept);
  for (const Key &key : keys) border_.push_back(&cache_.at(key));
  if (!factor_complement(kStaticReg)) return false;
  const int k = static_cast<int>(keys.size()), dim = dim_ + k;
  std::vector<double> rhs(static_cast<std::size_t>(dim), 0.0), sol(rhs.size()), best, res(rhs.size()),
      corr(rhs.size());
  for (int j = 0; j < n_; ++j)
    if (pos_col_[j] >= 0) rhs[pos_col_[j]] = -x[j];
  for (int a = 0; a < k; ++a)
    if (!border_[a]->unit && !border_[a]->key.first) rhs[dim_ + a] = -x[border_[a]->key.second];
  // refined against the set's system as written to kRefineTol of the
  // right side, a correction kept only where it gained a fifth (as the
  // base's own solves are)
  const conic::FactorSettings fs;
  solve_regularised(rhs.data(), sol.data());
  const double target = kRefineTol * (1.0 + inf_norm(rhs));
  double last = std::numeric_limits<double>::infinity();
  for (int it = 0;; ++it) {
    multiply(sol.data(), res.data());
    for (int i = 0; i < dim; ++i) res[i] = rhs[i] - res[i];
    const double norm = inf_norm(res);
    if (norm <= target) break;
    if (!best.empty() && !(norm <= last / fs.refine_stop_ratio)) {
      sol.swap(best);
      break;
    }
    last = norm;
    if (it >= fs.refine_max) break;
    best = sol;
    solve_regularised(res.data(), corr.data());
    for (int i = 0; i < dim; ++i) sol[i] += corr[i];
  }
  for (double v : sol)
    if (!std::isfinite(v)) return false;
  // the set's unknowns: the base's less its unit borders, and the new ones
  std::vector<double> mult(static_cast<std::size_t>(nrows_), 0.0);
  for (int j = 0; j < n_; ++j)
    if (pos_col_[j] >= 0) out.d[j] = sol[pos_col_[j]];
  for (int g = 0; g < nrows_; ++g)
    if (pos_row_[g] >= 0) mult[g] = sol[pos_row_[g]];
  for (int a = 0; a < k; ++a) {
    const Key key = border_[a]->key;
    const double v = border_[a]->unit ? 0.0 : sol[dim_ + a];
    (key.first ? mult : out.d)[key.second] = v;
  }
  // x + d + J'w = 0 on the free columns; on a held one the rest, x + J'w,
  // is what its bound takes up
  for (int j = 0; j < n_; ++j) {
    if (w.col[j] == 0) continue;
    out.d[j] = 0.0;
    double t = x[j];
    for (const auto &[g, v] : cols_[j])
      if (active(w, {true, g})) t += v * mult[g];
    out.col_mult[j] = t;
  }
  for (int i = 0; i < m_.num_rows(); ++i)
    if (w.row[i] != 0) out.row_mult[i] = mult[i];
  return true;
}

}  // namespace vrx
