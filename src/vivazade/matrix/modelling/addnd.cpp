// Model._addNDConstr and Model._addNDQConstr: the matrix temporary
// constraints that addConstr hands over.  A compact expression goes whole to
// addMConstr / addMQConstr; any other is walked element by element with
// numpy's buffered external-loop iterator, each element through addLConstr
// or the row builder, each new handle stored at its element's position.  The
// linear elements are all checked first (ndcheck.cpp): a refused one adds
// nothing.
// The model's add methods are called as Python methods of the model, so a
// Model subclass that overrides them sees every row; the expression's own
// services are native calls.
#include <vector>

#include "expr/linexpr.hpp"
#include "expr/terms.hpp"
#include "matrix/modelling/modelling.hpp"
#include "matrix/mconstr/mconstr.hpp"
#include "matrix/mlinexpr/mlinexpr.hpp"
#include "matrix/mquadexpr/mquadexpr.hpp"
#include "matrix/mvar/mvar.hpp"
#include "model/construct/objective.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::matrix::modelling {

using model::objective::unpack3;

namespace {

Ref object_dtype() { return Ref(PyUnicode_FromString("O")); }

// An assertion without text, skipped when Python runs optimised.
bool check(bool ok) {
  if (ok) return true;
  const int on = asserts_on();
  if (on < 0) return false;
  if (on) PyErr_SetNone(PyExc_AssertionError);
  return on == 0;
}

// numpy.nditer(ops, flags=[refs_ok, external_loop, reduce_ok, buffered,
// zerosize_ok], op_flags) used as a context manager: body(cells) for every
// position of every chunk, cells[k] the storage cell of operand k there
// (read in place: the chunks are the iterator's own one-dimensional object
// arrays, which nothing else reaches); the iterator closed on every exit.
template <class Body>
bool each_element(std::initializer_list<PyObject *> ops, std::initializer_list<const char *> modes,
                  Body body) {
  Ref opl(PyList_New(0)), fl(PyList_New(0));
  if (!opl || !fl) return false;
  for (PyObject *o : ops)
    if (PyList_Append(opl.get(), o) < 0) return false;
  for (const char *mode : modes) {
    Ref one(Py_BuildValue("[s]", mode));
    if (!one || PyList_Append(fl.get(), one.get()) < 0) return false;
  }
  Ref flags(Py_BuildValue("[sssss]", "refs_ok", "external_loop", "reduce_ok", "buffered",
                          "zerosize_ok"));
  Ref it = flags ? np_call("nditer", {opl.get()}, {{"flags", flags.get()}, {"op_flags", fl.get()}})
                 : Ref();
  Ref entered = it ? call_method(it.get(), "__enter__", {}) : Ref();
  if (!entered) return false;
  const size_t n = ops.size();
  bool ok = true;
  while (ok) {
    Ref chunks(PyIter_Next(it.get()));
    if (!chunks) {
      ok = !PyErr_Occurred();
      break;
    }
    std::vector<ObjectWalk> walks(n);
    for (size_t k = 0; ok && k < n; ++k) {
      Ref c(PySequence_GetItem(chunks.get(), static_cast<Py_ssize_t>(k)));
      ok = c && walks[k].open(c.get());
    }
    std::vector<PyObject **> cells(n);
    for (Py_ssize_t i = 0; ok && i < walks[0].size(); ++i) {
      for (size_t k = 0; k < n; ++k) cells[k] = walks[k].next_slot();
      ok = body(cells.data());
    }
  }
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Ref closed = call_method(it.get(), "__exit__", {Py_None, Py_None, Py_None});
  if (type) {
    PyErr_Restore(type, value, tb);
    return false;
  }
  return static_cast<bool>(closed);
}

// The shape mismatch text of a name array.
void mismatch(PyObject *names_shape, PyObject *shape) {
  Ref a(PyObject_Repr(names_shape)), b(a ? PyObject_Repr(shape) : nullptr);
  if (b)
    PyErr_Format(PyExc_ValueError, "Mismatch between name array shape %U and constraint shape %U",
                 a.get(), b.get());
}

enum class Names { kNone, kList, kArray };

// The name forms of linear temporary constraints, in their order.
bool linear_names(PyObject *name, PyObject *shape, Names *kind, Ref &out) {
  const int nd = is_ndarray(name);
  if (nd < 0) return false;
  Ref arr;
  if (nd) {
    arr = Ref::borrow(name);
  } else {
    const int t = PyObject_IsTrue(name);
    if (t < 0) return false;
    if (!t) {
      *kind = Names::kNone;
      return true;
    }
    if (PyUnicode_Check(name)) {
      Ref text(PyObject_Str(name));
      out = text ? nd_indexed_names(text.get(), shape) : Ref();
      *kind = Names::kList;
      return static_cast<bool>(out);
    }
    Ref o = object_dtype();
    arr = o ? np_call("array", {name}, {{"dtype", o.get()}}) : Ref();
    if (!arr) return false;
  }
  Ref ashape = attr_of(arr.get(), "shape");
  const int same = ashape ? PyObject_RichCompareBool(ashape.get(), shape, Py_EQ) : -1;
  if (same < 0) return false;
  if (!same) {
    mismatch(ashape.get(), shape);
    return false;
  }
  Ref o = object_dtype();
  out = nd && o ? call_method(arr.get(), "astype", {o.get()}) : arr;
  *kind = Names::kArray;
  return static_cast<bool>(out);
}

// The name array the element walks read: a 0-d "" (broadcast) without
// names, a list reshaped to the expression's shape, an array as it is.
Ref walk_names(Names kind, PyObject *names, PyObject *shape) {
  Ref o = object_dtype();
  if (!o) return Ref();
  if (kind == Names::kNone) {
    Ref empty(PyUnicode_FromString(""));
    return empty ? np_call("array", {empty.get()}, {{"dtype", o.get()}}) : Ref();
  }
  if (kind == Names::kList) {
    Ref arr = np_call("array", {names}, {{"dtype", o.get()}});
    return arr ? call_method(arr.get(), "reshape", {shape}) : Ref();
  }
  return Ref::borrow(names);
}

Ref empty_objects(PyObject *shape) {
  Ref o = object_dtype();
  return o ? np_call("empty", {shape}, {{"dtype", o.get()}}) : Ref();
}

// The compact linear road: one addMConstr call over the merged matrix
// `axb` (the expression's (A, x, b), its parts merged once by the caller).
Ref compact_linear(PyObject *self, const Ref axb[3], PyObject *sense, Names kind,
                   PyObject *names) {
  if (!check(axb[0].get() != Py_None && axb[1].get() != Py_None)) return Ref();
  Ref rownames;
  if (kind == Names::kNone) {
    rownames.reset(PyUnicode_FromString(""));
  } else if (kind == Names::kList) {
    rownames = Ref::borrow(names);
  } else {
    Ref sq = np_call("squeeze", {names});
    rownames = sq ? call_method(sq.get(), "tolist", {}) : Ref();
    if (rownames && !PyList_Check(rownames.get())) rownames.reset(Py_BuildValue("[O]", rownames.get()));
  }
  Ref minus1(PyLong_FromLong(-1));
  Ref flat = rownames && minus1 ? call_method(axb[2].get(), "reshape", {minus1.get()}) : Ref();
  Ref rhs = flat ? Ref(PyNumber_Negative(flat.get())) : Ref();
  // Through the model's method: a Model subclass may override addMConstr.
  Ref mc = rhs ? Ref(PyObject_CallMethod(self, "addMConstr", "OOOOO", axb[0].get(), axb[1].get(),
                                         sense, rhs.get(), rownames.get()))
               : Ref();
  Ref arr = mc ? attr_of(mc.get(), "_constrarr") : Ref();
  Ref shape = arr ? attr_of(axb[2].get(), "shape") : Ref();
  return shape ? call_method(arr.get(), "reshape", {shape.get()}) : Ref();
}

PyObject *addndconstr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_addNDConstr", {"self", "ndle", "sense", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *sense = a[2];
  if (!numpy()) return nullptr;
  Ref ndle = Ref::borrow(a[1]);
  const int compact = mle_is_compact(ndle.get());
  if (compact < 0) return nullptr;
  // The parts are merged once: the compact road hands the merged part on;
  // an expression without parts (constants only) goes the full road.
  Ref axb[3];
  if (compact) {
    Ref r = mle_extract_axb(ndle.get());
    if (!r || !unpack3(r.get(), axb)) return nullptr;
    if (axb[0].get() == Py_None && !(ndle = mle_to_full(ndle.get()))) return nullptr;
  }
  const bool whole = compact && axb[0].get() != Py_None;
  Ref shape = shape_of(ndle.get());
  Names kind = Names::kNone;
  Ref names;
  if (!shape || !linear_names(a[3], shape.get(), &kind, names)) return nullptr;
  Ref result;
  if (whole) {
    result = compact_linear(self, axb, sense, kind, names.get());
  } else {
    Ref learr = attr_of(ndle.get(), "_learr");
    Ref nm = learr ? walk_names(kind, names.get(), shape.get()) : Ref();
    result = nm ? empty_objects(shape.get()) : Ref();
    Ref kwnames(Py_BuildValue("(sss)", "sense", "rhs", "name"));
    Ref zero(PyFloat_FromDouble(0.0));
    // Through the model's method: a Model subclass may override addLConstr.
    Ref method = result ? attr_of(self, "addLConstr") : Ref();
    if (!method || !kwnames || !zero) return nullptr;
    // Every element is checked before the first is added: a refused one
    // adds nothing (an override then sees that element's call alone).
    if (!check_elements(self, learr.get(), shape.get(), sense, method.get(), kwnames.get()))
      return nullptr;
    const bool ok = each_element(
        {learr.get(), nm.get(), result.get()}, {"readwrite", "readwrite", "writeonly"},
        [&](PyObject **cells[]) {
          Ref le = Ref::borrow(*cells[0]), n = Ref::borrow(*cells[1]);
          PyObject *call[] = {le.get(), sense, zero.get(), n.get()};
          PyObject *c = PyObject_Vectorcall(method.get(), call, 1, kwnames.get());
          if (c) swap_in(cells[2], c);
          return c != nullptr;
        });
    if (!ok) return nullptr;
  }
  return result ? mc::make(mc::kMConstr, result.get()).release() : nullptr;
}

