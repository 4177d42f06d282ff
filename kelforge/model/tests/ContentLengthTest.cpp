// The content's length worked out from what the makers tell of their events, held to the length
// of the whole generated model: the same length, or the same error, and the same log lines and
// notices, for layouts of every maker, of the passes' special cases and of random entries.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "LayoutEntries.h"
#include "MakerLayout.h"
#include "MorphWriter.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelDataWipe.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "testsupport/AdtsBuilder.h"

namespace kel::forge::test {
namespace {

using kel::model::KelEvent;
// 4,294,967,295, the last millisecond a 32-bit time can hold; one more wraps to 0. The cases near
// the clock's end are placed by counting back from it.
constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();

// What asking for the length gave: the length or the error raised, and what was reported.
struct Outcome {
    // Empty when the call threw; error then holds the text instead. A length of 0 is therefore
    // still told apart from a failure.
    std::optional<std::uint32_t> length;
    std::string error;
    std::vector<std::string> logs;
    std::vector<std::uint32_t> notices;
    // Compares the four fields in full, so the same log lines in another order, or one notice
    // more, make two outcomes differ even when their lengths agree.
    bool operator==(const Outcome&) const = default;
};

// Used by the test framework when a comparison fails. It prints how many logs and notices there
// were, not their contents, so two outcomes can print alike and still be unequal.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << (o.length ? std::to_string(*o.length) : "error " + o.error) << ", " << o.logs.size() << " logs, "
        << o.notices.size() << " notices";
    return out;
}

Outcome outcomeOf(MakerLayout& f, bool generating) {
    // The reporter collects across calls, so it is emptied first; otherwise the second way asked
    // would be charged with the first one's lines as well.
    f.reporter.logs.clear();
    f.reporter.notices.clear();
    Outcome outcome;
    try {
        outcome.length = generating ? f.layout->computeLengthMsByGenerating() : f.layout->computeLengthMs();
    } catch (const std::exception& e) {
        // The exception's dynamic type goes in front of its message, so both ways must throw the
        // same class and not merely the same words. Anything not derived from std::exception
        // passes through and fails the test.
        outcome.error = std::string(typeid(e).name()) + ": " + e.what();
    }
    // Copied after the try block, so what was reported before a throw is compared too.
    outcome.logs = f.reporter.logs;
    outcome.notices = f.reporter.notices;
    return outcome;
}

// Both ways, the fast one first: the generating one must not see anything the other left.
Outcome expectSameOutcome(MakerLayout& f, const std::string& name) {
    const Outcome fast = outcomeOf(f, false);
    const Outcome generated = outcomeOf(f, true);
    EXPECT_EQ(fast, generated) << name;
    // The third call shows that neither earlier one changed the layout: a value cached or an event
    // altered while generating would make this answer differ from the first.
    EXPECT_EQ(outcomeOf(f, false), fast) << name << ": asked again";
    return generated;
}

// Puts an entry with data on its track from start to end, as a workspace read places it: no
// timing rule is asked, so entries may overlap or lie anywhere.
KelResourceInfo& put(MakerLayout& f, KelLayoutType type, std::unique_ptr<KelData> data, std::uint32_t start,
                     std::uint32_t end, int channel = 0) {
    // The stored entry goes in first, with no data, to obtain an id from the layout; the rest is
    // then filled in on the pool's own entry. Callers must pass end no smaller than start, since
    // the unsigned difference would wrap to a huge length.
    std::vector<std::uint32_t> ids;
    KelLayoutOutputs out;
    f.layout->insertResources(storedEntry(static_cast<int>(type), channel, end - start, 0, nullptr), ids,
                              out);
    KelResourceInfo& entry = f.layout->findPoolEntry(ids.back());
    entry.data = std::move(data);
    entry.start = start;
    entry.end = end;
    entry.length = end - start;
    entry.placed = true;
    // Comes last, when the entry already holds its final start, end and placed flag, so the
    // placement is added with the times the test asked for.
    f.layout->addPlacement(entry);
    return entry;
}

std::unique_ptr<KelDataText> text(std::string words, bool clearAtEnd, int hAlign = 2, int vAlign = 2) {
    auto data = std::make_unique<KelDataText>();
    data->text = std::move(words);
    data->clearAtEnd = clearAtEnd;
    data->hAlign = hAlign;
    data->vAlign = vAlign;
    return data;
}

std::unique_ptr<KelDataWipe> wipe(std::int32_t bytes) {
    auto data = std::make_unique<KelDataWipe>();
    data->byteCount = bytes;
    return data;
}

std::unique_ptr<KelDataLED> led(std::int32_t color) {
    auto data = std::make_unique<KelDataLED>();
    data->color = color;
    return data;
}

std::unique_ptr<KelDataVibrate> vibration(std::int32_t pattern) {
    auto data = std::make_unique<KelDataVibrate>();
    data->pattern = pattern;
    return data;
}

std::unique_ptr<KelDataLoop> loop(std::int32_t count, bool infinite) {
    auto data = std::make_unique<KelDataLoop>();
    data->count = count;
    data->infinite = infinite;
    return data;
}

// Equal format, size and fill give byte-for-byte equal waves, which is how the cases below get a
// wave that replays an earlier one; another fill makes a new wave. The volume and balance can vary
// without touching those bytes.
std::unique_ptr<KelDataAudio> wave(std::int32_t format, std::size_t bytes, std::uint8_t fill = 0x5A,
                                   std::int32_t rate = 16000, std::int32_t blockAlign = 256,
                                   std::int32_t volume = 50, std::int32_t balance = 32) {
    auto data = std::make_unique<KelDataAudio>();
    data->format = format;
    data->encoded = Bytes(bytes, fill);
    data->rate = rate;
    data->blockAlign = blockAlign;
    data->volume = volume;
    data->balance = balance;
    return data;
}

// The stream is built from real ADTS frames and not from a fill byte, one per count, so 40 asks
// for 40 frames one after another.
std::unique_ptr<KelDataAudio> aacWave(int frames) {
    Bytes stream;
    for (int i = 0; i < frames; ++i) kel::testsupport::append(stream, kel::testsupport::adtsFrame({}));
    auto data = std::make_unique<KelDataAudio>();
    data->format = KelDataAudio::kFormatAac;
    data->encoded = stream;
    data->rate = 44100;
    data->volume = 50;
    data->balance = 32;
    return data;
}

std::unique_ptr<KelDataPicture> picture(bool clearAtEnd) {
    auto data = std::make_unique<KelDataPicture>();
    data->setEncoded(pngHead(16, 8), KelDataPicture::kFormatPng);
    data->majorVersion = 5;
    data->clearAtEnd = clearAtEnd;
    return data;
}

// A song's events, each at its time from the song's start on its track.
struct SongEvent {
    // An index into the song's tracks, separate from the channel the event itself carries: the
    // drum cases put channel 1 notes on track 2.
    std::size_t track;
    std::uint32_t time;
    std::unique_ptr<KelEvent> event;
};

std::unique_ptr<KelEvent> note(int channel, int key, int gate) {
    auto event = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
    event->setChannel(channel);
    event->setKey(key);
    event->setGate(gate);
    event->setVelocity(40);
    return event;
}

std::unique_ptr<KelEvent> timing(int timebase, int tempo) {
    auto event = std::make_unique<kel::model::KelEventTiming>();
    event->setTimebase(timebase);
    event->setTempo(tempo);
    return event;
}

std::unique_ptr<KelEvent> masterVolume(int volume) {
    auto event = std::make_unique<kel::model::KelEventMasterVolume>();
    event->setVolume(volume);
    return event;
}

std::unique_ptr<KelEvent> bank(int channel, int value) {
    auto event = std::make_unique<kel::model::KelEventChannelChange>();
    event->setChannelChangeType(2);
    event->setChannel(channel);
    event->setValue(value);
    return event;
}

// levels is stored as the song's majorVersion. Times are counted from the song's start, so an
// event at 300 in a song placed at 100 belongs at 400 ms.
std::unique_ptr<KelDataVorsyn> song(std::vector<SongEvent> events, int levels = 4) {
    auto data = std::make_unique<KelDataVorsyn>();
    data->majorVersion = levels;
    // Sorting lets a case list its events by meaning and still gives each track rising times. It
    // must be stable: a bank change and a note both at 0 keep the order they were written in, and
    // the note needs the bank before it.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    for (auto& [track, time, event] : events) {
        event->setTime(time);
        data->tracks[track].push_back(std::move(event));
    }
    return data;
}

