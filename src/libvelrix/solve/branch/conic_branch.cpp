#include "solve/branch/conic_branch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "solve/branch/node_relaxation.hpp"
#include "solve/branch/unbounded_root.hpp"
#include "solve/branch/written_rows.hpp"
#include "solve/check/quality.hpp"
#include "solve/quadratic/assignment.hpp"
#include "solve/events.hpp"
#include "solve/qrows/qcrows.hpp"
#include "solve/result.hpp"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace branch {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The relative gap a node's bound is read to at least: the method's optima
// lie within about 1e-8 (relative) of the relaxations' own.
constexpr double kGapFloor = 1e-7;
// Once there is an incumbent, a node's optimum is rounded and the
// continuous columns solved again at its integers every so many nodes (each
// such solve costs as much as a node).
constexpr int kRoundEvery = 16;
// At a node whose fractional columns have no pseudo-cost on a side, the
// relaxations of that side are solved for up to this many of them (the
// most fractional first) to give them one.
constexpr int kStrongCandidates = 8;
// A split's score is the product of its two sides' estimated gains, each at
// least this share of the largest pseudo-cost (so that a side that gains
// nothing does not zero the other).
constexpr double kScoreFloor = 1e-6;

struct Node {
  double bound = -kInf;        // the parent's relaxation optimum (lowered)
  int depth = 0;
  std::vector<double> lo, up;  // the integer columns' bounds (Tree::ints_ order)
  int var = -1, dir = 0;       // the split that made it: integer column, -1 down or +1 up
  double moved = 0.0;          // how far the split moved that column from the parent's optimum
  long long id = 0;
};

// The open nodes' order: least bound first, then the deepest, then the newest.
struct After {
  bool operator()(const Node &a, const Node &b) const {
    if (a.bound != b.bound) return a.bound > b.bound;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.id < b.id;
  }
};

bool is_limit(int st) {
  return st == kStatusTimeLimit || st == kStatusIterationLimit || st == kStatusNodeLimit || st == kStatusWorkLimit ||
         st == kStatusInterrupted || st == kStatusMemLimit || st == kStatusSolutionLimit ||
         st == kStatusUserObjLimit;
}

class Tree {
 public:
  Tree(const SolveProblem &p, const Lowered &m, const std::vector<QcRow> &rows, const SolveSettings &s,
       const LogFn &log, const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started)
      : p_(p), m_(m), s_(s), log_(log), terminate_(terminate), started_(started), rows_(rows), relax_(m, rows),
        cutoff_(lowered_cutoff(s, m.sense)) {
    for (int j = 0; j < m.num_cols(); ++j) {
      if (m.integrality[j] == kHighsVarTypeInteger)
        ints_.push_back(j);
      else
        continuous_ = true;
    }
    for (int d = 0; d < 2; ++d) pc_sum_[d].assign(ints_.size(), 0.0), pc_n_[d].assign(ints_.size(), 0);
    if (s.events) lazy_held_ = s.events->lazy_count();
  }

  // False where the outer approximation decides.
  bool run(SolveResult &r);

