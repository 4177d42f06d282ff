/*
 * Turns LED and vibration samples into calls on the host's callback. DoRenderSample decodes one
 * fixed-layout record and picks the call from its first byte. The start, stop and flush handlers
 * share SwitchOff, so a state set by an earlier sample does not outlast streaming or a flush.
 */
#include "CKELLedVibSink.h"

#include "base/ByteOrder.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

ComPtr<CKELLedVibSink> CKELLedVibSink::create(IKELCallback* callback, HRESULT* hr) {
    // A null callback is refused here because the handlers call m_callback without checking it.
    if (callback == nullptr) {
        if (hr != nullptr) *hr = E_POINTER;
        return nullptr;
    }
    auto* sink = new CKELLedVibSink(callback);
    sink->AddRef();
    if (hr != nullptr) *hr = S_OK;
    return ComPtr<CKELLedVibSink>::adopt(sink);
}

CKELLedVibSink::CKELLedVibSink(IKELCallback* callback)
    : BaseRenderer(CLSID_KELLedVibSink, u"KEL LED/Vibration Sink"), m_callback(callback) {}

HRESULT CKELLedVibSink::CheckMediaType(const MediaType& type) {
    return type.majortype == MEDIATYPE_KelLedVib ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELLedVibSink::DoRenderSample(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (sample == nullptr || FAILED(sample->GetPointer(&data)) || data == nullptr) return E_FAIL;
    // The last field read is the four bytes at offset 8, so a record needs 12 bytes.
    if (sample->GetActualDataLength() < 12) return E_FAIL;
    const auto on = static_cast<int>(readLe32(data + 4));
    const unsigned long value = readLe32(data + 8);
    // A first byte of 1 with little-endian fields 1 and 5 calls SetVibrateMode(1, 5); a first byte
    // other than 0 or 1 is ignored and still succeeds.
    if (data[0] == 0) m_callback->SetLEDColor(on, value);
    if (data[0] == 1) m_callback->SetVibrateMode(on, value);
    return S_OK;
}

void CKELLedVibSink::SwitchOff() {
    m_callback->SetVibrateMode(0, 0);
    m_callback->SetLEDColor(0, 0);
}

void CKELLedVibSink::OnStartStreaming() {
    SwitchOff();
}

void CKELLedVibSink::OnStopStreaming() {
    SwitchOff();
}

void CKELLedVibSink::OnBeginFlush() {
    SwitchOff();
}

}  // namespace kel::filters
