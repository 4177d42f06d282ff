#include "kelforge/KelSmfImporter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "base/ByteOrder.h"
#include "base/LargePages.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventFinePitchBend.h"
#include "kelmodel/KelEventMasterBalance.h"
#include "kelmodel/KelEventMasterTune.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventPlayCtrl.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelTickClock.h"

namespace kel::forge {

using kel::base::readBe16;
using kel::base::readBe32;

using kel::model::KelEvent;
using kel::model::KelTrack;
using kel::model::KelTrackList;

namespace {

constexpr std::uint32_t kErrTickOverflow = 10070;  // kelmodel's "File too long" text

constexpr int kChannelProgram = 1;
constexpr int kChannelBank = 2;
constexpr int kChannelVolume = 3;
constexpr int kChannelPan = 4;
constexpr int kChannelPitchBend = 5;
constexpr int kChannelBendRange = 7;

constexpr int kMaxGate = 255;
constexpr int kGateStep = 252;
constexpr int kDefaultTempo = 120;
constexpr int kMinTempo = 20;
constexpr int kMaxTempo = 255;
constexpr int kSmfDrumChannel = 9;
constexpr int kPercussionBankMsb = 120;
constexpr int kPercussionKelBank = 63;

// From this size on, the channel messages are handed back channel by channel as they are
// converted, and the tracks' lists faulted in channel by channel as they are filled; below it, a
// step for each channel costs more than the pages it spares.
constexpr std::size_t kByChannelFrom = std::size_t{256} << 10;

constexpr std::array<std::uint8_t, 5> kMasterVolumeBody = {0x7F, 0x7F, 0x04, 0x01, 0x00};
constexpr std::array<std::uint8_t, 5> kMasterBalanceBody = {0x7F, 0x7F, 0x04, 0x02, 0x00};
constexpr std::array<std::uint8_t, 5> kMasterTuneBody = {0x7F, 0x7F, 0x04, 0x04, 0x00};

struct KelSmfMeta {
    std::uint64_t time = 0;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data;
};

struct KelSmfSysEx {
    std::uint64_t time = 0;
    std::vector<std::uint8_t> body;
};

// A parsed file: the channel messages of each MIDI channel in time order, the kept meta and
// SysEx events.
class KelSmfContent {
public:
    KelSmfContent(std::span<const SmfBytes> trackRanges, int major);
    // Nothing read yet: tracks are handed to parseTrack one by one.
    KelSmfContent() = default;

    std::span<const KelSmfMessage> channel(int midiChannel) const {
        const auto index = static_cast<std::size_t>(midiChannel);
        return {m_byChannel.get() + m_channelStart[index], m_byChannel.get() + m_channelStart[index + 1]};
    }

    // About how many Kel events a channel's messages make: none for a note off, two for a
    // program change (bank and program), one for the others (more for a long note's pieces).
    std::size_t eventsOf(int midiChannel) const { return m_making[static_cast<std::size_t>(midiChannel)]; }
    // Hands back the pages of the messages up to the end of a channel once it is converted:
    // with the channels in order, the messages shrink as the events they make grow. The few
    // pages of a small song's messages are kept (kByChannelFrom).
    void releaseUpTo(int midiChannel) {
        if (m_channelStart[16] * sizeof(KelSmfMessage) < kByChannelFrom) return;
        const std::size_t end = m_channelStart[static_cast<std::size_t>(midiChannel) + 1];
        kel::base::releasePages(m_byChannel.get(), end * sizeof(KelSmfMessage));
    }
    // Frees the channel messages once they are converted.
    void releaseChannels() {
        m_byChannel.reset();
        m_channelStart.fill(0);
    }

    std::vector<KelSmfMeta> metas;
    std::vector<KelSmfSysEx> sysExes;
    bool needDefaultTempo = true;
    bool damagedSysEx = false;
    std::uint64_t endTime = 0;

    // Reads one track, handing each channel message to onMessage. Keeps the meta and SysEx
    // events and the end time only when keep is set, so that a counting pass can run first.
    template <typename OnMessage>
    void parseTrack(SmfBytes track, int major, bool keep, OnMessage&& onMessage);

private:
    struct FreeMessages {
        void operator()(KelSmfMessage* messages) const noexcept { std::free(messages); }
    };
    static std::unique_ptr<KelSmfMessage[], FreeMessages> allocateMessages(std::size_t count);

