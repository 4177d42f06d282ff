// The morph engine's frames next to cairo drawing them: a stream of 200 frames in 10 segments of 20
// steps, 255 shapes of 64 points, decoded frame by frame forward and backward; cairo fills and strokes
// the key frame's shapes (from the same description) on a 320 x 240 image surface without
// antialiasing. The targets: the engine's time per frame at most a quarter of cairo's, backward at
// most twice forward; the program exits non-zero when the second is missed (see main()).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "MorphWriter.h"
#include "PairedRatio.h"
#include "kelforgedecoders/MorphClientLoop.h"
#include "kelforgedecoders/MorphEngine.h"

namespace {

using namespace kel::forge;
using kel::animengines::EngineDataRequest;
using kel::animengines::EngineResumePoint;

constexpr int kWidth = 320, kHeight = 240;
constexpr std::uint32_t kFrames = 200;

test::MorphStream benchStream() {
    std::mt19937 random(85);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto polygon = [&] {
        test::MorphGeometry g;
        g.origin = {pick(0, 4095), pick(0, 4095)};
        for (int i = 0; i < 64; ++i) g.points.push_back({pick(0, 4095), pick(0, 4095)});
        return g;
    };
    auto colours = [&] {
        return std::vector<test::MorphAttribute>{
            test::MorphAttribute::pen(static_cast<std::uint32_t>(pick(0, 0xffffff)) << 8),
            test::MorphAttribute::fill(static_cast<std::uint32_t>(pick(0, 0xffffff)) << 8)};
    };
    test::MorphStream s;
    s.keyTags = {test::MorphTag::background(0x20406000)};
    for (int i = 0; i < 255; ++i) s.keyShapes.push_back(test::MorphKeyShape{4, colours(), polygon()});
    for (int g = 0; g < 10; ++g) {
        test::MorphSegment segment;
        segment.steps = 20;
        segment.tags = {test::MorphTag::background(static_cast<std::uint32_t>(pick(0, 0xffffff)) << 8)};
        for (int i = 0; i < 255; ++i) {
            test::MorphSegmentShape shape;
            shape.type = 4;
            shape.attributes = colours();
            const auto source = static_cast<std::uint8_t>(i);
            switch (i % 4) {
                case 0:
                case 1:
                    shape.opCode = 3;
                    shape.ops = {test::MorphOp{3, source, {}, {}}};
                    shape.geometry = polygon();
                    break;
                case 2:
                    shape.opCode = 2;
                    shape.ops = {test::MorphOp{2, source, {20, -10, 5, 30, -40, 12, 7, -3}, {}}};
                    shape.geometry = polygon();
                    break;
                default: {
                    shape.opCode = 7;
                    test::Bytes map;
                    for (int p = 0; p < 64; ++p) map.push_back(static_cast<std::uint8_t>((p * 7) % 64));
                    shape.ops = {test::MorphOp{7, source, {}, map}};
                    shape.geometry = polygon();
                    break;
                }
            }
            segment.shapes.push_back(shape);
        }
        s.segments.push_back(segment);
    }
    test::countFrames(s);
    s.frameCount = kFrames;
    return s;
}

struct Client : MorphRun {
    test::Bytes data;
    const MorphFrame* frame = nullptr;
};

void callback(unsigned kind, EngineHandle handle, void* data) {
    Client& c = *reinterpret_cast<Client*>(handle);
    if (c.serve(kind, data, c.data)) return;
    switch (kind) {
        case kel::animengines::MORPH_KEL_FRAME:
            c.frame = static_cast<const MorphFrame*>(data);
            c.final = kind;
            break;
        default:
            c.final = kind;
            break;
    }
}

struct Engine {
    Engine() {
        client.data = test::writeMorph(benchStream());
        work.resize(1 << 20);
        morphdec_setup(work.data(), work.size(), kWidth, kHeight);
        morphdec_start(handle(), callback);
        client.pump();
    }
    EngineHandle handle() { return reinterpret_cast<EngineHandle>(&client); }
    bool frame(std::uint32_t n) {
        client.final.reset();
        client.pending.reset();
        morphdec_frame(n, handle(), callback);
        client.pump();
        return client.final == kel::animengines::MORPH_KEL_FRAME;
    }
    Client client;
    std::vector<std::uint8_t> work;
};

void decode(benchmark::State& state, bool backward) {
    Engine engine;
    std::uint32_t i = 0;
    for (auto _ : state) {
        const std::uint32_t n = backward ? kFrames - 1 - i : i;
        if (!engine.frame(n)) {
            state.SkipWithError("the engine failed");
            break;
        }
        benchmark::DoNotOptimize(engine.client.frame->shapes);
        i = (i + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}

void MorphFramesForward(benchmark::State& state) {
    decode(state, false);
}

void MorphFramesBackward(benchmark::State& state) {
    decode(state, true);
}

// cairo drawing the key frame's shapes, one frame a call.
struct CairoFrame {
    CairoFrame() : s(benchStream()) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 1.0);
    }
    ~CairoFrame() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    CairoFrame(const CairoFrame&) = delete;
    CairoFrame& operator=(const CairoFrame&) = delete;
    static void rgb(std::uint32_t colour, double& r, double& g, double& b) {
        b = ((colour >> 8) & 0xff) / 255.0;
        g = ((colour >> 16) & 0xff) / 255.0;
        r = ((colour >> 24) & 0xff) / 255.0;
    }
    void draw() {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const test::MorphKeyShape& shape : s.keyShapes) {
            const std::uint32_t pen = (std::uint32_t{shape.attributes[0].payload[1]} << 24) |
                                      (std::uint32_t{shape.attributes[0].payload[2]} << 16) |
                                      (std::uint32_t{shape.attributes[0].payload[3]} << 8);
            const std::uint32_t fill = (std::uint32_t{shape.attributes[1].payload[1]} << 24) |
                                       (std::uint32_t{shape.attributes[1].payload[2]} << 16) |
                                       (std::uint32_t{shape.attributes[1].payload[3]} << 8);
            bool first = true;
            for (const test::MorphCoord& p : shape.geometry.points) {
                const double x = (p.x * kWidth * 16 >> 16) + 0.5, y = (p.y * kHeight * 16 >> 16) + 0.5;
                if (first) {
                    cairo_move_to(cr, x, y);
                } else {
                    cairo_line_to(cr, x, y);
                }
                first = false;
            }
            cairo_close_path(cr);
            double r, g, b;
            rgb(fill, r, g, b);
            cairo_set_source_rgb(cr, r, g, b);
            cairo_fill_preserve(cr);
            rgb(pen, r, g, b);
            cairo_set_source_rgb(cr, r, g, b);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    test::MorphStream s;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
};

void CairoDrawsTheShapes(benchmark::State& state) {
    CairoFrame cairo;
    for (auto _ : state) cairo.draw();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(MorphFramesForward)->Repetitions(5);
BENCHMARK(MorphFramesBackward)->Repetitions(5);
BENCHMARK(CairoDrawsTheShapes);

}  // namespace

// The engine delivers each frame's shapes and cairo draws pixels, so the two do not do the same
// work; kelforge_render_frames_bench compares equal work (the decoder's rendered frames against
// cairo's). What this program holds is the backward direction against the forward one: their
// medians of processor time within 2x. Two engines cannot run in turns (the work buffer is
// process-wide), so the two run one after the other.
int main(int argc, char** argv) {
    kel::bench::MedianReporter reporter;
    const int status = kel::bench::runPaired(argc, argv, &reporter);
    const bool within = reporter.judge("MorphFramesBackward", "MorphFramesForward", 2.0);
    return status != 0 || !within ? 1 : 0;
}
