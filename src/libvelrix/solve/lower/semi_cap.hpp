// Semi-continuous columns with a capped upper bound (Lowered::capped).
#pragma once

#include <atomic>

#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// The run solved the problem with every capped column held at or below its
// cap.  The rest of the problem -- some capped column at or above its cap --
// is bounded from below by LP relaxations, one per capped column.  Their
// least value joins the run's bound; when the run's answer (optimal within
// the gap, infeasible, infeasible or unbounded) cannot be confirmed that
// way, the solve is refused with VRX_ERROR_NOT_SUPPORTED rather than
// answered wrongly.
EngineError confirm_capped(const Lowered &m, const SolveSettings &s, double time_left,
                           const std::atomic<bool> *terminate, RunOutcome &o);

}  // namespace vrx
