#include "solve/interior/interior_solve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "solve/check/evidence.hpp"
#include "solve/check/interior_judgement.hpp"
#include "solve/check/lagrange_bound.hpp"
#include "solve/check/quality.hpp"
#include "solve/interior/conic_form.hpp"
#include "solve/interior/face_point.hpp"
#include "solve/interior/far_points.hpp"
#include "solve/interior/heading.hpp"
#include "solve/interior/interior_limits.hpp"
#include "solve/interior/interior_run.hpp"
#include "solve/interior/loose_sides.hpp"
#include "solve/interior/onto_rows.hpp"
#include "solve/interior/polish.hpp"
#include "solve/interior/rows_refuted.hpp"
#include "solve/interior/rays.hpp"
#include "solve/events.hpp"
#include "solve/qrows/qcrows.hpp"
#include "solve/result.hpp"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The method's feasibility tolerance (relative), what each refinement
// divides the tolerances by, the least tolerance and the refinements.
constexpr double kTolFeas = 1e-8;
constexpr double kTighter = 1e-2;
constexpr double kTolLeast = 1e-11;
constexpr int kRefinements = 2;
// Entries a column of a Hessian held dense (on average), where the optimal
// face is not walked.
constexpr double kDenseHessian = 100.0;
// Multipliers this many times the objective's size (dual_growth) have
// grown as a dual without an optimum makes them.
constexpr double kGrown = 1e3;
// How near a bound (relative to its size, at least 1) a column of an
// optimum is put on it.
constexpr double kSnap = 1e-7;

// The first quadratic row x breaks as written by more than FeasibilityTol
// (-1: none), and by how much; the loose cones left out where `skip`.
int broken_qrow(const SolveProblem &p, const std::vector<double> &x, double tol, double &by,
                const LooseSides *skip = nullptr) {
  for (std::size_t k = 0; k < p.qrows.size(); ++k) {
    if (skip && skip->taken(k)) continue;
    const double v = qrow_excess(p.qrows[k], x.data());
    if (v > tol) return by = v, static_cast<int>(k);
  }
  return -1;
}

// An interior point near a bound it rests against lies off it by about
// its gap over the bound's price: such columns are put on the bound (within
// kSnap of it, their reduced cost pressing against it), where the point
// still holds every row; the objective is then the vertex's own.
void snap_to_bounds(const SolveProblem &p, const Lowered &m, const LooseSides &loose, ConicAnswer &a,
                    const SolveSettings &s) {
  std::vector<double> x = a.x;
  bool moved = false;
  for (int j = 0; j < m.num_cols(); ++j) {
    const double lo = m.col_lower()[j], up = m.col_upper()[j];
    if (!is_infinite(lo) && a.col_dual[j] >= 0.0 && std::fabs(x[j] - lo) <= kSnap * std::max(1.0, std::fabs(lo)))
      moved = moved || x[j] != lo, x[j] = lo;
    else if (!is_infinite(up) && a.col_dual[j] <= 0.0 && std::fabs(x[j] - up) <= kSnap * std::max(1.0, std::fabs(up)))
      moved = moved || x[j] != up, x[j] = up;
  }
  double by = 0.0;
  std::vector<double> w = x;
  if (moved && loose.complete(w) && check_point(m, w, s).empty() && broken_qrow(p, w, s.FeasibilityTol, by) < 0)
    a.x = std::move(x);
}

// The checks of an optimum: the point as written, its loose cones'
// sides completed (its rows and bounds, and its quadratic rows to
// FeasibilityTol; a loose cone that cannot be completed is left to the
// lift off its apex) and the answer's place in the program as written, its
// duals z (interior_judgement.hpp); empty where they hold.
std::string check_optimum(const SolveProblem &p, const Lowered &m, const ConicForm &f, const LooseSides &loose,
                          const std::vector<double> &x, const std::vector<double> &z, const SolveSettings &s,
                          double tol_gap) {
  std::vector<double> w = x;
  const bool whole = loose.complete(w);
  if (std::string off = check_point(m, w, s); !off.empty()) return "point misses the " + off;
  double by = 0.0;
  if (const int k = broken_qrow(p, w, s.FeasibilityTol, by, whole ? nullptr : &loose); k >= 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "point breaks quadratic constraint %s by %.3g", qrow_name(p, k).c_str(), by);
    return buf;
  }
  return judge_optimum(f.prob, x, z, s, tol_gap, kTolFeas);
}

// Where the rows meet without a point that holds them strictly (a disk and
// its tangent), the dual has no optimum: the multipliers grow without end
// as the iterates near the optimum, the dual residual stays large in the
// model's units and the iterations stall or head for a certificate that
// does not hold.  The point is right where, moved onto the rows it rests
// against, it holds every row as written and its objective lies within the
// gap's tolerance (relative to 1 + |bound|) of a lower bound on the optimum
// from the Lagrangian (lagrange_bound.hpp), above it or below: x is then
// that point, or the Lagrangian's minimizer where that holds the rows (the
// bounds are taken about x itself where no move brings it onto them: far
// out along a ray the rows meet on, their gradients nearly agree).  qmult:
// the method's multipliers of the quadratic rows.
bool bounded_optimum(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows,
                     const std::vector<double> &qmult, const SolveSettings &s, double tol_gap,
                     std::vector<double> &x, const std::function<bool()> &poll) {
  std::vector<double> y = x;
  if (!move_onto_rows(p, m, s, y, poll)) y = x;
  const double gap = std::max(s.OptimalityTol, 10.0 * tol_gap);
  // the Lagrangian's minimizer (which a tangent leaves nearer the point of
  // contact) or the point moved onto the rows, nearest its bound
  double best = kInf;
  const std::vector<double> *at = nullptr;
  const std::vector<LagrangeBound> bounds = lagrange_bounds(m, rows, y, qmult);
  auto consider = [&](const std::vector<double> &c, double bound) {
    double by = 0.0;
    if (c.empty() || !check_point(m, c, s).empty() || broken_qrow(p, c, s.FeasibilityTol, by) >= 0) return;
    const double off = std::fabs(lowered_objective(m, c) - bound) / (1.0 + std::fabs(bound));
    if (off < best) best = off, at = &c;
  };
  for (const LagrangeBound &b : bounds) consider(b.point, b.bound), consider(y, b.bound);
  if (!at || !(best <= gap)) return false;
  x = *at;
  return true;
}

