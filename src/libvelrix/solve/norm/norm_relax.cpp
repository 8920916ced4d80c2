// The relaxation of 2-norm constraints and its refinement.
#include "solve/norm/norm_relax.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "solve/norm/norm_box.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

// An integer operand with at most this many values in its box gets every
// one of them as a breakpoint at once (its interpolation is then exact).
constexpr double kWholeValues = 32.0;

// The ratio of the distances of the breakpoints put around a refined point
// (insert_ladder).
constexpr double kLadder = 4.0;

// A resultant below this at a point that breaks r <= ||x|| brings in the
// row r <= sum sqrt(c_i) |x_i| (add_one_norm_row).
constexpr double kNearZero = 1e-2;

bool refined(const SolveGenConstr &g) {
  if (g.kind != kGcNorm || g.num != 2.0) return false;
  for (int j : g.vars)
    if (j != g.vars.front()) return true;
  return false;
}

bool finite(double v) { return std::isfinite(v) && !is_infinite(v); }

char type_of(const SolveProblem &q, int j) { return q.vtype.empty() ? 'C' : q.vtype[j]; }
bool is_integer(char t) { return t == 'I' || t == 'B' || t == 'N'; }
bool is_semi(char t) { return t == 'S' || t == 'N'; }

int add_column(SolveProblem &q, double lb, double ub, char type) {
  const int j = static_cast<int>(q.lb.size());
  q.lb.push_back(lb);
  q.ub.push_back(ub);
  q.obj.push_back(0.0);
  if (!q.vtype.empty() || type != 'C') {
    q.vtype.resize(q.lb.size() - 1, 'C');
    q.vtype.push_back(type);
  }
  if (!q.start.empty()) q.start.push_back(kUndefined);
  if (!q.hint.empty()) q.hint.push_back(kUndefined);
  return j;
}

void add_row(SolveProblem &q, const std::vector<int> &idx, const std::vector<double> &val, char sense,
             double rhs) {
  if (q.rstart.empty()) q.rstart.push_back(0);
  q.rindex.insert(q.rindex.end(), idx.begin(), idx.end());
  q.rvalue.insert(q.rvalue.end(), val.begin(), val.end());
  q.rstart.push_back(static_cast<int64_t>(q.rindex.size()));
  q.sense.push_back(sense);
  q.rhs.push_back(rhs);
  if (!q.rlo.empty()) q.rlo.push_back(-kInfinity);
}

std::string label(const SolveGenConstr &g, size_t k) {
  return g.name.empty() ? "general constraint " + std::to_string(k) : "general constraint '" + g.name + "'";
}

// The interpolation's value at v over sorted breakpoints X (of v^2).
double secant(const std::vector<double> &X, double v) {
  auto it = std::upper_bound(X.begin(), X.end(), v);
  if (it == X.begin() || it == X.end()) return v * v;
  const double a = *(it - 1), b = *it;
  return (a + b) * v - a * b;
}

// Makes v a breakpoint of the interpolation of v^2 where it lies inside a
// segment whose secant is above v^2 and not next to a breakpoint already;
// whether it did.
bool insert_breakpoint(SolveGenConstr &pwl, double v) {
  const double over = secant(pwl.vals, v) - v * v;
  if (!(over > 1e-12 * (1.0 + v * v))) return false;
  auto it = std::upper_bound(pwl.vals.begin(), pwl.vals.end(), v);
  if (it == pwl.vals.begin() || it == pwl.vals.end()) return false;
  const double near = std::min(v - *(it - 1), *it - v);
  if (near <= 1e-9 * (1.0 + std::fabs(v))) return false;
  const size_t at = static_cast<size_t>(it - pwl.vals.begin());
  pwl.vals.insert(pwl.vals.begin() + at, v);
  pwl.vals2.insert(pwl.vals2.begin() + at, v * v);
  return true;
}

