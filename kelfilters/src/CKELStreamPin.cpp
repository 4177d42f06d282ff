#include "CKELStreamPin.h"

#include <algorithm>
#include <cstring>

#include "CKELFileParser.h"
#include "CKELLedVibSink.h"
#include "GraphHelpers.h"
#include "KelFormatBlocks.h"
#include "base/CriticalSection.h"
#include "com/Activation.h"
#include "graph/BaseFilter.h"
#include "graph/DynamicGraph.h"
#include "graph/Guids.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelschedule/CKELAnimationScheduler.h"
#include "kelschedule/CKELAudioMixerScheduler.h"
#include "kelschedule/CKELImageScheduler.h"
#include "kelschedule/CKELLedVibScheduler.h"
#include "kelschedule/CKELSynthScheduler.h"
#include "kelschedule/CKELTextScheduler.h"
#include "kelschedule/CKELWaveScheduler.h"
#include "syntaxengine/AdtsFileReader.h"

namespace kel::filters {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::model;
using kel::com::ComPtr;

namespace {

// A media sample as the schedulers write it; the times written are kept for the pin.
class SampleAdapter final : public SchedulerSample {
public:
    explicit SampleAdapter(IMediaSample* sample) : m_sample(sample) {
        BYTE* buffer = nullptr;
        if (SUCCEEDED(sample->GetPointer(&buffer))) m_data = buffer;
        m_capacity = m_data != nullptr ? static_cast<std::size_t>(std::max<LONG>(0, sample->GetSize())) : 0;
    }
    std::uint8_t* data() override { return m_data; }
    std::size_t capacity() const override { return m_capacity; }
    void setActualLength(std::size_t length) override {
        m_sample->SetActualDataLength(static_cast<LONG>(length));
    }
    void setTimes(std::int64_t start, std::int64_t stop) override {
        m_start = start;
        m_stop = stop;
        m_timed = true;
        m_sample->SetTime(&start, &stop);
    }
    void setDiscontinuity(bool discontinuity) override {
        m_discontinuity = discontinuity;
        m_sample->SetDiscontinuity(discontinuity ? 1 : 0);
    }

    std::int64_t m_start = 0;
    std::int64_t m_stop = 0;
    bool m_timed = false;
    bool m_discontinuity = false;

private:
    IMediaSample* m_sample;
    std::uint8_t* m_data = nullptr;
    std::size_t m_capacity = 0;
};

MediaType variableType(const GUID& major, const GUID& sub, const GUID& format,
                       std::span<const std::uint8_t> block) {
    MediaType type(major, sub, format, block);
    type.bFixedSizeSamples = false;
    type.bTemporalCompression = false;
    type.lSampleSize = 0;
    return type;
}

// The first wave packet the scheduler would deliver, as a wave packet; null without one.
const KelEventWavePkt* firstWavePacket(CKELEventScheduler& scheduler) {
    const ScheduledEvent next = scheduler.PeekEvent();
    if (next.event == nullptr || next.event->getType() != KelEvent::kTypeWavePkt) return nullptr;
    return static_cast<const KelEventWavePkt*>(next.event);
}

class CKELVideoMixerStreamPin final : public CKELStreamPin {
public:
    explicit CKELVideoMixerStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_VIDEO_MIXER, u"Video Mixer", 4095, nullptr) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        type = variableType(MEDIATYPE_KelMix, MEDIASUBTYPE_KelVideoMix, FORMAT_KelFrame,
                            kelFrameFormat(m_parser.screenWidth(), m_parser.screenHeight(),
                                           m_parser.file().context.picturePacketInfo ? 1 : 0, 7));
        return true;
    }
    // No samples: the pin brings the video mixer into the graph.
    HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
};

class CKELFramePin final : public CKELStreamPin {
public:
    CKELFramePin(CKELFileParser& parser, KEL_PIN_KIND kind, std::u16string name, kel::com::LONG size,
                 const GUID& subtype, std::unique_ptr<CKELEventScheduler> scheduler)
        : CKELStreamPin(parser, kind, std::move(name), size, std::move(scheduler)), m_subtype(subtype) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        type = variableType(MEDIATYPE_Video, m_subtype, FORMAT_KelFrame,
                            kelFrameFormat(m_parser.screenWidth(), m_parser.screenHeight(),
                                           m_parser.file().context.picturePacketInfo ? 1 : 0, 0));
        return true;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        if (m_kind != KEL_PIN_IMAGE) return FillPlain(sample);
        const std::int64_t delay = DecodeDelayMs();
        HRESULT hr = FillPlain(sample);
        if (hr != S_OK || delay == 0) return hr;
        REFERENCE_TIME start = 0, stop = 0;
        if (sample->GetTime(&start, &stop) == S_OK) {
            start += delay * 10000;
            stop += delay * 10000;
            sample->SetTime(&start, &stop);
        }
        return S_OK;
    }

