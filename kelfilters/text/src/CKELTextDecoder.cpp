/*
 * Turns text event samples into timed-text samples by way of a TimedTextWriter, which holds all
 * the text state. While pins connect, SetMediaType hands the input's format block to the writer,
 * and GetMediaType builds the output type from what the writer then holds. While streaming,
 * Transform gives each sample to the writer and fill copies the XML it returns into the output
 * buffer; EndOfStream fetches the last span in the same way. A flush only raises m_flushed, and
 * the streaming thread resets the writer before its next use of it.
 */
#include "keltext/CKELTextDecoder.h"

#include <algorithm>

#include "com/ClassFactory.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::text {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;
using kel::filters::CLSID_KELTextDecoder;
using kel::filters::FORMAT_KelFrame;
using kel::filters::MEDIASUBTYPE_KelTextEvents;
using kel::filters::MEDIASUBTYPE_KelTimedText;
using kel::filters::MEDIATYPE_KelText;

CKELTextDecoder::CKELTextDecoder(kel::com::IUnknown* outer)
    : TransformFilter(CLSID_KELTextDecoder, u"KEL Text Decoder", outer) {}

HRESULT CKELTextDecoder::CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                        void** object) noexcept {
    return kel::com::createInstance<CKELTextDecoder>(outer, iid, object);
}

HRESULT CKELTextDecoder::CheckInputType(const MediaType& type) {
    return type.majortype == MEDIATYPE_KelText && type.subtype == MEDIASUBTYPE_KelTextEvents
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELTextDecoder::CheckTransform(const MediaType& input, const MediaType& output) {
    return input.majortype == MEDIATYPE_KelText && output.majortype == MEDIATYPE_KelText &&
                   input.subtype == MEDIASUBTYPE_KelTextEvents && output.subtype == MEDIASUBTYPE_KelTimedText
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// The input has to be connected first. One buffer is enough, as Transform fills a single output
// sample per call.
HRESULT CKELTextDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!input()->isConnected()) return E_UNEXPECTED;
    return BaseOutputPin::RequestBuffers(allocator, *request, 1, static_cast<LONG>(kOutputBufferBytes));
}

// Describes the screen size the writer holds now, which is 240 by 320 until an input type with a
// full format block has arrived.
HRESULT CKELTextDecoder::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    const KelTextFormat& format = m_writer.format();
    *type = MediaType(MEDIATYPE_KelText, MEDIASUBTYPE_KelTimedText, FORMAT_KelFrame,
                      timedTextFrameFormat(format.width, format.height));
    return S_OK;
}

// Starts a new document. Clearing m_flushed keeps a flush from before the start from causing a
// second reset.
HRESULT CKELTextDecoder::StartStreaming() {
    m_writer.reset();
    m_flushed = false;
    return S_OK;
}

HRESULT CKELTextDecoder::StopStreaming() {
    return S_OK;
}

HRESULT CKELTextDecoder::SetMediaType(PIN_DIRECTION direction, const MediaType& type) {
    if (direction == PINDIR_OUTPUT) return S_OK;
    // A block that is too short leaves the earlier format in place.
    if (auto format = readKelTextFormat(type.format())) m_writer.setFormat(*format);
    if (!output()->isConnected()) return S_OK;
    MediaType changed = output()->connectionType();
    std::vector<std::uint8_t> block(changed.format().begin(), changed.format().end());
    const std::vector<std::uint8_t> size =
        timedTextFrameFormat(m_writer.format().width, m_writer.format().height);
    // Only width and height, the first eight bytes, are replaced; the rest of the agreed block
    // stays as it was. The minimum keeps the copy inside a shorter block.
    std::copy_n(size.begin(), std::min<std::size_t>(8, block.size()), block.begin());
    changed.setFormat(block);
    ComPtr<IPin> downstream = output()->connectedPin();
    // Asked before the reconnect, so that a refusal leaves the present connection standing.
    if (!downstream || downstream->QueryAccept(&changed) != S_OK) return E_FAIL;
    ComPtr<IFilterGraph2> builder;
    if (graph() == nullptr || FAILED(ComPtr<IFilterGraph>(graph()).queryInterface(builder))) return E_FAIL;
    return SUCCEEDED(builder->ReconnectEx(output(), &changed)) ? S_OK : E_FAIL;
}

