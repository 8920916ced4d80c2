// A convex QP's optimum finished on its active set (solve/quadratic/active_set.hpp).
#include "solve/quadratic/active_set.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <utility>

#include "solve/check/evidence.hpp"
#include "solve/check/highs_values.hpp"
#include "solve/highs/sparse_lu.hpp"
#include "solve/qrows/psd_sparse.hpp"

namespace vrx {

namespace {

// Changes of the working set before it counts as not settling; in the
// first of them every held row or bound whose price has the wrong sign
// leaves at once (the primal-dual active-set step, which settles a start
// far from the optimum in a few changes), after them the worst one alone.
constexpr int kMostChanges = 60;
constexpr int kFreeAllChanges = 20;
// The sizes of QP solved on its active set first (solved_first_on_active_set).
constexpr int kFirstLeastCols = 1000, kFirstMostCols = 10000, kFirstMostEntries = 32;
// Rounding noise relative to the size of a row's or reduced cost's terms.
constexpr double kRounding = 1e-9;
// The regularization of the held system, relative to its largest entry,
// and the refinement steps that take it out again.
constexpr double kRegularization = 1e-10;
constexpr int kRefineSteps = 30;
// Solves of the held system on the way toward the reference, at most.
constexpr int kNearestSolves = 12;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Where a row or column is held: loose, at its lower side, at its upper
// side, or fixed (equal sides).
enum Held : signed char { kLoose = 0, kAtLower = -1, kAtUpper = 1, kFixed = 2 };

using highs_values::finite;

// The working set and the point it gives.
class ActiveSet {
 public:
  // seconds_left: what is left of the time, which a factor of the held
  // system may take at most
  ActiveSet(const Lowered &qp, const SolveSettings &s, std::function<double()> seconds_left)
      : m_(qp), s_(s), seconds_left_(std::move(seconds_left)), n_(qp.num_cols()), rows_(qp.num_rows()) {
    hess_.resize(n_);
    for (int j = 0; j + 1 < static_cast<int>(qp.qstart.size()) && j < n_; ++j)
      for (int k = qp.qstart[j]; k < qp.qstart[j + 1]; ++k) {
        const int i = qp.qindex[k];
        hess_[j].emplace_back(i, qp.qvalue[k]);
        if (i != j) hess_[i].emplace_back(j, qp.qvalue[k]);
      }
  }

  // The rows and bounds `near` meets within FeasibilityTol are held.
  // With `follow`, each held system's solution is the one nearest the last
  // point whose held system had one (at first `near`); without, the one
  // nearest the reference.
  void start_from(const std::vector<double> &near, bool follow) {
    x_.assign(near.begin(), near.begin() + n_);
    ref_.resize(n_);
    for (int j = 0; j < n_; ++j) ref_[j] = std::min(std::max(0.0, lo(j)), up(j));
    follow_ = follow;
    anchor_ = follow ? x_ : ref_;
    col_.assign(n_, kLoose);
    for (int j = 0; j < n_; ++j) col_[j] = meets(lo(j), up(j), x_[j]);
    std::vector<double> act;
    activities(x_, act, nullptr);
    row_.assign(rows_, kLoose);
    for (int i = 0; i < rows_; ++i) row_[i] = meets(m_.row_lower()[i], m_.row_upper()[i], act[i]);
  }

  // Solves the QP with the held rows and bounds as equalities: of its
  // solutions, the one nearest the anchor; false where the held system is
  // singular or its factor would take more than the time left.
  bool solve_held(std::string &why) {
    if (!solve_nearest(anchor_, why)) return false;
    if (follow_ && had_minimum_) anchor_ = x_;
    return true;
  }
  // A loose row or bound the point breaks joins the held ones; whether one did.
  bool hold_broken();
  // A held row or bound whose price has the wrong sign leaves (with `all`,
  // every such one); whether one did.
  bool free_wrong_price(bool all);
  // Whether the point and its prices meet the KKT conditions.
  bool meets_kkt(std::string &why) const;
  // From a point that meets them, the optimal point moves toward the
  // reference as far as the rows and bounds let it, in at most `solves`
  // solves of the held system.
  void toward_reference(int solves, const std::function<bool()> &stopped);

