/*
 * Builds the banner line from the program, library and HiGHS versions on the first call; later
 * calls return the same string.
 */
#include "optimize/banner.hpp"

#include <interfaces/highs_c_api.h>
#include "solverapi/velrix_c.h"

#ifndef VIVAZADE_VERSION
#define VIVAZADE_VERSION "unknown"
#endif

namespace vrx {

const std::string &solve_banner() {
  static const std::string line = [] {
    std::string v = Highs_version();
    // Drops one leading v, leaving bare digits like the library version.
    if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.erase(0, 1);
    return "vivazade " VIVAZADE_VERSION " (solver library " + std::to_string(VRX_VERSION_MAJOR) +
           "." + std::to_string(VRX_VERSION_MINOR) + "." +
           std::to_string(VRX_VERSION_TECHNICAL) + ") on HiGHS " + v + "\n";
  }();
  return line;
}

}  // namespace vrx
