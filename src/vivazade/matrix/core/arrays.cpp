/*
 * Reaches numpy from native code through attribute lookups and vectorcalls, and exposes array
 * storage as raw pointers. np_attr and np_call serve the dtype tests and array creation further
 * down, while the modules and the ndarray class are kept in MatrixState until its clear() drops
 * them. Failures travel as a null, false or -1 with the Python error set, which lets calls be
 * chained and tested once at the end. ObjectWalk::open must succeed before the walk's other
 * methods are used, because it fills in the address, shape and strides they read.
 */
#include "matrix/core/arrays.hpp"

#include "matrix/core/matrixstate.hpp"

namespace vz::matrix {

namespace {

// A call with keywords from name/value pairs (a keyword whose value is null
// is left out), made as one vectorcall: no argument tuple or keyword dict.
Ref call_kw(PyObject *fn, std::initializer_list<PyObject *> args, std::initializer_list<Kw> kw) {
  constexpr size_t kMax = 8;
  PyObject *stack[kMax];
  size_t n = 0;
  for (PyObject *a : args) {
    // Stops before the array overflows; the shortfall is caught below, where nine arguments give
    // npos 8 against a size of 9 and raise SystemError.
    if (n == kMax) break;
    stack[n++] = a;
  }
  const size_t npos = n;
  size_t nkw = 0;
  for (const Kw &k : kw) nkw += k.value != nullptr;
  if (npos != args.size() || npos + nkw > kMax) {
    PyErr_SetString(PyExc_SystemError, "too many arguments for a numpy call");
    return Ref();
  }
  // Vectorcall wants keyword values straight after the positional ones, in the order of this
  // tuple. For np_call("empty", {shape}, {{"dtype", dt}}) the stack is shape, dt, with npos 1 and
  // names ("dtype",). Without keywords the tuple stays null, which vectorcall accepts.
  Ref names(nkw ? PyTuple_New(static_cast<Py_ssize_t>(nkw)) : nullptr);
  if (nkw && !names) return Ref();
  Py_ssize_t j = 0;
  for (const Kw &k : kw) {
    if (!k.value) continue;
    PyObject *name = PyUnicode_InternFromString(k.name);
    if (!name) return Ref();
    // The tuple takes over the reference to `name`, so it is not released here; the values on the
    // stack stay borrowed from the caller.
    PyTuple_SET_ITEM(names.get(), j++, name);
    stack[n++] = k.value;
  }
  return Ref(PyObject_Vectorcall(fn, stack, npos, names.get()));
}

}  // namespace

PyObject *numpy() {
  MatrixState &s = state();
  // A failed import leaves the slot null, so the next call tries again.
  if (!s.numpy) s.numpy = PyImport_ImportModule("numpy");
  return s.numpy;
}

PyObject *scipy_sparse() {
  MatrixState &s = state();
  if (!s.sparse) s.sparse = PyImport_ImportModule("scipy.sparse");
  return s.sparse;
}

Ref np_attr(const char *name) {
  PyObject *np = numpy();
  return np ? Ref(PyObject_GetAttrString(np, name)) : Ref();
}

Ref np_call(const char *name, std::initializer_list<PyObject *> args,
            std::initializer_list<Kw> kw) {
  Ref fn = np_attr(name);
  return fn ? call_kw(fn.get(), args, kw) : Ref();
}

Ref call_method(PyObject *obj, const char *name, std::initializer_list<PyObject *> args,
                std::initializer_list<Kw> kw) {
  Ref fn(PyObject_GetAttrString(obj, name));
  return fn ? call_kw(fn.get(), args, kw) : Ref();
}

int is_ndarray(PyObject *obj) {
  MatrixState &s = state();
  if (!s.ndarray) {
    Ref cls = np_attr("ndarray");
    if (!cls) return -1;
    // If numpy.ndarray is not a real type, the slower isinstance test is used and nothing is
    // cached, because the fast path casts the cached object to PyTypeObject.
    if (!PyType_Check(cls.get())) return PyObject_IsInstance(obj, cls.get());
    s.ndarray = cls.release();
  }
  return PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject *>(s.ndarray)) ? 1 : 0;
}

bool unpack(PyObject *obj, Ref *out, int n) {
  Ref it(PyObject_GetIter(obj));
  if (!it) {
    // Only a TypeError is reworded; another exception raised by the object's __iter__ passes
    // through as it is.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                   Py_TYPE(obj)->tp_name);
    }
    return false;
  }
  for (int k = 0; k < n; ++k) {
    out[k].reset(PyIter_Next(it.get()));
    if (!out[k]) {
      // PyIter_Next returns null both at the end and on error, so the ValueError is set only when
      // no exception is pending. Unpacking one item into n = 2 reports "expected 2, got 1".
      // Entries of `out` already filled stay set.
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)", n,
                     k);
      return false;
    }
  }
  // One more item is drawn to detect a surplus; a null here may also be an error, which the final
  // return checks.
  Ref extra(PyIter_Next(it.get()));
  if (extra) {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %d)", n);
    return false;
  }
  return !PyErr_Occurred();
}

namespace {

Ref dtype_of(PyObject *obj, const char *attr) {
  Ref arr(PyObject_GetAttrString(obj, attr));
  return arr ? Ref(PyObject_GetAttrString(arr.get(), "dtype")) : Ref();
}

}  // namespace

int integer_dtype(PyObject *obj, const char *attr) {
  Ref dt = dtype_of(obj, attr);
  Ref integer = dt ? np_attr("integer") : Ref();
  Ref r = integer ? np_call("issubdtype", {dt.get(), integer.get()}) : Ref();
  // A null anywhere in the chain ends here as -1, with the error of the step that failed.
  return r ? PyObject_IsTrue(r.get()) : -1;
}

