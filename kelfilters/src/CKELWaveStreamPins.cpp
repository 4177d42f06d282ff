#include "CKELStreamPinKinds.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "CKELFileParser.h"
#include "KelFormatBlocks.h"
#include "StreamPinSupport.h"
#include "graph/BaseFilter.h"
#include "graph/DynamicGraph.h"
#include "graph/GraphHelpers.h"
#include "graph/Guids.h"
#include "graph/YieldingLock.h"
#include "kelmodel/KelConstants.h"
#include "kelschedule/CKELWaveScheduler.h"
#include "syntaxengine/AdtsFileReader.h"

namespace kel::filters {

using kel::schedule::CKELWaveScheduler;

using namespace kel::base;
using namespace kel::graph;
using namespace kel::model;
using kel::com::ComPtr;

namespace {

class CKELDwaStreamPin final : public CKELStreamPin {
public:
    explicit CKELDwaStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_DWA, u"Dwa", 65535,
                        std::make_unique<CKELWaveScheduler>(parser.file())) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        const Bytes zero(8, 0);
        type = variableType(MEDIATYPE_Audio, MEDIASUBTYPE_Vocx13k, FORMAT_Vocx13kMode2, zero);
        return true;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        SampleAdapter adapter(sample);
        if (m_scheduler->FillSample(adapter) != S_OK) return S_FALSE;
        if (adapter.m_discontinuity) m_runningTime = adapter.m_start;
        const REFERENCE_TIME start = m_runningTime;
        const REFERENCE_TIME stop = start + (sample->GetActualDataLength() / 35) * 200000LL;
        sample->SetTime(&start, &stop);
        m_runningTime = stop;
        return StampSample(sample);
    }

private:
    REFERENCE_TIME m_runningTime = 0;
};

// The wave pins that are reconnected while playing (ADPCM, AAC): the delivery loop leaves
// at a flush and retries a buffer only while nothing else waits.
class CKELReconnectingPin : public CKELStreamPin {
public:
    using CKELStreamPin::CKELStreamPin;

protected:
    // Before every buffer: a flush under way ends the loop, else a change of format is taken.
    StreamStep BeforeFill() override {
        if (m_flushing.wait(0)) return StreamStep::leave();
        const HRESULT change = CheckFormatChange();
        if (FAILED(change)) return StreamStep::abort(E_FAIL);
        return change == S_OK ? StreamStep::goOn() : StreamStep::leave();
    }
    // No buffer while the allocator is decommitted: tried again once a command or a flush
    // comes (a reconnection on this thread commits it again before the next try).
    void OnNoBuffer() override { waitForAny({&requestEvent(), &m_flushing}, kInfinite); }

    // The type the next packet needs when it differs from the pin's; false when it does not.
    virtual bool NextFormat(MediaType& type) = 0;
    // The format of NextFormat is now the pin's.
    virtual void FormatCommitted() {}

private:
    // The one filter (a decoder) between this pin and the mixer's input, or null when the
    // pin feeds the mixer directly or through a longer chain.
    ComPtr<IBaseFilter> DecoderBefore(IPin* mixerInput) {
        ComPtr<IPin> decoderIn{connected()};
        if (!decoderIn || decoderIn.get() == mixerInput) return {};
        PIN_INFO info{};
        if (FAILED(decoderIn->QueryPinInfo(&info)) || info.pFilter == nullptr) return {};
        ComPtr<IBaseFilter> decoder = ComPtr<IBaseFilter>::adopt(info.pFilter);
        ComPtr<IEnumPins> pins;
        if (FAILED(decoder->EnumPins(pins.put())) || !pins) return {};
        IPin* pin = nullptr;
        ULONG fetched = 0;
        bool feedsMixer = false;
        while (pins->Next(1, &pin, &fetched) == S_OK) {
            ComPtr<IPin> held = ComPtr<IPin>::adopt(pin);
            ComPtr<IPin> peer;
            if (pin->ConnectedTo(peer.put()) == S_OK && peer.get() == mixerInput) feedsMixer = true;
        }
        return feedsMixer ? decoder : ComPtr<IBaseFilter>{};
    }