// Makes v a breakpoint and grades the segment [a, b] it lies in towards
// v, a and b, and the segments next to it towards a and b: breakpoints at
// h, 4h, 16h, ... from each, within those segments.  The interpolation is
// then within h^2/4 of the square next to v, a and b, and loosens with the
// distance from them, so that the next relaxation's point, wherever near
// v it lands, is close to exact (an optimum at an old breakpoint, x_i = 0
// say, is approached from both sides at once, not by a fraction of the gap
// a round).  Returns how many it added.
int insert_ladder(SolveGenConstr &pwl, double v, double h) {
  const std::vector<double> &X = pwl.vals;
  auto it = std::upper_bound(X.begin(), X.end(), v);
  if (it == X.begin() || it == X.end() || !(h > 0.0)) return 0;
  const double a = *(it - 1), b = *it;
  const double before = it - 1 == X.begin() ? a : *(it - 2), after = it + 1 == X.end() ? b : *(it + 1);
  int added = insert_breakpoint(pwl, v) ? 1 : 0;
  // from c away from it (sign s) while short of the end e by h
  const auto rungs = [&](double c, double s, double e) {
    for (double d = h; s * (e - (c + s * d)) > h; d *= kLadder) added += insert_breakpoint(pwl, c + s * d) ? 1 : 0;
  };
  rungs(v, -1.0, a), rungs(v, 1.0, b);
  rungs(a, 1.0, v), rungs(b, -1.0, v);
  rungs(a, -1.0, before), rungs(b, 1.0, after);
  return added;
}

// The operands' values at x scaled out to ||x|| = r, those that would
// leave their bounds held there and the rest scaled further; integer
// operands stay.  Empty where no such point is found.
std::vector<double> sphere_point(const SolveProblem &q, const NormPart &part, const std::vector<double> &x,
                                 double r) {
  const size_t n = part.x.size();
  std::vector<double> v(n);
  std::vector<char> held(n, 0);
  for (size_t i = 0; i < n; ++i) {
    v[i] = x[part.x[i]];
    held[i] = is_integer(type_of(q, part.x[i])) || v[i] == 0.0;
  }
  for (size_t round = 0; round <= n; ++round) {
    double fixed = 0.0, free = 0.0;
    for (size_t i = 0; i < n; ++i) (held[i] ? fixed : free) += part.c[i] * v[i] * v[i];
    if (!(free > 0.0) || r * r < fixed) return {};
    const double t = std::sqrt((r * r - fixed) / free);
    bool clipped = false;
    for (size_t i = 0; i < n; ++i) {
      if (held[i]) continue;
      const int j = part.x[i];
      const double w = t * v[i];
      if (w > q.ub[j] || w < q.lb[j]) {
        v[i] = w > q.ub[j] ? q.ub[j] : q.lb[j];
        held[i] = 1;
        clipped = true;
      }
    }
    if (!clipped) {
      for (size_t i = 0; i < n; ++i)
        if (!held[i]) v[i] *= t;
      return v;
    }
  }
  return {};
}

// Adds r <= sum sqrt(c_i) |x_i| to a part that has no such row, |x_i| of
// an operand of either sign a helper z_i = |x_i| (a PWL over l, 0, u,
// exact); whether it did.
bool add_one_norm_row(SolveProblem &q, NormPart &part) {
  if (part.one_norm || part.y.empty()) return false;
  part.one_norm = true;
  std::vector<int> idx{part.r};
  std::vector<double> val{1.0};
  for (size_t i = 0; i < part.x.size(); ++i) {
    const int j = part.x[i];
    const double l = std::min(q.lb[j], is_semi(type_of(q, j)) ? 0.0 : q.lb[j]);
    const double u = std::max(q.ub[j], is_semi(type_of(q, j)) ? 0.0 : q.ub[j]);
    const double w = std::sqrt(part.c[i]);
    if (l >= 0.0 || u <= 0.0) {
      idx.push_back(j), val.push_back(l >= 0.0 ? -w : w);
      continue;
    }
    const int z = add_column(q, 0.0, std::max(-l, u), 'C');
    SolveGenConstr pwl;
    pwl.kind = kGcPwl;
    pwl.var1 = j;
    pwl.var2 = z;
    pwl.vals = {l, 0.0, u};
    pwl.vals2 = {-l, 0.0, u};
    pwl.name = part.who + " (magnitude of variable " + std::to_string(j) + ")";
    q.genconstrs.push_back(std::move(pwl));
    idx.push_back(z), val.push_back(-w);
  }
  add_row(q, idx, val, '<', 0.0);
  return true;
}

