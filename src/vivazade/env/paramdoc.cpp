#include "env/paramdoc.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "env/paramtexts.hpp"
#include "module/constdocs.hpp"

namespace vz::env {

namespace {

// ---- the help rows ----------------------------------------------------------

// `text` (lines joined by '\n') with four blanks before every line but the
// first, and a line break after the last.
std::string continued(const char *text) {
  std::string out;
  for (const char *p = text; *p; ++p) {
    out += *p;
    if (*p == '\n') out += "    ";
  }
  return out + "\n";
}

// Values as the help rows write them: "0", "1e-6", "0.0078125", "1e100",
// and "Infinity" for no limit at all.
std::string value_text(double v) {
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[40];
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string s = buf;
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e), exp = s.substr(e + 1);
  std::string sign = exp[0] == '-' ? "-" : "";
  exp.erase(0, exp.find_first_not_of("+-"));
  exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
  return mant + "e" + sign + exp;
}

std::string values_block(VRXenv *env, const ParamText &t, int type) {
  std::string lo, hi, def;
  if (type == 1) {
    int cur = 0, a = 0, b = 0, d = 0;
    VRXgetintparaminfo(env, t.name, &cur, &a, &b, &d);
    lo = std::to_string(a), hi = std::to_string(b), def = std::to_string(d);
  } else if (type == 2) {
    double cur = 0, a = 0, b = 0, d = 0;
    VRXgetdblparaminfo(env, t.name, &cur, &a, &b, &d);
    lo = value_text(a), hi = value_text(b), def = value_text(d);
  } else {
    char d[512] = {0};
    VRXgetstrparaminfo(env, t.name, nullptr, d);
    return std::string(t.quirks & kTightDefault ? "    Default: \"" : "    Default : \"") + d +
           "\"\n";
  }
  // Non-negative values make room for the sign of negative ones.
  const bool signs = lo[0] == '-' || hi[0] == '-' || def[0] == '-';
  auto pad = [signs](const std::string &v) { return (signs && v[0] != '-' ? " " : "") + v; };
  return "    Minimum : " + pad(lo) + "\n    Maximum : " + pad(hi) + "\n    Default : " +
         pad(def) + "\n";
}

std::string help_row(VRXenv *env, const ParamText &t, int type) {
  static const char *const kTypeWord[] = {"", "Integer", "Double", "String"};
  const unsigned q = t.quirks;
  std::string row = q & kNameUnderscore ? "\n  PARAMETER_NAME:\n    " : "\n  PARAMETER NAME:\n    ";
  row += t.name;
  row += "\n\n  TYPE:\n    ";
  row += q & kIntWord ? "Int" : kTypeWord[type];
  row += q & kPurposeNoColon ? "\n\n  PURPOSE" : "\n\n  PURPOSE:";
  row += q & kPurposeInline ? " " : "\n    ";
  row += continued(t.purpose);
  row += q & kValuesNoColon ? "\n  VALUES\n" : "\n  VALUES:\n";
  row += values_block(env, t, type);
  if (t.notes) row += "\n  NOTES:\n    " + continued(t.notes);
  if (q & kBlankBeforeEnd) row += "\n";
  return row + "  ";
}

// ---- the class help of ParamClass -------------------------------------------
//
// It is the class help of ParamConstClass with four changes: its own opening
// paragraph, IntegralityFocus listed under "Other:" just before
// JSONSolDetail, the two SOS encoding entries in their own wording, and no
// paragraph on naming parameters through the namespace (the paragraph before
// the last).  A change whose anchor is missing leaves the text as it is.

constexpr char kViewOpening[] =
    "\n"
    "  Velrix parameters control the optimization process; every parameter\n"
    "  has a default value.  Their values can be queried or modified through\n"
    "  the Model.Params class:\n"
    "    limit = model.Params.nodeLimit\n"
    "    model.Params.MIPGap = 0.0";

constexpr char kCategories[] = "\n\n  Parameters fall into the following categories:";

constexpr size_t npos = std::string::npos;

// The lines of the entry of `name`, continuation lines included, as
// [first, last) offsets; {npos, npos} when there is no such entry.
std::pair<size_t, size_t> entry_span(const std::string &doc, const std::string &name) {
  const size_t at = doc.find("\n    " + name + ": ");
  if (at == npos) return {npos, npos};
  size_t end = doc.find('\n', at + 1);
  while (end != npos && doc.compare(end + 1, 5, "     ") == 0) end = doc.find('\n', end + 1);
  return {at + 1, end == npos ? doc.size() : end + 1};
}

void move_entry_before(std::string &doc, const std::string &name, const std::string &next) {
  const auto [first, last] = entry_span(doc, name);
  if (first == npos || entry_span(doc, next).first == npos) return;
  const std::string entry = doc.substr(first, last - first);
  doc.erase(first, last - first);
  doc.insert(entry_span(doc, next).first, entry);
}

void lower_first_word(std::string &doc, const std::string &name) {
  const size_t first = entry_span(doc, name).first;
  if (first == npos) return;
  const size_t at = first + 4 + name.size() + 2;  // "    " name ": "
  doc[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(doc[at])));
}

void replace_in_entry(std::string &doc, const std::string &name, const std::string &from,
                      const std::string &to) {
  const auto [first, last] = entry_span(doc, name);
  if (first == npos) return;
  const size_t at = doc.find(from, first);
  if (at != npos && at + from.size() <= last) doc.replace(at, from.size(), to);
}

}  // namespace

std::string param_class_doc() {
  std::string doc = docs::paramconst;
  const size_t categories = doc.find(kCategories);
  if (categories != npos) doc.replace(0, categories, kViewOpening);
  move_entry_before(doc, "IntegralityFocus", "JSONSolDetail");
  lower_first_word(doc, "PreSOS1Encoding");
  lower_first_word(doc, "PreSOS2Encoding");
  replace_in_entry(doc, "PreSOS2Encoding", "reformulate", "refromulate");
  const size_t last = doc.rfind("\n\n");
  const size_t before = last == npos || last == 0 ? npos : doc.rfind("\n\n", last - 1);
  if (before != npos) doc.erase(before, last - before);
  return doc;
}

Ref param_help_table(VRXenv *env) {
  Ref table(PyDict_New());
  if (!table) return Ref();
  size_t n;
  const ParamText *t = param_texts(&n);
  for (size_t i = 0; i < n; ++i) {
    const int type = VRXgetparamtype(env, t[i].name);
    if (type < 1 || type > 3) continue;
    const std::string row = help_row(env, t[i], type);
    Ref text(PyUnicode_FromStringAndSize(row.data(), static_cast<Py_ssize_t>(row.size())));
    if (!text || PyDict_SetItemString(table.get(), t[i].name, text.get()) < 0) return Ref();
  }
  return table;
}

}  // namespace vz::env
