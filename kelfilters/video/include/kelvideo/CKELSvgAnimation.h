#pragma once
// The SVG adapter of the animation filter: a document loaded into an SVG player, rendered at
// the document times of the frame commands.

#include <cstdint>
#include <memory>
#include <vector>

#include "kelvideo/CKELAnimationEngine.h"
#include "kelvideo/SvgPlayer.h"

namespace kel::video {

class CKELSvgAnimation final : public CKELAnimationEngine {
public:
    // Without a player the adapter has no engine and loads nothing.
    explicit CKELSvgAnimation(std::unique_ptr<SvgPlayer> player);
    ~CKELSvgAnimation() override;

    bool load(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height) override;
    bool stop() override { return true; }
    bool render(std::int32_t time, kel::picture::Picture& image) override;
    bool frameSize(AnimationSize& size) override;
    bool hasEngine() const override { return m_player != nullptr; }

private:
    std::unique_ptr<SvgPlayer> m_player;
    std::vector<std::uint8_t> m_document;
    AnimationSize m_size{320, 320};
};

}  // namespace kel::video
