#include "optimize/callbacks/cb_hub.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "boundary/guard.hpp"
#include "solve/engine.hpp"

namespace vrx {

namespace {

// What the library knows of each what code: type and array flag.
struct WhatInfo {
  int what, type, array;
};
constexpr WhatInfo kWhatInfo[] = {
#define VRX_CB_WHAT(name, value, type, array) {value, type, array},
#include "solverapi/cbcodes.def"
};

const WhatInfo *what_info(int what) {
  for (const WhatInfo &w : kWhatInfo)
    if (w.what == what) return &w;
  return nullptr;
}

// The callback data of the calls in progress, by token.  Tokens count up and
// are never reused, so stale data is always refused.
struct CbCall {
  const Event *event;
  CallbackHub *hub;
  VRXmodel *model;
};
std::mutex g_calls_mu;
std::unordered_map<std::uintptr_t, CbCall> g_calls;
std::uintptr_t g_next_token = 0x10000;

#ifdef VIVAZADE_TESTING
// Tests only: the code the next removal of a callback fails with (0: none).
std::atomic<int> g_fail_removal{0};
#endif

class CallScope {
 public:
  CallScope(const Event &e, CallbackHub *hub, VRXmodel *m) {
    std::lock_guard<std::mutex> hold(g_calls_mu);
    token_ = (g_next_token += 16);
    g_calls.emplace(token_, CbCall{&e, hub, m});
  }
  ~CallScope() {
    std::lock_guard<std::mutex> hold(g_calls_mu);
    g_calls.erase(token_);
  }
  void *data() const { return reinterpret_cast<void *>(token_); }

 private:
  std::uintptr_t token_;
};

}  // namespace

CallbackHub::CallbackHub(VRXmodel *m, VRXcallback fn, void *usrdata)
    : model_(m), fn_(fn), usrdata_(usrdata), owner_(std::this_thread::get_id()),
      started_(std::chrono::steady_clock::now()), last_(started_), last_poll_(started_) {}

CallbackHub::~CallbackHub() {
  try {
    if (!partial_.empty()) message("\n");
    pump();
  } catch (...) {  // events that cannot be delivered are dropped
  }
  std::lock_guard<std::mutex> hold(mu_);
  for (Handed *h : handed_) delete h;  // only queued ones are left; none waits
}

double CallbackHub::runtime() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

double CallbackHub::work() const { return static_cast<double>(work_steps_.load()) / kWorkSteps; }

void CallbackHub::deliver(const Event &e) {
  if (e.work_steps >= 0) work_steps_.store(e.work_steps);
  CallScope call(e, this, model_);
  last_ = std::chrono::steady_clock::now();
  fn_(model_, call.data(), e.where, usrdata_);
}

void CallbackHub::raise(Event &e) {
  switch (e.where) {  // the scenarios still open, whichever run raised it
    case kWhereMip: e.set(3007, open_scenarios); break;
    case kWhereMipSol: e.set(4007, open_scenarios); break;
    case kWhereMipNode: e.set(5008, open_scenarios); break;
    default: break;
  }
  to_user_columns(e);
  if (std::this_thread::get_id() == owner_) {
    pump();
    deliver(e);
    return;
  }
  std::unique_lock<std::mutex> lock(mu_);
  if (pumping_) {
    Handed h{&e};
    h.waits = true;
    handed_.push_back(&h);
    cv_.wait(lock, [&] { return h.done; });
    return;
  }
  auto h = std::make_unique<Handed>();
  h->owned = std::move(e);
  h->event = &h->owned;
  handed_.push_back(h.get());
  h.release();
}

void CallbackHub::pump() {
  for (;;) {
    Handed *h;
    {
      std::lock_guard<std::mutex> hold(mu_);
      if (handed_.empty()) break;
      h = handed_.front();
      handed_.pop_front();
    }
    struct Finish {  // the worker goes on whatever the delivery did
      CallbackHub *hub;
      Handed *h;
      ~Finish() {
        if (!h->waits) {
          delete h;
          return;
        }
        std::lock_guard<std::mutex> hold(hub->mu_);
        h->done = true;
        hub->cv_.notify_all();
      }
    } finish{this, h};
    deliver(*h->event);
  }
  if (pumping_ && std::chrono::steady_clock::now() - last_ >= std::chrono::seconds(1)) {
    last_poll_ = std::chrono::steady_clock::now();
    Event poll(kWherePolling);
    deliver(poll);
  }
}

void CallbackHub::poll(bool now) {
  if (std::this_thread::get_id() != owner_) return;
  const auto t = std::chrono::steady_clock::now();
  if (!now && std::chrono::duration<double>(t - last_poll_).count() < kPollEvery) return;
  last_poll_ = t;
  pump();
  Event e(kWherePolling);
  deliver(e);
}

void CallbackHub::set_pumping(bool on) {
  std::lock_guard<std::mutex> hold(mu_);
  pumping_ = on;
}

void CallbackHub::message(std::string_view text) {
  std::string lines;
  {
    std::lock_guard<std::mutex> hold(mu_);
    partial_.append(text);
    const size_t end = partial_.rfind('\n');
    if (end == std::string::npos) return;
    lines.assign(partial_, 0, end + 1);
    partial_.erase(0, end + 1);
  }
  size_t from = 0;
  while (from < lines.size()) {
    const size_t end = lines.find('\n', from);
    Event e(kWhereMessage);
    e.text.assign(lines, from, end - from + 1);
    e.has |= 1u << 1;  // MSG_STRING
    raise(e);
    from = end + 1;
  }
}

#ifdef VIVAZADE_TESTING
void fail_next_callback_removal(int code) { g_fail_removal.store(code); }
#endif

}  // namespace vrx

