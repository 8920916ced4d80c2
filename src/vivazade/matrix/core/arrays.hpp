// numpy for the matrix classes: imported on first use (never when the
// module is imported), and the two ways native loops reach array storage.
// Numeric arrays go through the buffer protocol (arrays made here with
// numpy.empty, or converted with numpy.ascontiguousarray, so C order);
// object arrays, for which numpy exports no buffer, are read at the data
// address their array interface gives, element pointers only.
#pragma once

#include <initializer_list>
#include <vector>

#include "toolkit/ref.hpp"

namespace vz::matrix {

// The numpy module (borrowed; imported at the first call), null with the
// import error set.
PyObject *numpy();
// The scipy.sparse module (borrowed; imported at the first call), null with
// the import error set.
PyObject *scipy_sparse();
// numpy.<name> (new reference).
Ref np_attr(const char *name);
// numpy.<name>(*args, **kw) with keywords given as name/value pairs (a null
// value leaves its keyword out).
struct Kw {
  const char *name;
  PyObject *value;
};
Ref np_call(const char *name, std::initializer_list<PyObject *> args,
            std::initializer_list<Kw> kw = {});
// obj.<name>(*args, **kw), the same way.
Ref call_method(PyObject *obj, const char *name, std::initializer_list<PyObject *> args,
                std::initializer_list<Kw> kw = {});
// 1 when obj is a numpy.ndarray (subclasses included), 0 when not, -1 on error.
int is_ndarray(PyObject *obj);
// Python's unpacking of `obj` into exactly `n` values, with its error texts.
bool unpack(PyObject *obj, Ref *out, int n);
// numpy.issubdtype(obj.<attr>.dtype, numpy.integer): 1, 0, or -1 on error.
int integer_dtype(PyObject *obj, const char *attr);
// obj.<attr>.dtype == numpy.dtype("float64"): 1, 0, or -1 on error.
int float64_dtype(PyObject *obj, const char *attr);

// A writable or read-only C-contiguous buffer of an array, released by the
// destructor.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  ~Buffer();
  bool open(PyObject *arr, bool writable);
  void *data() const { return view_.buf; }

 private:
  Py_buffer view_{};
  bool open_ = false;
};

// A new C-ordered array of `shape` and numpy dtype `dtype` with its storage
// open for writing.
bool new_array(PyObject *shape, const char *dtype, Ref &arr, Buffer &buf);

// The elements of an object array in C order, read from its storage (an
// array of another dtype is read as numpy.asarray(arr, dtype=object)).  The
// walk holds the array; no code that could resize it may run during a walk
// over its storage.
// Stores `value` (stolen) in an object array cell, dropping what was there.
inline void swap_in(PyObject **cell, PyObject *value) {
  PyObject *old = *cell;
  *cell = value;
  Py_XDECREF(old);
}

class ObjectWalk {
 public:
  bool open(PyObject *arr);
  Py_ssize_t size() const { return size_; }
  // The array walked: the one opened, or its conversion to dtype object.
  PyObject *array() const { return arr_.get(); }
  // The element cells in C order as one run (a C-contiguous array, before
  // the first next()), else null; writers swap references as next_slot's do.
  PyObject **cells() const;
  // The next element in C order (borrowed; size() calls in all).
  PyObject *next() { return *next_slot(); }
  // The storage cell of the next element in C order, for writers that swap
  // the reference held there (an object array of numpy's own).
  PyObject **next_slot() {
    PyObject **e = reinterpret_cast<PyObject **>(const_cast<char *>(p_));
    for (int d = ndim_ - 1; d >= 0; --d) {
      p_ += strides_[d];
      if (++at_[d] < shape_[d]) break;
      p_ -= strides_[d] * shape_[d];
      at_[d] = 0;
    }
    return e;
  }
  // `fast(i, elem)` runs no Python code and returns 1 to go on, 0 when
  // element i needs Python code, -1 on error; from the first 0 on, the walk
  // goes on over a list of the elements taken then, with `slow(i, elem)`
  // (which may run any code) returning false on error.
  template <class Fast, class Slow>
  bool each(Fast fast, Slow slow) {
    for (Py_ssize_t i = 0; i < size_; ++i) {
      const int r = fast(i, next());
      if (r < 0) return false;
      if (r == 0) return rest(i, slow);
    }
    return true;
  }

 private:
  template <class Slow>
  bool rest(Py_ssize_t from, Slow slow) {
    Ref items(snapshot());
    if (!items) return false;
    for (Py_ssize_t i = from; i < PyList_GET_SIZE(items.get()); ++i) {
      Ref e = Ref::borrow(PyList_GET_ITEM(items.get(), i));
      if (!slow(i, e.get())) return false;
    }
    return true;
  }
  PyObject *snapshot() const;
  Ref arr_;
  const char *p_ = nullptr;
  int ndim_ = 0;
  Py_ssize_t size_ = 0;
  std::vector<Py_ssize_t> shape_, strides_, at_;
};

}  // namespace vz::matrix
