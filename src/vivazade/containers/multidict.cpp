// multidict(data): one dictionary of value lists split into the tuplelist
// of its keys and one tupledict per value position.
#include "containers/common.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"
#include "toolkit/errors.hpp"

namespace vz::containers {

namespace {

// Copies the input into a tupledict, takes the key list from that copy, then transposes the values
// with zip so that each column, zipped with the same keys, becomes a tupledict of its own. The
// result list starts with the key list and gains the columns only once all of them are built.
// Values that cannot be transposed leave the copy itself as the single dictionary.
const char kMultidictDoc[] =
    "\n"
    "    ROUTINE:\n"
    "      multidict(data)\n"
    "\n"
    "    PURPOSE:\n"
    "      Split a single dictionary into multiple dictionaries.\n"
    "\n"
    "    ARGUMENTS:\n"
    "      data: A dictionary that maps each key to a list of n values.\n"
    "\n"
    "    RETURN VALUE:\n"
    "      A list of the shared keys (a tuplelist), followed by n separate\n"
    "      dictionaries (tupledicts), one per value position.\n"
    "\n"
    "    EXAMPLE:\n"
    "      (keys, dict1, dict2) = multidict( {\n"
    "               'key1': [1, 2],\n"
    "               'key2': [1, 3],\n"
    "               'key3': [1, 4] } )\n"
    "    ";

PyObject *multidict(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const Signature sig("multidict", {"data"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref cls = global("tupledict");
  Ref d = cls ? Ref(PyObject_CallOneArg(cls.get(), a[0])) : Ref();
  Ref keys = d ? Ref(PyObject_CallMethod(d.get(), "keys", nullptr)) : Ref();
  Ref keylist = keys ? new_tuplelist(keys.get(), nullptr) : Ref();
  Ref dicts = keylist ? Ref(PyList_New(0)) : Ref();
  if (!dicts || PyList_Append(dicts.get(), keylist.get()) < 0) return nullptr;
  // The columns of the values; only a TypeError (a value that does not
  // iterate) falls back to the one dictionary of the values as given.
  auto columns = [&]() -> Ref {
    Ref values(PyObject_CallMethod(d.get(), "values", nullptr));
    Ref star = values ? Ref(PySequence_Tuple(values.get())) : Ref();
    // Passing the values as separate arguments makes zip transpose them: {'a': [1, 2], 'b': [3,
    // 4]} gives the columns (1, 3) and (2, 4), hence {'a': 1, 'b': 3} and {'a': 2, 'b': 4}. zip
    // stops at the shortest value, so surplus positions are dropped, and empty data yields no
    // column at all.
    Ref zipped = star ? Ref(PyObject_Call(reinterpret_cast<PyObject *>(&PyZip_Type), star.get(),
                                          nullptr))
                      : Ref();
    // Collected apart from `dicts`, so a TypeError halfway leaves no stray columns in front of the
    // fallback.
    Ref built = zipped ? Ref(PyList_New(0)) : Ref();
    if (!built) return Ref();
    while (Ref column{PyIter_Next(zipped.get())}) {
      PyObject *pair[] = {keys.get(), column.get()};
      Ref z(PyObject_Vectorcall(reinterpret_cast<PyObject *>(&PyZip_Type), pair, 2, nullptr));
      Ref one = z ? Ref(PyObject_CallOneArg(cls.get(), z.get())) : Ref();
      if (!one || PyList_Append(built.get(), one.get()) < 0) return Ref();
    }
    // PyIter_Next returns null both at the end and on failure; only the error indicator tells them
    // apart.
    return PyErr_Occurred() ? Ref() : built;
  };
  Ref built = columns();
  if (built) {
    // Both bounds are clipped to the list's length, so this appends every column after the key
    // list.
    if (PyList_SetSlice(dicts.get(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, built.get()) < 0)
      return nullptr;
  } else {
    // {'a': 1, 'b': 2} ends up here, since zip cannot iterate 1, and returns the keys followed by
    // `d`.
    if (!vz::clear_expected(PyExc_TypeError)) return nullptr;
    if (PyList_Append(dicts.get(), d.get()) < 0) return nullptr;
  }
  return dicts.release();
}

PyMethodDef kMultidict = VZ_METHOD("multidict", multidict, kMultidictDoc);

}  // namespace

}  // namespace vz::containers

namespace vz::body {

bool define_multidict() { return vz::def_function(&vz::containers::kMultidict); }

}  // namespace vz::body
