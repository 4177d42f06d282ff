/*
 * GoogleTest checks of SVG animation timing, from text to fired events. The parse tests feed
 * strings straight to the time, timing item and event name readers and compare the stored numbers.
 * The timeline tests describe elements as Timing rows, which Clock turns into SvgTimed records and
 * registers; after a seek to 0 the clock is advanced, and the hook turns the events that fire into
 * text entries in a log. Rows must be added before that seek, and what they allocate from the
 * arena is given back before the arena is released. The last tests push long lists, many repeats
 * and broken text through the same paths.
 */
#include "SvgArena.h"
#include "SvgEvents.h"
#include "SvgParser.h"
#include "SvgTiming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace kel::svg::timing_test {
namespace {

// Gives a test its own arena, started on a block of 8192 words of 8 bytes, 64 KiB, with malloc and
// free behind the hooks. The vector holds uint64_t so the block is aligned for 8-byte values, and
// it is never resized, because the arena was set up on its address. The destructor body runs
// before the members are destroyed, so the arena is released while the block still exists.
struct Arena {
    std::vector<std::uint64_t> block = std::vector<std::uint64_t>(1 << 13);
    SvgArena* arena;
    Arena() {
        arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
        svgArenaSetHooks(
            arena, nullptr, 1 << 16, [](void*, std::size_t bytes) { return std::malloc(bytes); },
            [](void*, void* p) { std::free(p); });
    }
    ~Arena() { svgArenaRelease(arena); }
};

// The attributes of one timed element, as text.
struct Timing {
    // Tests fill rows with designated initializers, which C++ requires in declaration order, so
    // reordering these fields breaks the rows below.
    std::string id{};
    std::string begin{};
    std::string end{};
    // A row without dur has no simple duration of its own; with no end and no repeatDur either,
    // such an element stays active once begun.
    std::int32_t dur = kSvgTimeUnset;
    double repeatCount = 0;  // < 0: indefinite
    std::int32_t repeatDur = kSvgTimeUnset;
    std::int32_t min = 0;
    std::int32_t max = kSvgTimeUnset;
    std::uint8_t restart = SVG_RESTART_ALWAYS;
    bool freeze = false;
};

// A timeline over timed records built from Timing rows; every fired event is logged as
// "id:kind@time" (DOM codes only).
struct Clock {
    Arena memory;
    SvgTimeline timeline{};
    // A deque, because the timeline is handed the address of each record and add returns it to the
    // test. Appending to a deque leaves existing elements in place, while a growing vector would
    // move them.
    std::deque<SvgTimed> records;
    // Owns the text that the id pointers of the records point into. A short string can keep its
    // characters inside the string object, so these objects must not move either.
    std::deque<std::string> ids;
    std::vector<std::string> log;

