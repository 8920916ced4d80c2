// The job manager setting's kinds, and the secret keys of the libpq loaded
// (its shown form: solverapi/manager_text.hpp).
#include "env/manager.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace vrx {

namespace {

// An option of libpq's connection strings, as its C interface documents it.
struct PqOption {
  char *keyword, *envvar, *compiled, *val, *label;
  char *dispchar;  // "" shown, "*" secret (a password), "D" for debugging
  int dispsize;
};

// The keys libpq marks secret, asked of the file the job service loads
// (loaded here when it is not yet, and kept loaded as the service keeps
// it); nothing when it cannot be loaded or cannot say.  The options of an
// empty connection string carry every key with its flag and read no
// defaults (the environment, a service file).
std::optional<std::vector<std::string>> asked_secret_keys() {
  void *lib = ::dlopen(libpq_file().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  using Parse = PqOption *(*)(const char *, char **);
  using Free = void (*)(PqOption *);
  const auto parse = reinterpret_cast<Parse>(::dlsym(lib, "PQconninfoParse"));
  const auto release = reinterpret_cast<Free>(::dlsym(lib, "PQconninfoFree"));
  PqOption *options = parse && release ? parse("", nullptr) : nullptr;
  if (!options) return std::nullopt;
  std::vector<std::string> keys;
  for (const PqOption *o = options; o->keyword; ++o)
    if (o->dispchar && std::strchr(o->dispchar, '*')) keys.emplace_back(o->keyword);
  release(options);
  return keys;
}

}  // namespace

std::string libpq_file() {
  const char *env = std::getenv("VELRIX_LIBPQ");
  return env && *env ? env : "libpq.so.5";
}

std::vector<std::string> secret_conn_keys() {
  static std::mutex mu;
  static std::optional<std::vector<std::string>> known;  // once told, for the process's life
  std::lock_guard<std::mutex> hold(mu);
  if (!known) known = asked_secret_keys();
  return known ? *known : std::vector<std::string>{};
}

std::string shown_setting(const std::string &manager) {
  if (manager.empty() || manager[0] == '/') return manager;  // a store's path: nothing secret
  return shown_manager(manager, secret_conn_keys());
}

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
