#include "env/changelist.hpp"

#include <algorithm>
#include <string>

namespace vz::env {

namespace {
constexpr unsigned long kSilent = 0x10;
constexpr unsigned long kOpaque = 0x20;

// A job manager URI as the change list shows it: the password of
// "scheme://user:password@host..." and of a "password=" query value as ***.
Ref shown_manager(PyObject *cur) {
  Py_ssize_t n = 0;
  const char *p = PyUnicode_Check(cur) ? PyUnicode_AsUTF8AndSize(cur, &n) : nullptr;
  if (!p) return PyErr_Occurred() ? Ref() : Ref::borrow(cur);
  std::string text(p, static_cast<std::size_t>(n));
  const std::size_t scheme = text.find("://");
  if (scheme == std::string::npos) return Ref::borrow(cur);
  const std::size_t host_end = std::min(text.find_first_of("/?", scheme + 3), text.size());
  const std::size_t at = text.rfind('@', host_end);
  const std::size_t colon = text.find(':', scheme + 3);
  if (at != std::string::npos && at > scheme && colon < at)
    text.replace(colon + 1, at - colon - 1, "***");
  for (std::size_t key = text.find("password=", text.find('?')); key != std::string::npos;
       key = text.find("password=", key + 1)) {
    if (text[key - 1] != '?' && text[key - 1] != '&') continue;
    const std::size_t end = std::min(text.find('&', key), text.size());
    text.replace(key + 9, end - key - 9, "***");
  }
  return Ref(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace

bool add_change(PyObject *pairs, PyObject *name, PyObject *info) {
  Ref cur(PySequence_GetItem(info, 2));
  Ref def = cur ? Ref(PySequence_GetItem(info, 5)) : Ref();
  Ref flags = def ? Ref(PySequence_GetItem(info, 6)) : Ref();
  if (!flags) return false;
  const int differs = PyObject_RichCompareBool(cur.get(), def.get(), Py_NE);
  if (differs <= 0) return differs == 0;
  const unsigned long bits = PyLong_AsUnsignedLongMask(flags.get());
  if (PyErr_Occurred()) return false;
  if (bits & kSilent) return true;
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
