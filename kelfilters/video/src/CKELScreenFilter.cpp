/*
 * The common base of the filters that draw onto a screen-size picture: it negotiates types, sizes
 * buffers and moves frames into output samples. The input type's format block carries the screen
 * size and the unit of positions; SetMediaType stores them in m_screen under m_lock, and
 * GetMediaType and DecideBufferSize derive the output from them. While streaming, a derived filter
 * calls SampleData for the input bytes, makes its picture with the help of readField and
 * placeSide, and ends with DeliverFrame.
 */
#include "kelvideo/CKELScreenFilter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"
#include "kelpicture/PictureHelpers.h"
#include "kelpicture/VideoCompose.h"

namespace kel::video {

using kel::base::GUID;
using kel::base::HRESULT;
using kel::com::LONG;
using kel::filters::FORMAT_KelFrame;

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace {

// These values arrive in samples and serve both axes, so the leading edge is the left or the top.
enum Placement : std::int32_t { kLeadingEdge = 0, kCentre = 1, kTrailingEdge = 2, kExplicit = 3 };

}  // namespace

// Reads the 32-bit field at a position counted in fields, not bytes. The caller must have checked
// the length: field 6 needs 28 bytes. The copy avoids a misaligned read, since the bytes can start
// at any address.
std::int32_t readField(std::span<const std::uint8_t> bytes, std::size_t index) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + 4 * index, 4);
    return value;
}

std::int64_t placeSide(std::int32_t placement, std::int64_t screen, std::int64_t size, std::int64_t position,
                       bool pixelPositions) {
    switch (placement) {
        case kLeadingEdge:
            return 0;
        case kCentre:
            // Negative when the picture is larger than the screen: (320 - 400) / 2 is -40, which
            // centres the part that stays visible.
            return (screen - size) / 2;
        case kTrailingEdge:
            return screen - size;
        case kExplicit:
            // When positions are not pixels they are percentages of the picture's own size:
            // position 50 for a 200-wide picture gives 100. The 64-bit operands keep the product
            // from overflowing.
            return pixelPositions ? position : size * position / 100;
        default:
            return 0;
    }
}

CKELScreenFilter::CKELScreenFilter(const CLSID& clsid, std::u16string name, const GUID& inputSubtype,
                                   kel::com::IUnknown* outer)
    : TransformFilter(clsid, std::move(name), outer), m_inputSubtype(inputSubtype) {}

// The output pointer is only tested here, so a sample without a buffer is refused before any
// decoding. The span refers to the input sample's own memory and must not outlive it. A sample
// without data gives an empty span, not nullopt.
std::optional<std::span<const std::uint8_t>> CKELScreenFilter::SampleData(IMediaSample* input,
                                                                          IMediaSample* output) {
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    if (input == nullptr || output == nullptr || FAILED(input->GetPointer(&in)) ||
        FAILED(output->GetPointer(&out)) || in == nullptr || out == nullptr)
        return std::nullopt;
    // The reported length is held between 0 and the buffer's size, so the span cannot reach past
    // the buffer.
    const LONG length = std::clamp<LONG>(input->GetActualDataLength(), 0, input->GetSize());
    return std::span<const std::uint8_t>(in, static_cast<std::size_t>(length));
}

HRESULT CKELScreenFilter::DeliverFrame(const kel::picture::Picture& frame, IMediaSample* input,
                                       IMediaSample* output) {
    BYTE* out = nullptr;
    if (FAILED(output->GetPointer(&out)) || out == nullptr) return E_POINTER;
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

// The 16 bytes are four 32-bit fields, of which SetMediaType reads three: width, height and
// whether positions are pixels.
HRESULT CKELScreenFilter::CheckInputType(const MediaType& type) {
    return type.majortype == MEDIATYPE_Video && type.subtype == m_inputSubtype &&
                   type.formattype == FORMAT_KelFrame && type.formatSize() == 16
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELScreenFilter::CheckTransform(const MediaType& input, const MediaType& output) {
    if (CheckInputType(input) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    return output.majortype == MEDIATYPE_Video &&
                   (output.subtype == MEDIASUBTYPE_RGB32 || output.subtype == MEDIASUBTYPE_ARGB32) &&
                   output.formattype == FORMAT_VideoInfo
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELScreenFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    std::int64_t bytes;
    {
        std::lock_guard lock(m_lock);
        // Computed in 64 bits: 30000 x 20000 x 4 is 2400000000, which a 32-bit LONG cannot hold
        // and the check below refuses.
        bytes = std::int64_t(m_screen.width) * m_screen.height * 4;
    }
    if (bytes <= 0 || bytes > 0x7FFFFFFF) return E_FAIL;
    return BaseOutputPin::RequestBuffers(allocator, *request, 1, static_cast<LONG>(bytes));
}

HRESULT CKELScreenFilter::GetMediaType(int position, MediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    std::lock_guard lock(m_lock);
    // The single type on offer; the negative height makes it top-down.
    return kel::picture::GetMixerOutputType(0, m_screen.width, -m_screen.height, type);
}

HRESULT CKELScreenFilter::SetMediaType(PIN_DIRECTION direction, const MediaType& type) {
    if (direction == PINDIR_OUTPUT) return S_OK;
    const auto block = type.format();
    if (block.size() < 12) return S_OK;
    Screen screen;
    screen.width = readField(block, 0);
    const std::int32_t height = readField(block, 1);
    // The sign of the height is dropped. INT32_MIN has no positive counterpart, so abs would
    // overflow on it.
    screen.height = height == INT32_MIN ? INT32_MAX : std::abs(height);
    screen.pixelPositions = readField(block, 2) != 0;
    {
        // The lock covers only this store. Reconnecting below can lead back to GetMediaType and
        // DecideBufferSize, which take it themselves.
        std::lock_guard lock(m_lock);
        m_screen = screen;
    }
    // Without a connection there is nothing to remake; the next one gets the new size from
    // GetMediaType.
    if (!m_output->isConnected()) return S_OK;
    MediaType changed = m_output->connectionType();
    auto format = readVideoInfoHeader(changed.format());
    if (!format) return E_FAIL;
    format->bmiHeader.biWidth = screen.width;
    format->bmiHeader.biHeight = -screen.height;
    // A negative width counts as 0 here, as it would otherwise become a huge unsigned number. For
    // 640 x 480 the result is 1228800 bytes.
    format->bmiHeader.biSizeImage =
        static_cast<std::uint32_t>(std::uint64_t(std::max(screen.width, 0)) * screen.height * 4);
    // Empty rectangles stand for the whole picture; the old ones could describe the previous size.
    format->rcSource = {};
    format->rcTarget = {};
    changed.setFormat(writeVideoInfoHeader(*format));
    changed.lSampleSize = format->bmiHeader.biSizeImage;
    ComPtr<IPin> downstream = m_output->connectedPin();
    // The downstream pin is asked first, so a refused size leaves the existing connection in
    // place.
    if (!downstream || downstream->QueryAccept(&changed) != S_OK) return E_FAIL;
    ComPtr<IFilterGraph2> builder;
    if (graph() == nullptr || FAILED(ComPtr<IFilterGraph>(graph()).queryInterface(builder))) return E_FAIL;
    // ReconnectEx, unlike plain Reconnect, takes the media type to reconnect with, which is why
    // IFilterGraph2 is needed.
    return SUCCEEDED(builder->ReconnectEx(m_output.get(), &changed)) ? S_OK : E_FAIL;
}

}  // namespace kel::video
