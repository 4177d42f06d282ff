// kelgraph: builds the media graph of a file as RenderFile does and shows it, decodes its
// audio into WAV files, or plays it.
//
//   kelgraph probe FILE          filters, pins, media types, format blocks and duration
//   kelgraph wav FILE OUT.wav    decodes without a clock; several audio renderers give
//                                OUT-<feeding filter>.wav each
//   kelgraph play FILE           plays on the sound device until the end

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/TextConversion.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "com/TaskMemory.h"
#include "graph/Enumerate.h"
#include "graph/FormatBlocks.h"
#include "graph/GraphControl.h"
#include "graph/Seeking.h"
#include "graph/filters/FilterInterfaces.h"
#include "graph/filters/Ids.h"

namespace {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::filters;
using kel::com::ComPtr;

// The exit status 2 marks a wrong command line; failures while working give 1.
int usage() {
    std::fprintf(stderr,
                 "usage: kelgraph probe FILE\n"
                 "       kelgraph wav FILE OUT.wav\n"
                 "       kelgraph play FILE\n");
    return 2;
}

int fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "kelgraph: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
    return 1;
}

// A name that cannot be converted becomes a question mark, so one bad name does not end the
// listing.
std::string text(const char16_t* s) {
    try {
        return utf16ToUtf8(s);
    } catch (...) {
        return "?";
    }
}

std::string filterName(IBaseFilter* filter) {
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) return "?";
    // QueryFilterInfo adds a reference to the graph it returns, which must be given back here. The
    // pointer is null for a filter that is in no graph.
    if (info.pGraph != nullptr) info.pGraph->Release();
    return text(info.achName);
}

std::string ownerName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)) || info.pFilter == nullptr) return "?";
    // QueryPinInfo returns the filter with a reference added for the caller. Adopting it releases
    // it on return.
    ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::adopt(info.pFilter);
    return filterName(owner.get()) + "/" + text(info.achName);
}

// The raw bytes are printed for all formats. The decoded line follows just when the format type is
// known and its reader accepts the block, so a block that cannot be read still shows its bytes.
void printFormat(const MediaType& type) {
    std::printf(
        "      major %s\n      sub   %s\n      format %s, %u bytes:", formatGuid(type.majortype).c_str(),
        formatGuid(type.subtype).c_str(), formatGuid(type.formattype).c_str(), type.formatSize());
    for (std::uint8_t b : type.format()) std::printf(" %02X", b);
    std::printf("\n");
    if (type.formattype == FORMAT_WaveFormatEx) {
        if (const auto f = readWaveFormatEx(type.format()))
            std::printf("      tag 0x%04X, %u channels, %u Hz, %u bits, block %u\n", f->wFormatTag,
                        f->nChannels, f->nSamplesPerSec, f->wBitsPerSample, f->nBlockAlign);
    } else if (type.formattype == FORMAT_VideoInfo) {
        if (const auto v = readVideoInfoHeader(type.format()))
            std::printf("      %d x %d, %u bits\n", v->bmiHeader.biWidth, v->bmiHeader.biHeight,
                        v->bmiHeader.biBitCount);
    }
}

