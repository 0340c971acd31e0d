// seqsynth.clap in Qtractor, headless, on a private JACK server with the dummy backend under Xvfb.
// The play: one instance on the Master bus with a state (oscillator B's wave file, "Clock" at
// "Host transport"), another on a MIDI track whose clip holds a key ("Keys" at "Play while held"),
// its sound on a bus of its own. Recorded with jack_rec from before JACK's transport starts until
// after it stops, and held to our own renders: silent while the transport stands, from bar 1 at
// the session's tempo, silent within 5 ms of the stop; the track's instance sounding while the
// clip's key is held, transposed by it. Then, in the same run, the Master instance's editor
// opened from the mixer; and a second run on a desktop at 200 % (Xft.dpi: 192), started beside
// the first, for the editor at 2 x. One ctest entry runs the suite, so each run starts once.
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
#include "tests/plugin/clap/qtractor_run.h"
#include "tests/support/sound_file.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"
#include "tests/support/xvfb.h"

#ifdef SEQSYNTH_QTRACTOR_EDITOR
#include "editor/gui/geometry.h"
#include "tests/editor/private_config.h"
#include "tests/plugin/clap/editor_pictures.h"
#include "tests/support/editor_places.h"
// Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/x11_parent.h"

#include <X11/Xatom.h>
#endif

