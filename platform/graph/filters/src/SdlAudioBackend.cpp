#include <SDL.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "AudioBackend.h"

namespace kel::graph::filters {

using namespace kel::base;

namespace {

// Queued audio beyond this many ms makes a write wait.
constexpr std::uint64_t kQueueMs = 200;

class SdlBackend final : public AudioBackend {
public:
    SdlBackend() = default;
    ~SdlBackend() override {
        close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    HRESULT open(const WaveFormatEx& format) override {
        if (m_device != 0 && format.nSamplesPerSec == m_format.nSamplesPerSec &&
            format.nChannels == m_format.nChannels && format.wBitsPerSample == m_format.wBitsPerSample)
            return S_OK;
        close();
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.nSamplesPerSec);
        want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(format.nChannels);
        want.samples = 1024;
        SDL_AudioSpec have{};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) return VFW_E_NO_AUDIO_HARDWARE;
        m_format = format;
        SDL_PauseAudioDevice(m_device, m_paused ? 1 : 0);
        return S_OK;
    }

    HRESULT write(const std::uint8_t* data, std::size_t bytes, const std::atomic<bool>& abort) override {
        if (m_device == 0) return VFW_E_NO_AUDIO_HARDWARE;
        const std::uint64_t limit = std::uint64_t(m_format.nAvgBytesPerSec) * kQueueMs / 1000 + bytes;
        while (SDL_GetQueuedAudioSize(m_device) + bytes > limit) {
            if (abort.load()) return S_FALSE;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (abort.load()) return S_FALSE;
        return SDL_QueueAudio(m_device, data, static_cast<Uint32>(bytes)) == 0 ? S_OK : E_FAIL;
    }

    void setPaused(bool paused) override {
        m_paused = paused;
        if (m_device != 0) SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
    }
    bool drained() override { return m_device == 0 || SDL_GetQueuedAudioSize(m_device) == 0; }
    void discard() override {
        if (m_device != 0) SDL_ClearQueuedAudio(m_device);
    }
    void close() override {
        if (m_device != 0) SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }

private:
    SDL_AudioDeviceID m_device = 0;
    WaveFormatEx m_format;
    bool m_paused = true;
};

}  // namespace

std::unique_ptr<AudioBackend> createSdlBackend(HRESULT* hr) {
    static std::mutex initLock;
    std::lock_guard lock(initLock);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *hr = VFW_E_NO_AUDIO_HARDWARE;
        return nullptr;
    }
    *hr = S_OK;
    return std::make_unique<SdlBackend>();
}

}  // namespace kel::graph::filters
