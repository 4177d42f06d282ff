/*
 * Keeps a copy of audio content with its format block, decodes it to PCM and plays it. Both decode
 * calls let the subclass complete the wanted format, then run a local PcmGrabber over the content.
 * Play creates a GraphPlayer when there is none; its thread reports back through playbackEnded and
 * playbackFailed, which set the end event and post an item for the client's callback. Once Stop
 * has read the graph's state it drops the player, so the next Play opens a new one. The subclasses
 * at the end choose type, format block and grab source.
 */
#include "CAudioObject.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "CAudioBuffer.h"
#include "CAudioFactory.h"
#include "base/ByteOrder.h"
#include "base/HResult.h"
#include "base/LargePages.h"
#include "com/Bstr.h"
#include "com/Guarded.h"
#include "graph/FormatBlocks.h"
#include "kelfilters/KelMixRate.h"
#include "kelmodel/KelFile.h"
#include "syntaxengine/AdtsFileReader.h"
#include "syntaxengine/AdtsHeader.h"

namespace kel::tone {

using kel::graph::VFW_E_WRONG_STATE;

using namespace kel::base;
using kel::com::ComPtr;
using kel::graph::FILTER_STATE;

namespace {

constexpr std::uint16_t kAacTag = 0x00FF;
constexpr std::size_t kAacFormatBytes = 20;
constexpr std::size_t kObjectFormatBytes = 20;
// A WAVEFORMATEX without its cbSize.
constexpr UI4 kMinWantedFormat = 16;

// Holds its own reference to the callback, so a queued report still has its target after
// SetCallback has replaced or cleared it.
class EndedItem final : public dispatch::CallbackItem {
public:
    explicit EndedItem(ComPtr<IPlayerCB> callback) : m_callback(std::move(callback)) {}
    void run() override { m_callback->OnPlaybackHasEnded(); }

private:
    ComPtr<IPlayerCB> m_callback;
};

class ErrorItem final : public dispatch::CallbackItem {
public:
    ErrorItem(ComPtr<IPlayerCB> callback, kel::com::Bstr text)
        : m_callback(std::move(callback)), m_text(std::move(text)) {}
    void run() override {
        // The callback wants the address of a BSTR, so it gets that of a local copy of the
        // pointer; the string itself still belongs to m_text.
        BSTR text = m_text.get();
        m_callback->OnPlaybackError(&text);
    }

private:
    ComPtr<IPlayerCB> m_callback;
    kel::com::Bstr m_text;
};

// The object's own copy of its content; minutes of audio fill it on large pages.
std::vector<std::uint8_t> contentCopy(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy;
    // The order matters: the advice needs the reserved block and should reach it before the pages
    // are first written. The assign then fits the capacity and does not move the data.
    copy.reserve(bytes.size());
    adviseLargePages(copy.data(), copy.capacity());
    copy.assign(bytes.begin(), bytes.end());
    return copy;
}

}  // namespace

std::vector<std::uint8_t> aacFormatBlock(std::span<const std::uint8_t> adts) {
    // The configuration comes from the header's bytes whatever the reader makes of them;
    // bytes past the end of a short buffer count as 0.
    std::array<std::uint8_t, kel::syntaxengine::kAdtsHeaderBytes> header{};
    std::copy_n(adts.begin(), std::min(adts.size(), header.size()), header.begin());
    const auto fixed = kel::syntaxengine::adtsFixedHeaderAt(header);
    const auto config =
        fixed ? kel::syntaxengine::adtsAudioSpecificConfig(*fixed) : std::array<std::uint8_t, 2>{};

    kel::graph::WaveFormatEx format;
    format.wFormatTag = kAacTag;
    // Rate, channels and SBR in this order; the first the reader cannot give ends it.
    const int rate = kel::syntaxengine::AdtsFileReader::getSamplingFrequency(adts);
    if (rate > 0) {
        const int channels = kel::syntaxengine::AdtsFileReader::getChannelConfiguration(adts);
        format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
        if (channels >= 0) {
            format.nChannels = static_cast<std::uint16_t>(channels);
            if (kel::syntaxengine::AdtsFileReader::hasSbrExtension(adts)) format.nSamplesPerSec *= 2;
        }
    }
    // These follow from the rate after any SBR doubling. A 24000 Hz stereo stream with SBR gives
    // 48000 Hz, 48000 * 2 * 2 = 192000 bytes per second and a block align of 4.
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nChannels * 2;
    format.nBlockAlign = static_cast<std::uint16_t>(format.nChannels * 2);
    format.wBitsPerSample = 16;
    format.cbSize = 2;
    format.extra.assign(config.begin(), config.end());
    auto block = kel::graph::writeWaveFormatEx(format);
    // An 18-byte header and the 2 configuration bytes make 20; the resize holds the block to that
    // size.
    block.resize(kAacFormatBytes);
    return block;
}

std::uint32_t kelMixerRate(std::span<const std::uint8_t> kel) {
    // A parse failure becomes 0, which completeWantedFormat turns into E_FAIL.
    try {
        kel::model::KelFile file;
        file.parse(kel);
        return kel::filters::highestWavePacketRate(file);
    } catch (const std::exception&) {
        return 0;
    }
}

CAudioObject::CAudioObject(_AudioType type, std::vector<std::uint8_t> content,
                           std::vector<std::uint8_t> format, GrabSource source)
    : ComObject(nullptr),
      m_type(type),
      m_content(std::move(content)),
      m_format(std::move(format)),
      m_source(source) {}

CAudioObject::~CAudioObject() {
    // The player goes first: closing it joins the thread that calls playbackEnded and
    // playbackFailed, so that thread can no longer post once the dispatcher is shut down.
    destroyPlayer();
    m_ended.set();
    m_dispatcher.shutdown();
    std::lock_guard lock(m_callbackLock);
    m_callback = nullptr;
}

HRESULT CAudioObject::GetAudioType(_AudioType* pType) {
    if (pType == nullptr) return E_POINTER;
    *pType = m_type;
    return S_OK;
}

HRESULT CAudioObject::PerformDecode(ICALFactory* pAudioFactory, I1* pFormat, UI4 ulSize,
                                    IAudioBuffer** ppDst) {
    if (pFormat == nullptr || ppDst == nullptr) return E_POINTER;
    *ppDst = nullptr;
    if (pAudioFactory == nullptr || ulSize < kMinWantedFormat) return E_FAIL;
    return kel::com::guarded([&]() -> HRESULT {
        // A view of the caller's own buffer, not a copy: a rate filled in by completeWantedFormat
        // is visible to the caller and goes into the buffer object made below.
        const std::span<std::uint8_t> wanted(reinterpret_cast<std::uint8_t*>(pFormat), ulSize);
        if (FAILED(completeWantedFormat(wanted))) return E_FAIL;
        std::vector<std::uint8_t> pcm;
        {
            // The inner scope ends the grabber, with its graph and temporary file, before the
            // buffer object is made.
            PcmGrabber grabber;
            if (FAILED(grabber.setup(content(), wanted, m_source)) || FAILED(grabber.collect(pcm)))
                return E_FAIL;
        }
        // The size must fit the UI4 that CreateAudioBuffer takes.
        if (pcm.empty() || pcm.size() > 0xFFFFFFFFu) return E_FAIL;
        // The library's own factory takes the PCM over; any other gets a copy by its contract.
        const HRESULT hr =
            dynamic_cast<CAudioFactory*>(pAudioFactory) != nullptr
                ? CAudioFactory::makeAudioBuffer({wanted.begin(), wanted.end()}, std::move(pcm), ppDst)
                : pAudioFactory->CreateAudioBuffer(pFormat, ulSize, reinterpret_cast<I1*>(pcm.data()),
                                                   static_cast<UI4>(pcm.size()), ppDst);
        // Failures of either way are folded into E_FAIL, and the destination is cleared again in
        // case the factory wrote to it.
        if (FAILED(hr)) {
            *ppDst = nullptr;
            return E_FAIL;
        }
        return S_OK;
    });
}

// Decodes like PerformDecode but passes the PCM on as it arrives instead of collecting it. The
// grabber's result is returned unchanged, so a failure code from the sink itself reaches the
// caller.
HRESULT CAudioObject::PerformDecodeToSink(I1* pFormat, UI4 ulSize, IPcmSink* pSink) {
    if (pFormat == nullptr || pSink == nullptr) return E_POINTER;
    if (ulSize < kMinWantedFormat) return E_FAIL;
    return kel::com::guarded([&]() -> HRESULT {
        const std::span<std::uint8_t> wanted(reinterpret_cast<std::uint8_t*>(pFormat), ulSize);
        if (FAILED(completeWantedFormat(wanted))) return E_FAIL;
        PcmGrabber grabber;
        if (FAILED(grabber.setup(content(), wanted, m_source))) return E_FAIL;
        return grabber.stream(pSink);
    });
}

HRESULT CAudioObject::GetFormatSize(UI4* pSize) {
    return formatSizeOf(m_format, pSize);
}

HRESULT CAudioObject::GetFormat(I1** ppBuffer, UI4 ulSize) {
    return copyFormat(m_format, ppBuffer, ulSize);
}

HRESULT CAudioObject::SetFormat(I1* pBuffer, UI4 ulSize) {
    // Null with size 0 is allowed and empties the format block. Decoding and playback work from
    // the content and do not read this block.
    if (pBuffer == nullptr && ulSize > 0) return E_POINTER;
    return kel::com::guarded([&]() -> HRESULT {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(pBuffer);
        m_format.assign(bytes, bytes + ulSize);
        return S_OK;
    });
}

HRESULT CAudioObject::Play() {
    return kel::com::guarded([&]() -> HRESULT {
        if (!m_player) {
            // A graph that cannot be built leaves a player without one: every call then fails.
            m_player = std::make_unique<GraphPlayer>();
            // Reset before the open, because the open starts the thread that may set the event; a
            // later reset could wipe out the report of a very short run.
            m_ended.reset();
            m_player->open(content(), this);
        }
        FILTER_STATE state{};
        if (FAILED(m_player->state(&state))) return E_FAIL;
        // S_FALSE means it was already running. Below, success codes of run() pass through and
        // failures become E_FAIL.
        if (state == kel::graph::State_Running) return S_FALSE;
        const HRESULT hr = m_player->run();
        return FAILED(hr) ? E_FAIL : hr;
    });
}

HRESULT CAudioObject::Pause() {
    if (!m_player) return VFW_E_WRONG_STATE;
    FILTER_STATE state{};
    if (FAILED(m_player->state(&state))) return E_FAIL;
    // Only a running graph is paused: a stopped one is an error, an already paused one gives
    // S_FALSE.
    if (state == kel::graph::State_Stopped) return E_FAIL;
    if (state == kel::graph::State_Paused) return S_FALSE;
    const HRESULT hr = m_player->pause();
    return FAILED(hr) ? E_FAIL : hr;
}

HRESULT CAudioObject::Stop() {
    if (!m_player) return VFW_E_WRONG_STATE;
    FILTER_STATE state{};
    if (FAILED(m_player->state(&state))) return E_FAIL;
    // Stays S_FALSE when the graph had already stopped. The player is dropped in that case too,
    // and also when stop() fails.
    HRESULT hr = S_FALSE;
    if (state != kel::graph::State_Stopped) {
        hr = m_player->stop();
        if (FAILED(hr)) hr = E_FAIL;
    }
    // Releases a thread blocked in WaitUntilPlaybackHasEnded, since no end report comes from a
    // player that is being destroyed.
    m_ended.set();
    destroyPlayer();
    return hr;
}

HRESULT CAudioObject::WaitUntilPlaybackHasEnded() {
    if (!m_player) return VFW_E_WRONG_STATE;
    FILTER_STATE state{};
    if (FAILED(m_player->state(&state))) return E_FAIL;
    if (state == kel::graph::State_Stopped) return E_FAIL;
    if (state == kel::graph::State_Paused) return S_FALSE;
    // The end of the content, an abort and Stop all set this event, so S_OK says only that
    // playback is over, not how. The event is manual and has to be reset by hand.
    m_ended.wait();
    m_ended.reset();
    return S_OK;
}

HRESULT CAudioObject::SetCallback(IPlayerCB* pCallback) {
    ComPtr<IPlayerCB> previous;
    {
        std::lock_guard lock(m_callbackLock);
        previous = std::move(m_callback);
        // A null pCallback is valid and turns the reports off; the end event works without a
        // callback.
        m_callback = pCallback;
    }
    // Released outside the lock: the caller's object may call back into this one.
    previous = nullptr;
    return S_OK;
}

void CAudioObject::playbackEnded() {
    // Set before the callback is looked at, so a waiting thread wakes even when no callback is
    // registered.
    m_ended.set();
    std::lock_guard lock(m_callbackLock);
    if (!m_callback) return;
    try {
        // Posted rather than called: if the callback ran here, on the player's thread, a Stop made
        // from it would have this thread join itself.
        m_dispatcher.post(std::make_unique<EndedItem>(m_callback));
    } catch (const std::exception&) {
        // Without memory for the item the end is not reported; the end event is set.
    }
}

void CAudioObject::playbackFailed(const std::string& text) {
    m_ended.set();
    std::lock_guard lock(m_callbackLock);
    if (!m_callback) return;
    // The text conversion is inside the try as well, because an exception that left the player's
    // thread would end the process.
    try {
        m_dispatcher.post(std::make_unique<ErrorItem>(m_callback, kel::com::Bstr::fromUtf8(text)));
    } catch (const std::exception&) {
        // As above.
    }
}

void CAudioObject::destroyPlayer() {
    // Closes the player, which joins its thread. Do not call this with m_callbackLock held: the
    // thread may be waiting for that lock in a report, and the join would never return.
    m_player.reset();
}

CAudioAAC::CAudioAAC(std::span<const std::uint8_t> bytes)
    : CAudioAAC(contentCopy(bytes), aacFormatBlock(bytes)) {}

CAudioAAC::CAudioAAC(std::vector<std::uint8_t> content, std::vector<std::uint8_t> format)
    : CAudioObject(AUDIOTYPE_AAC, std::move(content), std::move(format), GrabSource::FileSource) {}

// The object has empty content and serves to report the format. The caller gets a raw pointer to a
// new object.
CAudioAAC* CAudioAAC::fromFormat(std::span<const std::uint8_t> format) {
    return new CAudioAAC(std::vector<std::uint8_t>{},
                         std::vector<std::uint8_t>(format.begin(), format.end()));
}

// The format block is 20 zero bytes until SetFormat replaces it; nothing is read from the content
// for it. CAudioADPCM does the same.
CAudioDWA::CAudioDWA(std::span<const std::uint8_t> bytes)
    : CAudioObject(AUDIOTYPE_DWA, contentCopy(bytes), std::vector<std::uint8_t>(kObjectFormatBytes, 0),
                   GrabSource::FileSource) {}

CAudioADPCM::CAudioADPCM(std::span<const std::uint8_t> bytes)
    : CAudioObject(AUDIOTYPE_ADPCM, contentCopy(bytes), std::vector<std::uint8_t>(kObjectFormatBytes, 0),
                   GrabSource::FileSource) {}

CAudioKEL::CAudioKEL(std::span<const std::uint8_t> bytes)
    : CAudioObject(AUDIOTYPE_VORSYN, contentCopy(bytes), {}, GrabSource::KelMixer) {}

HRESULT CAudioKEL::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // The base class implements IFile, so it has to be refused here before the query is passed on.
    if (iid == IFile::kIid) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return CAudioObject::NonDelegatingQueryInterface(iid, object);
}

HRESULT CAudioKEL::completeWantedFormat(std::span<std::uint8_t> wanted) {
    // WAVEFORMATEX: nSamplesPerSec at 4, nAvgBytesPerSec at 8, nBlockAlign at 12.
    if (readLe32(wanted, 4) != 0) return S_OK;
    const std::uint32_t rate = kelMixerRate(content());
    if (rate == 0) return E_FAIL;
    // The block align is the caller's, read low byte first; both decode calls have checked for 16
    // bytes, so offset 13 is in range. With bytes 4 and 0 and a mixer rate of 44100, the average
    // becomes 44100 * 4 = 176400.
    const std::uint32_t blockAlign = wanted[12] | (wanted[13] << 8);
    writeLe32(wanted, 4, rate);
    writeLe32(wanted, 8, rate * blockAlign);
    return S_OK;
}

}  // namespace kel::tone