 private:
  const SolveProblem &p_;
  const Lowered &m_;
  const SolveSettings &s_;
  const LogFn &log_;
  const std::atomic<bool> *terminate_;
  std::chrono::steady_clock::time_point started_;
  const std::vector<QcRow> &rows_;
  NodeRelaxation relax_;
  std::vector<int> ints_;
  bool continuous_ = false;  // a rounded point has continuous columns to solve again
  std::priority_queue<Node, std::vector<Node>, After> open_;
  std::optional<Node> next_;  // the child a dive takes next
  std::vector<double> pc_sum_[2];  // pseudo-costs: gain per unit moved, down [0] and up [1]
  std::vector<int> pc_n_[2];
  std::vector<double> inc_;
  double inc_obj_ = kInf;
  std::vector<PoolSolution> pool_;  // lowered objectives
  int solutions_ = 0;
  double cutoff_;
  bool cut_off_ = false;        // a node went for the Cutoff
  double cut_low_ = kInf;       // the least bound of such a node (past the Cutoff)
  double closed_low_ = kInf;    // the least bound of a node closed below the incumbent
  double unsettled_low_ = kInf;  // the least bound of a node the method could not settle
  int unsettled_ = 0;
  double nodes_ = 0.0, bar_ = 0.0;
  long long ids_ = 0;
  int status_ = 0;  // the limit's status that ended the search
  double last_line_ = 0.0;
  std::size_t lazy_held_ = 0;

  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }
  void say(const char *fmt, auto... args) const {
    if (!s_.OutputFlag || !log_) return;
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    log_(std::string(buf) + "\n");
  }
  // How far a bound may stay below an objective v for the gap to count as closed.
  double allowed(double v) const {
    return std::max(s_.MIPGapAbs, std::max(s_.MIPGap, kGapFloor) * std::fabs(v));
  }
  // Whether a node of this bound has nothing better than the incumbent (or the Cutoff).
  bool goes(double bound) const {
    if (!inc_.empty()) return bound >= inc_obj_ - allowed(inc_obj_);
    return !meets_cutoff(bound, cutoff_);
  }
  void close(double bound) {
    if (inc_.empty())
      cut_off_ = true, cut_low_ = std::min(cut_low_, bound);
    else if (bound < inc_obj_)
      closed_low_ = std::min(closed_low_, bound);
  }
  double global_bound() const {
    double b = std::min({inc_obj_, closed_low_, unsettled_low_, cut_low_});
    if (!open_.empty()) b = std::min(b, open_.top().bound);
    if (next_) b = std::min(b, next_->bound);
    return b;
  }
  SolveSettings left() const;
  int limit_reached() const;
  NodeAnswer solve_node(const Node &n) {
    nodes_ += 1.0;
    NodeAnswer a = relax_.solve(ints_, n.lo.data(), n.up.data(), left(), terminate_, started_);
    bar_ += a.iterations;
    return a;
  }
  void expand(const Node &n, const NodeAnswer &a);
  void leaf(const Node &n, const NodeAnswer &a);
  void split(const Node &n, int k, double value, double bound, bool dive_up);
  void split_unsolved(const Node &n);
  void settle_fixed(const Node &n);
  int pick(const std::vector<double> &x) const;
  void strong_branch(const Node &n, const NodeAnswer &a);
  void try_rounded(const std::vector<double> &x);
  bool consider(const std::vector<double> &x);
  bool accept(const std::vector<double> &x, double obj);
  void take_lazy_rows();
  void report() const;
  void progress(bool force);
  bool finish(SolveResult &r);
};

SolveSettings Tree::left() const {
  SolveSettings s = s_;
  if (!is_infinite(s.IterationLimit)) s.IterationLimit = s_.IterationLimit - bar_;
  const std::int64_t cap = work_step_limit(s_.WorkLimit);
  if (cap != kNoStepLimit) {
    const std::int64_t spent = work_steps(0.0, bar_, nodes_);
    s.WorkLimit = work_limit_of(std::max<std::int64_t>(cap - spent, 0));
  }
  return s;
}

int Tree::limit_reached() const {
  if (terminate_ && terminate_->load()) return kStatusInterrupted;
  if (!is_infinite(s_.TimeLimit) && seconds() >= s_.TimeLimit) return kStatusTimeLimit;
  if (nodes_ >= s_.NodeLimit) return kStatusNodeLimit;
  if (bar_ >= s_.IterationLimit) return kStatusIterationLimit;
  if (work_steps(0.0, bar_, nodes_) >= work_step_limit(s_.WorkLimit)) return kStatusWorkLimit;
  if (!is_infinite(s_.BestBdStop) && global_bound() >= m_.sense * s_.BestBdStop) return kStatusUserObjLimit;
  return 0;
}

