#include "matrix/core/states.hpp"

#include <climits>
#include <cstring>
#include <new>

#include "elements/state.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/matrixstate.hpp"
#include "toolkit/convert.hpp"

namespace vz::matrix {

namespace {

using Entry = StateMemo::Entry;

// Whether the walk's elements are, in C order, the n elements of `e`.
bool same_elements(ObjectWalk &walk, const Entry &e) {
  const Py_ssize_t n = walk.size();
  if (static_cast<size_t>(n) != e.elems.size()) return false;
  if (PyObject **cells = walk.cells())
    return std::memcmp(cells, e.elems.data(), static_cast<size_t>(n) * sizeof(PyObject *)) == 0;
  for (Py_ssize_t i = 0; i < n; ++i)
    if (walk.next() != e.elems[static_cast<size_t>(i)]) return false;
  return true;
}

// The states kept for `arr` when they are still its elements' states: with
// `own` given, only those of a walk that found every element's `_cmodel` to
// be `own`.
const Entry *remembered(StateMemo &memo, int kind, PyTypeObject *plain, PyObject *arr,
                        PyObject *own, ObjectWalk &walk) {
  const std::uint64_t writes = elements::field_writes();
  for (Entry &e : memo.entries) {
    // The count only grows: an older entry is never used again, and only
    // the one of this array keeps its room (for this walk to fill).
    if (e.writes != writes && e.arr != arr && !e.elems.empty()) e = Entry();
    if (e.arr != arr || e.kind != kind || e.type != plain || e.writes != writes) continue;
    if (own && e.own != own) continue;
    if (!same_elements(walk, e)) return nullptr;
    e.used = ++memo.clock;
    return &e;
  }
  return nullptr;
}

// The entry a new walk of `arr` fills: the one it had, else the one least
// recently used.
Entry &slot_for(StateMemo &memo, const void *arr) {
  Entry *pick = &memo.entries[0];
  for (Entry &e : memo.entries) {
    if (e.arr == arr) return e;
    if (e.used < pick->used) pick = &e;
  }
  return *pick;
}

}  // namespace

bool read_kind_states(int kind, PyObject *arr, PyObject *own, int *out, bool *foreign) {
  using elements::names;
  *foreign = false;
  ObjectWalk walk;
  if (!walk.open(arr)) return false;
  PyObject *const field = names().index[kind], *const cmodel = names().cmodel;
  PyTypeObject *const plain = elements::plain_fields(kind) ? elements::handle_type(kind) : nullptr;
  const Py_ssize_t n = walk.size();
  StateMemo &memo = state().states;
  // Only an array walked as it is (not a conversion made for this walk).
  const bool as_is = plain && n > 0 && walk.array() == arr;
  if (as_is) {
    if (const Entry *e = remembered(memo, kind, plain, arr, own, walk)) {
      std::memcpy(out, e->states.data(), static_cast<size_t>(n) * sizeof(int));
      return true;
    }
    if (!walk.open(arr)) return false;  // the comparison may have moved it on
  }
  // The elements as read, kept while every one is read from its own
  // storage and none is under the collector.
  Entry *keep = nullptr;
  if (as_is) {
    keep = &slot_for(memo, arr);
    keep->arr = nullptr;
    try {
      keep->elems.resize(static_cast<size_t>(n));
      keep->states.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc &) {
      keep = nullptr;  // read without keeping
    }
  }
  const std::uint64_t writes = elements::field_writes();
  auto fast = [&](Py_ssize_t i, PyObject *h) -> int {
    if (Py_TYPE(h) != plain) return 0;
    // The instance's own storage: neither read runs code.
    Ref f(elements::read_field(h, field));
    Ref m(f && own ? elements::read_field(h, cmodel) : nullptr);
    if (!f || (own && !m) || !PyLong_CheckExact(f.get())) return PyErr_Occurred() ? -1 : 0;
    int overflow = 0;
    const long s = PyLong_AsLongAndOverflow(f.get(), &overflow);
    if (overflow || s < INT_MIN || s > INT_MAX) return 0;
    out[i] = static_cast<int>(s);
    if (own && m.get() != own) *foreign = true;
    if (keep) {
      if (PyObject_GC_IsTracked(h)) {
        keep = nullptr;
      } else {
        keep->elems[static_cast<size_t>(i)] = h;
      }
    }
    return 1;
  };
  auto slow = [&](Py_ssize_t i, PyObject *h) {
    keep = nullptr;
    Ref f(PyObject_GetAttr(h, field));
    if (!f || !to_int32(f.get(), out + i)) return false;
    if (!own) return true;
    Ref m(PyObject_GetAttr(h, cmodel));
    if (!m) return false;
    if (m.get() != own) *foreign = true;
    return true;
  };
  if (!walk.each(fast, slow)) return false;
  if (keep && !*foreign && elements::field_writes() == writes) {
    std::memcpy(keep->states.data(), out, static_cast<size_t>(n) * sizeof(int));
    keep->arr = arr;
    keep->type = plain;
    keep->own = own;
    keep->kind = kind;
    keep->writes = writes;
    keep->used = ++memo.clock;
  }
  return true;
}

}  // namespace vz::matrix
