// The log of a solve, delivered on the thread that called the library.
//
// A solve may produce log text on other threads (concurrent runs, solver
// worker threads).  Those lines are queued; the calling thread delivers them
// in order whenever it logs itself, when it waits for the workers (pump) and
// at the end (the destructor).  So every log callback runs on the caller's
// thread, and a caller that holds a lock its callback needs (an interpreter
// lock) cannot deadlock against the workers.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "solve/engine.hpp"

struct _VRXenv;

namespace vrx {

class LogRelay {
 public:
  explicit LogRelay(_VRXenv *env);
  ~LogRelay();
  LogRelay(const LogRelay &) = delete;
  LogRelay &operator=(const LogRelay &) = delete;

  // The LogFn to hand to the solve engine (valid while the relay lives).
  const LogFn &fn() const { return fn_; }
  // Calling thread only: delivers what other threads queued.
  void pump();

 private:
  void put(std::string_view text);

  _VRXenv *env_;
  std::thread::id owner_;
  std::mutex mu_;
  std::vector<std::string> queued_;
  LogFn fn_;
};

}  // namespace vrx
