// kelgraph: builds the media graph of a file as RenderFile does and shows it, decodes its
// audio into a WAV file, or plays it.
//
//   kelgraph probe FILE          filters, pins, media types, format blocks and duration;
//                                output pins that could not be rendered, with the reason
//   kelgraph wav [--split DIR] FILE OUT.wav
//                                decodes without a clock into one WAV file, the audio
//                                renderers mixed as the sound device mixes them; --split
//                                also keeps each renderer's own file in DIR (made when
//                                missing), named after the filter feeding it. A mix that a
//                                WAV file cannot hold is refused before the run, from the
//                                graph's duration; on a terminal, a run of more than a few
//                                seconds shows its progress on the standard error
//   kelgraph frames [--max-frames N] FILE DIR
//                                runs as wav does, the audio into DIR/audio.wav, and writes
//                                every frame the video renderers render into DIR as PNG, up
//                                to N frames (100000 by default); DIR must be the user's own,
//                                and writable by nobody else
//   kelgraph frames --discard FILE
//                                runs the same graph without a clock, every renderer
//                                replaced by one that drops what it gets, and prints the
//                                number of video frames rendered
//   kelgraph play FILE           plays on the sound device until the end
//   kelgraph --help              prints the usage

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/BuildStore.h"
#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "base/InputFile.h"
#include "base/LargePages.h"
#include "base/TextConversion.h"
#include "base/WaveHeader.h"
#include "com/Activation.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/TaskMemory.h"
#include "graph/Enumerate.h"
#include "graph/FilterMapper.h"
#include "graph/FormatBlocks.h"
#include "graph/GraphControl.h"
#include "graph/GraphHelpers.h"
#include "graph/Seeking.h"
#include "graph/filters/FilterInterfaces.h"
#include "graph/filters/Ids.h"
#include "graph/filters/WavMix.h"
#include "kelmodel/KelFileSize.h"

namespace {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::filters;
using kel::com::ComPtr;

namespace fs = std::filesystem;

// The input may be a WAV file itself: up to what a WAV header can count, and its header.
constexpr std::uint64_t kMaxInputBytes = (std::uint64_t(1) << 32) + 4096;

// Frames written at most, unless --max-frames says otherwise: a text shown for weeks would
// otherwise fill the disk with millions of pictures.
constexpr long long kDefaultMaxFrames = 100000;

constexpr char kUsage[] =
    "usage: kelgraph probe FILE\n"
    "       kelgraph wav [--split DIR] FILE OUT.wav\n"
    "       kelgraph frames [--max-frames N] FILE DIR\n"
    "       kelgraph frames --discard FILE\n"
    "       kelgraph play FILE\n"
    "  probe   builds FILE's media graph and shows it, with the pins that could not be rendered\n"
    "  wav     decodes FILE's audio without a clock into one WAV file, the audio renderers mixed\n"
    "          as the sound device mixes them; --split DIR also keeps each renderer's own file\n"
    "  frames  as wav, the audio into DIR/audio.wav and every video frame into DIR as PNG;\n"
    "          at most N frames (100000 by default), into a folder of the user's own; --discard\n"
    "          drops what the renderers get and prints the number of video frames\n"
    "  play    plays FILE on the sound device until its end\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "kelgraph: %s failed: %s\n", what, describeHResult(hr).c_str());
    if (const std::string fault = kel::com::lastRegistryFault(); hr == REGDB_E_READREGDB && !fault.empty())
        std::fprintf(stderr, "kelgraph: %s\n", fault.c_str());
    return 1;
}

// The same file as the input's status, also through links and hard links.
bool isFile(const fs::path& path, const struct stat& input) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_dev == input.st_dev && info.st_ino == input.st_ino;
}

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
    if (info.pGraph != nullptr) info.pGraph->Release();
    return text(info.achName);
}

std::string ownerName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)) || info.pFilter == nullptr) return "?";
    ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::adopt(info.pFilter);
    return filterName(owner.get()) + "/" + text(info.achName);
}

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

// An output pin that could not be rendered and why.
struct Unrendered {
    std::string pin;
    HRESULT reason;
};

// An output pin that is connected to nothing.
bool unconnectedOutput(IPin* pin) {
    PIN_DIRECTION direction{};
    ComPtr<IPin> peer;
    return SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
           FAILED(pin->ConnectedTo(peer.put()));
}

