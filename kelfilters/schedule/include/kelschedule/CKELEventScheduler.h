#pragma once
// Base of the schedulers that feed the parser's output pins: each walks the
// file's timeline, takes the events of its pin and writes each into a sample
// that lasts until the pin's next event. A scheduler is used by one streaming
// thread; Reset runs while that thread is stopped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "base/HResult.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelFile.h"
#include "kelschedule/CKELPacketStore.h"
#include "kelschedule/CKELTimeline.h"
#include "kelschedule/SchedulerSample.h"

namespace kel::schedule {

using kel::base::HRESULT;

// An event chosen for a pin: its track, the event (null at the end of the
// pin's stream), its output time in ms, and whether it is a stored packet
// replayed by an operation-3 packet.
struct ScheduledEvent {
    std::size_t track = 0;
    const kel::model::KelEvent* event = nullptr;
    std::int64_t time = 0;
    bool replayed = false;
};

class CKELEventScheduler {
public:
    // The duration of a file that never ends.
    static constexpr std::int64_t kEndless = std::numeric_limits<std::int64_t>::max();
    // Most timeline events one search for a pin's next event, one fill, or one
    // duration walk goes through (2^22 = 4194304). A real file stays far below
    // it even with every loop played (16 passes of a 5000-event file are 80000
    // events); a crafted one whose loops nest four deep or re-arm each other
    // ends there: the search gives no event, the fill delivers what it has,
    // and the duration is reported as endless.
    static constexpr std::uint64_t kWalkLimit = std::uint64_t{1} << 22;
    // Most events in a row one fill passes over because their sample would not
    // fit; the pin's stream ends after them, as it does when passing over them
    // takes the fill past the walk limit.
    static constexpr std::uint64_t kSkipLimit = std::uint64_t{1} << 16;

    virtual ~CKELEventScheduler();
    CKELEventScheduler(const CKELEventScheduler&) = delete;
    CKELEventScheduler& operator=(const CKELEventScheduler&) = delete;

    // Rewinds the timeline, clears the store and the pending event.
    virtual void Reset();
    // Writes the pending event into sample with times (pending, next event of
    // the pin). S_FALSE at the end of the stream, E_FAIL for an event that
    // cannot be written.
    virtual HRESULT FillSample(SchedulerSample& sample);
    // The pending event, fetched when needed, not consumed.
    virtual ScheduledEvent PeekEvent();
    // From the first "vers" subchunk: the numbers of its first two and last two
    // characters; both untouched without one.
    virtual void GetVersion(int& major, int& minor) const;
    // The mode of the first "poly" subchunk; 7 without one.
    virtual std::uint8_t GetPolyphonyMode() const;
    // Play length in ms: the end (time + duration) of the last event of the
    // whole walk, kEndless for an endless loop or a walk past kWalkLimit.
    // Rewinds the scheduler before and after.
    virtual std::int64_t GetDuration();
    // The pin's next event; a null event at the end of its stream.
    virtual ScheduledEvent NextEvent() = 0;
    // Writes the event's bytes: S_OK, S_FALSE for a null event, E_FAIL for an
    // event the pin cannot carry, VFW_E_BUFFER_OVERFLOW when the sample is too
    // small (the fill then passes over the event).
    virtual HRESULT WriteSample(const ScheduledEvent& event, SchedulerSample& sample) = 0;

    // Replaces kWalkLimit for this scheduler; a fuzzer keeps its runs short with it.
    void SetWalkLimit(std::uint64_t steps);

    // Applies a jump met while searching for a pin's events: a marker sets the
    // flag of its id; an endless jump back whose id's flag is set ends the
    // search (true), so a loop without the pin's events is not searched forever.
    static bool PassJump(const kel::model::KelEventJump& jump,
                         std::array<bool, CKELTimeline::kJumpSlots>& markersPassed);

    // Milliseconds as 100-ns units, held at the largest value that still fits.
    static std::int64_t ToMediaTime(std::int64_t ms);

protected:
    explicit CKELEventScheduler(const kel::model::KelFile& file,
                                std::unique_ptr<CKELPacketStore> store = nullptr);

    // One search for a pin's next event: the marker flags of PassJump and the
    // timeline events gone through.
    struct Search {
        std::array<bool, CKELTimeline::kJumpSlots> markersPassed{};
        std::uint64_t steps = 0;
    };
    // The next timeline event of a search that is not a jump; false when the
    // timeline ends, an endless loop holds none of the pin's events, or the
    // search reaches the walk limit.
    bool NextOfTimeline(Search& search, TimelineEvent& out);

    // Fetches the pending event when the needs-fetch flag is set.
    void FetchPendingIfNeeded();
    // The next pending event; without one its time becomes the timeline's last
    // returned time.
    void FetchNextPending();

    // Timeline events gone through by this scheduler's searches so far; a fill
    // measures its own walk by it.
    std::uint64_t StepsTaken() const { return m_stepsTaken; }

    // Copies bytes into sample and sets its actual length and discontinuity
    // mark; VFW_E_BUFFER_OVERFLOW when they do not fit.
    static HRESULT CopyToSample(SchedulerSample& sample, kel::model::KelByteSpan bytes, bool discontinuity);

    const kel::model::KelFile& m_file;
    CKELTimeline m_timeline;
    std::unique_ptr<CKELPacketStore> m_store;
    std::uint64_t m_walkLimit = kWalkLimit;
    std::uint64_t m_stepsTaken = 0;
    bool m_needsFetch = true;
    ScheduledEvent m_pending;
};

}  // namespace kel::schedule
