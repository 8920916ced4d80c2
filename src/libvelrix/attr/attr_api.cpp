// C entry points of the attribute table and of typed attribute access.
#include <string>
#include <vector>

#include "attr/attr_access.hpp"

using namespace vrx;

namespace {

// The table does not depend on the model: a null model is accepted, a freed
// or foreign pointer is refused.
bool table_model_ok(VRXmodel *m) { return !m || live_model(m); }

template <class T>
void take(const AttrValue &v, T *out);
template <> void take(const AttrValue &v, char *out) { *out = v.c; }
template <> void take(const AttrValue &v, int *out) { *out = v.i; }
template <> void take(const AttrValue &v, double *out) { *out = v.d; }

AttrValue make(char c) { AttrValue v; v.c = c; return v; }
AttrValue make(int i) { AttrValue v; v.i = i; return v; }
AttrValue make(double d) { AttrValue v; v.d = d; return v; }
AttrValue make(const char *s) { AttrValue v; v.s = s ? s : ""; return v; }

template <class T> constexpr int vtype_of();
template <> constexpr int vtype_of<char>() { return kChar; }
template <> constexpr int vtype_of<int>() { return kInt; }
template <> constexpr int vtype_of<double>() { return kDbl; }

template <class T>
int get_scalar(VRXmodel *m, const char *name, T *out) {
  if (int rc = check_model(m)) return rc;
  int id;
  if (int rc = lookup_attr(m, name, vtype_of<T>(), false, id)) return rc;
  if (!out) return fail(m, VRX_ERROR_NULL_ARGUMENT, "No place for the value");
  return guarded(m, [&] {
    AttrValue v;
    if (int rc = read_attr(m, id, -1, v)) return rc;
    take(v, out);
    return 0;
  });
}

int get_str_scalar(VRXmodel *m, const char *name, int idx, bool element, char **out) {
  if (int rc = check_model(m)) return rc;
  int id;
  if (int rc = lookup_attr(m, name, kStr, element, id)) return rc;
  if (!out) return fail(m, VRX_ERROR_NULL_ARGUMENT, "No place for the value");
  return guarded(m, [&] {
    AttrValue v;
    if (int rc = read_attr(m, id, idx, v)) return rc;
    m->strbuf = std::move(v.s);
    *out = m->strbuf.data();
    return 0;
  });
}

template <class T>
int get_element(VRXmodel *m, const char *name, int idx, T *out) {
  if (int rc = check_model(m)) return rc;
  int id;
  if (int rc = lookup_attr(m, name, vtype_of<T>(), true, id)) return rc;
  if (!out) return fail(m, VRX_ERROR_NULL_ARGUMENT, "No place for the value");
  return guarded(m, [&] {
    AttrValue v;
    if (int rc = read_attr(m, id, idx, v)) return rc;
    take(v, out);
    return 0;
  });
}

template <class T>
int get_list(VRXmodel *m, const char *name, int len, const int *ind, T *out) {
  if (int rc = check_model(m)) return rc;
  int id;
  if (int rc = lookup_attr(m, name, vtype_of<T>(), true, id)) return rc;
  if (len < 0) return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Negative list length");
  if (len > 0 && (!ind || !out))
    return fail(m, VRX_ERROR_NULL_ARGUMENT, "Missing index or value array");
  return guarded(m, [&] {
    AttrValue v;
    for (int k = 0; k < len; ++k) {  // all indices first: nothing half written
      if (int rc = read_attr(m, id, ind[k], v)) return rc;
    }
    for (int k = 0; k < len; ++k) {
      read_attr(m, id, ind[k], v);
      take(v, out + k);
    }
    return 0;
  });
}

int set_one(VRXmodel *m, const char *name, int want, bool element, int idx,
            const AttrValue &v) {
  if (int rc = check_model(m)) return rc;
  int id;
  if (int rc = lookup_attr(m, name, want, element, id)) return rc;
  return guarded(m, [&] {
    if (int rc = check_write(m, id, element ? idx : -1, v)) return rc;
    queue_write(m, id, element ? idx : -1, v);
    return 0;
  });
}

template <class T>
int set_list(VRXmodel *m, const char *name, int want, int len, const int *ind,
             const T *values) {
  if (int rc = check_model(m)) return rc;
  int id;
  if (int rc = lookup_attr(m, name, want, true, id)) return rc;
  if (len < 0) return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Negative list length");
  if (len > 0 && (!ind || !values))
    return fail(m, VRX_ERROR_NULL_ARGUMENT, "Missing index or value array");
  return guarded(m, [&] {
    for (int k = 0; k < len; ++k)  // all checked before any is queued
      if (int rc = check_write(m, id, ind[k], make(values[k]))) return rc;
    for (int k = 0; k < len; ++k) queue_write(m, id, ind[k], make(values[k]));
    return 0;
  });
}

}  // namespace