// The integer column (its position in ints_) a node's optimum x splits on:
// the best product of the two sides' gains by pseudo-costs, a column
// without any taking the average of those known; -1 where every integer
// column is whole within IntFeasTol.
int Tree::pick(const std::vector<double> &x) const {
  double avg[2] = {1.0, 1.0}, big = 0.0;
  for (int d = 0; d < 2; ++d) {
    double sum = 0.0;
    int n = 0;
    for (std::size_t k = 0; k < ints_.size(); ++k)
      if (pc_n_[d][k] > 0) sum += pc_sum_[d][k] / pc_n_[d][k], ++n;
    if (n > 0 && sum > 0.0) avg[d] = sum / n;
    big = std::max(big, avg[d]);
  }
  int best = -1;
  double best_score = -1.0;
  for (std::size_t k = 0; k < ints_.size(); ++k) {
    const double v = x[ints_[k]], f = v - std::floor(v);
    if (std::min(f, 1.0 - f) <= s_.IntFeasTol) continue;
    double gain[2];
    for (int d = 0; d < 2; ++d)
      gain[d] = (d == 0 ? f : 1.0 - f) * (pc_n_[d][k] > 0 ? pc_sum_[d][k] / pc_n_[d][k] : avg[d]);
    const double least = kScoreFloor * big;
    const double score = std::max(gain[0], least) * std::max(gain[1], least);
    if (score > best_score) best_score = score, best = static_cast<int>(k);
  }
  return best;
}

// Pseudo-costs for the fractional columns of a node's optimum that have
// none on a side: that side's relaxation solved, its gain per unit moved
// recorded (a side without a point gains the node's objective's size).
void Tree::strong_branch(const Node &n, const NodeAnswer &a) {
  std::vector<std::pair<double, int>> todo;
  for (std::size_t k = 0; k < ints_.size(); ++k) {
    const double v = a.x[ints_[k]], f = v - std::floor(v);
    if (std::min(f, 1.0 - f) > s_.IntFeasTol && (pc_n_[0][k] == 0 || pc_n_[1][k] == 0))
      todo.emplace_back(-std::min(f, 1.0 - f), static_cast<int>(k));
  }
  std::sort(todo.begin(), todo.end());
  if (static_cast<int>(todo.size()) > kStrongCandidates) todo.resize(kStrongCandidates);
  std::vector<double> lo = n.lo, up = n.up;
  for (const auto &[neg, k] : todo) {
    const double v = a.x[ints_[k]], f = std::floor(v);
    for (int d = 0; d < 2 && !status_; ++d) {
      if (pc_n_[d][k] > 0) continue;
      const double moved = d == 0 ? v - f : f + 1.0 - v;
      (d == 0 ? up[k] : lo[k]) = d == 0 ? f : f + 1.0;
      const NodeAnswer c = relax_.solve(ints_, lo.data(), up.data(), left(), terminate_, started_);
      lo[k] = n.lo[k], up[k] = n.up[k];
      bar_ += c.iterations;
      if (c.kind == NodeAnswer::kStopped) status_ = c.stopped;
      if (c.kind == NodeAnswer::kOptimal)
        pc_sum_[d][k] += std::max(c.bound - a.bound, 0.0) / moved;
      else if (c.kind == NodeAnswer::kInfeasible)
        pc_sum_[d][k] += std::max(1.0, std::fabs(a.bound)) / moved;
      else
        continue;
      ++pc_n_[d][k];
    }
  }
}

// Splits n at integer column k: one child with the column at most
// floor(value), the other at least floor(value) + 1.  A dive (no incumbent
// yet) goes on with the child on the side of dive_up, the other waits.
void Tree::split(const Node &n, int k, double value, double bound, bool dive_up) {
  const double f = std::floor(value);
  Node down{bound, n.depth + 1, n.lo, n.up, k, -1, value - f, ++ids_};
  down.up[k] = f;
  Node up{bound, n.depth + 1, n.lo, n.up, k, 1, f + 1.0 - value, ++ids_};
  up.lo[k] = f + 1.0;
  if (inc_.empty()) {
    next_ = dive_up ? std::move(up) : std::move(down);
    open_.push(dive_up ? std::move(down) : std::move(up));
  } else {
    open_.push(std::move(down));
    open_.push(std::move(up));
  }
}