private:
    // The time a handset takes to decode the pending picture, in ms.
    std::int64_t DecodeDelayMs() {
        const ScheduledEvent next = m_scheduler->PeekEvent();
        if (next.event == nullptr || next.event->getType() != KelEvent::kTypePicturePkt) return 0;
        const auto& picture = static_cast<const KelEventPicturePkt&>(*next.event);
        int major = 0, minor = 0;
        m_scheduler->GetVersion(major, minor);
        if (picture.getFormat() == 2) {
            if (major >= 5) return 200;
            KelBytes data;
            picture.getImageData(data);
            const auto size = pngFrameSize(data);
            const double w = size ? size->width : 0, h = size ? size->height : 0;
            return static_cast<std::int64_t>(w * h * 0.0504 + 354.3);
        }
        if (picture.getFormat() == 3) {
            if (major > 5) return 250;
            if (major == 5) return minor >= 20 ? 250 : 5000;
            if (major == 4) return minor >= 1 ? 1000 : 5000;
            return 5000;
        }
        return 0;
    }

    GUID m_subtype;
};

class CKELTextStreamPin final : public CKELStreamPin {
public:
    explicit CKELTextStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_TEXT, u"Text", 4095,
                        std::make_unique<CKELTextScheduler>(parser.file())) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        type = variableType(
            MEDIATYPE_KelText, MEDIASUBTYPE_KelTextEvents, FORMAT_KelText,
            kelTextFormat(m_parser.characterSet(), m_parser.screenWidth(), m_parser.screenHeight()));
        return true;
    }
};

class CKELAudioMixerStreamPin final : public CKELStreamPin {
public:
    explicit CKELAudioMixerStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_AUDIO_MIXER, u"Audio Mixer", 4095,
                        std::make_unique<CKELAudioMixerScheduler>(parser.file())) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        std::uint32_t maxRate = 0;
        if (!m_parser.file().tracks.empty()) {
            for (const auto& event : m_parser.file().tracks.front()) {
                if (event->getType() != KelEvent::kTypeWavePkt) continue;
                const auto& packet = static_cast<const KelEventWavePkt&>(*event);
                if (packet.getOperation() != 2 || packet.isChained()) continue;
                int rate = packet.getSamplingRate();
                if (packet.getFormat() == KelEventWavePkt::kFormatAac) {
                    KelBytes data;
                    packet.getAudioData(data);
                    rate = kel::syntax::AdtsFileReader::getSamplingFrequency(data);
                }
                if (rate > 0) maxRate = std::max(maxRate, static_cast<std::uint32_t>(rate));
            }
        }
        Bytes block;
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back(static_cast<std::uint8_t>(maxRate >> shift));
        type = variableType(MEDIATYPE_KelMix, MEDIASUBTYPE_KelAudioMix, FORMAT_KelAudioMix, block);
        return true;
    }
};

class CKELSynthStreamPin final : public CKELStreamPin {
public:
    explicit CKELSynthStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_SYNTH, u"Synth", 4095,
                        std::make_unique<CKELSynthScheduler>(parser.file())) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        int major = 0, minor = 0;
        m_scheduler->GetVersion(major, minor);
        const SynthChoice choice = chooseSynth(major, minor, m_scheduler->GetPolyphonyMode());
        std::vector<Bytes> banks;
        if (choice.formatType == FORMAT_KelSynthDls) {
            for (const auto& chunk : m_parser.file().chunks) {
                if (chunk->getType() != KelChunk::kTypeDLS) continue;
                banks.emplace_back();
                static_cast<const KelChunkDLS&>(*chunk).getBankData(banks.back());
            }
        }
        // A copy that cannot be made throws and fails the pin: the banks are never dropped.
        type = variableType(MEDIATYPE_KelSynth, GUID_NULL, choice.formatType, kelSynthFormat(choice, banks));
        return true;
    }
};

