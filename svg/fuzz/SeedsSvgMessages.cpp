// Writes the seeds of fuzz_svg_messages: interactive documents (handlers, links, focusable
// elements, editable text, a text-order list, links inside text, focus highlights, scripts that
// register handlers), each followed by a run of messages; and documents with external
// references followed by the resource protocol (requests handed out, good and truncated
// deliveries, deferred decodes, media pictures and sizes).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "SeedBytes.h"

namespace fs = std::filesystem;

// Builds ten files, messages-0 to messages-9, that share one layout: a two-byte document length
// with the low byte first, the document, then the records to play against it. The first loop pairs
// each of six interactive bodies with the same fixed run of records. The second keeps one document
// with external references and varies how its resources arrive: decoded at once or deferred, with
// the image whole or cut short. One counter numbers both groups, so the second continues where the
// first stopped.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: seeds_svg_messages DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    // The root element is left open here, and both loops append the closing tag after the body.
    // Only some bodies define the id b, so in the others nav-next points at nothing.
    const std::string head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:ev=\"http://www.w3.org/2001/xml-events\" xmlns:zof=\"http://www.example.com/zof\" "
        "width=\"64\" "
        "height=\"48\" zof:text-order=\"1 1 0 0\" nav-next=\"#b\">";
    // Shapes and records depend on each other: the record position (10, 10) lies inside the first
    // body's 20 by 20 rect, (40, 20) is the centre of its circle, and the key 'x' matches the
    // accessKey of its set. Moving a shape or renaming a key here can leave the records without a
    // target.
    const std::vector<std::string> bodies = {
        "<rect id=\"a\" width=\"20\" height=\"20\" focusable=\"true\" nav-right=\"#b\"><handler "
        "ev:event=\"click\"/>"
        "<handler ev:event=\"mouseover\"/><handler ev:event=\"mouseout\"/></rect>"
        "<a id=\"b\" xlink:href=\"#go\"><circle cx=\"40\" cy=\"20\" r=\"10\"/></a>"
        "<set id=\"go\" xlink:href=\"#a\" attributeName=\"fill\" to=\"red\" begin=\"accessKey(x)\"/>",
        "<a xlink:href=\"#svgView(transform(translate(5,5) scale(2)))\"><rect width=\"30\" "
        "height=\"30\"/></a>"
        "<a xlink:href=\"../other.svg?q#f\" target=\"_blank\"><rect x=\"32\" width=\"30\" "
        "height=\"30\"/></a>",
        "<text id=\"t\" x=\"2\" y=\"20\" editable=\"simple\">Edit<zof:br/>me</text>"
        "<textArea x=\"2\" y=\"24\" width=\"60\" height=\"20\">one<zof:p/>two<tbreak/>three</textArea>",
        "<defs><rect id=\"r\" width=\"10\" height=\"10\" pointer-events=\"all\" fill=\"none\"/></defs>"
        "<use xlink:href=\"#r\" x=\"5\"/><use xlink:href=\"#r\" x=\"25\" visibility=\"hidden\"/>"
        "<g pointer-events=\"visibleStroke\"><path d=\"M0 0 L60 40\" stroke=\"black\" "
        "stroke-width=\"5\"/></g>",
        "<text id=\"b\" x=\"2\" y=\"30\" font-size=\"24\">H<a xlink:href=\"next.svg\"><tspan>I</tspan></a>"
        "<a xlink:href=\"#go\">J</a></text><set id=\"go\" attributeName=\"fill\" to=\"red\" "
        "begin=\"indefinite\"/>"
        "<a xlink:href=\"x\" focusHighlight=\"none\"><rect x=\"40\" width=\"10\" height=\"10\"/></a>",
        "<script>1</script><script>22</script><script>333</script><rect id=\"b\" width=\"9\" height=\"9\" "
        "focusable=\"true\"/>",
    };
    // Records: clicks, moves, keys, focus moves, zoom, pan with scroll, rotate, text order, renders.
    const std::vector<std::uint8_t> records = {
        3,   10, 0,  10, 0,  0, 1, 10, 0,  10, 0,  0, 1,   40, 0,  20, 0,   0,  9,   2,  0,  0,  0,  0,  9,
        6,   0,  0,  0,  0,  8, 0, 0,  0,  0,  0,  5, 'x', 0,  0,  0,  0,   19, 5,   0,  0,  0,  0,  13, 0,
        128, 20, 20, 0,  14, 3, 0, 0,  0,  1,  17, 0, 0,   3,  47, 1,  15,  10, 0,   10, 15, 0,  10, 0,  0,
        0,   0,  0,  16, 1,  0, 0, 0,  0,  17, 0,  0, 0,   0,  0,  11, 'A', 0,  'B', 0,  0,  12, 0,  0,  0,
        0,   0,  18, 0,  0,  0, 0, 0,  20, 1,  7,  8, 9,   0,  20, 2,  0,   0,  0,   0,  20, 5,  0,  0,  0,
        0,   3,  6,  0,  28, 0, 0, 3,  12, 0,  20, 0, 0,   0,  0,  0,  12,  0,  0,   0,  0,  0};
    int n = 0;
    for (const std::string& body : bodies) {
        const std::string document = head + body + "</svg>";
        std::string seed;
        // A document of 1000 bytes (0x03E8) is stored as E8 03. Two bytes can hold no more than
        // 65535, so bodies must stay small.
        seed += static_cast<char>(document.size() & 0xFF);
        seed += static_cast<char>(document.size() >> 8);
        seed += document;
        seed.append(records.begin(), records.end());
        std::ofstream(out / ("messages-" + std::to_string(n++)), std::ios::binary) << seed;
    }
    // Resource records: operation 21 with the resource operation in byte 4 (0 hand out, 1 deliver
    // the bytes that follow, 2 decode next, 3 media picture that follows, 4 media size); byte 1
    // picks the URI or the media element, bytes 2 and 3 give the length.
    const std::string resourcesBody =
        "<g externalResourcesRequired=\"true\"><image width=\"10\" height=\"10\" xlink:href=\"p.png\"/>"
        "<use xlink:href=\"#later\"/></g>"
        "<use xlink:href=\"lib.svg#a\" x=\"10\"/>"
        "<animation xlink:href=\"lib.svg\" begin=\"0s\" dur=\"2s\" width=\"20\" height=\"20\">"
        "<set attributeName=\"xlink:href\" to=\"other.svg\" begin=\"1s\"/></animation>"
        "<video xlink:href=\"v.3gp\" begin=\"0s\" dur=\"3s\" width=\"8\" height=\"8\" audio-level=\"0.5\"/>"
        "<foreignObject width=\"5\" height=\"5\"/>"
        "<rect id=\"later\" width=\"3\" height=\"3\"/>";
    // These bytes answer for both lib.svg and other.svg. The id a has to exist because the use
    // element refers to lib.svg#a, and the nested audio and video bring further references of
    // their own.
    const std::string library =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"9\" "
        "height=\"9\"><rect id=\"a\" width=\"3\" height=\"3\"/><audio xlink:href=\"s.amr\" begin=\"0.5s\" "
        "dur=\"1s\"/><video xlink:href=\"w.3gp\" dur=\"1s\" width=\"4\" height=\"4\"/></svg>";
    const std::vector<std::uint8_t>& png = kel::svg::fuzz::kSeedPng;
    // Appends a six-byte header and then the payload. A payload of 300 bytes gives 21, pick, 44,
    // 1, op, 0, since 300 = 44 + 1 * 256; operations without data pass an empty vector and store
    // length 0.
    auto resource = [](std::vector<std::uint8_t>& seed, std::uint8_t op, std::uint8_t pick,
                       const std::vector<std::uint8_t>& bytes) {
        const std::size_t n = bytes.size();
        seed.insert(seed.end(),
                    {21, pick, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), op, 0});
        seed.insert(seed.end(), bytes.begin(), bytes.end());
    };
    const std::vector<std::uint8_t> libraryBytes(library.begin(), library.end());
    for (const bool defer : {false, true}) {
        for (const std::size_t cut : {std::size_t{0}, std::size_t{20}}) {
            const std::string document = head + resourcesBody + "</svg>";
            // The top bit of the length's high byte carries the defer flag, so this document must
            // stay under 32768 bytes. A length of 1000 is written as E8 03, or as E8 83 when
            // deferred.
            std::vector<std::uint8_t> seed = {
                static_cast<std::uint8_t>(document.size() & 0xFF),
                static_cast<std::uint8_t>((document.size() >> 8) | (defer ? 0x80 : 0))};
            seed.insert(seed.end(), document.begin(), document.end());
            for (int i = 0; i < 4; ++i) resource(seed, 0, 0, {});
            // A cut of 0 means the whole picture; 20 keeps only the first 20 bytes. The media
            // pictures further down use the full PNG in either case.
            const std::vector<std::uint8_t> picture(
                png.begin(), cut != 0 ? png.begin() + static_cast<std::ptrdiff_t>(cut) : png.end());
            resource(seed, 1, 0, picture);
            resource(seed, 1, 1, libraryBytes);
            resource(seed, 2, 0, {});
            // The set inside the animation changes its reference to other.svg at 1 s, so the clock
            // has to move before the next hand-out and the delivery to URI 2.
            seed.insert(seed.end(), {22, 250, 0, 0, 0, 0});  // 1 s
            resource(seed, 0, 0, {});
            resource(seed, 1, 2, libraryBytes);
            resource(seed, 3, 0, png);
            resource(seed, 3, 1, png);
            resource(seed, 4, 1, {});
            seed.insert(seed.end(), {17, 0, 0, 0, 0, 0});
            // Bytes 1 and 2 form one number, low byte first: 120 + 1 * 256 = 376. With 250
            // standing for 1 s, a unit is 4 ms and 376 comes to 1504 ms.
            seed.insert(seed.end(), {22, 120, 1, 0, 0, 0});  // 1.5 s
            seed.insert(seed.end(), {17, 0, 0, 0, 0, 0});
            std::ofstream(out / ("messages-" + std::to_string(n++)), std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        }
    }
    return 0;
}
