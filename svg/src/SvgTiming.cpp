/*
 * Reads timing attributes and runs the intervals of timed elements. Parsing sorts a begin or end
 * value into plain offsets and items, which wait for an event, a key, a wall clock or another
 * element. svgTimelineConnect ties items to the elements they name, svgTimelineAdvance moves the
 * clock from stop to stop, and svgTimedUpdate begins, repeats and ends one element at the current
 * time. Events fired on the way add instances to other elements, which are queued and updated
 * before the clock moves on. Wall clocks must be turned into offsets before svgTimedReset loads an
 * element's first begin.
 */
#include "SvgTiming.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "SvgArena.h"
#include "SvgEvents.h"
#include "SvgParser.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

// One word of the timing grammar; svgParseTimingItem copies the code and the kind into the item it
// builds.
struct TimingKeyword {
    const char* name;
    std::uint16_t code;
    std::uint16_t kind;
};

// Matching is exact in length and letter case, which is why two spellings of the wall clock stand
// here. Entries of the event kind carry the code that svgTimelineDispatch compares.
constexpr TimingKeyword kTimingKeywords[] = {
    {"begin", kSvgEventBeginInternal, SVG_TIMING_SYNC_BEGIN},
    {"end", kSvgEventEndInternal, SVG_TIMING_SYNC_END},
    {"accessKey", kSvgEventAccessKey, SVG_TIMING_ACCESS_KEY},
    {"repeat", kSvgEventRepeatInternal, SVG_TIMING_REPEAT},
    {"wallClock", 0, SVG_TIMING_WALLCLOCK},
    {"wallclock", 0, SVG_TIMING_WALLCLOCK},  // SMIL's spelling
    {"indefinite", 0, SVG_TIMING_INDEFINITE},
    {"click", 0x2006, SVG_TIMING_EVENT},
    {"mousemove", 0x2004, SVG_TIMING_EVENT},
    {"mouseover", 0x2003, SVG_TIMING_EVENT},
    {"activate", 0x1003, SVG_TIMING_EVENT},
    {"focusin", 0x1001, SVG_TIMING_EVENT},
    {"focusout", 0x1002, SVG_TIMING_EVENT},
    {"mousedown", 0x2001, SVG_TIMING_EVENT},
    {"mouseout", 0x2005, SVG_TIMING_EVENT},
    {"mouseup", 0x2002, SVG_TIMING_EVENT},
    {"load", 0x0101, SVG_TIMING_EVENT},
};

// The largest time kept; beyond it a time is as good as never.
constexpr std::int64_t kLongestTime = kSvgTimeIndefinite - 1;

bool timingIsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Includes "-" and ".", so one token spans source id, keyword and a negative offset, which
// svgParseTimingItem then takes apart. Bytes from 0x80 up let ids hold UTF-8 text; "+" is left out
// and ends the token.
bool isNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || timingIsDigit(c) || c == '_' || c == '-' ||
           c == '.' || u >= 0x80;
}
const char* skipBlanks(const char* p, const char* end) {
    while (p < end && svgIsBlank(*p)) ++p;
    return p;
}
void trim(const char** begin, const char** end) {
    *begin = skipBlanks(*begin, *end);
    while (*end > *begin && svgIsBlank((*end)[-1])) --*end;
}
// Brings 64-bit sums back into range, and keeps a computed time from ever equalling
// kSvgTimeIndefinite.
std::int32_t clampTime(std::int64_t time) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(time, -kLongestTime, kLongestTime));
}
// Zero counts as finite, so callers that divide by the duration test for that separately.
bool finite(std::int32_t duration) {
    return duration != kSvgTimeUnset && duration != kSvgTimeIndefinite;
}

// Reads digits as a whole number (saturating) and an optional fraction.
bool readDecimal(const char** p, const char* end, double* value) {
    // Works on a copy of the position and stores it at the end, even when no digit was found.
    const char* q = *p;
    double number = 0;
    bool digits = false;
    for (; q < end && timingIsDigit(*q); ++q) {
        digits = true;
        // Digits beyond this size are read but not added, so a very long number stays finite.
        if (number < 1e15) number = number * 10 + (*q - '0');
    }
    if (q < end && *q == '.') {
        ++q;
        double scale = 0.1;
        for (; q < end && timingIsDigit(*q); ++q, scale /= 10) {
            digits = true;
            number += (*q - '0') * scale;
        }
    }
    *p = q;
    *value = number;
    // One digit on either side of the point is enough: "5." and ".5" read, a lone "." does not.
    return digits;
}

}  // namespace

