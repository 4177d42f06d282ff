/*
 * Turns an audio stream, PCM or codec packets, into a WAV or DWA file on the downstream pin.
 * Header and closing data go straight to that pin's IStream, which CompleteConnect fetches, while
 * the payload travels as media samples whose times are byte positions in the file. StartStreaming
 * writes the header and notes where the data starts, Receive sends the input on from there, and
 * StopStreaming completes the file with the final counts. m_written records which header was
 * written and so which finish is due.
 */
#include "DwaGen.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "AnsiText.h"
#include "DwaFiltersModule.h"
#include "OnePage.h"
#include "StreamError.h"
#include "com/DispatchBinding.h"
#include "com/SafeArray.h"
#include "com/Variant.h"
#include "dwaformat/CodecTable.h"
#include "dwaformat/DwaFile.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "graph/MediaSample.h"

namespace kel::dwafilters {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;
using kel::graph::filters::IStream;

namespace {

// The buffer size asked of the allocator. Receive goes by the size each buffer really has.
constexpr LONG kBufferBytes = 1024;

// Little-endian; the caller checks that four bytes are there. The top byte is made unsigned before
// the shift, because 0x80 or more shifted by 24 does not fit an int. Bytes 34 12 00 80 give
// 0x80001234.
uint32_t genGet32(std::span<const uint8_t> b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t genGet16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The codec-table mode that describes a packet stream's type, or null.
const kel::dwaformat::DwaModeEntry* describedMode(const MediaType& type) {
    // The block holds a 32-bit mode number at offset 0 and a 16-bit codec version at offset 4, so
    // 8 bytes cover both reads.
    if (type.formatSize() < 8) return nullptr;
    const kel::dwaformat::DwaCodecEntry* codec = kel::dwaformat::findCodec(type.subtype);
    // The table's codec must be at least as new as the stream: an entry of version 2 takes streams
    // of version 1 or 2, but not 3.
    if (codec == nullptr || codec->version < genGet16(type.format(), 4)) return nullptr;
    const uint32_t number = genGet32(type.format(), 0);
    // An entry with a null GUID ends the mode list. GUID and number must both match.
    for (const kel::dwaformat::DwaModeEntry* m = codec->modes; m->mode != GUID_NULL; ++m)
        if (m->mode == type.formattype && m->modeNumber == number) return m;
    return nullptr;
}

// Goes by the type and length of the format block; the subtype is not looked at.
bool isWave(const MediaType& type) {
    return type.formattype == FORMAT_WaveFormatEx && type.formatSize() >= kWaveFormatExSize;
}

}  // namespace

// The RIFF layer's store over the downstream pin's IStream.
class DwaGen::OutputStream : public kel::dwaformat::RiffStream {
public:
    // Keeps just a reference, so an OutputStream must not outlive the interface. StartStreaming
    // and StopStreaming each create one locally while m_stream holds it.
    explicit OutputStream(IStream& stream) : m_stream(stream) {}
    // Origin 0 counts from the start of the stream. Errors leave this class as exceptions, which
    // StartStreaming and StopStreaming turn into VFW_E_RUNTIME_ERROR.
    void seek(uint32_t position) override {
        if (FAILED(m_stream.Seek(position, 0, nullptr)))
            throw std::runtime_error("error seeking in output stream");
    }
    void read(void* buffer, uint32_t count) override {
        ULONG done = 0;
        // IStream may report success for a short read, so the byte count is checked as well; write
        // does the same.
        if (m_stream.Read(buffer, count, &done) != S_OK || done != count)
            throw std::runtime_error("error reading back from output stream");
    }
    void write(const void* buffer, uint32_t count) override {
        ULONG done = 0;
        if (FAILED(m_stream.Write(buffer, count, &done)) || done != count)
            throw std::runtime_error("error writing to output stream");
    }
    void truncate(uint32_t newSize) override {
        if (FAILED(m_stream.SetSize(newSize))) throw std::runtime_error("error truncating output stream");
    }

private:
    IStream& m_stream;
};

DwaGen::DwaGen(kel::com::IUnknown* outer)
    : Implements(CLSID_DwaGen, u"DWA File Generator", outer), m_format(MEDIASUBTYPE_DwaFile) {}

// Covers a filter destroyed with a counter still held, for example after a failed start.
DwaGen::~DwaGen() {
    releaseCounter();
}

const FilterSetup* DwaGen::GetSetupData() {
    // Index 3 is this filter's line in the module's template table and must follow any reordering
    // there.
    return filterTemplates()[3].setup;
}

HRESULT DwaGen::GetClassID(CLSID* clsid) {
    return TransformFilter::GetClassID(clsid);
}

// Clearing the pointer makes repeated calls harmless; start, stop and the destructor all come
// through here.
void DwaGen::releaseCounter() {
    if (m_counter != nullptr) m_counter->release();
    m_counter = nullptr;
}

HRESULT DwaGen::CheckInputType(const MediaType& type) {
    ScopedLock lock(filterLock());
    if (type.majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
    // PCM makes a WAV file only, packets a file of a format their mode may be written to.
    if (isWave(type)) return m_format == MEDIASUBTYPE_WAVE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    const kel::dwaformat::DwaModeEntry* mode = describedMode(type);
    if (mode == nullptr || m_format != MEDIASUBTYPE_DwaFile) return VFW_E_TYPE_NOT_ACCEPTED;
    for (uint32_t i = 0; i < mode->formatCount; ++i)
        if (mode->formats[i] == m_format) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DwaGen::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    // The output offers a single type, the chosen file format. This success code ends the
    // enumeration.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    ScopedLock lock(filterLock());
    *type = MediaType(MEDIATYPE_Stream, m_format, GUID_NULL, {});
    return S_OK;
}

HRESULT DwaGen::CheckTransform(const MediaType&, const MediaType& output) {
    ScopedLock lock(filterLock());
    // The input type is ignored here because CheckInputType has its own test for it.
    return output.majortype == MEDIATYPE_Stream && output.subtype == m_format ? S_OK
                                                                              : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DwaGen::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Byte streams need no alignment: every byte position is a sample's start.
    request->cbAlign = 1;
    return BaseOutputPin::RequestBuffers(allocator, *request, 1, kBufferBytes);
}

HRESULT DwaGen::CompleteConnect(PIN_DIRECTION direction, IPin* pin) {
    if (direction != PINDIR_OUTPUT) return S_OK;
    ComPtr<IStream> stream;
    // A downstream pin without IStream is refused, since the header and the closing data cannot be
    // written through samples alone.
    if (pin == nullptr || FAILED(ComPtr<IPin>(pin).queryInterface(stream)) || !stream)
        return VFW_E_NO_TRANSPORT;
    ScopedLock lock(filterLock());
    m_stream = std::move(stream);
    return S_OK;
}

HRESULT DwaGen::BreakConnect(PIN_DIRECTION direction) {
    if (direction == PINDIR_OUTPUT) {
        ScopedLock lock(filterLock());
        // Without the stream, StartStreaming fails and StopStreaming has nothing to complete.
        m_stream.reset();
    }
    return S_OK;
}

HRESULT DwaGen::StartStreaming() {
    // All per-run state is reset so that a second run starts a new file. m_written stays Nothing
    // until a header is complete, so after a failure below StopStreaming does not try to finish a
    // file.
    m_written = Written::Nothing;
    m_failed = false;
    m_bytesWritten = 0;
    m_packets = 0;
    m_carry.clear();
    releaseCounter();
    if (!m_stream) return VFW_E_NO_TRANSPORT;
    OutputStream out(*m_stream);
    const MediaType& type = m_input->connectionType();
    try {
        out.truncate(0);
        // The running size is set to match the emptied stream, as the DWA branch reads it back
        // after the header as the start of the data.
        out.size = 0;
        if (m_format == MEDIASUBTYPE_DwaFile) {
            if (describedMode(type) == nullptr) throw std::runtime_error("no codec describes the input");
            kel::dwaformat::writeDwaHeader(out, type.subtype, genGet16(type.format(), 4), type.formattype);
            m_dataStart = out.size;
            m_counter = kel::dwaformat::createCodec<kel::dwaformat::IPacketCodec>(type.subtype);
            // The counter needs the input's mode to find packet borders. If this fails, m_counter
            // stays set until the next start, stop or destruction releases it.
            if (m_counter == nullptr || !m_counter->setMode(type.formattype, genGet32(type.format(), 0)))
                throw std::runtime_error("no codec measures the input's packets");
            m_written = Written::Dwa;
        } else if (m_format == MEDIASUBTYPE_WAVE) {
            const auto block = type.format();
            m_dataStart =
                kel::dwaformat::writeWaveHeader(out, std::vector<uint8_t>(block.begin(), block.end()));
            m_written = Written::Wave;
        }
    } catch (const std::exception&) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

// Ends the payload after a lost slice. The packets in the done bytes that got through are still
// counted, so that the totals agree with the data. m_written is left alone, which lets
// StopStreaming complete the shortened file, and EC_ERRORABORT tells the graph to stop.
HRESULT DwaGen::writeFailed(HRESULT result, const uint8_t* data, LONG done) {
    // The bytes after a lost slice would sit in the wrong place: the file ends where it got to.
    countPackets(data, static_cast<size_t>(done));
    m_failed = true;
    NotifyEvent(EC_ERRORABORT, result, 0);
    return result;
}

HRESULT DwaGen::Receive(IMediaSample* sample) {
    // S_FALSE asks the upstream filter to send no more.
    if (m_failed) return S_FALSE;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    if (length < 0) return E_INVALIDARG;
    for (LONG done = 0; done < length;) {
        // File positions must fit 32 bits, and the sum is done in 64 so that it cannot wrap. With
        // data starting at 100, 4294967000 bytes written and 300 to go, the end would be
        // 4294967400, above 4294967295. As m_bytesWritten grows, the remainder shrinks by the same
        // amount, so a sample that is too long is refused before its first slice.
        if (uint64_t{m_dataStart} + m_bytesWritten + static_cast<uint64_t>(length - done) > UINT32_MAX)
            return writeFailed(VFW_E_RUNTIME_ERROR, data, done);
        ComPtr<IMediaSample> out;
        HRESULT hr = m_output->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return writeFailed(hr, data, done);
        BYTE* buffer = nullptr;
        out->GetPointer(&buffer);
        // With buffers of 1024 bytes, a sample of 2500 goes out as 1024, 1024 and 452.
        const LONG n = std::min(out->GetSize(), length - done);
        // A buffer without room would otherwise keep the loop running forever.
        if (n <= 0) return writeFailed(E_FAIL, data, done);
        std::memcpy(buffer, data + done, static_cast<size_t>(n));
        out->SetActualDataLength(n);
        // The times are byte offsets, not clock times. With data starting at 100 and 1024 bytes
        // written, a full slice of 1024 runs from 1124 to 2148.
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_dataStart) + m_bytesWritten;
        REFERENCE_TIME stop = start + n;
        out->SetTime(&start, &stop);
        hr = m_output->Deliver(out.get());
        // Success codes other than S_OK, such as S_FALSE, also mean the slice was not taken, and
        // end the file.
        if (hr != S_OK) return writeFailed(FAILED(hr) ? VFW_E_RUNTIME_ERROR : E_FAIL, data, done);
        m_bytesWritten += static_cast<uint32_t>(n);
        done += n;
    }
    countPackets(data, static_cast<size_t>(length));
    return S_OK;
}

void DwaGen::countPackets(const uint8_t* data, size_t length) {
    // A WAV file has no packets to count, and m_counter is null then.
    if (m_written != Written::Dwa) return;
    // The codec counts, so a packet cut across samples counts once.
    m_joined.assign(m_carry.begin(), m_carry.end());
    // The tail kept from the last sample goes in front of the new bytes. If packets were 20 bytes
    // long, a sample of 50 would count 2 and keep 10, and the next 50 would make 60 and count 3.
    m_joined.insert(m_joined.end(), data, data + length);
    size_t leftover = 0;
    const int n = m_counter->countPackets(m_joined.data(), m_joined.size(), &leftover, 0);
    // Limits the tail to what is there, so that the iterator below cannot move before the start; a
    // negative count adds nothing.
    leftover = std::min(leftover, m_joined.size());
    m_packets += static_cast<uint32_t>(std::max(n, 0));
    m_carry.assign(m_joined.end() - static_cast<long>(leftover), m_joined.end());
}

HRESULT DwaGen::StopStreaming() {
    // Taking the value and clearing it in one step means a second stop does not finish the file
    // again.
    const Written written = std::exchange(m_written, Written::Nothing);
    releaseCounter();
    if (written == Written::Nothing || !m_stream) return S_OK;
    OutputStream out(*m_stream);
    try {
        if (written == Written::Wave) {
            kel::dwaformat::finishWaveFile(out, m_dataStart, m_bytesWritten);
            return S_OK;
        }
        kel::dwaformat::finishDwaFile(out, m_packets, m_bytesWritten);
        // What the property bag gave goes behind the packets, each chunk only when given.
        if (m_label) kel::dwaformat::setRiffChunk(out, "labl", nullptr, m_label->data(), 48, 0, 0);
        if (m_config) {
            // Stored low byte first on any machine: 0x1234 becomes 34 12.
            const uint8_t word[2] = {static_cast<uint8_t>(*m_config), static_cast<uint8_t>(*m_config >> 8)};
            kel::dwaformat::setRiffChunk(out, "cnfg", nullptr, word, 2, 0, 0);
        }
        if (m_text)
            kel::dwaformat::setRiffChunk(out, "text", nullptr, m_text->data(),
                                         static_cast<uint32_t>(m_text->size()), 0, 0);
    } catch (const std::exception&) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

HRESULT DwaGen::get_Format(BSTR* format) {
    ScopedLock lock(filterLock());
    return guidString(m_format, format);
}

HRESULT DwaGen::put_Format(BSTR format) {
    ScopedLock lock(filterLock());
    // The input was accepted for the current format, so the format may not change under a live
    // connection.
    if (m_input->isConnected()) return E_ACCESSDENIED;
    const std::optional<GUID> guid = parseGuid(narrowAnsi(kel::com::bstrView(format)));
    if (!guid) return CO_E_CLASSSTRING;
    m_format = *guid;
    return S_OK;
}

HRESULT DwaGen::get_Locked(VARIANT_BOOL* locked) {
    if (locked == nullptr) return E_POINTER;
    *locked = m_input->isConnected() ? 1 : 0;
    return S_OK;
}

HRESULT DwaGen::GetPages(CAUUID* pages) {
    return onePage(pages, CLSID_DwaGenPropPage);
}

HRESULT DwaGen::InitNew() {
    return S_OK;
}

HRESULT DwaGen::Save(IPropertyBag* bag, BOOL, BOOL) {
    // Settings can be loaded from a bag but not saved to one.
    return bag == nullptr ? E_POINTER : E_NOTIMPL;
}

HRESULT DwaGen::Load(IPropertyBag* bag) {
    if (bag == nullptr) return E_POINTER;
    // The new values are collected in copies and stored together at the end, so a bad entry
    // returns with all three members unchanged. A property the bag lacks keeps its earlier value.
    std::optional<std::array<uint8_t, 48>> label = m_label;
    std::optional<uint16_t> config = m_config;
    std::optional<std::string> text = m_text;
    kel::com::ScopedVariant value;

    if (bag->Read(u"LABL", value.put()) == S_OK) {
        // Starts as zeros, so short labels are padded; longer ones are cut at 48 bytes, and one of
        // exactly 48 has no terminator.
        std::array<uint8_t, 48> bytes{};
        const VARIANT& v = *value.get();
        if (v.vt == kel::com::VT_BSTR) {
            const std::string narrow = narrowAnsi(kel::com::bstrView(v.bstrVal));
            std::memcpy(bytes.data(), narrow.data(), std::min<size_t>(narrow.size(), 48));
        } else if (v.vt == (kel::com::VT_ARRAY | kel::com::VT_UI1) && v.parray != nullptr) {
            LONG low = 0, high = -1;
            void* raw = nullptr;
            if (kel::com::SafeArrayGetDim(v.parray) != 1 ||
                FAILED(kel::com::SafeArrayGetLBound(v.parray, 1, &low)) ||
                FAILED(kel::com::SafeArrayGetUBound(v.parray, 1, &high)) ||
                FAILED(kel::com::SafeArrayAccessData(v.parray, &raw)))
                return E_INVALIDARG;
            // Both bounds are inclusive: 0 to 47 makes 48 elements. The 64-bit sum cannot
            // overflow, and an empty array leaves the label all zeros.
            const int64_t count = int64_t{high} - low + 1;
            if (count > 0) std::memcpy(bytes.data(), raw, static_cast<size_t>(std::min<int64_t>(count, 48)));
            kel::com::SafeArrayUnaccessData(v.parray);
        } else {
            return E_INVALIDARG;
        }
        label = bytes;
    }
    if (bag->Read(u"CNFG", value.put()) == S_OK) {
        // The type must match exactly; other integer types are refused, not converted.
        if (value.get()->vt != kel::com::VT_UI2) return E_INVALIDARG;
        config = value.get()->uiVal;
    }
    if (bag->Read(u"TEXT", value.put()) == S_OK) {
        if (value.get()->vt != kel::com::VT_BSTR) return E_INVALIDARG;
        text = narrowAnsi(kel::com::bstrView(value.get()->bstrVal));
    }
    ScopedLock lock(filterLock());
    m_label = label;
    m_config = config;
    m_text = text;
    return S_OK;
}

const kel::com::DispatchTable& DwaGen::dispatchTable() const {
    // Built on the first call and shared by all instances. Automation clients may keep the ids 1
    // and 2, so they must stay as they are. Locked has no setter and is read-only.
    static const kel::com::DispatchTable table({
        kel::com::dispatchProperty(1, "Format", &IDwaGen::get_Format, &IDwaGen::put_Format),
        kel::com::dispatchProperty(2, "Locked", &IDwaGen::get_Locked),
    });
    return table;
}

}  // namespace kel::dwafilters