class CKELLedVibStreamPin final : public CKELStreamPin {
public:
    explicit CKELLedVibStreamPin(CKELFileParser& parser)
        : CKELStreamPin(parser, KEL_PIN_LEDVIB, u"LEDVIB", 255,
                        std::make_unique<CKELLedVibScheduler>(parser.file())) {}

protected:
    bool BuildMediaType(MediaType& type) override {
        type = variableType(MEDIATYPE_KelLedVib, GUID_NULL, GUID_NULL, {});
        return true;
    }
};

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

// The wave pins that are reconnected while playing (ADPCM, AAC): a delivery loop that
// leaves at a flush and retries a buffer only while nothing else waits.
class CKELReconnectingPin : public CKELStreamPin {
public:
    using CKELStreamPin::CKELStreamPin;

protected:
    HRESULT DoBufferProcessingLoop() override {
        OnThreadStartPlay();
        DWORD command = 0;
        do {
            while (!checkRequest(&command)) {
                if (m_flushing.wait(1)) return S_OK;
                if (HRESULT change = CheckFormatChange(); change != S_OK) {
                    if (FAILED(change)) {
                        DeliverEndOfStream();
                        m_filter.NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
                    }
                    return S_OK;
                }
                // A flush that came while the pin was disconnected for the new format reached
                // nothing downstream: what is delivered now would wait there for good.
                if (m_flushing.wait(0)) return S_OK;
                ComPtr<IMediaSample> sample;
                HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
                if (FAILED(hr)) {
                    // Retried after a short wait; a waiting command or a flush is seen first.
                    requestEvent().wait(1);
                    continue;
                }
                hr = FillBuffer(sample.get());
                if (hr == S_OK) {
                    if (Deliver(sample.get()) != S_OK) return S_OK;
                } else if (hr == S_FALSE) {
                    sample.reset();
                    DeliverEndOfStream();
                    return S_OK;
                } else {
                    sample.reset();
                    DeliverEndOfStream();
                    m_filter.NotifyEvent(EC_ERRORABORT, hr, 0);
                    return hr;
                }
            }
            if (command == CmdRun || command == CmdPause)
                reply(S_OK);
            else if (command != CmdStop && command != CmdExit)
                reply(E_UNEXPECTED);
        } while (command != CmdStop && command != CmdExit);
        return S_FALSE;
    }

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
        while (!m_filter.filterLock().tryLock()) {
            if (m_flushing.wait(1)) return S_FALSE;
            DWORD command = 0;
            if (checkRequest(&command)) return S_FALSE;
        }
        ComPtr<IBaseFilter> mixer;
        ComPtr<IPin> mixerInput;
        ComPtr<IBaseFilter> decoder;
        {
            struct Unlock {
                kel::base::CriticalSection& lock;
                ~Unlock() { lock.unlock(); }
            } unlock{m_filter.filterLock()};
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
        if (packet == nullptr || packet->getOperation() != 2 || packet->isChained() ||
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
            const int channels = kel::syntax::AdtsFileReader::getChannelConfiguration(data);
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
        if (packet == nullptr || packet->getOperation() != 2 || packet->isChained()) return false;
        KelBytes data;
        packet->getAudioData(data);
        const int channels = kel::syntax::AdtsFileReader::getChannelConfiguration(data);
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

CKELStreamPin::CKELStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind, std::u16string name,
                             kel::com::LONG bufferSize, std::unique_ptr<CKELEventScheduler> scheduler)
    : SourceStream(parser, std::move(name)),
      m_parser(parser),
      m_kind(kind),
      m_bufferSize(bufferSize),
      m_scheduler(std::move(scheduler)) {}

CKELStreamPin::~CKELStreamPin() {
    if (threadExists()) {
        Exit();
        close();
    }
}

HRESULT CKELStreamPin::NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IStreamBuilder::kIid &&
        (m_kind == KEL_PIN_VIDEO_MIXER || m_kind == KEL_PIN_AUDIO_MIXER || m_kind == KEL_PIN_LEDVIB)) {
        *object = static_cast<IStreamBuilder*>(this);
        AddRef();
        return S_OK;
    }
    return SourceStream::NonDelegatingQueryInterface(iid, object);
}

void CKELStreamPin::SetType(bool has, const MediaType& type) {
    m_hasType = has;
    m_mediaType = type;
    incrementTypeVersion();
}

HRESULT CKELStreamPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    if (!m_hasType) return E_UNEXPECTED;
    *type = m_mediaType;
    return S_OK;
}

