// The value forms of the array attribute writes of the matrix classes.
#include "matrix/mvar/attrvalues.hpp"

#include <climits>

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/attrdtype.hpp"
#include "matrix/mvar/mvar.hpp"
#include "model/life/model.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix {

using elements::is_original;
using elements::names;

namespace {

// Turns a Python value given to an attribute write into C values or a list, and runs the typed
// list reads and writes for an array of elements. value_forms sorts the value into one member of
// Values, and write_values sends that through fill_numbers as C numbers or through value_list as a
// Python list. read_values goes the other way, filling a new array of the asked shape. Both use
// the native routines only while the module function of that name is the original one, and
// otherwise call whatever stands under the name. live_target, settable and routes_to_getattr are
// the checks that come before such an access.
bool is_dunder(PyObject *name) {
  if (!PyUnicode_Check(name)) return false;
  const Py_ssize_t n = PyUnicode_GET_LENGTH(name);
  // The length test comes first because PyUnicode_READ_CHAR checks no bounds; with four characters
  // the leading and trailing pairs cannot overlap, so "___" does not count as special.
  return n >= 4 && PyUnicode_READ_CHAR(name, 0) == '_' && PyUnicode_READ_CHAR(name, 1) == '_' &&
         PyUnicode_READ_CHAR(name, n - 1) == '_' && PyUnicode_READ_CHAR(name, n - 2) == '_';
}

// A numeric array converted to the C values of attribute type `vt`: kinds
// whose every value converts as the element-wise rules convert it.
const char *numeric_dtype(PyObject *arr, int vt) {
  // A failure in any of these lookups is cleared below and gives null, which sends the caller to
  // the element-by-element list instead of raising.
  Ref dtype(PyObject_GetAttrString(arr, "dtype"));
  Ref kind(dtype ? PyObject_GetAttrString(dtype.get(), "kind") : nullptr);
  Ref itemsize(kind ? PyObject_GetAttrString(dtype.get(), "itemsize") : nullptr);
  if (!itemsize || !PyUnicode_Check(kind.get()) || PyUnicode_GET_LENGTH(kind.get()) != 1) {
    PyErr_Clear();
    return nullptr;
  }
  const Py_UCS4 k = PyUnicode_READ_CHAR(kind.get(), 0);
  const long size = PyLong_AsLong(itemsize.get());
  if (vt == 2 && (k == 'b' || k == 'i' || k == 'u' || k == 'f')) return "float64";
  // Unsigned integers are taken up to 4 bytes because int64 holds each of them, while a uint64
  // value could exceed it. Floats are not taken for an integer attribute, so such an array goes
  // through the list. The range of a C int is tested later, in fill_numbers.
  if (vt == 1 && (k == 'b' || k == 'i' || (k == 'u' && size > 0 && size <= 4))) return "int64";
  return nullptr;
}

// Iterating `flat` visits the elements in C order whatever the memory layout, which keeps the
// values in step with the index list.
Ref flat_list(PyObject *arr) {
  Ref flat(PyObject_GetAttrString(arr, "flat"));
  return flat ? Ref(PySequence_List(flat.get())) : Ref();
}

// Returns null so that value_forms can return the call itself: the null pointer converts to false
// with the error set.
PyObject *shape_mismatch() {
  PyErr_SetString(PyExc_AttributeError, "Shape mismatch");
  return nullptr;
}

}  // namespace

// Looks the name up at each call, so a function rebound in the module takes effect at once. A null
// without a pending error means the name is absent, and the NameError the interpreter would give
// is raised.
PyObject *call_global_fn(PyObject *name, std::initializer_list<PyObject *> args) {
  PyObject *fn = elements::global_now(name);
  if (!fn) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return nullptr;
  }
  return PyObject_Vectorcall(fn, const_cast<PyObject **>(std::data(args)), args.size(), nullptr);
}

