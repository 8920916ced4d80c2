// Semi-continuous columns with a capped upper bound (Lowered::capped).
#pragma once

#include <atomic>
#include <functional>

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
// The relaxations run on what the solve has left of its time (time_left)
// and of its iteration and work limits; a stop at a limit or at terminate
// ends the solve with that status, the run's solution standing.
EngineError confirm_capped(const Lowered &m, const SolveSettings &s, const std::function<double()> &time_left,
                           const std::atomic<bool> *terminate, RunOutcome &o);

}  // namespace vrx
