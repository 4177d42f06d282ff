/*
 * Turns animation events into samples made of 32-bit fields, followed by the picture data where
 * there is any. The first field tells the records apart: 0 for a control, 1 for animation data, 2
 * for a request to show a frame. NextEvent picks the pin's events from the timeline, and the base
 * class's fill hands them to WriteSample. FillSample puts the file's own animation chunk ahead of
 * them, once.
 */
#include "kelschedule/CKELAnimationScheduler.h"

#include "SampleBytes.h"
#include "graph/Results.h"
#include "kelmodel/KelBytes.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelEventAnimCtrl.h"
#include "kelmodel/KelEventAnimPkt.h"

using namespace kel::model;

namespace kel::schedule {

using kel::graph::VFW_E_BUFFER_OVERFLOW;

using kel::base::HRESULT;

using namespace kel::base;

namespace {

constexpr int kFormatWex = 1;
constexpr int kFormatSvg = 4;
// Raw position bytes of packets written before alignments were carried.
constexpr std::int32_t kUnalignedPosition = 102;
// The longer head holds two more bytes, the positions at offsets 6 and 7, so the data starts that
// much later.
constexpr std::size_t kHead = 6;
constexpr std::size_t kAlignedHead = 8;

// The packet's animation data, after its head.
KelByteSpan imageDataOf(const KelEventAnimPkt& packet) {
    const KelBytes& payload = packet.getPayload();
    const std::size_t head = packet.hasAlignment() ? kAlignedHead : kHead;
    // A payload shorter than its head gives empty data; subspan with an offset past the end would
    // be undefined.
    if (payload.size() < head) return {};
    return KelByteSpan(payload).subspan(head);
}

// The decoder of a packet's format: 0 Wex, 1 SVG.
std::int32_t decoderSelector(int format) {
    if (format == kFormatWex) return 0;
    if (format == kFormatSvg) return 1;
    return kUndefinedField;
}

void appendPositions(const KelEventAnimPkt& packet, KelBytes& out) {
    const KelBytes& payload = packet.getPayload();
    // The size is tested as well as the flag because bytes 6 and 7 are read directly; a short
    // payload gets the fixed position instead.
    if (packet.hasAlignment() && payload.size() >= kAlignedHead) {
        appendInt32(out, payload[6]);
        appendInt32(out, payload[7]);
    } else {
        appendInt32(out, kUnalignedPosition);
        appendInt32(out, kUnalignedPosition);
    }
}

// The frame a packet of type 2 or 4 shows: an SVG document time (big-endian
// 32 bits at data bytes 1-4) or a Wex frame number (big-endian 16 bits at
// data bytes 0-1).
std::int32_t frameOf(const KelEventAnimPkt& packet) {
    const KelByteSpan data = imageDataOf(packet);
    // Five bytes are needed because the time starts at byte 1: data 00 00 00 01 2C gives 300. Data
    // too short for its format falls through to the undefined value.
    if (packet.getFormat() == kFormatSvg && data.size() >= 5)
        return static_cast<std::int32_t>(kelbytes::readBe32(data, 1));
    if (packet.getFormat() == kFormatWex && data.size() >= 2) return kelbytes::readBe16(data, 0);
    return kUndefinedField;
}

}  // namespace

CKELAnimationScheduler::CKELAnimationScheduler(const KelFile& file) : CKELEventScheduler(file) {}

HRESULT CKELAnimationScheduler::FillSample(SchedulerSample& sample) {
    if (m_firstFill) {
        // Cleared before the search, so a file without a chunk, or with one that does not fit, is
        // not searched again. Reset is not overridden here, so a rewind does not bring the chunk
        // back.
        m_firstFill = false;
        for (const auto& chunk : m_file.chunks) {
            const auto* animation = dynamic_cast<const KelChunkAnimation*>(chunk.get());
            if (animation == nullptr) continue;
            KelBytes bytes;
            // Same layout as a type-1 packet's record: data follows, SVG decoder, both positions
            // 0.
            appendInt32(bytes, 1);
            appendInt32(bytes, 1);
            appendInt32(bytes, 0);
            appendInt32(bytes, 0);
            KelBytes data;
            animation->getAnimationData(data);
            bytes.insert(bytes.end(), data.begin(), data.end());
            // A chunk larger than the sample is not delivered; the events follow.
            if (CopyToSample(sample, bytes, true) == S_OK) return S_OK;
            // Only the first animation chunk is tried, even when a later one would fit.
            break;
        }
    }
    return CKELEventScheduler::FillSample(sample);
}

ScheduledEvent CKELAnimationScheduler::NextEvent() {
    // A new search for each call starts with clear marker flags and a step count of zero.
    Search search;
    TimelineEvent next;
    while (NextOfTimeline(search, next)) {
        switch (next.kind) {
            case KelEvent::kTypeAnimCtrl:
            case KelEvent::kTypeAnimPkt1:
            case KelEvent::kTypeAnimPkt1 + 1:
            case KelEvent::kTypeAnimPkt1 + 3:
                return {next.track, next.event, next.time};
            default:
                // Type-3 packets carry nothing the animation filter shows.
                break;
        }
    }
    // The null event marks the end of the pin's stream.
    return {};
}

HRESULT CKELAnimationScheduler::WriteSample(const ScheduledEvent& event, SchedulerSample& sample) {
    if (event.event == nullptr) return S_FALSE;
    KelBytes bytes;
    if (const auto* control = dynamic_cast<const KelEventAnimCtrl*>(event.event)) {
        appendInt32(bytes, 0);
        appendInt32(bytes, controlActionCode(control->getAction()));
        return CopyToSample(sample, bytes, true);
    }
    const auto* packet = dynamic_cast<const KelEventAnimPkt*>(event.event);
    if (packet == nullptr) return E_FAIL;
    switch (packet->getPacketType()) {
        case 1: {
            appendInt32(bytes, 1);
            appendInt32(bytes, decoderSelector(packet->getFormat()));
            appendPositions(*packet, bytes);
            const KelByteSpan data = imageDataOf(*packet);
            // Tested before the data is copied, to spare building a record that cannot fit. The
            // four fields take 16 bytes, so a 524288-byte sample holds at most 524272 bytes of
            // data.
            if (bytes.size() + data.size() > sample.capacity()) return VFW_E_BUFFER_OVERFLOW;
            bytes.insert(bytes.end(), data.begin(), data.end());
            return CopyToSample(sample, bytes, true);
        }
        case 2:
        case 4:
            // Seven fields, 28 bytes in all; the packet's data is not passed on, only the frame
            // number or time read from it.
            appendInt32(bytes, 2);
            appendInt32(bytes, decoderSelector(packet->getFormat()));
            appendInt32(bytes, alignmentCode(packet->getHorizAlign()));
            appendInt32(bytes, alignmentCode(packet->getVertAlign()));
            appendPositions(*packet, bytes);
            appendInt32(bytes, frameOf(*packet));
            return CopyToSample(sample, bytes, true);
        // NextEvent filters out type 3, so this answers a caller that passes such a packet
        // directly.
        default:
            return E_FAIL;
    }
}

}  // namespace kel::schedule