int probe(IGraphBuilder* graph) {
    for (auto& filter : filtersOf(graph)) {
        CLSID clsid{};
        filter->GetClassID(&clsid);
        std::printf("%s %s\n", filterName(filter.get()).c_str(), formatGuid(clsid).c_str());
        for (auto& pin : pinsOf(filter.get())) {
            // Cleared first, because the result of the query is not checked: after a failure the
            // name is empty and there is no filter to release.
            PIN_INFO info{};
            pin->QueryPinInfo(&info);
            if (info.pFilter != nullptr) info.pFilter->Release();
            ComPtr<IPin> peer;
            const bool connected = SUCCEEDED(pin->ConnectedTo(peer.put()));
            // The string returned by ownerName is a temporary that lives until the end of this
            // statement, so its c_str stays valid during the call.
            std::printf("  %s pin \"%s\"%s%s\n", info.dir == PINDIR_INPUT ? "in " : "out",
                        text(info.achName).c_str(),
                        connected ? (info.dir == PINDIR_INPUT ? " from " : " to ") : " (not connected)",
                        connected ? ownerName(peer.get()).c_str() : "");
            MediaType type;
            if (connected && SUCCEEDED(pin->ConnectionMediaType(&type))) printFormat(type);
        }
    }
    ComPtr<IMediaSeeking> seeking;
    LONGLONG duration = 0;
    // The graph may lack seeking or not know its length; both print as unknown and probe still
    // succeeds. Dividing by kUnits turns the duration into seconds.
    if (SUCCEEDED(ComPtr<IGraphBuilder>(graph).queryInterface(seeking)) &&
        SUCCEEDED(seeking->GetDuration(&duration)))
        std::printf("duration %.3f s\n", double(duration) / kUnits);
    else
        std::printf("duration unknown\n");
    return 0;
}

// Runs the graph until it reports its end and returns the exit status. The wav command passes
// false for the clock, the play command true.
int runToEnd(IGraphBuilder* graph, bool clock) {
    ComPtr<IMediaFilter> filter;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IGraphBuilder> g(graph);
    if (FAILED(g.queryInterface(filter)) || FAILED(g.queryInterface(control)) ||
        FAILED(g.queryInterface(events)))
        return fail("graph interfaces", E_NOINTERFACE);
    // Without a clock the renderers do not wait for the time of each sample, so decoding goes as
    // fast as it can.
    if (!clock) filter->SetSyncSource(nullptr);
    if (HRESULT hr = control->Run(); FAILED(hr)) return fail("run", hr);
    LONG code = 0;
    // The value -1 waits without a time limit. The result is examined after the graph has been
    // stopped and its events read, so a failed wait gets the same cleanup.
    const HRESULT hr = events->WaitForCompletion(-1, &code);
    control->Stop();
    LONG event = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // A timeout of 0 takes what is queued and ends the loop when nothing is left. Each event may
    // own its parameters, so they are freed after use.
    while (events->GetEvent(&event, &param1, &param2, 0) == S_OK) {
        if (event == EC_AUDIO_FRAMES_DROPPED)
            std::fprintf(stderr, "kelgraph: %ld audio frames could not be decoded and were dropped\n",
                         static_cast<long>(param1));
        events->FreeEventParams(event, param1, param2);
    }
    if (FAILED(hr)) return fail("waiting for the end", hr);
    // A successful wait means just that playback ended. The code tells a normal completion from an
    // abort.
    if (code != EC_COMPLETE) {
        std::fprintf(stderr, "kelgraph: playback aborted (event %ld)\n", static_cast<long>(code));
        return 1;
    }
    return 0;
}

// The name of the filter feeding a renderer's first input.
std::string feederName(IBaseFilter* renderer) {
    // Passes over pins that have no peer or whose peer names no filter. If none is left, the
    // fallback name is used.
    for (auto& pin : pinsOf(renderer)) {
        ComPtr<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.put()))) continue;
        PIN_INFO info{};
        if (FAILED(peer->QueryPinInfo(&info)) || info.pFilter == nullptr) continue;
        ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::adopt(info.pFilter);
        std::string name = filterName(owner.get());
        // The name becomes part of a file name, so separators and control characters turn into
        // underscores: "a/b" gives "a_b". The cast to unsigned keeps the bytes of UTF-8
        // characters, which would be negative where char is signed and so count as below 0x20.
        for (char& c : name)
            if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
        return name;
    }
    return "audio";
}

