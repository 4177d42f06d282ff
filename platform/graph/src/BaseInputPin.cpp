/*
 * Takes samples from an upstream output pin and decides whether streaming may go on. The allocator
 * is settled while connecting: GetAllocator offers one, NotifyAllocator records the one chosen,
 * and BreakConnect drops it. Receive first asks CheckStreaming, which reads the flushing and
 * run-time error flags that the flush calls and Receive set. A derived pin calls Receive and goes
 * on with the sample only when it returns S_OK.
 */
#include "graph/BaseInputPin.h"

#include "base/CriticalSection.h"
#include "graph/BaseFilter.h"
#include "graph/MemAllocator.h"

namespace kel::graph {

using namespace kel::base;

BaseInputPin::BaseInputPin(BaseFilter& filter, std::u16string name)
    : BasePin(filter, std::move(name), PINDIR_INPUT) {}

HRESULT BaseInputPin::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IMemInputPin::kIid) {
        if (object == nullptr) return E_POINTER;
        return kel::com::getInterface(static_cast<IMemInputPin*>(this), object);
    }
    return BasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT BaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (allocator == nullptr) return E_POINTER;
    ScopedLock lock(m_filter.filterLock());
    // Created on the first request and kept, so repeated calls return the same allocator until
    // NotifyAllocator replaces it.
    if (!m_allocator) {
        const HRESULT hr = MemAllocator::create(m_allocator.put());
        if (FAILED(hr)) return hr;
    }
    *allocator = m_allocator.get();
    (*allocator)->AddRef();
    return S_OK;
}

HRESULT BaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (allocator == nullptr) return E_POINTER;
    ScopedLock lock(m_filter.filterLock());
    m_allocator = allocator;
    m_readOnly = readOnly != 0;
    return S_OK;
}

HRESULT BaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

HRESULT BaseInputPin::ReceiveCanBlock() {
    return S_OK;
}

HRESULT BaseInputPin::CheckStreaming() {
    if (!isConnected()) return VFW_E_NOT_CONNECTED;
    if (isStopped()) return VFW_E_WRONG_STATE;
    // S_FALSE is a success code, so callers compare with S_OK; a FAILED test would let samples
    // through during a flush.
    if (m_flushing) return S_FALSE;
    if (m_runTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT BaseInputPin::Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    auto* ours = dynamic_cast<MediaSample*>(sample);
    m_sampleProps = ours != nullptr ? ours->properties() : sampleProperties(sample);
    if (m_sampleProps.type != nullptr) {
        // The upstream pin changed the type on this sample: take it when it suits.
        hr = CheckMediaType(*m_sampleProps.type);
        if (hr == S_OK) hr = SetMediaType(*m_sampleProps.type);
        if (hr != S_OK) {
            // Stays set, so later samples fail in CheckStreaming until EndFlush or Inactive clears
            // it.
            m_runTimeError = true;
            m_filter.NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return S_OK;
}

HRESULT BaseInputPin::EndOfStream() {
    return S_OK;
}

HRESULT BaseInputPin::BeginFlush() {
    ScopedLock lock(m_filter.filterLock());
    m_flushing = true;
    return S_OK;
}

HRESULT BaseInputPin::EndFlush() {
    ScopedLock lock(m_filter.filterLock());
    m_flushing = false;
    m_runTimeError = false;
    return S_OK;
}

HRESULT BaseInputPin::BreakConnect() {
    if (m_allocator) {
        m_allocator->Decommit();
        m_allocator.reset();
    }
    return S_OK;
}

HRESULT BaseInputPin::Inactive() {
    m_runTimeError = false;
    // Under the allocator interface's rules this makes a waiting GetBuffer fail, so an upstream
    // thread does not stay blocked through the stop.
    if (m_allocator) m_allocator->Decommit();
    return S_OK;
}

}  // namespace kel::graph
