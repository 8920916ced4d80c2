// Model.addConstrs: a family of constraints from a generator expression,
// keyed by the generator's loop values read from its frame after each item.
// Model.__genexpr_key builds that key function: for several loop names their
// order is the order in which the generator's code binds them, read from its
// disassembly.
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/state.hpp"

namespace vz::model::construct {

namespace {

const char addconstrs_doc[] =
    "ROUTINE:\n"
    "  addConstrs(generator, name=\"\")\n\n"
    "Add a family of constraints, one per item of a generator expression, such as\n"
    "model.addConstrs(x[i, j] <= y[i] for i in I for j in J).\n\n"
    "Returns a tupledict that maps each key to its new constraint; the key is the\n"
    "value of the expression's loop variable, or the tuple of the values of its\n"
    "loop variables, that produced the constraint.\n\n"
    "Naming: a text name gives indexed names (name=\"c\" gives c[1,2]); a dict\n"
    "gives each key the name it holds (no name for keys it lacks); the text \"_\"\n"
    "uses each (text) key itself as the name.\n\n"
    "A constraint that cannot be added raises its error with a note naming its\n"
    "key (and name). The generator is consumed one item at a time: the\n"
    "constraints added for the items before the failing one stay in the model.\n";

// key(frame, names, single): the loop value, or the tuple of the values.
PyObject *read_key(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "_genexpr_key_read() takes 3 arguments");
    return nullptr;
  }
  Ref locals(PyObject_GetAttrString(args[0], "f_locals"));
  if (!locals) return nullptr;
  if (args[2] == Py_True) {
    if (args[1] == Py_None) {  // no candidate name: myvars[0] of an empty tuple
      PyErr_SetString(PyExc_IndexError, "tuple index out of range");
      return nullptr;
    }
    return PyObject_GetItem(locals.get(), args[1]);
  }
  const Py_ssize_t n = PyList_GET_SIZE(args[1]);
  Ref out(PyTuple_New(n));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *v = PyObject_GetItem(locals.get(), PyList_GET_ITEM(args[1], i));
    if (!v) return nullptr;
    PyTuple_SET_ITEM(out.get(), i, v);
  }
  return out.release();
}

PyMethodDef read_key_def = {"_genexpr_key_read",
                            reinterpret_cast<PyCFunction>(
                                reinterpret_cast<void (*)(void)>(read_key)),
                            METH_FASTCALL, nullptr};

// The code's disassembly as one text; sys.stdout is restored on every path
// of the fallback for a dis without the file argument.
PyObject *listing(PyObject *code) {
  Ref dis(global("dis"));
  Ref sio(dis ? global("VRXStringIO") : Ref());
  Ref buf(sio ? PyObject_CallNoArgs(sio.get()) : nullptr);
  Ref fn(buf ? PyObject_GetAttrString(dis.get(), "disassemble") : nullptr);
  if (!fn) return nullptr;
  PyObject *cargs[] = {code, buf.get()};
  Ref kw(Py_BuildValue("(s)", "file"));
  Ref r(kw ? PyObject_Vectorcall(fn.get(), cargs, 1, kw.get()) : nullptr);
  if (!r) {
    if (!vz::clear_expected(PyExc_TypeError)) return nullptr;
    Ref sys(PyImport_ImportModule("sys"));
    Ref kept(sys ? PyObject_GetAttrString(sys.get(), "stdout") : nullptr);
    if (!kept || PyObject_SetAttrString(sys.get(), "stdout", buf.get()) < 0) return nullptr;
    r.reset(PyObject_CallOneArg(fn.get(), code));
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    const int restored = PyObject_SetAttrString(sys.get(), "stdout", kept.get());
    if (t) {
      PyErr_Restore(t, v, tb);
      return nullptr;
    }
    if (restored < 0) return nullptr;
  }
  Ref text(PyObject_CallMethod(buf.get(), "getvalue", nullptr));
  Ref closed(text ? PyObject_CallMethod(buf.get(), "close", nullptr) : nullptr);
  return closed ? text.release() : nullptr;
}