namespace claptest {
namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kReferenceFrames = 44100 * 40;  // longer than Qtractor takes to start and record
constexpr int kRecordSeconds = 4;
constexpr int kSessionTempo = 90;  // not the state's BPM: the host's tempo is what plays

// The transport as Qtractor 0.9.31 reports it `played` samples into a play from bar 1 (seen with
// a probe plug-in): the beats cut to 1/7680 of a beat, up to two samples early; the seconds exact.
constexpr uint32_t kQtractorTransport = kPlayingTransport | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
clap_event_transport_t qtractorTransport(uint32_t played) {
    clap_event_transport_t t = transportAt(played * kSessionTempo / 60.0 / 44100.0, kSessionTempo, kQtractorTransport);
    const double beats = std::floor(played * kSessionTempo / 60.0 / 44100.0 * 7680.0) / 7680.0;
    t.song_pos_beats = std::llround(beats * static_cast<double>(CLAP_BEATTIME_FACTOR));
    return t;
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

// Frames of a WAV file as 32-bit integers, channel by channel.
std::vector<std::vector<int32_t>> readInts(const std::string& path) {
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int32_t> frames(static_cast<size_t>(info.frames * info.channels));
    // This call counts frames, not single samples, so the buffer has to hold frames times
    // channels.
    sf_readf_int(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<std::vector<int32_t>> out(static_cast<size_t>(info.channels));
    // The samples are interleaved: in a stereo file 0, 2, 4 go to the first channel and 1, 3, 5 to
    // the second.
    for (size_t i = 0; i < frames.size(); ++i) out[i % out.size()].push_back(frames[i]);
    return out;
}

// Our render as jack_rec stores it: through libsndfile into 32-bit PCM.
std::vector<int32_t> asRecorded(const std::vector<float>& samples, const std::string& path) {
    // Going through a file gives the render the same scaling and rounding as the recording, so the
    // two can be compared as exact integers. An empty result means that writing or reading failed.
    if (!testsupport::writeMono(path, samples, 44100, SF_FORMAT_PCM_32)) return {};
    const auto channels = readInts(path);
    return channels.empty() ? std::vector<int32_t>{} : channels[0];
}

// Where `probe` occurs in `within`, or -1.
int64_t find(const std::vector<int32_t>& within, const int32_t* probe, size_t length) {
    // The length is added on the left, because subtracting it from the size would wrap around when
    // the recording is longer than the data searched.
    for (size_t at = 0; at + length <= within.size(); ++at)
        if (std::equal(probe, probe + length, within.begin() + static_cast<std::ptrdiff_t>(at)))
            return static_cast<int64_t>(at);
    return -1;
}

// The MIDI track's clip holds its key from beat 2 to 4.
constexpr int kKey = 67, kPressQuarter = 1, kReleaseQuarter = 3;

// The shell step of the play, once Qtractor's ports are up: jack_rec records from before JACK's
// transport starts until after it stops (without Qtractor's ports it would wait for ever).
std::string recording(const std::string& dir) {
    std::ostringstream s;
    s << "sleep 2\n"
         "jack_rec -f '" << dir << "/rec.wav' -d " << kRecordSeconds << " -b 32 "
         "Qtractor:Master/out_1 Qtractor:Master/out_2 Qtractor:Keys/out_1 Qtractor:Keys/out_2 > '" << dir
      << "/jack_rec.log' 2>&1 &\n"
         "RP=$!\n"
         // The transport starts once jack_rec takes its input (a busy machine may be slow to).
         "i=0; while [ $i -lt 100 ] && ! jack_lsp -c | grep -q '^   jackrec'; do sleep 0.05; i=$((i+1)); done\n"
         "sleep 0.5; echo play | jack_transport > /dev/null 2>&1\n"
         "sleep 2.5; echo stop | jack_transport > /dev/null 2>&1\n"
         "wait $RP; R=$?\n";
    return s.str();
}

// The runs start before the first test and end after the last: Qtractor takes seconds to start,
// and the two start side by side.
class ClapQtractor : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }

    // The play, on a screen that holds the editor at 2 x.
    struct Play {
        testsupport::TempDir tmp{"seqsynth-qtractor"};
        const std::string dir = tmp.path();
        const std::string wave = dir + "/table.wav";
        testsupport::Xvfb xvfb{"1600x1000x24"};
        std::vector<uint8_t> masterState, keysState;
        QtractorRun run;
        std::string failure;  // why it did not start

        void start() {
            std::vector<int16_t> samples(3000);
            for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 331);
            if (!testsupport::writeWave(wave, {samples})) failure = "no wave file";
            // A state with a tempo other than the session's, oscillator B playing the file, alone
            // and loud, and the host's transport for the clock.
            std::vector<ParamChange> settings = {{0, fnv1a("bpm"), 133.0},
                                                 {0, fnv1a("clock"), 2.0},
                                                 {0, fnv1a("bvolume"), 1.0},
                                                 {0, fnv1a("volume"), 1.0},
                                                 {0, fnv1a("seqbsqsa"), 0.0}};
            for (int i = 0; i < 10; ++i) settings.push_back({0, fnv1a("comby" + std::to_string(i)), 9});
            {
                TestHost host;
                Instance synth(module(), host);
                synth.flush(settings);
                std::optional<seqsynth::SynthState> state =
                    seqsynth::parseState(synth.save().value_or(std::vector<uint8_t>{}));
                if (!state) {
                    failure = "no state";
                    return;
                }
                state->wavePath = wave;
                state->values[seqsynth::kParamSeqBType] = 0.13f;  // a loaded file's entry
                masterState = seqsynth::serializeState(*state);
            }
            // The MIDI track's instance: the host's transport, and sound only while a key is held,
            // the sequences following it (a fifth above "Root").
            {
                TestHost host;
                Instance synth(module(), host);
                synth.flush({{0, fnv1a("clock"), 2.0}, {0, fnv1a("keys"), 2.0}, {0, fnv1a("root"), 60.0}});
                keysState = synth.save().value_or(std::vector<uint8_t>{});
            }
            const std::vector<uint8_t> midi = oneNote(kKey, kPressQuarter, kReleaseQuarter);
            std::ofstream(dir + "/keys.mid", std::ios::binary)
                .write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
            if (keysState.empty() || xvfb.display().empty()) failure = "no keys' state or no Xvfb";
            if (!failure.empty()) return;
            if (!run.start(dir, xvfb.display(),
                           session(dir, kSessionTempo, masterState, KeysTrack{keysState, dir + "/keys.mid", 44100 * 4}),
                           "^Qtractor:\\(Master\\|Keys\\)/out", 4, recording(dir)))
                failure = "the run did not start";
        }
    };
#ifdef SEQSYNTH_QTRACTOR_EDITOR
    struct Desktop200;
    static inline Desktop200* desktop200_ = nullptr;
#endif

