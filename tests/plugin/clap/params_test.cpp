// The module, its descriptor and ports, and the parameters as a careful host checks them.
#include <array>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <set>

#include "engine/parameters.h"
#include "tests/plugin/clap/clap_fixture.h"

namespace claptest {
namespace {

// The identifier has to match in full. The near misses below add a space, add a letter, drop a
// letter, are empty or change the case, so a comparison by prefix, by length or without regard to
// case would hand out a plug-in and fail here.
TEST(ClapModule, OffersOnePluginUnderItsExactId) {
    const clap_plugin_factory_t* f = module().factory();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    // With a count of one, index 1 is the first index out of range and has to give null.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_TRUE(d);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_STREQ(d->id, "org.seqsynth.synth");
    EXPECT_STREQ(d->name, "seqsynth");
    EXPECT_STRNE(d->vendor, "");
    EXPECT_STRNE(d->version, "");
    std::set<std::string> features;
    // The feature list is an array of C strings ended by a null pointer. Comparing it as a set
    // leaves the order free.
    for (const char* const* p = d->features; *p; ++p) features.insert(*p);
    EXPECT_EQ(features, (std::set<std::string>{"instrument", "synthesizer", "mono"}));

    TestHost host;
    for (const char* wrong : {"org.seqsynth.synth ", "org.seqsynth.synthx", "org.seqsynth.synt", "", "Org.seqsynth.synth"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(f->create_plugin(f, host.clap(), wrong), nullptr);
    }
    EXPECT_EQ(f->create_plugin(f, host.clap(), nullptr), nullptr);
    EXPECT_EQ(module().entry()->get_factory("clap.plugin-factory-x"), nullptr);
    Instance synth(module(), host);
    EXPECT_TRUE(synth.plugin());
    EXPECT_EQ(synth.plugin()->get_extension(synth.plugin(), "clap.no-such-extension"), nullptr);
}

// Linux-style dynamic symbols are read with nm. A second exported name could clash with a symbol
// of the host or of another plug-in in the same process.
TEST(ClapModule, ExportsOnlyClapEntry) {
    FILE* nm = popen("nm -D --defined-only " SEQSYNTH_CLAP, "r");
    ASSERT_TRUE(nm);
    std::vector<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string s(line);
        // An output line ends in a space, the name and a newline. In "0000000000001234 D
        // clap_entry" the last space is at 18 and the last character at 28, so ten characters are
        // taken from position 19.
        symbols.push_back(s.substr(s.find_last_of(' ') + 1, s.find_last_not_of("\n") - s.find_last_of(' ')));
    }
    // pclose gives the exit status of the command, so a failed nm ends the test here and is not
    // mistaken for a module with the wrong exports.
    ASSERT_EQ(pclose(nm), 0);
    EXPECT_EQ(symbols, std::vector<std::string>{"clap_entry"});
}

TEST(ClapModule, PortsAreTheLiveInputAStereoOutputAndAKeysInput) {
    TestHost host;
    Instance synth(module(), host);
    const clap_plugin_audio_ports_t* ports = synth.ports();
    ASSERT_TRUE(ports);
    struct Case { bool input; const char* name; uint32_t channels; const char* type; };
    for (const Case& c : {Case{true, "Live input", 1, CLAP_PORT_MONO}, Case{false, "Output", 2, CLAP_PORT_STEREO}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ports->count(synth.plugin(), c.input), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE(ports->get(synth.plugin(), 0, c.input, &info));
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.channel_count, c.channels);
        EXPECT_STREQ(info.port_type, c.type);
        EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_FALSE(ports->get(synth.plugin(), 1, c.input, &info));
    }
    // One note input for the player's keys, either dialect, CLAP's preferred; no note output.
    const clap_plugin_note_ports_t* notes = synth.notePorts();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->count(synth.plugin(), true), 1u);
    EXPECT_EQ(notes->count(synth.plugin(), false), 0u);
    clap_note_port_info_t info{};
    ASSERT_TRUE(notes->get(synth.plugin(), 0, true, &info));
    EXPECT_EQ(info.supported_dialects, uint32_t{CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI});
    EXPECT_EQ(info.preferred_dialect, uint32_t{CLAP_NOTE_DIALECT_CLAP});
    EXPECT_STRNE(info.name, "");
    EXPECT_FALSE(notes->get(synth.plugin(), 1, true, &info));
    EXPECT_FALSE(notes->get(synth.plugin(), 0, false, &info));
}

// Every stored parameter under its VST 2 name without the padding, its id from its symbol; the
// editor's ranges; stepped where the editor has a menu or a whole-number field. Then the reset
// command and the play settings "Clock", "Keys" and "Root".
TEST(ClapParams, NamesIdsRangesAndFlags) {
    TestHost host;
    Instance synth(module(), host);
    vsthost::VstPlugin vst;
    ASSERT_TRUE(vst.load(SEQSYNTH_SO)) << vst.error();
    const clap_plugin_params_t* params = synth.params();
    ASSERT_TRUE(params);
    ASSERT_EQ(params->count(synth.plugin()), 66u);
    struct Extra { const char* name; const char* symbol; double maximum; double defaultValue; };
    const Extra kExtras[] = {{"Reset", "reset", 1, 0}, {"Clock", "clock", 2, 0}, {"Keys", "keys", 2, 0},
                             {"Root", "root", 127, 60}};
    std::set<clap_id> ids;
    for (uint32_t i = 0; i < 66; ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(synth.plugin(), i, &info));
        const int32_t index = i == 62 ? kResetIndex : static_cast<int32_t>(i);
        SCOPED_TRACE(info.name);
        const seqsynth::ParamDescription* d = seqsynth::describeParameter(index);
        ASSERT_TRUE(d);
        EXPECT_EQ(info.id, fnv1a(std::string(d->symbol)));
        ids.insert(info.id);
        const bool stepped = d->kind != seqsynth::ParamKind::kNumber || d->integer;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, stepped);
        EXPECT_EQ(info.min_value, 0.0);
        if (i < 62) {
            std::string name = vst.paramName(index);
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            EXPECT_EQ(info.name, name);
            EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
            // Oscillator B's wave has one more entry: the loaded table; the arpeggio fields end
            // at the text their ceiling shows.
            const bool arpeggioField = index >= seqsynth::kParamArp0 && index < seqsynth::kParamArpPer;
            const double maximum = index == seqsynth::kParamSeqBType   ? 10.0
                                   : index == seqsynth::kParamArpRate ? 4.95
                                   : arpeggioField                     ? 19.8
                                                                       : d->maximum;
            EXPECT_EQ(info.max_value, maximum);
            EXPECT_EQ(info.default_value, d->defaultValue);
        } else {
            const Extra& e = kExtras[i - 62];
            EXPECT_STREQ(info.name, e.name);
            EXPECT_EQ(info.id, fnv1a(e.symbol));
            // The reset is a command, not a setting to record.
            EXPECT_EQ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, i > 62);
            EXPECT_TRUE(info.flags & CLAP_PARAM_IS_STEPPED);
            EXPECT_EQ(info.max_value, e.maximum);
            EXPECT_EQ(info.default_value, e.defaultValue);
        }
        EXPECT_EQ(synth.value(info.id), info.default_value);
    }
    EXPECT_EQ(ids.size(), 66u);
    EXPECT_EQ(synth.idOf("BPM"), fnv1a("bpm"));
    EXPECT_EQ(synth.idOf("NoteA #3"), fnv1a("notea3"));
    EXPECT_EQ(synth.idOf("SeqALen"), fnv1a("seqalen"));
    clap_param_info_t info{};
    EXPECT_FALSE(params->get_info(synth.plugin(), 66, &info));
    double v = 0.0;
    EXPECT_FALSE(params->get_value(synth.plugin(), fnv1a("nosuchparameter"), &v));
    // The play settings' texts are the menus' entries and the key's number.
    char text[64];
    struct Shown { const char* name; double value; const char* text; };
    for (const Shown& c : {Shown{"Clock", 0, "Own"}, Shown{"Clock", 1, "Host tempo"}, Shown{"Clock", 2, "Host transport"},
                           Shown{"Keys", 0, "Off"}, Shown{"Keys", 1, "Transpose"}, Shown{"Keys", 2, "Play while held"},
                           Shown{"Root", 60, "60"}, Shown{"Root", 127, "127"}}) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(params->value_to_text(synth.plugin(), synth.idOf(c.name), c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text);
    }
}