// SongEvent owns its event and cannot be copied, so a braced vector of them would not compile; an
// initializer list hands out copies. Each argument is moved in here instead, in the order given.
template <typename... Events>
std::vector<SongEvent> eventsOf(Events... events) {
    std::vector<SongEvent> list;
    (list.push_back(std::move(events)), ...);
    return list;
}

// An animation of three frames and those frames placed from start, each `step` ms apart.
void animation(MakerLayout& f, std::uint32_t start, std::uint32_t step) {
    auto data = std::make_unique<KelDataAnimation>();
    data->kind = KelDataAnimation::kKindMorph;
    data->storedData = test::writeMorph(test::walkingSquare(3, 100));
    data->workingData = data->storedData;
    data->frameTimes = {0, 100, 200};
    data->majorVersion = 5;
    // The whole is put before its frames because they need its data as their parent. Its span is
    // three steps: from 1000 with a step of 400 it ends at 2200, while frameTimes stay 0, 100 and
    // 200 whatever the step.
    KelResourceInfo& whole = put(f, KelLayoutType::Animation, std::move(data), start, start + 3 * step);
    // Moving the unique_ptr into the entry left the object where it was, so this pointer holds as
    // long as the entry keeps that data. The frames borrow it and do not own it.
    auto* parent = dynamic_cast<KelDataAnimation*>(whole.data.get());
    for (int number = 0; number < 3; ++number) {
        auto frame = std::make_unique<KelDataAnimationFrame>();
        frame->number = number;
        frame->setParent(parent);
        // With start 1000 and step 400 the frames begin at 1000, 1400 and 1800, each ending where
        // the next begins.
        const std::uint32_t at = start + static_cast<std::uint32_t>(number) * step;
        put(f, KelLayoutType::AnimationFrame, std::move(frame), at, at + step);
    }
}