HRESULT CKELStreamPin::CheckMediaType(const MediaType& type) {
    return m_hasType && type == m_mediaType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELStreamPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) {
    if (allocator == nullptr) return E_POINTER;
    ALLOCATOR_PROPERTIES request{1, m_bufferSize, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    if (HRESULT hr = allocator->SetProperties(&request, &actual); FAILED(hr)) return hr;
    return actual.cbBuffer < m_bufferSize ? E_FAIL : S_OK;
}

HRESULT CKELStreamPin::CompleteConnect(IPin* receivePin) {
    if (HRESULT hr = SourceStream::CompleteConnect(receivePin); FAILED(hr)) return hr;
    m_parser.OnMixerPinConnected(m_kind);
    return S_OK;
}

HRESULT CKELStreamPin::Inactive() {
    HRESULT hr = SourceStream::Inactive();
    if (m_scheduler) m_scheduler->Reset();
    return hr;
}

HRESULT CKELStreamPin::DeliverBeginFlushAndSignal() {
    m_flushing.set();
    return isConnected() ? DeliverBeginFlush() : S_OK;
}

HRESULT CKELStreamPin::DeliverEndFlushAndReset() {
    m_flushing.reset();
    return isConnected() ? DeliverEndFlush() : S_OK;
}

void CKELStreamPin::SeekTo(REFERENCE_TIME start) {
    if (m_scheduler) m_scheduler->Reset();
    m_seekStart = start;
}

HRESULT CKELStreamPin::StampSample(IMediaSample* sample) {
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) return S_OK;
    if (start < m_seekStart) sample->SetPreroll(1);
    start -= m_seekStart;
    stop -= m_seekStart;
    sample->SetTime(&start, &stop);
    return S_OK;
}

HRESULT CKELStreamPin::FillPlain(IMediaSample* sample) {
    if (!m_scheduler) return S_FALSE;
    SampleAdapter adapter(sample);
    if (m_scheduler->FillSample(adapter) != S_OK) return S_FALSE;
    return StampSample(sample);
}

HRESULT CKELStreamPin::FillBuffer(IMediaSample* sample) {
    return FillPlain(sample);
}

HRESULT CKELStreamPin::RebuildForScreenSize() {
    MediaType type;
    if (!BuildMediaType(type)) return E_FAIL;
    SetType(true, type);
    ComPtr<IPin> peer{connected()};
    // An unconnected pin keeps the new type.
    if (!peer) return S_OK;
    if (peer->QueryAccept(&type) != S_OK) return E_FAIL;
    ComPtr<IFilterGraph2> graph;
    if (m_filter.graph() == nullptr ||
        FAILED(m_filter.graph()->QueryInterface(IFilterGraph2::kIid, graph.putVoid())))
        return E_FAIL;
    return FAILED(graph->ReconnectEx(this, &type)) ? E_FAIL : S_OK;
}

HRESULT CKELStreamPin::RenderMixer(const GUID& clsid, const char16_t* name, IGraphBuilder* graph) {
    m_parser.SetMixerRenderInProgress();
    ComPtr<IBaseFilter> mixer;
    if (HRESULT hr = kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                                IBaseFilter::kIid, mixer.putVoid());
        FAILED(hr))
        return hr;
    if (HRESULT hr = graph->AddFilter(mixer.get(), name); FAILED(hr)) return hr;
    auto fail = [&](HRESULT hr) {
        graph->RemoveFilter(mixer.get());
        return hr;
    };
    ComPtr<IPin> input;
    if (HRESULT hr = GetUnconnectedPin(mixer.get(), PINDIR_INPUT, input.put()); FAILED(hr)) return fail(hr);
    if (HRESULT hr = graph->ConnectDirect(this, input.get(), nullptr); FAILED(hr)) return fail(hr);
    ComPtr<IPin> output;
    if (HRESULT hr = GetUnconnectedPin(mixer.get(), PINDIR_OUTPUT, output.put()); FAILED(hr)) return fail(hr);
    if (HRESULT hr = graph->Render(output.get()); FAILED(hr)) return fail(hr);
    if (m_kind == KEL_PIN_VIDEO_MIXER) {
        for (CKELStreamPin* pin : m_parser.CreateVisualPins())
            if (HRESULT hr = graph->Render(pin); FAILED(hr)) return fail(hr);
    } else {
        const std::vector<CKELStreamPin*> wave = m_parser.CreateWavePins();
        if (!wave.empty()) {
            ComPtr<IPin> next;
            if (HRESULT hr = GetUnconnectedPin(mixer.get(), PINDIR_INPUT, next.put()); FAILED(hr))
                return fail(hr);
            if (HRESULT hr = graph->Connect(wave.back(), next.get()); FAILED(hr)) return fail(hr);
        }
    }
    return S_OK;
}

