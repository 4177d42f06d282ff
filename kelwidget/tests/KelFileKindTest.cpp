// Content kinds from their first bytes, file loading, and the screen size content needs,
// on pictures made and measured by ImageMagick.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/HResult.h"
#include "kelmodel/KelConstants.h"
#include "kelwidget/KelFileKind.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace keltest {
namespace {

using namespace kel::widget;
namespace hr = kel::base;
using Bytes = std::vector<std::uint8_t>;

// Every byte of a literal, zeros included, without its terminator.
template <std::size_t N>
Bytes bytesOf(const char (&text)[N]) {
    // N counts the terminator too: "MThd\0\0\0\6" has N = 9 and gives 8 bytes. Taking the length
    // from the array type, not from a string function, is what carries the text past its first
    // zero.
    return Bytes(text, text + N - 1);
}

// The left side is taken by copy, so project and gzip keep their bytes and can start several rows.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error, so a caller that needs the
    // content has to check for it.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(KelFileKind, FirstBytesDecideTheKind) {
    // The leading 19 is the length of the text after it, which makes a signature of 20 bytes. The
    // rows below expect these 20 alone to be unknown and a 21st byte of any content to make a
    // project.
    const Bytes project = Bytes{19} + bytesOf("Belvaro Wex Project");
    const Bytes gzip = {0x1F, 0x8B, 0x08, 0x00};
    // The fourth byte of a gzip head holds its flags, and 08 says that a file name is stored. With
    // that flag the head no longer suffices: the rows expect SVG only where "<svg" follows.
    const Bytes gzipNamed = {0x1F, 0x8B, 0x08, 0x08};
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        KelFileKind kind;
    };
    // Many rows come in pairs around a limit. "RIFF", four size bytes and "WAV" make 11 bytes, one
    // short of a full form type; a plain gzip head passes with 8 bytes and fails with 7; the 15
    // bytes of the second project signature need a 16th. Result 1 goes with kKindUnknown
    // throughout, and 0 with a found kind.
    const std::vector<Case> cases = {
        {"three bytes", bytesOf("lud"), 1, kKindUnknown},
        {"Kel", bytesOf("ludo"), 0, kKindKel},
        {"MIDI", bytesOf("MThd\0\0\0\6"), 0, kKindMidi},
        {"short RIFF", bytesOf("RIFF\4\0\0\0WAV"), 1, kKindUnknown},
        {"WAV", bytesOf("RIFF\4\0\0\0WAVE"), 0, kKindWav},
        {"Dwa", bytesOf("RIFF\4\0\0\0DWAVfmt "), 0, kKindDwa},
        {"AVI", bytesOf("RIFF\4\0\0\0AVI LIST"), 1, kKindUnknown},
        {"AVI holding <svg: no further checks", bytesOf("RIFF\4\0\0\0AVI <svg>"), 1, kKindUnknown},
        {"Wex animation", Bytes{'W', 'E', 'X', 0}, 0, kKindWexAnimation},
        {"WEX without its zero", bytesOf("WEX1"), 1, kKindUnknown},
        {"XMF", bytesOf("XMF_2.00"), 0, kKindXmf},
        {"project signature alone", project, 1, kKindUnknown},
        {"project", project + Bytes{0}, 0, kKindWexProject},
        {"second project signature alone", bytesOf("WPJ2 Document.!"), 1, kKindUnknown},
        {"second project", bytesOf("WPJ2 Document.!x"), 0, kKindWexProject2},
        {"gzip", gzip + Bytes{0, 0, 0, 0}, 0, kKindSvg},
        {"gzip of seven bytes", gzip + Bytes{0, 0, 0}, 1, kKindUnknown},
        {"gzip with a name flag", gzipNamed + Bytes{0, 0, 0, 0, 'a'}, 1, kKindUnknown},
        {"gzip with a name flag and <svg", gzipNamed + bytesOf("\0\0\0\0<svg"), 0, kKindSvg},
        {"SVG after a byte-order mark", bytesOf("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<svg/>"), 0, kKindSvg},
        {"<svg at the very end", bytesOf("<svg"), 0, kKindSvg},
        {"text", bytesOf("plain text here"), 1, kKindUnknown},
    };
    for (const Case& c : cases) {
        // Starts as a real kind, so a failed detection that left the variable alone would show: it
        // has to write kKindUnknown.
        KelFileKind kind = kKindKel;
        EXPECT_EQ(detectFileKind(c.bytes, kind), c.result) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

TEST(KelFileKind, TypeTextsAndPlayers) {
    struct Case {
        // A plain number, so that the rows can hold -1, 0 and 10, which must read as UNK and stay
        // away from the media player.
        std::int32_t kind;
        std::u16string text;
        bool mediaPlayer;
    };
    for (const Case& c :
         {Case{1, u"KEL", true}, Case{2, u"MIDI", false}, Case{3, u"WEX", true}, Case{4, u"WEX", true},
          Case{5, u"DWA", false}, Case{6, u"WEX", true}, Case{7, u"WAV", false}, Case{8, u"XMF", false},
          Case{9, u"SVG", true}, Case{-1, u"UNK", false}, Case{0, u"UNK", false}, Case{10, u"UNK", false}}) {
        EXPECT_EQ(fileTypeText(c.kind), c.text) << c.kind;
        EXPECT_EQ(playsThroughMediaPlayer(static_cast<KelFileKind>(c.kind)), c.mediaPlayer) << c.kind;
    }
}

TEST(KelFileKind, LoadingNamesTheFailure) {
    kel::testsupport::ScratchDir dir("kelwidget-load");
    // The space and the letters beyond ASCII check that such a name survives the trip through
    // string() and still opens.
    const auto file = dir.path() / "Überall ♪.jiv";
    { std::ofstream(file, std::ios::binary) << "ludo1234"; }
    // The block around the write closes the stream, so the content is on disk before it is loaded.
    // The byte put in here must be replaced, since the next check expects the file's 8 bytes and
    // nothing before them.
    Bytes bytes = {1};
    EXPECT_EQ(loadFileBytes(file.string(), bytes), hr::S_OK);
    EXPECT_EQ(bytes, bytesOf("ludo1234"));
    EXPECT_EQ(loadFileBytes((dir.path() / "missing").string(), bytes), hr::E_FILE_NOT_FOUND);
    // The buffer still held "ludo1234" from the load before, so this shows that a failed load
    // empties it.
    EXPECT_TRUE(bytes.empty());
    // A folder exists but has no content to load, so it gets a code of its own; an empty path
    // counts as a missing file.
    EXPECT_EQ(loadFileBytes(dir.path().string(), bytes), hr::E_INVALID_DATA);
    EXPECT_EQ(loadFileBytes("", bytes), hr::E_FILE_NOT_FOUND);
}

TEST(KelFileKind, FittingKeepsTheScreenWithin320) {
    struct Case {
        std::int32_t w, h, fitW, fitH;
    };
    // Sizes are not scaled in proportion. 400 x 100 only loses width, to 320 x 100; 240 x 241 is
    // raised to 240 x 320, while 300 x 400 is cut to 300 x 240. With both sides over 320 the shape
    // decides: 500 x 500 becomes 320 x 240, and 400 x 800 becomes 240 x 320.
    for (const Case& c : {Case{0, 0, 0, 0}, Case{320, 240, 320, 240}, Case{100, 50, 100, 50},
                          Case{240, 320, 240, 320}, Case{400, 100, 320, 100}, Case{320, 239, 320, 239},
                          Case{500, 500, 320, 240}, Case{330, 240, 320, 240}, Case{200, 400, 200, 320},
                          Case{240, 241, 240, 320}, Case{300, 400, 300, 240}, Case{400, 300, 320, 240},
                          Case{400, 800, 240, 320}, Case{-5, 300, -5, 320}}) {
        std::int32_t w = c.w, h = c.h;
        fitScreenSize(w, h);
        EXPECT_EQ(w, c.fitW) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.fitH) << c.w << " x " << c.h;
        // Only the upper bound holds for both sides: the width of -5 in the last row passes
        // through unchanged.
        EXPECT_LE(w, 320);
        EXPECT_LE(h, 320);
    }
}

