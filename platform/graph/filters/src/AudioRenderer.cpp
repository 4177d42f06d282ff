/*
 * Plays PCM samples through a backend, either a sound device or WAV files, and reports the end of
 * the stream once that backend has drained. Pausing from stop opens the backend, receive() scales
 * and writes the samples, and the end of the stream starts a completion thread that waits for the
 * drain before sending EC_COMPLETE. m_streamingLock serialises the sample path, while m_mutex
 * guards the backend pointer and the run's flags. Stop, flush and destruction set m_abort, wake
 * the waiters and join the completion thread before they touch the backend.
 */
#include "graph/filters/AudioRenderer.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AudioBackend.h"
#include "PcmFormat.h"
#include "base/CriticalSection.h"
#include "base/TextConversion.h"
#include "com/TaskMemory.h"
#include "graph/BaseInputPin.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

// A filter name as a file name: no folders, no hidden or relative names.
std::string fileStem(std::u16string_view name) {
    std::string stem;
    try {
        // A name that cannot be converted counts as empty and so ends up as "audio".
        stem = utf16ToUtf8(name);
    } catch (...) {
        stem.clear();
    }
    // Separators are replaced before leading dots are stripped: "../a" becomes ".._a" and then
    // "_a".
    for (char& c : stem)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    while (!stem.empty() && stem.front() == '.') stem.erase(stem.begin());
    if (stem.size() > 200) stem.resize(200);
    return stem.empty() ? "audio" : stem;
}

// The name of the filter owning pin.
std::u16string filterName(IPin* pin) {
    if (pin == nullptr) return {};
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)) || info.pFilter == nullptr) return {};
    // QueryPinInfo hands over a reference to the filter; adopt takes it without adding another, so
    // it is released on return.
    ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::adopt(info.pFilter);
    FILTER_INFO filterInfo{};
    if (FAILED(filter->QueryFilterInfo(&filterInfo))) return {};
    // QueryFilterInfo adds a reference to the graph as well, which would leak if it were not
    // released here.
    if (filterInfo.pGraph != nullptr) filterInfo.pGraph->Release();
    return filterInfo.achName;
}

}  // namespace

// Takes calls from upstream and passes them to the renderer. The base pin's checks run under the
// streaming lock, which is released before the renderer is called; the renderer then takes the
// locks it needs in its own order.
class AudioRenderer::Input : public BaseInputPin {
public:
    explicit Input(AudioRenderer& renderer)
        : BaseInputPin(renderer, u"Audio Input pin (rendered)"), m_renderer(renderer) {}

