#include "files/datafiles.hpp"

namespace vrx::files {

int write_data_file(VRXmodel *, const std::string &, const std::string &) { return kNoSuchKind; }
int read_data_file(VRXmodel *, const std::string &, const std::string &) { return kNoSuchKind; }

}  // namespace vrx::files
