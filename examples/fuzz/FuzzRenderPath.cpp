// The graph's render path after the parser has loaded a file: the input is written to a file
// and rendered as kelgraph renders it (RenderFile through the servers the build registered);
// a graph whose duration is known and short is then run without a clock to its end, every
// renderer replaced by one that drops what it gets, as `kelgraph frames --discard` runs it.
// A file the graph cannot render is refused; a run ends, complete or aborted, and nothing
// crashes or leaks. What kelgraph would print goes nowhere.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "testsupport/FuzzCommandLine.h"

#define main kelgraphMain
#include "../../graphfilters/tools/KelGraph.cpp"
#undef main

// fontconfig keeps allocations it makes while reading its configuration and font caches, for
// the text render filter's fonts; they are its own, not ours (scripts/lsan-suppressions.txt).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// Media seconds run at most: a file may last for weeks, which a run without a clock would
// spend its time decoding. Longer files are rendered and not run.
constexpr double kMaxRunSeconds = 3.0;

fs::path g_input;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!kel::testsupport::enterPrivateFolder("fuzz_render_path")) std::abort();
    kel::base::useBuildStore();
    g_input = fs::absolute("input.jiv");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(g_input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    const kel::testsupport::QuietStderr quiet;
    ComPtr<IGraphBuilder> graph;
    if (FAILED(kel::com::CoCreateInstance(CLSID_FilterGraph, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                          IGraphBuilder::kIid, graph.putVoid())))
        std::abort();
    const std::u16string file = utf8ToUtf16(g_input.string());
    if (FAILED(graph->RenderFile(file.c_str(), nullptr))) return removeAll(graph.get(), 0);
    const std::optional<double> duration = durationOf(graph.get());
    if (!duration || *duration > kMaxRunSeconds) return removeAll(graph.get(), 0);
    auto* made = new FrameCounter();
    made->AddRef();
    ComPtr<FrameCounter> counter = ComPtr<FrameCounter>::adopt(made);
    for (auto& filter : filtersOf(graph.get())) {
        ComPtr<IAudioFileOutput> audio;
        const bool video = isVideoSink(filter.get());
        if (!video && FAILED(filter.queryInterface(audio))) continue;
        if (FAILED(replaceRenderer(graph.get(), filter.get(), video ? counter.get() : nullptr)))
            return removeAll(graph.get(), 0);
    }
    return removeAll(graph.get(), runToEnd(graph.get(), false));
}
