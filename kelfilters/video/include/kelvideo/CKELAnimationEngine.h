#pragma once
// An engine adapter of the animation filter: it loads one animation and renders its frames as
// 32-bit pictures.

#include <cstdint>
#include <span>

#include "kelpicture/Picture.h"

namespace kel::video {

struct AnimationSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class CKELAnimationEngine {
public:
    virtual ~CKELAnimationEngine() = default;
    // Loads the animation for a screen of width x height; false when it cannot be shown.
    virtual bool load(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height) = 0;
    // Brings a running load to rest; false when the engine failed on the way.
    virtual bool stop() = 0;
    // Renders a frame (a frame number or a document time) into `image`, a top-down 32-bit
    // picture of the frame's size (none for an empty frame).
    virtual bool render(std::int32_t frame, kel::picture::Picture& image) = 0;
    // The frame size of the loaded animation.
    virtual bool frameSize(AnimationSize& size) = 0;
    // False when no engine serves this kind of animation here: its content is passed over.
    virtual bool hasEngine() const { return true; }
};

}  // namespace kel::video
