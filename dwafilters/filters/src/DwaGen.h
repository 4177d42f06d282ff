#pragma once
// The file generator: writes a Dwa file from a packet stream, or a WAV file from PCM, as a byte
// stream for a file writer. The header and trailer go through the IStream of the downstream input
// pin; the audio travels as samples stamped with their byte positions in the file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "com/DispatchImpl.h"
#include "dwafilters/DwaInterfaces.h"
#include "dwaformat/CodecObject.h"
#include "graph/Properties.h"
#include "graph/TransformFilter.h"
#include "graph/filters/FilterInterfaces.h"

namespace kel::dwafilters {

class DwaGen
    : public kel::com::Implements<kel::graph::TransformFilter, kel::com::DispatchImpl<IDwaGen>,
                                  kel::graph::ISpecifyPropertyPages, kel::graph::IPersistMediaPropertyBag> {
public:
    explicit DwaGen(kel::com::IUnknown* outer = nullptr);
    ~DwaGen() override;

    const kel::graph::FilterSetup* GetSetupData() override;
    HRESULT GetClassID(kel::graph::CLSID* clsid) override;

    // TransformFilter
    HRESULT CheckInputType(const kel::graph::MediaType& type) override;
    HRESULT CheckTransform(const kel::graph::MediaType& input, const kel::graph::MediaType& output) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT CompleteConnect(kel::graph::PIN_DIRECTION direction, kel::graph::IPin* pin) override;
    HRESULT BreakConnect(kel::graph::PIN_DIRECTION direction) override;
    // The file header; VFW_E_RUNTIME_ERROR when the stream fails.
    HRESULT StartStreaming() override;
    // The trailer: pad byte, lengths, packet count and the loaded metadata chunks.
    HRESULT StopStreaming() override;
    // Streaming thread: forwards the bytes in buffer-sized samples.
    HRESULT Receive(kel::graph::IMediaSample* sample) override;

    // IDwaGen
    HRESULT get_Format(BSTR* format) override;
    HRESULT put_Format(BSTR format) override;
    HRESULT get_Locked(VARIANT_BOOL* locked) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(kel::graph::CAUUID* pages) override;

    // IPersistMediaPropertyBag
    HRESULT InitNew() override;
    HRESULT Load(kel::graph::IPropertyBag* bag) override;
    HRESULT Save(kel::graph::IPropertyBag* bag, kel::graph::BOOL clearDirty,
                 kel::graph::BOOL saveAll) override;

protected:
    const kel::com::DispatchTable& dispatchTable() const override;

private:
    class OutputStream;
    enum class Written { Nothing, Dwa, Wave };

    // Ends the stream after the first `done` bytes of the sample `data` went out.
    HRESULT writeFailed(HRESULT result, const uint8_t* data, kel::graph::LONG done);
    // Counts the whole packets of the bytes that went out, with the start of a packet left before.
    void countPackets(const uint8_t* data, size_t length);
    void releaseCounter();

    GUID m_format;
    kel::com::ComPtr<kel::graph::filters::IStream> m_stream;
    Written m_written = Written::Nothing;
    bool m_failed = false;
    uint32_t m_dataStart = 0;
    uint32_t m_bytesWritten = 0;
    uint32_t m_packets = 0;
    kel::dwaformat::IPacketCodec* m_counter = nullptr;
    std::vector<uint8_t> m_carry;  // a packet cut by the sample's end, counted with the next
    std::vector<uint8_t> m_joined;

    std::optional<std::array<uint8_t, 48>> m_label;
    std::optional<uint16_t> m_config;
    std::optional<std::string> m_text;
};

}  // namespace kel::dwafilters
