/*
 * Readies an animation's bytes, frame times, size and decode time, and lays its frames on the
 * timeline. Preparation fills the frame times; the placement arithmetic then turns them into
 * starts and lengths, pushing back frames that would overlap. The format version has to be set on
 * the animation beforehand, since it decides the SVG frame spacing and the decode estimate.
 */
#include "kelconvert/ConvertedAnimation.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "kelconvert/SvgFrameSource.h"
#include "kelconvert/WexContent.h"

namespace kel::widget {

namespace {

// Drawings are opened for the largest handset screen.
constexpr std::int32_t kSvgWidth = 320;
constexpr std::int32_t kSvgHeight = 240;
// A drawing that gives no duration plays this long.
constexpr std::int32_t kSvgDefaultDurationMs = 60000;
constexpr std::int32_t kSvgDecodeTimeMs = 2000;
// Wex animations made into projects are made for this version.
constexpr std::int32_t kProjectMajor = 5;
constexpr std::int32_t kProjectMinor = 20;

}  // namespace

// The result is both the step between SVG frame times and the length insertFrames gives each
// frame; a Wex frame lasts 166 ms in any 5.x version.
std::int32_t frameInterval(std::int32_t major, std::int32_t minor, std::int32_t kind) {
    switch (kind) {
        case AnimationWex:
        case AnimationMorph:
            return major == 5 ? 166 : 250;
        case AnimationSvg:
            return major == 5 && minor >= 30 ? 100 : 250;
        default:
            return 250;
    }
}

std::vector<FramePlacement> placeAnimationFrames(std::span<const std::int32_t> frameTimes,
                                                 std::int32_t frameDuration) {
    std::vector<FramePlacement> frames;
    frames.reserve(frameTimes.size());
    const std::int64_t duration = std::max<std::int32_t>(frameDuration, 0);
    constexpr std::int64_t kLast = std::numeric_limits<std::uint32_t>::max();
    std::int64_t shift = 0;
    std::int64_t previousEnd = 0;
    for (std::size_t i = 0; i < frameTimes.size(); ++i) {
        std::int64_t start = std::max<std::int64_t>(frameTimes[i], 0) + shift;
        // With a duration of 250, times 0, 100 and 400 start at 0, 250 and 550: the second frame
        // adds 150 to the shift and the third carries it.
        if (i > 0 && start < previousEnd) {
            shift += previousEnd - start;
            start = previousEnd;
        }
        // Keeps start plus duration within 32 bits, so the end that insertFrames computes cannot
        // wrap.
        start = std::min(start, kLast - duration);
        frames.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(duration)});
        previousEnd = start + duration;
    }
    return frames;
}

void ConvertedAnimation::constructAnimationBitmaps(bool isProject) {
    if (contentKind == AnimationWex) {
        std::vector<std::uint8_t> converted;
        if (isProject) {
            convertWexProject(storedData.span(), converted, true, majorVersion, minorVersion);
            workingData = std::move(converted);
        } else {
            // workingData already holds the animation here; the project made from it replaces
            // storedData, so this path needs the plug-in too.
            convertWexProject(workingData.span(), converted, false, kProjectMajor, kProjectMinor);
            storedData = std::move(converted);
        }
        // The engine run reads the screen size itself (255 x 255 without a screen record).
        const WexRunInfo run = runWexEngine(workingData.span());
        frameTimes.clear();
        std::int64_t time = 0;
        for (const std::int32_t delay : run.frameDelays) {
            // A frame starts after the sum of the delays before it: 100, 50, 80 give 0, 100, 150.
            // The last delay affects no start time.
            frameTimes.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(time, 0x7FFFFFFF)));
            time += delay;
        }
        decodeTimeMs = estimateWexDecodeTime(majorVersion, workingData.span());
        width = run.width;
        height = run.height;
        return;
    }
    if (contentKind == AnimationSvg) {
        SvgFrameSource source;
        // The text is empty; insertContent catches the error by its type and makes no entry.
        if (!source.open(storedData.span(), kSvgWidth, kSvgHeight)) throw std::runtime_error("");
        const std::int32_t interval = frameInterval(majorVersion, minorVersion, AnimationSvg);
        std::int32_t duration = source.duration();
        if (duration == -1) duration = kSvgDefaultDurationMs;
        // The extra frame is the one at time 0, so a zero duration still gives one; 1000 ms at 100
        // ms gives 11 frames, 0 to 1000.
        const std::int32_t count = std::max(duration, 0) / interval + 1;
        frameTimes.clear();
        for (std::int32_t i = 0; i < count; ++i) frameTimes.push_back(i * interval);
        width = source.width();
        height = source.height();
        decodeTimeMs = kSvgDecodeTimeMs;
        source.close();
    }
}

std::int32_t svgFrameTime(const ConvertedAnimation& animation, std::int32_t frameNumber) {
    if (frameNumber < 0 || static_cast<std::size_t>(frameNumber) >= animation.frameTimes.size()) return 0;
    return animation.frameTimes[static_cast<std::size_t>(frameNumber)];
}

}  // namespace kel::widget