// Decodes one character and stores it with its byte count; on failure neither output is written.
// For example E2 82 AC gives 0x2, then 0x82, then 0x20AC, with a length of 3.
bool svgDecodeUtf8(const char* text, const char* end, std::uint32_t* character, std::size_t* length) {
    if (text >= end) return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t count = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        *character = lead;
        *length = 1;
        return true;
    }
    // The leads C0 and C1 could only start overlong forms, so the two-byte range begins at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        code = lead & 0x07;
    } else {
        return false;
    }
    // Checked before the loop so that a character cut off by the end of the text is not read past
    // it.
    if (static_cast<std::size_t>(end - text) < count) return false;
    for (std::size_t k = 1; k < count; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return false;
        code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses a value that a shorter sequence could hold, one beyond the Unicode range, and the
    // surrogates.
    if (code < least[count] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    *character = code;
    *length = count;
    return true;
}

// Reads an optionally signed time that must fill the text up to `end`, so a trailing blank or
// other character makes it fail. The output is written only on success.
bool svgLexTimeValue(const char* text, const char* end, std::int32_t* milliseconds) {
    const char* p = text;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // A digit has to follow the sign directly, so ".5s" is refused here although readDecimal would
    // take it.
    if (p >= end || !timingIsDigit(*p)) return false;
    double value = 0;
    if (std::memchr(p, ':', static_cast<std::size_t>(end - p)) != nullptr) {
        // A clock value: hours, minutes and seconds, or minutes and seconds, each below 60
        // after the first.
        SvgClockFields fields;
        if (!svgLexClockFields(p, end, &fields) || fields.stop != end || fields.count < 2) return false;
        const auto* point = static_cast<const char*>(std::memchr(p, '.', static_cast<std::size_t>(end - p)));
        // A decimal point in a clock value needs at least one digit after it.
        if (fields.fraction && (point + 1 >= end || !timingIsDigit(point[1]))) return false;
        // The last group is the seconds; with three groups the middle one is the minutes. The
        // first group may exceed 59.
        if (fields.groups[fields.count - 1] >= 60 || (fields.count == 3 && fields.groups[1] >= 60))
            return false;
        value = fields.milliseconds;
    } else {
        if (!readDecimal(&p, end, &value)) return false;
        const auto unit = static_cast<std::size_t>(end - p);
        // The unit has to match the whole remainder, and a bare number means seconds: "1.5" and
        // "1.5s" both give 1500, while "1.5 s" fails.
        double scale = 0;
        if (unit == 0 || (unit == 1 && *p == 's'))
            scale = 1000;
        else if (unit == 2 && std::memcmp(p, "ms", 2) == 0)
            scale = 1;
        else if (unit == 3 && std::memcmp(p, "min", 3) == 0)
            scale = 60000;
        else if (unit == 1 && *p == 'h')
            scale = 3600000;
        else
            return false;
        value *= scale;
    }
    // Rounds the magnitude before the sign is applied, so "1.5ms" gives 2 and "-1.5ms" gives -2.
    // Anything too long is cut to the longest time kept.
    const double rounded = std::min(std::floor(value + 0.5), static_cast<double>(kLongestTime));
    const auto whole = static_cast<std::int32_t>(rounded);
    *milliseconds = negative ? -whole : whole;
    return true;
}

std::uint32_t svgParseTimingItem(SvgArena* arena, const char* text, std::size_t length, bool isBegin,
                                 SvgTimingItem* item) {
    *item = SvgTimingItem{};
    // Marks that no instance has come from this item yet; zero would be a valid time.
    item->lastInstance = -1;
    item->isBegin = isBegin ? 1 : 0;
    const char* end = text + length;
    const char* start = skipBlanks(text, end);
    const char* tokenEnd = start;
    while (tokenEnd < end && isNameChar(*tokenEnd)) ++tokenEnd;
    // Scanning back: the leftmost "-" ends the keyword (an offset follows), and a "." that
    // no digit follows ends the source id.
    const char* keywordEnd = tokenEnd;
    // Traced on "a-b.end-2s": going back, the "-" before 2 sets the keyword's end, then the "."
    // before "end" stops the scan. That leaves the id "a-b", the keyword "end" and the offset
    // "-2s"; the hyphen inside the id is not reached.
    const char* dot = nullptr;
    for (const char* q = tokenEnd; q > start;) {
        --q;
        if (*q == '-') keywordEnd = q;
        // A point with a digit after it belongs to an offset such as "-1.5s" and does not end an
        // id.
        if (*q == '.' && !(q + 1 < end && timingIsDigit(q[1]))) {
            dot = q;
            break;
        }
    }
    const char* keyword = start;
    if (dot != nullptr) {
        // A point with nothing before it would give an empty id.
        if (dot == start) return SVG_ATTR_BAD_VALUE;
        const auto idLength = static_cast<std::size_t>(dot - start);
        // From here on the item holds an allocation, also when a later step returns an error, so
        // the caller has to free `source` in either case.
        item->source = static_cast<char*>(svgArenaAlloc(arena, static_cast<std::int64_t>(idLength) + 1));
        if (item->source == nullptr) return SVG_ATTR_NO_MEMORY;
        std::memcpy(item->source, start, idLength);
        item->source[idLength] = '\0';
        keyword = dot + 1;
    }
    const auto keywordLength = static_cast<std::size_t>(keywordEnd - keyword);
    const char* p = keywordEnd;
    // Returns before the keyword search and ignores whatever follows the word.
    if (keywordLength == 9 && std::memcmp(keyword, "undefined", 9) == 0) {
        item->undefined = 1;
        return SVG_ATTR_OK;
    }
    const TimingKeyword* found = nullptr;
    for (const TimingKeyword& entry : kTimingKeywords)
        if (std::strlen(entry.name) == keywordLength && std::memcmp(entry.name, keyword, keywordLength) == 0)
            found = &entry;
    if (found == nullptr) return SVG_ATTR_BAD_VALUE;
    item->kind = found->kind;
    item->code = found->code;
    // A begin or end reference is meaningless without the element it refers to; a repeat may leave
    // it out and then means its own element.
    if ((found->kind == SVG_TIMING_SYNC_BEGIN || found->kind == SVG_TIMING_SYNC_END) &&
        item->source == nullptr)
        return SVG_ATTR_BAD_VALUE;
    if (found->kind == SVG_TIMING_REPEAT || found->kind == SVG_TIMING_ACCESS_KEY ||
        found->kind == SVG_TIMING_WALLCLOCK) {
        p = skipBlanks(p, end);
        if (p >= end || *p != '(') return SVG_ATTR_BAD_VALUE;
        p = skipBlanks(p + 1, end);
        if (found->kind == SVG_TIMING_REPEAT) {
            double count = 0;
            if (!readDecimal(&p, end, &count)) return SVG_ATTR_BAD_VALUE;
            // The count goes into the upper 16 bits above the event code, without its fraction and
            // capped at 65535: repeat(3) adds 3 << 16.
            item->code |= static_cast<std::uint32_t>(std::min(count, 65535.0)) << 16;
        } else if (found->kind == SVG_TIMING_ACCESS_KEY) {
            // The key is one whole character, however many bytes it takes.
            std::size_t used = 0;
            if (!svgDecodeUtf8(p, end, &item->key, &used)) return SVG_ATTR_BAD_VALUE;
            p += used;
        } else {
            // The wall clock text runs to the first ")", and blanks in front of that are cut off
            // before parsing. Without a ")" the check after this branch fails.
            const char* close = p;
            while (close < end && *close != ')') ++close;
            const char* last = close;
            while (last > p && svgIsBlank(last[-1])) --last;
            if (!svgParseWallClock(p, last, item)) return SVG_ATTR_BAD_VALUE;
            p = close;
        }
        p = skipBlanks(p, end);
        if (p >= end || *p != ')') return SVG_ATTR_BAD_VALUE;
        ++p;
    }
    p = skipBlanks(p, end);
    if (p == end) return SVG_ATTR_OK;
    bool negative = false;
    // The sign is taken here rather than by svgLexTimeValue because blanks may stand between it
    // and the number. It may also be missing, which counts as plus.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    p = skipBlanks(p, end);
    std::int32_t offset = 0;
    // svgLexTimeValue accepts a sign of its own, so the test for a negative result turns away text
    // such as "+-2s".
    if (!svgLexTimeValue(p, end, &offset) || offset < 0) return SVG_ATTR_BAD_VALUE;
    item->offset = negative ? -offset : offset;
    return SVG_ATTR_OK;
}

namespace {

// Exactly `digits` decimal digits.
bool readDigits(const char** p, const char* end, int digits, std::int64_t* value) {
    *value = 0;
    // Stops at the first character that is not a digit and leaves the position there; callers give
    // up at that point.
    for (int k = 0; k < digits; ++k, ++*p) {
        if (*p >= end || !timingIsDigit(**p)) return false;
        *value = *value * 10 + (**p - '0');
    }
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, which puts the leap day last: January and February become
    // months 10 and 11 of the year before.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the days from March 1 of year 0 to the
    // start of 1970. For 1970-01-01 the terms are 4 * 146097 + 135080 - 719468, which is 0.
    return era * 146097 + doe - 719468;
}

bool leapYear(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

// Reads a date, a time, or both joined by "T", into milliseconds of local time, with flags for
// which parts were given. A false return may leave the item partly filled.
bool svgParseWallClock(const char* text, const char* end, SvgTimingItem* item) {
    const char* p = skipBlanks(text, end);
    item->wall = 0;
    item->wallZone = 0;
    item->wallForm = 0;
    bool timeWanted = true;
    // A date is four digits and a "-".
    if (end - p >= 5 && p[4] == '-') {
        std::int64_t y = 0, m = 0, d = 0;
        if (!readDigits(&p, end, 4, &y) || p >= end || *p++ != '-' || !readDigits(&p, end, 2, &m) ||
            p >= end || *p++ != '-' || !readDigits(&p, end, 2, &d))
            return false;
        static constexpr std::int8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The month is tested first because it indexes the table of days; the extra day applies to
        // February of leap years.
        if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leapYear(y) ? 1 : 0)) return false;
        // Negative for dates before 1970. A date without "T" stands for its midnight, and no zone
        // is read after it.
        item->wall = daysFromCivil(y, m, d) * 86400000;
        item->wallForm |= kWallDate;
        timeWanted = p < end && *p == 'T';
        if (timeWanted) ++p;
    }
    if (timeWanted) {
        std::int64_t h = 0, min = 0, sec = 0, ms = 0;
        if (!readDigits(&p, end, 2, &h) || p >= end || *p++ != ':' || !readDigits(&p, end, 2, &min))
            return false;
        if (p < end && *p == ':') {
            ++p;
            if (!readDigits(&p, end, 2, &sec)) return false;
            if (p < end && *p == '.') {
                ++p;
                if (p >= end || !timingIsDigit(*p)) return false;
                // The scale goes 100, 10, 1 and then 0, so digits past the third are consumed but
                // add nothing: ".5" gives 500 and ".1239" gives 123.
                for (std::int64_t scale = 100; p < end && timingIsDigit(*p); ++p, scale /= 10)
                    ms += (*p - '0') * scale;
            }
        }
        // Neither 24:00 nor a sixtieth second is accepted.
        if (h > 23 || min > 59 || sec > 59) return false;
        item->wall += ((h * 60 + min) * 60 + sec) * 1000 + ms;
        if (p < end && (*p == 'Z' || *p == '+' || *p == '-')) {
            item->wallForm |= kWallZone;
            if (*p++ != 'Z') {
                const bool west = p[-1] == '-';
                std::int64_t zh = 0, zm = 0;
                if (!readDigits(&p, end, 2, &zh) || p >= end || *p++ != ':' || !readDigits(&p, end, 2, &zm) ||
                    zh > 23 || zm > 59)
                    return false;
                // The zone is kept in minutes east of UTC: "+05:30" gives 330 and "-05:00" gives
                // -300.
                item->wallZone = static_cast<std::int16_t>((west ? -1 : 1) * (zh * 60 + zm));
            }
        }
    }
    // Only blanks may remain after what was read.
    return skipBlanks(p, end) == end;
}

// Converts a parsed wall clock to milliseconds from the origin, negative when it lies before it. A
// zone in the text outranks the caller's. For 12:00+01:00 without a date and an origin at 10:00
// UTC, the origin is 11:00 in that zone, so the result is 12:00 less one hour less 10:00, or
// 3600000.
std::int64_t svgWallClockOffset(const SvgTimingItem* item, std::int64_t originMs, std::int32_t zoneMinutes) {
    const std::int64_t shift =
        std::int64_t{(item->wallForm & kWallZone) ? item->wallZone : zoneMinutes} * 60000;
    std::int64_t local = item->wall;
    if (!(item->wallForm & kWallDate)) {
        // Without a date the time belongs to the origin's day as seen in the item's zone, which
        // can differ from the UTC day.
        const std::int64_t originLocal = originMs + shift;
        // Rounds down for moments before 1970, where plain division would pick the following day.
        const std::int64_t day =
            originLocal >= 0 ? originLocal / 86400000 : (originLocal - 86399999) / 86400000;
        local += day * 86400000;
    }
    return local - shift - originMs;
}

// The source strings are freed first, since they are reached through the items array.
void svgTimingListFree(SvgArena* arena, SvgTimingList* list) {
    for (std::uint32_t k = 0; k < list->items.length; ++k)
        svgArenaFree(arena, static_cast<SvgTimingItem*>(svgArrayAt(&list->items, k))->source);
    svgArenaFree(arena, list->offsets.data);
    svgArenaFree(arena, list->items.data);
    *list = SvgTimingList{};
}

// Splits the value at ";" into offsets and items. SVG_ATTR_BAD_VALUE can come with a filled list:
// "2s;foo;5s" keeps the offset 2000, adds one indefinite item and stops there. The caller
// therefore still has a list to free after that result.
std::uint32_t svgParseTimingList(SvgArena* arena, const char* text, std::size_t length, bool isBegin,
                                 SvgTimingList* list) {
    *list = SvgTimingList{};
    svgArrayInit(arena, &list->offsets, sizeof(std::int32_t));
    svgArrayInit(arena, &list->items, sizeof(SvgTimingItem));
    list->isBegin = isBegin ? 1 : 0;
    const char* end = text + length;
    std::uint32_t result = SVG_ATTR_OK;
    for (const char* p = text; p < end;) {
        const char* stop = static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(end - p)));
        if (stop == nullptr) stop = end;
        const char* entry = p;
        const char* entryEnd = stop;
        p = stop < end ? stop + 1 : end;
        trim(&entry, &entryEnd);
        // Empty entries, such as those around a doubled or trailing ";", are skipped without an
        // error.
        if (entry == entryEnd) continue;
        std::int32_t offset = 0;
        // Plain times are tried first; what does not read as one goes to the item parser.
        if (svgLexTimeValue(entry, entryEnd, &offset)) {
            if (svgArrayAppend(&list->offsets, &offset) == SVG_NO_INDEX) {
                result = SVG_ATTR_NO_MEMORY;
                break;
            }
            continue;
        }
        SvgTimingItem item{};
        result = svgParseTimingItem(arena, entry, static_cast<std::size_t>(entryEnd - entry), isBegin, &item);
        if (result == SVG_ATTR_BAD_VALUE) {
            // What does not read makes the rest of the list indefinite.
            svgArenaFree(arena, item.source);
            item = SvgTimingItem{};
            item.kind = SVG_TIMING_INDEFINITE;
            item.lastInstance = -1;
            item.isBegin = list->isBegin;
            if (svgArrayAppend(&list->items, &item) == SVG_NO_INDEX) result = SVG_ATTR_NO_MEMORY;
            break;
        }
        // Once appended, the array's copy of the item owns the source string; until then it has to
        // be freed here.
        if (result != SVG_ATTR_OK || svgArrayAppend(&list->items, &item) == SVG_NO_INDEX) {
            svgArenaFree(arena, item.source);
            result = SVG_ATTR_NO_MEMORY;
            break;
        }
    }
    if (result == SVG_ATTR_NO_MEMORY) {
        // Running out of memory leaves an empty list, so nothing remains for the caller to free.
        svgTimingListFree(arena, list);
        return result;
    }
    if (list->offsets.length > 0) {
        auto* first = reinterpret_cast<std::int32_t*>(list->offsets.data);
        // nextBeginOffset and startInterval walk the offsets in ascending order, and firstOffset
        // is the smallest.
        std::sort(first, first + list->offsets.length);
        list->firstOffset = first[0];
        list->hasOffsets = 1;
    }
    // Text with no entries at all, for example only ";" and blanks, is a bad value.
    if (list->offsets.length == 0 && list->items.length == 0) return SVG_ATTR_BAD_VALUE;
    return result;
}

