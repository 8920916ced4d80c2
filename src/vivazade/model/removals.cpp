#include "model/removals.hpp"

#include <unordered_map>
#include <utility>

namespace vz::model::removals {

namespace {

// Beyond this many notes an update walks anyway: the notes are dropped.
constexpr size_t kMaxNotes = size_t{1} << 18;

struct Notes {
  std::vector<Removal> list;
  bool complete = true;
};

std::unordered_map<VRXmodel *, Notes> &all() {
  static auto *notes = new std::unordered_map<VRXmodel *, Notes>();  // lives as long as the module
  return *notes;
}

// The notes of the model noted last (map nodes stay where they are until erased).
VRXmodel *g_last = nullptr;
Notes *g_last_notes = nullptr;

void release(std::vector<Removal> &list) {
  std::vector<Removal> gone;
  gone.swap(list);  // released after the notes no longer hold them
  for (const Removal &r : gone) Py_DECREF(r.handle);
}

}  // namespace

void note(VRXmodel *m, PyObject *handle, int kind, long state) {
  if (!m) return;
  Notes *n = g_last_notes;
  if (m != g_last || !n) {
    try {
      n = &all()[m];
    } catch (...) {  // no room for a new entry: this model's next update walks
      auto it = all().find(m);
      if (it != all().end()) {
        it->second.complete = false;
        release(it->second.list);
      }
      return;
    }
    g_last = m;
    g_last_notes = n;
  }
  if (!n->complete) return;
  if (n->list.size() >= kMaxNotes) {
    n->complete = false;
    release(n->list);
    return;
  }
  try {
    n->list.push_back({Py_NewRef(handle), kind, state});
  } catch (...) {
    Py_DECREF(handle);
    n->complete = false;
    release(n->list);
  }
}

Taken take(VRXmodel *m) {
  Taken t;
  auto it = all().find(m);
  if (it == all().end()) return t;
  t.list.swap(it->second.list);
  t.complete = it->second.complete;
  if (g_last == m) g_last = nullptr, g_last_notes = nullptr;
  all().erase(it);
  return t;
}

void forget(VRXmodel *m) { Taken dropped = take(m); }

}  // namespace vz::model::removals
