// Model.addVars: a family of variables over an index set, one library call.
// Names are packed ASCII-only into one byte store plus one pointer array.
#include "elements/state.hpp"
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

#include <cstring>

namespace vz::model::construct {

namespace {

// Adds a block of variables for an index set and returns them in a tupledict by key. A helper
// class expands the index arguments into a key list and each option into one value per key; these
// become flat arrays, with the names packed by pack_names, for one library call. Everything that
// can run Python code comes before that call, and the collector is paused from there until all
// handles are listed, so columns and handles stay in step. Key i, entry i of each array and handle
// i belong together throughout.
const char addvars_doc[] =
    "ROUTINE:\n"
    "  addVars(*indexes, lb=0.0, ub=VRX.INFINITY, obj=0.0, vtype=VRX.CONTINUOUS, name=\"\")\n\n"
    "PURPOSE:\n"
    "  Add variables to the model in bulk, given one or more lists or integers\n"
    "  that serve as indexes for the variables.\n\n"
    "ARGUMENTS:\n"
    "  indexes: One or more lists (of values or tuples) or integers (n stands for\n"
    "    0 .. n-1); two or more give their Cartesian product.\n"
    "  lb, ub, obj, vtype, name: As for addVar, except that each must be named and\n"
    "    may be a scalar (used for all variables), a list (in the same order as the\n"
    "    index set) or a dictionary (indexed by the variable index).  A scalar text\n"
    "    given as name is subscripted automatically.\n\n"
    "RETURN VALUE:\n"
    "  A dictionary of Var objects, indexed by the values (or tuples of values)\n"
    "  from the index set.\n\n"
    "EXAMPLE:\n"
    "  x = model.addVars(2, 3, name=\"x\")\n"
    "  y = model.addVars([\"a\", \"b\"], ub=1.0, vtype=VRX.BINARY, name=\"y\")\n";

// The option's per-key list: listify(option, default), of exactly n entries.
PyObject *per_key(PyObject *lst, const char *option, PyObject *dflt, Py_ssize_t n) {
  // listify resolves the option against the keys; dflt is the value handed to it as the option's
  // default.
  Ref r(PyObject_CallMethod(lst, "listify", "sO", option, dflt));
  if (!r) return nullptr;
  Ref seq(PySequence_Fast(r.get(), "option list"));
  if (!seq) return nullptr;
  // The callers read exactly n entries without further bounds checks, so a list of another length
  // must stop here.
  if (PySequence_Fast_GET_SIZE(seq.get()) != n) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  return seq.release();
}

// Three routes: an absent option repeats dflt, a Python float is repeated without building a list,
// and anything else goes through listify. ub=2.0 takes the second route, while the int in ub=2
// takes the third.
bool fill_double(PyObject *lst, PyObject *kwargs, const char *option, double dflt, double *out,
                 Py_ssize_t n) {
  // This reference is borrowed from kwargs, which addvars_m keeps alive for the whole call.
  PyObject *v = kwargs ? PyDict_GetItemString(kwargs, option) : nullptr;
  if (!v) {
    for (Py_ssize_t i = 0; i < n; ++i) out[i] = dflt;
    return true;
  }
  if (PyFloat_Check(v)) {
    const double d = PyFloat_AS_DOUBLE(v);
    for (Py_ssize_t i = 0; i < n; ++i) out[i] = d;
    return true;
  }
  Ref d(PyFloat_FromDouble(dflt));
  Ref seq(d ? per_key(lst, option, d.get(), n) : nullptr);
  if (!seq) return false;
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!to_double(PySequence_Fast_GET_ITEM(seq.get(), i), &out[i])) return false;
  return true;
}

bool fill_vtype(PyObject *lst, PyObject *kwargs, char *out, Py_ssize_t n) {
  PyObject *v = kwargs ? PyDict_GetItemString(kwargs, "vtype") : nullptr;
  // Text counts as one type for all variables and must be a single character: with n = 3, "B"
  // fills the array with B, B, B.
  if (!v || PyUnicode_Check(v)) {
    char c = 'C';
    if (v && !one_char(v, &c)) return false;
    std::memset(out, c, static_cast<size_t>(n));
    return true;
  }
  Ref seq(per_key(lst, "vtype", interned("C"), n));
  if (!seq) return false;
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!one_char(PySequence_Fast_GET_ITEM(seq.get(), i), &out[i])) return false;
  return true;
}

