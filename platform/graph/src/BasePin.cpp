/*
 * Connects two pins on a common media type and keeps the peer and the type. Connect runs on the
 * side that starts: agreeMediaType picks candidates, tryMediaTypes walks a list of them, and
 * attemptConnection tries one and calls ReceiveConnection on the peer, which makes the checks for
 * its own side. Derived pins hook in through CheckConnect, CheckMediaType, SetMediaType,
 * CompleteConnect and BreakConnect. The filter lock covers connecting, while m_connectionLock and
 * m_typeLock guard the peer and the type for threads that do not hold it.
 */
#include "graph/BasePin.h"

#include <limits>
#include <new>

#include "Enumerator.h"
#include "base/CriticalSection.h"
#include "com/Guarded.h"
#include "graph/BaseFilter.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

BasePin::BasePin(BaseFilter& filter, std::u16string name, PIN_DIRECTION direction)
    : m_filter(filter), m_name(std::move(name)), m_direction(direction) {}

BasePin::~BasePin() = default;

HRESULT BasePin::QueryInterface(const IID& iid, void** object) {
    // The call is virtual, so interfaces that a derived pin adds in its own
    // NonDelegatingQueryInterface are found from here.
    return NonDelegatingQueryInterface(iid, object);
}

// A pin has no count of its own: references to it are counted on the filter's owner, so a held pin
// keeps its filter alive.
ULONG BasePin::AddRef() {
    return m_filter.owner()->AddRef();
}

ULONG BasePin::Release() {
    return m_filter.owner()->Release();
}

HRESULT BasePin::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IPin::kIid || iid == kel::com::IID_IUnknown)
        return kel::com::getInterface(static_cast<IPin*>(this), object);
    if (iid == IQualityControl::kIid)
        return kel::com::getInterface(static_cast<IQualityControl*>(this), object);
    return E_NOINTERFACE;
}

bool BasePin::isStopped() const {
    return m_filter.isStopped();
}

HRESULT BasePin::Connect(IPin* receivePin, const MediaType* type) {
    if (receivePin == nullptr) return E_POINTER;
    ScopedLock lock(m_filter.filterLock());
    if (isConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!isStopped() && !m_canReconnectWhenActive) return VFW_E_NOT_STOPPED;
    return agreeMediaType(receivePin, type);
}

HRESULT BasePin::agreeMediaType(IPin* receivePin, const MediaType* type) {
    // A complete type is the only candidate; nothing else is tried when it is refused. A partial
    // one serves as a pattern for the lists below.
    if (type != nullptr && !type->isPartiallySpecified()) return attemptConnection(receivePin, *type);
    // The receiving pin's types first, then ours.
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        ComPtr<IEnumMediaTypes> types;
        const HRESULT hr = pass == 0 ? receivePin->EnumMediaTypes(types.put()) : EnumMediaTypes(types.put());
        if (FAILED(hr) || !types) continue;
        const HRESULT tried = tryMediaTypes(receivePin, type, types.get());
        if (SUCCEEDED(tried)) return S_OK;
        // Keep the most telling refusal: a pin's own code beats "no types offered".
        if (tried != VFW_E_NO_ACCEPTABLE_TYPES && tried != E_FAIL) failure = tried;
    }
    return failure;
}

HRESULT BasePin::tryMediaTypes(IPin* receivePin, const MediaType* pattern, IEnumMediaTypes* types) {
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        MediaType* raw = nullptr;
        ULONG got = 0;
        if (types->Next(1, &raw, &got) != S_OK || got != 1) break;
        // Next hands the type over, and the holder frees it on every way out of this round, the
        // continue included.
        std::unique_ptr<MediaType> candidate(raw);
        if (pattern != nullptr && !candidate->matchesPartial(*pattern)) continue;
        const HRESULT hr = attemptConnection(receivePin, *candidate);
        if (SUCCEEDED(hr)) return hr;
        // A plain type refusal does not hide a more telling code: refusals in the order
        // VFW_E_TYPE_NOT_ACCEPTED, VFW_E_NO_ALLOCATOR, VFW_E_TYPE_NOT_ACCEPTED return
        // VFW_E_NO_ALLOCATOR.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED || failure == VFW_E_NO_ACCEPTABLE_TYPES) failure = hr;
    }
    return failure;
}

// Makes one complete attempt and leaves the pin unconnected on failure. BreakConnect runs on each
// failure, since CheckConnect may already have stored something from the peer, as BaseOutputPin
// does.
HRESULT BasePin::attemptConnection(IPin* receivePin, const MediaType& type) {
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(type);
    // S_FALSE is a refusal too, though a success code; it is turned into an error so that callers
    // testing FAILED see it.
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    setConnected(receivePin);
    hr = SetMediaType(type);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), &type);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr)) return hr;
            // The peer has already accepted, so it has to be undone from here; when
            // ReceiveConnection itself fails, a BasePin peer clears its own side.
            receivePin->Disconnect();
        }
    }
    // Comes before setConnected(nullptr), so that an override can still reach the peer.
    BreakConnect();
    setConnected(nullptr);
    clearType();
    return hr;
}

