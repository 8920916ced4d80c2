// The elastic and deletion filters (see iis_filter.hpp).
#include "iis/iis_filter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "iis/farkas.hpp"
#include "solve/events.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

using Clock = std::chrono::steady_clock;

// A violation the elastic filter treats as real.
constexpr double kViolated = 1e-9;

enum class Outcome { kInfeasible, kFeasible, kStopped, kError };
enum class Elastic { kNarrowed, kRelaxationFeasible, kNoProgress, kStopped, kError };
enum Kind : char { kRowMember, kLbMember, kUbMember, kSosMember, kQRowMember, kGenMember };

struct Member {
  Kind kind;
  int idx;
};

// Calls f for each column a general constraint names (a deleted one is -1).
template <class F>
void gen_columns(const SolveGenConstr &g, int ncols, F &&f) {
  auto one = [&](int j) {
    if (j >= 0 && j < ncols) f(j);
  };
  one(g.var1);
  if (g.kind == kGcAbs || g.kind >= kGcPwl) one(g.var2);
  for (int j : g.vars) one(j);
}

class Filter {
 public:
  Filter(const SolveProblem &p, const IisForce &force, const SolveSettings &s, int method,
         const std::atomic<bool> *terminate, IisResult &out, std::string &error)
      : p_(p), force_(force), settings_(s), method_(method), terminate_(terminate), out_(out),
        error_(error), started_(Clock::now()) {}

  int run(const LogFn &log);

 private:
  static int force_of(const std::vector<int> &f, int i) {
    return i < static_cast<int>(f.size()) ? f[i] : -1;
  }
  char &flag(Member m) {
    switch (m.kind) {
      case kRowMember: return row_[m.idx];
      case kLbMember: return lb_[m.idx];
      case kUbMember: return ub_[m.idx];
      case kQRowMember: return qrow_[m.idx];
      case kGenMember: return gen_[m.idx];
      default: return sos_[m.idx];
    }
  }
  bool forced(Member m) const {
    switch (m.kind) {
      case kRowMember: return force_of(force_.row, m.idx) == 1;
      case kLbMember: return force_of(force_.lb, m.idx) == 1;
      case kUbMember: return force_of(force_.ub, m.idx) == 1;
      case kQRowMember: return force_of(force_.qrow, m.idx) == 1;
      case kGenMember: return force_of(force_.gen, m.idx) == 1;
      default: return force_of(force_.sos, m.idx) == 1;
    }
  }
  void init();
  bool integer(int j) const { return vt_[j] == 'I'; }
  bool semi(int j) const { return vt_[j] == 'S' || vt_[j] == 'N'; }
  bool nonlinear() const { return nq_ > 0 || ng_ > 0; }
  // Bounds of column j in the subsystem, and its type there.  `full`: the
  // subsystem as the model has it (column types, SOS sets, quadratic rows,
  // general constraints); otherwise its continuous linear relaxation.
  void column(int j, bool full, double &lo, double &up, char &type) const;
  bool alone_infeasible(int j, bool full) const;
  void build(bool full, const std::vector<char> *elastic, SolveProblem &q,
             std::vector<int> &elastic_row) const;
  std::vector<Member> candidates();
  // The bounds held by the constraints of the subsystem (hold_lb_, hold_ub_).
  void build_holds() const;
  double time_left() const;
  bool stop_requested() const { return terminate_ && terminate_->load(); }
  Outcome solve_one(const SolveProblem &q, bool full, SolveResult &r);
  Outcome test(bool full);
  Elastic farkas();
  Elastic elastic();
  void narrow();
  Outcome additive();
  Outcome deletion(bool full);
  void found(Member m);
  void finish(bool minimal);
  // The IIS callback event: the members known so far and the subsystem now.
  void report(bool minimal);

