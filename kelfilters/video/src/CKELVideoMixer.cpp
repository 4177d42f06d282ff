/*
 * Joins a control pin, an output pin and a bounded set of picture inputs into a filter that
 * composes three layers into one frame. The control pin's format leads to AddInputPins and
 * SetOutputSize; after Pause the output pin's worker asks InputsState, PrepareLayers and Compose
 * for each frame. m_stopping tells that worker to leave, so it is set before the thread is ended
 * and cleared before a new start. Flushes are counted here and sent downstream once for all pins
 * together.
 */
#include "kelvideo/CKELVideoMixer.h"

#include <climits>
#include <cstring>
#include <span>

#include "CKELVideoInputPin.h"
#include "CKELVideoMixerControlPin.h"
#include "CKELVideoMixerOutputPin.h"
#include "com/ClassFactory.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::video {

using kel::base::HRESULT;
using kel::filters::CLSID_KELVideoMixer;

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

CKELVideoMixer::CKELVideoMixer(kel::com::IUnknown* outer)
    : BaseFilter(CLSID_KELVideoMixer, u"KEL Video Mixer Filter", outer) {
    m_control = std::make_unique<CKELVideoMixerControlPin>(*this);
    m_output = std::make_unique<CKELVideoMixerOutputPin>(*this);
}

CKELVideoMixer::~CKELVideoMixer() {
    m_stopping = true;
    // A worker may be waiting inside an input; the events wake it so that it can take the commands
    // that EndThread sends.
    for (int i = 0; i < m_inputCount; ++i) m_inputs[i]->SetEvents();
    m_output->EndThread();
}

HRESULT CKELVideoMixer::CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                       void** object) noexcept {
    return kel::com::createInstance<CKELVideoMixer>(outer, iid, object);
}

int CKELVideoMixer::GetPinCount() {
    return 2 + m_inputCount;
}

BasePin* CKELVideoMixer::GetPin(int index) {
    if (index == 0) return m_control.get();
    if (index == 1) return m_output.get();
    // Inputs follow the two fixed pins, so index 4 is the third input; an index out of range,
    // negative ones included, gives null.
    return input(index - 2);
}

CKELVideoInputPin* CKELVideoMixer::input(int index) {
    return index >= 0 && index < m_inputCount ? m_inputs[index].get() : nullptr;
}

HRESULT CKELVideoMixer::Pause() {
    ScopedLock lock(m_filterLock);
    MediaType control;
    // Without a control connection there is no type to read, and the filter does not pause.
    if (HRESULT hr = m_control->ConnectionMediaType(&control); FAILED(hr)) return hr;
    if (control.formatSize() != 16) return E_FAIL;
    std::int32_t width = 0, height = 0;
    std::memcpy(&width, control.format().data(), 4);
    std::memcpy(&height, control.format().data() + 4, 4);
    if (width != m_width || height != m_height) {
        m_width = width;
        // The height is stored negated, 480 as -480, and BuildOutputType takes its magnitude
        // again. INT32_MIN cannot be negated and becomes INT32_MAX.
        m_height = height == INT32_MIN ? INT32_MAX : -height;
    }
    m_stopping = false;
    return BaseFilter::Pause();
}

HRESULT CKELVideoMixer::Stop() {
    ScopedLock lock(m_filterLock);
    // Set before the base class stops the pins, so that a worker released by that sees it and
    // leaves instead of starting another frame.
    m_stopping = true;
    const HRESULT hr = BaseFilter::Stop();
    HRESULT ended = S_OK;
    // An input that is still live after the base class has stopped makes Stop fail and leaves the
    // worker's thread as it is.
    if (InputsState() == S_OK) {
        ended = E_FAIL;
    } else {
        for (int i = 0; i < m_inputCount; ++i) m_inputs[i]->SetEvents();
        ended = m_output->EndThread();
    }
    // Emptied so that the next run does not begin with pictures from this one.
    for (kel::picture::Layer& layer : m_layers) {
        layer.picture.destroy();
        layer.position = {};
    }
    return FAILED(ended) ? E_FAIL : hr;
}

HRESULT CKELVideoMixer::SetOutputSize(std::int32_t width, std::int32_t height) {
    if (!isStopped()) return E_FAIL;
    m_width = width;
    m_height = height;
    if (FAILED(m_output->SetSize(width, height))) return E_FAIL;
    const MediaType type = BuildOutputType();
    IFilterGraph* filterGraph = graph();
    for (int i = 0; i < m_inputCount; ++i) {
        CKELVideoInputPin& pin = *m_inputs[i];
        ComPtr<IPin> upstream = pin.connectedPin();
        if (!upstream) continue;
        // The first refusal ends the loop; the new size and the reconnections already asked for
        // are not taken back.
        if (upstream->QueryAccept(&type) != S_OK) return E_FAIL;
        ComPtr<IFilterGraph2> builder;
        if (filterGraph == nullptr ||
            FAILED(
                filterGraph->QueryInterface(IFilterGraph2::kIid, reinterpret_cast<void**>(builder.put()))) ||
            FAILED(builder->ReconnectEx(&pin, &type)))
            return E_FAIL;
    }
    return S_OK;
}

