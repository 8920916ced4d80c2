// What the matrix builders share: 32-bit counts, vectors read through their
// buffers, the variable vector's index states and the handles of rows a
// failed loop already added.
#include <climits>

#include "elements/state.hpp"
#include "matrix/modelling/modelling.hpp"
#include "model/life/model.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"

namespace vz::matrix::modelling {

namespace {

bool wrong_axes(PyObject *arr, int *ndim) {
  Ref nd(PyObject_GetAttrString(arr, "ndim"));
  const long v = nd ? PyLong_AsLong(nd.get()) : -1;
  if (v == -1 && PyErr_Occurred()) return true;
  *ndim = static_cast<int>(v);
  if (v != 1) {
    PyErr_Format(PyExc_ValueError, "Buffer has wrong number of dimensions (expected 1, got %ld)",
                 v);
    return true;
  }
  return false;
}

// The first variable of `arr` (in C order) whose model is not `cmodel`, or
// null (no error) when none is found.
Ref first_foreign(PyObject *arr, PyObject *cmodel, Py_ssize_t *at) {
  Ref flat(PyObject_CallMethod(arr, "ravel", nullptr));
  Ref list = flat ? Ref(PySequence_List(flat.get())) : Ref();
  if (!list) return Ref();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    PyObject *var = PyList_GET_ITEM(list.get(), i);
    Ref theirs(PyObject_GetAttrString(var, "_cmodel"));
    if (!theirs && !clear_expected(PyExc_AttributeError)) return Ref();
    if (theirs.get() != cmodel) {
      *at = i;
      return Ref::borrow(var);
    }
  }
  return Ref();
}

// Notes the variable of another model on the "Variable not in model" being
// raised: its name (or how it prints) and its position.
void note_foreign(PyObject *arr, PyObject *cmodel) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Py_ssize_t at = 0;
  Ref var = first_foreign(arr, cmodel, &at);
  Ref shown = var ? Ref(PyObject_GetAttrString(var.get(), "VarName")) : Ref();
  if (var && !shown && clear_expected(PyExc_Exception)) shown.reset(PyObject_Repr(var.get()));
  PyErr_Restore(type, value, tb);  // the error stands, without its note when none was made
  if (shown) add_note_format("variable %S at position %zd of the variable vector", shown.get(), at);
}

}  // namespace

bool count32(PyObject *o, int *out) { return to_int32(o, out); }

bool nonzeros32(int64_t nnz, int *out) {
  if (nnz > INT_MAX) {
    raise_velrix(VRX_ERROR_EXCEED_2B_NONZEROS,
                 "Number of nonzeros exceeds the limit of 2^31 - 1");
    return false;
  }
  *out = static_cast<int>(nnz);
  return true;
}

bool Vec::open(PyObject *obj, const char *dtype, bool writable) {
  Ref dt(PyUnicode_FromString(dtype));
  Ref req(dt ? Py_BuildValue("[s]", "C") : nullptr);
  arr = req ? np_call("require", {obj}, {{"dtype", dt.get()}, {"requirements", req.get()}})
            : Ref();
  int ndim;
  if (!arr || wrong_axes(arr.get(), &ndim)) return false;
  return size_of(arr.get(), &n) && buf.open(arr.get(), writable);
}


bool mvar_len(PyObject *mvar, Py_ssize_t *out) {
  Ref shape(PyObject_GetAttrString(mvar, "shape"));
  Ref first(shape ? PySequence_GetItem(shape.get(), 0) : nullptr);
  *out = first ? PyLong_AsSsize_t(first.get()) : -1;
  return !(*out == -1 && PyErr_Occurred());
}

bool XStates::read(PyObject *mvar, PyObject *cmodel) {
  Ref arr = vararr_of(mvar);
  int ndim;
  if (!arr || wrong_axes(arr.get(), &ndim) || !size_of(arr.get(), &n)) return false;
  idx.assign(static_cast<size_t>(n), 0);
  bool foreign = false;
  if (!read_states(arr.get(), cmodel, idx.data(), &foreign)) return false;
  if (foreign) {
    raise_velrix(VRX_ERROR_NOT_IN_MODEL, "Variable not in model");
    note_foreign(arr.get(), cmodel);
    return false;
  }
  return true;
}

bool XStates::increasing() const {
  for (size_t k = 1; k < idx.size(); ++k)
    if (idx[k] <= idx[k - 1]) return false;
  return true;
}

void give_handles_then_raise(PyObject *self, int kind, Py_ssize_t count) {
  if (count <= 0) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // The original failure is the one reported; the handles keep the
  // registry one handle per row whatever happens here.
  if (!model::append_new(self, kind, count, nullptr)) PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

void note_row(int row) { add_note_format("row %d of the matrix constraint", row); }

std::string position_text(const std::vector<Py_ssize_t> &extents, Py_ssize_t at) {
  std::string index;
  Py_ssize_t rest = at;
  for (size_t d = extents.size(); d-- > 0;) {
    const Py_ssize_t e = extents[d] > 0 ? extents[d] : 1;
    index.insert(0, (d ? ", " : "") + std::to_string(rest % e));
    rest /= e;
  }
  return index;
}

Ref object_array_of(PyObject *list, PyObject *shape) {
  Ref obj(PyUnicode_FromString("O"));
  Ref arr = obj ? np_call("empty", {shape}, {{"dtype", obj.get()}}) : Ref();
  ObjectWalk walk;
  if (!arr || !walk.open(arr.get())) return Ref();
  const Py_ssize_t n = walk.size();
  if (n != PyList_GET_SIZE(list)) {
    PyErr_SetString(PyExc_SystemError, "handle count differs from the array size");
    return Ref();
  }
  for (Py_ssize_t k = 0; k < n; ++k) swap_in(walk.next_slot(), Py_NewRef(PyList_GET_ITEM(list, k)));
  return arr;
}

bool model_ptr(PyObject *self, model::construct::Live &lv) {
  return model::construct::live(self, lv);
}

}  // namespace vz::matrix::modelling
