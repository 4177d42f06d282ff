/*
 * Builds small Wex streams in memory, has the engine draw their first frame through WexTestClient,
 * and compares the result pixel by pixel. Pictures go in and come out as rows of hexadecimal
 * digits, so an object and its expected frame can be read side by side in the source. renderScene
 * carries the shared path: objects are packed to the stream's depth, written with WexWriter,
 * loaded, rendered and unpacked again. The first two tests hold their expected rows here, while
 * the outline shapes are compared with PGM files kept in the source tree. Those shapes also leave
 * their streams in the build folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WexTestClient.h"
#include "WexWriter.h"
#include "animengines/WexEngine.h"

namespace kel::animengines {
namespace {

using test::Bytes;
using test::PlaceSpec;
using test::WexWriter;

// An object given as rows of hexadecimal digits, one pixel each.
struct ObjectPicture {
    // The slot that a placement names with its own id. Each scene is a stream of its own, so ids
    // may repeat from scene to scene.
    std::uint8_t id;
    std::vector<std::string> rows;
    // Written to the object as its key colour; it shows only where a placement's transparency mode
    // uses it.
    std::uint8_t key = 0;
};

// Flattens the rows to one byte per pixel, top row first: {"123", "456"} gives 1, 2, 3, 4, 5, 6.
// The row breaks are lost, so the rows must have equal length for packPixels to find them again
// from width and height. A character that is no hexadecimal digit makes std::stoi throw.
Bytes digits(const std::vector<std::string>& rows) {
    Bytes values;
    for (const std::string& row : rows) {
        for (char c : row)
            values.push_back(static_cast<std::uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
    }
    return values;
}

// Renders one frame of a stream made of the objects and the commands and returns it as rows of
// hexadecimal digits. The frame buffer's guard bytes must stay as they were.
std::vector<std::string> renderScene(unsigned width, unsigned height, unsigned depth, std::uint8_t background,
                                     const std::vector<ObjectPicture>& objects,
                                     const std::vector<Bytes>& commands) {
    WexWriter w;
    // The header stores width, height and depth as single bytes, so a scene can be at most 255
    // pixels wide or high.
    w.header({WexWriter::subScreen(static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height),
                                   static_cast<std::uint8_t>(depth)),
              WexWriter::subFrames(1)});
    for (const ObjectPicture& o : objects) {
        // The first row sets the width for the whole object; an object without rows throws here.
        const auto ow = static_cast<unsigned>(o.rows.at(0).size());
        const auto oh = static_cast<unsigned>(o.rows.size());
        EXPECT_TRUE(w.objectRdh({.id = o.id,
                                 .width = static_cast<std::uint8_t>(ow),
                                 .height = static_cast<std::uint8_t>(oh),
                                 .keyColour = o.key},
                                test::packPixels(digits(o.rows), ow, oh, depth), {.level = 0}));
    }
    w.frame(background, commands);
    w.end();
    test::WexTestClient client(w.finish());
    // load gives no value when the run stalls, and an empty optional differs from WEX_KEL_LOADED,
    // so a stall is reported here just like a failure event.
    if (client.load(WexConfig{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 8, nullptr,
                              nullptr}) != WEX_KEL_LOADED) {
        // The fatal gtest macros need a function that returns void, so the failure is recorded and
        // an empty picture returned, which the callers then see as a mismatch.
        ADD_FAILURE() << "load failed";
        return {};
    }
    // Rows start on a byte boundary: 12 pixels at 1 bit take (12 + 7) / 8 = 2 bytes, 5 pixels at 4
    // bits take (20 + 7) / 8 = 3.
    const std::size_t rowBytes = (width * depth + 7) / 8;
    // The same value fills the picture and the 16 guard bytes behind it. A pixel that the engine
    // never wrote therefore shows up as well, at 8 bits as the digit a.
    Bytes frame(rowBytes * height + 16, 0x5a);
    if (client.render(0, frame.data()) != WEX_KEL_FRAME) {
        ADD_FAILURE() << "render failed";
        return {};
    }
    // Catches writes behind the last row; the client's own guards, checked next, lie around the
    // object buffer.
    for (std::size_t i = rowBytes * height; i < frame.size(); ++i) EXPECT_EQ(frame[i], 0x5a) << "guard " << i;
    EXPECT_TRUE(client.guardsIntact());
    std::vector<std::string> out;
    for (unsigned y = 0; y < height; ++y) {
        std::string row;
        for (unsigned x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits of a byte. At 2 bits, x = 5 gives bit
            // 10, so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3. This works for
            // depths of 1, 2, 4 and 8, where no pixel crosses a byte.
            const unsigned bit = x * depth;
            const unsigned value =
                (frame[y * rowBytes + bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            // Only the low four bits are shown, so at 8 bits a background of 0x35 reads as 5.
            row += "0123456789abcdef"[value & 15];
        }
        out.push_back(row);
    }
    return out;
}

// Six different digits, so that each mirroring or turn gives a picture of its own, and no 0, so
// that the object stands out from a background of 0.
const ObjectPicture kSmall{1, {"123", "456"}};

// One row of the table below; expected holds one string per frame row, in the form renderScene
// returns.
struct Scene {
    const char* name;
    unsigned width, height, depth;
    std::uint8_t background;
    std::vector<ObjectPicture> objects;
    std::vector<Bytes> commands;
    std::vector<std::string> expected;
};

Bytes place(PlaceSpec p) {
    return WexWriter::placeCommand(p);
}

TEST(WexRenderScenes, PixelsAsStated) {
    // Scale mode 1 with factor 128 takes pixels 1 and 3 of these four. Placed at x = 1 they give
    // 013000.
    const ObjectPicture row4{2, {"1234"}};
    // Scale mode 2 with factor 128 turns these three pixels into five, 11223: the last one comes
    // out once. The vertical case agrees, where two rows become three.
    const ObjectPicture row3{3, {"123"}};
    // The key colour is 2. On a background of 7, transparency 1 turns the first row 121 into 171,
    // while mode 0 copies the 2 as it is.
    const ObjectPicture keyed{4, {"121", "212"}, 2};
    const ObjectPicture column{5, {"7", "7", "7"}};
    // Clip rectangles are given as left, top, right, bottom, and both ends belong to them: {2, 0,
    // 4, 0} on the object 123 at x = 1 drops the 1 and keeps the 2 and the 3, hence ff23f. The
    // bottom may lie past the frame, as the 9 in {1, 0, 1, 9} does. fillOutsideCommand(1, 1, 3, 2,
    // 8) likewise leaves columns 1 to 3 of rows 1 to 2 alone. A rotation of 64 is a quarter turn
    // clockwise, which makes the 3 by 2 object 2 by 3, and 128 is a half turn.
    const std::vector<Scene> scenes = {
        {"plain",
         6,
         4,
         8,
         0,
         {kSmall},
         {place({.id = 1, .x = 1, .y = 1})},
         {"000000", "012300", "045600", "000000"}},
        {"negative x and y draw the visible part",
         4,
         3,
         8,
         9,
         {kSmall},
         {place({.id = 1, .x = -1, .y = -1})},
         {"5699", "9999", "9999"}},
        {"mirror horizontal",
         5,
         2,
         8,
         0,
         {kSmall},
         {place({.id = 1, .x = 0, .y = 0, .mirrorH = true})},
         {"32100", "65400"}},
        {"mirror vertical",
         5,
         2,
         8,
         0,
         {kSmall},
         {place({.id = 1, .x = 2, .y = 0, .mirrorV = true})},
         {"00456", "00123"}},
        {"rotation 64: transposed and mirrored, box at the placement",
         5,
         4,
         8,
         0,
         {kSmall},
         {place({.id = 1, .x = 1, .y = 1, .rotation = 64})},
         {"00000", "04100", "05200", "06300"}},
        {"rotation 128: turned half way",
         4,
         3,
         8,
         0,
         {kSmall},
         {place({.id = 1, .x = 0, .y = 0, .rotation = 128})},
         {"6540", "3210", "0000"}},
        {"scale mode 1 factor 128 keeps every second pixel",
         6,
         1,
         8,
         0,
         {row4},
         {place({.id = 2, .x = 1, .y = 0, .scaleModeH = 1, .factorH = 128})},
         {"013000"}},
        {"scale mode 2 factor 128 repeats each pixel",
         7,
         1,
         8,
         0,
         {row3},
         {place({.id = 3, .x = 1, .y = 0, .scaleModeH = 2, .factorH = 128})},
         {"0112230"}},
        {"scale factor 0 changes nothing",
         6,
         2,
         8,
         0,
         {kSmall},
         {place({.id = 1, .x = 0, .y = 0, .scaleModeH = 1, .scaleModeV = 2, .factorH = 0, .factorV = 0})},
         {"123000", "456000"}},
        {"vertical scale mode 2 factor 128",
         3,
         4,
         8,
         0,
         {kSmall},
         {place({.id = 1, .x = 0, .y = 0, .scaleModeV = 2, .factorV = 128})},
         {"123", "123", "456", "000"}},
        {"8-bit key colour leaves the frame",
         4,
         2,
         8,
         7,
         {keyed},
         {place({.id = 4, .x = 0, .y = 0, .transparency = 1})},
         {"1717", "7177"}},
        {"8-bit mode 0 copies the key colour",
         4,
         2,
         8,
         7,
         {keyed},
         {place({.id = 4, .x = 1, .y = 0})},
         {"7121", "7212"}},
        {"one-pixel-wide object",
         3,
         3,
         8,
         0,
         {column},
         {place({.id = 5, .x = 1, .y = 0})},
         {"070", "070", "070"}},
        {"clipped to one column",
         4,
         2,
         8,
         0,
         {kSmall},
         {place({.id = 1, .x = 0, .y = 0, .clip = std::array<std::uint8_t, 4>{1, 0, 1, 9}})},
         {"0200", "0500"}},
        {"never loaded slot draws nothing",
         3,
         2,
         8,
         4,
         {kSmall},
         {place({.id = 9, .x = 0, .y = 0})},
         {"444", "444"}},
        {"fill outside",
         5,
         4,
         8,
         1,
         {},
         {WexWriter::fillOutsideCommand(1, 1, 3, 2, 8)},
         {"88888", "81118", "81118", "88888"}},
        {"fill outside with x0 = x1 changes nothing",
         4,
         2,
         8,
         1,
         {},
         {WexWriter::fillOutsideCommand(2, 0, 2, 1, 8)},
         {"1111", "1111"}},
        {"invert twice restores",
         3,
         1,
         8,
         0x35,
         {},
         {WexWriter::invertCommand(), WexWriter::invertCommand()},
         {"555"}},
        {"invert once at 4 bits", 3, 1, 4, 3, {}, {WexWriter::invertCommand()}, {"ccc"}},
        // Unaligned placements keep the neighbouring pixels.
        {"1 bit at x 3",
         12,
         1,
         1,
         1,
         {ObjectPicture{6, {"0101"}}},
         {place({.id = 6, .x = 3, .y = 0})},
         {"111010111111"}},
        {"2 bits at x 1",
         6,
         1,
         2,
         3,
         {ObjectPicture{6, {"012"}}},
         {place({.id = 6, .x = 1, .y = 0})},
         {"301233"}},
        {"4 bits at x 1",
         5,
         1,
         4,
         15,
         {ObjectPicture{6, {"5a"}}},
         {place({.id = 6, .x = 1, .y = 0})},
         {"f5aff"}},
        {"4 bits keyed",
         5,
         1,
         4,
         15,
         {ObjectPicture{6, {"5a5"}, 5}},
         {place({.id = 6, .x = 1, .y = 0, .transparency = 1})},
         {"ffaff"}},
        {"4 bits with a clip rectangle",
         5,
         1,
         4,
         15,
         {ObjectPicture{6, {"123"}}},
         {place({.id = 6, .x = 1, .y = 0, .clip = std::array<std::uint8_t, 4>{2, 0, 4, 0}})},
         {"ff23f"}},
        {"2 bits mode 2 with a clip merges as mode 0",
         5,
         1,
         2,
         3,
         {ObjectPicture{6, {"012"}}},
         {place(
             {.id = 6, .x = 1, .y = 0, .transparency = 2, .clip = std::array<std::uint8_t, 4>{1, 0, 2, 0}})},
         {"30133"}},
    };
    // The checks are not fatal, so one wrong scene does not hide the ones after it; the trace puts
    // the scene's name into the message.
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(renderScene(s.width, s.height, s.depth, s.background, s.objects, s.commands), s.expected);
    }
}

// An outline square: mode 1 paints its inside (the zero pixels) and keeps the frame outside, mode 3
// draws only the outline.
TEST(WexRenderScenes, OutlineSquareAtOneBit) {
    // The box is 6 by 6, so at (2, 2) it covers columns and rows 2 to 7, with the inside at 3 to
    // 6. In the first picture the background is 1 like the outline, so the painted inside is the
    // only thing to see. The last picture uses 2 bits and a background of 3 to tell outline,
    // inside and frame apart; at x = -2 the object's first two columns fall away and 100001 shows
    // as 0001.
    const ObjectPicture square{1, {"111111", "100001", "100001", "100001", "100001", "111111"}};
    EXPECT_EQ(
        renderScene(10, 10, 1, 1, {square}, {place({.id = 1, .x = 2, .y = 2, .transparency = 1})}),
        (std::vector<std::string>{"1111111111", "1111111111", "1111111111", "1110000111", "1110000111",
                                  "1110000111", "1110000111", "1111111111", "1111111111", "1111111111"}));
    // With a background of 0 it is the outline that stands out, while the inside reads as 0.
    EXPECT_EQ(
        renderScene(10, 10, 1, 0, {square}, {place({.id = 1, .x = 2, .y = 2, .transparency = 3})}),
        (std::vector<std::string>{"0000000000", "0000000000", "0011111100", "0010000100", "0010000100",
                                  "0010000100", "0010000100", "0011111100", "0000000000", "0000000000"}));
    // Reaching past the left edge: the seeds there keep the inside painted.
    EXPECT_EQ(renderScene(6, 8, 2, 3, {square}, {place({.id = 1, .x = -2, .y = 1, .transparency = 1})}),
              (std::vector<std::string>{"333333", "111133", "000133", "000133", "000133", "000133", "111133",
                                        "333333"}));
}

// Outline shapes with the interior mask, compared with frames that wexrender made from the same
// streams and that were checked by eye (animengines/tests/data/wex/<name>.pgm). The streams are
// written to the build folder so that the frames can be made again:
//   wexrender build/.../wex-outlines/<name>.wex 0 animengines/tests/data/wex/<name>.pgm
std::vector<std::string> ring(unsigned size, double inner, double outer) {
    // inner and outer are squared radii, measured in parts of the size. ring(30, 0.16, 0.25)
    // therefore runs from 0.4 to 0.5 of 30 pixels, a band between 12 and 15 pixels from the
    // centre.
    std::vector<std::string> rows;
    for (unsigned y = 0; y < size; ++y) {
        std::string row;
        for (unsigned x = 0; x < size; ++x) {
            // The half pixel measures from pixel centres, which keeps the ring symmetrical: of 30
            // columns the first lies at -0.483 and the last at +0.483.
            const double dx = (x + 0.5) / size - 0.5, dy = (y + 0.5) / size - 0.5;
            const double d = dx * dx + dy * dy;
            row += d <= outer && d >= inner ? '1' : '0';
        }
        rows.push_back(row);
    }
    return rows;
}

// Left wall, right wall and floor, but no lid: the top row has ones only at its two ends, so the
// inside is open to the outside, unlike in the square and the ring.
std::vector<std::string> cup(unsigned width, unsigned height) {
    std::vector<std::string> rows;
    for (unsigned y = 0; y < height; ++y) {
        std::string row;
        for (unsigned x = 0; x < width; ++x) row += (x == 0 || x == width - 1 || y == height - 1) ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

// Writes a binary PGM with the pixel values spread over 0 to 255. At 2 bits the values 0 to 3
// become 0, 85, 170 and 255; at 1, 2 and 4 bits the division leaves no remainder. The digits carry
// only four bits, so the function does not suit 8-bit frames. An empty frame throws at the first
// row.
Bytes pgmOf(const std::vector<std::string>& frame, unsigned depth) {
    const std::string head =
        "P5\n" + std::to_string(frame.at(0).size()) + " " + std::to_string(frame.size()) + "\n255\n";
    Bytes out(head.begin(), head.end());
    const unsigned top = (1u << depth) - 1;
    for (const std::string& row : frame) {
        for (char c : row)
            out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(1, c), nullptr, 16) * 255 / top));
    }
    return out;
}

TEST(WexRenderScenes, OutlineShapesMatchTheirCheckedFrames) {
    const std::vector<std::string> square = {"111111111111", "100000000001", "100000000001", "100000000001",
                                             "100000000001", "100000000001", "100000000001", "100000000001",
                                             "100000000001", "100000000001", "100000000001", "111111111111"};
    // One object and one placement; name is also the base name of the .wex file written and the
    // .pgm file read.
    struct Shape {
        const char* name;
        unsigned width, height, depth;
        std::uint8_t background;
        ObjectPicture object;
        PlaceSpec place;
    };
    // The placements all name id 1, and the stream written below gives the object that fixed id
    // too. ring-past-the-edge loses its 10 left columns and, since 8 + 30 is more than 30, its 8
    // bottom rows as well.
    const std::vector<Shape> shapes = {
        {"square-mode1", 24, 20, 1, 1, {1, square}, {.id = 1, .x = 5, .y = 4, .transparency = 1}},
        {"square-mode3", 24, 20, 1, 0, {1, square}, {.id = 1, .x = 5, .y = 4, .transparency = 3}},
        {"square-rotated",
         32,
         32,
         1,
         1,
         {1, square},
         {.id = 1, .x = 6, .y = 6, .transparency = 1, .rotation = 32}},
        {"ring-mode1", 40, 40, 1, 1, {1, ring(30, 0.16, 0.25)}, {.id = 1, .x = 5, .y = 5, .transparency = 1}},
        {"ring-clipped",
         40,
         40,
         2,
         3,
         {1, ring(30, 0.16, 0.25)},
         {.id = 1, .x = 5, .y = 5, .transparency = 1, .clip = std::array<std::uint8_t, 4>{12, 0, 39, 26}}},
        {"cup-mode1", 30, 24, 1, 0, {1, cup(20, 16)}, {.id = 1, .x = 5, .y = 4, .transparency = 1}},
        {"ring-past-the-edge",
         30,
         30,
         1,
         1,
         {1, ring(30, 0.16, 0.25)},
         {.id = 1, .x = -10, .y = 8, .transparency = 1}},
    };
    const std::string streams = std::string(KEL_BINARY_DIR) + "/wex-outlines";
    // An existing folder from an earlier run is no error.
    std::filesystem::create_directories(streams);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::vector<std::string> frame = renderScene(
            shape.width, shape.height, shape.depth, shape.background, {shape.object}, {place(shape.place)});
        // Fatal, because pgmOf needs a first row; the remaining shapes are then not run.
        ASSERT_FALSE(frame.empty());
        // The same stream for wexrender.
        WexWriter w;
        // renderScene keeps its stream to itself, so it is built a second time here. A change to
        // the header, object or frame there has to be made here too, or the written file no longer
        // shows what was tested.
        w.header({WexWriter::subScreen(static_cast<std::uint8_t>(shape.width),
                                       static_cast<std::uint8_t>(shape.height),
                                       static_cast<std::uint8_t>(shape.depth)),
                  WexWriter::subFrames(1)});
        const auto ow = static_cast<unsigned>(shape.object.rows[0].size());
        const auto oh = static_cast<unsigned>(shape.object.rows.size());
        ASSERT_TRUE(w.objectRdh(
            {.id = 1, .width = static_cast<std::uint8_t>(ow), .height = static_cast<std::uint8_t>(oh)},
            test::packPixels(digits(shape.object.rows), ow, oh, shape.depth)));
        w.frame(shape.background, {place(shape.place)});
        w.end();
        const Bytes stream = w.finish();
        // Written before the comparison, so the stream is on disk even when the checked picture is
        // missing or differs. The temporary closes the file at the end of the statement.
        std::ofstream(streams + "/" + shape.name + ".wex", std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        const std::string checked =
            std::string(KEL_SOURCE_DIR) + "/animengines/tests/data/wex/" + shape.name + ".pgm";
        std::ifstream in(checked, std::ios::binary);
        // Goes on with the next shape, so that one run writes the streams of all missing pictures.
        if (!in) {
            ADD_FAILURE() << "missing " << checked;
            continue;
        }
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration.
        const Bytes expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Compares whole files, header included: a PGM with a comment line or other spacing in its
        // head fails even if its pixels are equal.
        EXPECT_EQ(pgmOf(frame, shape.depth), expected);
    }
}

}  // namespace
}  // namespace kel::animengines