    static inline std::string skip_;
    static inline Play* play_ = nullptr;
};

TEST_F(ClapQtractor, PlaysWithItsTransportAndTheKeysOfAMidiTrack) {
    ASSERT_TRUE(play_->failure.empty()) << play_->failure;
    const std::string& dir = play_->dir;
    const uint32_t pressAt = kPressQuarter * 60 * 44100 / kSessionTempo;
    const uint32_t releaseAt = kReleaseQuarter * 60 * 44100 / kSessionTempo;

    // Our render of a host that stands a while, then plays from bar 1 at the session's tempo:
    // the samples from the start on (with the fade in from the silence before); with `keys`, the
    // clip's key at its samples. Made while Qtractor starts.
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
    const std::vector<int32_t> expected = asRecorded(render(&play_->masterState), dir + "/expected.wav");
    const std::vector<int32_t> plain = asRecorded(render(nullptr), dir + "/plain.wav");
    ASSERT_EQ(expected.size(), kReferenceFrames);
    const std::vector<int32_t> expectedKeys = asRecorded(render(&play_->keysState, true), dir + "/keys.wav");

    const std::optional<int> status = play_->run.ready(180);
    ASSERT_EQ(status, 0) << play_->run.logs() << play_->run.log("jack_rec.log");
    const std::vector<std::vector<int32_t>> recorded = readInts(dir + "/rec.wav");
    ASSERT_EQ(recorded.size(), 4u) << play_->run.log("ports.txt");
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

#ifdef SEQSYNTH_QTRACTOR_EDITOR
// The editor in Qtractor's windows, found and worked as a user would: on the screen, with XTest.

// On a desktop at 200 %: Xft.dpi 192 in the server's resources before Qtractor starts, so that
// Qt scales Qtractor as well. One instance on the Master bus, its clock the host's transport,
// which stands: no step is lit.
struct ClapQtractor::Desktop200 {
    testsupport::TempDir tmp{"seqsynth-qtractor-200"};
    const std::string dir = tmp.path();
    testsupport::Xvfb xvfb{"2400x1600x24"};
    std::vector<uint8_t> state;
    QtractorRun run;
    std::string failure;

    void start() {
        Display* display = xvfb.display().empty() ? nullptr : XOpenDisplay(xvfb.display().c_str());
        if (!display) {
            failure = "no Xvfb";
            return;
        }
        // Xvfb's own connection keeps the server, and this property, after ours closes.
        const char kResources[] = "Xft.dpi:\t192\n";
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "RESOURCE_MANAGER", False),
                        XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(kResources),
                        static_cast<int>(sizeof kResources - 1));
        XCloseDisplay(display);
        {
            TestHost host;
            Instance synth(module(), host);
            synth.flush({{0, fnv1a("clock"), 2.0}});
            state = synth.save().value_or(std::vector<uint8_t>{});
        }
        if (state.empty()) failure = "no state";
        else if (!run.start(dir, xvfb.display(), session(dir, kSessionTempo, state), "^Qtractor:Master/out", 2, "R=0\n"))
            failure = "the run did not start";
    }
};

// Where a right-click opens the zoom menu: the background, in layout pixels.
constexpr CPoint kZoomPlace{300, 60};
constexpr int32_t kZoom100 = 0, kZoom200 = 3;  // entries of the menu

// Qtractor's window around an instance's editor (a top-level window: no window manager runs)
// and ours inside it.
struct Embedded {
    Window frame = 0;
    Window editor = 0;
};

// A connection to a run's server: the screen, and a user's pointer.
class QtractorScreen {
public:
    explicit QtractorScreen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~QtractorScreen() {
        if (display_) XCloseDisplay(display_);
    }
    QtractorScreen(const QtractorScreen&) = delete;
    QtractorScreen& operator=(const QtractorScreen&) = delete;

