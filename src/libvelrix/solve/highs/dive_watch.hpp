// The time a MIP run's current dive would take to wind up.  HiGHS reads its
// clock at every node of a dive, but once a limit stops the search it puts
// the open nodes of the dive back in its queue without reading it, copying
// each node's bound changes from the top: as many steps as the square of the
// dive's depth.  A dive that does not end (open integer columns that keep
// every relaxation feasible below a value no whole-integer point has) grows
// until the time limit and then winds up for longer than it ran.  HiGHS's
// node count stays put during a dive and its MIP callback comes at every node,
// so the callbacks since the count last moved measure the depth; the run is
// stopped at TIME_LIMIT as soon as the wind-up foreseen from there would end
// past the limit.  On integer columns of ranges 2^30 wide or more (or
// written as parts) a dive may not end at any time limit, the default's
// none included: there a dive deeper than a cap (EndlessDive in
// highs_run.cpp) stops the run too, as one that cannot settle the MIP.
// The watch reads no clock: each call gets the time (in seconds, on any
// clock that does not go back) from its caller.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vrx::highs_detail {

class DiveWatch {
 public:
  // The run's time limit in seconds from `clock` (infinite: none), and the
  // depth in callbacks past which a dive is taken for one without end
  // (infinite: none; EndlessDive).
  void start(double limit, double clock, double depth_cap = std::numeric_limits<double>::infinity()) {
    limit_ = limit;
    depth_cap_ = depth_cap;
    endless_ = false;
    began_ = clock;
    nodes_ = -1;
    calls_ = since_ = ran_ = 0.0;
    stopped_ = false;
  }
  // Whether the run has a time limit to watch (else must_stop is false).
  bool watching() const {
    return stopped_ || limit_ < std::numeric_limits<double>::infinity() ||
           depth_cap_ < std::numeric_limits<double>::infinity();
  }

  // At a MIP callback with HiGHS's node count, at `clock` (the clock of
  // start): whether the run must stop now for its wind-up to end within the
  // limit.
  bool must_stop(int64_t nodes, double clock) {
    if (stopped_) return true;
    if (!watching()) return false;
    const double now = clock - began_;
    if (nodes != nodes_) {
      nodes_ = nodes;
      calls_ = 0.0;
      since_ = now;
      return false;
    }
    calls_ += 1.0;
    endless_ = calls_ >= depth_cap_;
    stopped_ = endless_ || (calls_ >= kShallow && now + windup(now) >= limit_ + kAllowance);
    ran_ = now;
    return stopped_;
  }
  // Whether the stop came for the dive's depth rather than the time limit.
  bool endless() const { return endless_; }
  // Whether a stop came already (HiGHS calls back again as it winds up).
  bool stopped() const { return stopped_; }

  // The steady clock in seconds, the clock the runs feed the watch.
  static double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  // The depth in callbacks and the run time (seconds) the stop came at.
  double depth() const { return calls_; }
  double ran() const { return ran_; }

 private:
  // The wind-up of a dive foreseen from its depth and its duration: steps as
  // many as depth squared, each a fixed share of what a node of the dive
  // took (measured: 1.1e-5 on models of 3 to 5 columns, whose nodes are the
  // cheapest beside the copies, and 1.06e-4 on one of 9 columns whose
  // equations chain continuous columns to integer ones; kept twice over
  // the larger, as it varies with the model), and each at most kStepCost
  // seconds (measured: 2.5e-10 and 2.4e-9, kept twice over the larger):
  // the wind-up copies bound changes and solves no LP, so a dive of costly
  // nodes does not wind up in proportion to them.
  double windup(double now) const { return calls_ * std::min(kShare * (now - since_), kStepCost * calls_); }

  static constexpr double kShare = 2e-4;
  static constexpr double kStepCost = 5e-9;
  static constexpr double kShallow = 1000.0;  // a dive this shallow winds up at once
  static constexpr double kAllowance = 0.25;  // seconds the wind-up may end past the limit

  double depth_cap_ = std::numeric_limits<double>::infinity();
  bool endless_ = false;
  double limit_ = std::numeric_limits<double>::infinity();
  double began_ = 0.0;
  int64_t nodes_ = -1;
  double calls_ = 0.0;
  double since_ = 0.0;
  double ran_ = 0.0;
  bool stopped_ = false;
};

// A dive at the root of a MIP run that makes no progress.  With restarts
// off (highs_configure.cpp), HiGHS 1.15 leaves out its root cut rounds once
// a tenth of the integer columns is fixed (they wait for a restart that
// does not come), and then dives for its RENS heuristic with no depth limit:
// on open integer columns whose relaxation stays below a value no
// whole-integer point has, that dive never ends (the MIP of
// tests/model/test_mip_open_root_dive.py).  HiGHS calls back at every node
// of it with its node count at 0 and its bounds put.  After as many such
// calls as no dive of a problem with these integer columns needs (a floor
// plus a share per column), the run is stopped, to run again with restarts
// allowed (highs_run.cpp).
class RootDive {
 public:
  void start(bool armed, int integer_cols) {
    armed_ = armed;
    limit_ = kFloor + kPerColumn * static_cast<double>(integer_cols);
    calls_ = 0.0;
    primal_ = dual_ = std::numeric_limits<double>::quiet_NaN();
    stalled_ = false;
  }
  // At a MIP callback with HiGHS's node count and bounds: whether the run
  // dives at its root without progress (true from then on).
  bool stalled(int64_t nodes, double primal, double dual) {
    if (stalled_) return true;
    if (!armed_) return false;
    if (nodes != 0) {
      armed_ = false;  // the search is past its root
      return false;
    }
    if (primal != primal_ || dual != dual_) {
      primal_ = primal;
      dual_ = dual;
      calls_ = 0.0;
      return false;
    }
    calls_ += 1.0;
    stalled_ = calls_ >= limit_;
    return stalled_;
  }
  bool stopped() const { return stalled_; }

 private:
  static constexpr double kFloor = 1000.0;
  static constexpr double kPerColumn = 10.0;

  bool armed_ = false;
  double limit_ = kFloor;
  double calls_ = 0.0;
  double primal_ = 0.0, dual_ = 0.0;
  bool stalled_ = false;
};

// A MIP search past its root whose dual bound is still infinite: the root
// LP relaxation ended without an optimum.  The library runs HiGHS with its
// root LP not presolved a second time (mip_root_presolve_only,
// highs_configure.cpp), and on an unbounded relaxation the simplex then
// ends at a point it cannot call optimal or unbounded: HiGHS branches on,
// each node's LP as open as the root's, and finds better points without
// end (a 9-column MIP ran to every time limit, HiGHS at its own options
// said UNBOUNDED after one node).  Once the search is past its root with
// such a bound, the run is stopped, to run again with the root LP
// presolved, which tells an unbounded relaxation (highs_run.cpp).  A dual
// bound is finite past the root wherever every column the objective
// improves along is bounded there, or the root LP had an optimum.
class OpenRoot {
 public:
  void start(bool armed) {
    armed_ = armed;
    open_ = false;
  }
  // At a MIP callback with HiGHS's node count and dual bound (in either
  // sense): whether the search is past its root without a finite bound
  // (true from then on).
  bool open(int64_t nodes, double dual) {
    if (open_) return true;
    if (!armed_ || nodes < 1) return false;
    armed_ = false;  // judged once, at the first callback past the root
    open_ = std::isinf(dual);
    return open_;
  }
  bool stopped() const { return open_; }

 private:
  bool armed_ = false;
  bool open_ = false;
};

}  // namespace vrx::highs_detail
