// The library adding general constraints from prebuilt arrays in a C loop:
// 10^5 MAX constraints of 5 operands and 10^5 indicators of 10 terms, the
// reference for bench/genconstr_module.py.  Prints seconds per kind.
//
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi bench/genconstr_add.cpp \
//       -L$LIBS -lvelrix110 -Wl,-rpath,$LIBS -o /tmp/genconstr_add && /tmp/genconstr_add
#include <chrono>
#include <cstdio>
#include <vector>

#include "velrix_c.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
  const int n = 100000, cols = 1000;
  VRXenv *env = nullptr;
  VRXmodel *m = nullptr;
  if (VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL, nullptr,
                             nullptr, nullptr, nullptr, 0, 0, nullptr) ||
      VRXsetintparam(env, "OutputFlag", 0) || VRXstartenv(env) ||
      VRXnewmodel(env, &m, "g", 0, nullptr, nullptr, nullptr, nullptr, nullptr) ||
      VRXaddvars(m, cols, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ||
      VRXupdatemodel(m))
    return 1;
  std::vector<int> ops(5), ind(10);
  std::vector<double> val(10, 1.5);
  double t = now();
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < 5; ++i) ops[i] = (k + 7 * i + 1) % cols;
    if (VRXaddgenconstrMax(m, "", k % cols, 5, ops.data(), 3.0)) return 2;
  }
  const double tmax = now() - t;
  t = now();
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < 10; ++i) ind[i] = (k + 11 * i + 1) % cols;
    if (VRXaddgenconstrIndicator(m, "", k % cols, 1, 10, ind.data(), val.data(), '<', 4.0)) return 3;
  }
  const double tind = now() - t;
  std::printf("library loop: %d MAX of 5 operands %.3f s, %d indicators of 10 terms %.3f s\n", n, tmax, n, tind);
  VRXfreemodel(m);
  VRXfreeenv(env);
  return 0;
}
