/*
 * Runs the aacprobe program as a child process and compares its printed lines and exit status with
 * what known input must give. Valid streams are made on the spot, while the damaged one is written
 * byte by byte. The exit status is 0 for a valid file, 1 for one that was read but is invalid, and
 * 2 when there is no readable input.
 */
#include <gtest/gtest.h>

#include <string>

#include "MediaFiles.h"

namespace {

const std::string kProbe = std::string(KEL_BINARY_DIR) + "/bin/aacprobe";

TEST(AacProbeTest, PrintsTheStreamAndEachFrame) {
    const std::filesystem::path file = syntaxtest::makeAdts(syntaxtest::testMediaFolder(), 16000, 1, {}, 0.3);
    ASSERT_FALSE(file.empty());
    const syntaxtest::ToolResult result = syntaxtest::runTool({kProbe, file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    for (const char* line : {"format: ADTS\n", "status: 0\n", "valid: 1\n", "sampling frequency: 16000\n",
                             "channels: 1\n", "sbr: 0\n", "frame 0: "}) {
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
    }
    // A frame holds 1024 samples, which at 16000 Hz last 64 ms.
    EXPECT_NE(result.output.find(" bytes, 64.000000 ms\n"), std::string::npos) << result.output;
}

TEST(AacProbeTest, PrintsTheBoxPathOfAnMp4File) {
    const std::filesystem::path file =
        syntaxtest::makeBoxFile(syntaxtest::testMediaFolder(), "3gp", "s263", true);
    ASSERT_FALSE(file.empty());
    const syntaxtest::ToolResult result = syntaxtest::runTool({kProbe, file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // The spaces before a box name show its depth, two per level, so these lines also check the
    // nesting.
    for (const char* line : {"format: MP4\n", "box: moov @ ", "box:           stsd @ ",
                             "box:             s263 @ ", "found: 1\n", "valid: 1\n"}) {
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
    }
}

TEST(AacProbeTest, ExitStatusTellsInvalidAndUnreadableFiles) {
    const std::filesystem::path bad = syntaxtest::testMediaFolder() / "probe-garbage.bin";
    // The bytes start with an ADTS syncword but end after six, one short of the seven-byte header.
    ASSERT_TRUE(syntaxtest::writeFile(bad, {0xFF, 0xF1, 0x50, 0x80, 0x01, 0xFF}));
    const syntaxtest::ToolResult adts = syntaxtest::runTool({kProbe, bad.string()});
    EXPECT_EQ(adts.exitCode, 1);
    EXPECT_NE(adts.output.find("status: 1\n"), std::string::npos) << adts.output;
    // The HE-AAC check could not look: its answer and the reason.
    EXPECT_NE(adts.output.find("sbr: 0\nsbr check failed: Error: Invalid AAC-ADTS file.\n"),
              std::string::npos)
        << adts.output;
    EXPECT_EQ(
        syntaxtest::runTool({kProbe, (syntaxtest::testMediaFolder() / "no-such-file").string()}).exitCode, 2);
    // A missing argument gives the same status as a file that cannot be opened.
    EXPECT_EQ(syntaxtest::runTool({kProbe}).exitCode, 2);
}

}  // namespace
