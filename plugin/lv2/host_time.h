// The host's time as LV2 hosts send it, a time:Position object, in the core's terms: tempo and
// song position in quarter notes (time:beatUnit says what note a beat is), playing from
// time:speed, and the host's exact frame. Hosts differ in the number types they use (Int, Long,
// Float, Double): each is taken for every field. Audio thread: no allocation.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/realtime_events.h"
#include "plugin/lv2/atom_reader.h"

namespace seqsynth::lv2 {

struct TimeUris {
    NumberTypes numbers;
    LV2_URID position, speed, bar, barBeat, beat, beatUnit, beatsPerBar, beatsPerMinute, frame;
};

inline TimeUris mapTimeUris(const LV2_URID_Map& map) {
    auto m = [&map](const char* uri) { return map.map(map.handle, uri); };
    return {{m(LV2_ATOM__Int), m(LV2_ATOM__Long), m(LV2_ATOM__Float), m(LV2_ATOM__Double)},
            m(LV2_TIME__Position),
            m(LV2_TIME__speed),
            m(LV2_TIME__bar),
            m(LV2_TIME__barBeat),
            m(LV2_TIME__beat),
            m(LV2_TIME__beatUnit),
            m(LV2_TIME__beatsPerBar),
            m(LV2_TIME__beatsPerMinute),
            m(LV2_TIME__frame)};
}

// The meter as the reports so far gave it, for hosts that report only what changed.
struct Meter {
    double beatUnit = 4.0;  // what a beat is (4: a quarter note) until a host says otherwise
    std::optional<double> beatsPerBar;
};

inline HostTime hostTimeOf(const LV2_Atom_Object* object, const TimeUris& uris, Meter& meter) {
    const LV2_Atom *speed = nullptr, *bar = nullptr, *barBeat = nullptr, *beat = nullptr, *beatUnit = nullptr,
                   *beatsPerBar = nullptr, *beatsPerMinute = nullptr, *frame = nullptr;
    getProperties(object, {{uris.speed, &speed},
                           {uris.bar, &bar},
                           {uris.barBeat, &barBeat},
                           {uris.beat, &beat},
                           {uris.beatUnit, &beatUnit},
                           {uris.beatsPerBar, &beatsPerBar},
                           {uris.beatsPerMinute, &beatsPerMinute},
                           {uris.frame, &frame}});
    auto number = [&](const LV2_Atom* atom) -> std::optional<double> {
        const std::optional<double> v = numberOf(atom, uris.numbers);
        return v && std::isfinite(*v) ? v : std::nullopt;
    };
    if (const auto unit = number(beatUnit); unit && *unit > 0.0) meter.beatUnit = *unit;
    if (const auto perBar = number(beatsPerBar); perBar && *perBar > 0.0) meter.beatsPerBar = *perBar;
    const double quartersPerBeat = 4.0 / meter.beatUnit;

    HostTime time;
    if (const auto bpm = number(beatsPerMinute)) time.tempo = *bpm * quartersPerBeat;
    // Beats since the song's start: the bar and the beat in it where the host gives them (Ardour
    // does), else time:beat.
    const auto bars = number(bar), inBar = number(barBeat);
    std::optional<double> beats;
    if (bars && inBar && meter.beatsPerBar) beats = *bars * *meter.beatsPerBar + *inBar;
    else beats = number(beat);
    if (beats) time.position = *beats * quartersPerBeat;
    if (const auto rate = number(speed)) time.playing = *rate != 0.0;
    // A frame count no host reaches (2^62 samples is 3 million years at 48 kHz) is no count.
    if (const auto f = number(frame); f && std::fabs(*f) < 0x1p62) time.frame = static_cast<int64_t>(*f);
    return time;
}

}  // namespace seqsynth::lv2