// The names of the keys (a list of num entries), or null with no error when
// no names are sent.
PyObject *names_of(PyObject *self, PyObject *lst, PyObject *keys, PyObject *kwargs,
                   Py_ssize_t num) {
  // Null has two meanings here, no names wanted or a failure, so the caller must look at
  // PyErr_Occurred to tell them apart.
  PyObject *name = kwargs ? PyDict_GetItemString(kwargs, "name") : nullptr;
  if (!name || name == Py_None) return nullptr;
  int empty = PyObject_RichCompareBool(name, interned(""), Py_EQ);
  if (empty < 0) return nullptr;
  if (empty) return nullptr;
  (void)self;
  PyObject *prefix = nullptr;
  Ref list;
  if (PyUnicode_Check(name)) {
    prefix = name;
  } else {
    list.reset(per_key(lst, "name", interned(""), num));
    if (!list) return nullptr;
    // Entry 0 exists because addvars_m returns early for an empty index set.
    PyObject *first = PySequence_Fast_GET_ITEM(list.get(), 0);
    int t = PyObject_IsTrue(first);
    if (t < 0) return nullptr;
    if (t) {
      // An equal, non-empty first and last entry is taken as one shared prefix, which then gets
      // each key as its subscript. Otherwise the list's entries are used as the names themselves.
      int eq = PyObject_RichCompareBool(first, PySequence_Fast_GET_ITEM(list.get(), num - 1), Py_EQ);
      if (eq < 0) return nullptr;
      if (eq) prefix = first;
    }
    if (!prefix) return PySequence_List(list.get());
  }
  Ref pre = Ref::borrow(prefix);
  Ref out(PyList_New(num));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < num; ++i) {
    PyObject *s = index_name(pre.get(), PyList_GET_ITEM(keys, i));
    if (!s) return nullptr;
    // The list slot takes over the reference, so s must not be released here.
    PyList_SET_ITEM(out.get(), i, s);
  }
  return out.release();
}

// Every key hashable and none repeated, before anything is added.
bool keys_usable(PyObject *keys) {
  Ref seen(PySet_New(nullptr));
  if (!seen) return false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys); ++i) {
    PyObject *k = PyList_GET_ITEM(keys, i);
    // An unhashable key fails here with its own TypeError. Keys that compare equal count as
    // repeated, so 1 and 1.0 cannot both be used.
    int has = PySet_Contains(seen.get(), k);
    if (has < 0) return false;
    if (has) {
      PyErr_SetString(PyExc_KeyError, "Duplicate keys in Model.addVars()");
      return false;
    }
    if (PySet_Add(seen.get(), k) < 0) return false;
  }
  return true;
}