// The breach of each quadratic row as written at x beyond tol, twice over,
// in the row's oriented, normalized units (0 where it holds): how much
// tighter the next program holds it.  Whether any was.
bool breaches(const SolveProblem &p, const std::vector<QcRow> &rows, const ConicForm &f, const std::vector<double> &x,
              double tol, std::vector<double> &by) {
  by.assign(rows.size(), 0.0);
  bool any = false;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const SolveQRow &u = p.qrows[k];
    const double sl = qrow_slack(u, x.data());
    const double off = u.sense == '<' ? -sl : sl;
    if (off <= tol || f.qplace[k].cone < 0) continue;
    by[k] = 2.0 * off / rows[k].unit;
    any = true;
  }
  return any;
}

void log_line(const LogFn &log, const SolveSettings &s, const std::string &text) {
  if (log && s.OutputFlag != 0) log(text + "\n");
}

// The log's words for an answer the checks refuse (`what`) or take
// (`what` empty): where the method's end was its last iterate read at its
// reduced tolerances (it could make no more progress) they say so, and a
// refused one is the method's failure to answer.
std::string said(const conic::Result &res, const std::string &what) {
  if (!res.reduced) return what;
  if (what.empty()) return " (the last iterate, at reduced tolerances: " + res.detail + ")";
  return "no answer (" + res.detail + "; at reduced tolerances " + what + ")";
}

// The result of an answer the checks passed (or of a status without a
// point): fill_result, then the quadratic rows' slacks and multipliers.
void take(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, RunOutcome &o,
          const std::vector<double> &qmult, const SolveSettings &s, SolveResult &r) {
  const bool priced = o.has_dual;
  fill_result(p, m, o, s, r);
  if (r.x.empty()) return;
  const double qvio = qrow_slacks(p.qrows, r.x.data(), r.qcslack);
  r.constrvio = std::max(r.constrvio, qvio);
  if (!priced) return;
  r.qcpi.assign(p.qrows.size(), 0.0);
  for (std::size_t k = 0; k < rows.size() && k < qmult.size(); ++k)
    r.qcpi[k] = -rows[k].orient * m.sense * qmult[k] / rows[k].unit;
}

// The settled end of a run whose method ended at a limit or a stop request:
// the limit's status, with the point where it holds the problem.
void take_stopped(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f,
                  const LooseSides &loose, const InteriorRun &run, const InteriorLimits &limits, SolveResult &r) {
  const SolveSettings &s = limits.settings();
  RunOutcome o;
  o.model_status = kHighsModelStatusInterrupt;
  o.stop_status = run.stopped;
  o.bar_iterations = limits.iterations();
  ConicAnswer a;
  if (run.result.x.size() == static_cast<std::size_t>(f.prob.n) && run.result.z.size() == static_cast<std::size_t>(f.prob.m)) {
    read_answer(m, rows, f, run.result, a);
    double by = 0.0;
    if (loose.complete(a.x) && check_point(m, a.x, s).empty() && broken_qrow(p, a.x, s.FeasibilityTol, by) < 0) {
      o.has_primal = true;
      o.obj = lowered_objective(m, a.x);
      o.col_value = a.x;
    }
  }
  take(p, m, rows, o, {}, s, r);
}

// A QP (its quadratic rows, if any, without quadratic terms: rows like the
// others here): its point put on its active set, where that passes the
// checks, then, where its optimum may not be unique, moved to the optimal
// face's point of smallest size.
void finish_qp(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f,
               const LooseSides &loose, const conic::Result &res, const SolveSettings &s, double tol_gap,
               const std::function<bool()> &poll,
               const LogFn &log, ConicAnswer &a) {
  // the quadratic rows as rows of the QP, their multipliers as prices
  std::optional<Lowered> joined;
  ConicForm fj;
  const Lowered *qp = &m;
  const ConicForm *form = &f;
  ConicAnswer b = a;
  if (!rows.empty()) {
    joined.emplace(m);
    fj.row_up = f.row_up, fj.row_lo = f.row_lo, fj.col_up = f.col_up, fj.col_lo = f.col_lo;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const QcRow &q = rows[k];
      joined->add_row(q.equality ? q.b : -kInfinity, q.b, q.li, q.lv);
      fj.row_up.push_back(f.qplace[k].up), fj.row_lo.push_back(f.qplace[k].lo);
      b.row_dual.push_back(-a.qmult[k]);
    }
    qp = &*joined, form = &fj;
  }
  Working held;
  if (!polish_on_active_set(*qp, *form, res, b, s, poll, &held)) return;
  auto back = [&](const ConicAnswer &c) {
    ConicAnswer out = c;
    out.row_dual.resize(m.num_rows());
    out.qmult.assign(rows.size(), 0.0);
    for (std::size_t k = 0; k < rows.size(); ++k) out.qmult[k] = -c.row_dual[m.num_rows() + k];
    return out;
  };
  const ConicAnswer polished = back(b);
  std::vector<double> z = res.z;
  conic_duals(f, polished, z);
  if (!check_optimum(p, m, f, loose, polished.x, z, s, tol_gap).empty()) return;
  // the walk factors the Hessian into square-root rows, at about the cube
  // of its size where it is dense, more than the method's whole run (whose
  // system takes the Hessian as it is): there the polished optimum stands
  const bool dense = static_cast<double>(qp->qindex.size()) > kDenseHessian * qp->num_cols();
  if (!dense && face_may_be_wide(*qp, held) && smallest_on_face(*qp, held, b, s, poll))
    log_line(log, s, "Interior point: the optimum is not unique; the point is its face's of smallest size");
  a = back(b);
}