    bool connected() const { return display_ != nullptr; }
    int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
    int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }
    std::vector<uint32_t> pixels(const CRect& area) {
        return testsupport::windowPixels(display_, DefaultRootWindow(display_), area);
    }
    std::vector<uint32_t> pixels() { return pixels(CRect{0, 0, width(), height()}); }

    // A window's place on the screen; empty if it is gone.
    CRect placeOf(Window window) {
        XWindowAttributes attributes{};
        Window child = 0;
        int x = 0, y = 0;
        if (!window || !XGetWindowAttributes(display_, window, &attributes) ||
            !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
            return {};
        return CRect{x, y, x + attributes.width, y + attributes.height};
    }

    // The top-level window whose title starts with `title`, and its one child.
    Embedded find(const std::string& title) {
        Embedded found;
        for (Window top : testsupport::childWindows(display_, DefaultRootWindow(display_))) {
            if (this->title(top).rfind(title, 0) != 0) continue;
            const std::vector<Window> inside = testsupport::childWindows(display_, top);
            if (inside.size() == 1) found = {top, inside[0]};
        }
        return found;
    }

    // Presses and releases `button` `times` times at `at`, as quickly as a double-click, then
    // puts the pointer in the screen's corner, off every window that matters (no tooltip).
    void click(CPoint at, unsigned button = 1, int times = 1) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), at.x, at.y, 0);
        XSync(display_, False);
        for (int i = 0; i < times; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            XTestFakeButtonEvent(display_, button, True, 0);
            XTestFakeButtonEvent(display_, button, False, 0);
            XSync(display_, False);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        XTestFakeMotionEvent(display_, DefaultScreen(display_), width() - 1, height() - 1, 0);
        XSync(display_, False);
    }

private:
    std::string title(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 256, False,
                               XInternAtom(display_, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data)
            out.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return out;
    }

    Display* display_;
};

