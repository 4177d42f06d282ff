#pragma once
// The frames of morph streams, drawn once per stream: animations whose streams hold the same bytes
// share one drawing, which is freed with the last of them. All the drawings held at once stay
// within one pixel limit, so that the animations of a workspace cannot take memory without bound.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imagecodec/KelImage.h"

namespace kel::forge {

class MorphDrawings {
public:
    // Every frame of one stream at 255 x 255, and the stream's frame interval in milliseconds.
    struct Drawing {
        std::vector<imagecodec::KelImage> frames;
        std::uint32_t interval = 0;
        std::uint64_t pixels = 0;
    };

    // Two animations of the largest size the decoder draws.
    static constexpr std::uint64_t kPixelLimit = std::uint64_t{1} << 28;

    explicit MorphDrawings(std::uint64_t pixelLimit = kPixelLimit);
    MorphDrawings(const MorphDrawings&) = delete;
    MorphDrawings& operator=(const MorphDrawings&) = delete;
    ~MorphDrawings();

    // The process's drawings, which every animation data object draws through.
    static MorphDrawings& shared();

    // The drawing of the stream: the one held already for the same bytes, or a new one. Throws the
    // decoder's std::runtime_error (KelMorphDecoder's texts; kPastAllowance when the drawings held
    // and this one would pass the limit) and std::bad_alloc; nothing is kept then.
    std::shared_ptr<const Drawing> draw(std::span<const std::uint8_t> stream);

    // Pixels in all drawings held now.
    std::uint64_t pixelsHeld() const;
    // Drawings held now.
    std::size_t drawingsHeld() const;

private:
    struct State;
    // Shared with the drawings, which give their pixels back when they go.
    std::shared_ptr<State> m_state;
};

}  // namespace kel::forge
