// The job manager setting's kinds (its shown form: solverapi/manager_text.hpp).
#include "env/manager.hpp"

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

}  // namespace vrx