    // Every channel message, channel by channel, each channel's in time order.
    std::unique_ptr<KelSmfMessage[], FreeMessages> m_byChannel;
    std::array<std::size_t, 17> m_channelStart{};
    std::array<std::size_t, 16> m_making{};
};

[[noreturn]] void fail(std::uint32_t id) {
    throw KelModelError(id);
}

bool isKnownSysEx(const std::vector<std::uint8_t>& body, int major) {
    const auto startsWith = [&](const std::array<std::uint8_t, 5>& known) {
        return body.size() == known.size() + 1 && std::equal(known.begin(), known.end(), body.begin());
    };
    return startsWith(kMasterVolumeBody) || startsWith(kMasterTuneBody) ||
           (major > 4 && startsWith(kMasterBalanceBody));
}

// Orders a list made of runs already in order (a channel's messages from each track, a track's
// events from each channel): the runs found in one pass are merged pairwise by
// merge(first, middle, last); a list of many runs (long notes split into pieces) is sorted by
// sort(first, last) instead. Returns false when the list was in order.
template <typename Iterator, typename Less, typename Merge, typename Sort>
bool sortRuns(Iterator first, Iterator last, Less less, Merge merge, Sort sort) {
    constexpr std::size_t kMaxRuns = 64;
    std::vector<Iterator> bounds{first};
    for (auto it = first; it != last && std::next(it) != last; ++it) {
        if (less(*std::next(it), *it)) {
            if (bounds.size() > kMaxRuns) {
                sort(first, last);
                return true;
            }
            bounds.push_back(std::next(it));
        }
    }
    if (bounds.size() == 1) return false;
    bounds.push_back(last);
    while (bounds.size() > 2) {
        std::vector<Iterator> merged{bounds.front()};
        std::size_t index = 0;
        for (; index + 2 < bounds.size(); index += 2) {
            merge(bounds[index], bounds[index + 1], bounds[index + 2]);
            merged.push_back(bounds[index + 2]);
        }
        if (index + 1 < bounds.size()) merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
    return true;
}

// Orders a list stably by time, as sortRuns does.
template <typename Iterator, typename TimeOf>
void sortByTimeInRuns(Iterator first, Iterator last, TimeOf timeOf) {
    const auto less = [&](const auto& a, const auto& b) { return timeOf(a) < timeOf(b); };
    sortRuns(
        first, last, less,
        [&](Iterator from, Iterator middle, Iterator to) { std::inplace_merge(from, middle, to, less); },
        [&](Iterator from, Iterator to) { std::stable_sort(from, to, less); });
}

// Orders a list made of runs already in order stably by key, as sortRuns does. Two runs are
// merged into place with the shorter set aside in aside (room for half the list): from the front
// when it is the first, from the back when it is the second. Which element is taken is a
// selection, not a branch, so the cost does not hang on how well a song's order is predicted.
// The aside is written before it is read: plain keys are not cleared first.
template <typename Iterator, typename KeyOf>
bool sortInRunsWithAside(Iterator first, Iterator last, KeyOf keyOf) {
    using Value = typename std::iterator_traits<Iterator>::value_type;
    std::unique_ptr<Value[]> aside;
    const auto less = [&](const Value& a, const Value& b) { return keyOf(a) < keyOf(b); };
    const auto merge = [&](Iterator from, Iterator middle, Iterator to) {
        if (!aside) {
            const auto size = static_cast<std::size_t>(last - first) / 2;
            aside = std::make_unique_for_overwrite<Value[]>(size);
            kel::base::populatePages(aside.get(), size * sizeof(Value));
        }
        Value* const start = aside.get();
        if (middle - from <= to - middle) {
            Value* const end = std::move(from, middle, start);
            Value* a = start;
            Iterator b = middle;
            Iterator out = from;
            while (a != end && b != to) {
                const bool fromB = keyOf(*b) < keyOf(*a);
                *out++ = std::move(fromB ? *b : *a);
                b += fromB;
                a += !fromB;
            }
            std::move(a, end, out);
        } else {
            Value* b = std::move(middle, to, start);
            Iterator a = middle;
            Iterator out = to;
            while (a != from && b != start) {
                const bool fromA = keyOf(*(b - 1)) < keyOf(*(a - 1));
                *--out = std::move(fromA ? *(a - 1) : *(b - 1));
                a -= fromA;
                b -= !fromA;
            }
            std::move_backward(start, b, out);
        }
    };
    return sortRuns(first, last, less, merge,
                    [&](Iterator from, Iterator to) { std::stable_sort(from, to, less); });
}

template <typename OnMessage>
void KelSmfContent::parseTrack(SmfBytes track, int major, bool keep, OnMessage&& onMessage) {
    std::size_t pos = 0;
    const std::size_t end = track.size();
    std::uint64_t time = 0;
    int runningStatus = -1;
    const auto dataByte = [&](std::uint32_t statusError) {
        if (pos >= end) fail(msg::kSmfBadTrackFormat);
        const std::uint8_t byte = track[pos++];
        if (byte & 0x80) fail(statusError);
        return byte;
    };
    while (pos < end) {
        // Most delta times take one byte.
        const std::uint32_t delta =
            track[pos] < 0x80 ? track[pos++] : KelSmfImporter::readVarLen(track, pos, end);
        if (time > std::numeric_limits<std::uint64_t>::max() - delta) fail(msg::kSmfOverflow);
        time += delta;
        if (pos >= end) fail(msg::kSmfBadTrackFormat);
        int status = track[pos];
        if (status & 0x80) {
            ++pos;
            if (status < 0xF0) runningStatus = status;
        } else {
            if (runningStatus < 0) fail(msg::kSmfExpectedStatus);
            status = runningStatus;
        }
        switch (status) {
            case 0xF0: {
                // The message is read to its end byte; a length past the track tells of damage.
                if (KelSmfImporter::readVarLen(track, pos, end) > end - pos) damagedSysEx = true;
                KelSmfSysEx sysEx{time, {}};
                while (true) {
                    if (pos >= end) fail(msg::kSmfBadTrackFormat);
                    const std::uint8_t byte = track[pos++];
                    if (byte == 0xF7) break;
                    if (byte & 0x80) fail(msg::kSmfStatusInSysEx);
                    sysEx.body.push_back(byte);
                }
                if (keep && isKnownSysEx(sysEx.body, major)) sysExes.push_back(std::move(sysEx));
                break;
            }
            case 0xF2:
                dataByte(msg::kSmfStatusInSongPointer);
                dataByte(msg::kSmfStatusInSongPointer);
                break;
            case 0xF3:
                dataByte(msg::kSmfStatusInSongPointer);
                break;
            case 0xF6:
            case 0xF8:
            case 0xFA:
            case 0xFB:
            case 0xFC:
            case 0xFE:
                break;
            case 0xFF: {
                if (pos >= end) fail(msg::kSmfBadTrackFormat);
                const std::uint8_t type = track[pos++];
                const std::uint32_t length = KelSmfImporter::readVarLen(track, pos, end);
                if (length > end - pos) fail(msg::kSmfBadTrackFormat);
                if (keep && (type == 2 || type == 3 || type == 6 || type == 0x51 || type == 0x58)) {
                    metas.push_back({time,
                                     type,
                                     {track.begin() + static_cast<std::ptrdiff_t>(pos),
                                      track.begin() + static_cast<std::ptrdiff_t>(pos + length)}});
                    // Only a tempo that is read replaces the default one.
                    if (type == 0x51 && time == 0 && length >= 3 &&
                        (track[pos] | track[pos + 1] | track[pos + 2]) != 0)
                        needDefaultTempo = false;
                }
                pos += length;
                break;
            }
            case 0xF1:
            case 0xF4:
            case 0xF5:
            case 0xF7:
            case 0xF9:
            case 0xFD:
                fail(msg::kSmfUndefinedSystem);
            default: {
                KelSmfMessage message{static_cast<std::uint32_t>(time), static_cast<std::uint8_t>(status), 0,
                                      0};
                message.data1 = dataByte(msg::kSmfStatusInData);
                const int kind = status & 0xF0;
                if (kind != 0xC0 && kind != 0xD0) message.data2 = dataByte(msg::kSmfStatusInData);
                onMessage(message);
                break;
            }
        }
    }
    if (keep) endTime = std::max(endTime, time);
}

bool isNoteOff(const KelSmfMessage& message) {
    const int kind = message.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && message.data2 == 0);
}

bool isNoteOnWithVelocity(const KelSmfMessage& message) {
    return (message.status & 0xF0) == 0x90 && message.data2 != 0;
}

// The Kel key (0-62) and octave shift code (0, +1, -2, -1 are codes 0-3) of a MIDI key; false for
// a key no note holds.
bool kelNoteKey(int midiKey, int& key, int& shiftCode) {
    if (midiKey >= 21 && midiKey <= 32) {
        key = midiKey - 21, shiftCode = 2;
    } else if (midiKey >= 33 && midiKey <= 44) {
        key = midiKey - 33, shiftCode = 3;
    } else if (midiKey >= 45 && midiKey <= 107) {
        key = midiKey - 45, shiftCode = 0;
    } else if (midiKey >= 108 && midiKey <= 119) {
        key = midiKey - 57, shiftCode = 1;
    } else {
        return false;
    }
    return true;
}

// A channel's bank select and registered parameter number, as its controller messages set them.
struct ControllerState {
    int bankMsb;
    int bankLsb = 0;
    int rpn = 0;
    // The channel change a volume or pan controller makes (of half its value); 0 for others.
    static int levelOf(int controller) {
        return controller == 7 ? kChannelVolume : controller == 10 ? kChannelPan : 0;
    }
    // Takes a bank select or parameter number message; false for any other controller.
    bool take(int controller, int x) {
        switch (controller) {
            case 0:
                bankMsb = x;
                return true;
            case 32:
                bankLsb = x;
                return true;
            case 101:
                rpn = (rpn & 0x7F) | x << 7;
                return true;
            case 100:
                rpn = (rpn & ~0x7F) | x;
                return true;
            default:
                return false;
        }
    }
};

// Builds the Kel events of one conversion and counts them against the bound. Each event holds
// its tick in its time until finish, which orders and times them all at once.
class EventBuilder {
public:
    static constexpr std::size_t kTracks = 4;

