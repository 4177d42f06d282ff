/*
 * Turns picture events into samples and remembers picture packets by id, so that a later packet
 * can show one stored earlier. NextEvent stores, shows or replays according to the packet's
 * operation, and WriteSample writes either a two-integer control sample or a 24-byte head followed
 * by the image data. The replayed flag set in NextEvent is what lets WriteSample accept a packet
 * that was only stored.
 */
#include "kelschedule/CKELImageScheduler.h"

#include "SampleBytes.h"
#include "graph/Results.h"
#include "kelmodel/KelConstants.h"
#include "kelmodel/KelEventPictureCtrl.h"
#include "kelmodel/KelEventPicturePkt.h"

using namespace kel::model;

namespace kel::schedule {

using kel::graph::VFW_E_BUFFER_OVERFLOW;

using kel::base::HRESULT;

using namespace kel::base;

namespace {

// Length of the payload's own head: bytes 3 and 4 are passed on as fields of the sample, and the
// image data starts at byte 5.
constexpr std::size_t kPacketHead = 5;

// Model format 1-3 as the format code of the file (1 BMP, 3 PNG, 2 JPEG).
std::int32_t formatCode(int format) {
    switch (format) {
        case 1:
            return 1;
        case 2:
            return 3;
        case 3:
            return 2;
        default:
            return kUndefinedField;
    }
}

}  // namespace

CKELImageScheduler::CKELImageScheduler(const KelFile& file)
    : CKELEventScheduler(file, std::make_unique<CKELPacketStore>()) {}

ScheduledEvent CKELImageScheduler::NextEvent() {
    Search search;
    TimelineEvent next;
    while (NextOfTimeline(search, next)) {
        const int kind = next.kind;
        if (kind == KelEvent::kTypePictureCtrl) return {next.track, next.event, next.time};
        if (kind != KelEvent::kTypePicturePkt) continue;
        const auto& packet = static_cast<const KelEventPicturePkt&>(*next.event);
        const int id = packet.getPictureId();
        switch (packet.getOperation()) {
            case 1:
                // Clearing first leaves one packet per id, so the front entry found by operation 3
                // is the latest one.
                m_store->Clear(id);
                m_store->Add(id, packet, next.time);
                break;
            case 2:
                m_store->Clear(id);
                m_store->Add(id, packet, next.time);
                return {next.track, next.event, next.time};
            case 3: {
                const std::span<const StoredPacket> stored = m_store->Find(id);
                // Nothing to show: the pin's stream ends here.
                if (stored.empty()) return {};
                // The stored packet is shown at the time and on the track of the packet that asks
                // for it; its own stored time is not used.
                return {next.track, stored.front().event, next.time, true};
            }
            default:
                break;
        }
    }
    return {};
}

HRESULT CKELImageScheduler::WriteSample(const ScheduledEvent& event, SchedulerSample& sample) {
    if (event.event == nullptr) return S_FALSE;
    KelBytes bytes;
    if (const auto* control = dynamic_cast<const KelEventPictureCtrl*>(event.event)) {
        appendInt32(bytes, 0);
        appendInt32(bytes, controlActionCode(control->getAction()));
        return CopyToSample(sample, bytes, true);
    }
    const auto* packet = dynamic_cast<const KelEventPicturePkt*>(event.event);
    if (packet == nullptr) return E_FAIL;
    // A packet stored by operation 1 is shown only when it is replayed.
    if (packet->getOperation() != kOperationPlay && !event.replayed) return E_FAIL;
    const KelBytes& payload = packet->getPayload();
    // Guards both the reads of bytes 3 and 4 and the unsigned subtractions below, which would wrap
    // on a shorter payload.
    if (payload.size() < kPacketHead) return E_FAIL;
    // Six integers of four bytes each, as appended below.
    const std::size_t head = 24;
    // Tested before the image is copied. A payload of 1005 bytes needs 24 + 1000 = 1024; if that
    // does not fit, FillSample skips the picture.
    if (head + (payload.size() - kPacketHead) > sample.capacity()) return VFW_E_BUFFER_OVERFLOW;
    bytes.reserve(head + payload.size() - kPacketHead);
    appendInt32(bytes, 1);
    appendInt32(bytes, formatCode(packet->getFormat()));
    appendInt32(bytes, alignmentCode(packet->getHorizAlign()));
    appendInt32(bytes, alignmentCode(packet->getVertAlign()));
    appendInt32(bytes, payload[3]);
    appendInt32(bytes, payload[4]);
    bytes.insert(bytes.end(), payload.begin() + kPacketHead, payload.end());
    return CopyToSample(sample, bytes, true);
}

}  // namespace kel::schedule