// One row of the table: a layout version, a function that fills the fresh layout, and the drum
// setting, which rows leave out unless they need it on.
struct LengthCase {
    const char* name;
    std::string version;
    std::function<void(MakerLayout&)> fill;
    bool drumCheckOnly = false;
};

TEST(ContentLength, EveryMakersEventsAndEveryPassGiveTheLengthOfTheGeneratedModel) {
    using T = KelLayoutType;
    // A row passes when both ways agree, even if they agree on an error; whether a row gives a
    // length at all is not checked here. The name is what a failure prints.
    const std::vector<LengthCase> cases = {
        {"nothing placed", "0530", [](MakerLayout&) {}},
        {"texts, cleared or followed, and wipes", "0530",
         [](MakerLayout& f) {
             put(f, T::Text, text("one", true), 1000, 2000);
             put(f, T::Text, text("two", true), 2005, 3000);  // follows within 10 ms: no clear
             // Starts 500 ms after the last text ends, well outside the 10 ms, and differs from
             // its neighbours in asking for no clear and in both alignments.
             put(f, T::Text, text("three", false, 0, 5), 3500, 9000);
             put(f, T::Text, text("four", true), 9100, 12000);
             // Covers a negative count, zero, small counts and a large one. The time follows from
             // the count, so the wipes never coincide: -1 lands at 12,500, 0 at 12,600 and 900 at
             // 102,600, each with no duration.
             for (const std::int32_t bytes : {-1, 0, 1, 2, 5, 900}) {
                 const auto at = static_cast<std::uint32_t>(12500 + 100 * (bytes + 1));
                 put(f, T::Wipe, wipe(bytes), at, at);
             }
         }},
        {"a text too long for its packet", "0530",
         [](MakerLayout& f) { put(f, T::Text, text(std::string(0xFFFF, 'a'), false), 100, 200); }},
        {"a text one byte short of too long", "0530",
         [](MakerLayout& f) { put(f, T::Text, text(std::string(0xFFFD, 'a'), true), 100, 200); }},
        {"LED and vibration, close and apart", "0530",
         [](MakerLayout& f) {
             put(f, T::LED, led(3), 0, 1000);
             put(f, T::LED, led(15), 1050, 2000);  // within 100 ms: stays on
             // Begins 500 ms after the previous light ends, so this gap is the one that counts as
             // apart.
             put(f, T::LED, led(0), 2500, 4100);
             put(f, T::Vibrate, vibration(1), 500, 1500);
             put(f, T::Vibrate, vibration(2), 1400, 5000);  // starts before the last ends
         }},
        {"an LED colour never chosen", "0530", [](MakerLayout& f) { put(f, T::LED, led(-1), 0, 1000); }},
        {"a vibration pattern out of range", "0530",
         [](MakerLayout& f) { put(f, T::Vibrate, vibration(99), 0, 1000); }},
        {"loops of every count", "0530",
         [](MakerLayout& f) {
             // Each loop lasts 700 ms and the next starts 1000 ms after it did, so they never
             // overlap: 100 to 800, then 1100 to 1800, up to 4800. The last pair has a count as
             // well as the infinite flag.
             std::uint32_t at = 100;
             for (const auto& [count, infinite] :
                  {std::pair{1, false}, std::pair{15, false}, std::pair{0, false}, std::pair{20, false},
                   std::pair{4, true}}) {
                 put(f, T::Loops, loop(count, infinite), at, at + 700);
                 at += 1000;
             }
         }},
        {"loops in a version without them", "0200",
         [](MakerLayout& f) {
             put(f, T::Text, text("t", false), 0, 100);
             // The loop runs to 9000 ms while the text is sent at 0, so if just one of the two
             // ways counted the loop, the lengths would lie far apart.
             put(f, T::Loops, loop(2, false), 100, 9000);
         }},
        {"speech waves sent and replayed, volumes and balances", "0530",
         [](MakerLayout& f) {
             // 2725 bytes: three runs of 875 and a short one of 100. The next wave has the same
             // bytes and so can be replayed; the one after changes fill, channel, volume and
             // balance together.
             put(f, T::Wave, wave(KelDataAudio::kFormatSpeech, 875 * 3 + 100), 0, 1600);
             put(f, T::Wave, wave(KelDataAudio::kFormatSpeech, 875 * 3 + 100), 5000, 6600);
             put(f, T::Wave, wave(KelDataAudio::kFormatSpeech, 875, 0x11, 0, 0, 60, 10), 7000, 7500, 2);
             // An empty wave with no duration, on a channel of its own, for the path where there
             // is nothing to send.
             put(f, T::Wave, wave(KelDataAudio::kFormatSpeech, 0, 0x22), 8000, 8000, 3);
         }},
        {"ADPCM waves of every packet count", "0530",
         [](MakerLayout& f) {
             put(f, T::Wave, wave(KelDataAudio::kFormatAdpcm, 100), 0, 10);  // no whole block
             // 785 bytes make three blocks of 256 with 17 bytes over. The fill and size return in
             // the last wave of this case, making that one the replay.
             put(f, T::Wave, wave(KelDataAudio::kFormatAdpcm, 256 * 3 + 17, 0x33), 100, 300);
             // The size is written in blocks of 256 but the block here is 512: 17,925 bytes are 35
             // whole blocks and 5 bytes over.
             put(f, T::Wave, wave(KelDataAudio::kFormatAdpcm, 256 * 70 + 5, 0x44, 32000, 512), 1000, 5000, 1);
             put(f, T::Wave, wave(KelDataAudio::kFormatAdpcm, 256 * 3 + 17, 0x33), 6000, 6200);
         }},
        {"an ADPCM wave ending in a short packet", "0530",
         [](MakerLayout& f) { put(f, T::Wave, wave(KelDataAudio::kFormatAdpcm, 256 * 40 + 9), 0, 10); }},
        {"ADPCM at a rate the packet refuses", "0530",
         [](MakerLayout& f) { put(f, T::Wave, wave(KelDataAudio::kFormatAdpcm, 600, 1, 11025), 0, 100); }},
        {"ADPCM blocks too large for a packet", "0530",
         [](MakerLayout& f) {
             put(f, T::Wave, wave(KelDataAudio::kFormatAdpcm, 9000, 1, 8000, 4095), 0, 100);
         }},
        {"ADPCM without a rate", "0530",
         [](MakerLayout& f) { put(f, T::Wave, wave(KelDataAudio::kFormatAdpcm, 600, 1, 0), 0, 100); }},
        {"a replayed ADPCM wave without a rate", "0530",
         [](MakerLayout& f) {
             // The same 600 bytes come first as speech and then as ADPCM with a rate of 0, so the
             // wave that lacks a rate is one whose bytes were already sent.
             put(f, T::Wave, wave(KelDataAudio::kFormatSpeech, 600, 7), 0, 100);
             put(f, T::Wave, wave(KelDataAudio::kFormatAdpcm, 600, 7, 0), 200, 300, 1);
         }},
        {"a wave volume out of range", "0530",
         [](MakerLayout& f) {
             put(f, T::Wave, wave(KelDataAudio::kFormatSpeech, 875, 1, 0, 0, 80), 0, 500);
         }},
        {"a wave of an MPEG format", "0530", [](MakerLayout& f) { put(f, T::Wave, wave(2, 875), 0, 500); }},
        {"AAC waves sent and replayed", "0530",
         [](MakerLayout& f) {
             put(f, T::Wave, aacWave(40), 300, 1300);
             put(f, T::Wave, aacWave(40), 2000, 3000);
             put(f, T::Text, text("t", false), 0, 100);
         }},
        {"pictures, cleared or followed", "0530",
         [](MakerLayout& f) {
             put(f, T::Image, picture(true), 100, 1000);  // starts before its lead
             // Ends 100 ms before the next picture starts, whereas the one after that leaves 5000
             // ms before the last. The table thus has a near and a distant successor, with and
             // without a clear.
             put(f, T::Image, picture(true), 1500, 2500);
             put(f, T::Image, picture(false), 2600, 4000);
             put(f, T::Image, picture(true), 9000, 9900);
         }},
        {"animations among pictures", "0530",
         [](MakerLayout& f) {
             animation(f, 1000, 400);
             // Ten pictures, from 900 to 2250, against an animation from 1000 to 2200: one starts
             // before it, one after it, and the one at 1350 is still showing when the second frame
             // starts at 1400.
             for (std::uint32_t at = 900; at < 2400; at += 150)
                 put(f, T::Image, picture(false), at, at + 100);
             // Frames 50 ms apart, much closer than the 400 ms of the first animation and with no
             // pictures among them.
             animation(f, 5000, 50);
         }},
        {"a song with tempo changes", "0530",
         [](MakerLayout& f) {
             // The timings sit on track 0 while the notes are spread over the others, so a note's
             // place depends on changes made on another track. Notes fall after the first and
             // second timing and after the third.
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 0, timing(48, 125)}, SongEvent{1, 0, note(0, 20, 200)},
                               SongEvent{0, 900, timing(96, 60)}, SongEvent{1, 1000, note(1, 22, 90)},
                               SongEvent{3, 1500, note(3, 30, 255)}, SongEvent{0, 2000, timing(960, 255)},
                               SongEvent{2, 2100, note(2, 22, 120)})),
                 700, 3000);
         }},
        {"master volumes on the first track and another", "0530",
         [](MakerLayout& f) {
             // The first-track volumes and the one on track 1 differ in kind for this case. The
             // latest, at 9950 in the song, would stand at 10,050 ms, far past the note at 600, so
             // keeping or dropping it shows in the length.
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 0, masterVolume(100)}, SongEvent{0, 500, note(0, 20, 100)},
                               SongEvent{0, 9000, masterVolume(40)}, SongEvent{0, 9900, masterVolume(30)},
                               SongEvent{1, 9950, masterVolume(20)})),
                 100, 12000);
         }},
        {"a lone master volume last", "0530",
         [](MakerLayout& f) {
             // The volume at 7000 is the last event by a wide margin, with the note at 50 before
             // it, so the length tells whether a single volume is kept at its own time.
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 50, note(0, 20, 100)}, SongEvent{0, 7000, masterVolume(1)})), 0,
                 8000);
         }},
        {"short drum notes the check lengthens", "0530",
         [](MakerLayout& f) {
             put(f, T::Midi,
                 song(eventsOf(SongEvent{2, 0, note(1, 38, 5)}, SongEvent{2, 10, note(1, 38, 5)},
                               SongEvent{2, 40, note(1, 40, 2)})),
                 0, 1000);
         }},
        {"short drum notes, only checked", "0530",
         [](MakerLayout& f) {
             // The same song as in the case before, with the check-only flag set, so the two rows
             // differ in nothing but whether the short notes may be lengthened.
             put(f, T::Midi,
                 song(eventsOf(SongEvent{2, 0, note(1, 38, 5)}, SongEvent{2, 10, note(1, 38, 5)},
                               SongEvent{2, 40, note(1, 40, 2)})),
                 0, 1000);
         },
         true},
        {"a drum bank on another channel", "0530",
         [](MakerLayout& f) {
             // The bank change shares time 0 with the first note and is listed first, so it is in
             // force when that note is reached. Channel 2 becomes a drum channel by it, the
             // reverse of the next case.
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 0, bank(2, 62)}, SongEvent{0, 0, note(2, 38, 3)},
                               SongEvent{0, 100, note(2, 38, 9)})),
                 0, 1000);
         }},
        {"a melodic bank on the drum channel", "0530",
         [](MakerLayout& f) {
             put(f, T::Midi,
                 song(eventsOf(SongEvent{2, 0, bank(1, 3)}, SongEvent{2, 0, note(1, 38, 3)},
                               SongEvent{2, 100, note(1, 38, 9)})),
                 0, 1000);
         }},
        {"short notes on melodic channels", "0530",
         [](MakerLayout& f) {
             // Gates as short as in the drum cases, but on channels 0 and 3 and with no bank
             // change, so a drum rule applied too widely would show up here.
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 0, note(0, 38, 3)}, SongEvent{0, 100, note(0, 38, 9)},
                               SongEvent{3, 0, note(3, 38, 3)})),
                 0, 1000);
         }},
        {"levels converted", "0200",
         [](MakerLayout& f) {
             // The song carries level 3 and not the default 4, and the layout is version 0200, so
             // the note values have to be converted on the way.
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 0, note(0, 60, 100)}, SongEvent{0, 300, note(1, 20, 60)}), 3), 0,
                 1000);
         }},
        {"loops over a song's timings", "0530",
         [](MakerLayout& f) {
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 0, timing(24, 200)}, SongEvent{0, 10, note(0, 20, 100)},
                               SongEvent{0, 2000, timing(480, 30)}, SongEvent{1, 2500, note(1, 20, 100)})),
                 0, 3000);
             // This loop lies wholly under the first timing. The next one starts at 2000, exactly
             // where the timing changes, and encloses the note at 2500.
             put(f, T::Loops, loop(3, false), 500, 1500);
             put(f, T::Loops, loop(3, true), 2000, 2800);
         }},
        {"a text ending past the clock", "0530",
         [](MakerLayout& f) { put(f, T::Text, text("late", false), kLast - 5, kLast); }},
        {"a cleared text at the clock's end", "0530",
         [](MakerLayout& f) {
             put(f, T::Text, text("late", true), kLast - 100, kLast);
             // Put second though it lies first in time, so the case also covers entries that are
             // not added in time order.
             put(f, T::Text, text("early", false), 0, 100);
         }},
        {"notes past the clock's end", "0530",
         [](MakerLayout& f) {
             // Both notes start inside the clock, at kLast - 400 and kLast - 100, so what runs
             // past it is whatever follows their starts.
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 0, note(0, 20, 100)}, SongEvent{0, 300, note(0, 22, 60)})),
                 kLast - 400, kLast);
         }},
        {"short ticks far out", "0530",
         [](MakerLayout& f) {
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 0, timing(960, 255)}, SongEvent{0, 10, note(0, 20, 100)})), 0,
                 1000);
             // 3,000,000,000 fits an unsigned 32-bit time but not a signed one, so a signed step
             // anywhere on the way would go wrong here. The two-thousand-million text in the next
             // case fits both.
             put(f, T::Text, text("far", false), 3'000'000'000u, 3'000'000'100u);
         }},
        {"a song without tempo and a text far out", "0530",
         [](MakerLayout& f) {
             // The tempo is 0, a divisor that any conversion between ticks and milliseconds has to
             // deal with.
             put(f, T::Midi,
                 song(eventsOf(SongEvent{0, 0, timing(6, 0)}, SongEvent{0, 10, note(0, 20, 100)})), 0, 1000);
             put(f, T::Text, text("far", false), 2'000'000'000u, 2'000'000'100u);
         }},
    };
    for (const LengthCase& c : cases) {
        // A new layout for each row, so entries, ids and waves already sent cannot carry over. The
        // drum setting is made before the layout is filled.
        MakerLayout f(c.version);
        f.layout->setDrumNotesCheckOnly(c.drumCheckOnly);
        c.fill(f);
        expectSameOutcome(f, c.name);
    }
}

