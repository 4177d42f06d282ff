// The player control's open next to the bare graph of the same file, both in this process: the
// control made through the registry is given FileName (its put returns once FileChanged has
// fired; the put also tears down the player of the file before), and a filter graph renders the
// same file through the registered servers as `kelgraph probe` does, reads its duration and is
// torn down again. Each round opens the file once each way, in turns (the side that goes first
// alternates), and counts the process's processor time of each side, so that work either side
// hands to another thread is counted too. The files: examples/song.jiv and the song of about
// 2 MB compare-open.sh generates. The bar: the control within 1.3x the graph's processor time.
// The program prints the median ratio of the repetitions per file and exits non-zero when one
// is above the bar.
//
// `--callgrind N FILE` opens FILE N times each way (after one to warm up) for instruction
// counts, and prints each side's user and system time and minor page faults:
//   valgrind --tool=callgrind --toggle-collect='*controlOpens*' kelwidget_bench_openpair --callgrind 10 F
//   valgrind --tool=callgrind --toggle-collect='*graphOpens*' kelwidget_bench_openpair --callgrind 10 F

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sys/resource.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpenBench.h"
#include "base/BuildStore.h"
#include "base/TextConversion.h"
#include "com/Activation.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/ConnectionPoints.h"
#include "com/ScopedVariant.h"
#include "graph/Enumerate.h"
#include "graph/GraphControl.h"
#include "graph/Seeking.h"
#include "kelwidget/IKELPlayCtl.h"

namespace {

namespace fs = std::filesystem;
using namespace kel::com;
using kel::widget::_IKELPlayCtlEvents;
using kel::widget::bench::FileChangedCounter;

constexpr double kBar = 1.3;
constexpr long kBigSongBytes = 2000000;

double processMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The control, listening for FileChanged.
class Control {
public:
    Control() {
        if (FAILED(CoCreateInstance(kel::widget::CLSID_KELPlayCtl, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IDispatch, m_control.putVoid())))
            throw std::runtime_error("the control is not registered");
        ComPtr<IConnectionPointContainer> container;
        m_counter = new FileChangedCounter();
        m_counter->AddRef();
        if (FAILED(m_control.queryInterface(container)) ||
            FAILED(container->FindConnectionPoint(_IKELPlayCtlEvents::kIid, m_point.put())) ||
            FAILED(m_point->Advise(static_cast<IUnknown*>(m_counter), &m_cookie)))
            throw std::runtime_error("the control takes no event sink");
    }
    ~Control() {
        m_point->Unadvise(m_cookie);
        m_counter->Release();
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // False when the open did not change the file.
    bool open(const std::string& path) {
        const int before = m_counter->changes;
        ScopedVariant name = ScopedVariant::utf8(path);
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{name.get(), &named, 1, 1};
        UINT bad = 0;
        m_control->Invoke(kel::widget::kDispidFileName, kel::base::GUID{}, 0x400, DISPATCH_PROPERTYPUT,
                          &params, nullptr, nullptr, &bad);
        return m_counter->changes == before + 1;
    }

private:
    ComPtr<IDispatch> m_control;
    ComPtr<IConnectionPoint> m_point;
    FileChangedCounter* m_counter = nullptr;
    DWORD m_cookie = 0;
};

// The bare graph of the file, as `kelgraph probe` builds it, with its duration; false when
// it does not render whole.
bool openGraph(const std::u16string& path) {
    using namespace kel::graph;
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IGraphBuilder::kIid,
                                graph.putVoid())))
        return false;
    const HRESULT rendered = graph->RenderFile(path.c_str(), nullptr);
    ComPtr<IMediaSeeking> seeking;
    LONGLONG duration = 0;
    const bool whole = rendered == kel::base::S_OK && SUCCEEDED(graph.queryInterface(seeking)) &&
                       SUCCEEDED(seeking->GetDuration(&duration));
    for (auto& filter : filtersOf(graph.get())) graph->RemoveFilter(filter.get());
    return whole;
}

struct Files {
    fs::path folder;
    std::string song, big;
};
// The folder of the files once made, removed at the end.
fs::path g_folder;

const Files& files() {
    static const Files made = [] {
        Files f;
        char pattern[] = "/tmp/kelwidget-openpair-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
        f.folder = pattern;
        g_folder = f.folder;
        f.song = (f.folder / "song.jiv").string();
        f.big = (f.folder / "big.jiv").string();
        fs::copy_file(fs::path(KEL_SOURCE_DIR) / "examples" / "song.jiv", f.song);
        if (!kel::widget::bench::writeBenchSong(f.big, kBigSongBytes))
            throw std::runtime_error("cannot write the big song");
        return f;
    }();
    return made;
}

