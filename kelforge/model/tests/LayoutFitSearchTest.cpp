// The two fit searches over generated layouts against a scan of every start, and the layouts
// where the backward search once went wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "kelforge/ModelError.h"

namespace kel::forge::test {
namespace {

// A song that changes its tick at change ms: from the first timebase and tempo to the second.
std::unique_ptr<KelDataVorsyn> songChangingAt(std::uint32_t change, int timebase, int tempo,
                                              int firstTimebase = 48, int firstTempo = 125) {
    auto song = timedSong(firstTimebase, firstTempo);
    auto timing = std::make_unique<kel::model::KelEventTiming>();
    timing->setTimebase(timebase);
    timing->setTempo(tempo);
    timing->setTime(change);
    song->tracks[0].push_back(std::move(timing));
    return song;
}

// Entries put straight on their tracks where the test says, without the rules.
struct Board {
    std::uint32_t put(int type, std::uint32_t start, std::uint32_t length, std::uint32_t lead = 0,
                      int channel = 0, std::unique_ptr<KelData> data = nullptr) {
        const std::uint32_t id = f.insert(type, length, std::move(data), channel);
        KelResourceInfo& entry = f.layout->findPoolEntry(id);
        entry.start = start;
        entry.end = start + length;
        entry.length = length;
        entry.lead = lead;
        entry.placed = true;
        f.layout->addPlacement(entry);
        if (type == kMidi) f.layout->rebuildTempoList();
        return id;
    }

    static KelResourceCopy entry(int type, std::uint32_t start, std::uint32_t length, std::uint32_t lead = 0,
                                 int channel = 0) {
        KelResourceCopy c;
        c.type = type;
        c.channel = channel;
        c.start = start;
        c.length = length;
        c.end = start + length;
        c.lead = lead;
        return c;
    }

