// Text drawn with an SVG font and with the stroke font, both made from the input.
//   input: up to four parts separated by 0 bytes: glyph strings (one per '|'), the text, the
//   text element's attributes, the hkern and font-face attributes. Markup in the first two is
//   escaped; the attributes go in as they are (the parser refuses what is not well formed).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgEngineStart.h"

namespace {

using namespace kel::svg;

// Plain malloc with no cap and no count of blocks; the user pointer is not used, which is why the
// hooks are set with a null one.
void* grow(void*, std::size_t bytes) {
    return std::malloc(bytes);
}
void release(void*, void* pointer) {
    std::free(pointer);
}

// Works one character at a time, so the '&' of an entity it has just written is not escaped again:
// a<b becomes a&lt;b. Single quotes pass through, so the result fits only attributes in double
// quotes.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Drops the four characters that escaped() would replace, so calling that on the result changes
// nothing.
std::string withoutQuotes(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '"' && c != '<' && c != '>' && c != '&') out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(4);
    std::size_t part = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Only the first three 0 bytes separate; later ones stay in the last part as data, which
        // keeps the index below 4.
        if (data[i] == 0 && part < 3)
            ++part;
        else
            parts[part] += static_cast<char>(data[i]);
    }
    std::string glyphs;
    std::size_t start = 0;
    int n = 0;
    // Runs one step past the end so that the last string is closed without a '|': "ab|c" gives g0
    // for "ab" and g1 for "c". An empty part still makes one glyph, with an empty unicode value.
    for (std::size_t i = 0; i <= parts[0].size() && n < 64; ++i) {
        if (i < parts[0].size() && parts[0][i] != '|') continue;
        const std::string unicode = parts[0].substr(start, i - start);
        // Advance and outline grow with n, so glyphs differ: g3 advances 200 + 111 = 311 and is
        // 103 wide. Remainders 2 and 3 both give the isolated form.
        glyphs += "<glyph unicode=\"" + escaped(unicode) + "\" glyph-name=\"g" + std::to_string(n) +
                  "\" arabic-form=\"" +
                  (n % 4 == 0   ? "initial"
                   : n % 4 == 1 ? "medial"
                                : "isolated") +
                  "\" horiz-adv-x=\"" + std::to_string(200 + 37 * n) + "\" d=\"M0 0h" +
                  std::to_string(100 + n) + "v300z\"/>";
        start = i + 1;
        ++n;
    }
    std::string document =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"><defs><font "
        "horiz-adv-x=\"500\">"
        "<font-face font-family=\"F\" units-per-em=\"1000\"/><missing-glyph d=\"M0 0h400v400z\"/>";
    document += glyphs;
    // The pair's first side is fixed to the first two glyph names; the input chooses only the
    // second side.
    document +=
        "<hkern g1=\"g0,g1\" u2=\"" + escaped(withoutQuotes(parts[3])) + "\" k=\"100\"/></font></defs>";
    const std::string text = escaped(parts[1]);
    // The attributes can make the document malformed. The parse then fails, nothing is drawn, and
    // the teardown is still checked.
    document += "<text x=\"2\" y=\"20\" font-family=\"F\" font-size=\"12\" " + parts[2] + ">" + text;
    document += "<tspan dx=\"1 2\" rotate=\"30\">" + text + "</tspan></text>";
    // Names no font family, so the SVG font above is not requested for this line.
    document += "<text x=\"2\" y=\"40\" font-size=\"10\">" + text + "</text>";
    // Only a width is given, so the same text also goes through line breaking, with a forced break
    // between its two copies.
    document += "<textArea x=\"30\" y=\"0\" width=\"30\" font-family=\"F\" font-size=\"8\">" + text;
    document += "<tbreak/>" + text + "</textArea></svg>";

    std::vector<std::uint64_t> block(1 << 14);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    svgArenaSetHooks(arena, nullptr, 1 << 16, grow, release);
    std::vector<std::uint32_t> pixels(64 * 48, 0);
    SvgContext* context = svgContextCreate(64, 48, 90, nullptr, arena, nullptr);
    if (context == nullptr) __builtin_trap();
    SvgParseRequest request{};
    request.uri = "fuzz.svg";
    request.data = reinterpret_cast<const std::uint8_t*>(document.data());
    request.length = static_cast<std::uint32_t>(document.size());
    if (svgSendMessage(context, SVG_MSG_PARSE_ALL, &request) == SVG_OK) {
        SvgFrameBufferParam frame{pixels.data(), 64,     48, static_cast<std::uint32_t>(pixels.size() * 4),
                                  nullptr,       nullptr};
        svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &frame);
        svgSendMessage(context, SVG_MSG_RENDER, nullptr);
    }
    // The context has to return its blocks before the check, and the check needs the arena's
    // memory still in place, so the release comes last.
    svgContextDestroy(context);
    if (!svgArenaCheck(arena)) __builtin_trap();
    svgArenaRelease(arena);
    return 0;
}