// value_to_text, text_to_value, value_to_text gives the same text twice, for every value of every
// parameter: every step of a stepped one (read back as the very same value), and for the others a
// sweep dense enough to put several values inside each band of the top text (which once read
// back as another value), with the ends and the values a float step inside them. The ends read
// back as themselves, so the maximum never shows a lower value.
TEST(ClapParams, TextRoundTripsForEveryValueOfEveryParameter) {
    TestHost host;
    Instance synth(module(), host);
    const clap_plugin_params_t* params = synth.params();
    constexpr int kSweepSteps = 10000;
    for (uint32_t i = 0; i < params->count(synth.plugin()); ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(synth.plugin(), i, &info));
        SCOPED_TRACE(info.name);
        const bool stepped = info.flags & CLAP_PARAM_IS_STEPPED;
        std::vector<double> values;
        if (stepped) {
            for (double v = info.min_value; v <= info.max_value; v += 1.0) values.push_back(v);
        } else {
            for (int k = 0; k <= kSweepSteps; ++k)
                values.push_back(info.min_value + (info.max_value - info.min_value) * k / kSweepSteps);
            values.push_back(std::nextafter(info.min_value, info.max_value));
            values.push_back(std::nextafter(info.max_value, info.min_value));
        }
        int failures = 0;
        for (double v : values) {
            char text[256] = "untouched";
            ASSERT_TRUE(params->value_to_text(synth.plugin(), info.id, v, text, sizeof text)) << v;
            double back = -1.0;
            ASSERT_TRUE(params->text_to_value(synth.plugin(), info.id, text, &back)) << v << " '" << text << "'";
            EXPECT_GE(back, info.min_value) << text;
            EXPECT_LE(back, info.max_value) << text;
            char again[256] = "";
            ASSERT_TRUE(params->value_to_text(synth.plugin(), info.id, back, again, sizeof again));
            if (std::strcmp(again, text) != 0 || (stepped && back != v)) {
                ADD_FAILURE() << std::setprecision(17) << v << " shows '" << text << "', reads back as " << back
                              << ", which shows '" << again << "'";
                if (++failures == 5) break;  // enough to see the fault
            }
        }
        for (double end : {info.min_value, info.max_value}) {
            char text[256] = "";
            ASSERT_TRUE(params->value_to_text(synth.plugin(), info.id, end, text, sizeof text));
            double back = -1.0;
            ASSERT_TRUE(params->text_to_value(synth.plugin(), info.id, text, &back)) << text;
            EXPECT_EQ(back, end) << "'" << text << "'";
        }
    }

    // Typed numbers beyond a field's ceiling read as its maximum, never past it.
    struct Typed { const char* name; const char* text; double value; };
    for (const Typed& t : {Typed{"Arp Rate", "4.999", 4.95}, Typed{"Arp Rate", "7", 4.95},
                           Typed{"Arp #2", "19.999", 19.8}, Typed{"BPM", "999.999", 990.0},
                           Typed{"NoteA #0", "99.9", 99.0}}) {
        SCOPED_TRACE(std::string(t.name) + " " + t.text);
        double back = -1.0;
        ASSERT_TRUE(params->text_to_value(synth.plugin(), synth.idOf(t.name), t.text, &back));
        EXPECT_EQ(back, t.value);
    }

    // The editor's own texts, and what names nothing.
    const clap_id bpm = fnv1a("bpm");
    char text[64];
    ASSERT_TRUE(params->value_to_text(synth.plugin(), bpm, 120.0, text, sizeof text));
    EXPECT_STREQ(text, seqsynth::displayText(48, seqsynth::toStored(48, 120.0)).c_str());
    double v = 0.0;
    EXPECT_FALSE(params->text_to_value(synth.plugin(), fnv1a("seqalen"), "no such entry", &v));
    EXPECT_FALSE(params->text_to_value(synth.plugin(), bpm, nullptr, &v));
    EXPECT_FALSE(params->value_to_text(synth.plugin(), bpm, 120.0, text, 0));
    // A short buffer is cut and terminated.
    std::array<char, 4> small{'x', 'x', 'x', 'x'};
    ASSERT_TRUE(params->value_to_text(synth.plugin(), bpm, 120.0, small.data(), 3));
    EXPECT_EQ(small[2], '\0');
    EXPECT_EQ(small[3], 'x');
}