// The value forms of setAttr, tested in order.
bool value_forms(PyObject *value, PyObject *arr, Py_ssize_t n, int vt, Values &out) {
  // Text has to be tested before the iterable form: a str is iterable too and would be spread as
  // single characters.
  if (PyUnicode_Check(value)) {
    out.one = Ref::borrow(value);
    return true;
  }
  const int nd = is_ndarray(value);
  if (nd < 0) return false;
  if (nd) {
    Py_ssize_t size;
    if (!size_of(value, &size)) return false;
    // An array of size 1 counts as a scalar whatever its shape, so array([[5]]) writes 5.0 to all
    // n elements without a shape comparison.
    if (size == 1) {
      Ref item(PyObject_CallMethod(value, "item", nullptr));
      out.one.reset(item ? PyNumber_Float(item.get()) : nullptr);
      return static_cast<bool>(out.one);
    }
    Ref vshape(PyObject_GetAttrString(value, "shape"));
    Ref shape(vshape ? PyObject_GetAttrString(arr, "shape") : nullptr);
    // Shapes must be equal as tuples; nothing is broadcast, so (3,) does not fit (3, 1). This also
    // guarantees the n elements that fill_numbers reads without a further length test.
    const int same = shape ? PyObject_RichCompareBool(vshape.get(), shape.get(), Py_EQ) : -1;
    if (same < 0) return false;
    if (same == 0) return shape_mismatch();
    // The converted form is for the native write alone; a replaced function is handed a plain
    // list. ascontiguousarray puts the data in C order, so fill_numbers can walk it with one
    // pointer.
    if (const char *dt = is_original(names().settypedattrlist) ? numeric_dtype(value, vt) : nullptr) {
      Ref name(PyUnicode_FromString(dt));
      out.array = name ? np_call("ascontiguousarray", {value}, {{"dtype", name.get()}}) : Ref();
      out.array_dtype = dt;
      return static_cast<bool>(out.array);
    }
    out.seq = flat_list(value);
    return static_cast<bool>(out.seq);
  }
  const int scalar = attr::is_scalar(value);
  if (scalar < 0) return false;
  if (scalar) {
    out.one.reset(PyNumber_Float(value));
    return static_cast<bool>(out.one);
  }
  const int iterable = is_instance_of_bound_global(value, "Iterable");
  if (iterable < 0) return false;
  if (!iterable) {
    PyErr_SetString(PyExc_AttributeError, "Use scalar or ndarray to set attribute");
    return false;
  }
  Ref items(PySequence_List(value));
  if (!items) return false;
  // A one-item sequence is repeated for every element: [7] with n = 3 becomes [7, 7, 7]. The
  // repetition uses the value's own `*`, not that of the list made from it.
  if (PyList_GET_SIZE(items.get()) == 1) {
    Ref count(PyLong_FromSsize_t(n));
    out.seq.reset(count ? PyNumber_Multiply(value, count.get()) : nullptr);
    return static_cast<bool>(out.seq);
  }
  Ref shape(PyObject_GetAttrString(arr, "shape"));
  if (!shape) return false;
  // Longer sequences fit one-dimensional targets only. For a (2, 2) array both [1, 2, 3, 4] and
  // [[1, 2], [3, 4]] are a mismatch.
  if (PyTuple_GET_SIZE(shape.get()) != 1) return shape_mismatch();
  const Py_ssize_t len = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), 0));
  if (len == -1 && PyErr_Occurred()) return false;
  if (len != PyList_GET_SIZE(items.get())) return shape_mismatch();
  out.seq = items;
  return true;
}

