// The term storage of an expression block: a growable C array of terms,
// each holding strong references to its variable handles and a double.
// An expression costs its objects no Python float or list per term.
//
// Releasing references may run any code (a handle's finalizer), and that
// code may reach the array again; every operation that drops references
// therefore detaches them from the array first and drops them afterwards.
#pragma once

#include <cstring>
#include <limits>

#include "toolkit/ref.hpp"

namespace vz::expr {

struct LinTerm {
  PyObject *var;
  double coef;
  static constexpr int kObjects = 1;
  PyObject *object(int) const { return var; }
};

struct QuadTerm {
  PyObject *var1;
  PyObject *var2;
  double coef;
  static constexpr int kObjects = 2;
  PyObject *object(int k) const { return k ? var2 : var1; }
};

// All-zero bytes are an empty array (blocks are zeroed when made).
template <class T>
struct TermArray {
  T *data;
  Py_ssize_t size;
  Py_ssize_t cap;

  // Room for `extra` more terms; false with MemoryError.
  bool reserve(Py_ssize_t extra) {
    if (extra <= cap - size) return true;
    constexpr Py_ssize_t kMaxTerms = std::numeric_limits<Py_ssize_t>::max() / Py_ssize_t(sizeof(T)) / 2;
    if (extra > kMaxTerms - size) {
      PyErr_NoMemory();
      return false;
    }
    Py_ssize_t want = size + extra;
    Py_ssize_t grown = cap < 4 ? 4 : cap + cap / 2;
    if (grown < want) grown = want;
    if (grown > kMaxTerms) grown = want;
    T *p = static_cast<T *>(PyMem_Realloc(data, static_cast<size_t>(grown) * sizeof(T)));
    if (!p) {
      PyErr_NoMemory();
      return false;
    }
    data = p;
    cap = grown;
    return true;
  }
  // Appends `t`, taking new references to its objects.
  bool push(const T &t) {
    if (size == cap && !reserve(1)) return false;
    for (int k = 0; k < T::kObjects; ++k) Py_INCREF(t.object(k));
    data[size++] = t;
    return true;
  }
  // Appends `t` whose references the caller gives (room reserved before).
  void push_stolen(const T &t) { data[size++] = t; }
  // Appends n terms of `src` (which may be this array), new references
  // taken, each coefficient times `mult`.
  bool extend(const T *src, Py_ssize_t n, double mult = 1.0) {
    if (n == 0) return true;
    if (src == data) {  // own terms: the buffer may move
      if (!reserve(n)) return false;
      src = data;
    } else if (!reserve(n)) {
      return false;
    }
    T *out = data + size;
    std::memcpy(static_cast<void *>(out), src, static_cast<size_t>(n) * sizeof(T));
    for (Py_ssize_t i = 0; i < n; ++i) {
      for (int k = 0; k < T::kObjects; ++k) Py_INCREF(out[i].object(k));
      if (mult != 1.0) out[i].coef *= mult;
    }
    size += n;
    return true;
  }
  // Keeps the first n terms (n <= size) and drops the others.
  void truncate(Py_ssize_t n) {
    while (size > n) {
      T t = data[--size];
      for (int k = 0; k < T::kObjects; ++k) Py_DECREF(t.object(k));
    }
  }
  // Hands the whole storage to the caller and leaves this array empty.
  TermArray detach() {
    TermArray out = *this;
    data = nullptr;
    size = cap = 0;
    return out;
  }
  // Drops every term and the buffer (the array must be detached first
  // when other code may reach it meanwhile: see release()).
  void free_all() {
    for (Py_ssize_t i = 0; i < size; ++i)
      for (int k = 0; k < T::kObjects; ++k) Py_DECREF(data[i].object(k));
    PyMem_Free(data);
    data = nullptr;
    size = cap = 0;
  }
  // Drops the references of a detached array and keeps its buffer.
  void drop_terms() {
    for (Py_ssize_t i = 0; i < size; ++i)
      for (int k = 0; k < T::kObjects; ++k) Py_DECREF(data[i].object(k));
    size = 0;
  }
  // Empties the array, safe against code that runs while references drop.
  void release() {
    TermArray old = detach();
    old.free_all();
  }
  int visit(visitproc visit, void *arg) const {
    for (Py_ssize_t i = 0; i < size; ++i)
      for (int k = 0; k < T::kObjects; ++k)
        if (int r = visit(data[i].object(k), arg)) return r;
    return 0;
  }
  // The terms in place of this array's (references given), then the old
  // ones dropped.
  void replace(TermArray &&other) {
    TermArray old = *this;
    *this = other;
    other.data = nullptr;
    other.size = other.cap = 0;
    old.free_all();
  }
};

// A term array a function owns (a snapshot, a result being built): its
// terms are dropped when the scope ends unless they were handed on (detach,
// replace) before.  Only its owner reaches it, so code run meanwhile cannot
// change it.
template <class T>
struct OwnedTerms {
  TermArray<T> t{};
  OwnedTerms() = default;
  OwnedTerms(const OwnedTerms &) = delete;
  OwnedTerms &operator=(const OwnedTerms &) = delete;
  ~OwnedTerms() { t.release(); }
};

}  // namespace vz::expr