// A node whose relaxation the method did not settle keeps its parent's
// bound and is split at the middle of its widest integer column; with
// every integer column fixed, it stays unsettled (its bound counts).
void Tree::split_unsolved(const Node &n) {
  int widest = -1;
  for (std::size_t k = 0; k < ints_.size(); ++k)
    if (n.up[k] > n.lo[k] && (widest < 0 || n.up[k] - n.lo[k] > n.up[widest] - n.lo[widest]))
      widest = static_cast<int>(k);
  if (widest < 0) return settle_fixed(n);
  Node c = n;
  c.var = -1;
  split(c, widest, 0.5 * (n.lo[widest] + n.up[widest]), n.bound, false);
}

// A node with every integer column fixed that the method did not settle:
// the continuous problem at those integers solved by the outer
// approximation's continuous path (quadratic/assignment.hpp); its point is
// a candidate and its bound the node's, else the node stays unsettled.
void Tree::settle_fixed(const Node &n) {
  std::vector<double> x(m_.num_cols(), 0.0);
  for (std::size_t k = 0; k < ints_.size(); ++k) x[ints_[k]] = n.lo[k];
  AssignmentAnswer out;
  double iterations = 0.0;
  SolveSettings qs = left();
  qs.events = nullptr;
  if (solve_at_assignment(p_, m_, x, qs, terminate_, started_, out, iterations)) {
    if (out.status == kStatusInfeasible) return;
    if (out.status == kStatusOptimal && !out.x.empty()) {
      consider(out.x);
      const double b = std::max(out.bound, n.bound);
      if (goes(b)) return close(b);
    }
  }
  ++unsettled_;
  unsettled_low_ = std::min(unsettled_low_, n.bound);
}

void Tree::take_lazy_rows() {
  const std::vector<ExtraRow> rows = s_.events->lazy_from(lazy_held_);
  lazy_held_ += rows.size();
  for (const ExtraRow &e : rows)
    relax_.add_row(e.sense == '<' ? -kInfinity : e.rhs, e.sense == '>' ? kInfinity : e.rhs, e.idx, e.val);
}

// x as the incumbent where it holds the problem as written and is better
// than the incumbent and the Cutoff, and the callback's lazy rows keep it.
bool Tree::accept(const std::vector<double> &x, double obj) {
  if (!(obj < inc_obj_) || !meets_cutoff(obj, cutoff_)) return false;
  if (!misses_as_written(p_, m_, x, s_).empty()) return false;
  const int sense = m_.sense;
  if (EventSink *ev = s_.events) {
    if (ev->lazy_count() > lazy_held_ && ev->lazy_violated(x.data(), s_.FeasibilityTol, lazy_held_)) {
      take_lazy_rows();
      return false;
    }
    const std::size_t before = ev->lazy_count();
    Event e(kWhereMipSol);
    e.array.assign(x.begin(), x.begin() + m_.orig_cols);
    e.set(4002, in_sense(sense, obj))
        .set(4003, in_sense(sense, obj))
        .set(4004, EventSink::finite(in_sense(sense, std::min(global_bound(), obj))))
        .set(4005, nodes_)
        .set(4006, ev->solutions + 1);
    ev->raise(e);
    if (ev->lazy_violated(x.data(), s_.FeasibilityTol, before)) {
      take_lazy_rows();
      return false;
    }
    ev->record_incumbent(obj);
  }
  inc_ = x;
  inc_obj_ = obj;
  ++solutions_;
  pool_.push_back(PoolSolution{obj, x});
  if (s_.incumbent) s_.incumbent(x.data(), in_sense(sense, obj));
  say("Branch-and-bound: incumbent %.10g at node %.0f (%.1fs)", in_sense(sense, obj), nodes_, seconds());
  if (solutions_ >= s_.SolutionLimit) status_ = kStatusSolutionLimit;
  if (!is_infinite(s_.BestObjStop) && obj <= sense * s_.BestObjStop) status_ = kStatusUserObjLimit;
  return true;
}

