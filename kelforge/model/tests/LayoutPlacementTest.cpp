/*
 * Drives edits through the layout and checks where entries end up, which edits are refused and
 * what undo brings back. An edit is a record whose flags tell which of its fields count.
 * checkPlacement judges such a record against a pool entry, placeResource puts unplaced entries on
 * tracks, and moveResources changes placed ones. Starts are snapped to the tempo map's grid, which
 * is 10 ms until a placed song sets another. Inserting entries adds to the undo history too, so
 * tests that count steps clear it first.
 */
#include <gtest/gtest.h>

#include "LayoutTestSupport.h"
#include "kelforge/ModelError.h"

namespace kel::forge::test {
namespace {

using R = KelPlacementRecord;

KelPlacementRecord edit(std::uint32_t flags, std::uint32_t id) {
    KelPlacementRecord record;
    record.flags = flags | R::kIdSet;
    record.id = id;
    return record;
}

TEST(PlacementCheck, EditsAreRefusedOrGivenTheirFitMode) {
    struct Case {
        const char* what;
        int major;
        int type;
        std::uint32_t length;
        bool fixed;
        bool placed;
        std::uint32_t flags;
        std::int32_t channel;
        std::uint32_t start, end, newLength;
        int expected;
        // Whether the checked copy still counts as placed. A change of channel takes it off its
        // track, so it has to be fitted anew.
        bool stillPlaced;
    };
    // Besides a refusal, the result tells which kind of fit the edit needs: 2 when the entry is
    // not yet placed or keeps its length, 3 for a resize at the start, 4 for one at the end.
    const int refused = kPlacementRefused, free = 2, keepStart = 3, keepEnd = 4;
    // Placed entries begin at 100, so the 100 ms wave may move to 500 to 600, but 90 to 200 would
    // make it 110 ms and its length is fixed. Frames may be resized although their content reports
    // a fixed length. They must also last the version's shortest frame time, 166 ms for 5.xx and
    // 250 ms for 3.xx, so 170 ms passes only for the former. An end of 50 with a length of 60
    // would mean a start at -10.
    const Case cases[] = {
        {"text of 15 ms", 3, 3, 100, false, false, R::kStartSet | R::kLengthSet, 0, 0, 0, 15, refused, false},
        {"wipe of 15 ms", 3, 4, 100, false, false, R::kStartSet | R::kLengthSet, 0, 0, 0, 15, free, false},
        {"frame of 150 ms at 5.xx", 5, 8, 300, true, false, R::kStartSet | R::kLengthSet, 0, 0, 0, 150,
         refused, false},
        {"frame of 170 ms at 5.xx", 5, 8, 300, true, false, R::kStartSet | R::kLengthSet, 0, 0, 0, 170, free,
         false},
        {"frame of 170 ms at 3.xx", 3, 8, 300, true, false, R::kStartSet | R::kLengthSet, 0, 0, 0, 170,
         refused, false},
        {"start after end", 3, 3, 100, false, false, R::kStartSet, 0, 500, 0, 0, refused, false},
        {"wave to channel 4", 3, 2, 100, true, true, R::kChannelSet, 4, 0, 0, 0, refused, true},
        {"wave to channel -1", 3, 2, 100, true, true, R::kChannelSet, -1, 0, 0, 0, refused, true},
        {"wave to channel 3", 3, 2, 100, true, true, R::kChannelSet, 3, 0, 0, 0, free, false},
        {"wave moved", 3, 2, 100, true, true, R::kStartSet | R::kEndSet, 0, 500, 600, 0, free, true},
        {"wave resized at its start", 3, 2, 100, true, true, R::kStartSet | R::kEndSet, 0, 90, 200, 0,
         refused, true},
        {"wave resized at its end", 3, 2, 100, true, true, R::kEndSet | R::kLengthSet, 0, 0, 250, 150,
         refused, true},
        {"text resized at its start", 3, 3, 100, false, true, R::kStartSet | R::kEndSet, 0, 90, 200, 0,
         keepStart, true},
        {"text resized at its end", 3, 3, 100, false, true, R::kEndSet | R::kLengthSet, 0, 0, 250, 150,
         keepEnd, true},
        {"frame resized at its end", 3, 8, 300, true, true, R::kEndSet | R::kLengthSet, 0, 0, 500, 400,
         keepEnd, true},
        {"rename only", 3, 3, 100, false, true, R::kNameSet, 0, 0, 0, 0, free, true},
        {"end before length", 3, 3, 100, false, true, R::kEndSet | R::kLengthSet, 0, 0, 50, 60, refused,
         true},
    };
    for (const Case& c : cases) {
        LayoutFixture f(c.major, 0);
        const std::uint32_t id = f.insertTimed(c.type, c.length, 0, c.fixed);
        if (c.placed) {
            ASSERT_TRUE(f.place(id, 100)) << c.what;
        }
        KelPlacementRecord record = edit(c.flags, id);
        record.channel = c.channel;
        record.start = c.start;
        record.end = c.end;
        record.length = c.newLength;
        KelResourceCopy out;
        EXPECT_EQ(f.layout->checkPlacement(record, f.layout->findPoolEntry(id), out), c.expected) << c.what;
        if (c.expected != refused) {
            EXPECT_EQ(out.placed, c.stillPlaced) << c.what;
        }
    }
}

TEST(Placement, DroppedEntriesLandOnTheGridOutsideLeadsAndTheFirstTick) {
    struct Case {
        const char* what;
        int type;
        int decodeMs;
        std::uint32_t dropAt;
        std::uint32_t landsAt;
    };
    // A lead of 300 ms has to fit before the start, so the image cannot begin earlier than 300.
    // The wave at 0 moves past the first tick to 10. Otherwise the nearest grid point counts and a
    // tie goes up: 1003 becomes 1000, 1005 becomes 1010.
    for (const Case& c :
         {Case{"image with a 300 ms lead at 0", 1, 300, 0, 300}, Case{"wave at 0", 2, 0, 0, 10},
          Case{"text at 1003", 3, 0, 1003, 1000}, Case{"text at 1005", 3, 0, 1005, 1010},
          Case{"text at 1000", 3, 0, 1000, 1000}, Case{"MIDI at 7", 0, 0, 7, 10}}) {
        LayoutFixture f;
        const std::uint32_t id = f.insertTimed(c.type, 100, c.decodeMs, c.type == 2);
        ASSERT_TRUE(f.place(id, c.dropAt)) << c.what;
        EXPECT_EQ(f.startOf(id), c.landsAt) << c.what;
        EXPECT_EQ(f.layout->findPoolEntry(id).end, c.landsAt + 100) << c.what;
        EXPECT_TRUE(f.layout->findPoolEntry(id).placed);
    }
}

TEST(Placement, EntriesDroppedTogetherArePlacedBackToBack) {
    LayoutFixture f;
    const std::uint32_t a = f.insert(3, 100);
    const std::uint32_t b = f.insert(3, 150);
    // Leaves the placement as the one recorded step, which shows that the pair is undone together.
    f.layout->clearHistory();
    KelLayoutOutputs out;
    ASSERT_TRUE(f.layout->placeResource({LayoutFixture::at(a, 200, 100), LayoutFixture::at(b, 200, 150)}, out,
                                        KeepGroup::No, 0));
    EXPECT_EQ(f.startOf(a), 200u);
    EXPECT_EQ(f.startOf(b), 300u);
    EXPECT_EQ(out.placed.size(), 2u);
    EXPECT_EQ(f.layout->undoHistory().size(), 1u);
}

TEST(Placement, OverlapsPushTheEntryToTheNearestFreePlace) {
    LayoutFixture f;
    const std::uint32_t a = f.insert(3, 100);
    const std::uint32_t b = f.insert(3, 100);
    const std::uint32_t c = f.insert(3, 100);
    ASSERT_TRUE(f.place(a, 500));
    ASSERT_TRUE(f.place(b, 520));  // nearer the end of a than the start before it
    EXPECT_EQ(f.startOf(b), 600u);
    // At 450 the entry would run into the one at 500. Ending at 500 takes a shift of 50, to 400,
    // while the next gap after it opens only at 700.
    ASSERT_TRUE(f.place(c, 450));
    EXPECT_EQ(f.startOf(c), 400u);
}

TEST(Placement, ALoneFrameThatTheFitMovesIsRefusedWith10178) {
    LayoutFixture f;
    const std::uint32_t frame = f.insertTimed(8, 300, 0, true);
    const LayoutState before = LayoutState::of(*f.layout);
    // The grid would shift 5 to 10. For a frame dropped by itself that raises an error, and
    // neither the layout nor the history keeps a trace. At 10 no shift is needed and the frame is
    // accepted.
    EXPECT_EQ(errorId([&] { f.place(frame, 5); }), msg::kFrameWouldMove);
    EXPECT_EQ(LayoutState::of(*f.layout), before);
    EXPECT_TRUE(f.layout->undoHistory().empty());
    EXPECT_TRUE(f.place(frame, 10));
}

TEST(Placement, FramesPlacedAsAGroupKeepTheirSpacing) {
    LayoutFixture f;
    std::vector<std::uint32_t> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(f.insertTimed(8, 200, 0, true));
    KelLayoutOutputs out;
    // The group moves as one: the 5 ms that bring the first frame to 10 are added to the others as
    // well, so the starts stay 300 ms apart. Unlike a lone frame, a group may be shifted by the
    // fit.
    ASSERT_TRUE(
        f.layout->placeResource({LayoutFixture::at(frames[0], 5, 200), LayoutFixture::at(frames[1], 305, 200),
                                 LayoutFixture::at(frames[2], 605, 200)},
                                out, KeepGroup::Yes, 0));
    EXPECT_EQ(f.startOf(frames[0]), 10u);
    EXPECT_EQ(f.startOf(frames[1]), 310u);
    EXPECT_EQ(f.startOf(frames[2]), 610u);
}

TEST(Placement, TheFirstFrameCarriesTheAnimationsLead) {
    LayoutFixture f;
    const std::uint32_t animation = f.insert(7, 1000);
    auto& animationData = static_cast<KelDataAnimation&>(*f.layout->findPoolEntry(animation).data);
    animationData.decodeTimeMs = 120;
    std::vector<std::uint32_t> frames;
    for (int i = 0; i < 2; ++i) {
        frames.push_back(f.insert(8, 300, nullptr, 0, animation));
        // The frame's content reads the decoding time from its parent, so it needs this pointer
        // besides the linked id of the entry.
        f.layout->findPoolEntry(frames.back()).data->setParent(&animationData);
    }
    ASSERT_TRUE(f.place(frames[0], 500));
    EXPECT_EQ(f.layout->findPoolEntry(frames[0]).lead, 120u);
    // Placed before it, the other frame takes the lead over.
    ASSERT_TRUE(f.place(frames[1], 150));
    // The lead follows the order in time, not the order of placing. The frame at 150 now comes
    // first, and its 120 ms fit in front of it, from 30 on.
    EXPECT_EQ(f.layout->findPoolEntry(frames[1]).lead, 120u);
    EXPECT_EQ(f.layout->findPoolEntry(frames[0]).lead, 0u);
}

TEST(Placement, AMidiEntryTimed96At120RegridsEveryOtherEntry) {
    LayoutFixture f;
    const std::uint32_t midi = f.insert(0, 2000, timedSong(96, 120));
    std::vector<std::uint32_t> others{f.insert(3, 100), f.insert(5, 100), f.insertTimed(1, 100, 0, false),
                                      f.insert(2, 100, nullptr, 1)};
    f.layout->clearHistory();
    const std::uint32_t starts[] = {100, 250, 730, 1210};
    for (std::size_t i = 0; i < others.size(); ++i) ASSERT_TRUE(f.place(others[i], starts[i]));
    const LayoutState before = LayoutState::of(*f.layout);
    const std::size_t depth = f.layout->undoHistory().size();

    // Placing the song replaces the 10 ms grid with one of 5.208 ms and moves the placed entries
    // onto it. The text at 100 goes to 99, since 19 ticks make 98.96.
    ASSERT_TRUE(f.place(midi, 0));
    ASSERT_EQ(f.layout->tempoMap().segments().size(), 1u);
    EXPECT_DOUBLE_EQ(f.layout->tempoMap().segments()[0].msPerTick, 60000.0 / 96 / 120);
    for (const std::uint32_t id : others) {
        const std::uint32_t start = f.startOf(id);
        // A start that snapping down leaves unchanged is a grid point.
        EXPECT_EQ(f.layout->tempoMap().snap(start, SnapMode::Down), start) << id;
        EXPECT_TRUE(f.layout->findPoolEntry(id).placed) << id;
    }
    EXPECT_EQ(f.startOf(others[0]), 99u);
    // The song takes more than one step in the history, so undoing it means going back to the
    // depth noted before, not just one step.
    EXPECT_GT(f.layout->undoHistory().size(), depth + 1);

    // Undone, the grid goes back with it.
    KelLayoutOutputs out;
    f.layout->undo(static_cast<int>(f.layout->undoHistory().size() - depth), out);
    EXPECT_EQ(LayoutState::of(*f.layout), before) << LayoutState::of(*f.layout).differenceFrom(before);
    const std::uint32_t text = f.insert(3, 100);
    // On the song's grid the nearest point to 1503 would be 1505, at 289 ticks, so landing on 1500
    // shows that the 10 ms grid is back.
    ASSERT_TRUE(f.place(text, 1503));
    EXPECT_EQ(f.startOf(text), 1500u);
}

// With two songs placed, the one with the lower id sets the grid, wherever the two stand
// and in whichever order they were placed.
TEST(Placement, TheSongWithTheLowerIdSetsTheGrid) {
    LayoutFixture f;
    const std::uint32_t lower = f.insert(0, 1000, timedSong(96, 120));
    const std::uint32_t higher = f.insert(0, 1000, timedSong(48, 100));
    f.layout->clearHistory();
    const auto leads = [&](std::uint32_t song, double msPerTick) {
        const auto& segments = f.layout->tempoMap().segments();
        return segments.back().msPerTick == msPerTick && segments.back().position == f.startOf(song);
    };
    ASSERT_TRUE(f.place(higher, 0));
    EXPECT_TRUE(leads(higher, 60000.0 / 48 / 100));
    ASSERT_TRUE(f.place(lower, 3000));
    EXPECT_TRUE(leads(lower, 60000.0 / 96 / 120));

    KelLayoutOutputs out;
    // Taking the lower song away hands the grid back to the other one's 12.5 ms ticks, and a
    // single undo reverses that.
    f.layout->removeResourcesFromLayout({lower}, out);
    EXPECT_TRUE(leads(higher, 60000.0 / 48 / 100));
    f.layout->undo(1, out);
    EXPECT_TRUE(leads(lower, 60000.0 / 96 / 120));
}

TEST(Placement, PlacedOrUnknownEntriesAreNotPlacedAgain) {
    LayoutFixture f;
    const std::uint32_t a = f.insert(3, 100);
    ASSERT_TRUE(f.place(a, 100));
    const LayoutState before = LayoutState::of(*f.layout);
    KelLayoutOutputs out;
    EXPECT_FALSE(f.layout->placeResource({LayoutFixture::at(a, 500, 100)}, out, KeepGroup::No, 0));
    EXPECT_FALSE(f.layout->placeResource({LayoutFixture::at(99, 500, 100)}, out, KeepGroup::No, 0));
    const std::uint32_t b = f.insert(3, 100);
    f.layout->clearHistory();
    // Naming the same entry twice refuses the whole call, so it is not placed even once.
    EXPECT_FALSE(f.layout->placeResource({LayoutFixture::at(b, 500, 100), LayoutFixture::at(b, 900, 100)},
                                         out, KeepGroup::No, 0));
    // A wave on a channel without a track.
    const std::uint32_t wave = f.insert(2, 100, nullptr, 7);
    f.layout->clearHistory();
    EXPECT_FALSE(f.place(wave, 500));
    // Only the tracks are compared, because the entries inserted meanwhile have changed the pool.
    EXPECT_EQ(LayoutState::of(*f.layout).tracks, before.tracks);
    EXPECT_TRUE(f.layout->undoHistory().empty());
}

TEST(Placement, SearchesNearTheEndOfTheTimelineRefuseInsteadOfWrapping) {
    LayoutFixture f;
    const std::uint32_t a = f.insert(3, 100);
    const std::uint32_t b = f.insert(3, 100);
    ASSERT_TRUE(f.place(a, 0xFFFFFF00u));
    KelResourceCopy late = KelResourceCopy::of(f.layout->findPoolEntry(b));
    late.start = 0xFFFFFF20u;
    late.length = 200;
    late.end = late.start + 200;
    // The first entry ends at 0xFFFFFF64. Starting there, 200 ms more would pass the 32-bit limit,
    // so the forward search gives up and does not return a small wrapped time.
    EXPECT_EQ(f.layout->findEarliestFit(late, 0), KelLayout::kNoFit);
    KelResourceCopy early = late;
    early.start = 0;
    early.end = 100;
    early.lead = 150;
    // Going back from 0 leaves no room for a lead of 150 ms.
    EXPECT_EQ(f.layout->findLatestFit(early, 0), KelLayout::kNoFit);
    KelLayoutOutputs out;
    EXPECT_FALSE(f.layout->placeResource({LayoutFixture::at(b, 0xFFFFFFF0u, 100)}, out, KeepGroup::No, 0));
    EXPECT_FALSE(f.layout->findPoolEntry(b).placed);
}

TEST(Move, ResizingAudioAtItsStartIsRefusedUnlessAllowed) {
    for (const bool allowed : {false, true}) {
        LayoutFixture f;
        const std::uint32_t wave = f.insertTimed(2, 100, 0, true);
        ASSERT_TRUE(f.place(wave, 500));
        KelPlacementRecord record = edit(R::kStartSet | R::kEndSet, wave);
        record.start = 450;
        record.end = 600;
        std::vector<std::uint32_t> changed;
        KelLayoutOutputs out;
        // The range 450 to 600 makes 150 ms out of 100. The last argument decides whether a fixed
        // length may change this way; without it the entry keeps its start and length, and no
        // error is raised.
        f.layout->moveResources({record}, changed, out, allowed);
        EXPECT_EQ(f.startOf(wave), allowed ? 450u : 500u);
        EXPECT_EQ(f.layout->findPoolEntry(wave).length, allowed ? 150u : 100u);
    }
}

TEST(Move, ChannelChangesOfWavesStayWithinTheirTracks) {
    LayoutFixture f;
    const std::uint32_t wave = f.insertTimed(2, 100, 0, true);
    ASSERT_TRUE(f.place(wave, 500));
    std::vector<std::uint32_t> changed;
    KelLayoutOutputs out;
    KelPlacementRecord record = edit(R::kChannelSet, wave);
    record.channel = 4;
    // Waves have channels 0 to 3, so a move to 4 leaves the entry as it is, without an error.
    f.layout->moveResources({record}, changed, out, false);
    EXPECT_EQ(f.layout->findPoolEntry(wave).channel, 0);
    record.channel = 3;
    f.layout->moveResources({record}, changed, out, false);
    EXPECT_EQ(f.layout->findPoolEntry(wave).channel, 3);
    EXPECT_TRUE(f.layout->findPoolEntry(wave).placed);
    const auto& counts = f.layout->trackUseCounts();
    // A track whose last entry has left is dropped from the counts, so the one remaining key is
    // that of channel 3.
    EXPECT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.begin()->first.channel, 3);
}

}  // namespace
}  // namespace kel::forge::test
