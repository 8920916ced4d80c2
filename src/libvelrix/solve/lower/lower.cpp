// Columns, rows and linear objective of the lowered problem.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "solve/lower/lowered.hpp"
#include "solve/lower/wide_integers.hpp"
#include "solverapi/velrix_c.h"

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest upper bound HiGHS takes for a semi-continuous column.
constexpr double kSemiUpper = 1e5;

double to_highs(double v) {
  if (v >= kInfinity) return kInf;
  if (v <= -kInfinity) return -kInf;
  return v;
}

bool known_type(char t) { return t == 'C' || t == 'B' || t == 'I' || t == 'S' || t == 'N'; }

EngineError invalid(std::string text) { return {VRX_ERROR_INVALID_ARGUMENT, std::move(text)}; }

// HiGHS reads a bound of magnitude 1e20 or more as infinite: a lower bound
// that high, or an upper bound that low, leaves a column no value, and
// HiGHS refuses the whole problem.  Said here, with the column and its
// bound; "" for bounds HiGHS takes.
constexpr double kHighsInfinite = 1e20;

std::string infinite_bound(std::size_t j, double lb, double ub) {
  const bool low = lb >= kHighsInfinite;
  if (!low && ub > -kHighsInfinite) return "";
  const double v = low ? lb : ub;
  char value[32] = "inf";  // the library's infinity, as given (VRX.INFINITY, or inf)
  if (!is_infinite(v)) std::snprintf(value, sizeof value, "%g", std::fabs(v));
  return "column " + std::to_string(j) + " has " + (low ? "lower bound " : "upper bound -") + value +
         (low ? ": a lower bound of 1e20 or more" : ": an upper bound of -1e20 or less") +
         " is infinite and leaves the column no value";
}

// The columns, the objective and the rows' senses and right-hand sides.
EngineError check_columns(const SolveProblem &p) {
  const SolveProblem::Columns c = p.columns();
  const SolveProblem::Sides sd = p.sides();
  const size_t n = static_cast<size_t>(c.n), rows = static_cast<size_t>(sd.n);
  if (p.columns_in_place()) {
    if (c.n < 0 || (c.n > 0 && (!c.ub || !c.obj)) || !p.lb.empty() || !p.ub.empty() || !p.obj.empty() ||
        !p.vtype.empty())
      return invalid("columns given both in place and as arrays");
  } else {
    if (p.ub.size() != n || p.obj.size() != n) return invalid("column arrays differ in length");
    if (!p.vtype.empty() && p.vtype.size() != n) return invalid("variable types do not match the columns");
  }
  if (!p.start.empty() && p.start.size() != n) return invalid("start values do not match the columns");
  if (!p.hint.empty() && p.hint.size() != n) return invalid("hint values do not match the columns");
  if (p.sides_are_in_place() ? !p.sense.empty() || !p.rhs.empty() || (rows > 0 && !sd.rhs)
                             : p.rhs.size() != rows)
    return invalid("right-hand sides do not match the rows");
  for (size_t j = 0; j < n; ++j) {
    if (std::isnan(c.lb[j]) || std::isnan(c.ub[j]) || !std::isfinite(c.obj[j]))
      return invalid("column " + std::to_string(j) + " has an undefined bound or objective");
    if (c.vtype && !known_type(c.vtype[j]))
      return invalid("column " + std::to_string(j) + " has an unknown variable type");
    if (std::string why = infinite_bound(j, c.lb[j], c.ub[j]); !why.empty()) return invalid(std::move(why));
  }
  for (size_t i = 0; i < rows; ++i) {
    if (sd.sense[i] != '<' && sd.sense[i] != '>' && sd.sense[i] != '=')
      return invalid("row " + std::to_string(i) + " has an unknown sense");
    if (std::isnan(sd.rhs[i])) return invalid("row " + std::to_string(i) + " has an undefined right-hand side");
  }
  if (p.objsense != 1 && p.objsense != -1) return invalid("objective sense must be 1 or -1");
  if (!std::isfinite(p.objcon)) return invalid("objective constant is not finite");
  return {};
}

