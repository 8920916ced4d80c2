// Array attribute access of MVar: getAttr, setAttr, prefetchAttr and
// _indexed_data.  Each makes one library list call (or one prefetch) for
// all elements; integer and double values move between numpy's buffers and
// the library's arrays without a Python object per element.
#include <climits>

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/core/attrdtype.hpp"
#include "matrix/mvar/attrvalues.hpp"
#include "matrix/mvar/mvar.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/pymem.hpp"

namespace vz::matrix {

using elements::is_original;
using elements::names;

namespace {

// Returns a pointer only so that callers can raise and return in one statement.
PyObject *raise_not_in_model() {
  return raise_velrix(VRX_ERROR_NOT_IN_MODEL, "Variable not in model");
}

// What every attribute operation checks first (live_target).
int usable(PyObject *self, Fields &f) {
  // The answer has three values: negative for an error, 0 when there is nothing to do, positive to
  // go on. Callers treat 0 as success and skip the library call.
  if (!fields_of(self, f)) return -1;
  return live_target(f.cmodel.get(), f.vararr.get());
}

// The attribute information of a variable attribute, refused for others.
bool var_info(PyObject *self, PyObject *attrname, int info[3]) {
  // On success info[0] is the value type, which get_attr and set_attr use to choose how values are
  // moved; info[1] must be 1 for the attribute to belong to variables.
  if (!attr::info(self, attrname, info)) return false;
  if (info[1] == 1) return true;
  PyErr_Format(PyExc_AttributeError, "'vivazade.Var' object has no attribute '%S'", attrname);
  return false;
}

// The element index list, every element checked to be of this model.
struct Indices {
  // The struct owns the index buffer, so it has to stay in scope until the library call that reads
  // `ind.p` has returned.
  PyMemArray<int> ind;
  Py_ssize_t n = 0;
  bool read(const Fields &f) {
    if (!size_of(f.vararr.get(), &n) || !ind.alloc(n)) return false;
    bool foreign = false;
    if (!read_states(f.vararr.get(), f.cmodel.get(), ind.p, &foreign)) return false;
    if (foreign) raise_not_in_model();
    return !foreign;
  }
};

PyObject *getAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getAttr", {"self", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return get_attr(a[0], a[1]);
}

PyObject *setAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("setAttr", {"self", "attrname", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return set_attr(a[0], a[1], a[2]) ? none() : nullptr;
}

// The indices are read only for their check: a foreign or removed variable is refused before the
// prefetch, which itself takes the whole MVar.
PyObject *prefetchAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("prefetchAttr", {"self", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Fields f;
  const int go = usable(a[0], f);
  if (go <= 0) return go == 0 ? none() : nullptr;
  Indices ind;
  if (!ind.read(f)) return nullptr;
  // The direct route is used only while the global function is the original one; if it has been
  // replaced, the replacement is called instead.
  if (is_original(names().prefetchattr)) return attr::prefetch(a[0], a[1]) ? none() : nullptr;
  Ref r(call_global_fn(names().prefetchattr, {a[0], a[1]}));
  return r ? none() : nullptr;
}

// Picks `a[position]` for each variable and returns the picks in the shape of the MVar. No model
// is passed to read_states, so `foreign` is not looked at.
PyObject *indexed_data_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_indexed_data", {"self", "a", "dtype"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Fields f;
  if (!fields_of(a[0], f)) return nullptr;
  Ref data = np_call("array", {a[1]}, {{"dtype", a[2]}});
  Ref result = data ? np_call("empty_like", {f.vararr.get()}, {{"dtype", a[2]}}) : Ref();
  Py_ssize_t n;
  if (!result || !size_of(f.vararr.get(), &n)) return nullptr;
  PyMemArray<int> st;
  bool foreign;
  if (!st.alloc(n) || !read_states(f.vararr.get(), nullptr, st.p, &foreign)) return nullptr;
  Ref count(PyLong_FromSsize_t(n));
  Ref pos;
  Buffer buf;
  if (!count || !new_array(count.get(), "intp", pos, buf)) return nullptr;
  Py_ssize_t *p = static_cast<Py_ssize_t *>(buf.data());
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A pending removal still has its old position; a removed element or
    // one not yet added has none.
    if (st.p[i] == -1 || st.p[i] == -2) return raise_not_in_model();
    // States of -3 and below hold the old position p as -p - 3, so -3 gives 0 and -5 gives 2. The
    // cast comes before the negation, so the arithmetic is done in the wider type.
    p[i] = st.p[i] >= 0 ? st.p[i] : -static_cast<Py_ssize_t>(st.p[i]) - 3;
  }
  // numpy raises IndexError if a position lies beyond the data. Assigning through `flat` then
  // spreads the picks over the result in C order, whatever its number of dimensions.
  Ref taken(PyObject_GetItem(data.get(), pos.get()));
  if (!taken || PyObject_SetAttrString(result.get(), "flat", taken.get()) < 0) return nullptr;
  return result.release();
}

PyMethodDef kGetAttr = VZ_METHOD("getAttr", getAttr_m, nullptr);
PyMethodDef kSetAttr = VZ_METHOD("setAttr", setAttr_m, nullptr);
PyMethodDef kPrefetchAttr = VZ_METHOD("prefetchAttr", prefetchAttr_m, nullptr);
PyMethodDef kIndexedData = VZ_METHOD("_indexed_data", indexed_data_m, nullptr);

}  // namespace

// The shape is read before the `go == 0` exit because the empty result needs it too. On that exit
// the attribute name is not checked.
PyObject *get_attr(PyObject *self, PyObject *attrname) {
  Fields f;
  const int go = usable(self, f);
  if (go < 0) return nullptr;
  Ref shape(PyObject_GetAttrString(f.vararr.get(), "shape"));
  if (!shape) return nullptr;
  if (go == 0) return empty_result(shape.get());
  int info[3];
  Indices ind;
  if (!var_info(self, attrname, info) || !ind.read(f)) return nullptr;
  const int vt = info[0];
  return read_values(self, attrname, vt, shape.get(), ind.ind.p, ind.n);
}

// The attribute, its settability, the form of the value and every index are checked before
// write_values, so a refusal sends nothing to the library. An MVar with nothing to set returns
// true.
bool set_attr(PyObject *self, PyObject *attrname, PyObject *value) {
  Fields f;
  const int go = usable(self, f);
  if (go <= 0) return go == 0;
  int info[3];
  if (!var_info(self, attrname, info)) return false;
  const int vt = info[0];
  if (!settable(info, attrname)) return false;
  Py_ssize_t n;
  Values v;
  Indices ind;
  if (!size_of(f.vararr.get(), &n) || !value_forms(value, f.vararr.get(), n, vt, v) || !ind.read(f))
    return false;
  return write_values(self, attrname, vt, ind.ind.p, ind.n, v);
}

// Each definition is handed out by its own accessor; the objects are static, so the pointers stay
// valid.
PyMethodDef *getAttr_def() { return &kGetAttr; }
PyMethodDef *setAttr_def() { return &kSetAttr; }
PyMethodDef *prefetchAttr_def() { return &kPrefetchAttr; }
PyMethodDef *indexed_data_def() { return &kIndexedData; }

}  // namespace vz::matrix
