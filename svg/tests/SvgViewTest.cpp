// View changes (ZOOM, PAN, ROTATE) against rsvg-convert drawing the same document with the
// equivalent transform written around its content; overflow and permissions; text-order mode;
// the document check of GET_FEATURES.

#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "InteractionBench.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::svg::svg_view_test {
namespace {

// Sends view, text-order and feature messages to documents held by an InteractionBench, then
// checks the status, the six numbers of the view and the drawn frame. Frames have two kinds of
// reference. A second bench that reaches the same picture by another route must match exactly,
// while rsvg-convert, run on a document with the transform written in, may differ in a small share
// of pixels. The helpers bring both sides to 0xRRGGBB values in row order, 64 by 48 here, so they
// can be compared index by index. An empty vector from the rsvg helpers means there is nothing to
// compare.
constexpr const char* kShapes =
    "<rect x='4' y='6' width='24' height='14' fill='#3060c0'/>"
    "<circle cx='44' cy='30' r='12' fill='#c04020' stroke='black' stroke-width='2'/>"
    "<path d='M8 44 L30 24 L36 46 Z' fill='#20a040'/>";

// The numbers are in the order of an SVG matrix: 0 and 3 hold the scale, 4 and 5 the translation.
// The check is an EXPECT because a gtest ASSERT returns without a value and cannot be used in a
// function that returns one.
std::vector<SvgFixed> viewOf(InteractionBench& bench) {
    std::vector<SvgFixed> view(6);
    EXPECT_EQ(bench.send(SVG_MSG_GET_VIEW, view.data()), SVG_OK);
    return view;
}

// Pixels (0xRRGGBB) of a PNG, or empty.
std::vector<std::uint32_t> readPng(const std::string& path, int width, int height) {
    png_image image{};
    // libpng's simplified reader requires a zeroed image with the version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format has to be chosen before PNG_IMAGE_SIZE is used, because the size depends on the
    // bytes per pixel, which is 3 here.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (static_cast<int>(image.width) != width || static_cast<int>(image.height) != height ||
        !png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    // Three bytes make one pixel with red on top: 0x30, 0x60, 0xC0 become 0x3060C0.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] =
            (std::uint32_t{bytes[3 * i]} << 16) | (std::uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
    return pixels;
}

// The share of pixels, in percent, whose channels differ by more than 30%.
double percentApart(const std::vector<std::uint32_t>& ours, const std::vector<std::uint32_t>& theirs) {
    // The length of ours drives the loop and the division, so ours must not be empty and theirs
    // must be at least as long. The caller tests theirs for emptiness first.
    std::size_t apart = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const int a = (ours[i] >> shift) & 0xFF, b = (theirs[i] >> shift) & 0xFF;
            // 30% of 255 is 76.5, so a difference of 78 counts and 77 does not. The break keeps a
            // pixel that differs in several channels from being counted more than once.
            if (std::abs(a - b) > 77) {
                ++apart;
                break;
            }
        }
    return 100.0 * static_cast<double>(apart) / static_cast<double>(ours.size());
}

// Gives an empty vector when the tool is not found, when it exits with an error, or when its PNG
// cannot be read at the asked size.
std::vector<std::uint32_t> rsvgFrame(const std::string& document, int width, int height) {
    const std::string tool = testsupport::findProgram("rsvg-convert");
    if (tool.empty()) return {};
    testsupport::ScratchDir folder("svgview");
    const std::string in = (folder.path() / "in.svg").string(), out = (folder.path() / "out.png").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(in) << document;
    const auto result = testsupport::runTool(
        {tool, "-b", "white", "-w", std::to_string(width), "-h", std::to_string(height), "-o", out, in});
    if (result.exitCode != 0) return {};
    return readPng(out, width, height);
}

std::vector<std::uint32_t> frameOf(InteractionBench& bench) {
    std::vector<std::uint32_t> frame = bench.pixels();
    // Dropping the top byte leaves the colour alone, in the same layout that readPng builds.
    for (auto& p : frame) p &= 0xFFFFFF;
    return frame;
}

TEST(SvgView, ZoomAboutTheCentreKeepsTheDocumentCentre) {
    InteractionBench bench(svgDocument(kShapes));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // The zoom number is 16.16 and works inversely: it says how much more of the document is to
    // fit, so 2.0 halves lengths and 0x8000 doubles them. The point -1, -1 stands for the centre.
    SvgZoomParam zoom{0x20000, -1, -1, 0};
    ASSERT_EQ(bench.send(SVG_MSG_ZOOM, &zoom), SVG_OK);
    const auto v = viewOf(bench);
    // The view takes the centre (32, 24) to itself and halves lengths.
    EXPECT_EQ(v[0], kFixOne / 2);
    EXPECT_EQ(v[3], kFixOne / 2);
    // A point that the zoom leaves in place satisfies scale * 32 + translation = 32. With a scale
    // of one half that means 16 + 16 across and 12 + 12 down.
    EXPECT_EQ(static_cast<std::int64_t>(v[0]) * 32 + v[4], 32 * kFixOne);
    EXPECT_EQ(static_cast<std::int64_t>(v[3]) * 24 + v[5], 24 * kFixOne);
}

TEST(SvgView, PanWithScrollMovesTheFrameAndReportsTheStrip) {
    InteractionBench bench(svgDocument(kShapes));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    const auto before = frameOf(bench);
    // The third number asks for the existing pixels to be scrolled. The box is filled in by the
    // call and tells which part still has to be drawn.
    SvgPanParam pan{3, 0, 1, {}};
    ASSERT_EQ(bench.send(SVG_MSG_PAN, &pan), SVG_OK);
    EXPECT_EQ((std::vector<std::int32_t>(pan.box, pan.box + 4)), (std::vector<std::int32_t>{0, 0, 3, 48}));
    const auto moved = frameOf(bench);
    // The comparison starts at column 3 because columns 0 to 2 are the uncovered strip, which has
    // not been drawn yet.
    for (int y = 0; y < 48; ++y)
        for (int x = 3; x < 64; ++x) ASSERT_EQ(moved[y * 64 + x], before[y * 64 + x - 3]) << x << "," << y;
    // Drawing the strip completes the frame: the same as drawing the panned view whole.
    SvgRenderRect strip{pan.box[0], pan.box[1], pan.box[2] - 1, pan.box[3] - 1};
    // The box ends are exclusive and those of the render rectangle inclusive, so 3 and 48 became 2
    // and 47.
    ASSERT_EQ(bench.send(SVG_MSG_RENDER, &strip), SVG_OK);
    InteractionBench whole(svgDocument(kShapes));
    // The same pan written as a view: unit scale and a translation of 3 in fixed point.
    SvgFixed view[6] = {kFixOne, 0, 0, kFixOne, 3 * kFixOne, 0};
    ASSERT_EQ(whole.send(SVG_MSG_SET_VIEW, view), SVG_OK);
    ASSERT_EQ(whole.render(), SVG_OK);
    EXPECT_EQ(frameOf(bench), frameOf(whole));
    EXPECT_EQ(viewOf(bench), viewOf(whole));
    // Both directions at once: no scrolling, the whole frame to redraw.
    SvgPanParam diagonal{2, 2, 1, {}};
    ASSERT_EQ(bench.send(SVG_MSG_PAN, &diagonal), SVG_OK);
    EXPECT_EQ((std::vector<std::int32_t>(diagonal.box, diagonal.box + 4)),
              (std::vector<std::int32_t>{0, 0, 64, 48}));
}

TEST(SvgView, FramesEqualRsvgDrawingTheEquivalentTransform) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::vector<int>>> messages;  // code and its numbers
        const char* transform;  // the same, written around the content
    };
    // An SVG transform list applies its rightmost entry first, so the messages appear from right
    // to left: in the last case the zoom stands at the end and the rotation at the front. The
    // scale is 1 divided by the zoom number, so 0xC000, which is 0.75, gives 1.3333333.
    const Case cases[] = {
        {"zoom in about a point",
         {{SVG_MSG_ZOOM, {0x8000, 20, 10, 0}}},
         "translate(20 10) scale(2) translate(-20 -10)"},
        {"zoom out about the centre",
         {{SVG_MSG_ZOOM, {0x18000, -1, -1, 0}}},
         "translate(32 24) scale(0.6666667) translate(-32 -24)"},
        {"zoom with the point moved to the centre",
         {{SVG_MSG_ZOOM, {0x8000, 10, 10, 1}}},
         "translate(32 24) scale(2) translate(-10 -10)"},
        {"pan", {{SVG_MSG_PAN, {7, -5}}}, "translate(7 -5)"},
        {"rotate about a point", {{SVG_MSG_ROTATE, {20, 20, 30, 0}}}, "rotate(30 20 20)"},
        {"rotate about the centre", {{SVG_MSG_ROTATE, {0, 0, -90, 1}}}, "rotate(-90 32 24)"},
        {"zoom, pan and rotate",
         {{SVG_MSG_ZOOM, {0xC000, 32, 24, 0}}, {SVG_MSG_PAN, {-4, 3}}, {SVG_MSG_ROTATE, {10, 10, 45, 0}}},
         "rotate(45 10 10) translate(-4 3) translate(32 24) scale(1.3333333) translate(-32 -24)"},
    };
    int compared = 0;
    for (const Case& c : cases) {
        InteractionBench bench(svgDocument(kShapes));
        ASSERT_EQ(bench.loaded(), SVG_OK);
        for (const auto& [code, n] : c.messages) {
            SvgStatus status = 0;
            // The last number of a zoom or rotation is a flag. For a zoom, 1 moves the given point
            // to the centre, so (10,10) lands on (32,24). For a rotation, 1 turns about the
            // centre, whatever point is given.
            if (code == SVG_MSG_ZOOM) {
                SvgZoomParam p{n[0], static_cast<std::int16_t>(n[1]), static_cast<std::int16_t>(n[2]),
                               static_cast<std::uint8_t>(n[3])};
                status = bench.send(code, &p);
            } else if (code == SVG_MSG_PAN) {
                // Scrolling is left off, since the frame is drawn whole after the last message.
                SvgPanParam p{static_cast<std::int16_t>(n[0]), static_cast<std::int16_t>(n[1]), 0, {}};
                status = bench.send(code, &p);
            } else {
                SvgRotateParam p{static_cast<std::int16_t>(n[0]), static_cast<std::int16_t>(n[1]), n[2],
                                 static_cast<std::uint8_t>(n[3])};
                status = bench.send(code, &p);
            }
            ASSERT_EQ(status, SVG_OK) << c.name;
        }
        ASSERT_EQ(bench.render(), SVG_OK);
        const auto theirs = rsvgFrame(
            svgDocument(std::string("<g transform='") + c.transform + "'>" + kShapes + "</g>"), 64, 48);
        if (theirs.empty()) GTEST_SKIP() << "rsvg-convert did not draw";
        const double apart = percentApart(frameOf(bench), theirs);
        // Half a percent of 64 * 48 = 3072 pixels allows 15 to differ, which leaves room for two
        // renderers smoothing edges differently.
        EXPECT_LE(apart, 0.5) << c.name;
        ++compared;
    }
    EXPECT_EQ(compared, 7);
}

