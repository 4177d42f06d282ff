#pragma once
// The timing model of the timed elements: begin and end lists, intervals, repeats,
// restarts, freezing and ending, the timing events they fire, and the clock of a time
// container that steps so that no begin, repeat or end inside one move is missed.
//
// Times are milliseconds relative to the container's start. A timed record is owned by
// the caller; the timeline only points at the records it was given.

#include <cstddef>
#include <cstdint>

#include "SvgContainers.h"

namespace kel::svg {

struct SvgArena;

inline constexpr std::int32_t kSvgTimeIndefinite = 0x7FFFFFFF;
inline constexpr std::int32_t kSvgTimeUnset = -1;
// Repeat counts are 16.16; this one is `indefinite`.
inline constexpr std::uint32_t kSvgRepeatIndefinite = 0xFFFFFFFF;

enum SvgTimingKind : std::uint16_t {
    SVG_TIMING_OFFSET = 0,
    SVG_TIMING_WALLCLOCK = 1,
    SVG_TIMING_INDEFINITE = 2,
    SVG_TIMING_SYNC_BEGIN = 3,
    SVG_TIMING_SYNC_END = 4,
    SVG_TIMING_EVENT = 5,
    SVG_TIMING_REPEAT = 6,
    SVG_TIMING_ACCESS_KEY = 7,
};

struct SvgTimed;

// One event-based entry of a begin or end list.
struct SvgTimingItem {
    std::int32_t offset;
    std::uint32_t code;  // low 16 bits the event code, high 16 bits the repeat iteration
    std::uint32_t key;   // an access key's character (a Unicode code point)
    char* source;        // the referenced element's id, or null
    // A wall-clock item: the time of day in ms, plus the date's midnight when one was given,
    // on the clock of its zone (minutes east of UTC) or, without one, of the local zone.
    std::int64_t wall;
    std::int16_t wallZone;
    std::uint8_t wallForm;  // kWallDate | kWallZone
    SvgTimed* resolved;     // the source once connected
    std::int32_t lastInstance;
    std::uint16_t kind;
    std::uint8_t isBegin;
    std::uint8_t undefined;
};

struct SvgTimingList {
    SvgArray offsets;  // std::int32_t, ascending
    SvgArray items;    // SvgTimingItem
    std::int32_t firstOffset;
    std::uint8_t hasOffsets;
    std::uint8_t isBegin;
    // The offsets are this list's own (wall-clock items resolved into them), not the parsed
    // value's.
    std::uint8_t ownsOffsets;
};

inline constexpr std::uint8_t kWallDate = 1;
inline constexpr std::uint8_t kWallZone = 2;

// Parses a begin or end list of `length` bytes. Entries are separated by ";" and blanks;
// an entry that reads neither as an offset nor as an item appends an indefinite item and
// ends the list with SVG_ATTR_BAD_VALUE. An empty list is a bad value too.
std::uint32_t svgParseTimingList(SvgArena* arena, const char* text, std::size_t length, bool isBegin,
                                 SvgTimingList* list);
std::uint32_t svgParseTimingItem(SvgArena* arena, const char* text, std::size_t length, bool isBegin,
                                 SvgTimingItem* item);
void svgTimingListFree(SvgArena* arena, SvgTimingList* list);
// The inside of wallclock( ... ): [YYYY-MM-DD[T]][hh:mm[:ss[.fff]]][Z | +hh:mm | -hh:mm] with a
// date, a time or both. Answers whether it read to `end`.
bool svgParseWallClock(const char* text, const char* end, SvgTimingItem* item);
// The document time of a wall-clock item when document time 0 is `originMs` (ms since 1970
// UTC) and the local zone is `zoneMinutes` east of UTC; a time without a date is on the day
// the document began.
std::int64_t svgWallClockOffset(const SvgTimingItem* item, std::int64_t originMs, std::int32_t zoneMinutes);
// A time value: a clock value (h:mm:ss.fff or mm:ss.fff) or a number with an optional unit
// h, min, s or ms (seconds without one), signed. Answers whether it read to `end`.
bool svgLexTimeValue(const char* text, const char* end, std::int32_t* milliseconds);

enum SvgTimedState : std::uint8_t {
    SVG_TIMED_CREATED = 0,
    SVG_TIMED_REFUSED = 1,
    SVG_TIMED_UNUSABLE = 2,
    SVG_TIMED_BAD_TARGET = 3,
    SVG_TIMED_RESOLVED = 4,
    SVG_TIMED_FINISHED = 5,
    SVG_TIMED_WAITING = 6,
    SVG_TIMED_ENDED = 7,
    SVG_TIMED_ACTIVE = 8,
    SVG_TIMED_FROZEN = 9,
    SVG_TIMED_STATIC = 10,
};

enum SvgRestart : std::uint8_t {
    SVG_RESTART_ALWAYS = 0,
    SVG_RESTART_WHEN_NOT_ACTIVE = 1,
    SVG_RESTART_NEVER = 2
};

struct SvgTimeline;

// A timed element's timing. The caller fills the attributes (after svgTimedInit) and the
// lists; the rest is the engine's.
struct SvgTimed {
    const char* id;  // for syncbase and event references, or null
    SvgTimingList begin;
    SvgTimingList end;
    std::int32_t dur;           // kSvgTimeUnset: no simple duration
    std::uint32_t repeatCount;  // 16.16, 0 when not given
    std::int32_t repeatDur;     // kSvgTimeUnset when not given
    std::int32_t min;           // 0 when not given
    std::int32_t max;           // kSvgTimeUnset when not given
    std::uint8_t restart;
    std::uint8_t freeze;
    // The engine's.
    std::uint8_t state;
    std::uint8_t begun;
    std::uint8_t gotBegin;
    std::uint8_t beginPending, beginConsumed;
    std::uint8_t endPending, endConsumed, endKept;
    std::uint8_t queued;
    std::uint8_t beginFromOffset;
    std::uint32_t dependents;  // items of the timeline that refer to the element
    std::uint16_t iteration;
    std::uint32_t beginIndex;
    std::uint32_t endIndex;
    std::int32_t beginInstance;
    std::int32_t endInstance;
    std::int32_t intervalBegin;  // start of the current simple duration
    std::int32_t beginTime;      // start of the current interval
    std::int32_t lastEnd;        // end of the last interval, kSvgTimeUnset before one ended
    // Set when nothing but a repeat item needs each repeat at its own instant (no timing hook,
    // no repeat listener): the clock then stops at its repeat boundaries only while an item
    // still waits for a later iteration (repeatWanted).
    std::uint8_t skipRepeatSteps;
    std::uint16_t repeatWanted;  // the highest iteration a repeat item of the timeline names
    // The clock's bookkeeping during an advance.
    std::uint32_t order;         // index on the timeline
    std::uint32_t touchedStamp;  // the stop at which it was last updated
    std::int32_t scheduledAt;    // its entry in the clock's queue of stops, kSvgTimeUnset none
};

// Called for every timing event a timed element fires: the internal code and then the DOM
// code (0x8004/0x8001 begin, 0x8006/0x8003 repeat, 0x8005/0x8002 end).
using SvgTimedHook = void (*)(void* user, SvgTimed* timed, std::uint16_t code, std::int32_t time,
                              std::uint16_t iteration);

enum SvgTimelineState : std::uint8_t {
    SVG_TIMELINE_DONE = 0,
    SVG_TIMELINE_OPEN = 1,
    SVG_TIMELINE_SCHEDULED = 2,
};

struct SvgTimeline {
    SvgArena* arena;
    SvgArray elements;  // SvgTimed*, in activation order
    SvgArray queued;    // SvgTimed* that received event instances since the last update
    std::int32_t time;
    std::uint8_t state;
    SvgTimedHook hook;
    void* user;
    // During an advance: the elements updated at the current stop, and its number.
    SvgArray touched;  // SvgTimed*
    std::uint32_t stop;
    std::uint8_t tracking;
    std::uint8_t touchedLost;  // an update could not be listed (no memory)
    std::uint32_t changes;     // elements added or removed
    // Work done, for the bounds tests: stops of the clock between times and element updates.
    std::uint64_t stops;
    std::uint64_t updates;
};

// Sets the engine's fields of a record whose attributes are zero: no dur, no repeat, no max.
void svgTimedInit(SvgTimed* timed);
void svgTimelineInit(SvgArena* arena, SvgTimeline* timeline);
void svgTimelineFree(SvgTimeline* timeline);
// Adds a timed element, resets it and connects every element's references again; false
// when memory runs out.
bool svgTimelineAdd(SvgTimeline* timeline, SvgTimed* timed);
// Takes the element off the timeline and drops every reference to it.
void svgTimelineRemove(SvgTimeline* timeline, SvgTimed* timed);
// Resolves the source of every syncbase and repeat item by id.
void svgTimelineConnect(SvgTimeline* timeline);

// Turns the wall-clock items of the element's lists into offsets of the element's own (once;
// a list that already resolved them is left alone); false when memory ran out.
bool svgTimedResolveWallClocks(SvgArena* arena, SvgTimed* timed, std::int64_t originMs,
                               std::int32_t zoneMinutes);
// Releases what the element's lists own beyond the parsed values.
void svgTimedFreeOwned(SvgArena* arena, SvgTimed* timed);

std::int32_t svgActiveDuration(const SvgTimed* timed);
void svgTimedReset(SvgTimed* timed);
void svgTimedUpdate(SvgTimeline* timeline, SvgTimed* timed);
void svgTimelineAdvance(SvgTimeline* timeline, std::int32_t delta, bool steps);
// What advancing the clock `step` ms at a time from its time would find, worked out element
// by element from their own begins, ends and repeats (the timeline is left as it is): the
// elapsed time at the first step after which nothing more is to come, or -1 when an element
// is open (it may never end) at a step before that or the elapsed time passes `limit` ms
// (0: no limit) first. False, with nothing answered, for a timeline whose elements refer to
// one another or that has events waiting, and when memory runs out.
bool svgTimelineMeasure(const SvgTimeline* timeline, std::int32_t step, std::int32_t limit,
                        std::int32_t* duration);
void svgTimelineSeek(SvgTimeline* timeline, std::int32_t time);
// Offers a DOM event of an element (by id) to the event items; answers whether one took it.
bool svgTimelineDispatch(SvgTimeline* timeline, const char* sourceId, std::uint16_t code);
// Offers a key press (one Unicode character) to the access-key items.
bool svgTimelineKey(SvgTimeline* timeline, std::uint32_t character);
// Begins the element at the timeline's current time, as an event-based begin would (a link
// to it was followed).
void svgTimedBeginNow(SvgTimeline* timeline, SvgTimed* timed);
// Whether the element's effect is in force, and the time into its simple duration then
// (the end of the last interval for a frozen element) with its iteration.
bool svgTimedSimpleTime(const SvgTimed* timed, std::int32_t time, std::int32_t* simple,
                        std::uint16_t* iteration);
// One UTF-8 character at `text`: its code point and length; false when it does not read.
bool svgDecodeUtf8(const char* text, const char* end, std::uint32_t* character, std::size_t* length);

}  // namespace kel::svg
