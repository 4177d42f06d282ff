#pragma once
// The synth filter's input: takes one sample of synth stream records at a time from the
// parser and hands it to the rendering thread, which applies its records at the first
// tick at or after the sample's time. After the end of the stream the ticks go on, so
// that the notes still sounding get their note-offs.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "CKELSynthTickClock.h"
#include "base/Event.h"
#include "graph/BaseInputPin.h"

namespace kel::filters {

class CKELSynthFilter;

class CKELSynthInputPin final : public kel::graph::BaseInputPin {
public:
    // ProcessUntil answers.
    static constexpr HRESULT kProcessed = 0;
    static constexpr HRESULT kEnded = 1;
    static constexpr HRESULT kRestarted = 2;  // the timeline was reset meanwhile

    explicit CKELSynthInputPin(CKELSynthFilter& filter);

    HRESULT CheckMediaType(const kel::graph::MediaType& type) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT CompleteConnect(kel::graph::IPin* receivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Receive(kel::graph::IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop,
                       double rate) override;

    // Rendering thread. Processes every tick that starts before frameStop: kProcessed,
    // kEnded (flushed or inactive), kRestarted, or E_FAIL when not connected.
    HRESULT ProcessUntil(std::int64_t frameStop);
    // The stream ended and the ticks run on without samples.
    bool InTail() const { return m_endOfStream.load(); }
    // Ended by a flush or by going inactive (not by the end of the stream).
    bool IsStopped() const { return m_stopped.load(); }
    bool NotesPending() const { return m_clock.notesPending(); }
    // Applies a requested timeline reset; true when one was applied.
    bool ApplyPendingReset();

private:
    // Asks the rendering thread to restart the timeline at minus start.
    void RequestReset(std::int64_t start);
    HRESULT ConsumeTick(std::int64_t tickTime);
    HRESULT WaitForSample();

    CKELSynthFilter& m_synth;
    std::mutex m_receiveLock;
    kel::base::Event m_ready{kel::base::ResetMode::Manual};
    kel::base::Event m_consumed{kel::base::ResetMode::Manual};
    kel::base::Event m_ended{kel::base::ResetMode::Manual};
    kel::base::Event m_resetRequested{kel::base::ResetMode::Manual};
    std::atomic<bool> m_endOfStream{false};
    std::atomic<bool> m_stopped{false};
    std::mutex m_resetLock;
    std::int64_t m_resetStart = 0;
    bool m_resetPending = false;
    CKELSynthTickClock m_clock;  // rendering thread only
    // A copy of the waiting sample, read by the rendering thread under m_dataLock: a stop or
    // a flush lets Receive return (and the sample's buffer go) while a dispatch still runs.
    std::mutex m_dataLock;
    std::vector<std::uint8_t> m_sampleData;
    std::atomic<std::int64_t> m_sampleStart{0};
};

}  // namespace kel::filters