    EventBuilder(int division, int major, std::string& warnings, std::size_t maxEvents)
        : m_division(division), m_major(major), m_warnings(warnings), m_maxEvents(maxEvents) {}

    // Room for about the events to come on a track (a long note may split into more), and for
    // what a written file adds: the end marker, and a few fillers across long silences (one for
    // every kFillerShare events), which the writer's passes then place within the list instead
    // of moving the whole track into a larger one. The pages of a large list are faulted in as
    // the channels come (fillingFor), not all at once: the messages of the channels converted
    // are handed back meanwhile, so that the two are not resident whole at the same time.
    void expect(int track, std::size_t count) {
        constexpr std::size_t kFillerShare = 256;
        const std::size_t events = std::min(count, m_maxEvents);
        KelTrack& list = m_events[static_cast<std::size_t>(track)];
        list.reserve(events + 1 + events / kFillerShare);
        if (list.capacity() * sizeof(list[0]) < kByChannelFrom)
            kel::base::populatePages(list.data(), list.capacity() * sizeof(list[0]));
    }

    // Faults in at once the part of a large track's room about count events more will fill.
    void fillingFor(int track, std::size_t count) {
        KelTrack& list = m_events[static_cast<std::size_t>(track)];
        if (list.capacity() * sizeof(list[0]) < kByChannelFrom) return;
        const std::size_t room = list.capacity() - list.size();
        kel::base::populatePages(list.data() + list.size(), std::min(count, room) * sizeof(list[0]));
    }

    // time is the event's tick, which fits 32 bits (no tick is past the end of the file's
    // tracks, and the file is refused when that is).
    void add(int track, std::uint64_t time, std::unique_ptr<KelEvent> event) {
        reserve(1);
        event->setTime(static_cast<std::uint32_t>(time));
        m_events[static_cast<std::size_t>(track)].push_back(std::move(event));
    }

    void reserve(std::uint64_t count) {
        check(count);
        m_count += static_cast<std::size_t>(count);
    }

    void check(std::uint64_t count) const {
        if (count > m_maxEvents - m_count)
            throw KelModelError(msg::kSmfTooManyEvents, std::to_string(m_maxEvents));
    }

