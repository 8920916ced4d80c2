// The read side of a callback: cbGet, cbGetSolution, cbGetNodeRel and the
// static _map_coldata_to_vars, and the attaching of the callback methods to
// Model.
#include <new>
#include <vector>

#include "elements/attrutil.hpp"
#include "elements/var.hpp"
#include "model/solve/cbrun.hpp"
#include "model/life/model.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::model {

namespace {

// Answers queries made from inside a running callback. The two vector queries go through
// column_values, which checks the where code, fetches the whole column vector once into a cache on
// the callback object and hands it to map_values, which shapes the values like the argument. cbGet
// instead reads one scalar whose type the solver reports. The static _map_coldata_to_vars exposes
// the same mapping for data supplied by the caller, with no owning model to compare against.
// add_callback_query_methods puts all four on the Model class.
PyObject *name(const char *s) { return vz::interned(s); }

// A callback code as VRX.Callback gives it now; -1 with an error set.
long callback_code(const char *code) {
  Ref vrx = global("VRX");
  Ref cb = vrx ? Ref(PyObject_GetAttrString(vrx.get(), "Callback")) : Ref();
  Ref v = cb ? Ref(PyObject_GetAttrString(cb.get(), code)) : Ref();
  // A code could itself be -1, so callers also ask PyErr_Occurred before they treat the result as
  // a failure.
  return v ? PyLong_AsLong(v.get()) : -1;
}

PyObject *not_in_model() { return raise_velrix(0, "Variable not in model"); }

// coldata[var's solver index]; with `owner` (a model's _cmodel) the variable
// must be placed in that model.
PyObject *value_of(PyObject *coldata, PyObject *var, PyObject *owner) {
  int j = 0;
  if (!attr::cindex(var, &j)) return nullptr;
  // Must be caught before the lookup: PySequence_GetItem adds the length to a negative index and
  // would return the value of some other column.
  if (j < 0) return not_in_model();
  if (owner) {
    Ref theirs(PyObject_GetAttr(var, detail::fields().cmodel));
    if (!theirs) return nullptr;
    // Compares identity, not equality: both sides must be the very same object.
    if (theirs.get() != owner) return not_in_model();
  }
  return PySequence_GetItem(coldata, j);
}

// Values of `coldata` shaped like `v`.
PyObject *map_values(PyObject *coldata, PyObject *v, PyObject *dtype, PyObject *owner) {
  PyObject *var_cls = reinterpret_cast<PyObject *>(elements::var_type());
  int isvar = PyObject_IsInstance(v, var_cls);
  if (isvar < 0) return nullptr;
  if (isvar) return value_of(coldata, v, owner);
  const int ismvar = is_instance_of_bound_global(v, "MVar");
  if (ismvar < 0) return nullptr;
  // An MVar selects its values from coldata itself, and its result is returned as it is.
  if (ismvar) return PyObject_CallMethodObjArgs(v, name("_indexed_data"), coldata, dtype, nullptr);
  const bool isdict = PyDict_Check(v);
  Ref elements = isdict ? Ref(PyObject_CallMethod(v, "values", nullptr)) : Ref::borrow(v);
  // A dict's values view cannot be indexed, but the first element is fetched by position below.
  // The copy also keeps the loop independent of later changes to the dict.
  if (isdict && elements) elements = Ref(PySequence_List(elements.get()));
  if (!elements) return nullptr;
  const Py_ssize_t n = PyObject_Length(elements.get());
  if (n < 0) return nullptr;
  Ref values(PyList_New(0));
  if (!values) return nullptr;
  if (n > 0) {
    // The first element decides for the whole sequence: if it is a Var, each element is read as
    // one; otherwise each must offer _indexed_data.
    Ref first(PySequence_GetItem(elements.get(), 0));
    if (!first || (isvar = PyObject_IsInstance(first.get(), var_cls)) < 0) return nullptr;
    Ref it(PyObject_GetIter(elements.get()));
    if (!it) return nullptr;
    while (Ref e{PyIter_Next(it.get())}) {
      Ref val = isvar ? Ref(value_of(coldata, e.get(), owner))
                      : Ref(PyObject_CallMethodObjArgs(e.get(), name("_indexed_data"), coldata,
                                                       dtype, nullptr));
      if (!val || PyList_Append(values.get(), val.get()) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
  }
  // Input other than a dict gives a plain list, a tuple included; an empty sequence gives an empty
  // list.
  if (!isdict) return values.release();
  Ref keys(PyObject_CallMethod(v, "keys", nullptr));
  Ref keylist = keys ? Ref(PySequence_List(keys.get())) : Ref();
  if (!keylist) return nullptr;
  const Py_ssize_t m = PyList_GET_SIZE(keylist.get());
  // The loop above can run Python code that alters the dict, and the keys are read only after it.
  // The counts are therefore compared before keys and values are paired by position.
  if (m != PyList_GET_SIZE(values.get())) {
    PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during the mapping");
    return nullptr;
  }
  Ref pairs(PyList_New(m));
  if (!pairs) return nullptr;
  for (Py_ssize_t k = 0; k < m; ++k) {
    PyObject *pair = PyTuple_Pack(2, PyList_GET_ITEM(keylist.get(), k), PyList_GET_ITEM(values.get(), k));
    if (!pair) return nullptr;
    // Steals the reference to pair, so there is nothing to release here.
    PyList_SET_ITEM(pairs.get(), k, pair);
  }
  return call_global("tupledict", {pairs.get()}).release();
}

PyObject *map_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_map_coldata_to_vars", {"coldata", "v", "dtype"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return map_values(a[0], a[1], a[2] ? a[2] : Py_None, nullptr);
}

PyObject *cbget_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("cbGet", {"self", "what"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref cb;
  void *cbdata = nullptr;
  if (!callback_in_progress(a[0], cb, &cbdata)) return nullptr;
  int what = 0, where = 0;
  if (!to_int32(a[1], &what)) return nullptr;
  int type = 0, size = 0;
  // The type must be known before the read, because VRXcbget writes through an untyped pointer:
  // the target is an int for type 1, a double for type 2 and a string pointer for type 3.
  if (int rc = VRXgetcbwhatinfo(cbdata, what, &type, &size)) return raise_velrix(rc, a[0]);
  // Refused because the targets below have room for a single value.
  if (size == 1) return raise_velrix(0, "Array data requested from cbGet()");
  Ref w(PyObject_GetAttr(cb.get(), name("_where")));
  if (!w || !to_int32(w.get(), &where)) return nullptr;
  if (type == 1) {
    int v = 0;
    if (int rc = VRXcbget(cbdata, where, what, &v)) return raise_velrix(rc, "Callback error");
    return PyLong_FromLong(v);
  }
  if (type == 2) {
    double v = 0.0;
    if (int rc = VRXcbget(cbdata, where, what, &v)) return raise_velrix(rc, "Callback error");
    return PyFloat_FromDouble(v);
  }
  if (type == 3) {
    const char *v = nullptr;
    if (int rc = VRXcbget(cbdata, where, what, &v)) return raise_velrix(rc, "Callback error");
    // PyBytes_FromString needs a real string, so a null pointer is read as an empty one.
    Ref raw(PyBytes_FromString(v ? v : ""));
    return raw ? text::to_str(raw.get()).release() : nullptr;
  }
  // Reached for a type code other than 1, 2 or 3.
  return raise_velrix(VRX_ERROR_CALLBACK, "Callback error");
}

// cbGetSolution / cbGetNodeRel: the column values of the call, read once
// into the cache field and shaped like `vars`.
struct WhereItem {
  const char *where, *what;  // accepted where code and the item read there
};

PyObject *column_values(PyObject *self, PyObject *vars, std::initializer_list<WhereItem> wheres,
                        const char *where_text, const char *cache, const char *failure) {
  Ref cb;
  void *cbdata = nullptr;
  if (!callback_in_progress(self, cb, &cbdata)) return nullptr;
  Ref w(PyObject_GetAttr(cb.get(), name("_where")));
  if (!w) return nullptr;
  // Stays -1 when the current where code matches no accepted entry, which raises the error below
  // before the solver is asked for values. The first match also fixes the item to read.
  long what = -1;
  for (const WhereItem &wi : wheres) {
    const long c = callback_code(wi.where);
    if (c == -1 && PyErr_Occurred()) return nullptr;
    Ref cobj(PyLong_FromLong(c));
    const int ne = cobj ? PyObject_RichCompareBool(w.get(), cobj.get(), Py_NE) : -1;
    if (ne < 0) return nullptr;
    if (!ne) {
      what = callback_code(wi.what);
      if (what == -1 && PyErr_Occurred()) return nullptr;
      break;
    }
  }
  if (what == -1) return raise_velrix(VRX_ERROR_CALLBACK, where_text);
  Ref values(PyObject_GetAttr(cb.get(), name(cache)));
  if (!values) return nullptr;
  // None means not fetched yet. A call that finds a list here skips the solver, whichever
  // variables it asks for.
  if (values.get() == Py_None) {
    int where = 0;
    Ref nobj(PyObject_GetAttr(cb.get(), name("_n")));
    if (!nobj || !to_int32(w.get(), &where)) return nullptr;
    const Py_ssize_t n = PyLong_AsSsize_t(nobj.get());
    // A negative count is either a failed conversion, with its error already set, or a real
    // negative value, which needs an error raised here.
    if (n < 0) return PyErr_Occurred() ? nullptr : raise_velrix(VRX_ERROR_CALLBACK, "Callback error");
    std::vector<double> buf;
    try {
      // The extra element keeps data() a usable pointer even when n is 0.
      buf.resize(static_cast<size_t>(n) + 1);
    } catch (const std::bad_alloc &) {
      // A C++ exception must not travel through the interpreter's C frames, so it becomes a Python
      // MemoryError.
      return PyErr_NoMemory();
    }
    if (int rc = VRXcbget(cbdata, where, static_cast<int>(what), buf.data()))
      return raise_velrix(rc, failure);
    values = Ref(PyList_New(n));
    if (!values) return nullptr;
    for (Py_ssize_t j = 0; j < n; ++j) {
      PyObject *f = PyFloat_FromDouble(buf[static_cast<size_t>(j)]);
      // The half-filled list is released on this path; its unset slots are null, which list
      // deallocation accepts.
      if (!f) return nullptr;
      PyList_SET_ITEM(values.get(), j, f);
    }
    // Stored only when complete, so a failed read leaves None in place and the next call asks the
    // solver again.
    if (PyObject_SetAttr(cb.get(), name(cache), values.get()) < 0) return nullptr;
  }
  // Passed on so that value_of can refuse a Var of another model. An empty result with no error
  // pending is reported as a variable outside the model.
  Ref owner = detail::get(self, detail::fields().cmodel);
  if (!owner) return PyErr_Occurred() ? nullptr : not_in_model();
  Ref dtype(PyUnicode_FromString("d"));
  return dtype ? map_values(values.get(), vars, dtype.get(), owner.get()) : nullptr;
}

PyObject *cbgetsolution_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("cbGetSolution", {"self", "vars"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Two where codes are accepted, each with its own item, and both fill the same cache attribute.
  return column_values(a[0], a[1], {{"MIPSOL", "MIPSOL_SOL"}, {"MULTIOBJ", "MULTIOBJ_SOL"}}, "where != VRX.Callback.MIPSOL", "_sol",
                       "Failed to retrieve solution in callback");
}

PyObject *cbgetnoderel_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("cbGetNodeRel", {"self", "vars"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return column_values(a[0], a[1], {{"MIPNODE", "MIPNODE_REL"}}, "where != VRX.Callback.MIPNODE", "_noderel",
                       "Node relaxation not available");
}

PyMethodDef map_def = VZ_METHOD("_map_coldata_to_vars", map_m, nullptr);
PyMethodDef cbget_def = VZ_METHOD("cbGet", cbget_m, nullptr);
PyMethodDef cbgetsolution_def = VZ_METHOD("cbGetSolution", cbgetsolution_m, nullptr);
PyMethodDef cbgetnoderel_def = VZ_METHOD("cbGetNodeRel", cbgetnoderel_m, nullptr);

}  // namespace

bool add_callback_query_methods(PyObject *model_class) {
  // Wrapped as a static method so that Python does not pass the model as first argument. This is
  // why the signature in map_m starts at coldata, while those of the other three start at self.
  Ref fn = make_function(&map_def);
  Ref sm = fn ? Ref(PyStaticMethod_New(fn.get())) : Ref();
  if (!sm || PyObject_SetAttrString(model_class, "_map_coldata_to_vars", sm.get()) < 0) return false;
  return add_methods(model_class, {&cbget_def, &cbgetsolution_def, &cbgetnoderel_def});
}

}  // namespace vz::model