HRESULT BasePin::ReceiveConnection(IPin* connector, const MediaType* type) {
    if (connector == nullptr || type == nullptr) return E_POINTER;
    ScopedLock lock(m_filter.filterLock());
    if (isConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!isStopped() && !m_canReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(*type);
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    setConnected(connector);
    hr = SetMediaType(*type);
    if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        setConnected(nullptr);
        clearType();
    }
    return hr;
}

HRESULT BasePin::Disconnect() {
    ScopedLock lock(m_filter.filterLock());
    if (!isStopped() && !m_canReconnectWhenActive) return VFW_E_NOT_STOPPED;
    if (!isConnected()) return S_FALSE;
    // A failure here leaves the pin connected.
    const HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    setConnected(nullptr);
    return S_OK;
}

void BasePin::setConnected(IPin* pin) {
    // Declared before the lock, so the old peer's reference is released after the lock is gone and
    // its code does not run under m_connectionLock.
    ComPtr<IPin> previous(pin);
    std::lock_guard lock(m_connectionLock);
    m_connected.swap(previous);
}

HRESULT BasePin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    // Without the filter lock: a streaming thread asks this in a reconnection while a stop
    // holds that lock and waits for the thread.
    *pin = connectedPin().detach();
    return *pin == nullptr ? VFW_E_NOT_CONNECTED : S_OK;
}

HRESULT BasePin::ConnectionMediaType(MediaType* type) {
    if (type == nullptr) return E_POINTER;
    ScopedLock lock(m_filter.filterLock());
    if (!isConnected()) {
        *type = MediaType();
        return VFW_E_NOT_CONNECTED;
    }
    return kel::com::guarded([&] {
        // m_type has its own lock because Receive on an input pin can set a new type from the
        // streaming thread without the filter lock.
        std::lock_guard typeLock(m_typeLock);
        *type = m_type;
    });
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = static_cast<IBaseFilter*>(&m_filter);
    // The caller must release pFilter.
    info->pFilter->AddRef();
    info->dir = m_direction;
    copyName(info->achName, m_name);
    return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) return E_POINTER;
    *direction = m_direction;
    return S_OK;
}

HRESULT BasePin::QueryAccept(const MediaType* type) {
    if (type == nullptr) return E_POINTER;
    const HRESULT hr = CheckMediaType(*type);
    // Every answer but S_OK becomes S_FALSE, failures included.
    return hr == S_OK ? S_OK : S_FALSE;
}

namespace {

// A pin's preferred types as copies; a change of the pin's type version makes it stale.
class MediaTypeSource {
public:
    using Item = MediaType*;
    explicit MediaTypeSource(BasePin& pin) : m_pin(&pin), m_hold(static_cast<IPin*>(&pin)) {}
    ScopedLock guard() const { return ScopedLock(m_pin->filter().filterLock()); }
    int version() const { return m_pin->mediaTypeVersion(); }
    bool fetch(ULONG position, MediaType*& item) {
        MediaType type;
        if (!get(position, type)) return false;
        item = new (std::nothrow) MediaType(std::move(type));
        // Running out of memory gives the same false as the end of the list.
        return item != nullptr;
    }
    bool has(ULONG position) {
        MediaType type;
        return get(position, type);
    }

private:
    bool get(ULONG position, MediaType& type) {
        // Positions above the int range are refused before the cast. The end code
        // VFW_S_NO_MORE_ITEMS is a success code, hence the comparison with S_OK.
        return position <= static_cast<ULONG>(std::numeric_limits<int>::max()) &&
               m_pin->GetMediaType(static_cast<int>(position), &type) == S_OK;
    }

    BasePin* m_pin;
    ComPtr<IPin> m_hold;
};

}  // namespace

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    return Enumerator<IEnumMediaTypes, MediaTypeSource>::create(MediaTypeSource(*this), types);
}

HRESULT BasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    m_segmentStart = start;
    m_segmentStop = stop;
    m_segmentRate = rate;
    return S_OK;
}

HRESULT BasePin::Notify(IBaseFilter*, Quality) {
    return S_OK;
}

HRESULT BasePin::SetSink(IQualityControl*) {
    return S_OK;
}

HRESULT BasePin::GetMediaType(int position, MediaType*) {
    // By default a pin offers no types of its own, so a connection then depends on the other pin's
    // list or on a complete type from the caller.
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT BasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION other;
    const HRESULT hr = pin->QueryDirection(&other);
    if (FAILED(hr)) return hr;
    return other == m_direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT BasePin::CompleteConnect(IPin*) {
    return S_OK;
}

HRESULT BasePin::BreakConnect() {
    return S_OK;
}

HRESULT BasePin::SetMediaType(const MediaType& type) {
    return kel::com::guarded([&] {
        std::lock_guard typeLock(m_typeLock);
        m_type = type;
    });
}

void BasePin::clearType() {
    std::lock_guard typeLock(m_typeLock);
    m_type = MediaType();
}

HRESULT BasePin::Active() {
    return S_OK;
}

HRESULT BasePin::Inactive() {
    return S_OK;
}

HRESULT BasePin::Run(REFERENCE_TIME) {
    return S_OK;
}

}  // namespace kel::graph
