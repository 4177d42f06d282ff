#pragma once
// An SVG drawing opened once by the SVG engine to learn what the converter and the control need
// of it: whether it opens, its duration and the frame size it was opened for.

#include <cstdint>
#include <memory>
#include <span>

namespace kel::svg {
class CSvgPlayer;
}

namespace kel::widget {

class SvgFrameSource {
public:
    SvgFrameSource();
    ~SvgFrameSource();
    SvgFrameSource(const SvgFrameSource&) = delete;
    SvgFrameSource& operator=(const SvgFrameSource&) = delete;

    // Loads the drawing (plain or gzip-compressed) for frames of width x height; true when the
    // engine has it ready. A source open before is closed first.
    bool open(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height);
    // The document's duration in ms, -1 when it gives none; 0 when not open.
    std::int32_t duration() const;
    // The size given to open while open, else 0.
    std::int32_t width() const { return m_open ? m_width : 0; }
    std::int32_t height() const { return m_open ? m_height : 0; }
    bool isOpen() const { return m_open; }
    void close();

private:
    std::unique_ptr<kel::svg::CSvgPlayer> m_player;
    bool m_open = false;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

}  // namespace kel::widget