// The norms of p that are relaxed (their indices), each with its columns
// checked; the other general constraints go into q as they are.
EngineError take_refined(const SolveProblem &p, SolveProblem &q, std::vector<size_t> &which) {
  const int n = p.num_cols();
  q.genconstrs.clear();
  for (size_t k = 0; k < p.genconstrs.size(); ++k) {
    const SolveGenConstr &g = p.genconstrs[k];
    if (!refined(g)) {
      q.genconstrs.push_back(g);
      continue;
    }
    const std::string who = label(g, k);
    auto key = [&](int j, const char *role) -> EngineError {
      if (j == -1) return {VRX_ERROR_NOT_SUPPORTED, who + " (NORM): its " + role + " variable was deleted"};
      if (j < 0 || j >= n)
        return {VRX_ERROR_INDEX_OUT_OF_RANGE, who + " refers to an unknown column " + std::to_string(j)};
      return {};
    };
    if (EngineError e = key(g.var1, "resultant")) return e;
    for (int j : g.vars)
      if (EngineError e = key(j, "operand")) return e;
    which.push_back(k);
  }
  return {};
}

// The boxes of the columns: own bounds (a semi-continuous column's with 0),
// r >= 0, narrowed by r's upper bound and the rows.
void operand_boxes(const SolveProblem &p, const SolveProblem &q, const std::vector<size_t> &which,
                   std::vector<double> &lo, std::vector<double> &up) {
  const int n = p.num_cols();
  lo.assign(n, 0.0), up.assign(n, 0.0);
  for (int j = 0; j < n; ++j) {
    const bool semi = is_semi(type_of(q, j));
    lo[j] = is_infinite(q.lb[j]) ? (q.lb[j] > 0 ? INFINITY : -INFINITY) : q.lb[j];
    up[j] = is_infinite(q.ub[j]) ? (q.ub[j] > 0 ? INFINITY : -INFINITY) : q.ub[j];
    if (semi) lo[j] = std::min(lo[j], 0.0), up[j] = std::max(up[j], 0.0);
    if (type_of(q, j) == 'B') lo[j] = std::max(lo[j], 0.0), up[j] = std::min(up[j], 1.0);  // whatever its bounds say
  }
  for (size_t k : which) {  // r >= 0, and |x_i| <= ub(r) / sqrt(c_i)
    const SolveGenConstr &g = p.genconstrs[k];
    lo[g.var1] = std::max(lo[g.var1], 0.0);
  }
  bool open = false;
  auto narrow_by_r = [&] {
    open = false;
    for (size_t k : which) {
      const SolveGenConstr &g = p.genconstrs[k];
      std::map<int, double> count;
      for (int j : g.vars) count[j] += 1.0;
      for (auto [j, c] : count) {
        if (j == g.var1) continue;
        if (finite(up[g.var1])) {
          const double m = up[g.var1] / std::sqrt(c);
          lo[j] = std::max(lo[j], -m), up[j] = std::min(up[j], m);
        }
        if (!finite(lo[j]) || !finite(up[j])) open = true;
      }
    }
  };
  narrow_by_r();
  if (open) {
    imply_boxes(q, lo, up);
    narrow_by_r();
  }
}

// The part of norm k of p: its distinct operands with their counts, r's
// lower bound in q raised to 0; whether r is among its operands.
bool new_part(const SolveProblem &p, size_t k, SolveProblem &q, NormPart &part) {
  const SolveGenConstr &g = p.genconstrs[k];
  part.gc = static_cast<int>(k);
  part.r = g.var1;
  part.who = label(g, k);
  std::map<int, double> count;
  for (int j : g.vars)
    if (count.emplace(j, 1.0).second) part.x.push_back(j);
    else count[j] += 1.0;
  for (int j : part.x) part.c.push_back(count[j]);
  const int r = part.r;
  if (!is_semi(type_of(q, r))) q.lb[r] = std::max(q.lb[r], 0.0);
  else if (q.lb[r] < 0.0) q.lb[r] = 0.0;  // 0 or up to ub: a plain range from 0
  return count.count(r) > 0;
}

