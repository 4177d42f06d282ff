// How long KelGraph::getState waits for a graph whose state does not settle: a graph that
// keeps answering "intermediate" gets kStateWaitMs in all, any other code ends the wait at
// once. The graph is a stand-in registered in the test's own store.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "RecordingHooks.h"
#include "base/DynamicLibrary.h"
#include "base/HResult.h"
#include "com/ServerEntries.h"
#include "graph/Results.h"
#include "kelwidget/KelGraph.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"

namespace keltest {
namespace {

using kel::testsupport::ScopedEnv;
using kel::widget::KelGraph;
namespace hr = kel::base;

TEST(KelGraphStateWait, OnlyIntermediateIsWaitedForAndThatForAtMostTheBound) {
    kel::testsupport::ScratchDir dir("kelwidget-stuck");
    kel::testsupport::TempEnv tmpdir(dir.path());
    ScopedEnv store("KEL_REGISTRY", (std::filesystem::absolute(dir.path()) / "registry").string());
    std::string error;
    auto server = kel::base::DynamicLibrary::load(KEL_STUCK_GRAPH_SERVER, &error);
    ASSERT_TRUE(server) << error;
    ASSERT_EQ(server->entry<kel::com::DllRegisterServerFunction>("DllRegisterServer")(), hr::S_OK);

    using std::chrono::milliseconds;
    const milliseconds bound(KelGraph::kStateWaitMs);
    struct Case {
        const char* code;
        hr::HRESULT result;
        bool waits;
    };
    const Case cases[] = {
        {"00040237", kel::graph::VFW_S_STATE_INTERMEDIATE, true},
        {"00040268", kel::graph::VFW_S_CANT_CUE, false},
        {"00000001", hr::S_FALSE, false},
        {"00000000", hr::S_OK, false},
        {"80004005", hr::E_FAIL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScopedEnv code("KELWIDGET_GRAPH_STATE", c.code);
        RecordingHooks hooks;
        KelGraph graph(hooks);
        // Nothing in this store can render the bytes; the graph is built all the same.
        EXPECT_TRUE(hr::FAILED(graph.open(std::vector<std::uint8_t>{'R', 'I', 'F', 'F'})));
        ASSERT_EQ(hooks.built, 1);
        std::int32_t state = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(graph.getState(&state), c.result);
        const auto waited =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(state, 1);
        if (c.waits) {
            EXPECT_GE(waited, bound);
            EXPECT_LT(waited, bound + milliseconds(10000));
        } else {
            EXPECT_LT(waited, bound / 2);
        }
    }
}

}  // namespace
}  // namespace keltest