  const SolveProblem &p_;
  const IisForce &force_;
  const SolveSettings &settings_;
  int method_;
  const std::atomic<bool> *terminate_;
  IisResult &out_;
  std::string &error_;
  int code_ = 0;
  Clock::time_point started_;
  int nr_ = 0, nc_ = 0, ns_ = 0, nq_ = 0, ng_ = 0;
  std::vector<char> vt_;        // 'C', 'I' (binaries too), 'S', 'N'
  std::vector<double> lo_, up_;  // binaries clipped to [0, 1]
  std::vector<char> row_, lb_, ub_, sos_, qrow_, gen_;  // members kept now
  std::vector<char> hard_;                 // rows made hard by the elastic filter
  // SOS members and the columns of general constraints need finite bounds:
  // a dropped one becomes +-wide_, far beyond every finite number of the
  // problem.
  std::vector<char> in_sos_;
  // Bounds that belong to a constraint's form: the domain of x of a
  // function constraint (its approximation is built over it) and the lower
  // bound >= 0 of a cone's side (without it the row is no cone).  While the
  // constraint is in the subsystem they stay, dropped or not, and they are
  // members along with it (unless forced out).
  std::vector<std::vector<int>> cone_sides_;  // per quadratic row
  mutable std::vector<char> hold_lb_, hold_ub_;  // of the subsystem built last
  double wide_ = 1e6;
  int member_rows_ = 0, member_bounds_ = 0;  // found by the deletion filter
};

void Filter::init() {
  nr_ = p_.num_rows();
  nc_ = p_.num_cols();
  ns_ = static_cast<int>(p_.sos.size());
  nq_ = static_cast<int>(p_.qrows.size());
  ng_ = static_cast<int>(p_.genconstrs.size());
  vt_.assign(nc_, 'C');
  lo_.resize(nc_);
  up_.resize(nc_);
  for (int j = 0; j < nc_; ++j) {
    const char t = p_.vtype.empty() ? 'C' : p_.vtype[j];
    lo_[j] = p_.lb[j];
    up_[j] = p_.ub[j];
    if (t == 'B') {
      vt_[j] = 'I';
      lo_[j] = std::max(lo_[j], 0.0);
      up_[j] = std::min(up_[j], 1.0);
    } else {
      vt_[j] = t == 'I' || t == 'S' || t == 'N' ? t : 'C';
    }
  }
  row_.resize(nr_);
  for (int i = 0; i < nr_; ++i) row_[i] = force_of(force_.row, i) != 0;
  lb_.resize(nc_);
  ub_.resize(nc_);
  for (int j = 0; j < nc_; ++j) {
    // infinite bounds are never members
    lb_[j] = lo_[j] > -kInfinity && force_of(force_.lb, j) != 0;
    ub_[j] = up_[j] < kInfinity && force_of(force_.ub, j) != 0;
  }
  sos_.resize(ns_);
  for (int k = 0; k < ns_; ++k) sos_[k] = force_of(force_.sos, k) != 0;
  qrow_.resize(nq_);
  for (int k = 0; k < nq_; ++k) qrow_[k] = force_of(force_.qrow, k) != 0;
  gen_.resize(ng_);
  for (int k = 0; k < ng_; ++k) gen_[k] = force_of(force_.gen, k) != 0;
  in_sos_.assign(nc_, 0);
  hold_lb_.assign(nc_, 0);
  hold_ub_.assign(nc_, 0);
  cone_sides_.assign(nq_, {});
  for (int k = 0; k < nq_; ++k) {
    SolveProblem one;
    one.lb = lo_;
    one.ub = up_;
    one.obj.assign(nc_, 0.0);
    one.qrows.push_back(p_.qrows[k]);
    one.num_qconstrs = 1;
    std::vector<QcRow> rows;
    if (!classify_qrows(one, rows) && rows.size() == 1 && rows[0].kind == QcRow::kCone)
      cone_sides_[k] = rows[0].sides;
  }
  for (const SolveSOS &set : p_.sos)
    for (int j : set.index) in_sos_[j] = 1;
  for (const SolveGenConstr &g : p_.genconstrs)
    gen_columns(g, nc_, [this](int j) { in_sos_[j] = 1; });
  double big = 1.0;
  auto see = [&big](double v) {
    if (!is_infinite(v)) big = std::max(big, std::fabs(v));
  };
  for (int j = 0; j < nc_; ++j) see(lo_[j]), see(up_[j]);
  for (double v : p_.rhs) see(v);
  for (const SolveQRow &r : p_.qrows) see(r.rhs);
  for (const SolveGenConstr &g : p_.genconstrs)
    if (g.kind <= kGcIndicator) see(g.num);
  wide_ = 1e3 * big;
}

