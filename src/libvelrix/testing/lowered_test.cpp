// Entry points for benchmarks only: the lowered problem of a stored model,
// and the piece count of a function approximation.
//
//   int vrx_lowered_dump_test(VRXmodel *m, const char *path)
//     lowers the committed model as VRXoptimize would (with the settings of
//     its environment) and writes the lowered arrays to `path`:
//       int32 ncols, nrows, nnz, has_integers; float64 sense, offset;
//       float64 cost[ncols], lower[ncols], upper[ncols];
//       int32 integrality[ncols]; float64 rlower[nrows], rupper[nrows];
//       int32 start[nrows + 1], index[nnz]; float64 value[nnz]
//     (the objective in minimizing form; no quadratic part).
//   long vrx_func_pieces_test(int kind, double a, double lo, double hi,
//                             int pieces, double length, double error,
//                             double ratio)
//     the number of pieces the settings give f over [lo, hi] (-1: too many).
#include <cstdio>
#include <string>

#include "boundary/guard.hpp"
#include "optimize/run/opt_problem.hpp"
#include "solve/lower/func_pieces.hpp"
#include "solve/lower/lowered.hpp"

using namespace vrx;

namespace {

template <class T>
bool put(std::FILE *f, const T *v, std::size_t n) {
  return n == 0 || std::fwrite(v, sizeof(T), n, f) == n;
}

}  // namespace

extern "C" VRX_API int vrx_lowered_dump_test(VRXmodel *m, const char *path) {
  return vrx::guard_model(m, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(m)) return rc;
    if (!path) return VRX_ERROR_NULL_ARGUMENT;
    update_model(m);
    std::vector<int> rangerows;
    const SolveProblem p = problem_from_store(m, rangerows);
    Lowered low;
    if (EngineError e = lower_problem(p, settings_from_env(m->env), low)) return fail(m, e.code, e.text);
    if (low.is_qp()) return fail(m, VRX_ERROR_NOT_SUPPORTED, "a quadratic objective is not dumped");
    std::FILE *f = std::fopen(path, "wb");
    if (!f) return fail(m, VRX_ERROR_FILE_WRITE, std::string("cannot open ") + path);
    const int head[4] = {low.num_cols(), low.num_rows(), static_cast<int>(low.index.size()),
                         low.has_integers ? 1 : 0};
    const double head2[2] = {static_cast<double>(low.sense), low.offset};
    bool ok = put(f, head, 4) && put(f, head2, 2) && put(f, low.cost.data(), low.cost.size()) &&
              put(f, low.lower.data(), low.lower.size()) && put(f, low.upper.data(), low.upper.size()) &&
              put(f, low.integrality.data(), low.integrality.size()) &&
              put(f, low.rlower.data(), low.rlower.size()) && put(f, low.rupper.data(), low.rupper.size()) &&
              put(f, low.start.data(), low.start.size()) && put(f, low.index.data(), low.index.size()) &&
              put(f, low.value.data(), low.value.size());
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : fail(m, VRX_ERROR_FILE_WRITE, std::string("cannot write ") + path);
  });
}

extern "C" VRX_API long vrx_func_pieces_test(int kind, double a, double lo, double hi, int pieces,
                                             double length, double error, double ratio) {
  return vrx::guard([&]() -> long {
    FuncSpec f{kind, a, {}};
    PieceSettings s{pieces, length, error, ratio};
    std::vector<double> x, y;
    if (!func_breakpoints(f, lo, hi, s, x, y)) return -1;
    return static_cast<long>(x.size()) - 1;
  });
}
