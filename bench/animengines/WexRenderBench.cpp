// Renders 255 x 255 Wex frames at 8 and 1 bits, each with 20 rotated and scaled placements, with the
// engine's renderer and with the plain reference renderer of the tests, in one run. Prints the
// reference/engine time ratio per depth (the engine's routines aim at 3x or more).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "PairedRatio.h"
#include "WexReferenceRenderer.h"
#include "WexTestClient.h"
#include "WexWriter.h"

using namespace kel::animengines;

namespace {

using test::Bytes;

// Renders one generated frame with two renderers and compares their times and, at the end, their
// pixels. makeScene describes the same scene twice: as a stream that the engine must load before
// it can render, and as a command payload with an object table that the reference renderer takes
// directly. The registered benchmarks time each renderer alone and both in turns; after them,
// printRatios times both by hand and checks that the frames agree.
struct BenchScene {
    unsigned depth;
    Bytes stream;
    Bytes payload;
    // Indexed by object id; makeScene fills entries 0 to 3 and leaves the others at their
    // defaults.
    std::array<test::ReferenceObject, 128> objects;
};

BenchScene makeScene(unsigned depth) {
    BenchScene s;
    s.depth = depth;
    // Seeded with the depth, so each call for one depth builds the same scene and separate
    // benchmarks can be compared. Adding or reordering draws from r changes the scene.
    std::mt19937 r(depth);
    test::WexWriter w;
    w.header({test::WexWriter::subScreen(255, 255, static_cast<std::uint8_t>(depth)),
              test::WexWriter::subFrames(1)});
    for (std::uint8_t id = 0; id < 4; ++id) {
        // Gives squares of 48, 64, 80 and 96 pixels, all of which fit the byte-wide size fields.
        const unsigned size = 48 + 16 * id;
        Bytes values(std::size_t{size} * size);
        // Keeps values within the depth: 0 to 255 at 8 bits, 0 or 1 at 1 bit.
        for (auto& v : values) v = static_cast<std::uint8_t>(r() % (1u << depth));
        const Bytes image = test::packPixels(values, size, size, depth);
        w.objectRdh(
            {.id = id, .width = static_cast<std::uint8_t>(size), .height = static_cast<std::uint8_t>(size)},
            image, {.level = 1});
        // The reference gets the very bytes that were packed for the stream, so both renderers
        // draw from equal pixels.
        s.objects[id] = test::ReferenceObject{true, size, size, 0, image};
    }
    std::vector<Bytes> commands;
    for (int i = 0; i < 20; ++i) {
        test::PlaceSpec p;
        // Each of the four objects is placed five times, and the transparency flag below
        // alternates between 0 and 1.
        p.id = static_cast<std::uint8_t>(i % 4);
        p.x = static_cast<int>(r() % 200);
        p.y = static_cast<int>(r() % 200);
        p.scaleModeH = p.scaleModeV = static_cast<std::uint8_t>(1 + r() % 2);
        // The factors run from 160 to 255; a wider range would wrap in the byte.
        p.factorH = static_cast<std::uint8_t>(160 + r() % 96);
        p.factorV = static_cast<std::uint8_t>(160 + r() % 96);
        p.rotation = static_cast<std::uint8_t>(r() % 256);
        p.transparency = static_cast<std::uint8_t>(i % 2);
        commands.push_back(test::WexWriter::placeCommand(p));
    }
    w.frame(0, commands);
    w.end();
    s.stream = w.finish();
    // The payload starts with a zero byte and the command count, 20 here, and then holds the same
    // command bytes that went into the stream. The count has to fit one byte.
    s.payload = {0, static_cast<std::uint8_t>(commands.size())};
    for (const Bytes& c : commands) s.payload.insert(s.payload.end(), c.begin(), c.end());
    return s;
}

// The engine loaded with a scene's stream, and a frame of the scene's depth for it.
struct Engine {
    // Rows are rounded up to whole bytes: 255 pixels take 255 bytes at 8 bits and 32 at 1 bit, so
    // the frame is 65025 or 8160 bytes.
    explicit Engine(const BenchScene& s)
        : client(s.stream),
          loaded(client.load(WexConfig{255, 255, 8, nullptr, nullptr}) == WEX_KEL_LOADED),
          frame((255 * s.depth + 7) / 8 * 255) {}
    // Members are initialised in the order declared here, and loaded is computed by calling
    // client, so client must stay first.
    test::WexTestClient client;
    bool loaded;
    Bytes frame;
};

void engineRender(benchmark::State& state, unsigned depth) {
    const BenchScene s = makeScene(depth);
    // Loading happens once, outside the loop, so only rendering is timed.
    Engine engine(s);
    if (!engine.loaded) {
        state.SkipWithError("load failed");
        return;
    }
    for (auto _ : state) {
        if (engine.client.render(0, engine.frame.data()) != WEX_KEL_FRAME) {
            state.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(engine.frame.data());
    }
}

void referenceRender(benchmark::State& state, unsigned depth) {
    const BenchScene s = makeScene(depth);
    test::ReferenceFrame frame{255, 255, depth, {}};
    for (auto _ : state) {
        test::referenceRender(frame, s.payload, s.objects);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

BENCHMARK_CAPTURE(engineRender, depth8, 8u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(referenceRender, depth8, 8u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(engineRender, depth1, 1u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(referenceRender, depth1, 1u)->Unit(benchmark::kMicrosecond);

// The engine and the reference renderer in turns: the engine is held to a third of the
// reference's processor time.
constexpr double kBar = 1.0 / 3.0;

void paired(benchmark::State& state, unsigned depth) {
    const BenchScene s = makeScene(depth);
    Engine engine(s);
    if (!engine.loaded) {
        state.SkipWithError("load failed");
        return;
    }
    test::ReferenceFrame reference{255, 255, depth, {}};
    // Once a render fails this stays false, and the && then skips further engine renders; the
    // failure is reported after the turns.
    bool rendered = true;
    kel::bench::paired(
        state, kBar, "reference",
        [&] {
            rendered = rendered && engine.client.render(0, engine.frame.data()) == WEX_KEL_FRAME;
            benchmark::DoNotOptimize(engine.frame.data());
        },
        [&] {
            test::referenceRender(reference, s.payload, s.objects);
            benchmark::DoNotOptimize(reference.pixels.data());
        });
    if (!rendered) state.SkipWithError("render failed");
}

BENCHMARK_CAPTURE(paired, depth8, 8u)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paired, depth1, 1u)->Repetitions(5)->Unit(benchmark::kMicrosecond);

// The ratio per depth, from a direct timing of a few frames each.
void printRatios() {
    for (unsigned depth : {8u, 1u}) {
        const BenchScene s = makeScene(depth);
        Engine loaded(s);
        test::WexTestClient& client = loaded.client;
        Bytes& frame = loaded.frame;
        test::ReferenceFrame reference{255, 255, depth, {}};
        using Clock = std::chrono::steady_clock;
        // The best of five batches each, against the noise of a shared machine.
        double engine = 1e9, plain = 1e9;
        // Each batch times 20 frames per renderer, and the smallest batch time of each is kept.
        for (int batch = 0; batch < 5; ++batch) {
            auto start = Clock::now();
            for (int i = 0; i < 20; ++i) client.render(0, frame.data());
            engine = std::min(engine, std::chrono::duration<double>(Clock::now() - start).count());
            start = Clock::now();
            for (int i = 0; i < 20; ++i) test::referenceRender(reference, s.payload, s.objects);
            plain = std::min(plain, std::chrono::duration<double>(Clock::now() - start).count());
        }
        // The frame count cancels out in the ratio: best batches of 6 ms and 2 ms print 3.00. This
        // is the inverse of the ratio that kBar limits, so 3 here matches a third there. The
        // comparison covers the last frame each renderer left.
        std::printf("wex render %u bits: reference/engine = %.2f (%s)\n", depth, plain / engine,
                    frame == reference.pixels ? "frames equal" : "FRAMES DIFFER");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The status is kept so that the ratios are printed whatever the outcome, while the exit code
    // still reports it.
    const int status = kel::bench::runPaired(argc, argv);
    printRatios();
    return status;
}
