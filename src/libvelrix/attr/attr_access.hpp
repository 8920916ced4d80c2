// Typed reads and writes of attribute values, shared by the scalar, element
// and list entry points.
#pragma once

#include <string>

#include "store/model.hpp"

namespace vrx {

struct AttrValue {
  double d = 0.0;
  int i = 0;
  char c = 0;
  std::string s;
};

// Looks the name up and checks value type (want, or -1 for any) and object
// type (otype, or -1 for any element kind).  0 or an error code with text.
int lookup_attr(VRXmodel *m, const char *name, int want, bool element, int &id);

// Committed count of the elements of an object type, and the count in force
// (committed plus added since the last update).
int committed_count(const VRXmodel *m, int otype);
int inforce_count(const VRXmodel *m, int otype);

// Reads one value (idx -1 for a model attribute).  The index is checked here.
int read_attr(VRXmodel *m, int id, int idx, AttrValue &out);
// Model attributes derived from the store (attr_computed.cpp).
int computed_model_attr(VRXmodel *m, int id, AttrValue &out);
// Validates and queues one write (idx -1 for a model attribute).
int check_write(VRXmodel *m, int id, int idx, const AttrValue &v);
void queue_write(VRXmodel *m, int id, int idx, const AttrValue &v);

// ObjNumber / ScenarioNumber in force for the model, checked against the
// number of objectives / scenarios (committed when reading).
int objective_number(VRXmodel *m, bool reading, int &sel);
int scenario_number(VRXmodel *m, bool reading, int &sel);

}  // namespace vrx
