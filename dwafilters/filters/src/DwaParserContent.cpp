/*
 * Answers requests for the connected file's label, text and configuration word, either as strings
 * or as values written to a property bag. Each request takes the parser's current reader and reads
 * the chunk anew, so nothing is cached here and a disconnect between calls leaves no file to read.
 * The string getters turn exceptions into result codes, while Save passes over what it cannot
 * read.
 */
#include "DwaParserContent.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "AnsiText.h"
#include "DwaParser.h"
#include "DwaStreamLayout.h"
#include "com/Bstr.h"
#include "com/ScopedVariant.h"

namespace kel::dwafilters {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace {

enum class Chunk { Label, Text, Config };

// The chunk's text as the interfaces give it; nullopt when the file has no such chunk. Read
// failures (also: no file) throw.
std::optional<std::string> chunkText(IAsyncReader* reader, Chunk chunk) {
    // A null reader throws like a failed read, so readChunkText reports both as E_INVALID_DATA.
    if (reader == nullptr) throw std::runtime_error("read attempted on unconnected pin");
    switch (chunk) {
        case Chunk::Label:
            return readStreamLabel(*reader);
        case Chunk::Text:
            return readStreamText(*reader);
        case Chunk::Config:
            if (const std::optional<uint16_t> word = readStreamConfig(*reader)) {
                char text[16];
                // Four upper-case hex digits with leading zeros: the word 0x1A2 gives "CNFG:
                // 01A2", 10 characters and a terminator, which fits the 16-byte buffer.
                std::snprintf(text, sizeof text, "CNFG: %04hX", *word);
                return std::string(text);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

// On success the caller owns the string; on failure *out is null, so there is nothing to free.
HRESULT newBstr(const std::string& text, BSTR* out) {
    const std::u16string wide = widenAnsi(text);
    *out = kel::com::SysAllocStringLen(wide.data(), static_cast<kel::com::UINT>(wide.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Shared by the properties the file has no source for: the output is cleared before the failure is
// returned.
HRESULT notFound(BSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    return VFW_E_NOT_FOUND;
}

}  // namespace

// The parser is passed as the outer object. The cast goes by way of IBaseFilter because the parser
// inherits IUnknown along several paths and a direct conversion would be ambiguous.
DwaParserContent::DwaParserContent(DwaParser& parser)
    : ComObject(static_cast<kel::com::IUnknown*>(static_cast<IBaseFilter*>(&parser))), m_parser(parser) {}

namespace {

HRESULT readChunkText(DwaParser& parser, Chunk chunk, BSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    try {
        // The temporary pointer from reader() lives to the end of this statement, so the reader
        // stays referenced while the chunk is read even if the input disconnects meanwhile.
        const std::optional<std::string> text = chunkText(parser.reader().get(), chunk);
        if (!text) return VFW_E_NOT_FOUND;
        return newBstr(*text, value);
    } catch (const std::bad_alloc&) {
        // bad_alloc is also a std::exception, so it has to be caught first to keep its own code.
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_INVALID_DATA;
    }
}

}  // namespace

HRESULT DwaParserContent::get_Title(BSTR* value) {
    return readChunkText(m_parser, Chunk::Label, value);
}
HRESULT DwaParserContent::get_Description(BSTR* value) {
    return readChunkText(m_parser, Chunk::Text, value);
}
HRESULT DwaParserContent::get_MoreInfoText(BSTR* value) {
    return readChunkText(m_parser, Chunk::Config, value);
}
HRESULT DwaParserContent::get_AuthorName(BSTR* value) {
    return notFound(value);
}
HRESULT DwaParserContent::get_Rating(BSTR* value) {
    return notFound(value);
}
HRESULT DwaParserContent::get_Copyright(BSTR* value) {
    return notFound(value);
}
HRESULT DwaParserContent::get_BaseURL(BSTR* value) {
    return notFound(value);
}
HRESULT DwaParserContent::get_LogoURL(BSTR* value) {
    return notFound(value);
}
HRESULT DwaParserContent::get_LogoIconURL(BSTR* value) {
    return notFound(value);
}
HRESULT DwaParserContent::get_WatermarkURL(BSTR* value) {
    return notFound(value);
}
HRESULT DwaParserContent::get_MoreInfoURL(BSTR* value) {
    return notFound(value);
}
HRESULT DwaParserContent::get_MoreInfoBannerImage(BSTR* value) {
    return notFound(value);
}
HRESULT DwaParserContent::get_MoreInfoBannerURL(BSTR* value) {
    return notFound(value);
}

HRESULT DwaParserContent::GetClassID(kel::com::CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_DwaParser;
    return S_OK;
}

HRESULT DwaParserContent::InitNew() {
    return S_OK;
}

HRESULT DwaParserContent::Load(IPropertyBag* bag) {
    return bag == nullptr ? E_POINTER : E_NOTIMPL;
}

// Writes LABL, CNFG and TEXT in that order, ignoring both flags. The first failed write ends the
// save and earlier entries are not taken back; with no file connected nothing is written and the
// result is S_OK.
HRESULT DwaParserContent::Save(IPropertyBag* bag, BOOL, BOOL) {
    if (bag == nullptr) return E_POINTER;
    const ComPtr<IAsyncReader> reader = m_parser.reader();
    // A chunk that cannot be read is left out.
    auto read = [&](auto reading) -> decltype(reading(*reader)) {
        if (!reader) return std::nullopt;
        try {
            return reading(*reader);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    auto writeText = [&](const char16_t* name, const std::string& text) -> HRESULT {
        BSTR bstr = nullptr;
        if (FAILED(newBstr(text, &bstr))) return E_OUTOFMEMORY;
        kel::com::ScopedVariant value;
        kel::com::VARIANT* v = value.put();
        v->vt = kel::com::VT_BSTR;
        v->bstrVal = bstr;
        return bag->Write(name, value.get());
    };
    if (const auto label = read([](IAsyncReader& r) { return readStreamLabel(r); }))
        if (const HRESULT hr = writeText(u"LABL", *label); FAILED(hr)) return hr;
    if (const auto config = read([](IAsyncReader& r) { return readStreamConfig(r); })) {
        kel::com::VARIANT value;
        kel::com::VariantInit(&value);
        // A 16-bit integer owns no memory, so this variant needs no clearing, unlike the strings.
        value.vt = kel::com::VT_UI2;
        value.uiVal = *config;
        if (const HRESULT hr = bag->Write(u"CNFG", &value); FAILED(hr)) return hr;
    }
    if (const auto text = read([](IAsyncReader& r) { return readStreamText(r); }))
        if (const HRESULT hr = writeText(u"TEXT", *text); FAILED(hr)) return hr;
    return S_OK;
}

const kel::com::DispatchTable& DwaParserContent::dispatchTable() const {
    static const kel::com::DispatchTable table({});
    return table;
}

}  // namespace kel::dwafilters
