/*
 * Exercises the layout's undo and redo by editing a fresh fixture, stepping back and forward, and
 * comparing the outcome. Where a whole layout must come back, a LayoutState taken before the edit
 * is compared with one taken after the undo, so a field left behind shows up even if no single
 * check names it. Other tests look at the start, lead, name or store membership that an edit
 * should change, or count history steps to see which edits merged. Because clearHistory or a
 * remembered depth sets the zero point for those counts, the snapshot, the edit and the undo have
 * to stay in that order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "LayoutTestSupport.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"

namespace kel::forge::test {
namespace {

using R = KelPlacementRecord;

bool contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Builds the request for a move in time: start and end are both flagged, with the end derived from
// the length, so 300 with length 100 asks for 300 to 400.
KelPlacementRecord drag(std::uint32_t id, std::uint32_t start, std::uint32_t length) {
    KelPlacementRecord record;
    record.flags = R::kIdSet | R::kStartSet | R::kEndSet;
    record.id = id;
    record.start = start;
    record.end = start + length;
    return record;
}

TEST(History, InsertUndoRedoAndANewEditDeletesTheRedoOnlyEntry) {
    LayoutFixture f;
    const std::uint32_t keep = f.insert(5, 100);
    const std::uint32_t id = f.insert(3, 100);
    KelLayoutOutputs out;
    // One step back reverses the second insert alone. The entry moves from the pool to the removed
    // store, where redo can still find it, and counts as redo-only because no undo step leads to
    // it.
    f.layout->undo(1, out);
    EXPECT_FALSE(f.layout->getResourcePool().contains(id));
    EXPECT_TRUE(f.layout->removedStore().contains(id));
    EXPECT_EQ(f.layout->redoOnlyIds(), std::vector<std::uint32_t>{id});
    EXPECT_TRUE(contains(out.removedFromPool, id));

    f.layout->redo(1, out);
    EXPECT_TRUE(f.layout->getResourcePool().contains(id));
    EXPECT_TRUE(f.layout->redoOnlyIds().empty());

    // Brought back by redo and removed again, the entry belongs to the undo history.
    f.layout->removeResourcesFromPool({id}, out);
    // A new edit drops entries that redo alone could reach. This one must survive it, since
    // undoing the removal still needs the stored entry.
    f.insert(6, 100);
    EXPECT_TRUE(f.layout->removedStore().contains(id));
    // Two steps: the first takes back the insert just made, the second the removal, which returns
    // the entry to the pool.
    f.layout->undo(2, out);
    EXPECT_TRUE(f.layout->getResourcePool().contains(id));

    // This reverses the entry's own insert, making it redo-only again, so the placement that
    // follows has something to delete for good.
    f.layout->undo(1, out);
    EXPECT_TRUE(f.layout->removedStore().contains(id));
    ASSERT_TRUE(f.place(keep, 100));  // a new edit
    EXPECT_FALSE(f.layout->removedStore().contains(id));
    EXPECT_FALSE(f.layout->getResourcePool().contains(id));
    EXPECT_TRUE(f.layout->redoOnlyIds().empty());
    EXPECT_TRUE(f.layout->redoHistory().empty());
}

TEST(History, APlacedEntryRemovedFromThePoolComesBackPlaced) {
    LayoutFixture f;
    // Channel 2 is chosen so that the track key and the channel reported after the undo can both
    // be checked against a known value.
    const std::uint32_t id = f.insert(2, 100, nullptr, 2);
    ASSERT_TRUE(f.place(id, 300));
    const LayoutState placed = LayoutState::of(*f.layout);
    KelLayoutOutputs out;
    f.layout->removeResourcesFromPool({id}, out);
    EXPECT_TRUE(f.layout->trackUseCounts().empty());
    // Either report is enough: the entry listed as removed from the layout, or its track listed as
    // emptied, as it was the sole wave there.
    EXPECT_TRUE(contains(out.removedFromLayout, id) || !out.emptiedTracks.empty());
    // The lookup by key needs the track to exist still: removal empties it but leaves it in place,
    // while its use count disappears.
    EXPECT_TRUE(f.layout->tracks().at({2, 2, {}}).empty());

    KelLayoutOutputs undone;
    f.layout->undo(1, undone);
    EXPECT_EQ(LayoutState::of(*f.layout), placed) << LayoutState::of(*f.layout).differenceFrom(placed);
    EXPECT_TRUE(contains(undone.addedToPool, id));
    EXPECT_TRUE(contains(undone.placed, id));
    // The track went from unused to used through the undo, so it is reported once along with the
    // entry.
    ASSERT_EQ(undone.usedTracks.size(), 1u);
    EXPECT_EQ(undone.usedTracks[0].channel, 2);

    f.layout->redo(1, undone);
    EXPECT_TRUE(f.layout->removedStore().contains(id));
    EXPECT_TRUE(f.layout->trackUseCounts().empty());
}

TEST(History, TwoDragsOfOneEntryUndoInOneStep) {
    LayoutFixture f;
    const std::uint32_t id = f.insert(3, 100);
    // Forgets the insert, so the history counted below holds the placement and the drags alone.
    f.layout->clearHistory();
    ASSERT_TRUE(f.place(id, 100));
    const LayoutState before = LayoutState::of(*f.layout);
    std::vector<std::uint32_t> changed;
    KelLayoutOutputs out;
    f.layout->moveResources({drag(id, 300, 100)}, changed, out, false);
    f.layout->moveResources({drag(id, 700, 100)}, changed, out, false);
    EXPECT_EQ(f.startOf(id), 700u);
    // Three edits but two steps: the placement at 100, and the drags to 300 and 700 merged into
    // one. A single undo therefore goes from 700 straight to 100, skipping 300.
    EXPECT_EQ(f.layout->undoHistory().size(), 2u);
    f.layout->undo(1, out);
    EXPECT_EQ(LayoutState::of(*f.layout), before) << LayoutState::of(*f.layout).differenceFrom(before);
    f.layout->redo(1, out);
    EXPECT_EQ(f.startOf(id), 700u);
}

TEST(History, ChangesOfOtherEntriesDoNotMerge) {
    LayoutFixture f;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(f.insert(3 + i, 100));
    f.layout->clearHistory();
    const LayoutState original = LayoutState::of(*f.layout);
    // Makes a change whose two sides differ in the name alone. The before side is read from the
    // pool at the time of the call, so it holds the name given by the previous group.
    const auto rename = [&](std::uint32_t id, const char* name) {
        KelResourceCopy before = KelResourceCopy::of(f.layout->findPoolEntry(id));
        KelResourceCopy after = before;
        after.name = name;
        return KelChangeRequest{before, after, KelChangeKind::Changed};
    };
    KelLayoutOutputs out;
    f.layout->applyChanges({rename(ids[0], "a"), rename(ids[1], "b")}, out);
    f.layout->applyChanges({rename(ids[2], "c"), rename(ids[3], "d")}, out);
    // The two groups share no entry, so the second cannot be folded into the first.
    EXPECT_EQ(f.layout->undoHistory().size(), 2u);
    // Only the last pair merges: the group before stays, or the rename of ids[2] could not be undone.
    f.layout->applyChanges({rename(ids[0], "e"), rename(ids[3], "f")}, out);
    EXPECT_EQ(f.layout->undoHistory().size(), 3u);
    // Every pair merges: one step.
    f.layout->applyChanges({rename(ids[0], "g"), rename(ids[3], "h")}, out);
    EXPECT_EQ(f.layout->undoHistory().size(), 3u);
    EXPECT_EQ(f.layout->findPoolEntry(ids[0]).name, "g");
    // Three steps cover four applied groups, because the last was merged; undoing them all must
    // bring back the names from before the first rename.
    f.layout->undo(3, out);
    EXPECT_EQ(LayoutState::of(*f.layout), original) << LayoutState::of(*f.layout).differenceFrom(original);
}

// Answers yes to questions and keeps the ids of notices in order, so a test can check how often
// the user would be told something.
class CountingReporter : public ModelReporter {
public:
    bool ask(std::uint32_t, const std::string&) override { return true; }
    void notify(std::uint32_t id, const std::string&) override { notices.push_back(id); }
    void log(std::uint32_t, const std::string&) override {}
    std::vector<std::uint32_t> notices;
};

TEST(History, WavesInTheFirstTickMoveOutAndPushTheWavesTheyReach) {
    // Declared before the fixture so that it is destroyed after it: the layout built below holds a
    // pointer to it.
    CountingReporter reporter;
    LayoutFixture f;
    // The fixture's layout is replaced before the first insert, since entries and ids belong to
    // the layout they were inserted into.
    f.layout = std::make_unique<KelLayout>(f.settings, kWorkspaceVersion, f.registry, &reporter);
    const std::uint32_t first = f.insert(2, 100);
    const std::uint32_t second = f.insert(2, 100, nullptr, 1);
    const std::uint32_t third = f.insert(2, 100, nullptr, 2);
    const std::uint32_t last = f.insert(2, 100, nullptr, 3);
    // With 10 ms ticks, 0 and 5 lie in the first tick and 50 and 400 do not. The first wave moves
    // to 10 and then ends at 110, which reaches the second at 50 and pushes it to 110. The third
    // moves to 10 as well, and the last is out of reach.
    const std::uint32_t starts[] = {0, 50, 5, 400};
    const std::uint32_t ids[] = {first, second, third, last};
    std::vector<KelChangeRequest> requests;
    for (int i = 0; i < 4; ++i) {
        KelResourceCopy at = KelResourceCopy::of(f.layout->findPoolEntry(ids[i]));
        at.start = starts[i];
        at.end = starts[i] + 100;
        // Applying the starts as changes puts the waves inside the first tick as given, leaving
        // alignWavesToTick to move them.
        requests.push_back({at, {}, KelChangeKind::AddedToLayout});
    }
    KelLayoutOutputs out;
    f.layout->applyChanges(requests, out);
    std::vector<std::uint32_t> changed;
    f.layout->alignWavesToTick(changed, true);
    EXPECT_EQ(f.startOf(first), 10u);
    EXPECT_EQ(f.layout->findPoolEntry(first).end, 110u);
    EXPECT_EQ(f.startOf(second), 110u);
    EXPECT_EQ(f.startOf(third), 10u);
    EXPECT_EQ(f.startOf(last), 400u);
    EXPECT_EQ(changed, (std::vector<std::uint32_t>{first, second, third}));
    // Three waves moved, yet the notice is given once for the whole alignment.
    EXPECT_EQ(reporter.notices, std::vector<std::uint32_t>{msg::kAudioOffsetByTick});
}

TEST(History, WavesMovedByASongComeBackWithItsUndo) {
    LayoutFixture f;
    const std::uint32_t midi = f.insert(0, 1000, timedSong(48, 60));  // ticks of 20.8 ms
    const std::uint32_t wave = f.insertTimed(2, 100, 0, true);
    ASSERT_TRUE(f.place(wave, 10));
    const LayoutState before = LayoutState::of(*f.layout);
    // The depth is remembered because placing the song may record more than one step; the undo
    // below takes back however many were added.
    const std::size_t depth = f.layout->undoHistory().size();
    ASSERT_TRUE(f.place(midi, 0));
    // The song's first tick lasts 60000 / (48 * 60) = 20.8 ms, so a wave at 10 falls inside it and
    // goes to the next whole millisecond, 21.
    EXPECT_EQ(f.startOf(wave), 21u);
    KelLayoutOutputs out;
    f.layout->undo(static_cast<int>(f.layout->undoHistory().size() - depth), out);
    EXPECT_EQ(LayoutState::of(*f.layout), before) << LayoutState::of(*f.layout).differenceFrom(before);
}

// A moved song moves the waves of its first tick while the move is recorded, before the
// layout follows the new grid: the move's step takes them back, also with whole entries recorded.
TEST(History, WavesMovedByAMovedSongComeBackWithItsUndo) {
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole entries" : "changed fields");
        LayoutFixture f;
        f.layout->recordWholeEntries(whole);
        const std::uint32_t midi = f.insert(0, 1000, timedSong(48, 60));  // ticks of 20.8 ms
        const std::uint32_t wave = f.insertTimed(2, 100, 0, true);
        const std::uint32_t text = f.insert(3, 100);
        ASSERT_TRUE(f.place(wave, 10));
        ASSERT_TRUE(f.place(text, 500));
        ASSERT_TRUE(f.place(midi, 2000));
        // While the song starts at 2000, its longer ticks do not touch the wave, so the shift to
        // 21 can come from the move alone.
        ASSERT_EQ(f.startOf(wave), 10u);
        const LayoutState before = LayoutState::of(*f.layout);
        const std::size_t depth = f.layout->undoHistory().size();
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kEndSet;
        record.id = midi;
        record.start = 0;
        record.end = 1000;
        std::vector<std::uint32_t> changed;
        KelLayoutOutputs out;
        ASSERT_TRUE(f.layout->moveResources({record}, changed, out, false));
        EXPECT_EQ(f.startOf(midi), 0u);
        EXPECT_EQ(f.startOf(wave), 21u);
        f.layout->undo(static_cast<int>(f.layout->undoHistory().size() - depth), out);
        EXPECT_EQ(LayoutState::of(*f.layout), before) << LayoutState::of(*f.layout).differenceFrom(before);
    }
}

TEST(History, RemovingAFrameHandsTheLeadToTheNextAndUndoGivesItBack) {
    LayoutFixture f;
    const std::uint32_t animation = f.insert(7, 1000);
    auto& animationData = static_cast<KelDataAnimation&>(*f.layout->findPoolEntry(animation).data);
    // The decoding time of the animation becomes the lead of its first placed frame, here 100 ms,
    // while a frame following directly gets none.
    animationData.decodeTimeMs = 100;
    std::vector<std::uint32_t> frames;
    for (int i = 0; i < 2; ++i) {
        frames.push_back(f.insert(8, 300, nullptr, 0, animation));
        f.layout->findPoolEntry(frames.back()).data->setParent(&animationData);
    }
    KelLayoutOutputs out;
    ASSERT_TRUE(f.layout->placeResource(
        {LayoutFixture::at(frames[0], 200, 300), LayoutFixture::at(frames[1], 500, 300)}, out, KeepGroup::Yes,
        0));
    EXPECT_EQ(f.layout->findPoolEntry(frames[0]).lead, 100u);
    EXPECT_EQ(f.layout->findPoolEntry(frames[1]).lead, 0u);
    const LayoutState before = LayoutState::of(*f.layout);
    // Both ways of removing a frame must hand the lead on. The second round can start from the
    // same layout because the undo of the first has been checked to restore it.
    for (const bool fromPool : {false, true}) {
        if (fromPool)
            f.layout->removeResourcesFromPool({frames[0]}, out);
        else
            f.layout->removeResourcesFromLayout({frames[0]}, out);
        // The second frame still starts at 500, so its lead now covers 400 to 500, time that the
        // removed frame had occupied.
        EXPECT_EQ(f.layout->findPoolEntry(frames[1]).lead, 100u);
        f.layout->undo(1, out);
        EXPECT_EQ(LayoutState::of(*f.layout), before) << LayoutState::of(*f.layout).differenceFrom(before);
    }
}

TEST(History, RenamingAnAnimationRenamesItsFramesInTheSameStep) {
    LayoutFixture f;
    const std::uint32_t animation = f.insert(7, 1000);
    std::vector<std::uint32_t> frames;
    for (int i = 0; i < 2; ++i) {
        auto frame = std::make_unique<KelDataAnimationFrame>();
        // Numbers count from zero while the names count from one, so frame 0 is expected as
        // "Frame#1".
        frame->number = i;
        frames.push_back(f.insert(8, 300, std::move(frame), 0, animation));
    }
    f.layout->clearHistory();
    const LayoutState before = LayoutState::of(*f.layout);
    KelPlacementRecord record;
    // With neither start nor end flagged, the same call that moves entries changes the name alone.
    record.flags = R::kIdSet | R::kNameSet;
    record.id = animation;
    record.name = "Wave";
    std::vector<std::uint32_t> changed;
    KelLayoutOutputs out;
    f.layout->moveResources({record}, changed, out, false);
    EXPECT_EQ(f.layout->findPoolEntry(frames[0]).name, "Wave Frame#1");
    EXPECT_EQ(f.layout->findPoolEntry(frames[1]).name, "Wave Frame#2");
    // The frames are renamed as a consequence and are not listed as changed; the list names just
    // the animation that was asked for.
    EXPECT_EQ(changed, std::vector<std::uint32_t>{animation});
    EXPECT_EQ(f.layout->undoHistory().size(), 1u);
    f.layout->undo(1, out);
    EXPECT_EQ(LayoutState::of(*f.layout), before) << LayoutState::of(*f.layout).differenceFrom(before);
}

}  // namespace
}  // namespace kel::forge::test