void Filter::column(int j, bool full, double &lo, double &up, char &type) const {
  lo = lb_[j] ? lo_[j] : -kInfinity;
  up = ub_[j] ? up_[j] : kInfinity;
  type = full ? vt_[j] : 'C';
  if (full && hold_lb_[j]) lo = lo_[j];
  if (full && hold_ub_[j]) up = up_[j];
  if (full && in_sos_[j]) {
    if (lo <= -kInfinity) lo = -wide_;
    if (up >= kInfinity) up = wide_;
  }
  if (!semi(j)) return;
  if (!full) {  // x = 0 or lo <= x <= up, relaxed
    lo = lb_[j] ? std::min(lo, 0.0) : -kInfinity;
    up = ub_[j] ? std::max(up, 0.0) : kInfinity;
  } else if (!lb_[j]) {  // without its lower bound: anything up to the upper one, or 0
    type = vt_[j] == 'N' ? 'I' : 'C';
    up = ub_[j] ? std::max(up, 0.0) : kInfinity;
  }
}

bool Filter::alone_infeasible(int j, bool full) const {
  double lo, up;
  char type;
  column(j, full, lo, up, type);
  if (type == 'S' || type == 'N') return false;  // 0 is always allowed
  if (type == 'I') round_inward(lo, up, settings_.IntFeasTol);  // as a solve hands it over
  return lo > up;
}

