// General constraints as rows, helper columns and binaries.
//
// Bounds L, U are the columns' bounds in the lowered problem (a
// semi-continuous column counts with [min(0, L), max(0, U)]); every big-M is
// computed from them, and a formulation that needs a bound that is infinite
// is refused, never guessed.  z below is a binary helper.
//
//   MAX r = max(x_1..x_n, c): r >= x_i, r >= c; sum z = 1 over operands and
//     c; r <= x_i + (U* - L_i)(1 - z_i), r <= c + (U* - c)(1 - z_c), U* the
//     largest upper bound or c.  An operand equal to r makes r >= the rest
//     enough.  MIN is MAX of the negated operands.
//   ABS r = |x|: r = x or r = -x when the sign of x is fixed; else r >= +-x,
//     r <= x + M(1 - z), r <= -x + Mz with M = 2 max(|L|, |U|).
//   AND r <= x_i, r >= sum x_i - (n - 1); OR r >= x_i, r <= sum x_i; the
//     variables are binary in the lowered problem.
//   NORM 1: r = sum |x_i| (helpers t_i = |x_i| as for ABS; a fixed sign
//     needs no helper); inf: MAX over the t_i; 0: r = sum z_i with
//     t_i <= max(|L_i|, |U_i|) z_i and t_i >= e z_i (e 1 for an integer x_i, else
//     3 FeasibilityTol); 2 over one operand x counted c times: r = sqrt(c)|x|
//     (as ABS, |x| <= ub(r)/sqrt(c) narrowing x's range); over several
//     operands the solve refines relaxations (solve/norm/), not lowered here.
//   INDICATOR z = v => a'x <= b (>=, both for =): a'x <= b + (amax - b)(1 - w)
//     with w = z (v = 1) or 1 - z (v = 0), amax the activity's upper bound;
//     no row for a side that always holds; a side that never holds fixes
//     z to 1 - v.
//   PWL y = f(x): lambda form, one binary per piece (a piece is a segment of
//     positive length, or a point that belongs to none); beyond the first and
//     last point f continues with the end slopes up to x's bounds.
//   POLY and the fixed functions: breakpoints over x's bounds (func_pieces),
//     then the PWL form.
// Helper columns and rows come after the problem's own, so results keep
// describing the caller's problem.  Where the MIP start (or else the hints)
// of the problem's own columns fixes a helper's value, the helper gets that
// start value too.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "solve/lower/func_pieces.hpp"
#include "solve/lower/lowered.hpp"
#include "solverapi/velrix_c.h"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

bool is_function(int kind) { return kind >= kGcPoly && kind <= kGcLogistic; }

const char *kind_word(int kind) {
  static const char *const words[] = {"MAX", "MIN", "ABS", "AND", "OR", "NORM",
                                      "INDICATOR", "PWL", "POLY", "EXP", "EXPA", "LOG",
                                      "LOGA", "POW", "SIN", "COS", "TAN", "LOGISTIC"};
  return kind >= 0 && kind <= kGcLogistic ? words[kind] : "unknown";
}

struct Lin {
  std::vector<int> idx;
  std::vector<double> val;
  Lin &add(int j, double v) {
    idx.push_back(j);
    val.push_back(v);
    return *this;
  }
};

using MemoKey = std::tuple<int, double, std::vector<double>, double, double, int, double, double, double>;

class GenLowering {
 public:
  GenLowering(const SolveProblem &p, const SolveSettings &s, Lowered &m) : p_(p), s_(s), m_(m) {}

  EngineError run() {
    if (EngineError e = check_all()) return e;
    reserve();
    force_binaries();
    m_.gen_curves.assign(p_.genconstrs.size(), {});
    for (size_t k = 0; k < p_.genconstrs.size(); ++k) {
      const SolveGenConstr &g = p_.genconstrs[k];
      who_ = label(g, k);
      current_ = k;
      if (EngineError e = lower_one(g)) return e;
    }
    return {};
  }

 private:
  const SolveProblem &p_;
  const SolveSettings &s_;
  Lowered &m_;
  std::string who_;
  size_t current_ = 0;  // the index of the constraint being lowered
  std::vector<int> slot_;
  std::vector<char> capped_;
  std::map<MemoKey, std::pair<std::vector<double>, std::vector<double>>> memo_;
  const std::vector<double> &given_ = p_.start.empty() ? p_.hint : p_.start;

