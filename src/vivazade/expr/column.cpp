// Column: the coefficients a new variable is to have in existing linear
// constraints, as parallel lists `_coeffs` (floats) and `_constrs` (Constr
// handles, told apart by identity).  An ordinary class.
#include <algorithm>
#include <unordered_map>

#include "expr/exprstate.hpp"
#include "expr/operand.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::expr {

namespace {

// Both attributes are read through the normal attribute protocol, and the Refs keep the two lists
// alive while later Python code runs, even if that code rebinds the attributes. On false an
// exception is set and `coeffs` may already be filled.
bool get_lists(PyObject *self, Ref &coeffs, Ref &constrs) {
  coeffs.reset(PyObject_GetAttr(self, names()._coeffs));
  if (!coeffs) return false;
  constrs.reset(PyObject_GetAttr(self, names()._constrs));
  return bool(constrs);
}

// The lists replace the old ones instead of being copied into them, so callers pass lists that
// nobody else holds.
bool set_lists(PyObject *self, PyObject *coeffs, PyObject *constrs) {
  return PyObject_SetAttr(self, names()._coeffs, coeffs) == 0 &&
         PyObject_SetAttr(self, names()._constrs, constrs) == 0;
}

// Three-valued: positive for a Constr, 0 for anything else, negative with an exception set.
// Callers test for the negative result before using it as a truth value.
int is_constr(PyObject *o) { return is_instance(o, names().Constr); }

// The list form shared by the constructor and addTerms: checks and converts
// everything before anything is stored.  False with an exception set.
bool convert_lists(PyObject *coeffs, PyObject *constrs, const char *not_constr, Ref &cs,
                   Ref &ks) {
  // Both arguments need a length, so a generator fails here although it is iterable.
  const Py_ssize_t n1 = PyObject_Length(coeffs);
  if (n1 < 0) return false;
  const Py_ssize_t n2 = PyObject_Length(constrs);
  if (n2 < 0) return false;
  if (n1 != n2) return invalid_argument("Array lengths don't match"), false;
  // The copy fixes the set of handles: the checks below and the caller's later store see the same
  // objects, whatever happens to the caller's own sequence.
  ks.reset(PySequence_List(constrs));
  if (!ks) return false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(ks.get()); ++i) {
    int r = is_constr(PyList_GET_ITEM(ks.get(), i));
    if (r < 0) return false;
    if (!r) return invalid_argument(not_constr), false;
  }
  Ref raw(PySequence_List(coeffs));
  if (!raw) return false;
  cs.reset(PyList_New(PyList_GET_SIZE(raw.get())));
  if (!cs) return false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(raw.get()); ++i) {
    // Conversion can run a coefficient's own __float__, and a failure leaves `cs` partly filled;
    // the list is then simply released, as a list may hold null items when it is destroyed.
    PyObject *f = PyNumber_Float(PyList_GET_ITEM(raw.get(), i));
    if (!f) return false;
    PyList_SET_ITEM(cs.get(), i, f);
  }
  // The lengths are compared again because making the copies may have run Python code that changed
  // either sequence after the first check.
  if (PyList_GET_SIZE(cs.get()) != PyList_GET_SIZE(ks.get()))
    return invalid_argument("Array lengths don't match"), false;
  return true;
}

// Appends to the column's existing lists in place, so both must grow by the same amount or not at
// all. `cs` and `ks` have equal lengths when they come from the callers here.
bool extend(PyObject *self, PyObject *cs, PyObject *ks) {
  Ref coeffs, constrs;
  if (!get_lists(self, coeffs, constrs)) return false;
  const Py_ssize_t n = PyObject_Length(coeffs.get());
  if (n < 0) return false;
  // Assigning to the empty slice [n:n] appends. With n = 2 and three new coefficients the list
  // grows to 5.
  if (PySequence_SetSlice(coeffs.get(), n, n, cs) < 0) return false;
  const Py_ssize_t m = PyObject_Length(constrs.get());
  if (m < 0 || PySequence_SetSlice(constrs.get(), m, m, ks) < 0) {
    // The coefficients are already in, so everything from position n on is taken off again to keep
    // the lists parallel; the exception from the constraint side is what the caller reports.
    PySequence_DelSlice(coeffs.get(), n, PY_SSIZE_T_MAX);
    return false;
  }
  return true;
}

