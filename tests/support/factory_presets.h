// The factory presets as the presets file and the parameter table's defaults give them, read on
// their own (nlohmann_json), for the tests of the formats that offer them. Link nlohmann_json.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/parameters.h"

namespace testsupport {

struct FactoryPreset {
    std::string id;
    std::string label;
    std::map<std::string, double> values;  // every stored parameter's symbol, in editor units
};

// In file order; a symbol the presets name that no stored parameter has throws.
inline std::vector<FactoryPreset> factoryPresets(const std::string& path) {
    std::ifstream file(path);
    const nlohmann::json json = nlohmann::json::parse(file);
    std::vector<FactoryPreset> presets;
    for (const auto& entry : json.at("presets")) {
        FactoryPreset p{entry.at("id").get<std::string>(), entry.at("label").get<std::string>(), {}};
        for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
            const auto* d = seqsynth::describeParameter(i);
            p.values[std::string(d->symbol)] = d->defaultValue;
        }
        for (const auto& [symbol, value] : entry.at("values").items()) p.values.at(symbol) = value.get<double>();
        presets.push_back(std::move(p));
    }
    return presets;
}

}  // namespace testsupport