// Where rendering gave up on a pin, the first registered filter that takes the stream is
// added and connected anyway, so that the probe shows how far the stream goes; its own
// outputs are rendered, or followed the same way. A pin that goes nowhere is listed with
// the reason its render failed.
void followUnrendered(IGraphBuilder* graph, IPin* pin, HRESULT reason, int depth,
                      std::vector<Unrendered>& left) {
    if (depth < 8) {
        for (const auto& [major, sub] : offeredTypes(pin)) {
            std::vector<CLSID> candidates;
            try {
                candidates = FilterMapper::matching(MERIT_DO_NOT_USE + 1, &major, &sub);
            } catch (const std::exception&) {
                break;
            }
            for (const CLSID& clsid : candidates) {
                ComPtr<IBaseFilter> filter;
                if (FAILED(kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                                      IBaseFilter::kIid, filter.putVoid())))
                    continue;
                // Apart from the creation: the pointer is stored only when that expression ends.
                if (FAILED(graph->AddFilter(filter.get(), nullptr))) continue;
                bool connected = false;
                for (auto& input : pinsOf(filter.get())) {
                    PIN_DIRECTION direction{};
                    if (SUCCEEDED(input->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
                        SUCCEEDED(pin->Connect(input.get(), nullptr))) {
                        connected = true;
                        break;
                    }
                }
                if (!connected) {
                    graph->RemoveFilter(filter.get());
                    continue;
                }
                for (auto& output : pinsOf(filter.get())) {
                    if (!unconnectedOutput(output.get())) continue;
                    if (const HRESULT hr = graph->Render(output.get()); FAILED(hr))
                        followUnrendered(graph, output.get(), hr, depth + 1, left);
                }
                return;
            }
        }
    }
    left.push_back({ownerName(pin), reason});
}

// Tries each output pin left unconnected once more, and follows those that do not render.
std::vector<Unrendered> unrenderedPins(IGraphBuilder* graph) {
    std::vector<Unrendered> left;
    for (auto& filter : filtersOf(graph)) {
        for (auto& pin : pinsOf(filter.get())) {
            if (!unconnectedOutput(pin.get())) continue;
            if (const HRESULT hr = graph->Render(pin.get()); FAILED(hr))
                followUnrendered(graph, pin.get(), hr, 0, left);
        }
    }
    return left;
}