using namespace vrx;

namespace {

// Looks the call up; the event's items are read under the same lock, so the
// call cannot end halfway.
template <class F>
int with_call(void *cbdata, F &&read) {
  if (!cbdata) return VRX_ERROR_NULL_ARGUMENT;
  VRXmodel *model = nullptr;
  std::string text;
  int rc;
  {
    std::lock_guard<std::mutex> hold(g_calls_mu);
    auto it = g_calls.find(reinterpret_cast<std::uintptr_t>(cbdata));
    if (it == g_calls.end()) return VRX_ERROR_CALLBACK;  // stale or foreign
    model = it->second.model;
    rc = read(it->second, text);
  }
  if (rc && !text.empty()) {
    std::lock_guard hold(model->entry.mu);
    note_model_failure(model, rc, text.c_str());
  }
  return rc;
}

}  // namespace

extern "C" {

VRX_API int VRXsetcallbackfunc(VRXmodel *model, VRXcallback cb, void *usrdata) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
#ifdef VIVAZADE_TESTING
    if (!cb)
      if (const int rc = g_fail_removal.exchange(0)) {
        note_model_failure(model, rc, "Callback removal failed (test)");
        return rc;
      }
#endif
    model->cbfunc = cb;
    model->cbusrdata = cb ? usrdata : nullptr;
    return 0;
  });
}

VRX_API int VRXgetcbwhatinfo(void *cbdata, int what, int *typeP, int *sizeP) {
  return vrx::guard([&]() -> int {
    return with_call(cbdata, [&](const CbCall &, std::string &text) -> int {
      if (!typeP || !sizeP) {
        text = "Null pointer for the type or size of a callback item";
        return VRX_ERROR_NULL_ARGUMENT;
      }
      const WhatInfo *w = what_info(what);
      if (!w) {
        text = "Unknown callback what code " + std::to_string(what);
        return VRX_ERROR_INVALID_ARGUMENT;
      }
      *typeP = w->type;
      *sizeP = w->array;
      return 0;
    });
  });
}

VRX_API int VRXcbget(void *cbdata, int where, int what, void *resultP) {
  return vrx::guard([&]() -> int {
    return with_call(cbdata, [&](const CbCall &call, std::string &text) -> int {
      const Event &e = *call.event;
      if (!resultP) {
        text = "Null pointer for the result of a callback query";
        return VRX_ERROR_NULL_ARGUMENT;
      }
      if (where != e.where) {
        text = "Callback where code " + std::to_string(where) + " is not the event's (" +
               std::to_string(e.where) + ")";
        return VRX_ERROR_CALLBACK;
      }
      const WhatInfo *w = what_info(what);
      if (!w) {
        text = "Unknown callback what code " + std::to_string(what);
        return VRX_ERROR_INVALID_ARGUMENT;
      }
      if (what == 6002 || what == 6003) {  // RUNTIME, WORK
        *static_cast<double *>(resultP) = what == 6002 ? call.hub->runtime() : call.hub->work();
        return 0;
      }
      if (what / 1000 != e.where) {
        text = "Callback what code " + std::to_string(what) + " is not available at where " +
               std::to_string(e.where);
        return VRX_ERROR_CALLBACK;
      }
      const int k = what - 1000 * e.where;
      const bool served = w->array ? !e.array.empty() : (e.has >> k) & 1u;
      if (!served) {
        text = "Callback what code " + std::to_string(what) + " is not reported by this solver";
        return VRX_ERROR_DATA_NOT_AVAILABLE;
      }
      if (w->array)  // the user's columns only (CallbackHub::raise cut it to them)
        std::memcpy(resultP, e.array.data(),
                    std::min(e.array.size(), static_cast<size_t>(call.hub->num_vars)) * sizeof(double));
      else if (w->type == 3)
        *static_cast<const char **>(resultP) = e.text.c_str();
      else if (w->type == 1)
        *static_cast<int *>(resultP) = static_cast<int>(e.value[k]);
      else
        *static_cast<double *>(resultP) = e.value[k];
      return 0;
    });
  });
}

}  // extern "C"

