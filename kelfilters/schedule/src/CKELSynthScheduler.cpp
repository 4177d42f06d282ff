/*
 * Gathers synth events that fall on the same time into one sample of consecutive records.
 * NextEvent filters the timeline and applies channel assignments to m_map as it passes them;
 * AppendRecords builds the records from m_map and from the bank last seen in m_bank. FillSample
 * here does its own gathering instead of writing one event per sample as the base class does. Both
 * tables depend on the position in the walk, so Reset has to restore them together with the
 * timeline.
 */
#include "kelschedule/CKELSynthScheduler.h"

#include "SampleBytes.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventFinePitchBend.h"
#include "kelmodel/KelEventMasterBalance.h"
#include "kelmodel/KelEventMasterTune.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"

using namespace kel::model;

namespace kel::schedule {

using kel::base::HRESULT;

using namespace kel::base;

namespace {

// Record types of the synth stream.
enum RecordType : std::int32_t {
    kRecordTiming = 0,
    kRecordMasterBalance = 1,
    kRecordMasterTune = 2,
    kRecordMasterVolume = 3,
    kRecordBank = 4,
    kRecordProgram = 5,
    kRecordPan = 6,
    kRecordVolume = 7,
    kRecordPitchBend = 8,
    kRecordPitchBendRange = 9,
    kRecordFinePitchBend = 10,
    kRecordNote = 11,
};

// The kinds of channel changes follow one another, so change type n has the kind
// kTypeChannelChange1 + n - 1.
constexpr int kChannelAssign = KelEvent::kTypeChannelChange1 + KelEventChannelChange::kChannelAssign - 1;
// The MIDI key of Kel key 0 at octave shift 0.
constexpr int kKeyOffset = 45;
// Largest record: the note.
constexpr std::size_t kLargestRecord = 20;

// Offset 5 is left out here, just as AppendRecords has no case for change type 6. A kind added
// here needs a record there too, or FillSample fails on it.
bool isSynthKind(int kind) {
    switch (kind) {
        case KelEvent::kTypeNote:
        case KelEvent::kTypeFinePitchBend:
        case KelEvent::kTypeMasterVolume:
        case KelEvent::kTypeMasterTune:
        case KelEvent::kTypeTiming:
        case KelEvent::kTypeChannelChange1:      // program change
        case KelEvent::kTypeChannelChange1 + 1:  // bank change
        case KelEvent::kTypeChannelChange1 + 2:  // volume
        case KelEvent::kTypeChannelChange1 + 3:  // pan
        case KelEvent::kTypeChannelChange1 + 4:  // pitch bend
        case KelEvent::kTypeChannelChange1 + 6:  // pitch-bend range
        case KelEvent::kTypeMasterBalance:
            return true;
        default:
            return false;
    }
}

}  // namespace

CKELSynthScheduler::CKELSynthScheduler(const KelFile& file) : CKELEventScheduler(file) {
    // Until an assignment arrives, each channel maps to itself.
    for (int channel = 0; channel < kChannels; ++channel) m_map[channel] = channel;
}

void CKELSynthScheduler::Reset() {
    CKELEventScheduler::Reset();
    for (int channel = 0; channel < kChannels; ++channel) {
        m_map[channel] = channel;
        m_bank[channel] = 0;
    }
}

// Each track owns four consecutive channels: track 1 with channel 2 gives 1 * 4 + 2 = 6. Indexes
// past the end wrap at kChannels, so with enough tracks several share an entry.
std::size_t CKELSynthScheduler::ChannelIndex(std::size_t track, int channel) {
    return (track * 4 + static_cast<std::size_t>(channel & 3)) % kChannels;
}

ScheduledEvent CKELSynthScheduler::NextEvent() {
    Search search;
    TimelineEvent next;
    while (NextOfTimeline(search, next)) {
        const int kind = next.kind;
        if (kind == kChannelAssign) {
            const auto& assign = static_cast<const KelEventChannelChange&>(*next.event);
            // Takes effect during the search, before the next event is returned. Earlier events
            // keep the old mapping because FillSample builds their records before it fetches
            // again.
            m_map[ChannelIndex(next.track, assign.getChannel())] = assign.getValue();
            continue;
        }
        if (isSynthKind(kind)) return {next.track, next.event, next.time};
    }
    return {};
}

bool CKELSynthScheduler::AppendRecords(const ScheduledEvent& event, KelBytes& out) {
    const KelEvent& e = *event.event;
    // A channel record is three integers: the type, the channel after mapping and the value.
    const auto channelRecord = [&](std::int32_t type, int channel, std::int32_t value) {
        appendInt32(out, type);
        appendInt32(out, m_map[ChannelIndex(event.track, channel)]);
        appendInt32(out, value);
    };
    switch (kindOf(e)) {
        case KelEvent::kTypeTiming: {
            const auto& timing = static_cast<const KelEventTiming&>(e);
            appendInt32(out, kRecordTiming);
            appendInt32(out, timing.getTimebase());
            appendInt32(out, timing.getTempo());
            return true;
        }
        case KelEvent::kTypeMasterBalance:
            appendInt32(out, kRecordMasterBalance);
            appendInt32(out, static_cast<const KelEventMasterBalance&>(e).getBalance());
            return true;
        case KelEvent::kTypeMasterTune:
            appendInt32(out, kRecordMasterTune);
            appendInt32(out, static_cast<const KelEventMasterTune&>(e).getTune());
            return true;
        case KelEvent::kTypeMasterVolume:
            appendInt32(out, kRecordMasterVolume);
            appendInt32(out, static_cast<const KelEventMasterVolume&>(e).getVolume());
            return true;
        case KelEvent::kTypeFinePitchBend: {
            const auto& bend = static_cast<const KelEventFinePitchBend&>(e);
            channelRecord(kRecordFinePitchBend, bend.getChannel(), bend.getBend());
            return true;
        }
        case KelEvent::kTypeNote: {
            const auto& note = static_cast<const KelEventNote&>(e);
            // Five integers make 20 bytes, the size given by kLargestRecord. A longer record would
            // need that constant raised, since FillSample relies on it.
            appendInt32(out, kRecordNote);
            appendInt32(out, m_map[ChannelIndex(event.track, note.getChannel())]);
            // Key 15 at octave shift 0 becomes 15 + 45 = 60; shift 1 makes it 72 and shift -1
            // makes it 48.
            appendInt32(out, note.getKey() + note.getOctaveShift() * 12 + kKeyOffset);
            appendInt32(out, note.getGate());
            appendInt32(out, note.getVelocity());
            return true;
        }
        default:
            break;
    }
    // Channel changes share one class and are told apart by their own type number, which counts
    // from 1.
    const auto* change = dynamic_cast<const KelEventChannelChange*>(&e);
    if (change == nullptr) return false;
    const std::size_t index = ChannelIndex(event.track, change->getChannel());
    const int value = change->getValue();
    switch (change->getChannelChangeType()) {
        case 1:
            // The lowest bit of the bank selects the upper 64 programs: value 5 is written as 69
            // after bank 1 and as 5 after bank 2.
            channelRecord(kRecordProgram, change->getChannel(), value + 64 * (m_bank[index] & 1));
            return true;
        case 2:
            channelRecord(kRecordBank, change->getChannel(), value);
            // Kept under the index before mapping, the same one the program change reads. Building
            // this record a second time stores the same bank again, so FillSample may drop the
            // record and redo it.
            m_bank[index] = value;
            return true;
        case 3:
            channelRecord(kRecordVolume, change->getChannel(), value);
            return true;
        case 4:
            channelRecord(kRecordPan, change->getChannel(), value);
            return true;
        case 5:
            channelRecord(kRecordPitchBend, change->getChannel(), value);
            return true;
        case 7:
            channelRecord(kRecordPitchBendRange, change->getChannel(), value);
            return true;
        default:
            return false;
    }
}

HRESULT CKELSynthScheduler::FillSample(SchedulerSample& sample) {
    FetchPendingIfNeeded();
    if (m_pending.event == nullptr) return S_FALSE;
    // A sample too small for even one record cannot carry the stream.
    if (sample.capacity() < kLargestRecord) return E_FAIL;

    m_records.clear();
    // Every event gathered below must have exactly this time.
    const std::int64_t start = m_pending.time;
    if (!AppendRecords(m_pending, m_records)) return E_FAIL;
    const std::uint64_t firstStep = StepsTaken();
    for (;;) {
        FetchNextPending();
        // An event of a later time stays pending and opens the next sample.
        if (m_pending.event == nullptr || m_pending.time != start) break;
        // An instant that a loop of no length repeats without end is handed
        // on in pieces; the event stays pending for the next sample.
        if (StepsTaken() - firstStep >= m_walkLimit) break;
        // Remembers where this event's record begins, so it can be cut off whole if it does not
        // fit.
        const std::size_t before = m_records.size();
        if (!AppendRecords(m_pending, m_records)) return E_FAIL;
        if (m_records.size() > sample.capacity()) {
            // The rest of the instant follows in the next sample; the event
            // stays pending, so its records are built again then.
            m_records.resize(before);
            break;
        }
    }
    // The records fit here: the first is at most 20 bytes, which the capacity check covers, and
    // the loop takes back one that goes over.
    const HRESULT hr = CopyToSample(sample, m_records, false);
    if (FAILED(hr)) return E_FAIL;
    // The sample lasts until the pending event. When an instant is split, that event has the same
    // time, so start and end are equal.
    sample.setTimes(ToMediaTime(start), ToMediaTime(m_pending.time));
    return S_OK;
}

// Writes a single event by itself; FillSample above calls AppendRecords directly and does not come
// through here.
HRESULT CKELSynthScheduler::WriteSample(const ScheduledEvent& event, SchedulerSample& sample) {
    if (event.event == nullptr) return S_FALSE;
    KelBytes records;
    if (!AppendRecords(event, records)) return E_FAIL;
    return CopyToSample(sample, records, false);
}

}  // namespace kel::schedule
