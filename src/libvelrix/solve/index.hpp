// The one index type of the library: positions of columns, rows and
// nonzeros in the model store, the solve engine and HiGHS's arrays.  The
// engine hands its index arrays to HiGHS as they are, so this type must be
// HiGHS's integer (checked where HiGHS is included, solve/highs/highs_run.cpp).
#pragma once

#include <cstdint>

namespace vrx {

using Index = std::int32_t;

}  // namespace vrx