// Each repetition's ratio, control's ms and graph's ms by file, for main().
struct Figures {
    std::vector<double> ratio, control, graph;
};
std::map<std::string, Figures>& figures() {
    static std::map<std::string, Figures> all;
    return all;
}

void paired(benchmark::State& state, const char* name) {
    std::string path;
    try {
        path = std::string(name) == "song" ? files().song : files().big;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    const std::u16string graphPath = kel::base::utf8ToUtf16(fs::absolute(path).string());
    std::unique_ptr<Control> made;
    try {
        made = std::make_unique<Control>();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    Control& control = *made;
    // Servers loaded and the first player made before the rounds.
    if (!control.open(path) || !openGraph(graphPath)) {
        state.SkipWithError("the file does not open");
        return;
    }
    double controlTime = 0, graphTime = 0;
    bool controlFirst = true;
    bool failed = false;
    const auto timedControl = [&] {
        const double start = processMilliseconds();
        failed |= !control.open(path);
        controlTime += processMilliseconds() - start;
    };
    const auto timedGraph = [&] {
        const double start = processMilliseconds();
        failed |= !openGraph(graphPath);
        graphTime += processMilliseconds() - start;
    };
    for (auto _ : state) {
        if (controlFirst) {
            timedControl();
            timedGraph();
        } else {
            timedGraph();
            timedControl();
        }
        controlFirst = !controlFirst;
        // Whatever the control queued for its thread is handled outside the rounds' times.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (failed) {
        state.SkipWithError("an open failed");
        return;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["control_ms"] = controlTime / n;
    state.counters["graph_ms"] = graphTime / n;
    state.counters["ratio"] = controlTime / graphTime;
    auto& f = figures()[name];
    f.ratio.push_back(controlTime / graphTime);
    f.control.push_back(controlTime / n);
    f.graph.push_back(graphTime / n);
}

BENCHMARK_CAPTURE(paired, song, "song")->Iterations(40)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(paired, big, "big")->Iterations(6)->Repetitions(5)->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Separate functions, so that callgrind can collect inside each alone.
__attribute__((noinline)) void controlOpens(Control& control, const std::string& path, int count) {
    for (int i = 0; i < count; ++i) control.open(path);
}
__attribute__((noinline)) void graphOpens(const std::u16string& path, int count) {
    for (int i = 0; i < count; ++i) openGraph(path);
}

int callgrindRun(int count, const std::string& path) {
    Control control;
    const std::u16string graphPath = kel::base::utf8ToUtf16(fs::absolute(path).string());
    if (!control.open(path) || !openGraph(graphPath)) {
        std::fprintf(stderr, "kelwidget_bench_openpair: %s does not open\n", path.c_str());
        return 1;
    }
    rusage a{}, b{}, c{};
    getrusage(RUSAGE_SELF, &a);
    controlOpens(control, path, count);
    getrusage(RUSAGE_SELF, &b);
    graphOpens(graphPath, count);
    getrusage(RUSAGE_SELF, &c);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    std::fprintf(stderr, "control user %.1f sys %.1f minflt %ld; graph user %.1f sys %.1f minflt %ld\n",
                 ms(b.ru_utime) - ms(a.ru_utime), ms(b.ru_stime) - ms(a.ru_stime), b.ru_minflt - a.ru_minflt,
                 ms(c.ru_utime) - ms(b.ru_utime), ms(c.ru_stime) - ms(b.ru_stime), c.ru_minflt - b.ru_minflt);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kel::base::useBuildStore();
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QCoreApplication app(argc, argv);
    try {
        if (argc == 4 && std::string(argv[1]) == "--callgrind")
            return callgrindRun(std::max(1, std::atoi(argv[2])), argv[3]);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelwidget_bench_openpair: %s\n", error.what());
        return 1;
    }
    std::error_code ignored;
    if (!g_folder.empty()) fs::remove_all(g_folder, ignored);
    bool missed = figures().empty();
    for (const auto& [name, f] : figures()) {
        const double ratio = median(f.ratio);
        const bool within = ratio <= kBar;
        std::printf(
            "%s: in process, control %.2f ms / graph %.2f ms processor time = median ratio %.2f of %zu, "
            "bar %.1f: %s\n",
            name.c_str(), median(f.control), median(f.graph), ratio, f.ratio.size(), kBar,
            within ? "met" : "MISSED");
        missed = missed || !within;
    }
    return missed ? 1 : 0;
}
