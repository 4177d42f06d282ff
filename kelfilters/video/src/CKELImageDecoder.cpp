#include "kelvideo/CKELImageDecoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "com/ClassFactory.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "graph/MediaSample.h"
#include "imagecodec/KelImage.h"
#include "kelfilters/KelFilterIds.h"
#include "kelpicture/PictureHelpers.h"
#include "kelpicture/VideoCompose.h"

namespace kel::filters {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;
using kel::imagecodec::KelImage;
using kel::imagecodec::KelImageCodec;
using kel::picture::Picture;

namespace {

// The picture sample's head: kind, format, horizontal and vertical placement, x, y.
constexpr std::size_t kPictureHead = 24;
constexpr std::size_t kControlBytes = 8;
constexpr std::int32_t kKindControl = 0;
constexpr std::int32_t kKindPicture = 1;
constexpr std::int32_t kActionClear = 2;

enum Placement : std::int32_t { kLeadingEdge = 0, kCentre = 1, kTrailingEdge = 2, kExplicit = 3 };

std::int32_t field(std::span<const std::uint8_t> sample, std::size_t index) {
    std::int32_t value = 0;
    std::memcpy(&value, sample.data() + 4 * index, 4);
    return value;
}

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

// Where a side of `size` pixels starts on a screen side of `screen` pixels.
std::int64_t place(std::int32_t placement, std::int64_t screen, std::int64_t size, std::int32_t position,
                   bool pixelPositions) {
    switch (placement) {
        case kLeadingEdge:
            return 0;
        case kCentre:
            return (screen - size) / 2;
        case kTrailingEdge:
            return screen - size;
        case kExplicit:
            return pixelPositions ? position : size * position / 100;
        default:
            return 0;
    }
}

// The decoded picture, or none when the codec cannot make one of these bytes.
std::optional<KelImage> decodePicture(KelImageCodec codec, std::span<const std::uint8_t> bytes) {
    try {
        KelImage image(24, 1, 1);
        image.decode(codec, bytes, {});
        if (image.paletteEntryCount() > 0) image.expandPalette();
        if (image.width() == 0 || image.height() == 0) return std::nullopt;
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The picture's colours, opaque, onto the frame with its top-left corner at (x, y), cut at
// the frame's edges.
void drawOpaque(const KelImage& image, std::int64_t x, std::int64_t y, Picture& frame) {
    const std::int64_t width = image.width(), height = image.height();
    const std::int64_t fromX = std::max<std::int64_t>(0, -x);
    const std::int64_t toX = std::min<std::int64_t>(width, frame.width() - x);
    const std::int64_t fromY = std::max<std::int64_t>(0, -y);
    const std::int64_t toY = std::min<std::int64_t>(height, frame.height() - y);
    if (fromX >= toX || fromY >= toY) return;
    const std::span<const std::uint32_t> pixels = image.pixels();
    for (std::int64_t row = fromY; row < toY; ++row) {
        std::uint8_t* out = frame.row(static_cast<std::int32_t>(y + row)) + 4 * (x + fromX);
        const std::uint32_t* in = pixels.data() + row * width + fromX;
        for (std::int64_t column = fromX; column < toX; ++column, out += 4) {
            const std::uint32_t rgb = *in++;
            out[0] = static_cast<std::uint8_t>(rgb);
            out[1] = static_cast<std::uint8_t>(rgb >> 8);
            out[2] = static_cast<std::uint8_t>(rgb >> 16);
            out[3] = 0xFF;
        }
    }
}

}  // namespace

CKELImageDecoder::CKELImageDecoder(kel::com::IUnknown* outer)
    : TransformFilter(CLSID_KELImageDecoder, u"KEL Image Decoder", outer) {}

HRESULT CKELImageDecoder::CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                         void** object) noexcept {
    return kel::com::createInstance<CKELImageDecoder>(outer, iid, object);
}

CKELImageDecoder::FrameKind CKELImageDecoder::MakeFrame(std::span<const std::uint8_t> sample,
                                                        const Screen& screen, Picture& frame) {
    const auto transparent = [&](FrameKind kind) {
        if (!kel::picture::CreateFilledBitmap(frame, screen.width, -screen.height,
                                              kel::picture::Transparency::Transparent, kel::picture::kWhite))
            frame.destroy();
        return kind;
    };
    if (sample.size() < 4) return transparent(FrameKind::Undecodable);
    const std::int32_t kind = field(sample, 0);
    if (kind == kKindControl) {
        if (sample.size() < kControlBytes) return transparent(FrameKind::Undecodable);
        return field(sample, 1) == kActionClear ? transparent(FrameKind::Clear) : FrameKind::None;
    }
    if (kind != kKindPicture) return FrameKind::UnknownKind;
    if (sample.size() < kPictureHead) return transparent(FrameKind::Undecodable);
    const std::optional<KelImageCodec> codec = codecOf(field(sample, 1));
    if (!codec) return transparent(FrameKind::Undecodable);
    const std::optional<KelImage> image = decodePicture(*codec, sample.subspan(kPictureHead));
    if (!image) return transparent(FrameKind::Undecodable);
    transparent(FrameKind::Picture);
    if (!frame.hasBitmap()) return FrameKind::Picture;
    const std::int64_t x =
        place(field(sample, 2), screen.width, image->width(), field(sample, 4), screen.pixelPositions);
    const std::int64_t y =
        place(field(sample, 3), screen.height, image->height(), field(sample, 5), screen.pixelPositions);
    drawOpaque(*image, x, y, frame);
    return FrameKind::Picture;
}

HRESULT CKELImageDecoder::Transform(IMediaSample* input, IMediaSample* output) {
    std::lock_guard lock(m_lock);
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    if (input == nullptr || output == nullptr || FAILED(input->GetPointer(&in)) ||
        FAILED(output->GetPointer(&out)) || in == nullptr || out == nullptr)
        return E_POINTER;
    const LONG length = std::clamp<LONG>(input->GetActualDataLength(), 0, input->GetSize());
    Picture frame;
    const FrameKind kind = MakeFrame({in, static_cast<std::size_t>(length)}, m_screen, frame);
    switch (kind) {
        case FrameKind::None:
            return S_FALSE;
        case FrameKind::UnknownKind:
            return E_FAIL;
        case FrameKind::Undecodable:
            NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, E_FAIL, 0);
            break;
        case FrameKind::Picture:
        case FrameKind::Clear:
            break;
    }
    if (!frame.hasBitmap()) return E_OUTOFMEMORY;
    // The rows in the order the output type lays them out.
    const auto format = readVideoInfoHeader(m_output->connectionType().format());
    const auto order = format && format->bmiHeader.biHeight > 0 ? kel::picture::RowOrder::Reversed
                                                                : kel::picture::RowOrder::Same;
    if (kel::picture::CopyBitmapToBuffer(
            frame, {out, static_cast<std::size_t>(std::max<LONG>(output->GetSize(), 0))}, order) < 0)
        return E_FAIL;
    output->SetActualDataLength(static_cast<LONG>(std::int64_t(frame.width()) * frame.height() * 4));
    output->SetPreroll(input->IsPreroll() == S_OK ? 1 : 0);
    return S_OK;
}

HRESULT CKELImageDecoder::CheckInputType(const MediaType& type) {
    return type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_KelImage &&
                   type.formattype == FORMAT_KelFrame && type.formatSize() == 16
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELImageDecoder::CheckTransform(const MediaType& input, const MediaType& output) {
    if (CheckInputType(input) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    return output.majortype == MEDIATYPE_Video &&
                   (output.subtype == MEDIASUBTYPE_RGB32 || output.subtype == MEDIASUBTYPE_ARGB32) &&
                   output.formattype == FORMAT_VideoInfo
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELImageDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    std::int64_t bytes;
    {
        std::lock_guard lock(m_lock);
        bytes = std::int64_t(m_screen.width) * m_screen.height * 4;
    }
    if (bytes <= 0 || bytes > 0x7FFFFFFF) return E_FAIL;
    return BaseOutputPin::RequestBuffers(allocator, *request, 1, static_cast<LONG>(bytes));
}

HRESULT CKELImageDecoder::GetMediaType(int position, MediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    std::lock_guard lock(m_lock);
    return kel::picture::GetMixerOutputType(0, m_screen.width, -m_screen.height, type);
}

HRESULT CKELImageDecoder::SetMediaType(PIN_DIRECTION direction, const MediaType& type) {
    if (direction == PINDIR_OUTPUT) return S_OK;
    const auto block = type.format();
    if (block.size() < 12) return S_OK;
    Screen screen;
    screen.width = field(block, 0);
    const std::int32_t height = field(block, 1);
    screen.height = height == INT32_MIN ? INT32_MAX : std::abs(height);
    screen.pixelPositions = field(block, 2) != 0;
    {
        std::lock_guard lock(m_lock);
        m_screen = screen;
    }
    if (!m_output->isConnected()) return S_OK;
    MediaType changed = m_output->connectionType();
    auto format = readVideoInfoHeader(changed.format());
    if (!format) return E_FAIL;
    format->bmiHeader.biWidth = screen.width;
    format->bmiHeader.biHeight = -screen.height;
    format->bmiHeader.biSizeImage =
        static_cast<std::uint32_t>(std::uint64_t(std::max(screen.width, 0)) * screen.height * 4);
    format->rcSource = {};
    format->rcTarget = {};
    changed.setFormat(writeVideoInfoHeader(*format));
    changed.lSampleSize = format->bmiHeader.biSizeImage;
    ComPtr<IPin> downstream = m_output->connectedPin();
    if (!downstream || downstream->QueryAccept(&changed) != S_OK) return E_FAIL;
    ComPtr<IFilterGraph2> builder;
    if (graph() == nullptr || FAILED(ComPtr<IFilterGraph>(graph()).queryInterface(builder))) return E_FAIL;
    return SUCCEEDED(builder->ReconnectEx(m_output.get(), &changed)) ? S_OK : E_FAIL;
}

}  // namespace kel::filters