// Pictures of a known size, made by ImageMagick and measured by its identify.
class ScreenProbe : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so picture() can count on finding
        // both programs.
        if (kel::testsupport::findProgram("convert").empty() ||
            kel::testsupport::findProgram("identify").empty())
            GTEST_SKIP() << "ImageMagick is not installed (scripts/setup installs it)";
    }
    // The file name is built from size and format, so pictures of one test don't overwrite each
    // other unless all three arguments are equal.
    Bytes picture(int width, int height, const std::string& format) {
        const auto path =
            dir.path() / ("p" + std::to_string(width) + "x" + std::to_string(height) + "." + format);
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const auto made = kel::testsupport::runTool({kel::testsupport::findProgram("convert"), "-size", size,
                                                     "xc:#3366cc", format + ":" + path.string()});
        EXPECT_EQ(made.exitCode, 0) << made.errors;
        // Measuring with a second program ties the expected size to the file itself, so a wrong
        // picture is not mistaken for a wrong probe.
        const auto measured = kel::testsupport::runTool(
            {kel::testsupport::findProgram("identify"), "-format", "%w %h", path.string()});
        EXPECT_EQ(measured.output, std::to_string(width) + " " + std::to_string(height));
        return readAll(path);
    }
    kel::testsupport::ScratchDir dir{"kelwidget-probe"};
};

