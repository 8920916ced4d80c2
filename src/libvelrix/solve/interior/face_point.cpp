#include "solve/interior/face_point.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "solve/check/evidence.hpp"
#include "solve/interior/interior_run.hpp"
#include "solve/interior/polish.hpp"
#include "solve/interior/quad_factor.hpp"

namespace vrx {

namespace {

// The method's tolerances on the face's QP.
constexpr double kFaceTol = 1e-9;

// The face's QP: m's rows and bounds, Fx = Fx* and c'x = c'x* held as
// equalities, minimizing 0.5 ||x||^2.  False where the Hessian has no
// square-root rows.
bool face_problem(const Lowered &m, const std::vector<double> &x, Lowered &face) {
  const int n = m.num_cols();
  std::vector<int> qi, qj;
  std::vector<double> qv;
  for (int c = 0; c < n; ++c)
    for (int k = m.qstart[c]; k < m.qstart[c + 1]; ++k)
      qi.push_back(c), qj.push_back(m.qindex[k]), qv.push_back(m.qindex[k] == c ? m.qvalue[k] : 2.0 * m.qvalue[k]);
  std::vector<FactorRow> f;
  if (!square_root_rows(qi, qj, qv, f)) return false;
  face = m;
  face.own_columns();
  std::vector<int> idx;
  std::vector<double> val;
  for (const FactorRow &r : f) {
    idx.clear(), val.clear();
    double at = 0.0;
    for (const auto &[j, v] : r) idx.push_back(j), val.push_back(v), at += v * x[j];
    face.add_row(at, at, idx, val);
  }
  idx.clear(), val.clear();
  double cx = 0.0;
  for (int j = 0; j < n; ++j)
    if (m.cost_of(j) != 0.0) idx.push_back(j), val.push_back(m.cost_of(j)), cx += m.cost_of(j) * x[j];
  if (!idx.empty()) face.add_row(cx, cx, idx, val);
  face.cost.assign(n, 0.0);
  face.offset = 0.0;
  face.qstart.resize(static_cast<std::size_t>(n) + 1);
  face.qindex.resize(n);
  face.qvalue.assign(n, 1.0);
  for (int j = 0; j <= n; ++j) face.qstart[j] = j;
  for (int j = 0; j < n; ++j) face.qindex[j] = j;
  face.qdefinite.assign(n, 1);
  face.qshift = 0.0;
  return true;
}

}  // namespace

bool face_may_be_wide(const Lowered &m) {
  if (!m.is_qp() || m.qstart.empty()) return false;  // a QP's face only
  if (static_cast<int>(m.qdefinite.size()) < m.num_cols()) return true;
  for (int j = 0; j < m.num_cols(); ++j)
    if (!m.qdefinite[j]) return true;
  return false;
}

bool smallest_on_face(const Lowered &m, ConicAnswer &a, const SolveSettings &s,
                      const std::atomic<bool> *terminate, std::chrono::steady_clock::time_point started,
                      Spent &spent, const std::function<bool()> &poll) {
  Lowered face;
  if (!face_problem(m, a.x, face)) return false;
  ConicForm f;
  std::string why;
  if (!conic_form(face, {}, f, why)) return false;
  const InteriorRun run = run_interior(f.prob, kFaceTol, kFaceTol, s, LogFn(), terminate, started, spent,
                                       InteriorView{1, 0.0, true});
  spent.bar_iterations += run.result.iterations;
  if (run.result.status != conic::Status::kSolved) return false;
  ConicAnswer b;
  read_answer(face, {}, f, run.result, b);
  polish_on_active_set(face, f, run.result, b, s, poll);
  // an optimum of m with the first solve's prices, and no larger
  const std::vector<double> y = a.row_dual;
  double was = 0.0, now = 0.0;
  for (int j = 0; j < m.num_cols(); ++j) was += a.x[j] * a.x[j], now += b.x[j] * b.x[j];
  const double f0 = lowered_objective(m, a.x), f1 = lowered_objective(m, b.x);
  if (!(now < was) || f1 > f0 + 1e-9 * std::max(1.0, std::fabs(f0)) || !check_point(m, b.x, s).empty() ||
      !check_kkt(m, b.x, y, s).empty())
    return false;
  a.x = std::move(b.x);
  reduced_costs(m, a.x, y, a.col_dual);
  return true;
}

}  // namespace vrx