// The compact quadratic road: one addMQConstr call.
Ref compact_quadratic(PyObject *self, PyObject *ndqe, PyObject *sense, PyObject *names,
                      PyObject *shape) {
  Ref r = mqe_extract_xqy(ndqe);
  Ref xqy[3];
  Ref ndle = r && unpack3(r.get(), xqy) ? ndle_of(ndqe) : Ref();
  Ref lshape = ndle ? shape_of(ndle.get()) : Ref();
  if (!lshape) return Ref();
  bool small = false;
  for (int dims = 0; dims < 3; ++dims) {
    Ref want(dims == 0 ? PyTuple_New(0) : dims == 1 ? Py_BuildValue("(i)", 1) : Py_BuildValue("(ii)", 1, 1));
    const int eq = want ? PyObject_RichCompareBool(lshape.get(), want.get(), Py_EQ) : -1;
    if (eq < 0) return Ref();
    small = small || eq;
  }
  if (!check(small)) return Ref();
  const int lin_compact = mle_is_compact(ndle.get());
  if (lin_compact < 0) return Ref();
  Ref c, x, b;
  if (lin_compact) {
    Ref r2 = mle_extract_axb(ndle.get());
    Ref axb[3];
    if (!r2 || !unpack3(r2.get(), axb)) return Ref();
    b = call_method(axb[2].get(), "item", {});
    x = axb[1];
    if (axb[0].get() == Py_None) {
      c = Ref::borrow(Py_None);
    } else {
      Ref dense = call_method(axb[0].get(), "toarray", {});
      Ref minus1(PyLong_FromLong(-1));
      c = dense && minus1 ? call_method(dense.get(), "reshape", {minus1.get()}) : Ref();
    }
  } else {
    Ref learr = attr_of(ndle.get(), "_learr");
    Ref le = learr ? call_method(learr.get(), "item", {}) : Ref();
    if (!le || !expr::linexpr_normalize(le.get())) return Ref();
    if (!expr::is_linexpr(le.get())) {
      PyErr_SetString(PyExc_TypeError, "linear part element must be a LinExpr");
      return Ref();
    }
    if (!expr::linexpr_check(le.get()) || !expr::linexpr_flatten(le.get())) return Ref();
    Ref f64(PyUnicode_FromString("float64")), o = object_dtype();
    Ref coeffs(f64 && o ? expr::lin_coeffs_list(le.get()) : nullptr);
    c = coeffs ? np_call("array", {coeffs.get()}, {{"dtype", f64.get()}}) : Ref();
    Ref vlist(c ? expr::lin_vars_list(le.get()) : nullptr);
    Ref vars = vlist ? np_call("array", {vlist.get()}, {{"dtype", o.get()}}) : Ref();
    x.reset(vars ? construct(vars.get(), true) : nullptr);
    b.reset(PyFloat_FromDouble(expr::lin_constant(le.get())));
  }
  if (!c || !x || !b) return Ref();
  double bv = PyFloat_AsDouble(b.get());
  if (bv == -1.0 && PyErr_Occurred()) return Ref();
  Ref rhs(PyFloat_FromDouble(-bv));
  if (!rhs) return Ref();
  // Through the model's method: a Model subclass may override addMQConstr.
  Ref q;
  if (names) {
    Ref first(PySequence_GetItem(names, 0));
    q.reset(first ? PyObject_CallMethod(self, "addMQConstr", "OOOOOOOO", xqy[1].get(), c.get(),
                                        sense, rhs.get(), xqy[0].get(), xqy[2].get(), x.get(),
                                        first.get())
                  : nullptr);
  } else {
    q.reset(PyObject_CallMethod(self, "addMQConstr", "OOOOOOO", xqy[1].get(), c.get(), sense,
                                rhs.get(), xqy[0].get(), xqy[2].get(), x.get()));
  }
  Ref result = q ? empty_objects(shape) : Ref();
  if (!result || PyObject_SetItem(result.get(), Py_Ellipsis, q.get()) < 0) return Ref();
  return result;
}

