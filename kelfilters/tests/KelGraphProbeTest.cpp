// `kelgraph probe` on a Kel file builds the graph through the parser registered in the
// build tree's store and prints every filter and pin with its type and format block.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/Process.h"

namespace keltest {
namespace {

TEST(KelGraphProbe, PrintsTheParsersPinsAndFormatBlocks) {
#ifndef KEL_KELGRAPH
    GTEST_SKIP() << "kelgraph is not built";
#else
    auto process = kel::base::Process::start(
        {KEL_KELGRAPH, "probe", (std::filesystem::path(KEL_EXAMPLES_DIR) / "wave-adpcm.jiv").string()},
        kel::base::CaptureOutput::Yes);
    ASSERT_EQ(process->wait(), 0) << process->standardError();
    const std::string& out = process->standardOutput();
    for (const char* expected : {
             "KEL File Parser Filter {6D44FB5F-1EA7-4CDA-94F8-89CFBEB1BDA1}",
             "out pin \"Audio Mixer\"",
             "format {1C5B8F93-CB07-4029-AE3B-1478BBD3E5C1}, 4 bytes: 40 1F 00 00",
             "out pin \"ADPCM\"",
             "20 bytes: 11 00 01 00 40 1F 00 00 D7 0F 00 00 00 01 04 00 02 00 F9 01",
         })
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
#endif
}

}  // namespace
}  // namespace keltest