// ---------------------------------------------------------------------------------------
// Intervals.

namespace {

// Does not check the index; callers keep it below the length.
std::int32_t offsetAt(const SvgTimingList* list, std::uint32_t index) {
    return reinterpret_cast<const std::int32_t*>(list->offsets.data)[index];
}

SvgTimingItem* itemAt(const SvgTimingList* list, std::uint32_t index) {
    return static_cast<SvgTimingItem*>(svgArrayAt(&list->items, index));
}

SvgTimed* elementAt(const SvgTimeline* timeline, std::uint32_t index) {
    return *static_cast<SvgTimed**>(svgArrayAt(&timeline->elements, index));
}

// Tells whether another begin may still arrive after an interval ends. Indefinite items are not
// counted, nor are wall clocks, which act through the offsets.
bool hasEventBegins(const SvgTimed* timed) {
    for (std::uint32_t k = 0; k < timed->begin.items.length; ++k) {
        const std::uint16_t kind = itemAt(&timed->begin, k)->kind;
        if (kind != SVG_TIMING_INDEFINITE && kind != SVG_TIMING_WALLCLOCK) return true;
    }
    return false;
}

// Loads the next begin offset and leaves beginIndex one past it. addInstance relies on that when
// it steps the index back to have a displaced offset loaded again.
void nextBeginOffset(SvgTimed* timed) {
    if (timed->beginIndex < timed->begin.offsets.length) {
        timed->beginInstance = offsetAt(&timed->begin, timed->beginIndex++);
        timed->beginPending = 1;
        timed->beginConsumed = 0;
        timed->beginFromOffset = 1;
    } else {
        timed->beginPending = 0;
    }
}

void queue(SvgTimeline* timeline, SvgTimed* timed) {
    // The flag keeps an element from being queued twice. It stays clear when the append fails, so
    // a later instance tries again.
    if (timed->queued) return;
    if (svgArrayAppend(&timeline->queued, &timed) != SVG_NO_INDEX) timed->queued = 1;
}

// An instance from an event-based item of `timed`'s begin or end list.
void addInstance(SvgTimeline* timeline, SvgTimed* timed, SvgTimingItem* item) {
    // States up to SVG_TIMED_FINISHED take no more instances; the comparison relies on the order
    // of the state constants.
    if (timed->state <= SVG_TIMED_FINISHED) return;
    // An instance does not fall before the timeline's start: at time 1500 an offset of -2000 gives
    // 0.
    const std::int32_t instance =
        clampTime(std::max<std::int64_t>(0, std::int64_t{timeline->time} + item->offset));
    if (item->isBegin) {
        // One begin by event is taken per advance; svgTimelineAdvance clears the flag when it is
        // done.
        if (timed->gotBegin) return;
        // A begin that is already waiting for an earlier time goes first, and this instance is
        // dropped.
        if (timed->beginPending && !timed->beginConsumed && timed->beginInstance < instance) return;
        // A future offset that an earlier event instance displaces comes again afterwards.
        if (timed->beginPending && !timed->beginConsumed && timed->beginFromOffset) --timed->beginIndex;
        timed->beginInstance = instance;
        timed->beginPending = 1;
        timed->beginConsumed = 0;
        timed->beginFromOffset = 0;
        timed->gotBegin = 1;
    } else {
        // Only an earlier end that itself came from an event holds its place. An end worked out
        // from offsets or durations gives way, even to a later one.
        if (timed->endPending && !timed->endConsumed && timed->endInstance < instance && timed->endKept)
            return;
        timed->endInstance = instance;
        timed->endPending = 1;
        timed->endConsumed = 0;
        // Tells startInterval to leave this end alone instead of computing one.
        timed->endKept = 1;
    }
    item->lastInstance = instance;
    queue(timeline, timed);
}

void notifyList(SvgTimeline* timeline, SvgTimed* target, SvgTimingList* list, const SvgTimed* source,
                std::uint16_t kind, std::uint16_t iteration) {
    // Source and kind must both match; a repeat item also needs its exact count, so a jump over
    // that iteration would not trigger it. That is why nextStop stops at the repeat boundaries
    // somebody waits for.
    for (std::uint32_t k = 0; k < list->items.length; ++k) {
        SvgTimingItem* item = itemAt(list, k);
        if (item->resolved != source || item->kind != kind) continue;
        if (kind == SVG_TIMING_REPEAT && (item->code >> 16) != iteration) continue;
        addInstance(timeline, target, item);
    }
}

void fire(SvgTimeline* timeline, SvgTimed* timed, std::uint16_t internal, std::uint16_t dom,
          std::uint16_t kind) {
    // The hook hears the internal event and then the DOM one, before dependent elements get their
    // instances.
    if (timeline->hook != nullptr) {
        timeline->hook(timeline->user, timed, internal, timeline->time, timed->iteration);
        timeline->hook(timeline->user, timed, dom, timeline->time, timed->iteration);
    }
    // Spares the walk over the timeline for elements no item refers to. The count comes from
    // svgTimelineConnect and must be up to date.
    if (timed->dependents == 0) return;
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k) {
        SvgTimed* other = elementAt(timeline, k);
        notifyList(timeline, other, &other->begin, timed, kind, timed->iteration);
        notifyList(timeline, other, &other->end, timed, kind, timed->iteration);
    }
}

