/*
 * Connects an input pin to a file and, once the file has been laid out, creates the output pin
 * that delivers its packets. The input pin drives this through connectInput and disconnectInput,
 * and the output pin exists only between the two. The reader and its allocator sit under one mutex
 * and the error text under another, so reading either does not need the filter lock.
 */
#include "DwaParser.h"

#include <new>

#include "AnsiText.h"
#include "DwaFiltersModule.h"
#include "DwaParserContent.h"
#include "DwaParserPins.h"
#include "DwaStreamLayout.h"
#include "base/CriticalSection.h"
#include "com/Bstr.h"
#include "com/DispatchBinding.h"
#include "graph/FilterMapper.h"

namespace kel::dwafilters {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

DwaParser::DwaParser(kel::com::IUnknown* outer)
    : Implements(CLSID_DwaParser, u"DWA File Parser", outer),
      m_input(std::make_unique<DwaParserInputPin>(*this)),
      m_content(std::make_unique<DwaParserContent>(*this)) {}

DwaParser::~DwaParser() = default;

HRESULT DwaParser::NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) {
    if (iid == IAMMediaContent::kIid || iid == IPersistMediaPropertyBag::kIid)
        return m_content->NonDelegatingQueryInterface(iid, object);
    return Implements::NonDelegatingQueryInterface(iid, object);
}

int DwaParser::GetPinCount() {
    ScopedLock lock(filterLock());
    return m_output ? 2 : 1;
}

BasePin* DwaParser::GetPin(int index) {
    ScopedLock lock(filterLock());
    if (index == 0) return m_input.get();
    if (index == 1) return m_output.get();
    return nullptr;
}

const FilterSetup* DwaParser::GetSetupData() {
    return filterTemplates()[0].setup;
}

// The raw pointer outlives a disconnect because disconnectInput keeps old pins in m_removedPins
// until the parser is destroyed.
DwaParserOutputPin* DwaParser::outputPin() {
    ScopedLock lock(filterLock());
    return m_output.get();
}

ComPtr<IAsyncReader> DwaParser::reader() {
    std::lock_guard lock(m_readerLock);
    return m_reader;
}

void DwaParser::setError(std::string text) {
    std::lock_guard lock(m_errorLock);
    // Empty text clears the error, so a file refused without a message makes get_Error return
    // S_FALSE.
    m_hasError = !text.empty();
    m_error = std::move(text);
}

HRESULT DwaParser::connectInput(IPin* upstream) {
    setError({});
    ComPtr<IAsyncReader> reader;
    if (FAILED(ComPtr<IPin>(upstream).queryInterface(reader)) || !reader) return VFW_E_NO_TRANSPORT;
    ALLOCATOR_PROPERTIES request{1, 1, 1, 0}, actual{};
    ComPtr<IMemAllocator> allocator;
    if (FAILED(reader->RequestAllocator(nullptr, &request, allocator.put())) || !allocator)
        return VFW_E_NO_ALLOCATOR;
    (void)actual;

    DwaStreamLayout layout = readDwaStreamLayout(*reader);
    // A file that cannot be laid out fails the connection: a parser left connected without an
    // output would count as a renderer that never completes.
    if (layout.result != S_OK) {
        setError(layout.error);
        return layout.result;
    }
    try {
        m_output = std::make_unique<DwaParserOutputPin>(*this, std::move(layout), reader);
    } catch (const std::bad_alloc&) {
        setError("failed to create output pin");
        return E_OUTOFMEMORY;
    }
    {
        // The output pin took its own reference to the reader, so this one can be moved into the
        // member.
        std::lock_guard lock(m_readerLock);
        m_reader = std::move(reader);
        m_allocator = std::move(allocator);
    }
    incrementPinVersion();
    return S_OK;
}

void DwaParser::disconnectInput() {
    if (m_output) {
        // Each end of a connection has to be disconnected on its own, and this happens while the
        // pin still belongs to the parser.
        if (ComPtr<IPin> peer = m_output->connectedPin()) {
            peer->Disconnect();
            m_output->Disconnect();
        }
        // detach comes before the pin is set aside, so a pin still held by a caller can no longer
        // read the file.
        m_output->detach();
        m_removedPins.push_back(std::move(m_output));
        incrementPinVersion();
    }
    std::lock_guard lock(m_readerLock);
    m_allocator.reset();
    m_reader.reset();
}

HRESULT DwaParser::commitReader(bool commit) {
    ComPtr<IMemAllocator> allocator;
    {
        // The allocator is copied out so that the mutex is not held while it is called; with no
        // input connected there is nothing to commit.
        std::lock_guard lock(m_readerLock);
        allocator = m_allocator;
    }
    if (!allocator) return S_OK;
    return commit ? allocator->Commit() : allocator->Decommit();
}

HRESULT DwaParser::get_Error(BSTR* text) {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    std::lock_guard lock(m_errorLock);
    // Without an error the caller still gets an allocated empty string, along with S_FALSE.
    const std::u16string wide = m_hasError ? widenAnsi(m_error) : std::u16string();
    *text = kel::com::SysAllocStringLen(wide.data(), static_cast<kel::com::UINT>(wide.size()));
    if (*text == nullptr) return E_OUTOFMEMORY;
    return m_hasError ? S_OK : S_FALSE;
}

const kel::com::DispatchTable& DwaParser::dispatchTable() const {
    static const kel::com::DispatchTable table({
        kel::com::dispatchProperty(1, "Error", &IDwaParser::get_Error),
    });
    return table;
}

}  // namespace kel::dwafilters