TEST(SvgView, ChangesThatWouldOverflowLeaveTheViewAsItWas) {
    InteractionBench bench(svgDocument(kShapes));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    const auto initial = viewOf(bench);
    // A zoom number of 1 is 1/65536, so the scale would be 65536, more than a signed 16.16 number
    // can hold.
    SvgZoomParam zero{0, 10, 10, 0}, negative{-kFixOne, 10, 10, 0}, tiny{1, 10, 10, 0};
    EXPECT_EQ(bench.send(SVG_MSG_ZOOM, &zero), SVG_ERR_VIEW);
    EXPECT_EQ(bench.send(SVG_MSG_ZOOM, &negative), SVG_ERR_VIEW);
    EXPECT_EQ(bench.send(SVG_MSG_ZOOM, &tiny), SVG_ERR_VIEW);
    EXPECT_EQ(viewOf(bench), initial);
    // Zooming in by 16 each time overflows within a few steps; the last good view stays.
    SvgZoomParam in{kFixOne / 16, 0, 0, 0};
    std::vector<SvgFixed> last = initial;
    SvgStatus status = SVG_OK;
    // The scale grows 16, 256, 4096, and the next step would need 65536. The limit of 20 merely
    // ends the loop if no step is refused. The view is stored after successes alone, so last is
    // the one from before the refusal.
    for (int i = 0; i < 20 && status == SVG_OK; ++i) {
        status = bench.send(SVG_MSG_ZOOM, &in);
        if (status == SVG_OK) last = viewOf(bench);
    }
    EXPECT_EQ(status, SVG_ERR_VIEW);
    EXPECT_EQ(viewOf(bench), last);
    // Panning the zoomed view far overflows its translation: 520, the view unchanged.
    SvgPanParam far{32767, 32767, 0, {}};
    status = SVG_OK;
    // An overflowing pan answers SVG_ERR_RENDER, where an overflowing zoom answers SVG_ERR_VIEW.
    // The high count is just a bound, as a translation in 16.16 stays below 32768.
    for (int i = 0; i < 70000 && status == SVG_OK; ++i) status = bench.send(SVG_MSG_PAN, &far);
    EXPECT_EQ(status, SVG_ERR_RENDER);
    last = viewOf(bench);
    // The view was read after the first refusal, so sending the same pan again shows that a
    // refused pan changes nothing.
    EXPECT_EQ(bench.send(SVG_MSG_PAN, &far), SVG_ERR_RENDER);
    EXPECT_EQ(viewOf(bench), last);
    // A rotation about a far point moves the origin beyond what a view holds.
    InteractionBench fresh(svgDocument(kShapes));
    // Turning by 90 degrees about (c, c) needs a translation of 2c across. That is 65534 here, too
    // much for 16.16, while the point (100,100) below needs 200.
    SvgRotateParam far90{32767, 32767, 90, 0};
    EXPECT_EQ(fresh.send(SVG_MSG_ROTATE, &far90), SVG_ERR_RENDER);
    EXPECT_EQ(viewOf(fresh), initial);
    SvgRotateParam near90{100, 100, 90, 0};
    EXPECT_EQ(fresh.send(SVG_MSG_ROTATE, &near90), SVG_OK);
    // The document still draws and answers.
    EXPECT_NE(bench.render(), SVG_PENDING);
    bench.query(5, 5);
}