// Opens a new interval at `begin` and decides its end, taking the earlier of the first end offset
// after the begin and the end of the active duration, then applying min and max. With begin 1000,
// active duration 3000 and end offsets 500 and 5000, the offset 5000 is chosen first and then
// replaced by 4000.
void startInterval(SvgTimeline* timeline, SvgTimed* timed, std::int32_t begin) {
    if (timed->state == SVG_TIMED_ACTIVE) {
        // A restart ends the running interval first.
        timed->lastEnd = timeline->time;
        fire(timeline, timed, kSvgEventEndInternal, kSvgEventEnd, SVG_TIMING_SYNC_END);
    }
    timed->begun = 1;
    timed->state = SVG_TIMED_ACTIVE;
    timed->beginTime = begin;
    timed->intervalBegin = begin;
    timed->iteration = 0;
    const std::int32_t active = svgActiveDuration(timed);
    // An end from an event survives if it does not precede the new begin; otherwise it is
    // discarded and the end computed afresh.
    const bool kept =
        timed->endKept && timed->endPending && !timed->endConsumed && timed->endInstance >= begin;
    if (!kept) {
        timed->endKept = 0;
        timed->endPending = 0;
        for (std::uint32_t k = 0; k < timed->end.offsets.length; ++k) {
            const std::int32_t offset = offsetAt(&timed->end, k);
            // Strictly later: an end offset equal to the begin does not close the interval. The
            // offsets are sorted, so the first hit is the nearest.
            if (offset > begin) {
                timed->endInstance = offset;
                timed->endPending = 1;
                timed->endIndex = k + 1;
                break;
            }
        }
        // An active duration of zero or indefinite sets no end here.
        if (active != 0 && active != kSvgTimeIndefinite &&
            (!timed->endPending || std::int64_t{begin} + active < timed->endInstance)) {
            timed->endInstance = clampTime(std::int64_t{begin} + active);
            timed->endPending = 1;
        }
        timed->endConsumed = 0;
    }
    // min and max bound the interval; a max below min leaves both out.
    const bool bounded = !(timed->max != kSvgTimeUnset && timed->max < timed->min);
    // An end that came from an event is not stretched or cut. Otherwise, with begin 1000 and end
    // 4000, a max of 2000 moves the end to 3000 and a min of 5000 moves it to 6000.
    if (bounded && !kept) {
        std::int64_t length =
            timed->endPending ? std::int64_t{timed->endInstance} - begin : kSvgTimeIndefinite;
        if (timed->max != kSvgTimeUnset && timed->max >= 1 && timed->max < length) length = timed->max;
        // min lengthens the interval even beyond the active duration (SMIL 3.0 5.4.5: the
        // element stays active, frozen or removed as its fill says, until min has passed).
        if (timed->min >= 1 && timed->min > length) length = timed->min;
        if (length != kSvgTimeIndefinite) {
            timed->endInstance = clampTime(std::int64_t{begin} + length);
            timed->endPending = 1;
            timed->endConsumed = 0;
        }
    }
    // Comes last so that the hook and the dependents find the interval's fields complete.
    fire(timeline, timed, kSvgEventBeginInternal, kSvgEventBegin, SVG_TIMING_SYNC_BEGIN);
}

// The state only climbs: callers reset it to done, and open then outweighs anything raised later.
void raiseState(SvgTimeline* timeline, std::uint8_t state) {
    if (state == SVG_TIMELINE_OPEN)
        timeline->state = SVG_TIMELINE_OPEN;
    else if (timeline->state != SVG_TIMELINE_OPEN)
        timeline->state = state;
}

// True when a list has no offsets and its first item waits for something without a known time.
// Only that first item is looked at.
bool startsOpen(const SvgTimingList* list) {
    if (list->items.length == 0 || list->hasOffsets) return false;
    const std::uint16_t kind = itemAt(list, 0)->kind;
    return kind != SVG_TIMING_OFFSET && kind != SVG_TIMING_WALLCLOCK;
}

void updateAll(SvgTimeline* timeline) {
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k)
        svgTimedUpdate(timeline, elementAt(timeline, k));
}

// Updates the elements that received event instances, on a copy of that list, until no
// more arrive; a chain of references settles in at most one round per element.
void updateQueued(SvgTimeline* timeline) {
    // The bound matters for circular references, where two elements that keep giving each other
    // instances at one time would otherwise loop forever.
    for (std::uint32_t round = 0; round <= timeline->elements.length && timeline->queued.length > 0;
         ++round) {
        const std::uint32_t count = timeline->queued.length;
        auto** copy = static_cast<SvgTimed**>(
            svgArenaAlloc(timeline->arena, static_cast<std::int64_t>(count) * sizeof(SvgTimed*)));
        // Updating can append to the queue, so the loop runs over a copy. Without memory for it
        // this round updates nothing, and the instances stay pending in their elements.
        if (copy != nullptr) std::memcpy(copy, timeline->queued.data, count * sizeof(SvgTimed*));
        // The flags are cleared before the updates so that an element can be queued again for the
        // next round.
        for (std::uint32_t k = 0; k < count; ++k)
            (*static_cast<SvgTimed**>(svgArrayAt(&timeline->queued, k)))->queued = 0;
        timeline->queued.length = 0;
        for (std::uint32_t k = 0; copy != nullptr && k < count; ++k) svgTimedUpdate(timeline, copy[k]);
        svgArenaFree(timeline->arena, copy);
    }
}

// One time position: every element, then those that events reached.
void settle(SvgTimeline* timeline, bool all) {
    if (all) updateAll(timeline);
    updateQueued(timeline);
}

}  // namespace

// Sets these five fields and leaves the others as they are.
void svgTimedInit(SvgTimed* timed) {
    timed->dur = kSvgTimeUnset;
    timed->repeatDur = kSvgTimeUnset;
    timed->max = kSvgTimeUnset;
    timed->state = SVG_TIMED_WAITING;
    timed->lastEnd = kSvgTimeUnset;
}

