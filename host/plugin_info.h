// The plug-in's record, parameters and programs as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include "host/vst_loader.h"

namespace vsthost {

// Reads every parameter before touching programs; program names come from
// effGetProgramNameIndexed, or, for plug-ins that refuse it, by selecting each program in turn
// (the original program is selected again afterwards).
nlohmann::ordered_json describePlugin(VstPlugin& plugin);

}  // namespace vsthost
