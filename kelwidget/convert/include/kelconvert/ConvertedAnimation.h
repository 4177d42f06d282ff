#pragma once
// Animations as the converter makes them from Wex animations, Wex projects, morph animations and
// SVG drawings: the kind of content, the compiled bytes beside the source bytes, the frame times
// and size learnt from the engines, and the arithmetic that places the frames on the timeline.

#include <cstdint>
#include <span>
#include <vector>

#include "kelforge/KelDataAnimation.h"

namespace kel::widget {

// The content an animation was made from.
enum AnimationKind : std::int32_t {
    AnimationNone = 0,  // recognised, nothing made of it ("WPJ2 Document.!")
    AnimationWex = 1,   // a Wex animation or a compiled Wex project
    AnimationMorph = 2,
    AnimationSvg = 3,
};

// The frame spacing in ms of an animation kind in a format version.
std::int32_t frameInterval(std::int32_t major, std::int32_t minor, std::int32_t kind);

struct FramePlacement {
    std::uint32_t start = 0;  // ms
    std::uint32_t duration = 0;
};

// The frames of an animation on the timeline: frame i at its time t(i) plus the shift so far, each
// frameDuration long; a frame that would start before the previous one ends starts at that end
// and shifts every later frame by the difference.
std::vector<FramePlacement> placeAnimationFrames(std::span<const std::int32_t> frameTimes,
                                                 std::int32_t frameDuration);

class ConvertedAnimation : public kel::forge::KelDataAnimation {
public:
    ConvertedAnimation() = default;
    ConvertedAnimation(const ConvertedAnimation&) = default;

    std::unique_ptr<kel::forge::KelData> clone() const override {
        return std::make_unique<ConvertedAnimation>(*this);
    }

    // Readies the animation of `contentKind` from storedData (a project, a Wex animation or an SVG
    // drawing) or workingData: the compiled form, frame times, size and decode time. Raises a
    // runtime error when the project converter, the Wex engine or the SVG engine fails.
    void constructAnimationBitmaps(bool isProject);

    std::int32_t contentKind = AnimationNone;
    kel::forge::KelRawData workingData;  // the Wex animation the handset decodes; the content otherwise
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The SVG frame's time within its drawing: the animation's time of that frame.
std::int32_t svgFrameTime(const ConvertedAnimation& animation, std::int32_t frameNumber);

}  // namespace kel::widget