int wav(IGraphBuilder* graph, const std::filesystem::path& out) {
    // The two lists run in parallel: feeders[i] names the filter that feeds renderers[i].
    std::vector<ComPtr<IAudioFileOutput>> renderers;
    std::vector<std::string> feeders;
    for (auto& filter : filtersOf(graph)) {
        ComPtr<IAudioFileOutput> output;
        if (FAILED(filter.queryInterface(output))) continue;
        renderers.push_back(output);
        feeders.push_back(feederName(filter.get()));
    }
    if (renderers.empty()) {
        std::fprintf(stderr, "kelgraph: the file has no audio\n");
        return 1;
    }
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        // A single renderer writes to the path as given. With several, out/song.wav and a feeder
        // named "Dec" give out/song-Dec.wav.
        std::filesystem::path path = out;
        if (renderers.size() > 1)
            path = out.parent_path() / (out.stem().string() + "-" + feeders[i] + out.extension().string());
        if (HRESULT hr = renderers[i]->SetOutputFile(utf8ToUtf16(path.string()).c_str()); FAILED(hr))
            return fail("setting the output file", hr);
    }
    // The output paths must be set before the graph runs, and they are printed just if it ran to
    // its end.
    if (int rc = runToEnd(graph, false); rc != 0) return rc;
    for (auto& renderer : renderers) {
        // The returned text is in task memory owned by the caller, so it is freed after printing.
        char16_t* paths = nullptr;
        if (SUCCEEDED(renderer->GetOutputFiles(&paths))) {
            std::printf("%s", text(paths).c_str());
            kel::com::CoTaskMemFree(paths);
        }
    }
    return 0;
}

// Programs run from the build tree use the store their servers registered into.
void useBuildStore(const char* argv0) {
    // A store chosen by the user takes precedence and is left alone.
    if (std::getenv("KEL_REGISTRY") != nullptr) return;
    std::error_code error;
    // The link names the running program itself, whatever the working directory or argv[0]. A
    // failure leaves the environment unchanged.
    const auto self = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return;
    // Goes up two levels: a program at build/bin/kelgraph uses build/registry.
    const auto store = self.parent_path().parent_path() / "registry";
    if (std::filesystem::exists(store, error)) ::setenv("KEL_REGISTRY", store.c_str(), 1);
    (void)argv0;
}

// Hands rc back unchanged, so main can empty the graph and return its status in one statement.
int removeAll(IGraphBuilder* graph, int rc) {
    for (auto& filter : filtersOf(graph)) graph->RemoveFilter(filter.get());
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    // The number of arguments must match the command exactly, which is what lets the wav branch
    // below use argv[3].
    if (!((command == "probe" && argc == 3) || (command == "wav" && argc == 4) ||
          (command == "play" && argc == 3)))
        return usage();
    // Must come before the first object is created, so that the lookup of its class uses the
    // chosen store.
    useBuildStore(argv[0]);
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = kel::com::CoCreateInstance(CLSID_FilterGraph, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                            IGraphBuilder::kIid, graph.putVoid());
    if (FAILED(hr)) return fail("creating the filter graph", hr);
    std::u16string file;
    try {
        // Makes a relative name absolute before it goes to the graph. Both this and the conversion
        // can throw, and either failure is reported as a bad argument.
        file = utf8ToUtf16(std::filesystem::absolute(argv[2]).string());
    } catch (...) {
        return fail("reading the file name", E_INVALIDARG);
    }
    hr = graph->RenderFile(file.c_str(), nullptr);
    // Just failure codes stop here. RenderFile also has success codes for a file rendered in part,
    // and the commands then work with the streams that were connected.
    if (FAILED(hr)) {
        std::fprintf(stderr, "kelgraph: cannot render %s (0x%08X)%s\n", argv[2], static_cast<unsigned>(hr),
                     hr == VFW_E_UNKNOWN_FILE_TYPE ? ": unknown file type" : "");
        // A failed render may leave filters in the graph, so it is emptied on this path too.
        return removeAll(graph.get(), 1);
    }
    int rc;
    if (command == "probe")
        rc = probe(graph.get());
    else if (command == "wav")
        rc = wav(graph.get(), argv[3]);
    else
        rc = runToEnd(graph.get(), true);
    return removeAll(graph.get(), rc);
}
