// Benchmark: lowering general constraints.  A model with 10^5 indicator
// constraints of 10 terms, 10^5 MAX constraints of 5 operands, 10^4
// piecewise-linear constraints of 20 points and 10^3 EXP constraints is
// built through the C interface and solved with VRXoptimize under an
// iteration limit of 0 (hand-over, lowering and HiGHS set-up), next to HiGHS
// given the same already-reformulated arrays directly (Highs_passModel +
// Highs_run under the same options).  The lowered problem is a MIP, whose
// search an iteration limit does not end, so both sides also run with a node
// limit of 0 and without presolve: what is measured is the hand-over.  Each side runs in a process of its own
// so that their peak memory can be compared.  It also prints the piece
// counts that the FuncPiece settings give exp(x) on [0, 2] and [0, 10].  Not part of the
// test suite.
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   HIGHS=$(python -c 'import highsbox;print(highsbox.highs_dist_dir())')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi -I$HIGHS/include/highs -I$HIGHS/include \
//       bench/genconstr_lower.cpp -L$LIBS -lvelrix110 -lhighs -Wl,-rpath,$LIBS \
//       -o /tmp/genconstr_lower && /tmp/genconstr_lower
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "velrix_c.h"

extern "C" int vrx_lowered_dump_test(VRXmodel *m, const char *path);
extern "C" long vrx_func_pieces_test(int kind, double a, double lo, double hi, int pieces,
                                     double length, double error, double ratio);