    HRESULT CheckMediaType(const MediaType& type) override {
        return plainPcm(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override {
        {
            ScopedLock streaming(m_renderer.streamingLock());
            const HRESULT hr = BaseInputPin::Receive(sample);
            // S_FALSE also leaves here, so the renderer sees just the samples the base pin
            // accepted.
            if (hr != S_OK) return hr;
        }
        return m_renderer.receive(sample);
    }
    HRESULT EndOfStream() override {
        {
            ScopedLock streaming(m_renderer.streamingLock());
            const HRESULT hr = CheckStreaming();
            if (hr != S_OK) return hr;
        }
        m_renderer.endOfStream();
        return S_OK;
    }
    HRESULT BeginFlush() override {
        // The base pin is told first here and last in EndFlush, so m_abort is already cleared when
        // the pin takes samples again.
        BaseInputPin::BeginFlush();
        m_renderer.beginFlush();
        return S_OK;
    }
    HRESULT EndFlush() override {
        m_renderer.endFlush();
        return BaseInputPin::EndFlush();
    }

private:
    AudioRenderer& m_renderer;
};

AudioRenderer* AudioRenderer::create() {
    auto* renderer = new AudioRenderer();
    // This reference belongs to the caller.
    renderer->NonDelegatingAddRef();
    return renderer;
}

AudioRenderer::AudioRenderer()
    : Implements(CLSID_AudioRenderer, u"Audio Renderer"), m_input(std::make_unique<Input>(*this)) {}

// The completion thread uses this object and its backend, so it is woken and joined before either
// goes away. Destroying a std::thread that is still joinable would also end the process.
AudioRenderer::~AudioRenderer() {
    abortWaits();
    joinCompletion();
    std::lock_guard lock(m_mutex);
    m_backend.reset();
}

BasePin* AudioRenderer::GetPin(int index) {
    return index == 0 ? m_input.get() : nullptr;
}

IPin* AudioRenderer::input() {
    return m_input.get();
}

// Gives WAV output a name taken from the filter upstream. An unconnected input gives an empty
// string, for which openBackendLocked() uses "audio".
std::string AudioRenderer::feederStem() {
    // The peer's name is asked for without this filter's locks: the peer takes its own.
    ComPtr<IPin> peer;
    if (FAILED(m_input->ConnectedTo(peer.put()))) return {};
    return fileStem(filterName(peer.get()));
}

// Needs m_mutex held. An existing backend is reopened with the new format; otherwise one is chosen
// in this order: the file from SetOutputFile, the folder in KEL_AUDIO_OUT, the sound device.
HRESULT AudioRenderer::openBackendLocked(const std::string& stem) {
    const auto format = plainPcm(m_input->connectionType());
    if (!format) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!m_backend) {
        const char* folder = std::getenv("KEL_AUDIO_OUT");
        if (!m_outputFile.empty()) {
            // A bare file name has an empty parent path, so "." stands in for the current folder.
            m_backend =
                createWavBackend(m_outputFile.parent_path().empty() ? "." : m_outputFile.parent_path(),
                                 m_outputFile.stem().string(), true);
        } else if (folder != nullptr && *folder != '\0') {
            m_backend = createWavBackend(folder, stem.empty() ? "audio" : stem, false);
        } else {
            HRESULT hr = S_OK;
            m_backend = createSdlBackend(&hr);
            if (!m_backend) return hr;
        }
    }
    m_format = *format;
    const HRESULT hr = m_backend->open(m_format);
    // A backend that failed to open is dropped, so receive() answers VFW_E_WRONG_STATE and the
    // next start creates a new one.
    if (FAILED(hr)) m_backend.reset();
    return hr;
}

HRESULT AudioRenderer::Pause() {
    // The stem matters only when leaving stop, since that is when a backend is created.
    const std::string stem = isStopped() ? feederStem() : std::string();
    ScopedLock lock(m_filterLock);
    return pauseLocked(stem);
}

// Shared by Pause and Run, with m_filterLock held by the caller. Leaving stop resets the flags of
// the previous run and opens the backend; going from running to paused keeps both and just halts
// playback.
HRESULT AudioRenderer::pauseLocked(const std::string& stem) {
    const FILTER_STATE before = m_state;
    {
        std::lock_guard guard(m_mutex);
        if (before == State_Stopped) {
            m_abort = false;
            m_eos = false;
            m_completeSent = false;
            m_errorSent = false;
            m_closeError = S_OK;
            // Without a connection no sample will come, so the pause is complete at once.
            // Otherwise the first sample or the end of the stream sets m_ready.
            m_ready = !m_input->isConnected();
            if (m_input->isConnected()) {
                const HRESULT hr = openBackendLocked(stem);
                if (FAILED(hr)) return hr;
            }
        }
        if (m_backend) m_backend->setPaused(true);
    }
    return BaseFilter::Pause();
}

HRESULT AudioRenderer::Run(REFERENCE_TIME start) {
    const std::string stem = isStopped() ? feederStem() : std::string();
    ScopedLock lock(m_filterLock);
    // Running straight from stop goes through the pause step, which opens the backend and clears
    // the flags.
    if (m_state == State_Stopped) {
        const HRESULT hr = pauseLocked(stem);
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = BaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(m_mutex);
    if (m_backend) m_backend->setPaused(false);
    // If the stream ended while paused, endOfStream() only recorded it, so the completion thread
    // has to be started here.
    if (m_eos) startCompletionLocked();
    return S_OK;
}

HRESULT AudioRenderer::Stop() {
    ScopedLock lock(m_filterLock);
    // The order matters. The abort ends a blocked write or wait, then the completion thread is
    // joined, then passing through m_streamingLock shows that no receive() is still using the
    // backend. Only after that may it be closed and destroyed.
    abortWaits();
    joinCompletion();
    {
        // Wait for a write in progress: it sees the abort.
        ScopedLock streaming(m_streamingLock);
    }
    {
        std::lock_guard guard(m_mutex);
        if (m_backend) {
            m_backend->discard();
            m_backend->setPaused(true);
            // The first closing error is kept for GetOutputFiles(), which returns it instead of
            // the list.
            if (const HRESULT hr = m_backend->close(); FAILED(hr) && SUCCEEDED(m_closeError))
                m_closeError = hr;
            // The paths are copied before the backend goes, so they can still be listed after the
            // stop.
            for (const auto& path : m_backend->files()) m_written.push_back(path);
            m_backend.reset();
        }
        m_eos = false;
        // A stopped renderer waits for nothing: a GetState still waiting for the pause
        // to complete (another thread's StopWhenReady) returns. Pause from stop clears it.
        m_ready = true;
        m_changed.notify_all();
    }
    return BaseFilter::Stop();
}

// Only the paused state can be incomplete: the call waits up to timeoutMs for m_ready and
// otherwise returns VFW_S_STATE_INTERMEDIATE, with the state filled in either way.
HRESULT AudioRenderer::GetState(DWORD timeoutMs, FILTER_STATE* state) {
    if (state == nullptr) return E_POINTER;
    *state = m_state;
    if (*state != State_Paused) return S_OK;
    std::unique_lock lock(m_mutex);
    const bool ready =
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_ready; });
    return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

// Returns data itself when nothing needs scaling, otherwise a pointer into m_scaled that holds
// until the next call. Levels are in hundredths of a decibel, so a volume of -2000 gives
// 10^(-2000/2000) = 0.1 of the amplitude.
const std::uint8_t* AudioRenderer::applyGain(const std::uint8_t* data, std::size_t bytes) {
    const LONG volume = m_volume.load(), balance = m_balance.load();
    if (volume == 0 && balance == 0) return data;
    // The lowest setting means silence, not the factor 0.00001 that the formula would give.
    const double master = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
    double gain[2] = {master, master};
    // Balance attenuates the other side, in the same 1/100 dB steps.
    if (balance > 0) gain[0] *= balance >= 10000 ? 0.0 : std::pow(10.0, -balance / 2000.0);
    // At volume 0, a balance of -600 leaves channel 0 at 1.0 and brings channel 1 to 10^(-0.3),
    // about 0.5.
    if (balance < 0) gain[1] *= balance <= -10000 ? 0.0 : std::pow(10.0, balance / 2000.0);
    // Mono has no other side to attenuate, so balance is ignored.
    if (m_format.nChannels == 1) gain[0] = gain[1] = master;
    m_scaled.resize(bytes);
    const std::size_t channels = m_format.nChannels;
    if (m_format.wBitsPerSample == 16) {
        // Samples are little-endian byte pairs, and i / 2 is the sample number. In stereo, byte 6
        // starts sample 3, which belongs to channel 1.
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            const auto s = static_cast<std::int16_t>(data[i] | data[i + 1] << 8);
            const long v = std::lround(s * gain[(i / 2) % channels]);
            const auto out =
                static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767)));
            m_scaled[i] = out & 0xFF;
            m_scaled[i + 1] = out >> 8;
        }
    } else {
        for (std::size_t i = 0; i < bytes; ++i) {
            // 8-bit samples are unsigned around 128, so the offset is removed before scaling: byte
            // 228 at gain 0.5 goes 100, 50 and is stored as 178.
            const long v = std::lround((data[i] - 128) * gain[i % channels]);
            m_scaled[i] = static_cast<std::uint8_t>(std::clamp<long>(v, -128, 127) + 128);
        }
    }
    return m_scaled.data();
}