namespace {

// A proposed solution: the given values fixed (within the column bounds),
// the lazy rows so far added as rows, the rest solved for (an LP when every
// integer column is given, else a MIP with a small node limit, within the
// time left).  A solution found is accepted: counted, kept for the result
// and its objective written; none gives the no-solution value.
int propose_solution(CallbackHub &hub, VRXmodel *model, const double *given, double &obj,
                     std::string &text) {
  const SolveProblem &p = *hub.problem;
  const int n = p.num_cols();
  const double tol = hub.settings.FeasibilityTol;
  const int sense = p.objsense == -1 ? -1 : 1;
  SolveProblem q = p;
  q.start.clear();
  q.hint.clear();
  bool all_integers_given = true;
  for (int j = 0; j < n; ++j) {
    const double v = given[j];
    if (std::isnan(v)) {
      text = "A proposed solution value is NaN";
      return VRX_ERROR_INVALID_ARGUMENT;
    }
    if (is_undefined(v)) {
      if (!q.vtype.empty() && q.vtype[j] != 'C') all_integers_given = false;
      continue;
    }
    if (v < p.lb[j] - tol || v > p.ub[j] + tol) {  // outside its bounds: not used
      obj = EventSink::no_solution(sense);
      return 0;
    }
    q.lb[j] = q.ub[j] = v;
  }
  if (q.rstart.empty()) q.rstart.push_back(0);
  for (const ExtraRow &r : hub.lazy_from(0)) {
    q.rindex.insert(q.rindex.end(), r.idx.begin(), r.idx.end());
    q.rvalue.insert(q.rvalue.end(), r.val.begin(), r.val.end());
    q.rstart.push_back(static_cast<int64_t>(q.rindex.size()));
    q.sense.push_back(r.sense);
    q.rhs.push_back(r.rhs);
    if (!q.rlo.empty()) q.rlo.push_back(-kInfinity);
  }
  SolveSettings s = hub.settings;
  s.events = nullptr;
  s.OutputFlag = 0;
  if (!all_integers_given) s.NodeLimit = 500;
  if (!is_infinite(s.TimeLimit)) s.TimeLimit = std::max(0.0, s.TimeLimit - hub.runtime());
  SolveResult r;
  std::string error;
  if (int rc = solve(q, s, LogFn(), &model->terminate, r, error)) {
    text = "The proposed solution could not be checked: " + error;
    return rc;
  }
  if (r.solcount == 0 || r.x.size() != static_cast<size_t>(n)) {
    obj = EventSink::no_solution(sense);
    return 0;
  }
  obj = r.objval;
  const double lowered = sense * obj;
  hub.add_proposed(EventSink::Proposed{lowered, r.x});
  hub.record_incumbent(lowered);
  return 0;
}

// A cut or lazy row of the callback in progress: where MIPNODE (cuts and
// lazy rows) or MIPSOL (lazy rows); checked whole before it is kept, and
// kept as the model keeps its own rows: the terms of one column summed into
// one (HiGHS refuses a row that names a column twice), terms of zero left
// out.
int add_callback_row(void *cbdata, int len, const int *ind, const double *val, char sense,
                     double rhs, bool lazy) {
  return with_call(cbdata, [&](const CbCall &call, std::string &text) -> int {
    const int where = call.event->where;
    if (where != kWhereMipNode && (!lazy || where != kWhereMipSol)) {
      text = lazy ? "Lazy constraints can only be added at MIPNODE or MIPSOL"
                  : "Cuts can only be added at MIPNODE";
      return VRX_ERROR_CALLBACK;
    }
    if (len < 0 || (len > 0 && (!ind || !val))) {
      text = "Invalid terms of a callback row";
      return len < 0 ? VRX_ERROR_INVALID_ARGUMENT : VRX_ERROR_NULL_ARGUMENT;
    }
    if (sense != '<' && sense != '>' && sense != '=') {
      text = std::string("Invalid sense of a callback row: ") + (sense ? std::string(1, sense) : "NUL");
      return VRX_ERROR_INVALID_ARGUMENT;
    }
    if (std::isnan(rhs)) {
      text = "Right-hand side of a callback row is NaN";
      return VRX_ERROR_INVALID_ARGUMENT;
    }
    ExtraRow row;
    row.sense = sense;
    row.rhs = rhs;
    row.idx.reserve(static_cast<size_t>(len));
    row.val.reserve(static_cast<size_t>(len));
    for (int k = 0; k < len; ++k) {
      if (ind[k] < 0 || ind[k] >= call.hub->num_vars) {
        text = "Variable index " + std::to_string(ind[k]) + " of a callback row out of range";
        return VRX_ERROR_INDEX_OUT_OF_RANGE;
      }
      if (std::isnan(val[k]) || std::isinf(val[k])) {
        text = "Coefficient of a callback row is not finite";
        return VRX_ERROR_INVALID_ARGUMENT;
      }
    }
    std::vector<std::pair<int, double>> terms;
    terms.reserve(static_cast<size_t>(len));
    for (int k = 0; k < len; ++k) terms.emplace_back(ind[k], val[k]);
    std::stable_sort(terms.begin(), terms.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t k = 0; k < terms.size();) {
      const int j = terms[k].first;
      double sum = 0.0;
      for (; k < terms.size() && terms[k].first == j; ++k) sum += terms[k].second;
      if (sum != 0.0) row.idx.push_back(j), row.val.push_back(sum);
    }
    call.hub->add_row(lazy, std::move(row));
    return 0;
  });
}

}  // namespace