// Why a pass of the method gave no answer the checks take.  The solve then
// ends NUMERIC, or SUBOPTIMAL with `point` where that holds the model (an
// optimum refused for its gap: a supremum at infinity): no weaker path
// answers in the method's place.
struct Refusal {
  std::optional<std::vector<double>> point;
};

// The end of a pass that gives no answer the checks take: the log says why.
bool no_answer(const InteriorLimits &limits, const LogFn &log, const std::string &why, Refusal &refused,
               std::optional<std::vector<double>> point = std::nullopt) {
  log_line(log, limits.settings(), "Interior point: " + why);
  refused.point = std::move(point);
  return false;
}

// What the program without its objective says of the rows: a point that
// holds them (kPoint), a certificate that none exists, which holds
// (kNone), a point that misses them (kMissed), a limit (kStopped), or
// nothing.
enum class Rows { kPoint, kNone, kMissed, kStopped, kUnknown };

Rows rows_without_objective(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows,
                            const ConicForm &f, const LooseSides &loose, double tol_gap, InteriorLimits &limits,
                            const LogFn &log, std::vector<int> &stuck, InteriorRun &fr) {
  const SolveSettings &s = limits.settings();
  auto holds = [&](const std::vector<double> &x) {
    double by = 0.0;
    return check_point(m, x, s).empty() && broken_qrow(p, x, s.FeasibilityTol, by) < 0;
  };
  conic::Problem feas = f.prob;
  feas.P.start.assign(static_cast<std::size_t>(feas.n) + 1, 0);
  feas.P.index.clear(), feas.P.value.clear();
  std::fill(feas.q.begin(), feas.q.end(), 0.0);
  fr = run_interior(feas, tol_gap, kTolFeas, limits, log, InteriorView{1, 0.0, true});
  // a point that misses the rows, or no certificate that holds: weak duality may refute them
  auto refuted_alone = [&] {
    std::string why;
    return loose.empty() && rows_refuted_by(m, rows, f, fr.result, nullptr, s.FeasibilityTol, why) &&
           (log_line(log, s, why), true);
  };
  if (fr.result.status == conic::Status::kSolved) {
    ConicAnswer a;
    read_answer(m, rows, f, fr.result, a);
    int stopped = 0;
    // its loose cones completed, or lifted off their apex
    auto no_objective = [](const std::vector<double> &) { return 0.0; };
    const bool whole =
        loose.complete(a.x) || lift_off_apex(m, rows, f, feas, loose, tol_gap, kTolFeas, 1.0, s.FeasibilityTol,
                                             no_objective, holds, limits, log, a.col_dual, a.x, stopped, stuck);
    if (stopped) fr.stopped = stopped;
    if (stopped) return Rows::kStopped;
    if (!whole || !holds(a.x)) return refuted_alone() ? Rows::kNone : Rows::kMissed;
    fr.held = std::move(a.x);
    return Rows::kPoint;
  }
  if (fr.result.status == conic::Status::kPrimalInfeasible &&
      certificate_holds(m, rows, f, fr.result.z, fr.result.s, s.FeasibilityTol))
    return Rows::kNone;
  if (fr.stopped) return Rows::kStopped;
  return refuted_alone() ? Rows::kNone : Rows::kUnknown;
}

// A cone whose side's bounds hold it at zero (y in [0, 0] of x'x <= y z)
// forces each column of its squares to zero; where a bound keeps one of
// them off zero by more than tol, no point exists, and the bounds are the
// proof.  A row of one entry is a bound of its column (3 y = 0 holds y at
// zero as its bounds would).  Such a cone has no interior, which the
// method's iterates need: they wander without an answer.  The row and the
// column (-1: none).
int cone_held_at_zero(const Lowered &m, const std::vector<QcRow> &rows, double tol, int &col) {
  std::vector<double> lo(m.col_lower(), m.col_lower() + m.num_cols());
  std::vector<double> up(m.col_upper(), m.col_upper() + m.num_cols());
  for (int i = 0; i < m.num_rows(); ++i) {
    if (m.start[i + 1] - m.start[i] != 1) continue;
    const int j = m.row_index()[m.start[i]];
    const double a = m.row_value()[m.start[i]];
    if (a == 0.0 || j < 0 || j >= m.num_cols()) continue;
    const double rl = m.row_lower()[i], ru = m.row_upper()[i];
    if (!is_infinite(rl)) (a > 0.0 ? lo[j] = std::max(lo[j], rl / a) : up[j] = std::min(up[j], rl / a));
    if (!is_infinite(ru)) (a > 0.0 ? up[j] = std::min(up[j], ru / a) : lo[j] = std::max(lo[j], ru / a));
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const QcRow &q = rows[k];
    if (q.kind != QcRow::kCone || std::none_of(q.sides.begin(), q.sides.end(), [&](int j) { return up[j] <= 0.0; }))
      continue;
    for (int j : q.squares)
      if (lo[j] > tol || up[j] < -tol) return col = j, static_cast<int>(k);
  }
  return -1;
}

// The result of a problem found UNBOUNDED (`ray`, which holds, beside a
// point of the rows) or INFEASIBLE (no ray).
void take_open(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const InteriorLimits &limits,
               const std::vector<double> *ray, SolveResult &r) {
  RunOutcome o;
  o.bar_iterations = limits.iterations();
  o.model_status = ray ? kHighsModelStatusUnbounded : kHighsModelStatusInfeasible;
  take(p, m, rows, o, {}, limits.settings(), r);
  if (ray && r.status == kStatusUnbounded) r.ray.assign(ray->begin(), ray->begin() + m.orig_cols);
}

