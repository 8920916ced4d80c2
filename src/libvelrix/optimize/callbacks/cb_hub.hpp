// Delivery of a solve's callback events to the user's callback.
//
// Events are delivered on the thread that called the solve, one at a time.
// An event raised there is delivered at once.  One raised on another thread
// is handed over: while the calling thread waits for workers (concurrent
// solves) and pumps, the worker waits until its event was delivered;
// otherwise the event is queued and delivered at the calling thread's next
// event or at the end.  Each delivery gets callback data of its own: a token
// that is never reused, valid only while that call lasts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "solve/events.hpp"
#include "solve/problem.hpp"
#include "store/model.hpp"

namespace vrx {

class CallbackHub final : public EventSink {
 public:
  CallbackHub(VRXmodel *m, VRXcallback fn, void *usrdata);
  ~CallbackHub() override;
  CallbackHub(const CallbackHub &) = delete;
  CallbackHub &operator=(const CallbackHub &) = delete;

  void raise(Event &e) override;
  void poll(bool now) override;
  // Log text of the solve: one MESSAGE per whole line.
  void message(std::string_view text);
  // Calling thread only: delivers handed-over events; POLLING when nothing
  // was delivered for a second.
  void pump();
  // Set while the calling thread waits for workers and pumps: workers then
  // wait for their events' delivery.
  void set_pumping(bool on);
  double runtime() const;
  // The solve's work so far (WORK), in work units: what the latest event
  // delivered that knew it said (Event::work_steps).
  double work() const;
  bool on_owner_thread() const { return std::this_thread::get_id() == owner_; }

  // The solve's problem and settings, for completing and checking proposed
  // solutions (null problem: none can be proposed).
  const SolveProblem *problem = nullptr;
  SolveSettings settings;

 private:
  struct Handed {
    Event *event;  // the worker's event (it waits), or owned below
    Event owned{0};
    bool waits = false;
    bool done = false;
  };
  void deliver(const Event &e);

  VRXmodel *model_;
  VRXcallback fn_;
  void *usrdata_;
  std::thread::id owner_;
  std::chrono::steady_clock::time_point started_, last_, last_poll_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Handed *> handed_;
  bool pumping_ = false;
  std::string partial_;  // log text after the last line end
  std::atomic<long long> work_steps_{0};
};

#ifdef VIVAZADE_TESTING
// Tests only: the next VRXsetcallbackfunc that removes a callback fails
// with `code` (0 disarms).
void fail_next_callback_removal(int code);
#endif

}  // namespace vrx
