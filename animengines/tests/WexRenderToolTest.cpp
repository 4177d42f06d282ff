// wexrender's frame argument: a number of the engine's 32 bits, taken only whole; a frame past
// the last and a file that is not a Wex stream are named as such.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "WexWriter.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::animengines {
namespace {

const std::string kWexRender = std::string(KEL_BINARY_DIR) + "/bin/wexrender";

TEST(WexRenderTool, TakesAFrameNumberOnlyWholeAndWithin32Bits) {
    kel::testsupport::ScratchDir folder("wexrender");
    test::WexWriter w;
    // A frame of 4 by 2 pixels at 8 bits and a single frame, so 0 is the one index that can be
    // drawn.
    w.header({test::WexWriter::subScreen(4, 2, 8), test::WexWriter::subFrames(1)});
    w.frame(3, {});
    w.end();
    const test::Bytes stream = w.finish();
    const std::string in = (folder.path() / "in.wex").string();
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    const std::string out = (folder.path() / "out.pgm").string();

    // The good run comes first: it shows that the stream and the output path work, so the refusals
    // below come from the frame argument alone.
    const kel::testsupport::ToolResult rendered = kel::testsupport::runTool({kWexRender, in, "0", out});
    EXPECT_EQ(rendered.exitCode, 0) << rendered.errors;
    EXPECT_TRUE(std::filesystem::exists(out));
    // Otherwise the checks below would find this picture and not see whether a refused run wrote
    // one.
    std::filesystem::remove(out);

    // Signs, a leading blank and trailing letters are what the C number functions let through.
    // 4294967296 is 2 to the power of 32, one too many, and the last number does not fit 64 bits
    // either.
    for (const char* frame : {"", "x", "1x", "-1", "+1", " 1", "0x1", "4294967296", "99999999999999999999"}) {
        SCOPED_TRACE(frame);
        const kel::testsupport::ToolResult refused = kel::testsupport::runTool({kWexRender, in, frame, out});
        // An argument that is no frame number ends with 2; a good number with an unusable file or
        // frame ends with 1, as the next test expects.
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.errors,
                  "wexrender: frame '" + std::string(frame) + "' is not a number from 0 to 4294967295\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(WexRenderTool, NamesAFramePastTheEndAndAFileThatIsNotWex) {
    kel::testsupport::ScratchDir folder("wexrender");
    test::WexWriter w;
    w.header({test::WexWriter::subScreen(4, 2, 8), test::WexWriter::subFrames(2)});
    w.frame(3, {});
    w.frame(3, {});
    w.end();
    const test::Bytes stream = w.finish();
    // Takes a std::string because the contents may hold zero bytes. The file is closed before the
    // path is returned.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        const std::string path = (folder.path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string in = write("in.wex", std::string(stream.begin(), stream.end()));
    const std::string out = (folder.path() / "out.pgm").string();
    // Index 1 is the last of two frames, so this is the upper limit that must still work.
    EXPECT_EQ(kel::testsupport::runTool({kWexRender, in, "1", out}).exitCode, 0);

    struct Case {
        std::string file;
        std::string frame;
        std::string error;
    };
    // A valid stream except for byte 4, which the tool reports as the version.
    std::string version = std::string(stream.begin(), stream.end());
    version[4] = 3;
    // 4294967295 is still a valid number, so it must get as far as the check against the frame
    // count. The PNG head is given with its length of 16, since the literal would otherwise end at
    // its first zero byte.
    const Case cases[] = {
        {in, "2", "frame 2 is past the end: the animation has 2 frames (0 to 1)"},
        {in, "4294967295", "frame 4294967295 is past the end: the animation has 2 frames (0 to 1)"},
        {write("empty.wex", ""), "0", "the file is empty, not a Wex animation"},
        {write("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), "0",
         "not a Wex animation (a Wex stream starts with \"WEX\")"},
        {write("version.wex", version), "0", "Wex version 3 is not read (only versions 1 and 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.frame);
        // Clears the picture of the good run before the first case; removing a missing file is no
        // error.
        std::filesystem::remove(out);
        const kel::testsupport::ToolResult refused =
            kel::testsupport::runTool({kWexRender, c.file, c.frame, out});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.errors, "wexrender: " + c.file + ": " + c.error + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace kel::animengines
