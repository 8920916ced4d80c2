// Index sets and indexed element names: the nested class Model.__listify
// (the keys of addVars and its options spread over them) and the static
// method Model.__indexname ("x[1,2]").
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"
#include "toolkit/errors.hpp"

namespace vz::model::construct {

namespace {

// The key of one combination: members of exact type tuple spliced.
PyObject *spliced(PyObject *combo) {
  Ref out(PyList_New(0));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(combo); ++i) {
    PyObject *m = PyTuple_GET_ITEM(combo, i);
    // The splice goes one level deep and needs the exact type: (("a", 1), 2) becomes ("a", 1, 2),
    // while a named tuple, being a subclass, stays a single member.
    if (PyTuple_CheckExact(m)) {
      for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(m); ++j)
        if (PyList_Append(out.get(), PyTuple_GET_ITEM(m, j)) < 0) return nullptr;
    } else if (PyList_Append(out.get(), m) < 0) {
      return nullptr;
    }
  }
  return PyList_AsTuple(out.get());
}

// Turns the positional index arguments into the list of keys and stores it as `index`, beside the
// keyword options as `kwargs` and the key count as `len`. listify() reads the first two back, so
// it depends on this having run.
PyObject *listify_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  if (nargs < 1) {
    PyErr_SetString(PyExc_TypeError, "__init__() missing required argument 'self'");
    return nullptr;
  }
  PyObject *self = args[0];
  const Py_ssize_t n = nargs - 1;
  Ref indexes(PyTuple_New(n));
  if (!indexes) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *a = args[1 + i];
    // An exact int n stands for range(n), so 3 gives the keys 0, 1, 2 and a negative n gives none.
    // A bool is not of exact type int and is passed on unchanged.
    PyObject *v = PyLong_CheckExact(a)
                      ? PyObject_CallOneArg(reinterpret_cast<PyObject *>(&PyRange_Type), a)
                      : Py_NewRef(a);
    if (!v) return nullptr;
    PyTuple_SET_ITEM(indexes.get(), i, v);
  }
  Ref index;
  // Two or more indexes give their cartesian product with the last one running fastest: 2 and
  // ["a", "b"] yield (0, "a"), (0, "b"), (1, "a"), (1, "b"). One empty index leaves no keys at
  // all.
  if (n >= 2) {
    Ref itertools(PyImport_ImportModule("itertools"));
    Ref product(itertools ? PyObject_GetAttrString(itertools.get(), "product") : nullptr);
    Ref it(product ? PyObject_Call(product.get(), indexes.get(), nullptr) : nullptr);
    index.reset(it ? PyList_New(0) : nullptr);
    if (!index) return nullptr;
    while (Ref combo{PyIter_Next(it.get())}) {
      Ref key(spliced(combo.get()));
      if (!key || PyList_Append(index.get(), key.get()) < 0) return nullptr;
    }
    // PyIter_Next returns null both at the end and on failure, so the pending exception is what
    // tells them apart.
    if (PyErr_Occurred()) return nullptr;
  } else if (n == 1) {
    // With a single index the keys are its members as they are, not tuples of one.
    index.reset(PySequence_List(PyTuple_GET_ITEM(indexes.get(), 0)));
    if (!index) return nullptr;
  } else {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  Ref kwargs(PyDict_New());
  if (!kwargs) return nullptr;
  // Under the vectorcall convention keyword values follow the positional ones, so the value of
  // name i sits at args[nargs + i].
  if (kw)
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kw); ++i)
      if (PyDict_SetItem(kwargs.get(), PyTuple_GET_ITEM(kw, i), args[nargs + i]) < 0)
        return nullptr;
  Ref len(PyLong_FromSsize_t(PyList_GET_SIZE(index.get())));
  if (!len || PyObject_SetAttrString(self, "index", index.get()) < 0 ||
      PyObject_SetAttrString(self, "kwargs", kwargs.get()) < 0 ||
      PyObject_SetAttrString(self, "len", len.get()) < 0)
    return nullptr;
  Py_RETURN_NONE;
}

// Removes one level of nesting per round and returns the last level that could be opened
// completely. [[1, 2], [3]] becomes [1, 2, 3], and the next round stops at the 1. A mixed [[1], 2]
// comes back unchanged, because the half-built list is dropped when 2 proves not iterable.
PyObject *flatten(PyObject *x_in) {
  Ref x = Ref::borrow(x_in);
  for (;;) {
    Ref seq(PySequence_Fast(x.get(), "flatten() needs a list"));
    if (!seq) return nullptr;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    // Strings are iterable too, so without this test a name such as "ab" would be split into its
    // characters.
    for (Py_ssize_t i = 0; i < n; ++i)
      if (PyUnicode_Check(PySequence_Fast_GET_ITEM(seq.get(), i))) return x.release();
    Ref w(PyList_New(0));
    if (!w) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
      Ref it(PyObject_GetIter(PySequence_Fast_GET_ITEM(seq.get(), i)));
      if (!it) {
        if (!vz::clear_expected(PyExc_TypeError)) return nullptr;
        return x.release();
      }
      while (Ref item{PyIter_Next(it.get())})
        if (PyList_Append(w.get(), item.get()) < 0) return nullptr;
      if (PyErr_Occurred()) {
        if (!vz::clear_expected(PyExc_TypeError)) return nullptr;
        return x.release();
      }
    }
    // A round that changes nothing ends the loop. An empty list needs this: it has no member to
    // stop at and would go round forever.
    int eq = PyObject_RichCompareBool(w.get(), x.get(), Py_EQ);
    if (eq < 0) return nullptr;
    if (eq) return x.release();
    x = std::move(w);
  }
}

