/*
 * Picks LED and vibration events out of the timeline and writes both as samples of three integers:
 * a kind, an on flag and a value. They share one stream, so the first integer is what tells a
 * reader of the samples which of the two it has.
 */
#include "kelschedule/CKELLedVibScheduler.h"

#include "SampleBytes.h"
#include "kelmodel/KelEventLedCtrl.h"
#include "kelmodel/KelEventVibCtrl.h"

using namespace kel::model;

namespace kel::schedule {

using kel::base::HRESULT;

using namespace kel::base;

namespace {

constexpr std::uint32_t kLedColors[16] = {
    0x000000, 0x7F0000, 0x007F00, 0x7F7F00, 0x00007F, 0x7F007F, 0x007F7F, 0xBEBEBE,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

}  // namespace

CKELLedVibScheduler::CKELLedVibScheduler(const KelFile& file) : CKELEventScheduler(file) {}

// Colors count from 1 while the table counts from 0: color 10 reads entry 9, 0xFF0000. Anything
// outside 1 to 16 gives 0, the same value as color 1.
std::uint32_t CKELLedVibScheduler::LedColorValue(int color) {
    return color >= 1 && color <= 16 ? kLedColors[color - 1] : 0;
}

ScheduledEvent CKELLedVibScheduler::NextEvent() {
    Search search;
    TimelineEvent next;
    while (NextOfTimeline(search, next)) {
        const int kind = next.kind;
        if (kind == KelEvent::kTypeLedCtrl || kind == KelEvent::kTypeVibCtrl)
            return {next.track, next.event, next.time};
    }
    return {};
}

HRESULT CKELLedVibScheduler::WriteSample(const ScheduledEvent& event, SchedulerSample& sample) {
    if (event.event == nullptr) return S_FALSE;
    KelBytes bytes;
    if (const auto* led = dynamic_cast<const KelEventLedCtrl*>(event.event)) {
        // Kind 0 is the LED, with its color as the value; kind 1 below is the vibration, with its
        // pattern.
        appendInt32(bytes, 0);
        appendInt32(bytes, led->isOn() ? 1 : 0);
        appendInt32(bytes, static_cast<std::int32_t>(LedColorValue(led->getColor())));
    } else if (const auto* vibration = dynamic_cast<const KelEventVibCtrl*>(event.event)) {
        appendInt32(bytes, 1);
        appendInt32(bytes, vibration->isOn() ? 1 : 0);
        appendInt32(bytes, vibration->getPattern());
    } else {
        return E_FAIL;
    }
    return CopyToSample(sample, bytes, false);
}

}  // namespace kel::schedule