  KktPoint answer() const { return KktPoint{x_, y_, z_}; }

 private:
  double lo(int j) const { return m_.col_lower()[j]; }
  double up(int j) const { return m_.col_upper()[j]; }
  double ftol(double side) const { return s_.FeasibilityTol * std::max(1.0, std::fabs(side)); }
  Held meets(double l, double u, double v) const {
    if (finite(l) && l == u) return kFixed;
    if (finite(l) && v <= l + ftol(l)) return kAtLower;
    if (finite(u) && v >= u - ftol(u)) return kAtUpper;
    return kLoose;
  }
  // A x, and per row the sum of |a_ij x_j|
  void activities(const std::vector<double> &x, std::vector<double> &act, std::vector<double> *scale) const {
    act.assign(rows_, 0.0);
    if (scale) scale->assign(rows_, 0.0);
    const int *idx = m_.row_index();
    const double *val = m_.row_value();
    for (int i = 0; i < rows_; ++i)
      for (int k = m_.start[i]; k < m_.start[i + 1]; ++k) {
        act[i] += val[k] * x[idx[k]];
        if (scale) (*scale)[i] += std::fabs(val[k] * x[idx[k]]);
      }
  }
  // z = c + Hx - A'y, and per column the sum of its terms' sizes
  void reduced_costs(std::vector<double> &scale);
  // The held system's solution nearest `from` (had_minimum_: whether it
  // has one, else the point runs off along a direction on which the
  // objective falls without end); false as solve_held.
  bool solve_nearest(const std::vector<double> &from, std::string &why);
  double side(int i) const { return row_[i] == kAtUpper ? m_.row_upper()[i] : m_.row_lower()[i]; }
  // Held rows and bounds whose prices are zero up to rounding become
  // loose; whether one did.
  bool loosen_unpriced();
  // How far along from `from` toward the point the loose rows and bounds
  // let it go (at most 1), and those that stop it there, held.
  double hold_blocking(const std::vector<double> &from);
  // How far a held bound's or row's price lies on the wrong side of zero
  // beyond the tolerance (<= 0: not at all).
  double col_wrong(int j) const;
  double row_wrong(int i) const;