void CKELVideoMixer::AddInputPins(std::int32_t oldMask, std::int32_t newMask) {
    // Only bits that are new add a pin: going from mask 1 to 5 adds one, for bit 4. A cleared bit
    // removes nothing, and the bit does not fix the pin's layer, which DetectLayer finds on
    // connection.
    for (std::int32_t bit : {1, 2, 4}) {
        if ((newMask & bit) == 0 || (oldMask & bit) != 0 || m_inputCount >= kMaxInputs) continue;
        m_inputs[m_inputCount] = std::make_unique<CKELVideoInputPin>(*this);
        ++m_inputCount;
        // The pin list has changed, so pin enumerators already handed out must be seen as out of
        // date.
        incrementPinVersion();
    }
}

MediaType CKELVideoMixer::BuildOutputType() {
    MediaType type;
    const std::int32_t height = m_height;
    kel::picture::GetMixerOutputType(
        0, m_width, height == INT32_MIN ? INT32_MAX : (height < 0 ? -height : height), &type);
    return type;
}

// S_OK when an input is live, 1 when a flushing one is met first, E_FAIL when neither is found.
// Pin order decides: a live first input hides a flush on the second.
HRESULT CKELVideoMixer::InputsState() {
    for (int i = 0; i < m_inputCount; ++i) {
        CKELVideoInputPin& pin = *m_inputs[i];
        if (!pin.isConnected()) continue;
        if (pin.isFlushingNow()) return 1;
        if (!pin.hasEnded() && pin.CheckStreaming() == S_OK) return S_OK;
    }
    return E_FAIL;
}

bool CKELVideoMixer::HasConnectedInput() const {
    for (int i = 0; i < m_inputCount; ++i)
        if (m_inputs[i]->isConnected()) return true;
    return false;
}

void CKELVideoMixer::WaitForInputs(std::uint32_t ms) {
    std::array<Waitable*, 1 + kMaxInputs> objects{};
    std::size_t count = 0;
    // Included so that a command to the worker ends the wait before the timeout.
    objects[count++] = &m_output->requestEvent();
    for (int i = 0; i < m_inputCount; ++i) objects[count++] = &m_inputs[i]->readyEvent();
    waitForAny(std::span<Waitable* const>(objects.data(), count), ms);
}

HRESULT CKELVideoMixer::ForwardBeginFlush() {
    // Counted even when the flush is not passed on, because Produce compares the count to drop a
    // frame begun before a seek.
    ++m_flushesBegun;
    // Only the last connected pin to begin flushing gets past these checks, so the output flushes
    // once. This relies on the calling pin having marked itself as flushing already.
    if (m_control->isConnected() && !m_control->isFlushing()) return S_OK;
    for (int i = 0; i < m_inputCount; ++i)
        if (m_inputs[i]->isConnected() && !m_inputs[i]->isFlushing()) return S_OK;
    return m_output->isConnected() ? m_output->DeliverBeginFlush() : S_OK;
}

HRESULT CKELVideoMixer::ForwardEndFlush() {
    // The first pin to end its flush passes this on, while all connected ones still count as
    // flushing; later callers find that pin no longer flushing and return. The caller must
    // therefore still be marked as flushing.
    if (m_control->isConnected() && !m_control->isFlushing()) return S_OK;
    for (int i = 0; i < m_inputCount; ++i)
        if (m_inputs[i]->isConnected() && !m_inputs[i]->isFlushing()) return S_OK;
    return m_output->isConnected() ? m_output->DeliverEndFlush() : S_OK;
}

bool CKELVideoMixer::PrepareLayers(const std::atomic<REFERENCE_TIME>& frameStop) {
    bool prepared = true;
    for (int i = 0; i < m_inputCount; ++i) {
        CKELVideoInputPin& pin = *m_inputs[i];
        // An input that has ended does not hold up the frame; its layer keeps the last picture.
        // The loop goes on after an unready input, so the others are still served.
        if (pin.isConnected() && pin.PrepareLayer(frameStop) != 0 && !pin.hasEnded()) prepared = false;
    }
    return prepared;
}

HRESULT CKELVideoMixer::Compose(kel::picture::Picture& canvas) {
    return kel::picture::ComposeLayers(canvas, m_layers[0], m_layers[1], m_layers[2]);
}

}  // namespace kel::video
