// Decodes the same PNGs with the PNG engine and with libpng (png_set_packing and png_set_strip_16,
// rows into memory) in one run. Images: Go's non-interlaced bench PNGs (256 x 256) and written
// 321 x 321 RGBA, palette and 1-bit grey images. Prints the engine/libpng time ratio per image.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "PairedRatio.h"
#include "PngTestSupport.h"
#include "animengines/PngDecoder.h"

using namespace kel::animengines;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A lean client: serves requests, counts output bytes and drives the continuations.
struct BenchClient {
    const Bytes* input = nullptr;
    std::size_t outputBytes = 0;
    unsigned finalKind = 0;
    // Set by each of the three end events to stop the loop in decodeEngine; finalKind then tells
    // which one it was.
    bool finished = false;
    // Where the engine is to be resumed. Each data request and each yield overwrites it, and
    // decodeEngine calls it.
    EngineResumePoint next{};

    static void callback(unsigned kind, EngineHandle handle, void* data) {
        auto* self = reinterpret_cast<BenchClient*>(handle);
        switch (kind) {
            case PNG_KEL_GET_SIZE:
                *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(self->input->size());
                break;
            case PNG_KEL_GET_DATA: {
                auto* request = static_cast<EngineDataRequest*>(data);
                // Cut to the bytes left in the input, as a request may reach past its end. The
                // offset must lie within the input, or the unsigned subtraction wraps.
                const std::size_t count =
                    std::min<std::size_t>(request->count, self->input->size() - request->offset);
                std::memcpy(request->buffer, self->input->data() + request->offset, count);
                // The continuation is only stored here and is called from decodeEngine's loop, so
                // the stack doesn't grow with the number of requests.
                self->next = EngineResumePoint{request->continuation, request->runId};
                break;
            }
            case PNG_KEL_YIELD:
                self->next = *static_cast<EngineResumePoint*>(data);
                break;
            case PNG_KEL_PUT_DATA:
                self->outputBytes += static_cast<EngineOutput*>(data)->length;
                break;
            case PNG_KEL_DONE:
            case PNG_KEL_ABORT:
            case PNG_KEL_FAIL:
                self->finalKind = kind;
                self->finished = true;
                break;
            default:
                break;
        }
    }
};

// Starts the engine and then keeps calling the continuation stored last, with its run id, until an
// end event arrives. The client lives on this stack frame, so the decode has to finish before the
// return. Both callers set the engine's window beforehand.
std::size_t decodeEngine(const Bytes& png) {
    BenchClient client;
    client.input = &png;
    pngdec_decode(reinterpret_cast<EngineHandle>(&client), BenchClient::callback);
    while (!client.finished) client.next.continuation(client.next.runId);
    return client.finalKind == PNG_KEL_DONE ? client.outputBytes : 0;
}

// A read position over PNG bytes in memory; libpng hands its address back to readData as the io
// pointer.
struct Reader {
    const Bytes* bytes;
    std::size_t pos;
};

void readData(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // libpng expects exactly count bytes or an error. png_error doesn't return: it jumps to the
    // setjmp in decodeLibpng, so the copy below is not reached on short input.
    if (reader->pos + count > reader->bytes->size()) png_error(png, "short");
    std::memcpy(out, reader->bytes->data() + reader->pos, count);
    reader->pos += count;
}

std::size_t decodeLibpng(const Bytes& bytes, Bytes& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&bytes, 0};
    // Errors raised by the libpng calls below land here and give 0. The locals set up after this
    // point have no destructors, and rows belongs to the caller, so the jump skips no cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_set_read_fn(png, &reader, readData);
    png_read_info(png, info);
    // Both transforms must be set before png_read_update_info, or png_get_rowbytes would report
    // the untransformed row. Packing spreads small samples to one byte each: a 321-pixel row of
    // 1-bit grey takes 41 bytes in the file and 321 here. Strip 16 reduces 16-bit samples to 8.
    png_set_packing(png);
    png_set_strip_16(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    rows.resize(rowBytes * height);
    // One pass over the rows is enough because the images are not interlaced; the rows lie back to
    // back, rowBytes apart.
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, rows.data() + y * rowBytes, nullptr);
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return rows.size();
}

