// Model.addConstrs: a family of constraints from a generator expression,
// keyed by the generator's loop values read from its frame after each item
// through the key function that Model.__genexpr_key (genexpr_key.cpp) builds.
#include "model/construct/construct.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/state.hpp"

namespace vz::model::construct {

namespace {

// Adds one constraint per item that a generator yields and collects them in a tupledict. The
// generator is stepped by hand: after each item the key function is called for the current loop
// values, a name is chosen for that key, add_constr puts the row in the model and the row is
// stored under the key. The key function must be built before the first step and called right
// after each item, because its answer follows the generator's position.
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

// The note of a constraint that failed: "constraint of key K", and its name
// when it has one ("constraint pair[12345] (key 12345)").  Returns null, the
// error kept.
PyObject *note_key(PyObject *key, PyObject *name) {
  // Only a non-empty str is shown as a name; for anything else the key alone identifies the failed
  // constraint.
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
  // The method is looked up under its mangled name because a call from C gets none of Python's
  // private name mangling.
  Ref key(PyObject_CallMethod(self, "_Model__genexpr_key", "O", constrs));
  if (!key) {
    // Only an AttributeError from the key helper becomes the KeyError below; other exceptions
    // reach the caller unchanged.
    if (!vz::clear_expected(PyExc_AttributeError)) return nullptr;
    PyErr_SetString(PyExc_KeyError, "Missing constraint index");
    return nullptr;
  }
  Ref td(call_global("tupledict", {}));
  Ref it(td ? PyObject_GetIter(constrs) : nullptr);
  if (!it) return nullptr;
  const bool by_dict = PyDict_Check(name);
  // A dict is never compared with "_". For other names the comparison can fail, and -1 is caught
  // before the first item is taken.
  int underscore = by_dict ? 0 : PyObject_RichCompareBool(name, interned("_"), Py_EQ);
  if (underscore < 0) return nullptr;
  while (Ref c{PyIter_Next(it.get())}) {
    Ref k(PyObject_CallNoArgs(key.get()));
    if (!k) return nullptr;
    Ref n;
    // With name={1: "a"}, key 1 is named "a" and key 2 gets the default "", so it has no name.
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
  // PyIter_Next returns null both at the end and when the generator raises, so only this test
  // keeps an error from passing as a complete result.
  if (PyErr_Occurred()) return nullptr;
  return td.release();
}

PyMethodDef addconstrs_def = VZ_METHOD("addConstrs", addconstrs_m, addconstrs_doc);

}  // namespace

void add_constrs_members(ClassBuilder &cls) {
  cls.staticmethod(&genexpr_key_def).method(&addconstrs_def);
}

}  // namespace vz::model::construct