// Events of another space, of other types or for unknown ids change nothing; a null cookie and
// a cookie of another parameter are read by the id.
TEST(ClapParams, ForeignEventsAreIgnoredAndIdsDecide) {
    TestHost host;
    Instance synth(module(), host);
    ASSERT_TRUE(synth.activate());
    ASSERT_TRUE(synth.startProcessing());
    const clap_id bpm = fnv1a("bpm"), volume = fnv1a("volume");
    const double before = *synth.value(bpm);
    std::vector<float> l(512), r(512);
    // The fourth field is the event space; 1 and 0xffff are not the core space. The last event has
    // a known id in the core space but carries NaN, which has to be dropped as well.
    synth.process(nullptr, {l.data(), r.data()}, 512,
                  {{0, bpm, 200.0, 1}, {10, bpm, 210.0, 0xffff}, {20, 0x12345678u, 1.0}, {30, volume, NAN}});
    synth.flush({{0, bpm, 220.0, 7}});
    EXPECT_EQ(synth.value(bpm), before);
    // The reference render has no changes at all. Equal bits therefore also show that the NaN for
    // the volume had no effect, which the tempo check alone would miss.
    EXPECT_TRUE(sameBits(l, vstRender(512, 512)));

    clap_param_info_t volumeInfo{};
    // The loop stops with the volume's own info in hand, cookie included. Without a match it would
    // end with the last parameter's info, which the assertion after it catches.
    for (uint32_t i = 0; i < 63; ++i) {
        synth.params()->get_info(synth.plugin(), i, &volumeInfo);
        if (volumeInfo.id == volume) break;
    }
    ASSERT_EQ(volumeInfo.id, volume);
    // The tempo event carries the volume's cookie. If the cookie decided, 200 would go to the
    // volume and the tempo would keep its old value.
    synth.process(nullptr, {l.data(), r.data()}, 512, {{0, bpm, 200.0, 0, volumeInfo.cookie}, {0, volume, 0.5, 0, nullptr}});
    EXPECT_EQ(synth.value(bpm), 200.0);
    EXPECT_EQ(synth.value(volume), 0.5);
}