// A point whose integer columns are whole within IntFeasTol: with them
// rounded, else as it is.
bool Tree::consider(const std::vector<double> &x) {
  std::vector<double> y = x;
  for (int j : ints_) y[j] = std::round(y[j]) + 0.0;
  if (accept(y, lowered_objective(m_, y))) return true;
  return y != x && accept(x, lowered_objective(m_, x));
}

// x's integer columns rounded, and its continuous columns solved again at
// them: the optimum there is a candidate.
void Tree::try_rounded(const std::vector<double> &x) {
  std::vector<double> r(ints_.size());
  for (std::size_t k = 0; k < ints_.size(); ++k) r[k] = std::round(x[ints_[k]]) + 0.0;
  if (!continuous_) {
    std::vector<double> y = x;
    for (std::size_t k = 0; k < ints_.size(); ++k) y[ints_[k]] = r[k];
    consider(y);
    return;
  }
  const NodeAnswer a = relax_.solve(ints_, r.data(), r.data(), left(), terminate_, started_);
  bar_ += a.iterations;
  if (a.kind == NodeAnswer::kStopped) status_ = a.stopped;
  if (a.kind != NodeAnswer::kOptimal) return;
  std::vector<double> y = a.x;
  for (std::size_t k = 0; k < ints_.size(); ++k) y[ints_[k]] = r[k];
  consider(y);
}

// A node whose optimum has every integer column whole within IntFeasTol:
// the optimum is a candidate; a node it does not settle (the point misses a
// row as written by a little) has its continuous columns solved again at the
// rounded integers, and where that does not settle it either, is split at
// its first integer column left open, or stays unsettled.
void Tree::leaf(const Node &n, const NodeAnswer &a) {
  consider(a.x);
  if (goes(a.bound)) return close(a.bound);
  try_rounded(a.x);
  if (goes(a.bound)) return close(a.bound);
  for (std::size_t k = 0; k < ints_.size(); ++k)
    if (n.up[k] > n.lo[k]) {
      const double v = std::round(a.x[ints_[k]]);
      Node c = n;
      c.var = -1;
      split(c, static_cast<int>(k), v < n.up[k] ? v + 0.5 : v - 0.5, a.bound, false);
      return;
    }
  Node c = n;
  c.bound = std::max(n.bound, a.bound);
  settle_fixed(c);
}

void Tree::expand(const Node &n, const NodeAnswer &a) {
  if (n.var >= 0 && n.moved > 0.0) {
    const int d = n.dir > 0 ? 1 : 0;
    pc_sum_[d][n.var] += std::max(a.bound - n.bound, 0.0) / n.moved;
    ++pc_n_[d][n.var];
  }
  if (goes(a.bound)) return close(a.bound);
  strong_branch(n, a);
  if (status_) {  // a limit stopped it: the node waits with its bound
    Node back = n;
    back.bound = a.bound;
    back.var = -1;
    open_.push(std::move(back));
    return;
  }
  const int k = pick(a.x);
  if (k < 0) return leaf(n, a);
  if (!continuous_ || inc_.empty() || static_cast<long long>(nodes_) % kRoundEvery == 0) {
    try_rounded(a.x);
    if (goes(a.bound)) return close(a.bound);
  }
  const double v = a.x[ints_[k]];
  split(n, k, v, a.bound, v - std::floor(v) >= 0.5);
}

void Tree::report() const {
  EventSink *ev = s_.events;
  if (!ev) return;
  const int sense = m_.sense;
  Event e(kWhereMip);
  e.set(3000, inc_.empty() ? EventSink::no_solution(sense) : EventSink::finite(in_sense(sense, inc_obj_)))
      .set(3001, EventSink::finite(in_sense(sense, global_bound())))
      .set(3002, nodes_)
      .set(3003, ev->solutions)
      .set(3006, bar_);
  ev->raise(e);
}