    // Reconnects the pin to the audio mixer's input with the type of a packet whose format
    // differs, through the graph: the chain drains into the mixer's input, is taken out and
    // built again with the new type (through the same decoder when there was one). S_OK to
    // go on, S_FALSE to leave the loop quietly (a flush or a stop came first; nothing
    // changed), a failure when the chain cannot take the new type.
    HRESULT CheckFormatChange() {
        MediaType type;
        if (!NextFormat(type)) return S_OK;
        // Without a graph configuration or a mixer downstream nothing changes.
        if (m_filter.graph() == nullptr) return S_OK;
        void* rawConfig = nullptr;
        if (FAILED(m_filter.graph()->QueryInterface(IGraphConfig::kIid, &rawConfig)) || rawConfig == nullptr)
            return S_OK;
        ComPtr<IGraphConfig> config = ComPtr<IGraphConfig>::adopt(static_cast<IGraphConfig*>(rawConfig));
        // The chain is looked at under the filter lock, waited for only while nothing else
        // wants this thread: a stop holds it while it waits for the thread.
        ComPtr<IBaseFilter> mixer;
        ComPtr<IPin> mixerInput;
        ComPtr<IBaseFilter> decoder;
        {
            YieldingLock lock(m_filter.filterLock(), {&m_flushing, &requestEvent()});
            if (!lock.held()) return S_FALSE;
            IBaseFilter* rawMixer = nullptr;
            IPin* rawInput = nullptr;
            if (FAILED(FindDownstreamFilter(CLSID_KELAudioMixer, this, &rawMixer, &rawInput))) return S_OK;
            mixer = ComPtr<IBaseFilter>::adopt(rawMixer);
            mixerInput = ComPtr<IPin>::adopt(rawInput);
            decoder = DecoderBefore(mixerInput.get());
        }
        const MediaType previous = m_mediaType;
        SetType(true, type);
        const HRESULT hr = config->Reconnect(this, mixerInput.get(), &type, decoder.get(), &m_flushing, 0);
        if (hr == VFW_E_STATE_CHANGED) {
            SetType(true, previous);
            return S_FALSE;
        }
        if (FAILED(hr)) {
            SetType(true, previous);
            return hr;
        }
        if (m_allocator) m_allocator->Commit();
        FormatCommitted();
        return S_OK;
    }
};

class CKELAdpcmStreamPin final : public CKELReconnectingPin {
public:
    explicit CKELAdpcmStreamPin(CKELFileParser& parser)
        : CKELReconnectingPin(parser, KEL_PIN_ADPCM, u"ADPCM", 65536,
                              std::make_unique<CKELWaveScheduler>(parser.file())) {
        setCanReconnectWhenActive(true);
    }

protected:
    bool BuildMediaType(MediaType& type) override {
        std::uint32_t rate = 8000;
        if (const KelEventWavePkt* packet = firstWavePacket(*m_scheduler);
            packet != nullptr && packet->getSamplingRate() > 0)
            rate = static_cast<std::uint32_t>(packet->getSamplingRate());
        m_scheduler->Reset();
        m_rate = rate;
        type =
            variableType(MEDIATYPE_Audio, MEDIASUBTYPE_KelImaAdpcm, FORMAT_WaveFormatEx, adpcmFormat(rate));
        return true;
    }
    // An unchained packet of another rate starts a new format.
    bool NextFormat(MediaType& type) override {
        const KelEventWavePkt* packet = firstWavePacket(*m_scheduler);
        if (packet == nullptr || packet->getOperation() != kOperationPlay || packet->isChained() ||
            packet->getSamplingRate() <= 0)
            return false;
        const auto rate = static_cast<std::uint32_t>(packet->getSamplingRate());
        if (rate == m_rate) return false;
        m_nextRate = rate;
        type =
            variableType(MEDIATYPE_Audio, MEDIASUBTYPE_KelImaAdpcm, FORMAT_WaveFormatEx, adpcmFormat(rate));
        return true;
    }
    void FormatCommitted() override { m_rate = m_nextRate; }

private:
    std::uint32_t m_rate = 8000;
    std::uint32_t m_nextRate = 8000;
};

class CKELAacStreamPin final : public CKELReconnectingPin {
public:
    explicit CKELAacStreamPin(CKELFileParser& parser)
        : CKELReconnectingPin(parser, KEL_PIN_AAC, u"AAC", 65536,
                              std::make_unique<CKELWaveScheduler>(parser.file())) {
        setCanReconnectWhenActive(true);
    }

