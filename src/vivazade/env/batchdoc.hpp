// Help texts of Batch (env/batchdoc.cpp).
#pragma once

namespace vz::batchdoc {

extern const char cls[], abort_[], retry[], discard[], update[], getjsonsolution[],
    dispose[], close[], writejsonsolution[];

}  // namespace vz::batchdoc