// The middle of the rightmost plug-in item on the screen. A plug-in list is a patch of
// kPluginListColour under a frame Qt draws in a darker tone of it; an item lies between the two,
// as tall as a line of text.
std::optional<CPoint> rightmostPluginItem(const std::vector<uint32_t>& pixels, int width) {
    const auto w = static_cast<size_t>(width);
    const auto isList = [&](size_t at) { return pixels[at] == kPluginListColour; };
    const auto isFrame = [&](size_t at) {
        const uint32_t r = pixels[at] >> 16, g = (pixels[at] >> 8) & 0xff, b = pixels[at] & 0xff;
        return r >= 0x80 && b >= 0x80 && g < 0x60;
    };
    std::vector<uint8_t> seen(pixels.size());
    std::optional<CPoint> best;
    for (size_t start = 0; start < pixels.size(); ++start) {
        if (seen[start] || !isList(start)) continue;
        CRect box{static_cast<int>(start % w), static_cast<int>(start / w), 0, 0};
        box.right = box.left + 1;
        box.bottom = box.top + 1;
        std::vector<size_t> todo{start};
        seen[start] = 1;
        while (!todo.empty()) {
            const size_t at = todo.back();
            todo.pop_back();
            const int x = static_cast<int>(at % w), y = static_cast<int>(at / w);
            box = CRect{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
            const size_t next[] = {x > 0 ? at - 1 : at, x + 1 < width ? at + 1 : at, at >= w ? at - w : at, at + w};
            for (size_t n : next)
                if (n < pixels.size() && !seen[n] && isList(n)) {
                    seen[n] = 1;
                    todo.push_back(n);
                }
        }
        if (box.width() < 20 || box.height() < 20) continue;
        // Up from the patch in its middle column to the frame: an empty list's is right above.
        const int middle = (box.left + box.right) / 2;
        int y = box.top - 1;
        while (y >= 0 && box.top - y < 80 && !isFrame(static_cast<size_t>(y) * w + static_cast<size_t>(middle))) --y;
        if (y < 0 || box.top - y >= 80 || box.top - y < 8) continue;
        const CPoint item{middle, (y + box.top) / 2};
        if (!best || item.x > best->x) best = item;
    }
    return best;
}

// Writes the screen around `place` to the folder SEQSYNTH_QTRACTOR_SCREENSHOTS names, if any,
// for a person to look at.
void keepScreenshot(QtractorScreen& screen, const CRect& place, const std::string& name) {
    const char* folder = std::getenv("SEQSYNTH_QTRACTOR_SCREENSHOTS");
    if (!folder) return;
    const CRect around = CRect{place.left - 16, place.top - 16, place.right + 16, place.bottom + 16}.intersection(
        CRect{0, 0, screen.width(), screen.height()});
    EXPECT_TRUE(writePng(std::string(folder) + "/" + name, screen.pixels(around), around.width(), around.height()))
        << name;
}

// Double-clicks the rightmost plug-in item in the mixer (Qtractor then opens the plug-in's own
// editor embedded) and finds the window Qtractor makes for it, titled `title...`. A double-click
// is tried again only after a while: on an open editor it might close it.
void openEditor(QtractorScreen& screen, const std::string& title, Embedded& found) {
    for (int attempt = 0; attempt < 3 && !found.editor; ++attempt) {
        std::optional<CPoint> item;
        for (int look = 0; look < 50 && !(item = rightmostPluginItem(screen.pixels(), screen.width())); ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!item) break;
        screen.click(*item, 1, 2);
        for (int wait = 0; wait < 80 && !found.editor; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            found = screen.find(title);
        }
    }
    if (!found.editor) keepScreenshot(screen, CRect{0, 0, screen.width(), screen.height()}, "no-editor.png");
    ASSERT_NE(found.editor, 0u) << "no window \"" << title << "...\" with one inside";
}

// The editor's window once it is width x height in a frame that fits it (up to `slack` pixels
// more across), showing `expected` (or as it is after a few seconds); kept as `name`.
void expectShows(QtractorScreen& screen, const Embedded& e, int width, int height, int slack,
                 const std::vector<uint32_t>& expected, const std::string& name) {
    ASSERT_EQ(expected.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
    CRect editor, frame;
    std::vector<uint32_t> shot;
    const auto fits = [&] {
        editor = screen.placeOf(e.editor);
        frame = screen.placeOf(e.frame);
        return editor.width() == width && editor.height() == height && frame.left == editor.left &&
               frame.top == editor.top && frame.width() - width >= 0 && frame.width() - width <= slack &&
               frame.height() == height;
    };
    for (int attempt = 0; attempt < 100 && !(fits() && (shot = screen.pixels(editor)) == expected); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    keepScreenshot(screen, frame, name);
    EXPECT_EQ(editor.width(), width);
    EXPECT_EQ(editor.height(), height);
    EXPECT_TRUE(fits()) << "Qtractor's frame is " << frame.width() << " x " << frame.height() << " at " << frame.left
                        << ", " << frame.top << "; the editor " << editor.width() << " x " << editor.height()
                        << " at " << editor.left << ", " << editor.top;
    size_t differing = 0;
    for (size_t i = 0; i < std::min(shot.size(), expected.size()); ++i) differing += shot[i] != expected[i];
    EXPECT_EQ(shot.size(), expected.size());
    EXPECT_EQ(differing, 0u) << "of " << expected.size() << " pixels";
}

// A right-click on the editor's background, drawn at `factor`, then the zoom menu's `entry`.
void chooseZoom(QtractorScreen& screen, const Embedded& e, int factor, const CRect& list, int32_t entry) {
    const CRect at = screen.placeOf(e.editor);
    screen.click(CPoint{at.left + kZoomPlace.x * factor, at.top + kZoomPlace.y * factor}, 3);
    screen.click(CPoint{at.left + (list.left + 10) * factor, at.top + (list.top + 1 + 13 * entry + 6) * factor});
}

// After the play, the Master instance's editor opened from the mixer: Qtractor's frame holds just
// our window, which shows what the toolkit draws for the state (the file's name in the wave
// menu, no step lit: the transport stands). The zoom menu's 200 %: Qtractor makes room, and the
// window shows the toolkit's drawing at 2 x.
TEST_F(ClapQtractor, ShowsTheEditorAsTheToolkitDrawsItAndFollowsTheZoom) {
    ASSERT_TRUE(play_->failure.empty()) << play_->failure;
    const std::optional<int> status = play_->run.ready(180);
    ASSERT_TRUE(status && *status != 5 && *status < 90) << play_->run.logs();
    const PrivateConfig config;  // the zoom menu's place, asked with no zoom of the user's
    const CRect list = testsupport::zoomListRect(kZoomPlace);
    ASSERT_FALSE(list.isEmpty());
    const std::optional<seqsynth::SynthState> state = seqsynth::parseState(play_->masterState);
    ASSERT_TRUE(state);

    QtractorScreen screen(play_->xvfb.display());
    ASSERT_TRUE(screen.connected());
    Embedded e;
    ASSERT_NO_FATAL_FAILURE(openEditor(screen, "seqsynth - Master", e));
    ASSERT_NO_FATAL_FAILURE(
        expectShows(screen, e, 525, 244, 0, toolkitDrawing(1.0, storedValues(*state), play_->wave), "qtractor-100.png"));
    chooseZoom(screen, e, 1, list, kZoom200);
    expectShows(screen, e, 1050, 488, 0, toolkitDrawing(2.0, storedValues(*state), play_->wave),
                "qtractor-100-zoom-200.png");
}

// On a desktop at 200 % Qt scales Qtractor by 2, and Qtractor gives no set_scale: the editor opens
// at 2 x from the X resource, 1050 x 488 showing the toolkit's drawing at 2 x, and Qtractor's
// frame, which takes the size we report in its own pixels, is brought to fit it. The zoom menu's
// 100 %: the 1 x drawing, in a frame of 526 x 244 (its unit is two of our pixels).
TEST_F(ClapQtractor, OnADesktopAt200PercentTheEditorIsTwiceTheSizeInAFrameThatFits) {
    ASSERT_TRUE(desktop200_->failure.empty()) << desktop200_->failure;
    const std::optional<int> status = desktop200_->run.ready(120);
    ASSERT_EQ(status, 0) << desktop200_->run.logs();
    const PrivateConfig config;
    const CRect list = testsupport::zoomListRect(kZoomPlace);
    ASSERT_FALSE(list.isEmpty());
    const std::optional<seqsynth::SynthState> state = seqsynth::parseState(desktop200_->state);
    ASSERT_TRUE(state);

    QtractorScreen screen(desktop200_->xvfb.display());
    ASSERT_TRUE(screen.connected());
    Embedded e;
    ASSERT_NO_FATAL_FAILURE(openEditor(screen, "seqsynth - Master", e));
    ASSERT_NO_FATAL_FAILURE(
        expectShows(screen, e, 1050, 488, 0, toolkitDrawing(2.0, storedValues(*state)), "qtractor-200.png"));
    chooseZoom(screen, e, 2, list, kZoom100);
    expectShows(screen, e, 525, 244, 1, toolkitDrawing(1.0, storedValues(*state)), "qtractor-200-zoom-100.png");
}
#endif

void ClapQtractor::SetUpTestSuite() {
#ifdef SEQSYNTH_SANITIZED
    skip_ = "sanitized modules cannot load into Qtractor";
    return;
#endif
    for (const char* program :
         {"qtractor", "jackd", "jack_rec", "jack_lsp", "jack_wait", "jack_transport", "unshare", "timeout", "Xvfb"})
        if (!testsupport::onPath(program)) {
            skip_ = std::string(program) + " is not installed";
            return;
        }
    if (geteuid() != 0) {
        skip_ = "a private /dev/shm needs root";
        return;
    }
    play_ = new Play;
    play_->start();
#ifdef SEQSYNTH_QTRACTOR_EDITOR
    desktop200_ = new Desktop200;
    desktop200_->start();
#endif
}
void ClapQtractor::TearDownTestSuite() {
    // Both end side by side.
    if (play_) play_->run.requestStop();
#ifdef SEQSYNTH_QTRACTOR_EDITOR
    if (desktop200_) desktop200_->run.requestStop();
#endif
    delete play_;
    play_ = nullptr;
#ifdef SEQSYNTH_QTRACTOR_EDITOR
    delete desktop200_;
    desktop200_ = nullptr;
#endif
}

}  // namespace
}  // namespace claptest

// One ctest entry runs every test here: it reports a skip (77) only when all were skipped.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    return status == 0 && tests.successful_test_count() == 0 && tests.skipped_test_count() > 0 ? 77 : status;
}
