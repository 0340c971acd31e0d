// seqsynth.clap in Qtractor, headless: a session with the plug-in on its Master bus and a state
// (tempo, oscillator B's wave file) saved in it, played on a private JACK server with the dummy
// backend under Xvfb, recorded from the bus's outputs with jack_rec and held to our own render.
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
constexpr int kRecordSeconds = 2;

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

std::string session(const std::string& directory, const std::string& state) {
    std::ostringstream s;
    s << "<!DOCTYPE qtractorSession>\n"
         "<session version=\"Qtractor 0.9.31\" name=\"clap\">\n"
         " <properties>\n  <directory>" << directory << "</directory>\n"
         "  <sample-rate>44100</sample-rate>\n  <tempo>120</tempo>\n"
         "  <ticks-per-beat>960</ticks-per-beat>\n  <beats-per-bar>4</beats-per-bar>\n"
         "  <beat-divisor>2</beat-divisor>\n </properties>\n"
         " <devices>\n  <audio-engine>\n"
         "   <audio-bus mode=\"duplex\" name=\"Master\">\n"
         "    <monitor>0</monitor>\n    <channels>2</channels>\n    <auto-connect>0</auto-connect>\n"
         "    <input-gain>1</input-gain>\n    <input-panning>0</input-panning>\n"
         "    <output-gain>1</output-gain>\n    <output-panning>0</output-panning>\n"
         "    <output-plugins>\n"
         "     <plugin type=\"CLAP\">\n"
         "      <filename>" SEQSYNTH_CLAP "</filename>\n"
         "      <index>0</index>\n      <label>seqsynth</label>\n      <preset></preset>\n"
         "      <direct-access-param>-1</direct-access-param>\n      <activated>1</activated>\n"
         "      <configs>\n       <config key=\"state\">" << state << "</config>\n      </configs>\n"
         "     </plugin>\n"
         "    </output-plugins>\n"
         "   </audio-bus>\n  </audio-engine>\n </devices>\n <tracks/>\n</session>\n";
    return s.str();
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
         "i=0; while [ $i -lt 900 ] && [ \"$(jack_lsp | grep -c '^Qtractor:Master/out')\" -lt 2 ]; do\n"
         "  sleep 0.1; i=$((i+1)); done\n"
         "jack_lsp > '" << dir << "/ports.txt'\n"
         "sleep 2\n"
         // Without Qtractor's ports jack_rec would wait for ever: say so instead.
         "if [ \"$(grep -c '^Qtractor:Master/out' '" << dir << "/ports.txt')\" -ge 2 ]; then\n"
         "jack_rec -f '" << dir << "/rec.wav' -d " << kRecordSeconds << " -b 32 "
         "$(jack_lsp | grep '^Qtractor:Master/out' | head -2) > '" << dir << "/jack_rec.log' 2>&1\n"
         "R=$?; else R=5; fi\n"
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

TEST(ClapQtractor, PlaysTheSessionStateAsOurRender) {
#ifdef SEQSYNTH_SANITIZED
    GTEST_SKIP() << "sanitized modules cannot load into Qtractor";
#endif
    for (const char* program : {"qtractor", "jackd", "jack_rec", "jack_lsp", "jack_wait", "unshare", "Xvfb"})
        if (!testsupport::onPath(program)) GTEST_SKIP() << program << " is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "a private /dev/shm needs root";

    const testsupport::TempDir tmp("seqsynth-qtractor");
    const std::string dir = tmp.path();
    const std::string wave = dir + "/table.wav";
    std::vector<int16_t> samples(3000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 331);
    ASSERT_TRUE(testsupport::writeWave(wave, {samples}));

    // A state with a tempo other than the default's and oscillator B playing the file, alone and loud.
    std::vector<ParamChange> settings = {{0, fnv1a("bpm"), 133.0},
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
    auto render = [&](const std::vector<uint8_t>* state) {
        TestHost host;
        Instance synth(module(), host);
        if (state) {
            EXPECT_TRUE(synth.load(*state));
        }
        EXPECT_TRUE(synth.activate());
        EXPECT_TRUE(synth.startProcessing());
        return synth.render(kReferenceFrames, kBlock);
    };
    const std::vector<int32_t> expected = asRecorded(render(&stateBytes), dir + "/expected.wav");
    const std::vector<int32_t> plain = asRecorded(render(nullptr), dir + "/plain.wav");
    ASSERT_EQ(expected.size(), kReferenceFrames);

    std::ofstream(dir + "/clap.qtr") << session(dir, qCompressBase64(stateBytes));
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
    ASSERT_EQ(recorded.size(), 2u) << log("ports.txt");
    const size_t n = recorded[0].size();
    ASSERT_GE(n, 44100u * kRecordSeconds * 9 / 10);
    // A stretch from the middle of the left channel, found in our render.
    constexpr size_t kProbe = 4096;
    const size_t probeAt = n / 2;
    const int64_t at = find(expected, recorded[0].data() + probeAt, kProbe);
    ASSERT_GE(at, 0) << "the recording is nowhere in our render";
    EXPECT_LT(find(plain, recorded[0].data() + probeAt, kProbe), 0) << "the state made no difference";
    const int64_t offset = at - static_cast<int64_t>(probeAt);
    ASSERT_GE(offset, 0);
    ASSERT_LE(static_cast<size_t>(offset) + n, expected.size());
    // Both channels, every frame of the recording.
    for (size_t c = 0; c < 2; ++c) {
        size_t differing = 0, first = n;
        for (size_t i = 0; i < n; ++i)
            if (recorded[c][i] != expected[static_cast<size_t>(offset) + i]) {
                ++differing;
                first = std::min(first, i);
            }
        EXPECT_EQ(differing, 0u) << "channel " << c << ": " << differing << " of " << n
                                 << " frames differ, the first at " << first << " (render offset " << offset << ")";
    }
    std::cout << "recorded " << n << " frames, equal to our render from its frame " << offset << "\n";
}

}  // namespace
}  // namespace claptest