// Merges wall clocks into the offsets of both lists. A list that already has its own copy is
// skipped, so a second call changes nothing. If memory runs out on the second list, the first
// keeps its copy for svgTimedFreeOwned to release.
bool svgTimedResolveWallClocks(SvgArena* arena, SvgTimed* timed, std::int64_t originMs,
                               std::int32_t zoneMinutes) {
    for (SvgTimingList* list : {&timed->begin, &timed->end}) {
        if (list->ownsOffsets) continue;
        std::uint32_t walls = 0;
        for (std::uint32_t k = 0; k < list->items.length; ++k)
            walls += itemAt(list, k)->kind == SVG_TIMING_WALLCLOCK;
        if (walls == 0) continue;
        // The parsed value keeps its offsets; the element's list gets a copy with the wall clocks.
        SvgArray own;
        svgArrayInit(arena, &own, sizeof(std::int32_t));
        // Room for everything is reserved at once, which is why the appends further down are not
        // checked.
        if (!svgArrayReserve(&own, list->offsets.length + walls)) return false;
        if (list->offsets.length > 0)
            std::memcpy(own.data, list->offsets.data,
                        std::size_t{list->offsets.length} * sizeof(std::int32_t));
        own.length = list->offsets.length;
        for (std::uint32_t k = 0; k < list->items.length; ++k) {
            const SvgTimingItem* item = itemAt(list, k);
            if (item->kind != SVG_TIMING_WALLCLOCK) continue;
            // The item's own offset counts from the wall clock moment, so both are added before
            // clamping.
            const std::int32_t offset =
                clampTime(svgWallClockOffset(item, originMs, zoneMinutes) + item->offset);
            svgArrayAppend(&own, &offset);
        }
        auto* first = reinterpret_cast<std::int32_t*>(own.data);
        std::sort(first, first + own.length);
        // The previous buffer is not freed, as it still belongs to the parsed value.
        list->offsets = own;
        list->ownsOffsets = 1;
        list->hasOffsets = 1;
        list->firstOffset = first[0];
    }
    return true;
}

// Frees just the copies made by svgTimedResolveWallClocks; offsets shared with the parsed value
// are left to its owner.
void svgTimedFreeOwned(SvgArena* arena, SvgTimed* timed) {
    for (SvgTimingList* list : {&timed->begin, &timed->end}) {
        if (!list->ownsOffsets) continue;
        svgArenaFree(arena, list->offsets.data);
        list->offsets = SvgArray{};
        list->ownsOffsets = 0;
    }
}

// Combines dur, repeatCount and repeatDur into the length of the active interval; the shorter
// limit wins. A missing dur counts as indefinite, and a repeatCount of 0 means none was given.
std::int32_t svgActiveDuration(const SvgTimed* timed) {
    const std::int32_t dur = timed->dur == kSvgTimeUnset ? kSvgTimeIndefinite : timed->dur;
    const bool hasRepeatDur = timed->repeatDur != kSvgTimeUnset;
    if (timed->repeatCount == 0) return hasRepeatDur ? timed->repeatDur : dur;
    if (dur == 0) return hasRepeatDur ? timed->repeatDur : 0;
    std::int64_t active = kSvgTimeIndefinite;
    // repeatCount is 16.16 fixed point: dur 2000 with 2.5, or 0x28000, gives 5000. If either
    // factor is indefinite the product stays indefinite and only repeatDur can limit it.
    if (timed->repeatCount != kSvgRepeatIndefinite && dur != kSvgTimeIndefinite)
        active =
            std::min<std::int64_t>((std::int64_t{dur} * timed->repeatCount + 0x8000) >> 16, kLongestTime);
    if (hasRepeatDur) active = std::min<std::int64_t>(active, timed->repeatDur);
    return static_cast<std::int32_t>(active);
}

// Returns the element to its start, with its first begin loaded and instances from earlier events
// forgotten. An element that has only items gets no pending begin and waits for one of them.
void svgTimedReset(SvgTimed* timed) {
    // States below SVG_TIMED_RESOLVED are left as they are.
    if (timed->state >= SVG_TIMED_RESOLVED) timed->state = SVG_TIMED_WAITING;
    timed->iteration = 0;
    timed->begun = 0;
    timed->gotBegin = 0;
    timed->queued = 0;
    timed->lastEnd = kSvgTimeUnset;
    timed->beginIndex = 0;
    timed->endIndex = 0;
    timed->endPending = 0;
    timed->endConsumed = 0;
    timed->endKept = 0;
    timed->beginConsumed = 0;
    if (timed->begin.offsets.length > 0) {
        nextBeginOffset(timed);
    } else if (timed->begin.items.length == 0) {
        // No begin list: the element begins with its container.
        timed->beginInstance = 0;
        timed->beginPending = 1;
        timed->beginFromOffset = 0;
    } else {
        timed->beginPending = 0;
    }
    for (SvgTimingList* list : {&timed->begin, &timed->end})
        for (std::uint32_t k = 0; k < list->items.length; ++k) itemAt(list, k)->lastInstance = -1;
}

// Brings one element to the timeline's current time in a fixed order: begin, repeat, end, then
// what it still expects. A call takes at most one begin, so callers stop at each boundary or
// update more than once. Events fired here queue other elements but do not update them.
void svgTimedUpdate(SvgTimeline* timeline, SvgTimed* timed) {
    ++timeline->updates;
    // Recorded before the early return so that finished elements are listed too; the stamp lists
    // an element once per stop.
    if (timeline->tracking && timed->touchedStamp != timeline->stop) {
        timed->touchedStamp = timeline->stop;
        if (svgArrayAppend(&timeline->touched, &timed) == SVG_NO_INDEX) timeline->touchedLost = 1;
    }
    if (timed->state <= SVG_TIMED_FINISHED) return;
    const std::int32_t t = timeline->time;
    // Begin.
    if (timed->beginPending && !timed->beginConsumed && timed->beginInstance <= t) {
        const bool active = timed->state == SVG_TIMED_ACTIVE;
        bool may = true;
        // An active element may begin again only if its current interval is due to end by now.
        if (timed->restart == SVG_RESTART_WHEN_NOT_ACTIVE)
            may = !active || (timed->endPending && !timed->endConsumed && timed->endInstance <= t);
        else if (timed->restart == SVG_RESTART_NEVER)
            may = !timed->begun;
        // A begin that the restart rule forbids is used up as well.
        timed->beginConsumed = 1;
        // Saved first, because nextBeginOffset overwrites beginInstance and sets beginConsumed
        // back to 0.
        const std::int32_t begin = timed->beginInstance;
        nextBeginOffset(timed);
        if (may) {
            if (active && timed->restart == SVG_RESTART_WHEN_NOT_ACTIVE) {
                // The interval ended at this instant: its end comes before the new begin.
                timed->endConsumed = 1;
                timed->lastEnd = timed->endInstance;
                fire(timeline, timed, kSvgEventEndInternal, kSvgEventEnd, SVG_TIMING_SYNC_END);
                // Leaving the active state here keeps startInterval from firing the end a second
                // time.
                timed->state = SVG_TIMED_ENDED;
            }
            startInterval(timeline, timed, begin);
        }
    }
    // Repeat: whole simple durations passed, never at or beyond the end.
    if (timed->state == SVG_TIMED_ACTIVE && finite(timed->dur) && timed->dur > 0 &&
        std::int64_t{t} - timed->intervalBegin >= timed->dur) {
        // Several repetitions may have passed at once; they are counted together and fire one
        // event with the final iteration.
        std::int64_t count = (std::int64_t{t} - timed->intervalBegin) / timed->dur;
        // The -1 keeps a boundary that falls on the end from counting. With dur 1000, endless
        // repeats, a begin at 0 and an end at 3000, an update at 3500 finds 3 repetitions but
        // keeps 2, so the last one starts at 2000.
        if (timed->endPending && !timed->endConsumed)
            count = std::min<std::int64_t>(
                count, (std::int64_t{timed->endInstance} - 1 - timed->intervalBegin) / timed->dur);
        const std::int32_t active = svgActiveDuration(timed);
        const bool within =
            active == 0 || active == kSvgTimeIndefinite || std::int64_t{t} - timed->beginTime < active;
        if (count > 0 && within) {
            timed->intervalBegin = clampTime(timed->intervalBegin + count * timed->dur);
            timed->iteration =
                static_cast<std::uint16_t>(std::min<std::int64_t>(timed->iteration + count, 0xFFFF));
            fire(timeline, timed, kSvgEventRepeatInternal, kSvgEventRepeat, SVG_TIMING_REPEAT);
        }
    }
    // End.
    if (timed->endPending && !timed->endConsumed && timed->endInstance <= t) {
        // An end that comes due while the element is not active is used up without effect.
        timed->endConsumed = 1;
        timed->endKept = 0;
        if (timed->state == SVG_TIMED_ACTIVE) {
            timed->lastEnd = timed->endInstance;
            // Fill decides first. Otherwise the element stays available while another begin is
            // waiting or may come by event, and is finished when neither holds; updates and
            // instances then pass it by.
            if (timed->freeze)
                timed->state = SVG_TIMED_FROZEN;
            else if (hasEventBegins(timed) || timed->beginPending)
                timed->state = SVG_TIMED_ENDED;
            else
                timed->state = SVG_TIMED_FINISHED;
            fire(timeline, timed, kSvgEventEndInternal, kSvgEventEnd, SVG_TIMING_SYNC_END);
        }
    }
    // What the timeline may still expect of the element.
    if (timed->state <= SVG_TIMED_FINISHED) return;
    // A list waiting for an event, or a finite dur whose active duration is zero, leaves the
    // timeline without a foreseeable end.
    if (startsOpen(&timed->begin) || startsOpen(&timed->end) ||
        (finite(timed->dur) && svgActiveDuration(timed) == 0))
        raiseState(timeline, SVG_TIMELINE_OPEN);
    if (timed->beginPending && !timed->beginConsumed) raiseState(timeline, SVG_TIMELINE_SCHEDULED);
    // An active element without a pending end may run on forever, which is open rather than
    // scheduled.
    if (timed->state == SVG_TIMED_ACTIVE) {
        if (timed->endPending && !timed->endConsumed)
            raiseState(timeline, SVG_TIMELINE_SCHEDULED);
        else
            raiseState(timeline, SVG_TIMELINE_OPEN);
    }
}