// flush applies without audio: on the main thread while inactive, on the audio thread while
// active, either way heard from the next block on.
TEST(ClapParams, FlushAppliesWithoutAudio) {
    const clap_id bpm = fnv1a("bpm");
    // The reference is the VST 2 render with the tempo changed at frame 0, so the flushed value
    // has to count from the first frame on.
    const std::vector<float> expected = vstRender(512 * 8, 512, {{0, 48, seqsynth::toStored(48, 140.0)}});
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        TestHost host;
        Instance synth(module(), host);
        if (active) {
            ASSERT_TRUE(synth.activate());
            ASSERT_TRUE(synth.startProcessing());
        }
        synth.flush({{0, bpm, 140.0}});
        EXPECT_EQ(synth.value(bpm), 140.0);
        // In the inactive case activation comes after the flush, so this also shows that
        // activating does not put the tempo back to its default.
        if (!active) {
            ASSERT_TRUE(synth.activate());
            ASSERT_TRUE(synth.startProcessing());
        }
        EXPECT_TRUE(sameBits(synth.render(512 * 8, 512), expected));
    }
}

// Random values for random parameters over many blocks, random input with NaN, infinities and
// denormals: the output stays finite.
TEST(ClapParams, FuzzedValuesAndInputKeepTheOutputFinite) {
    TestHost host;
    Instance synth(module(), host);
    ASSERT_TRUE(synth.activate(44100.0, 1, 2048));
    ASSERT_TRUE(synth.startProcessing());
    // Every setting, the play settings included; the reset command is not one.
    std::vector<clap_param_info_t> infos;
    for (uint32_t i = 0; i < synth.params()->count(synth.plugin()); ++i) {
        clap_param_info_t info{};
        synth.params()->get_info(synth.plugin(), i, &info);
        if (info.flags & CLAP_PARAM_IS_AUTOMATABLE) infos.push_back(info);
    }
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Ordinary input with denormals and signed zeros, then the largest finite floats, then NaN
    // and infinities: a host gets finite samples from all of them.
    const float ordinary[] = {1e-40f, -1e-42f, 1e-45f, 0.0f, -0.0f};
    const float huge[] = {3e38f, -3e38f};
    const float nonFinite[] = {NAN, INFINITY, -INFINITY};
    std::vector<float> in(2048), l(2048), r(2048);
    long notFinite[3] = {};
    for (int b = 0; b < 900; ++b) {
        const int phase = b / 300;
        for (auto& x : in) {
            x = static_cast<float>(unit(rng) * 65536.0 - 32768.0);
            if (rng() % 4 != 0) continue;
            if (phase == 0) x = ordinary[rng() % std::size(ordinary)];
            if (phase == 1) x = huge[rng() % std::size(huge)];
            if (phase == 2) x = nonFinite[rng() % std::size(nonFinite)];
        }
        const uint32_t frames = 1 + rng() % 2048;
        std::vector<ParamChange> changes;
        uint32_t t = 0;
        for (int k = 0; k < 8; ++k) {
            t = std::min<uint32_t>(frames - 1, t + rng() % (frames / 8 + 1));
            const clap_param_info_t& info = infos[rng() % infos.size()];
            double v = info.min_value + unit(rng) * (info.max_value - info.min_value);
            if (info.flags & CLAP_PARAM_IS_STEPPED) v = std::floor(v);
            changes.push_back({t, info.id, v});
        }
        synth.process(in.data(), {l.data(), r.data()}, frames, changes);
        for (uint32_t i = 0; i < frames; ++i)
            if (!std::isfinite(l[i]) || !std::isfinite(r[i])) ++notFinite[phase];
    }
    EXPECT_EQ(notFinite[0], 0) << "from ordinary input with denormals";
    EXPECT_EQ(notFinite[1], 0) << "from input of +-3e38";
    EXPECT_EQ(notFinite[2], 0) << "from NaN and infinite input";
}

}  // namespace
}  // namespace claptest
