// The first line a solve logs: this system, its version and the version of
// HiGHS under it.
#pragma once

#include <string>

namespace vrx {

const std::string &solve_banner();

}  // namespace vrx
