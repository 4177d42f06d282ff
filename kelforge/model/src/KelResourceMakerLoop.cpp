/*
 * Turns loop entries into pairs of jump events, a start mark and a jump back, and turns such pairs
 * back into entries. makeEvents and addEventEnds both go through eachLoop, so the times told to
 * ends belong to the same jumps that are written. Jumps are written to the first track and read
 * from the first track alone. For a workspace of version 2.0 nothing is accepted, written or read.
 */
#include "kelforge/KelResourceMakerLoop.h"

#include "kelforge/KelDataLoop.h"
#include "kelforge/KelGenerationPasses.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelEventJump.h"

namespace kel::forge {

namespace {

using kel::model::KelEventJump;

constexpr int kLoops = static_cast<int>(KelLayoutType::Loops);
constexpr std::uint32_t kNewLengthMs = 1000;
// Finite loops repeat 1-15 times; the jump carries the count minus one.
constexpr std::int32_t kMaxCount = 15;

bool isVersionTwoWorkspace(const KelWorkspaceSettings& settings) {
    return settings.majorVersion == 2 && settings.minorVersion == 0;
}

// A count outside 1-15 cannot be sent as a count: it repeats for ever, as on insertion.
bool repeatsForever(const KelDataLoop& loop) {
    return loop.infinite || loop.count < 1 || loop.count > kMaxCount;
}

// Hands each loop of the row to use as its start mark and its jump back.
template <typename Use>
void eachLoop(const std::vector<const KelResourceInfo*>& row, Use&& use) {
    for (const KelResourceInfo* entry : row) {
        const auto* loop = dynamic_cast<const KelDataLoop*>(entry->data.get());
        // Entries of other types in the row are passed over, and so is a loop entry without loop
        // data.
        if (entry->type != kLoops || !loop) continue;
        KelEventJump mark;
        mark.setTime(entry->start);
        KelEventJump back;
        back.setJumpBack(true);
        const bool forever = repeatsForever(*loop);
        // Count 3 is sent as repeat value 2; makeResources adds the one back. An endless loop
        // leaves the jump's own repeat value alone.
        if (!forever) back.setRepeatCount(loop->count - 1);
        back.setInfinite(forever);
        back.setTime(entry->end);
        use(mark, back);
    }
}

}  // namespace

std::string KelResourceMakerLoop::loopName(const KelDataLoop& loop) {
    return loop.infinite ? modelText(msg::kInfiniteLoopName)
                         : formatModelText(msg::kLoopName, std::to_string(loop.count));
}

bool KelResourceMakerLoop::accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) {
    if (isVersionTwoWorkspace(settings)) return false;
    return (record.flags & KelPlacementRecord::kDataSet) && (record.flags & KelPlacementRecord::kTypeSet) &&
           record.type == kLoops;
}

void KelResourceMakerLoop::insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                                          KelWorkspaceSettings&, std::vector<std::uint32_t>& newIds) {
    auto data = std::make_unique<KelDataLoop>();
    data->count = firstDataWord(record);
    // loopName looks only at this flag, so it is set here for the same counts that repeatsForever
    // treats as endless: data words 0 and 16 both give an infinite loop, 15 a finite one.
    data->infinite = data->count < 1 || data->count > kMaxCount;
    auto entry = std::make_unique<KelResourceInfo>();
    entry->type = kLoops;
    entry->channel = 0;
    entry->length = kNewLengthMs;
    entry->name = loopName(*data);
    entry->lead = static_cast<std::uint32_t>(std::max(0, data->getDecodeTimeMs()));
    entry->data = std::move(data);
    entry->id = m_registry.nextResourceId();
    // Copied before the move, since entry is null once the pool owns it.
    const std::uint32_t id = entry->id;
    pool.emplace(id, std::move(entry));
    newIds.push_back(id);
}

void KelResourceMakerLoop::makeEvents(const std::vector<const KelResourceInfo*>& row,
                                      const KelWorkspaceSettings& settings, kel::model::KelFile& kelFile) {
    if (isVersionTwoWorkspace(settings)) return;
    if (kelFile.tracks.empty()) kelFile.tracks.resize(1);
    auto& track = kelFile.tracks[0];
    eachLoop(row, [&](KelEventJump& mark, KelEventJump& back) {
        track.push_back(std::make_unique<KelEventJump>(mark));
        track.push_back(std::make_unique<KelEventJump>(back));
    });
}

bool KelResourceMakerLoop::addEventEnds(const std::vector<const KelResourceInfo*>& row,
                                        const KelWorkspaceSettings& settings, kel::model::KelFile&,
                                        KelEventEnds& ends) {
    // True with nothing added: makeEvents writes no jumps for this version either.
    if (isVersionTwoWorkspace(settings)) return true;
    eachLoop(row, [&](const KelEventJump& mark, const KelEventJump& back) {
        ends.add(0, mark);
        ends.add(0, back);
    });
    return true;
}

void KelResourceMakerLoop::makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack,
                                         std::uint32_t, KelWorkspaceSettings& settings,
                                         const kel::model::KelChunkList&) {
    if (isVersionTwoWorkspace(settings) || eventsByTrack.empty()) return;
    // Holds the loop whose jump back has not come yet. One still open after the last event is
    // dropped and does not reach the pool.
    std::unique_ptr<KelResourceInfo> open;
    int openId = 0;
    for (const kel::model::KelEvent* event : eventsByTrack.front()) {
        const auto* jump = dynamic_cast<const KelEventJump*>(event);
        if (!jump) continue;
        if (!jump->isJumpBack()) {
            if (open) continue;  // a start mark inside an open loop changes nothing
            open = std::make_unique<KelResourceInfo>();
            openId = jump->getJumpId();
            open->type = kLoops;
            open->channel = 0;
            open->placed = true;
            open->start = jump->getTime();
            open->data = std::make_unique<KelDataLoop>();
            open->lead = static_cast<std::uint32_t>(std::max(0, open->data->getDecodeTimeMs()));
            continue;
        }
        // A jump back counts only when its id matches the open mark; otherwise it is logged if
        // there is a reporter, and an open loop stays open for a later match.
        if (!open || jump->getJumpId() != openId) {
            if (ModelReporter* reporter = m_registry.reporter())
                reporter->log(msg::kJumpWithoutLoop,
                              formatModelText(msg::kJumpWithoutLoop, std::to_string(jump->getJumpId())));
            continue;
        }
        // A repeat value of 0 is a loop played once more, as a loop of count 1 is sent.
        auto& loop = static_cast<KelDataLoop&>(*open->data);
        loop.infinite = jump->isInfinite();
        loop.count = jump->getRepeatCount() + 1;
        // The end is held at or after the start, so the unsigned length below cannot wrap.
        open->end = std::max(jump->getTime(), open->start);
        open->length = open->end - open->start;
        open->name = loopName(loop);
        // The id is drawn only now, so unfinished loops use none up.
        open->id = m_registry.nextResourceId();
        const std::uint32_t id = open->id;
        // The move leaves open null, which lets the next start mark begin a new loop.
        pool.emplace(id, std::move(open));
    }
}

}  // namespace kel::forge