int probe(IGraphBuilder* graph, const std::vector<Unrendered>& unrendered) {
    for (auto& filter : filtersOf(graph)) {
        CLSID clsid{};
        filter->GetClassID(&clsid);
        std::printf("%s %s\n", filterName(filter.get()).c_str(), formatGuid(clsid).c_str());
        for (auto& pin : pinsOf(filter.get())) {
            PIN_INFO info{};
            pin->QueryPinInfo(&info);
            if (info.pFilter != nullptr) info.pFilter->Release();
            ComPtr<IPin> peer;
            const bool connected = SUCCEEDED(pin->ConnectedTo(peer.put()));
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
    if (SUCCEEDED(ComPtr<IGraphBuilder>(graph).queryInterface(seeking)) &&
        SUCCEEDED(seeking->GetDuration(&duration)))
        std::printf("duration %.3f s\n", double(duration) / kUnits);
    else
        std::printf("duration unknown\n");
    for (const auto& pin : unrendered)
        std::printf("not rendered: %s: %s\n", pin.pin.c_str(), describeHResult(pin.reason).c_str());
    return unrendered.empty() ? 0 : 1;
}

std::string clockText(double seconds) {
    const auto whole = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

// A line on the standard error that shows how far a long run is: only on a terminal, and only
// once the run has taken a few seconds. Each step names what it does and how far it is, in
// seconds of media out of the total.
class ProgressLine {
public:
    // Seconds of media done so far.
    using Measure = std::function<double()>;

    explicit ProgressLine(double total) : m_enabled(::isatty(STDERR_FILENO) == 1), m_total(total) {}
    ~ProgressLine() { end(); }
    bool enabled() const { return m_enabled; }
    void show(const char* step, double done) {
        // Twice a second at most.
        const auto now = std::chrono::steady_clock::now();
        if (!m_enabled || now - m_started < std::chrono::seconds(3) ||
            now - m_last < std::chrono::milliseconds(500))
            return;
        m_last = now;
        if (m_total > 0)
            std::fprintf(stderr, "\rkelgraph: %s %s of %s (%d %%)  ", step, clockText(done).c_str(),
                         clockText(m_total).c_str(), static_cast<int>(std::min(100.0, done * 100 / m_total)));
        else
            std::fprintf(stderr, "\rkelgraph: %s %s  ", step, clockText(done).c_str());
        std::fflush(stderr);
        m_shown = true;
    }
    // Ends the line, before another message or at the end of the run.
    void end() {
        if (m_shown) std::fprintf(stderr, "\n");
        m_shown = false;
    }

private:
    bool m_enabled;
    double m_total;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last{};
    bool m_shown = false;
};

// The graph's duration in seconds, when it knows one.
std::optional<double> durationOf(IGraphBuilder* graph) {
    ComPtr<IMediaSeeking> seeking;
    LONGLONG duration = 0;
    if (FAILED(ComPtr<IGraphBuilder>(graph).queryInterface(seeking)) ||
        FAILED(seeking->GetDuration(&duration)) || duration <= 0)
        return std::nullopt;
    return double(duration) / kUnits;
}

// The frames the video renderers were given so far, for the progress line and the limit.
class FrameCounter;
struct FrameProgress {
    std::vector<ComPtr<FrameCounter>> counters;
    long long limit = 0;
    bool shown = false;
};
FrameProgress* g_frameProgress = nullptr;
long long framesSoFar(const FrameProgress& progress);

// How often the wait for the end of a run breaks off for work done while the graph runs.
constexpr LONG kWhileRunningMs = 20;

// whileRunning, when given, is called on this thread about every kWhileRunningMs until the end.
int runToEnd(IGraphBuilder* graph, bool clock, ProgressLine* progress = nullptr,
             const ProgressLine::Measure& measure = {}, const std::function<void()>& whileRunning = {}) {
    ComPtr<IMediaFilter> filter;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IGraphBuilder> g(graph);
    if (FAILED(g.queryInterface(filter)) || FAILED(g.queryInterface(control)) ||
        FAILED(g.queryInterface(events)))
        return fail("graph interfaces", E_NOINTERFACE);
    if (!clock) filter->SetSyncSource(nullptr);
    if (HRESULT hr = control->Run(); FAILED(hr)) {
        control->Stop();
        return fail("run", hr);
    }
    // The events up to the end of the run, for the reason of an abort.
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    HRESULT hr = S_OK;
    const bool showProgress = progress != nullptr && progress->enabled() && measure;
    // On a terminal, the frames written so far on one line, twice a second.
    const bool showFrameProgress =
        !showProgress && g_frameProgress != nullptr && ::isatty(STDERR_FILENO) == 1;
    const auto showFrames = [&] {
        std::fprintf(stderr, "\rkelgraph: %lld frames", framesSoFar(*g_frameProgress));
        g_frameProgress->shown = true;
    };
    const LONG timeout = whileRunning ? kWhileRunningMs : showProgress || showFrameProgress ? 500 : -1;
    auto shown = std::chrono::steady_clock::now();
    for (;;) {
        hr = events->GetEvent(&code, &param1, &param2, timeout);
        if (hr == E_ABORT && (whileRunning || showProgress || showFrameProgress)) {
            if (whileRunning) whileRunning();
            // The progress twice a second.
            const auto now = std::chrono::steady_clock::now();
            if (now - shown >= std::chrono::milliseconds(500)) {
                shown = now;
                if (showProgress)
                    progress->show("decoding", measure());
                else if (showFrameProgress)
                    showFrames();
            }
            continue;
        }
        if (FAILED(hr)) break;
        events->FreeEventParams(code, param1, param2);
        if (code == EC_AUDIO_FRAMES_DROPPED) {
            if (progress != nullptr) progress->end();
            std::fprintf(stderr, "kelgraph: %ld audio frames could not be decoded and were dropped\n",
                         static_cast<long>(param1));
        }
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) break;
    }
    if (progress != nullptr) progress->end();
    control->Stop();
    if (showFrameProgress) {
        showFrames();
        std::fprintf(stderr, "\n");
    }
    if (FAILED(hr)) return fail("waiting for the end", hr);
    if (code == EC_ERRORABORT && g_frameProgress != nullptr && static_cast<HRESULT>(param1) == E_ABORT &&
        framesSoFar(*g_frameProgress) > g_frameProgress->limit) {
        std::fprintf(stderr, "kelgraph: stopped after %lld frames, the limit; --max-frames N raises it\n",
                     g_frameProgress->limit);
        return 1;
    }
    if (code == EC_ERRORABORT) {
        std::fprintf(stderr, "kelgraph: aborted: %s\n",
                     describeHResult(static_cast<HRESULT>(param1)).c_str());
        return 1;
    }
    if (code != EC_COMPLETE) {
        std::fprintf(stderr, "kelgraph: aborted (event %ld)\n", static_cast<long>(code));
        return 1;
    }
    return 0;
}

// The name of the filter feeding a renderer's first input.
std::string feederName(IBaseFilter* renderer) {
    for (auto& pin : pinsOf(renderer)) {
        ComPtr<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.put()))) continue;
        PIN_INFO info{};
        if (FAILED(peer->QueryPinInfo(&info)) || info.pFilter == nullptr) continue;
        ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::adopt(info.pFilter);
        std::string name = filterName(owner.get());
        for (char& c : name)
            if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
        return name;
    }
    return "audio";
}

// A file or folder the output cannot be written to: the system's reason.
int failWrite(const fs::path& path, const std::system_error& error) {
    std::fprintf(stderr, "kelgraph: cannot write '%s': %s\n", path.c_str(), error.code().message().c_str());
    return 1;
}

int refuseInput(const fs::path& path) {
    std::fprintf(stderr, "kelgraph: '%s' is the input file; choose another output\n", path.c_str());
    return 1;
}

// The file of the only renderer becomes the output, which is flushed before it takes its
// name. While the graph runs this thread only waits for the end: it flushes each file in the
// scratch folder whenever a few more megabytes are written, so that the disk takes the data
// while the graph still decodes, and the flush at the end finds little left.
class GrowingFlush {
public:
    explicit GrowingFlush(fs::path folder) : m_folder(std::move(folder)) {}

