#include "solve/interior/onto_rows.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "solve/check/evidence.hpp"
#include "solve/check/quality.hpp"
#include "solve/compensated.hpp"
#include "solve/orthonormal_rows.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

namespace {

// Steps at most (a tangent's halving steps reach 1e-6 of a miss of 1e4 in
// about 33).
constexpr int kSteps = 60;
// Rows held at once, and their count squared times the columns they move
// (one step's work), at most.
constexpr int kMostRows = 300;
constexpr double kMostWork = 2e8;
// A normalised gradient within this of the span of those before it
// depends on them.
constexpr double kDependent = 1e-13;
// Once the rows hold, a step is taken while it is at most this share of
// the one before.
constexpr double kShrink = 0.75;
constexpr double kInf = std::numeric_limits<double>::infinity();
// The share of FeasibilityTol the rows are brought within before the
// steps stop (the checks that follow allow all of it).
constexpr double kAim = 0.5;
// Steps in a row that bring the largest miss of a row no nearer than this
// share of its best so far end the move: rows no point holds (an
// infeasible model's, refuting nothing) are not chased for kSteps steps of
// kMostWork each (on a model of 261 columns that took 2 s).
constexpr int kStalled = 6;
constexpr double kNearer = 0.9;

// A row held on its side: linear row i of the lowered problem or quadratic
// row i of the problem.
struct Held {
  bool quad = false;
  int i = 0;
  double side = 0.0;
};

double row_activity(const Lowered &m, int i, const std::vector<double> &x) {
  CompensatedSum a;
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int k = m.start[i]; k < m.start[i + 1]; ++k) a.add(val[k], x[idx[k]]);
  return a.value();
}

class Mover {
 public:
  Mover(const SolveProblem &p, const Lowered &m, const SolveSettings &s, std::vector<double> &x,
        const std::function<bool()> &poll)
      : p_(p), m_(m), s_(s), x_(x), n_(m.num_cols()), poll_(poll) {
    held_lin_.assign(m.num_rows(), 0);
    held_quad_.assign(p.qrows.size(), 0);
    frozen_.assign(n_, 0);
    pos_.assign(n_, -1);
    for (int j = 0; j < n_; ++j) frozen_[j] = m.col_lower()[j] == m.col_upper()[j];
    clamp();
  }

  bool run() {
    int step = 0, stalled = 0;
    double size = 0.0, best = kInf;
    for (; !holds(); ++step) {
      if (const double miss = largest_miss(); miss < kNearer * best) {
        best = miss, stalled = 0;
      } else if (++stalled == kStalled) {
        return false;
      }
      if (step == kSteps || poll_() || !hold_rows() || !take_step(size) || !settled()) return false;
    }
    // then on while the steps shrink (a tangent's halve the distance to
    // the point of contact, which the objective may tell apart, though
    // the rows hold between): the last point that holds them stands
    std::vector<double> kept = x_;
    for (double last = kInf; step < kSteps; ++step) {
      if (poll_() || !hold_rows() || !take_step(size) || !settled() || !(size < kShrink * last)) break;
      last = size;
      if (holds()) kept = x_;
    }
    x_ = std::move(kept);
    return true;
  }

 private:
  double linear_activity(int i) const { return row_activity(m_, i, x_); }
  double quad_activity(int i) const {
    const SolveQRow &q = p_.qrows[i];
    CompensatedSum a;
    for (std::size_t k = 0; k < q.lval.size(); ++k) a.add(q.lval[k], x_[q.lind[k]]);
    for (std::size_t k = 0; k < q.qval.size(); ++k) a.add(q.qval[k], x_[q.qrow[k]], x_[q.qcol[k]]);
    return a.value();
  }
  double value(const Held &h) const { return h.quad ? quad_activity(h.i) : linear_activity(h.i); }
  // The row's gradient at x, added into g (dense over the columns).
  void gradient(const Held &h, std::vector<double> &g) const {
    if (h.quad) {
      const SolveQRow &q = p_.qrows[h.i];
      for (std::size_t k = 0; k < q.lval.size(); ++k) g[q.lind[k]] += q.lval[k];
      for (std::size_t k = 0; k < q.qval.size(); ++k) {
        g[q.qrow[k]] += q.qval[k] * x_[q.qcol[k]];
        g[q.qcol[k]] += q.qval[k] * x_[q.qrow[k]];
      }
      return;
    }
    const int *idx = m_.row_index();
    const double *val = m_.row_value();
    for (int k = m_.start[h.i]; k < m_.start[h.i + 1]; ++k) g[idx[k]] += val[k];
  }
  template <class F>
  void columns_of(const Held &h, F f) const {
    if (h.quad) {
      const SolveQRow &q = p_.qrows[h.i];
      for (int j : q.lind) f(j);
      for (std::size_t k = 0; k < q.qval.size(); ++k) f(q.qrow[k]), f(q.qcol[k]);
      return;
    }
    const int *idx = m_.row_index();
    for (int k = m_.start[h.i]; k < m_.start[h.i + 1]; ++k) f(idx[k]);
  }

  // (its columns are within their bounds: clamp)
  double largest_miss() const { return largest_row_miss(p_, m_, x_); }

  // Every bound, row and quadratic row within kAim of FeasibilityTol.
  bool holds() const {
    const double tol = kAim * s_.FeasibilityTol;
    for (const SolveQRow &q : p_.qrows)
      if (qrow_excess(q, x_.data()) > tol) return false;
    return check_point(m_, x_, s_, -1, kAim).empty();
  }

