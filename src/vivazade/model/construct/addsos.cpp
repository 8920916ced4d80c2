// Model.addSOS: one SOS constraint over handles of this model, one library
// call; its handle waits for the next update.
#include "elements/state.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model::construct {

namespace {

// Adds one SOS constraint by converting the members and their optional weights into two parallel
// arrays for one library call. Both lengths are checked first, then the arrays are allocated to
// that size and filled item by item. The conversions and the making of the handle may run Python
// code, so the registry is read after them, just before the library call. append_made then takes
// over the handle.
const char addsos_doc[] =
    "ROUTINE:\n"
    "  addSOS(type, vars, wts)\n\n"
    "PURPOSE:\n"
    "  Add an SOS constraint to the model.\n\n"
    "ARGUMENTS:\n"
    "  type (int): SOS type 1 (VRX.SOS_TYPE1) or type 2 (VRX.SOS_TYPE2)\n"
    "  vars (list of Var): Members of the set\n"
    "  wts (list of float): Weights of the members (default is 1, 2, 3, ...)\n\n"
    "RETURN VALUE:\n"
    "  The created SOS object.\n\n"
    "EXAMPLE:\n"
    "  sos = model.addSOS(VRX.SOS_TYPE1, [x, y, z])\n";

// Asks a Python-level helper for the member's column index, passing the model along with the
// object. On false the Python error is still set.
bool extract_var(PyObject *self, PyObject *source, int *out) {
  Ref pos(call_global("_extract_varlike_cindex", {source, self}));
  return pos && to_int32(pos.get(), out);
}

PyObject *addsos_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addSOS", {"self", "type", "vars", "wts"}, 3);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *vars = a[2];
  PyObject *wts = a[3] && a[3] != Py_None ? a[3] : nullptr;
  if (!setup(self)) return nullptr;
  const Py_ssize_t len = PyObject_Length(vars);
  if (len < 0) return nullptr;
  if (len > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return nullptr;
  }
  const int n = static_cast<int>(len);
  if (wts) {
    const Py_ssize_t wl = PyObject_Length(wts);
    if (wl < 0) return nullptr;
    if (wl != n)
      return raise_velrix(0, "Length of weight list differs from length of variable list");
  }
  Buf<int> ind;
  Buf<double> wt;
  if (!ind.alloc(n) || !wt.alloc(n)) return nullptr;
  // One set is added, so the address of each of these serves as an array of length one; beg says
  // that the set's members start at entry 0.
  int type, beg = 0;
  if (!to_int32(a[1], &type)) return nullptr;
  for (int i = 0; i < n; ++i) {
    // The length was measured once, so if the sequence shrinks during the loop this lookup fails
    // and the call ends with that error.
    Ref v(PySequence_GetItem(vars, i));
    if (!v || !extract_var(self, v.get(), &ind[i])) return nullptr;
    if (!wts) {
      // Three members without weights get 1.0, 2.0 and 3.0.
      wt[i] = i + 1.0;
    } else {
      Ref w(PySequence_GetItem(wts, i));
      if (!w || !to_double(w.get(), &wt[i])) return nullptr;
    }
  }
  // Made before the library call: the collector it may start (and any
  // finalizer's add) then runs before this element is added.
  Ref made(elements::bare_handle(elements::kSOS));
  if (!made) return nullptr;
  Live lv;
  if (!live(self, lv)) return nullptr;
  const int rc = VRXaddsos(lv.m, 1, n, &type, &beg, ind.get(), wt.get());
  ind.reset();
  wt.reset();
  if (rc) return raise_velrix(rc, self);
  return append_made<elements::kSOS>(self, made.release());
}

PyMethodDef addsos_def = VZ_METHOD("addSOS", addsos_m, addsos_doc);

}  // namespace

void add_sos_members(ClassBuilder &cls) { cls.method(&addsos_def); }

}  // namespace vz::model::construct
