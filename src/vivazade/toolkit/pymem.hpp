// A work array from the interpreter's allocator, released by its destructor.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vz {

template <class T>
struct PyMemArray {
  T *p = nullptr;
  PyMemArray() = default;
  PyMemArray(const PyMemArray &) = delete;
  PyMemArray &operator=(const PyMemArray &) = delete;
  ~PyMemArray() { PyMem_Free(p); }
  // Room for n items (at least one); false with MemoryError set.
  bool alloc(Py_ssize_t n) {
    if (n > PY_SSIZE_T_MAX / static_cast<Py_ssize_t>(sizeof(T)) - 1) {
      PyErr_NoMemory();
      return false;
    }
    p = static_cast<T *>(PyMem_Malloc((n ? n : 1) * sizeof(T)));
    if (!p) PyErr_NoMemory();
    return p != nullptr;
  }
};

}  // namespace vz