// The end of a run a limit or stop request (`stopped`) ended without a
// point of its own: the limit's status.
void take_limit(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f,
                const LooseSides &loose, int stopped, const InteriorLimits &limits, SolveResult &r) {
  InteriorRun none;
  none.stopped = stopped;
  take_stopped(p, m, rows, f, loose, none, limits, r);
}

// Rows refuted by weak duality alone (rows_refuted.hpp; no loose cones) about
// `a` (null: what res gives), or by the program without its objective, whose
// multipliers it does not weigh (`rows_alone`, where given): INFEASIBLE in r.
bool refuted(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f,
             const LooseSides &loose, const conic::Result &res, const ConicAnswer *a,
             const std::function<Rows()> &rows_alone, const InteriorLimits &limits, const LogFn &log, SolveResult &r) {
  std::string why;
  if (!loose.empty()) return false;
  if (rows_refuted_by(m, rows, f, res, a, limits.settings().FeasibilityTol, why))
    log_line(log, limits.settings(), why);
  else if (!rows_alone || rows_alone() != Rows::kNone)
    return false;
  take_open(p, m, rows, limits, nullptr, r);
  log_line(log, limits.settings(), "Interior point: infeasible; the rows have no point within the tolerances");
  return true;
}

// The log's words for a status found open (take_open): `method_gave`
// whether the method's own direction was the ray, else the direction
// program's.
std::string open_said(int status, bool method_gave) {
  if (status != kStatusUnbounded) return "infeasible; the certificate holds";
  return method_gave ? "unbounded; the direction and a point hold"
                     : "unbounded; the direction program's ray and a point hold";
}

// Where the method's direction is no ray (`off` says why), the direction
// program's (rays.hpp) into `ray`, `off` then cleared: the status of a limit
// that ended its run, else 0.  Not run where the rows have no point: the
// model is infeasible whatever the direction.
int ray_of_program(const Lowered &m, const std::vector<QcRow> &rows, const LooseSides &loose, double tol_gap,
                   InteriorLimits &limits, const LogFn &log, std::vector<double> &ray, std::string &off) {
  int stopped = 0;
  if (!off.empty() && program_ray(m, rows, loose, tol_gap, limits, log, ray, stopped)) off.clear();
  return stopped;
}

// Where the iterates stopped on their way out along a curve (a tiny
// objective's gap met early, or a far iterate the method could take no
// further and read at its reduced tolerances), their direction judged in
// the limit (limit_ray), beside a point of the rows (`rows_alone`, its run
// `fr`): true where that answers, UNBOUNDED (or the limit that ended the
// run without the objective) in r, `why` the optimum's refusal for the log.
bool unbounded_in_limit(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f,
                        const LooseSides &loose, const conic::Result &res, const Heading &h,
                        const std::function<Rows()> &rows_alone, const InteriorRun &fr, InteriorLimits &limits,
                        const LogFn &log, const std::string &why, SolveResult &r) {
  const SolveSettings &s = limits.settings();
  if (!judge_heading(h, limit_tol(s)).empty()) return false;
  const Rows k = rows_alone();
  if (k == Rows::kStopped) return take_stopped(p, m, rows, f, loose, fr, limits, r), true;
  std::vector<double> ray;
  if (k != Rows::kPoint || !limit_ray(p, m, h, loose, s, fr, ray, limits.poll()).empty()) return false;
  take_open(p, m, rows, limits, &ray, r);
  log_line(log, s,
           "Interior point: unbounded; " + why + ", and beside a point of the rows its direction holds in the limit" +
               said(res, ""));
  return true;
}

// The method's numerical trouble (res), where the rows may have no point
// or the objective no bound (its iterates grow without end): the program
// without its objective (`k`, its run `fr`) has a certificate, or a point
// beside which the iterates' direction holds as a ray, or the direction
// program's ray (rays.hpp), or the iterates' direction in the limit
// (limit_ray).
bool settle_trouble(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f,
                    const LooseSides &loose, const conic::Result &res, const Heading &h, Rows k,
                    const InteriorRun &fr, double tol_gap,
                    InteriorLimits &limits, const LogFn &log, SolveResult &r, Refusal &refused) {
  if (k == Rows::kStopped) return take_stopped(p, m, rows, f, loose, fr, limits, r), true;
  std::vector<double> ray;
  std::string off = k == Rows::kPoint ? method_ray(m, rows, loose, res.x, ray) : std::string();
  const char *whose = off.empty() ? "the iterates' direction" : "the direction program's ray";
  if (const int st = ray_of_program(m, rows, loose, tol_gap, limits, log, ray, off))
    return take_limit(p, m, rows, f, loose, st, limits, r), true;
  if (!off.empty()) {
    if (std::string limit = limit_ray(p, m, h, loose, limits.settings(), fr, ray, limits.poll());
        limit.empty()) {
      take_open(p, m, rows, limits, &ray, r);
      log_line(log, limits.settings(),
               "Interior point: no answer (" + res.detail +
                   "); unbounded: a point of the rows, and the iterates' direction holds in the limit (no ray: " +
                   off + ")");
      return true;
    } else {
      off += "; nor in the limit: " + limit;
    }
  }
  if (k == Rows::kNone || (k == Rows::kPoint && off.empty())) {
    take_open(p, m, rows, limits, k == Rows::kPoint ? &ray : nullptr, r);
    log_line(log, limits.settings(),
             "Interior point: no answer (" + res.detail + "); " +
                 (k == Rows::kNone ? std::string("infeasible: the rows without the objective have a certificate, "
                                                 "which holds")
                                   : "unbounded: " + std::string(whose) + " and a point of the rows hold"));
    return true;
  }
  static const char *const kSaid[] = {"", "", "a point that misses the rows", "", "the rows without an answer"};
  const std::string rows_said = k == Rows::kPoint ? "a point of the rows, and the iterates' direction no ray (" + off + ")"
                                                  : std::string(kSaid[static_cast<int>(k)]);
  return no_answer(limits, log, "no answer (" + res.detail + "; without the objective, " + rows_said + ")", refused);
}

