#pragma once
// The instance record behind the host interface, and a way to run it over a scripted
// handler table (tests drive the state machine through it).

#include "SvgContext.h"
#include "svg/SvgEngine.h"

namespace kel::svg {

struct SvgInstance {
    std::uint16_t resolution;
    SvgHostCallback callback;
    void* user;
    std::int32_t state;
    SvgArena* arena;
    SvgContext* context;
    std::uint32_t documentLength;
    SvgFeed* feed;
    SvgParseRequest* request;
    std::uint32_t frameBytes;
    std::uint16_t width, height;
    std::int32_t timeReached;
    // The step record.
    std::int32_t amount;
    void* frame;
    std::uint32_t boundBytes;
    const char* uri;
    std::uint8_t alpha;
    std::uint8_t renderWhileBusy;
    std::uint8_t fitToFrame;
    std::uint32_t background;
    std::int32_t elapsed;
    std::int32_t maxDurationMs;
    std::int64_t wallClockMs;
    std::int32_t wallClockZoneMinutes;
    std::uint64_t maxPicturePixels;
    std::uint16_t configWidth, configHeight;
    const SvgHandler* handlers;
    std::size_t handlerCount;
    void* script;
};

SvgInstance* svgCreateScripted(const SvgConfig* config, const SvgHandler* handlers, std::size_t handlerCount,
                               void* script);

}  // namespace kel::svg
