// --info: what a host can learn about a plug-in through its record and dispatcher.
#include "host/plugin_info.h"

#include <cstdio>

namespace vsthost {
namespace {

// Maps the number a plug-in gives for its category to a readable name. The position in the table
// is the category value: 2 gives "synth", 11 gives "generator", and 12 or -1 gives "invalid".
const char* categoryName(intptr_t category) {
    static const char* const kNames[] = {"unknown",    "effect",        "synth",       "analysis",
                                         "mastering",  "spacializer",   "room fx",     "surround fx",
                                         "restoration", "offline process", "shell",     "generator"};
    // The value comes from the plug-in, so both ends are checked. The sign test must come first,
    // since the cast would turn a negative number into a huge index.
    if (category < 0 || static_cast<size_t>(category) >= std::size(kNames)) return "invalid";
    return kNames[category];
}

// The cast prints the bit pattern of negative values, so -1 becomes 0xFFFFFFFF.
std::string hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(value));
    return text;
}

}  // namespace

nlohmann::ordered_json describePlugin(VstPlugin& plugin) {
    using json = nlohmann::ordered_json;
    vst2::AEffect* e = plugin.effect();
    json info;
    info["path"] = plugin.path();
    info["entry"] = plugin.entryName();
    info["uniqueId"] = fourCCText(e->uniqueID);
    info["uniqueIdHex"] = hex(e->uniqueID);
    info["version"] = e->version;
    info["vstVersion"] = plugin.dispatch(vst2::effGetVstVersion);
    info["effectName"] = plugin.effectName();
    info["vendor"] = plugin.vendorString();
    info["product"] = plugin.productString();
    const intptr_t category = plugin.dispatch(vst2::effGetPlugCategory);
    info["category"] = {{"value", category}, {"name", categoryName(category)}};
    info["numPrograms"] = e->numPrograms;
    info["numParams"] = e->numParams;
    info["numInputs"] = e->numInputs;
    info["numOutputs"] = e->numOutputs;
    info["initialDelay"] = e->initialDelay;
    info["flags"] = {{"value", e->flags}, {"hex", hex(e->flags)}, {"names", flagNames(e->flags)}};

    json params = json::array();
    // Selecting a program can overwrite parameter values, so this loop has to stay ahead of the
    // program loop.
    for (int32_t i = 0; i < e->numParams; ++i) {
        params.push_back({{"index", i},
                          {"name", plugin.paramName(i)},
                          {"label", plugin.paramLabel(i)},
                          {"display", plugin.paramDisplay(i)},
                          {"value", plugin.getParameter(i)}});
    }
    info["parameters"] = params;

    json programs = json::array();
    // Read before the loop, because setProgram below changes what program() reports.
    const int32_t current = plugin.program();
    bool switched = false;
    for (int32_t p = 0; p < e->numPrograms; ++p) {
        std::string name = plugin.programNameIndexed(p);
        // A program whose name is simply blank takes this path too.
        if (name.empty()) {
            plugin.setProgram(p);
            name = plugin.programName();
            switched = true;
        }
        programs.push_back({{"index", p}, {"name", name}});
    }
    // A plug-in that named all its programs by index never sees a program change from this
    // function.
    if (switched) plugin.setProgram(current);
    info["currentProgram"] = current;
    info["programs"] = programs;
    return info;
}

}  // namespace vsthost
