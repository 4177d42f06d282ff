#include <algorithm>
#include <stdexcept>

#include "kelconvert/KelContentConverter.h"
#include "kelconvert/KelConverterLayout.h"
#include "kelconvert/SvgFrameSource.h"
#include "kelconvert/WexContent.h"
#include "kelforge/KelDataAnimation.h"

namespace kel::widget {

using kel::forge::KelAnimationRules;
using kel::forge::KelDataAnimation;

namespace {

// Drawings are opened for the largest handset screen.
constexpr std::int32_t kSvgWidth = 320;
constexpr std::int32_t kSvgHeight = 240;
// A drawing that gives no duration plays this long.
constexpr std::int32_t kSvgDefaultDurationMs = 60000;
constexpr std::int32_t kSvgDecodeTimeMs = 2000;
// The converter's kind number of a drawing, for its frame interval.
constexpr int kSvgConverterKind = 3;
// Wex animations made into projects are made for this version.
constexpr std::int32_t kProjectMajor = 5;
constexpr std::int32_t kProjectMinor = 20;

// A Wex animation (workingData) or a compiled project (storedData): the project beside the
// animation the handset decodes, then the frame times, size and decode time the engine gives.
void prepareWex(KelDataAnimation& animation, bool isProject) {
    std::vector<std::uint8_t> converted;
    if (isProject) {
        convertWexProject(animation.storedData.span(), converted, true, animation.majorVersion,
                          animation.minorVersion);
        animation.workingData = std::move(converted);
    } else {
        convertWexProject(animation.workingData.span(), converted, false, kProjectMajor, kProjectMinor);
        animation.storedData = std::move(converted);
    }
    // The engine run reads the screen size itself (255 x 255 without a screen record).
    const WexRunInfo run = runWexEngine(animation.workingData.span());
    animation.frameTimes.clear();
    std::int64_t time = 0;
    for (const std::int32_t delay : run.frameDelays) {
        animation.frameTimes.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(time, 0x7FFFFFFF)));
        time += delay;
    }
    animation.decodeTimeMs = estimateWexDecodeTime(animation.majorVersion, animation.workingData.span());
    animation.width = run.width;
    animation.height = run.height;
}

// A drawing: one frame every frame interval over its duration, opened at the largest screen.
void prepareSvg(KelDataAnimation& animation) {
    SvgFrameSource source;
    if (!source.open(animation.storedData.span(), kSvgWidth, kSvgHeight))
        throw std::runtime_error("the drawing does not load");
    const auto interval = static_cast<std::int32_t>(
        KelAnimationRules::frameInterval(animation.majorVersion, animation.minorVersion, kSvgConverterKind));
    std::int32_t duration = source.duration();
    if (duration == -1) duration = kSvgDefaultDurationMs;
    const std::int32_t count = std::max(duration, 0) / interval + 1;
    animation.frameTimes.clear();
    for (std::int32_t i = 0; i < count; ++i) animation.frameTimes.push_back(i * interval);
    animation.width = source.width();
    animation.height = source.height();
    animation.decodeTimeMs = kSvgDecodeTimeMs;
    source.close();
}

}  // namespace

KelAnimationRules converterAnimationRules() {
    KelAnimationRules::ConverterHooks hooks;
    hooks.prepareWex = [](KelDataAnimation& animation) { prepareWex(animation, false); };
    hooks.prepareWexProject = [](KelDataAnimation& animation) { prepareWex(animation, true); };
    hooks.isSvg = [](std::span<const std::uint8_t> bytes) {
        bool compressed = false;
        return KelContentConverter::isSvgData(bytes, compressed);
    };
    hooks.prepareSvg = prepareSvg;
    return KelAnimationRules::converter(std::move(hooks));
}

}  // namespace kel::widget
