// Instructions per call of three kinds of entry point, for callgrind: run
// once with N = 0 and once with N calls, and divide the difference by N.
//   addvar    VRXaddvar's first attempt (the model this thread remembers)
//   lbread    VRXgetdblattrelement, a model call through guard_model
//   envparam  VRXsetintparam, an environment call (guard_env, EnvLock)
//
// Build and run against the installed library:
//   LIBS=$(python -c 'import vivazade,os;print(os.path.dirname(vivazade.__file__)+"/.libs")')
//   g++ -O2 -std=c++20 -Isrc/libvelrix/solverapi bench/handle_calls_icount.cpp -L$LIBS -lvelrix110 -Wl,-rpath,$LIBS -o /tmp/handle_calls
//   valgrind --tool=callgrind /tmp/handle_calls lbread 0       (and 200000)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velrix_c.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: handle_calls addvar|lbread|envparam N\n");
    return 2;
  }
  const char *mode = argv[1];
  const int n = std::atoi(argv[2]);
  VRXenv *env = nullptr;
  VRXemptyenvadvinternal(&env, 0, VRX_VERSION_MAJOR, VRX_VERSION_MINOR, VRX_VERSION_TECHNICAL,
                         nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
  VRXsetintparam(env, "OutputFlag", 0);
  VRXstartenv(env);
  VRXmodel *m = nullptr;
  VRXnewmodel(env, &m, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < 1000; ++i) VRXaddvar(m, 0, nullptr, nullptr, 1.0, 0.0, 1.0, 'C', nullptr);
  VRXupdatemodel(m);
  double sum = 0;
  if (!std::strcmp(mode, "addvar")) {
    for (int i = 0; i < n; ++i) VRXaddvar(m, 0, nullptr, nullptr, 1.0, 0.0, 1.0, 'C', nullptr);
    VRXupdatemodel(m);
  } else if (!std::strcmp(mode, "lbread")) {
    for (int i = 0; i < n; ++i) {
      double v = 0;
      VRXgetdblattrelement(m, "LB", i % 1000, &v);
      sum += v;
    }
  } else if (!std::strcmp(mode, "envparam")) {
    for (int i = 0; i < n; ++i) VRXsetintparam(env, "Threads", i & 1);
  }
  std::printf("%g\n", sum);
  VRXfreemodel(m);
  VRXfreeenv(env);
}