    LayoutFixture f;
};

// The scan: every start up to horizon, each checked against every rule.
struct Scan {
    Scan(const KelLayout& layout, const KelResourceCopy& entry, std::int64_t horizon) : fits(horizon) {
        const KelLayout::PlacementRules rules(layout, entry);
        for (std::int64_t s = 0; s < horizon; ++s) fits[s] = rules.fits(s);
    }
    // The earliest fitting start from on, or horizon when none comes before it.
    std::int64_t earliest(std::int64_t from) const {
        for (std::int64_t s = from; s < std::ssize(fits); ++s)
            if (fits[s]) return s;
        return std::ssize(fits);
    }
    // The latest fitting start from lowest to highest, or kNoFit.
    std::int64_t latest(std::int64_t highest, std::int64_t lowest) const {
        for (std::int64_t s = std::min<std::int64_t>(highest, std::ssize(fits) - 1); s >= lowest && s >= 0;
             --s)
            if (fits[s]) return s;
        return KelLayout::kNoFit;
    }
    std::vector<bool> fits;
};

// Both searches for entry from several starts and lower bounds, against the scan.
void expectSearchesAgreeWithScan(const KelLayout& layout, KelResourceCopy entry, std::mt19937& random,
                                 const std::string& what) {
    constexpr std::int64_t kHorizon = 7000;
    const Scan scan(layout, entry, kHorizon);
    for (int round = 0; round < 6; ++round) {
        entry.start = static_cast<std::uint32_t>(random() % 4500) + entry.lead;
        entry.end = entry.start + entry.length;
        const auto minStart = static_cast<std::uint32_t>(round % 2 ? random() % 3000 : 0);
        const std::string where =
            what + " from " + std::to_string(entry.start) + " after " + std::to_string(minStart);

        const std::int64_t from = std::max<std::int64_t>({minStart, entry.start, entry.lead});
        const std::int64_t earliest = scan.earliest(from);
        const std::int64_t forward = layout.findEarliestFit(entry, minStart);
        if (earliest < kHorizon)
            EXPECT_EQ(forward, earliest) << where;
        else
            EXPECT_TRUE(forward == KelLayout::kNoFit || forward >= kHorizon) << where << ": " << forward;

        const std::int64_t latest =
            scan.latest(std::int64_t{entry.end} - entry.length, std::int64_t{minStart} + entry.lead);
        const std::int64_t backward = layout.findLatestFit(entry, minStart);
        EXPECT_EQ(backward, latest == KelLayout::kNoFit ? KelLayout::kNoFit : latest + entry.length) << where;
    }
}

TEST(FitSearch, BothSearchesFindWhatAScanOfEveryStartFinds) {
    std::mt19937 random(81);
    const auto pick = [&](std::uint32_t below) { return static_cast<std::uint32_t>(random() % below); };
    for (int layoutNumber = 0; layoutNumber < 120; ++layoutNumber) {
        Board b;
        const std::string layoutName = "layout " + std::to_string(layoutNumber);
        // The grid: 10 ms ticks, or a song that changes to 5 or to 41 ms ticks.
        if (pick(3) != 0) {
            const bool fine = pick(2) == 0;
            b.put(kMidi, pick(800), 3000, 0, 0,
                  songChangingAt(pick(2000) + 100, fine ? 96 : 24, fine ? 120 : 60));
        }
        // An animation: runs of frames with gaps, the first carrying a lead.
        if (pick(4) != 0) {
            std::uint32_t at = pick(3000) + 200;
            const std::uint32_t frames = pick(4) + 1;
            for (std::uint32_t i = 0; i < frames; ++i) {
                b.put(kFrame, at, 250, i == 0 ? pick(2) * 150 : 0);
                at += 250 + (pick(3) == 0 ? pick(600) : 0);
            }
        }
        for (std::uint32_t i = pick(4); i > 0; --i)
            b.put(kImage, pick(4500) + 200, pick(300) + 40, pick(3) * 100);
        for (std::uint32_t i = pick(6); i > 0; --i)
            b.put(kWave, pick(4500), pick(400) + 20, 0, static_cast<int>(pick(4)));
        for (std::uint32_t i = pick(3); i > 0; --i) b.put(kLoops, pick(4500), pick(300) + 20);
        for (std::uint32_t i = pick(4); i > 0; --i) b.put(kText, pick(4500), pick(300) + 20);

        const KelLayout& layout = *b.f.layout;
        expectSearchesAgreeWithScan(layout, Board::entry(kImage, 0, pick(300) + 20, pick(3) * 90), random,
                                    layoutName + " picture");
        expectSearchesAgreeWithScan(layout, Board::entry(kFrame, 0, 250, pick(2) * 120), random,
                                    layoutName + " frame");
        expectSearchesAgreeWithScan(layout,
                                    Board::entry(kWave, 0, pick(300) + 20, 0, static_cast<int>(pick(4))),
                                    random, layoutName + " wave");
        expectSearchesAgreeWithScan(layout, Board::entry(kLoops, 0, pick(300) + 20), random,
                                    layoutName + " loop");
        expectSearchesAgreeWithScan(layout, Board::entry(kText, 0, pick(300) + 20), random,
                                    layoutName + " text");
        expectSearchesAgreeWithScan(layout, Board::entry(kMidi, 0, pick(300) + 20), random,
                                    layoutName + " song");
    }
}

// Layouts where the backward search once missed the latest fit. Ticks of 10 ms, but where a song
// says otherwise.
TEST(FitSearch, TheBackwardSearchFindsTheLatestFit) {
    struct Case {
        const char* what;
        void (*build)(Board&);
        KelResourceCopy entry;
        std::int64_t latestEnd;
    };
    const Case cases[] = {
        // The picture's lead window ends where the first frame ends, and it ends where the next
        // frame starts.
        {"a picture between two frames",
         [](Board& b) {
             b.put(kFrame, 1000, 250);
             b.put(kFrame, 1350, 250);
         },
         Board::entry(kImage, 1300, 100, 300), 1350},
        // Right after the frame's end its end lies outside the picture's lead window.
        {"a picture right after the last frame", [](Board& b) { b.put(kFrame, 1000, 250); },
         Board::entry(kImage, 1300, 100, 200), 1350},
        // Ticks of 41 ms up to 1000, of 10 ms after it: a loop at 995 still comes within the
        // 41 ms tick of a wave at 1005, at 958 (on the coarse grid) it keeps clear.
        {"a loop before a wave just after a tempo change",
         [](Board& b) {
             b.put(kMidi, 0, 3000, 0, 0, songChangingAt(1000, 48, 125, 24, 60));
             b.put(kWave, 1005, 200);
         },
         Board::entry(kLoops, 1000, 100), 1058},
    };
    for (const Case& c : cases) {
        Board b;
        c.build(b);
        EXPECT_EQ(b.f.layout->findLatestFit(c.entry, 0), c.latestEnd) << c.what;
        std::mt19937 random(1);
        expectSearchesAgreeWithScan(*b.f.layout, c.entry, random, c.what);
    }
}

// Dropped near it, the picture takes the free place before the frame it would overlap.
TEST(FitSearch, APictureDroppedOnAFrameEndLandsRightAfterTheFrame) {
    Board b;
    b.put(kFrame, 1000, 250);
    const std::uint32_t picture = b.f.insertTimed(kImage, 100, 200, false);
    ASSERT_TRUE(b.f.place(picture, 1300));
    EXPECT_EQ(b.f.startOf(picture), 1250u);
}

// A long edit of a random layout: pictures, waves, loops, texts, frames and songs placed,
// moved and taken off, each where the rules let it go. Every place the layout ends with is
// folded into one checksum, pinned from the placement that built the rules afresh for each entry
// by walking its track: the index the rules now read gives the same places.
TEST(FitSearch, ALongRandomEditEndsWhereItAlwaysEnded) {
    std::mt19937 random(125);
    const auto pick = [&](std::uint32_t below) { return static_cast<std::uint32_t>(random() % below); };
    LayoutFixture f;
    f.place(f.insert(kMidi, 40000, songChangingAt(20000, 96, 120)), 0);
    std::vector<std::uint32_t> ids;
    std::uint32_t refused = 0;
    for (int step = 0; step < 2000; ++step) try {
            const std::uint32_t what = pick(20);
            const std::uint32_t at = pick(60000);
            // The draws of one entry are taken last argument first, the order the pinned checksum
            // was made in (a call's arguments have no order of their own).
            if (what < 6) {
                const int decodeMs = static_cast<int>(pick(4) * 60);
                ids.push_back(f.insertTimed(kImage, pick(300) + 20, decodeMs, false));
                f.place(ids.back(), at);
            } else if (what < 10) {
                const int channel = static_cast<int>(pick(4));
                const std::uint32_t id = f.insert(kWave, pick(400) + 20, nullptr, channel);
                f.layout->findPoolEntry(id).lead = pick(3) * 40;
                ids.push_back(id);
                f.place(id, at);
            } else if (what < 11) {
                ids.push_back(f.insert(kLoops, pick(300) + 20));
                f.place(ids.back(), at);
            } else if (what < 13) {
                ids.push_back(f.insert(kText, pick(300) + 20));
                f.place(ids.back(), at);
            } else if (what < 14) {
                const int decodeMs = static_cast<int>(pick(2) * 120);
                ids.push_back(f.insertTimed(kFrame, 250 + pick(100), decodeMs, false));
                f.place(ids.back(), at);
            } else if (what < 17 && !ids.empty()) {
                const std::uint32_t id = ids[pick(static_cast<std::uint32_t>(ids.size()))];
                if (!f.layout->findPoolEntry(id).placed) continue;
                KelPlacementRecord record = LayoutFixture::at(id, at, f.layout->findPoolEntry(id).length);
                std::vector<std::uint32_t> changed;
                KelLayoutOutputs out;
                f.layout->moveResources({record}, changed, out, false);
            } else if (what == 19) {
                // A GIF's pictures, each asked for where the one before was asked for.
                for (std::uint32_t i = 0, length = pick(200) + 40, asked = at; i < 20; ++i, asked += length) {
                    ids.push_back(f.insertTimed(kImage, length, static_cast<int>(pick(3) * 100), false));
                    f.place(ids.back(), asked);
                }
            } else if (!ids.empty()) {
                const std::uint32_t id = ids[pick(static_cast<std::uint32_t>(ids.size()))];
                KelLayoutOutputs out;
                if (f.layout->findPoolEntry(id).placed)
                    f.layout->removeResourcesFromLayout({id}, out);
                else
                    f.place(id, at);
            }
        } catch (const KelModelError&) {
            // A lone frame that would have to move is refused.
            ++refused;
        }
    std::uint64_t sum = refused;
    std::uint32_t placed = 0;
    for (const auto& [id, entry] : f.layout->getResourcePool()) {
        placed += entry->placed ? 1 : 0;
        for (const std::uint64_t value :
             {std::uint64_t{id}, std::uint64_t{entry->placed}, std::uint64_t{entry->start},
              std::uint64_t{entry->end}, std::uint64_t{entry->lead}})
            sum = sum * 1000003 + value;
    }
    EXPECT_GT(placed, 1000u);
    EXPECT_EQ(sum, 15320363177124026544u) << placed << " placed, " << refused << " refused";
}

// A GIF's pictures placed one after another, each asked for where the one before was asked
// for: each lands after the one before, and neither the searches nor the making of the rules
// walk over the ones placed before (ten thousand took minutes when each placement did). The steps
// are counted, each a start looked at or a placement read: eight times the pictures take about
// eight times the steps, where a walk over the pictures before would take sixty-four times.
TEST(FitSearch, PicturesPlacedInARowTakeNoWalkOverTheOnesBefore) {
    const auto stepsToPlace = [](std::uint32_t pictures) {
        constexpr std::uint32_t kLength = 100;
        LayoutFixture f;
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; i < pictures; ++i)
            ids.push_back(f.insertTimed(kImage, kLength, 150 + 50 * static_cast<int>(i % 3), false));
        const std::uint64_t before = f.layout->fitSearchSteps();
        std::uint32_t asked = 0, previousEnd = 0;
        for (const std::uint32_t id : ids) {
            EXPECT_TRUE(f.place(id, asked)) << "picture " << id;
            const KelResourceInfo& placed = f.layout->findPoolEntry(id);
            EXPECT_GE(placed.start, previousEnd) << "picture " << id;
            previousEnd = placed.end;
            asked += kLength;
        }
        return f.layout->fitSearchSteps() - before;
    };
    const std::uint64_t few = stepsToPlace(1000);
    const std::uint64_t many = stepsToPlace(8000);
    // n log n: 8 x 13 / 10 from 1,000 to 8,000.
    EXPECT_LT(many, 11 * few) << few << " steps for 1000 pictures, " << many << " for 8000";
    EXPECT_LT(many, 60u * 8000) << "steps per picture";
}

}  // namespace
}  // namespace kel::forge::test
