// Arbitrary bytes after "morp" dropped on a workspace as an animation at 4.00, 5.00 and 5.30, its
// frames made and placed and sent as animation packets, which are imported again. Every refusal is
// a model error or a decoder's text; an animation that is taken has its frames drawn, and frames
// placed make packets. Streams of more than 16 frames are left out, so that a run, which draws every
// frame six times, stays within the fuzzer's time (the bound on all frames' pixels is the tests').

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMakerAnimation.h"
#include "kelforge/ModelReporter.h"
#include "kelforgedecoders/MorphClientLoop.h"
#include "kelforgedecoders/MorphEngine.h"
#include "kelmodel/KelEvent.h"
#include "kelmodel/KelFile.h"

namespace {

// Spreads frames that are too close together.
class Yes : public kel::forge::ModelReporter {
public:
    bool ask(std::uint32_t, const std::string&) override { return true; }
    void notify(std::uint32_t, const std::string&) override {}
    void log(std::uint32_t, const std::string&) override {}
};

constexpr std::uint16_t kMostFrames = 16;

struct HeaderPeek : kel::forge::MorphRun {
    std::span<const std::uint8_t> bytes;
    std::uint16_t frames = 0;
};

void peek(unsigned kind, kel::forge::EngineHandle handle, void* data) {
    auto& run = *reinterpret_cast<HeaderPeek*>(handle);
    if (run.serve(kind, data, run.bytes)) return;
    if (kind == kel::animengines::MORPH_KEL_HEADER)
        run.frames = static_cast<const kel::forge::MorphHeader*>(data)->frameCount;
    run.final = kind;
}

// The frame count of the stream's header (0 without one).
std::uint16_t frameCountOf(std::span<const std::uint8_t> stream) {
    HeaderPeek run;
    run.bytes = stream;
    std::vector<std::uint8_t> work(65536);
    kel::forge::morphdec_setup(work.data(), work.size(), 16, 16);
    kel::forge::morphdec_start(reinterpret_cast<kel::forge::EngineHandle>(&run), peek);
    run.pump();
    kel::forge::morphdec_abort();
    return run.frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::forge;
    constexpr int kAnimation = static_cast<int>(KelLayoutType::Animation);
    constexpr int kFrame = static_cast<int>(KelLayoutType::AnimationFrame);
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    record.data = {'m', 'o', 'r', 'p'};
    record.data.insert(record.data.end(), data, data + size);
    if (frameCountOf(record.data) > kMostFrames) return 0;
    Yes yes;
    for (const auto& [major, minor] : {std::pair{4, 0}, std::pair{5, 0}, std::pair{5, 30}}) {
        KelMakerRegistry registry([](KelMakerRegistry& r) {
            r.addMaker(std::make_unique<KelResourceMakerAnimation>(r, KelAnimationRules::authoring()),
                       {kel::model::KelEvent::kTypeAnimPkt1, kel::model::KelEvent::kTypeAnimPkt1 + 1,
                        kel::model::KelEvent::kTypeAnimPkt1 + 2},
                       {kAnimation, kFrame}, 0);
        });
        registry.setReporter(&yes);
        KelResourceMaker& maker = *registry.allMakers().at(0);
        KelWorkspaceSettings settings;
        settings.majorVersion = major;
        settings.minorVersion = minor;
        KelResourcePool pool;
        std::vector<std::uint32_t> ids;
        try {
            registry.insertThroughMakers(pool, record, settings, ids, kWorkspaceVersion);
        } catch (const std::runtime_error&) {
            continue;
        }
        if (ids.size() != 1) __builtin_trap();
        const auto& animation = dynamic_cast<const KelDataAnimation&>(*pool.at(ids[0])->data);
        if (animation.frameImages.size() != animation.frameTimes.size()) __builtin_trap();
        KelPlacementRecord place;
        place.flags = KelPlacementRecord::kDataSet | KelPlacementRecord::kTypeSet;
        place.type = kAnimation;
        place.data = {static_cast<std::uint8_t>(ids[0]), static_cast<std::uint8_t>(ids[0] >> 8), 0, 0};
        std::vector<std::uint32_t> frames;
        maker.insertResource(pool, place, settings, frames);
        std::vector<const KelResourceInfo*> row;
        for (const std::uint32_t id : frames) {
            KelResourceInfo& entry = *pool.at(id);
            entry.placed = true;
            entry.end = entry.start + entry.length;
            row.push_back(&entry);
        }
        kel::model::KelFile file;
        maker.makeEvents(row, settings, file);
        if (row.empty()) continue;
        if (file.tracks.at(0).size() != row.size() + 1) __builtin_trap();
        // The packets come back as the animation and its frames.
        KelEventsByTrack events(1);
        for (const auto& event : file.tracks[0]) events[0].push_back(event.get());
        KelResourcePool imported;
        maker.makeResources(imported, events, 0, settings, {});
        if (imported.size() != row.size() + 1) __builtin_trap();
    }
    return 0;
}