void Tree::progress(bool force) {
  const double t = seconds();
  if (!force && t - last_line_ < std::max(s_.DisplayInterval, 1.0)) return;
  last_line_ = t;
  const double b = global_bound();
  say("Branch-and-bound: %8.0f nodes, %7zu open, incumbent %.10g, bound %.10g, %.0fs", nodes_,
      open_.size() + (next_ ? 1 : 0), inc_.empty() ? in_sense(m_.sense, kInf) : in_sense(m_.sense, inc_obj_),
      in_sense(m_.sense, b), t);
}

bool Tree::run(SolveResult &r) {
  Node root;
  root.id = ++ids_;
  // (the relaxation's bounds: narrowed by the rows of squares, integer_squares.hpp)
  const Lowered &q = relax_.problem();
  for (int j : ints_) root.lo.push_back(q.col_lower()[j]), root.up.push_back(q.col_upper()[j]);
  say("Branch-and-bound over the continuous relaxation (interior-point method): %d integer columns, %d columns, "
      "%d quadratic rows",
      static_cast<int>(ints_.size()), m_.num_cols(), static_cast<int>(p_.qrows.size()));
  const NodeAnswer a = solve_node(root);
  switch (a.kind) {
    case NodeAnswer::kFailed:
      say("Branch-and-bound: the interior-point method gives the root relaxation no answer with a bound; the outer "
          "approximation follows");
      return false;
    case NodeAnswer::kUnbounded:
      switch (unbounded_root(p_, m_, rows_, a.x, s_, log_, terminate_, started_, nodes_, bar_, r)) {
        case RootRay::kAnswered:
          return true;
        case RootRay::kNoAnswer:
          say("Branch-and-bound: the search for a point gave no answer; the outer approximation follows");
          return false;
        case RootRay::kSearchOn:
          split_unsolved(root);
          break;
      }
      break;
    case NodeAnswer::kStopped:
      status_ = a.stopped;
      open_.push(root);
      break;
    case NodeAnswer::kInfeasible:
      say("Branch-and-bound: the root relaxation is infeasible");
      break;
    case NodeAnswer::kOptimal:
      say("Branch-and-bound: root relaxation %.10g (%d iterations)", in_sense(m_.sense, a.bound), a.iterations);
      expand(root, a);
      break;
  }
  while (!status_) {
    // (a stop the callback asked for at an incumbent, before the nodes its bound closes)
    if (terminate_ && terminate_->load()) {
      status_ = kStatusInterrupted;
      break;
    }
    if (!next_ && open_.empty()) break;
    Node n;
    if (next_) {
      n = std::move(*next_);
      next_.reset();
    } else {
      n = open_.top();
      open_.pop();
    }
    if (goes(n.bound)) {
      close(n.bound);
      continue;
    }
    if (const int st = limit_reached()) {
      status_ = st;
      open_.push(std::move(n));
      break;
    }
    if (!continuous_ && n.lo == n.up) {
      // a single point: held to the rows as it is (a relaxation of one
      // point on a row's boundary has no interior for the method)
      nodes_ += 1.0;
      std::vector<double> y(m_.num_cols());
      for (std::size_t k = 0; k < ints_.size(); ++k) y[ints_[k]] = n.lo[k];
      consider(y);
      continue;
    }
    const NodeAnswer b = solve_node(n);
    switch (b.kind) {
      case NodeAnswer::kStopped:
        status_ = b.stopped;
        open_.push(std::move(n));
        break;
      case NodeAnswer::kOptimal:
        expand(n, b);
        break;
      case NodeAnswer::kInfeasible:
        break;
      case NodeAnswer::kFailed:
      case NodeAnswer::kUnbounded:
        split_unsolved(n);
        break;
    }
    report();
    progress(false);
  }
  return finish(r);
}

