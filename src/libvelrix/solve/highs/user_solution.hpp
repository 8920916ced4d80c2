// Solutions a callback proposed, handed to a HiGHS MIP run in progress.
#pragma once

#include <cstddef>

struct HighsCallbackDataIn;

namespace vrx {

class EventSink;
struct Lowered;

// At HiGHS's user-solution query: hands over the best solution the library
// accepted since the last query of this run (`handed` counts those seen)
// that satisfies every lazy row so far.  The user's columns
// (EventSink::num_vars) come first in HiGHS's model; the columns after
// them (those a loop's relaxation and the lowering added) are left open and
// completed by HiGHS's repair of the solution; the parts of a column written as parts (`wide`, the run's
// model where it has such columns) are handed over from its value.  False
// when nothing was handed over.
bool offer_user_solution(HighsCallbackDataIn *in, const EventSink &ev, size_t &handed, int num_cols,
                         int orig_cols, double feas_tol, const Lowered *wide = nullptr);

}  // namespace vrx