  // The start value of a column (the problem's own, or one derived for a
  // helper), NaN where there is none.
  double sv(int j) const {
    double v = NAN;
    if (j < m_.orig_cols) {
      if (static_cast<size_t>(j) < given_.size()) v = given_[j];
    } else if (static_cast<size_t>(j - m_.orig_cols) < m_.helper_start.size()) {
      v = m_.helper_start[j - m_.orig_cols];
    }
    return is_undefined(v) ? NAN : v;
  }
  // Records the start value of a helper column.
  void put(int j, double v) {
    if (given_.empty() || std::isnan(v) || j < m_.orig_cols) return;
    const size_t k = j - m_.orig_cols;
    if (m_.helper_start.size() <= k) m_.helper_start.resize(k + 1, kUndefined);
    m_.helper_start[k] = v;
  }

  static std::string label(const SolveGenConstr &g, size_t k) {
    return g.name.empty() ? "general constraint " + std::to_string(k)
                          : "general constraint '" + g.name + "'";
  }

  EngineError refuse(const std::string &what) const {
    return {VRX_ERROR_NOT_SUPPORTED, who_ + " (" + kind_word(current_kind_) + "): " + what};
  }
  EngineError missing(int j, bool upper) const {
    return refuse("variable " + std::to_string(j) + " has no finite " + (upper ? "upper" : "lower") +
                  " bound, which its formulation needs; give it one");
  }
  int current_kind_ = 0;

  double lo(int j) const {
    const int t = m_.integrality[j];
    const bool semi = t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger;
    return semi ? std::min(m_.lower[j], 0.0) : m_.lower[j];
  }
  double up(int j) const {
    const int t = m_.integrality[j];
    const bool semi = t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger;
    return semi ? std::max(m_.upper[j], 0.0) : m_.upper[j];
  }

  int binary() { return m_.add_col(0.0, 0.0, 1.0, true); }
  int helper(double l, double u) { return m_.add_col(0.0, l, u, false); }

  // Adds lo <= terms <= up, a column listed twice counted once with the sum;
  // written straight into the lowered rows.
  void row(double l, double u, const Lin &t) {
    if (slot_.size() < static_cast<size_t>(m_.num_cols())) slot_.resize(m_.num_cols() + 64, -1);
    const size_t first = m_.index.size();
    for (size_t k = 0; k < t.idx.size(); ++k) {
      const int j = t.idx[k];
      if (slot_[j] >= 0) {
        m_.value[slot_[j]] += t.val[k];
      } else {
        slot_[j] = static_cast<int>(m_.index.size());
        m_.index.push_back(j);
        m_.value.push_back(t.val[k]);
      }
    }
    size_t w = first;
    for (size_t k = first; k < m_.index.size(); ++k) {
      slot_[m_.index[k]] = -1;
      if (m_.value[k] != 0.0) m_.index[w] = m_.index[k], m_.value[w++] = m_.value[k];
    }
    m_.index.resize(w);
    m_.value.resize(w);
    m_.start.push_back(static_cast<int>(w));
    m_.rlower.push_back(l);
    m_.rupper.push_back(u);
  }

  // Room for what the exact kinds add (a generous guess: untouched room
  // costs no memory), so the lowered arrays are not copied while they grow.
  void reserve() {
    size_t cols = 0, rows = 0, entries = 0;
    for (const SolveGenConstr &g : p_.genconstrs) {
      const size_t n = g.vars.size() + g.vals.size() + 2;
      cols += 2 * n;
      rows += 2 * n + 4;
      entries += 8 * n + 8;
    }
    auto grow = [](auto &v, size_t extra) { v.reserve(v.size() + extra); };
    grow(m_.cost, cols), grow(m_.lower, cols), grow(m_.upper, cols), grow(m_.integrality, cols);
    grow(m_.start, rows), grow(m_.rlower, rows), grow(m_.rupper, rows);
    grow(m_.index, entries), grow(m_.value, entries);
  }

  // ---- checks before anything is added ----------------------------------

