// Help texts of the element handle classes and their methods.
#pragma once

namespace vz::elements::docs {

extern const char var[], constr[], sos[], qconstr[], genconstr[];
extern const char var_getattr[], var_setattr[], var_sameas[], var_index[];
extern const char constr_getattr[], constr_setattr[], constr_sameas[], constr_index[];
extern const char sos_getattr[], sos_setattr[], sos_index[];
extern const char qconstr_getattr[], qconstr_setattr[];
extern const char genconstr_getattr[], genconstr_setattr[];

}  // namespace vz::elements::docs