std::map<std::string, Bytes>& images() {
    static std::map<std::string, Bytes> all = [] {
        std::map<std::string, Bytes> m;
        const std::string dir = std::string(KEL_IMAGE_TESTDATA) + "/image/png/testdata/";
        for (const char* name :
             {"benchGray", "benchNRGBA-gradient", "benchNRGBA-opaque", "benchPaletted", "benchRGB"}) {
            Bytes png = test::readFile(dir + name + ".png");
            if (png.empty()) {
                std::fprintf(stderr, "missing %s%s.png: run scripts/setup\n", dir.c_str(), name);
                std::exit(1);
            }
            m[name] = std::move(png);
        }
        test::PngSpec rgba;
        rgba.width = rgba.height = 321;
        rgba.colourType = 6;
        rgba.filters = test::kMixedFilters;
        m["written-rgba-321"] = test::writePng(rgba);
        // The palette and grey images start as copies of the RGBA specification, so they keep its
        // 321 x 321 size and its mixed filters.
        test::PngSpec palette = rgba;
        palette.colourType = 3;
        // Fills 256 entries of three bytes, 768 in all; entry 200 is 200, 100, 7.
        for (int i = 0; i < 256; ++i)
            palette.palette.insert(palette.palette.end(), {std::uint8_t(i), std::uint8_t(i / 2), 7});
        m["written-palette-321"] = test::writePng(palette);
        test::PngSpec grey = rgba;
        grey.colourType = 0;
        grey.depth = 1;
        m["written-grey1-321"] = test::writePng(grey);
        return m;
    }();
    return all;
}

void engineBench(benchmark::State& state, const std::string& name) {
    // Static storage keeps the window valid for as long as the engine may hold the pointer. 32768
    // bytes is the farthest distance a deflate match can reach back.
    static std::uint8_t window[32768];
    pngdec_set_window(window, sizeof window);
    const Bytes& png = images().at(name);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = decodeEngine(png);
        benchmark::DoNotOptimize(bytes);
    }
    if (bytes == 0) state.SkipWithError("engine refused the image");
    // The rate counts compressed input bytes, here and in libpngBench, so the two rates can be
    // compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
}

void libpngBench(benchmark::State& state, const std::string& name) {
    const Bytes& png = images().at(name);
    // Kept outside the loop so that its storage is reused and only the first iteration pays for
    // allocating it.
    Bytes rows;
    for (auto _ : state) benchmark::DoNotOptimize(decodeLibpng(png, rows));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
}

// Collects the mean time per image of both decoders to print their ratio at the end.
class RatioReporter : public kel::bench::PairedCollector {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PairedCollector::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const double time = run.GetAdjustedRealTime();
            // Both prefixes are 7 characters long, so the maps end up with the same bare image
            // names as keys. A later run of the same name replaces the earlier time.
            if (name.rfind("engine/", 0) == 0) m_engine[name.substr(7)] = time;
            if (name.rfind("libpng/", 0) == 0) m_libpng[name.substr(7)] = time;
        }
    }
    void Finalize() override {
        PairedCollector::Finalize();
        std::printf("\n%-24s %10s\n", "image", "engine/libpng");
        for (const auto& [name, time] : m_engine) {
            // Skips images that libpng was not timed on, which also avoids a division by an
            // inserted zero.
            if (m_libpng.count(name) != 0) std::printf("%-24s %10.2f\n", name.c_str(), time / m_libpng[name]);
        }
    }

private:
    std::map<std::string, double> m_engine, m_libpng;
};

// Both decoders of one image in turns; the engine is held to kBar x libpng's processor time.
constexpr double kBar = 2.0;

void pairedBench(benchmark::State& state, const std::string& name) {
    static std::uint8_t window[32768];
    // Set before the turns begin, since decodeEngine doesn't do it and the time should cover
    // decoding alone.
    pngdec_set_window(window, sizeof window);
    const Bytes& png = images().at(name);
    Bytes rows;
    std::size_t bytes = 0;
    kel::bench::paired(
        state, kBar, "libpng", [&] { benchmark::DoNotOptimize(bytes = decodeEngine(png)); },
        [&] { benchmark::DoNotOptimize(decodeLibpng(png, rows)); });
    // bytes holds the count of the latest engine turn, so a refusal there turns the benchmark into
    // an error.
    if (bytes == 0) state.SkipWithError("engine refused the image");
}

}  // namespace

int main(int argc, char** argv) {
    // The first call to images() loads and writes the PNGs here, before any benchmark runs.
    for (const auto& [name, png] : images()) {
        benchmark::RegisterBenchmark(("engine/" + name).c_str(), engineBench, name);
        benchmark::RegisterBenchmark(("libpng/" + name).c_str(), libpngBench, name);
    }
    for (const auto& [name, png] : images())
        benchmark::RegisterBenchmark(("paired/" + name).c_str(), pairedBench, name)->Repetitions(5);
    RatioReporter reporter;
    return kel::bench::runPaired(argc, argv, &reporter);
}
