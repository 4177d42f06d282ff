/*
 * Wires real filters into a small graph that a test can feed and observe, together with helpers
 * that build the media types and convert 16-bit PCM to and from bytes. The constructor connects
 * the pins and keeps each result, so a test checks wired() before it relies on the graph. Data
 * pushed into the two sources passes through the mixer to the sink, whose records the wait helpers
 * examine. The destructor stops the filters, empties the sources and breaks the connections before
 * the references go.
 */
#pragma once
// An audio mixer wired by hand: a control source on pin 0, an audio source on pin 2, a
// capture sink on the output, and a manual clock on the mixer alone (the sink renders at
// once), so that the mixer's one-second waits move only when a test moves the clock.

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "PushSource.h"
#include "com/ComPtr.h"
#include "graph/DynamicGraph.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "graph/ManualClock.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/Teardown.h"
#include "kelaudio/CKELAudioMixer.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::filters::test {

using namespace kel::audio;

using namespace kel::base;
using kel::com::ComPtr;
using kel::graph::testkit::CaptureSink;
using kel::graph::testkit::Record;

// REFERENCE_TIME counts units of 100 ns, so a second is 10,000,000 of them and a millisecond
// 10,000.
inline constexpr REFERENCE_TIME kSecond = 10'000'000;
inline constexpr REFERENCE_TIME kMs = 10'000;

// The rate fills the first four bytes and the rest stay zero. The copy is capped at blockSize, so
// a test can ask for a format block that is too short: with 2, just two bytes of the rate are
// written.
inline MediaType controlType(std::uint32_t rate, std::size_t blockSize = 4) {
    std::vector<std::uint8_t> block(blockSize, 0);
    std::memcpy(block.data(), &rate, std::min<std::size_t>(blockSize, 4));
    return MediaType(MEDIATYPE_KelMix, MEDIASUBTYPE_KelAudioMix, FORMAT_KelAudioMix, block);
}

inline MediaType pcmType(std::uint32_t rate, std::uint16_t channels) {
    return MediaType(kel::graph::MEDIATYPE_Audio, kel::graph::MEDIASUBTYPE_PCM,
                     kel::graph::FORMAT_WaveFormatEx,
                     kel::graph::writeWaveFormatEx(kel::graph::pcmFormat(rate, channels, 16)));
}

inline std::vector<std::uint8_t> pcmBytes(const std::vector<std::int16_t>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// An odd trailing byte is dropped: 5 bytes give 2 values, and 4 bytes are copied.
inline std::vector<std::int16_t> pcmValues(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
}

struct MixerRig {
    // announcedRate reaches the control format alone and audioRate the PCM format alone, so a test
    // can make the two disagree.
    explicit MixerRig(std::uint32_t announcedRate = 8000, std::uint32_t audioRate = 8000,
                      std::uint16_t channels = 1, bool withClock = true) {
        auto* mixerObject = new CKELAudioMixer();
        mixerObject->NonDelegatingAddRef();
        mixer = ComPtr<CKELAudioMixer>::adopt(mixerObject);
        control = ComPtr<PushSource>::adopt(PushSource::create(controlType(announcedRate)));
        audio = ComPtr<PushSource>::adopt(PushSource::create(pcmType(audioRate, channels)));
        sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(
            CaptureSink::Keep::Bytes, MediaType(kel::graph::MEDIATYPE_Audio, kel::base::GUID_NULL)));
        auto* clockObject = new kel::graph::ManualClock();
        clockObject->NonDelegatingAddRef();
        clock = ComPtr<kel::graph::ManualClock>::adopt(clockObject);
        connectedControl = control->output()->Connect(mixer->GetPin(0), nullptr);
        // If the mixer has no pin 2 at this point, connectedAudio keeps its E_FAIL and wired()
        // returns false.
        if (mixer->GetPin(2) != nullptr) connectedAudio = audio->output()->Connect(mixer->GetPin(2), nullptr);
        connectedOutput = mixer->GetPin(1)->Connect(sink->input(), nullptr);
        if (withClock) mixer->SetSyncSource(clock.get());
    }
    ~MixerRig() {
        stop();
        // The sources' threads are done before anything they deliver to goes.
        control->discard();
        audio->discard();
        kel::graph::testkit::disconnectAll({control.get(), audio.get(), mixer.get(), sink.get()});
        // Members are destroyed in reverse order of declaration, which would drop the sink before
        // the sources. Resetting here lets the sources go first.
        control.reset();
        audio.reset();
    }
    bool wired() const {
        return connectedControl == S_OK && connectedAudio == S_OK && connectedOutput == S_OK;
    }
    // Starts from the downstream end, so that the sink and mixer have been told to run before
    // either source is.
    void run() {
        sink->Run(0);
        mixer->Run(0);
        control->Run(0);
        audio->Run(0);
    }
    void stop() {
        mixer->Stop();
        control->Stop();
        audio->Stop();
        sink->Stop();
    }
    bool waitForSamples(std::size_t count) const {
        return sink->waitUntil([count](const CaptureSink& s) { return s.samples().size() >= count; });
    }
    bool waitForEnd() const {
        return sink->waitUntil([](const CaptureSink& s) {
            for (Record r : s.records())
                if (r == Record::EndOfStream) return true;
            return false;
        });
    }
    // Looks once without waiting, which suits a check that the end has not arrived yet.
    bool ended() const {
        for (Record r : sink->records())
            if (r == Record::EndOfStream) return true;
        return false;
    }
    // Waits until the mixer waits on the clock.
    bool waitForClockWait() const {
        // Gives up after ten seconds of real time, so a mixer that never waits fails the test
        // instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (clock->pendingAdvises() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return clock->pendingAdvises() > 0;
    }

    ComPtr<CKELAudioMixer> mixer;
    ComPtr<PushSource> control;
    ComPtr<PushSource> audio;
    ComPtr<CaptureSink> sink;
    ComPtr<kel::graph::ManualClock> clock;
    HRESULT connectedControl = E_FAIL;
    HRESULT connectedAudio = E_FAIL;
    HRESULT connectedOutput = E_FAIL;
};

}  // namespace kel::filters::test
