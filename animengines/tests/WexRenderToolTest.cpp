// wexrender's frame argument: a number of the engine's 32 bits, taken only whole.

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
    w.header({test::WexWriter::subScreen(4, 2, 8), test::WexWriter::subFrames(1)});
    w.frame(3, {});
    w.end();
    const test::Bytes stream = w.finish();
    const std::string in = (folder.path() / "in.wex").string();
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    const std::string out = (folder.path() / "out.pgm").string();

    const kel::testsupport::ToolResult rendered = kel::testsupport::runTool({kWexRender, in, "0", out});
    EXPECT_EQ(rendered.exitCode, 0) << rendered.errors;
    EXPECT_TRUE(std::filesystem::exists(out));
    std::filesystem::remove(out);

    for (const char* frame : {"", "x", "1x", "-1", "+1", " 1", "0x1", "4294967296", "99999999999999999999"}) {
        SCOPED_TRACE(frame);
        const kel::testsupport::ToolResult refused = kel::testsupport::runTool({kWexRender, in, frame, out});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.errors,
                  "wexrender: frame '" + std::string(frame) + "' is not a number from 0 to 4294967295\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace kel::animengines