    // Stores its own address as the hook's user pointer, so a Clock has to stay where it was
    // constructed for as long as the timeline runs.
    Clock() {
        svgTimelineInit(memory.arena, &timeline);
        timeline.user = this;
        // The lambda captures nothing, so it can serve as a plain function pointer; it finds its
        // Clock through the user argument.
        timeline.hook = [](void* user, SvgTimed* timed, std::uint16_t code, std::int32_t time,
                           std::uint16_t) {
            const char* what = code == kSvgEventBegin    ? "begin"
                               : code == kSvgEventEnd    ? "end"
                               : code == kSvgEventRepeat ? "repeat"
                                                         : nullptr;
            // Codes other than begin, end and repeat leave the name null and are dropped here, so
            // the expected logs need not mention them.
            if (what != nullptr)
                static_cast<Clock*>(user)->log.push_back(std::string(timed->id) + ":" + what + "@" +
                                                         std::to_string(time));
        };
    }
    // The parsed lists were allocated from the arena, so they are freed one by one while it is
    // still alive, then the timeline. The arena member is declared first and therefore destroyed
    // last, after everything that used it.
    ~Clock() {
        for (SvgTimed& timed : records) {
            svgTimingListFree(memory.arena, &timed.begin);
            svgTimingListFree(memory.arena, &timed.end);
        }
        svgTimelineFree(&timeline);
    }
    // Builds one record from a row and registers it as the last step, when its fields are
    // complete. An empty begin or end is not parsed, since the parser refuses empty text; the list
    // then stays as svgTimedInit left it, and an element without begin starts at 0. The returned
    // pointer stays valid for the life of the Clock.
    SvgTimed* add(const Timing& row) {
        SvgTimed& timed = records.emplace_back();
        svgTimedInit(&timed);
        ids.push_back(row.id);
        timed.id = ids.back().c_str();
        if (!row.begin.empty())
            svgParseTimingList(memory.arena, row.begin.data(), row.begin.size(), true, &timed.begin);
        if (!row.end.empty())
            svgParseTimingList(memory.arena, row.end.data(), row.end.size(), false, &timed.end);
        timed.dur = row.dur;
        // Repeat counts are 16.16 fixed point, and the added 0.5 rounds to the nearest step: 1.5
        // gives 98304. A count of 0 gives 0, which stands for no count, and a negative one maps to
        // the indefinite constant.
        timed.repeatCount = row.repeatCount < 0 ? kSvgRepeatIndefinite
                                                : static_cast<std::uint32_t>(row.repeatCount * 65536 + 0.5);
        timed.repeatDur = row.repeatDur;
        timed.min = row.min;
        timed.max = row.max;
        timed.restart = row.restart;
        timed.freeze = row.freeze ? 1 : 0;
        EXPECT_TRUE(svgTimelineAdd(&timeline, &timed));
        return &timed;
    }
    // Seeking to 0 also fires what begins at 0, which is why logs can open with an entry such as
    // "a:begin@0". Call it after the rows are added and before advance.
    void start() { svgTimelineSeek(&timeline, 0); }
    void advance(std::int32_t delta) { svgTimelineAdvance(&timeline, delta, true); }
};

// ---------------------------------------------------------------------------------------
// Time values and begin lists.

TEST(TimingParse, TimeValues) {
    // Plain numbers are seconds, and clock values add up their parts: 1:00:01.5 is 3600000 + 1500
    // = 3601500 ms. A minutes or seconds part of 60, a space before the unit and a fourth part are
    // refused. A huge value is clamped to one below kSvgTimeIndefinite, so it cannot be mistaken
    // for that sentinel.
    const struct {
        const char* text;
        bool ok;
        std::int32_t ms;
    } cases[] = {
        {"2s", true, 2000},
        {"1.5", true, 1500},
        {"250ms", true, 250},
        {"0.5min", true, 30000},
        {"1h", true, 3600000},
        {"02:30", true, 150000},
        {"1:00:01.5", true, 3601500},
        {"-1s", true, -1000},
        {"+3ms", true, 3},
        {"s", false, 0},
        {"2 s", false, 0},
        {"1:60", false, 0},
        {"1:2:3:4", false, 0},
        {"2sec", false, 0},
        {"", false, 0},
        {"99999999999h", true, kSvgTimeIndefinite - 1},
    };
    for (const auto& c : cases) {
        std::int32_t ms = 0;
        const bool ok = svgLexTimeValue(c.text, c.text + std::strlen(c.text), &ms);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The value is compared only when reading succeeded as expected; a wrong verdict has
        // already been reported by the check above.
        if (ok && c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

TEST(TimingParse, WallClockValues) {
    constexpr std::int64_t kDay = 86400000;
    constexpr std::int64_t k20261215 = 20802 * kDay;  // days from 1970-01-01
    struct Case {
        const char* text;
        bool reads;
        std::int64_t wall;
        std::uint8_t form;
        std::int16_t zone;
    };
    // The wall field holds the date and time as written, with the zone kept apart in minutes:
    // 12:00Z, 12:00+01:30 and 12:00-05:00 share one wall value and differ in zone only. Without a
    // date it counts from midnight, so 07:05:30.25 is 25530250. Dates before 1970 come out
    // negative. The calendar is checked too: 29 February reads for 2024 and is refused for 2026.
    const Case cases[] = {
        {"wallclock(12:00)", true, 12 * 3600000, 0, 0},
        {"wallClock( 07:05:30.25 )", true, (7 * 3600 + 5 * 60 + 30) * 1000 + 250, 0, 0},
        {"wallclock(2026-12-15T12:00:00Z)", true, k20261215 + 12 * 3600000, kWallDate | kWallZone, 0},
        {"wallclock(2026-12-15T12:00+01:30)", true, k20261215 + 12 * 3600000, kWallDate | kWallZone, 90},
        {"wallclock(2026-12-15T12:00-05:00)", true, k20261215 + 12 * 3600000, kWallDate | kWallZone, -300},
        {"wallclock(2026-12-15)", true, k20261215, kWallDate, 0},
        {"wallclock(2024-02-29)", true, 19782 * kDay, kWallDate, 0},
        {"wallclock(1969-12-31T23:59:59Z)", true, -1000, kWallDate | kWallZone, 0},
        {"wallclock(2026-02-29)", false, 0, 0, 0},
        {"wallclock(2026-13-01)", false, 0, 0, 0},
        {"wallclock(24:00)", false, 0, 0, 0},
        {"wallclock(12:60)", false, 0, 0, 0},
        {"wallclock(12)", false, 0, 0, 0},
        {"wallclock(12:00 x)", false, 0, 0, 0},
        {"wallclock(12:00+1)", false, 0, 0, 0},
        {"wallclock()", false, 0, 0, 0},
        {"wallclock(2026-12-15T)", false, 0, 0, 0},
    };
    Arena memory;
    for (const Case& c : cases) {
        SvgTimingItem item{};
        const std::uint32_t result =
            svgParseTimingItem(memory.arena, c.text, std::strlen(c.text), true, &item);
        EXPECT_EQ(result, c.reads ? SVG_ATTR_OK : SVG_ATTR_BAD_VALUE) << c.text;
        if (!c.reads || result != SVG_ATTR_OK) continue;
        EXPECT_EQ(item.kind, SVG_TIMING_WALLCLOCK) << c.text;
        EXPECT_EQ(item.wall, c.wall) << c.text;
        EXPECT_EQ(item.wallForm, c.form) << c.text;
        EXPECT_EQ(item.wallZone, c.zone) << c.text;
    }
}

TEST(TimingParse, WallClocksBecomeDocumentTimes) {
    // Document time 0 is 2026-12-15 11:59:58 UTC.
    constexpr std::int64_t kOrigin = 20802LL * 86400000 + (11 * 3600 + 59 * 60 + 58) * 1000LL;
    struct Case {
        const char* text;
        std::int32_t zone;  // the local zone, minutes east of UTC
        std::int64_t time;
    };
    // A zone written in the text wins over the local one. Without it the text is local time, and
    // without a date it falls on the local day that contains the origin. At zone -360, 05:00 is
    // 11:00 UTC, 3598 s before the origin. At zone 721 the origin is already 00:00:58 on the 16th,
    // so 00:00:01 lies 57 s before it.
    const Case cases[] = {
        {"wallclock(12:00)", 0, 2000},
        {"wallclock(13:00)", 60, 2000},
        {"wallclock(05:00)", -360, -3598000},
        {"wallclock(11:59)", 0, -58000},
        {"wallclock(12:00:01Z)", 600, 3000},
        {"wallclock(2026-12-15T12:00:01Z)", 0, 3000},
        {"wallclock(2026-12-15T13:00:03+01:00)", -120, 5000},
        {"wallclock(2026-12-16)", 0, 12 * 3600000 + 2000},
        {"wallclock(2026-12-16)", 60, 11 * 3600000 + 2000},
        {"wallclock(00:00:01)", 0, -(11 * 3600 + 59 * 60 + 57) * 1000LL},
        {"wallclock(00:00:01)", 721, -57000},  // the local day has turned
    };
    Arena memory;
    for (const Case& c : cases) {
        SvgTimingItem item{};
        ASSERT_EQ(svgParseTimingItem(memory.arena, c.text, std::strlen(c.text), true, &item), SVG_ATTR_OK)
            << c.text;
        EXPECT_EQ(svgWallClockOffset(&item, kOrigin, c.zone), c.time) << c.text << " zone " << c.zone;
    }
}

struct ListCase {
    const char* text;
    std::uint32_t result;
    // Expected plain offsets in ascending order, whatever their order in the text: "2s;1s;-1s" is
    // stored as -1000, 1000, 2000.
    std::vector<std::int32_t> offsets;
    // The first item, when there is one.
    std::uint16_t kind;
    // For a repeat reference the iteration number sits above the low 16 bits: repeat(3) is 0x8006
    // with 3 shifted left by 16.
    std::uint32_t code;
    const char* source;
    std::int32_t offset;
};

TEST(TimingParse, BeginLists) {
    // Plain offsets and other items are kept in separate arrays, so "1s;x.load" yields one of
    // each. Parsing stops at the first bad entry but keeps what came before: "1s;.click;2s" keeps
    // 1000, adds an indefinite item and never reaches 2s. A hyphen may belong to an id, so
    // "my-anim.begin-1.5s" refers to my-anim with an offset of -1500. A trailing semicolon is
    // accepted, but text with no entry at all is refused and leaves no item.
    const ListCase cases[] = {
        {"2s;1s;-1s", SVG_ATTR_OK, {-1000, 1000, 2000}, 0, 0, nullptr, 0},
        {" 1s ; 3s ;", SVG_ATTR_OK, {1000, 3000}, 0, 0, nullptr, 0},
        {"a.click+0.5s", SVG_ATTR_OK, {}, SVG_TIMING_EVENT, 0x2006, "a", 500},
        {"a.click + 0.5s", SVG_ATTR_OK, {}, SVG_TIMING_EVENT, 0x2006, "a", 500},
        {"b.end-1s", SVG_ATTR_OK, {}, SVG_TIMING_SYNC_END, 0x8005, "b", -1000},
        {"my-anim.begin-1.5s", SVG_ATTR_OK, {}, SVG_TIMING_SYNC_BEGIN, 0x8004, "my-anim", -1500},
        {"c.repeat(3)", SVG_ATTR_OK, {}, SVG_TIMING_REPEAT, 0x8006 | (3u << 16), "c", 0},
        {"accessKey(x)", SVG_ATTR_OK, {}, SVG_TIMING_ACCESS_KEY, 0x8007, nullptr, 0},
        {"indefinite", SVG_ATTR_OK, {}, SVG_TIMING_INDEFINITE, 0, nullptr, 0},
        {"wallClock(12:00)", SVG_ATTR_OK, {}, SVG_TIMING_WALLCLOCK, 0, nullptr, 0},
        {"click", SVG_ATTR_OK, {}, SVG_TIMING_EVENT, 0x2006, nullptr, 0},
        {"1s;x.load", SVG_ATTR_OK, {1000}, SVG_TIMING_EVENT, 0x0101, "x", 0},
        // Refusals: what does not read ends the list with an indefinite item.
        {"foo", SVG_ATTR_BAD_VALUE, {}, SVG_TIMING_INDEFINITE, 0, nullptr, 0},
        {"end", SVG_ATTR_BAD_VALUE, {}, SVG_TIMING_INDEFINITE, 0, nullptr, 0},
        {"1s;.click;2s", SVG_ATTR_BAD_VALUE, {1000}, SVG_TIMING_INDEFINITE, 0, nullptr, 0},
        {"a.click+", SVG_ATTR_BAD_VALUE, {}, SVG_TIMING_INDEFINITE, 0, nullptr, 0},
        {"a.click garbage", SVG_ATTR_BAD_VALUE, {}, SVG_TIMING_INDEFINITE, 0, nullptr, 0},
        {"c.repeat(x)", SVG_ATTR_BAD_VALUE, {}, SVG_TIMING_INDEFINITE, 0, nullptr, 0},
        {"accessKey()", SVG_ATTR_BAD_VALUE, {}, SVG_TIMING_INDEFINITE, 0, nullptr, 0},
        {"a.Click", SVG_ATTR_BAD_VALUE, {}, SVG_TIMING_INDEFINITE, 0, nullptr, 0},
        {"", SVG_ATTR_BAD_VALUE, {}, 0xFFFF, 0, nullptr, 0},
        {" ; ;", SVG_ATTR_BAD_VALUE, {}, 0xFFFF, 0, nullptr, 0},
    };
    Arena memory;
    for (const ListCase& c : cases) {
        SvgTimingList list{};
        EXPECT_EQ(svgParseTimingList(memory.arena, c.text, std::strlen(c.text), true, &list), c.result)
            << c.text;
        // A fatal check, because the loop below indexes the parsed array by the expected length.
        ASSERT_EQ(list.offsets.length, c.offsets.size()) << c.text;
        for (std::size_t k = 0; k < c.offsets.size(); ++k)
            EXPECT_EQ(reinterpret_cast<std::int32_t*>(list.offsets.data)[k], c.offsets[k]) << c.text;
        if (!c.offsets.empty()) {
            EXPECT_EQ(list.firstOffset, c.offsets[0]) << c.text;
        }
        // A kind of 0xFFFF demands an empty item array. A kind of 0 lets an empty array pass
        // without further checks, and other kinds demand exactly one item.
        if (c.kind == 0xFFFF) {
            EXPECT_EQ(list.items.length, 0u) << c.text;
        } else if (c.kind != 0 || list.items.length > 0) {
            ASSERT_EQ(list.items.length, 1u) << c.text;
            const auto* item = static_cast<SvgTimingItem*>(svgArrayAt(&list.items, 0));
            EXPECT_EQ(item->kind, c.kind) << c.text;
            EXPECT_EQ(item->code, c.code) << c.text;
            EXPECT_EQ(item->offset, c.offset) << c.text;
            if (c.source == nullptr) {
                EXPECT_EQ(item->source, nullptr) << c.text;
            } else {
                ASSERT_NE(item->source, nullptr) << c.text;
                EXPECT_STREQ(item->source, c.source) << c.text;
            }
            EXPECT_EQ(item->isBegin, 1) << c.text;
        }
        svgTimingListFree(memory.arena, &list);
    }
}

// An access key is one whole character: a key beyond ASCII is its code point, not its
// first byte.
TEST(TimingParse, AccessKeyTakesOneUtf8Character) {
    // The keys follow from UTF-8 decoding: C3 A9 carries the bits 0x03 and 0x29, and 0x03 shifted
    // left by 6 plus 0x29 is 0xE9. The rows cover sequences of one to four bytes, and the third
    // also has blanks around the key.
    const struct {
        const char* text;
        std::uint32_t key;
    } cases[] = {{"accessKey(x)", 'x'},
                 {"accessKey(\xC3\xA9)", 0xE9},
                 {"accessKey( \xE2\x82\xAC )", 0x20AC},
                 {"accessKey(\xF0\x9F\x98\x80)", 0x1F600}};
    Arena memory;
    for (const auto& c : cases) {
        SvgTimingItem item{};
        ASSERT_EQ(svgParseTimingItem(memory.arena, c.text, std::strlen(c.text), true, &item), SVG_ATTR_OK)
            << c.text;
        EXPECT_EQ(item.key, c.key) << c.text;
    }
    // Two characters, a stray continuation byte and a cut sequence are refused.
    for (const char* bad :
         {"accessKey(ab)", "accessKey(\x80)", "accessKey(\xE2\x82)", "accessKey(\xC0\xAF)"}) {
        // The last string is a fourth kind of refusal: C0 AF is an overlong two-byte form of '/',
        // which UTF-8 does not allow.
        SvgTimingItem item{};
        EXPECT_EQ(svgParseTimingItem(memory.arena, bad, std::strlen(bad), true, &item), SVG_ATTR_BAD_VALUE)
            << bad;
        svgArenaFree(memory.arena, item.source);
    }
}

// Names are matched by pointer and length, with case significant, and 0 means no such event. An
// "ev:" prefix is skipped, but a prefix with nothing after it is not a name. The category pointer
// may be null when the caller does not need it.
TEST(TimingParse, EventTypeNames) {
    std::uint8_t kind = 0xFF;
    EXPECT_EQ(svgEventTypeFromName("click", 5, &kind), 0x2006);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(svgEventTypeFromName("ev:click", 8, &kind), 0x2006);
    EXPECT_EQ(svgEventTypeFromName("SVGLoad", 7, &kind), 0x0101);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(svgEventTypeFromName("DOMFocusOut", 11, nullptr), 0x1002);
    EXPECT_EQ(svgEventTypeFromName("endEvent", 8, nullptr), 0x8002);
    EXPECT_EQ(svgEventTypeFromName("ev:", 3, nullptr), 0);
    EXPECT_EQ(svgEventTypeFromName("Click", 5, nullptr), 0);
    EXPECT_EQ(svgEventTypeFromName("clickx", 5, nullptr), 0x2006);  // only the length given counts
}

// ---------------------------------------------------------------------------------------
// Active durations.

TEST(Timing, ActiveDuration) {
    // The active duration is the smaller of dur times repeatCount and repeatDur, where given: 2000
    // x 3 is 6000, cut to 5000, while 2000 x 2 stays 4000 under the same limit. A repeatDur alone
    // makes the element repeat until that time, and it also bounds an indefinite count. Fractions
    // round to the nearest millisecond, so 333 x 1.5 = 499.5 becomes 500.
    const struct {
        std::int32_t dur;
        double repeatCount;
        std::int32_t repeatDur;
        std::int32_t active;
    } cases[] = {
        {2000, 0, kSvgTimeUnset, 2000},
        {2000, 1.5, kSvgTimeUnset, 3000},
        {2000, 3, 5000, 5000},
        {2000, 2, 5000, 4000},
        {2000, 0, 5000, 5000},
        {kSvgTimeUnset, 0, kSvgTimeUnset, kSvgTimeIndefinite},
        {2000, -1, kSvgTimeUnset, kSvgTimeIndefinite},
        {2000, -1, 4500, 4500},
        {0, 3, kSvgTimeUnset, 0},
        {333, 1.5, kSvgTimeUnset, 500},
    };
    for (const auto& c : cases) {
        SvgTimed timed{};
        svgTimedInit(&timed);
        timed.dur = c.dur;
        timed.repeatCount = c.repeatCount < 0 ? kSvgRepeatIndefinite
                                              : static_cast<std::uint32_t>(c.repeatCount * 65536 + 0.5);
        timed.repeatDur = c.repeatDur;
        EXPECT_EQ(svgActiveDuration(&timed), c.active) << c.dur << " x " << c.repeatCount;
    }
}

// ---------------------------------------------------------------------------------------
// Intervals, in one advance and in small steps.

struct IntervalCase {
    const char* name;
    Timing timing;
    // Total time to advance. Keep it a multiple of 100, or the stepped run would stop later than
    // the single advance.
    std::int32_t to;
    // The complete log in firing order; a missing, extra or misplaced event fails the case.
    std::vector<std::string> events;
    std::uint8_t state;
};

TEST(Timing, IntervalsFireTheirEventsInOrder) {
    // With restart always, begins at 1s and 2s and a dur of 5000 log the end of the cut interval
    // at 2000 before the new begin at 2000, which then runs to 7000. A begin of -1s logs its begin
    // at 0 but counts from -1000, so a dur of 3000 ends at 2000. A min of 2000 moves an end asked
    // for at 500 to 2000. With min 2000 above max 1000 both are ignored, and the end stays at
    // 3000.
    const IntervalCase cases[] = {
        {"begin and end inside one advance",
         {.id = "a", .begin = "2s", .dur = 1000},
         10000,
         {"a:begin@2000", "a:end@3000"},
         SVG_TIMED_FINISHED},
        {"repeatCount 1.5",
         {.id = "a", .begin = "0s", .dur = 2000, .repeatCount = 1.5},
         10000,
         {"a:begin@0", "a:repeat@2000", "a:end@3000"},
         SVG_TIMED_FINISHED},
        {"repeatDur 5s with repeatCount 3",
         {.id = "a", .dur = 2000, .repeatCount = 3, .repeatDur = 5000},
         10000,
         {"a:begin@0", "a:repeat@2000", "a:repeat@4000", "a:end@5000"},
         SVG_TIMED_FINISHED},
        {"restart never keeps only the first interval",
         {.id = "a", .begin = "1s;3s", .dur = 1000, .restart = SVG_RESTART_NEVER},
         10000,
         {"a:begin@1000", "a:end@2000"},
         SVG_TIMED_ENDED},
        {"restart always runs both",
         {.id = "a", .begin = "1s;3s", .dur = 1000},
         10000,
         {"a:begin@1000", "a:end@2000", "a:begin@3000", "a:end@4000"},
         SVG_TIMED_FINISHED},
        {"restart always cuts a running interval",
         {.id = "a", .begin = "1s;2s", .dur = 5000},
         10000,
         {"a:begin@1000", "a:end@2000", "a:begin@2000", "a:end@7000"},
         SVG_TIMED_FINISHED},
        {"whenNotActive ignores a begin inside the interval",
         {.id = "a", .begin = "1s;2s", .dur = 5000, .restart = SVG_RESTART_WHEN_NOT_ACTIVE},
         10000,
         {"a:begin@1000", "a:end@6000"},
         SVG_TIMED_FINISHED},
        {"fill freeze",
         {.id = "a", .dur = 1000, .freeze = true},
         5000,
         {"a:begin@0", "a:end@1000"},
         SVG_TIMED_FROZEN},
        {"end list before the active end",
         {.id = "a", .end = "1.5s;4s", .dur = 1000, .repeatCount = -1},
         10000,
         {"a:begin@0", "a:repeat@1000", "a:end@1500"},
         SVG_TIMED_FINISHED},
        {"max shortens",
         {.id = "a", .dur = 4000, .max = 1000},
         10000,
         {"a:begin@0", "a:end@1000"},
         SVG_TIMED_FINISHED},
        {"min lengthens up to the active duration",
         {.id = "a", .end = "0.5s", .dur = 3000, .min = 2000},
         10000,
         {"a:begin@0", "a:end@2000"},
         SVG_TIMED_FINISHED},
        {"min lengthens beyond the simple duration",
         {.id = "a", .dur = 1000, .min = 2000},
         10000,
         {"a:begin@0", "a:end@2000"},
         SVG_TIMED_FINISHED},
        {"max below min leaves both out",
         {.id = "a", .dur = 3000, .min = 2000, .max = 1000},
         10000,
         {"a:begin@0", "a:end@3000"},
         SVG_TIMED_FINISHED},
        {"a negative begin starts inside the interval",
         {.id = "a", .begin = "-1s", .dur = 3000},
         10000,
         {"a:begin@0", "a:end@2000"},
         SVG_TIMED_FINISHED},
        {"no dur and no end stays active",
         {.id = "a", .begin = "1s"},
         10000,
         {"a:begin@1000"},
         SVG_TIMED_ACTIVE},
        {"indefinite never begins",
         {.id = "a", .begin = "indefinite", .dur = 1000},
         10000,
         {},
         SVG_TIMED_WAITING},
        {"a wall-clock begin without a wall clock never resolves",
         {.id = "a", .begin = "wallClock(12:00)", .dur = 1000},
         10000,
         {},
         SVG_TIMED_WAITING},
    };
    for (const IntervalCase& c : cases) {
        // Each case runs twice on a fresh Clock, and both runs must give the same log. Events
        // therefore have to carry the time they belong to, not the time the advance stopped at.
        for (int stepped = 0; stepped < 2; ++stepped) {
            Clock clock;
            SvgTimed* timed = clock.add(c.timing);
            clock.start();
            if (stepped) {
                for (std::int32_t t = 0; t < c.to; t += 100) clock.advance(100);
            } else {
                clock.advance(c.to);
            }
            EXPECT_EQ(clock.log, c.events) << c.name << (stepped ? " (100 ms steps)" : " (one advance)");
            EXPECT_EQ(timed->state, c.state) << c.name;
        }
    }
}

// Repeats: events at each boundary when stepping over them, and the iteration the
// value would use.
TEST(Timing, RepeatsAndSimpleTime) {
    Clock clock;
    SvgTimed* timed = clock.add({.id = "a", .dur = 2000, .repeatCount = 1.5, .freeze = true});
    clock.start();
    clock.advance(10000);
    EXPECT_EQ(clock.log, (std::vector<std::string>{"a:begin@0", "a:repeat@2000", "a:end@3000"}));
    // Frozen half way into the second iteration.
    std::int32_t simple = -1;
    std::uint16_t iteration = 0;
    // The timeline stands at 10000, but a frozen element keeps the position of its end: 3000 is
    // 1000 into the second iteration, and iterations count from 0.
    ASSERT_TRUE(svgTimedSimpleTime(timed, clock.timeline.time, &simple, &iteration));
    EXPECT_EQ(simple, 1000);
    EXPECT_EQ(iteration, 1);

    // A whole number of repeats freezes on the last value of the last iteration.
    Clock whole;
    SvgTimed* two = whole.add({.id = "b", .dur = 1000, .repeatCount = 2, .freeze = true});
    whole.start();
    whole.advance(5000);
    ASSERT_TRUE(svgTimedSimpleTime(two, whole.timeline.time, &simple, &iteration));
    // The end at 2000 is an exact multiple of dur. Plain division would give time 0 of iteration
    // 2, so the freeze has to hold the full 1000 of iteration 1 instead.
    EXPECT_EQ(simple, 1000);
    EXPECT_EQ(iteration, 1);

    // Removed after its end: no effect.
    Clock removed;
    SvgTimed* gone = removed.add({.id = "c", .dur = 1000});
    removed.start();
    removed.advance(500);
    ASSERT_TRUE(svgTimedSimpleTime(gone, removed.timeline.time, &simple, &iteration));
    EXPECT_EQ(simple, 500);
    removed.advance(1000);
    EXPECT_FALSE(svgTimedSimpleTime(gone, removed.timeline.time, &simple, &iteration));
}

// Syncbase and repeat references chain elements; the events keep document time order.
TEST(Timing, SyncbaseChains) {
    // Here a runs from 1000 to 2000, so b begins at 2000 + 500 = 2500. The begin of c works out to
    // 2250, earlier than the begin it depends on, and is logged at 2500 together with b. Its end
    // is 1000 + 3000 = 4000, well before its dur would run out. The reference from d to e shows
    // that an id may be used before its element is added.
    Clock clock;
    clock.add({.id = "a", .begin = "1s", .dur = 1000});
    clock.add({.id = "b", .begin = "a.end+0.5s", .dur = 1000});
    clock.add({.id = "c", .begin = "b.begin-0.25s", .end = "a.begin+3s", .dur = 5000});
    SvgTimed* d = clock.add({.id = "d", .begin = "e.repeat(2)", .dur = 100});
    clock.add({.id = "e", .dur = 300, .repeatCount = 4});
    clock.start();
    clock.advance(10000);
    const std::vector<std::string> expected = {
        "e:begin@0",    "e:repeat@300", "e:repeat@600", "d:begin@600", "d:end@700",
        "e:repeat@900", "a:begin@1000", "e:end@1200",   "a:end@2000",  "b:begin@2500",
        "c:begin@2500", "b:end@3500",   "c:end@4000",
    };
    EXPECT_EQ(clock.log, expected);
    EXPECT_EQ(d->state, SVG_TIMED_ENDED);
}

TEST(Timing, EventsAndAccessKeys) {
    Clock clock;
    SvgTimed* a = clock.add({.id = "a", .begin = "button.click+1s", .dur = 1000});
    SvgTimed* k = clock.add({.id = "k", .begin = "accessKey(\xC3\xA9)", .dur = 1000});
    clock.start();
    clock.advance(500);
    // Dispatch returns true only if some element waits for both this source and this code; a right
    // code from another id or another code from the right id starts nothing.
    EXPECT_FALSE(svgTimelineDispatch(&clock.timeline, "other", 0x2006));
    EXPECT_FALSE(svgTimelineDispatch(&clock.timeline, "button", 0x2001));
    EXPECT_TRUE(svgTimelineDispatch(&clock.timeline, "button", 0x2006));
    // 0xC3 alone is not the key: only the whole character is.
    EXPECT_FALSE(svgTimelineKey(&clock.timeline, 0xC3));
    EXPECT_TRUE(svgTimelineKey(&clock.timeline, 0xE9));
    // Both triggers came at 500, so k runs from 500 to 1500 and a, with its offset of 1s, from
    // 1500 to 2500. The advance stops exactly at 2500, and an event due at the stopping time still
    // fires.
    clock.advance(2000);
    EXPECT_EQ(clock.log,
              (std::vector<std::string>{"k:begin@500", "a:begin@1500", "k:end@1500", "a:end@2500"}));
    EXPECT_EQ(a->state, SVG_TIMED_ENDED);
    EXPECT_EQ(k->state, SVG_TIMED_ENDED);
}

// A seek back re-runs the intervals from 0: the same state as going forward to that time.
TEST(Timing, BackwardSeekMatchesForwardRun) {
    // Going forward, a runs 1000 to 2500 and 4000 to 5500, b follows each of its ends for 1400 ms,
    // and c lasts from 500 until b begins at 2500. The seek targets fall before, inside and
    // between these intervals, and exactly on the shared instant 2500.
    const Timing rows[] = {
        {.id = "a", .begin = "1s;4s", .dur = 1500, .freeze = true},
        {.id = "b", .begin = "a.end", .dur = 700, .repeatCount = 2},
        {.id = "c", .begin = "0.5s", .end = "b.begin", .restart = SVG_RESTART_NEVER},
    };
    for (std::int32_t back : {0, 900, 2500, 3100, 4000, 6000}) {
        Clock forward;
        Clock seeking;
        for (const Timing& row : rows) {
            forward.add(row);
            seeking.add(row);
        }
        forward.start();
        forward.advance(back);
        seeking.start();
        // 8000 lies past the last end, 5500 + 1400 = 6900, so the seek back has to undo finished
        // intervals and the begins derived from them.
        seeking.advance(8000);
        svgTimelineSeek(&seeking.timeline, back);
        // Both clocks received the rows in the same order, so equal indexes mean the same element.
        // The bound 3 must follow the number of rows.
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(seeking.records[k].state, forward.records[k].state) << back << " " << rows[k].id;
            EXPECT_EQ(seeking.records[k].iteration, forward.records[k].iteration) << back;
        }
        EXPECT_EQ(seeking.timeline.time, back);
    }
}

TEST(Timing, TimelineState) {
    // Scheduled means that what comes next has a known time, be it a begin or an end. Open means
    // the timeline cannot tell when it will finish: an element waits for an event, repeats
    // indefinitely or has no end. Done is expected once the sole interval is over and no begin is
    // left.
    const struct {
        Timing timing;
        std::int32_t at;
        std::uint8_t state;
    } cases[] = {
        {{.id = "a", .begin = "2s", .dur = 1000}, 1000, SVG_TIMELINE_SCHEDULED},
        {{.id = "a", .begin = "2s", .dur = 1000}, 2500, SVG_TIMELINE_SCHEDULED},
        {{.id = "a", .begin = "2s", .dur = 1000}, 5000, SVG_TIMELINE_DONE},
        {{.id = "a", .begin = "x.click", .dur = 1000}, 5000, SVG_TIMELINE_OPEN},
        {{.id = "a", .dur = 1000, .repeatCount = 2}, 500, SVG_TIMELINE_SCHEDULED},
        {{.id = "a", .dur = 1000, .repeatCount = -1}, 5000, SVG_TIMELINE_OPEN},
        {{.id = "a", .begin = "1s"}, 5000, SVG_TIMELINE_OPEN},
    };
    for (const auto& c : cases) {
        Clock clock;
        clock.add(c.timing);
        clock.start();
        clock.advance(c.at);
        EXPECT_EQ(clock.timeline.state, c.state) << c.timing.begin << " at " << c.at;
    }
}

TEST(Timing, RemovedElementsDropOutOfReferences) {
    Clock clock;
    SvgTimed* a = clock.add({.id = "a", .begin = "1s", .dur = 1000});
    SvgTimed* b = clock.add({.id = "b", .begin = "a.end", .dur = 1000});
    clock.start();
    // Removed at time 0, before its begin at 1000, so a fires nothing itself and b never learns of
    // an end. The Clock still owns the record and frees its lists later.
    svgTimelineRemove(&clock.timeline, a);
    clock.advance(5000);
    EXPECT_TRUE(clock.log.empty());
    EXPECT_EQ(b->state, SVG_TIMED_WAITING);
    EXPECT_EQ(clock.timeline.elements.length, 1u);
}

// ---------------------------------------------------------------------------------------
// Bad input finishes within bounds.

TEST(TimingBounds, ManyIndefiniteRepeatsSoughtFar) {
    Clock clock;
    for (int k = 0; k < 1000; ++k) {
        clock.add({.id = "a" + std::to_string(k), .dur = 10, .repeatCount = -1});
    }
    // Without a hook nothing is logged; otherwise the seek would build about six million strings,
    // 6000 repeats for each of 1000 elements, and the time limit would measure those as well.
    clock.timeline.hook = nullptr;
    const auto started = std::chrono::steady_clock::now();
    svgTimelineSeek(&clock.timeline, 60000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // 60000 / 10 = 6000: the seek lands exactly on a boundary, and the new iteration already
    // counts there.
    EXPECT_EQ(clock.records[999].iteration, 6000);
    EXPECT_EQ(clock.records[0].state, SVG_TIMED_ACTIVE);
    // Still usable: back to the start.
    svgTimelineSeek(&clock.timeline, 5);
    EXPECT_EQ(clock.records[0].iteration, 0);
}

TEST(TimingBounds, LongBeginListsAndGarbage) {
    std::string list;
    // Offsets run from 0 to 29997 in steps of 3 ms. With a dur of 1 each of these intervals is
    // over before the next listed begin. Every entry ends in a semicolon, so the references can be
    // appended directly.
    for (int k = 0; k < 10000; ++k) list += std::to_string(k * 3) + "ms;";
    list += "a.begin+1s;accessKey(q);b.repeat(7)";
    Clock clock;
    SvgTimed* timed = clock.add({.id = "a", .begin = list, .dur = 1});
    EXPECT_EQ(timed->begin.offsets.length, 10000u);
    EXPECT_EQ(timed->begin.items.length, 3u);
    clock.timeline.hook = nullptr;
    clock.start();
    // Goes well past the last listed offset, 29997, so the long list is worked through in a single
    // advance.
    clock.advance(40000);
    EXPECT_EQ(timed->state, SVG_TIMED_ENDED);

    // Arbitrary bytes: every prefix of a nasty text parses to some answer, never past its end.
    const std::string nasty =
        "a.b.c.repeat(99999999999999)-.5s;\xFF\xFE;accessKey(\xF4\x90\x80\x80);1:2:3.;--1s;a..end";
    Arena memory;
    // The bounds include both the empty text and the whole one, so parsing gets cut off at each
    // byte, also in the middle of a number, a name or a UTF-8 sequence.
    for (std::size_t length = 0; length <= nasty.size(); ++length) {
        // Each prefix gets its own buffer of exactly its length, without a terminating zero. A
        // read past the end then leaves the allocation, where a memory checker can notice it,
        // instead of quietly landing on the rest of the longer string.
        std::vector<char> copy(nasty.begin(), nasty.begin() + static_cast<std::ptrdiff_t>(length));
        SvgTimingList parsed{};
        const std::uint32_t result =
            svgParseTimingList(memory.arena, copy.data(), copy.size(), false, &parsed);
        EXPECT_TRUE(result == SVG_ATTR_OK || result == SVG_ATTR_BAD_VALUE);
        // Freed after a refusal as well, since a refused list can still hold the entries read
        // before the bad one.
        svgTimingListFree(memory.arena, &parsed);
    }
}

}  // namespace
}  // namespace kel::svg::timing_test
