// Array attribute access of the matrix constraint handles: getAttr, setAttr
// and prefetchAttr, one library list call (or one prefetch) for all
// elements, through the value forms and list calls MVar uses too.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "matrix/core/arrays.hpp"
#include "matrix/mvar/attrvalues.hpp"
#include "matrix/mconstr/mconstr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "matrix/core/states.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/pymem.hpp"

namespace vz::matrix::mc {

using elements::names;

namespace {

int typeenum(int f) { return elements::kind_info(family(f).kind).typeenum; }

// The attribute information, refused for attributes of another object type
// with the family's text.
bool info_of(int f, PyObject *self, PyObject *attrname, bool setting, int info[3]) {
  if (!attr::info(self, attrname, info)) return false;
  if (info[1] == typeenum(f)) return true;
  PyErr_Format(PyExc_AttributeError, "%s%S'", setting ? family(f).set_wrong : family(f).get_wrong,
               attrname);
  return false;
}

// The elements' index list, every element checked to be of the handle's
// model; general constraints also checked to be in the model.
struct Indices {
  PyMemArray<int> ind;
  Py_ssize_t n = 0;
  bool read(int f, const Fields &fl) {
    if (!size_of(fl.arr.get(), &n) || !ind.alloc(n)) return false;
    bool foreign = false;
    if (!read_kind_states(family(f).kind, fl.arr.get(), fl.cmodel.get(), ind.p, &foreign))
      return false;
    if (foreign) {
      Ref text(PyUnicode_FromFormat("%s holds elements of more than one model", family(f).name));
      if (text) raise_velrix(VRX_ERROR_NOT_IN_MODEL, text.get());
      return false;
    }
    return true;
  }
  // The states of general constraints: -1 not yet added, below -1 removed.
  bool placed() const {
    bool removed = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (ind.p[i] == -1) {
        raise_velrix(VRX_ERROR_NOT_IN_MODEL, "GenConstr has not yet been added to the model");
        return false;
      }
      removed |= ind.p[i] < -1;
    }
    if (removed) raise_velrix(VRX_ERROR_NOT_IN_MODEL, "GenConstr was removed from the model");
    return !removed;
  }
};

}  // namespace

PyObject *get_attr(int f, PyObject *self, PyObject *attrname) {
  Fields fl;
  if (!fields_of(f, self, fl)) return nullptr;
  const int go = live_target(fl.cmodel.get(), fl.arr.get());
  if (go < 0) return nullptr;
  Ref shape(PyObject_GetAttrString(fl.arr.get(), "shape"));
  if (!shape) return nullptr;
  if (go == 0) return empty_result(shape.get());
  int info[3];
  Indices ind;
  if (!info_of(f, self, attrname, false, info) || !ind.read(f, fl)) return nullptr;
  if (f == kMGenConstr && !ind.placed()) return nullptr;
  return read_values(self, attrname, info[0], shape.get(), ind.ind.p, ind.n);
}

bool set_attr(int f, PyObject *self, PyObject *attrname, PyObject *value) {
  Fields fl;
  if (!fields_of(f, self, fl)) return false;
  const int go = live_target(fl.cmodel.get(), fl.arr.get());
  if (go <= 0) return go == 0;
  int info[3];
  if (!info_of(f, self, attrname, true, info)) return false;
  const int vt = info[0];
  if (!settable(info, attrname)) return false;
  Py_ssize_t n;
  Values v;
  Indices ind;
  if (!size_of(fl.arr.get(), &n) || !value_forms(value, fl.arr.get(), n, vt, v) ||
      !ind.read(f, fl))
    return false;
  if (f == kMGenConstr && !ind.placed()) return false;
  return write_values(self, attrname, vt, ind.ind.p, ind.n, v);
}

bool prefetch_attr(int f, PyObject *self, PyObject *attrname) {
  Fields fl;
  if (!fields_of(f, self, fl)) return false;
  const int go = live_target(fl.cmodel.get(), fl.arr.get());
  if (go <= 0) return go == 0;
  if (elements::is_original(names().prefetchattr)) return attr::prefetch(self, attrname);
  Ref r(call_global_fn(names().prefetchattr, {self, attrname}));
  return static_cast<bool>(r);
}

}  // namespace vz::matrix::mc
