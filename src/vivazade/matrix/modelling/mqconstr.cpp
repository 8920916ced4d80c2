// Model.addMQConstr: one quadratic constraint xQ_L' Q xQ_R + c' xc (sense)
// rhs in one library call; both term lists always compacted.
#include "elements/state.hpp"
#include "matrix/modelling/modelling.hpp"
#include "model/life/model.hpp"
#include "module/text.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"

namespace vz::matrix::modelling {

namespace {

// The sense byte: a text of one character (ValueError for another length),
// or bytes or a bytearray of one byte (TypeError for anything else).
bool sense_byte(PyObject *s, char *out) {
  // Text and bytes fail differently: "<=" raises ValueError for its length 2, while b"<=" falls
  // through to the TypeError at the end. Whether the byte is a valid sense is not tested here.
  if (PyUnicode_Check(s)) {
    const Py_ssize_t len = PyUnicode_GetLength(s);
    if (len != 1) {
      PyErr_Format(PyExc_ValueError,
                   "only single character unicode strings can be converted to Py_UCS4, got "
                   "length %zd",
                   len);
      return false;
    }
    *out = static_cast<char>(PyUnicode_ReadChar(s, 0));
    return true;
  }
  if ((PyBytes_Check(s) && PyBytes_GET_SIZE(s) == 1) ||
      (PyByteArray_Check(s) && PyByteArray_GET_SIZE(s) == 1)) {
    *out = PyBytes_Check(s) ? PyBytes_AS_STRING(s)[0] : PyByteArray_AS_STRING(s)[0];
    return true;
  }
  PyErr_Format(PyExc_TypeError, "expected bytes of length 1, %.200s found", Py_TYPE(s)->tp_name);
  return false;
}

// A numpy array is first unwrapped by item(), which works for exactly one element and raises for
// more. A failed call leaves v empty, so the return is false with that error pending.
bool rhs_value(PyObject *rhs, double *out) {
  Ref v = Ref::borrow(rhs);
  const int nd = is_ndarray(rhs);
  if (nd < 0) return false;
  if (nd) v = call_method(rhs, "item", {});
  return v && model::construct::py_float(v.get(), out);
}

PyObject *addmqconstr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addMQConstr",
                             {"self", "Q", "c", "sense", "rhs", "xQ_L", "xQ_R", "xc", "name"}, 5);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *Q = a[1], *c = a[2];
  // An optional slot left out is null; it is turned into None, which create_x reads as every
  // variable of the model.
  auto opt = [&](int k) { return a[k] ? a[k] : Py_None; };
  if (!scipy_sparse() || !numpy()) return nullptr;
  model::construct::Live lv;
  if (!model_ptr(self, lv)) return nullptr;
  double rhs;
  if (!rhs_value(a[4], &rhs) || !model::setup(self)) return nullptr;
  LinearTerms lin;
  if (c != Py_None && !linear_terms(self, lv.cmodel.get(), c, opt(7), lin)) return nullptr;
  QuadTerms quad;
  if (Q != Py_None) {
    if (!quad_terms(self, lv.cmodel.get(), Q, opt(5), opt(6), quad)) return nullptr;
    // quad_terms delivers one triple per stored entry without compacting, so it is done here. The
    // call updates quad.n in place, and the counts passed on below rely on that.
    if (quad.n > 0) VRXclean3(&quad.n, quad.row.get(), quad.col.get(), quad.val.get());
  }
  // These owners are declared at method level so that the texts behind uname are still held when
  // the library call reads it.
  Ref holder;
  const char *uname;
  Ref empty;
  PyObject *name = a[8];
  if (!name) {
    empty.reset(PyUnicode_FromString(""));
    name = empty.get();
  }
  char sense;
  // The model pointer is fetched a second time, as the last step before the call, because the
  // conversions above can run Python code that changes the model's state.
  if (!name || !text::solver_text(name, "constraint name", holder, &uname) ||
      !sense_byte(a[3], &sense) || !model_ptr(self, lv))
    return nullptr;
  const int rc = VRXaddqconstr(lv.m, lin.n, lin.n ? lin.ind.get() : nullptr,
                               lin.n ? lin.val.get() : nullptr, quad.n,
                               quad.n ? quad.row.get() : nullptr, quad.n ? quad.col.get() : nullptr,
                               quad.n ? quad.val.get() : nullptr, sense, rhs, uname);
  // The error has to be raised first, since the note about the entry of c or Q is attached to it.
  if (rc) {
    raise_velrix(rc, self);
    note_bad_term(lin, quad);
    return nullptr;
  }
  PyObject *list = nullptr;
  if (!model::append_new(self, elements::kQConstr, 1, &list)) return nullptr;
  Ref made(list);
  // The list item is a borrowed reference and `made` drops the list on return, so the caller gets
  // a reference of its own.
  return Py_NewRef(PyList_GET_ITEM(list, 0));
}

PyMethodDef g_addmqconstr = VZ_METHOD("addMQConstr", addmqconstr_m, docs::addMQConstr);

}  // namespace

PyMethodDef *addmqconstr_def() { return &g_addmqconstr; }

}  // namespace vz::matrix::modelling
