// The factory presets as VST 3 programs: the root unit's one program list (IUnitInfo) and the
// program-change parameter, which sets every stored value at its sample, as the VST 2 plug-in
// given those values there plays, and tells the host what it set.
#include <set>

#include "tests/plugin/vst3/vst3_fixture.h"
#include "tests/support/factory_presets.h"

namespace vst3test {
namespace {

using testsupport::FactoryPreset;

const std::vector<FactoryPreset>& presets() {
    static const std::vector<FactoryPreset> kPresets = testsupport::factoryPresets(SEQSYNTH_PRESETS_JSON);
    return kPresets;
}

size_t programOf(const std::string& label) {
    for (size_t p = 0; p < presets().size(); ++p)
        if (presets()[p].label == label) return p;
    ADD_FAILURE() << "no preset " << label;
    return 0;
}

double normalizedOfProgram(size_t program) {
    return static_cast<double>(program) / static_cast<double>(presets().size() - 1);
}

// The VST 2 plug-in's changes for a program at `time`: every stored value the preset gives.
void addProgram(std::vector<VstChange>& changes, size_t program, uint32_t time) {
    for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
        const std::string symbol(seqsynth::describeParameter(i)->symbol);
        changes.push_back({time, i, seqsynth::toStored(i, presets()[program].values.at(symbol))});
    }
}

std::string textOf(const Instance& synth, uint32_t id, double normalized) {
    v3_str_128 text{};
    EXPECT_EQ(v3_cpp_obj(synth.controller())->get_parameter_string_for_value(synth.controller(), id, normalized, text),
              V3_OK);
    return fromUtf16(text, 128);
}

TEST(Vst3Programs, TheRootUnitListsTheFactoryPresets) {
    ASSERT_GE(presets().size(), 2u);
    Instance synth(module());
    v3_unit_information** units = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(synth.controller(), v3_unit_information_iid, &units), V3_OK);
    auto* u = v3_cpp_obj(units);
    ASSERT_EQ(u->get_unit_count(units), 1);
    v3_unit_info unit{};
    ASSERT_EQ(u->get_unit_info(units, 0, &unit), V3_OK);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parent_unit_id, -1);
    EXPECT_NE(u->get_unit_info(units, 1, &unit), V3_OK);

    ASSERT_EQ(u->get_program_list_count(units), 1);
    v3_program_list_info list{};
    ASSERT_EQ(u->get_program_list_info(units, 0, &list), V3_OK);
    EXPECT_EQ(list.id, unit.program_list_id);
    ASSERT_EQ(list.programCount, static_cast<int32_t>(presets().size()));
    for (int32_t p = 0; p < list.programCount; ++p) {
        v3_str_128 name{};
        ASSERT_EQ(u->get_program_name(units, list.id, p, name), V3_OK);
        EXPECT_EQ(fromUtf16(name, 128), presets()[static_cast<size_t>(p)].label);
    }
    v3_str_128 name{};
    EXPECT_NE(u->get_program_name(units, list.id, list.programCount, name), V3_OK);
    EXPECT_NE(u->get_program_name(units, list.id + 1, 0, name), V3_OK);
    v3_cpp_obj_unref(units);

    // One program-change parameter, in the root unit, a menu of the programs, not recorded.
    v3_edit_controller** c = synth.controller();
    std::vector<v3_param_info> changes;
    for (int32_t i = 0; i < v3_cpp_obj(c)->get_parameter_count(c); ++i) {
        v3_param_info info{};
        ASSERT_EQ(v3_cpp_obj(c)->get_parameter_info(c, i, &info), V3_OK);
        if (info.flags & V3_PARAM_PROGRAM_CHANGE) changes.push_back(info);
    }
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].param_id, idOf("program"));
    EXPECT_EQ(changes[0].unit_id, unit.id);
    EXPECT_EQ(changes[0].step_count, list.programCount - 1);
    EXPECT_EQ(changes[0].flags, V3_PARAM_PROGRAM_CHANGE | V3_PARAM_IS_LIST);
    for (size_t p = 0; p < presets().size(); ++p)
        EXPECT_EQ(textOf(synth, changes[0].param_id, normalizedOfProgram(p)), presets()[p].label);
}

