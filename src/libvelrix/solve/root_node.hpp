// The root node event of a MIP solved with a callback.
#pragma once

#include <atomic>

#include "solve/lowered.hpp"

namespace vrx {

// Solves the LP relaxation of m and raises MIPNODE with it when it is
// optimal; nothing without a callback (s.events) or without integers.
void raise_root_node(const Lowered &m, const SolveSettings &s, double time_left,
                     const std::atomic<bool> *terminate);

}  // namespace vrx
