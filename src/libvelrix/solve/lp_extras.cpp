// What an LP run offers beyond its solution, read from the instance that
// gave the answer: HiGHS's ranging, an estimate of the basis condition
// number, and the certificates of an infeasible or unbounded LP.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/check/farkas_lp.hpp"
#include "solve/check/mip_ray.hpp"
#include "solve/highs/basis_ready.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/result.hpp"

namespace vrx {

namespace {

// The most basis solves the estimate of ||B^-1||_1 takes (two a round).
constexpr int kHagerRounds = 5;

// ||B||_1: the largest column sum of the basis matrix, a basic row's own
// (logical) column counting 1.
double basis_norm1(void *h, const std::vector<HighsInt> &basic, int rows) {
  std::vector<HighsInt> index(rows);
  std::vector<double> value(rows);
  double norm = 0.0;
  for (HighsInt b : basic) {
    if (b < 0) {
      norm = std::max(norm, 1.0);
      continue;
    }
    HighsInt got = 0, nz = 0, start = 0;
    double cost = 0.0, lo = 0.0, up = 0.0;
    if (Highs_getColsByRange(h, b, b, &got, &cost, &lo, &up, &nz, &start, index.data(), value.data()) !=
        kHighsStatusOk)
      return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    for (HighsInt k = 0; k < nz; ++k) sum += std::fabs(value[k]);
    norm = std::max(norm, sum);
  }
  return norm;
}

// Hager's estimate of ||B^-1||_1 (as refined by Higham): the largest
// |B^-1 x|_1 over the vertices x of the unit 1-norm ball met by a gradient
// ascent, each step one solve with B and one with its transpose.  Never
// above the true norm, and in practice almost always equal to it.
double inverse_norm1(void *h, int rows) {
  std::vector<double> x(rows, 1.0 / rows), y(rows), z(rows), sign(rows);
  std::vector<HighsInt> idx(rows);
  HighsInt nz = 0;
  double estimate = 0.0;
  int last = -1;
  for (int round = 0; round < kHagerRounds; ++round) {
    if (Highs_getBasisSolve(h, x.data(), y.data(), &nz, idx.data()) != kHighsStatusOk) return -1.0;
    double norm = 0.0;
    for (int i = 0; i < rows; ++i) norm += std::fabs(y[i]);
    if (round > 0 && norm <= estimate) break;  // no further ascent
    estimate = norm;
    for (int i = 0; i < rows; ++i) sign[i] = y[i] >= 0.0 ? 1.0 : -1.0;
    if (Highs_getBasisTransposeSolve(h, sign.data(), z.data(), &nz, idx.data()) != kHighsStatusOk) return -1.0;
    int j = 0;
    double ztx = 0.0;
    for (int i = 0; i < rows; ++i) {
      ztx += z[i] * x[i];
      if (std::fabs(z[i]) > std::fabs(z[j])) j = i;
    }
    if (std::fabs(z[j]) <= ztx || j == last) break;  // a local maximum
    std::fill(x.begin(), x.end(), 0.0);
    x[j] = 1.0;
    last = j;
  }
  // Higham's alternating vector guards against the cases the ascent misses
  for (int i = 0; i < rows; ++i) x[i] = (i % 2 ? -1.0 : 1.0) * (1.0 + static_cast<double>(i) / std::max(rows - 1, 1));
  if (Highs_getBasisSolve(h, x.data(), y.data(), &nz, idx.data()) == kHighsStatusOk) {
    double norm = 0.0;
    for (int i = 0; i < rows; ++i) norm += std::fabs(y[i]);
    estimate = std::max(estimate, 2.0 * norm / (3.0 * rows));
  }
  return estimate;
}

void read_ranging(void *h, int n, int rows, LpExtras &e) {
  e.cost_dn.assign(n, 0.0), e.cost_up.assign(n, 0.0), e.bound_dn.assign(n, 0.0), e.bound_up.assign(n, 0.0);
  e.row_dn.assign(rows, 0.0), e.row_up.assign(rows, 0.0);
  if (Highs_getRanging(h, e.cost_up.data(), nullptr, nullptr, nullptr, e.cost_dn.data(), nullptr, nullptr, nullptr,
                       e.bound_up.data(), nullptr, nullptr, nullptr, e.bound_dn.data(), nullptr, nullptr, nullptr,
                       e.row_up.data(), nullptr, nullptr, nullptr, e.row_dn.data(), nullptr, nullptr,
                       nullptr) == kHighsStatusOk)
    return;
  for (auto *v : {&e.cost_dn, &e.cost_up, &e.bound_dn, &e.bound_up, &e.row_dn, &e.row_up}) v->clear();
}

// A row that no point within the bounds meets (an empty row whose sides
// leave out 0 among them): y = e_i, with the sign farkas_sign finds.
// HiGHS gives no ray for an LP without nonzeros.
int row_out_of_reach(const Lowered &m, std::vector<double> &y) {
  const int *idx = m.row_index();
  const double *val = m.row_value();
  for (int i = 0; i < m.num_rows(); ++i) {
    double least = 0.0, most = 0.0;
    for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
      const double a = val[k], lo = m.col_lower()[idx[k]], up = m.col_upper()[idx[k]];
      least += a > 0.0 ? a * lo : a < 0.0 ? a * up : 0.0;
      most += a > 0.0 ? a * up : a < 0.0 ? a * lo : 0.0;
    }
    if (!(least > m.row_upper()[i]) && !(most < m.row_lower()[i])) continue;  // NaN: an open bound met
    y.assign(m.num_rows(), 0.0);
    y[i] = 1.0;
    if (const int sign = farkas_sign(m, y)) return sign;
  }
  return 0;
}

// The certificate of the run's status: HiGHS's ray where it passes the
// library's check, else one the library builds itself: for an infeasible
// LP a row out of reach of the bounds, else the duals of its elastic
// program (solve/check/farkas_lp.hpp), for an unbounded one the LP over
// the recession cones (solve/check/mip_ray.hpp), each within what the run
// left of the limits (limits_for_check) and stopped by terminate.
void read_certificates(HighsRun &run, const SolveSettings &s, double time_left, const std::atomic<bool> *terminate,
                       int sense, int status, LpExtras &e) {
  Lowered held;
  if ((status != kStatusInfeasible && status != kStatusUnbounded) || !run.read_model(sense, held)) return;
  if (status == kStatusInfeasible) {
    std::vector<double> y;
    int sign = run.dual_ray(y) ? farkas_sign(held, y) : 0;
    if (sign == 0) sign = row_out_of_reach(held, y);
    if (sign == 0 && elastic_farkas(held, s, time_left, terminate, y)) sign = farkas_sign(held, y);
    double big = 0.0;
    for (double v : y) big = std::max(big, std::fabs(v));
    if (sign == 0 || !(big > 0.0)) return;
    // y'Ax >= the least y'r over the rows' sides r: the certificate's
    // right-hand side (a multiplier too small to count is dropped)
    double proof = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
      double &v = y[i];
      v = sign * v / big;
      if (std::fabs(v) <= 1e-9) v = 0.0;
      if (v != 0.0) proof += v * (v > 0.0 ? held.rlower[i] : held.rupper[i]);
    }
    e.farkas = std::move(y);
    e.proof = proof;
  } else {
    std::vector<double> d;
    if ((!run.primal_ray(held.num_cols(), d) || !check_ray(held, d).empty()) &&
        recession_of(held, s, time_left, terminate, d) != Recession::kImproves)
      return;
    double big = 0.0;
    for (double v : d) big = std::max(big, std::fabs(v));
    for (double &v : d) v /= big;
    e.ray = std::move(d);
  }
}

}  // namespace

