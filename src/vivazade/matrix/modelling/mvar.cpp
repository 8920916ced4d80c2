// Model.addMVar: an n-dimensional block of variables in one library call,
// every argument converted and checked before the registry or the library
// is touched.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <new>

#include "elements/state.hpp"
#include "matrix/modelling/modelling.hpp"
#include "matrix/mvar/mvar.hpp"
#include "model/life/model.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/gcpause.hpp"

namespace vz::matrix::modelling {

namespace {

// numpy.broadcast_to(numpy.array(v, dtype), shape).flatten(): n contiguous
// entries in C order.
bool per_var(PyObject *v, const char *dtype, PyObject *shape, Ref &arr, Buffer &buf) {
  Ref dt(PyUnicode_FromString(dtype));
  Ref a = dt ? np_call("array", {v}, {{"dtype", dt.get()}}) : Ref();
  Ref b = a ? np_call("broadcast_to", {a.get(), shape}) : Ref();
  // The broadcast array is a view that may repeat the same memory, so flatten copies it into real
  // entries. For shape (2, 3), the scalar 5 becomes six fives and [1, 2, 3] becomes 1, 2, 3, 1, 2,
  // 3. The caller owns arr and buf, which keep the entries alive until the library has read them.
  arr = b ? call_method(b.get(), "flatten", {}) : Ref();
  return arr && buf.open(arr.get(), false);
}

// The running product of the extents, each step narrowed to 32 bits.
bool var_count(PyObject *shape, int *n) {
  // Starting at 1 makes the empty shape count one variable. Both factors stay within 32 bits, so
  // the 64-bit product cannot overflow before it is tested. (4, 2) gives 8. (70000, 70000) gives
  // 4900000000 and is refused, even if a zero extent follows.
  long long prod = 1;
  Ref seq(PySequence_Fast(shape, "shape"));
  if (!seq) return false;
  for (Py_ssize_t d = 0; d < PySequence_Fast_GET_SIZE(seq.get()); ++d) {
    Ref e(PyNumber_Long(PySequence_Fast_GET_ITEM(seq.get(), d)));
    if (!e) return false;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(e.get(), &overflow);
    // An integer too large for 64 bits also yields -1, but sets only the overflow flag and no
    // exception. The pending error tells a real failure from that case and from a genuine -1.
    if (v == -1 && PyErr_Occurred()) return false;
    bool out = overflow != 0 || v > INT_MAX || v < INT_MIN;
    if (!out) {
      prod *= v;
      out = prod > INT_MAX || prod < INT_MIN;
    }
    if (out) {
      PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
      return false;
    }
  }
  *n = static_cast<int>(prod);
  return true;
}

// The names of a text prefix, written straight into one store.
bool prefix_names(PyObject *prefix, PyObject *shape, int n, std::string &store,
                  std::vector<char *> &ptrs) {
  Py_ssize_t len;
  const char *u = PyUnicode_AsUTF8AndSize(prefix, &len);
  if (!u) return false;
  // The library receives C strings, so a NUL inside the prefix would cut every name short.
  if (std::memchr(u, '\0', static_cast<size_t>(len))) {
    PyErr_SetString(PyExc_ValueError, "embedded null character in variable name");
    return false;
  }
  std::vector<Py_ssize_t> extents;
  if (!shape_extents(shape, extents)) return false;
  try {
    IndexedNames gen(std::string(u, static_cast<size_t>(len)), std::move(extents));
    // Offsets are kept instead of pointers because the store may move as it grows. With prefix "x"
    // and shape (2, 2), "x[0,0]" takes 6 bytes and its NUL, so the names start at 0, 7, 14 and 21.
    std::vector<size_t> offsets(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      offsets[static_cast<size_t>(i)] = store.size();
      const std::string &s = gen.next();
      store.append(s.data(), s.size() + 1);  // with its NUL
    }
    ptrs.resize(static_cast<size_t>(n));
    // The store is complete now, so the addresses hold as long as nothing more is appended to it.
    for (int i = 0; i < n; ++i) ptrs[static_cast<size_t>(i)] = store.data() + offsets[static_cast<size_t>(i)];
  } catch (const std::bad_alloc &) {
    // A C++ exception must not pass through the interpreter's C frames, so it becomes a
    // MemoryError.
    PyErr_NoMemory();
    return false;
  }
  return true;
}

// Any other name: numpy.array(name, dtype=str) of exactly the shape, its
// items in C order.
bool array_names(PyObject *name, PyObject *shape, int n, Buf<char> &store, Buf<char *> &ptrs) {
  Ref str = Ref::borrow(reinterpret_cast<PyObject *>(&PyUnicode_Type));
  Ref arr = np_call("array", {name}, {{"dtype", str.get()}});
  Ref ashape = arr ? Ref(PyObject_GetAttrString(arr.get(), "shape")) : Ref();
  if (!ashape) return false;
  // Unlike the bounds, names are not broadcast: for shape (2, 3) an array of shape (3,) is
  // refused.
  const int same = PyObject_RichCompareBool(ashape.get(), shape, Py_EQ);
  if (same < 0) return false;
  if (!same) {
    PyErr_SetString(PyExc_ValueError, "name argument has incompatible shape");
    return false;
  }
  Ref c(PyUnicode_FromString("C"));
  Ref flat = c ? call_method(arr.get(), "flatten", {}, {{"order", c.get()}}) : Ref();
  Ref list = flat ? call_method(flat.get(), "tolist", {}) : Ref();
  return list && model::construct::pack_names(list.get(), n, store, ptrs, true);
}

// Notes the first position whose lb, ub, obj or vtype the library refuses
// on the error being raised: "lb[1, 2]", in the indices of `shape`.
void note_refused_position(PyObject *shape, int n, const double *lb, const double *ub,
                           const double *obj, const char *vtype) {
  auto refused = [&](int j) -> const char * {
    // The negated comparison also catches NaN, for which every ordering test is false. Bounds are
    // tested for NaN alone, so infinite ones pass.
    if (obj && !(std::fabs(obj[j]) < 1e100)) return "obj";
    if (lb && std::isnan(lb[j])) return "lb";
    if (ub && std::isnan(ub[j])) return "ub";
    // The zero byte is tested apart because strchr would find it as the terminator of the list.
    if (vtype && (!vtype[j] || !std::strchr("CBISN", vtype[j]))) return "vtype";
    return nullptr;
  };
  int at = 0;
  while (at < n && !refused(at)) ++at;
  if (at == n) return;
  const char *what = refused(at);
  std::vector<Py_ssize_t> extents;
  PyObject *type, *value, *tb;
  // The error being raised is set aside while shape_extents runs, since that may call Python or
  // fail itself. Restoring it also discards any error raised in between.
  PyErr_Fetch(&type, &value, &tb);
  const bool ok = shape_extents(shape, extents);
  PyErr_Restore(type, value, tb);
  if (!ok) return;
  // For shape (2, 3), flat position 5 is 1 * 3 + 2 and is written as "1, 2".
  add_note_format("%s[%s]", what, position_text(extents, at).c_str());
}

PyObject *addmvar_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addMVar", {"self", "shape", "lb", "ub", "obj", "vtype", "name"},
                             2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  {
    // A freed model is reported before any argument is looked at. The shape with no elements
    // returns early without reaching model_ptr, so this is its only such check.
    Ref cm(PyObject_GetAttrString(self, "_cmodel"));
    if (!cm) return nullptr;
    if (cm.get() == Py_None) return model::detail::raise_freed();
  }
  if (!numpy()) return nullptr;
  // Only an exact tuple is taken as the shape; anything else becomes its single extent, so 3 turns
  // into (3,).
  Ref shape = PyTuple_CheckExact(a[1]) ? Ref::borrow(a[1]) : Ref(PyTuple_Pack(1, a[1]));
  int n;
  if (!shape || !var_count(shape.get(), &n)) return nullptr;
  Ref obj_dtype(PyUnicode_FromString("O"));
  if (!obj_dtype) return nullptr;
  // With no elements, the bounds, types and names are not even converted, and the library is not
  // called.
  if (n == 0) {
    Ref empty = np_call("empty", {shape.get()}, {{"dtype", obj_dtype.get()}});
    return empty ? construct(empty.get(), true) : nullptr;
  }
  // The array for the handles is allocated before any variable is added, so running out of memory
  // here leaves the model unchanged. numpy also refuses negative extents at this point, including
  // a pair such as (-2, -3) whose product is positive.
  Ref handles = np_call("empty", {shape.get()}, {{"dtype", obj_dtype.get()}});
  if (!handles) return nullptr;
  Ref arrs[4];
  Buffer bufs[4];
  const char *dtypes[4] = {"float64", "float64", "float64", "S1"};
  // Entries 0 to 3 follow argument slots 2 to 5: lb, ub, obj, vtype. One left out or None keeps
  // its array empty and is passed to the library as null.
  for (int k = 0; k < 4; ++k) {
    PyObject *v = a[2 + k];
    if (v && v != Py_None && !per_var(v, dtypes[k], shape.get(), arrs[k], bufs[k])) return nullptr;
  }
  // Names: none, a prefix written natively, or an array of texts.
  std::string prefix_store;
  std::vector<char *> prefix_ptrs;
  Buf<char> store;
  Buf<char *> ptrs;
  // This stays null when no name is given. Otherwise it points into one of the pointer tables
  // above, which therefore have to outlive VRXaddvars.
  char **names = nullptr;
  PyObject *name = a[6];
  if (name && name != Py_None) {
    if (PyUnicode_Check(name)) {
      if (!prefix_names(name, shape.get(), n, prefix_store, prefix_ptrs)) return nullptr;
      names = prefix_ptrs.data();
    } else {
      if (!array_names(name, shape.get(), n, store, ptrs)) return nullptr;
      names = ptrs.get();
    }
  }
  if (!model::setup(self)) return nullptr;
  auto data = [&](int k) { return arrs[k] ? bufs[k].data() : nullptr; };
  Ref made;
  {
    // No collection (and no finalizer's add) between the library's columns
    // and their handles.
    CollectorPause paused;
    model::construct::Live lv;
    // The pointer is read only now because the conversions above can run Python code that disposes
    // of the model.
    if (!model_ptr(self, lv)) return nullptr;
    // The library takes obj before lb and ub, hence the indices 2, 0, 1, 3.
    const int rc = VRXaddvars(lv.m, n, 0, nullptr, nullptr, nullptr,
                              static_cast<double *>(data(2)), static_cast<double *>(data(0)),
                              static_cast<double *>(data(1)), static_cast<char *>(data(3)), names);
    if (rc) {
      raise_velrix(rc, self);
      note_refused_position(shape.get(), n, static_cast<double *>(data(0)),
                            static_cast<double *>(data(1)), static_cast<double *>(data(2)),
                            static_cast<char *>(data(3)));
      return nullptr;
    }
    PyObject *list = nullptr;
    if (!model::append_new(self, elements::kVar, n, &list)) return nullptr;
    made.reset(list);
  }
  ObjectWalk walk;
  if (!walk.open(handles.get())) return nullptr;
  // The k-th slot of the walk receives the k-th handle, with a new reference because the list
  // keeps its own until `made` is released.
  for (Py_ssize_t k = 0; k < n; ++k)
    swap_in(walk.next_slot(), Py_NewRef(PyList_GET_ITEM(made.get(), k)));
  return construct(handles.get(), true);
}

PyMethodDef g_addmvar = VZ_METHOD("addMVar", addmvar_m, docs::addMVar);

}  // namespace

PyMethodDef *addmvar_def() { return &g_addmvar; }

}  // namespace vz::matrix::modelling