// The subsystem as an engine problem with a zero objective; with `elastic`,
// rows flagged there get elastic columns and the objective is their sum
// (elastic_row gives the row of each elastic column).  Columns that no
// included row or SOS set touches are left out unless their bounds alone
// are infeasible.
void Filter::build(bool full, const std::vector<char> *elastic, SolveProblem &q,
                   std::vector<int> &elastic_row) const {
  std::vector<int> map(nc_, -1);
  int ncols = 0;
  auto touch = [&](int j) {
    if (map[j] < 0) map[j] = ncols++;
  };
  for (int i = 0; i < nr_; ++i)
    if (row_[i])
      for (int64_t k = p_.rstart[i]; k < p_.rstart[i + 1]; ++k) touch(p_.rindex[k]);
  if (full) build_holds();
  if (full) {
    for (int k = 0; k < ns_; ++k)
      if (sos_[k])
        for (int j : p_.sos[k].index) touch(j);
    for (int k = 0; k < nq_; ++k)
      if (qrow_[k]) {
        const SolveQRow &r = p_.qrows[k];
        for (int j : r.lind) touch(j);
        for (std::size_t t = 0; t < r.qrow.size(); ++t) touch(r.qrow[t]), touch(r.qcol[t]);
      }
    for (int k = 0; k < ng_; ++k)
      if (gen_[k]) {
        const SolveGenConstr &g = p_.genconstrs[k];
        gen_columns(g, nc_, touch);
      }
  }
  for (int j = 0; j < nc_; ++j)
    if (map[j] < 0 && alone_infeasible(j, full)) touch(j);

  q = SolveProblem{};
  q.lb.resize(ncols);
  q.ub.resize(ncols);
  q.obj.assign(ncols, 0.0);
  if (full) q.vtype.resize(ncols);
  for (int j = 0; j < nc_; ++j) {
    if (map[j] < 0) continue;
    double lo, up;
    char type;
    column(j, full, lo, up, type);
    q.lb[map[j]] = lo;
    q.ub[map[j]] = up;
    if (full) q.vtype[map[j]] = type;
  }
  if (full) {
    for (int k = 0; k < nq_; ++k)
      if (qrow_[k]) {
        SolveQRow r = p_.qrows[k];
        for (int &j : r.lind) j = map[j];
        for (int &j : r.qrow) j = map[j];
        for (int &j : r.qcol) j = map[j];
        q.qrows.push_back(std::move(r));
      }
    q.num_qconstrs = static_cast<int>(q.qrows.size());
    for (int k = 0; k < ng_; ++k)
      if (gen_[k]) {
        SolveGenConstr g = p_.genconstrs[k];
        auto to = [&map, this](int j) { return j >= 0 && j < nc_ ? map[j] : -1; };
        g.var1 = to(g.var1);
        if (g.kind == kGcAbs || g.kind == kGcPwl || g.kind >= kGcPoly) g.var2 = to(g.var2);
        for (int &j : g.vars) j = to(j);
        q.genconstrs.push_back(std::move(g));
      }
  }
  auto add_elastic = [&](int i, double coef) {
    q.rindex.push_back(static_cast<int>(q.lb.size()));
    q.rvalue.push_back(coef);
    q.lb.push_back(0.0);
    q.ub.push_back(kInfinity);
    q.obj.push_back(1.0);
    if (full) q.vtype.push_back('C');
    elastic_row.push_back(i);
  };
  elastic_row.clear();
  bool two_sided = false;
  q.rstart.push_back(0);
  for (int i = 0; i < nr_; ++i) {
    if (!row_[i]) continue;
    for (int64_t k = p_.rstart[i]; k < p_.rstart[i + 1]; ++k) {
      q.rindex.push_back(map[p_.rindex[k]]);
      q.rvalue.push_back(p_.rvalue[k]);
    }
    const double rlo = p_.rlo.empty() ? -kInfinity : p_.rlo[i];
    if (elastic && (*elastic)[i]) {
      const char s = p_.sense[i];
      if (s == '=' || rlo > -kInfinity) {
        add_elastic(i, 1.0);
        add_elastic(i, -1.0);
      } else {
        add_elastic(i, s == '<' ? -1.0 : 1.0);
      }
    }
    q.rstart.push_back(static_cast<int64_t>(q.rindex.size()));
    q.sense.push_back(p_.sense[i]);
    q.rhs.push_back(p_.rhs[i]);
    q.rlo.push_back(rlo);
    two_sided = two_sided || rlo > -kInfinity;
  }
  if (!two_sided) q.rlo.clear();
  if (q.sense.empty()) q.rstart.clear();
  if (full)
    for (int k = 0; k < ns_; ++k) {
      if (!sos_[k]) continue;
      SolveSOS set{p_.sos[k].type, {}, p_.sos[k].weight};
      for (int j : p_.sos[k].index) set.index.push_back(map[j]);
      q.sos.push_back(std::move(set));
    }
}

double Filter::time_left() const {
  if (is_infinite(settings_.TimeLimit)) return kInfinity;
  return settings_.TimeLimit - std::chrono::duration<double>(Clock::now() - started_).count();
}