#ifdef VIVAZADE_TESTING
namespace {
std::atomic<long> estimates{0}, preparations{0};
}  // namespace
long kappa_estimates() { return estimates.load(std::memory_order_relaxed); }
long basis_preparations() { return preparations.load(std::memory_order_relaxed); }
#endif

namespace {

// basis_ready, counted for the tests.
bool prepare_basis(void *h, std::vector<HighsInt> &basic) {
#ifdef VIVAZADE_TESTING
  preparations.fetch_add(1, std::memory_order_relaxed);
#endif
  return basis_ready(h, basic);
}

}  // namespace

double basis_kappa(void *h) {
#ifdef VIVAZADE_TESTING
  estimates.fetch_add(1, std::memory_order_relaxed);
#endif
  std::vector<HighsInt> basic;
  if (prepare_basis(h, basic)) {
    const int rows = static_cast<int>(basic.size());
    const double inv = inverse_norm1(h, rows);
    if (inv >= 0.0) return basis_norm1(h, basic, rows) * inv;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

void HighsRun::read_lp_extras(const SolveSettings &s, RunOutcome &o, bool ranging, double time_left,
                              const std::atomic<bool> *terminate) {
  if (!highs_) return;
  void *h = highs_;
  const int status = status_of(o, s);
  const int n = Highs_getNumCol(h), rows = Highs_getNumRow(h);
  // The condition estimate costs HiGHS a few basis solves, and making sure
  // it holds a factor of the basis (basis_ready) a copy of the basis and
  // two more: a kept instance holds the basis until the model's next run,
  // so both wait for a read of Kappa (warm_kappa); should the instance go
  // first, the stored basis answers exactly, which it can only up to
  // kDenseBasisLimit rows, so a larger basis is estimated now.
  const bool later = slot_ && rows <= kDenseBasisLimit;
  std::vector<HighsInt> basic;
  if (status == kStatusOptimal && o.has_basis && n > 0 && rows > 0 && later && !ranging) {
    o.extras.kappa_run = run_id_;
  } else if (status == kStatusOptimal && o.has_basis && prepare_basis(h, basic)) {
    if (ranging) read_ranging(h, n, rows, o.extras);
    if (later)
      o.extras.kappa_run = run_id_;
    else
      o.extras.kappa = basis_kappa(h);
  }
  if (s.InfUnbdInfo) {
    HighsInt sense = 1;
    Highs_getObjectiveSense(h, &sense);
    const SolveSettings left =
        limits_for_check(s, Spent{o.iterations, static_cast<double>(o.bar_iterations), o.nodes}, s);
    read_certificates(*this, left, time_left, terminate, static_cast<int>(sense), status, o.extras);
  }
}

namespace {

// An open range end as the attributes write it.
double end_value(double v) { return std::isinf(v) ? (v > 0 ? kInfinity : -kInfinity) : v; }

// The ranges of an optimal basis: HiGHS's ranging for the objective and
// for the active bound or side of a nonbasic column or row; a bound or side
// that is not active (a basic column or row, the other bound of a nonbasic
// column) can move freely up to the value it bounds.  HiGHS moves the
// column with its active bound and ignores the other one: past it the model
// has no point at all, so the active bound's range stops there.
double bound_of(const double *b, int n, int j, double none) { return j < n ? end_value(b[j]) : none; }

// The side that holds a nonbasic column or row: the one HiGHS's status
// names, unless both sides are equal, where HiGHS names either (in a
// maximised problem often the other one): then the side its dual prices
// in the minimising lowering, the upper one for a negative dual.
int held_side(int status, double lo, double up, const std::vector<double> &dual, int k) {
  if (status == kHighsBasisStatusBasic || lo < up) return status;
  const double d = static_cast<std::size_t>(k) < dual.size() ? dual[k] : 0.0;
  return d < 0.0 ? kHighsBasisStatusUpper : kHighsBasisStatusLower;
}

// HiGHS takes sides from this magnitude on as open.
constexpr double kOpenSide = 1e20;

// A nonbasic two-sided row lo <= a'x <= rhs held at side `held`: the
// right-hand side is its upper side, and HiGHS's ranging is that of the
// side that holds the row.  Where the upper side holds it HiGHS's range is
// the right one, except that for lo = rhs it moves both sides: below lo the
// model has no point.  A row held at its lower side leaves the right-hand
// side free from the activity (lo) up.
void two_sided_range(double lo, double dn, double up, int held, double &out_lo, double &out_up) {
  const bool upper = held == kHighsBasisStatusUpper;
  out_lo = upper ? std::max(end_value(dn), lo) : lo;
  out_up = upper ? end_value(up) : kInfinity;
}
}  // namespace

void fill_sensitivity(const SolveProblem &p, const Lowered &m, const RunOutcome &o, Sensitivity &sa) {
  const LpExtras &e = o.extras;
  const int n = m.orig_cols, rows = m.orig_rows;
  if (static_cast<int>(e.cost_dn.size()) < n || static_cast<int>(e.row_dn.size()) < rows ||
      static_cast<int>(o.col_basis.size()) < n || static_cast<int>(o.row_basis.size()) < rows ||
      static_cast<int>(o.col_value.size()) < n || static_cast<int>(o.row_value.size()) < rows)
    return;
  sa.obj_lo.resize(n), sa.obj_up.resize(n), sa.lb_lo.resize(n), sa.lb_up.resize(n);
  sa.ub_lo.resize(n), sa.ub_up.resize(n);
  const SolveProblem::Columns c = p.columns();
  for (int j = 0; j < n; ++j) {
    sa.obj_lo[j] = end_value(e.cost_dn[j]);
    sa.obj_up[j] = end_value(e.cost_up[j]);
    const double x = o.col_value[j];
    sa.lb_lo[j] = -kInfinity, sa.lb_up[j] = x;
    sa.ub_lo[j] = x, sa.ub_up[j] = kInfinity;
    const double lb = bound_of(c.lb, c.n, j, -kInfinity), ub = bound_of(c.ub, c.n, j, kInfinity);
    const int held = held_side(o.col_basis[j], lb, ub, o.col_dual, j);
    if (held == kHighsBasisStatusLower)
      sa.lb_lo[j] = end_value(e.bound_dn[j]), sa.lb_up[j] = std::min(end_value(e.bound_up[j]), ub);
    else if (held == kHighsBasisStatusUpper)
      sa.ub_lo[j] = std::max(end_value(e.bound_dn[j]), lb), sa.ub_up[j] = end_value(e.bound_up[j]);
  }
  const SolveProblem::Sides sd = p.sides();
  const double *side_lo = m.row_lower();
  sa.rhs_lo.resize(rows), sa.rhs_up.resize(rows);
  for (int i = 0; i < rows; ++i) {
    const double act = o.row_value[i];
    const bool basic = o.row_basis[i] == kHighsBasisStatusBasic;
    if (sd.sense[i] == '<' && !basic && std::fabs(side_lo[i]) < kOpenSide) {
      const int held = held_side(o.row_basis[i], side_lo[i], sd.rhs[i], o.row_dual, i);
      two_sided_range(side_lo[i], e.row_dn[i], e.row_up[i], held, sa.rhs_lo[i], sa.rhs_up[i]);
    } else if (!basic || sd.sense[i] == '=') {
      sa.rhs_lo[i] = end_value(e.row_dn[i]);
      sa.rhs_up[i] = end_value(e.row_up[i]);
    } else if (sd.sense[i] == '<') {
      sa.rhs_lo[i] = act, sa.rhs_up[i] = kInfinity;
    } else {
      sa.rhs_lo[i] = -kInfinity, sa.rhs_up[i] = act;
    }
  }
}

namespace {

// Values of the lowering's own columns or rows (from `from` on) that are
// not zero: a certificate that needs them says nothing of the caller's
// problem alone.
bool beyond(const std::vector<double> &v, std::size_t from) {
  for (std::size_t k = from; k < v.size(); ++k)
    if (v[k] != 0.0) return true;
  return false;
}

}  // namespace

void fill_lp_extras(const SolveProblem &p, const Lowered &m, const RunOutcome &o, SolveResult &r) {
  const std::size_t n = m.orig_cols, rows = m.orig_rows;
  const LpExtras &e = o.extras;
  fill_sensitivity(p, m, o, r.sa);
  r.kappa = e.kappa;
  r.kappa_run = e.kappa_run;
  if (e.farkas.size() >= rows && !beyond(e.farkas, rows)) {
    r.farkasdual.assign(e.farkas.begin(), e.farkas.begin() + rows);
    r.farkasproof = e.proof;
  }
  if (e.ray.size() >= n && !beyond(e.ray, n)) r.unbdray.assign(e.ray.begin(), e.ray.begin() + n);
  if (o.barx.size() >= n) r.barx.assign(o.barx.begin(), o.barx.begin() + n);
}

bool HighsRun::set_basis(const std::vector<int> &cols, const std::vector<int> &rows) {
  return highs_ && Highs_setBasis(highs_, cols.data(), rows.data()) != kHighsStatusError;
}

bool HighsRun::set_point(const std::vector<double> &x, const std::vector<double> &row_dual) {
  return highs_ && Highs_setSolution(highs_, x.data(), nullptr, nullptr,
                                     row_dual.empty() ? nullptr : row_dual.data()) != kHighsStatusError;
}

}  // namespace vrx
