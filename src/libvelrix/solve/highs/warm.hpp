// A HiGHS instance kept with one model between its solves, so that a
// re-solve after changes that keep the model's columns and rows hands HiGHS
// only those changes and HiGHS starts from its last basis.
#pragma once

#include <cstdint>

namespace vrx {

struct WarmSlot;

// Frees the kept instance (a model's member, see store/model.hpp).
struct WarmSlotDeleter {
  void operator()(WarmSlot *slot) const noexcept;
};

// A new, empty slot; null when there is no memory for one (the solve then
// goes without).
WarmSlot *new_warm_slot() noexcept;

// The basis condition estimate (Kappa) of run `run` (SolveResult::
// kappa_run) from the slot's instance, while it still holds that run's
// basis; false when it does not (another run, or the instance freed) or
// HiGHS cannot give it.  solve/highs/highs_instances.cpp
bool warm_kappa(WarmSlot *slot, std::uint64_t run, double &kappa) noexcept;

}  // namespace vrx