// r among its operands: r^2 = c_r r^2 + sum of the others' squares,
// c_r >= 1: the others are 0, and so is r where c_r > 1.
void add_linear_part(SolveProblem &q, NormPart &part) {
  part.linear = true;
  for (size_t i = 0; i < part.x.size(); ++i)
    if (part.x[i] != part.r || part.c[i] > 1.0) add_row(q, {part.x[i]}, {1.0}, '=', 0.0);
}

// Operands that are all binary: ||x||^2 = s = sum c_i x_i, a whole number,
// and r = sqrt(s) a PWL through (k, sqrt(k)), exact there; whether the
// part is such.
bool add_whole_part(SolveProblem &q, NormPart &part, const std::vector<double> &lo, const std::vector<double> &up) {
  double whole = 0.0;
  for (size_t i = 0; i < part.x.size(); ++i) {
    const int j = part.x[i];
    const char t = type_of(q, j);
    whole = (t == 'B' || (t == 'I' && lo[j] >= 0.0 && up[j] <= 1.0)) && whole >= 0.0 ? whole + part.c[i] : -1.0;
  }
  if (!(whole > 0.0 && whole <= kWholeValues)) return false;
  part.whole = true;
  std::vector<int> idx;
  std::vector<double> val;
  const int sum = add_column(q, 0.0, whole, 'C');
  idx.push_back(sum), val.push_back(-1.0);
  for (size_t i = 0; i < part.x.size(); ++i) {
    const int j = part.x[i];
    if (q.lb[j] < 0.0) q.lb[j] = 0.0;
    if (q.ub[j] > 1.0) q.ub[j] = 1.0;
    idx.push_back(j), val.push_back(part.c[i]);
  }
  add_row(q, idx, val, '=', 0.0);
  SolveGenConstr pwl;
  pwl.kind = kGcPwl;
  pwl.var1 = sum;
  pwl.var2 = part.r;
  for (double k = 0.0; k <= whole; k += 1.0) pwl.vals.push_back(k), pwl.vals2.push_back(std::sqrt(k));
  pwl.name = part.who + " (square root of the binaries' sum)";
  q.genconstrs.push_back(std::move(pwl));
  return true;
}

// The narrowed boxes of the operands go into their bounds (not for
// semi-continuous columns, whose bounds mean more than a range); an
// operand left without a finite box is the part's `unboxed`.
void box_operands(SolveProblem &q, NormPart &part, const std::vector<double> &lo, const std::vector<double> &up,
                  double int_tol) {
  for (int j : part.x) {
    if (is_semi(type_of(q, j))) {
      if (!finite(lo[j]) || !finite(up[j]) || !finite(q.lb[j]) || !finite(q.ub[j])) part.unboxed = j;
      continue;
    }
    double l = lo[j], u = up[j];
    if (is_integer(type_of(q, j))) {
      if (finite(l)) l = std::ceil(l - int_tol);
      if (finite(u)) u = std::floor(u + int_tol);
    } else {  // a margin against rounding in the implied bounds
      if (finite(l) && l > q.lb[j]) l -= 1e-7 * (1.0 + std::fabs(l));
      if (finite(u) && u < q.ub[j]) u += 1e-7 * (1.0 + std::fabs(u));
    }
    if (finite(l) && (l > q.lb[j] || !finite(q.lb[j]))) q.lb[j] = l;
    if (finite(u) && (u < q.ub[j] || !finite(q.ub[j]))) q.ub[j] = u;
    if (!finite(q.lb[j]) || !finite(q.ub[j])) part.unboxed = j;
  }
}

// r >= ||x||: sum c_i x_i^2 - r^2 <= 0, a cone as r >= 0.
void add_cone_row(SolveProblem &q, const NormPart &part) {
  SolveQRow cone;
  for (size_t i = 0; i < part.x.size(); ++i) {
    cone.qrow.push_back(part.x[i]);
    cone.qcol.push_back(part.x[i]);
    cone.qval.push_back(part.c[i]);
  }
  cone.qrow.push_back(part.r);
  cone.qcol.push_back(part.r);
  cone.qval.push_back(-1.0);
  cone.name = part.who + " (r >= ||x||)";
  q.qrows.push_back(std::move(cone));
}