// The arguments are taken apart by hand because the number of index arguments is open. args[0] is
// the model, the next nargs - 1 entries are the indexes, and the keyword values follow them.
PyObject *addvars_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  if (nargs < 1) {
    PyErr_SetString(PyExc_TypeError, "addVars() missing required argument 'self'");
    return nullptr;
  }
  PyObject *self = args[0];
  Live lv;
  if (!detail::init_fields()) return nullptr;
  {
    // A model already disposed of is reported before any index or option is looked at.
    Ref cm = detail::get(self, detail::fields().cmodel);
    if (!cm && PyErr_Occurred()) return nullptr;
    if (!cm || cm.get() == Py_None) return detail::raise_freed();
  }
  static const char *const options[] = {"lb", "ub", "obj", "vtype", "name"};
  Ref kwargs;
  if (kw && PyTuple_GET_SIZE(kw) > 0) {
    kwargs.reset(PyDict_New());
    Ref bad(kwargs ? PyList_New(0) : nullptr);
    if (!bad) return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kw); ++i) {
      PyObject *k = PyTuple_GET_ITEM(kw, i);
      bool known = false;
      for (const char *o : options) known = known || PyUnicode_CompareWithASCIIString(k, o) == 0;
      // Unknown names are gathered first, so that one error can list them all.
      if (!known && PyList_Append(bad.get(), k) < 0) return nullptr;
      // Keyword values follow the positional ones in args, in the order of the kw tuple.
      if (PyDict_SetItem(kwargs.get(), k, args[nargs + i]) < 0) return nullptr;
    }
    if (PyList_GET_SIZE(bad.get()) > 0) {
      Ref text(PyObject_Str(bad.get()));
      if (text)
        PyErr_Format(PyExc_TypeError, "addVars() got unexpected keyword argument(s) %U",
                     text.get());
      return nullptr;
    }
  }
  Ref model_cls(global("Model"));
  Ref listify_cls(model_cls ? PyObject_GetAttrString(model_cls.get(), "_Model__listify")
                            : nullptr);
  if (!listify_cls) return nullptr;
  // Dropping self moves the start by one and lowers the positional count by one, so the keyword
  // values still follow directly and the same kw tuple fits.
  Ref lst(PyObject_Vectorcall(listify_cls.get(), args + 1, static_cast<size_t>(nargs - 1), kw));
  Ref keys(lst ? PyObject_GetAttrString(lst.get(), "index") : nullptr);
  if (!keys) return nullptr;
  // The keys are read with list macros that do no type check, so any other sequence is copied into
  // a list first.
  if (!PyList_Check(keys.get())) {
    keys.reset(PySequence_List(keys.get()));
    if (!keys) return nullptr;
  }
  const Py_ssize_t num = PyList_GET_SIZE(keys.get());
  Ref tupledict(global("tupledict"));
  if (!tupledict) return nullptr;
  // An empty index set gives an empty tupledict without a library call; the code below may
  // therefore assume at least one key.
  if (num == 0) return PyObject_CallNoArgs(tupledict.get());
  if (!setup(self) || !keys_usable(keys.get())) return nullptr;
  // The library takes the count as an int, so larger sets are refused before the cast.
  if (num > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
    return nullptr;
  }
  Buf<char> store;
  Buf<char *> ptrs;
  {
    // The names live only in this block; once packed, their bytes are in store and the Python
    // objects can go.
    Ref names(names_of(self, lst.get(), keys.get(), kwargs.get(), num));
    if (!names && PyErr_Occurred()) return nullptr;
    if (names && !pack_names(names.get(), num, store, ptrs, false)) return nullptr;
  }
  Buf<double> lb, ub, obj;
  Buf<char> vtype;
  if (!lb.alloc(num) || !ub.alloc(num) || !obj.alloc(num) || !vtype.alloc(num)) return nullptr;
  // Null when no keywords were given, in which case each fill below uses its default.
  PyObject *kwd = kwargs.get();
  if (!fill_double(lst.get(), kwd, "lb", 0.0, lb.get(), num) ||
      !fill_double(lst.get(), kwd, "ub", 1e100, ub.get(), num) ||
      !fill_double(lst.get(), kwd, "obj", 0.0, obj.get(), num) ||
      !fill_vtype(lst.get(), kwd, vtype.get(), num))
    return nullptr;
  PyObject *made = nullptr;
  {
    // From the library's call until every handle is in the list no
    // collection starts: a finalizer's own add would otherwise land
    // between the library's columns and their handles.  Their making is
    // not interrupted by collections either.
    CollectorPause paused;
    // The registry is read here, after all option values have been converted, because that
    // conversion could have changed the model.
    if (!live(self, lv)) return nullptr;
    // The variables enter without coefficients in existing rows, hence the zero count and the
    // three nulls.
    const int rc = VRXaddvars(lv.m, static_cast<int>(num), 0, nullptr, nullptr, nullptr,
                              obj.get(), lb.get(), ub.get(), vtype.get(), ptrs.get());
    // The arrays are given up before the handles are made, so a large family does not hold both in
    // memory at once.
    lb.reset();
    ub.reset();
    obj.reset();
    vtype.reset();
    store.reset();
    ptrs.reset();
    if (rc) return raise_velrix(rc, self);
    if (!append_new(self, elements::kVar, num, &made)) return nullptr;
  }
  // Takes ownership of the handle list, so it is released on each way out below.
  Ref handles(made);
  // The pairs (key, handle) one at a time: zip hands the constructor one
  // tuple, made again only while the constructor keeps the last one.
  Ref pairs(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyZip_Type), keys.get(),
                                         made, nullptr));
  if (!pairs) return nullptr;
  Ref result(PyObject_CallOneArg(tupledict.get(), pairs.get()));
  // The key list is handed over as the order; the value returned by setord is kept only to detect
  // a failure.
  Ref r(result ? PyObject_CallMethod(result.get(), "setord", "O", keys.get()) : nullptr);
  if (!r) return nullptr;
  return result.release();
}

PyMethodDef addvars_def = {
    "addVars", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(addvars_m)),
    METH_FASTCALL | METH_KEYWORDS, addvars_doc};

}  // namespace