Outcome Filter::solve_one(const SolveProblem &q, bool full, SolveResult &r) {
  if (stop_requested()) return Outcome::kStopped;
  SolveSettings s;
  s.TimeLimit = time_left();
  if (s.TimeLimit <= 0.0) return Outcome::kStopped;
  s.Threads = settings_.Threads;
  s.Method = settings_.Method;
  s.Presolve = settings_.Presolve;
  s.Seed = settings_.Seed;
  s.FeasibilityTol = settings_.FeasibilityTol;
  s.OptimalityTol = settings_.OptimalityTol;
  s.IntFeasTol = settings_.IntFeasTol;
  s.FuncMaxVal = settings_.FuncMaxVal;
  s.FuncPieces = settings_.FuncPieces;
  s.FuncPieceLength = settings_.FuncPieceLength;
  s.FuncPieceError = settings_.FuncPieceError;
  s.FuncPieceRatio = settings_.FuncPieceRatio;
  s.FuncNonlinear = settings_.FuncNonlinear;
  s.OutputFlag = 0;
  s.PoolSolutions = 1;
  // Any solution shows feasibility; a master of the outer approximation or
  // of the 2-norm refinement is no solution, so those run to their end
  // (with a zero objective the first solution is optimal anyway).
  if (full && q.qrows.empty() && q.genconstrs.empty()) s.SolutionLimit = 1;
  std::string text;
  const int rc = solve(q, s, {}, terminate_, r, text);
  ++out_.solves;
  if (rc) {
    code_ = rc;
    error_ = std::move(text);
    return Outcome::kError;
  }
  if (r.status == kStatusInfeasible || r.status == kStatusInfOrUnbd) return Outcome::kInfeasible;
  if (r.status == kStatusOptimal || r.solcount > 0) return Outcome::kFeasible;
  return Outcome::kStopped;
}

Outcome Filter::test(bool full) {
  SolveProblem q;
  std::vector<int> unused;
  build(full, nullptr, q, unused);
  SolveResult r;
  return solve_one(q, full, r);
}

// One solve of the relaxation without presolve: the rows of HiGHS's dual
// ray, when they are infeasible with the bounds, are the hard rows at once.
// kNoProgress when there is no usable ray (the elastic filter then runs).
Elastic Filter::farkas() {
  SolveProblem q;
  std::vector<int> unused, rays;
  build(false, nullptr, q, unused);
  const FarkasOutcome f = farkas_rows(q, time_left(), terminate_, rays);
  ++out_.solves;
  if (f == FarkasOutcome::kFeasible) return Elastic::kRelaxationFeasible;
  if (f != FarkasOutcome::kRay) return Elastic::kNoProgress;
  std::vector<int> included;
  for (int i = 0; i < nr_; ++i)
    if (row_[i]) included.push_back(i);
  hard_.assign(nr_, 0);
  for (int i = 0; i < nr_; ++i) hard_[i] = row_[i] && force_of(force_.row, i) == 1;
  for (int r : rays)
    if (r >= 0 && r < static_cast<int>(included.size())) hard_[included[r]] = 1;
  // the ray's rows must be infeasible by themselves, up to the tolerances
  std::vector<char> kept = row_;
  for (int i = 0; i < nr_; ++i) row_[i] = row_[i] && hard_[i];
  const Outcome o = test(false);
  row_ = std::move(kept);
  switch (o) {
    case Outcome::kInfeasible: return Elastic::kNarrowed;
    case Outcome::kError: return Elastic::kError;
    case Outcome::kStopped: return Elastic::kStopped;
    default: return Elastic::kNoProgress;
  }
}

// Makes violated rows hard until the hard rows alone are infeasible.
Elastic Filter::elastic() {
  hard_.assign(nr_, 0);
  std::vector<char> soft(nr_, 0);
  for (int i = 0; i < nr_; ++i) {
    hard_[i] = row_[i] && force_of(force_.row, i) == 1;
    soft[i] = row_[i] && !hard_[i];
  }
  for (bool first = true;; first = false) {
    SolveProblem q;
    std::vector<int> elastic_row;
    build(false, &soft, q, elastic_row);
    SolveResult r;
    const Outcome o = solve_one(q, false, r);
    if (o == Outcome::kError) return Elastic::kError;
    if (o == Outcome::kStopped) return Elastic::kStopped;
    if (o == Outcome::kInfeasible) return Elastic::kNarrowed;
    if (r.objval <= settings_.FeasibilityTol)
      return first ? Elastic::kRelaxationFeasible : Elastic::kNoProgress;
    const int first_elastic = static_cast<int>(q.lb.size()) - static_cast<int>(elastic_row.size());
    bool progress = false;
    for (std::size_t k = 0; k < elastic_row.size(); ++k) {
      const int i = elastic_row[k];
      if (r.x.size() > k + first_elastic && r.x[k + first_elastic] > kViolated && soft[i]) {
        soft[i] = 0;
        hard_[i] = 1;
        progress = true;
      }
    }
    if (!progress) return Elastic::kNoProgress;
  }
}