// The square of operand j: a helper y with the secant interpolation of
// x_j^2 over breakpoints on its box (every value of an integer operand
// with few), as a PWL constraint of q; shared by every norm j is an
// operand of (`squares`: column -> its helper and PWL).
std::pair<int, int> square_of(SolveProblem &q, const NormPart &part, int j,
                              std::map<int, std::pair<int, int>> &squares) {
  if (const auto have = squares.find(j); have != squares.end()) return have->second;
  const double l = std::min(q.lb[j], is_semi(type_of(q, j)) ? 0.0 : q.lb[j]);
  const double u = std::max(q.ub[j], is_semi(type_of(q, j)) ? 0.0 : q.ub[j]);
  std::vector<double> X;
  if (is_integer(type_of(q, j)) && u - l <= kWholeValues) {
    for (double v = l; v <= u; v += 1.0) X.push_back(v);
  } else {
    X.push_back(l);
    if (l < 0.0 && 0.0 < u) X.push_back(0.0);
    if (u > l) X.push_back(u);
  }
  // r's upper bound can leave an operand no value (|x_j| above it on its
  // whole box, the bounds crossed): a point will do for its square, the
  // crossed bounds make the model infeasible
  if (X.empty()) X.push_back(l);
  const int y = add_column(q, 0.0, std::max(l * l, u * u), 'C');
  SolveGenConstr pwl;
  pwl.kind = kGcPwl;
  pwl.var1 = j;
  pwl.var2 = y;
  pwl.vals = X;
  for (double v : X) pwl.vals2.push_back(v * v);
  pwl.name = part.who + " (square of variable " + std::to_string(j) + ")";
  squares[j] = {y, static_cast<int>(q.genconstrs.size())};
  q.genconstrs.push_back(std::move(pwl));
  return squares[j];
}

// r <= ||x||: r^2 <= sum c_i y_i, y_i the square of x_i (square_of);
// written divided by 2R, R the largest norm over the boxes, so that as
// written it is measured in r's units (near r = R).  The outer
// approximation holds it divided by its largest quadratic coefficient, in
// squares again, and scales up the cut of a MIP master's point that breaks
// it there until the master's tolerance cannot hide the breach
// (Rounds::reach_master_tol).
void add_concave_row(SolveProblem &q, NormPart &part, std::map<int, std::pair<int, int>> &squares) {
  double R2 = 0.0;
  for (size_t i = 0; i < part.x.size(); ++i) {
    const int j = part.x[i];
    R2 += part.c[i] * std::max(q.lb[j] * q.lb[j], q.ub[j] * q.ub[j]);
  }
  const double scale = 1.0 / (2.0 * std::max(1.0, std::sqrt(R2)));
  SolveQRow concave;
  concave.qrow.push_back(part.r);
  concave.qcol.push_back(part.r);
  concave.qval.push_back(scale);
  for (size_t i = 0; i < part.x.size(); ++i) {
    const auto [y, pwl] = square_of(q, part, part.x[i], squares);
    part.y.push_back(y);
    part.pwl.push_back(pwl);
    concave.lind.push_back(y);
    concave.lval.push_back(-scale * part.c[i]);
  }
  concave.name = part.who + " (r <= ||x||)";
  // and, where every operand keeps its sign, r <= sum sqrt(c_i) |x_i|
  // (||x||_2 <= its weighted 1-norm), exact where one operand alone is not
  // zero, which the secants are not (|x_i| of an operand of either sign
  // would take a binary of its own, which costs more rounds than it saves)
  std::vector<int> idx{part.r};
  std::vector<double> val{1.0};
  for (size_t i = 0; i < part.x.size() && idx.size() == i + 1; ++i) {
    const int j = part.x[i];
    const double l = std::min(q.lb[j], is_semi(type_of(q, j)) ? 0.0 : q.lb[j]);
    const double u = std::max(q.ub[j], is_semi(type_of(q, j)) ? 0.0 : q.ub[j]);
    if (l >= 0.0 || u <= 0.0) idx.push_back(j), val.push_back((l >= 0.0 ? -1.0 : 1.0) * std::sqrt(part.c[i]));
  }
  if (idx.size() == part.x.size() + 1) {
    add_row(q, idx, val, '<', 0.0);
    part.one_norm = true;
  }
  part.concave_row = static_cast<int>(q.qrows.size());
  q.qrows.push_back(std::move(concave));
}

}  // namespace

