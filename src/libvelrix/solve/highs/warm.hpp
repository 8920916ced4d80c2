// A HiGHS instance kept with one model between its solves, so that a
// re-solve after changes that keep the model's columns and rows hands HiGHS
// only those changes and HiGHS starts from its last basis.
#pragma once

namespace vrx {

struct WarmSlot;

// Frees the kept instance (a model's member, see store/model.hpp).
struct WarmSlotDeleter {
  void operator()(WarmSlot *slot) const noexcept;
};

// A new, empty slot; null when there is no memory for one (the solve then
// goes without).
WarmSlot *new_warm_slot() noexcept;

}  // namespace vrx
