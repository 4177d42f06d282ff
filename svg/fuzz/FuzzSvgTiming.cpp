// A small timeline: up to eight timed elements whose begin and end lists and timing
// attributes come from the input, then a run of seeks, advances, events and key presses.
// Every move must end, and the clock must land where it was sent.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgTiming.h"

using namespace kel::svg;

// Splits the input at newlines. The first lines, eight at most, each become one timed element in a
// timeline built on an arena, and the remaining text is joined into three-byte operations that
// drive the clock. Seeks and advances abort if the clock misses its target, and after each
// operation every element's simple time is checked for a negative value. The lists and the
// timeline are freed before the arena they came from.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines(1);
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[k]));
    }
    static std::vector<std::uint64_t> block(1 << 13);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(
        arena, nullptr, 1 << 16, [](void*, std::size_t bytes) { return std::malloc(bytes); },
        [](void*, void* p) { std::free(p); });
    SvgTimeline timeline{};
    svgTimelineInit(arena, &timeline);
    static const char* const kIds[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // The timeline is handed the address of each record, so records must not move; a deque keeps
    // references valid across emplace_back, where a vector could reallocate.
    std::deque<SvgTimed> records;
    std::size_t line = 0;
    for (; line < lines.size() && line < 8; ++line) {
        const std::string& text = lines[line];
        // The line that ends the table is not consumed: it becomes the start of the operations, so
        // a leading '#' (35, and 35 % 5 = 0) is read as a seek.
        if (text.size() < 3 || text[0] == '#') break;
        SvgTimed& timed = records.emplace_back();
        svgTimedInit(&timed);
        timed.id = kIds[line];
        const auto a = static_cast<std::uint8_t>(text[0]);
        const auto b = static_cast<std::uint8_t>(text[1]);
        // With a = 20 and b = 0x0D: dur 740, repeatCount 0x18000, repeatDur 1820, min 260, max
        // unset. When both limits are set, 17a is never below 13a.
        timed.dur = a == 0xFF ? kSvgTimeUnset : a * 37;
        timed.repeatCount = (b & 3) == 3 ? kSvgRepeatIndefinite : (b & 3) * 0x18000u;
        timed.repeatDur = b & 4 ? a * 91 : kSvgTimeUnset;
        timed.min = b & 8 ? a * 13 : 0;
        timed.max = b & 16 ? a * 17 : kSvgTimeUnset;
        // Bit 7 feeds both fields: b = 0xA0 gives 5 % 3 = 2 for restart and 1 for freeze.
        timed.restart = static_cast<std::uint8_t>((b >> 5) % 3);
        timed.freeze = b >> 7;
        const std::string lists = text.substr(2);
        const std::size_t bar = lists.find('|');
        const std::string begin = lists.substr(0, bar);
        if (!begin.empty()) svgParseTimingList(arena, begin.data(), begin.size(), true, &timed.begin);
        if (bar != std::string::npos && bar + 1 < lists.size())
            svgParseTimingList(arena, lists.data() + bar + 1, lists.size() - bar - 1, false, &timed.end);
        if (!svgTimelineAdd(&timeline, &timed)) std::abort();
    }
    svgTimelineSeek(&timeline, 0);
    std::string ops;
    for (; line < lines.size(); ++line) ops += lines[line];
    // A trailing group of one or two bytes is ignored. At most 64 operations of up to 65535 * 3 =
    // 196605 each keep the summed time far inside 32 bits.
    for (std::size_t k = 0; k + 2 < ops.size() && k < 3 * 64; k += 3) {
        const auto op = static_cast<std::uint8_t>(ops[k]);
        const std::int32_t amount =
            (static_cast<std::uint8_t>(ops[k + 1]) << 8 | static_cast<std::uint8_t>(ops[k + 2])) * 3;
        switch (op % 5) {
            case 0:
                svgTimelineSeek(&timeline, amount);
                if (timeline.time != amount) std::abort();
                break;
            case 1: {
                const std::int32_t before = timeline.time;
                svgTimelineAdvance(&timeline, amount, true);
                if (timeline.time != before + amount) std::abort();
                break;
            }
            case 2:
                // The id may name an element that was never added, so events without a matching
                // element are covered too.
                svgTimelineDispatch(&timeline, kIds[amount % 8],
                                    static_cast<std::uint16_t>(op & 1 ? 0x2006 : 0x1003));
                break;
            case 3:
                svgTimelineKey(&timeline, static_cast<std::uint32_t>(amount / 3));
                break;
            default:
                // The guard avoids a modulo by zero. A removed record stays in the deque, so it
                // can be picked again and is still checked and freed below.
                if (!records.empty())
                    svgTimelineRemove(&timeline, &records[static_cast<std::size_t>(amount) % records.size()]);
                break;
        }
        for (const SvgTimed& timed : records) {
            std::int32_t simple = 0;
            std::uint16_t iteration = 0;
            if (svgTimedSimpleTime(&timed, timeline.time, &simple, &iteration) && simple < 0) std::abort();
        }
    }
    for (SvgTimed& timed : records) {
        svgTimingListFree(arena, &timed.begin);
        svgTimingListFree(arena, &timed.end);
    }
    svgTimelineFree(&timeline);
    svgArenaRelease(arena);
    return 0;
}
