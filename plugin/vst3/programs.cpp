// The programs, built once from the generated presets and the core's parameter descriptions.
#include "plugin/vst3/programs.h"

#include <string>
#include <vector>

namespace seqsynth::vst3 {
namespace {

struct Table {
    std::vector<Program> programs;
    std::vector<std::string_view> labels;
    ParamDescription description{};

    Table() {
        const auto descriptions = parameterDescriptions();
        for (const FactoryPreset& preset : factoryPresets()) {
            Program program{preset.label, {}};
            for (int32_t i = 0; i < kNumSlots; ++i)
                program.values[static_cast<size_t>(i)] = toStored(i, describeParameter(i)->defaultValue);
            // A symbol of no stored parameter names nothing here (the presets' test reports it).
            for (const PresetValue& v : preset.values)
                for (int32_t i = 0; i < kNumSlots; ++i)
                    if (descriptions[static_cast<size_t>(i)].symbol == v.symbol)
                        program.values[static_cast<size_t>(i)] = toStored(i, v.value);
            programs.push_back(program);
            labels.push_back(preset.label);
        }
        const double last = programs.empty() ? 0.0 : static_cast<double>(programs.size() - 1);
        description = {kProgramChange, "Program", "Program", "program", "", "", ParamKind::kMenu, true, 0.0, last,
                       0.0, labels};
    }
};

const Table& table() {
    static const Table kTable;
    return kTable;
}

}  // namespace

std::span<const Program> programs() {
    return table().programs;
}

const ParamDescription& programDescription() {
    return table().description;
}

}  // namespace seqsynth::vst3