TEST(ContentLength, TheCasesAboveReachWhatTheyAreAbout) {
    // A few of the table's outcomes pinned, so that it cannot pass by raising everywhere.
    MakerLayout texts;
    put(texts, KelLayoutType::Text, text("one", true), 1000, 2000);
    // The clear falls at the text's end, 2000, and the length runs 10 ms beyond it. The other
    // lengths pinned in this file stand 10 ms past their last event too.
    EXPECT_EQ(outcomeOf(texts, false).length, 2010u) << "the clear control at the end";

    MakerLayout tooLong;
    put(tooLong, KelLayoutType::Text, text(std::string(0xFFFF, 'a'), false), 100, 200);
    EXPECT_FALSE(outcomeOf(tooLong, false).error.empty());

    MakerLayout volumes;
    put(volumes, KelLayoutType::Midi,
        song(eventsOf(SongEvent{0, 0, masterVolume(100)}, SongEvent{0, 9000, masterVolume(40)},
                      SongEvent{0, 9900, masterVolume(30)})),
        100, 12000);
    const Outcome dropped = outcomeOf(volumes, false);
    // 0 + 10: neither the volumes at 9000 and 9900 nor the song's own start at 100 count towards
    // it.
    EXPECT_EQ(dropped.length, 10u) << "the one volume kept stands at 0";
    EXPECT_EQ(dropped.logs.size(), 1u);

    MakerLayout late;
    // Starting at kLast - 5, a further 10 ms would reach kLast + 5, which no 32-bit time can hold,
    // so an error is expected and not a small wrapped length.
    put(late, KelLayoutType::Text, text("late", false), kLast - 5, kLast);
    EXPECT_FALSE(outcomeOf(late, false).error.empty()) << "its end marker lies past 32 bits";
}