// The method's run on f (its tolerances tol_gap and tol_feas, the latter
// tightened here where a point misses a linear row).  An optimum whose
// point misses a row by more than FeasibilityTol (the method's tolerances are relative to the rows' size) is moved onto the
// rows it rests against (onto_rows.hpp), where the point reached holds
// them and the judgement still takes it; else it is sought again, from
// the method's last iterate, in a program beside f with each quadratic
// row it breaks held tighter by twice the breach, and where it misses a
// linear row or bound, to tighter tolerances.  Where that program has no
// optimum (rows held tighter may leave none: a disk and its tangent meet
// in one point), the last optimum stands for the checks; `moved` takes the
// last run's point moved onto its rows.
InteriorRun run_onto_rows(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f,
                          const LooseSides &loose, double tol_gap, double &tol_feas, InteriorLimits &limits,
                          const LogFn &log, const InteriorView &view, std::optional<std::vector<double>> &moved) {
  const SolveSettings &s = limits.settings();
  InteriorRun run = run_interior(f.prob, tol_gap, tol_feas, limits, log, view);
  conic::Problem held = f.prob;
  for (int again = 0; run.result.status == conic::Status::kSolved; ++again) {
    ConicAnswer a;
    read_answer(m, rows, f, run.result, a);
    const bool linear_ok = check_point(m, a.x, s).empty();
    std::vector<double> by;
    const bool tighter = breaches(p, rows, f, a.x, s.FeasibilityTol, by);
    if (!tighter && linear_ok) break;
    std::vector<double> onto = a.x, z = run.result.z;
    conic_duals(f, a, z);
    // (not with loose cones left out: their rows are met by completing the point)
    if (loose.empty() && move_onto_rows(p, m, s, onto, limits.poll()) &&
        check_optimum(p, m, f, loose, onto, z, s, tol_gap).empty()) {
      log_line(log, s, "Interior point: the point misses a row as written; moved onto the rows it rests against");
      moved = std::move(onto);
      break;
    }
    if (again == kRefinements) break;
    if (!linear_ok) tol_feas = std::max(tol_feas * kTighter, kTolLeast);
    if (tighter) held = tightened(f, rows, by, run.result.s, held);
    log_line(log, s, "Interior point: the point misses a row as written; solving again with it held tighter");
    InteriorRun next = run_interior(held, tol_gap, tol_feas, limits, log, view);
    if (next.result.status != conic::Status::kSolved && next.stopped == 0) {
      log_line(log, s, "Interior point: the program held tighter has no optimum; the last point stands");
      break;
    }
    run = std::move(next);
  }
  // infeasible with no certificate that holds: the rows may be missed
  // within FeasibilityTol (a disk and a line that passes 1e-7 beyond its
  // tangent); the program with its rows half that looser has an optimum
  // there, whose point the checks below hold to the rows as written
  if (run.result.status == conic::Status::kPrimalInfeasible && !moved &&
      !certificate_holds(m, rows, f, run.result.z, run.result.s, s.FeasibilityTol)) {
    InteriorRun slack =
        run_interior(loosened(f, rows, 0.5 * s.FeasibilityTol, run.result.s), tol_gap, tol_feas, limits, log, view);
    if (slack.result.status == conic::Status::kSolved || slack.stopped != 0) {
      log_line(log, s, "Interior point: no certificate of infeasibility; the rows loosened within FeasibilityTol have "
                       "a point");
      run = std::move(slack);
    }
  }
  return run;
}