  const Lowered &m_;
  const SolveSettings &s_;
  std::function<double()> seconds_left_;
  int n_, rows_;
  std::vector<std::vector<std::pair<int, double>>> hess_;  // per column: the Hessian's entries, both triangles
  std::vector<signed char> col_, row_;
  std::vector<double> x_, y_, z_, zscale_;
  std::vector<double> ref_;  // per column zero, or the bound nearest it
  std::vector<double> anchor_;  // the point the working set's solves are nearest
  bool follow_ = false, had_minimum_ = false;
};

void ActiveSet::reduced_costs(std::vector<double> &scale) {
  z_.assign(n_, 0.0);
  scale.assign(n_, 0.0);
  for (int j = 0; j < n_; ++j) {
    z_[j] = m_.cost_of(j);
    scale[j] = std::fabs(z_[j]);
    for (const auto &[i, v] : hess_[j]) z_[j] += v * x_[i], scale[j] += std::fabs(v * x_[i]);
  }
  const int *idx = m_.row_index();
  const double *val = m_.row_value();
  for (int i = 0; i < rows_; ++i) {
    if (y_[i] == 0.0) continue;
    for (int k = m_.start[i]; k < m_.start[i + 1]; ++k) {
      z_[idx[k]] -= val[k] * y_[i];
      scale[idx[k]] += std::fabs(val[k] * y_[i]);
    }
  }
}

bool ActiveSet::solve_nearest(const std::vector<double> &from, std::string &why) {
  // the unknowns: the loose columns' values, then the held rows' prices
  // (negated, so that the system is symmetric); a held column sits on its
  // bound, and a held row without a loose column holds nothing
  std::vector<int> pos(n_, -1), free_cols, held_rows;
  for (int j = 0; j < n_; ++j) {
    if (col_[j] == kAtLower || col_[j] == kFixed) x_[j] = lo(j);
    else if (col_[j] == kAtUpper) x_[j] = up(j);
    else pos[j] = static_cast<int>(free_cols.size()), free_cols.push_back(j);
  }
  const int *idx = m_.row_index();
  const double *val = m_.row_value();
  for (int i = 0; i < rows_; ++i) {
    if (row_[i] == kLoose) continue;
    bool touches = false;
    for (int k = m_.start[i]; k < m_.start[i + 1] && !touches; ++k) touches = pos[idx[k]] >= 0 && val[k] != 0.0;
    if (touches) held_rows.push_back(i);
  }
  const int nf = static_cast<int>(free_cols.size()), nr = static_cast<int>(held_rows.size()), nk = nf + nr;
  y_.assign(rows_, 0.0);
  // K = [H_FF A_RF'; A_RF 0], b = [-c_F - H_FB x_B; side_R - A_RB x_B],
  // sparse: per unknown its column of K (K is symmetric)
  std::vector<std::vector<std::pair<int, double>>> kcol(nk);
  std::vector<double> b(nk, 0.0), s(nk, 0.0);
  for (int f = 0; f < nf; ++f) {
    const int j = free_cols[f];
    b[f] = -m_.cost_of(j);
    for (const auto &[i, v] : hess_[j]) {
      if (pos[i] >= 0) kcol[f].emplace_back(pos[i], v);
      else b[f] -= v * x_[i];
    }
    s[f] = from[j];
  }
  for (int r = 0; r < nr; ++r) {
    const int i = held_rows[r];
    b[nf + r] = side(i);
    for (int e = m_.start[i]; e < m_.start[i + 1]; ++e) {
      const int j = idx[e];
      if (pos[j] < 0) {
        b[nf + r] -= val[e] * x_[j];
        continue;
      }
      kcol[nf + r].emplace_back(pos[j], val[e]);
      kcol[pos[j]].emplace_back(nf + r, val[e]);
    }
  }
  double big = 0.0;
  for (auto &c : kcol) {
    sum_repeats(c);  // a column twice in a row
    for (const auto &[r, v] : c) big = std::max(big, std::fabs(v));
  }
  // K regularized (quasi-definite, so factored whatever the rank of the
  // held rows or the Hessian), then refined against K itself from `from`:
  // each step is a proximal step from the point before, which leaves the
  // point where it is along directions the objective and the held rows do
  // not see, so that the steps end at the solution nearest `from`.  Where
  // the held system has no solution (the objective falls without end along
  // a direction the held rows leave open) each step moves the point by
  // some 1/regularization along it: the refinement does not meet its test,
  // and such a point is no anchor (from one, a point that ran off stayed
  // out there: entries of 1e10 on an optimal face whose points of size 10
  // were near, and an objective that was noise).
  const double reg = kRegularization * std::max(1.0, big);
  std::vector<int> start(static_cast<std::size_t>(nk) + 1, 0), index;
  std::vector<double> value;
  for (int c = 0; c < nk; ++c) {
    bool diagonal = false;
    for (const auto &[r, v] : kcol[c]) {
      index.push_back(r), value.push_back(v);
      if (r == c) value.back() += c < nf ? reg : -reg, diagonal = true;
    }
    if (!diagonal) index.push_back(c), value.push_back(c < nf ? reg : -reg);
    start[c + 1] = static_cast<int>(index.size());
  }
  SparseLu f;
  const SparseLu::Built built =
      f.factor(nk, std::move(start), std::move(index), std::move(value), 1e-3 * reg, seconds_left_());
  if (built != SparseLu::Built::kFactored) {
    why = built == SparseLu::Built::kOutOfTime ? "a limit came first" : "the held system is singular";
    return false;
  }
  double bnorm = 0.0;
  for (double v : b) bnorm = std::max(bnorm, std::fabs(v));
  std::vector<double> res(nk);
  had_minimum_ = false;
  for (int step = 0; step < kRefineSteps; ++step) {
    double rnorm = 0.0, snorm = 0.0;
    res = b;
    for (int c = 0; c < nk; ++c) {
      snorm = std::max(snorm, std::fabs(s[c]));
      if (s[c] == 0.0) continue;
      for (const auto &[r, v] : kcol[c]) res[r] -= v * s[c];
    }
    for (double v : res) rnorm = std::max(rnorm, std::fabs(v));
    had_minimum_ = rnorm <= 1e-14 * (bnorm + big * snorm);
    if (had_minimum_) break;
    f.solve(res);
    for (int r = 0; r < nk; ++r) s[r] += res[r];
  }
  for (int f2 = 0; f2 < nf; ++f2) x_[free_cols[f2]] = s[f2];
  for (int r = 0; r < nr; ++r) y_[held_rows[r]] = -s[nf + r];
  for (double v : s)
    if (!std::isfinite(v)) {
      why = "the held system has no finite solution";
      return false;
    }
  reduced_costs(zscale_);
  return true;
}

bool ActiveSet::hold_broken() {
  bool joined = false;
  for (int j = 0; j < n_; ++j) {
    if (col_[j] != kLoose) continue;
    const double l = lo(j), u = up(j), v = x_[j];
    if (finite(l) && v < l - s_.FeasibilityTol - kRounding * std::fabs(l)) col_[j] = kAtLower, joined = true;
    else if (finite(u) && v > u + s_.FeasibilityTol + kRounding * std::fabs(u)) col_[j] = kAtUpper, joined = true;
  }
  std::vector<double> act, scale;
  activities(x_, act, &scale);
  for (int i = 0; i < rows_; ++i) {
    if (row_[i] != kLoose) continue;
    const double l = m_.row_lower()[i], u = m_.row_upper()[i], allowed = s_.FeasibilityTol + kRounding * scale[i];
    if (finite(l) && act[i] < l - allowed) row_[i] = kAtLower, joined = true;
    else if (finite(u) && act[i] > u + allowed) row_[i] = kAtUpper, joined = true;
  }
  return joined;
}

double ActiveSet::col_wrong(int j) const {
  const double tol = s_.OptimalityTol + kRounding * zscale_[j];
  return col_[j] == kAtLower ? -z_[j] - tol : col_[j] == kAtUpper ? z_[j] - tol : 0.0;
}

double ActiveSet::row_wrong(int i) const {
  const double tol = s_.OptimalityTol;
  return row_[i] == kAtLower ? -y_[i] - tol : row_[i] == kAtUpper ? y_[i] - tol : 0.0;
}

bool ActiveSet::free_wrong_price(bool all) {
  // the worst price against its side, or every one
  double worst = 0.0;
  int at_col = -1, at_row = -1;
  bool freed = false;
  for (int j = 0; j < n_; ++j) {
    const double wrong = col_wrong(j);
    if (wrong > 0.0 && all) col_[j] = kLoose, freed = true;
    if (wrong > worst) worst = wrong, at_col = j, at_row = -1;
  }
  for (int i = 0; i < rows_; ++i) {
    const double wrong = row_wrong(i);
    if (wrong > 0.0 && all) row_[i] = kLoose, freed = true;
    if (wrong > worst) worst = wrong, at_row = i, at_col = -1;
  }
  if (all) return freed;
  if (at_col >= 0) col_[at_col] = kLoose;
  if (at_row >= 0) row_[at_row] = kLoose;
  return at_col >= 0 || at_row >= 0;
}

bool ActiveSet::meets_kkt(std::string &why) const {
  for (int j = 0; j < n_; ++j)
    if (col_[j] == kLoose && std::fabs(z_[j]) > s_.OptimalityTol + kRounding * zscale_[j]) {
      why = "the reduced cost of column " + std::to_string(j) + " stays off zero";
      return false;
    }
  // the library's checks of an answer, at the tolerances themselves
  why = check_point(m_, x_, s_, -1, 1.0);
  if (why.empty()) why = check_kkt(m_, x_, y_, s_);
  return why.empty();
}

bool ActiveSet::loosen_unpriced() {
  double ybig = 1.0;
  for (double v : y_) ybig = std::max(ybig, std::fabs(v));
  bool loosened = false;
  for (int j = 0; j < n_; ++j)
    if ((col_[j] == kAtLower || col_[j] == kAtUpper) && std::fabs(z_[j]) <= kRounding * zscale_[j])
      col_[j] = kLoose, loosened = true;
  for (int i = 0; i < rows_; ++i)
    if ((row_[i] == kAtLower || row_[i] == kAtUpper) && std::fabs(y_[i]) <= kRounding * ybig)
      row_[i] = kLoose, loosened = true;
  return loosened;
}

double ActiveSet::hold_blocking(const std::vector<double> &from) {
  // per loose bound and row the point breaks: the step at which the
  // segment crosses it (0 where `from` is on it within `allowed`)
  std::vector<double> col_step(n_, kInf), row_step(rows_, kInf);
  std::vector<signed char> col_side(n_, kLoose), row_side(rows_, kLoose);
  auto step = [](double f, double v, double bound, double allowed) {
    return std::fabs(f - bound) <= allowed || f == v ? 0.0 : std::clamp((f - bound) / (f - v), 0.0, 1.0);
  };
  double t = 1.0;
  for (int j = 0; j < n_; ++j) {
    if (col_[j] != kLoose) continue;
    const double l = lo(j), u = up(j), v = x_[j];
    if (finite(l) && v < l - s_.FeasibilityTol - kRounding * std::fabs(l))
      col_step[j] = step(from[j], v, l, ftol(l)), col_side[j] = kAtLower;
    else if (finite(u) && v > u + s_.FeasibilityTol + kRounding * std::fabs(u))
      col_step[j] = step(from[j], v, u, ftol(u)), col_side[j] = kAtUpper;
    t = std::min(t, col_step[j]);
  }
  std::vector<double> act, act_from, scale;
  activities(x_, act, &scale);
  activities(from, act_from, nullptr);
  for (int i = 0; i < rows_; ++i) {
    if (row_[i] != kLoose) continue;
    const double l = m_.row_lower()[i], u = m_.row_upper()[i], allowed = s_.FeasibilityTol + kRounding * scale[i];
    if (finite(l) && act[i] < l - allowed) row_step[i] = step(act_from[i], act[i], l, ftol(l)), row_side[i] = kAtLower;
    else if (finite(u) && act[i] > u + allowed)
      row_step[i] = step(act_from[i], act[i], u, ftol(u)), row_side[i] = kAtUpper;
    t = std::min(t, row_step[i]);
  }
  if (t >= 1.0) return 1.0;
  for (int j = 0; j < n_; ++j) x_[j] = from[j] + t * (x_[j] - from[j]);
  // those that stop the step there, ties within rounding, held on their side
  const double tie = t + 1e-12;
  for (int j = 0; j < n_; ++j)
    if (col_step[j] <= tie) col_[j] = col_side[j], x_[j] = col_side[j] == kAtLower ? lo(j) : up(j);
  for (int i = 0; i < rows_; ++i)
    if (row_step[i] <= tie) row_[i] = row_side[i];
  return t;
}

void ActiveSet::toward_reference(int solves, const std::function<bool()> &stopped) {
  // the prices hold on every optimal point (Qx and c'x are the same on
  // all of them); bounds and rows without a price may leave the point,
  // whose held system's solution nearest the reference then lies on a
  // larger face; the way there goes as far as the loose bounds and rows
  // let it, and those that stop it are held for the next solve
  if (!loosen_unpriced()) return;
  struct Kept {
    std::vector<double> x, y, z, zscale;
  } best{x_, y_, z_, zscale_};
  std::string why;
  for (int round = 0; round < solves && !stopped(); ++round) {
    if (!solve_nearest(ref_, why)) break;
    const double t = hold_blocking(best.x);
    if (t >= 1.0) {
      bool right = true;
      for (int j = 0; j < n_ && right; ++j) right = col_wrong(j) <= 0.0;
      for (int i = 0; i < rows_ && right; ++i) right = row_wrong(i) <= 0.0;
      if (right && meets_kkt(why)) return;
      break;
    }
    y_ = best.y;
    reduced_costs(zscale_);
    if (!meets_kkt(why)) break;
    best = Kept{x_, y_, z_, zscale_};
  }
  x_ = std::move(best.x), y_ = std::move(best.y), z_ = std::move(best.z), zscale_ = std::move(best.zscale);
}

// The working set from the rows and bounds `near` meets, settled (each
// held system's solution nearest the anchor of start_from), then the point
// moved toward the reference along the optimal face.
bool settle(const Lowered &qp, const std::vector<double> &near, bool follow, const SolveSettings &s,
            double time_left, const std::atomic<bool> *terminate, KktPoint &out, std::string &why) {
  const auto started = std::chrono::steady_clock::now();
  if (qp.has_integers || static_cast<int>(near.size()) < qp.num_cols()) {
    why = "no continuous point";
    return false;
  }
  auto seconds_left = [&] {
    return is_infinite(time_left)
               ? kInf
               : time_left - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  auto out_of_time = [&] { return (terminate && terminate->load()) || seconds_left() < 0.0; };
  ActiveSet a(qp, s, seconds_left);
  a.start_from(near, follow);
  for (int change = 0; change <= kMostChanges; ++change) {
    if (out_of_time()) {
      why = "a limit came first";
      return false;
    }
    if (!a.solve_held(why)) return false;
    // a bound or row the point breaks joins; early on, wrong prices leave
    // in the same change
    const bool all = change < kFreeAllChanges;
    const bool joined = a.hold_broken();
    const bool freed = (!joined || all) && a.free_wrong_price(all);
    if (joined || freed) continue;
    if (!a.meets_kkt(why)) return false;
    // half as many solves as the working set took to settle at most (each
    // factors a system of the same size)
    a.toward_reference(std::min(kNearestSolves, (change + 2) / 2), [&] { return out_of_time(); });
    out = a.answer();
    return true;
  }
  why = "the working set did not settle in " + std::to_string(kMostChanges) + " changes";
  return false;
}

}  // namespace

bool finish_on_active_set(const Lowered &qp, const std::vector<double> &near, const SolveSettings &s,
                          double time_left, const std::atomic<bool> *terminate, KktPoint &out,
                          std::string &why) {
  return settle(qp, near, true, s, time_left, terminate, out, why);
}

bool solved_first_on_active_set(const Lowered &qp) {
  const int n = qp.num_cols();
  return qp.is_qp() && !qp.has_integers && n >= kFirstLeastCols && n <= kFirstMostCols &&
         qp.qvalue.size() <= static_cast<std::size_t>(kFirstMostEntries) * static_cast<std::size_t>(n);
}

bool solve_on_active_set(const Lowered &qp, const SolveSettings &s, double time_left,
                         const std::atomic<bool> *terminate, KktPoint &out, std::string &why) {
  std::vector<double> start(static_cast<std::size_t>(qp.num_cols()), 0.0);
  for (int j = 0; j < qp.num_cols(); ++j) start[j] = std::min(std::max(0.0, qp.col_lower()[j]), qp.col_upper()[j]);
  return settle(qp, start, false, s, time_left, terminate, out, why);
}

}  // namespace vrx