  EngineError check_all() {
    capped_.assign(m_.orig_cols, 0);
    for (const Lowered::Capped &c : m_.capped) capped_[c.col] = 1;
    const int n = m_.orig_cols;
    for (size_t k = 0; k < p_.genconstrs.size(); ++k) {
      const SolveGenConstr &g = p_.genconstrs[k];
      who_ = label(g, k);
      current_kind_ = g.kind;
      if (g.kind < kGcMax || g.kind > kGcLogistic)
        return {VRX_ERROR_INVALID_ARGUMENT, who_ + " has an unknown kind " + std::to_string(g.kind)};
      auto key = [&](int j, const char *role) -> EngineError {
        if (j == -1) return refuse(std::string("its ") + role + " variable was deleted");
        if (j < 0 || j >= n)
          return {VRX_ERROR_INDEX_OUT_OF_RANGE, who_ + " refers to an unknown column " + std::to_string(j)};
        if (capped_[j])
          return refuse("semi-continuous variable " + std::to_string(j) +
                        " has no finite upper bound; give it one");
        return {};
      };
      const bool function = g.kind == kGcPwl || is_function(g.kind);
      const char *role1 = g.kind == kGcIndicator ? "antecedent" : function ? "x" : "resultant";
      if (EngineError e = key(g.var1, role1)) return e;
      if (g.kind == kGcAbs || function)
        if (EngineError e = key(g.var2, g.kind == kGcAbs ? "argument" : "y")) return e;
      for (int j : g.vars)
        if (EngineError e = key(j, "operand")) return e;
      if (EngineError e = check_data(g)) return e;
    }
    return {};
  }

  EngineError check_data(const SolveGenConstr &g) const {
    auto bad = [&](const std::string &what) { return EngineError{VRX_ERROR_INVALID_ARGUMENT, who_ + " " + what}; };
    if (std::isnan(g.num)) return bad("has an undefined constant");
    switch (g.kind) {
      case kGcNorm:
        if (!(g.num == 0.0 || g.num == 1.0 || g.num == 2.0 || g.num >= kInfinity))
          return bad("has a norm other than 0, 1, 2 or infinity");
        break;
      case kGcIndicator:
        if (g.ival != 0 && g.ival != 1) return bad("has an indicator value other than 0 or 1");
        if (g.sense != '<' && g.sense != '>' && g.sense != '=') return bad("has an unknown sense");
        if (g.vals.size() != g.vars.size()) return bad("needs one coefficient per term");
        for (double v : g.vals)
          if (!std::isfinite(v)) return bad("has a coefficient that is not finite");
        break;
      case kGcPwl:
        if (g.vals.empty() || g.vals.size() != g.vals2.size())
          return bad("needs as many y as x points, at least one");
        for (size_t k = 0; k < g.vals.size(); ++k) {
          if (!std::isfinite(g.vals[k]) || is_infinite(g.vals[k]) || !std::isfinite(g.vals2[k]) ||
              is_infinite(g.vals2[k]))
            return bad("has a point that is not finite");
          if (k > 0 && g.vals[k] < g.vals[k - 1]) return bad("has decreasing x points");
        }
        break;
      case kGcPoly:
        if (g.vals.empty()) return bad("has no coefficient");
        for (double v : g.vals)
          if (!std::isfinite(v) || is_infinite(v)) return bad("has a coefficient that is not finite");
        break;
      case kGcExpA:
      case kGcLogA:
        if (!(g.num > 0.0) || is_infinite(g.num) || (g.kind == kGcLogA && g.num == 1.0))
          return bad("has an invalid base");
        break;
      case kGcPow:
        if (is_infinite(g.num)) return bad("has an infinite exponent");
        break;
      default: break;
    }
    return {};
  }

  // AND and OR variables and indicator antecedents are binary by meaning.
  void force_binaries() {
    auto force = [&](int j) {
      const int t = m_.integrality[j];
      if (t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger) {
        // 0, or 1 when 1 lies within the column's range
        const bool one = m_.lower[j] <= 1.0 && 1.0 <= m_.upper[j];
        m_.lower[j] = 0.0;
        m_.upper[j] = one ? 1.0 : 0.0;
      } else {
        // rounded inward as an integer column's own bounds are: HiGHS's
        // search need not end on an integer column whose bound lies a hair
        // off an integer (1e-9), and big-M rows built on such a bound cut
        // off the integer it is within tolerance of
        double lo = std::max(m_.lower[j], 0.0), up = std::min(m_.upper[j], 1.0);
        round_inward(lo, up, s_.IntFeasTol);
        m_.lower[j] = lo;
        m_.upper[j] = up;
      }
      m_.integrality[j] = kHighsVarTypeInteger;
      m_.has_integers = true;
    };
    for (const SolveGenConstr &g : p_.genconstrs) {
      if (g.kind == kGcAnd || g.kind == kGcOr) {
        force(g.var1);
        for (int j : g.vars) force(j);
      } else if (g.kind == kGcIndicator) {
        force(g.var1);
      }
    }
  }

  // ---- the kinds ----------------------------------------------------------

