/*
 * Decodes still pictures and places each on a transparent picture of the screen's size. Transform
 * holds the lock while MakeFrame reads the sample head, picks the codec, decodes the bytes that
 * follow and draws the result, and it then passes the frame to DeliverFrame. The FrameKind says
 * why a frame looks as it does, while the presence of a bitmap says whether there is one to
 * deliver. No picture is kept from one sample to the next.
 */
#include "kelvideo/CKELImageDecoder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "com/ClassFactory.h"
#include "graph/Guids.h"
#include "graph/MediaSample.h"
#include "imagecodec/KelImage.h"
#include "kelfilters/KelFilterIds.h"
#include "kelpicture/PictureHelpers.h"

namespace kel::video {

using kel::base::HRESULT;
using kel::filters::CLSID_KELImageDecoder;
using kel::filters::MEDIASUBTYPE_KelImage;

using namespace kel::base;
using namespace kel::graph;
using kel::imagecodec::KelImage;
using kel::imagecodec::KelImageCodec;
using kel::picture::Picture;

namespace {

// The picture sample's head: kind, format, horizontal and vertical placement, x, y.
constexpr std::size_t kPictureHead = 24;
constexpr std::size_t kImageControlBytes = 8;
constexpr std::int32_t kImageKindControl = 0;
constexpr std::int32_t kKindPicture = 1;
constexpr std::int32_t kImageActionClear = 2;

std::optional<KelImageCodec> codecOf(std::int32_t format) {
    switch (format) {
        case 1:
            return KelImageCodec::Bmp;
        case 2:
            return KelImageCodec::Jpeg;
        case 3:
            return KelImageCodec::Png;
        default:
            return std::nullopt;
    }
}

// The decoded picture, or none when the codec cannot make one of these bytes.
std::optional<KelImage> decodePicture(KelImageCodec codec, std::span<const std::uint8_t> bytes) {
    try {
        // The 1 x 1 image is only a starting object for decode to fill.
        KelImage image(24, 1, 1);
        image.decode(codec, bytes, {});
        // drawOpaque reads each pixel as a colour word, so palette indices have to be turned into
        // colours first.
        if (image.paletteEntryCount() > 0) image.expandPalette();
        if (image.width() == 0 || image.height() == 0) return std::nullopt;
        return image;
    } catch (const std::exception&) {
        // Failures thrown as standard exceptions end here, including running out of memory for a
        // huge picture, so a bad sample costs one picture and the exception does not escape into
        // the streaming code.
        return std::nullopt;
    }
}

// The picture's colours, opaque, onto the frame with its top-left corner at (x, y), cut at
// the frame's edges.
void drawOpaque(const KelImage& image, std::int64_t x, std::int64_t y, Picture& frame) {
    const std::int64_t width = image.width(), height = image.height();
    // The visible part in picture coordinates: a 400-wide picture centred on a 320-wide frame has
    // x = -40, so columns 40 to 359 are drawn, starting at frame column 0.
    const std::int64_t fromX = std::max<std::int64_t>(0, -x);
    const std::int64_t toX = std::min<std::int64_t>(width, frame.width() - x);
    const std::int64_t fromY = std::max<std::int64_t>(0, -y);
    const std::int64_t toY = std::min<std::int64_t>(height, frame.height() - y);
    if (fromX >= toX || fromY >= toY) return;
    const std::span<const std::uint32_t> pixels = image.pixels();
    for (std::int64_t row = fromY; row < toY; ++row) {
        std::uint8_t* out = frame.row(static_cast<std::int32_t>(y + row)) + 4 * (x + fromX);
        // The source rows follow one another without padding, width words each, so row 2 of a
        // 400-wide picture starts at word 800.
        const std::uint32_t* in = pixels.data() + row * width + fromX;
        for (std::int64_t column = fromX; column < toX; ++column, out += 4) {
            const std::uint32_t rgb = *in++;
            out[0] = static_cast<std::uint8_t>(rgb);
            out[1] = static_cast<std::uint8_t>(rgb >> 8);
            out[2] = static_cast<std::uint8_t>(rgb >> 16);
            // The source's own alpha is dropped: a transparent pixel of a PNG shows up in whatever
            // colour it stores.
            out[3] = 0xFF;
        }
    }
}

}  // namespace

CKELImageDecoder::CKELImageDecoder(kel::com::IUnknown* outer)
    : CKELScreenFilter(CLSID_KELImageDecoder, u"KEL Image Decoder", MEDIASUBTYPE_KelImage, outer) {}

HRESULT CKELImageDecoder::CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                         void** object) noexcept {
    return kel::com::createInstance<CKELImageDecoder>(outer, iid, object);
}

