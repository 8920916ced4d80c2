// The job manager setting's kinds and its shown form.
#include "env/manager.hpp"

#include <algorithm>

namespace vrx {

bool is_database_uri(const std::string &manager) {
  return manager.rfind("postgresql://", 0) == 0 || manager.rfind("postgres://", 0) == 0;
}

std::string malformed_manager(const std::string &manager) {
  if (manager.empty() || manager[0] == '/' || is_database_uri(manager)) return "";
  std::string lower = manager.substr(0, 8);
  for (char &c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "postgres")
    return "a PostgreSQL URI begins with postgresql:// or postgres:// (lowercase, two slashes)";
  if (manager.find("://") != std::string::npos) return "";  // another service's URI
  return "it is neither a URI nor an absolute path (a local job store is named by its "
         "absolute path)";
}

std::string shown_manager(const std::string &manager) {
  // a malformed PostgreSQL name may hold a password as well
  if (!is_database_uri(manager) && malformed_manager(manager).empty()) return manager;
  std::string out = manager;
  // user:password@ in the authority part: after "//", else after the
  // scheme's colon and its slashes
  std::size_t start = out.find("//");
  if (start != std::string::npos) {
    start += 2;
  } else if ((start = out.find(':')) != std::string::npos) {
    start = std::min(out.find_first_not_of('/', start + 1), out.size());
  } else {
    start = 0;
  }
  std::size_t end = out.find_first_of("/?", start);
  if (end == std::string::npos) end = out.size();
  const std::size_t at = end > start ? out.rfind('@', end - 1) : std::string::npos;
  if (at != std::string::npos && at >= start) {
    const std::size_t colon = out.find(':', start);
    if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
  }
  // password=... among the query parameters
  for (std::size_t q = out.find('?'); q != std::string::npos; q = out.find('&', q + 1)) {
    const std::size_t key = q + 1;
    if (out.compare(key, 9, "password=") != 0) continue;
    const std::size_t value = key + 9;
    std::size_t stop = out.find('&', value);
    if (stop == std::string::npos) stop = out.size();
    out.replace(value, stop - value, "***");
  }
  return out;
}

}  // namespace vrx