  EngineError lower_one(const SolveGenConstr &g) {
    current_kind_ = g.kind;
    switch (g.kind) {
      case kGcMax:
      case kGcMin: return lower_maxmin(g);
      case kGcAbs: return abs_into(g.var1, g.var2);
      case kGcAnd:
      case kGcOr: lower_andor(g); return {};
      case kGcNorm: return lower_norm(g);
      case kGcIndicator: return lower_indicator(g);
      case kGcPwl: return lower_pwl_constr(g);
      default: return lower_function(g);
    }
  }

  // Operands without repeats, first occurrence first, with their counts.
  static void unique_ops(const std::vector<int> &vars, std::vector<int> &cols, std::vector<double> &count) {
    cols.clear();
    count.clear();
    std::map<int, size_t> at;
    for (int j : vars) {
      auto [it, fresh] = at.emplace(j, cols.size());
      if (fresh) cols.push_back(j), count.push_back(1.0);
      else count[it->second] += 1.0;
    }
  }

  // sg r = max(sg x_i ..., C): sg 1 for a maximum, -1 for a minimum (of the
  // x_i and sg C).  user[i] names the variable to blame for a missing bound.
  EngineError max_into(int r, const std::vector<int> &ops, const std::vector<int> &user, double sg,
                       bool has_c, double C) {
    bool r_among = false;
    for (int x : ops) {
      if (x == r) {
        r_among = true;
        continue;
      }
      row(0.0, kInf, Lin().add(r, sg).add(x, -sg));
    }
    if (has_c) row(C, kInf, Lin().add(r, sg));
    if (r_among) return {};
    const size_t count = ops.size() + (has_c ? 1 : 0);
    if (count == 1) {
      if (has_c) row(C, C, Lin().add(r, sg));
      else row(0.0, 0.0, Lin().add(r, sg).add(ops[0], -sg));
      return {};
    }
    auto ylo = [&](int x) { return sg > 0 ? lo(x) : -up(x); };
    auto yup = [&](int x) { return sg > 0 ? up(x) : -lo(x); };
    double ustar = has_c ? C : -kInf;
    for (size_t i = 0; i < ops.size(); ++i) {
      if (yup(ops[i]) == kInf) return missing(user[i], sg > 0);
      if (ylo(ops[i]) == -kInf) return missing(user[i], sg < 0);
      ustar = std::max(ustar, yup(ops[i]));
    }
    // start: the operand (or the constant) that is largest picks itself
    int chosen = -1;
    {
      double best = has_c ? C : -kInf;
      if (has_c) chosen = static_cast<int>(ops.size());
      for (size_t i = 0; i < ops.size(); ++i) {
        const double v = sg * sv(ops[i]);
        if (std::isnan(v)) {
          chosen = -2;
          break;
        }
        if (v > best || chosen == -1) best = v, chosen = static_cast<int>(i);
      }
    }
    Lin pick;
    int at = 0;
    for (int x : ops) {
      const int z = binary();
      if (chosen >= 0) put(z, at++ == chosen ? 1.0 : 0.0);
      const double M = ustar - ylo(x);
      row(-kInf, M, Lin().add(r, sg).add(x, -sg).add(z, M));
      pick.add(z, 1.0);
    }
    if (has_c) {
      const int z = binary();
      if (chosen >= 0) put(z, chosen == static_cast<int>(ops.size()) ? 1.0 : 0.0);
      const double M = ustar - C;
      row(-kInf, ustar, Lin().add(r, sg).add(z, M));
      pick.add(z, 1.0);
    }
    row(1.0, 1.0, pick);
    return {};
  }

  EngineError lower_maxmin(const SolveGenConstr &g) {
    const bool is_max = g.kind == kGcMax;
    const double sg = is_max ? 1.0 : -1.0;
    // -1e100 (MAX) or +1e100 (MIN) stands for "no constant"
    const double C = sg * g.num;
    const bool has_c = C > -kInfinity;
    if (C >= kInfinity) return refuse("its constant is infinite");
    std::vector<int> ops;
    std::vector<double> count;
    unique_ops(g.vars, ops, count);
    if (ops.empty() && !has_c) return refuse("it has neither an operand nor a constant");
    return max_into(g.var1, ops, ops, sg, has_c, C);
  }

  // Bounds of |x|.
  void abs_range(int x, double &l, double &u) const {
    if (lo(x) >= 0.0) l = lo(x), u = up(x);
    else if (up(x) <= 0.0) l = -up(x), u = -lo(x);
    else l = 0.0, u = std::max(-lo(x), up(x));
  }

