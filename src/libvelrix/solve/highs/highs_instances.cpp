// Where a run's HiGHS instance comes from and goes back to: the idle
// instance kept between runs with the automatic thread count, and each
// model's own kept instance (WarmSlot), with the basis estimate read from it
// later.  An instance is freed on every path that does not keep it.
#include "solve/highs/highs_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <interfaces/highs_c_api.h>

#include "solve/highs/pool_start.hpp"
#include "solve/highs/warm.hpp"

namespace vrx {

namespace {

// One idle HiGHS instance kept between runs, so that a solve does not pay for
// making an instance and starting and stopping HiGHS's threads each time.  A
// run takes it without a model, with the options the last run left (and
// the record of them): each run sets every option it depends on.  HiGHS's
// threads keep the count they were started with while an instance that
// started them lives, so only runs with the automatic count share it, and a
// run with a count of its own frees the idle instance first.
struct KeptInstance {
  std::mutex mu;
  void *highs = nullptr;
  HighsOptions options;
  ~KeptInstance() {
    if (highs) destroy_highs(highs);
  }
};
KeptInstance g_kept;

// Every model's slot (solve/warm.hpp), so that a run with a count of its own
// frees the idle instances kept with another count.  Never destroyed: a
// model may be freed after the program's statics are gone.  Its lock guards
// each slot's instance.
struct Slots {
  std::mutex mu;
  std::vector<WarmSlot *> all;
};
Slots &slots() {
  static Slots *s = new Slots;
  return *s;
}
std::uint64_t g_last_run = 0;  // the slots' run numbers, under the slots' lock

// Frees the idle instances whose runs use another count than `threads`.
void free_other_counts(int threads) {
  Slots &s = slots();
  std::lock_guard<std::mutex> hold(s.mu);
  for (WarmSlot *slot : s.all)
    if (slot->highs && slot->threads != threads) {
      destroy_highs(slot->highs);
      slot->highs = nullptr;
    }
}

}  // namespace

HighsRun::HighsRun() : HighsRun(-1) {}

HighsRun::HighsRun(int threads) : HighsRun(threads, nullptr) {}

HighsRun::HighsRun(int threads, WarmSlot *slot) : highs_(nullptr), keep_(!slot && threads == 0), slot_(slot) {
  if (threads > 0) free_other_counts(threads);
  if (slot_) {
    std::lock_guard<std::mutex> hold(slots().mu);
    if (slot_->highs && slot_->threads == threads) {
      highs_ = slot_->highs;
      options_ = slot_->options;
    } else if (slot_->highs) {
      destroy_highs(slot_->highs);
    }
    slot_->highs = nullptr;
    slot_->threads = threads;
    slot_->run = run_id_ = ++g_last_run;
  }
  if (!highs_) {
    std::lock_guard<std::mutex> hold(g_kept.mu);
    if (threads == 0) {
      std::swap(highs_, g_kept.highs);
      if (highs_) options_ = g_kept.options;
    } else if (threads > 0 && g_kept.highs) {
      destroy_highs(g_kept.highs);
      g_kept.highs = nullptr;
    }
  }
  if (!highs_) {
    highs_ = Highs_create();
    options_.clear();
  }
}

HighsRun::~HighsRun() {
  if (!highs_) return;
  if (slot_) {  // the model and its basis stay
    std::lock_guard<std::mutex> hold(slots().mu);
    if (!slot_->highs) {
      slot_->highs = highs_;
      slot_->options = options_;
      return;
    }
  }
  // the model goes; the options stay, recorded with the instance
  if (keep_ && Highs_clearModel(highs_) == kHighsStatusOk) {
    std::lock_guard<std::mutex> hold(g_kept.mu);
    if (!g_kept.highs) {
      g_kept.highs = highs_;
      g_kept.options = options_;
      return;
    }
  }
  destroy_highs(highs_);
}

bool warm_kappa(WarmSlot *slot, std::uint64_t run, double &kappa) noexcept {
  void *h = nullptr;
  {  // taken out of the slot while it works, as a run takes it
    std::lock_guard<std::mutex> hold(slots().mu);
    if (!slot || !slot->highs || slot->run != run) return false;
    std::swap(h, slot->highs);
  }
  try {
    kappa = basis_kappa(h);
  } catch (...) {  // no memory: not available
    kappa = std::numeric_limits<double>::quiet_NaN();
  }
  std::lock_guard<std::mutex> hold(slots().mu);
  if (!slot->highs && slot->run == run)  // no run began meanwhile
    slot->highs = h;
  else
    destroy_highs(h);
  return !std::isnan(kappa);
}

WarmSlot::WarmSlot() {
  std::lock_guard<std::mutex> hold(slots().mu);
  slots().all.push_back(this);
}

WarmSlot::~WarmSlot() {
  std::lock_guard<std::mutex> hold(slots().mu);
  std::vector<WarmSlot *> &all = slots().all;
  all.erase(std::find(all.begin(), all.end(), this));
  if (highs) destroy_highs(highs);
}

}  // namespace vrx
