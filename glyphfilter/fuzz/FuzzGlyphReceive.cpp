// Arbitrary UTF-16 pieces after a valid prologue and track, each fed as one media sample to
// the text renderer: it must neither crash nor hang, and every frame keeps its size.
//
// Input: pieces, each a length byte (UTF-16 code units) and that many little-endian units;
// a length byte of 0xFF flushes instead.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "glyph/TimedTextRenderer.h"
#include "keltext/TimedTextWriter.h"

namespace {

std::vector<std::uint8_t> bytesOf(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

const std::u16string kTrack =
    u"<track left=\"0\" top=\"0\" right=\"64\" bottom=\"48\" halign=\"hcenter\" valign=\"bottom\" "
    u"color=\"#00ffffff\"> <box left=\"0\" top=\"0\" right=\"64\" bottom=\"48\" color=\"#00ffffff\"/> "
    u"<fonttable> "
    u"<fontrec id=\"0\" name=\"Courier New\"/> </fonttable> <font id=\"0\" color=\"#ff000000\" "
    u"size=\"16\"></font> "
    u"</track>";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("FONTCONFIG_FILE", GLYPH_FONTS_CONF, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::glyph::TimedTextRenderer renderer;
    if (!renderer.setFrameSize(64, -48) || !renderer.start()) std::abort();
    const auto deliver = [](std::int64_t, std::int64_t, const kel::picture::Picture& frame) -> std::int32_t {
        if (frame.width() != 64 || frame.height() != 48) std::abort();
        return 0;
    };
    const std::vector<std::uint8_t> head = bytesOf(std::u16string(kel::text::kPrologue) + kTrack);
    renderer.receive(head, 0, deliver);
    std::size_t at = 0;
    std::int64_t stop = 0;
    while (at < size) {
        const std::size_t units = data[at++];
        if (units == 0xFF) {
            renderer.flush();
            renderer.receive(head, stop, deliver);
            continue;
        }
        const std::size_t bytes = std::min(units * 2, size - at);
        stop += 10000;
        renderer.receive({data + at, bytes}, stop, deliver);
        at += bytes;
    }
    renderer.endOfStream();
    renderer.stop();
    return 0;
}
