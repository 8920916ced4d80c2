#include "optimize/callbacks/log_relay.hpp"

#include "env/env.hpp"

namespace vrx {

LogRelay::LogRelay(VRXenv *env)
    : env_(env), owner_(std::this_thread::get_id()),
      fn_([this](std::string_view text) { put(text); }) {}

LogRelay::~LogRelay() {
  try {
    pump();
  } catch (...) {  // lines that cannot be delivered are dropped
  }
}

void LogRelay::put(std::string_view text) {
  if (std::this_thread::get_id() != owner_) {
    std::lock_guard<std::mutex> hold(mu_);
    queued_.emplace_back(text);
    return;
  }
  pump();
  env_log(env_, std::string(text));
}

void LogRelay::pump() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(mu_);
    lines.swap(queued_);
  }
  for (const std::string &line : lines) env_log(env_, line);
}

}  // namespace vrx