    // Orders each track by tick (stably), sets the delta times and the times in ms, and moves
    // the events into tracks. The times are those KelFile::computeEventTimes works out from the
    // deltas, with all tracks merged by tick (ties by track). The tracks' runs are merged with
    // selections the compiler makes without branches (the order of a song's events cannot be
    // predicted), and each event is timed once, in the order of all tracks merged.
    void finish(KelTrackList& tracks) {
        for (std::size_t track = 0; track < kTracks; ++track) {
            sortInRunsWithAside(m_events[track].begin(), m_events[track].end(),
                                [](const std::unique_ptr<KelEvent>& event) { return event->getTime(); });
            tracks[track] = std::move(m_events[track]);
        }

        // The clock over the ticks of all tracks. A timing event sets the tick length from its
        // tick on; all of them are on the first track, in its order. Each event's tick gives way
        // to its time once it is timed.
        std::stable_sort(m_timings.begin(), m_timings.end(),
                         [](const Timing& a, const Timing& b) { return a.tick < b.tick; });
        std::array<std::size_t, kTracks> next{};
        std::array<std::uint32_t, kTracks> previous{};
        std::array<std::uint64_t, kTracks> heads;  // tick << 2 | track; past the end when done
        constexpr std::uint64_t kDone = std::numeric_limits<std::uint64_t>::max();
        const auto headAt = [&](std::size_t track, std::size_t index) {
            return index < tracks[track].size() ? std::uint64_t{tracks[track][index]->getTime()} << 2 | track
                                                : kDone;
        };
        std::size_t total = 0;
        for (std::size_t track = 0; track < kTracks; ++track) {
            total += tracks[track].size();
            heads[track] = headAt(track, 0);
        }
        kel::model::KelTickClock clock;
        std::uint32_t current = 0;
        std::size_t timing = 0;
        for (std::size_t done = 0; done < total; ++done) {
            const std::uint64_t head = std::min(std::min(heads[0], heads[1]), std::min(heads[2], heads[3]));
            const std::size_t track = head & 3;
            const auto tick = static_cast<std::uint32_t>(head >> 2);
            if (tick != current) {
                for (; timing < m_timings.size() && m_timings[timing].tick <= current; ++timing)
                    clock.setTickLength(*m_timings[timing].event);
                current = tick;
            }
            const std::size_t index = next[track]++;
            const std::uint32_t delta = tick - previous[track];
            if (delta > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
                throw kel::model::KelRuntimeError(kErrTickOverflow);
            previous[track] = tick;
            KelEvent& event = *tracks[track][index];
            event.setDeltaTime(static_cast<int>(delta));
            event.setTime(clock.timeAt(tick));
            heads[track] = headAt(track, index + 1);
        }
    }

    void timing(std::uint64_t time, int tempo) {
        auto event = std::make_unique<kel::model::KelEventTiming>();
        int timebase = m_division;
        if (tempo > kMaxTempo) {
            // Too fast for the tempo byte alone: fit the pair together.
            kel::model::KelEventTiming::fitTimebase(timebase, tempo);
        }
        event->setTempo(tempo);
        event->setTimebase(timebase);
        m_timings.push_back({static_cast<std::uint32_t>(time), event.get()});
        add(0, time, std::move(event));
    }

    void channelChange(int track, int channel, std::uint64_t time, int type, int value) {
        auto event = std::make_unique<kel::model::KelEventChannelChange>();
        event->setChannelChangeType(type);
        event->setChannel(channel);
        event->setValue(value);
        add(track, time, std::move(event));
    }

    void convertChannel(int midiChannel, std::span<const KelSmfMessage> messages, std::uint64_t endTime,
                        const KelSmfImporter::InstrumentMap& instruments) {
        const int track = midiChannel / 4;
        const int channel = midiChannel % 4;
        ControllerState controls{midiChannel == kSmfDrumChannel ? kPercussionBankMsb : 121};
        int kelBank = 255;
        // The end time fits 32 bits: a file whose ticks go past them is refused once read.
        const std::vector<std::uint32_t> ends = smfNoteEnds(messages, static_cast<std::uint32_t>(endTime));
        for (std::size_t index = 0; index < messages.size(); ++index) {
            const KelSmfMessage& message = messages[index];
            const int x = message.data2;
            switch (message.status & 0xF0) {
                case 0x90:
                    if (x != 0) note(track, channel, message, ends[index]);
                    break;
                case 0xB0:
                    if (controls.take(message.data1, x)) break;
                    if (const int type = ControllerState::levelOf(message.data1)) {
                        channelChange(track, channel, message.time, type, x / 2);
                        break;
                    }
                    if (message.data1 != 6 || controls.rpn != 0) break;
                    // The bend range event holds 0-63 semitones; a larger entry takes the most.
                    if (m_major > 3)
                        channelChange(track, channel, message.time, kChannelBendRange, std::min(x, 63));
                    else
                        m_bendRange[static_cast<std::size_t>(midiChannel)] = x / 2;
                    break;
                case 0xC0: {
                    const int p = message.data1;
                    const std::uint32_t key =
                        KelSmfImporter::instrumentKey(controls.bankMsb, controls.bankLsb, p, false);
                    auto found = instruments.find(key);
                    if (found == instruments.end()) found = instruments.find(key | 0x80000000u);
                    if (found != instruments.end()) {
                        const int q = found->second;
                        kelBank = q < 64 ? 6 : 7;
                        channelChange(track, channel, message.time, kChannelBank, kelBank);
                        channelChange(track, channel, message.time, kChannelProgram, q % 64);
                    } else {
                        const int bank =
                            controls.bankMsb == kPercussionBankMsb ? kPercussionKelBank : (p < 64 ? 2 : 3);
                        if (bank != kelBank) {
                            kelBank = bank;
                            channelChange(track, channel, message.time, kChannelBank, bank);
                        }
                        if (bank != kPercussionKelBank)
                            channelChange(track, channel, message.time, kChannelProgram, p % 64);
                    }
                    break;
                }
                case 0xE0:
                    pitchBend(track, channel, midiChannel, message);
                    break;
                default:
                    break;
            }
        }
    }

private:
    void note(int track, int channel, const KelSmfMessage& message, std::uint64_t end) {
        int key = 0;
        int shiftCode = 0;
        if (!kelNoteKey(message.data1, key, shiftCode)) return;
        std::uint64_t gate = end - message.time;
        std::uint64_t start = message.time;
        const std::uint64_t pieces = gate <= kMaxGate ? 1 : 1 + (gate - kMaxGate + kGateStep - 1) / kGateStep;
        check(pieces);
        const auto piece = [&](int pieceGate) {
            const std::uint8_t bytes[4] = {0, static_cast<std::uint8_t>(channel << 6 | key),
                                           static_cast<std::uint8_t>(pieceGate),
                                           static_cast<std::uint8_t>((message.data2 / 2) << 2 | shiftCode)};
            add(track, start, std::make_unique<kel::model::KelEventNote>(kel::model::KelByteSpan(bytes, 4)));
        };
        while (gate > kMaxGate) {
            piece(kMaxGate);
            start += kGateStep;
            gate -= kGateStep;
        }
        piece(static_cast<int>(gate));
    }

    void pitchBend(int track, int channel, int midiChannel, const KelSmfMessage& message) {
        if (m_major > 3) {
            auto event = std::make_unique<kel::model::KelEventFinePitchBend>();
            event->setChannel(channel);
            event->setBend(message.data2 << 6 | message.data1 >> 1);
            add(track, message.time, std::move(event));
            return;
        }
        const int bend = (message.data2 / 2 - 32) * m_bendRange[static_cast<std::size_t>(midiChannel)] + 32;
        const int value = std::clamp(bend, 0, 63);
        if (value != bend) {
            const std::string line = modelText(msg::kSmfPitchBendSaturated);
            if (m_warnings.find(line) == std::string::npos) m_warnings += line;
        }
        channelChange(track, channel, message.time, kChannelPitchBend, value);
    }

    // Each track's events in the order they were made.
    std::array<KelTrack, kTracks> m_events;
    // The timing events (all on the first track) in the order they were made.
    struct Timing {
        std::uint32_t tick;
        const kel::model::KelEventTiming* event;
    };
    std::vector<Timing> m_timings;
    int m_division;
    int m_major;
    std::string& m_warnings;
    std::size_t m_maxEvents;
    std::size_t m_count = 0;
    std::array<int, 16> m_bendRange{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

void appendText(std::string& to, const std::vector<std::uint8_t>& text) {
    if (!to.empty()) to += ' ';
    to.append(text.begin(), text.end());
}

// Start (true), end (false) or no cue point for a marker text.
std::optional<bool> cueOfMarker(const std::vector<std::uint8_t>& text) {
    const std::string_view marker(reinterpret_cast<const char*>(text.data()), text.size());
    if (marker.size() > 3) return std::nullopt;
    if (std::string_view("Q00").substr(0, marker.size()) == marker) return true;
    if (marker == "Q0F") return false;
    return std::nullopt;
}

}  // namespace

bool sortSmfEventKeys(std::vector<std::uint64_t>& keys) {
    return sortInRunsWithAside(keys.begin(), keys.end(), [](std::uint64_t key) { return key; });
}

std::vector<std::uint32_t> smfNoteEndsByScan(std::span<const KelSmfMessage> messages, std::uint32_t endTime) {
    std::vector<std::uint32_t> ends(messages.size(), endTime);
    for (std::size_t index = 0; index < messages.size(); ++index) {
        if (!isNoteOnWithVelocity(messages[index])) continue;
        for (std::size_t later = index + 1; later < messages.size(); ++later) {
            if (messages[later].data1 == messages[index].data1 && isNoteOff(messages[later])) {
                ends[index] = messages[later].time;
                break;
            }
        }
    }
    return ends;
}

std::vector<std::uint32_t> smfNoteEnds(std::span<const KelSmfMessage> messages, std::uint32_t endTime) {
    // One pass from the back: the nearest later note off of every key so far. The list's pages
    // are faulted in at once, not one by one as it is filled.
    std::vector<std::uint32_t> ends;
    ends.reserve(messages.size());
    kel::base::populatePages(ends.data(), messages.size() * sizeof(std::uint32_t));
    ends.assign(messages.size(), endTime);
    std::array<std::uint32_t, 128> nextOff;
    nextOff.fill(endTime);
    for (std::size_t index = messages.size(); index-- > 0;) {
        const KelSmfMessage& message = messages[index];
        if (isNoteOnWithVelocity(message))
            ends[index] = nextOff[message.data1 & 0x7F];
        else if (isNoteOff(message))
            nextOff[message.data1 & 0x7F] = message.time;
    }
    return ends;
}

std::unique_ptr<KelSmfMessage[], KelSmfContent::FreeMessages> KelSmfContent::allocateMessages(
    std::size_t count) {
    // In a fresh process each 4 KiB page costs a first-touch fault, and a large page one for 512
    // of them; but a large page is resident whole. The messages of a large file go on large
    // pages, but for a last part that fills less than half of one, which stays on small pages;
    // those of a smaller file on small pages only. The array is filled whole right away: its
    // small pages are faulted in at once.
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(KelSmfMessage);
    void* memory = nullptr;
    if (bytes >= kLargePage) {
        const std::size_t size = (bytes + kLargePage - 1) & ~(kLargePage - 1);
        memory = std::aligned_alloc(kLargePage, size);
        if (memory != nullptr) {
            const std::size_t large = bytes % kLargePage >= kLargePage / 2 ? size : bytes & ~(kLargePage - 1);
            kel::base::adviseLargePages(memory, large);
            if (large < bytes) kel::base::populatePages(static_cast<char*>(memory) + large, bytes - large);
        }
    } else {
        memory = std::malloc(bytes);
        kel::base::populatePages(memory, bytes);
    }
    if (memory == nullptr) throw std::bad_alloc();
    return std::unique_ptr<KelSmfMessage[], FreeMessages>(static_cast<KelSmfMessage*>(memory));
}

KelSmfContent::KelSmfContent(std::span<const SmfBytes> trackRanges, int major) {
    // A first pass counts each channel's messages, so that the second writes every message
    // straight into its channel's range of one exact-size array, in file order. A file that is
    // malformed fails in the first pass with the error the second would raise.
    std::array<std::size_t, 16> count{};
    for (const SmfBytes track : trackRanges)
        parseTrack(track, major, false, [&](const KelSmfMessage& message) {
            ++count[message.status & 0x0F];
            if (!isNoteOff(message))
                m_making[message.status & 0x0F] += (message.status & 0xF0) == 0xC0 ? 2 : 1;
        });
    for (std::size_t channel = 0; channel < 16; ++channel)
        m_channelStart[channel + 1] = m_channelStart[channel] + count[channel];
    m_byChannel = allocateMessages(m_channelStart[16]);
    std::array<std::size_t, 16> next{};
    std::copy_n(m_channelStart.begin(), 16, next.begin());
    metas.reserve(256);
    sysExes.reserve(16);
    for (const SmfBytes track : trackRanges)
        parseTrack(track, major, true, [&](const KelSmfMessage& message) {
            m_byChannel[next[message.status & 0x0F]++] = message;
        });
    // Each channel's messages are in time order within each track: merged into time order.
    const auto timeOf = [](const auto& entry) { return entry.time; };
    for (std::size_t channel = 0; channel < 16; ++channel)
        sortByTimeInRuns(m_byChannel.get() + m_channelStart[channel],
                         m_byChannel.get() + m_channelStart[channel + 1], timeOf);
    sortByTimeInRuns(metas.begin(), metas.end(), timeOf);
}

std::uint32_t KelSmfImporter::readVarLen(SmfBytes data, std::size_t& pos, std::size_t end) {
    end = std::min(end, data.size());
    if (pos >= end) fail(msg::kSmfEndOfTrack);
    std::uint32_t value = 0;
    while (true) {
        const std::uint8_t byte = data[pos++];
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) return value;
        if (pos >= end) fail(msg::kSmfEndOfFile);
    }
}

KelSmfHeader KelSmfImporter::readHeader(SmfBytes data, std::size_t& pos) {
    if (pos > data.size() || data.size() - pos < 14) fail(msg::kSmfTooSmall);
    if (!std::equal(data.begin() + static_cast<std::ptrdiff_t>(pos),
                    data.begin() + static_cast<std::ptrdiff_t>(pos + 4), "MThd"))
        fail(msg::kSmfBadHeader);
    if (readBe32(data, pos + 4) != 6) fail(msg::kSmfBadHeaderLength);
    KelSmfHeader header{readBe16(data, pos + 8), readBe16(data, pos + 10), readBe16(data, pos + 12)};
    if (header.format == 2) fail(msg::kSmfMultiSong);
    if (header.format > 1) fail(msg::kSmfBadFormat);
    if (header.division & 0x8000) fail(msg::kSmfSmpte);
    pos += 14;
    return header;
}

SmfBytes KelSmfImporter::readTrackChunk(SmfBytes data, std::size_t& pos) {
    if (pos > data.size() || data.size() - pos < 4) fail(msg::kSmfEndOfFile);
    if (!std::equal(data.begin() + static_cast<std::ptrdiff_t>(pos),
                    data.begin() + static_cast<std::ptrdiff_t>(pos + 4), "MTrk"))
        fail(msg::kSmfBadTrack);
    if (data.size() - pos < 8) fail(msg::kSmfEndOfFile);
    const std::uint32_t length = readBe32(data, pos + 4);
    if (length > data.size() - pos - 8) fail(msg::kSmfEndOfFile);
    const SmfBytes track = data.subspan(pos + 8, length);
    pos += 8 + length;
    return track;
}

void KelSmfImporter::checkFillers(const kel::model::KelTrackList& tracks) {
    std::uint64_t fillers = 0;
    for (const auto& track : tracks)
        for (const auto& event : track) fillers += static_cast<std::uint64_t>(event->getDeltaTime()) / 255;
    if (fillers > kMaxFillers) throw KelModelError(msg::kSongTooSparse, std::to_string(kMaxFillers));
}

bool KelSmfImporter::isMidiFile(SmfBytes bytes) {
    try {
        std::size_t pos = 0;
        readHeader(bytes, pos);
        return true;
    } catch (const KelModelError&) {
        return false;
    }
}

std::int32_t KelSmfImporter::convert(SmfBytes smf, std::int32_t& beatsPerMeasure, KelTrackList& tracks,
                                     int major, int /*minor*/, std::string& warnings,
                                     const InstrumentMap& instrumentMap,
                                     const std::function<void()>& smfRead) {
    warnings.clear();
    std::size_t pos = 0;
    const KelSmfHeader header = readHeader(smf, pos);
    std::vector<SmfBytes> trackRanges;
    trackRanges.reserve(static_cast<std::size_t>(header.trackCount));
    for (int track = 0; track < header.trackCount; ++track) trackRanges.push_back(readTrackChunk(smf, pos));
    KelSmfContent content(trackRanges, major);
    if (content.endTime > std::numeric_limits<std::uint32_t>::max())
        throw kel::model::KelRuntimeError(kErrTickOverflow);
    // What the events are made of is in the content now.
    if (smfRead) smfRead();

    // Built aside, so that a failure leaves the caller's tracks and texts alone.
    std::string copyright = copyrightText;
    std::string title = titleText;
    const std::size_t maxEvents = kEventsPerFileByte * smf.size() + kEventAllowance;
    EventBuilder builder(header.division, major, warnings, maxEvents);
    std::size_t all = 0;
    for (int track = 0; track < static_cast<int>(EventBuilder::kTracks); ++track) {
        std::size_t expected = track == 0   ? 1 + content.metas.size() + content.sysExes.size()
                               : track == 2 ? 2
                                            : 0;
        for (int channel = 4 * track; channel < 4 * track + 4; ++channel)
            expected += content.eventsOf(channel);
        builder.expect(track, expected);
        all += expected;
    }
    KelEvent::expectEvents(std::min(all, maxEvents));

    if (content.needDefaultTempo) builder.timing(0, kDefaultTempo);
    builder.channelChange(2, 1, 0, kChannelBank, kPercussionKelBank);
    builder.channelChange(2, 1, 0, kChannelProgram, 0);
    for (int channel = 0; channel < 16; ++channel) {
        const std::span<const KelSmfMessage> messages = content.channel(channel);
        if (messages.empty()) continue;
        builder.fillingFor(channel / 4, content.eventsOf(channel));
        builder.convertChannel(channel, messages, content.endTime, instrumentMap);
        content.releaseUpTo(channel);
    }
    content.releaseChannels();
    for (const KelSmfMeta& meta : content.metas) {
        switch (meta.type) {
            case 2:
                appendText(copyright, meta.data);
                break;
            case 3:
                appendText(title, meta.data);
                break;
            case 6:
                if (const auto start = cueOfMarker(meta.data)) {
                    auto cue = std::make_unique<kel::model::KelEventCuePoint>();
                    cue->setStart(*start);
                    builder.add(0, meta.time, std::move(cue));
                }
                break;
            case 0x51: {
                // Short or zero tempos are ignored.
                if (meta.data.size() < 3) break;
                const std::uint32_t micros =
                    static_cast<std::uint32_t>(meta.data[0]) << 16 | meta.data[1] << 8 | meta.data[2];
                if (micros == 0) break;
                builder.timing(meta.time, std::max<int>(kMinTempo, static_cast<int>(60000000 / micros)));
                break;
            }
            case 0x58:
                if (!meta.data.empty()) beatsPerMeasure = meta.data[0];
                break;
            default:
                break;
        }
    }
    for (const KelSmfSysEx& sysEx : content.sysExes) {
        const int kind = sysEx.body[3];
        const int x = sysEx.body[5];
        if (kind == 1) {
            auto event = std::make_unique<kel::model::KelEventMasterVolume>();
            event->setVolume(x);
            builder.add(0, sysEx.time, std::move(event));
        } else if (kind == 2) {
            auto event = std::make_unique<kel::model::KelEventMasterBalance>();
            event->setBalance(x);
            builder.add(0, sysEx.time, std::move(event));
        } else {
            auto event = std::make_unique<kel::model::KelEventMasterTune>();
            event->setTune(std::clamp(x - 64, -12, 12));
            builder.add(0, sysEx.time, std::move(event));
        }
    }
    if (content.damagedSysEx) warnings += modelText(msg::kSmfSysExPastTrack);
    KelTrackList built(EventBuilder::kTracks);
    builder.finish(built);
    std::uint32_t length = 0;
    for (const KelTrack& track : built)
        if (!track.empty()) length = std::max(length, track.back()->getTime());
    kel::model::KelFile::clearTracks(tracks);
    tracks = std::move(built);
    copyrightText = std::move(copyright);
    titleText = std::move(title);
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(length, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace kel::forge

namespace kel::forge {

namespace {

// A song the stream does not make as the import would: it is imported whole.
struct NotStreamable : std::exception {};

// The messages a walk looks ahead of a note for its end before it gives the song up.
constexpr int kNoteLookahead = 256;
// The time (ms) that the percussion bank and program of the third track last.
constexpr std::uint32_t kChangeDuration = 10;

// Reads a track's channel messages one at a time. The track was read through whole without a
// fault before; each byte is still checked.
class MessageCursor {
public:
    explicit MessageCursor(SmfBytes track) : m_track(track) {}

    // The next channel message; false at the end of the track.
    bool next(KelSmfMessage& message) {
        const std::size_t end = m_track.size();
        while (m_pos < end) {
            m_time += KelSmfImporter::readVarLen(m_track, m_pos, end);
            int status = byte();
            if (status < 0x80) {
                --m_pos;
                if (m_running < 0) throw NotStreamable{};
                status = m_running;
            } else if (status < 0xF0) {
                m_running = status;
            }
            switch (status) {
                case 0xF0:
                    KelSmfImporter::readVarLen(m_track, m_pos, end);
                    while (byte() != 0xF7) {
                    }
                    break;
                case 0xF2:
                    skip(2);
                    break;
                case 0xF3:
                    skip(1);
                    break;
                case 0xFF:
                    byte();
                    skip(KelSmfImporter::readVarLen(m_track, m_pos, end));
                    break;
                default:
                    // The system messages without data (the first read refused the others).
                    if (status >= 0xF0) break;
                    message.time = static_cast<std::uint32_t>(m_time);
                    message.status = static_cast<std::uint8_t>(status);
                    message.data1 = byte();
                    message.data2 = (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0 ? byte() : 0;
                    return true;
            }
        }
        return false;
    }

private:
    std::uint8_t byte() {
        if (m_pos >= m_track.size()) throw NotStreamable{};
        return m_track[m_pos++];
    }
    void skip(std::uint64_t count) {
        if (count > m_track.size() - m_pos) throw NotStreamable{};
        m_pos += static_cast<std::size_t>(count);
    }

    SmfBytes m_track;
    std::size_t m_pos = 0;
    std::uint64_t m_time = 0;
    int m_running = -1;
};

// One event a channel's messages make: its tick and its bytes.
struct MadeEvent {
    enum Kind : std::uint8_t { kNote, kChange };
    std::uint32_t tick = 0;
    Kind kind = kNote;
    // A note's bytes after its delta time; a channel change's type, channel and value.
    std::array<std::uint8_t, 3> bytes{};
};

// The events of one of channels 0-3 in the order the import makes them, from the one MIDI track
// that holds the channel's messages; as EventBuilder::convertChannel makes them for a channel
// without an instrument map.
class ChannelEvents {
public:
    ChannelEvents(SmfBytes track, int midiChannel) : m_cursor(track), m_midiChannel(midiChannel) {}

    bool next(MadeEvent& event) {
        while (m_taken == m_queued)
            if (!convertNext()) return false;
        event = m_queue[m_taken++];
        return true;
    }

private:
    bool convertNext() {
        m_taken = m_queued = 0;
        KelSmfMessage message;
        while (m_cursor.next(message)) {
            if ((message.status & 0x0F) != m_midiChannel) continue;
            convert(message);
            return true;
        }
        return false;
    }

    void change(const KelSmfMessage& message, int type, int value) {
        m_queue[m_queued++] = {message.time,
                               MadeEvent::kChange,
                               {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(m_midiChannel),
                                static_cast<std::uint8_t>(value)}};
    }

    void convert(const KelSmfMessage& message) {
        const int x = message.data2;
        switch (message.status & 0xF0) {
            case 0x90:
                if (x != 0) note(message);
                break;
            case 0xB0:
                if (m_controls.take(message.data1, x)) break;
                if (const int type = ControllerState::levelOf(message.data1))
                    change(message, type, x / 2);
                else if (message.data1 == 6 && m_controls.rpn == 0)
                    m_bendRange = x / 2;
                break;
            case 0xC0: {
                const int p = message.data1;
                // A drum bank makes the generation check the channel's notes.
                if (m_controls.bankMsb == kPercussionBankMsb) throw NotStreamable{};
                const int bank = p < 64 ? 2 : 3;
                if (bank != m_kelBank) {
                    m_kelBank = bank;
                    change(message, kChannelBank, bank);
                }
                change(message, kChannelProgram, p % 64);
                break;
            }
            case 0xE0: {
                const int bend = (message.data2 / 2 - 32) * m_bendRange + 32;
                // A bend past the range is told as a warning.
                if (bend < 0 || bend > 63) throw NotStreamable{};
                change(message, kChannelPitchBend, bend);
                break;
            }
            default:
                break;
        }
    }

    void note(const KelSmfMessage& message) {
        int key = 0;
        int shiftCode = 0;
        if (!kelNoteKey(message.data1, key, shiftCode)) return;
        // The note ends at the first later note off of its key, found within a few messages;
        // one that ends with its track, or lasts more than one piece, is not made here.
        MessageCursor ahead = m_cursor;
        KelSmfMessage later;
        for (int looked = 0;; ++looked) {
            if (looked == kNoteLookahead || !ahead.next(later)) throw NotStreamable{};
            if ((later.status & 0x0F) == m_midiChannel && later.data1 == message.data1 && isNoteOff(later))
                break;
        }
        const std::uint32_t gate = later.time - message.time;
        if (gate > kMaxGate) throw NotStreamable{};
        m_queue[m_queued++] = {
            message.time,
            MadeEvent::kNote,
            {static_cast<std::uint8_t>(m_midiChannel << 6 | key), static_cast<std::uint8_t>(gate),
             static_cast<std::uint8_t>((message.data2 / 2) << 2 | shiftCode)}};
    }

    MessageCursor m_cursor;
    int m_midiChannel;
    ControllerState m_controls{121};
    int m_kelBank = 255;
    int m_bendRange = 1;
    std::array<MadeEvent, 2> m_queue{};
    std::size_t m_queued = 0;
    std::size_t m_taken = 0;
};

// Hands an event with its delta time to onEvent (when given) as the writer's passes leave it: a
// delta past 255 ticks bridged by fillers of 255 before it. Returns how many events that is.
std::size_t handOver(kel::model::KelEvent& event, std::uint64_t delta,
                     const std::function<void(kel::model::KelEvent&)>* onEvent) {
    constexpr std::uint64_t kMaxDelta = 255;
    std::uint64_t bridges = 0;
    if (delta > kMaxDelta) {
        bridges = (delta - (kMaxDelta + 1)) / kMaxDelta + 1;
        delta -= kMaxDelta * bridges;
    }
    if (onEvent) {
        kel::model::KelEventPlayCtrl filler;
        filler.setCtrlType(kel::model::KelEventPlayCtrl::kFiller);
        filler.setDeltaTime(static_cast<int>(kMaxDelta));
        for (std::uint64_t bridge = 0; bridge < bridges; ++bridge) (*onEvent)(filler);
        event.setDeltaTime(static_cast<int>(delta));
        (*onEvent)(event);
    }
    return static_cast<std::size_t>(bridges) + 1;
}

void handOverEnd(std::uint64_t delta, const std::function<void(kel::model::KelEvent&)>* onEvent,
                 std::size_t& count) {
    kel::model::KelEventPlayCtrl end;
    end.setCtrlType(kel::model::KelEventPlayCtrl::kEndOfTrack);
    count += handOver(end, delta, onEvent);
}

}  // namespace

// What a walk of the first track works out.
struct KelSmfStream::Walk {
    std::uint64_t made = 0;     // events the import makes
    std::uint64_t fillers = 0;  // the fillers KelSmfImporter::checkFillers counts
    std::uint64_t played = 0;   // when the last event has played (ms)
    std::size_t written = 0;    // events of the first track written, fillers and end marker included
    std::uint64_t secondEnd = 0;
};

void KelSmfStream::walkFirstTrack(Walk& walk,
                                  const std::function<void(kel::model::KelEvent&)>* onEvent) const {
    using kel::model::KelTickClock;
    kel::model::KelEventTiming timing;
    timing.setTempo(kDefaultTempo);
    timing.setTimebase(m_division);
    const double tickLength = KelTickClock::tickLengthOf(timing);

    std::vector<ChannelEvents> channels;
    channels.reserve(4);
    std::array<MadeEvent, 5> heads{};
    std::array<bool, 5> live{};
    for (int channel = 0; channel < 4; ++channel) {
        if (m_trackOf[channel] < 0) {
            channels.emplace_back(SmfBytes(), channel);
            continue;
        }
        channels.emplace_back(m_tracks[static_cast<std::size_t>(m_trackOf[channel])], channel);
        live[channel + 1] = channels.back().next(heads[channel + 1]);
    }
    // The default timing leads at tick 0.
    live[0] = true;

    // The import's clock over the ticks (all tracks merged: the others' events are at tick 0).
    KelTickClock clock;
    std::uint32_t current = 0;
    std::uint32_t previousTick = 0;
    // The writer's passes: the clock of the tracks merged by time that gives each event its ticks.
    double merged = 0.0;
    double mergedLength = KelTickClock::kStartTickLength;
    std::uint64_t count = 0;
    std::uint64_t trackCount = 0;
    const auto quantize = [&](std::uint32_t time) {
        const double ticks = std::round((static_cast<double>(time) - merged) / mergedLength);
        if (ticks > 0.0) {
            if (ticks >= static_cast<double>(KelTickClock::kTickLimit - count)) throw NotStreamable{};
            const auto n = static_cast<std::uint64_t>(ticks);
            merged += static_cast<double>(n) * mergedLength;
            count += n;
        }
    };
    // The third track's end marker, at the end of its percussion program, goes in where the
    // merged tracks take it: after the first track's events of its time or before.
    bool secondEnded = false;
    const auto endSecond = [&](std::uint64_t before) {
        if (secondEnded || before <= kChangeDuration) return;
        secondEnded = true;
        quantize(kChangeDuration);
        walk.secondEnd = count;
    };

    std::uint32_t lastTime = 0;
    std::uint32_t lastDuration = 0;
    kel::model::KelEventNote note(kel::model::KelNoteForm::FourBytes);
    kel::model::KelEventChannelChange change;
    while (true) {
        std::size_t source = heads.size();
        for (std::size_t index = 0; index < heads.size(); ++index)
            if (live[index] && (source == heads.size() || heads[index].tick < heads[source].tick))
                source = index;
        if (source == heads.size()) break;
        const MadeEvent made = heads[source];
        live[source] = source == 0 ? false : channels[source - 1].next(heads[source]);

        const std::uint32_t tick = made.tick;
        if (tick != current) {
            if (current == 0) clock.setTickLength(timing);
            current = tick;
        }
        const std::uint32_t importDelta = tick - previousTick;
        if (importDelta > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            throw NotStreamable{};
        previousTick = tick;
        walk.fillers += importDelta / 255;
        ++walk.made;
        const std::uint32_t time = clock.timeAt(tick);

        kel::model::KelEvent* event = &timing;
        std::uint32_t duration = kChangeDuration;
        if (source != 0 && made.kind == MadeEvent::kNote) {
            const std::uint8_t bytes[4] = {0, made.bytes[0], made.bytes[1], made.bytes[2]};
            note = kel::model::KelEventNote(kel::model::KelByteSpan(bytes, 4));
            duration = note.getDuration();
            event = &note;
        } else if (source != 0) {
            change.setChannelChangeType(made.bytes[0]);
            change.setChannel(made.bytes[1] % 4);
            change.setValue(made.bytes[2]);
            event = &change;
        }
        walk.played = std::max<std::uint64_t>(walk.played, std::uint64_t{time} + duration);
        lastTime = time;
        lastDuration = duration;

        endSecond(time);
        quantize(time);
        const std::uint64_t delta = count - trackCount;
        trackCount = count;
        if (source == 0) mergedLength = tickLength;
        walk.written += handOver(*event, delta, onEvent);
    }
    // The end marker: when the last event has played.
    const std::uint64_t end = std::uint64_t{lastTime} + lastDuration;
    if (end > std::numeric_limits<std::uint32_t>::max()) throw NotStreamable{};
    endSecond(end);
    quantize(static_cast<std::uint32_t>(end));
    handOverEnd(count - trackCount, onEvent, walk.written);
    endSecond(std::numeric_limits<std::uint64_t>::max());
}

KelSmfStream::KelSmfStream(SmfBytes smf, int major) : m_smf(smf) {
    try {
        if (major != 3) return;
        std::size_t pos = 0;
        const KelSmfHeader header = KelSmfImporter::readHeader(smf, pos);
        for (int track = 0; track < header.trackCount; ++track)
            m_tracks.push_back(KelSmfImporter::readTrackChunk(smf, pos));
        // The facts of the whole file first: a fault, a channel past the first Kel track or in
        // two MIDI tracks, the meta and SysEx events kept.
        KelSmfContent content;
        for (std::size_t track = 0; track < m_tracks.size(); ++track) {
            content.parseTrack(m_tracks[track], major, true, [&](const KelSmfMessage& message) {
                const int channel = message.status & 0x0F;
                if (channel >= 4) throw NotStreamable{};
                int& from = m_trackOf[static_cast<std::size_t>(channel)];
                if (from >= 0 && from != static_cast<int>(track)) throw NotStreamable{};
                from = static_cast<int>(track);
            });
        }
        if (content.endTime > std::numeric_limits<std::uint32_t>::max() || !content.sysExes.empty() ||
            content.damagedSysEx)
            return;
        for (const KelSmfMeta& meta : content.metas)
            if (meta.type == 0x51 || (meta.type == 6 && cueOfMarker(meta.data))) return;
        m_division = header.division;
        {
            kel::model::KelEventTiming timing;
            timing.setTempo(kDefaultTempo);
            timing.setTimebase(m_division);
            const double tickLength = kel::model::KelTickClock::tickLengthOf(timing);
            if (!(tickLength > 1.0 && tickLength < std::numeric_limits<double>::max())) return;
        }

        Walk walk;
        walkFirstTrack(walk, nullptr);
        // The percussion bank and program of the third track.
        walk.made += 2;
        const std::uint64_t maxEvents =
            KelSmfImporter::kEventsPerFileByte * smf.size() + KelSmfImporter::kEventAllowance;
        if (walk.made > maxEvents || walk.fillers > KelSmfImporter::kMaxFillers) return;
        m_endDeltas = {0, 0, walk.secondEnd, 0};
        m_eventCounts[0] = walk.written;
        for (std::size_t track = 1; track < kTracks; ++track) {
            m_eventCounts[track] = track == 2 ? 2 : 0;
            handOverEnd(m_endDeltas[track], nullptr, m_eventCounts[track]);
        }
        walk.played = std::max<std::uint64_t>(walk.played, kChangeDuration);
        m_lengthMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(walk.played, UINT32_MAX));
        m_streamable = true;
    } catch (const NotStreamable&) {
    } catch (const KelModelError&) {
    } catch (const kel::model::KelRuntimeError&) {
    } catch (const kel::model::KelLogicError&) {
    }
}

void KelSmfStream::forEachEvent(std::size_t track,
                                const std::function<void(kel::model::KelEvent&)>& onEvent) const {
    if (track == 0) {
        Walk walk;
        walkFirstTrack(walk, &onEvent);
        return;
    }
    std::size_t count = 0;
    if (track == 2) {
        // The percussion bank and program at 0.
        kel::model::KelEventChannelChange change;
        change.setChannelChangeType(kChannelBank);
        change.setChannel(1);
        change.setValue(kPercussionKelBank);
        handOver(change, 0, &onEvent);
        change.setChannelChangeType(kChannelProgram);
        change.setValue(0);
        handOver(change, 0, &onEvent);
    }
    handOverEnd(m_endDeltas[track], &onEvent, count);
}

}  // namespace kel::forge