// The two messages are turned down differently: a zoom reports SVG_ERR_VIEW, while a pan reports
// SVG_OK and does nothing. The status of a pan therefore does not tell whether the view moved, and
// the test compares the view itself.
TEST(SvgView, ZoomAndPanDisabledByTheDocument) {
    InteractionBench bench(svgDocument(kShapes, "width='64' height='48' zoomAndPan='disable'"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    const auto initial = viewOf(bench);
    SvgZoomParam zoom{0x20000, -1, -1, 0};
    EXPECT_EQ(bench.send(SVG_MSG_ZOOM, &zoom), SVG_ERR_VIEW);
    SvgPanParam pan{3, 0, 1, {}};
    EXPECT_EQ(bench.send(SVG_MSG_PAN, &pan), SVG_OK);
    EXPECT_EQ(viewOf(bench), initial);
}

TEST(SvgTextOrder, TheListedRunsAreDrawnInListOrder) {
    // Three texts on the same spot: the one drawn last shows on top.
    const std::string texts =
        "<text x='4' y='30' font-size='28' fill='red'>AB</text>"
        "<text x='4' y='30' font-size='28' fill='lime'>AB</text>"
        "<text x='4' y='30' font-size='28' fill='blue'>AB</text>";
    // The closing 2 0 1 of the list counts the texts from zero: blue, then red, then lime, which
    // leaves lime on top.
    InteractionBench bench(svgDocument(texts,
                                       "width='64' height='48' zof:text-order='2 2 0 1' "
                                       "xmlns:zof='http://www.example.com/zof'"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    EXPECT_EQ(bench.context()->document != nullptr, true);
    std::uint8_t on = 1;
    ASSERT_EQ(bench.send(SVG_MSG_SET_TEXT_ORDER_MODE, &on), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    // By hand: blue, red, lime.
    InteractionBench byHand(
        svgDocument("<text x='4' y='30' font-size='28' fill='blue'>AB</text>"
                    "<text x='4' y='30' font-size='28' fill='red'>AB</text>"
                    "<text x='4' y='30' font-size='28' fill='lime'>AB</text>"));
    ASSERT_EQ(byHand.render(), SVG_OK);
    EXPECT_EQ(frameOf(bench), frameOf(byHand));
    InteractionBench documentOrder(svgDocument(texts));
    ASSERT_EQ(documentOrder.render(), SVG_OK);
    // Document order leaves blue on top. Without this check the test would not show that the mode
    // changed the picture.
    EXPECT_NE(frameOf(bench), frameOf(documentOrder));

    // Time stands still; panning and drawing are served.
    SvgTimeParam time{1000};
    EXPECT_EQ(bench.send(SVG_MSG_SET_TIME, &time), SVG_ERR_NOT_ALLOWED);
    SvgAdvanceParam advance{10, 0, 0};
    EXPECT_EQ(bench.send(SVG_MSG_ADVANCE, &advance), SVG_ERR_NOT_ALLOWED);
    SvgPointerParam query{};
    EXPECT_EQ(bench.send(SVG_MSG_POINTER_QUERY, &query), SVG_ERR_NOT_ALLOWED);
    SvgPanParam pan{2, 0, 0, {}};
    EXPECT_EQ(bench.send(SVG_MSG_PAN, &pan), SVG_OK);
    EXPECT_EQ(bench.render(), SVG_OK);
    // The same time message that was refused above succeeds once the mode is off, so the refusal
    // came from the mode and not from the message.
    on = 0;
    ASSERT_EQ(bench.send(SVG_MSG_SET_TEXT_ORDER_MODE, &on), SVG_OK);
    EXPECT_EQ(bench.send(SVG_MSG_SET_TIME, &time), SVG_OK);
}

TEST(SvgTextOrder, ADocumentWithoutAListRefusesTheMode) {
    InteractionBench bench(svgDocument("<text x='4' y='30'>A</text>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    // The textOrder value is read after loading and before any mode message, so it tells a caller
    // in advance whether switching the mode on can work.
    EXPECT_EQ(bench.request().textOrder, 0);
    std::uint8_t on = 1;
    EXPECT_EQ(bench.send(SVG_MSG_SET_TEXT_ORDER_MODE, &on), SVG_ERR_NOT_ALLOWED);
    InteractionBench listed(svgDocument("<text x='4' y='30'>A</text>",
                                        "width='64' height='48' zof:text-order='0 0' "
                                        "xmlns:zof='http://www.example.com/zof'"));
    ASSERT_EQ(listed.loaded(), SVG_OK);
    EXPECT_EQ(listed.request().textOrder, 1);
}

TEST(SvgTextOrder, PlaceholderElementsBreakLinesOnlyInTextOrderMode) {
    const char* ns = "width='64' height='48' zof:text-order='0 0' xmlns:zof='http://www.example.com/zof'";
    // The three documents differ only in what stands between "ab" and "cd", so a difference
    // between their frames comes from the line break.
    auto area = [&](const std::string& inner) {
        return svgDocument(
            "<textArea x='2' y='2' width='60' height='44' font-size='14'>" + inner + "</textArea>", ns);
    };
    InteractionBench br(area("ab<zof:br/>cd"));
    InteractionBench tbreak(area("ab<tbreak/>cd"));
    InteractionBench plain(area("abcd"));
    std::uint8_t on = 1;
    for (InteractionBench* bench : {&br, &tbreak, &plain}) ASSERT_EQ(bench->loaded(), SVG_OK);
    // Outside the mode zof:br contributes nothing.
    for (InteractionBench* bench : {&br, &plain}) ASSERT_EQ(bench->render(), SVG_OK);
    EXPECT_EQ(frameOf(br), frameOf(plain));
    // The benches drawn above are used again, so this also covers switching the mode on after a
    // frame was already drawn without it.
    for (InteractionBench* bench : {&br, &tbreak, &plain}) {
        ASSERT_EQ(bench->send(SVG_MSG_SET_TEXT_ORDER_MODE, &on), SVG_OK);
        ASSERT_EQ(bench->render(), SVG_OK);
    }
    EXPECT_EQ(frameOf(br), frameOf(tbreak));
    // Equality with tbreak alone would also hold if neither element broke the line, so the frame
    // must differ from the unbroken text as well.
    EXPECT_NE(frameOf(br), frameOf(plain));
}

TEST(SvgFeatures, TheSixBytesTellWhatTheDocumentUses) {
    struct Case {
        const char* body;
        std::vector<std::uint8_t> bytes;
    };
    // Byte 0 reacts to an unknown element, byte 1 to a shape without a needed size, byte 3 to an
    // image that refers to an element of the document, and byte 5 to animating an unknown
    // attribute. The incomplete circle under display='none' does not count. Bytes 2 and 4 stay 0
    // in these cases.
    const Case cases[] = {
        {"<rect width='5' height='5'/>", {0, 0, 0, 0, 0, 0}},
        {"<blink xmlns='http://www.w3.org/2000/svg'/><rect width='5' height='5'/>", {1, 0, 0, 0, 0, 0}},
        {"<circle cx='5' cy='5'/>", {0, 1, 0, 0, 0, 0}},
        {"<rect width='5'/>", {0, 1, 0, 0, 0, 0}},
        {"<g display='none'><circle cx='5' cy='5'/></g>", {0, 0, 0, 0, 0, 0}},
        {"<rect id='r' width='5' height='5'/><image width='5' height='5' xlink:href='#r'/>",
         {0, 0, 0, 1, 0, 0}},
        {"<rect width='5' height='5'><animate attributeName='nonsense' from='0' to='1' dur='1s'/></rect>",
         {0, 0, 0, 0, 0, 1}},
        {"<rect width='5' height='5'><animate attributeName='x' from='0' to='1' dur='1s'/></rect>",
         {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        InteractionBench bench(svgDocument(c.body));
        ASSERT_EQ(bench.loaded(), SVG_OK) << c.body;
        // Starting from 9 makes a byte that the message fails to write show up, since the expected
        // values are 0 or 1. No render comes first, so the answer must be available right after
        // loading.
        std::uint8_t bytes[6] = {9, 9, 9, 9, 9, 9};
        ASSERT_EQ(bench.send(SVG_MSG_GET_FEATURES, bytes), SVG_OK);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6), c.bytes) << c.body;
    }
}

}  // namespace
}  // namespace kel::svg::svg_view_test
