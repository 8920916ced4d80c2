// Help texts of the Model methods that solve and of their services.
#pragma once

namespace vz::model::docs {

extern const char optimize[], computeiis[], optimizebatch[], tune[], gettuneresult[], reset[],
    terminate[], getconcurrentenv[], discardconcurrentenvs[], getmultiobjenv[],
    discardmultiobjenvs[], getjsonsolution[], message[];

}  // namespace vz::model::docs
