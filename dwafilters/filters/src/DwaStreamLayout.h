#pragma once
// The layout of a Dwa file behind an IAsyncReader, as the parser's input reads it when it
// connects: the packet table, the output type and the coded format, or the reason there is none.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dwaformat/DwaFile.h"
#include "dwaformat/RiffStream.h"
#include "graph/AsyncReader.h"
#include "graph/MediaType.h"

namespace kel::dwafilters {

using kel::base::HRESULT;

// A RiffStream over a reader: its own read position, synchronous reads; a short read throws.
// Readers that share one reader keep one of these each.
class AsyncReaderRiffStream final : public kel::dwaformat::RiffStream {
public:
    AsyncReaderRiffStream(kel::graph::IAsyncReader& reader, uint32_t fileSize);
    void seek(uint32_t position) override;
    void read(void* buffer, uint32_t count) override;
    void write(const void* buffer, uint32_t count) override;
    void truncate(uint32_t newSize) override;

private:
    kel::graph::IAsyncReader& m_reader;
    uint32_t m_position = 0;
};

struct DwaStreamLayout {
    // S_OK: a layout. VFW_E_TYPE_NOT_ACCEPTED: no RIFF "DWAV" file (no text). Any other
    // failure comes with `error`, the text the parser's Error gives.
    HRESULT result = kel::base::E_FAIL;
    std::string error;

    kel::graph::MediaType outputType;
    std::u16string pinName;
    std::vector<kel::dwaformat::DwaPacket> packets;
    uint32_t bytesPerBlock = 0;
    uint32_t samplesPerBlock = 0;
    uint32_t sampleRate = 0;

    // 10,000,000 x samples per block / sample rate (200,000 for the 13K codec).
    int64_t frameDuration() const;
    int64_t duration() const { return frameDuration() * static_cast<int64_t>(packets.size()); }
};

DwaStreamLayout readDwaStreamLayout(kel::graph::IAsyncReader& reader);

// The connected file's optional chunks, each read afresh (nullopt: absent). Read failures throw.
std::optional<std::string> readStreamLabel(kel::graph::IAsyncReader& reader);
std::optional<std::string> readStreamText(kel::graph::IAsyncReader& reader);
std::optional<uint16_t> readStreamConfig(kel::graph::IAsyncReader& reader);

}  // namespace kel::dwafilters