// Keeps the hard rows and the bounds of the columns they touch (and of
// columns whose bounds alone are infeasible); SOS sets, quadratic rows and
// general constraints play no part in the relaxation, so only forced ones
// stay.
void Filter::narrow() {
  std::vector<char> touched(nc_, 0);
  for (int i = 0; i < nr_; ++i) {
    row_[i] = row_[i] && hard_[i];
    if (row_[i])
      for (int64_t k = p_.rstart[i]; k < p_.rstart[i + 1]; ++k) touched[p_.rindex[k]] = 1;
  }
  for (int j = 0; j < nc_; ++j) {
    if (touched[j] || alone_infeasible(j, false)) continue;
    if (force_of(force_.lb, j) != 1) lb_[j] = 0;
    if (force_of(force_.ub, j) != 1) ub_[j] = 0;
  }
  for (int k = 0; k < ns_; ++k)
    if (force_of(force_.sos, k) != 1) sos_[k] = 0;
  for (int k = 0; k < nq_; ++k)
    if (force_of(force_.qrow, k) != 1) qrow_[k] = 0;
  for (int k = 0; k < ng_; ++k)
    if (force_of(force_.gen, k) != 1) gen_[k] = 0;
}

void Filter::build_holds() const {
  std::fill(hold_lb_.begin(), hold_lb_.end(), 0);
  std::fill(hold_ub_.begin(), hold_ub_.end(), 0);
  for (int k = 0; k < nq_; ++k)
    if (qrow_[k])
      for (int j : cone_sides_[k]) hold_lb_[j] = 1;
  for (int k = 0; k < ng_; ++k) {
    const SolveGenConstr &g = p_.genconstrs[k];
    if (gen_[k] && g.kind >= kGcPoly && g.var1 >= 0 && g.var1 < nc_)
      hold_lb_[g.var1] = hold_ub_[g.var1] = 1;
  }
}

// The members kept now that are not forced: constraints first, bounds last.
std::vector<Member> Filter::candidates() {
  std::vector<Member> cand;
  auto add = [&](Kind kind, int n) {
    for (int i = 0; i < n; ++i) {
      Member m{kind, i};
      if (flag(m) && !forced(m)) cand.push_back(m);
    }
  };
  add(kRowMember, nr_);
  add(kQRowMember, nq_);
  add(kGenMember, ng_);
  add(kSosMember, ns_);
  add(kLbMember, nc_);
  add(kUbMember, nc_);
  return cand;
}

void Filter::found(Member m) {
  if (m.kind == kLbMember || m.kind == kUbMember)
    ++member_bounds_;
  else if (m.kind != kSosMember)
    ++member_rows_;
  report(false);
}

// The base (forced members and those found) with a prefix of the candidates
// is infeasible for the whole prefix; the shortest such prefix, found by
// bisection, ends in a member.  It joins the base and the candidates
// shrink to the rest of that prefix, until the base alone is infeasible:
// then every member found is needed in it.  Stopped early, the base with
// the candidates left (infeasible) is kept.
Outcome Filter::additive() {
  const std::vector<Member> cand = candidates();
  for (const Member &m : cand) flag(m) = 0;
  std::size_t n = cand.size();  // the base with cand[0, n) is infeasible
  auto prefix = [&](std::size_t k, char on) {
    for (std::size_t i = 0; i < k; ++i) flag(cand[i]) = on;
  };
  while (n > 0) {
    Outcome o = test(true);
    if (o == Outcome::kInfeasible) break;
    if (o != Outcome::kFeasible) return prefix(n, 1), o;
    std::size_t lo = 0, hi = n;  // the base with cand[0, lo) is feasible
    while (hi - lo > 1) {
      const std::size_t mid = lo + (hi - lo) / 2;
      prefix(mid, 1);
      o = test(true);
      prefix(mid, 0);
      if (o == Outcome::kInfeasible) {
        hi = mid;
      } else if (o == Outcome::kFeasible) {
        lo = mid;
      } else {
        return prefix(n, 1), o;
      }
    }
    flag(cand[hi - 1]) = 1;
    n = hi - 1;
    prefix(n, 1);  // reported with the subsystem it narrows to
    found(cand[hi - 1]);
    prefix(n, 0);
  }
  return Outcome::kInfeasible;
}

