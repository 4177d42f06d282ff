/*
 * Turns timed text samples into 32-bit video frames inside a DirectShow transform filter.
 * Connecting checks that both sides agree on the frame size, and setting the output type sizes the
 * renderer's canvas. While streaming, Receive passes the sample's bytes to the renderer along with
 * a callback to deliverFrame, which copies a picture into an output buffer and sends it
 * downstream. The output type and the canvas have to stay in step, since deliverFrame takes its
 * row length from the picture but its row order from the stored type.
 */
#include "glyph/TextRenderFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "com/ClassFactory.h"
#include "glyph/GlyphIds.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::glyph {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace {

struct InputSize {
    std::int32_t width = 0, height = 0;
};

// Width and height lead the input's KelFrameFormat block.
std::optional<InputSize> inputSize(const MediaType& type) {
    const auto block = type.format();
    // CheckInputType asks for the same 16 bytes, though only the first eight are read here.
    if (block.size() < 16) return std::nullopt;
    InputSize size;
    std::memcpy(&size.width, block.data(), 4);
    std::memcpy(&size.height, block.data() + 4, 4);
    return size;
}

// The lowest 32-bit value has no positive counterpart, so it is returned unchanged instead of
// overflowing on negation.
std::int32_t magnitude(std::int32_t v) {
    return v == std::numeric_limits<std::int32_t>::min() ? v : (v < 0 ? -v : v);
}

}  // namespace

TextRenderFilter::TextRenderFilter(kel::com::IUnknown* outer)
    : TransformFilter(CLSID_TextRenderFilter, u"Text Render Filter", outer) {}

HRESULT TextRenderFilter::CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                         void** object) noexcept {
    return kel::com::createInstance<TextRenderFilter>(outer, iid, object);
}

HRESULT TextRenderFilter::CheckInputType(const MediaType& type) {
    return type.majortype == kel::filters::MEDIATYPE_KelText &&
                   type.subtype == kel::filters::MEDIASUBTYPE_KelTimedText &&
                   type.formattype == kel::filters::FORMAT_KelFrame && type.formatSize() > 15
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TextRenderFilter::CheckTransform(const MediaType& input, const MediaType& output) {
    const auto in = inputSize(input);
    // A size above 87 means at least 88 bytes, the length of a VIDEOINFOHEADER with its 40-byte
    // bitmap header.
    if (!in || output.majortype != MEDIATYPE_Video ||
        (output.subtype != MEDIASUBTYPE_ARGB32 && output.subtype != MEDIASUBTYPE_RGB32) ||
        output.formattype != FORMAT_VideoInfo || output.formatSize() <= 87)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto video = readVideoInfoHeader(output.format());
    // The sign of the output height only tells the row order, so for a 640x480 input both 480 and
    // -480 pass.
    if (!video || video->bmiHeader.biWidth != in->width || magnitude(video->bmiHeader.biHeight) != in->height)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT TextRenderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const auto video = readVideoInfoHeader(m_outputType.format());
    // biSizeImage is unsigned and LONG is not, so sizes past 0x7FFFFFFF are capped before the
    // cast; an unreadable format asks for 0 bytes.
    const LONG image =
        video ? static_cast<LONG>(std::min<std::uint64_t>(video->bmiHeader.biSizeImage, 0x7FFFFFFF)) : 0;
    return BaseOutputPin::RequestBuffers(allocator, *request, 1, image);
}

HRESULT TextRenderFilter::GetMediaType(int position, MediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    VideoInfoHeader video;
    video.bmiHeader = BitmapInfoHeader{};
    // With no input connected the type is still offered, but its header carries no frame size, so
    // a caller can list the subtypes early.
    video.bmiHeader.biSize = 0;
    video.bmiHeader.biPlanes = 0;
    if (m_inputConnected) {
        if (const auto in = inputSize(m_inputType)) {
            const std::int32_t width = std::max(in->width, 0), height = std::max(in->height, 0);
            video.bmiHeader.biWidth = width;
            // A negative height marks rows stored top to bottom. A 640x480 input gives biHeight
            // -480 and biSizeImage 640 * 480 * 4 = 1228800.
            video.bmiHeader.biHeight = -height;
            video.rcSource = video.rcTarget = {0, 0, width, height};
            video.bmiHeader.biSizeImage = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t(width) * height * 4, 0xFFFFFFFFu));
            video.bmiHeader.biSize = 40;
            video.bmiHeader.biPlanes = 1;
            video.bmiHeader.biBitCount = 32;
            video.bmiHeader.biCompression = BI_RGB;
        }
    }
    *type = MediaType(MEDIATYPE_Video, position == 0 ? MEDIASUBTYPE_ARGB32 : MEDIASUBTYPE_RGB32,
                      FORMAT_VideoInfo, writeVideoInfoHeader(video));
    return S_OK;
}

HRESULT TextRenderFilter::StartStreaming() {
    return m_renderer.start() ? S_OK : E_OUTOFMEMORY;
}

HRESULT TextRenderFilter::StopStreaming() {
    m_renderer.stop();
    return S_OK;
}

HRESULT TextRenderFilter::setOutputType(const MediaType& type) {
    const auto video = readVideoInfoHeader(type.format());
    // The canvas is resized before the type is stored, so a refused size leaves m_outputType as it
    // was.
    if (!video || !m_renderer.setFrameSize(video->bmiHeader.biWidth, video->bmiHeader.biHeight))
        return E_OUTOFMEMORY;
    m_outputType = type;
    return S_OK;
}

