/*
 * Accepts a connection from a peer that offers IAsyncReader and turns connection events into
 * parser calls. CheckConnect probes for the reader, then CompleteConnect has the parser load the
 * whole file, and BreakConnect resets the parser's state. No media data passes through Receive;
 * flushes are the one streaming event relayed to the output pins.
 */
#include "CKELFileParserInputPin.h"

#include "CKELFileParser.h"
#include "base/CriticalSection.h"
#include "graph/AsyncReader.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters {

using namespace kel::base;
using namespace kel::graph;

CKELFileParserInputPin::CKELFileParserInputPin(CKELFileParser& parser)
    : BaseInputPin(parser, u"KEL File Parser Input Pin"), m_parser(parser) {}

HRESULT CKELFileParserInputPin::CheckMediaType(const MediaType& type) {
    return type.majortype == MEDIATYPE_Stream && type.subtype == MEDIASUBTYPE_KelFile
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELFileParserInputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    *type = MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_KelFile);
    return S_OK;
}

// The queried interface is just a probe: its reference goes when reader leaves scope, and
// CompleteConnect hands the pin itself to LoadFile.
HRESULT CKELFileParserInputPin::CheckConnect(IPin* pin) {
    if (HRESULT hr = BaseInputPin::CheckConnect(pin); FAILED(hr)) return hr;
    kel::com::ComPtr<IAsyncReader> reader;
    if (pin == nullptr || FAILED(pin->QueryInterface(IAsyncReader::kIid, reader.putVoid())))
        return VFW_E_NO_TRANSPORT;
    return S_OK;
}

HRESULT CKELFileParserInputPin::CompleteConnect(IPin* receivePin) {
    if (HRESULT hr = BaseInputPin::CompleteConnect(receivePin); FAILED(hr)) return hr;
    // A file that fails to load fails the connection, since LoadFile's result is returned.
    return m_parser.LoadFile(receivePin);
}

HRESULT CKELFileParserInputPin::BreakConnect() {
    BaseInputPin::BreakConnect();
    m_parser.ResetState();
    return S_OK;
}

HRESULT CKELFileParserInputPin::Receive(IMediaSample*) {
    return S_OK;
}

HRESULT CKELFileParserInputPin::EndOfStream() {
    return S_OK;
}

HRESULT CKELFileParserInputPin::BeginFlush() {
    // The filter lock is held across the base's flush step and the delivery to the output pins.
    ScopedLock lock(m_parser.filterLock());
    BaseInputPin::BeginFlush();
    m_parser.DeliverFlushToPins(true);
    return S_OK;
}

HRESULT CKELFileParserInputPin::EndFlush() {
    ScopedLock lock(m_parser.filterLock());
    BaseInputPin::EndFlush();
    m_parser.DeliverFlushToPins(false);
    return S_OK;
}

}  // namespace kel::filters
