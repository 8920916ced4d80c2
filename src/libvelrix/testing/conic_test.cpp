// The conic interior-point method on plain arrays, for tests and
// benchmarks (testing/velrix_test.h).
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "boundary/guard.hpp"
#include "solve/conic/conic.hpp"
#include "solve/conic/quasidef.hpp"
#include "testing/velrix_test.h"

namespace {

// Copies the caller's arrays. start must hold cols + 1 entries, the last being the number of
// nonzeros: for two columns, {0, 1, 3} copies three indices and three values.
vrx::conic::Csc csc(int rows, int cols, const long long *start, const int *index, const double *value) {
  vrx::conic::Csc M;
  M.rows = rows;
  M.cols = cols;
  M.start.assign(start, start + cols + 1);
  const long long nz = start[cols];
  M.index.assign(index, index + nz);
  M.value.assign(value, value + nz);
  return M;
}

}  // namespace

// Returns the solver's status, -1 for arguments refused here, or -2 when the solver throws
// invalid_argument; neither failure writes to the outputs. A non-null info goes both ways: its
// first three entries are read as limits before the solve, and six entries are overwritten after
// it, so a caller must set the limits again before each call.
extern "C" VRX_API int vrx_conic_solve_test(int n, int m, const long long *Pstart, const int *Pindex,
                                            const double *Pvalue, const double *q, const long long *Astart,
                                            const int *Aindex, const double *Avalue, const double *b, int ncones,
                                            const int *cone_kind, const int *cone_dim, double tol, int max_iter,
                                            double *x, double *s, double *z, double *info) {
  return vrx::guard([&]() -> int {
    using namespace vrx::conic;
    if (n < 0 || m < 0 || ncones < 0 || !q || !Astart || (m > 0 && !b)) return -1;
    Problem p;
    p.n = n;
    p.m = m;
    // With a null Pstart, Pindex and Pvalue are not read, and start is left empty rather than
    // filled with n + 1 zeros.
    if (Pstart) p.P = csc(n, n, Pstart, Pindex, Pvalue);
    else p.P.start.clear();
    p.A = csc(m, n, Astart, Aindex, Avalue);
    p.q.assign(q, q + n);
    p.b.assign(b, b + m);
    for (int k = 0; k < ncones; ++k) {
      // The range is checked before the cast to ConeKind; the dimensions go on to the solver as
      // given.
      if (cone_kind[k] < 0 || cone_kind[k] > 2) return -1;
      p.cones.push_back({ConeKind(cone_kind[k]), cone_dim[k]});
    }
    Settings set;
    // One tolerance serves all three tests, and zero or less keeps the defaults. For max_iter, 0
    // is a real limit and only a negative value keeps the default.
    if (tol > 0.0) set.tol_gap = set.tol_feas = set.tol_infeas = tol;
    if (max_iter >= 0) set.max_iterations = max_iter;
    if (info && info[0] > 0.0) set.time_limit = info[0];
    // the polled stop request: true from iteration info[1] on, or once
    // info[2] seconds have passed
    const int at = info && info[1] > 0.0 ? int(info[1]) : -1;
    const double after = info && info[2] > 0.0 ? info[2] : -1.0;
    const auto start = std::chrono::steady_clock::now();
    // Both callbacks below share this by reference, so it has to outlive the solve.
    int seen = 0;
    if (at > 0)
      set.on_iteration = [&seen](const Progress &pr) {
        seen = pr.iteration;
        return true;
      };
    if (at > 0 || after > 0.0)
      set.stop_now = [&seen, at, after, start] {
        // With info[1] = 5 this turns true once iteration 5 has been reported. A fraction such as
        // 0.5 truncates to 0 and sets no iteration stop.
        if (at > 0 && seen >= at) return true;
        return after > 0.0 &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= after;
      };
    Result r;
    try {
      solve(p, set, r);
    } catch (const std::invalid_argument &) {
      return -2;
    }
    if (x) std::copy(r.x.begin(), r.x.end(), x);
    if (s) std::copy(r.s.begin(), r.s.end(), s);
    if (z) std::copy(r.z.begin(), r.z.end(), z);
    if (info) {
      info[0] = r.iterations;
      info[1] = r.primal_objective;
      info[2] = r.dual_objective;
      info[3] = r.primal_residual;
      info[4] = r.dual_residual;
      info[5] = r.gap;
    }
    return int(r.status);
  });
}

// Returns 0 once solved, 1 when the factorization fails (x is then not written), -1 for refused
// arguments and -2 for invalid_argument.
extern "C" VRX_API int vrx_conic_ldl_test(int n, const long long *start, const int *index, const double *value,
                                          const int *sign, double static_reg, int method, const double *rhs,
                                          double *x, int *perm, double *info) {
  return vrx::guard([&]() -> int {
    using namespace vrx::conic;
    if (n < 0 || !start || !sign || !rhs || !x || method < 0 || method > 2) return -1;
    Csc K = csc(n, n, start, index, value);
    std::vector<signed char> sg(n);
    // Only the sign counts, and zero is taken as positive: {-3, 0, 2} becomes {-1, 1, 1}.
    for (int k = 0; k < n; ++k) sg[k] = sign[k] < 0 ? -1 : 1;
    try {
      QuasiDefinite qd(std::move(K), std::move(sg), QuasiDefinite::Method(method));
      FactorSettings fs;
      fs.static_reg = static_reg;
      if (qd.factor(fs, nullptr) != Ldl::Outcome::kOk) return 1;
      // A false result does not fail the call; it is reported as 0 in info[2].
      const bool refined = qd.solve(fs, rhs, x);
      if (perm) std::copy(qd.order().begin(), qd.order().end(), perm);
      if (info) {
        info[0] = double(qd.factor_nnz());
        info[1] = qd.regularised();
        info[2] = refined ? 1.0 : 0.0;
        info[3] = qd.supernodal() ? 1.0 : 0.0;
      }
      return 0;
    } catch (const std::invalid_argument &) {
      return -2;
    }
  });
}