// The str() of the type, for error messages: an int gives "<class 'int'>".
PyObject *type_text(PyObject *o) {
  return PyObject_Str(reinterpret_cast<PyObject *>(Py_TYPE(o)));
}

// The instance arrives as the first bound argument, `self`, not as the C function's first
// parameter; the other methods here work the same way. Only `self` is required, and an omitted
// argument is treated as None.
PyObject *m_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__init__", {"self", "coeffs", "constrs"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  PyObject *coeffs = a[1] ? a[1] : Py_None, *constrs = a[2] ? a[2] : Py_None;
  Ref cs(PyList_New(0)), ks(PyList_New(0));
  if (!cs || !ks) return nullptr;
  if (coeffs == Py_None && constrs == Py_None) {
    return set_lists(self, cs.get(), ks.get()) ? none() : nullptr;
  }
  PyObject *iterable = iterable_abc();
  if (!iterable) return nullptr;
  int i1 = PyObject_IsInstance(coeffs, iterable);
  // The second test is skipped unless the first succeeds, so `i2` is 0 whenever `coeffs` is not
  // iterable, and the list form needs both.
  int i2 = i1 > 0 ? PyObject_IsInstance(constrs, iterable) : 0;
  if (i1 < 0 || i2 < 0) return nullptr;
  if (i1 && i2) {
    Ref c2, k2;
    if (!convert_lists(coeffs, constrs, "Only linear constraints allowed", c2, k2)) return nullptr;
    return set_lists(self, c2.get(), k2.get()) ? none() : nullptr;
  }
  // Reached when at least one argument is not iterable. A single Constr then makes a column of one
  // pair, and a coefficient that cannot become a float raises here before the attributes are set.
  int r = is_constr(constrs);
  if (r < 0) return nullptr;
  if (r) {
    Ref f(PyNumber_Float(coeffs));
    if (!f || PyList_Append(cs.get(), f.get()) < 0 || PyList_Append(ks.get(), constrs) < 0)
      return nullptr;
    return set_lists(self, cs.get(), ks.get()) ? none() : nullptr;
  }
  // No form matched. Column(5) ends here with the types of 5 and None in the message:
  // "Column(<class 'int'>, <class 'NoneType'>)".
  Ref t1(type_text(coeffs));
  Ref t2 = t1 ? Ref(type_text(constrs)) : Ref();
  if (!t2) return nullptr;
  Ref msg(PyUnicode_FromFormat("No constructor available for Column(%U, %U)", t1.get(),
                               t2.get()));
  return msg ? invalid_argument(msg.get()) : nullptr;
}

// The single pair is tried before the list form, the reverse of the constructor. Either way the
// new pairs are fully converted first, so a bad argument leaves the column as it was.
PyObject *m_addTerms(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addTerms", {"self", "coeffs", "constrs"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *coeffs = a[1], *constrs = a[2];
  int r = is_constr(constrs);
  if (r < 0) return nullptr;
  if (r) {
    Ref f(PyNumber_Float(coeffs));
    // Each step runs only if the one before it succeeded, so testing `ks` alone covers all three.
    Ref cs = f ? Ref(PyList_New(1)) : Ref();
    Ref ks = cs ? Ref(PyList_New(1)) : Ref();
    if (!ks) return nullptr;
    // PyList_SET_ITEM takes over the reference it is given, so `f` gives up its own and `constrs`,
    // which is borrowed from the arguments, needs a new one.
    PyList_SET_ITEM(cs.get(), 0, f.release());
    PyList_SET_ITEM(ks.get(), 0, Py_NewRef(constrs));
    return extend(self, cs.get(), ks.get()) ? none() : nullptr;
  }
  PyObject *iterable = iterable_abc();
  if (!iterable) return nullptr;
  int i1 = PyObject_IsInstance(coeffs, iterable);
  int i2 = i1 > 0 ? PyObject_IsInstance(constrs, iterable) : 0;
  if (i1 < 0 || i2 < 0) return nullptr;
  if (i1 && i2) {
    Ref cs, ks;
    if (!convert_lists(coeffs, constrs, "Second argument should be a list of Constr", cs, ks))
      return nullptr;
    return extend(self, cs.get(), ks.get()) ? none() : nullptr;
  }
  // The message names only the type of `constrs`, even when `coeffs` is the one that did not fit:
  // addTerms(1.0, [c0]) reports <class 'list'>.
  Ref t(type_text(constrs));
  if (!t) return nullptr;
  Ref msg(PyUnicode_FromFormat("Unsupported data type (%U) for constraint argument", t.get()));
  return msg ? invalid_argument(msg.get()) : nullptr;
}

