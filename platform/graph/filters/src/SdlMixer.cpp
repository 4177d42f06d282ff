#include "SdlMixer.h"

#include "PcmMix.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace kel::graph::filters {

using namespace kel::base;

namespace {

// A stream holding more than this many ms of converted audio makes a write wait.
constexpr std::uint64_t kQueueMs = 200;
// Writes are queued in pieces of at most this many bytes, so SDL's thread never waits
// long for the lock and a long write is paced piece by piece.
constexpr std::size_t kPieceBytes = 16384;
// The longest waitPlayed waits without hearing from the device.
constexpr int kPlayedWaitMs = 100;

bool sameFormat(const WaveFormatEx& a, const WaveFormatEx& b) {
    return a.nSamplesPerSec == b.nSamplesPerSec && a.nChannels == b.nChannels &&
           a.wBitsPerSample == b.wBitsPerSample;
}

SDL_AudioFormat sdlFormat(const WaveFormatEx& format) {
    return format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
}

// The ms after which a dummy device counts as lost (KEL_AUDIO_LOSE_AFTER_MS); 0 for never.
std::uint64_t loseAfterMs(const SdlLibrary& sdl) {
    const char* value = std::getenv("KEL_AUDIO_LOSE_AFTER_MS");
    if (value == nullptr || *value == '\0') return 0;
    const char* driver = sdl.getCurrentAudioDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") != 0) return 0;
    char* end = nullptr;
    const unsigned long long ms = std::strtoull(value, &end, 10);
    return *end == '\0' && ms <= 3600000 ? ms : 0;
}

}  // namespace

SdlMixer& SdlMixer::instance() {
    static SdlMixer mixer;
    return mixer;
}

bool SdlMixer::startAudio() {
    if (m_sdl == nullptr) return false;
    std::lock_guard device(m_deviceLock);
    // SDL would otherwise take SIGINT and SIGTERM for its own event queue, which a program that
    // only plays sound never reads: the signals would no longer end it.
    m_sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return m_sdl->initSubSystem(SDL_INIT_AUDIO) == 0;
}

void SdlMixer::stopAudio() {
    if (m_sdl == nullptr) return;
    std::lock_guard device(m_deviceLock);
    m_sdl->quitSubSystem(SDL_INIT_AUDIO);
}

HRESULT SdlMixer::openDeviceLocked(const WaveFormatEx& format) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.nSamplesPerSec);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.nChannels);
    want.samples = 1024;
    want.callback = &SdlMixer::callback;
    want.userdata = this;
    // A sound server that tells its own format gets it: every stream is converted to it once,
    // and none plays below its own rate because a slower stream came first. Otherwise (and
    // with SDL's dummy and disk drivers) the first stream's rate and channels are asked for,
    // and the driver may still choose others.
    SDL_AudioSpec preferred{};
    if (m_sdl->getDefaultAudioInfo(nullptr, &preferred, 0) == 0 && preferred.freq > 0 &&
        preferred.channels > 0) {
        want.freq = preferred.freq;
        want.channels = preferred.channels;
    }
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = m_sdl->openAudioDevice(
        nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device == 0) return VFW_E_NO_AUDIO_HARDWARE;
    if (have.format != AUDIO_S16SYS || have.channels == 0 || have.freq <= 0 || have.size == 0) {
        m_sdl->closeAudioDevice(device);
        return VFW_E_NO_AUDIO_HARDWARE;
    }
    const std::uint64_t loseMs = loseAfterMs(*m_sdl);
    {
        std::lock_guard mix(m_mixLock);
        m_spec = have;
        m_sum.assign(have.size / sizeof(std::int16_t), 0);
        m_part.assign(have.size / sizeof(std::int16_t), 0);
        m_mixedBytes = 0;
        m_loseAfter = std::uint64_t(have.freq) * have.channels * sizeof(std::int16_t) * loseMs / 1000;
        m_lost = false;
        m_device = device;
    }
    // The device always runs: a paused stream is silent, the others go on.
    m_sdl->pauseAudioDevice(m_device, 0);
    return S_OK;
}

