#include "solve/highs/user_solution.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <interfaces/highs_c_api.h>

#include "solve/events.hpp"
#include "solve/lower/wide_integers.hpp"

namespace vrx {

bool offer_user_solution(HighsCallbackDataIn *in, const EventSink &ev, size_t &handed, int num_cols,
                         int orig_cols, double feas_tol, const Lowered *wide) {
  if (!in || num_cols < orig_cols) return false;
  const std::vector<EventSink::Proposed> fresh = ev.proposed_from(handed);
  handed += fresh.size();
  const EventSink::Proposed *best = nullptr;
  for (const EventSink::Proposed &p : fresh)
    if (p.x.size() == static_cast<size_t>(ev.num_vars) && ev.num_vars <= orig_cols &&
        (!best || p.lowered < best->lowered) &&
        !ev.lazy_violated(p.x.data(), feas_tol))
      best = &p;
  if (!best) return false;
  // HiGHS's undefined value marks the columns its repair is to complete
  std::vector<double> x(static_cast<size_t>(num_cols), std::numeric_limits<double>::infinity());
  std::copy(best->x.begin(), best->x.end(), x.begin());
  if (wide)
    for (const Lowered::WideSplit &w : wide->wide)
      if (w.col < orig_cols && w.high < num_cols && w.low < num_cols && std::isfinite(x[w.col]))
        wide_parts_of(w, x[w.col], x[w.high], x[w.low]);
  if (Highs_setCallbackSolution(in, num_cols, x.data()) == kHighsStatusError) return false;
  if (num_cols > orig_cols && Highs_repairCallbackSolution(in) == kHighsStatusError) return false;
  // The values are set in the run's own solution buffer, which the C struct
  // points to; its flag is ours to raise, and only for a complete solution.
  if (!in->user_solution || in->user_solution_size != num_cols) return false;
  for (int j = 0; j < num_cols; ++j)
    if (!std::isfinite(in->user_solution[j])) return false;
  in->user_has_solution = 1;
  return true;
}

}  // namespace vrx
