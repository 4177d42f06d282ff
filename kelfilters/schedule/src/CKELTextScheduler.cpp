#include "kelschedule/CKELTextScheduler.h"

#include <string>

#include "SampleBytes.h"
#include "graph/Results.h"
#include "kelmodel/KelEventTextCtrl.h"
#include "kelmodel/KelEventTextPkt.h"

using namespace kel::model;

namespace kel::schedule {

using kel::graph::VFW_E_BUFFER_OVERFLOW;

using kel::base::HRESULT;

using namespace kel::base;

namespace {

constexpr std::uint8_t kAppendFlag = 0x40;
// Bytes counted in a text sample's actual length besides the text: kind,
// flags, terminator and four zero bytes after it.
constexpr std::size_t kTextOverhead = 7;
constexpr std::uint8_t kUndefinedAction = 0xFF;

// The value byte of text control action 1-5.
std::uint8_t actionValue(int action) {
    switch (action) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 4;
        case 5:
            return 5;
        default:
            return kUndefinedAction;
    }
}

std::uint8_t flagsOf(const KelEventTextPkt& packet) {
    std::uint8_t flags = packet.isAppend() ? kAppendFlag : 0;
    if (packet.getHorizAlign() == 2) flags |= 0x08;
    if (packet.getHorizAlign() == 3) flags |= 0x10;
    if (packet.getVertAlign() == 1) flags |= 0x02;
    if (packet.getVertAlign() == 2) flags |= 0x01;
    return flags;
}

}  // namespace

CKELTextScheduler::CKELTextScheduler(const KelFile& file) : CKELEventScheduler(file) {}

ScheduledEvent CKELTextScheduler::NextEvent() {
    Search search;
    TimelineEvent next;
    while (NextOfTimeline(search, next)) {
        const int kind = next.kind;
        if (kind == KelEvent::kTypeTextCtrl || kind == KelEvent::kTypeTextPkt)
            return {next.track, next.event, next.time};
    }
    return {};
}

HRESULT CKELTextScheduler::WriteSample(const ScheduledEvent& event, SchedulerSample& sample) {
    if (event.event == nullptr) return S_FALSE;
    if (const auto* control = dynamic_cast<const KelEventTextCtrl*>(event.event)) {
        const std::uint8_t bytes[2] = {0, actionValue(control->getAction())};
        return CopyToSample(sample, bytes, true);
    }
    const auto* packet = dynamic_cast<const KelEventTextPkt*>(event.event);
    if (packet == nullptr) return E_FAIL;
    const std::string text = packet->getText();
    if (text.size() + kTextOverhead > sample.capacity()) return VFW_E_BUFFER_OVERFLOW;
    KelBytes bytes;
    bytes.reserve(text.size() + kTextOverhead);
    bytes.push_back(1);
    bytes.push_back(flagsOf(*packet));
    bytes.insert(bytes.end(), text.begin(), text.end());
    // The terminator, and zeros in the four bytes the actual length counts
    // beyond it, so that nothing stale from an earlier sample is handed on.
    bytes.insert(bytes.end(), 5, 0);
    return CopyToSample(sample, bytes, true);
}

}  // namespace kel::schedule
