// How seqsynth plays with its host: the three play settings ("Clock", "Keys", "Root"), the
// host's tempo and position, the player's keys, and the fades in and out they call for. It
// drives the engine through the same steps as the parameters do: the host's tempo as a BPM
// write, a locate of the sequencers, a factor on the note frequencies.
//
// "Host tempo": the host's tempo turned into the value a BPM write would store, derived and
// rebuilt as that write is (step indices and the cycle counter run on); a repeated tempo
// changes nothing. Without one, the BPM setting.
// "Host transport": the cycle (measures × 4 quarter notes) lies on the host's timeline from
// position 0. Between reports the plug-in plays on its own and counts where the host should be;
// it follows a report only where it lies more than the tolerance from that count (or where the
// frames jump), or at a start: then the sequencers are put where a play from the cycle's start
// would have them (a restart of the running fields first). Where exact frames agree with the own
// count, the own count stays the position (a host may round the one it reports). A new tempo moves
// only the counter and steps to that position. So a host playing from 0 at a steady tempo gets the
// plug-in's own play, bit for bit; the own cycle being up to a sample shorter than its length (it
// restarts on the sample that reaches it), it runs up to a sample a cycle ahead of the host's bar
// lines until the next locate.
// Stopped or in pre-roll: a 5 ms fade to silence, the sequencers standing still. No report at
// all: the plug-in's own play.
// "Keys": the last key still held transposes every note-driven frequency by key − "Root"
// semitones from its sample on; "Play while held" is silent (5 ms fade) while none is held, and
// a key pressed then starts the cycle over (at the host's position with "Host transport").
//
// Threads: write() is the write path's (the control side under the Synth's lock, or the audio
// thread on the real-time path); everything else is the real-time path's, on the audio thread.
// A write on the control side reaches the audio side at the next block (syncAudioSide).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/parameters.h"
#include "engine/realtime_events.h"

namespace seqsynth {

class Engine;

class PlayControl {
public:
    explicit PlayControl(Engine& engine) : engine_(engine) {}

    // ---- Write path. A play setting (63..65): whole numbers within its range; a non-finite
    // value changes nothing. Applies the tempo it implies (derive and rebuild when it changed).
    void write(int32_t index, float value);
    float setting(int32_t index) const { return settings_[static_cast<size_t>(index - kFirstPlaySetting)]; }
    // How far (in samples) the host's position may lie from the own count before it is followed;
    // at least 0.
    void setPositionTolerance(double samples);

    // ---- Real-time path.
    // What a write on the control side changed, on the audio side: the note factor, the gate, a
    // new start of the host's position.
    void syncAudioSide() {
        if (audioDirty_) syncDirtyAudioSide();
    }
    // A new start (an activation, or a host resuming its processing): every key counts as
    // released, since a host sends no releases for keys held across a pause, and the fade starts
    // afresh: silent from the first sample where nothing is to be heard.
    void releaseKeys();
    void hostTime(const HostTime& time);
    void key(const TimedKey& key);
    // Renders `frames` samples through the engine (none while it is silent and stays so, the
    // sequencers standing still), with the fade, and runs the own count of the host's position on.
    void render(const float* in, float* out, int32_t frames);

private:
    ClockSource clock() const { return static_cast<ClockSource>(setting(kParamClock)); }
    KeysMode keys() const { return static_cast<KeysMode>(setting(kParamKeys)); }
    // Parameter side: the host's tempo in place of the BPM setting where "Clock" asks for it;
    // true when the effective tempo changed (derived and rebuilt).
    bool applyTempo();
    bool audible() const;
    int32_t fadeLength() const;
    // The first sample or key after a start: the level is what the gate says there, full or
    // silent, with no fade from what sounded before the start.
    void settleStart();
    int32_t transpose() const;
    // Audio side: the sequencers where the host's position puts them.
    void locateAtPosition(bool restart);
    void applyKeys();
    void syncDirtyAudioSide();
    // The host's position moves this much a sample (0 without a tempo); kept for the tempo and
    // rate it was worked out for.
    double quartersPerSample();

    Engine& engine_;
    std::array<float, kNumPlaySettings> settings_{kPlaySettingDefaults[0], kPlaySettingDefaults[1],
                                                  kPlaySettingDefaults[2]};
    bool audioDirty_ = true;
    bool clockChanged_ = false;

    // The host's time as last reported.
    std::optional<double> hostTempo_;
    std::optional<bool> playing_;
    // The own count: the host position expected at the next sample, once the host gave one.
    bool tracking_ = false;
    double position_ = 0.0;
    std::optional<int64_t> frame_;
    double tolerance_ = 1.0;
    double quartersPerSample_ = 0.0;
    double perSampleTempo_ = -1.0;
    float perSampleRate_ = -1.0f;

    // Keys held, in the order pressed (the last one sounds).
    std::array<uint8_t, kMaxKey + 1> held_{};
    int32_t heldCount_ = 0;
    int32_t appliedTranspose_ = 0;

    // The fade: level_ / the fade's length is the output's gain, moving a step a sample towards
    // 1 while audible (open_), else towards 0. Set by settleStart.
    int32_t level_ = 0;
    bool open_ = true;
    // Nothing rendered and no key taken since the start or an activation.
    bool started_ = false;
};

}  // namespace seqsynth
