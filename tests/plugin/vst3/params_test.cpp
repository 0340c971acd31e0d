// The parameters as a VST 3 host lists them: ids by symbol, titles and units, steps, the reset
// command and the hidden all-notes-off, normalised and plain values, and the texts both ways for
// every parameter.
#include <cmath>
#include <set>

#include "tests/plugin/vst3/vst3_fixture.h"

namespace vst3test {
namespace {

std::vector<v3_param_info> infos(const Instance& synth) {
    v3_edit_controller** c = synth.controller();
    std::vector<v3_param_info> out(static_cast<size_t>(v3_cpp_obj(c)->get_parameter_count(c)));
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(v3_cpp_obj(c)->get_parameter_info(c, static_cast<int32_t>(i), &out[i]), V3_OK);
    return out;
}

TEST(Vst3Params, TheStoredParametersAndTheResetWithStableIds) {
    Instance synth(module());
    ASSERT_TRUE(synth.controller());
    const std::vector<v3_param_info> all = infos(synth);
    ASSERT_EQ(all.size(), 68u);
    std::set<uint32_t> ids;
    for (size_t i = 0; i < 66; ++i) {
        const v3_param_info& p = all[i];
        // The stored parameters, the reset, then the play settings, whose places are their indices.
        const int32_t index = i == 62 ? seqsynth::kResetCommand : static_cast<int32_t>(i);
        const seqsynth::ParamDescription* d = seqsynth::describeParameter(index);
        SCOPED_TRACE(d->title);
        EXPECT_EQ(p.param_id, idOfIndex(index));
        EXPECT_LT(p.param_id, 0x80000000u);
        ids.insert(p.param_id);
        EXPECT_EQ(fromUtf16(p.title, 128), d->title);
        EXPECT_EQ(fromUtf16(p.units, 128), d->unit);
        const bool stepped = d->kind != seqsynth::ParamKind::kNumber || d->integer;
        // The wave menu has one entry more: the loaded file's.
        const double maximum = index == seqsynth::kParamSeqBType ? seqsynth::kLoadedWaveEntry : d->maximum;
        EXPECT_EQ(p.step_count, stepped ? static_cast<int32_t>(maximum - d->minimum) : 0);
        EXPECT_EQ(p.flags & V3_PARAM_CAN_AUTOMATE, index == seqsynth::kResetCommand ? 0 : V3_PARAM_CAN_AUTOMATE);
        EXPECT_EQ((p.flags & V3_PARAM_IS_LIST) != 0, d->kind == seqsynth::ParamKind::kMenu);
        // The default is what a fresh instance reads back.
        EXPECT_DOUBLE_EQ(p.default_normalised_value, synth.value(p.param_id));
    }
    // Then the hidden all-notes-off the host's controllers reach, neither listed nor recorded,
    // and the program change (programs_test.cpp).
    EXPECT_EQ(all[66].param_id, idOf("allnotesoff"));
    EXPECT_EQ(all[66].flags, V3_PARAM_IS_HIDDEN);
    EXPECT_EQ(all[67].param_id, idOf("program"));
    ids.insert(all[66].param_id);
    ids.insert(all[67].param_id);
    EXPECT_EQ(ids.size(), all.size());
    EXPECT_EQ(all[48].param_id, idOf("bpm"));
    EXPECT_EQ(fromUtf16(all[48].units, 128), "BPM");
    struct Play {
        size_t place;
        const char* title;
        const char* symbol;
        int32_t steps;
    };
    for (const Play& p : {Play{63, "Clock", "clock", 2}, Play{64, "Keys", "keys", 2}, Play{65, "Root", "root", 127}}) {
        SCOPED_TRACE(p.title);
        EXPECT_EQ(fromUtf16(all[p.place].title, 128), p.title);
        EXPECT_EQ(all[p.place].param_id, idOf(p.symbol));
        EXPECT_EQ(all[p.place].step_count, p.steps);
    }
    // Root defaults to middle C; the others to Own and Off.
    EXPECT_DOUBLE_EQ(synth.normalizedOfPlain(idOf("root"), 60.0), all[65].default_normalised_value);
    EXPECT_EQ(all[63].default_normalised_value, 0.0);
    v3_param_info none{};
    EXPECT_NE(v3_cpp_obj(synth.controller())->get_parameter_info(synth.controller(), 68, &none), V3_OK);
}

// Plain values are editor units: menus count entries, fields show their numbers.
TEST(Vst3Params, PlainValuesAreTheEditorsUnits) {
    Instance synth(module());
    v3_edit_controller** c = synth.controller();
    struct Case {
        int32_t index;
        double normalized;
        double plain;
    };
    const Case kCases[] = {{seqsynth::kParamMeasures, 0.0, 0.0}, {seqsynth::kParamSeqBType, 1.0, 10.0},
                           {seqsynth::kParamSeqBType, 0.5, 5.0}, {seqsynth::kParamOscASrc, 0.6, 1.0},
                           {seqsynth::kParamBpm, 0.0, 0.0}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.index);
        EXPECT_EQ(v3_cpp_obj(c)->normalised_parameter_to_plain(c, idOfIndex(k.index), k.normalized), k.plain);
    }
    // Every step of every stepped parameter survives plain → normalised → plain.
    for (const v3_param_info& p : infos(synth)) {
        if (p.step_count == 0) continue;
        SCOPED_TRACE(fromUtf16(p.title, 128));
        for (int32_t step = 0; step <= p.step_count; ++step) {
            const double n = v3_cpp_obj(c)->plain_parameter_to_normalised(c, p.param_id, step);
            EXPECT_DOUBLE_EQ(n, static_cast<double>(step) / p.step_count);
            EXPECT_EQ(v3_cpp_obj(c)->normalised_parameter_to_plain(c, p.param_id, n), step);
        }
    }
    const uint32_t bpm = idOf("bpm");
    const double n = v3_cpp_obj(c)->plain_parameter_to_normalised(c, bpm, 150.0);
    EXPECT_DOUBLE_EQ(v3_cpp_obj(c)->normalised_parameter_to_plain(c, bpm, n), 150.0);
}

// For every parameter and a sweep of values: the text of a value reads back as a value with
// the same text; texts that name nothing are refused.
TEST(Vst3Params, TextsRoundTripForEveryParameter) {
    Instance synth(module());
    v3_edit_controller** c = synth.controller();
    for (const v3_param_info& p : infos(synth)) {
        SCOPED_TRACE(fromUtf16(p.title, 128));
        const int32_t steps = p.step_count > 0 ? p.step_count : 40;
        for (int32_t k = 0; k <= steps; ++k) {
            const double n = static_cast<double>(k) / steps;
            v3_str_128 text{};
            ASSERT_EQ(v3_cpp_obj(c)->get_parameter_string_for_value(c, p.param_id, n, text), V3_OK);
            const std::string shown = fromUtf16(text, 128);
            ASSERT_FALSE(shown.empty());
            std::vector<int16_t> typed = toUtf16(shown);
            double back = -1.0;
            ASSERT_EQ(v3_cpp_obj(c)->get_parameter_value_for_string(c, p.param_id, typed.data(), &back), V3_OK)
                << shown;
            v3_str_128 again{};
            ASSERT_EQ(v3_cpp_obj(c)->get_parameter_string_for_value(c, p.param_id, back, again), V3_OK);
            EXPECT_EQ(fromUtf16(again, 128), shown) << "from " << n << " and " << back;
        }
        std::vector<int16_t> nonsense = toUtf16("not a value");
        double out = -1.0;
        const bool field = p.step_count == 0;  // a field reads a leading number; none here is 0
        if (!field) {
            EXPECT_NE(v3_cpp_obj(c)->get_parameter_value_for_string(c, p.param_id, nonsense.data(), &out), V3_OK);
        }
    }
    double out = 0.0;
    std::vector<int16_t> text = toUtf16("1");
    EXPECT_NE(v3_cpp_obj(c)->get_parameter_value_for_string(c, 12345u, text.data(), &out), V3_OK);
}

// Values set through the controller read back as set, and reach the sound before any block
// ran; nonsense is refused.
TEST(Vst3Params, SetValuesReadBackAndPlayFromTheFirstBlock) {
    Instance synth(module());
    const uint32_t bpm = idOf("bpm"), volume = idOf("volume");
    const double n = synth.normalizedOfPlain(bpm, 150.0);
    ASSERT_TRUE(synth.setValue(bpm, n));
    ASSERT_TRUE(synth.setValue(volume, 0.25));
    EXPECT_DOUBLE_EQ(synth.value(bpm), n);
    EXPECT_DOUBLE_EQ(synth.value(volume), 0.25);
    EXPECT_FALSE(synth.setValue(12345u, 0.5));
    EXPECT_FALSE(synth.setValue(volume, std::nan("")));
    EXPECT_DOUBLE_EQ(synth.value(volume), 0.25);
    ASSERT_TRUE(synth.start());
    EXPECT_TRUE(sameBits(synth.render(8192, 512), vstRender(8192, 512, {vstChangeOf({48, 150.0}), vstChangeOf({42, 0.25})})));
}

}  // namespace
}  // namespace vst3test
