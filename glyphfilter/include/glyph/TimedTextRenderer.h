#pragma once
// The reading and drawing half of the text render filter: pieces of the timed-text
// document (UTF-16LE) in, one ARGB32 frame per completed sample (and per gap before it)
// out, with alpha that leaves all but the text area transparent.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "kelpicture/Picture.h"

namespace kel::glyph {

using HRESULT = std::int32_t;

// The parser calls may come from the streaming thread and a flush at once; the drawing
// and delivery run outside the parser lock, on the streaming thread.
class TimedTextRenderer {
public:
    // Delivers one frame with its stamps; a failure loses that frame only.
    using Deliver =
        std::function<HRESULT(std::int64_t start, std::int64_t end, const kel::picture::Picture& frame)>;

    TimedTextRenderer();
    ~TimedTextRenderer();
    TimedTextRenderer(const TimedTextRenderer&) = delete;
    TimedTextRenderer& operator=(const TimedTextRenderer&) = delete;

    // The frame size; false when no frame of that size can be made.
    bool setFrameSize(std::int32_t width, std::int32_t height);
    std::int32_t width() const;
    std::int32_t height() const;

    // A new document: parser, font table and flags reset. False when the parser cannot be made.
    bool start();
    void stop();
    // The open document is abandoned; the next piece starts a new one.
    void flush();
    // The final empty piece; a parse error there is only read.
    void endOfStream();
    bool streaming() const;

    // Frames drawn the plain way: every line shaped and scanned glyph by glyph, the text mask
    // drawn in a pass of its own and the alpha set from it. The pixels are the same as the
    // cached drawing's; it is there to check that one against. Set before the first piece.
    void setPlainDrawing(bool plain);

    // One media sample's piece, with its stop stamp. E_FAIL for malformed XML (nothing of it is
    // drawn and the parser starts over with the prologue and the last track); else S_OK, also
    // when a delivery failed.
    HRESULT receive(std::span<const std::uint8_t> utf16, std::int64_t mediaStop, const Deliver& deliver);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace kel::glyph
