/*
 * Forwards the AudioBackend calls of one stream to the process-wide SdlMixer. createSdlBackend
 * starts SDL's audio once for each backend it makes, and the destructor stops it once, so the two
 * stay paired.
 */
#include "AudioBackend.h"
#include "SdlMixer.h"

namespace kel::graph::filters {

using namespace kel::base;

namespace {

// One stream on the process's shared SDL device.
class SdlBackend final : public AudioBackend {
public:
    SdlBackend() = default;
    ~SdlBackend() override {
        // The stream leaves the mixer before the audio subsystem is given up, since closing still
        // frees its queue and perhaps the device.
        close();
        SdlMixer::instance().stopAudio();
    }

    HRESULT open(const WaveFormatEx& format) override { return SdlMixer::instance().open(m_stream, format); }
    HRESULT write(const std::uint8_t* data, std::size_t bytes, const std::atomic<bool>& abort) override {
        return SdlMixer::instance().write(m_stream, data, bytes, abort);
    }
    void setPaused(bool paused) override { SdlMixer::instance().setPaused(m_stream, paused); }
    bool drained() override { return SdlMixer::instance().drained(m_stream); }
    void waitPlayed(const std::atomic<bool>& abort) override {
        SdlMixer::instance().waitPlayed(m_stream, abort);
    }
    void wake() override { SdlMixer::instance().wake(); }
    HRESULT check() override { return SdlMixer::instance().check(m_stream); }
    void discard() override { SdlMixer::instance().discard(m_stream); }
    // May be repeated: the mixer ignores a stream that is not open.
    HRESULT close() override {
        SdlMixer::instance().close(m_stream);
        return S_OK;
    }

private:
    // The mixer keeps a pointer to this while it is open, so it must not move or die before close.
    SdlMixer::Stream m_stream;
};

}  // namespace

std::unique_ptr<AudioBackend> createSdlBackend(HRESULT* hr) {
    if (!SdlMixer::instance().startAudio()) {
        *hr = VFW_E_NO_AUDIO_HARDWARE;
        // Nothing started, so no stopAudio is owed.
        return nullptr;
    }
    *hr = S_OK;
    return std::make_unique<SdlBackend>();
}

}  // namespace kel::graph::filters