  EngineError abs_into(int r, int x) {
    const double l = lo(x), u = up(x);
    if (l >= 0.0) {
      row(0.0, 0.0, Lin().add(r, 1.0).add(x, -1.0));
      return {};
    }
    if (u <= 0.0) {
      row(0.0, 0.0, Lin().add(r, 1.0).add(x, 1.0));
      return {};
    }
    if (l == -kInf) return missing(x, false);
    if (u == kInf) return missing(x, true);
    const double M = 2.0 * std::max(-l, u);
    const int z = binary();
    put(z, sv(x) >= 0.0 ? 1.0 : sv(x) < 0.0 ? 0.0 : NAN);
    row(0.0, kInf, Lin().add(r, 1.0).add(x, -1.0));
    row(0.0, kInf, Lin().add(r, 1.0).add(x, 1.0));
    row(-kInf, M, Lin().add(r, 1.0).add(x, -1.0).add(z, M));
    row(-kInf, 0.0, Lin().add(r, 1.0).add(x, 1.0).add(z, -M));
    return {};
  }

  // A helper t = |x|; fails as abs_into does.
  EngineError abs_helper(int x, int &t) {
    double l, u;
    abs_range(x, l, u);
    t = helper(l, u);
    put(t, std::fabs(sv(x)));
    return abs_into(t, x);
  }

  void lower_andor(const SolveGenConstr &g) {
    const int r = g.var1;
    std::vector<int> ops;
    std::vector<double> count;
    unique_ops(g.vars, ops, count);
    if (ops.empty()) {
      const double v = g.kind == kGcAnd ? 1.0 : 0.0;
      row(v, v, Lin().add(r, 1.0));
      return;
    }
    const double n = static_cast<double>(ops.size());
    Lin sum;
    sum.add(r, 1.0);
    for (int x : ops) {
      if (g.kind == kGcAnd) row(-kInf, 0.0, Lin().add(r, 1.0).add(x, -1.0));
      else row(0.0, kInf, Lin().add(r, 1.0).add(x, -1.0));
      sum.add(x, -1.0);
    }
    if (g.kind == kGcAnd) row(-(n - 1.0), kInf, sum);  // r >= sum x - (n - 1)
    else row(-kInf, 0.0, sum);                         // r <= sum x
  }

  EngineError lower_norm(const SolveGenConstr &g) {
    const int r = g.var1;
    std::vector<int> ops;
    std::vector<double> count;
    unique_ops(g.vars, ops, count);
    if (ops.empty()) {
      row(0.0, 0.0, Lin().add(r, 1.0));
      return {};
    }
    const double which = g.num;
    if (which == 1.0) {
      Lin sum;
      sum.add(r, 1.0);
      for (size_t i = 0; i < ops.size(); ++i) {
        const int x = ops[i];
        if (lo(x) >= 0.0) {
          sum.add(x, -count[i]);
        } else if (up(x) <= 0.0) {
          sum.add(x, count[i]);
        } else {
          int t;
          if (EngineError e = abs_helper(x, t)) return e;
          sum.add(t, -count[i]);
        }
      }
      row(0.0, 0.0, sum);
      return {};
    }
    if (which >= kInfinity) {
      if (ops.size() > 1)
        for (int x : ops) {
          if (lo(x) == -kInf) return missing(x, false);
          if (up(x) == kInf) return missing(x, true);
        }
      std::vector<int> ts;
      for (int x : ops) {
        int t;
        if (EngineError e = abs_helper(x, t)) return e;
        ts.push_back(t);
      }
      return max_into(r, ts, ops, 1.0, false, 0.0);
    }
    if (which == 0.0) {
      Lin sum;
      sum.add(r, 1.0);
      for (size_t i = 0; i < ops.size(); ++i) {
        const int x = ops[i];
        if (lo(x) == 0.0 && up(x) == 0.0) continue;  // never counts
        if (lo(x) == -kInf) return missing(x, false);
        if (up(x) == kInf) return missing(x, true);
        int t;
        if (EngineError e = abs_helper(x, t)) return e;
        const int z = binary();
        // the least |x| that counts: 1 for an integer x; else three times
        // FeasibilityTol, more than the answer check lets a row miss by, so
        // that a zero HiGHS lets pass (its MIP search holds rows to
        // IntFeasTol) is caught and its point completed
        const int type = m_.integrality[x];
        const double least =
            type == kHighsVarTypeInteger || type == kHighsVarTypeSemiInteger ? 1.0 : 3.0 * s_.FeasibilityTol;
        put(z, std::fabs(sv(x)) >= least ? 1.0 : std::isnan(sv(x)) ? NAN : 0.0);
        const double M = std::max(-lo(x), up(x));
        row(-kInf, 0.0, Lin().add(t, 1.0).add(z, -M));
        row(0.0, kInf, Lin().add(t, 1.0).add(z, -least));
        sum.add(z, -count[i]);
      }
      row(0.0, 0.0, sum);
      return {};
    }
    // 2-norm of one operand, counted c times: r = sqrt(c) |x|, exact.  Over
    // several operands the solve refines relaxations instead
    // (solve/norm/norm_relax.hpp): nothing of it reaches the lowering.
    if (ops.size() > 1)
      return refuse("a 2-norm over several variables is solved by refinement, not lowered");
    return scaled_abs(r, ops[0], std::sqrt(count[0]));
  }

