// seqsynth.clap in Qtractor, headless, on a private JACK server with the dummy backend under Xvfb:
// one instance on the Master bus with a state (oscillator B's wave file, "Clock" at "Host
// transport"), another on a MIDI track whose clip holds a key ("Keys" at "Play while held"), its
// sound on a bus of its own. Recorded with jack_rec from before JACK's transport starts until
// after it stops, and held to our own renders: silent while the transport stands, from bar 1 at
// the session's tempo, silent within 5 ms of the stop; the track's instance sounding while the
// clip's key is held, transposed by it.
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/parameters.h"
#include "engine/synth.h"
#include "tests/plugin/clap/clap_fixture.h"
#include "tests/support/private_jack.h"
#include "tests/support/sound_file.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"
#include "tests/support/xvfb.h"

namespace claptest {
namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kReferenceFrames = 44100 * 40;  // longer than Qtractor takes to start and record
constexpr int kRecordSeconds = 4;
constexpr int kSessionTempo = 90;  // not the state's BPM: the host's tempo is what plays

// Qt's qCompress: the length in four big-endian bytes, then a zlib stream; then base64, as
// Qtractor keeps a CLAP state in its session.
std::string qCompressBase64(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(4 + size);
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    out[0] = static_cast<uint8_t>(n >> 24);
    out[1] = static_cast<uint8_t>(n >> 16);
    out[2] = static_cast<uint8_t>(n >> 8);
    out[3] = static_cast<uint8_t>(n);
    EXPECT_EQ(compress(out.data() + 4, &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
    out.resize(4 + size);
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < out.size(); i += 3) {
        const uint32_t b = (uint32_t{out[i]} << 16) | (i + 1 < out.size() ? uint32_t{out[i + 1]} << 8 : 0) |
                           (i + 2 < out.size() ? uint32_t{out[i + 2]} : 0);
        text += kDigits[(b >> 18) & 63];
        text += kDigits[(b >> 12) & 63];
        text += i + 1 < out.size() ? kDigits[(b >> 6) & 63] : '=';
        text += i + 2 < out.size() ? kDigits[b & 63] : '=';
    }
    return text;
}

// The transport as Qtractor 0.9.31 reports it `played` samples into a play from bar 1 (seen with
// a probe plug-in): the beats cut to 1/7680 of a beat, up to two samples early; the seconds exact.
constexpr uint32_t kQtractorTransport = kPlayingTransport | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
clap_event_transport_t qtractorTransport(uint32_t played) {
    clap_event_transport_t t = transportAt(played * kSessionTempo / 60.0 / 44100.0, kSessionTempo, kQtractorTransport);
    const double beats = std::floor(played * kSessionTempo / 60.0 / 44100.0 * 7680.0) / 7680.0;
    t.song_pos_beats = std::llround(beats * static_cast<double>(CLAP_BEATTIME_FACTOR));
    return t;
}

// A plug-in element of the session, with its state.
std::string plugin(const std::string& state) {
    return "     <plugin type=\"CLAP\">\n"
           "      <filename>" SEQSYNTH_CLAP "</filename>\n"
           "      <index>0</index>\n      <label>seqsynth</label>\n      <preset></preset>\n"
           "      <direct-access-param>-1</direct-access-param>\n      <activated>1</activated>\n"
           "      <configs>\n       <config key=\"state\">" + state + "</config>\n      </configs>\n"
           "     </plugin>\n";
}

// One instance on the Master bus; another on a MIDI track whose clip plays `midiFile`, its sound
// on a bus of its own, "Keys".
std::string session(const std::string& directory, const std::string& masterState, const std::string& keysState,
                    const std::string& midiFile) {
    std::ostringstream s;
    s << "<!DOCTYPE qtractorSession>\n"
         "<session version=\"Qtractor 0.9.31\" name=\"clap\">\n"
         " <properties>\n  <directory>" << directory << "</directory>\n"
         "  <sample-rate>44100</sample-rate>\n  <tempo>" << kSessionTempo << "</tempo>\n"
         "  <ticks-per-beat>960</ticks-per-beat>\n  <beats-per-bar>4</beats-per-bar>\n"
         "  <beat-divisor>2</beat-divisor>\n </properties>\n"
         " <devices>\n  <audio-engine>\n"
         "   <audio-bus mode=\"duplex\" name=\"Master\">\n"
         "    <monitor>0</monitor>\n    <channels>2</channels>\n    <auto-connect>0</auto-connect>\n"
         "    <input-gain>1</input-gain>\n    <input-panning>0</input-panning>\n"
         "    <output-gain>1</output-gain>\n    <output-panning>0</output-panning>\n"
         "    <output-plugins>\n" << plugin(masterState) << "    </output-plugins>\n"
         "   </audio-bus>\n"
         "   <audio-bus mode=\"output\" name=\"Keys\">\n"
         "    <monitor>0</monitor>\n    <channels>2</channels>\n    <auto-connect>0</auto-connect>\n"
         "    <output-gain>1</output-gain>\n    <output-panning>0</output-panning>\n"
         "   </audio-bus>\n"
         "  </audio-engine>\n"
         "  <midi-engine>\n   <midi-bus mode=\"duplex\" name=\"Master\">\n    <midi-sysex-list/>\n"
         "   </midi-bus>\n  </midi-engine>\n"
         " </devices>\n"
         " <tracks>\n  <track name=\"Keys\" type=\"midi\">\n"
         "   <state>\n    <mute>0</mute>\n    <solo>0</solo>\n    <record>0</record>\n    <monitor>0</monitor>\n"
         "    <active>1</active>\n    <input-bus name=\"Master\"/>\n    <output-bus name=\"Master\"/>\n"
         "    <midi-omni>1</midi-omni>\n    <midi-channel>0</midi-channel>\n   </state>\n"
         "   <view>\n    <height>96</height>\n   </view>\n"
         // The plug-ins' sound goes to the bus their list names.
         "   <plugins>\n    <audio-output-bus>0</audio-output-bus>\n"
         "    <audio-output-bus-name>Keys</audio-output-bus-name>\n"
         "    <audio-output-auto-connect>0</audio-output-auto-connect>\n" << plugin(keysState) << "   </plugins>\n"
         "   <clips>\n    <clip name=\"keys\">\n     <properties>\n      <start>0</start>\n"
         "      <offset>0</offset>\n      <length>" << 44100 * 4 << "</length>\n      <gain>1</gain>\n"
         "     </properties>\n     <midi-clip>\n      <filename>" << midiFile << "</filename>\n"
         "      <track-channel>0</track-channel>\n     </midi-clip>\n    </clip>\n   </clips>\n"
         "  </track>\n </tracks>\n</session>\n";
    return s.str();
}

// A standard MIDI file of one track: `key` held from quarter note `from` to `to`.
std::vector<uint8_t> oneNote(int key, int from, int to) {
    constexpr int kDivision = 480;  // ticks a quarter note
    const auto delta = [](int ticks) {
        std::vector<uint8_t> out{static_cast<uint8_t>(ticks & 0x7f)};
        for (ticks >>= 7; ticks > 0; ticks >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (ticks & 0x7f)));
        return out;
    };
    std::vector<uint8_t> events;
    const auto add = [&](int ticks, std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> d = delta(ticks);
        events.insert(events.end(), d.begin(), d.end());
        events.insert(events.end(), bytes);
    };
    add(from * kDivision, {0x90, static_cast<uint8_t>(key), 100});
    add((to - from) * kDivision, {0x80, static_cast<uint8_t>(key), 0});
    add(0, {0xff, 0x2f, 0x00});
    const auto be = [](std::vector<uint8_t>& v, uint32_t x, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    be(file, 6, 4);
    be(file, 0, 2);
    be(file, 1, 2);
    be(file, kDivision, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    be(file, static_cast<uint32_t>(events.size()), 4);
    file.insert(file.end(), events.begin(), events.end());
    return file;
}

// Everything in a private mount namespace, so the JACK server's registry in /dev/shm is ours.
std::string script(const std::string& dir, const std::string& preload) {
    std::ostringstream s;
    s << "set -u\n"
         "export HOME='" << dir << "/home'\n"
         "mkdir -p \"$HOME\"\n"
      << testsupport::privateJackStart("seqsynth-clap-qtractor", dir + "/jackd.log")
      << (preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ") <<
         "qtractor '" << dir << "/clap.qtr' > '" << dir << "/qtractor.log' 2>&1 &\n"
         "Q=$!\n"
         "i=0; while [ $i -lt 900 ] && [ \"$(jack_lsp | grep -c '^Qtractor:\\(Master\\|Keys\\)/out')\" -lt 4 ]; do\n"
         "  sleep 0.1; i=$((i+1)); done\n"
         "jack_lsp > '" << dir << "/ports.txt'\n"
         "sleep 2\n"
         // Without Qtractor's ports jack_rec would wait for ever: say so instead. Recording from
         // before JACK's transport starts until after it stops.
         "if [ \"$(grep -c '^Qtractor:\\(Master\\|Keys\\)/out' '" << dir << "/ports.txt')\" -ge 4 ]; then\n"
         "jack_rec -f '" << dir << "/rec.wav' -d " << kRecordSeconds << " -b 32 "
         "Qtractor:Master/out_1 Qtractor:Master/out_2 Qtractor:Keys/out_1 Qtractor:Keys/out_2 > '" << dir
      << "/jack_rec.log' 2>&1 &\n"
         "RP=$!\n"
         // The transport starts once jack_rec takes its input (a busy machine may be slow to).
         "i=0; while [ $i -lt 100 ] && ! jack_lsp -c | grep -q '^   jackrec'; do sleep 0.05; i=$((i+1)); done\n"
         "sleep 0.5; echo play | jack_transport > /dev/null 2>&1\n"
         "sleep 2.5; echo stop | jack_transport > /dev/null 2>&1\n"
         "wait $RP; R=$?; else R=5; fi\n"
         "kill $Q; i=0; while kill -0 $Q 2>/dev/null && [ $i -lt 30 ]; do sleep 0.1; i=$((i+1)); done\n"
         "kill -9 $Q 2>/dev/null; wait $Q 2>/dev/null\n"
      << testsupport::kPrivateJackStop << "exit $R\n";
    return s.str();
}

// Frames of a WAV file as 32-bit integers, channel by channel.
std::vector<std::vector<int32_t>> readInts(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int32_t> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_int(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<std::vector<int32_t>> out(static_cast<size_t>(info.channels));
    for (size_t i = 0; i < frames.size(); ++i) out[i % out.size()].push_back(frames[i]);
    return out;
}

// Our render as jack_rec stores it: through libsndfile into 32-bit PCM.
std::vector<int32_t> asRecorded(const std::vector<float>& samples, const std::string& path) {
    if (!testsupport::writeMono(path, samples, 44100, SF_FORMAT_PCM_32)) return {};
    const auto channels = readInts(path);
    return channels.empty() ? std::vector<int32_t>{} : channels[0];
}

// Where `probe` occurs in `within`, or -1.
int64_t find(const std::vector<int32_t>& within, const int32_t* probe, size_t length) {
    for (size_t at = 0; at + length <= within.size(); ++at)
        if (std::equal(probe, probe + length, within.begin() + static_cast<std::ptrdiff_t>(at)))
            return static_cast<int64_t>(at);
    return -1;
}

TEST(ClapQtractor, PlaysWithItsTransportAndTheKeysOfAMidiTrack) {
#ifdef SEQSYNTH_SANITIZED
    GTEST_SKIP() << "sanitized modules cannot load into Qtractor";
#endif
    for (const char* program : {"qtractor", "jackd", "jack_rec", "jack_lsp", "jack_wait", "jack_transport", "unshare", "Xvfb"})
        if (!testsupport::onPath(program)) GTEST_SKIP() << program << " is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "a private /dev/shm needs root";

    const testsupport::TempDir tmp("seqsynth-qtractor");
    const std::string dir = tmp.path();
    const std::string wave = dir + "/table.wav";
    std::vector<int16_t> samples(3000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 331);
    ASSERT_TRUE(testsupport::writeWave(wave, {samples}));

    // A state with a tempo other than the session's, oscillator B playing the file, alone and
    // loud, and the host's transport for the clock.
    std::vector<ParamChange> settings = {{0, fnv1a("bpm"), 133.0},
                                         {0, fnv1a("clock"), 2.0},
                                         {0, fnv1a("bvolume"), 1.0},
                                         {0, fnv1a("volume"), 1.0},
                                         {0, fnv1a("seqbsqsa"), 0.0}};
    for (int i = 0; i < 10; ++i) settings.push_back({0, fnv1a("comby" + std::to_string(i)), 9});
    std::vector<uint8_t> stateBytes;
    {
        TestHost host;
        Instance synth(module(), host);
        synth.flush(settings);
        std::optional<seqsynth::SynthState> state = seqsynth::parseState(synth.save().value_or(std::vector<uint8_t>{}));
        ASSERT_TRUE(state);
        state->wavePath = wave;
        state->values[seqsynth::kParamSeqBType] = 0.13f;  // a loaded file's entry
        stateBytes = seqsynth::serializeState(*state);
    }
    // The MIDI track's instance: the host's transport, and sound only while a key is held, the
    // sequences following it (a fifth above "Root"). The clip holds the key from beat 2 to 4.
    constexpr int kKey = 67, kPressQuarter = 1, kReleaseQuarter = 3;
    std::vector<uint8_t> keysState;
    {
        TestHost host;
        Instance synth(module(), host);
        synth.flush({{0, fnv1a("clock"), 2.0}, {0, fnv1a("keys"), 2.0}, {0, fnv1a("root"), 60.0}});
        keysState = synth.save().value_or(std::vector<uint8_t>{});
        ASSERT_FALSE(keysState.empty());
    }
    const std::vector<uint8_t> midi = oneNote(kKey, kPressQuarter, kReleaseQuarter);
    std::ofstream(dir + "/keys.mid", std::ios::binary).write(reinterpret_cast<const char*>(midi.data()),
                                                              static_cast<std::streamsize>(midi.size()));
    const uint32_t pressAt = kPressQuarter * 60 * 44100 / kSessionTempo;
    const uint32_t releaseAt = kReleaseQuarter * 60 * 44100 / kSessionTempo;

    // Our render of a host that stands a while, then plays from bar 1 at the session's tempo:
    // the samples from the start on (with the fade in from the silence before); with `keys`, the
    // clip's key at its samples.
    auto render = [&](const std::vector<uint8_t>* state, bool keys = false) {
        TestHost host;
        Instance synth(module(), host);
        if (state) {
            EXPECT_TRUE(synth.load(*state));
        }
        EXPECT_TRUE(synth.activate());
        EXPECT_TRUE(synth.startProcessing());
        constexpr uint32_t kStanding = kBlock * 4;
        const uint32_t stopped = kQtractorTransport & ~uint32_t{CLAP_TRANSPORT_IS_PLAYING};
        std::vector<float> out = synth.render(kReferenceFrames + kStanding, kBlock, [&](uint32_t start, uint32_t) {
            if (start < kStanding) return BlockInput{transportAt(0.0, kSessionTempo, stopped), {}};
            const uint32_t played = start - kStanding;
            BlockInput b{qtractorTransport(played), {}};
            for (const auto& [at, type] : {std::pair{pressAt, CLAP_EVENT_NOTE_ON}, std::pair{releaseAt, CLAP_EVENT_NOTE_OFF}})
                if (keys && at >= played && at < played + kBlock)
                    b.events.push_back(NoteEvent{at - played, static_cast<uint16_t>(type), kKey});
            return b;
        });
        out.erase(out.begin(), out.begin() + kStanding);
        return out;
    };
    const std::vector<int32_t> expected = asRecorded(render(&stateBytes), dir + "/expected.wav");
    const std::vector<int32_t> plain = asRecorded(render(nullptr), dir + "/plain.wav");
    ASSERT_EQ(expected.size(), kReferenceFrames);
    const std::vector<int32_t> expectedKeys = asRecorded(render(&keysState, true), dir + "/keys.wav");

    std::ofstream(dir + "/clap.qtr") << session(dir, qCompressBase64(stateBytes), qCompressBase64(keysState),
                                                dir + "/keys.mid");
    std::ofstream(dir + "/run.sh") << script(dir, access("/dev/snd/seq", R_OK | W_OK) == 0 ? "" : SEQSYNTH_ALSA_SEQ_STUB);
    testsupport::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    const std::string command = "DISPLAY=" + xvfb.display() + " timeout 180 unshare --mount sh '" + dir + "/run.sh'";
    const int status = std::system(command.c_str());
    auto log = [&](const char* name) {
        std::ifstream in(dir + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return std::string(name) + ":\n" + text.str();
    };
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << "\n" << log("ports.txt") << log("jack_rec.log") << log("qtractor.log") << log("jackd.log");

    const std::vector<std::vector<int32_t>> recorded = readInts(dir + "/rec.wav");
    ASSERT_EQ(recorded.size(), 4u) << log("ports.txt");
    const size_t n = recorded[0].size();
    ASSERT_GE(n, 44100u * kRecordSeconds * 9 / 10);
    // The stretch where the transport rolled: where the left channel leaves silence and where it
    // comes back to it.
    const auto isSound = [&](size_t i) { return recorded[0][i] != 0 || recorded[1][i] != 0; };
    size_t started = 0;
    while (started < n && !isSound(started)) ++started;
    size_t stopped = n;
    while (stopped > started && !isSound(stopped - 1)) --stopped;
    ASSERT_GT(started, 44100u / 10) << "no silence before the transport started";
    ASSERT_LT(stopped, n - 44100u / 10) << "no silence after the transport stopped";
    ASSERT_GT(stopped - started, 44100u) << "the transport rolled " << stopped - started << " frames";
    // A stretch from the middle of the rolling, found in our render of a play from bar 1.
    constexpr size_t kProbe = 4096;
    const size_t probeAt = (started + stopped) / 2;
    const int64_t at = find(expected, recorded[0].data() + probeAt, kProbe);
    ASSERT_GE(at, 0) << "the recording is nowhere in our render";
    EXPECT_LT(find(plain, recorded[0].data() + probeAt, kProbe), 0) << "the state made no difference";
    // Where our render's frame 0 lies in the recording: where the transport started, if the play
    // began on bar 1 (our render's first samples may be silent too, so it may lie before `started`).
    const int64_t origin = static_cast<int64_t>(probeAt) - at;
    ASSERT_GE(origin, 0);
    EXPECT_LE(static_cast<size_t>(origin), started);
    for (size_t i = static_cast<size_t>(origin); i < started; ++i) ASSERT_EQ(expected[i - origin], 0) << i;
    // Both channels, every frame of the play up to the stop, but for the first block, which
    // Qtractor ramps in itself (never louder than ours); silence within 5 ms (our fade) of the stop.
    const size_t ramped = static_cast<size_t>(origin) + kBlock;
    size_t stop = ramped;
    while (stop < stopped && recorded[0][stop] == expected[stop - origin]) ++stop;
    EXPECT_GT(stop - ramped, 44100u) << "our render, then not, from frame " << stop - origin << " of the play";
    EXPECT_LE(stopped - stop, 220u) << "the fade after the stop at frame " << stop - origin << " lasts " << stopped - stop;
    for (size_t c = 0; c < 2; ++c) {
        size_t differing = 0, louder = 0;
        for (size_t i = static_cast<size_t>(origin); i < stop; ++i) {
            differing += i >= ramped && recorded[c][i] != expected[i - origin];
            louder += std::abs(static_cast<int64_t>(recorded[c][i])) > std::abs(static_cast<int64_t>(expected[i - origin]));
        }
        EXPECT_EQ(differing, 0u) << "channel " << c;
        EXPECT_EQ(louder, 0u) << "channel " << c;
    }
    // The MIDI track's instance on the Keys bus: silent until the clip's key, then our render of
    // the key held from its sample, silent again once it is released. Qtractor ends the note a
    // sample or two early: a block either side of the release is left out.
    const auto keysAt = [&](size_t c, int64_t frame) { return recorded[2 + c][static_cast<size_t>(origin + frame)]; };
    for (size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE("Keys bus, channel " + std::to_string(c));
        size_t sounding = 0, differing = 0, outside = 0;
        for (int64_t i = -origin; i + origin < static_cast<int64_t>(n); ++i) {
            if (std::llabs(i - releaseAt) < kBlock) continue;
            if (i < static_cast<int64_t>(pressAt) || i > releaseAt) {
                outside += keysAt(c, i) != 0;
            } else {
                differing += keysAt(c, i) != expectedKeys[static_cast<size_t>(i)];
                sounding += expectedKeys[static_cast<size_t>(i)] != 0;
            }
        }
        EXPECT_EQ(outside, 0u) << "sound without the key";
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(sounding, 44100u) << "the key was not heard";
    }
    std::cout << "silent for " << started << " frames, then " << stop - static_cast<size_t>(origin)
              << " frames of our render from bar 1 at " << kSessionTempo << " BPM, silent " << stopped - stop
              << " frames after the stop\n";
}

}  // namespace
}  // namespace claptest
