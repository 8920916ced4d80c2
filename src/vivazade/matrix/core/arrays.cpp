#include "matrix/core/arrays.hpp"

namespace vz::matrix {

namespace {

PyObject *g_numpy = nullptr;  // kept for the life of the process

// A call with keywords from name/value pairs.
Ref call_kw(PyObject *fn, std::initializer_list<PyObject *> args, std::initializer_list<Kw> kw) {
  Ref tuple(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
  if (!tuple) return Ref();
  Py_ssize_t i = 0;
  for (PyObject *a : args) PyTuple_SET_ITEM(tuple.get(), i++, Py_NewRef(a));
  Ref dict;
  for (const Kw &k : kw) {
    if (!k.value) continue;
    if (!dict && !(dict = Ref(PyDict_New()))) return Ref();
    if (PyDict_SetItemString(dict.get(), k.name, k.value) < 0) return Ref();
  }
  return Ref(PyObject_Call(fn, tuple.get(), dict.get()));
}

}  // namespace

PyObject *numpy() {
  if (!g_numpy) g_numpy = PyImport_ImportModule("numpy");
  return g_numpy;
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
  Ref cls = np_attr("ndarray");
  return cls ? PyObject_IsInstance(obj, cls.get()) : -1;
}

bool unpack(PyObject *obj, Ref *out, int n) {
  Ref it(PyObject_GetIter(obj));
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                   Py_TYPE(obj)->tp_name);
    }
    return false;
  }
  for (int k = 0; k < n; ++k) {
    out[k].reset(PyIter_Next(it.get()));
    if (!out[k]) {
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)", n,
                     k);
      return false;
    }
  }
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

bool Buffer::open(PyObject *arr, bool writable) {
  const int flags = PyBUF_C_CONTIGUOUS | (writable ? PyBUF_WRITABLE : 0);
  open_ = PyObject_GetBuffer(arr, &view_, flags) == 0;
  return open_;
}

bool new_array(PyObject *shape, const char *dtype, Ref &arr, Buffer &buf) {
  Ref dt(PyUnicode_FromString(dtype));
  arr = dt ? np_call("empty", {shape}, {{"dtype", dt.get()}}) : Ref();
  return arr && buf.open(arr.get(), true);
}

bool ObjectWalk::open(PyObject *arr) {
  Ref iface(PyObject_GetAttrString(arr, "__array_interface__"));
  if (!iface) return false;
  PyObject *typestr = PyDict_GetItemString(iface.get(), "typestr");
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
  if (PyErr_Occurred()) return false;
  ndim_ = static_cast<int>(PyTuple_GET_SIZE(shape));
  shape_.assign(ndim_, 0);
  strides_.assign(ndim_, 0);
  at_.assign(ndim_, 0);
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

PyObject *ObjectWalk::snapshot() const {
  Ref flat = call_method(arr_.get(), "ravel", {});
  return flat ? PyObject_CallMethod(flat.get(), "tolist", nullptr) : nullptr;
}

}  // namespace vz::matrix