// Where the run's point misses a quadratic row as written, or the method
// could not take its iterates to its own tolerances (the step length
// collapsed, no progress, or a direction of unboundedness the caller may
// yet refute), and that row's rotated form is far from balanced there (its
// sides 1 and 1e10: the row's square lies below the rounding of the cone's
// size), the program is built again beside f with those forms scaled to
// the point's sides and solved (run_onto_rows); its optimum, met at the
// method's own tolerances, takes the place of the first run's.  The sides
// are read from the optimum's slacks, or from the last iterate's where the
// run ended without one; a scaled run that again stops short where a side
// has moved on (tenfold) is scaled anew from its own last iterate, or its
// optimum's where it ended at reduced tolerances (a side of 1e10 reached
// from 1 in steps the method can take), at most kRebalances times.
// `written` takes f where the scaled form takes its place; `farther` the
// last iterate of the scaled runs that stopped short and were not taken
// whose objective lies lowest (the limit judgement's: Heading): a run
// that went no farther than the one before, as one whose step collapsed
// at its first iterate, shows no direction.
void rebalanced(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const LooseSides &loose,
                double tol_gap, InteriorLimits &limits, const LogFn &log, const InteriorView &view, ConicForm &f,
                InteriorRun &run, double &tol_feas, std::optional<std::vector<double>> &moved,
                std::optional<ConicForm> &written, std::vector<double> &farther) {
  constexpr int kRebalances = 3;
  const SolveSettings &s = limits.settings();
  const std::size_t n = static_cast<std::size_t>(f.prob.n);
  // short of the tolerances, with a last iterate to read the sides from
  auto short_of = [n](const conic::Result &res) {
    return (res.status == conic::Status::kSolved && res.reduced) ||
           ((res.status == conic::Status::kNumerical || res.status == conic::Status::kDualInfeasible) &&
            res.last.size() == n);
  };
  if (run.stopped != 0 || moved) return;
  const conic::Result &res = run.result;
  const bool solved = res.status == conic::Status::kSolved;
  bool stopped_short = short_of(res);
  if (!solved && !stopped_short) return;
  std::vector<double> sides = unbalanced_sides(rows, f, solved ? res.s : slacks_at(f.prob, res.last));
  if (sides.empty()) return;
  if (!stopped_short) {
    ConicAnswer a;
    read_answer(m, rows, f, res, a);
    std::vector<double> by;
    if (!breaches(p, rows, f, a.x, s.FeasibilityTol, by)) return;
  }
  for (int round = 0; round < kRebalances; ++round) {
    ConicForm g;
    std::string why;
    if (!conic_form(m, rows, g, why, &sides)) return;
    log_line(log, s, stopped_short ? "Interior point: the method stopped short of its tolerances where a cone is far "
                                     "from balanced; solving again with the cone scaled to the last point"
                                   : "Interior point: the point misses a row whose cone is far from balanced; solving "
                                     "again with the cone scaled to the point");
    double tf = kTolFeas;
    std::optional<std::vector<double>> onto;
    InteriorRun again = run_onto_rows(p, m, rows, g, loose, tol_gap, tf, limits, log, view, onto);
    if (again.stopped == 0 && !(again.result.status == conic::Status::kSolved && !again.result.reduced)) {
      // (an end at reduced tolerances is no better evidence than the first:
      // an objective that grows without end along a curve ends so at a far
      // point)
      // (nor is one whose point passed once moved onto the rows: a run
      // scaled to a side read from an iterate that ran short, its optimum's
      // side ten times that, ends so; scaled to its own side it meets them)
      if (!short_of(again.result)) return;
      const conic::Result &at = again.result;
      if (at.last.size() == n && (farther.empty() || lowered_objective(m, at.last) < lowered_objective(m, farther)))
        farther = at.last;
      const std::vector<double> next =
          unbalanced_sides(rows, g, at.status == conic::Status::kSolved ? at.s : slacks_at(g.prob, at.last), 10.0);
      bool moved_on = false;
      for (std::size_t k = 0; k < next.size() && k < sides.size(); ++k) {
        if (!(next[k] > 0.0)) continue;
        moved_on = moved_on || next[k] > 10.0 * sides[k] || 10.0 * next[k] < sides[k];
        sides[k] = next[k];
      }
      if (!moved_on) return;
      stopped_short = true;
      continue;
    }
    written = std::move(f);
    f = std::move(g);
    run = std::move(again);
    tol_feas = tf;
    moved = std::move(onto);
    return;
  }
}