    void operator()() {
        if (m_error != 0) return;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_folder, error)) {
            std::error_code sizeError;
            if (!entry.is_regular_file(sizeError)) continue;
            const std::uintmax_t size = entry.file_size(sizeError);
            if (sizeError) continue;
            std::uintmax_t& flushed = m_flushed[entry.path().filename().string()];
            if (size < flushed + kStep) continue;
            FileDescriptor file(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (!file.valid()) continue;
            if (::fdatasync(file.get()) == 0) {
                flushed = size;
            } else {
                // The system tells a failed write to the disk once: the flush at the end would
                // not hear of it again, so the run fails with it.
                m_error = errno;
                return;
            }
        }
    }
    // The errno of a failed flush; 0 when none failed.
    int error() const { return m_error; }

private:
    static constexpr std::uintmax_t kStep = std::uintmax_t(2) << 20;

    fs::path m_folder;
    std::map<std::string, std::uintmax_t> m_flushed;
    int m_error = 0;
};

// The only renderer's file is the output: it is in the scratch folder beside OUT, so it is
// flushed once and renamed over OUT as the mix's temporary file would be.
int placeStream(kel::base::FileDescriptor file, const fs::path& stream, const fs::path& out, mode_t mask,
                const struct stat& input) {
    if (::fchmod(file.get(), 0666 & ~mask) != 0 || ::fsync(file.get()) != 0)
        return failWrite(out, std::system_error(errno, std::generic_category()));
    try {
        file.close();
    } catch (const std::system_error& error) {
        return failWrite(out, error);
    }
    // A name that came to stand for the input while the run went on is not written.
    if (isFile(out, input)) return refuseInput(out);
    if (::rename(stream.c_str(), out.c_str()) != 0)
        return failWrite(out, std::system_error(errno, std::generic_category()));
    // The rename is made durable by syncing the folder; it has succeeded either way.
    const fs::path parent = out.has_parent_path() ? out.parent_path() : fs::path(".");
    kel::base::FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    std::printf("%s\n", out.c_str());
    return 0;
}

// The output files are written in a hidden scratch folder and to a hidden temporary file
// beside OUT, and take their names only after a complete run: an interrupted or failed
// run leaves any earlier files as they were. Signals that end the program remove them.
int wav(IGraphBuilder* graph, const fs::path& out, const std::optional<fs::path>& split,
        const struct stat& input);

bool hasAudioOutput(IGraphBuilder* graph) {
    for (auto& filter : filtersOf(graph)) {
        ComPtr<IAudioFileOutput> output;
        if (SUCCEEDED(filter.queryInterface(output))) return true;
    }
    return false;
}

