// The job manager setting (CSManager): which job service it names, and its
// text with the password taken out, for everything that shows it.
#pragma once

#include <string>

namespace vrx {

// True for a PostgreSQL connection URI (postgresql:// or postgres://).
bool is_database_uri(const std::string &manager);
// The setting as it may be shown: a URI's password (user:password@) and any
// password=... query value replaced by "***"; other texts unchanged.
std::string shown_manager(const std::string &manager);

}  // namespace vrx
