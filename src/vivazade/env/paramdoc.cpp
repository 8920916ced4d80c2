#include "env/paramdoc.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "env/paramtexts.hpp"

namespace vz::env {

namespace {

constexpr size_t kWidth = 70;  // text width of a paragraph, indent excluded

// Greedy line filling; runs of blanks inside the text are kept.
std::vector<std::string> wrap(const char *text, size_t width) {
  std::vector<std::string> words;
  std::string word;
  for (const char *p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      words.push_back(word);
      word.clear();
      if (!*p) break;
    } else {
      word += *p;
    }
  }
  std::vector<std::string> lines;
  std::string line;
  for (const std::string &w : words) {
    if (line.empty()) {
      if (!w.empty()) line = w;
    } else if (line.size() + 1 + w.size() <= width) {
      line += ' ';
      line += w;
    } else {
      lines.push_back(line);
      line = w;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string indented(const char *text, const std::string &indent) {
  std::string out;
  for (const std::string &l : wrap(text, kWidth)) out += indent + l + "\n";
  return out;
}

const ParamText *find_text(const std::string &name) {
  size_t n;
  const ParamText *t = param_texts(&n);
  for (size_t i = 0; i < n; ++i)
    if (name == t[i].name) return &t[i];
  return nullptr;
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

std::string values_block(VRXenv *env, const char *name, int type) {
  std::string lo, hi, def;
  if (type == 1) {
    int cur = 0, a = 0, b = 0, d = 0;
    VRXgetintparaminfo(env, name, &cur, &a, &b, &d);
    lo = std::to_string(a), hi = std::to_string(b), def = std::to_string(d);
  } else if (type == 2) {
    double cur = 0, a = 0, b = 0, d = 0;
    VRXgetdblparaminfo(env, name, &cur, &a, &b, &d);
    lo = value_text(a), hi = value_text(b), def = value_text(d);
  } else {
    char d[512] = {0};
    VRXgetstrparaminfo(env, name, nullptr, d);
    return std::string("    Default : \"") + d + "\"\n";
  }
  // Non-negative values make room for the sign of negative ones.
  const bool signs = lo[0] == '-' || hi[0] == '-' || def[0] == '-';
  auto pad = [signs](const std::string &v) { return (signs && v[0] != '-' ? " " : "") + v; };
  return "    Minimum : " + pad(lo) + "\n    Maximum : " + pad(hi) + "\n    Default : " +
         pad(def) + "\n";
}

std::string help_row(VRXenv *env, const ParamText &t, int type) {
  static const char *const kTypeWord[] = {"", "Integer", "Double", "String"};
  std::string row = "\n  PARAMETER NAME:\n    ";
  row += t.name;
  row += "\n\n  TYPE:\n    ";
  row += kTypeWord[type];
  row += "\n\n  PURPOSE:\n" + indented(t.purpose, "    ");
  row += "\n  VALUES:\n" + values_block(env, t.name, type);
  if (t.notes) row += "\n  NOTES:\n" + indented(t.notes, "    ");
  return row + "  ";
}

}  // namespace

std::string param_class_doc() {
  std::string doc =
      "\n"
      "  Velrix parameters control the optimization process; every parameter\n"
      "  has a default value.  Their values can be queried or modified through\n"
      "  the Model.Params class:\n"
      "    limit = model.Params.nodeLimit\n"
      "    model.Params.MIPGap = 0.0\n"
      "\n"
      "  Parameters fall into the following categories:\n";
  size_t n;
  const ParamSection *sections = param_sections(&n);
  for (size_t s = 0; s < n; ++s) {
    doc += "\n  ";
    doc += sections[s].heading;
    doc += "\n";
    std::string names = sections[s].names;
    size_t pos = 0;
    while (pos < names.size()) {
      size_t end = names.find(' ', pos);
      if (end == std::string::npos) end = names.size();
      const std::string name = names.substr(pos, end - pos);
      pos = end + 1;
      const ParamText *t = find_text(name);
      const std::string head = "    " + name + ": ";
      const std::vector<std::string> lines = wrap(t ? t->purpose : "", 76 - head.size());
      for (size_t i = 0; i < lines.size(); ++i)
        doc += (i ? std::string(head.size(), ' ') : head) + lines[i] + "\n";
    }
  }
  doc +=
      "\n"
      "  Use paramHelp(\"name\") for more information on a parameter; the name\n"
      "  may contain the '*' and '?' wildcards.\n"
      "  ";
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