// Drops every candidate whose removal keeps the rest infeasible: blocks of
// candidates are tried at once and halved when their removal makes the
// subsystem feasible; a single candidate that does so is a member.
Outcome Filter::deletion(bool full) {
  const std::vector<Member> cand = candidates();
  std::vector<std::pair<std::size_t, std::size_t>> todo;
  if (!cand.empty()) todo.emplace_back(0, cand.size());
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    for (std::size_t k = a; k < b; ++k) flag(cand[k]) = 0;
    const Outcome o = test(full);
    if (o == Outcome::kInfeasible) continue;  // not needed: stays out
    for (std::size_t k = a; k < b; ++k) flag(cand[k]) = 1;
    if (o != Outcome::kFeasible) return o;
    if (b - a == 1) {  // a member
      found(cand[a]);
      continue;
    }
    const std::size_t mid = a + (b - a) / 2;
    todo.emplace_back(mid, b);
    todo.emplace_back(a, mid);
  }
  return Outcome::kInfeasible;
}

void Filter::report(bool minimal) {
  EventSink *ev = settings_.events;
  if (!ev) return;
  int rows = 0, bounds = 0, forced_rows = 0, forced_bounds = 0;
  for (int i = 0; i < nr_; ++i) {
    rows += row_[i];
    forced_rows += row_[i] && force_of(force_.row, i) == 1;
  }
  for (int k = 0; k < nq_; ++k) {  // constraints of every kind count as rows here
    rows += qrow_[k];
    forced_rows += qrow_[k] && force_of(force_.qrow, k) == 1;
  }
  for (int k = 0; k < ng_; ++k) {
    rows += gen_[k];
    forced_rows += gen_[k] && force_of(force_.gen, k) == 1;
  }
  for (int j = 0; j < nc_; ++j) {
    bounds += lb_[j] + ub_[j];
    forced_bounds += (lb_[j] && force_of(force_.lb, j) == 1) + (ub_[j] && force_of(force_.ub, j) == 1);
  }
  const int min_rows = minimal ? rows : forced_rows + member_rows_;
  const int min_bounds = minimal ? bounds : forced_bounds + member_bounds_;
  Event e(kWhereIIS);
  e.set(9001, min_rows).set(9002, rows).set(9003, rows)
      .set(9004, min_bounds).set(9005, bounds).set(9006, bounds);
  ev->raise(e);
}

void Filter::finish(bool minimal) {
  build_holds();
  for (int j = 0; j < nc_; ++j) {
    if (hold_lb_[j] && lo_[j] > -kInfinity && force_of(force_.lb, j) != 0) lb_[j] = 1;
    if (hold_ub_[j] && up_[j] < kInfinity && force_of(force_.ub, j) != 0) ub_[j] = 1;
  }
  out_.row = row_;
  out_.lb = lb_;
  out_.ub = ub_;
  out_.sos = sos_;
  out_.qrow = qrow_;
  out_.gen = gen_;
  out_.minimal = minimal;
}

