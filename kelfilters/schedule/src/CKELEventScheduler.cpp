/*
 * Drives the pull of samples from a file's timeline with a lookahead of one event. FillSample
 * writes the pending event, fetches its successor and uses the successor's time as the end of the
 * sample; derived schedulers choose the events in NextEvent and build the bytes in WriteSample.
 * Playback and GetDuration walk the same timeline, so measuring the length rewinds playback. Step
 * limits bound the walk where loops yield nothing usable.
 */
#include "kelschedule/CKELEventScheduler.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "graph/Results.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"

using namespace kel::model;

namespace kel::schedule {

using kel::graph::VFW_E_BUFFER_OVERFLOW;

using kel::base::HRESULT;

using namespace kel::base;

namespace {

// Answered when the file has no usable poly subchunk, and also when the stored mode lies outside 0
// to 7.
constexpr std::uint8_t kNoPolyphonyMode = 7;

// The value of a decimal field of the version text, read as far as it goes:
// leading blanks, an optional sign, then digits; 0 when there are none.
int decimalOf(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    int value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        value = value * 10 + (text[pos] - '0');
    return negative ? -value : value;
}

}  // namespace

CKELEventScheduler::CKELEventScheduler(const KelFile& file, std::unique_ptr<CKELPacketStore> store)
    : m_file(file), m_timeline(file), m_store(std::move(store)) {}

CKELEventScheduler::~CKELEventScheduler() = default;

// Stored packets go too, because the walk stores them again when it passes them from the start.
// The first event is only marked for fetching, so no search runs until a sample or a peek asks for
// it.
void CKELEventScheduler::Reset() {
    m_timeline.Reset();
    if (m_store) m_store->Reset();
    m_needsFetch = true;
    m_pending = {};
}

HRESULT CKELEventScheduler::FillSample(SchedulerSample& sample) {
    FetchPendingIfNeeded();
    HRESULT hr = WriteSample(m_pending, sample);
    // The step counter runs on across searches, so the difference from here is what all the
    // fetches of this one call have cost.
    const std::uint64_t firstStep = m_stepsTaken;
    // Only an overflow moves on to the next event, which drops the one that did not fit. Any other
    // failure leaves the pending event where it is.
    for (std::uint64_t skipped = 0; hr == VFW_E_BUFFER_OVERFLOW; ++skipped) {
        if (skipped == kSkipLimit || m_stepsTaken - firstStep >= m_walkLimit) {
            // m_needsFetch stays false, so later calls find the empty event and the stream remains
            // ended until Reset.
            m_pending = {};
            return S_FALSE;
        }
        FetchNextPending();
        hr = WriteSample(m_pending, sample);
    }
    if (hr == S_FALSE) return S_FALSE;
    if (FAILED(hr)) return E_FAIL;
    // Kept now because the fetch below overwrites m_pending, whose new time then serves as the end
    // time.
    const std::int64_t start = m_pending.time;
    FetchNextPending();
    sample.setTimes(ToMediaTime(start), ToMediaTime(m_pending.time));
    return S_OK;
}

ScheduledEvent CKELEventScheduler::PeekEvent() {
    FetchPendingIfNeeded();
    return m_pending;
}

void CKELEventScheduler::GetVersion(int& major, int& minor) const {
    for (const auto& subchunk : m_file.subchunks) {
        if (subchunk->getType() != KelHeaderSubchunk::kTypeVersion) continue;
        const auto* version = dynamic_cast<const KelHeaderString*>(subchunk.get());
        if (version == nullptr) continue;
        const std::string text = version->getText();
        const std::string_view view(text);
        // The first two and the last two characters are the fields: "0501" gives 5 and 1. Text
        // shorter than two characters is used whole for both. Without a version subchunk the
        // caller's values stay untouched.
        major = decimalOf(view.substr(0, 2));
        minor = decimalOf(view.substr(view.size() < 2 ? 0 : view.size() - 2));
        return;
    }
}

std::uint8_t CKELEventScheduler::GetPolyphonyMode() const {
    for (const auto& subchunk : m_file.subchunks) {
        if (subchunk->getType() != KelHeaderSubchunk::kTypePoly) continue;
        const auto* poly = dynamic_cast<const KelHeaderPoly*>(subchunk.get());
        if (poly == nullptr) continue;
        const int mode = poly->getMode();
        return mode >= 0 && mode <= kNoPolyphonyMode ? static_cast<std::uint8_t>(mode) : kNoPolyphonyMode;
    }
    return kNoPolyphonyMode;
}

// Walks the whole timeline, loops included, and rewinds before and after, so a playback position
// held by the caller is lost.
std::int64_t CKELEventScheduler::GetDuration() {
    Reset();
    std::int64_t duration = 0;
    for (std::uint64_t steps = 0;; ++steps) {
        const TimelineEvent next = m_timeline.NextEvent();
        if (next.event == nullptr) break;
        const auto* jump =
            next.kind == KelEvent::kTypeJump ? static_cast<const KelEventJump*>(next.event) : nullptr;
        // Nested or mutually re-arming loops could keep a file load busy for
        // ages; a walk that long counts as endless.
        if ((jump != nullptr && jump->isJumpBack() && jump->isInfinite()) || steps == m_walkLimit) {
            duration = kEndless;
            break;
        }
        // Capping the start at kEndless minus the event's length keeps the sum from passing
        // kEndless.
        duration = std::min(next.time, kEndless - next.event->getDuration()) + next.event->getDuration();
    }
    Reset();
    return duration;
}

void CKELEventScheduler::SetWalkLimit(std::uint64_t steps) {
    m_walkLimit = steps;
}

// Answers true when an endless loop has been searched from its marker to its jump back without a
// hit, since another round would find nothing either. A search that starts inside the loop does
// not pass the marker, as the jump lands just behind it; the step limit ends that search.
bool CKELEventScheduler::PassJump(const KelEventJump& jump,
                                  std::array<bool, CKELTimeline::kJumpSlots>& markersPassed) {
    const auto id = static_cast<std::size_t>(jump.getJumpId() & (CKELTimeline::kJumpSlots - 1));
    if (!jump.isJumpBack()) {
        markersPassed[id] = true;
        return false;
    }
    return jump.isInfinite() && markersPassed[id];
}

// Converts milliseconds to units of 100 nanoseconds, so 25 becomes 250000. Clamping before the
// multiplication keeps it from overflowing.
std::int64_t CKELEventScheduler::ToMediaTime(std::int64_t ms) {
    constexpr std::int64_t kUnitsPerMs = 10000;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / kUnitsPerMs;
    return std::clamp(ms, -kMax, kMax) * kUnitsPerMs;
}

bool CKELEventScheduler::NextOfTimeline(Search& search, TimelineEvent& out) {
    for (;;) {
        // This limit counts the steps of one search only, while m_stepsTaken adds up over all of
        // them for FillSample.
        if (search.steps == m_walkLimit) return false;
        ++search.steps;
        ++m_stepsTaken;
        out = m_timeline.NextEvent();
        if (out.event == nullptr) return false;
        if (out.kind != KelEvent::kTypeJump) return true;
        if (PassJump(static_cast<const KelEventJump&>(*out.event), search.markersPassed)) return false;
    }
}

void CKELEventScheduler::FetchPendingIfNeeded() {
    if (!m_needsFetch) return;
    m_needsFetch = false;
    m_pending = NextEvent();
}

void CKELEventScheduler::FetchNextPending() {
    m_pending = NextEvent();
    // With no successor, the last time the timeline reached stands in as the end of the final
    // sample.
    if (m_pending.event == nullptr) m_pending.time = m_timeline.LastReturnedTime();
}

HRESULT CKELEventScheduler::CopyToSample(SchedulerSample& sample, KelByteSpan bytes, bool discontinuity) {
    // Checked before the sample is touched, so FillSample can try the next event on the same
    // sample.
    if (bytes.size() > sample.capacity()) return VFW_E_BUFFER_OVERFLOW;
    if (!bytes.empty()) std::memcpy(sample.data(), bytes.data(), bytes.size());
    sample.setActualLength(bytes.size());
    sample.setDiscontinuity(discontinuity);
    return S_OK;
}

}  // namespace kel::schedule
