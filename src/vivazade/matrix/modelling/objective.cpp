// Model.setMObjective: the whole objective xQ_L' Q xQ_R + c' xc + constant
// in one library call; _v811_setMObjective(Q, c), its two-argument form.
#include "matrix/modelling/modelling.hpp"
#include "model/life/model.hpp"
#include "solverapi/velrix_c.h"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"

namespace vz::matrix::modelling {

namespace {

// Q, c and constant must be given; the later arguments may be left out, and opt turns their null
// slots into None. The terms are all built before the single library call, so an error while
// reading Q or c leaves the objective as it was.
PyObject *setmobjective_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(
      "setMObjective", {"self", "Q", "c", "constant", "xQ_L", "xQ_R", "xc", "sense"}, 4);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *Q = a[1], *c = a[2];
  auto opt = [&](int k) { return a[k] ? a[k] : Py_None; };
  if (!numpy() || !scipy_sparse()) return nullptr;
  model::construct::Live lv;
  if (!model_ptr(self, lv) || !model::setup(self)) return nullptr;
  Ref sense_value;
  PyObject *sense = opt(7);
  // A sense left out or None is sent as 0. Anything else is converted as int() does, so 1.9
  // becomes 1; the 32-bit range is checked later by to_int32.
  sense_value.reset(sense == Py_None ? PyLong_FromLong(0) : PyNumber_Long(sense));
  if (!sense_value) return nullptr;
  LinearTerms lin;
  if (c != Py_None && !linear_terms(self, lv.cmodel.get(), c, opt(6), lin)) return nullptr;
  QuadTerms quad;
  if (Q != Py_None) {
    if (!quad_terms(self, lv.cmodel.get(), Q, opt(4), opt(5), quad)) return nullptr;
    // The count is passed by address, so quad.n must be read after this call. Triples marked
    // increasing are sent as quad_terms laid them out.
    if (quad.n > 0 && !quad.increasing)
      VRXclean3(&quad.n, quad.row.get(), quad.col.get(), quad.val.get());
  }
  int sense32;
  double constant;
  // Building the terms runs Python code, so the model pointer is fetched again here instead of
  // relying on the one read before it.
  if (!model_ptr(self, lv) || !to_int32(sense_value.get(), &sense32) ||
      !model::construct::py_float(a[3], &constant))
    return nullptr;
  const int rc = VRXsetobjective(lv.m, sense32, lin.n, lin.n ? lin.ind.get() : nullptr,
                                 lin.n ? lin.val.get() : nullptr, quad.n,
                                 quad.n ? quad.row.get() : nullptr,
                                 quad.n ? quad.col.get() : nullptr,
                                 quad.n ? quad.val.get() : nullptr, constant);
  if (rc) {
    // The error has to be raised first, because the note is attached to it. The note names the
    // first bad entry of c, or else of Q, and is left out when neither has one.
    raise_velrix(rc, self);
    note_bad_term(lin, quad);
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject *v811_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_v811_setMObjective", {"self", "Q", "c"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // The call goes through the object's attribute, so an override in a subclass is honoured. The
  // constant is 0, and the vectors and the sense keep their defaults.
  return PyObject_CallMethod(a[0], "setMObjective", "OOi", a[1], a[2], 0);
}

PyMethodDef g_setmobjective = VZ_METHOD("setMObjective", setmobjective_m, docs::setMObjective);
PyMethodDef g_v811 = VZ_METHOD("_v811_setMObjective", v811_m, nullptr);

}  // namespace

PyMethodDef *setmobjective_def() { return &g_setmobjective; }
PyMethodDef *v811_def() { return &g_v811; }

}  // namespace vz::matrix::modelling
