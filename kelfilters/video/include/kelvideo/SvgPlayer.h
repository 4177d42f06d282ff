#pragma once
// What the animation filter needs of an SVG engine: a player that loads one document from
// memory and renders it at a document time. An engine provides one through createSvgPlayer.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kel::video {

class SvgPlayer {
public:
    virtual ~SvgPlayer() = default;
    // Loads the document (source kind 2: bytes in memory; kind 1 is refused) for frames of
    // width x height; true when it is ready to render.
    virtual bool LoadFromMemory(const std::uint8_t* bytes, std::size_t length, int sourceKind,
                                std::int32_t width, std::int32_t height) = 0;
    // Renders the document at `time` ms: a frame of width x height 32-bit pixels (bytes blue,
    // green, red, alpha), top row first, owned by the player until the next call or Close.
    virtual bool RenderFrame(std::int32_t time, const std::uint32_t** frame, std::int32_t* width,
                             std::int32_t* height) = 0;
    // Drops the document and every buffer.
    virtual void Close() = 0;
};

// A player of the SVG engine built into this program; none while there is no engine.
std::unique_ptr<SvgPlayer> createSvgPlayer();

}  // namespace kel::video
