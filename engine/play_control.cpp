// The play settings at work: the host's tempo and position, the keys, the fades.
#include "engine/play_control.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/engine.h"

namespace seqsynth {
namespace {

constexpr double kFadeSeconds = 0.005;

bool sameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

}  // namespace

void PlayControl::write(int32_t index, float value) {
    if (!isPlaySetting(index) || !std::isfinite(value)) return;
    const float stored = toStored(index, static_cast<double>(value));
    float& slot = settings_[static_cast<size_t>(index - kFirstPlaySetting)];
    if (sameBits(slot, stored)) return;
    slot = stored;
    audioDirty_ = true;
    if (index == kParamClock) {
        clockChanged_ = true;
        applyTempo();
    }
}

void PlayControl::setPositionTolerance(double samples) {
    if (samples >= 0.0) tolerance_ = samples;  // NaN keeps the one before
}

bool PlayControl::applyTempo() {
    std::optional<float> wanted;
    if (clock() != ClockSource::kOwn && hostTempo_) wanted = toStored(kParamBpm, *hostTempo_);
    const std::optional<float> applied = engine_.tempoOverride();
    if (wanted.has_value() == applied.has_value() && (!wanted || sameBits(*wanted, *applied))) return false;
    // As a write of the BPM setting: derivation, then the step-time rebuild.
    engine_.setTempoOverride(wanted);
    engine_.derive();
    engine_.rebuildStepTimes();
    return true;
}

bool PlayControl::audible() const {
    if (clock() == ClockSource::kHostTransport && playing_ == false) return false;
    return !(keys() == KeysMode::kPlayWhileHeld && heldCount_ == 0);
}

int32_t PlayControl::transpose() const {
    if (keys() == KeysMode::kOff || heldCount_ == 0) return 0;
    return static_cast<int32_t>(held_[static_cast<size_t>(heldCount_ - 1)]) -
           static_cast<int32_t>(setting(kParamRoot));
}

void PlayControl::applyKeys() {
    const int32_t semitones = transpose();
    if (semitones == appliedTranspose_) return;
    engine_.setTranspose(semitones);
    appliedTranspose_ = semitones;
}

int32_t PlayControl::fadeLength() const {
    return std::max(1, static_cast<int32_t>(kFadeSeconds * static_cast<double>(engine_.sampleRate())));
}

void PlayControl::settleStart() {
    if (started_) return;
    started_ = true;
    level_ = open_ ? fadeLength() : 0;
}

void PlayControl::releaseKeys() {
    heldCount_ = 0;
    audioDirty_ = true;
    started_ = false;
}

void PlayControl::syncDirtyAudioSide() {
    audioDirty_ = false;
    // A clock that now follows the host's position takes the next report as a start.
    if (clockChanged_) tracking_ = false;
    clockChanged_ = false;
    applyKeys();
    open_ = audible();
}

double PlayControl::quartersPerSample() {
    const double tempo = hostTempo_ ? *hostTempo_ : static_cast<double>(engine_.audioState().set.tempo);
    const float rate = engine_.sampleRate();
    if (tempo != perSampleTempo_ || rate != perSampleRate_) {
        perSampleTempo_ = tempo;
        perSampleRate_ = rate;
        // No tempo: the position does not move, and tells nothing.
        const bool moves = tempo > 0.0 && std::isfinite(tempo) && rate > 0.0f;
        quartersPerSample_ =
            moves ? tempo / static_cast<double>(kSecondsPerMinute) / static_cast<double>(rate) : 0.0;
    }
    return quartersPerSample_;
}

// The cycle lies on the host's timeline from position 0, measures × 4 quarter notes long; the
// sample counter within it counts at the engine's cycle length.
void PlayControl::locateAtPosition(bool restart) {
    const EngineSettings& set = engine_.audioState().set;
    const double quarters = static_cast<double>(set.measureCount) * static_cast<double>(kBeatsPerMeasure);
    const double length = static_cast<double>(set.cycleLengthSamples);
    int64_t samples = 0;
    if (quarters > 0.0 && length > 0.0 && std::isfinite(length)) {
        const double start = std::floor(position_ / quarters) * quarters;
        const double into = (position_ - start) / quarters * length;
        if (std::isfinite(into)) samples = std::llround(std::clamp(into, 0.0, std::ceil(length)));
    }
    engine_.locate(samples, restart);
}

void PlayControl::hostTime(const HostTime& time) {
    // Most reports repeat the tempo: only a new one is turned into a BPM value.
    bool newTempo = false;
    if (time.tempo && std::isfinite(*time.tempo) && *time.tempo > 0.0 && hostTempo_ != time.tempo) {
        hostTempo_ = *time.tempo;
        newTempo = true;
    }
    bool started = false, playingChanged = false;
    if (time.playing && playing_ != time.playing) {
        started = *time.playing;
        playingChanged = true;
        playing_ = *time.playing;
    }
    bool jumped = false;
    if (time.position && std::isfinite(*time.position)) {
        // Where exact frames agree with the own count, so does the own position, more closely
        // than a position the host rounded: it stays.
        bool counted = false;
        if (!tracking_) {
            jumped = true;
        } else if (time.frame && frame_) {
            jumped = std::fabs(static_cast<double>(*time.frame - *frame_)) > tolerance_;
            counted = !jumped;
        } else {
            jumped = quartersPerSample() > 0.0 &&
                     std::fabs(*time.position - position_) / quartersPerSample_ > tolerance_;
        }
        tracking_ = true;
        if (!counted) position_ = *time.position;
        frame_ = time.frame;
    }
    // The usual report: the same tempo and state, the position where the own count has it.
    if (!newTempo && !playingChanged && !jumped) return;
    const bool tempoChanged = newTempo && applyTempo();
    if (tempoChanged) engine_.publishAndTake();
    // Stopped, the sequencers stand still; the start puts them where the host is.
    if (clock() == ClockSource::kHostTransport && tracking_ && playing_ != false) {
        if (started || jumped) {
            locateAtPosition(true);
        } else if (tempoChanged) {
            // The counter counts samples: at the new tempo the host's position lies elsewhere.
            locateAtPosition(false);
        }
    }
    open_ = audible();
}

void PlayControl::key(const TimedKey& key) {
    // A key at the start's first sample finds the gate as the settings left it: a first key of
    // "Play while held" fades in from silence.
    settleStart();
    const bool noneHeld = heldCount_ == 0;
    const auto held = held_.begin();
    auto forget = [&](int32_t k) {
        const auto end = held + heldCount_;
        const auto at = std::find(held, end, static_cast<uint8_t>(k));
        if (at == end) return;
        std::copy(at + 1, end, at);
        --heldCount_;
    };
    const bool valid = key.key >= 0 && key.key <= kMaxKey;
    switch (key.action) {
    case KeyAction::kPress:
        if (!valid) return;
        forget(key.key);
        held_[static_cast<size_t>(heldCount_++)] = static_cast<uint8_t>(key.key);
        break;
    case KeyAction::kRelease:
        if (!valid) return;
        forget(key.key);
        break;
    case KeyAction::kReleaseAll:
        heldCount_ = 0;
        break;
    }
    applyKeys();
    if (keys() == KeysMode::kPlayWhileHeld && noneHeld && heldCount_ > 0) {
        // The cycle starts over, unless the host's position is what counts.
        if (clock() != ClockSource::kHostTransport)
            engine_.locate(0, true);
        else if (tracking_ && playing_ != false)
            locateAtPosition(true);
    }
    open_ = audible();
}

void PlayControl::render(const float* in, float* out, int32_t frames) {
    if (frames <= 0) return;
    // A first block that is silent (a stopped host, no key held) starts so, without a fade.
    settleStart();
    const int32_t fade = fadeLength();
    level_ = std::min(level_, fade);
    if (!open_ && level_ == 0) {
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames));
    } else {
        engine_.process(in, out, frames, false);
        if (!open_ || level_ != fade) {
            // A linear ramp, one step a sample: silent from the fade's length on.
            for (int32_t i = 0; i < frames; ++i) {
                // Silence is +0, whatever the sign of what it silences.
                out[i] = level_ == 0 ? 0.0f : out[i] * (static_cast<float>(level_) / static_cast<float>(fade));
                level_ = open_ ? std::min(fade, level_ + 1) : std::max(0, level_ - 1);
            }
        }
    }
    if (tracking_ && playing_ != false) {
        position_ += static_cast<double>(frames) * quartersPerSample();
        if (frame_) *frame_ += frames;
    }
}

}  // namespace seqsynth
