/*
 * Runs the built vantilc program on small source files and checks its exit status and printed
 * output. Each test writes its source into the test media folder, passes that path on the command
 * line and compares what the tool reports. Together they fix the format of the definition table,
 * the wording of two messages and the exit statuses 0, 1 and 2.
 */
#include <gtest/gtest.h>

#include <string>

#include "MediaFiles.h"

namespace {

// The tool is taken from the build tree, so it must have been built before these tests run.
const std::string kVantilc = std::string(KEL_BINARY_DIR) + "/bin/vantilc";

std::string writeText(const std::string& name, const std::string& text) {
    const std::filesystem::path path = syntaxtest::testMediaFolder() / name;
    syntaxtest::writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    return path.string();
}

TEST(VantilcTest, PrintsTheDefinitionTable) {
    const std::string file = writeText("good.vtl",
                                       "frame(n) {\n"
                                       "  sync u(12) == 0xFFF !;\n"
                                       "  repeat i = n { v : 8 s(8); }\n"
                                       "}\n"
                                       "twice(x) { return x * 2; }\n");
    const syntaxtest::ToolResult result = syntaxtest::runTool({kVantilc, file});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The whole output is compared, so any change to a kind number, code or indentation shows up
    // here. Deeper indentation means a child node: the literal 2 sits under the operator, which
    // sits under the return. Numbers are printed in decimal, so 0xFFF appears as 4095.
    const std::string expected =
        "definition 'frame'\n"
        "  element kind 1 'frame' parameters (n) line 1\n"
        "    field kind 3 code 2 (u) 'sync' enforced line 2\n"
        "      argument: literal kind 17 value 12 line 2\n"
        "      clause kind 22 code 18 (==) enforced line 2\n"
        "        literal kind 17 value 4095 line 2\n"
        "    repeat kind 8 variable 'i' line 3\n"
        "      count: reference kind 18 'i' line 3\n"
        "        segment kind 19 'n' line 3\n"
        "      field kind 3 code 3 (s) 'v' line 3\n"
        "        size: literal kind 17 value 8 line 3\n"
        "        argument: literal kind 17 value 8 line 3\n"
        "definition 'twice'\n"
        "  function kind 2 'twice' parameters (x) line 5\n"
        "    return kind 14 line 5\n"
        "      operator kind 16 code 4 (*) line 5\n"
        "        reference kind 18 line 5\n"
        "          segment kind 19 'x' line 5\n"
        "        literal kind 17 value 2 line 5\n"
        "compiled\n";
    EXPECT_EQ(result.output, expected);
}

TEST(VantilcTest, PrintsTheMessagesAndFails) {
    const std::string file =
        writeText("bad.vtl", "m() { x u(1); }\nm() { y u(1); }\nn() { if 1 { } z u(1); }\n");
    const syntaxtest::ToolResult result = syntaxtest::runTool({kVantilc, file});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(
        result.output.find("CParseEngineCB::info: " + file + "(2): multiply defined element/function: 'm'\n"),
        std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("CParseEngineCB::info: " + file + "(3): empty IF conditional block\n"),
              std::string::npos);
    // Errors do not suppress the table: n is still listed before the closing "failed".
    EXPECT_NE(result.output.find("definition 'n'\n"), std::string::npos);
    EXPECT_NE(result.output.find("\nfailed\n"), std::string::npos);
    // Status 2 marks a run with no source to compile, from a missing file or a missing argument,
    // as distinct from 1 for a source with errors.
    EXPECT_EQ(syntaxtest::runTool({kVantilc, file + ".missing"}).exitCode, 2);
    EXPECT_EQ(syntaxtest::runTool({kVantilc}).exitCode, 2);
}

}  // namespace