int Filter::run(const LogFn &log) {
  init();
  // the relaxation alone does not settle a MIP or a model with quadratic
  // rows or general constraints
  const bool exact = p_.is_mip() || nonlinear();
  auto say = [&](const std::string &line) {
    if (log && settings_.OutputFlag) log(line);
  };
  say("Computing an irreducible infeasible subsystem (IIS) of " + std::to_string(nr_) +
      " rows, " + std::to_string(nc_) + " columns" +
      (ns_ ? ", " + std::to_string(ns_) + " SOS sets" : std::string()) +
      (nq_ ? ", " + std::to_string(nq_) + " quadratic rows" : std::string()) +
      (ng_ ? ", " + std::to_string(ng_) + " general constraints" : std::string()) + "\n");
  auto not_infeasible = [&] {
    error_ = "Cannot compute an IIS of a feasible model";
    return VRX_ERROR_IIS_NOT_INFEASIBLE;
  };
  auto stopped = [&] {
    finish(false);
    say("IIS computation stopped: the subsystem found so far may not be irreducible\n");
    return 0;
  };
  Outcome o = Outcome::kInfeasible;
  if (exact) {
    o = test(true);
    if (o == Outcome::kError) return code_;
    if (o == Outcome::kFeasible) return not_infeasible();
    if (o == Outcome::kStopped) return stopped();
  }
  Elastic e = Elastic::kNoProgress;
  if (method_ <= 0) e = farkas();
  if (e == Elastic::kNoProgress && method_ <= 1) e = elastic();
  switch (e) {
    case Elastic::kError: return code_;
    case Elastic::kStopped: return stopped();
    case Elastic::kNarrowed: narrow(); break;
    case Elastic::kRelaxationFeasible:
      if (!exact) return not_infeasible();
      break;
    case Elastic::kNoProgress:
      if (!exact) {
        o = test(false);
        if (o == Outcome::kError) return code_;
        if (o == Outcome::kFeasible) return not_infeasible();
        if (o == Outcome::kStopped) return stopped();
      }
      break;
  }
  report(false);
  if (nonlinear() && e != Elastic::kNarrowed && method_ <= 1) {
    o = additive();
    if (o == Outcome::kError) return code_;
    if (o == Outcome::kStopped) return stopped();
  }
  o = deletion(exact);
  if (o == Outcome::kError) return code_;
  if (o == Outcome::kStopped) return stopped();
  finish(true);
  report(true);
  int rows = 0, bounds = 0, sets = 0, qrows = 0, gens = 0;
  for (char c : row_) rows += c;
  for (int j = 0; j < nc_; ++j) bounds += lb_[j] + ub_[j];
  for (char c : sos_) sets += c;
  for (char c : qrow_) qrows += c;
  for (char c : gen_) gens += c;
  say("IIS computed: " + std::to_string(rows) + " rows, " + std::to_string(bounds) + " bounds" +
      (ns_ ? ", " + std::to_string(sets) + " SOS sets" : std::string()) +
      (nq_ ? ", " + std::to_string(qrows) + " quadratic rows" : std::string()) +
      (ng_ ? ", " + std::to_string(gens) + " general constraints" : std::string()) + " (" +
      std::to_string(out_.solves) + " solves)\n");
  return 0;
}

}  // namespace

int compute_iis(const SolveProblem &problem, const IisForce &force, const SolveSettings &settings,
                int method, const LogFn &log, const std::atomic<bool> *terminate,
                IisResult &result, std::string &error) {
  result = IisResult{};
  error.clear();
  // A model the solve refuses to lower (a general constraint whose
  // formulation needs a bound its column lacks) is refused here alike: the
  // subsystems would otherwise be built over made-up bounds far beyond the
  // model's numbers, whose pieces no solve finishes.
  if (!problem.genconstrs.empty()) {
    Lowered whole;
    if (EngineError e = lower_problem(problem, settings, whole)) {
      error = std::move(e.text);
      return e.code;
    }
  }
  Filter f(problem, force, settings, method, terminate, result, error);
  return f.run(log);
}

}  // namespace vrx
