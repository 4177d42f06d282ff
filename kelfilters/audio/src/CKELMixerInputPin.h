#pragma once
// What the mixer's two inputs share: a received sample waits in Receive until the mixer's
// worker thread has taken it (ready / consumed), or until the input ends or flushes. The
// worker copies what it needs while it holds the sample, so a Receive that returns early
// leaves nothing behind that the worker still reads.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/CriticalSection.h"
#include "base/Event.h"
#include "graph/BaseInputPin.h"

namespace kel::filters {

using kel::graph::DWORD;
using kel::graph::HRESULT;
using kel::graph::LONG;
using kel::graph::ULONG;

class CKELAudioMixer;

// A sample the worker took from an input: its properties and a copy of its bytes.
struct MixerInputSample {
    std::uint64_t sequence = 0;
    DWORD flags = 0;
    kel::graph::REFERENCE_TIME start = 0;
    kel::graph::REFERENCE_TIME stop = 0;
    std::vector<std::uint8_t> bytes;
};

class CKELMixerInputPin : public kel::graph::BaseInputPin {
public:
    CKELMixerInputPin(CKELAudioMixer& mixer, std::u16string name);

    HRESULT Receive(kel::graph::IMediaSample* sample) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Worker side. Copies the waiting sample; false when none waits.
    bool TakeSample(MixerInputSample& out);
    // Releases the taken sample: its Receive returns S_OK.
    void ReleaseSample(std::uint64_t sequence);
    // Clears ready, consumed, ended and flushing (pause from stop) or sets them all (stop).
    void ResetEvents();
    void SetEvents();
    bool hasEnded() { return m_ended.wait(0); }
    bool isFlushingNow() { return m_flushingEvent.wait(0); }
    // The end of stream this input received (cleared by activation and end of flush).
    bool endOfStreamReceived() const { return m_endOfStream; }

    kel::base::Event& readyEvent() { return m_ready; }
    kel::base::Event& endedEvent() { return m_ended; }
    kel::base::Event& flushingEvent() { return m_flushingEvent; }

protected:
    // The end of stream of this input: ended set, then the mixer's end check.
    HRESULT EndOfStreamStep();
    // Flushing set and the Receive in progress, if any, waited out.
    void StopReceiving();

    CKELAudioMixer& m_mixer;

private:
    kel::base::CriticalSection m_receiveLock;
    std::mutex m_sampleLock;
    kel::base::Event m_ready{kel::base::ResetMode::Manual};
    kel::base::Event m_consumed{kel::base::ResetMode::Manual};
    kel::base::Event m_ended{kel::base::ResetMode::Manual};
    kel::base::Event m_flushingEvent{kel::base::ResetMode::Manual};
    bool m_holding = false;  // a sample waits (under m_sampleLock)
    std::uint64_t m_sequence = 0;
    kel::graph::SampleProperties m_props;
    std::atomic<bool> m_endOfStream{false};
};

}  // namespace kel::filters