  // r = k |x| (k > 0).  A fixed sign makes it a row; otherwise the big-M form
  // of ABS, with |x| <= ub(r) / k narrowing x's range where its bounds do not.
  EngineError scaled_abs(int r, int x, double k) {
    if (lo(x) >= 0.0) return row(0.0, 0.0, Lin().add(r, 1.0).add(x, -k)), EngineError{};
    if (up(x) <= 0.0) return row(0.0, 0.0, Lin().add(r, 1.0).add(x, k)), EngineError{};
    const double cap = up(r) < kInf ? up(r) / k : kInf;
    const double l = std::max(lo(x), -cap), u = std::min(up(x), cap);
    if (l == -kInf) return missing(x, false);
    if (u == kInf) return missing(x, true);
    const double M = 2.0 * k * std::max(-l, u);
    const int z = binary();
    put(z, sv(x) >= 0.0 ? 1.0 : sv(x) < 0.0 ? 0.0 : NAN);
    row(0.0, kInf, Lin().add(r, 1.0).add(x, -k));
    row(0.0, kInf, Lin().add(r, 1.0).add(x, k));
    row(-kInf, M, Lin().add(r, 1.0).add(x, -k).add(z, M));
    row(-kInf, 0.0, Lin().add(r, 1.0).add(x, k).add(z, -M));
    return {};
  }

  EngineError lower_indicator(const SolveGenConstr &g) {
    const int z = g.var1;
    const double v = g.ival;
    // terms with repeats summed
    std::map<int, double> merged;
    for (size_t k = 0; k < g.vars.size(); ++k) merged[g.vars[k]] += g.vals[k];
    Lin terms;
    for (size_t k = 0; k < g.vars.size(); ++k) {
      auto it = merged.find(g.vars[k]);
      if (it == merged.end()) continue;
      if (it->second != 0.0) terms.add(it->first, it->second);
      merged.erase(it);
    }
    const double b = g.num;
    bool fixed = false;
    auto fix = [&] {  // the condition cannot hold: z != v
      if (!fixed) row(1.0 - v, 1.0 - v, Lin().add(z, 1.0));
      fixed = true;
    };
    // upper side: a'x <= b when z = v
    auto side = [&](bool upper) -> EngineError {
      const double sg = upper ? 1.0 : -1.0;  // sg a'x <= sg b
      const double B = sg * b;
      if (B >= kInfinity) return {};  // always holds
      if (B <= -kInfinity) return fix(), EngineError{};
      if (terms.idx.empty()) {
        if (0.0 > B) fix();
        return {};
      }
      double amax = 0.0;  // of sg a'x
      for (size_t k = 0; k < terms.idx.size(); ++k) {
        const double a = sg * terms.val[k];
        const int x = terms.idx[k];
        const double bound = a > 0.0 ? up(x) : lo(x);
        if (is_infinite(bound) || std::isinf(bound)) return missing(x, a > 0.0);
        amax += a * bound;
      }
      if (amax <= B) return {};  // always holds
      const double M = amax - B;
      Lin t;
      for (size_t k = 0; k < terms.idx.size(); ++k) t.add(terms.idx[k], sg * terms.val[k]);
      if (v == 1.0) row(-kInf, amax, t.add(z, M));  // sg a'x + M z <= amax
      else row(-kInf, B, t.add(z, -M));             // sg a'x - M z <= B
      return {};
    };
    if (g.sense != '>')
      if (EngineError e = side(true)) return e;
    if (g.sense != '<')
      if (EngineError e = side(false)) return e;
    return {};
  }