// The method on the program of m and `rows`: the classified rows less the
// cones of `loose`, whose sides are completed from its points.  `stuck`
// takes the other sides of those cones that the rows hold at zero: the
// caller solves again with them kept.
bool solve_program(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const LooseSides &loose,
                   InteriorLimits &limits, const LogFn &log, SolveResult &r, std::vector<int> &stuck,
                   Refusal &refused) {
  const SolveSettings &s = limits.settings();
  ConicForm f;
  std::string why;
  if (!conic_form(m, rows, f, why)) return no_answer(limits, log, "not used (" + why + ")", refused);
  // the gap BarConvTol (a QP) or BarQCPConvTol asks for, and at least 1e-8:
  // the last iterations cost little beside the first
  const double tol_gap =
      std::clamp(p.qrows.empty() ? s.BarConvTol : s.BarQCPConvTol, kTolLeast, kTolFeas);
  InteriorView view{m.sense, m.offset, false};
  double tol_feas = kTolFeas;
  std::optional<std::vector<double>> moved;  // the last run's point moved onto its rows
  InteriorRun run = run_onto_rows(p, m, rows, f, loose, tol_gap, tol_feas, limits, log, view, moved);
  std::optional<ConicForm> written;
  std::vector<double> farther;
  rebalanced(p, m, rows, loose, tol_gap, limits, log, view, f, run, tol_feas, moved, written, farther);
  const conic::Result &res = run.result;
  const Heading heading(m, rows, written ? *written : f, res.x, farther);
  // a point of the model as written: its loose cones completed
  auto holds = [&](const std::vector<double> &x) {
    double by = 0.0;
    return check_point(m, x, s).empty() && broken_qrow(p, x, s.FeasibilityTol, by) < 0;
  };
  auto gap_of = [&](double v) { return tol_gap * (1.0 + std::fabs(v)); };
  const bool no_progress = res.detail == kNoProgress;
  InteriorRun fr;  // the program without its objective's run, solved once
  std::optional<Rows> alone;
  auto rows_alone = [&] { return alone ? *alone : *(alone = rows_without_objective(p, m, rows, f, loose, tol_gap, limits, log, stuck, fr)); };
  // an optimum the checks took: its result and the log's line
  auto answer = [&](ConicAnswer &a, const std::string &how) {
    RunOutcome o;
    o.model_status = kHighsModelStatusOptimal;
    o.has_primal = o.has_dual = true;
    o.obj = lowered_objective(m, a.x);
    o.bar_iterations = limits.iterations();
    o.col_value = std::move(a.x);
    o.col_dual = std::move(a.col_dual);
    o.row_dual = std::move(a.row_dual);
    take(p, m, rows, o, a.qmult, s, r);
    log_line(log, s, "Interior point: optimal; the point holds the model and " + how);
    return true;
  };
  // a run that ends without an optimum the checks take: its last point
  // answers where the dual has none (bounded_optimum; not with loose cones
  // left out, whose rows the point must be completed to hold); `held`
  // takes that point moved onto the rows where it holds them
  auto last_point_answers = [&](std::optional<std::vector<double>> *held = nullptr) {
    if (!loose.empty() || res.last.size() != static_cast<std::size_t>(f.prob.n) ||
        res.z.size() != static_cast<std::size_t>(f.prob.m))
      return false;
    conic::Result at = res;
    at.x = res.last;
    ConicAnswer a;
    read_answer(m, rows, f, at, a);
    if (bounded_optimum(p, m, rows, a.qmult, s, tol_gap, a.x, limits.poll()))
      return answer(a, "its objective the Lagrangian bound (the dual has no optimum)");
    // (a point that holds the rows only relative to its own terms, as one
    // of 2e13 that misses a row of small entries by 1, is where the
    // certificate's residual allows a point, and refutes nothing)
    if (held && move_onto_rows(p, m, s, a.x, limits.poll()) && largest_row_miss(p, m, a.x) <= kCheckSlack * s.FeasibilityTol)
      *held = std::move(a.x);
    return false;
  };
  switch (res.status) {
    case conic::Status::kSolved: {
      ConicAnswer a;
      read_answer(m, rows, f, res, a);
      if (moved) a.x = std::move(*moved);
      if (std::all_of(rows.begin(), rows.end(), [](const QcRow &q) { return q.kind == QcRow::kLinear; }))
        finish_qp(p, m, rows, f, loose, res, s, tol_gap, limits.poll(), log, a);
      std::vector<double> z = res.z;
      conic_duals(f, a, z);
      // the point put on the bounds it rests against, where that passes
      // (a cone's side put on zero leaves its other columns' costs
      // uncompensated: a thousand apexes so gained 6e-6)
      std::vector<double> within = a.x;
      snap_to_bounds(p, m, loose, a, s);
      // an iterate the method could not take further (its tolerances
      // reduced), or whose multipliers have outgrown the objective, is
      // judged against the Lagrangian bound first: where the dual has no
      // optimum its multipliers grow, and residuals relative to them pass a
      // point whose objective is off
      const bool grown = loose.empty() && (res.reduced || dual_growth(f.prob, res.x, res.z) > kGrown);
      if (grown && bounded_optimum(p, m, rows, a.qmult, s, tol_gap, a.x, limits.poll()))
        return answer(a, "its objective the Lagrangian bound (the dual has no optimum)");
      std::string off = check_optimum(p, m, f, loose, a.x, z, s, tol_gap);
      if (!off.empty() && within != a.x && check_optimum(p, m, f, loose, within, z, s, tol_gap).empty())
        off.clear(), a.x = std::move(within);
      if (!off.empty() && !grown && loose.empty() && bounded_optimum(p, m, rows, a.qmult, s, tol_gap, a.x, limits.poll()))
        return answer(a, "its objective the Lagrangian bound (the dual has no optimum)");
      // an optimum whose point misses the rows as written, or one the method
      // read at its reduced tolerances, may be where the iterates stopped on
      // their way out along a curve: judged in the limit first
      const bool in_limit = off.empty() && res.reduced && loose.empty();
      if (in_limit && unbounded_in_limit(p, m, rows, f, loose, res, heading, rows_alone, fr, limits, log,
                                         "the optimum is not taken", r))
        return true;
      // nor from iterates that ran off (Result::ran_off): the objective may climb to a bound never reached
      if (off.empty() && res.reduced && res.ran_off) off = "the iterates ran off toward an objective not attained";
      if (!off.empty()) {
        const bool stalled = no_progress || off.rfind("point ", 0) == 0;
        if (!in_limit && (stalled || (res.reduced && loose.empty())) && unbounded_in_limit(p, m, rows, f, loose, res, heading, rows_alone, fr, limits, log,
                                         "the optimum is not taken (" + off + ")", r))
          return true;
        if (off.rfind("point ", 0) == 0 && refuted(p, m, rows, f, loose, res, &a, rows_alone, limits, log, r)) return true;
        std::optional<std::vector<double>> point;
        if (std::vector<double> w = a.x; loose.complete(w) && holds(w)) point = std::move(w);
        return no_answer(limits, log, said(res, "the optimum is not taken (" + off + ")"), refused, std::move(point));
      }
      if (!loose.complete(a.x)) {
        // a loose cone's z at zero with its squares not: an infimum at
        // infinity, or an optimal face whose point was taken there
        auto objective = [&](const std::vector<double> &x) { return lowered_objective(m, x); };
        const double v = objective(a.x);
        int stopped = 0;
        if (!lift_off_apex(m, rows, f, f.prob, loose, tol_gap, tol_feas, gap_of(v), s.FeasibilityTol, objective, holds,
                           limits, log, a.col_dual, a.x, stopped, stuck)) {
          if (stopped) run.stopped = stopped;
          if (stopped) return take_stopped(p, m, rows, f, loose, run, limits, r), true;
          return no_answer(limits, log, "no point within the gap holds with the cones' sides off zero", refused);
        }
        log_line(log, s, "Interior point: a cone's other side sat at zero; the point moved off it within the gap");
      }
      return answer(a, "its prices the KKT conditions" + said(res, ""));
    }
    case conic::Status::kPrimalInfeasible: {
      if (!certificate_holds(m, rows, f, res.z, res.s, s.FeasibilityTol)) {
        if (last_point_answers() || refuted(p, m, rows, f, loose, res, nullptr, {}, limits, log, r)) return true;
        return no_answer(limits, log, said(res, "the certificate of infeasibility does not hold"), refused);
      }
      // rows that meet in one point head for a certificate that holds only
      // in the limit (its residual on a column without a bound small, but
      // not beside the model's own points): the method's last point, moved
      // onto the rows, answers, and a point that holds them refutes it
      if (std::optional<std::vector<double>> held; last_point_answers(&held)) {
        return true;
      } else if (held) {
        return no_answer(limits, log, said(res, "a point holds the rows; the certificate of infeasibility does not"),
                         refused, std::move(held));
      }
      RunOutcome o;
      o.model_status = kHighsModelStatusInfeasible;
      o.bar_iterations = limits.iterations();
      take(p, m, rows, o, {}, s, r);
      log_line(log, s, "Interior point: infeasible; the certificate holds" + said(res, ""));
      return true;
    }
    case conic::Status::kDualInfeasible: {
      // a direction alone leaves the rows open: the program without its
      // objective says whether they have a point
      std::vector<double> ray;
      std::string off = method_ray(m, rows, loose, res.x, ray);
      if (!off.empty() && last_point_answers()) return true;
      const bool method_gave = off.empty();
      const Rows k = rows_alone();
      if (k == Rows::kStopped) return take_stopped(p, m, rows, f, loose, fr, limits, r), true;
      if (const int st = k == Rows::kNone ? 0 : ray_of_program(m, rows, loose, tol_gap, limits, log, ray, off))
        return take_limit(p, m, rows, f, loose, st, limits, r), true;
      // no ray, where the rows have a point: the objective may grow without
      // end along a curve (x^2 <= y, max x), which no ray shows
      std::string limit;
      if (!off.empty() && k == Rows::kPoint) {
        if (limit = limit_ray(p, m, heading, loose, s, fr, ray, limits.poll()); limit.empty()) {
          take_open(p, m, rows, limits, &ray, r);
          log_line(log, s,
                   "Interior point: unbounded; a point of the rows, and the direction holds in the limit (no ray: " +
                       off + ")" + said(res, ""));
          return true;
        }
      }
      if (!off.empty() && k != Rows::kNone)
        return no_answer(limits, log,
                         said(res, "the direction of unboundedness does not hold (" + off + ")") +
                             (k == Rows::kPoint ? ", nor in the limit (" + limit + "), though the rows have a point"
                                                : ""),
                         refused);
      if (k == Rows::kMissed)
        return no_answer(limits, log, "a direction of unboundedness, but its point misses the rows", refused);
      if (k == Rows::kUnknown)
        return no_answer(limits, log,
                         "a direction of unboundedness, and the rows without an answer (" + fr.result.detail + ")",
                         refused);
      take_open(p, m, rows, limits, k == Rows::kPoint ? &ray : nullptr, r);
      log_line(log, s, "Interior point: " + open_said(r.status, method_gave) + said(res, ""));
      return true;
    }
    case conic::Status::kIterationLimit:
    case conic::Status::kTimeLimit:
    case conic::Status::kStopped:
      take_stopped(p, m, rows, f, loose, run, limits, r);
      return true;
    case conic::Status::kNumerical:
      break;
  }
  if (last_point_answers()) return true;
  return settle_trouble(p, m, rows, f, loose, res, heading, rows_alone(), fr, tol_gap, limits, log, r, refused);
}