// The arrays hold pointers; the elements themselves belong to whoever adds them.
void svgTimelineInit(SvgArena* arena, SvgTimeline* timeline) {
    *timeline = SvgTimeline{};
    timeline->arena = arena;
    svgArrayInit(arena, &timeline->elements, sizeof(SvgTimed*));
    svgArrayInit(arena, &timeline->queued, sizeof(SvgTimed*));
    svgArrayInit(arena, &timeline->touched, sizeof(SvgTimed*));
}

void svgTimelineFree(SvgTimeline* timeline) {
    svgArenaFree(timeline->arena, timeline->elements.data);
    svgArenaFree(timeline->arena, timeline->queued.data);
    svgArenaFree(timeline->arena, timeline->touched.data);
    timeline->elements = SvgArray{};
    timeline->queued = SvgArray{};
    timeline->touched = SvgArray{};
}

// Rebuilds the references between elements from scratch, so it can be run again whenever the set
// of elements changes. Items for events, keys and wall clocks need no target and stay unresolved.
void svgTimelineConnect(SvgTimeline* timeline) {
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k) {
        elementAt(timeline, k)->dependents = 0;
        elementAt(timeline, k)->repeatWanted = 0;
    }
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k) {
        SvgTimed* timed = elementAt(timeline, k);
        for (SvgTimingList* list : {&timed->begin, &timed->end}) {
            for (std::uint32_t i = 0; i < list->items.length; ++i) {
                SvgTimingItem* item = itemAt(list, i);
                item->resolved = nullptr;
                if (item->kind != SVG_TIMING_SYNC_BEGIN && item->kind != SVG_TIMING_SYNC_END &&
                    item->kind != SVG_TIMING_REPEAT)
                    continue;
                if (item->source == nullptr) {
                    // A repeat without a source id watches the element it is written on.
                    item->resolved = item->kind == SVG_TIMING_REPEAT ? timed : nullptr;
                } else {
                    // When ids are duplicated, the first element in timeline order is taken.
                    for (std::uint32_t j = 0; j < timeline->elements.length; ++j) {
                        SvgTimed* other = elementAt(timeline, j);
                        if (other->id != nullptr && std::strcmp(other->id, item->source) == 0) {
                            item->resolved = other;
                            break;
                        }
                    }
                }
                if (item->resolved == nullptr) continue;
                ++item->resolved->dependents;
                // Keeps the highest iteration somebody waits for: with repeat(2) and repeat(5) it
                // is 5, and nextStop may skip the boundaries after that.
                if (item->kind == SVG_TIMING_REPEAT)
                    item->resolved->repeatWanted = std::max<std::uint16_t>(
                        item->resolved->repeatWanted, static_cast<std::uint16_t>(item->code >> 16));
            }
        }
    }
}

bool svgTimelineAdd(SvgTimeline* timeline, SvgTimed* timed) {
    if (svgArrayAppend(&timeline->elements, &timed) == SVG_NO_INDEX) return false;
    // stepQueued compares this counter to notice that its element indices no longer hold.
    ++timeline->changes;
    svgTimedReset(timed);
    svgTimelineConnect(timeline);
    return true;
}

// Takes the element out of the three arrays and clears references to it, so that no list of the
// timeline or item of another element points to it afterwards.
void svgTimelineRemove(SvgTimeline* timeline, SvgTimed* timed) {
    ++timeline->changes;
    for (SvgArray* array : {&timeline->elements, &timeline->queued, &timeline->touched}) {
        // Runs backwards so that a removal does not shift entries still to be checked.
        for (std::uint32_t k = array->length; k > 0; --k)
            if (*static_cast<SvgTimed**>(svgArrayAt(array, k - 1)) == timed) svgArrayRemove(array, k - 1);
    }
    timed->queued = 0;
    // Nothing keeps waiting for an element that is gone.
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k) {
        SvgTimed* other = elementAt(timeline, k);
        for (SvgTimingList* list : {&other->begin, &other->end})
            for (std::uint32_t i = 0; i < list->items.length; ++i)
                if (itemAt(list, i)->resolved == timed) itemAt(list, i)->resolved = nullptr;
    }
    timed->dependents = 0;
}

namespace {

// The element's next begin, end or repeat boundary after the timeline's time, or -1.
std::int64_t nextStop(const SvgTimeline* timeline, const SvgTimed* timed) {
    if (timed->state <= SVG_TIMED_FINISHED) return -1;
    std::int64_t next = -1;
    auto take = [&](std::int64_t time) {
        // Only times strictly after the present count, as an update handles what is already due.
        if (time > timeline->time && (next < 0 || time < next)) next = time;
    };
    if (timed->beginPending && !timed->beginConsumed) take(timed->beginInstance);
    // An end or a repeat concerns a running interval, so other states can only wait for a begin.
    if (timed->state != SVG_TIMED_ACTIVE) return next;
    if (timed->endPending && !timed->endConsumed) take(timed->endInstance);
    // Elements that allow skipping are stopped at repeat boundaries only while another item still
    // waits for an iteration.
    if (finite(timed->dur) && timed->dur > 0 &&
        (!timed->skipRepeatSteps || timed->iteration < timed->repeatWanted))
        take(std::int64_t{timed->intervalBegin} + timed->dur);
    return next;
}

// The clock's queue of stops: (time, element index) in a binary heap, earliest first.
struct Stop {
    // The index is the element's position at the last rebuild and goes stale when elements are
    // added or removed.
    std::int32_t time;
    std::uint32_t index;
};

// The standard heap keeps the greatest entry on top, so comparing by "later" brings up the
// earliest. Equal times follow timeline order.
bool later(const Stop& a, const Stop& b) {
    return a.time > b.time || (a.time == b.time && a.index > b.index);
}

// An element's scheduledAt names its one valid entry. Rescheduling does not search the heap for
// the old one; stepQueued drops it when it surfaces.
struct StopQueue {
    SvgTimeline* timeline;
    SvgArray heap;
    std::int32_t target;
    bool failed = false;

    // Fetched anew at each use, because an append may move the buffer.
    Stop* data() { return reinterpret_cast<Stop*>(heap.data); }

    void schedule(SvgTimed* timed) {
        const std::int64_t next = nextStop(timeline, timed);
        // The target itself is excluded, since svgTimelineAdvance updates everything there.
        if (next < 0 || next >= target) {
            timed->scheduledAt = kSvgTimeUnset;
            return;
        }
        // The entry in the heap is still right.
        if (timed->scheduledAt == next) return;
        timed->scheduledAt = static_cast<std::int32_t>(next);
        const Stop stop{timed->scheduledAt, timed->order};
        if (svgArrayAppend(&heap, &stop) == SVG_NO_INDEX) {
            failed = true;
            return;
        }
        std::push_heap(data(), data() + heap.length, later);
    }