  // Columns beyond a bound put on it, and held there; whether the point is
  // finite.
  bool settled() {
    clamp();
    return std::all_of(x_.begin(), x_.end(), [](double v) { return std::isfinite(v); });
  }
  // Columns beyond a bound put on it, and held there.
  void clamp() {
    for (int j = 0; j < n_; ++j) {
      const double lo = m_.col_lower()[j], up = m_.col_upper()[j];
      if (x_[j] < lo) x_[j] = lo, frozen_[j] = 1;
      if (x_[j] > up) x_[j] = up, frozen_[j] = 1;
    }
  }

  void hold(bool quad, int i, double side) {
    (quad ? held_quad_ : held_lin_)[i] = 1;
    held_.push_back(Held{quad, i, side});
  }

  // The rows the point breaks (or puts exactly on a side), then the
  // equality rows that share a column with them, held from now on; the
  // columns they move in cols_.  False where they are too many.
  bool hold_rows() {
    for (std::size_t k = 0; k < p_.qrows.size(); ++k)
      if (!held_quad_[k] && qrow_excess(p_.qrows[k], x_.data()) >= 0.0) hold(true, static_cast<int>(k), p_.qrows[k].rhs);
    for (int i = 0; i < m_.num_rows(); ++i) {
      if (held_lin_[i]) continue;
      const double lo = m_.row_lower()[i], up = m_.row_upper()[i];
      const double a = linear_activity(i);
      if (a > up || (a == up && lo != up)) hold(false, i, up);
      else if (a < lo || a == lo) hold(false, i, lo);
    }
    for (bool grew = true; grew;) {
      grew = false;
      for (int j : cols_) pos_[j] = -1;
      cols_.clear();
      for (const Held &h : held_)
        columns_of(h, [&](int j) {
          if (!frozen_[j] && pos_[j] < 0) pos_[j] = static_cast<int>(cols_.size()), cols_.push_back(j);
        });
      if (static_cast<int>(held_.size()) > kMostRows) return false;
      auto touches = [&](const Held &h) {
        bool t = false;
        columns_of(h, [&](int j) { t = t || pos_[j] >= 0; });
        return t;
      };
      for (std::size_t k = 0; k < p_.qrows.size(); ++k)
        if (!held_quad_[k] && p_.qrows[k].sense == '=' && touches(Held{true, static_cast<int>(k), 0.0}))
          hold(true, static_cast<int>(k), p_.qrows[k].rhs), grew = true;
      for (int i = 0; i < m_.num_rows(); ++i)
        if (!held_lin_[i] && m_.row_lower()[i] == m_.row_upper()[i] && touches(Held{false, i, 0.0}))
          hold(false, i, m_.row_upper()[i]), grew = true;
    }
    const double k = static_cast<double>(held_.size());
    return k * k * static_cast<double>(cols_.size()) <= kMostWork;
  }

  // The least correction d (over cols_) with each held row's linearisation
  // on its side (size: its largest entry): the rows' normalised gradients made orthonormal (modified
  // Gram-Schmidt, twice), those that depend on the ones before left out,
  // and d the sum of the orthonormal rows times the forward solution.
  bool take_step(double &size) {
    const std::size_t c = cols_.size();
    if (c == 0) return false;
    std::vector<double> g(n_, 0.0), a(c), d(c, 0.0), w;
    OrthonormalRows q(kDependent);
    for (const Held &h : held_) {
      columns_of(h, [&](int j) { g[j] = 0.0; });
      gradient(h, g);
      double norm = 0.0;
      for (std::size_t t = 0; t < c; ++t) a[t] = g[cols_[t]], norm += a[t] * a[t];
      columns_of(h, [&](int j) { g[j] = 0.0; });
      norm = std::sqrt(norm);
      if (!(norm > 0.0)) continue;
      for (double &v : a) v /= norm;
      double r = (h.side - value(h)) / norm;
      const double rho = q.add(a, [&](std::size_t b, double dot) { r -= dot * w[b]; });
      if (rho > 0.0) w.push_back(r / rho);
    }
    if (q.empty()) return false;
    for (std::size_t b = 0; b < q.size(); ++b)
      for (std::size_t t = 0; t < c; ++t) d[t] += w[b] * q[b][t];
    size = 0.0;
    for (std::size_t t = 0; t < c; ++t) x_[cols_[t]] += d[t], size = std::max(size, std::fabs(d[t]));
    return true;
  }

  const SolveProblem &p_;
  const Lowered &m_;
  const SolveSettings &s_;
  std::vector<double> &x_;
  const int n_;
  std::vector<char> held_lin_, held_quad_, frozen_;
  std::vector<Held> held_;
  std::vector<int> cols_, pos_;
  const std::function<bool()> &poll_;
};

}  // namespace

double largest_row_miss(const SolveProblem &p, const Lowered &m, const std::vector<double> &x) {
  double miss = 0.0;
  for (const SolveQRow &q : p.qrows) miss = std::max(miss, qrow_excess(q, x.data()));
  for (int i = 0; i < m.num_rows(); ++i)
    miss = std::max(miss, bound_violation(m.row_lower()[i], m.row_upper()[i], row_activity(m, i, x)));
  return miss;
}

bool move_onto_rows(const SolveProblem &p, const Lowered &m, const SolveSettings &s, std::vector<double> &x,
                    const std::function<bool()> &poll) {
  if (static_cast<int>(x.size()) < m.num_cols()) return false;
  std::vector<double> y = x;
  if (!Mover(p, m, s, y, poll).run()) return false;
  x = std::move(y);
  return true;
}

}  // namespace vrx
