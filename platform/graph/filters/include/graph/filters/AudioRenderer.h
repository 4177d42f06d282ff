#pragma once
// Audio renderer: 8 or 16-bit PCM, mono or stereo, any rate, on the default sound device
// (none: VFW_E_NO_AUDIO_HARDWARE at the first pause), or into WAV files when
// KEL_AUDIO_OUT names a folder: one file per renderer named after the filter feeding it,
// never over an existing file, a new one at each format change. SetOutputFile names the
// file instead. EC_COMPLETE goes out once the stream has ended and the device has played
// everything queued; a file that cannot be written posts EC_ERRORABORT with the system's
// reason instead and the run ends, as does a sound device that goes away mid-play
// (VFW_E_NO_AUDIO_HARDWARE; the next pause opens a device again). Volume and balance apply to the samples
// before the output.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graph/BaseFilter.h"
#include "graph/FormatBlocks.h"
#include "graph/GraphControl.h"
#include "graph/filters/FilterInterfaces.h"

namespace kel::graph::filters {

class AudioBackend;

class AudioRenderer : public kel::com::Implements<BaseFilter, IBasicAudio, IAudioFileOutput> {
public:
    // With one reference for the caller.
    static AudioRenderer* create();
    AudioRenderer();
    ~AudioRenderer() override;

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    IPin* input();

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;

    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;
    HRESULT put_Balance(LONG balance) override;
    HRESULT get_Balance(LONG* balance) override;
    HRESULT SetOutputFile(const char16_t* path) override;
    HRESULT GetOutputFiles(char16_t** paths) override;

private:
    class Input;
    friend class Input;
    HRESULT receive(IMediaSample* sample);
    void endOfStream();
    void beginFlush();
    void endFlush();
    std::string feederStem();
    HRESULT pauseLocked(const std::string& stem);
    HRESULT openBackendLocked(const std::string& stem);
    void startCompletionLocked();
    void joinCompletion();
    // Sets m_abort and wakes a receive waiting for the device to drain.
    void abortWaits();
    const std::uint8_t* applyGain(const std::uint8_t* data, std::size_t bytes);

    std::unique_ptr<Input> m_input;
    std::mutex m_mutex;  // guards the fields below
    std::condition_variable m_changed;
    std::unique_ptr<AudioBackend> m_backend;
    std::filesystem::path m_outputFile;
    std::vector<std::filesystem::path> m_written;
    WaveFormatEx m_format;
    bool m_ready = false;  // a sample or the end arrived since the pause
    bool m_eos = false;
    bool m_completeSent = false;
    HRESULT m_closeError = kel::base::S_OK;  // a file that could not be completed at the last stop
    std::thread m_completion;
    std::atomic<bool> m_abort{false};
    // The backend a receive waits on to drain before a change of format, or null. Taken
    // after m_mutex and before the device's own lock.
    std::mutex m_drainingLock;
    AudioBackend* m_draining = nullptr;
    std::atomic<bool> m_errorSent{false};  // EC_ERRORABORT was posted in this run
    std::atomic<LONG> m_volume{0};
    std::atomic<LONG> m_balance{0};
    std::vector<std::uint8_t> m_scaled;
};

}  // namespace kel::graph::filters
