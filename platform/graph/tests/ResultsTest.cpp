/*
 * Checks that the graph's result codes carry the right severity and that describeHResult turns
 * them into readable text.
 */
#include "graph/Results.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kel::graph {
namespace {

using namespace kel::base;

TEST(GraphResults, InformationalCodesSucceedAndErrorsFail) {
    for (HRESULT hr :
         {VFW_S_NO_MORE_ITEMS, VFW_S_PARTIAL_RENDER, VFW_S_STATE_INTERMEDIATE, VFW_S_NO_STOP_TIME})
        EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    for (HRESULT hr : {VFW_E_NOT_CONNECTED, VFW_E_TIMEOUT, VFW_E_NO_TRANSPORT})
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    // With the failure flag false, code 0x0242 under this facility gives 0x00040242.
    EXPECT_EQ(makeHResult(false, kFacilityItf, 0x0242), VFW_S_PARTIAL_RENDER);
}

// The graph's names reach describeHResult; a value the platform names already keeps its name.
TEST(GraphResults, DescriptionsNameTheGraphsCodes) {
    // The text is the name after its prefix, in lower case with spaces: CANNOT_RENDER becomes
    // "cannot render". The last value, 0x80040200, is shared with SELFREG_E_TYPELIB, whose whole
    // name is spelled out.
    const std::pair<HRESULT, std::string> cases[] = {
        {VFW_E_CANNOT_RENDER, "VFW_E_CANNOT_RENDER: cannot render (0x80040218)"},
        {VFW_S_PARTIAL_RENDER, "VFW_S_PARTIAL_RENDER: partial render (0x00040242)"},
        {VFW_E_NO_AUDIO_HARDWARE, "VFW_E_NO_AUDIO_HARDWARE: no audio hardware (0x80040256)"},
        {VFW_E_INVALIDMEDIATYPE, "SELFREG_E_TYPELIB: selfreg e typelib (0x80040200)"},
    };
    for (const auto& [hr, text] : cases) EXPECT_EQ(describeHResult(hr), text);
}

}  // namespace
}  // namespace kel::graph
