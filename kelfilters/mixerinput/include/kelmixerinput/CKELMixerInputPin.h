#pragma once
// What the mixers' inputs share: a received sample waits in Receive until the mixer's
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

namespace kel::mixerinput {

using kel::graph::DWORD;
using kel::graph::HRESULT;
using kel::graph::LONG;
using kel::graph::ULONG;

// A sample the worker took from an input: its properties and, when asked for, a copy of
// its bytes.
struct MixerInputSample {
    std::uint64_t sequence = 0;
    DWORD flags = 0;
    kel::graph::REFERENCE_TIME start = 0;
    kel::graph::REFERENCE_TIME stop = 0;
    bool hasBuffer = false;
    std::vector<std::uint8_t> bytes;
};

// The mixer's side of its inputs' flushes and ends. Called on the thread of the input's
// call, under the filter lock for the flushes and the streaming lock for the end.
class MixerInputOwner {
public:
    // After the input's flushing event is set, before a Receive in progress is waited out.
    virtual HRESULT OnInputBeginFlush() = 0;
    // Before the input's flushing event is cleared.
    virtual HRESULT OnInputEndFlush() = 0;
    // After the input's ended event is set.
    virtual HRESULT OnInputEnded() = 0;

protected:
    ~MixerInputOwner() = default;
};

class CKELMixerInputPin : public kel::graph::BaseInputPin {
public:
    CKELMixerInputPin(kel::graph::BaseFilter& filter, MixerInputOwner& owner, std::u16string name);

    HRESULT Receive(kel::graph::IMediaSample* sample) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Worker side. Copies the waiting sample (its bytes only when withBytes); false when
    // none waits.
    enum class Bytes { Copy, Skip };
    bool TakeSample(MixerInputSample& out, Bytes withBytes = Bytes::Copy);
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
    // The end of stream of this input: ended set, then the owner's end step.
    HRESULT EndOfStreamStep();
    // Flushing set and the Receive in progress, if any, waited out.
    void StopReceiving();

private:
    MixerInputOwner& m_owner;
    kel::base::CriticalSection m_receiveLock{kel::base::LockLevel::Receive, &m_filter};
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

}  // namespace kel::mixerinput