// Counts the samples passing a sample grabber, on the streaming thread.
class FrameCounter : public kel::com::ComObject<ISampleGrabberCB> {
public:
    HRESULT SampleCB(double, IMediaSample*) override {
        m_frames.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    HRESULT BufferCB(double, BYTE*, LONG) override { return S_OK; }
    std::int64_t frames() const { return m_frames.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> m_frames{0};
};

bool isVideoSink(IBaseFilter* filter) {
    CLSID clsid{};
    return SUCCEEDED(filter->GetClassID(&clsid)) && clsid == CLSID_VideoFrameSink;
}

long long framesSoFar(const FrameProgress& progress) {
    long long frames = 0;
    for (const auto& counter : progress.counters) frames = std::max<long long>(frames, counter->frames());
    return frames;
}

// Disconnects a renderer from what feeds it: its input pin, the feeding pin and the type
// they had; S_FALSE for a renderer that is not connected.
HRESULT detachRenderer(IGraphBuilder* graph, IBaseFilter* renderer, ComPtr<IPin>& input, ComPtr<IPin>& feeder,
                       MediaType& type) {
    if (FAILED(FindPinByDirection(renderer, PINDIR_INPUT, input.put())) ||
        FAILED(input->ConnectedTo(feeder.put())))
        return S_FALSE;
    if (HRESULT hr = input->ConnectionMediaType(&type); FAILED(hr)) return hr;
    graph->Disconnect(feeder.get());
    graph->Disconnect(input.get());
    return S_OK;
}

// A sample grabber that counts the frames, fed by feeder with type; its output pin.
HRESULT addFrameCounter(IGraphBuilder* graph, IPin* feeder, const MediaType& type, FrameCounter* counter,
                        ComPtr<IPin>& output) {
    ComPtr<IBaseFilter> grabber;
    ComPtr<ISampleGrabber> grabbing;
    ComPtr<IPin> grabberInput;
    HRESULT hr = AddFilterByCLSID(graph, CLSID_SampleGrabber, nullptr, grabber.put());
    if (SUCCEEDED(hr)) hr = grabber.queryInterface(grabbing);
    if (SUCCEEDED(hr)) hr = grabbing->SetMediaType(&type);
    if (SUCCEEDED(hr)) hr = grabbing->SetCallback(counter, 0);
    if (SUCCEEDED(hr)) hr = FindPinByDirection(grabber.get(), PINDIR_INPUT, grabberInput.put());
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(feeder, grabberInput.get(), &type);
    if (SUCCEEDED(hr)) hr = FindPinByDirection(grabber.get(), PINDIR_OUTPUT, output.put());
    return hr;
}

// A sample grabber between a video renderer and what feeds it, which counts its frames.
HRESULT countFramesOf(IGraphBuilder* graph, IBaseFilter* renderer, FrameCounter* counter) {
    ComPtr<IPin> input, feeder, output;
    MediaType type;
    if (HRESULT hr = detachRenderer(graph, renderer, input, feeder, type); hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    HRESULT hr = addFrameCounter(graph, feeder.get(), type, counter, output);
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(output.get(), input.get(), &type);
    return hr;
}

// Takes the renderer out and connects what fed it, with the type it had, to a null
// renderer; a video sink's frames pass a sample grabber on the way, which counts them.
HRESULT replaceRenderer(IGraphBuilder* graph, IBaseFilter* renderer, FrameCounter* counter) {
    ComPtr<IPin> input, feeder;
    MediaType type;
    if (HRESULT hr = detachRenderer(graph, renderer, input, feeder, type); hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    if (HRESULT hr = graph->RemoveFilter(renderer); FAILED(hr)) return hr;
    if (counter != nullptr) {
        ComPtr<IPin> output;
        if (HRESULT hr = addFrameCounter(graph, feeder.get(), type, counter, output); FAILED(hr)) return hr;
        feeder = output;
    }
    ComPtr<IBaseFilter> null;
    ComPtr<IPin> nullInput;
    HRESULT hr = AddFilterByCLSID(graph, CLSID_NullRenderer, nullptr, null.put());
    if (SUCCEEDED(hr)) hr = FindPinByDirection(null.get(), PINDIR_INPUT, nullInput.put());
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(feeder.get(), nullInput.get(), &type);
    return hr;
}

// The frames are produced as `frames` produces them, but go nowhere: the time of the
// graph up to its renderers.
int discardFrames(IGraphBuilder* graph) {
    auto* made = new FrameCounter();
    made->AddRef();
    ComPtr<FrameCounter> counter = ComPtr<FrameCounter>::adopt(made);
    for (auto& filter : filtersOf(graph)) {
        ComPtr<IAudioFileOutput> audio;
        const bool video = isVideoSink(filter.get());
        if (!video && FAILED(filter.queryInterface(audio))) continue;
        if (HRESULT hr = replaceRenderer(graph, filter.get(), video ? counter.get() : nullptr); FAILED(hr))
            return fail("replacing the renderers", hr);
    }
    if (const int rc = runToEnd(graph, false); rc != 0) return rc;
    std::printf("%lld frames\n", static_cast<long long>(counter->frames()));
    return 0;
}

// The video renderers write their frames where KEL_VIDEO_OUT names, which main set to the
// folder it opened (DIR, folderFile) before the graph was built; the frames they are given are
// counted. Each frame takes its name whole; the folder's file system is flushed once at the end,
// through the descriptor opened before the first frame, so that a frame that failed on its way
// to the disk fails the run.
int frames(IGraphBuilder* graph, const fs::path& folder, int folderFile, const struct stat& input,
           long long limit) {
    FrameProgress progress;
    progress.limit = limit;
    for (auto& filter : filtersOf(graph)) {
        if (!isVideoSink(filter.get())) continue;
        auto* made = new FrameCounter();
        made->AddRef();
        progress.counters.push_back(ComPtr<FrameCounter>::adopt(made));
        if (HRESULT hr = countFramesOf(graph, filter.get(), made); FAILED(hr))
            return fail("counting the frames", hr);
    }
    g_frameProgress = &progress;
    const int rc = hasAudioOutput(graph) ? wav(graph, folder / "audio.wav", std::nullopt, input)
                                         : runToEnd(graph, false);
    g_frameProgress = nullptr;
    if (rc != 0) return rc;
    try {
        kel::base::syncFileSystem(folderFile);
    } catch (const std::system_error& error) {
        return failWrite(folder, error);
    }
    if (!hasAudioOutput(graph)) std::printf("%s\n", folder.c_str());
    return rc;
}

int wav(IGraphBuilder* graph, const fs::path& out, const std::optional<fs::path>& split,
        const struct stat& input) {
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
    // The mix is 16-bit PCM at the highest rate and with the most channels of the renderers'
    // inputs, as long as the graph: one that a WAV header cannot count is refused now, not
    // after hours of decoding.
    std::vector<double> bytesPerSecond;
    std::uint32_t mixRate = 0, mixChannels = 0;
    for (auto& renderer : renderers) {
        bytesPerSecond.push_back(0);
        ComPtr<IBaseFilter> filter;
        ComPtr<IPin> pin;
        MediaType type;
        if (FAILED(renderer.queryInterface(filter)) ||
            FAILED(FindPinByDirection(filter.get(), PINDIR_INPUT, pin.put())) ||
            FAILED(pin->ConnectionMediaType(&type)) || type.formattype != FORMAT_WaveFormatEx)
            continue;
        if (const auto format = readWaveFormatEx(type.format())) {
            mixRate = std::max<std::uint32_t>(mixRate, format->nSamplesPerSec);
            mixChannels = std::max<std::uint32_t>(mixChannels, format->nChannels);
            bytesPerSecond.back() = double(format->nSamplesPerSec) * format->nBlockAlign;
        }
    }
    const std::optional<double> seconds = durationOf(graph);
    const double mixBytesPerSecond = double(mixRate) * mixChannels * 2;
    if (seconds && mixRate > 0) {
        const double mixBytes = *seconds * mixBytesPerSecond;
        if (mixBytes > double(kMaxWaveDataBytes)) {
            std::fprintf(stderr,
                         "kelgraph: cannot write '%s': %s: %s of audio at %u Hz, %u channel%s, 16 bits "
                         "take %.0f bytes; a WAV file holds at most %llu bytes (%s at this rate)\n",
                         out.c_str(), describeHResult(E_FILE_TOO_LARGE).c_str(), clockText(*seconds).c_str(),
                         mixRate, mixChannels, mixChannels == 1 ? "" : "s", mixBytes,
                         static_cast<unsigned long long>(kMaxWaveDataBytes),
                         clockText(double(kMaxWaveDataBytes) / mixBytesPerSecond).c_str());
            return 1;
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    kel::base::FileReplaceOptions options;
    options.hidden = true;
    options.removeOnSignal = true;
    options.prepare = [mask](int file) {
        if (::fchmod(file, 0666 & ~mask) != 0) throw std::system_error(errno, std::generic_category());
    };
    // A name that came to stand for the input while the run went on is not written either.
    bool outIsInput = false;
    options.beforeRename = [&](const std::string&) {
        outIsInput = isFile(out, input);
        if (outIsInput) throw std::system_error(EEXIST, std::generic_category());
    };
    std::optional<kel::base::StreamingReplacement> mix;
    std::optional<kel::base::ScratchFolder> scratch;
    try {
        mix.emplace(out, options);
    } catch (const std::system_error& error) {
        return failWrite(out, error);
    }
    const fs::path scratchBeside = split ? *split / "kelgraph" : out;
    try {
        scratch.emplace(scratchBeside);
    } catch (const std::system_error& error) {
        return failWrite(scratchBeside.parent_path(), error);
    }
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        const fs::path path = scratch->path() / ("stream" + std::to_string(i + 1) + ".wav");
        if (HRESULT hr = renderers[i]->SetOutputFile(utf8ToUtf16(path.string()).c_str()); FAILED(hr))
            return fail("setting the output file", hr);
    }
    // How far the run is: the longest stream written so far, from the sizes of its files.
    const fs::path scratchPath = scratch->path();
    ProgressLine progress(seconds.value_or(0));
    const ProgressLine::Measure decoded = [&] {
        std::error_code error;
        std::vector<double> bytes(renderers.size(), 0);
        for (const auto& entry : fs::directory_iterator(scratchPath, error)) {
            const std::string name = entry.path().filename().string();
            for (std::size_t i = 0; i < renderers.size(); ++i) {
                const std::string stem = "stream" + std::to_string(i + 1);
                if (!name.starts_with(stem) || (name[stem.size()] != '.' && name[stem.size()] != '-'))
                    continue;
                std::error_code sizeError;
                const std::uintmax_t size = entry.file_size(sizeError);
                if (!sizeError) bytes[i] += double(size);
            }
        }
        double longest = 0;
        for (std::size_t i = 0; i < renderers.size(); ++i)
            if (bytesPerSecond[i] > 0) longest = std::max(longest, bytes[i] / bytesPerSecond[i]);
        return longest;
    };
    // Without --split, the file of a single renderer is likely to become the output itself.
    std::optional<GrowingFlush> flush;
    std::function<void()> whileRunning;
    if (!split && renderers.size() == 1) {
        flush.emplace(scratchPath);
        whileRunning = [&flush] { (*flush)(); };
    }
    if (int rc = runToEnd(graph, false, &progress, decoded, whileRunning); rc != 0) return rc;
    if (flush && flush->error() != 0)
        return failWrite(out, std::system_error(flush->error(), std::generic_category()));
    std::vector<std::vector<fs::path>> streams;
    for (auto& renderer : renderers) {
        char16_t* paths = nullptr;
        if (HRESULT hr = renderer->GetOutputFiles(&paths); FAILED(hr)) return fail("writing the audio", hr);
        const std::string list = text(paths);
        kel::com::CoTaskMemFree(paths);
        streams.emplace_back();
        for (std::size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1)
            streams.back().emplace_back(list.substr(at, end - at));
    }
    // One renderer that wrote one file of 16-bit samples has written the mix itself.
    if (!split && streams.size() == 1 && streams.front().size() == 1) {
        const fs::path& stream = streams.front().front();
        kel::base::FileDescriptor file(::open(stream.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (file.valid() && isOwnWavMix(file.get()))
            return placeStream(std::move(file), stream, out, mask, input);
    }
    // A long mix shows its progress too, from the size of its file so far.
    HRESULT mixed = S_OK;
    if (progress.enabled() && mixBytesPerSecond > 0) {
        std::atomic<bool> done{false};
        std::thread mixing([&] {
            mixed = mixWavStreams(streams, mix->descriptor());
            done = true;
        });
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            struct stat written {};
            if (!done && ::fstat(mix->descriptor(), &written) == 0)
                progress.show("mixing", double(written.st_size) / mixBytesPerSecond);
        }
        mixing.join();
        progress.end();
    } else {
        mixed = mixWavStreams(streams, mix->descriptor());
    }
    if (HRESULT hr = mixed; FAILED(hr)) {
        std::fprintf(stderr, "kelgraph: cannot write '%s': %s\n", out.c_str(), describeHResult(hr).c_str());
        return 1;
    }
    // The renderers' own files, named after the filters feeding them.
    std::vector<std::pair<fs::path, fs::path>> moves;
    if (split) {
        std::map<std::string, int> used;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            std::string name = feeders[i];
            if (used[name]++ > 0) name += "-" + std::to_string(i + 1);
            const std::string stem = "stream" + std::to_string(i + 1);
            for (const auto& file : streams[i]) {
                // A format change gave "<stem>-2.wav" ...
                const std::string suffix = file.stem().string().substr(stem.size());
                moves.emplace_back(file, *split / (name + suffix + ".wav"));
            }
        }
    }
    for (const auto& [from, to] : moves) {
        if (isFile(to, input)) return refuseInput(to);
        if (::fchmodat(AT_FDCWD, from.c_str(), 0666 & ~mask, 0) != 0 ||
            ::rename(from.c_str(), to.c_str()) != 0)
            return failWrite(to, std::system_error(errno, std::generic_category()));
    }
    try {
        mix->commit();
    } catch (const std::system_error& error) {
        return outIsInput ? refuseInput(out) : failWrite(out, error);
    }
    for (const auto& [from, to] : moves) std::printf("%s\n", to.c_str());
    std::printf("%s\n", out.c_str());
    return 0;
}

// A Kel file that the graph could not take: what its parser says of it.
void explainKelFault(const kel::base::InputFile& input, const fs::path& path) {
    // Only a Kel file is read (and checkKelFileSize held it to what its header declares).
    std::uint8_t head[8];
    if (::pread(input.file.get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        !kel::model::kelFileBound(head))
        return;
    try {
        const std::string fault =
            kel::model::kelFileFault(kel::base::readInputFile(input, path, kMaxInputBytes));
        if (!fault.empty()) std::fprintf(stderr, "kelgraph: %s: %s\n", path.c_str(), fault.c_str());
    } catch (const std::exception&) {
    }
}

int removeAll(IGraphBuilder* graph, int rc) {
    for (auto& filter : filtersOf(graph)) graph->RemoveFilter(filter.get());
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // A frame's encoder state and bytes, freed at every frame, are taken again by the next.
    kel::base::keepFreedMemory();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::optional<fs::path> split;
    if (args.size() >= 3 && args[0] == "wav" && args[1] == "--split") {
        split = args[2];
        args.erase(args.begin() + 1, args.begin() + 3);
    }
    bool discard = false;
    if (args.size() >= 2 && args[0] == "frames" && args[1] == "--discard") {
        discard = true;
        args.erase(args.begin() + 1);
    }
    long long maxFrames = kDefaultMaxFrames;
    if (args.size() >= 3 && args[0] == "frames" && args[1] == "--max-frames") {
        char* end = nullptr;
        errno = 0;
        maxFrames = std::strtoll(args[2].c_str(), &end, 10);
        if (args[2].empty() || *end != '\0' || errno != 0 || maxFrames < 1) return usage();
        args.erase(args.begin() + 1, args.begin() + 3);
    }
    if (args.size() < 2) return usage();
    const std::string& command = args[0];
    if (!((command == "probe" && args.size() == 2) || (command == "wav" && args.size() == 3) ||
          (command == "frames" && args.size() == (discard ? 2u : 3u)) ||
          (command == "play" && args.size() == 2)))
        return usage();
    const fs::path inputPath = args[1];
    // Refused before anything is opened: writing would empty the input before it is read.
    if (command == "wav") {
        struct stat input {};
        if (::stat(inputPath.c_str(), &input) == 0 && isFile(args[2], input)) return refuseInput(args[2]);
        try {
            kel::base::refuseSpecialOutput(args[2]);
        } catch (const kel::base::InputFileError& error) {
            std::fprintf(stderr, "kelgraph: %s\n", error.what());
            return 1;
        }
    }
    kel::base::InputFile input;
    try {
        input = kel::base::openInputFile(inputPath, kMaxInputBytes);
        kel::model::checkKelFileSize(input, inputPath);
    } catch (const kel::base::InputFileError& error) {
        std::fprintf(stderr, "kelgraph: %s\n", error.what());
        return 1;
    }
    kel::base::useBuildStore();
    fs::path frameFolder;
    // The folder of the renderers' own files is made as the frames' folder is.
    if (split) {
        std::error_code error;
        fs::create_directories(*split, error);
        if (error || !fs::is_directory(*split)) {
            std::fprintf(stderr, "kelgraph: cannot write '%s': %s\n", split->c_str(),
                         error ? error.message().c_str() : "not a folder");
            return 1;
        }
    }
    kel::base::FileDescriptor frameFolderFile;
    if (discard) {
        ::unsetenv("KEL_VIDEO_OUT");
    } else if (command == "frames") {
        std::error_code error;
        frameFolder = fs::absolute(args[2], error);
        if (!error) fs::create_directories(frameFolder, error);
        if (error || !fs::is_directory(frameFolder)) {
            std::fprintf(stderr, "kelgraph: cannot write '%s': %s\n", args[2].c_str(),
                         error ? error.message().c_str() : "not a folder");
            return 1;
        }
        // The folder is opened once and written through that descriptor: it must be ours and
        // closed to others, or anyone could plant a link under the next frame's name.
        frameFolderFile =
            kel::base::FileDescriptor(::open(frameFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat folder {};
        if (!frameFolderFile.valid() || ::fstat(frameFolderFile.get(), &folder) != 0) {
            std::fprintf(stderr, "kelgraph: cannot write '%s': %s\n", args[2].c_str(), std::strerror(errno));
            return 1;
        }
        if (folder.st_uid != ::geteuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            std::fprintf(stderr, "kelgraph: cannot write '%s': %s\n", args[2].c_str(),
                         folder.st_uid != ::geteuid() ? "the folder belongs to another user"
                                                      : "other users may write in the folder");
            return 1;
        }
        const std::string opened = "/proc/self/fd/" + std::to_string(frameFolderFile.get());
        ::setenv("KEL_VIDEO_OUT", opened.c_str(), 1);
        ::setenv("KEL_VIDEO_OUT_LIMIT", std::to_string(maxFrames).c_str(), 1);
        ::unsetenv("KEL_VIDEO_OUT_EVERY");
    }
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = kel::com::CoCreateInstance(CLSID_FilterGraph, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                            IGraphBuilder::kIid, graph.putVoid());
    if (FAILED(hr)) return fail("creating the filter graph", hr);
    std::u16string file;
    try {
        file = utf8ToUtf16(fs::absolute(inputPath).string());
    } catch (...) {
        return fail("reading the file name", E_INVALIDARG);
    }
    hr = graph->RenderFile(file.c_str(), nullptr);
    if (command == "probe" && (hr == VFW_S_PARTIAL_RENDER || hr == VFW_E_CANNOT_RENDER)) {
        // The graph as far as it goes, and what stopped the rest.
        if (FAILED(hr)) {
            // RenderFile takes back everything when no pin renders: the source alone again.
            ComPtr<IBaseFilter> source;
            if (HRESULT added = graph->AddSourceFilter(file.c_str(), nullptr, source.put()); FAILED(added)) {
                std::fprintf(stderr, "kelgraph: cannot render %s: %s\n", inputPath.c_str(),
                             describeHResult(hr).c_str());
                explainKelFault(input, inputPath);
                return removeAll(graph.get(), 1);
            }
        }
        const auto unrendered = unrenderedPins(graph.get());
        std::fprintf(stderr, "kelgraph: %s is rendered only in part: %s\n", inputPath.c_str(),
                     describeHResult(hr).c_str());
        if (FAILED(hr)) explainKelFault(input, inputPath);
        probe(graph.get(), unrendered);
        return removeAll(graph.get(), 1);
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "kelgraph: cannot render %s: %s\n", inputPath.c_str(),
                     describeHResult(hr).c_str());
        explainKelFault(input, inputPath);
        return removeAll(graph.get(), 1);
    }
    int rc;
    if (command == "probe")
        rc = probe(graph.get(), {});
    else if (command == "wav")
        rc = wav(graph.get(), args[2], split, input.status);
    else if (discard)
        rc = discardFrames(graph.get());
    else if (command == "frames")
        rc = frames(graph.get(), frameFolder, frameFolderFile.get(), input.status, maxFrames);
    else
        rc = runToEnd(graph.get(), true);
    return removeAll(graph.get(), rc);
}
