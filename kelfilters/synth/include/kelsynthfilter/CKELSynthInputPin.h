#pragma once
// The synth filter's input: takes the samples of synth stream records from the parser into
// a short queue that the rendering thread drains, applying each sample's records at the
// first tick at or after the sample's time. After the end of the stream the ticks go on, so
// that the notes still sounding get their note-offs.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "graph/BaseInputPin.h"
#include "kelsynthfilter/CKELSynthTickClock.h"

namespace kel::synthfilter {

using kel::base::HRESULT;

class CKELSynthFilter;

class CKELSynthInputPin final : public kel::graph::BaseInputPin {
public:
    // ProcessUntil answers.
    static constexpr HRESULT kProcessed = 0;
    static constexpr HRESULT kEnded = 1;
    static constexpr HRESULT kRestarted = 2;  // the timeline was reset meanwhile
    // Samples the parser may queue. The rendering thread takes all queued samples at once;
    // Receive waits only while the queue is full, so the two threads take turns once per
    // queue of samples instead of once per sample. A full queue of a dense song keeps the
    // rendering thread busy for tens of milliseconds, time enough for the parser's thread to
    // be woken and refill the queue on a busy machine before the rendering thread runs dry.
    static constexpr std::size_t kQueueLength = 4096;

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
    // The stream ended and every queued sample has acted: the ticks run on without samples.
    bool InTail();
    // Ended by a flush or by going inactive (not by the end of the stream).
    bool IsStopped();
    bool NotesPending() const { return m_clock.notesPending(); }
    // Applies a requested timeline reset; true when one was applied.
    bool ApplyPendingReset();

private:
    struct Queued {
        std::int64_t start = 0;
        std::vector<std::uint8_t> data;
    };
    // Samples in arrival order; the entries and their buffers are kept for reuse.
    struct Batch {
        std::vector<Queued> items;
        std::size_t count = 0;
    };

    // Asks the rendering thread to restart the timeline at minus start.
    void RequestReset(std::int64_t start);
    // Ends the stream for a flush or inactivity: the queued samples are dropped, waits return.
    void StopStreaming();
    HRESULT ConsumeTick(std::int64_t tickTime);
    // Waits for a sample, the end, or a reset; kProcessed gives the next sample's start.
    HRESULT WaitForSample(std::int64_t& start);

    CKELSynthFilter& m_synth;
    // Held for the whole of one Receive.
    kel::base::CriticalSection m_receiveLock{kel::base::LockLevel::Receive, &m_filter};
    // m_lock guards m_incoming and the waiting flags, and is held when the atomics change.
    std::mutex m_lock;
    std::condition_variable m_sampleCame;  // the rendering thread waits for a sample
    std::condition_variable m_roomMade;    // Receive waits for room in the queue
    Batch m_incoming;
    bool m_renderWaiting = false;
    bool m_receiveWaiting = false;
    std::int64_t m_resetStart = 0;
    std::atomic<bool> m_endOfStream{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_resetPending{false};
    // Counts the stops: samples taken before one are not played after it.
    std::atomic<std::uint64_t> m_generation{0};
    // Rendering thread only: the samples taken from the queue at once, and the next of them.
    Batch m_taken;
    std::size_t m_next = 0;
    std::uint64_t m_takenGeneration = 0;
    CKELSynthTickClock m_clock;
    std::vector<std::uint8_t> m_records;  // the sample whose records are acting
};

}  // namespace kel::synthfilter
