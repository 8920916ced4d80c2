// The library's model object.
#pragma once

#include <string>

#include "handles.hpp"

struct _VRXmodel {
  std::string errormsg;  // last error text of this model
};