  EngineError lower_pwl_constr(const SolveGenConstr &g) {
    const int x = g.var1, y = g.var2;
    std::vector<double> X = g.vals, Y = g.vals2;
    const auto [sl, sr] = pwl_end_slopes(X, Y);
    const double l = lo(x), u = up(x);
    if (l < X.front()) {
      if (l == -kInf) return missing(x, false);
      Y.insert(Y.begin(), Y.front() + sl * (l - X.front()));
      X.insert(X.begin(), l);
    }
    if (u > X.back()) {
      if (u == kInf) return missing(x, true);
      Y.push_back(Y.back() + sr * (u - X.back()));
      X.push_back(u);
    }
    link_points(x, y, X, Y);
    return {};
  }

  PieceSettings parameter_pieces() const {
    PieceSettings ps;
    ps.pieces = s_.FuncPieces;
    ps.length = s_.FuncPieceLength;
    ps.error = s_.FuncPieceError;
    ps.ratio = s_.FuncPieceRatio;
    return ps;
  }

  EngineError breakpoints(const FuncSpec &f, double l, double u, const PieceSettings &ps,
                          std::vector<double> &X, std::vector<double> &Y) {
    MemoKey key{f.kind, f.a, f.coef, l, u, ps.pieces, ps.length, ps.error, ps.ratio};
    auto it = memo_.find(key);
    if (it != memo_.end()) {
      X = it->second.first;
      Y = it->second.second;
      return {};
    }
    if (!func_breakpoints(f, l, u, ps, X, Y))
      return refuse("its approximation needs more than " + std::to_string(kMaxFuncPieces) +
                    " pieces; allow a larger FuncPieceError or FuncPieceLength, or narrow x's bounds");
    for (double y : Y)
      if (!std::isfinite(y)) return refuse("the function is not finite over x's bounds");
    memo_.emplace(std::move(key), std::make_pair(X, Y));
    return {};
  }

  EngineError lower_function(const SolveGenConstr &g) {
    const int nonlinear = g.nonlinear != -1 ? g.nonlinear : s_.FuncNonlinear;
    if (nonlinear == 1)
      return refuse("exact nonlinear handling (FuncNonlinear 1) is not supported; "
                    "set FuncNonlinear to 0 for a piecewise-linear approximation");
    PieceSettings ps = parameter_pieces();
    if (g.pieces != -1) ps.pieces = g.pieces;
    if (g.piece_length > 0.0) ps.length = g.piece_length;
    if (g.piece_error > 0.0) ps.error = g.piece_error;
    if (g.piece_ratio != -1.0) ps.ratio = g.piece_ratio;
    if (!(ps.length > 0.0)) return refuse("FuncPieceLength must be positive");
    if (!(ps.error > 0.0)) return refuse("FuncPieceError must be positive");

    const int x = g.var1, y = g.var2;
    const double l = lo(x), u = up(x);
    if (l == -kInf) return missing(x, false);
    if (u == kInf) return missing(x, true);
    const double maxval = s_.FuncMaxVal;
    if (std::fabs(l) > maxval || std::fabs(u) > maxval)
      return refuse("a bound of variable " + std::to_string(x) + " exceeds FuncMaxVal (" +
                    std::to_string(maxval) + ")");
    const double a = g.num;
    switch (g.kind) {
      case kGcLog:
      case kGcLogA:
        if (l <= 0.0)
          return refuse("the logarithm needs a positive lower bound of variable " + std::to_string(x));
        break;
      case kGcPow: {
        const bool integer = std::floor(a) == a;
        if (!integer && l < 0.0)
          return refuse("a power with a non-integer exponent needs a lower bound of variable " +
                        std::to_string(x) + " of at least 0");
        if (a < 0.0 && l <= 0.0 && u >= 0.0)
          return refuse("a power with a negative exponent needs variable " + std::to_string(x) +
                        " to stay away from 0 (the bounds hold 0)");
        break;
      }
      case kGcTan: {
        const double pole = kPi / 2.0 + kPi * std::ceil((l - kPi / 2.0) / kPi);
        if (pole <= u)
          return refuse("the bounds of variable " + std::to_string(x) + " hold a pole of the tangent");
        break;
      }
      default: break;
    }
    FuncSpec f{g.kind, a, g.kind == kGcPoly ? g.vals : std::vector<double>{}};
    // |f| over x's range, sampled
    for (int k = 0; k <= 64; ++k) {
      const double v = func_value(f, l + (u - l) * (k / 64.0));
      if (!(std::fabs(v) <= maxval))
        return refuse("the function's values over the bounds of variable " + std::to_string(x) +
                      " exceed FuncMaxVal (" + std::to_string(maxval) + ")");
    }
    std::vector<double> X, Y;
    if (EngineError e = breakpoints(f, l, u, ps, X, Y)) return e;
    for (double v : Y)
      if (!(std::fabs(v) <= maxval))
        return refuse("the function's values over the bounds of variable " + std::to_string(x) +
                      " exceed FuncMaxVal (" + std::to_string(maxval) + ")");
    link_points(x, y, X, Y);
    m_.gen_curves[current_] = {std::move(X), std::move(Y)};
    return {};
  }