HRESULT SdlMixer::open(Stream& stream, const WaveFormatEx& format) {
    std::lock_guard device(m_deviceLock);
    if (stream.m_open && sameFormat(stream.m_format, format)) return S_OK;
    // A lone stream changing its format reopens the device in the new format.
    closeLocked(stream);
    dropLostDeviceLocked();
    if (m_device == 0) {
        const HRESULT hr = openDeviceLocked(format);
        if (FAILED(hr)) return hr;
    }
    SDL_AudioStream* queue = nullptr;
    {
        std::lock_guard mix(m_mixLock);
        queue = m_sdl->newAudioStream(sdlFormat(format), static_cast<Uint8>(format.nChannels),
                                      static_cast<int>(format.nSamplesPerSec), m_spec.format, m_spec.channels,
                                      m_spec.freq);
        if (queue != nullptr) {
            stream.m_queue = queue;
            stream.m_format = format;
            stream.m_open = true;
            stream.m_flushed = true;
            stream.m_lost = false;
            m_streams.push_back(&stream);
        }
    }
    if (queue == nullptr) {
        if (m_streams.empty()) {
            m_sdl->closeAudioDevice(m_device);
            m_device = 0;
        }
        return VFW_E_UNSUPPORTED_AUDIO;
    }
    return S_OK;
}

void SdlMixer::closeLocked(Stream& stream) {
    if (!stream.m_open) return;
    SDL_AudioStream* queue = nullptr;
    {
        std::lock_guard mix(m_mixLock);
        m_streams.erase(std::find(m_streams.begin(), m_streams.end(), &stream));
        queue = stream.m_queue;
        stream.m_queue = nullptr;
        stream.m_open = false;
        stream.m_lost = false;
    }
    m_played.notify_all();
    m_sdl->freeAudioStream(queue);
    if (m_streams.empty()) {
        // Not under m_mixLock: closing waits for SDL's thread, which may be waiting for it.
        m_sdl->closeAudioDevice(m_device);
        m_device = 0;
    }
}

void SdlMixer::close(Stream& stream) {
    std::lock_guard device(m_deviceLock);
    closeLocked(stream);
}

HRESULT SdlMixer::write(Stream& stream, const std::uint8_t* data, std::size_t bytes,
                        const std::atomic<bool>& abort) {
    std::unique_lock mix(m_mixLock);
    if (!stream.m_open || stream.m_lost || lostLocked()) return VFW_E_NO_AUDIO_HARDWARE;
    const std::uint64_t limit =
        std::uint64_t(m_spec.freq) * m_spec.channels * sizeof(std::int16_t) * kQueueMs / 1000;
    while (bytes > 0) {
        while (stream.m_open && std::uint64_t(m_sdl->audioStreamAvailable(stream.m_queue)) > limit) {
            if (abort.load()) return S_FALSE;
            m_played.wait_for(mix, std::chrono::milliseconds(5));
            // No SDL event loop runs here to tell of a loss: the device's status does.
            if (stream.m_open && lostLocked()) return VFW_E_NO_AUDIO_HARDWARE;
        }
        if (abort.load() || !stream.m_open) return S_FALSE;
        if (stream.m_lost) return VFW_E_NO_AUDIO_HARDWARE;
        const std::size_t piece = std::min(bytes, kPieceBytes);
        if (m_sdl->audioStreamPut(stream.m_queue, data, static_cast<int>(piece)) != 0) return E_FAIL;
        stream.m_flushed = false;
        data += piece;
        bytes -= piece;
    }
    return S_OK;
}

void SdlMixer::setPaused(Stream& stream, bool paused) {
    std::lock_guard mix(m_mixLock);
    stream.m_paused = paused;
}

bool SdlMixer::drained(Stream& stream) {
    std::lock_guard mix(m_mixLock);
    if (!stream.m_open) return true;
    if (!stream.m_flushed) {
        flushLocked(stream);
        stream.m_flushed = true;
    }
    return m_sdl->audioStreamAvailable(stream.m_queue) == 0;
}

void SdlMixer::waitPlayed(Stream& stream, const std::atomic<bool>& abort) {
    std::unique_lock mix(m_mixLock);
    const std::uint64_t played = m_mixedBytes;
    m_played.wait_for(mix, std::chrono::milliseconds(kPlayedWaitMs),
                      [&] { return abort.load() || !stream.m_open || m_mixedBytes != played; });
}

void SdlMixer::wake() {
    // Taken and left so that a waiter between its test and its wait hears the call.
    { std::lock_guard mix(m_mixLock); }
    m_played.notify_all();
}

