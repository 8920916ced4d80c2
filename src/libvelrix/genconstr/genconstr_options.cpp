// The options text of function constraints: plain "key=value" pairs
// separated by blanks or commas, keys being the function approximation
// attributes (FuncPieces, FuncPieceError, FuncPieceLength, FuncPieceRatio,
// FuncNonlinear) in any case.  The text is data only: it names no file and
// runs nothing.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "genconstr/genconstr.hpp"

namespace vrx {

int parse_func_options(VRXmodel *m, const char *text, std::vector<FuncOption> &out) {
  out.clear();
  if (!text) return 0;
  const std::string s(text);
  std::size_t k = 0;
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n'; };
  while (k < s.size()) {
    while (k < s.size() && sep(s[k])) ++k;
    if (k >= s.size()) break;
    std::size_t e = k;
    while (e < s.size() && !sep(s[e])) ++e;
    const std::string item = s.substr(k, e - k);
    k = e;
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == item.size())
      return fail(m, VRX_ERROR_INVALID_ARGUMENT,
                  "Malformed option '" + item + "' (expected key=value)");
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    const int id = attr_find(key.c_str());
    if (id != kA_FuncPieces && id != kA_FuncPieceError && id != kA_FuncPieceLength &&
        id != kA_FuncPieceRatio && id != kA_FuncNonlinear)
      return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Unknown option '" + key + "'");
    errno = 0;
    char *end = nullptr;
    FuncOption opt{id, 0.0, 0};
    if (attr_meta(id).vtype == kInt) {
      long v = std::strtol(value.c_str(), &end, 10);
      if (*end || errno || v < -2147483647L - 1 || v > 2147483647L)
        return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Option '" + key + "' needs an integer");
      opt.i = static_cast<int>(v);
    } else {
      opt.d = std::strtod(value.c_str(), &end);
      if (*end || errno || std::isnan(opt.d))
        return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Option '" + key + "' needs a number");
    }
    out.push_back(opt);
  }
  return 0;
}

}  // namespace vrx