bool Tree::finish(SolveResult &r) {
  double bound = global_bound();
  int st = status_;
  if (!st) {
    if (!inc_.empty())
      st = inc_obj_ - bound <= allowed(inc_obj_) ? kStatusOptimal : kStatusSuboptimal;
    else if (unsettled_ > 0) {
      say("Branch-and-bound: %d nodes unsettled and no point; the outer approximation follows", unsettled_);
      return false;
    } else
      st = cut_off_ ? kStatusCutoff : kStatusInfeasible;
  }
  progress(true);
  say("Branch-and-bound finished: %.0f nodes, %d barrier iterations, %d solutions", nodes_,
      static_cast<int>(bar_), solutions_);
  const int sense = m_.sense;
  r.status = st;
  r.ismip = true;
  r.isqp = m_.is_qp();
  r.nodecount = nodes_;
  r.bariter = static_cast<int>(bar_);
  r.itercount = 0.0;
  if (inc_.empty() || !(st == kStatusOptimal || st == kStatusSuboptimal || is_limit(st))) {
    if ((is_limit(st) || st == kStatusCutoff) && std::isfinite(bound)) r.objbound = in_sense(sense, bound);
    r.mipgap = kInf;
    return true;
  }
  const int n = m_.orig_cols;
  r.x.assign(inc_.begin(), inc_.begin() + n);
  r.objval = in_sense(sense, inc_obj_);
  r.objbound = in_sense(sense, std::min(bound, inc_obj_));
  r.mipgap = relative_mip_gap(r.objbound, r.objval);
  std::sort(pool_.begin(), pool_.end(), [](const PoolSolution &a, const PoolSolution &b) { return a.objval < b.objval; });
  if (static_cast<int>(pool_.size()) > std::max(s_.PoolSolutions, 1)) pool_.resize(std::max(s_.PoolSolutions, 1));
  for (PoolSolution &q : pool_) {
    q.objval = in_sense(sense, q.objval);
    q.x.resize(n);
    r.pool.push_back(std::move(q));
  }
  r.solcount = static_cast<int>(r.pool.size());
  const int rows = p_.num_rows();
  r.slack.resize(rows);
  for (int i = 0; i < rows; ++i) {
    double act = 0.0;
    for (std::int64_t k = p_.rstart[i]; k < p_.rstart[i + 1]; ++k) act += p_.rvalue[k] * r.x[p_.rindex[k]];
    r.slack[i] = p_.rhs[i] - act;
  }
  const double qvio = qrow_slacks(p_.qrows, r.x.data(), r.qcslack);
  const Violations v = measure_violations(p_, r.x);
  r.boundvio = v.bound;
  r.constrvio = std::max(v.constr, qvio);
  r.intvio = v.integrality;
  return true;
}

}  // namespace

}  // namespace branch

bool goes_conic_branch(const SolveProblem &p, const Lowered &m, const SolveSettings &s) {
  if (!m.has_integers || !p.objectives.empty() || !m.capped.empty() || m.num_cols() == 0 ||
      m.num_cols() > kBranchColumns || m.num_cols() != p.num_cols())
    return false;
  if (p.qrows.empty() && !m.is_qp()) return false;
  if (!p.sos.empty() || !p.pwl.empty() || !p.genconstrs.empty() || s.outer_cut || m.qshift > 0.0 ||
      !m.wide.empty() || m.integrality.empty())
    return false;
  for (int j = 0; j < m.num_cols(); ++j) {
    const int t = m.integrality[j];
    if (t == kHighsVarTypeContinuous) continue;
    if (t != kHighsVarTypeInteger || is_infinite(m.col_lower()[j]) || is_infinite(m.col_upper()[j])) return false;
  }
  return true;
}

bool solve_conic_branch(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
                        const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                        SolveResult &r) {
  std::vector<QcRow> rows;
  if (classify_qrows(p, rows)) return false;  // the outer approximation says why
  branch::Tree tree(p, m, rows, s, log, terminate, started);
  return tree.run(r);
}

}  // namespace vrx