extern "C" {

VRX_API int VRXgetnumattributes(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return table_model_ok(model) ? attr_count() : 0;
  });
}

VRX_API int VRXgetattrname(VRXmodel *model, int i, char **attrnameP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (!table_model_ok(model)) return VRX_ERROR_INVALID_ARGUMENT;
    if (!attrnameP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No place for the name");
    if (i < 0 || i >= attr_count())
      return fail(model, VRX_ERROR_INDEX_OUT_OF_RANGE,
                  "Attribute number " + std::to_string(i) + " out of range");
    *attrnameP = const_cast<char *>(attr_name(i));
    return 0;
  });
}

VRX_API int VRXgetattrinfo(VRXmodel *model, const char *attrname,
                           int *datatypeP, int *attrtypeP, int *settableP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (!table_model_ok(model)) return VRX_ERROR_INVALID_ARGUMENT;
    if (!attrname) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No attribute name");
    int id = attr_find(attrname);
    if (id < 0)
      return fail(model, VRX_ERROR_UNKNOWN_ATTRIBUTE,
                  std::string("Unknown attribute '") + attrname + "'");
    const AttrMeta &meta = attr_meta(id);
    if (datatypeP) *datatypeP = meta.vtype;
    if (attrtypeP) *attrtypeP = meta.otype;
    if (settableP) *settableP = meta.settable ? 1 : 0;
    return 0;
  });
}

VRX_API int VRXisattravailable(VRXmodel *model, const char *attrname) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (check_model(model) || !attrname) return 0;
    int id = attr_find(attrname);
    if (id < 0) return 0;
    const AttrMeta &meta = attr_meta(id);
    if (meta.otype == kBatch) return 0;
    if (meta.otype == kModel) {  // try the read, keeping the error text
      AttrValue v;
      std::string keep = model->errormsg;
      int rc = read_attr(model, id, -1, v);
      model->errormsg = keep;
      return rc == 0 ? 1 : 0;
    }
    if (meta.source != AttrSource::kSolution && meta.source != AttrSource::kSolOrSet)
      return 1;
    return (model->sol.present &&
            (model->sol.elem_dbl.count(id) || model->sol.elem_int.count(id))) ||
                   (meta.source == AttrSource::kSolOrSet &&
                    (meta.otype == kVar ? model->s.varextras : model->s.rowextras).find(id))
               ? 1 : 0;
  });
}

VRX_API int VRXprefetchattr(VRXmodel *model, const char *attrname) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    if (!attrname) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No attribute name");
    if (attr_find(attrname) < 0)
      return fail(model, VRX_ERROR_UNKNOWN_ATTRIBUTE,
                  std::string("Unknown attribute '") + attrname + "'");
    return 0;  // values are read from the store directly; nothing to fetch
  });
}