bool has_refined_norms(const SolveProblem &p) {
  return std::any_of(p.genconstrs.begin(), p.genconstrs.end(), refined);
}

EngineError build_norm_relaxation(const SolveProblem &p, double int_tol, NormRelaxation &nr) {
  nr = NormRelaxation{};
  if (p.columns_in_place() || p.sides_are_in_place())
    return {VRX_ERROR_INTERNAL, "internal error: the problem's columns are in place"};
  SolveProblem &q = nr.q;
  q = p;
  // no basis or point start: the relaxation has columns and rows of its own
  q.vbasis.clear(), q.cbasis.clear(), q.pstart.clear(), q.dstart.clear();
  nr.orig_cols = p.num_cols();
  nr.orig_rows = p.num_rows();
  nr.orig_qrows = static_cast<int>(p.qrows.size());
  std::vector<size_t> which;
  if (EngineError e = take_refined(p, q, which)) return e;
  std::vector<double> lo, up;
  operand_boxes(p, q, which, lo, up);
  // an operand's square (its helper y and interpolation), shared by the
  // norms it is an operand of: their breakpoints serve every one of them,
  // and the relaxation has one set of piece binaries for it
  std::map<int, std::pair<int, int>> squares;
  for (size_t k : which) {
    NormPart part;
    if (new_part(p, k, q, part)) {
      add_linear_part(q, part);
    } else if (!add_whole_part(q, part, lo, up)) {
      box_operands(q, part, lo, up, int_tol);
      add_cone_row(q, part);
      if (part.unboxed < 0) add_concave_row(q, part, squares);
    }
    nr.parts.push_back(std::move(part));
  }
  q.num_qconstrs = static_cast<int>(q.qrows.size());
  return {};
}

double norm_gap(const NormPart &part, const double *x) {
  double s = 0.0;
  for (size_t i = 0; i < part.x.size(); ++i) s += part.c[i] * x[part.x[i]] * x[part.x[i]];
  return x[part.r] - std::sqrt(s);
}

double norm_tol(const NormPart &part, const double *x, double feas_tol) {
  return feas_tol + 1e-9 * std::fabs(x[part.r]);
}

