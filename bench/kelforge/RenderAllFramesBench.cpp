// The morph decoder drawing every frame of an animation (renderAllFrames, as an animation resource
// does) next to cairo drawing the same shapes: the 200 frames of a writer stream of 255 shapes at
// 255 x 255. Cairo gets each frame's shapes as the engine delivers them (taken before the timing),
// fills and strokes them without antialiasing into an image surface of that size, and copies each
// frame out. One run each; the target: the decoder within twice cairo's time.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <random>

#include "MorphWriter.h"
#include "PairedRatio.h"
#include "kelforgedecoders/KelMorphDecoder.h"
#include "kelforgedecoders/MorphClientLoop.h"
#include "kelforgedecoders/MorphEngine.h"

namespace {

using namespace kel::forge;

constexpr int kSide = 255;
constexpr int kShapes = 255;

constexpr std::uint32_t kFrames = 200;

// 200 frames in 10 segments of 20 steps of kShapes rectangles and ellipses (two points each, which is
// what the decoder's 64 KiB work buffer holds so many of) with random colours over a background, each
// moved to a new place in every segment.
test::MorphStream benchStream() {
    std::mt19937 random(86);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto box = [&] {
        const int x = pick(0, 3000), y = pick(0, 3000);
        return test::MorphGeometry{{x, y}, {{x, y}, {x + pick(100, 1000), y + pick(100, 1000)}}};
    };
    auto colours = [&] {
        return std::vector<test::MorphAttribute>{
            test::MorphAttribute::pen(static_cast<std::uint32_t>(pick(0, 0xffffff)) << 8),
            test::MorphAttribute::fill(static_cast<std::uint32_t>(pick(0, 0xffffff)) << 8)};
    };
    test::MorphStream s;
    s.frameInterval = 100;
    s.keyTags = {test::MorphTag::background(0x20406000)};
    for (int i = 0; i < kShapes; ++i)
        s.keyShapes.push_back(test::MorphKeyShape{static_cast<std::uint8_t>(1 + i % 2), colours(), box()});
    for (int g = 0; g < 10; ++g) {
        test::MorphSegment segment;
        segment.steps = 20;
        for (int i = 0; i < kShapes; ++i) {
            test::MorphSegmentShape shape;
            shape.type = static_cast<std::uint8_t>(1 + i % 2);
            shape.opCode = 1;
            shape.geometry = box();
            segment.shapes.push_back(shape);
        }
        s.segments.push_back(segment);
    }
    test::countFrames(s);
    s.frameCount = kFrames;
    return s;
}

struct Shape {
    std::vector<MorphPoint> points;
    std::uint32_t pen;
    std::uint32_t fill;
    std::uint8_t type;
};

struct Frame {
    std::uint32_t background;
    std::vector<Shape> shapes;
};

struct Client : MorphRun {
    test::Bytes data;
    const MorphFrame* frame = nullptr;
};

void callback(unsigned kind, EngineHandle handle, void* data) {
    Client& c = *reinterpret_cast<Client*>(handle);
    if (c.serve(kind, data, c.data)) return;
    if (kind == kel::animengines::MORPH_KEL_FRAME) c.frame = static_cast<const MorphFrame*>(data);
    c.final = kind;
}

// Every frame's shapes as the engine delivers them at 255 x 255.
std::vector<Frame> engineFrames(const test::Bytes& stream) {
    Client client;
    client.data = stream;
    std::vector<std::uint8_t> work(65536);
    const auto handle = reinterpret_cast<EngineHandle>(&client);
    morphdec_setup(work.data(), work.size(), kSide, kSide);
    morphdec_start(handle, callback);
    client.pump();
    std::vector<Frame> frames;
    for (std::uint32_t n = 0; n < kFrames; ++n) {
        client.final.reset();
        client.pending.reset();
        morphdec_frame(n, handle, callback);
        client.pump();
        if (client.final != kel::animengines::MORPH_KEL_FRAME) break;
        Frame frame{client.frame->background, {}};
        for (std::uint16_t i = 0; i < client.frame->shapeCount; ++i) {
            const MorphShape& s = client.frame->shapes[i];
            frame.shapes.push_back({{s.points, s.points + s.pointCount}, s.pen, s.fill, s.type});
        }
        frames.push_back(std::move(frame));
    }
    morphdec_abort();
    return frames;
}

void setColour(cairo_t* cr, std::uint32_t colour) {
    // The stream's value >> 8 is a Windows colour: red in its low byte.
    const std::uint32_t c = colour >> 8;
    cairo_set_source_rgb(cr, (c & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0, ((c >> 16) & 0xff) / 255.0);
}

void RenderAllFrames(benchmark::State& state) {
    const test::Bytes stream = test::writeMorph(benchStream());
    for (auto _ : state) {
        KelMorphDecoder decoder;
        std::vector<kel::imagecodec::KelImage> images;
        decoder.renderAllFrames(stream, KelDecoderRect{0, 0, kSide, kSide}, images);
        if (images.size() != kFrames) state.SkipWithError("frames missing");
        benchmark::DoNotOptimize(images.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// cairo drawing every frame's shapes and copying each frame out.
void cairoFrames(const std::vector<Frame>& frames) {
    std::vector<std::vector<std::uint8_t>> copies;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_width(cr, 1.0);
    for (const Frame& frame : frames) {
        setColour(cr, frame.background);
        cairo_paint(cr);
        for (const Shape& shape : frame.shapes) {
            if (shape.points.size() < 2) continue;
            const double x0 = std::min(shape.points[0].x, shape.points[1].x) + 0.5;
            const double y0 = std::min(shape.points[0].y, shape.points[1].y) + 0.5;
            const double w = std::max(1, std::abs(shape.points[1].x - shape.points[0].x) - 1);
            const double h = std::max(1, std::abs(shape.points[1].y - shape.points[0].y) - 1);
            if (shape.type == 1) {
                cairo_rectangle(cr, x0, y0, w, h);
            } else {
                cairo_save(cr);
                cairo_translate(cr, x0 + w / 2, y0 + h / 2);
                cairo_scale(cr, w / 2, h / 2);
                cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979);
                cairo_restore(cr);
            }
            setColour(cr, shape.fill);
            cairo_fill_preserve(cr);
            setColour(cr, shape.pen);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * kSide;
        copies.emplace_back(bytes);
        std::memcpy(copies.back().data(), cairo_image_surface_get_data(surface), bytes);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    benchmark::DoNotOptimize(copies.data());
}

void CairoDrawsTheFrames(benchmark::State& state) {
    const std::vector<Frame> frames = engineFrames(test::writeMorph(benchStream()));
    if (frames.size() != kFrames) state.SkipWithError("the engine failed");
    for (auto _ : state) cairoFrames(frames);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Both in turns, judged on processor time: the decoder within twice cairo's.
void PairedRenderAllFrames(benchmark::State& state) {
    const test::Bytes stream = test::writeMorph(benchStream());
    const std::vector<Frame> frames = engineFrames(stream);
    if (frames.size() != kFrames) state.SkipWithError("the engine failed");
    bool complete = true;
    kel::bench::paired(
        state, 2.0, "cairo",
        [&] {
            KelMorphDecoder decoder;
            std::vector<kel::imagecodec::KelImage> images;
            decoder.renderAllFrames(stream, KelDecoderRect{0, 0, kSide, kSide}, images);
            complete = complete && images.size() == kFrames;
            benchmark::DoNotOptimize(images.data());
        },
        [&] { cairoFrames(frames); });
    if (!complete) state.SkipWithError("frames missing");
}

BENCHMARK(RenderAllFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CairoDrawsTheFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PairedRenderAllFrames)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kel::bench::runPaired(argc, argv);
}