HRESULT SdlMixer::check(Stream& stream) {
    std::lock_guard mix(m_mixLock);
    if (!stream.m_open) return stream.m_lost ? VFW_E_NO_AUDIO_HARDWARE : S_OK;
    return stream.m_lost || lostLocked() ? VFW_E_NO_AUDIO_HARDWARE : S_OK;
}

bool SdlMixer::lostLocked() {
    const SDL_AudioDeviceID device = m_device;
    if (device == 0) return false;
    if (!m_lost) {
        // A device that SDL has flagged as gone reads as stopped; the mixer's never pauses.
        m_lost = (m_loseAfter > 0 && m_mixedBytes >= m_loseAfter) ||
                 m_sdl->getAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
        if (m_lost)
            for (Stream* stream : m_streams) stream->m_lost = true;
    }
    return m_lost;
}

void SdlMixer::dropLostDeviceLocked() {
    std::vector<SDL_AudioStream*> queues;
    {
        std::lock_guard mix(m_mixLock);
        if (!lostLocked()) return;
        // The streams still on it fail their writes and know it; their owners close them.
        for (Stream* stream : m_streams) {
            queues.push_back(stream->m_queue);
            stream->m_queue = nullptr;
            stream->m_open = false;
        }
        m_streams.clear();
    }
    m_played.notify_all();
    for (SDL_AudioStream* queue : queues) m_sdl->freeAudioStream(queue);
    m_sdl->closeAudioDevice(m_device);
    m_device = 0;
}

void SdlMixer::flushLocked(Stream& stream) {
    if (stream.m_format.nSamplesPerSec == static_cast<std::uint32_t>(m_spec.freq)) return;
    // A resampling queue holds back the frames its filter still needs until it is flushed,
    // and SDL 2 flushes only while a partial packet waits in its staging buffer: one frame
    // of silence makes sure of that (a second if the first completed a packet).
    std::uint8_t silence[4];  // a frame is at most two 16-bit samples
    std::memset(silence, stream.m_format.wBitsPerSample == 8 ? 0x80 : 0, sizeof silence);
    const int frame = stream.m_format.nBlockAlign;
    const int before = m_sdl->audioStreamAvailable(stream.m_queue);
    m_sdl->audioStreamPut(stream.m_queue, silence, frame);
    if (m_sdl->audioStreamAvailable(stream.m_queue) != before)
        m_sdl->audioStreamPut(stream.m_queue, silence, frame);
    m_sdl->audioStreamFlush(stream.m_queue);
}

void SdlMixer::discard(Stream& stream) {
    std::lock_guard mix(m_mixLock);
    if (stream.m_open) m_sdl->audioStreamClear(stream.m_queue);
    stream.m_flushed = true;
}

void SDLCALL SdlMixer::callback(void* mixer, Uint8* out, int bytes) {
    static_cast<SdlMixer*>(mixer)->mix(out, bytes);
}

void SdlMixer::mix(Uint8* out, int bytes) {
    {
        std::lock_guard mix(m_mixLock);
        const std::size_t samples =
            std::min(static_cast<std::size_t>(std::max(bytes, 0)) / sizeof(std::int16_t), m_sum.size());
        const int frameBytes = m_spec.channels * static_cast<int>(sizeof(std::int16_t));
        const int wanted = static_cast<int>(samples) / m_spec.channels * frameBytes;
        std::fill_n(m_sum.begin(), samples, 0);
        for (Stream* stream : m_streams) {
            if (stream->m_paused) continue;
            const int got = m_sdl->audioStreamGet(stream->m_queue, m_part.data(), wanted);
            if (got > 0)
                addSamples(m_sum, std::span<const std::int16_t>(m_part.data(), got / sizeof(std::int16_t)));
        }
        storeSaturated(std::span<const std::int32_t>(m_sum.data(), samples), out);
        m_mixedBytes += samples * sizeof(std::int16_t);
        if (bytes > 0 && static_cast<std::size_t>(bytes) > samples * sizeof(std::int16_t))
            std::memset(out + samples * sizeof(std::int16_t), 0, bytes - samples * sizeof(std::int16_t));
    }
    m_played.notify_all();
}

}  // namespace kel::graph::filters
