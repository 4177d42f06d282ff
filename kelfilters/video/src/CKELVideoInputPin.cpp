/*
 * Receives the 32-bit frames of one layer and turns the one that reaches the mixer's frame end
 * into that layer's picture. On connection the filters upstream are walked back to the parser,
 * whose stream subtype picks the layer. While streaming, the mixer's worker calls PrepareLayer,
 * which waits for frames, has UpdateLayer copy those that last long enough and releases the ones
 * it has dealt with. New segments go on to the output pin, which restarts its frame times.
 */
#include "CKELVideoInputPin.h"

#include <climits>
#include <cstring>

#include "CKELVideoMixerOutputPin.h"
#include "graph/Enumerate.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"
#include "kelpicture/PictureHelpers.h"
#include "kelvideo/CKELVideoMixer.h"

namespace kel::video {

using kel::base::HRESULT;
using kel::filters::CLSID_KELFileParser;
using kel::filters::MEDIASUBTYPE_KelAnimation;
using kel::filters::MEDIASUBTYPE_KelImage;
using kel::filters::MEDIASUBTYPE_KelTextEvents;
using kel::mixerinput::CKELMixerInputPin;

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace {

// A chain longer than this is taken for a loop.
constexpr int kMaxChain = 32;

// The filter that owns the pin.
ComPtr<IBaseFilter> ownerOf(IPin* pin) {
    PIN_INFO info{};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return {};
    // QueryPinInfo returns the filter with a reference already added, so it is adopted rather than
    // counted again.
    return ComPtr<IBaseFilter>::adopt(info.pFilter);
}

// The filter's only input pin; none when it has none or several.
ComPtr<IPin> FindSingleInputPin(IBaseFilter* filter) {
    ComPtr<IPin> found;
    for (auto& pin : pinsOf(filter)) {
        PIN_DIRECTION direction{};
        if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) continue;
        if (found) return {};
        found = pin;
    }
    return found;
}

// The input pin that the parser's output pin at the start of the chain ending at input
// connects to; none when the chain breaks or branches before it reaches the parser. The
// connection's type is then read on that input's side, whose filter lies downstream of the
// parser: the parser's own lock is not taken from below.
ComPtr<IPin> FindParserOutputPeer(IPin* input) {
    ComPtr<IPin> peer(input);
    ComPtr<IPin> output;
    if (FAILED(input->ConnectedTo(output.put()))) return {};
    // At the top of each turn, output is the pin that feeds peer. With parser, decoder and mixer
    // in a row, the first turn finds the decoder and steps to its input; the second finds the
    // parser and returns that decoder input.
    for (int step = 0; step < kMaxChain; ++step) {
        ComPtr<IBaseFilter> filter = ownerOf(output.get());
        CLSID clsid{};
        if (!filter || FAILED(filter->GetClassID(&clsid))) return {};
        if (clsid == CLSID_KELFileParser) return peer;
        peer = FindSingleInputPin(filter.get());
        if (!peer) return {};
        output.reset();
        if (FAILED(peer->ConnectedTo(output.put()))) return {};
    }
    return {};
}

}  // namespace

CKELVideoInputPin::CKELVideoInputPin(CKELVideoMixer& mixer)
    : CKELMixerInputPin(mixer, mixer, u"KEL Video Input Pin"), m_mixer(mixer) {}

HRESULT CKELVideoInputPin::CheckMediaType(const MediaType& type) {
    return type.majortype == MEDIATYPE_Video &&
                   (type.subtype == MEDIASUBTYPE_RGB32 || type.subtype == MEDIASUBTYPE_ARGB32) &&
                   type.formattype == FORMAT_VideoInfo
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELVideoInputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    *type = m_mixer.BuildOutputType();
    return S_OK;
}

HRESULT CKELVideoInputPin::CompleteConnect(IPin* receivePin) {
    // The base class goes first because DetectLayer gives kNoLayer for a pin that is not
    // connected.
    const HRESULT hr = CKELMixerInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    return DetectLayer() != CKELVideoMixer::kNoLayer ? S_OK : E_FAIL;
}

HRESULT CKELVideoInputPin::BreakConnect() {
    m_layer = CKELVideoMixer::kNoLayer;
    return CKELMixerInputPin::BreakConnect();
}

