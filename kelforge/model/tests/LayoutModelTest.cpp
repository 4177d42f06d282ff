/*
 * Checks a freshly built layout, the version and audio settings it derives from the file
 * properties, its tempo map and its workspace bytes. Most tests act on the layout of a
 * LayoutFixture and read back the layout or the fixture's settings, which the layout updates when
 * file properties are set. The tempo map tests use a bare map, whose segments define the grid that
 * times are snapped to.
 */
#include <gtest/gtest.h>

#include "LayoutTestSupport.h"
#include "kelforge/ModelError.h"

namespace kel::forge::test {
namespace {

TEST(LayoutModel, NewLayoutHasThirteenEmptyTracksAndTheDefaultGrid) {
    for (const auto& [major, frameTime] : {std::pair{5, 166u}, std::pair{4, 250u}, std::pair{3, 250u}}) {
        LayoutFixture f(major, 0);
        const KelLayout& layout = *f.layout;
        // Nine types have one track each and type 2 has four, so 9 + 4 = 13.
        EXPECT_EQ(layout.tracks().size(), 13u);
        for (const auto& [key, track] : layout.tracks()) {
            EXPECT_TRUE(track.empty());
            EXPECT_EQ(key.label, layout.getTypeLabel(key.type));
        }
        EXPECT_TRUE(layout.getResourcePool().empty());
        EXPECT_TRUE(layout.visualTrack().empty());
        ASSERT_EQ(layout.tempoMap().segments().size(), 1u);
        EXPECT_EQ(layout.tempoMap().segments()[0].position, 0u);
        EXPECT_EQ(layout.tempoMap().segments()[0].msPerTick, 10.0);
        EXPECT_EQ(layout.minFrameTime(), frameTime) << major;
    }
}

TEST(LayoutModel, TypeTableCountersLabelsAndNames) {
    LayoutFixture f;
    const KelLayout& layout = *f.layout;
    const char* labels[] = {"MIDI", "Image",   "Wave",      "Text",      "Wipe",
                            "LED",  "Vibrate", "Animation", "Animation", "Loops"};
    for (int type = 0; type < 10; ++type) {
        EXPECT_EQ(layout.getTypeLabel(type), labels[type]);
        EXPECT_STREQ(KelLayout::typeName(type), labels[type]);
        EXPECT_EQ(layout.getTypeCounter(type), type == 2 ? 4 : 1);
    }
    EXPECT_EQ(layout.getTypeCounter(10), 0);
    EXPECT_EQ(layout.getTypeCounter(-1), 0);
    EXPECT_EQ(KelLayout::typeName(10), nullptr);
    ASSERT_EQ(layout.trackTypes().size(), 10u);
    EXPECT_EQ(layout.trackTypes()[2].channels, 4);
}

TEST(LayoutModel, VersionTextsSelectEngineLibraries) {
    struct Case {
        const char* version;
        int major, minor;
        const char* engine;  // nullptr: the name stays
    };
    // The first two digits give the major and the last two the minor version, so 0510 is 5.10. A
    // single digit serves as both, and letters read as 0. Where no engine belongs to the version,
    // as with 4.4, the library name stays as it was.
    const Case cases[] = {
        {"0510", 5, 10, "orgel41.dll"}, {"0520", 5, 20, "orgel41.dll"}, {"0530", 5, 30, "orgel41.dll"},
        {"0401", 4, 1, "orgel30.dll"},  {"0201", 2, 1, "orgel22.dll"},  {"0200", 2, 0, "orgel11.dll"},
        {"0500", 5, 0, "orgel40.dll"},  {"0404", 4, 4, nullptr},        {"0999", 9, 99, nullptr},
        {"5", 5, 5, nullptr},           {"xx10", 0, 10, nullptr},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        f.settings.engineLibrary = "untouched";
        KelFileProperties properties;
        properties.version = c.version;
        f.layout->setFileProperties(properties);
        EXPECT_EQ(f.settings.majorVersion, c.major) << c.version;
        EXPECT_EQ(f.settings.minorVersion, c.minor) << c.version;
        EXPECT_EQ(f.settings.engineLibrary, c.engine ? c.engine : "untouched") << c.version;
    }
}

TEST(LayoutModel, AudioFormatKindOutsideTheKnownOnesReachesTheSettingsAsMinusOne) {
    for (const auto& [kind, expected] :
         {std::pair{0, 0}, std::pair{2, 2}, std::pair{5, -1}, std::pair{-3, -1}}) {
        LayoutFixture f;
        KelFileProperties properties;
        properties.waveFormat = kind;
        f.layout->setFileProperties(properties);
        EXPECT_EQ(f.settings.waveFormat, expected) << kind;
    }
}

TEST(LayoutModel, FormatVersionDialogRunsOnlyWhenTheSettingsAskForIt) {
    for (const bool show : {true, false}) {
        LayoutFixture f;
        f.settings.showVersionDialog = show;
        int shown = 0;
        // The callback edits the properties in place and the layout then applies them, so 0520
        // arrives in the settings as minor version 20. Without the dialog the fixture's 0 stays.
        f.layout->selectFormatVersion([&](KelWorkspaceSettings&, KelFileProperties& properties) {
            ++shown;
            properties.version = "0520";
        });
        EXPECT_EQ(shown, show ? 1 : 0);
        EXPECT_EQ(f.settings.minorVersion, show ? 20 : 0);
    }
}

TEST(TempoMap, SegmentRules) {
    CTrackChanges_MsPerTick map;
    // The arguments are position, ticks per beat and beats per minute: 60000 / 96 / 120 = 5.208 ms
    // per tick, which the lookup below cuts to 5. This segment at 0 takes the place of the default
    // one.
    map.add(0, 96, 120);
    ASSERT_EQ(map.segments().size(), 1u);
    EXPECT_DOUBLE_EQ(map.segments()[0].msPerTick, 60000.0 / 96 / 120);
    EXPECT_EQ(map.msPerTickAt(0), 5);
    // With the default gone, another segment at the same position is appended and does not replace
    // the first.
    map.add(0, 48, 125);
    ASSERT_EQ(map.segments().size(), 2u);
    map.add(1000, 48, 60);
    EXPECT_EQ(map.msPerTickAt(1000), 10);  // a segment is in force after its position
    EXPECT_EQ(map.msPerTickAt(1001), 20);
    map.add(500, 0, 120);  // no tick length: ignored
    EXPECT_EQ(map.segments().size(), 3u);
    map.reset();
    ASSERT_EQ(map.segments().size(), 1u);
    EXPECT_EQ(map.segments()[0].msPerTick, 10.0);
}

TEST(TempoMap, SnapsToTheGridOfTheSegmentInForce) {
    CTrackChanges_MsPerTick map;
    struct Case {
        std::uint32_t t;
        SnapMode mode;
        std::uint32_t expected;
    };
    // On the default 10 ms grid a time on a grid point stays put in both directions. Rounding
    // 4294967294 up would need 4294967300, which does not fit 32 bits, so kNone is returned;
    // rounding down still gives 4294967290.
    for (const Case& c : {Case{25, SnapMode::Up, 30}, Case{25, SnapMode::Down, 20},
                          Case{30, SnapMode::Up, 30}, Case{30, SnapMode::Down, 30}, Case{0, SnapMode::Up, 0},
                          Case{0xFFFFFFFEu, SnapMode::Up, CTrackChanges_MsPerTick::kNone},
                          Case{0xFFFFFFFEu, SnapMode::Down, 0xFFFFFFFAu}})
        EXPECT_EQ(map.snap(c.t, c.mode), c.expected) << c.t;

    map.add(0, 96, 120);  // 5.208 ms: grid points 5, 10, 16, 21
    EXPECT_EQ(map.snap(5, SnapMode::Up), 5u);
    EXPECT_EQ(map.snap(11, SnapMode::Up), 16u);
    EXPECT_EQ(map.snap(11, SnapMode::Down), 10u);
    map.add(100, 48, 125);
    // Past 100 the new segment's 10 ms steps apply, so 104 goes up to 110. snapFirst keeps to the
    // first segment's grid, where 20 ticks make 104.17, so 104 is already a point.
    EXPECT_EQ(map.snap(104, SnapMode::Up), 110u);
    EXPECT_EQ(map.snapFirst(104, SnapMode::Up), 104u);
}

TEST(LayoutModel, FindPoolEntryOfAnUnknownIdRaises) {
    LayoutFixture f;
    EXPECT_EQ(errorId([&] { f.layout->findPoolEntry(7); }), msg::kNoPoolEntry);
}

TEST(LayoutModel, ClearEmptiesEverythingAndRestartsIds) {
    LayoutFixture f;
    const std::uint32_t text = f.insert(3, 100);
    const std::uint32_t led = f.insert(5, 100);
    ASSERT_TRUE(f.place(text, 100));
    KelLayoutOutputs out;
    f.layout->removeResourcesFromPool({led}, out);
    std::vector<std::uint32_t> ids;
    // Collecting the ids also clears the layout, and numbering starts at 1 again, so an id kept
    // from before may later name another entry. The LED entry had already left the pool and is not
    // among the ids.
    f.layout->collectResources(ids);
    EXPECT_EQ(ids, std::vector<std::uint32_t>{text});
    EXPECT_TRUE(f.layout->getResourcePool().empty());
    EXPECT_TRUE(f.layout->removedStore().empty());
    EXPECT_TRUE(f.layout->undoHistory().empty());
    EXPECT_TRUE(f.layout->trackUseCounts().empty());
    for (const auto& [key, track] : f.layout->tracks()) EXPECT_TRUE(track.empty());
    EXPECT_EQ(f.insert(3, 100), 1u);
}

TEST(LayoutModel, WorkspaceEndsWithThePropertiesAndThePool) {
    LayoutFixture f;
    f.insert(3, 100);
    f.insert(5, 40);
    Bytes written;
    f.layout->writeWorkspace(written);
    // The expected bytes come from the same writers, called for the properties and then the pool.
    // This pins the order and rules out extra bytes, but not the format of either part.
    Bytes expected;
    f.layout->getFileProperties().write(expected);
    KelMakerRegistry::writeResourcePool(expected, f.layout->getResourcePool());
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace kel::forge::test