// The row matrix and the rows' lower sides.
EngineError check_rows(const SolveProblem &p) {
  const size_t n = static_cast<size_t>(p.num_cols()), rows = p.sense.size();
  if (!p.rlo.empty() && p.rlo.size() != rows)
    return invalid("lower row sides do not match the rows");
  for (size_t i = 0; i < p.rlo.size(); ++i)
    if (std::isnan(p.rlo[i]) || (!is_infinite(p.rlo[i]) && p.sense[i] != '<'))
      return invalid("row " + std::to_string(i) + " has a lower side but is not a '<' row");
  if (rows == 0 && p.rstart.size() > 1) return invalid("row starts given without rows");
  if (rows > 0) {
    if (p.rstart.size() != rows + 1 || p.rstart[0] != 0)
      return invalid("row starts must have one entry per row plus one, starting at 0");
    for (size_t i = 0; i < rows; ++i)
      if (p.rstart[i + 1] < p.rstart[i]) return invalid("row starts must not decrease");
    if (static_cast<size_t>(p.rstart[rows]) != p.rindex.size() ||
        p.rindex.size() != p.rvalue.size())
      return invalid("row entries do not match the row starts");
  }
  if (p.rindex.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return {VRX_ERROR_EXCEED_2B_NONZEROS, "too many constraint matrix entries"};
  for (int j : p.rindex)
    if (j < 0 || static_cast<size_t>(j) >= n) return {VRX_ERROR_INDEX_OUT_OF_RANGE, "row entry refers to an unknown column"};
  for (double v : p.rvalue)
    if (!std::isfinite(v)) return invalid("constraint coefficient is not finite");
  return {};
}

}  // namespace

int Lowered::add_col(double c, double lo, double up, bool integer) {
  own_columns();
  cost.push_back(c);
  lower.push_back(lo);
  upper.push_back(up);
  integrality.push_back(integer ? kHighsVarTypeInteger : kHighsVarTypeContinuous);
  if (integer) has_integers = true;
  return num_cols() - 1;
}

void Lowered::own_entries() {
  if (!borrowed_index) return;
  const std::size_t n = num_entries();
  index.assign(borrowed_index, borrowed_index + n);
  value.assign(borrowed_value, borrowed_value + n);
  borrowed_index = nullptr;
  borrowed_value = nullptr;
}

void Lowered::own_columns() {
  if (borrowed_obj) {
    cost.resize(static_cast<std::size_t>(orig_cols));
    for (int j = 0; j < orig_cols; ++j) cost[j] = sense * borrowed_obj[j];
    borrowed_obj = nullptr;
  }
  const std::size_t n = cost.size();
  if (borrowed_lower) {
    lower.assign(borrowed_lower, borrowed_lower + n);
    upper.assign(borrowed_upper, borrowed_upper + n);
    borrowed_lower = nullptr;
    borrowed_upper = nullptr;
  }
  if (integrality.size() < n) integrality.resize(n, kHighsVarTypeContinuous);
}

void Lowered::own_row_sides() {
  const std::size_t n = start.size() - 1;
  if (borrowed_rlower) {
    rlower.assign(borrowed_rlower, borrowed_rlower + n);
    borrowed_rlower = nullptr;
  }
  if (borrowed_rupper) {
    rupper.assign(borrowed_rupper, borrowed_rupper + n);
    borrowed_rupper = nullptr;
  }
}

void Lowered::release_loaded() {
  std::vector<double>().swap(lower);
  std::vector<double>().swap(upper);
  std::vector<int>().swap(integrality);
  borrowed_lower = nullptr;
  borrowed_upper = nullptr;
}

void Lowered::add_row(double lo, double up, const std::vector<int> &idx,
                      const std::vector<double> &val) {
  own_entries();
  own_row_sides();
  index.insert(index.end(), idx.begin(), idx.end());
  value.insert(value.end(), val.begin(), val.end());
  start.push_back(static_cast<int>(index.size()));
  rlower.push_back(lo);
  rupper.push_back(up);
}

EngineError lower_base(const SolveProblem &p, Lowered &m, double int_tol) {
  if (EngineError e = check_columns(p)) return e;
  if (EngineError e = check_rows(p)) return e;
  const int n = p.num_cols(), rows = p.num_rows();
  m = Lowered{};
  // Rows; a column listed twice in one row has its coefficients added, as
  // HiGHS refuses repeated entries.
  m.start.reserve(rows + 1);
  m.index.reserve(p.rindex.size());
  m.value.reserve(p.rvalue.size());
  m.rlower.resize(rows);
  m.rupper.resize(rows);
  std::vector<int> seen_in(n, -1), at(n, 0);
  for (int i = 0; i < rows; ++i) {
    for (int64_t k = p.rstart[i]; k < p.rstart[i + 1]; ++k) {
      const int j = p.rindex[k];
      if (seen_in[j] == i) {
        m.value[at[j]] += p.rvalue[k];
        continue;
      }
      seen_in[j] = i;
      at[j] = static_cast<int>(m.index.size());
      m.index.push_back(j);
      m.value.push_back(p.rvalue[k]);
    }
    m.start.push_back(static_cast<int>(m.index.size()));
    const double r = to_highs(p.rhs[i]);
    m.rlower[i] = p.sense[i] == '<' ? (p.rlo.empty() ? -kInf : to_highs(p.rlo[i])) : r;
    m.rupper[i] = p.sense[i] == '>' ? kInf : r;
  }
  return lower_columns(p, m, int_tol);
}