PyObject *genexpr_key(PyObject *x) {
  Ref f(PyObject_GetAttrString(x, "gi_frame"));
  Ref c(f ? PyObject_GetAttrString(f.get(), "f_code") : nullptr);
  Ref cell(c ? PyObject_GetAttrString(c.get(), "co_cellvars") : nullptr);
  Ref varnames(cell ? PyObject_GetAttrString(c.get(), "co_varnames") : nullptr);
  if (!varnames) return nullptr;
  Ref rest(PySequence_GetSlice(varnames.get(), 1, PY_SSIZE_T_MAX));
  Ref myvars(rest ? PyNumber_Add(cell.get(), rest.get()) : nullptr);
  if (!myvars) return nullptr;
  if (f.get() == Py_None) {
    PyErr_SetString(PyExc_AttributeError, "'NoneType' object has no attribute 'f_code'");
    return nullptr;
  }
  Ref functools(PyImport_ImportModule("functools"));
  Ref partial(functools ? PyObject_GetAttrString(functools.get(), "partial") : nullptr);
  Ref reader(partial ? make_function(&read_key_def) : Ref());
  if (!reader) return nullptr;
  const Py_ssize_t nv = PyObject_Length(myvars.get());
  if (nv < 0) return nullptr;
  if (nv <= 1) {
    Ref first = nv ? Ref(PySequence_GetItem(myvars.get(), 0)) : Ref::borrow(Py_None);
    if (!first) return nullptr;
    return PyObject_CallFunctionObjArgs(partial.get(), reader.get(), f.get(), first.get(),
                                        Py_True, nullptr);
  }
  Ref text(listing(c.get()));
  Ref lines(text ? PyUnicode_Split(text.get(), interned("\n"), -1) : nullptr);
  Ref pending(lines ? PySequence_List(myvars.get()) : nullptr);
  Ref order(pending ? PyList_New(0) : nullptr);
  if (!order) return nullptr;
  // One "(name)" ending per candidate name.
  Ref endings(PyList_New(0));
  if (!endings) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pending.get()); ++i) {
    Ref e(PyUnicode_FromFormat("(%U)", PyList_GET_ITEM(pending.get(), i)));
    if (!e || PyList_Append(endings.get(), e.get()) < 0) return nullptr;
  }
  for (Py_ssize_t l = 0; l < PyList_GET_SIZE(lines.get()); ++l) {
    PyObject *line = PyList_GET_ITEM(lines.get(), l);
    int cellmake = PyUnicode_Contains(line, interned("MAKE_CELL"));
    if (cellmake < 0) return nullptr;
    if (cellmake) continue;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pending.get()); ++i) {
      PyObject *ending = PyList_GET_ITEM(endings.get(), i);
      Py_ssize_t m = PyUnicode_Tailmatch(line, ending, 0, PY_SSIZE_T_MAX, 1);
      if (m < 0) return nullptr;
      if (m) {
        if (PyList_Append(order.get(), PyList_GET_ITEM(pending.get(), i)) < 0 ||
            PySequence_DelItem(pending.get(), i) < 0 || PySequence_DelItem(endings.get(), i) < 0)
          return nullptr;
        break;
      }
    }
  }
  return PyObject_CallFunctionObjArgs(partial.get(), reader.get(), f.get(), order.get(), Py_False,
                                      nullptr);
}

PyObject *genexpr_key_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__genexpr_key", {"x"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return genexpr_key(a[0]);
}

// The note of a constraint that failed: "constraint of key K", and its name
// when it has one ("constraint pair[12345] (key 12345)").  Returns null, the
// error kept.
PyObject *note_key(PyObject *key, PyObject *name) {
  if (PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) > 0)
    add_note_format("constraint %U (key %R)", name, key);
  else
    add_note_format("constraint of key %R", key);
  return nullptr;
}

PyObject *addconstrs_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("addConstrs", {"self", "constrs", "name"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0], *constrs = a[1];
  PyObject *name = a[2] ? a[2] : interned("");
  Ref key(PyObject_CallMethod(self, "_Model__genexpr_key", "O", constrs));
  if (!key) {
    if (!vz::clear_expected(PyExc_AttributeError)) return nullptr;
    PyErr_SetString(PyExc_KeyError, "Missing constraint index");
    return nullptr;
  }
  Ref td(call_global("tupledict", {}));
  Ref it(td ? PyObject_GetIter(constrs) : nullptr);
  if (!it) return nullptr;
  const bool by_dict = PyDict_Check(name);
  int underscore = by_dict ? 0 : PyObject_RichCompareBool(name, interned("_"), Py_EQ);
  if (underscore < 0) return nullptr;
  while (Ref c{PyIter_Next(it.get())}) {
    Ref k(PyObject_CallNoArgs(key.get()));
    if (!k) return nullptr;
    Ref n;
    if (by_dict)
      n.reset(PyObject_CallMethod(name, "get", "OO", k.get(), interned("")));
    else if (underscore)
      n = Ref::borrow(k.get());
    else
      n.reset(index_name(name, k.get()));
    if (!n) return nullptr;
    Ref row(add_constr(self, c.get(), nullptr, nullptr, n.get()));
    if (!row) return note_key(k.get(), n.get());
    if (PyObject_SetItem(td.get(), k.get(), row.get()) < 0) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  return td.release();
}

PyMethodDef genexpr_key_def = VZ_METHOD("__genexpr_key", genexpr_key_m, nullptr);
PyMethodDef addconstrs_def = VZ_METHOD("addConstrs", addconstrs_m, addconstrs_doc);

}  // namespace

void add_constrs_members(ClassBuilder &cls) {
  cls.staticmethod(&genexpr_key_def).method(&addconstrs_def);
}

}  // namespace vz::model::construct