// The C values of a numeric write: one value repeated, or a converted array.
bool fill_numbers(const Values &v, int vt, Py_ssize_t n, PyMemArray<double> &dbl, PyMemArray<int> &ints) {
  // Fills `dbl` for type 2 and `ints` otherwise, leaving the other unallocated. The caller must
  // pass a Values whose `one` or `array` is set, with `array` converted for the same `vt`: the
  // casts below rely on float64 for type 2 and on int64 for the rest.
  if (vt == 2) {
    if (!dbl.alloc(n)) return false;
    if (v.one) {
      double d;
      if (!attr::write_double(v.one.get(), &d)) return false;
      for (Py_ssize_t i = 0; i < n; ++i) dbl.p[i] = d;
      return true;
    }
    Buffer buf;
    if (!buf.open(v.array.get(), false)) return false;
    const double *src = static_cast<const double *>(buf.data());
    for (Py_ssize_t i = 0; i < n; ++i) dbl.p[i] = src[i];
    return attr::map_infinities(dbl.p, n);
  }
  if (!ints.alloc(n)) return false;
  if (v.one) {
    int k;
    if (!to_int32(v.one.get(), &k)) return false;
    for (Py_ssize_t i = 0; i < n; ++i) ints.p[i] = k;
    return true;
  }
  Buffer buf;
  if (!buf.open(v.array.get(), false)) return false;
  const long long *src = static_cast<const long long *>(buf.data());
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The range is tested before narrowing, so 2147483648 raises OverflowError instead of wrapping
    // to a negative int. Values already copied do no harm, since the caller writes nothing after a
    // failure.
    if (src[i] < INT_MIN || src[i] > INT_MAX) {
      PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
      return false;
    }
    ints.p[i] = static_cast<int>(src[i]);
  }
  return true;
}

// The value list as a Python sequence of n values.
Ref value_list(const Values &v, Py_ssize_t n) {
  if (v.seq) return v.seq;
  if (v.array) return flat_list(v.array.get());
  Ref l(PyList_New(n));
  if (!l) return Ref();
  // PyList_SET_ITEM takes over a reference, so each slot needs one of its own to the shared value.
  for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(l.get(), i, Py_NewRef(v.one.get()));
  return l;
}

namespace {

PyObject *index_list(const int *ind, Py_ssize_t n) {
  Ref l(PyList_New(n));
  if (!l) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *v = PyLong_FromLong(ind[i]);
    // The Ref drops the half-filled list here; a list may be freed while slots are still null.
    if (!v) return nullptr;
    PyList_SET_ITEM(l.get(), i, v);
  }
  return l.release();
}

}  // namespace

PyObject *read_values(PyObject *self, PyObject *attrname, int vt, PyObject *shape,
                      const int *ind, Py_ssize_t n) {
  const bool original = is_original(names().gettypedattrlist);
  // The numbers are read straight into the memory of the new array, with no Python object per
  // element.
  if (original && (vt == 1 || vt == 2)) {
    Ref out;
    Buffer buf;
    if (!new_array(shape, attr_dtype(vt), out, buf) ||
        !attr::read_numbers_at(self, attrname, vt, ind, n, buf.data()))
      return nullptr;
    return out.release();
  }
  if (original && vt == 0) {
    Ref out;
    Buffer buf;
    if (!new_array(shape, attr_dtype(vt), out, buf) ||
        !attr::read_chars_at(self, attrname, ind, n, static_cast<Py_UCS4 *>(buf.data())))
      return nullptr;
    return out.release();
  }
  // Texts need an object array, so the cells of a numpy.empty array are filled directly. That
  // needs exactly n cells in plain order; the test below refuses anything else before a cell is
  // written.
  if (original && vt == 3) {
    Ref object(PyUnicode_FromString(attr_dtype(vt)));
    Ref out = object ? np_call("empty", {shape}, {{"dtype", object.get()}}) : Ref();
    ObjectWalk cells;
    if (!out || !cells.open(out.get())) return nullptr;
    if (cells.size() != n || !cells.cells()) {
      PyErr_SetString(PyExc_SystemError, "numpy.empty made an array of another size or order");
      return nullptr;
    }
    return attr::read_texts_at(self, attrname, ind, n, cells.cells()) ? out.release() : nullptr;
  }
  // The general way: a list of values made into an array and reshaped. It serves a replaced
  // function and the value types not handled above.
  Ref values;
  if (original) {
    values.reset(attr::get_list_at(self, attrname, vt, ind, n));
  } else {
    Ref list(index_list(ind, n));
    Ref code(list ? PyLong_FromLong(vt) : nullptr);
    if (code)
      values.reset(call_global_fn(names().gettypedattrlist, {self, attrname, code.get(), list.get()}));
  }
  const char *dt = attr_dtype(vt);
  Ref dtype(values && dt ? PyUnicode_FromString(dt) : nullptr);
  Ref arr = dtype ? np_call("array", {values.get()}, {{"dtype", dtype.get()}}) : Ref();
  if (!arr) {
    // The type error is raised only when the values were read but the type has no dtype; otherwise
    // an error from an earlier step is already pending and must be kept.
    if (values && !dt) PyErr_Format(PyExc_AttributeError, "Attribute '%S' has an unknown type", attrname);
    return nullptr;
  }
  return call_method(arr.get(), "reshape", {shape}).release();
}

