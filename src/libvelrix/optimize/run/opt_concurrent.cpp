#include "optimize/run/opt_concurrent.hpp"

#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "solverapi/velrix_c.h"

namespace vrx {

int solve_concurrent(const SolveProblem &problem, const std::vector<SolveSettings> &variants,
                     const LogFn &log, const std::atomic<bool> *terminate,
                     SolveResult &result, std::string &error,
                     const std::vector<SolveSettings> &levels, int &winner,
                     const std::function<void()> &pump) {
  const std::size_t n = variants.size();
  std::unique_ptr<std::atomic<bool>[]> stop(new std::atomic<bool>[n]);
  for (std::size_t i = 0; i < n; ++i) stop[i] = false;
  std::vector<SolveResult> results(n);
  std::vector<std::string> errors(n);
  std::vector<int> codes(n, 0);
  std::atomic<int> first{-1};
  std::atomic<std::size_t> done{0};
  const LogFn silent = [](std::string_view) {};

  auto stop_all = [&] {
    for (std::size_t i = 0; i < n; ++i) stop[i] = true;
  };
  std::vector<std::thread> threads;
  threads.reserve(n);
  // A thread that cannot be started ends the runs already started before the
  // error leaves: a joinable thread must never be destroyed.
  auto join_started = [&] {
    stop_all();
    for (std::thread &t : threads) t.join();
  };
  try {
  for (std::size_t i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      try {
        codes[i] = solve(problem, variants[i], i == 0 ? log : silent, &stop[i], results[i],
                         errors[i], levels);
      } catch (const std::bad_alloc &) {  // no exception may end a thread
        codes[i] = VRX_ERROR_OUT_OF_MEMORY;
      } catch (...) {
        codes[i] = VRX_ERROR_INTERNAL;
      }
      // A run stopped because another one finished does not count.
      const bool stopped = codes[i] == 0 && results[i].status == kStatusInterrupted &&
                           stop[i].load();
      int none = -1;
      if (!stopped && first.compare_exchange_strong(none, static_cast<int>(i))) stop_all();
      ++done;
    });
  }
  } catch (...) {
    join_started();
    throw;
  }
  while (done.load() < n) {
    if (terminate && terminate->load()) stop_all();
    try {
      if (pump) pump();
    } catch (...) {  // the runs go on; their log is dropped
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::thread &t : threads) t.join();
  winner = first.load() < 0 ? 0 : first.load();
  result = std::move(results[winner]);
  error = std::move(errors[winner]);
  return codes[winner];
}

}  // namespace vrx