namespace {

// GENCONSTR_BENCH_DIVIDE=k divides the counts by k for a quick look.
const int kDivide = std::getenv("GENCONSTR_BENCH_DIVIDE") ? std::atoi(std::getenv("GENCONSTR_BENCH_DIVIDE")) : 1;
const int kIndicators = 100000 / kDivide, kIndTerms = 10;
const int kMax = 100000 / kDivide, kMaxOps = 5;
const int kPwl = 10000 / kDivide, kPwlPoints = 20;
const int kExp = 1000 / kDivide;
const int kX = 50000 / kDivide, kBin = 10000 / kDivide;  // shared operand and antecedent columns
constexpr int kExpKind = 9;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

VRXmodel *build(VRXenv *env) {
  std::mt19937 rnd(11);
  std::uniform_int_distribution<int> pickx(0, kX - 1), pickb(0, kBin - 1);
  std::uniform_real_distribution<double> coef(-5.0, 5.0), cost(-1.0, 1.0);
  VRXmodel *m = nullptr;
  VRXnewmodel(env, &m, "genconstr", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // operand columns x in [0, 10], antecedents, resultants, y columns
  for (int j = 0; j < kX; ++j) VRXaddvar(m, 0, nullptr, nullptr, cost(rnd), 0.0, 10.0, 'C', nullptr);
  for (int j = 0; j < kBin; ++j) VRXaddvar(m, 0, nullptr, nullptr, cost(rnd), 0.0, 1.0, 'B', nullptr);
  const int res0 = kX + kBin, y0 = res0 + kMax;
  for (int j = 0; j < kMax; ++j) VRXaddvar(m, 0, nullptr, nullptr, 1.0, -1e100, 1e100, 'C', nullptr);
  for (int j = 0; j < kPwl + kExp; ++j)
    VRXaddvar(m, 0, nullptr, nullptr, cost(rnd), -1e100, 1e100, 'C', nullptr);
  std::vector<int> ind(kIndTerms);
  std::vector<double> val(kIndTerms);
  for (int k = 0; k < kIndicators; ++k) {
    for (int t = 0; t < kIndTerms; ++t) ind[t] = pickx(rnd), val[t] = coef(rnd);
    VRXaddgenconstrIndicator(m, nullptr, kX + pickb(rnd), k % 2, kIndTerms, ind.data(), val.data(),
                             "<>="[k % 3], coef(rnd));
  }
  std::vector<int> ops(kMaxOps);
  for (int k = 0; k < kMax; ++k) {
    for (int t = 0; t < kMaxOps; ++t) ops[t] = pickx(rnd);
    VRXaddgenconstrMax(m, nullptr, res0 + k, kMaxOps, ops.data(), k % 2 ? 2.0 : -1e100);
  }
  std::vector<double> px(kPwlPoints), py(kPwlPoints);
  for (int k = 0; k < kPwl; ++k) {
    for (int t = 0; t < kPwlPoints; ++t) px[t] = t * 0.5, py[t] = coef(rnd);
    VRXaddgenconstrPWL(m, nullptr, pickx(rnd), y0 + k, kPwlPoints, px.data(), py.data());
  }
  // EXP on x in [0, 2] each: about 50 pieces at the default FuncPieceError
  const int ex0 = y0 + kPwl + kExp;
  for (int j = 0; j < kExp; ++j) VRXaddvar(m, 0, nullptr, nullptr, cost(rnd), 0.0, 2.0, 'C', nullptr);
  for (int k = 0; k < kExp; ++k) VRXaddgenconstrExp(m, nullptr, ex0 + k, y0 + kPwl + k, "");
  VRXupdatemodel(m);
  return m;
}

VRXenv *start_env() {
  VRXenv *env = nullptr;
  VRXemptyenvadvinternal(&env, 0, 11, 0, 3, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
  VRXsetintparam(env, "OutputFlag", 0);
  VRXstartenv(env);
  return env;
}

// Child: the library side.  Prints "seconds peak_mb rc".
int run_library() {
  VRXenv *env = start_env();
  VRXmodel *m = build(env);
  VRXsetdblparam(VRXgetenv(m), "IterationLimit", 0.0);
  VRXsetdblparam(VRXgetenv(m), "NodeLimit", 0.0);
  VRXsetintparam(VRXgetenv(m), "Presolve", 0);
  const double before = peak_mb();
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = VRXoptimize(m);
  const double t = seconds_since(t0);
  std::printf("%.4f %.1f %d %.1f\n", t, peak_mb(), rc, before);
  return 0;
}

// Child: write the lowered arrays of the same model to path.
int run_dump(const char *path) {
  VRXenv *env = start_env();
  VRXmodel *m = build(env);
  const int rc = vrx_lowered_dump_test(m, path);
  if (rc) std::fprintf(stderr, "dump failed: %d %s\n", rc, VRXgetmerrormsg(m));
  return rc;
}

template <class T>
void get(std::FILE *f, std::vector<T> &v, std::size_t n) {
  v.resize(n);
  if (n && std::fread(v.data(), sizeof(T), n, f) != n) std::exit(3);
}

// Child: HiGHS given the lowered arrays.  Prints "seconds peak_mb status cols rows nnz".
int run_highs(const char *path) {
  std::FILE *f = std::fopen(path, "rb");
  if (!f) return 2;
  int head[4];
  double head2[2];
  if (std::fread(head, sizeof head, 1, f) != 1 || std::fread(head2, sizeof head2, 1, f) != 1) return 3;
  const int n = head[0], rows = head[1], nnz = head[2];
  std::vector<double> cost, lower, upper, rlower, rupper, value;
  std::vector<int> integrality, start, index;
  get(f, cost, n);
  get(f, lower, n);
  get(f, upper, n);
  get(f, integrality, n);
  get(f, rlower, rows);
  get(f, rupper, rows);
  get(f, start, rows + 1);
  get(f, index, nnz);
  get(f, value, nnz);
  std::fclose(f);
  const auto t0 = std::chrono::steady_clock::now();
  void *h = Highs_create();
  Highs_setBoolOptionValue(h, "output_flag", 0);
  Highs_setIntOptionValue(h, "simplex_iteration_limit", 0);
  Highs_setIntOptionValue(h, "qp_iteration_limit", 0);
  Highs_setIntOptionValue(h, "mip_max_nodes", 0);
  Highs_setStringOptionValue(h, "presolve", "off");
  Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", 1e-6);
  Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", 1e-6);
  Highs_setDoubleOptionValue(h, "mip_feasibility_tolerance", 1e-6);
  Highs_setDoubleOptionValue(h, "mip_rel_gap", 1e-4);
  Highs_setDoubleOptionValue(h, "mip_abs_gap", 1e-10);
  Highs_passModel(h, n, rows, nnz, 0, kHighsMatrixFormatRowwise, kHighsHessianFormatTriangular,
                  kHighsObjSenseMinimize, head2[1], cost.data(), lower.data(), upper.data(),
                  rlower.data(), rupper.data(), start.data(), index.data(), value.data(), nullptr,
                  nullptr, nullptr, head[3] ? integrality.data() : nullptr);
  Highs_run(h);
  const double t = seconds_since(t0);
  const int status = Highs_getModelStatus(h);
  Highs_destroy(h);
  std::printf("%.4f %.1f %d %d %d %d\n", t, peak_mb(), status, n, rows, nnz);
  return 0;
}

std::string child(const char *self, const char *mode, const char *path) {
  std::string cmd = std::string(self) + " " + mode + (path ? std::string(" ") + path : "");
  std::FILE *p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "library") == 0) return run_library();
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) return run_dump(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "highs") == 0) return run_highs(argv[2]);

  const std::string path = "/tmp/genconstr_lower." + std::to_string(getpid()) + ".bin";
  child(argv[0], "dump", path.c_str());
  // the best of three runs each, alternating, against a busy machine's noise
  double lt = 1e300, lm = 0, lbefore = 0, ht = 1e300, hm = 0;
  int lrc = -1, hst = -1, cols = 0, rows = 0, nnz = 0;
  for (int run = 0; run < 3; ++run) {
    double t, mem;
    if (std::sscanf(child(argv[0], "library", nullptr).c_str(), "%lf %lf %d %lf", &t, &mem, &lrc,
                    &lbefore) == 4)
      lt = std::min(lt, t), lm = std::max(lm, mem);
    if (std::sscanf(child(argv[0], "highs", path.c_str()).c_str(), "%lf %lf %d %d %d %d", &t, &mem,
                    &hst, &cols, &rows, &nnz) == 6)
      ht = std::min(ht, t), hm = std::max(hm, mem);
  }
  std::remove(path.c_str());

  std::printf("model: %d indicators x %d terms, %d MAX x %d operands, %d PWL x %d points, %d EXP\n",
              kIndicators, kIndTerms, kMax, kMaxOps, kPwl, kPwlPoints, kExp);
  std::printf("lowered: %d columns, %d rows, %d entries\n", cols, rows, nnz);
  std::printf("best of 3 runs each\n");
  std::printf("VRXoptimize (0 iter)   %8.3f s   peak %8.1f MB (store built: %.1f MB)  rc %d\n", lt, lm,
              lbefore, lrc);
  std::printf("HiGHS direct (0 iter)  %8.3f s   peak %8.1f MB  status %d\n", ht, hm, hst);
  std::printf("time factor   %.2f  (target <= 1.3)\n", lt / ht);
  std::printf("memory factor %.2f  (target <= 1.5)\n", lm / hm);

  std::printf("\npieces of exp(x) (FuncPieceError 1e-3 unless said)      on [0, 2]  on [0, 10]\n");
  struct Case {
    const char *what;
    int pieces;
    double length, error, ratio;
  } cases[] = {
      {"FuncPieces 0 (absolute error 1e-3)", 0, 1e-2, 1e-3, -1},
      {"FuncPieces -1, FuncPieceError 1e-2", -1, 1e-2, 1e-2, -1},
      {"FuncPieces -2 (relative error 1e-3)", -2, 1e-2, 1e-3, -1},
      {"FuncPieces 0, FuncPieceRatio 0", 0, 1e-2, 1e-3, 0},
      {"FuncPieces 0, FuncPieceRatio 0.5", 0, 1e-2, 1e-3, 0.5},
      {"FuncPieces 1, FuncPieceLength 1e-2", 1, 1e-2, 1e-3, -1},
      {"FuncPieces 1, FuncPieceLength 0.5", 1, 0.5, 1e-3, -1},
      {"FuncPieces 25", 25, 1e-2, 1e-3, -1},
  };
  for (const Case &c : cases)
    std::printf("  %-40s %6ld %8ld\n", c.what,
                vrx_func_pieces_test(kExpKind, 0.0, 0.0, 2.0, c.pieces, c.length, c.error, c.ratio),
                vrx_func_pieces_test(kExpKind, 0.0, 0.0, 10.0, c.pieces, c.length, c.error, c.ratio));
  return 0;
}