EngineError lower_given_rows(const SolveProblem &p, Lowered &m, double int_tol) {
  if (EngineError e = check_columns(p)) return e;
  const bool borrowed = m.borrowed_index != nullptr;
  const size_t rows = static_cast<size_t>(p.num_rows());
  if (m.start.size() != rows + 1 || m.start[0] != 0 || borrowed != (m.borrowed_value != nullptr) ||
      (!m.borrowed_rlower && m.rlower.size() != rows) || (!m.borrowed_rupper && m.rupper.size() != rows) ||
      (!borrowed && (m.index.size() != m.value.size() || m.num_entries() != m.index.size())))
    return invalid("the given rows do not match the problem");
  return lower_columns(p, m, int_tol);
}

namespace {

// Whether HiGHS may read the columns' bounds as they stand, without a
// lowered copy: no binary bound beyond [0, 1], no fractional bound of an
// integer or binary column, no semi-continuous or semi-integer column, no
// lower bound at +infinity nor upper bound at -infinity.  The remaining infinite bounds (+-1e100) HiGHS itself takes as
// infinite, as everything from its infinite_bound (1e20) on.  `discrete`
// tells whether any column is integer or binary.
bool bounds_pass_as_they_are(const SolveProblem::Columns &c, bool &discrete) {
  discrete = false;
  for (int j = 0; j < c.n; ++j) {
    const double lo = c.lb[j], up = c.ub[j];
    if (lo >= kInfinity || up <= -kInfinity) return false;
    if (!c.vtype || c.vtype[j] == 'C') continue;
    if (c.vtype[j] != 'I' && c.vtype[j] != 'B') return false;
    if (c.vtype[j] == 'B' && (lo < 0.0 || up > 1.0)) return false;
    // HiGHS's presolve reasons with fractional bounds of integer columns
    // as they stand and may lose solutions: they are rounded in a copy
    if ((lo > -kInfinity && lo != std::ceil(lo)) || (up < kInfinity && up != std::floor(up))) return false;
    discrete = true;
  }
  return true;
}

}  // namespace

EngineError lower_columns(const SolveProblem &p, Lowered &m, double int_tol) {
  const SolveProblem::Columns c = p.columns();
  const int n = c.n;
  m.orig_cols = n;
  m.orig_rows = m.num_rows();
  m.sense = p.objsense;
  bool discrete = false;
  if (p.columns_in_place() && bounds_pass_as_they_are(c, discrete)) {
    // The bounds go to HiGHS from the caller's arrays, which outlive the
    // solve unchanged; integrality only when there are integers.
    std::vector<double>().swap(m.lower);
    std::vector<double>().swap(m.upper);
    m.borrowed_lower = c.lb;
    m.borrowed_upper = c.ub;
    m.integrality.clear();
    if (discrete) {
      m.integrality.resize(n);
      for (int j = 0; j < n; ++j)
        m.integrality[j] = c.vtype[j] == 'C' ? kHighsVarTypeContinuous : kHighsVarTypeInteger;
      m.has_integers = true;
    }
    // and the costs, as HiGHS takes them in the problem's own sense
    std::vector<double>().swap(m.cost);
    m.borrowed_obj = c.obj;
    m.offset = m.sense * p.objcon;
    return {};
  }
  m.cost.resize(n);
  m.lower.resize(n);
  m.upper.resize(n);
  m.integrality.assign(n, kHighsVarTypeContinuous);
  std::vector<std::pair<int, double>> negative_semi;  // column, its upper bound
  struct Wide {
    int col;
    double lo;
    bool capped;
  };
  std::vector<Wide> wide_semi;
  for (int j = 0; j < n; ++j) {
    double lo = to_highs(c.lb[j]), up = to_highs(c.ub[j]);
    const char t = c.vtype ? c.vtype[j] : 'C';
    if (t == 'B') lo = std::max(lo, 0.0), up = std::min(up, 1.0);
    // Integer columns get their bounds rounded inward; crossed bounds go to
    // HiGHS as they are, which makes the problem infeasible.
    if (t == 'B' || t == 'I' || t == 'N') round_inward(lo, up, int_tol);
    int kind = kHighsVarTypeContinuous;
    switch (t) {
      case 'B':
      case 'I': kind = kHighsVarTypeInteger; break;
      case 'S':
      case 'N': {
        // x = 0 or lb <= x <= ub.  HiGHS takes this for lb > 0 only; with
        // zero inside [lb, ub] the column is plain, and a negative range is
        // written with a binary below.
        const bool integer = t == 'N';
        if (lo > up) {  // no integer in the range: zero only
          lo = up = 0.0;
          break;
        }
        // HiGHS takes an upper bound of at most 1e5 only (a larger one it
        // lowers to 1e5 without telling, or refuses).  A larger finite range
        // is written with a binary below; an infinite one is capped here and
        // checked after the solve.
        if (lo > 0.0 || up < 0.0) m.semi_domains.push_back({j, lo, up});
        if (lo > 0.0) {
          const bool capped = up == kInf;
          if (capped) up = std::max(kSemiUpper, 10.0 * lo);
          if (up <= kSemiUpper) {
            kind = integer ? kHighsVarTypeSemiInteger : kHighsVarTypeSemiContinuous;
            if (capped) m.capped.push_back({j, kInf, -1});
          } else {
            kind = integer ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
            wide_semi.push_back({j, lo, capped});
            lo = 0.0;
          }
        } else {
          kind = integer ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
          if (up < 0.0) {
            if (lo == -kInf)
              return {VRX_ERROR_NOT_SUPPORTED,
                      "semi-continuous column " + std::to_string(j) +
                          " has negative values only and an infinite lower bound; give it a finite one"};
            negative_semi.push_back({j, up});
            up = 0.0;
          }
        }
        break;
      }
      default: break;
    }
    m.lower[j] = lo;
    m.upper[j] = up;
    m.integrality[j] = kind;
    if (kind != kHighsVarTypeContinuous) m.has_integers = true;
  }
  set_linear_objective(m, c.obj, p.objcon);

  // x = 0 or lb <= x <= ub < 0: with a binary z, lb z <= x <= ub z.
  for (auto [j, up] : negative_semi) {
    const int z = m.add_col(0.0, 0.0, 1.0, true);
    m.add_row(0.0, kInf, {j, z}, {1.0, -m.lower[j]});
    m.add_row(-kInf, 0.0, {j, z}, {1.0, -up});
  }
  // x = 0 or lb <= x <= ub with 0 < lb and ub above what HiGHS takes: with
  // a binary z, lb z <= x <= ub z.
  for (const Wide &w : wide_semi) {
    const int z = m.add_col(0.0, 0.0, 1.0, true);
    m.add_row(0.0, kInf, {w.col, z}, {1.0, -w.lo});
    m.add_row(-kInf, 0.0, {w.col, z}, {1.0, -m.upper[w.col]});
    if (w.capped) m.capped.push_back({w.col, kInf, m.num_rows() - 1});
  }
  return {};
}

