// Test entry points of the optimization callbacks.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "boundary/guard.hpp"
#include "optimize/callbacks/cb_hub.hpp"
#include "solve/events.hpp"
#include "testing/velrix_test.h"

VRX_API int vrx_fail_callback_removal_test(int code) {
  return vrx::guard([&]() -> int {
    vrx::fail_next_callback_removal(code);
    return 0;
  });
}

namespace {

// The multi-objective passes of a solve's runs as a test script plays
// them, with no callback behind them.
class ScriptedRuns final : public vrx::EventSink {
 public:
  // Events are dropped, so a script learns of the runs' state only through the answers to "stop"
  // and "stopped".
  void raise(vrx::Event &) override {}
};

// Takes one blank-delimited word, so "0,2,5" gives {0, 2, 5} but "0, 2" only {0}. A missing word
// gives an empty list, empty items are skipped, and an item that is no number makes std::stoi
// throw.
std::vector<int> numbers(std::istringstream &in) {
  std::vector<int> out;
  std::string list;
  in >> list;
  std::istringstream items(list);
  for (std::string item; std::getline(items, item, ',');)
    if (!item.empty()) out.push_back(std::stoi(item));
  return out;
}

}  // namespace

// All lines act on the same runs object, so their order matters. An unknown word returns -1 with
// answers unwritten, even if earlier lines gave some.
VRX_API int vrx_multiobj_stop_test(const char *script, char *answers, int size) {
  return vrx::guard([&]() -> int {
    if (!script || !answers || size <= 0) return -1;
    ScriptedRuns runs;
    std::string out;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      std::string op;
      int run = 0;
      in >> op;
      if (op.empty()) continue;
      if (op == "stop") {
        in >> run;  // the objective
        out += std::to_string(static_cast<int>(runs.request_stop(run))) + ' ';
        continue;
      }
      if (op == "scenario") {
        runs.begin_scenario(1);
        continue;
      }
      in >> run;
      if (op == "begin") {
        runs.begin_multiobj(run, numbers(in));
      } else if (op == "pass") {
        runs.begin_pass(run, numbers(in));
      } else if (op == "stopped") {
        out += runs.pass_stopped(run) ? "1 " : "0 ";
      } else if (op == "endpass") {
        const double x = 0.0;
        runs.end_pass(run, &x, 1);
      } else if (op == "end") {
        runs.end_multiobj(run);
      } else {
        return -1;
      }
    }
    // Each answer carries a trailing blank; the last one goes, so "1 0 " becomes "1 0".
    if (!out.empty()) out.pop_back();
    // One byte is kept for the terminator. The return value is the uncut length: "1 0" with size 3
    // stores "1 " and returns 3.
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(answers, out.data(), n);
    answers[n] = '\0';
    return static_cast<int>(out.size());
  });
}