EngineError refine_norm_relaxation(NormRelaxation &nr, const std::vector<double> &x, double feas_tol,
                                   int &added) {
  added = 0;
  SolveProblem &q = nr.q;
  for (NormPart &part : nr.parts) {
    if (part.linear || part.whole) continue;
    const double gap = norm_gap(part, x.data());
    if (std::fabs(gap) <= norm_tol(part, x.data(), feas_tol)) continue;
    const double rv = x[part.r];
    if (gap < 0.0) {
      // r >= ||x|| broken: its gradient cut at x, sum (c_i x_i / N) x_i <= r
      const double N = rv - gap;
      std::vector<int> idx{part.r};
      std::vector<double> val{-1.0};
      for (size_t i = 0; i < part.x.size(); ++i)
        if (const double v = part.c[i] * x[part.x[i]] / N; v != 0.0) idx.push_back(part.x[i]), val.push_back(v);
      add_row(q, idx, val, '<', 0.0);
      ++added;
      continue;
    }
    if (part.unboxed >= 0)
      return {VRX_ERROR_NOT_SUPPORTED,
              part.who + " (NORM): the side r <= ||x||_2 needs a finite range of variable " +
                  std::to_string(part.unboxed) +
                  " (from its bounds or rows), which it has not; give it finite bounds"};
    // r <= ||x|| broken: each operand's value where the interpolation is
    // above its square becomes a breakpoint, and so do the continuous
    // operands' values at a point of the sphere of radius r near x (the
    // next relaxation then holds that point of r = ||x|| exactly)
    // (graded around both, from the width w_i(e) that holds the norm there
    // within e, sqrt((8 r e + 4 e^2) / c_i), e the tolerance or a 64th of
    // the gap where that is larger: a far point's optimum is about as far
    // off as the segments are wide, and the next round comes 64 times
    // closer, where one breakpoint a round approached the optimum from one
    // side by a fifth of the gap at a time)
    int here = 0;
    const std::vector<double> out = sphere_point(q, part, x, rv);
    for (size_t i = 0; i < part.x.size(); ++i) {
      const int j = part.x[i];
      SolveGenConstr &pwl = q.genconstrs[part.pwl[i]];
      const bool integer = is_integer(type_of(q, j));
      if (integer) {
        here += insert_breakpoint(pwl, std::round(x[j])) ? 1 : 0;
        continue;
      }
      const double e = std::max(feas_tol, gap / 64.0);
      const double h = std::sqrt((8.0 * rv * e + 4.0 * e * e) / part.c[i]);
      here += insert_ladder(pwl, x[j], h);
      if (!out.empty()) here += insert_ladder(pwl, out[i], h);
    }
    // near r = 0 the squares (their interpolation's weights within the
    // solver's tolerances) cannot tell r from 0 finely enough; there
    // r <= sum sqrt(c_i) |x_i| holds r in its own units
    if (rv <= kNearZero && add_one_norm_row(q, part)) ++here;
    if (here == 0) {
      // the interpolations are exact at x: a tangent of r^2 <= sum c_i y_i
      // at r, 2 r_x r - r_x^2 <= sum c_i y_i, divided by 2 r_x
      std::vector<int> idx{part.r};
      std::vector<double> val{1.0};
      for (size_t i = 0; i < part.x.size(); ++i) idx.push_back(part.y[i]), val.push_back(-part.c[i] / (2.0 * rv));
      add_row(q, idx, val, '<', 0.5 * rv);
      here = 1;
    }
    added += here;
  }
  return {};
}

int tighten_norm_relaxation(NormRelaxation &nr, const std::vector<double> &x, double feas_tol) {
  int added = 0;
  SolveProblem &q = nr.q;
  for (NormPart &part : nr.parts) {
    if (part.linear || part.y.empty()) continue;
    const double N = x[part.r] - norm_gap(part, x.data());
    for (size_t i = 0; i < part.x.size(); ++i) {
      const int j = part.x[i];
      SolveGenConstr &pwl = q.genconstrs[part.pwl[i]];
      if (is_integer(type_of(q, j))) {
        added += insert_breakpoint(pwl, std::round(x[j])) ? 1 : 0;
        continue;
      }
      const double h = std::sqrt((8.0 * N * feas_tol + 4.0 * feas_tol * feas_tol) / part.c[i]);
      added += insert_ladder(pwl, x[j], h);
    }
    added += add_one_norm_row(q, part) ? 1 : 0;
    if (part.tangents) continue;
    part.tangents = true;
    // r <= (sum c_i y_i + t^2) / (2 t): between two of them, t and t/2, r
    // is held within 6% of sqrt(sum c_i y_i), and at y = 0 within 8
    // feas_tol of 0
    for (double t = 16.0 * std::sqrt(feas_tol); t >= 16.0 * feas_tol; t *= 0.5) {
      std::vector<int> idx{part.r};
      std::vector<double> val{1.0};
      for (size_t i = 0; i < part.x.size(); ++i) idx.push_back(part.y[i]), val.push_back(-part.c[i] / (2.0 * t));
      add_row(q, idx, val, '<', 0.5 * t);
      ++added;
    }
  }
  return added;
}

void add_kept_cuts(NormRelaxation &nr, std::vector<KeptCut> &cuts) {
  for (const KeptCut &c : cuts) add_row(nr.q, c.idx, c.val, '<', c.rhs);
  cuts.clear();
}

}  // namespace vrx
