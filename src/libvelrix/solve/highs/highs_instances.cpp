// Where a run's HiGHS instance comes from and goes back to: the idle
// instance kept between runs, and each model's own kept instance
// (WarmSlot), with the basis estimate read from it later.  An instance is
// freed on every path that does not keep it (solve/highs/highs_owner.hpp
// makes and frees them).
#include "solve/highs/highs_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <interfaces/highs_c_api.h>

#include "solve/highs/highs_owner.hpp"
#include "solve/highs/warm.hpp"

namespace vrx {

namespace {

// One idle HiGHS instance kept between runs, so that a solve does not pay
// for making an instance each time: a run without a slot, or with an empty
// one (a new model's), takes it, and a run without a slot or a freed
// slot gives its instance back when there is none.  A run takes it without a
// model, with the options the last run left (and the record of them): each
// run sets every option it depends on, the thread count included.
// Never destroyed: a model may be freed after the program's statics are
// gone.
struct KeptInstance {
  std::mutex mu;
  void *highs = nullptr;
  HighsOptions options;
};
KeptInstance &g_kept = *new KeptInstance;

// Keeps an instance whose model goes as the idle one when there is none,
// else frees it.
void keep_or_free(void *highs, const HighsOptions &options) {
  if (highs && Highs_clearModel(highs) == kHighsStatusOk) {
    std::lock_guard<std::mutex> hold(g_kept.mu);
    if (!g_kept.highs) {
      g_kept.highs = highs;
      g_kept.options = options;
      return;
    }
  }
  free_highs(highs);
}

// The lock of every slot's instance (solve/warm.hpp).
std::mutex g_slots;
std::uint64_t g_last_run = 0;  // the slots' run numbers, under g_slots

}  // namespace

HighsRun::HighsRun() : HighsRun(-1) {}

HighsRun::HighsRun(int threads) : HighsRun(threads, nullptr) {}

// Instances serve runs with any Threads value: the pool is the thread's,
// made ready as each run sets its options (solve/highs/highs_owner.hpp).
HighsRun::HighsRun(int threads, WarmSlot *slot) : highs_(nullptr), keep_(slot || threads >= 0), slot_(slot) {
  if (slot_) {
    std::lock_guard<std::mutex> hold(g_slots);
    std::swap(highs_, slot_->highs);
    if (highs_) options_ = slot_->options;
    slot_->run = run_id_ = ++g_last_run;
  }
  if (!highs_ && keep_) {
    std::lock_guard<std::mutex> hold(g_kept.mu);
    std::swap(highs_, g_kept.highs);
    if (highs_) options_ = g_kept.options;
  }
  if (!highs_) {
    highs_ = new_highs();
    options_.clear();
  }
}

HighsRun::~HighsRun() {
  if (!highs_) return;
  if (slot_) {  // the model and its basis stay
    std::lock_guard<std::mutex> hold(g_slots);
    if (!slot_->highs) {
      slot_->highs = highs_;
      slot_->options = options_;
      return;
    }
  }
  // the model goes; the options stay, recorded with the instance
  if (keep_)
    keep_or_free(highs_, options_);
  else
    free_highs(highs_);
}

bool warm_kappa(WarmSlot *slot, std::uint64_t run, double &kappa) noexcept {
  void *h = nullptr;
  {  // taken out of the slot while it works, as a run takes it
    std::lock_guard<std::mutex> hold(g_slots);
    if (!slot || !slot->highs || slot->run != run) return false;
    std::swap(h, slot->highs);
  }
  try {
    kappa = basis_kappa(h);
  } catch (...) {  // no memory: not available
    kappa = std::numeric_limits<double>::quiet_NaN();
  }
  std::lock_guard<std::mutex> hold(g_slots);
  if (!slot->highs && slot->run == run)  // no run began meanwhile
    slot->highs = h;
  else
    free_highs(h);
  return !std::isnan(kappa);
}

WarmSlot::~WarmSlot() { keep_or_free(highs, options); }

}  // namespace vrx
