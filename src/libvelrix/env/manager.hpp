// The job manager setting (CSManager): which job service it names, and its
// text with the password taken out, for everything that shows it.
#pragma once

#include <string>

#include "solverapi/manager_text.hpp"  // shown_manager, manager_secrets

namespace vrx {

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
