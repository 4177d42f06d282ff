// The synth input's tick clock against a synthesizer that logs each call with the tick
// it arrives in: note-ons and note-offs, repeated notes, timing records, the type-10
// split, empty and broken samples.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelsynthfilter/CKELSynthTickClock.h"

namespace keltest {
namespace {

using namespace kel::base;
using kel::synth::com::UCHAR;
using kel::synthfilter::CKELSynthTickClock;

// Stands in for the synthesizer the clock drives: every event method funnels into add(), which
// turns the call into one text line, so a test can compare a whole run as a list of strings, order
// included.
class LoggingSynth final : public kel::synth::com::IKELSynthMIDIEvents {
public:
    // Borrowed, not owned. It must be set before the first event call, because add() dereferences
    // it unchecked.
    const CKELSynthTickClock* clock = nullptr;
    std::vector<std::string> log;

    HRESULT QueryInterface(const kel::com::IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so references are not counted and Release never
    // deletes it.
    kel::com::ULONG AddRef() override { return 1; }
    kel::com::ULONG Release() override { return 1; }
    HRESULT doMasterVolume(UCHAR v) override { return add("vol", {v}); }
    HRESULT doMasterBalance(UCHAR v) override { return add("bal", {v}); }
    HRESULT doMasterCoarseTune(UCHAR v) override { return add("tune", {v}); }
    HRESULT doProgramChange(UCHAR c, UCHAR p) override { return add("prog", {c, p}); }
    HRESULT doChangeBank(UCHAR c, UCHAR b) override { return add("bank", {c, b}); }
    HRESULT doChangeVolume(UCHAR c, UCHAR v) override { return add("chvol", {c, v}); }
    HRESULT doChangePanpot(UCHAR c, UCHAR p) override { return add("pan", {c, p}); }
    HRESULT doPitchBend(UCHAR c, UCHAR b) override { return add("bend", {c, b}); }
    HRESULT doPitchBend2(UCHAR c, UCHAR m, UCHAR l) override { return add("bend2", {c, m, l}); }
    HRESULT doPitchBendRange(UCHAR c, UCHAR r) override { return add("range", {c, r}); }
    HRESULT doNoteOn(UCHAR c, UCHAR k, UCHAR v) override { return add("on", {c, k, v}); }
    HRESULT doNoteOff(UCHAR c, UCHAR k) override { return add("off", {c, k}); }

private:
    // Reads the tick number at the moment of the call, so a line shows the tick the clock was in
    // when it made the call. The int list makes UCHAR arguments print as numbers, not characters:
    // doNoteOff(1, 60) in tick 6 gives "t6 off 1 60".
    HRESULT add(const char* name, std::initializer_list<int> args) {
        std::string entry = "t" + std::to_string(clock->tickNumber()) + " " + name;
        for (int a : args) entry += " " + std::to_string(a);
        log.push_back(entry);
        return S_OK;
    }
};

using Bytes = std::vector<std::uint8_t>;

// Lays the words out as little-endian 32-bit values, the first being the record type: 200 becomes
// the bytes C8 00 00 00.
Bytes record(std::initializer_list<std::uint32_t> words) {
    Bytes out;
    for (std::uint32_t w : words)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
    return out;
}

// Puts several records back to back in one sample, so that they are dispatched in the same tick.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct TimedSample {
    std::int64_t startMs;
    Bytes data;
};

// Plays the samples through the clock until frameStopMs; each sample acts at the first
// tick at or after its time.
std::vector<std::string> play(const std::vector<TimedSample>& samples, std::int64_t frameStopMs,
                              HRESULT* result = nullptr) {
    CKELSynthTickClock clock;
    LoggingSynth synth;
    synth.clock = &clock;
    // Lives outside the callback so that the position carries over from tick to tick and each
    // dispatched sample acts once. The samples must be in order of startMs, since the loop stops
    // at the first one not yet due.
    std::size_t next = 0;
    const HRESULT hr = clock.ProcessUntil(frameStopMs * 10000, synth, [&](std::int64_t tickTime) -> HRESULT {
        // Milliseconds become 100 ns units here. With 10 ms ticks a sample at 25 ms (250000) is
        // passed over at 200000 and acts at 300000, which is tick 3.
        while (next < samples.size() && samples[next].startMs * 10000 <= tickTime) {
            if (HRESULT dispatched = clock.DispatchRecords(samples[next].data, synth); FAILED(dispatched))
                return dispatched;
            ++next;
        }
        return 0;
    });
    if (result != nullptr) *result = hr;
    return synth.log;
}

TEST(SynthTickClock, RecordStreams) {
    struct Case {
        const char* name;
        std::vector<TimedSample> samples;
        std::int64_t untilMs;
        std::vector<std::string> log;
    };
    // Note records hold type 11, channel, key, duration in ticks and velocity. A start in tick 3
    // with duration 3 ends in tick 6. In the overlap case the second note arrives in tick 2 with
    // duration 1, so the pending note-off moves from tick 10 to tick 3 and no second note-on is
    // logged. The type-10 values come out as two 7-bit halves of the doubled value: 8191 gives
    // 16382 = 127 x 128 + 126, and 4096 gives 8192 = 64 x 128 + 0.
    const Case cases[] = {
        {"note at the first tick at or after its time; note-off after the duration",
         {{25, record({11, 1, 60, 3, 100})}},
         100,
         {"t3 on 1 60 100", "t6 off 1 60"}},
        {"duration 0 sounds one tick",
         {{0, record({11, 0, 40, 0, 64})}},
         50,
         {"t0 on 0 40 64", "t1 off 0 40"}},
        {"an overlapping same key only moves its note-off, also earlier",
         {{0, record({11, 2, 50, 10, 90})}, {20, record({11, 2, 50, 1, 30})}},
         200,
         {"t0 on 2 50 90", "t3 off 2 50"}},
        {"due note-offs before the tick's records, in start order",
         {{0, join({record({11, 0, 1, 2, 10}), record({11, 0, 2, 2, 10})})}, {20, record({5, 0, 7})}},
         50,
         {"t0 on 0 1 10", "t0 on 0 2 10", "t2 off 0 1", "t2 off 0 2", "t2 prog 0 7"}},
        {"a timing record changes the tick length from the next tick on; tick 0 lasts 10 ms",
         // 600000000 / 96 / 125 = 50000: ticks of 5 ms after tick 0.
         {{0, join({record({0, 96, 125}), record({11, 0, 9, 4, 1})})}},
         60,
         {"t0 on 0 9 1", "t4 off 0 9"}},
        {"the type-10 split and the one-word records",
         {{0, join({record({10, 3, 8191}), record({10, 3, 4096}), record({1, 64}), record({2, 66}),
                    record({3, 127}), record({4, 1, 2}), record({6, 1, 3}), record({7, 1, 4}),
                    record({8, 1, 5}), record({9, 1, 12})})}},
         5,
         {"t0 bend2 3 127 126", "t0 bend2 3 64 0", "t0 bal 64", "t0 tune 66", "t0 vol 127", "t0 bank 1 2",
          "t0 pan 1 3", "t0 chvol 1 4", "t0 bend 1 5", "t0 range 1 12"}},
        {"empty and one-byte samples carry nothing",
         {{0, {}}, {0, {7}}, {10, record({3, 5})}},
         20,
         {"t1 vol 5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(play(c.samples, c.untilMs), c.log) << c.name;
}

TEST(SynthTickClock, UnknownRecordTypeStopsTheSampleAfterTheRecordsBeforeIt) {
    HRESULT hr = S_OK;
    const auto log = play({{0, join({record({3, 9}), record({12, 0, 0}), record({3, 10})})}}, 30, &hr);
    // ProcessUntil reports E_FAIL here, although DispatchRecords itself answers an unknown type
    // with E_UNEXPECTED, as checked below.
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(log, (std::vector<std::string>{"t0 vol 9"}));
    CKELSynthTickClock clock;
    LoggingSynth synth;
    synth.clock = &clock;
    EXPECT_EQ(clock.DispatchRecords(record({200}), synth), E_UNEXPECTED);
    // A record cut short by the end of the sample is not read.
    const Bytes cut = record({11, 0, 1, 2});
    // A note record needs five words and this one has four. Unlike an unknown type, that is no
    // error.
    EXPECT_EQ(clock.DispatchRecords(cut, synth), S_OK);
    EXPECT_TRUE(synth.log.empty());
    // Timing records that would give no tick length keep the ticks' length.
    EXPECT_EQ(clock.DispatchRecords(join({record({0, 0, 125}), record({0, 100000, 100000})}), synth), S_OK);
    // The first record would divide by zero; the second gives 600000000 / 100000 / 100000, which
    // is 0 in whole numbers. A length of 0 would keep tick times from advancing.
    EXPECT_GE(clock.tickLength(), 1);
}

TEST(SynthTickClock, SegmentStartMovesTickZeroAndResetForgetsNotes) {
    CKELSynthTickClock clock;
    LoggingSynth synth;
    synth.clock = &clock;
    // A segment start of 1.5 s puts tick 0 at -1.5 s, so the segment start itself falls at time 0,
    // which is tick 150 at 10 ms a tick.
    clock.ResetTimeline(15'000'000);
    EXPECT_EQ(clock.tickTime(), -15'000'000);
    // Dispatched without ProcessUntil, so the clock is still in tick 0 and a duration of 10 makes
    // the note end at tick 10.
    clock.DispatchRecords(record({11, 0, 5, 10, 1}), synth);
    EXPECT_TRUE(clock.notesPending());
    EXPECT_EQ(clock.lastNoteEnd(), 10);
    clock.ResetTimeline(0);
    EXPECT_FALSE(clock.notesPending());
    EXPECT_EQ(clock.tickNumber(), 0);
    EXPECT_EQ(clock.tickTime(), 0);
}

}  // namespace
}  // namespace keltest
