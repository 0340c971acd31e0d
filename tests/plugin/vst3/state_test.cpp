// The component's state through IBStream: the core's versioned bytes in any chunk size, refused
// when empty, cut short or foreign with nothing changed, learnt by the controller, taken while
// playing at the next block, and holding settings made before any audio ran.
#include "engine/synth.h"
#include "tests/plugin/vst3/vst3_fixture.h"

namespace vst3test {
namespace {

// The play settings among them: without a host's time or keys they leave the sound as it is.
const std::vector<Setting> kSettings = {{48, 150.0}, {42, 0.3},  {0, 77}, {61, 4}, {60, 2}, {20, 7},
                                        {seqsynth::kParamClock, 1}, {seqsynth::kParamRoot, 48}};

// An instance with kSettings set through the host's queues, and a block played.
std::unique_ptr<Instance> configured() {
    auto synth = std::make_unique<Instance>(module());
    EXPECT_TRUE(synth->start());
    std::vector<Point> points;
    for (const Setting& s : kSettings) points.push_back(pointOf(*synth, s));
    std::vector<float> l(512), r(512);
    synth->process(nullptr, {l.data(), r.data()}, 512, points);
    return synth;
}

// The VST 2 plug-in has no play settings.
std::vector<VstChange> vstSettings() {
    std::vector<VstChange> out;
    for (const Setting& s : kSettings)
        if (!seqsynth::isPlaySetting(s.index)) out.push_back(vstChangeOf(s));
    return out;
}

TEST(Vst3State, RoundTripsInAnyChunkSize) {
    for (size_t chunk : {size_t{1}, size_t{17}, size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        const auto source = configured();
        const std::optional<std::vector<uint8_t>> bytes = source->save(chunk);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, *source->save());  // the same bytes whatever the chunk
        Instance copy(module());
        ASSERT_TRUE(copy.load(*bytes, chunk));
        for (const Setting& s : kSettings) EXPECT_EQ(copy.value(idOfIndex(s.index)), source->value(idOfIndex(s.index)));
        EXPECT_EQ(*copy.save(), *bytes);
        ASSERT_TRUE(copy.start());
        EXPECT_TRUE(sameBits(copy.render(8192, 512), vstRender(8192, 512, vstSettings())));
    }
}

TEST(Vst3State, EmptyTruncatedForeignOrFailingStatesAreRefusedAndChangeNothing) {
    const std::vector<uint8_t> good = *configured()->save();
    std::vector<uint8_t> foreign = good;
    foreign[0] ^= 0xFF;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<size_t> failAt;
    };
    const Case kCases[] = {{"empty", {}, {}},
                           {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 3), {}},
                           {"one byte", {good[0]}, {}},
                           {"foreign", foreign, {}},
                           {"read error", good, good.size() / 2}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Instance synth(module());
        const std::vector<uint8_t> before = *synth.save();
        Stream stream(17, c.bytes);
        stream.failAt = c.failAt;
        EXPECT_NE(v3_cpp_obj(synth.component())->set_state(synth.component(), stream.face()), V3_OK);
        Stream again(17, c.bytes);
        again.failAt = c.failAt;
        EXPECT_NE(v3_cpp_obj(synth.controller())->set_component_state(synth.controller(), again.face()), V3_OK);
        EXPECT_EQ(*synth.save(), before);
        ASSERT_TRUE(synth.start());
        EXPECT_TRUE(sameBits(synth.render(4096, 512), vstRender(4096, 512)));
    }
    // A stream that takes no bytes fails the save.
    Instance synth(module());
    Stream full(17);
    full.failAt = 0;
    EXPECT_NE(v3_cpp_obj(synth.component())->get_state(synth.component(), full.face()), V3_OK);
}

// The host hands the controller the component's state: it reads back as the state's values.
TEST(Vst3State, TheControllerLearnsTheComponentState) {
    const std::vector<uint8_t> bytes = *configured()->save();
    Instance synth(module());
    ASSERT_TRUE(synth.loadController(bytes, 17));
    const auto source = configured();
    for (const Setting& s : kSettings) EXPECT_EQ(synth.value(idOfIndex(s.index)), source->value(idOfIndex(s.index)));
}

// Settings made through the controller with no block run yet are in the state saved then.
TEST(Vst3State, AStateSavedBeforeAnyAudioHoldsTheSettingsMade) {
    Instance synth(module());
    for (const Setting& s : kSettings) ASSERT_TRUE(synth.setValue(idOfIndex(s.index), synth.normalizedOfPlain(idOfIndex(s.index), s.value)));
    ASSERT_TRUE(synth.start());  // active, but no block yet
    const std::vector<uint8_t> bytes = *synth.save(17);
    Instance copy(module());
    ASSERT_TRUE(copy.load(bytes, 1));
    ASSERT_TRUE(copy.start());
    EXPECT_TRUE(sameBits(copy.render(8192, 512), vstRender(8192, 512, vstSettings())));
}

// While playing, a loaded state reads back at once and sounds from the next block on, as the
// VST 2 plug-in's program change between blocks.
TEST(Vst3State, AStateLoadedWhilePlayingTakesEffectAtTheNextBlock) {
    const std::vector<uint8_t> bytes = *configured()->save();
    Instance synth(module());
    ASSERT_TRUE(synth.start());
    std::vector<float> out = synth.render(2048, 512);
    ASSERT_TRUE(synth.load(bytes, 17));
    EXPECT_EQ(synth.value(idOf("bpm")), synth.normalizedOfPlain(idOf("bpm"), 150.0));
    const std::vector<float> rest = synth.render(6144, 512);
    out.insert(out.end(), rest.begin(), rest.end());
    seqsynth::Synth core;
    std::vector<float> expected(8192);
    for (int32_t done = 0; done < 8192; done += 512) {
        if (done == 2048) core.restoreState(*seqsynth::parseState(bytes));
        core.process(nullptr, expected.data() + done, 512);
    }
    EXPECT_TRUE(sameBits(out, expected));
}

// Ardour's reload: the state set while active, then every parameter's value from the session
// at the first block's first sample. The sound is the state's from that block on.
TEST(Vst3State, AStateAndTheHostsValuesInTheFirstBlock) {
    const std::vector<uint8_t> bytes = *configured()->save();
    Instance synth(module());
    ASSERT_TRUE(synth.loadController(bytes));
    ASSERT_TRUE(synth.start());
    ASSERT_TRUE(synth.load(bytes, 17));
    ASSERT_TRUE(synth.loadController(bytes));
    for (int32_t i = 0; i < 45; ++i) ASSERT_TRUE(synth.setValue(idOfIndex(i), synth.value(idOfIndex(i))));
    std::vector<Point> points;
    for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) points.push_back({0, idOfIndex(i), synth.value(idOfIndex(i))});
    std::vector<float> out(512), right(512);
    synth.process(nullptr, {out.data(), right.data()}, 512, points);
    const std::vector<float> rest = synth.render(8192 - 512, 512);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_TRUE(sameBits(out, vstRender(8192, 512, vstSettings())));
}

}  // namespace
}  // namespace vst3test
