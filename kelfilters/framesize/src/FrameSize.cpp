/*
 * Finds the screen a file needs by keeping the largest width and the largest height met, each on
 * its own. computeScreenDimensions goes through the chunks and then the track events, copies out
 * the bytes of each measured picture or animation and passes them to the reader for their format.
 * The readers share no state and return a size, which is merged into the running maximum. SVG data
 * takes another path: the caller's rule gets the running size itself and may change it in any way,
 * so the order of the walk can matter there.
 */
#include "kelframesize/FrameSize.h"

#include <algorithm>
#include <limits>

#include "animengines/JpegDecoder.h"
#include "animengines/WexRecords.h"
#include "base/ByteOrder.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelConstants.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelFile.h"

namespace kel::framesize {

using kel::base::readBe32;

using namespace kel::model;

namespace {

// Keeps a large header field from turning negative: 0xFFFFFFFF becomes 2147483647, where a plain
// cast would give -1 and then lose every comparison for the maximum.
std::int32_t clampSize(std::uint32_t value) {
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// State of one header run, reached by the callback through the engine handle, which is this
// object's address. It only views the bytes, so they must outlive the run; size stays empty until
// a header is reported.
struct JpegClient {
    ByteView data;
    std::optional<FrameSize> size;
};

void jpegCallback(unsigned kind, kel::animengines::EngineHandle handle, void* record) {
    auto& client = *reinterpret_cast<JpegClient*>(handle);
    switch (kind) {
        case kel::animengines::JPEG_KEL_GET_SIZE:
            if (record != nullptr)
                *static_cast<std::uint32_t*>(record) = static_cast<std::uint32_t>(
                    std::min<std::size_t>(client.data.size(), std::numeric_limits<std::uint32_t>::max()));
            break;
        case kel::animengines::JPEG_KEL_GET_DATA: {
            auto* request = static_cast<kel::animengines::EngineDataRequest*>(record);
            if (request == nullptr || request->buffer == nullptr) break;
            const std::uint64_t offset = request->offset;
            // An offset at or past the end gives 0 here, as the unsigned subtraction would
            // otherwise wrap to a huge count. With 100 bytes, a request for 20 at offset 90 has 10
            // available.
            const std::uint64_t available = offset < client.data.size() ? client.data.size() - offset : 0;
            const std::uint64_t count = std::min<std::uint64_t>(request->count, available);
            if (count > 0) std::copy_n(client.data.data() + offset, count, request->buffer);
            // The rest of the request is zeroed, so the engine never reads stale buffer contents:
            // in that example 10 bytes are copied and 10 are zeros.
            if (count < request->count) std::fill_n(request->buffer + count, request->count - count, 0);
            break;
        }
        case kel::animengines::JPEG_KEL_HEADER: {
            const auto* header = static_cast<const kel::animengines::JpegHeader*>(record);
            if (header != nullptr)
                client.size = FrameSize{clampSize(header->width), clampSize(header->height)};
            break;
        }
        default:
            break;
    }
}

}  // namespace

std::optional<FrameSize> pngFrameSize(ByteView data) {
    // The height field starts at 20 and takes 4 bytes, so 24 bytes are the least that both reads
    // need.
    if (data.size() < 24) return std::nullopt;
    return FrameSize{clampSize(readBe32(data, 16)), clampSize(readBe32(data, 20))};
}

std::optional<FrameSize> scanJpegFrameSize(ByteView data) {
    JpegClient client{data, std::nullopt};
    // Success is judged only by whether the header callback came: without it the size is still
    // empty and the caller gets none.
    kel::animengines::jpgdec_read_header(reinterpret_cast<kel::animengines::EngineHandle>(&client),
                                         &jpegCallback);
    return client.size;
}

FrameSize scanWexFrameSize(ByteView data) {
    const kel::animengines::WexFrameSize size = kel::animengines::wexFrameSize(data);
    return FrameSize{static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)};
}

// A PNG of 100 x 200 and a Wex animation of 176 x 144 together give 176 x 200. A file with nothing
// to measure and no text gives 0 x 0.
FrameSize computeScreenDimensions(const KelFile& file, const SvgSizeRule& svgRule) {
    FrameSize size;
    auto raise = [&](FrameSize found) {
        size.width = std::max(size.width, found.width);
        size.height = std::max(size.height, found.height);
    };
    bool hasText = false, hasPicture = false, hasAnimation = false;
    for (const auto& chunk : file.chunks) {
        if (chunk->getType() != KelChunk::kTypeAnimation) continue;
        // Set before the format is looked at, so an animation of a format not measured here still
        // rules out the text default.
        hasAnimation = true;
        const auto& animation = static_cast<const KelChunkAnimation&>(*chunk);
        if (animation.getAnimationType() == kAnimationTypeWex) {
            KelBytes data;
            animation.getAnimationData(data);
            raise(scanWexFrameSize(data));
        } else if (animation.getAnimationType() == kAnimationTypeSvg) {
            KelBytes data;
            animation.getAnimationData(data);
            svgRule(data, size);
        }
    }
    for (const auto& track : file.tracks) {
        for (const auto& event : track) {
            const int type = event->getType();
            if (type == KelEvent::kTypeTextPkt) {
                hasText = true;
            } else if (type == KelEvent::kTypePicturePkt) {
                hasPicture = true;
                const auto& picture = static_cast<const KelEventPicturePkt&>(*event);
                // Other operations are not measured, yet hasPicture is already set and so they too
                // rule out the text default.
                if (picture.getOperation() != kOperationStore && picture.getOperation() != kOperationPlay)
                    continue;
                KelBytes data;
                picture.getImageData(data);
                std::optional<FrameSize> found;
                if (picture.getFormat() == kPictureFormatPng) found = pngFrameSize(data);
                if (picture.getFormat() == kPictureFormatJpeg) found = scanJpegFrameSize(data);
                if (found) raise(*found);
            } else if (type == KelEvent::kTypeAnimPkt1) {
                hasAnimation = true;
                const auto& animation = static_cast<const KelEventAnimPkt&>(*event);
                if (animation.getFormat() == kAnimFormatWex) {
                    KelBytes data;
                    animation.getImageData(data);
                    raise(scanWexFrameSize(data));
                } else if (animation.getFormat() == kAnimFormatSvg) {
                    KelBytes data;
                    animation.getImageData(data);
                    svgRule(data, size);
                }
            }
        }
    }
    // With no picture or animation nothing has touched the size, so the result here is exactly 320
    // x 240.
    if (hasText && !hasPicture && !hasAnimation) raise({320, 240});
    return size;
}

}  // namespace kel::framesize
