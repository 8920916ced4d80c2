/*
 * Builds the text of changed parameters in two stages. The caller passes each parameter's
 * information to add_change, which appends a pair of name and shown value to a shared list, and
 * change_list_text then joins that list into one line. Pairs keep the order in which they were
 * added. Errors travel as false or an empty Ref with the Python exception set.
 */
#include "env/changelist.hpp"

#include <string>
#include <string_view>

#include "solverapi/manager_text.hpp"

namespace vz::env {

namespace {
constexpr unsigned long kSilent = 0x10;
constexpr unsigned long kOpaque = 0x20;

// The job manager setting as the change list shows it: masked as the
// library's log masks it (no password shows).
Ref shown_manager(PyObject *cur) {
  Py_ssize_t n = 0;
  const char *p = PyUnicode_Check(cur) ? PyUnicode_AsUTF8AndSize(cur, &n) : nullptr;
  // A value that is not a string is shown as it is; a string that cannot be encoded leaves an
  // exception, which the empty Ref passes on.
  if (!p) return PyErr_Occurred() ? Ref() : Ref::borrow(cur);
  const std::string text = vrx::shown_manager(std::string_view(p, static_cast<std::size_t>(n)));
  return Ref(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace

bool add_change(PyObject *pairs, PyObject *name, PyObject *info) {
  Ref cur(PySequence_GetItem(info, 2));
  Ref def = cur ? Ref(PySequence_GetItem(info, 5)) : Ref();
  Ref flags = def ? Ref(PySequence_GetItem(info, 6)) : Ref();
  if (!flags) return false;
  const int differs = PyObject_RichCompareBool(cur.get(), def.get(), Py_NE);
  // The comparison gives -1 on error, which returns false, and 0 for equal values, which returns
  // true without adding a pair.
  if (differs <= 0) return differs == 0;
  const unsigned long bits = PyLong_AsUnsignedLongMask(flags.get());
  if (PyErr_Occurred()) return false;
  if (bits & kSilent) return true;
  // The opaque test comes first, so such a value is never formatted.
  Ref shown = (bits & kOpaque) ? Ref(PyUnicode_FromString("(user-defined)"))
              : PyUnicode_CompareWithASCIIString(name, "CSManager") == 0 ? shown_manager(cur.get())
                                                                        : std::move(cur);
  Ref pair = shown ? Ref(PyTuple_Pack(2, name, shown.get())) : Ref();
  return pair && PyList_Append(pairs, pair.get()) == 0;
}

Ref change_list_text(PyObject *pairs) {
  const Py_ssize_t n = PyList_GET_SIZE(pairs);
  if (n == 0) return Ref(PyUnicode_FromString("No parameter changes"));
  Ref items(PyList_New(0));
  if (!items) return Ref();
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *pair = PyList_GET_ITEM(pairs, i);
    // %S applies str(), so the pair ("Method", 1) becomes "Method=1" and string values show no
    // quotes.
    Ref item(PyUnicode_FromFormat("%S=%S", PyTuple_GET_ITEM(pair, 0),
                                  PyTuple_GET_ITEM(pair, 1)));
    if (!item || PyList_Append(items.get(), item.get()) < 0) return Ref();
  }
  Ref sep(PyUnicode_FromString(", "));
  Ref joined = sep ? Ref(PyUnicode_Join(sep.get(), items.get())) : Ref();
  if (!joined) return Ref();
  return Ref(PyUnicode_FromFormat("Parameter changes: %U", joined.get()));
}

}  // namespace vz::env