bool write_values(PyObject *self, PyObject *attrname, int vt, const int *ind, Py_ssize_t n,
                  const Values &v) {
  const bool original = is_original(names().settypedattrlist);
  // A sequence stays out of the number path even for numeric attributes, because its items are
  // Python objects that need converting one by one.
  if (original && (vt == 1 || vt == 2) && !v.seq) {
    PyMemArray<double> dbl;
    PyMemArray<int> ints;
    if (!fill_numbers(v, vt, n, dbl, ints)) return false;
    return attr::write_numbers_at(self, attrname, vt, ind, n,
                                  vt == 2 ? static_cast<const void *>(dbl.p) : ints.p);
  }
  Ref values = value_list(v, n);
  if (!values) return false;
  if (original) return attr::set_list_at(self, attrname, vt, ind, n, values.get());
  Ref list(index_list(ind, n));
  Ref code(list ? PyLong_FromLong(vt) : nullptr);
  if (!code) return false;
  Ref r(call_global_fn(names().settypedattrlist,
                       {self, attrname, code.get(), list.get(), values.get()}));
  return static_cast<bool>(r);
}

// A `_cmodel` of None is what first_model records for an empty array, so None is accepted only
// while the array has no elements. For a capsule, is_dead above 0 means a freed model and below 0
// an error already set.
int live_target(PyObject *cmodel, PyObject *arr) {
  if (!numpy()) return -1;
  if (cmodel == Py_None) {
    Py_ssize_t n;
    if (!size_of(arr, &n)) return -1;
    if (n == 0) return 0;
    model::detail::raise_freed();  // elements detached before it was made
    return -1;
  }
  if (PyCapsule_CheckExact(cmodel)) {
    const int dead = is_dead(cmodel);
    if (dead) {
      if (dead > 0) model::detail::raise_freed();
      return -1;
    }
  }
  return 1;
}

PyObject *empty_result(PyObject *shape) {
  // The array has no elements, so only a shape with a zero length, such as (0, 3), can be applied
  // to it.
  Ref empty(PyList_New(0));
  Ref arr = empty ? np_call("array", {empty.get()}) : Ref();
  return arr ? call_method(arr.get(), "reshape", {shape}).release() : nullptr;
}

bool settable(const int info[3], PyObject *attrname) {
  if (info[2] != 0) return true;
  PyErr_Format(PyExc_AttributeError, "Attribute '%S' cannot be set", attrname);
  return false;
}

PyObject *raise_missing(PyObject *self, PyObject *name) {
  PyErr_Format(PyExc_AttributeError, "'%.200s' object has no attribute '%U'",
               Py_TYPE(self)->tp_name, name);
  return nullptr;
}

// With the fields unread, an error other than AttributeError stays pending and is what the caller
// sees. An AttributeError is cleared and replaced by one that names the attribute asked for, not
// the missing field.
bool routes_to_getattr(PyObject *self, PyObject *name, bool fields_ok) {
  // No solver attribute is named like a special method: numpy's and the
  // copy and pickle protocols' probes get the ordinary miss.  Fields that
  // cannot be read for another reason than a missing one raise that.
  if (!fields_ok && !vz::clear_expected(PyExc_AttributeError)) return false;
  if (is_dunder(name)) {
    attr::raise_no_attribute(self, name);
    return false;
  }
  if (fields_ok) return true;
  raise_missing(self, name);
  return false;
}

}  // namespace vz::matrix
