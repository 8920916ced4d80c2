// The dive watch of MIP runs fed counts and times by a test, in place of a
// run's callbacks and the clock (testing/velrix_test.h).
#include "solve/highs/dive_watch.hpp"
#include "store/model.hpp"
#include "testing/velrix_test.h"

extern "C" VRX_API int vrx_dive_watch_feed_test(double limit, int n, const long long *nodes, const double *times,
                                                int *stops, double *depthP, double *ranP) {
  return vrx::guard([&]() -> int {
    vrx::highs_detail::DiveWatch watch;
    watch.start(limit, 0.0);
    int first = -1;
    for (int i = 0; i < n; ++i) {
      const bool stop = watch.must_stop(static_cast<int64_t>(nodes[i]), times[i]);
      if (stops) stops[i] = stop ? 1 : 0;
      if (stop && first < 0) {
        first = i;
        if (depthP) *depthP = watch.depth();
        if (ranP) *ranP = watch.ran();
      }
    }
    return first;
  });
}