PyObject *listify_flatten(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("flatten", {"self", "x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return flatten(a[1]);
}

PyObject *repeated(PyObject *val, Py_ssize_t n) {
  Ref out(PyList_New(n));
  if (!out) return nullptr;
  // The list holds n references to one object, not copies. PyList_SET_ITEM takes over a reference,
  // hence the new one per slot.
  for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(out.get(), i, Py_NewRef(val));
  return out.release();
}

// Spreads one option over the keys: a dict is looked up key by key, a string or non-iterable value
// is repeated for each key, and another iterable is listed and flattened.
PyObject *listify_listify(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("listify", {"self", "arg", "default"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref kwargs(PyObject_GetAttrString(a[0], "kwargs"));
  Ref index(kwargs ? PyObject_GetAttrString(a[0], "index") : nullptr);
  if (!index) return nullptr;
  Ref val(PyObject_GetItem(kwargs.get(), a[1]));
  // A missing option falls back to the default, which then goes through the same cases as a given
  // value. Errors other than KeyError are passed on.
  if (!val) {
    if (!vz::clear_expected(PyExc_KeyError)) return nullptr;
    val = Ref::borrow(a[2]);
  }
  const Py_ssize_t n = PyObject_Length(index.get());
  if (n < 0) return nullptr;
  if (PyDict_Check(val.get())) {
    Ref seq(PySequence_Fast(index.get(), "index"));
    Ref out(seq ? PyList_New(n) : nullptr);
    if (!out) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
      // Null without an exception means the key is absent, and the default fills its place: keys
      // 0, 1, 2 with {1: 5.0} and default 0.0 give [0.0, 5.0, 0.0].
      PyObject *v = PyDict_GetItemWithError(val.get(), PySequence_Fast_GET_ITEM(seq.get(), i));
      if (!v && PyErr_Occurred()) return nullptr;
      PyList_SET_ITEM(out.get(), i, Py_NewRef(v ? v : a[2]));
    }
    return out.release();
  }
  if (PyUnicode_Check(val.get()) || !Py_TYPE(val.get())->tp_iter) return repeated(val.get(), n);
  Ref list(PySequence_List(val.get()));
  return list ? flatten(list.get()) : nullptr;
}

PyObject *indexname_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__indexname", {"name", "index"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return index_name(a[0], a[1]);
}

// The function objects made from these entries keep pointers to them, so the entries need static
// storage.
PyMethodDef listify_defs[] = {
    VZ_METHOD("__init__", listify_init, nullptr),
    VZ_METHOD("flatten", listify_flatten, nullptr),
    VZ_METHOD("listify", listify_listify, nullptr),
};
PyMethodDef indexname_def = VZ_METHOD("__indexname", indexname_m, nullptr);

// The index text: str() of the members joined by ",", or str() of the key.
PyObject *index_text(PyObject *key) {
  // A string must be caught before the iteration below, which would turn "ab" into "a,b".
  if (PyUnicode_Check(key)) return PyObject_Str(key);
  if (PyLong_CheckExact(key)) return PyObject_Str(key);
  Ref it(PyObject_GetIter(key));
  Ref parts(it ? PyList_New(0) : nullptr);
  if (parts) {
    while (Ref item{PyIter_Next(it.get())}) {
      Ref s(PyObject_Str(item.get()));
      if (!s || PyList_Append(parts.get(), s.get()) < 0) {
        parts.reset();
        break;
      }
    }
  }
  // A key that cannot be iterated, such as 2.5, ends up here with a TypeError and is written
  // whole. A TypeError raised while reading the members takes the same way out.
  if (!parts || PyErr_Occurred()) {
    if (!vz::clear_expected(PyExc_TypeError)) return nullptr;
    return PyObject_Str(key);
  }
  return PyUnicode_Join(interned(","), parts.get());
}

}  // namespace

// Builds "x[1,2]" from "x" and (1, 2). A false name, such as "" or None, gives an empty name
// without looking at the key.
PyObject *index_name(PyObject *name, PyObject *key) {
  int t = PyObject_IsTrue(name);
  if (t < 0) return nullptr;
  if (!t) return Py_NewRef(interned(""));
  Ref idx(index_text(key));
  Ref prefix(idx ? PyObject_Str(name) : nullptr);
  if (!prefix) return nullptr;
  return PyUnicode_FromFormat("%U[%U]", prefix.get(), idx.get());
}

bool add_indexset_members(ClassBuilder &cls) {
  ClassBuilder nested("_listify_");
  for (PyMethodDef &def : listify_defs) nested.method(&def);
  Ref name(PyUnicode_FromString("__listify"));
  Ref qual(name ? PyUnicode_FromString("Model.__listify") : nullptr);
  Ref bases(qual ? PyTuple_Pack(1, reinterpret_cast<PyObject *>(&PyBaseObject_Type)) : nullptr);
  // type() would otherwise use the bare name as the qualified name, so the nesting under Model is
  // spelled out in the namespace before the class is made.
  if (!bases || PyDict_SetItemString(nested.ns(), "__qualname__", qual.get()) < 0) return false;
  PyObject *targs[] = {name.get(), bases.get(), nested.ns()};
  Ref made(PyObject_Vectorcall(reinterpret_cast<PyObject *>(&PyType_Type), targs, 3, nullptr));
  if (!made) return false;
  cls.attr("__listify", made.release());
  cls.staticmethod(&indexname_def);
  return true;
}

}  // namespace vz::model::construct
