// The job manager setting (CSManager): which job service it names, and its
// text with the password taken out, for everything that shows it.
#pragma once

#include <string>
#include <vector>

#include "solverapi/manager_text.hpp"  // shown_manager, manager_secrets

namespace vrx {

// The file of libpq the job service loads: the one the environment variable
// VELRIX_LIBPQ names, else libpq.so.5.
std::string libpq_file();
// The connection keys libpq (libpq_file(), loaded for the asking) marks as
// secret; none when it cannot be loaded.  Every text of the library masks
// them beside kSecretConnKeys.
std::vector<std::string> secret_conn_keys();
// The setting as the library's texts show it: shown_manager() with libpq's
// secret keys (a store's path is shown as it is, libpq not asked).
std::string shown_setting(const std::string &manager);

// True for a PostgreSQL connection URI (postgresql:// or postgres://).
bool is_database_uri(const std::string &manager);
// Why the setting names no job service at all (a PostgreSQL URI without
// its "//", a relative path); empty when it is well formed or the URI of
// another kind of service.
std::string malformed_manager(const std::string &manager);
// The forms of the setting this library accepts, for the texts that refuse
// a malformed one.
inline constexpr const char *kManagerForms =
    "a PostgreSQL URI (postgresql://[user@]host[:port]/database or postgres://...), "
    "the absolute path of a local job store, or empty for the default local store";

}  // namespace vrx