HRESULT CKELTextDecoder::BreakConnect(PIN_DIRECTION) {
    return S_OK;
}

HRESULT CKELTextDecoder::CompleteConnect(PIN_DIRECTION, IPin*) {
    return S_OK;
}

void CKELTextDecoder::resetIfFlushed() {
    // The exchange reads and clears the flag in one step, so a flush that arrives just afterwards
    // raises it again and is not lost.
    if (m_flushed.exchange(false)) m_writer.reset();
}

// Writes each code unit low byte first whatever the host's byte order: "<" becomes 3C 00. The
// length and times are set only after the text is known to fit.
HRESULT CKELTextDecoder::fill(IMediaSample* output, const TimedTextSample& sample) {
    BYTE* buffer = nullptr;
    HRESULT hr = output->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    const std::size_t bytes = sample.xml.size() * 2;
    if (bytes > static_cast<std::size_t>(std::max<LONG>(output->GetSize(), 0))) return E_UNEXPECTED;
    for (std::size_t i = 0; i < sample.xml.size(); ++i) {
        buffer[2 * i] = static_cast<BYTE>(sample.xml[i] & 0xFF);
        buffer[2 * i + 1] = static_cast<BYTE>(sample.xml[i] >> 8);
    }
    hr = output->SetActualDataLength(static_cast<LONG>(bytes));
    if (FAILED(hr)) return hr;
    REFERENCE_TIME start = sample.start, end = sample.end;
    return output->SetTime(&start, &end);
}

// A sample whose times cannot be read fails here before it reaches the writer, which needs them to
// bound its spans.
HRESULT CKELTextDecoder::Transform(IMediaSample* input, IMediaSample* output) {
    resetIfFlushed();
    BYTE* data = nullptr;
    HRESULT hr = input->GetPointer(&data);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME start = 0, end = 0;
    hr = input->GetTime(&start, &end);
    if (FAILED(hr)) return hr;
    const LONG length = std::clamp<LONG>(input->GetActualDataLength(), 0, input->GetSize());
    // The writer counts UTF-16 units, so the byte size is halved: 65536 bytes give 32768 units.
    const std::size_t capacity = static_cast<std::size_t>(std::max<LONG>(output->GetSize(), 0)) / 2;
    const auto sample = m_writer.receive({data, static_cast<std::size_t>(length)}, start, end, capacity);
    // Success without output: S_FALSE tells the base filter not to deliver the output sample.
    if (!sample) return S_FALSE;
    hr = fill(output, *sample);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKELTextDecoder::Receive(IMediaSample* sample) {
    const HRESULT hr = TransformFilter::Receive(sample);
    if (hr == E_FAIL) m_output->DeliverEndOfStream();
    return hr;
}

// The flush check comes first because the stream can end with no sample after a flush. The end of
// stream is delivered even if no buffer could be had or the last span was not built.
HRESULT CKELTextDecoder::EndOfStream() {
    resetIfFlushed();
    ComPtr<IMediaSample> output;
    if (SUCCEEDED(m_output->GetDeliveryBuffer(output.put(), nullptr, nullptr, 0))) {
        const std::size_t capacity = static_cast<std::size_t>(std::max<LONG>(output->GetSize(), 0)) / 2;
        if (auto sample = m_writer.endOfStream(capacity); sample && SUCCEEDED(fill(output.get(), *sample)))
            m_output->Deliver(output.get());
    }
    return m_output->DeliverEndOfStream();
}

HRESULT CKELTextDecoder::BeginFlush() {
    // The streaming thread may still be inside Receive: it resets before its next sample.
    m_flushed = true;
    // The flag is already up when the base class passes the flush on, so a streaming thread that
    // the flush sets free finds it before its next sample.
    return TransformFilter::BeginFlush();
}

}  // namespace kel::text