int CKELVideoInputPin::DetectLayer() {
    // Cleared first, so that each early return below reports no layer instead of the one from an
    // earlier connection.
    m_layer = CKELVideoMixer::kNoLayer;
    if (!isConnected()) return m_layer;
    ComPtr<IPin> parserPeer = FindParserOutputPeer(this);
    MediaType type;
    if (!parserPeer || FAILED(parserPeer->ConnectionMediaType(&type))) return m_layer;
    if (type.subtype == MEDIASUBTYPE_KelImage)
        m_layer = CKELVideoMixer::kImageLayer;
    else if (type.subtype == MEDIASUBTYPE_KelAnimation)
        m_layer = CKELVideoMixer::kAnimationLayer;
    else if (type.subtype == MEDIASUBTYPE_KelTextEvents)
        m_layer = CKELVideoMixer::kTextLayer;
    return m_layer;
}

HRESULT CKELVideoInputPin::EndOfStream() {
    return EndOfStreamStep();
}

HRESULT CKELVideoInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    return m_mixer.output().DeliverNewSegment(start, stop, rate);
}

HRESULT CKELVideoInputPin::Active() {
    const HRESULT hr = CKELMixerInputPin::Active();
    // Done whether or not the base class succeeded; the mixer's Stop is where SetEvents is called
    // on the inputs.
    ResetEvents();
    return hr;
}

bool CKELVideoInputPin::WaitForFrame() {
    // The order matters: index 2 in the test below is readyEvent, and a wake by one of the others
    // gives false. The sample is taken without its bytes, since PrepareLayer may pass over it
    // after a look at its times.
    Waitable* objects[] = {&endedEvent(), &flushingEvent(), &readyEvent(), &m_mixer.output().requestEvent()};
    const WaitResult result = waitForAny(objects, kInfinite);
    return result.status == WaitStatus::Signalled && result.index == 2 && TakeSample(m_sample, Bytes::Skip);
}

bool CKELVideoInputPin::UpdateLayer() {
    if (m_layer == CKELVideoMixer::kNoLayer) return false;
    kel::picture::Layer& layer = m_mixer.layer(m_layer);
    layer.position = {};
    const MediaType& type = connectionType();
    const auto format =
        type.formattype == FORMAT_VideoInfo ? readVideoInfoHeader(type.format()) : std::nullopt;
    if (!format) return false;
    const std::int32_t width = format->bmiHeader.biWidth;
    const std::int32_t height = format->bmiHeader.biHeight;
    // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the negation.
    if (height == INT32_MIN) return false;
    const std::int32_t rows = height < 0 ? -height : height;
    if (!TakeSample(m_sample, Bytes::Copy) || !m_sample.hasBuffer || m_sample.bytes.empty()) return false;
    kel::picture::Picture picture;
    // The picture starts out white, so a bottom-up buffer that is too short for all rows leaves a
    // white layer instead of undefined pixels.
    if (!kel::picture::CreateFilledBitmap(picture, width, -rows, kel::picture::Transparency::Opaque,
                                          kel::picture::kWhite))
        return false;
    const std::size_t rowBytes = std::size_t(width) * 4;
    // Dividing avoids a product that could overflow. At 640 by 480 a row is 2560 bytes, so 1228800
    // bytes hold exactly 480 rows, and buffer row 0 goes to picture row 479.
    if (height > 0 && m_sample.bytes.size() / rowBytes >= std::size_t(rows)) {
        // Bottom-up: the buffer's first row is the picture's last.
        for (std::int32_t row = 0; row < rows; ++row)
            std::memcpy(picture.row(rows - 1 - row), m_sample.bytes.data() + rowBytes * row, rowBytes);
    } else if (height < 0) {
        kel::picture::CopyBufferToBitmap(m_sample.bytes, picture);
    }
    layer.picture = std::move(picture);
    return true;
}

int CKELVideoInputPin::PrepareLayer(const std::atomic<REFERENCE_TIME>& frameStop) {
    if (CheckStreaming() != S_OK || hasEnded()) return 1;
    if (!WaitForFrame()) return 1;
    // The frame is not released here: it stays waiting for a later call. frameStop is read afresh
    // each time because another thread may reset it.
    if (m_sample.start > frameStop.load()) return 0;
    for (;;) {
        // With frameStop at 400, a frame from 100 to 300 is released without a copy, one from 300
        // to 500 is copied into the layer, and one starting at 500 ends the loop with 0. A later
        // frame that also qualifies replaces the picture of the one before.
        if (m_sample.stop >= frameStop.load() && !UpdateLayer())
            m_mixer.NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, E_FAIL, 0);
        ReleaseSample(m_sample.sequence);
        if (!WaitForFrame()) return 1;
        if (m_sample.start > frameStop.load()) return 0;
    }
}

}  // namespace kel::video