// Fills frame for every kind except None and UnknownKind, which leave it without a bitmap. Samples
// too short for their head, unknown formats and bytes that do not decode all give Undecodable with
// a transparent screen.
CKELImageDecoder::FrameKind CKELImageDecoder::MakeFrame(std::span<const std::uint8_t> sample,
                                                        const Screen& screen, Picture& frame) {
    // The kind is returned even if the bitmap cannot be created. The frame is then destroyed, so
    // that callers can recognise the failure by the lack of a bitmap.
    const auto transparent = [&](FrameKind kind) {
        if (!kel::picture::CreateFilledBitmap(frame, screen.width, -screen.height,
                                              kel::picture::Transparency::Transparent, kel::picture::kWhite))
            frame.destroy();
        return kind;
    };
    if (sample.size() < 4) return transparent(FrameKind::Undecodable);
    const std::int32_t kind = readField(sample, 0);
    if (kind == kImageKindControl) {
        if (sample.size() < kImageControlBytes) return transparent(FrameKind::Undecodable);
        // Control actions other than clear produce no frame, and Transform answers them with
        // S_FALSE.
        return readField(sample, 1) == kImageActionClear ? transparent(FrameKind::Clear) : FrameKind::None;
    }
    if (kind != kKindPicture) return FrameKind::UnknownKind;
    if (sample.size() < kPictureHead) return transparent(FrameKind::Undecodable);
    const std::optional<KelImageCodec> codec = codecOf(readField(sample, 1));
    if (!codec) return transparent(FrameKind::Undecodable);
    const std::optional<KelImage> image = decodePicture(*codec, sample.subspan(kPictureHead));
    if (!image) return transparent(FrameKind::Undecodable);
    transparent(FrameKind::Picture);
    // Without a bitmap there is nothing to draw on; Transform turns this case into E_OUTOFMEMORY.
    if (!frame.hasBitmap()) return FrameKind::Picture;
    // Fields 2 and 4 are the horizontal placement and x, fields 3 and 5 the vertical placement and
    // y.
    const std::int64_t x = placeSide(readField(sample, 2), screen.width, image->width(), readField(sample, 4),
                                     screen.pixelPositions);
    const std::int64_t y = placeSide(readField(sample, 3), screen.height, image->height(),
                                     readField(sample, 5), screen.pixelPositions);
    drawOpaque(*image, x, y, frame);
    return FrameKind::Picture;
}

HRESULT CKELImageDecoder::Transform(IMediaSample* input, IMediaSample* output) {
    std::lock_guard lock(m_lock);
    const auto data = SampleData(input, output);
    if (!data) return E_POINTER;
    Picture frame;
    const FrameKind kind = MakeFrame(*data, m_screen, frame);
    switch (kind) {
        case FrameKind::None:
            return S_FALSE;
        case FrameKind::UnknownKind:
            return E_FAIL;
        case FrameKind::Undecodable:
            // The graph is told of the error, but the transparent frame is still delivered, so the
            // stream goes on and the picture shown before is replaced.
            NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, E_FAIL, 0);
            break;
        case FrameKind::Picture:
        case FrameKind::Clear:
            break;
    }
    // The kinds that get here should all carry a frame, so a missing bitmap means its creation
    // failed.
    if (!frame.hasBitmap()) return E_OUTOFMEMORY;
    return DeliverFrame(frame, input, output);
}

}  // namespace kel::video
