// Decodes the same JPEGs with the JPEG engine and with libjpeg-turbo's library (islow IDCT, no fancy
// upsampling, memory source, RGB rows) in one run; prints the engine/libjpeg time ratio per image.
// The images are made with cjpeg from written pictures: 2000 x 1200 grey, 1280 x 1024 4:2:0
// baseline and progressive, and 1280 x 1024 4:4:4.
#include <benchmark/benchmark.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "JpegTestSupport.h"
#include "PairedRatio.h"
#include "animengines/JpegDecoder.h"

using namespace kel::animengines;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Times one JPEG engine against libjpeg on pictures that are encoded once and then kept in memory.
// The engine pulls input and pushes output through a single callback whose handle is the address
// of a client on the stack, while libjpeg reads the same bytes directly into one reused row. Both
// decode functions return a byte count; for the engine, zero also means that the image was
// refused. main registers separate and paired benchmarks under the image's name, and the reporter
// joins the separate times by that name once the runs are over.
struct BenchClient {
    const Bytes* input = nullptr;
    std::size_t outputBytes = 0;
    unsigned finalKind = 0;

    static void callback(unsigned kind, EngineHandle handle, void* data) {
        auto* self = reinterpret_cast<BenchClient*>(handle);
        switch (kind) {
            case JPEG_KEL_GET_SIZE:
                *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(self->input->size());
                break;
            case JPEG_KEL_GET_DATA: {
                auto* request = static_cast<EngineDataRequest*>(data);
                // A request may reach past the end of the input, so the copy is cut to what is
                // left: offset 900 and count 200 in a 1000-byte image copy 100 bytes. The offset
                // must not exceed the size, because the subtraction is unsigned.
                const std::size_t count =
                    std::min<std::size_t>(request->count, self->input->size() - request->offset);
                std::memcpy(request->buffer, self->input->data() + request->offset, count);
                break;
            }
            case JPEG_KEL_PUT_DATA:
                // The rows are counted and dropped, so the engine's time includes no cost for
                // storing them.
                self->outputBytes += static_cast<EngineOutput*>(data)->length;
                break;
            case JPEG_KEL_DONE:
            case JPEG_KEL_ABORT:
            case JPEG_KEL_FAIL:
                self->finalKind = kind;
                break;
            default:
                break;
        }
    }
};

// The decode runs to its end inside the one call, so finalKind can be read straight after it. Rows
// delivered before an abort or a failure don't count: the result is then 0.
std::size_t decodeEngine(const Bytes& jpeg) {
    BenchClient client;
    client.input = &jpeg;
    jpgdec_decode(reinterpret_cast<EngineHandle>(&client), BenchClient::callback);
    return client.finalKind == JPEG_KEL_DONE ? client.outputBytes : 0;
}

std::size_t decodeLibjpeg(const Bytes& jpeg, Bytes& row) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // through it. The standard one ends the process on a fatal error, which is why no failure path
    // follows.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // These settings have to stand between jpeg_read_header, which fills in the defaults, and
    // jpeg_start_decompress, which acts on them. With RGB output a grey pixel also takes three
    // bytes, so 2000 x 1200 grey gives 7,200,000 bytes.
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = FALSE;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // output_width is known only after jpeg_start_decompress. A 1280-pixel row needs 3840 bytes;
    // on later iterations the size is the same and nothing is allocated.
    row.resize(std::size_t{info.output_width} * 3);
    std::size_t bytes = 0;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        bytes += row.size();
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return bytes;
}

std::map<std::string, Bytes>& images() {
    // Built on the first call, which main makes while registering, so no encoding falls inside a
    // timing loop.
    static std::map<std::string, Bytes> all = [] {
        std::map<std::string, Bytes> m;
        m["grey-2000x1200"] = test::cjpeg(test::makePicture(2000, 1200, true), "-grayscale");
        // One colour picture serves three encodings, so their times differ by sampling and coding
        // mode and not by content.
        const auto colour = test::makePicture(1280, 1024, false);
        m["420-1280x1024"] = test::cjpeg(colour, "-sample 2x2");
        m["420-progressive-1280x1024"] = test::cjpeg(colour, "-sample 2x2 -progressive");
        m["444-1280x1024"] = test::cjpeg(colour, "-sample 1x1");
        for (const auto& [name, jpeg] : m) {
            if (jpeg.empty()) {
                std::fprintf(stderr, "cjpeg failed for %s: run scripts/setup\n", name.c_str());
                std::exit(1);
            }
        }
        return m;
    }();
    return all;
}

void engineBench(benchmark::State& state, const std::string& name) {
    const Bytes& jpeg = images().at(name);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = decodeEngine(jpeg);
        benchmark::DoNotOptimize(bytes);
    }
    if (bytes == 0) state.SkipWithError("engine refused the image");
    // The rate is in decoded bytes, not in the size of the JPEG.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void libjpegBench(benchmark::State& state, const std::string& name) {
    const Bytes& jpeg = images().at(name);
    Bytes row;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = decodeLibjpeg(jpeg, row);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

class RatioReporter : public kel::bench::PairedCollector {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PairedCollector::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const double time = run.GetAdjustedRealTime();
            // The prefix is cut off so that both maps share the bare image name as key: 7
            // characters for "engine/", 8 for "libjpeg/". Names starting with "paired/" match
            // neither test and stay out of this table.
            if (name.rfind("engine/", 0) == 0) m_engine[name.substr(7)] = time;
            if (name.rfind("libjpeg/", 0) == 0) m_libjpeg[name.substr(8)] = time;
        }
    }
    void Finalize() override {
        PairedCollector::Finalize();
        std::printf("\n%-28s %14s\n", "image", "engine/libjpeg");
        for (const auto& [name, time] : m_engine) {
            // An image has no row if only one decoder ran, for example under a name filter. The
            // check also keeps operator[] from inserting a zero time and dividing by it.
            if (m_libjpeg.count(name) != 0)
                std::printf("%-28s %14.2f\n", name.c_str(), time / m_libjpeg[name]);
        }
    }

private:
    std::map<std::string, double> m_engine, m_libjpeg;
};

// Both decoders of one image in turns; the engine is held to kBar x libjpeg's processor time.
constexpr double kBar = 2.5;

void pairedBench(benchmark::State& state, const std::string& name) {
    const Bytes& jpeg = images().at(name);
    Bytes row;
    std::size_t bytes = 0;
    kel::bench::paired(
        state, kBar, "libjpeg", [&] { benchmark::DoNotOptimize(bytes = decodeEngine(jpeg)); },
        [&] { benchmark::DoNotOptimize(decodeLibjpeg(jpeg, row)); });
    if (bytes == 0) state.SkipWithError("engine refused the image");
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& [name, jpeg] : images()) {
        benchmark::RegisterBenchmark(("engine/" + name).c_str(), engineBench, name);
        benchmark::RegisterBenchmark(("libjpeg/" + name).c_str(), libjpegBench, name);
    }
    // A second loop puts the paired runs after all the separate ones.
    for (const auto& [name, jpeg] : images())
        benchmark::RegisterBenchmark(("paired/" + name).c_str(), pairedBench, name)->Repetitions(5);
    RatioReporter reporter;
    return kel::bench::runPaired(argc, argv, &reporter);
}