// The workspace the open benchmarks read: a song, 100 waves of a tenth of a second, 600 texts,
// 100 LED and 100 vibration controls and 99 loops.
TEST(ContentLength, AThousandResources) {
    // 1 song, 100 waves, 600 texts, 200 controls and 99 loops add up to the thousand.
    MakerLayout f("0530");
    put(f, KelLayoutType::Midi,
        song(eventsOf(SongEvent{0, 0, timing(48, 120)}, SongEvent{0, 0, note(0, 24, 48)})), 0, 800);
    // The waves share size and fill, so the first carries the data and the rest can be replays of
    // it.
    for (std::uint32_t i = 0; i < 100; ++i)
        put(f, KelLayoutType::Wave, wave(KelDataAudio::kFormatSpeech, 175), i * 300, i * 300 + 100);
    for (std::uint32_t i = 0; i < 600; ++i)
        put(f, KelLayoutType::Text, text("t" + std::to_string(i), false), i * 100, i * 100 + 50);
    // Each light ends 200 ms before the next begins, more than the 100 ms within which it would
    // stay on.
    for (std::uint32_t i = 0; i < 100; ++i) {
        put(f, KelLayoutType::LED, led(3), i * 300, i * 300 + 100);
        put(f, KelLayoutType::Vibrate, vibration(3), i * 300, i * 300 + 100);
    }
    // Each loop fills the 100 ms right after a wave, and the last ends at 29,600, so loops have no
    // part in the final length.
    for (std::uint32_t i = 0; i < 99; ++i)
        put(f, KelLayoutType::Loops, loop(2, false), i * 300 + 100, i * 300 + 200);
    const Outcome outcome = expectSameOutcome(f, "a thousand resources");
    EXPECT_EQ(outcome.length, 59'910u) << "the last text's packet, at 59,900 ms";
}

// Random entries of every kind on their tracks, at random places (overlapping, with `far` at the
// clock's end now and then), with now and then a value a maker or an event refuses. (The writer
// bridges the silence up to the clock's end with millions of fillers: few layouts go there.)
void fillAtRandom(MakerLayout& f, std::mt19937& rng, bool far) {
    // n must be at least 1: n - 1 wraps for 0 and would allow any 32-bit number. Both ends are
    // included, so below(9) gives 0 to 8.
    const auto below = [&](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
    };
    const auto chance = [&](std::uint32_t percent) { return below(100) < percent; };
    const auto value = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(rng);
    };
    const int entries = value(1, 30);
    for (int i = 0; i < entries; ++i) {
        // Without far the chance is not drawn at all, so the flag also shifts every later draw.
        // With it, about one entry in ten starts in the last two seconds of the clock.
        const std::uint32_t start = far && chance(10) ? kLast - below(2000) : below(60000);
        const std::uint32_t length = below(4000);
        // Compared by subtraction because start + length could wrap: from kLast - 500 a length of
        // 1000 is cut to end at kLast. This keeps end no smaller than start, as put needs.
        const std::uint32_t end = start > kLast - length ? kLast : start + length;
        switch (below(9)) {
            case 0:
                put(f, KelLayoutType::Text,
                    text(std::string(below(20), 'x'), chance(50), value(0, 4), value(0, 4)), start, end);
                break;
            case 1:
                put(f, KelLayoutType::Wipe, wipe(value(-1, 7)), start, start);
                break;
            case 2:
                // -1 is the colour never chosen, rare enough that most layouts still reach a
                // length; the pattern 40 below plays the same part for vibrations.
                put(f, KelLayoutType::LED, led(chance(3) ? -1 : value(0, 15)), start, end);
                break;
            case 3:
                put(f, KelLayoutType::Vibrate, vibration(chance(3) ? 40 : value(0, 3)), start, end);
                break;
            case 4:
                put(f, KelLayoutType::Loops, loop(value(-1, 17), chance(30)), start, end);
                break;
            case 5: {
                const bool adpcm = chance(50);
                const std::int32_t format = chance(2) ? 3
                                            : adpcm   ? KelDataAudio::kFormatAdpcm
                                                      : KelDataAudio::kFormatSpeech;
                // 8000, 16,000 or 32,000, with 11,025, the rate the ADPCM packet refuses, about
                // three times in a hundred.
                const std::int32_t rate = chance(3) ? 11025 : 8000 << below(3);
                // A few fills only, so that waves are replayed.
                put(f, KelLayoutType::Wave,
                    wave(format, below(3000), static_cast<std::uint8_t>(below(3)), rate,
                         chance(50) ? 256 : 512, chance(2) ? 70 : value(40, 50), value(30, 32)),
                    start, end, value(0, 3));
                break;
            }
            case 6: {
                std::vector<SongEvent> events;
                const int count = value(1, 12);
                for (int e = 0; e < count; ++e) {
                    const auto track = static_cast<std::size_t>(below(4));
                    const std::uint32_t at = below(3000);
                    // Timings, volumes and banks get one draw in five each, and notes the
                    // remaining two.
                    switch (below(5)) {
                        case 0:
                            // Timebases 6, 12, 24, 48, 96 and 192. The tempo never falls to 0; the
                            // table has its own case for that.
                            events.push_back({track, at, timing(6 << below(6), value(20, 255))});
                            break;
                        case 1:
                            events.push_back({track, at, masterVolume(value(0, 127))});
                            break;
                        case 2:
                            events.push_back({track, at, bank(value(0, 3), chance(50) ? 62 : value(0, 63))});
                            break;
                        default:
                            events.push_back({track, at, note(value(0, 3), value(0, 62), value(0, 255))});
                    }
                }
                put(f, KelLayoutType::Midi, song(std::move(events), chance(10) ? 2 : 4), start, end);
                break;
            }
            case 7:
                put(f, KelLayoutType::Image, picture(chance(50)), start, end);
                break;
            default:
                // An animation is placed by its start and step alone, without the clamped end. Its
                // three steps take at most 900 ms, so moving a late start back by 4000 keeps start
                // + 3 * step from wrapping.
                animation(f, start > kLast - 4000 ? start - 4000 : start, below(300) + 1);
        }
    }
}

TEST(ContentLength, RandomLayoutsGiveTheLengthOfTheGeneratedModel) {
    // The fixed seed repeats the same layouts from run to run, but the standard leaves the
    // distributions' method to the library, so another platform may draw others. A failing round
    // depends on all rounds before it, since they share this generator.
    std::mt19937 rng(20261217);
    int lengths = 0;
    for (int round = 0; round < 300; ++round) {
        const char* versions[] = {"0530", "0300", "0200", "0511"};
        MakerLayout f(versions[round % 4]);
        f.layout->setDrumNotesCheckOnly(round % 7 == 0);
        // Six rounds of the 300 go far: 0, 50 and so on to 250. By the version cycle they fall on
        // 0530 and 0200 in turn.
        fillAtRandom(f, rng, round % 50 == 0);
        // Counts rounds in which the generated model gave a length, so that the test cannot pass
        // by both ways failing alike throughout.
        if (expectSameOutcome(f, "round " + std::to_string(round)).length) ++lengths;
    }
    // Most layouts have a length; errors are the rarer outcome.
    EXPECT_GT(lengths, 150);
}

}  // namespace
}  // namespace kel::forge::test