// Counts the coefficients only, relying on the two lists having the same length.
PyObject *m_size(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("size", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref coeffs(PyObject_GetAttr(a[0], names()._coeffs));
  if (!coeffs) return nullptr;
  const Py_ssize_t n = PyObject_Length(coeffs.get());
  return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

// Shared by getCoeff and getConstr, which differ only in `field`. The index goes to the list's own
// item lookup, so -1 gives the last pair and an index out of range raises IndexError.
PyObject *item_of(PyObject *const *args, Py_ssize_t nargs, PyObject *kw, const Signature<2> &sig,
                  PyObject *field) {
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref list(PyObject_GetAttr(a[0], field));
  return list ? PyObject_GetItem(list.get(), a[1]) : nullptr;
}

PyObject *m_getCoeff(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getCoeff", {"self", "i"});
  return item_of(args, nargs, kw, sig, names()._coeffs);
}

PyObject *m_getConstr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getConstr", {"self", "i"});
  return item_of(args, nargs, kw, sig, names()._constrs);
}

PyObject *m_remove(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("remove", {"self", "which"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *which = a[1];
  Ref coeffs, constrs;
  if (!get_lists(self, coeffs, constrs)) return nullptr;
  // Python's bool is an int too, so remove(True) deletes position 1.
  if (PyLong_Check(which)) {
    // An index out of range fails on this first deletion, before the coefficients are touched.
    if (PyObject_DelItem(constrs.get(), which) < 0) return nullptr;
    if (PyObject_DelItem(coeffs.get(), which) < 0) return nullptr;
    return none();
  }
  int r = is_constr(which);
  if (r < 0) return nullptr;
  // A value that is neither an int nor a Constr is ignored without an error.
  if (!r) return none();
  Ref cs(PySequence_List(coeffs.get()));
  Ref ks = cs ? Ref(PySequence_List(constrs.get())) : Ref();
  Ref nc(PyList_New(0)), nk(PyList_New(0));
  if (!ks || !nc || !nk) return nullptr;
  const Py_ssize_t n = std::min(PyList_GET_SIZE(cs.get()), PyList_GET_SIZE(ks.get()));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The comparison is by identity, not ==, so no comparison code of the handle runs. Every pair
    // of the constraint goes: removing c0 from [c0, c1, c0] with [1.0, 2.0, 3.0] leaves [c1] with
    // [2.0].
    if (PyList_GET_ITEM(ks.get(), i) == which) continue;
    if (PyList_Append(nc.get(), PyList_GET_ITEM(cs.get(), i)) < 0 ||
        PyList_Append(nk.get(), PyList_GET_ITEM(ks.get(), i)) < 0)
      return nullptr;
  }
  return set_lists(self, nc.get(), nk.get()) ? none() : nullptr;
}

// Installs fresh lists instead of emptying the old ones, so a list someone fetched earlier keeps
// its contents.
PyObject *m_clear(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("clear", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref cs(PyList_New(0)), ks(PyList_New(0));
  return cs && ks && set_lists(a[0], cs.get(), ks.get()) ? none() : nullptr;
}

// The constructor does the copying: it builds new lists and converts each coefficient to float
// again, while the Constr handles are shared. The class is looked up by name, so the type of
// `self` does not decide the type of the copy.
PyObject *m_copy(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("copy", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref coeffs, constrs;
  if (!get_lists(a[0], coeffs, constrs)) return nullptr;
  Ref cls = global("Column");
  return cls ? PyObject_CallFunctionObjArgs(cls.get(), coeffs.get(), constrs.get(), nullptr)
             : nullptr;
}

// Merges pairs of the same constraint into the first one, then drops zero coefficients; the order
// of first appearance is kept. With [1.0, 2.0, 3.0] on [c0, c1, c0], the merge gives [4.0, 2.0, 0]
// and the result is [4.0, 2.0] on [c0, c1].
PyObject *m_normalize(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_normalize", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref coeffs, constrs;
  if (!get_lists(a[0], coeffs, constrs)) return nullptr;
  // The merge writes into the column's own coefficient list.
  Ref cs = PyList_CheckExact(coeffs.get()) ? coeffs : Ref(PySequence_List(coeffs.get()));
  Ref ks = cs ? Ref(PySequence_List(constrs.get())) : Ref();
  if (!ks) return nullptr;
  const Py_ssize_t n = std::min(PyList_GET_SIZE(cs.get()), PyList_GET_SIZE(ks.get()));
  // Maps each constraint to the position where it first occurs. The keys are plain pointers
  // without references; `ks` keeps the objects alive while the map is used.
  std::unordered_map<PyObject *, Py_ssize_t> first;  // by identity
  PyObject *zero = numbers().zero_int;
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto [it, fresh] = first.emplace(PyList_GET_ITEM(ks.get(), i), i);
    if (fresh) continue;
    const Py_ssize_t j = it->second;
    Ref s(PyNumber_Add(PyList_GET_ITEM(cs.get(), j), PyList_GET_ITEM(cs.get(), i)));
    if (!s) return nullptr;
    PyList_SetItem(cs.get(), j, s.release());
    // The merged pair is zeroed rather than deleted, so positions stored in the map stay valid;
    // the pass below removes it.
    PyList_SetItem(cs.get(), i, Py_NewRef(zero));
  }
  Ref nc(PyList_New(0)), nk(PyList_New(0));
  if (!nc || !nk) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Tested after merging, so pairs that cancel vanish too: 2.0 and -2.0 on one constraint leave
    // nothing. A NaN compares unequal to 0 and is kept.
    int nz = PyObject_RichCompareBool(PyList_GET_ITEM(cs.get(), i), zero, Py_NE);
    if (nz < 0) return nullptr;
    if (!nz) continue;
    if (PyList_Append(nc.get(), PyList_GET_ITEM(cs.get(), i)) < 0 ||
        PyList_Append(nk.get(), PyList_GET_ITEM(ks.get(), i)) < 0)
      return nullptr;
  }
  return set_lists(a[0], nc.get(), nk.get()) ? none() : nullptr;
}

// Each pair adds the coefficient, the constraint's ConstrName and a trailing blank, so 1.0 on c0
// and 2.0 on c1 end the text with "1.0 c0 2.0 c1 >". An error while reading a name makes the whole
// repr fail.
PyObject *m_repr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref coeffs, constrs;
  if (!get_lists(a[0], coeffs, constrs)) return nullptr;
  Ref cs(PySequence_List(coeffs.get()));
  Ref ks = cs ? Ref(PySequence_List(constrs.get())) : Ref();
  if (!ks) return nullptr;
  PyObject *constrname = interned("ConstrName");
  if (!constrname) return nullptr;
  Ref out(PyUnicode_FromString("<velrix.Column: "));
  const Py_ssize_t n = std::min(PyList_GET_SIZE(cs.get()), PyList_GET_SIZE(ks.get()));
  for (Py_ssize_t i = 0; out && i < n; ++i) {
    Ref name(PyObject_CallMethodOneArg(PyList_GET_ITEM(ks.get(), i), names().getAttr,
                                       constrname));
    if (!name) return nullptr;
    out.reset(PyUnicode_FromFormat("%U%S %S ", out.get(), PyList_GET_ITEM(cs.get(), i),
                                   name.get()));
  }
  return out ? PyUnicode_FromFormat("%U>", out.get()) : nullptr;
}

// CPython function objects keep pointing at their PyMethodDef, so these entries have static
// storage instead of living inside define_column.
PyMethodDef init_def = VZ_METHOD("__init__", m_init, nullptr);
PyMethodDef add_def = VZ_METHOD(
    "addTerms", m_addTerms,
    "ROUTINE:\n  addTerms(coeffs, constrs)\n\nPURPOSE:\n  Add one pair, or lists of pairs, of a "
    "coefficient and a linear constraint to the column.\n\nARGUMENTS:\n  coeffs: A coefficient "
    "or a list of coefficients.\n  constrs: A Constr or a list of Constrs.\n\nEXAMPLE:\n"
    "  col.addTerms([1.0, 2.0], [c0, c1])\n");
PyMethodDef size_def = VZ_METHOD(
    "size", m_size,
    "ROUTINE:\n  size()\n\nPURPOSE:\n  Return the number of pairs in the column.\n\nRETURN "
    "VALUE:\n  An int.\n\nEXAMPLE:\n  n = col.size()\n");
PyMethodDef coeff_def = VZ_METHOD(
    "getCoeff", m_getCoeff,
    "ROUTINE:\n  getCoeff(i)\n\nPURPOSE:\n  Return the coefficient of pair i.\n\nARGUMENTS:\n"
    "  i (int): The index of the pair.\n\nRETURN VALUE:\n  A float.\n\nEXAMPLE:\n"
    "  c = col.getCoeff(0)\n");
PyMethodDef constr_def = VZ_METHOD(
    "getConstr", m_getConstr,
    "ROUTINE:\n  getConstr(i)\n\nPURPOSE:\n  Return the constraint of pair i.\n\nARGUMENTS:\n"
    "  i (int): The index of the pair.\n\nRETURN VALUE:\n  A Constr.\n\nEXAMPLE:\n"
    "  c = col.getConstr(0)\n");
PyMethodDef remove_def = VZ_METHOD(
    "remove", m_remove,
    "ROUTINE:\n  remove(which)\n\nPURPOSE:\n  Remove a pair by position, or every pair of a "
    "constraint.\n\nARGUMENTS:\n  which: An int position or a Constr.\n\nEXAMPLE:\n"
    "  col.remove(c0)\n");
PyMethodDef clear_def = VZ_METHOD(
    "clear", m_clear,
    "ROUTINE:\n  clear()\n\nPURPOSE:\n  Remove every pair from the column.\n\nEXAMPLE:\n"
    "  col.clear()\n");
PyMethodDef copy_def = VZ_METHOD(
    "copy", m_copy,
    "ROUTINE:\n  copy()\n\nPURPOSE:\n  Return a copy of the column.\n\nRETURN VALUE:\n"
    "  A new Column.\n\nEXAMPLE:\n  col2 = col.copy()\n");
PyMethodDef normalize_def = VZ_METHOD("_normalize", m_normalize, nullptr);
PyMethodDef repr_def = VZ_METHOD("__repr__", m_repr, nullptr);

}  // namespace

}  // namespace vz::expr

namespace vz::body {

bool define_column() {
  using namespace vz::expr;
  // The methods reach their attributes through names(), so the names are set up before the class
  // is built.
  if (!expr::init_names()) return false;
  ClassBuilder cls(
      "Column",
      "Velrix column object: the coefficients of a variable in linear constraints.\n\n"
      "  Column(coeffs=None, constrs=None)\n\n"
      "Methods: addTerms(coeffs, constrs), size(), getCoeff(i), getConstr(i), remove(which),\n"
      "clear(), copy().  Pass a Column as the column argument of Model.addVar.");
  cls.method(&init_def)
      .method(&add_def)
      .method(&size_def)
      .method(&coeff_def)
      .method(&constr_def)
      .method(&remove_def)
      .method(&clear_def)
      .method(&copy_def)
      .method(&normalize_def)
      .method(&repr_def);
  // False when the class could not be built.
  return bool(cls.build());
}

}  // namespace vz::body