    void SeekTo(REFERENCE_TIME start) override {
        CKELStreamPin::SeekTo(start);
        DropPacket();
    }
    HRESULT Inactive() override {
        HRESULT hr = CKELStreamPin::Inactive();
        DropPacket();
        return hr;
    }

protected:
    bool BuildMediaType(MediaType& type) override {
        const KelEventWavePkt* packet = firstWavePacket(*m_scheduler);
        std::optional<Bytes> block;
        if (packet != nullptr) {
            KelBytes data;
            packet->getAudioData(data);
            const int channels = kel::syntaxengine::AdtsFileReader::getChannelConfiguration(data);
            m_rate = static_cast<std::uint32_t>(std::max(0, packet->getSamplingRate()));
            if (channels > 0) m_channels = channels;
            block = aacFormat(data, m_rate, m_channels);
        }
        m_scheduler->Reset();
        if (!block) return false;
        type = variableType(MEDIATYPE_Audio, MEDIASUBTYPE_KelAac, FORMAT_WaveFormatEx, *block);
        return true;
    }
    // Between packets: an unchained packet of another rate or channel configuration.
    bool NextFormat(MediaType& type) override {
        if (m_pending) return false;
        const KelEventWavePkt* packet = firstWavePacket(*m_scheduler);
        if (packet == nullptr || packet->getOperation() != kOperationPlay || packet->isChained())
            return false;
        KelBytes data;
        packet->getAudioData(data);
        const int channels = kel::syntaxengine::AdtsFileReader::getChannelConfiguration(data);
        const auto rate = static_cast<std::uint32_t>(std::max(0, packet->getSamplingRate()));
        if (rate == m_rate && (channels <= 0 || channels == m_channels)) return false;
        const int nextChannels = channels > 0 ? channels : m_channels;
        const auto block = aacFormat(data, rate, nextChannels);
        if (!block) return false;
        m_nextRate = rate;
        m_nextChannels = nextChannels;
        type = variableType(MEDIATYPE_Audio, MEDIASUBTYPE_KelAac, FORMAT_WaveFormatEx, *block);
        return true;
    }
    void FormatCommitted() override {
        m_rate = m_nextRate;
        m_channels = m_nextChannels;
    }

    HRESULT FillBuffer(IMediaSample* sample) override {
        if (!m_pending) {
            SampleAdapter adapter(sample);
            if (m_scheduler->FillSample(adapter) != S_OK) return S_FALSE;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            const LONG length = sample->GetActualDataLength();
            m_packet.assign(data, data + std::max<LONG>(0, length));
            m_packetStart = adapter.m_start;
            m_packetGap = adapter.m_discontinuity;
            m_position = 0;
            m_frame = 0;
            m_pending = true;
        }
        const ByteView rest(m_packet.data() + m_position, m_packet.size() - m_position);
        const int frameLength = AdtsFrameLength(rest);
        const int header = AdtsHeaderLength(rest);
        if (frameLength < 0 || frameLength < header || static_cast<std::size_t>(frameLength) > rest.size()) {
            DropPacket();
            return E_FAIL;
        }
        const std::size_t payload = static_cast<std::size_t>(frameLength - header);
        BYTE* out = nullptr;
        if (FAILED(sample->GetPointer(&out)) || payload > static_cast<std::size_t>(sample->GetSize())) {
            DropPacket();
            return E_FAIL;
        }
        std::memmove(out, rest.data() + header, payload);
        sample->SetActualDataLength(static_cast<LONG>(payload));
        // An unchained packet starts anew: its first frame tells the decoder to take its time
        // rather than go on counting from the previous packet's end.
        sample->SetDiscontinuity(m_frame == 0 && m_packetGap ? 1 : 0);
        const std::int64_t rate = m_rate > 0 ? m_rate : 8000;
        const REFERENCE_TIME start =
            m_packetStart + static_cast<REFERENCE_TIME>(m_frame * 1024 * kUnits / rate);
        const REFERENCE_TIME stop =
            m_packetStart + static_cast<REFERENCE_TIME>((m_frame + 1) * 1024 * kUnits / rate);
        sample->SetTime(&start, &stop);
        m_position += static_cast<std::size_t>(frameLength);
        ++m_frame;
        if (m_position >= m_packet.size()) m_pending = false;
        return StampSample(sample);
    }

private:
    void DropPacket() {
        m_pending = false;
        m_packet.clear();
        m_position = 0;
        m_frame = 0;
    }

    std::uint32_t m_rate = 8000;
    int m_channels = 1;
    std::uint32_t m_nextRate = 8000;
    int m_nextChannels = 1;
    bool m_pending = false;
    Bytes m_packet;
    std::size_t m_position = 0;
    std::int64_t m_frame = 0;
    REFERENCE_TIME m_packetStart = 0;
    bool m_packetGap = false;
};

}  // namespace

std::unique_ptr<CKELStreamPin> createWaveStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind) {
    switch (kind) {
        case KEL_PIN_AAC:
            return std::make_unique<CKELAacStreamPin>(parser);
        case KEL_PIN_ADPCM:
            return std::make_unique<CKELAdpcmStreamPin>(parser);
        case KEL_PIN_DWA:
            return std::make_unique<CKELDwaStreamPin>(parser);
        default:
            return nullptr;
    }
}

}  // namespace kel::filters
