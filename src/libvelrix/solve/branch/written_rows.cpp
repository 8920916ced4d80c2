#include "solve/branch/written_rows.hpp"

#include <cmath>
#include <cstdio>

#include "solve/check/evidence.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx::branch {

namespace {

// A sum carried as its rounded value and the rounding errors left out of it.
struct Compensated {
  double sum = 0.0, err = 0.0;
  void add(double v) {  // Knuth's two-sum
    const double t = sum + v;
    const double z = t - sum;
    err += (sum - (t - z)) + (v - z);
    sum = t;
  }
  // a * b, its product's rounding error (exact by fma) carried too
  void add_product(double a, double b) {
    const double p = a * b;
    add(p);
    err += std::fma(a, b, -p);
  }
  double value() const { return sum + err; }
};

}  // namespace

double written_slack(const SolveQRow &q, const double *x) {
  Compensated a;
  a.add(q.rhs);
  for (std::size_t k = 0; k < q.lval.size(); ++k) a.add_product(-q.lval[k], x[q.lind[k]]);
  for (std::size_t k = 0; k < q.qval.size(); ++k) {
    // v x_i x_j: the first product's error times x_j joins the errors
    const double vi = q.qval[k] * x[q.qrow[k]];
    a.add_product(-vi, x[q.qcol[k]]);
    a.err -= std::fma(q.qval[k], x[q.qrow[k]], -vi) * x[q.qcol[k]];
  }
  return a.value();
}

std::string misses_as_written(const SolveProblem &p, const Lowered &m, const std::vector<double> &x,
                              const SolveSettings &s) {
  if (static_cast<int>(x.size()) < m.num_cols()) return "columns";
  for (double v : x)
    if (!std::isfinite(v)) return "columns (a value that is not finite)";
  if (std::string off = check_point(m, x, s, -1, 1.0); !off.empty()) return off;
  for (std::size_t k = 0; k < p.qrows.size(); ++k) {
    const SolveQRow &q = p.qrows[k];
    const double sl = written_slack(q, x.data());
    const double by = q.sense == '<' ? -sl : q.sense == '>' ? sl : std::fabs(sl);
    if (by > s.FeasibilityTol) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "quadratic constraint %s by %.3g", qrow_name(p, static_cast<int>(k)).c_str(), by);
      return buf;
    }
  }
  return {};
}

}  // namespace vrx::branch