// A new input type while the output is connected also has to change the output's size. The current
// output type is therefore rewritten with the new dimensions, offered to the downstream pin and,
// once accepted, used to reconnect through the graph. m_inputType is already replaced when one of
// these steps fails.
HRESULT TextRenderFilter::SetMediaType(PIN_DIRECTION direction, const MediaType& type) {
    if (direction == PINDIR_OUTPUT) return setOutputType(type);
    m_inputType = type;
    if (!output()->isConnected()) return S_OK;
    const auto in = inputSize(type);
    auto video = readVideoInfoHeader(output()->connectionType().format());
    if (!in || !video) return E_FAIL;
    video->bmiHeader.biWidth = in->width;
    video->bmiHeader.biHeight = -magnitude(in->height);
    video->bmiHeader.biSizeImage = static_cast<std::uint32_t>(
        std::uint64_t(std::max(in->width, 0)) * std::uint64_t(std::max(magnitude(in->height), 0)) * 4);
    video->rcSource = video->rcTarget = Rect{};
    MediaType changed = output()->connectionType();
    changed.setFormat(writeVideoInfoHeader(*video));
    ComPtr<IPin> downstream = output()->connectedPin();
    // QueryAccept may answer S_FALSE, which counts as a success code, so the test is for S_OK
    // itself.
    if (!downstream || downstream->QueryAccept(&changed) != S_OK) return E_FAIL;
    ComPtr<IFilterGraph2> builder;
    if (graph() == nullptr || FAILED(ComPtr<IFilterGraph>(graph()).queryInterface(builder))) return E_FAIL;
    return SUCCEEDED(builder->ReconnectEx(output(), &changed)) ? S_OK : E_FAIL;
}

HRESULT TextRenderFilter::BreakConnect(PIN_DIRECTION direction) {
    if (direction == PINDIR_INPUT) {
        m_inputConnected = false;
    } else {
        m_outputConnected = false;
        m_renderer.setFrameSize(0, 0);
    }
    return S_OK;
}

HRESULT TextRenderFilter::CompleteConnect(PIN_DIRECTION direction, IPin*) {
    (direction == PINDIR_INPUT ? m_inputConnected : m_outputConnected) = true;
    return S_OK;
}

HRESULT TextRenderFilter::deliverFrame(IMediaSample* input, std::int64_t start, std::int64_t end,
                                       const kel::picture::Picture& frame) {
    ComPtr<IMediaSample> out;
    HRESULT hr = InitializeOutputSample(input, out.put());
    if (FAILED(hr)) return hr;
    MediaType* attached = nullptr;
    // GetMediaType gives S_OK only when the sample carries a new type, and the caller then owns
    // it, hence the unique_ptr.
    if (out->GetMediaType(&attached) == S_OK && attached != nullptr) {
        std::unique_ptr<MediaType> type(attached);
        // The downstream filter changed the format: take it, or skip this frame.
        if (m_output->CheckMediaType(*type) != S_OK || FAILED(m_output->SetMediaType(*type))) return S_OK;
        return S_OK;  // the canvas was made anew for the next frame
    }
    const auto video = readVideoInfoHeader(m_outputType.format());
    if (!video) return E_UNEXPECTED;
    BYTE* buffer = nullptr;
    hr = out->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    const std::size_t stride = static_cast<std::size_t>(frame.width()) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(frame.height());
    // The copy below writes a full picture, so a shorter buffer is turned down before any row is
    // written. The sign test comes first because the cast would make a negative size look huge.
    if (out->GetSize() < 0 || static_cast<std::size_t>(out->GetSize()) < bytes) return E_UNEXPECTED;
    const bool bottomUp = video->bmiHeader.biHeight > 0;
    for (std::int32_t y = 0; y < frame.height(); ++y) {
        // Bottom-up output puts the picture's first row last: with 480 rows, row 0 goes to 479 and
        // row 479 to 0.
        const std::int32_t to = bottomUp ? frame.height() - 1 - y : y;
        std::memcpy(buffer + static_cast<std::size_t>(to) * stride, frame.row(y), stride);
    }
    REFERENCE_TIME s = start, e = end;
    out->SetTime(&s, &e);
    out->SetActualDataLength(static_cast<LONG>(std::min<std::uint64_t>(video->bmiHeader.biSizeImage, bytes)));
    return m_output->Deliver(out.get());
}

HRESULT TextRenderFilter::Receive(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (sample == nullptr || FAILED(sample->GetPointer(&data))) return E_FAIL;
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    // The length is kept between 0 and the sample's reported size, so a negative or oversized data
    // length cannot stretch the range handed to the renderer.
    const LONG length =
        std::clamp<LONG>(sample->GetActualDataLength(), 0, std::max<LONG>(sample->GetSize(), 0));
    return m_renderer.receive({data, static_cast<std::size_t>(length)}, stop,
                              [&](std::int64_t s, std::int64_t e, const kel::picture::Picture& frame) {
                                  return deliverFrame(sample, s, e, frame);
                              });
}

HRESULT TextRenderFilter::EndOfStream() {
    m_renderer.endOfStream();
    return TransformFilter::EndOfStream();
}

HRESULT TextRenderFilter::BeginFlush() {
    m_renderer.flush();
    return TransformFilter::BeginFlush();
}

}  // namespace kel::glyph