TEST_F(ScreenProbe, ContentSizesFitTheScreen) {
    using kel::testsupport::KelFixture;
    const Bytes png400x300 = picture(400, 300, "png");
    const Bytes png200x400 = picture(200, 400, "png");
    const Bytes jpeg100x200 = picture(100, 200, "jpeg");
    const Bytes png50x60 = picture(50, 60, "png");
    struct Case {
        const char* name;
        Bytes bytes;
        hr::HRESULT result;
        std::int32_t w, h, fitW, fitH;
    };
    // Text alone asks for 320 x 240, but a picture beside it decides instead, as in the 50 x 60
    // row. Notes, MIDI and a bare SVG drawing measure 0 x 0 with S_OK; a project and unknown bytes
    // give the same size with E_NOTIMPL, so the size alone does not tell the two apart.
    const std::vector<Case> cases = {
        {"400 x 300 PNG",
         KelFixture::placed().pictureAt(0, kel::model::kPictureFormatPng, png400x300).bytes(), hr::S_OK, 400,
         300, 320, 240},
        {"200 x 400 PNG",
         KelFixture::placed().pictureAt(0, kel::model::kPictureFormatPng, png200x400).bytes(), hr::S_OK, 200,
         400, 200, 320},
        {"JPEG and PNG: the larger of each",
         KelFixture::placed()
             .pictureAt(0, kel::model::kPictureFormatJpeg, jpeg100x200)
             .pictureAt(10, kel::model::kPictureFormatPng, png50x60)
             .bytes(),
         hr::S_OK, 100, 200, 100, 200},
        {"text only", KelFixture::placed().textAt(0, "hello").bytes(), hr::S_OK, 320, 240, 320, 240},
        {"text and a small picture",
         KelFixture::placed()
             .textAt(0, "hello")
             .pictureAt(10, kel::model::kPictureFormatPng, png50x60)
             .bytes(),
         hr::S_OK, 50, 60, 50, 60},
        {"notes only", KelFixture::placed().noteAt(0, 0, 20, 10).bytes(), hr::S_OK, 0, 0, 0, 0},
        {"MIDI", bytesOf("MThd\0\0\0\6\0\0\0\1\0\x60"), hr::S_OK, 0, 0, 0, 0},
        // A Wex animation file: head bytes, then one header record of 176 x 144.
        {"Wex animation", Bytes{'W', 'E', 'X', 0, 0, 0, 0, 1, 2, 176, 144}, hr::S_OK, 176, 144, 176, 144},
        {"Wex project", bytesOf("WPJ2 Document.! and more"), hr::E_NOTIMPL, 0, 0, 0, 0},
        {"no kind", bytesOf("nothing at all"), hr::E_NOTIMPL, 0, 0, 0, 0},
        {"SVG drawing", bytesOf("<svg width='500' height='500'/>"), hr::S_OK, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // No row expects -7, so a probe that returned without writing its outputs would be caught,
        // also on E_NOTIMPL.
        std::int32_t w = -7, h = -7;
        EXPECT_EQ(probeScreenSize(c.bytes, w, h), c.result) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
        // Fits in place, so the probed size has to be checked before this call.
        fitScreenSize(w, h);
        EXPECT_EQ(w, c.fitW) << c.name;
        EXPECT_EQ(h, c.fitH) << c.name;
    }
}

// An SVG animation that opens takes the handset screen, whatever size it declares; one that
// does not open leaves the size to the rest of the content.
TEST(KelScreenProbe, SvgAnimationsTakeTheHandsetScreen) {
    using kel::testsupport::KelFixture;
    const keltest::Bytes drawing = keltest::bytesOf(
        "<svg xmlns='http://www.w3.org/2000/svg' width='500' height='100'>"
        "<rect width='50' height='50' fill='red'><animate attributeName='x' from='0' to='400' dur='2s'/>"
        "</rect></svg>");
    // Ends inside the rect tag, so it is not well-formed XML and cannot be opened.
    const Bytes broken = bytesOf("<svg xmlns='http://www.w3.org/2000/svg'><rect");
    // Only the size fields of a PNG are read.
    auto pngHead = [](std::uint32_t w, std::uint32_t h) {
        Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        // PNG stores its sizes with the high byte first: 400 goes out as 0, 0, 1, 0x90.
        for (std::uint32_t v : {w, h})
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
        // Five bytes complete the 13 of the IHDR chunk after the 8 of the size; the four zeros
        // stand where its checksum belongs, so a reader that verified it would refuse this head.
        out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
        return out;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t w, h;
    };
    // The order of the content differs on purpose between the two picture rows: a 400 x 300
    // picture after the animation raises the size, while an animation after a 50 x 60 picture
    // replaces it. In the last row the text does not bring the 320 x 240 it gets when alone: the
    // packet that fails to open leaves 0 x 0.
    const std::vector<Case> cases = {
        {"an SVG animation chunk and notes",
         KelFixture::placed(5, 30)
             .animationChunk(kel::model::kAnimationTypeSvg, drawing)
             .noteAt(0, 0, 20, 10)
             .bytes(),
         320, 240},
        {"an SVG animation packet",
         KelFixture::placed().animationAt(0, kel::model::kAnimFormatSvg, drawing).bytes(), 320, 240},
        {"an SVG chunk, then a larger picture raises it",
         KelFixture::placed(5, 30)
             .animationChunk(kel::model::kAnimationTypeSvg, drawing)
             .pictureAt(0, kel::model::kPictureFormatPng, pngHead(400, 300))
             .bytes(),
         400, 300},
        {"an SVG packet sets what a smaller picture found",
         KelFixture::placed()
             .pictureAt(0, kel::model::kPictureFormatPng, pngHead(50, 60))
             .animationAt(10, kel::model::kAnimFormatSvg, drawing)
             .bytes(),
         320, 240},
        {"an SVG chunk that does not open",
         KelFixture::placed(5, 30).animationChunk(kel::model::kAnimationTypeSvg, broken).bytes(), 0, 0},
        {"text and an SVG packet that does not open",
         KelFixture::placed().textAt(0, "hi").animationAt(0, kel::model::kAnimFormatSvg, broken).bytes(), 0,
         0},
    };
    for (const Case& c : cases) {
        std::int32_t w = -7, h = -7;
        // S_OK holds for the broken drawings too, so a caller sees that failure only in the size.
        EXPECT_EQ(probeScreenSize(c.bytes, w, h), hr::S_OK) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
}

TEST(KelScreenProbe, AKelFileThatDoesNotParseRaisesTheModelsError) {
    std::int32_t w = 0, h = 0;
    // "ludo" alone already makes the bytes a Kel file, so the probe goes on to parse them. The
    // parser's exception then leaves probeScreenSize as it is, not as an HRESULT, and callers must
    // be ready to catch it.
    const Bytes cut = bytesOf("ludo\0\0\0\x40");
    EXPECT_THROW(probeScreenSize(cut, w, h), std::runtime_error);
}

}  // namespace
}  // namespace keltest