namespace {
// OverflowError("Cannot convert ", name, "to ASCII characters"); false.
bool not_ascii(PyObject *nm) {
  Ref s(PyObject_Str(nm));
  Ref arg(s ? Py_BuildValue("(sOs)", "Cannot convert ", s.get(), "to ASCII characters") : nullptr);
  // The exception is built first, with the three-part tuple as its single argument; a bare tuple
  // given to PyErr_SetObject would be spread into three arguments.
  Ref exc(arg ? PyObject_CallOneArg(PyExc_OverflowError, arg.get()) : nullptr);
  if (exc) PyErr_SetObject(PyExc_OverflowError, exc.get());
  return false;
}
}  // namespace

// Packs the names into one store; `ptrs` left empty when every name is
// empty.  ASCII only, or (utf8) any text as its UTF-8 bytes without an
// embedded NUL.
bool pack_names(PyObject *names, Py_ssize_t num, Buf<char> &store, Buf<char *> &ptrs, bool utf8) {
  // Two passes: this one measures, the second copies. Counting from 1 leaves one spare byte: "x"
  // and "yz" give 4, and two terminators make it 6, of which 5 are written.
  size_t total = 1;
  for (Py_ssize_t i = 0; i < num; ++i) {
    PyObject *nm = PyList_GET_ITEM(names, i);
    Py_ssize_t len;
    if (utf8 && PyUnicode_Check(nm)) {
      const char *u = PyUnicode_AsUTF8AndSize(nm, &len);
      if (!u) return false;
      if (std::memchr(u, '\0', static_cast<size_t>(len))) {
        PyErr_SetString(PyExc_ValueError, "embedded null character in variable name");
        return false;
      }
    } else {
      // A length in characters serves as a byte count here, since the second pass accepts ASCII
      // only on this route.
      len = PyObject_Length(nm);
    }
    if (len < 0) return false;
    // The test comes before the addition, so the sum itself cannot overflow.
    if (total > PY_SSIZE_T_MAX - static_cast<size_t>(len)) {
      raise_velrix(VRX_ERROR_OUT_OF_MEMORY, "Out of memory for variable namespace");
      return false;
    }
    total += static_cast<size_t>(len);
  }
  // Still at its starting value of 1, so every name was empty; nothing is allocated and the call
  // succeeds.
  if (total < 2) return true;
  if (total > static_cast<size_t>(PY_SSIZE_T_MAX) - static_cast<size_t>(num)) {
    raise_velrix(VRX_ERROR_OUT_OF_MEMORY, "Out of memory for variable namespace");
    return false;
  }
  if (!ptrs.alloc(num) || !store.alloc(static_cast<Py_ssize_t>(total) + num)) return false;
  size_t off = 0;
  for (Py_ssize_t i = 0; i < num; ++i) {
    PyObject *nm = PyList_GET_ITEM(names, i);
    // Each pointer refers into store, so store must stay allocated and unmoved as long as ptrs is
    // in use. For "x" and "yz" the offsets are 0 and 2.
    ptrs[i] = store.get() + off;
    if (utf8 && PyUnicode_Check(nm)) {
      Py_ssize_t len;
      const char *u = PyUnicode_AsUTF8AndSize(nm, &len);  // cached by the first pass
      if (!u) return false;
      std::memcpy(store.get() + off, u, static_cast<size_t>(len));
      off += static_cast<size_t>(len);
    } else if (PyUnicode_Check(nm)) {
      // This also makes the one-byte copy below valid, as ASCII text is stored with one byte per
      // character.
      if (!PyUnicode_IS_ASCII(nm)) {
        return not_ascii(nm);
      }
      const Py_ssize_t len = PyUnicode_GET_LENGTH(nm);
      std::memcpy(store.get() + off, PyUnicode_1BYTE_DATA(nm), static_cast<size_t>(len));
      off += static_cast<size_t>(len);
    } else {
      // A name that is not text is read as a sequence of single characters, so ["a", "b"] is
      // packed as "ab".
      const Py_ssize_t len = PyObject_Length(nm);
      if (len < 0) return false;
      for (Py_ssize_t j = 0; j < len; ++j) {
        Ref item(PySequence_GetItem(nm, j));
        char c;
        if (!item || !one_char(item.get(), &c)) return false;
        // char may be signed, which would make bytes above 127 negative; the cast lets the
        // comparison catch them.
        if (static_cast<unsigned char>(c) > 127) {
          return not_ascii(nm);
        }
        store[off++] = c;
      }
    }
    store[off++] = '\0';
  }
  return true;
}


void add_vars_members(ClassBuilder &cls) { cls.method(&addvars_def); }

}  // namespace vz::model::construct