int float64_dtype(PyObject *obj, const char *attr) {
  Ref dt = dtype_of(obj, attr);
  Ref f64(dt ? PyUnicode_FromString("float64") : nullptr);
  Ref want = f64 ? np_call("dtype", {f64.get()}) : Ref();
  return want ? PyObject_RichCompareBool(dt.get(), want.get(), Py_EQ) : -1;
}

Buffer::~Buffer() {
  if (open_) PyBuffer_Release(&view_);
}

// A strided or transposed array fails with an error instead of being copied, so data() can be
// indexed as one C-order run. `open_` records success, and the destructor releases the view only
// then.
bool Buffer::open(PyObject *arr, bool writable) {
  const int flags = PyBUF_C_CONTIGUOUS | (writable ? PyBUF_WRITABLE : 0);
  open_ = PyObject_GetBuffer(arr, &view_, flags) == 0;
  return open_;
}

// numpy.empty does not initialise numeric storage, so the caller must write every element before
// the array is handed out.
bool new_array(PyObject *shape, const char *dtype, Ref &arr, Buffer &buf) {
  Ref dt(PyUnicode_FromString(dtype));
  arr = dt ? np_call("empty", {shape}, {{"dtype", dt.get()}}) : Ref();
  return arr && buf.open(arr.get(), true);
}

bool ObjectWalk::open(PyObject *arr) {
  Ref iface(PyObject_GetAttrString(arr, "__array_interface__"));
  if (!iface) return false;
  PyObject *typestr = PyDict_GetItemString(iface.get(), "typestr");
  // "|O" is numpy's type string for object arrays. With another dtype the storage does not hold
  // PyObject pointers, so it is converted first and the interface is read again from the
  // conversion.
  if (!typestr || !PyUnicode_Check(typestr) || PyUnicode_CompareWithASCIIString(typestr, "|O")) {
    Ref obj(PyUnicode_FromString("object"));
    Ref conv = obj ? np_call("asarray", {arr}, {{"dtype", obj.get()}}) : Ref();
    if (!conv) return false;
    Ref again(PyObject_GetAttrString(conv.get(), "__array_interface__"));
    if (!again) return false;
    arr = conv.get();
    arr_ = conv;
    iface = again;
  } else {
    arr_ = Ref::borrow(arr);
  }
  PyObject *data = PyDict_GetItemString(iface.get(), "data");
  PyObject *shape = PyDict_GetItemString(iface.get(), "shape");
  PyObject *strides = PyDict_GetItemString(iface.get(), "strides");
  if (!data || !PyTuple_Check(data) || PyTuple_GET_SIZE(data) < 1 || !shape ||
      !PyTuple_Check(shape)) {
    PyErr_SetString(PyExc_TypeError, "object array without a usable array interface");
    return false;
  }
  p_ = static_cast<const char *>(PyLong_AsVoidPtr(PyTuple_GET_ITEM(data, 0)));
  // A null address can be a valid result of the conversion, so the error indicator is tested
  // instead of the pointer.
  if (PyErr_Occurred()) return false;
  ndim_ = static_cast<int>(PyTuple_GET_SIZE(shape));
  shape_.assign(ndim_, 0);
  strides_.assign(ndim_, 0);
  at_.assign(ndim_, 0);
  // Starting at 1 gives a zero-dimensional array one element; shape (2, 3) gives 6, and a zero
  // dimension gives 0.
  size_ = 1;
  for (int d = 0; d < ndim_; ++d) {
    shape_[d] = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape, d));
    if (shape_[d] < 0) return !PyErr_Occurred();
    size_ *= shape_[d];
  }
  const bool given = strides && strides != Py_None;
  if (given && (!PyTuple_Check(strides) || PyTuple_GET_SIZE(strides) != ndim_)) {
    PyErr_SetString(PyExc_TypeError, "object array without a usable array interface");
    return false;
  }
  // Absent or None strides mean C order, so they are built from the last axis outwards: shape (2,
  // 3) with 8-byte pointers gives 8 for axis 1 and 24 for axis 0.
  Py_ssize_t step = static_cast<Py_ssize_t>(sizeof(PyObject *));
  for (int d = ndim_ - 1; d >= 0; --d) {
    if (given) {
      strides_[d] = PyLong_AsSsize_t(PyTuple_GET_ITEM(strides, d));
      if (strides_[d] == -1 && PyErr_Occurred()) return false;
    } else {
      strides_[d] = step;
    }
    step *= shape_[d];
  }
  return true;
}

PyObject **ObjectWalk::cells() const {
  Py_ssize_t step = static_cast<Py_ssize_t>(sizeof(PyObject *));
  for (int d = ndim_ - 1; d >= 0; --d) {
    // An axis of length 1 is never stepped along, so its stride does not matter. A (3, 2) array
    // transposed to (2, 3) has strides (8, 16) and fails at the last axis, where 8 is expected.
    if (shape_[d] != 1 && strides_[d] != step) return nullptr;
    step *= shape_[d];
  }
  return reinterpret_cast<PyObject **>(const_cast<char *>(p_));
}

// ravel defaults to C order, so list index i is the walk's element i. The list owns its elements,
// which keeps them alive while slow code changes the array.
PyObject *ObjectWalk::snapshot() const {
  Ref flat = call_method(arr_.get(), "ravel", {});
  return flat ? PyObject_CallMethod(flat.get(), "tolist", nullptr) : nullptr;
}

VZ_STATE_PART(MatrixState)

}  // namespace vz::matrix