    // Every element in order, each at its next stop.
    void rebuild() {
        heap.length = 0;
        for (std::uint32_t k = 0; k < timeline->elements.length; ++k) {
            SvgTimed* timed = elementAt(timeline, k);
            timed->order = k;
            // Forgetting the old times is needed because the heap was emptied; otherwise schedule
            // would take an unchanged time as already queued.
            timed->scheduledAt = kSvgTimeUnset;
        }
        for (std::uint32_t k = 0; k < timeline->elements.length && !failed; ++k)
            schedule(elementAt(timeline, k));
    }
};

// Stops at every begin, end and wanted repeat boundary before the target; at each, only the
// elements due then and those that events reach are updated. False when memory ran out (the
// caller then walks all elements at each stop).
bool stepQueued(SvgTimeline* timeline, std::int32_t target) {
    StopQueue queue{timeline, SvgArray{}, target};
    svgArrayInit(timeline->arena, &queue.heap, sizeof(Stop));
    SvgArray due;
    svgArrayInit(timeline->arena, &due, sizeof(SvgTimed*));
    std::uint32_t changes = timeline->changes;
    queue.rebuild();
    timeline->touched.length = 0;
    while (!queue.failed && queue.heap.length > 0) {
        if (timeline->changes != changes) {
            // An event handler added or removed elements: the indices moved.
            changes = timeline->changes;
            queue.rebuild();
            continue;
        }
        const std::int32_t time = queue.data()[0].time;
        // The elements due at this time, in timeline order; entries an element left behind
        // when it was scheduled again are dropped.
        due.length = 0;
        while (queue.heap.length > 0 && queue.data()[0].time == time) {
            // pop_heap moves the top entry to the end, from where the shortened length removes it.
            std::pop_heap(queue.data(), queue.data() + queue.heap.length, later);
            const Stop stop = queue.data()[--queue.heap.length];
            if (stop.index >= timeline->elements.length) continue;
            SvgTimed* timed = elementAt(timeline, stop.index);
            // Clearing scheduledAt after a match also drops a second entry for the same element
            // and time.
            if (timed->scheduledAt != time) continue;
            timed->scheduledAt = kSvgTimeUnset;
            if (svgArrayAppend(&due, &timed) == SVG_NO_INDEX) queue.failed = true;
        }
        if (queue.failed) break;
        timeline->time = time;
        ++timeline->stops;
        // A new stamp makes every element count as not yet touched at this stop.
        ++timeline->stop;
        timeline->touched.length = 0;
        timeline->tracking = 1;
        // Stops as soon as a handler changes the timeline, because the remaining pointers may name
        // removed elements.
        for (std::uint32_t k = 0; k < due.length && timeline->changes == changes; ++k)
            svgTimedUpdate(timeline, *static_cast<SvgTimed**>(svgArrayAt(&due, k)));
        // Elements that came or went meanwhile: the list may name some that are gone, so all
        // are brought to this time.
        if (timeline->changes != changes) updateAll(timeline);
        // Tracking is still on, so the elements that events reached are rescheduled along with
        // those that were due.
        updateQueued(timeline);
        timeline->tracking = 0;
        if (timeline->changes != changes) continue;
        if (timeline->touchedLost) {
            // Which elements were updated is not known: all are scheduled afresh.
            timeline->touchedLost = 0;
            queue.rebuild();
            continue;
        }
        for (std::uint32_t k = 0; k < timeline->touched.length && !queue.failed; ++k)
            queue.schedule(*static_cast<SvgTimed**>(svgArrayAt(&timeline->touched, k)));
    }
    timeline->tracking = 0;
    timeline->touchedLost = 0;
    timeline->touched.length = 0;
    svgArenaFree(timeline->arena, queue.heap.data);
    svgArenaFree(timeline->arena, due.data);
    return !queue.failed;
}

}  // namespace

namespace {

// The state one element raises at a clock target: updated twice there, as the advance does.
std::uint8_t raisedTwice(SvgTimeline* scratch, SvgTimed* timed) {
    // Starting from done makes the result depend on this element alone. The scratch timeline has
    // no hook and no elements, so nothing outside is informed.
    scratch->state = SVG_TIMELINE_DONE;
    svgTimedUpdate(scratch, timed);
    svgTimedUpdate(scratch, timed);
    return scratch->state;
}

// The order of the states by what they say of the whole timeline: done, then scheduled,
// then open, which outweighs the others.
int weight(std::uint8_t state) {
    return state == SVG_TIMELINE_OPEN ? 2 : state == SVG_TIMELINE_SCHEDULED ? 1 : 0;
}

// True when a begin or end is still waiting at this time after the updates, in which case the next
// target must be evaluated as well.
bool dueNow(const SvgTimed* timed, std::int32_t time) {
    return (timed->beginPending && !timed->beginConsumed && timed->beginInstance <= time) ||
           (timed->endPending && !timed->endConsumed && timed->endInstance <= time);
}

// One element's state at a clock target: from target `step` on (counted from 1), until the
// next change.
struct StateChange {
    // The target is the number of clock steps from the present; the weight is the one that
    // weight() gives.
    std::int64_t target;
    std::uint32_t element;
    std::uint8_t weight;
};

}  // namespace

// Works out, without touching the timeline's elements, how much time passes until an advance in
// steps of `step` first finds the timeline done. Stores -1 when it stays open or outlasts the
// limit, and returns false when it cannot tell. Elements are simulated one by one, then their
// state changes are merged in time order.
bool svgTimelineMeasure(const SvgTimeline* timeline, std::int32_t step, std::int32_t limit,
                        std::int32_t* duration) {
    if (step <= 0 || timeline->queued.length > 0) return false;
    // Separate simulation is valid only while no element reacts to another.
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k)
        if (elementAt(timeline, k)->dependents != 0) return false;
    const std::int64_t start = timeline->time;
    // Past this target every answer is known: the one after the limit, or the clock's end.
    const std::int64_t lastTarget =
        limit > 0 ? std::int64_t{limit} / step + 1 : (kLongestTime - start) / step;
    if (lastTarget < 1 || start + lastTarget * step > kLongestTime) return false;
    const auto timeAt = [&](std::int64_t target) { return static_cast<std::int32_t>(start + target * step); };

    SvgArray changes;
    svgArrayInit(timeline->arena, &changes, sizeof(StateChange));
    bool ok = true;
    SvgTimeline scratch{};
    scratch.arena = timeline->arena;
    for (std::uint32_t k = 0; k < timeline->elements.length && ok; ++k) {
        // Each element on its own: its copy goes through the stops and targets the advance
        // would take it through, skipping the targets where nothing of it changes.
        SvgTimed timed = *elementAt(timeline, k);
        timed.queued = 0;
        scratch.time = timeline->time;
        std::int64_t target = 1;
        int last = -1;
        const auto note = [&](std::int64_t at, int raised) {
            // Only changes are stored, so a long stretch in one state costs a single entry.
            if (raised == last) return;
            last = raised;
            const StateChange change{at, k, static_cast<std::uint8_t>(raised)};
            if (svgArrayAppend(&changes, &change) == SVG_NO_INDEX) ok = false;
        };
        while (ok && target <= lastTarget) {
            const std::int32_t time = timeAt(target);
            // Visits the stops between two targets as the stepping advance would; a stop on the
            // target belongs to the updates below.
            for (std::int64_t stop = nextStop(&scratch, &timed); stop >= 0 && stop < time;
                 stop = nextStop(&scratch, &timed)) {
                scratch.time = static_cast<std::int32_t>(stop);
                svgTimedUpdate(&scratch, &timed);
            }
            scratch.time = time;
            note(target, weight(raisedTwice(&scratch, &timed)));
            if (dueNow(&timed, time)) {
                ++target;
                continue;
            }
            // Until its next stop the element stands as an update now leaves it.
            scratch.state = SVG_TIMELINE_DONE;
            svgTimedUpdate(&scratch, &timed);
            if (target + 1 <= lastTarget) note(target + 1, weight(scratch.state));
            const std::int64_t next = nextStop(&scratch, &timed);
            if (next < 0) break;
            // The first target at or after the stop.
            target = std::max(target + 1, (next - start + step - 1) / step);
        }
    }
    if (!ok) {
        svgArenaFree(timeline->arena, changes.data);
        return false;
    }

    auto* first = reinterpret_cast<StateChange*>(changes.data);
    // Stability matters: an element can have two entries for one target, the assumed state and
    // then the one computed there, and the later entry has to win.
    std::stable_sort(first, first + changes.length,
                     [](const StateChange& a, const StateChange& b) { return a.target < b.target; });
    // The weight each element has now, and how many elements have each weight.
    auto* weights =
        static_cast<std::uint8_t*>(svgArenaCalloc(timeline->arena, timeline->elements.length + 1));
    if (weights == nullptr) {
        svgArenaFree(timeline->arena, changes.data);
        return false;
    }
    std::int64_t count[3] = {timeline->elements.length, 0, 0};
    std::int64_t answer = -2;
    std::uint32_t index = 0;
    std::int64_t target = 1;
    for (;;) {
        for (; index < changes.length && first[index].target == target; ++index) {
            --count[weights[first[index].element]];
            weights[first[index].element] = first[index].weight;
            ++count[first[index].weight];
        }
        const std::int64_t next = index < changes.length ? first[index].target : lastTarget + 1;
        // One open element is enough to leave the whole timeline without an end.
        if (count[2] > 0) {
            answer = -1;
            break;
        }
        // Nothing is open or scheduled any more, so the timeline is done at this target. The
        // answer counts from the present, not from time zero.
        if (count[1] == 0) {
            answer = target * step;
            break;
        }
        // Scheduled from this target until the next change: past the limit the answer is none.
        if (limit > 0 && (next - 1) * step > limit) {
            answer = -1;
            break;
        }
        // The changes ran out while something was still scheduled; the answer stays -2, which the
        // caller sees as false.
        if (index >= changes.length) break;
        target = next;
    }
    svgArenaFree(timeline->arena, weights);
    svgArenaFree(timeline->arena, changes.data);
    if (answer < -1 || answer > kLongestTime) return false;
    *duration = static_cast<std::int32_t>(answer);
    return true;
}