VRX_API int VRXgetintattr(VRXmodel *model, const char *attrname, int *valueP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_scalar(model, attrname, valueP);
  });
}
VRX_API int VRXgetdblattr(VRXmodel *model, const char *attrname, double *valueP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_scalar(model, attrname, valueP);
  });
}
VRX_API int VRXgetstrattr(VRXmodel *model, const char *attrname, char **valueP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_str_scalar(model, attrname, -1, false, valueP);
  });
}
VRX_API int VRXsetintattr(VRXmodel *model, const char *attrname, int value) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_one(model, attrname, kInt, false, -1, make(value));
  });
}
VRX_API int VRXsetdblattr(VRXmodel *model, const char *attrname, double value) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_one(model, attrname, kDbl, false, -1, make(value));
  });
}
VRX_API int VRXsetstrattr(VRXmodel *model, const char *attrname, const char *value) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_one(model, attrname, kStr, false, -1, make(value));
  });
}

VRX_API int VRXgetcharattrelement(VRXmodel *model, const char *attrname,
                                  int element, char *valueP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_element(model, attrname, element, valueP);
  });
}
VRX_API int VRXgetintattrelement(VRXmodel *model, const char *attrname,
                                 int element, int *valueP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_element(model, attrname, element, valueP);
  });
}
VRX_API int VRXgetdblattrelement(VRXmodel *model, const char *attrname,
                                 int element, double *valueP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_element(model, attrname, element, valueP);
  });
}
VRX_API int VRXgetstrattrelement(VRXmodel *model, const char *attrname,
                                 int element, char **valueP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_str_scalar(model, attrname, element, true, valueP);
  });
}
VRX_API int VRXsetcharattrelement(VRXmodel *model, const char *attrname,
                                  int element, char value) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_one(model, attrname, kChar, true, element, make(value));
  });
}
VRX_API int VRXsetintattrelement(VRXmodel *model, const char *attrname,
                                 int element, int value) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_one(model, attrname, kInt, true, element, make(value));
  });
}
VRX_API int VRXsetdblattrelement(VRXmodel *model, const char *attrname,
                                 int element, double value) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_one(model, attrname, kDbl, true, element, make(value));
  });
}
VRX_API int VRXsetstrattrelement(VRXmodel *model, const char *attrname,
                                 int element, const char *value) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_one(model, attrname, kStr, true, element, make(value));
  });
}

VRX_API int VRXgetcharattrlist(VRXmodel *model, const char *attrname, int len,
                               int *ind, char *values) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_list(model, attrname, len, ind, values);
  });
}
VRX_API int VRXgetintattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, int *values) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_list(model, attrname, len, ind, values);
  });
}
VRX_API int VRXgetdblattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, double *values) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    return get_list(model, attrname, len, ind, values);
  });
}
VRX_API int VRXgetstrattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, char **values) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    int id;
    if (int rc = lookup_attr(model, attrname, kStr, true, id)) return rc;
    if (len < 0) return fail(model, VRX_ERROR_INVALID_ARGUMENT, "Negative list length");
    if (len > 0 && (!ind || !values))
      return fail(model, VRX_ERROR_NULL_ARGUMENT, "Missing index or value array");
    return guarded(model, [&] {
      std::vector<std::string> out(static_cast<std::size_t>(len));
      AttrValue v;
      for (int k = 0; k < len; ++k) {
        if (int rc = read_attr(model, id, ind[k], v)) return rc;
        out[k] = std::move(v.s);
      }
      model->strlistbuf = std::move(out);
      for (int k = 0; k < len; ++k) values[k] = model->strlistbuf[k].data();
      return 0;
    });
  });
}

VRX_API int VRXsetcharattrlist(VRXmodel *model, const char *attrname, int len,
                               int *ind, char *values) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_list(model, attrname, kChar, len, ind, values);
  });
}
VRX_API int VRXsetintattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, int *values) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_list(model, attrname, kInt, len, ind, values);
  });
}
VRX_API int VRXsetdblattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, double *values) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_list(model, attrname, kDbl, len, ind, values);
  });
}
VRX_API int VRXsetstrattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, char **values) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    return set_list(model, attrname, kStr, len, ind,
                    const_cast<const char *const *>(values));
  });
}

}  // extern "C"