// The end of a solve whose passes gave no answer the checks take
// (Refusal): NUMERIC, or SUBOPTIMAL with its point, in r.
bool settle_refused(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows,
                    const InteriorLimits &limits, const LogFn &log, Refusal &refused, SolveResult &r) {
#ifdef VIVAZADE_TESTING
  // the test hook hands the problem to the paths that integer and
  // multi-objective problems take, so that those are tested on problems
  // with known answers
  if (handover_forced()) {
    log_line(log, limits.settings(), "Interior point: the other path follows");
    return false;
  }
#endif
  RunOutcome o;
  o.model_status = kHighsModelStatusSolveError;
  o.bar_iterations = limits.iterations();
  if (refused.point) {
    o.has_primal = true;
    o.obj = lowered_objective(m, *refused.point);
    o.col_value = std::move(*refused.point);
  }
  log_line(log, limits.settings(), o.has_primal ? "Interior point: the solve ends SUBOPTIMAL with the last point, "
                                                  "which holds the model"
                                                : "Interior point: the solve ends NUMERIC");
  take(p, m, rows, o, {}, limits.settings(), r);
  return true;
}

}  // namespace

bool goes_interior(const SolveProblem &p, const Lowered &m) {
  if (m.has_integers || !p.objectives.empty() || !m.capped.empty() || m.num_cols() == 0) return false;
  return !p.qrows.empty() || m.is_qp();
}

bool solve_interior(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                    const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                    SolveResult &r) {
  std::vector<QcRow> written;
  if (EngineError e = classify_qrows(p, written)) return false;  // the caller's path gives its error
  r.ismip = false;
  r.isqp = m.is_qp();
  InteriorLimits limits(s, terminate, started);
  if (s.events) s.events->poll(true);  // the callback polled as the path starts, as at a HiGHS run's start
  // a cone whose side grows without end at no cost may have its optimum
  // at infinity, which no iterate reaches: the program is solved without
  // it and its side completed from the point (loose_sides.hpp)
  // (a cone whose other side the rows hold at zero asks S = 0 and is kept:
  // each pass keeps those the last found)
  if (int col = -1, k = cone_held_at_zero(m, written, s.FeasibilityTol, col); k >= 0) {
    RunOutcome o;
    o.model_status = kHighsModelStatusInfeasible;
    take(p, m, written, o, {}, s, r);
    log_line(log, s, "Interior point: infeasible; quadratic constraint " + qrow_name(p, k) +
                         " has a side held at zero by its bounds (a row of one entry counted as one), which forces "
                         "column " + std::to_string(col) + " to zero, and its bounds keep it off zero");
    return true;
  }
  std::vector<int> stuck;
  Refusal refused;
  for (;;) {
    std::vector<QcRow> rows = written;
    const LooseSides loose = take_loose_sides(m, rows, stuck);
    if (!loose.empty())
      log_line(log, s, "Interior point: " + std::to_string(loose.cones.size()) +
                           " cones whose side grows without end at no cost are left out and completed from the point");
    const std::size_t held = stuck.size();
    std::vector<int> more;
    if (solve_program(p, m, rows, loose, limits, log, r, more, refused)) return true;
    for (int z : more)
      if (std::find(stuck.begin(), stuck.end(), z) == stuck.end()) stuck.push_back(z);
    if (loose.empty() || stuck.size() == held) return settle_refused(p, m, written, limits, log, refused, r);
    log_line(log, s, "Interior point: the rows hold a cone's other side at zero; solving again with its cone kept");
  }
}

}  // namespace vrx