HRESULT AudioRenderer::receive(IMediaSample* sample) {
    ScopedLock streaming(m_streamingLock);
    // The pin let go of the streaming lock after its own checks, so a stop or flush may have come
    // in between.
    if (m_abort.load() || m_input->isFlushing() || isStopped()) return S_FALSE;
    const SampleProperties& props = m_input->sampleProps();
    {
        std::lock_guard guard(m_mutex);
        if (m_eos) return VFW_E_SAMPLE_REJECTED_EOS;
        if (!m_backend) return VFW_E_WRONG_STATE;
        if (props.type != nullptr) {
            // A new format: what is queued plays out first, woken by each buffer the device
            // plays and by a stop or a flush.
            {
                // m_mutex stays held during this wait, so abortWaits() reaches the backend through
                // m_draining and its separate lock.
                std::lock_guard draining(m_drainingLock);
                m_draining = m_backend.get();
            }
            // The wait applies only while running, because a paused device plays nothing and would
            // not drain.
            while (!m_backend->drained() && !m_abort.load() && m_state == State_Running)
                m_backend->waitPlayed(m_abort);
            {
                std::lock_guard draining(m_drainingLock);
                m_draining = nullptr;
            }
            const HRESULT hr = openBackendLocked({});
            if (FAILED(hr)) return hr;
        }
        // Set before the write, which may block on a full device while paused; GetState must not
        // have to wait for that.
        m_ready = true;
        m_changed.notify_all();
    }
    if (props.buffer == nullptr || props.actualLength <= 0) return S_OK;
    // Dividing first rounds down to whole frames: 1003 bytes with a block of 4 give 250 * 4 =
    // 1000.
    const std::size_t bytes =
        static_cast<std::size_t>(props.actualLength) / m_format.nBlockAlign * m_format.nBlockAlign;
    const std::uint8_t* data = applyGain(props.buffer, bytes);
    // m_mutex is free here, so Pause, Run and the end of the stream need not wait for room in the
    // device. m_streamingLock is still held, which keeps Stop and a flush from taking the backend
    // away.
    const HRESULT hr = m_backend->write(data, bytes, m_abort);
    // m_errorSent is shared with the completion thread, so a run reports EC_ERRORABORT once at
    // most.
    if (FAILED(hr)) {
        // Upstream stops on the failure and leaves the telling to this filter: without the
        // event the run would wait for an end that never comes.
        if (!m_errorSent.exchange(true)) NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    return S_OK;
}

// Needs m_mutex held. m_completeSent makes repeated calls harmless, for instance a pause and
// another Run after the end. The joinable test matters because assigning over a running
// std::thread would end the process.
void AudioRenderer::startCompletionLocked() {
    if (m_completeSent || m_completion.joinable()) return;
    m_completeSent = true;
    // The end is told once the device has played what it holds, or a file is complete.
    m_completion = std::thread([this] {
        HRESULT hr = S_OK;
        for (;;) {
            AudioBackend* backend = nullptr;
            {
                std::lock_guard guard(m_mutex);
                // An aborted run ends without an event, since a stop or flush is not the end of
                // the stream.
                if (m_abort.load()) return;
                // A device that went away heard nothing: the run ends with that, not with an end.
                if (m_backend && FAILED(hr = m_backend->check())) break;
                if (!m_backend || m_backend->drained()) {
                    if (m_backend) hr = m_backend->finish();
                    break;
                }
                // The backend stays while this thread runs: a stop, a flush and the
                // destructor join it before they change it, and no sample comes after the end.
                backend = m_backend.get();
            }
            // Woken by each buffer the device plays and by a stop or a flush (abortWaits),
            // holding no lock of this filter: neither the device nor a stop waits for it.
            {
                std::lock_guard draining(m_drainingLock);
                m_draining = backend;
            }
            // m_abort is tested after m_draining is published: an abort set earlier is seen here,
            // and a later one finds the pointer and wakes the backend.
            if (!m_abort.load()) backend->waitPlayed(m_abort);
            {
                std::lock_guard draining(m_drainingLock);
                m_draining = nullptr;
            }
        }
        if (FAILED(hr)) {
            if (!m_errorSent.exchange(true)) NotifyEvent(EC_ERRORABORT, hr, 0);
            return;
        }
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    });
}

// The flag must be set before the lookup, or a thread just about to wait could be missed by both.
void AudioRenderer::abortWaits() {
    m_abort = true;
    std::lock_guard draining(m_drainingLock);
    if (m_draining != nullptr) m_draining->wake();
}

void AudioRenderer::joinCompletion() {
    // The streaming thread may start the completion under the mutex (end of stream while
    // running): the thread is taken out under it and joined outside it.
    std::thread completion;
    {
        std::lock_guard guard(m_mutex);
        completion = std::move(m_completion);
    }
    // Joining under m_mutex would deadlock, as the thread takes that mutex on each pass.
    if (completion.joinable()) completion.join();
}

void AudioRenderer::endOfStream() {
    std::lock_guard guard(m_mutex);
    if (m_eos) return;
    m_eos = true;
    // A stream that ends without any sample must still complete a pending pause.
    m_ready = true;
    m_changed.notify_all();
    if (m_state == State_Running) startCompletionLocked();
}

void AudioRenderer::beginFlush() {
    // The same order as in Stop, but the backend stays open and only its queue is dropped.
    abortWaits();
    joinCompletion();
    ScopedLock streaming(m_streamingLock);
    std::lock_guard guard(m_mutex);
    if (m_backend) m_backend->discard();
    // Clearing both flags lets new samples in after the flush and lets a second end of stream be
    // reported.
    m_eos = false;
    m_completeSent = false;
}

void AudioRenderer::endFlush() {
    std::lock_guard guard(m_mutex);
    m_abort = false;
    // The flush threw away what the pause had queued, so GetState waits again for a fresh sample.
    if (m_state == State_Paused) m_ready = false;
}

// Takes effect from the next sample on; what is already queued keeps its old gain.
HRESULT AudioRenderer::put_Volume(LONG volume) {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    m_volume = volume;
    return S_OK;
}

HRESULT AudioRenderer::get_Volume(LONG* volume) {
    if (volume == nullptr) return E_POINTER;
    *volume = m_volume;
    return S_OK;
}

// Positive values attenuate channel 0 and negative ones channel 1.
HRESULT AudioRenderer::put_Balance(LONG balance) {
    if (balance < -10000 || balance > 10000) return E_INVALIDARG;
    m_balance = balance;
    return S_OK;
}

HRESULT AudioRenderer::get_Balance(LONG* balance) {
    if (balance == nullptr) return E_POINTER;
    *balance = m_balance;
    return S_OK;
}

HRESULT AudioRenderer::SetOutputFile(const char16_t* path) {
    ScopedLock lock(m_filterLock);
    // The target is read when the backend is created, so it may change only while stopped. Null
    // returns the choice to KEL_AUDIO_OUT or the device.
    if (!isStopped()) return VFW_E_NOT_STOPPED;
    std::lock_guard guard(m_mutex);
    try {
        m_outputFile = path != nullptr ? std::filesystem::path(utf16ToUtf8(path)) : std::filesystem::path();
    } catch (...) {
        return E_INVALIDARG;
    }
    return S_OK;
}

// Returns one path per line, each followed by a newline, in a block the caller frees with
// CoTaskMemFree. Files from earlier runs come before those of an open backend.
HRESULT AudioRenderer::GetOutputFiles(char16_t** paths) {
    if (paths == nullptr) return E_POINTER;
    *paths = nullptr;
    std::u16string text;
    {
        std::lock_guard guard(m_mutex);
        if (FAILED(m_closeError)) return m_closeError;
        auto all = m_written;
        if (m_backend)
            for (const auto& path : m_backend->files()) all.push_back(path);
        for (const auto& path : all) text += utf8ToUtf16(path.string()) + u"\n";
    }
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    *paths = static_cast<char16_t*>(kel::com::CoTaskMemAlloc(bytes));
    if (*paths == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*paths, text.c_str(), bytes);
    return S_OK;
}

}  // namespace kel::graph::filters