HRESULT CKELStreamPin::RenderLedVib(IGraphBuilder* graph) {
    ComPtr<IKELCallback> callback = m_parser.callback();
    HRESULT hr = S_OK;
    ComPtr<CKELLedVibSink> sink;
    try {
        sink = CKELLedVibSink::create(callback.get(), &hr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    m_sink = ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(sink.get()));
    auto fail = [&](HRESULT failure) {
        graph->RemoveFilter(m_sink.get());
        m_sink.reset();
        return failure;
    };
    if (HRESULT added = graph->AddFilter(m_sink.get(), nullptr); FAILED(added)) return fail(added);
    ComPtr<IPin> input;
    if (HRESULT found = GetUnconnectedPin(m_sink.get(), PINDIR_INPUT, input.put()); FAILED(found))
        return fail(found);
    if (HRESULT connected = graph->ConnectDirect(this, input.get(), nullptr); FAILED(connected))
        return fail(connected);
    return S_OK;
}

HRESULT CKELStreamPin::Render(IPin* output, IGraphBuilder* graph) {
    if (output == nullptr || graph == nullptr) return E_POINTER;
    switch (m_kind) {
        case KEL_PIN_VIDEO_MIXER:
            return RenderMixer(CLSID_KELVideoMixer, u"Video Mixer", graph);
        case KEL_PIN_AUDIO_MIXER:
            return RenderMixer(CLSID_KELAudioMixer, u"Audio Mixer", graph);
        case KEL_PIN_LEDVIB:
            return RenderLedVib(graph);
        default:
            return E_NOTIMPL;
    }
}

HRESULT CKELStreamPin::Backout(IPin* output, IGraphBuilder* graph) {
    if (output == nullptr || graph == nullptr) return E_POINTER;
    ComPtr<IPin> peer{connected()};
    if (!peer) return S_OK;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) return E_FAIL;
    ComPtr<IBaseFilter> peerFilter = ComPtr<IBaseFilter>::adopt(info.pFilter);
    peer->Disconnect();
    Disconnect();
    if (peerFilter) graph->RemoveFilter(peerFilter.get());
    if (m_kind == KEL_PIN_LEDVIB) m_sink.reset();
    return S_OK;
}

std::unique_ptr<CKELStreamPin> createStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind) {
    std::unique_ptr<CKELStreamPin> pin;
    const KelFile& file = parser.file();
    switch (kind) {
        case KEL_PIN_VIDEO_MIXER:
            pin = std::make_unique<CKELVideoMixerStreamPin>(parser);
            break;
        case KEL_PIN_IMAGE:
            pin = std::make_unique<CKELFramePin>(parser, kind, u"Image", 65536, MEDIASUBTYPE_KelImage,
                                                 std::make_unique<CKELImageScheduler>(file));
            break;
        case KEL_PIN_ANIMATION:
            pin =
                std::make_unique<CKELFramePin>(parser, kind, u"Animation", 524288, MEDIASUBTYPE_KelAnimation,
                                               std::make_unique<CKELAnimationScheduler>(file));
            break;
        case KEL_PIN_TEXT:
            pin = std::make_unique<CKELTextStreamPin>(parser);
            break;
        case KEL_PIN_AUDIO_MIXER:
            pin = std::make_unique<CKELAudioMixerStreamPin>(parser);
            break;
        case KEL_PIN_AAC:
            pin = std::make_unique<CKELAacStreamPin>(parser);
            break;
        case KEL_PIN_ADPCM:
            pin = std::make_unique<CKELAdpcmStreamPin>(parser);
            break;
        case KEL_PIN_DWA:
            pin = std::make_unique<CKELDwaStreamPin>(parser);
            break;
        case KEL_PIN_SYNTH:
            pin = std::make_unique<CKELSynthStreamPin>(parser);
            break;
        case KEL_PIN_LEDVIB:
            pin = std::make_unique<CKELLedVibStreamPin>(parser);
            break;
    }
    if (pin) pin->InitType();
    return pin;
}

}  // namespace kel::filters
