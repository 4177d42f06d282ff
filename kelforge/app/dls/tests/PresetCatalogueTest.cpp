// The preset DLS catalogue and the banks the build made for it: each a bank of one instrument
// that our reader, dlsdump and fluidsynth all take.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "DlsTools.h"
#include "kelforge/DlsBank.h"
#include "kelforge/DlsNumbering.h"
#include "kelforgedls/CPresetDLSInfo.h"
#include "kelforgedls/PresetDlsBanks.h"

namespace kel::forge::dls::test {
namespace {

// Both ends are included: range(62666, 62667) gives two ids.
std::vector<int> range(int first, int last) {
    std::vector<int> ids(static_cast<std::size_t>(last - first + 1));
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

// One expected subcategory. The ids are checked in full, the names at both ends only, which is
// enough to show a shifted list.
struct Group {
    const char* name;
    std::vector<int> ids;
    const char* first;
    const char* last;
};

// The expected tree, written out by hand so that the catalogue isn't checked against itself. Order
// counts at each level, because the test compares by index. It is built on the first call and
// shared by reference afterwards.
const std::vector<std::pair<const char*, std::vector<Group>>>& expectedTree() {
    static const std::vector<std::pair<const char*, std::vector<Group>>> tree = {
        {"World Instruments",
         {{"Indian", range(62601, 62608), "Baja(Harmonium)", "Tabla"},
          {"Chinese",
           [] {
               // The Chinese ids don't run in order: 62609 and 62600 come first, then 62610 to
               // 62616, nine in all.
               auto ids = range(62610, 62616);
               ids.insert(ids.begin(), {62609, 62600});
               return ids;
           }(),
           "Daluo", "Zheng"},
          {"Korean", range(62617, 62624), "Ajang", "Teagum"},
          {"Latin America", range(62625, 62631), "Berimbau", "Zampona"}}},
        {"Game Sounds",
         {{"Animal", range(62632, 62640), "Beast Hiss", "Yip!"},
          {"Arcade", range(62641, 62660), "1up", "Warp Core"},
          {"Casino", range(62661, 62665), "Cards Shuffle Loop", "Dice Shake"},
          {"Door", range(62666, 62667), "Door Creak", "Shut"},
          {"Fire", range(62668, 62669), "Crackling", "Match"},
          {"Machine", range(62670, 62676), "Buzz", "White Noise"},
          {"People", range(62677, 62698), "Broken Glass", "Stab"},
          {"Sports", range(2464, 2479), "Ball and Paddle", "Skateboard Roll"},
          {"Tool", range(2501, 2505), "Chainsaw", "Hand Saw"},
          {"Vehicle", range(2506, 2514), "Brake Squeal", "Truck Horn"},
          {"Water", range(2515, 2518), "Bubbles", "Stream"},
          {"Weapon", range(2480, 2500), "Cannon", "Whip Crack"},
          {"Weather", range(2519, 2521), "Lightning", "Wind Howl"}}},
    };
    return tree;
}

// The ids in tree order, not sorted: the 2464 group follows 62698, and Weapon's 2480 to 2500 come
// after Water's 2518. The bank test numbers its banks in this order.
std::vector<int> allIds() {
    std::vector<int> ids;
    for (const auto& [category, groups] : expectedTree())
        for (const Group& group : groups) ids.insert(ids.end(), group.ids.begin(), group.ids.end());
    return ids;
}

TEST(PresetCatalogue, TreeHoldsTheEntriesInTheTablesOrder) {
    const CPresetDLSInfo catalogue;
    const PresetDlsNode& root = catalogue.root();
    EXPECT_EQ(root.name, "Preset DLS Files");
    // -1 marks a node that has no bank of its own: the root, the categories and the subcategories.
    EXPECT_EQ(root.resourceId, -1);
    // The sizes are asserted, not just expected, since the loops index both trees and would run
    // past the end of the shorter one.
    ASSERT_EQ(root.children.size(), expectedTree().size());
    std::size_t entries = 0;
    for (std::size_t c = 0; c < root.children.size(); ++c) {
        const PresetDlsNode& category = *root.children[c];
        const auto& [name, groups] = expectedTree()[c];
        EXPECT_EQ(category.name, name);
        EXPECT_EQ(category.resourceId, -1);
        ASSERT_EQ(category.children.size(), groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const PresetDlsNode& sub = *category.children[g];
            SCOPED_TRACE(sub.name);
            EXPECT_EQ(sub.name, groups[g].name);
            EXPECT_EQ(sub.resourceId, -1);
            ASSERT_EQ(sub.children.size(), groups[g].ids.size());
            for (std::size_t e = 0; e < sub.children.size(); ++e) {
                EXPECT_EQ(sub.children[e]->resourceId, groups[g].ids[e]);
                EXPECT_TRUE(sub.children[e]->children.empty());
            }
            // The size check above makes front() and back() valid, as no expected group is empty.
            EXPECT_EQ(sub.children.front()->name, groups[g].first);
            EXPECT_EQ(sub.children.back()->name, groups[g].last);
            entries += sub.children.size();
        }
    }
    // The checks inside the loop only compare with the table, so this fixed total also guards the
    // table: 32 World Instruments and 125 Game Sounds.
    EXPECT_EQ(entries, 157u);
    EXPECT_EQ(PresetDlsNode().name, "Undefined");
    EXPECT_EQ(PresetDlsNode().resourceId, -1);
}

// The constructor's argument decides what a catalogue can do. With true it looks names up but has
// no tree; with false, or with no argument as for the tree test, lookups fail.
TEST(PresetCatalogue, OnlyACatalogueWithNamesLooksThemUp) {
    const CPresetDLSInfo withNames(true);
    EXPECT_TRUE(withNames.root().children.empty());
    struct Case {
        int id;
        const char* name;  // null: not found
    };
    // The ids test both ends of the two number ranges: 62600 and 62698 are found while 62599 and
    // 62699 just outside are not, and 2464 and 2521 close the lower range.
    for (const Case& c :
         {Case{62600, "Dizi"}, Case{62609, "Daluo"}, Case{2464, "Ball and Paddle"}, Case{2521, "Wind Howl"},
          Case{62698, "Stab"}, Case{233, nullptr}, Case{234, nullptr}, Case{62599, nullptr},
          Case{62699, nullptr}, Case{-1, nullptr}, Case{0, nullptr}}) {
        SCOPED_TRACE(c.id);
        // Starting from "x" shows that lookup() appends to the string: 62600 gives "xDizi". A
        // failed lookup leaves "x" untouched.
        std::string name = "x";
        EXPECT_EQ(withNames.lookup(c.id, name), c.name != nullptr);
        EXPECT_EQ(name, std::string("x") + (c.name ? c.name : ""));
    }
    const CPresetDLSInfo withoutNames(false);
    const CPresetDLSInfo full;
    for (const int id : allIds()) {
        // Fresh for each id, because a successful lookup adds to what is already there.
        std::string name;
        EXPECT_TRUE(withNames.lookup(id, name)) << id;
        EXPECT_FALSE(withoutNames.lookup(id, name)) << id;
        EXPECT_FALSE(full.lookup(id, name)) << id;
    }
}

// Takes each preset through the same steps: parse it, compare its name, look for a clash of bank
// and program, read it with dlsdump, then renumber a copy for playing. The listening comes last,
// when both songs are complete.
TEST(PresetBanks, EveryEntryHasABankOfOneInstrumentThatOutsideReadersTake) {
    const std::filesystem::path folder = testFolder("preset-banks");
    // Ids outside the catalogue give an empty span, which the loop below relies on to notice a
    // missing bank.
    EXPECT_TRUE(presetDlsResource(233).empty());
    EXPECT_TRUE(presetDlsResource(234).empty());
    EXPECT_TRUE(presetDlsResource(-1).empty());
    const CPresetDLSInfo names(true);
    // The banks as OK numbers them: 127 to a resource at most, so two songs.
    std::vector<std::vector<std::filesystem::path>> songs(2);
    DlsNumberingList numbering;
    std::vector<DlsLocale> locales;
    for (const int id : allIds()) {
        SCOPED_TRACE(id);
        const std::span<const std::uint8_t> resource = presetDlsResource(id);
        ASSERT_FALSE(resource.empty());
        DlsBank bank(resource);
        ASSERT_TRUE(bank.parse(true));
        // Asserted because the calls after it read instrument 0.
        ASSERT_EQ(bank.instrumentCount(), 1u);
        EXPECT_TRUE(bank.wavesWithinLimit());
        std::string name;
        ASSERT_TRUE(names.lookup(id, name));
        EXPECT_EQ(bank.instrumentName(0), name);
        const DlsLocale locale{bank.bankMsb(0), bank.bankLsb(0), static_cast<int>(bank.program(0)), false};
        // Compared with the presets already seen, before this one joins the list; the other way
        // round it would find itself.
        EXPECT_EQ(std::count(locales.begin(), locales.end(), locale), 0)
            << "each preset has a locale of its own";
        locales.push_back(locale);

        const auto path = folder / (std::to_string(id) + ".dls");
        writeFile(path, Bytes(resource.begin(), resource.end()));
        // The LSB is left out of the expected bank number, so a preset with an LSB other than 0
        // fails here.
        EXPECT_EQ(dlsdump(path),
                  (std::vector<DumpedInstrument>{{name, locale.bankMsb * 128, locale.program}}));

        // Starts again once 127 numbers are used, at the same preset where the files move to the
        // second song. The two have to switch together: noteLevels() plays programs from 0 up, so
        // each song's banks must be numbered from 0 in the order they are listed.
        if (numbering.entries.size() == kMaxDlsInstruments) numbering.entries.clear();
        // Renumbering changes the bytes in place, and the resource is read-only, so it works on a
        // copy.
        Bytes numbered(resource.begin(), resource.end());
        ASSERT_TRUE(renumberDlsInstruments(numbered, numbering));
        const auto numberedPath = folder / (std::to_string(id) + "-numbered.dls");
        writeFile(numberedPath, numbered);
        // With 157 presets the first song takes 127 and the second the remaining 30.
        songs[songs[0].size() < kMaxDlsInstruments ? 0 : 1].push_back(numberedPath);
    }
    for (const auto& banks : songs) {
        // Bank i of a song answers to program i, so levels[i] belongs to banks[i] and a silent one
        // can be named.
        const std::vector<double> levels = noteLevels(banks, static_cast<int>(banks.size()), folder);
        ASSERT_EQ(levels.size(), banks.size());
        // 0.001 of full scale is -60 dB. The level covers the first 0.1 s of the note, so a preset
        // has to be heard by then to pass.
        for (std::size_t i = 0; i < banks.size(); ++i)
            EXPECT_GT(levels[i], 0.001) << banks[i].filename() << " is silent in fluidsynth";
    }
}

}  // namespace
}  // namespace kel::forge::dls::test