// Moves the clock by `delta`, with `steps` visiting the boundaries in between so that events fire
// at their own times. Without it everything is judged at the target alone.
void svgTimelineAdvance(SvgTimeline* timeline, std::int32_t delta, bool steps) {
    const std::int32_t target = clampTime(std::max<std::int64_t>(0, std::int64_t{timeline->time} + delta));
    // Instances that events gave at the current time take effect before the clock moves.
    settle(timeline, false);
    // A failed run may have moved the clock part of the way. One stop is then made by hand from
    // there, and the queue is tried again.
    while (steps && !stepQueued(timeline, target)) {
        // Without memory for the queue: the earliest stop of all elements, all updated there.
        std::int64_t next = target;
        for (std::uint32_t k = 0; k < timeline->elements.length; ++k) {
            const std::int64_t stop = nextStop(timeline, elementAt(timeline, k));
            if (stop >= 0 && stop < next) next = stop;
        }
        if (next >= target) break;
        timeline->time = static_cast<std::int32_t>(next);
        ++timeline->stops;
        settle(timeline, true);
    }
    timeline->time = target;
    // Reset only now, so the state describes the target and not the stops on the way.
    timeline->state = SVG_TIMELINE_DONE;
    settle(timeline, true);
    // The second pass lets elements that depend on others settle.
    updateAll(timeline);
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k) elementAt(timeline, k)->gotBegin = 0;
}

// Restarts from zero and replays up to `time`, which is how the timeline can go back. Events fire
// again during the replay, while instances that earlier events had given are lost.
void svgTimelineSeek(SvgTimeline* timeline, std::int32_t time) {
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k) svgTimedReset(elementAt(timeline, k));
    timeline->queued.length = 0;
    timeline->time = 0;
    timeline->state = SVG_TIMELINE_DONE;
    // Begins at time 0 have to be taken here, because nextStop only reports times after the
    // present.
    updateAll(timeline);
    svgTimelineAdvance(timeline, time, true);
}

// Gives matching items an instance at the current time. The elements are only queued;
// svgTimelineAdvance updates them at its start. True means an item matched, even if addInstance
// turned the instance down.
bool svgTimelineDispatch(SvgTimeline* timeline, const char* sourceId, std::uint16_t code) {
    bool taken = false;
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k) {
        SvgTimed* timed = elementAt(timeline, k);
        for (SvgTimingList* list : {&timed->begin, &timed->end}) {
            for (std::uint32_t i = 0; i < list->items.length; ++i) {
                SvgTimingItem* item = itemAt(list, i);
                if (item->kind != SVG_TIMING_EVENT || (item->code & 0xFFFF) != code) continue;
                // An item without a source id matches only an event reported without one.
                const bool match = item->source == nullptr
                                       ? sourceId == nullptr
                                       : sourceId != nullptr && std::strcmp(item->source, sourceId) == 0;
                if (!match) continue;
                addInstance(timeline, timed, item);
                taken = true;
            }
        }
    }
    return taken;
}

// Works like svgTimelineDispatch but compares the character alone, so a source id on the item
// plays no part.
bool svgTimelineKey(SvgTimeline* timeline, std::uint32_t character) {
    bool taken = false;
    for (std::uint32_t k = 0; k < timeline->elements.length; ++k) {
        SvgTimed* timed = elementAt(timeline, k);
        for (SvgTimingList* list : {&timed->begin, &timed->end}) {
            for (std::uint32_t i = 0; i < list->items.length; ++i) {
                SvgTimingItem* item = itemAt(list, i);
                if (item->kind != SVG_TIMING_ACCESS_KEY || item->key != character) continue;
                addInstance(timeline, timed, item);
                taken = true;
            }
        }
    }
    return taken;
}

// Borrows addInstance with a temporary item of offset 0, so the usual rules apply: a finished
// element, or one that already got a begin in this advance, is not started.
void svgTimedBeginNow(SvgTimeline* timeline, SvgTimed* timed) {
    SvgTimingItem item{};
    item.isBegin = 1;
    addInstance(timeline, timed, &item);
}

// Gives the position inside the simple duration and the iteration, for an active or a frozen
// element. False means the element has no value to show, and the outputs are then not written.
bool svgTimedSimpleTime(const SvgTimed* timed, std::int32_t time, std::int32_t* simple,
                        std::uint16_t* iteration) {
    const std::int32_t active = svgActiveDuration(timed);
    const bool timedOut = active > 0 && active != kSvgTimeIndefinite;
    std::int64_t length = 0;
    if (timed->state == SVG_TIMED_ACTIVE) {
        length = std::int64_t{time} - timed->beginTime;
        if (!timedOut || length < active) {
            std::int64_t into = std::int64_t{time} - timed->intervalBegin;
            // An update may lag behind `time`, so the position is held within the simple duration.
            if (finite(timed->dur)) into = std::clamp<std::int64_t>(into, 0, timed->dur);
            *simple = clampTime(std::max<std::int64_t>(into, 0));
            *iteration = timed->iteration;
            return true;
        }
        // min keeps the element active past its active duration: the rest of the interval
        // shows what fill says, the frozen value or none.
        if (!timed->freeze) return false;
    } else {
        if (timed->state != SVG_TIMED_FROZEN) return false;
        length = std::int64_t{timed->lastEnd} - timed->beginTime;
    }
    // Frozen: the value at the end of the last interval, or at the end of the active
    // duration when min kept the interval open past it.
    if (timedOut && active < length) length = active;
    if (!finite(timed->dur) || timed->dur == 0) {
        *simple = clampTime(length);
        *iteration = 0;
        return true;
    }
    const std::int64_t whole = length / timed->dur;
    const std::int64_t rest = length % timed->dur;
    // An end exactly on a boundary shows the end of the last repetition, not the start of the
    // next. With dur 2000, a length of 4000 gives 2000 in iteration 1, while 5000 gives 1000 in
    // iteration 2.
    if (rest == 0 && whole > 0) {
        *simple = timed->dur;
        *iteration = static_cast<std::uint16_t>(std::min<std::int64_t>(whole - 1, 0xFFFF));
    } else {
        *simple = static_cast<std::int32_t>(rest);
        *iteration = static_cast<std::uint16_t>(std::min<std::int64_t>(whole, 0xFFFF));
    }
    return true;
}

}  // namespace kel::svg
