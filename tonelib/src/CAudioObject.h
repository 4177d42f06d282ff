#pragma once
// The audio objects: a copy of the content with its format block, read through IFile,
// decoded to PCM through a graph and played with a completion callback. CAudioAAC,
// CAudioDWA, CAudioADPCM and CAudioKEL differ in their type, their format block and the
// graph that decodes them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "ByteCursor.h"
#include "GraphPlayer.h"
#include "PcmGrabber.h"
#include "base/CriticalSection.h"
#include "base/Event.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "tone/ToneInterfaces.h"
#include "tonedispatch/CallbackDispatcher.h"

namespace kel::tone {

class CAudioObject : public kel::com::ComObject<IBaseAudio, IAudioFormat, IFile, IPlayer, IStreamingDecode>,
                     private PlaybackSink {
public:
    ~CAudioObject() override;

    // IBaseAudio
    HRESULT GetAudioType(_AudioType* pType) override;
    HRESULT PerformDecode(ICALFactory* pAudioFactory, I1* pFormat, UI4 ulSize, IAudioBuffer** ppDst) override;
    HRESULT PerformTranscode(ICALFactory*, IBaseAudio**) override { return kel::base::E_NOTIMPL; }

    // IStreamingDecode
    HRESULT PerformDecodeToSink(I1* pFormat, UI4 ulSize, IPcmSink* pSink) override;

    // IAudioFormat
    HRESULT GetFormatSize(UI4* pSize) override;
    HRESULT GetFormat(I1** ppBuffer, UI4 ulSize) override;
    HRESULT SetFormat(I1* pBuffer, UI4 ulSize) override;

    // IFile
    HRESULT GetOffset(UI8* pOffset) override { return m_content.getOffset(pOffset); }
    HRESULT GetLength(UI8* pLength) override { return m_content.getLength(pLength); }
    HRESULT SetPosition(UI8 position) override { return m_content.setPosition(position); }
    HRESULT Read(I1** ppBuffer, UI4 ulSize, UI4* pBytesRead) override {
        return m_content.read(ppBuffer, ulSize, pBytesRead);
    }
    HRESULT Write(I1*, UI4, UI4*) override { return kel::base::E_NOTIMPL; }

    // IPlayer
    HRESULT Play() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT WaitUntilPlaybackHasEnded() override;
    HRESULT SetCallback(IPlayerCB* pCallback) override;

protected:
    CAudioObject(_AudioType type, std::vector<std::uint8_t> content, std::vector<std::uint8_t> format,
                 GrabSource source);
    const std::vector<std::uint8_t>& content() const { return m_content.bytes(); }
    // Fills in what the caller left open in the wanted format (at least 16 bytes).
    virtual HRESULT completeWantedFormat(std::span<std::uint8_t> wanted) { return kel::base::S_OK; }

private:
    void playbackEnded() override;
    void playbackFailed(const std::string& text) override;
    void destroyPlayer();

    _AudioType m_type;
    ByteCursor m_content;
    std::vector<std::uint8_t> m_format;
    GrabSource m_source;
    std::unique_ptr<GraphPlayer> m_player;
    kel::base::Event m_ended{kel::base::ResetMode::Manual};
    kel::base::PlayerMutex m_callbackLock;  // guards m_callback against the player's thread
    kel::com::ComPtr<IPlayerCB> m_callback;
    dispatch::CallbackDispatcher m_dispatcher;
};

class CAudioAAC final : public CAudioObject {
public:
    // Loaded from an ADTS stream.
    explicit CAudioAAC(std::span<const std::uint8_t> bytes);
    // Without content, reporting the given format block.
    static CAudioAAC* fromFormat(std::span<const std::uint8_t> format);

private:
    CAudioAAC(std::vector<std::uint8_t> content, std::vector<std::uint8_t> format);
};

class CAudioDWA final : public CAudioObject {
public:
    explicit CAudioDWA(std::span<const std::uint8_t> bytes);
};

class CAudioADPCM final : public CAudioObject {
public:
    explicit CAudioADPCM(std::span<const std::uint8_t> bytes);
};

// No IFile; the wanted rate 0 is completed from the content.
class CAudioKEL final : public CAudioObject {
public:
    explicit CAudioKEL(std::span<const std::uint8_t> bytes);
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

private:
    HRESULT completeWantedFormat(std::span<std::uint8_t> wanted) override;
};

// The 20-byte format block of an ADTS stream: the first header's rate (doubled when the
// first frame carries SBR data) and channels, and its two-byte audio-specific configuration.
std::vector<std::uint8_t> aacFormatBlock(std::span<const std::uint8_t> adts);
// The Kel content's mixer rate; 0 when there is none or the content does not parse.
std::uint32_t kelMixerRate(std::span<const std::uint8_t> kel);

}  // namespace kel::tone