extern "C" {

VRX_API int VRXcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval,
                      char lazysense, double lazyrhs) {
  return vrx::guard([&]() -> int {
    return add_callback_row(cbdata, lazylen, lazyind, lazyval, lazysense, lazyrhs, true);
  });
}

VRX_API int VRXcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval,
                     char cutsense, double cutrhs) {
  return vrx::guard([&]() -> int {
    return add_callback_row(cbdata, cutlen, cutind, cutval, cutsense, cutrhs, false);
  });
}

VRX_API int VRXcbproceed(void *cbdata) {
  return vrx::guard([&]() -> int {
    return with_call(cbdata, [&](const CbCall &call, std::string &) -> int {
      if (call.event->where == kWhereMipNode) call.hub->proceed = true;
      return 0;
    });
  });
}

VRX_API int VRXcbstoponemultiobj(VRXmodel *model, void *cbdata, int objnum) {
  return vrx::guard([&]() -> int {
    if (int rc = check_model(model)) return rc;
    return with_call(cbdata, [&](const CbCall &call, std::string &text) -> int {
      if (model != call.model) {
        text = "The callback data belongs to another model";
        return VRX_ERROR_INVALID_ARGUMENT;
      }
      switch (call.hub->request_stop(objnum)) {
        case EventSink::StopPass::kDone:
          return 0;
        case EventSink::StopPass::kNotRunning:
          text = "No multi-objective optimization is running";
          return VRX_ERROR_INVALID_ARGUMENT;
        case EventSink::StopPass::kUnknownObjective:
          break;
      }
      text = "Objective " + std::to_string(objnum) + " is not an objective of this model";
      return VRX_ERROR_INVALID_ARGUMENT;
    });
  });
}

VRX_API int VRXcbsolution(void *cbdata, const double *solution, double *objvalP) {
  return vrx::guard([&]() -> int {
    CallbackHub *hub = nullptr;
    VRXmodel *model = nullptr;
    int rc = with_call(cbdata, [&](const CbCall &call, std::string &text) -> int {
      const int where = call.event->where;
      if (where != kWhereMip && where != kWhereMipNode && where != kWhereMipSol) {
        text = "Solutions can only be proposed at MIP, MIPNODE or MIPSOL";
        return VRX_ERROR_CALLBACK;
      }
      if (!solution || !objvalP) {
        text = "Null pointer for a proposed solution or its objective";
        return VRX_ERROR_NULL_ARGUMENT;
      }
      if (!call.hub->problem || !call.hub->on_owner_thread()) {
        text = "A solution can only be proposed from the callback's own thread";
        return VRX_ERROR_CALLBACK;
      }
      hub = call.hub;
      model = call.model;
      return 0;
    });
    if (rc) return rc;
    std::string text;
    double obj = 0.0;
    rc = propose_solution(*hub, model, solution, obj, text);
    if (rc) {
      std::lock_guard hold(model->entry.mu);
      note_model_failure(model, rc, text.c_str());
      return rc;
    }
    *objvalP = obj;
    return 0;
  });
}

}  // extern "C"
