// Parameter files: one "name value" pair per line, lines beginning with "#"
// are comments.  Writing lists the parameters whose values differ from
// their defaults; secrets are never written.  Reading checks the whole file
// first and changes nothing unless every line is good.  The file's text is
// only ever data: names and values, nothing in it is opened or run.  Files
// are read and written as every other file is (files/textio.hpp): packed
// when the name ends in .gz or .bz2, regular files only, written beside the
// target and renamed onto it.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "env/log.hpp"
#include "env/params.hpp"
#include "files/textio.hpp"

namespace {

constexpr long kMaxFileSize = 16L << 20;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A text value is written bare unless reading it back bare would change it.
bool needs_quotes(const std::string &s) {
  if (s.empty() || is_blank(s.front()) || is_blank(s.back()) || s.front() == '"')
    return true;
  for (unsigned char c : s)
    if (c < 0x20) return true;
  return false;
}

std::string quote(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

bool unquote(const std::string &text, std::string *out) {
  out->clear();
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return i + 1 == text.size();
    if (c == '\\') {
      if (++i == text.size()) return false;
      switch (text[i]) {
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        case 'r': c = '\r'; break;
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        default: return false;
      }
    }
    out->push_back(c);
  }
  return false;  // no closing quote
}

bool parse_int(const std::string &t, int *out) {
  const char *b = t.data(), *e = t.data() + t.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, *out);
  return r.ec == std::errc() && r.ptr == e;
}

bool parse_dbl(const std::string &t, double *out) {
  const char *b = t.data(), *e = t.data() + t.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, *out);
  return r.ec == std::errc() && r.ptr == e;
}

bool parse_value(const vrx::ParamSpec &p, const std::string &text, vrx::ParamValue *v) {
  switch (p.type) {
    case vrx::ParamType::Int: return parse_int(text, &v->i);
    case vrx::ParamType::Dbl: return parse_dbl(text, &v->d);
    case vrx::ParamType::Str:
      if (!text.empty() && text.front() == '"') return unquote(text, &v->s);
      v->s = text;
      return true;
  }
  return false;
}

}  // namespace

extern "C" {

VRX_API int VRXreadparams(VRXenv *env, const char *filename) {
  return vrx::guard_env(env, [&]() -> int {
    int code;
    if (!vrx::env_ok(env, &code)) return code;
    if (!filename) return vrx::set_error(env, VRX_ERROR_NULL_ARGUMENT, "No file name given");
    const std::string fname = filename;
    vrx::files::LineSource src;
    std::string err;
    if (!src.open(fname, err)) return vrx::set_error(env, VRX_ERROR_FILE_READ, err);
    std::vector<std::pair<int, vrx::ParamValue>> settings;
    long size = 0;
    std::string_view text_line;
    while (src.next(text_line)) {
      const int lineno = src.lineno();
      if ((size += static_cast<long>(text_line.size()) + 1) > kMaxFileSize)
        return vrx::set_error(env, VRX_ERROR_FILE_READ,
                              "Parameter file '" + fname + "' is larger than 16 MiB");
      const std::string line = trim(std::string(text_line));
      if (line.empty() || line.front() == '#') continue;
      const std::string where = " in line " + std::to_string(lineno) +
                                " of parameter file '" + vrx::to_valid_utf8(fname) + "'";
      size_t sep = 0;
      while (sep < line.size() && !is_blank(line[sep])) ++sep;
      const std::string name = line.substr(0, sep);
      const std::string text = trim(line.substr(sep));
      const int index = vrx::param_index(name.c_str());  // a NUL byte never gets here
      if (index < 0)
        return vrx::set_error(env, VRX_ERROR_UNKNOWN_PARAMETER,
                              "Unknown parameter '" + vrx::to_valid_utf8(name) + "'" + where);
      const vrx::ParamSpec &p = vrx::param_spec(index);
      vrx::ParamValue v;
      if (text.empty() || !parse_value(p, text, &v)) {
        // A secret's text is never repeated, not even in an error.
        const std::string shown = (p.flags & vrx::kParamOpaque)
                                      ? std::string("value")
                                      : "value '" + vrx::to_valid_utf8(text) + "'";
        return vrx::set_error(env, VRX_ERROR_INVALID_ARGUMENT,
                              "Invalid " + shown + " for parameter '" + p.name + "'" + where);
      }
      if (int rc = vrx::check_param(env, index, v)) {
        env->errormsg += where;
        return rc;
      }
      settings.emplace_back(index, std::move(v));
    }
    if (src.error()) return vrx::set_error(env, VRX_ERROR_FILE_READ, src.error_text());
    for (const auto &[index, v] : settings) vrx::store_param(env, index, v);
    return 0;
  });
}

VRX_API int VRXwriteparams(VRXenv *env, const char *filename) {
  return vrx::guard_env(env, [&]() -> int {
    int code;
    if (!vrx::env_ok(env, &code)) return code;
    if (!filename) return vrx::set_error(env, VRX_ERROR_NULL_ARGUMENT, "No file name given");
    std::string out = "# Parameter settings that differ from the defaults\n";
    std::optional<vrx::EnvLock> hold(std::in_place, env);
    if (!*hold) return VRX_ERROR_INVALID_ARGUMENT;  // freed meanwhile
    for (int i = 0; i < vrx::param_count(); ++i) {
      const vrx::ParamSpec &p = vrx::param_spec(i);
      if ((p.flags & vrx::kParamSilent) || !vrx::differs_from_default(env, i)) continue;
      if (p.flags & vrx::kParamOpaque) {
        out += std::string("# ") + p.name + " is set but not written (secret)\n";
        continue;
      }
      std::string value = vrx::format_value(p, env->params[i]);
      if (p.type == vrx::ParamType::Str && needs_quotes(value)) value = quote(value);
      out += std::string(p.name) + " " + value + "\n";
    }
    hold.reset();
    vrx::files::OutFile file;
    std::string err;
    if (!file.open(filename, err)) return vrx::set_error(env, VRX_ERROR_FILE_WRITE, err);
    file.put(out);
    if (!file.commit(err)) return vrx::set_error(env, VRX_ERROR_FILE_WRITE, err);
    return 0;
  });
}

}  // extern "C"