// Program points among others, against the VST 2 plug-in given the programs' values there; the
// host hears of each value a program set, at its sample, as it reads it back.
TEST(Vst3Programs, AProgramChangeSetsEveryStoredValueAtItsSample) {
    constexpr int32_t kBlock = 512, kBlocks = 24;
    const uint32_t program = idOf("program");
    struct At {
        int32_t block, offset;
        std::string label;
    };
    struct Case {
        const char* name;
        std::vector<At> programs;
        std::vector<VstChange> others;  // in block and offset, the same as the host sends them
    };
    std::vector<At> many;  // more than one turn's worth of changes in one block
    for (int32_t k = 0; k < 20; ++k) many.push_back({2, 10 + 25 * k, presets()[static_cast<size_t>(k) % presets().size()].label});
    const Case kCases[] = {
        {"one, mid-block", {{3, 300, "Bass line"}}, {}},
        {"back to Default at a block's last sample", {{1, 0, "Sync lead"}, {6, 511, "Default"}}, {}},
        {"a volume point at the program's sample follows it", {{2, 100, "Arpeggio"}},
         {{2 * kBlock + 100, seqsynth::kParamVolume, 0.9f}, {2 * kBlock + 400, seqsynth::kParamBpm, 0.15f}}},
        {"many in one block", many, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Instance synth(module());
        ASSERT_TRUE(synth.start());
        std::vector<VstChange> expected;
        std::vector<float> out(kBlock * kBlocks), right(out.size());
        for (int32_t b = 0; b < kBlocks; ++b) {
            std::vector<Point> points;
            for (const At& at : c.programs) {
                if (at.block != b) continue;
                points.push_back({at.offset, program, normalizedOfProgram(programOf(at.label))});
                addProgram(expected, programOf(at.label), static_cast<uint32_t>(b * kBlock + at.offset));
            }
            for (const VstChange& o : c.others) {
                if (static_cast<int32_t>(o.time) / kBlock != b) continue;
                const uint32_t id = idOfIndex(o.index);
                points.push_back({static_cast<int32_t>(o.time) % kBlock, id,
                                  synth.normalizedOfPlain(id, seqsynth::toEditor(o.index, o.value))});
                expected.push_back(o);
            }
            const size_t reportedBefore = synth.outputs.size();
            ASSERT_EQ(synth.process(nullptr, {out.data() + b * kBlock, right.data() + b * kBlock}, kBlock, points),
                      V3_OK);
            // What the host hears, program by program: each stored value once, as the preset
            // shows it, at the program's sample (the programs of a block lie at samples apart).
            const std::vector<Point> reported(synth.outputs.begin() + static_cast<std::ptrdiff_t>(reportedBefore),
                                              synth.outputs.end());
            size_t r = 0;
            for (const At& at : c.programs) {
                if (at.block != b) continue;
                SCOPED_TRACE(at.label);
                std::set<uint32_t> ids;
                for (const Point& p : reported) {
                    if (p.offset != at.offset) continue;
                    ++r;
                    ids.insert(p.id);
                    int32_t index = 0;
                    while (index < seqsynth::kNumSlots && idOfIndex(index) != p.id) ++index;
                    ASSERT_LT(index, seqsynth::kNumSlots);
                    const std::string symbol(seqsynth::describeParameter(index)->symbol);
                    const double plain = presets()[programOf(at.label)].values.at(symbol);
                    EXPECT_EQ(textOf(synth, p.id, p.value), textOf(synth, p.id, synth.normalizedOfPlain(p.id, plain)))
                        << symbol;
                }
                EXPECT_EQ(ids.size(), static_cast<size_t>(seqsynth::kNumSlots));
            }
            EXPECT_EQ(r, reported.size()) << "reports of no program";
        }
        EXPECT_TRUE(sameBits(out, vstRender(kBlock * kBlocks, kBlock, expected)));
    }
}

// Chosen through the controller before any audio: the values read back at once and heard from
// the first block; a later edit of one of them holds.
TEST(Vst3Programs, AProgramChosenBeforeAudioIsHeardFromTheFirstBlock) {
    const size_t bass = programOf("Bass line");
    Instance synth(module());
    ASSERT_TRUE(synth.setValue(idOf("program"), normalizedOfProgram(bass)));
    EXPECT_DOUBLE_EQ(synth.value(idOf("program")), normalizedOfProgram(bass));
    for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
        const uint32_t id = idOfIndex(i);
        const std::string symbol(seqsynth::describeParameter(i)->symbol);
        EXPECT_EQ(textOf(synth, id, synth.value(id)),
                  textOf(synth, id, synth.normalizedOfPlain(id, presets()[bass].values.at(symbol))))
            << symbol;
    }
    const uint32_t bpm = idOf("bpm");
    ASSERT_TRUE(synth.setValue(bpm, synth.normalizedOfPlain(bpm, 150.0)));
    ASSERT_TRUE(synth.start());
    std::vector<VstChange> expected;
    addProgram(expected, bass, 0);
    expected.push_back(vstChangeOf({seqsynth::kParamBpm, 150.0}));
    EXPECT_TRUE(sameBits(synth.render(8192, 512), vstRender(8192, 512, expected)));
    // Nothing but a program point told the host of the values.
    EXPECT_TRUE(synth.outputs.empty());
}

}  // namespace
}  // namespace vst3test
