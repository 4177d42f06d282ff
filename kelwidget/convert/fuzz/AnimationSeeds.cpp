// Writes the Wex, Wex project and SVG seeds of fuzz_content_converter (SEEDS_FOR_content_converter)
// or the Wex streams of fuzz_wex_walks, into the folder given as the only argument: animations of
// the engines' test writer with the record forms the walks read, a project holding one, and the
// SMIL fixtures of the SVG engine's tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "WexStreams.h"
#include "testsupport/SeedFiles.h"

namespace fs = std::filesystem;
using kel::animengines::test::WexWriter;
using keltest::convert::WexBytes;

namespace {

WexBytes operator+(WexBytes a, const WexBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A stream whose header region holds every sub-record form, with two images and palette forms.
WexBytes recordForms() {
    WexWriter w;
    w.header({WexWriter::subScreen(50, 40, 8), WexWriter::subPalette(1, WexBytes(30, 7)),
              WexWriter::subFrames(2), WexWriter::subTransparent(1, {0, 3}),
              WexWriter::subDelays(100, {100, 60})});
    w.objectData({.id = 1, .width = 50, .height = 50}, 0, WexBytes(12, 1));
    w.objectData({.id = 2, .width = 61, .height = 41}, 0, WexBytes(12, 2));
    w.record(2, {0, 0, 0x60, 0, 2, 9, 9});
    w.record(5, {1, 2});
    w.frame(0, {WexWriter::placeCommand({.id = 1, .x = 2, .y = 3})});
    w.frame(1, {});
    w.end();
    return w.finish();
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<fs::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    const WexBytes anim = keltest::convert::wexAnimation(40, 30, {100, 50, 80});
    const WexBytes projectSignature =
        WexBytes{19} + WexBytes{'B', 'e', 'l', 'v', 'a', 'r', 'o', ' ', 'W', 'e',
                                'x', ' ', 'P', 'r', 'o', 'j', 'e', 'c', 't'};
    bool written = kel::testsupport::writeSeed(*folder, "anim.wex", anim) &&
                   kel::testsupport::writeSeed(*folder, "forms.wex", recordForms());
#ifdef SEEDS_FOR_content_converter
    written = written && kel::testsupport::writeSeed(*folder, "project.wpj", projectSignature + anim);
    for (const auto& entry : fs::directory_iterator(KEL_SVG_ANIM_FIXTURES)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const WexBytes bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.size() <= kel::testsupport::kMaxSeedBytes)
            written =
                written && kel::testsupport::writeSeed(*folder, entry.path().filename().string(), bytes);
    }
#else
    (void)projectSignature;
#endif
    return written ? 0 : 1;
}
