// The solution as JSON text:
//   {"SolutionInfo": {"Status": 2, "Runtime": ..., "ObjVal": ..., ...},
//    "Vars": [{"VarName": "x", "X": 1.5}, ...],
//    "Constrs": [{"ConstrName": "c", "Slack": 0, "Pi": 1}, ...]}
// With JSONSolDetail 0 only variables with a non-zero value are listed and
// constraints are left out; with 1 every variable and constraint is.  An
// element with a tag (VTag, CTag, QCTag) carries it ("VTag": "t") and is
// listed at either detail, quadratic constraints among "QConstrs" with
// QCSlack where the solve gives it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "env/env.hpp"
#include "env/log.hpp"
#include "optimize/optimize.hpp"
#include "store/model.hpp"

using namespace vrx;

namespace {

void append_string(std::string &out, const std::string &s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void append_number(std::string &out, double v) {
  if (!std::isfinite(v)) v = v > 0 ? 1e100 : -1e100;  // JSON has no infinities
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  out += buf;
}

void field(std::string &out, bool &first, const char *key) {
  if (!first) out += ", ";
  first = false;
  append_string(out, key);
  out += ": ";
}

const std::vector<double> *elems(const Solution &sol, int id) {
  auto it = sol.elem_dbl.find(id);
  return it == sol.elem_dbl.end() ? nullptr : &it->second;
}

// The tag of element i (null when it has none).
const std::string *tag_of(const Extras &ex, int attr, std::size_t i) {
  const ExtraColumn *c = ex.find(attr);
  if (!c || i >= c->s.size() || c->s[i].empty()) return nullptr;
  return &c->s[i];
}

// Opens one element's entry of a list: its name and, when it has one, its
// tag.  `firstentry` says whether it is the list's first; the result is the
// entry's own "first field" flag for the fields after these.
bool open_entry(std::string &out, bool &firstentry, const char *namekey,
                const std::string &name, const char *tagkey, const std::string *tag) {
  out += firstentry ? "{" : ", {";
  firstentry = false;
  bool f = true;
  field(out, f, namekey);
  append_string(out, name);
  if (tag) {
    field(out, f, tagkey);
    append_string(out, *tag);
  }
  return f;
}

// A value field of an entry, when the solve gave one.
void value_field(std::string &out, bool &f, const char *key, const std::vector<double> *v,
                 std::size_t i) {
  if (!v || i >= v->size()) return;
  field(out, f, key);
  append_number(out, (*v)[i]);
}

}  // namespace

std::string vrx::json_of(VRXmodel *m) {
  const Solution &sol = m->sol;
  const bool detail = int_param(m->env, "JSONSolDetail") != 0;
  std::string out = "{\"SolutionInfo\": {";
  bool first = true;
  for (const auto &[id, v] : std::initializer_list<std::pair<int, const char *>>{
           {kA_Status, "Status"}, {kA_SolCount, "SolCount"}, {kA_BarIterCount, "BarIterCount"}}) {
    if (auto it = sol.model_int.find(id); it != sol.model_int.end()) {
      field(out, first, v);
      out += std::to_string(it->second);
    }
  }
  for (const auto &[id, v] : std::initializer_list<std::pair<int, const char *>>{
           {kA_Runtime, "Runtime"}, {kA_ObjVal, "ObjVal"}, {kA_ObjBound, "ObjBound"},
           {kA_MIPGap, "MIPGap"}, {kA_IterCount, "IterCount"}, {kA_NodeCount, "NodeCount"}}) {
    if (auto it = sol.model_dbl.find(id); it != sol.model_dbl.end()) {
      field(out, first, v);
      append_number(out, it->second);
    }
  }
  out += "}";
  if (const std::vector<double> *x = elems(sol, kA_X)) {
    out += ", \"Vars\": [";
    bool firstvar = true;
    for (std::size_t j = 0; j < x->size(); ++j) {
      const std::string *tag = tag_of(m->s.varextras, kA_VTag, j);
      if (!detail && (*x)[j] == 0.0 && !tag) continue;
      bool f = open_entry(out, firstvar, "VarName", m->s.varnames.get(j), "VTag", tag);
      value_field(out, f, "X", x, j);
      out += "}";
    }
    out += "]";
  }
  const std::vector<double> *slack = elems(sol, kA_Slack), *pi = elems(sol, kA_Pi);
  if (slack && (detail || m->s.rowextras.find(kA_CTag))) {
    out += ", \"Constrs\": [";
    bool firstrow = true;
    for (std::size_t i = 0; i < slack->size(); ++i) {
      const std::string *tag = tag_of(m->s.rowextras, kA_CTag, i);
      if (!detail && !tag) continue;
      bool f = open_entry(out, firstrow, "ConstrName", m->s.rownames.get(i), "CTag", tag);
      value_field(out, f, "Slack", slack, i);
      value_field(out, f, "Pi", pi, i);
      out += "}";
    }
    out += "]";
  }
  if (m->s.qextras.find(kA_QCTag)) {
    const std::vector<double> *qslack = elems(sol, kA_QCSlack);
    out += ", \"QConstrs\": [";
    bool firstq = true;
    for (int k = 0; k < m->n.qrows; ++k) {
      const std::string *tag = tag_of(m->s.qextras, kA_QCTag, k);
      if (!tag) continue;
      bool f = open_entry(out, firstq, "QCName", m->s.qnames.get(k), "QCTag", tag);
      value_field(out, f, "QCSlack", qslack, static_cast<std::size_t>(k));
      out += "}";
    }
    out += "]";
  }
  out += "}";
  return out;
}

std::string vrx::json_text_fault(VRXmodel *m) {
  const bool detail = int_param(m->env, "JSONSolDetail") != 0;
  // the element `i` of `kind` with its name and tag, when listed as json_of()
  // may list it (variables: whatever their value)
  auto fault = [](const char *kind, std::size_t i, const NameColumn &names, const char *namekey,
                  const Extras &ex, int attr, const char *tagkey) -> std::string {
    const std::string *tag = tag_of(ex, attr, i);
    const char *what = !is_valid_utf8(names.get(i)) ? namekey
                       : tag && !is_valid_utf8(*tag) ? tagkey
                                                     : nullptr;
    return what ? std::string("the ") + what + " of " + kind + " " + std::to_string(i) : "";
  };
  for (std::size_t j = 0; j < static_cast<std::size_t>(m->n.vars); ++j)
    if (auto f = fault("variable", j, m->s.varnames, "VarName", m->s.varextras, kA_VTag, "VTag");
        !f.empty())
      return f;
  const bool rowtags = m->s.rowextras.find(kA_CTag) != nullptr;
  for (std::size_t i = 0; (detail || rowtags) && i < static_cast<std::size_t>(m->n.rows); ++i)
    if (detail || tag_of(m->s.rowextras, kA_CTag, i))
      if (auto f = fault("constraint", i, m->s.rownames, "ConstrName", m->s.rowextras, kA_CTag,
                         "CTag");
          !f.empty())
        return f;
  for (std::size_t k = 0; k < static_cast<std::size_t>(m->n.qrows); ++k)
    if (tag_of(m->s.qextras, kA_QCTag, k))
      if (auto f = fault("quadratic constraint", k, m->s.qnames, "QCName", m->s.qextras, kA_QCTag,
                         "QCTag");
          !f.empty())
        return f;
  return "";
}

extern "C" {

VRX_API int VRXgetjsonsolution(VRXmodel *model, char **jsonP) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (jsonP) *jsonP = nullptr;
    if (int rc = check_model(model)) return rc;
    if (!jsonP) return fail(model, VRX_ERROR_NULL_ARGUMENT, "No place for the JSON text");
    if (!model->sol.present)
      return fail(model, VRX_ERROR_DATA_NOT_AVAILABLE, "No solution available");
    std::string text;
    try {
      text = vrx::json_of(model);
    } catch (const std::bad_alloc &) {
      return fail(model, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
    }
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy) return fail(model, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *jsonP = copy;
    return 0;
  });
}

VRX_API void VRXfree(void *ptr) {
  return vrx::guard([&]() -> void {
    std::free(ptr);
  });
}

}  // extern "C"
