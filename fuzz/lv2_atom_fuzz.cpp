// libFuzzer target: arbitrary bytes as the events of the LV2 plug-in's control sequence, run()
// as a host would (urid:map, a worker that refuses all work, so no file is ever opened), then
// the plug-in's notify messages and the same bytes read as the UI reads a notify message. Each
// buffer has its exact size on the heap, so a read past any end is caught. The URIs have fixed
// numbers (kUris below, from 1), which the seeds in scripts/make_fuzz_corpus.py use.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/lv2/atom_reader.h"
#include "plugin/lv2/ui_ports.h"
#include "plugin/lv2/uris.h"

namespace {

namespace lv2 = seqsynth::lv2;

const char* const kUris[] = {
    LV2_ATOM__Sequence, LV2_ATOM__Object,   LV2_ATOM__Path,       LV2_ATOM__String,  LV2_ATOM__URID,
    LV2_PATCH__Set,     LV2_PATCH__Get,     LV2_PATCH__property,  LV2_PATCH__value,  lv2::kWaveUri,
    lv2::kWaveStatusUri, lv2::kOutcomeUri,  LV2_ATOM__eventTransfer, LV2_ATOM__Int,  LV2_ATOM__Long,
    LV2_ATOM__Float,    LV2_ATOM__Double,   LV2_TIME__Position,   LV2_TIME__speed,   LV2_TIME__bar,
    LV2_TIME__barBeat,  LV2_TIME__beatUnit, LV2_TIME__beatsPerBar, LV2_TIME__beatsPerMinute, LV2_TIME__frame,
    LV2_MIDI__MidiEvent, lv2::kReasonUri, LV2_ATOM__Vector, lv2::kPlayPositionUri, lv2::kStepsUri,
    lv2::kSamplesUri,
};

std::vector<std::string>& mapped() {
    static std::vector<std::string> uris(std::begin(kUris), std::end(kUris));
    return uris;
}

LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    std::vector<std::string>& uris = mapped();
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

LV2_Worker_Status refuseWork(LV2_Worker_Schedule_Handle, uint32_t, const void*) { return LV2_WORKER_ERR_NO_SPACE; }

constexpr uint32_t kFrames = 64;
constexpr uint32_t kNotifyBytes = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    LV2_URID_Map map{nullptr, mapUri};
    LV2_Worker_Schedule schedule{nullptr, refuseWork};
    const LV2_Feature mapFeature{LV2_URID__map, &map}, scheduleFeature{LV2_WORKER__schedule, &schedule};
    const LV2_Feature* features[] = {&mapFeature, &scheduleFeature, nullptr};
    const LV2_Descriptor* d = lv2_descriptor(0);
    LV2_Handle h = d->instantiate(d, 44100.0, "", features);
    if (h == nullptr) std::abort();

    // The control sequence: its header, then the input as its events.
    const size_t total = sizeof(LV2_Atom_Sequence) + size;
    std::unique_ptr<uint8_t[]> control(new uint8_t[total]);
    LV2_Atom_Sequence header{};
    header.atom.size = static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body) + size);
    header.atom.type = mapUri(nullptr, LV2_ATOM__Sequence);
    std::memcpy(control.get(), &header, sizeof header);
    if (size > 0) std::memcpy(control.get() + sizeof header, data, size);

    std::unique_ptr<uint8_t[]> notify(new uint8_t[kNotifyBytes]);
    const LV2_Atom capacity{kNotifyBytes - static_cast<uint32_t>(sizeof(LV2_Atom)), 0};
    std::memcpy(notify.get(), &capacity, sizeof capacity);

    std::vector<float> controls(lv2::kPortCount, 0.0f);
    std::vector<float> out(kFrames);
    for (uint32_t port = lv2::kPortFirstParameter; port < lv2::kPortCount; ++port)
        d->connect_port(h, port, &controls[port]);
    d->connect_port(h, lv2::kPortControl, control.get());
    d->connect_port(h, lv2::kPortNotify, notify.get());
    d->connect_port(h, lv2::kPortAudioOut, out.data());
    d->run(h, kFrames);
    for (float sample : out)
        if (!std::isfinite(sample)) std::abort();

    // What the plug-in wrote stays inside the notify buffer and reads as the UI reads it.
    const lv2::NoticeUris uris = lv2::mapNoticeUris(map);
    const auto* written = reinterpret_cast<const LV2_Atom_Sequence*>(notify.get());
    if (lv2::atomWithin(written, kNotifyBytes) == nullptr) std::abort();
    lv2::forEachEvent(written, header.atom.type, [&](const LV2_Atom_Event& event) {
        if (!lv2::readNotice(uris, static_cast<uint32_t>(sizeof(LV2_Atom) + event.body.size), &event.body))
            std::abort();  // the plug-in sends only messages its UI reads
    });
    d->cleanup(h);

    // The input itself as one notify message.
    std::unique_ptr<uint8_t[]> message(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(message.get(), data, size);
    (void)lv2::readNotice(uris, static_cast<uint32_t>(size), message.get());
    return 0;
}