  // y = the piecewise-linear function through (X_k, Y_k) on [X_0, X_n-1].
  void link_points(int x, int y, const std::vector<double> &given_x, const std::vector<double> &given_y) {
    // a point given twice would be two equal weights
    std::vector<double> X, Y;
    for (size_t k = 0; k < given_x.size(); ++k)
      if (k == 0 || given_x[k] != given_x[k - 1] || given_y[k] != given_y[k - 1])
        X.push_back(given_x[k]), Y.push_back(given_y[k]);
    const size_t n = X.size();
    std::vector<int> lam(n);
    m_.lambda_weights = true;
    Lin one, xs, ys;
    xs.add(x, 1.0);
    ys.add(y, 1.0);
    for (size_t k = 0; k < n; ++k) {
      lam[k] = helper(0.0, 1.0);
      one.add(lam[k], 1.0);
      xs.add(lam[k], -X[k]);
      ys.add(lam[k], -Y[k]);
    }
    row(1.0, 1.0, one);
    row(0.0, 0.0, xs);
    row(0.0, 0.0, ys);
    // pieces: segments of positive length, and points in none of them
    std::vector<int> left(n, -1), right(n, -1);
    int pieces = 0;
    for (size_t k = 0; k + 1 < n; ++k)
      if (X[k + 1] > X[k]) right[k] = left[k + 1] = pieces++;
    for (size_t k = 0; k < n; ++k)
      if (left[k] < 0 && right[k] < 0) right[k] = pieces++;
    // start: the piece holding x's start value, its two lambdas, and y
    int chosen = -1;
    if (const double xv = sv(x); !std::isnan(xv)) {
      for (size_t k = 0; k < n && chosen < 0; ++k) {
        if (right[k] >= 0 && k + 1 < n && left[k + 1] == right[k] && X[k] <= xv && xv <= X[k + 1]) {
          const double t = (xv - X[k]) / (X[k + 1] - X[k]);
          for (size_t q = 0; q < n; ++q) put(lam[q], q == k ? 1.0 - t : q == k + 1 ? t : 0.0);
          put(y, Y[k] + t * (Y[k + 1] - Y[k]));
          chosen = right[k];
        } else if (left[k] < 0 && right[k] >= 0 && (k + 1 == n || left[k + 1] != right[k]) && X[k] == xv) {
          for (size_t q = 0; q < n; ++q) put(lam[q], q == k ? 1.0 : 0.0);
          put(y, Y[k]);
          chosen = right[k];
        }
      }
    }
    if (pieces <= 1) return;  // one segment: the lambda form is exact
    std::vector<int> bin(pieces);
    Lin pick;
    for (int q = 0; q < pieces; ++q) {
      pick.add(bin[q] = binary(), 1.0);
      if (chosen >= 0) put(bin[q], q == chosen ? 1.0 : 0.0);
    }
    row(1.0, 1.0, pick);
    for (size_t k = 0; k < n; ++k) {
      Lin t;
      t.add(lam[k], 1.0);
      if (left[k] >= 0) t.add(bin[left[k]], -1.0);
      if (right[k] >= 0) t.add(bin[right[k]], -1.0);
      row(-kInf, 0.0, t);
    }
  }
};

}  // namespace

std::vector<double> lowered_start(const SolveProblem &p, const Lowered &m) {
  const std::vector<double> &given = p.start.empty() ? p.hint : p.start;
  if (m.helper_start.empty() || given.empty()) return given;
  std::vector<double> out(m.num_cols(), kUndefined);
  std::copy(given.begin(), given.end(), out.begin());
  std::copy(m.helper_start.begin(), m.helper_start.end(), out.begin() + m.orig_cols);
  return out;
}

EngineError lower_genconstr(const SolveProblem &p, const SolveSettings &s, Lowered &m) {
  if (p.genconstrs.empty()) return {};
  return GenLowering(p, s, m).run();
}

}  // namespace vrx