PyObject *addndqconstr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_addNDQConstr", {"self", "ndqe", "sense", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *ndqe = a[1], *sense = a[2], *name = a[3];
  if (!numpy()) return nullptr;
  Ref size = attr_of(ndqe, "size"), shape = size ? shape_of(ndqe) : Ref();
  if (!shape) return nullptr;
  const long n = PyLong_AsLong(size.get());
  if (n == -1 && PyErr_Occurred()) return nullptr;
  if (n == 0) {
    Ref empty = empty_objects(shape.get());
    return empty ? mc::make(mc::kMQConstr, empty.get()).release() : nullptr;
  }
  Ref names;
  const int named = PyObject_IsTrue(name);
  if (named < 0) return nullptr;
  if (named) {
    Ref text(PyObject_Str(name));
    names = text ? nd_indexed_names(text.get(), shape.get()) : Ref();
    if (!names) return nullptr;
  }
  const int compact = mqe_is_compact(ndqe);
  if (compact < 0) return nullptr;
  Ref result;
  if (compact) {
    result = compact_quadratic(self, ndqe, sense, names.get(), shape.get());
  } else {
    Ref ndle = ndle_of(ndqe);
    Ref learr = ndle && mle_convert_to_full(ndle.get()) ? attr_of(ndle.get(), "_learr") : Ref();
    Ref qearr = learr ? attr_of(ndqe, "_qearr") : Ref();
    Ref nm = qearr ? walk_names(names ? Names::kList : Names::kNone, names.get(), shape.get())
                   : Ref();
    result = nm ? empty_objects(shape.get()) : Ref();
    Ref inf = result ? global("VRX") : Ref();
    Ref infv = inf ? attr_of(inf.get(), "INFINITY") : Ref();
    Ref lower = infv ? Ref(PyNumber_Negative(infv.get())) : Ref();
    Ref zero(PyFloat_FromDouble(0.0));
    if (!lower || !zero) return nullptr;
    const bool ok = each_element(
        {qearr.get(), learr.get(), nm.get(), result.get()},
        {"readwrite", "readwrite", "readwrite", "writeonly"},
        [&](PyObject **cells[]) {
          Ref qe = Ref::borrow(*cells[0]), le = Ref::borrow(*cells[1]);
          Ref nmi = Ref::borrow(*cells[2]);
          Ref sum(PyNumber_Add(qe.get(), le.get()));
          // The row builder every scalar constraint goes through, as the model's method.
          PyObject *c = sum ? PyObject_CallMethod(self, "_Model__addConstr", "OOOOO", sum.get(),
                                                  sense, lower.get(), zero.get(), nmi.get())
                            : nullptr;
          if (c) swap_in(cells[3], c);
          return c != nullptr;
        });
    if (!ok) return nullptr;
  }
  return result ? mc::make(mc::kMQConstr, result.get()).release() : nullptr;
}

PyMethodDef g_addnd = VZ_METHOD("_addNDConstr", addndconstr_m, nullptr);
PyMethodDef g_addndq = VZ_METHOD("_addNDQConstr", addndqconstr_m, nullptr);

}  // namespace

PyMethodDef *addnd_def() { return &g_addnd; }
PyMethodDef *addndq_def() { return &g_addndq; }

}  // namespace vz::matrix::modelling
