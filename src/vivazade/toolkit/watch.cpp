#include "watch.hpp"

#include <memory>
#include <unordered_map>

namespace vz {

namespace watch {

namespace {

#if PY_VERSION_HEX >= 0x030C0000
// Watched dictionary -> its change count.  Dictionaries watched through
// count_of are kept alive (`kept`); the entries of those watched through
// version_of go with their dictionary.  Every change draws the next value
// of one clock, so no count repeats, not even for a new dictionary at a
// freed one's address.
struct Entry {
  std::unique_ptr<uint64_t> count;
  bool kept;
};
std::unordered_map<PyObject *, Entry> &counts() {
  static auto *map = new std::unordered_map<PyObject *, Entry>();
  return *map;
}
uint64_t g_clock = 0;

int g_watcher = -1;  // -1: not tried yet; -2: could not be registered

// The followed dictionary (borrowed: its end is an event) and its count.
PyObject *g_followed = nullptr;
uint64_t g_follow_count = 1;

int on_change(PyDict_WatchEvent event, PyObject *dict, PyObject *, PyObject *) {
  if (dict == g_followed) {
    ++g_follow_count;
    if (event == PyDict_EVENT_DEALLOCATED) g_followed = nullptr;
  }
  auto it = counts().find(dict);
  if (it == counts().end()) return 0;
  if (event == PyDict_EVENT_DEALLOCATED) {
    if (!it->second.kept) counts().erase(it);
  } else {
    *it->second.count = ++g_clock;
  }
  return 0;
}

bool ensure_watcher() {
  if (g_watcher == -1) {
    g_watcher = PyDict_AddWatcher(on_change);
    if (g_watcher < 0) {
      PyErr_Clear();  // every slot taken: the plain checks serve
      g_watcher = -2;
    }
  }
  return g_watcher >= 0;
}

// The entry of `dict`, watched from now on; null where it cannot be.
Entry *entry_of(PyObject *dict) {
  if (!dict || !PyDict_Check(dict) || !ensure_watcher()) return nullptr;
  auto it = counts().find(dict);
  if (it != counts().end()) return &it->second;
  if (PyDict_Watch(g_watcher, dict) < 0) {
    PyErr_Clear();
    return nullptr;
  }
  Entry e{std::make_unique<uint64_t>(++g_clock), false};
  return &counts().emplace(dict, std::move(e)).first->second;
}
#endif

}  // namespace

bool active() {
#if PY_VERSION_HEX >= 0x030C0000
  return ensure_watcher();
#else
  return false;
#endif
}

const uint64_t *count_of(PyObject *dict) {
#if PY_VERSION_HEX >= 0x030C0000
  Entry *e = dict && PyDict_CheckExact(dict) ? entry_of(dict) : nullptr;
  if (!e) return nullptr;
  if (!e->kept) {
    Py_INCREF(dict);  // kept for the process, with its entry
    e->kept = true;
  }
  return e->count.get();
#else
  (void)dict;
  return nullptr;
#endif
}

uint64_t version_of(PyObject *dict) {
#if PY_VERSION_HEX >= 0x030C0000
  Entry *e = entry_of(dict);
  return e ? *e->count : 0;
#else
  (void)dict;
  return 0;
#endif
}

const uint64_t *follow(PyObject *dict) {
#if PY_VERSION_HEX >= 0x030C0000
  if (!ensure_watcher()) return nullptr;
  ++g_follow_count;
  if (dict == g_followed) return &g_follow_count;
  // A dictionary watched for good keeps its watch.
  if (g_followed && counts().find(g_followed) == counts().end() &&
      PyDict_Unwatch(g_watcher, g_followed) < 0)
    PyErr_Clear();
  g_followed = nullptr;
  if (!dict || !PyDict_CheckExact(dict) || counts().find(dict) != counts().end()) return nullptr;
  if (PyDict_Watch(g_watcher, dict) < 0) {
    PyErr_Clear();
    return nullptr;
  }
  g_followed = dict;
  return &g_follow_count;
#else
  (void)dict;
  return nullptr;
#endif
}

bool instance_dicts_watched() {
#if PY_VERSION_HEX >= 0x030C0000
  static int answer = -1;
  if (answer >= 0) return answer == 1;
  answer = 0;
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  PyObject *ns = PyDict_New();
  PyObject *cls = ns ? PyObject_CallFunction(reinterpret_cast<PyObject *>(&PyType_Type), "s()O",
                                             "probe", ns)
                     : nullptr;
  PyObject *obj = cls ? PyObject_CallNoArgs(cls) : nullptr;
  PyObject *one = PyLong_FromLong(1), *two = PyLong_FromLong(2);
  if (obj && one && two && PyObject_SetAttrString(obj, "a", one) == 0) {
    PyObject *dict = PyObject_GenericGetDict(obj, nullptr);
    const uint64_t *count = dict ? follow(dict) : nullptr;
    const uint64_t before = count ? *count : 0;
    if (count && PyObject_SetAttrString(obj, "a", two) == 0 && *count != before) answer = 1;
    follow(nullptr);
    Py_XDECREF(dict);
  }
  Py_XDECREF(one);
  Py_XDECREF(two);
  Py_XDECREF(obj);
  Py_XDECREF(cls);
  Py_XDECREF(ns);
  PyErr_Clear();
  PyErr_Restore(t, v, tb);
  return answer == 1;
#else
  return false;
#endif
}

PyObject *type_dict(PyTypeObject *type) {
#if PY_VERSION_HEX >= 0x030C0000
  return PyType_GetDict(type);
#else
  return Py_XNewRef(type->tp_dict);
#endif
}

PyObject *type_lookup(PyTypeObject *type, PyObject *name) {
  PyObject *mro = type->tp_mro;
  const Py_ssize_t n = mro && PyTuple_Check(mro) ? PyTuple_GET_SIZE(mro) : 0;
  for (Py_ssize_t i = 0; i < (n ? n : 1); ++i) {
    PyTypeObject *base = n ? reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro, i)) : type;
    PyObject *dict = type_dict(base);
    if (!dict) continue;
    // The class keeps its namespace, and the namespace the member.
    PyObject *v = PyDict_GetItemWithError(dict, name);
    Py_DECREF(dict);
    if (v) return v;
    if (PyErr_Occurred()) {
      PyErr_Clear();
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace watch

bool Binding::arm(PyObject *dict, PyObject *key) {
  if (!dict || !PyDict_Check(dict)) {
    PyErr_SetString(PyExc_SystemError, "a binding needs a dictionary");
    return false;
  }
  PyObject *v = PyDict_GetItemWithError(dict, key);
  if (!v && PyErr_Occurred()) return false;
  if (!dict_) {
    dict_ = Py_NewRef(dict);
    key_ = Py_NewRef(key);
  } else {
    Py_SETREF(dict_, Py_NewRef(dict));
    Py_SETREF(key_, Py_NewRef(key));
  }
  Py_XSETREF(original_, Py_XNewRef(v));
  count_ = watch::count_of(dict);
  seen_ = count_ ? *count_ : 0;
  held_ = true;
  return true;
}

bool Binding::arm_member(PyTypeObject *type, PyObject *key) {
  PyObject *dict = watch::type_dict(type);
  if (!dict) return false;
  const bool ok = arm(dict, key);
  Py_DECREF(dict);
  return ok;
}

PyObject *Binding::now() const {
  if (!dict_) return nullptr;
  PyObject *v = PyDict_GetItemWithError(dict_, key_);
  if (!v) PyErr_Clear();
  return v;
}

bool Binding::recheck() const {
  if (!dict_) return false;
  const bool held = now() == original_;
  if (count_) {
    seen_ = *count_;
    held_ = held;
  }
  return held;
}

}  // namespace vz