void set_linear_objective(Lowered &m, const std::vector<double> &obj, double objcon) {
  set_linear_objective(m, obj.data(), objcon);
}

void set_linear_objective(Lowered &m, const double *obj, double objcon) {
  if (m.borrowed_obj) {  // the costs are written from now on
    m.cost.resize(static_cast<std::size_t>(m.orig_cols));
    m.borrowed_obj = nullptr;
  }
  const double s = m.sense;
  if (s == 1.0)
    std::copy(obj, obj + m.orig_cols, m.cost.begin());
  else
    for (int j = 0; j < m.orig_cols; ++j) m.cost[j] = s * obj[j];
  m.offset = s * objcon;
  move_wide_costs(m);  // a column written as parts has its cost on them
}

bool has_semi_columns(const Lowered &m) {
  return std::any_of(m.integrality.begin(), m.integrality.end(), [](int t) {
    return t == kHighsVarTypeSemiContinuous || t == kHighsVarTypeSemiInteger;
  });
}

bool in_semi_domain(double v, double lo, double up, double tol) {
  constexpr double kRelative = 1e-9;  // rounding noise relative to a bound's size
  if (std::fabs(v) <= tol) return true;
  return v >= lo - tol - kRelative * std::fabs(lo) && v <= up + tol + kRelative * std::fabs(up);
}

bool keeps_semi_domains(const Lowered &m, const double *x, double tol) {
  for (const Lowered::SemiDomain &d : m.semi_domains)
    if (!in_semi_domain(x[d.col], d.lo, d.up, tol)) return false;
  return true;
}

double lowered_objective(const Lowered &m, const std::vector<double> &x) {
  double v = m.offset;
  for (int j = 0; j < m.num_cols(); ++j)
    if (const double c = m.cost_of(j); c != 0.0) v += c * x[j];
  if (m.is_qp()) {
    // 0.5 x'Hx from the lower triangle: diagonal once, off-diagonal twice
    double q = 0.0;
    for (int j = 0; j + 1 < static_cast<int>(m.qstart.size()); ++j)
      for (int k = m.qstart[j]; k < m.qstart[j + 1]; ++k) {
        const int i = m.qindex[k];
        q += (i == j ? 0.5 : 1.0) * m.qvalue[k] * x[i] * x[j];
      }
    v += q;
  }
  return v;
}

double psd_raise(const Lowered &m, const std::vector<double> &x) {
  if (!(m.qshift > 0.0)) return 0.0;
  double sum = 0.0;
  for (int j : m.qshift_cols)
    if (j < static_cast<int>(x.size())) sum += x[j] * x[j];
  return 0.5 * m.qshift * sum;
}

}  // namespace vrx
