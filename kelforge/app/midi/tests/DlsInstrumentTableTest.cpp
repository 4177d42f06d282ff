// The DLS instrument table: labels by running number from the banks as added, the preset
// catalogue's names, lookups by bank kind and program, and banks whose images do not read.
#include <gtest/gtest.h>

#include "MidiTestSupport.h"
#include "kelforgedls/CPresetDLSInfo.h"
#include "kelforgemidi/KelDlsInstrumentTable.h"

namespace kel::forge::midi::test {
namespace {

// The arguments are MSB, LSB, program and name, in the order of the label. An empty name still
// leaves the blank after the program number.
TEST(DlsInstrumentLabel, NamesBankProgramAndInstrument) {
    EXPECT_EQ(formatDlsInstrumentLabel(6, 0, 12, "Strings"), "MSB:6 LSB:0 P:12 Strings");
    EXPECT_EQ(formatDlsInstrumentLabel(121, 3, 127, ""), "MSB:121 LSB:3 P:127 ");
}

// Shows the first count entries as one comparable list, with "-" for an entry that is not in use.
std::vector<std::string> labels(const KelDlsInstrumentTable& table, int count) {
    std::vector<std::string> out;
    for (int n = 0; n < count; ++n) out.push_back(table.entry(n).used ? table.entry(n).label : "-");
    return out;
}

TEST(DlsInstrumentTable, BanksFillRunningNumbersWithTheirSourceLocales) {
    KelDataVorsyn song;
    DlsNumberingList numbering;
    // Both banks are built with the same numbering list and numbers run on across them: the first
    // bank's three instruments take 0 to 2, the second bank's two take 3 and 4, and 5 stays
    // unused.
    song.dlsEntries.push_back(
        entryOf(bankOf({{1, 2, 10, "Lute"}, {0, 0, 70, "Oud"}, {3, 0, 5, "Sitar"}}), numbering));
    song.dlsEntries.push_back(entryOf(bankOf({{0, 1, 0, "Gong"}, {0, 0, 127, "Bell"}}), numbering));
    KelDlsInstrumentTable table;
    table.build(song);
    EXPECT_EQ(labels(table, 6), (std::vector<std::string>{"MSB:1 LSB:2 P:10 Lute", "MSB:0 LSB:0 P:70 Oud",
                                                          "MSB:3 LSB:0 P:5 Sitar", "MSB:0 LSB:1 P:0 Gong",
                                                          "MSB:0 LSB:0 P:127 Bell", "-"}));
    // The kind follows the instrument's own program, not its running number: Oud has program 70
    // and gets kind 7, Sitar has program 5 and gets kind 6. The program is kept whole, as 70.
    EXPECT_EQ(table.entry(1).kind, 7);
    EXPECT_EQ(table.entry(2).kind, 6);
    EXPECT_EQ(table.entry(1).program, 70);

    // Built again from nothing, every entry is cleared.
    song.dlsEntries.clear();
    table.build(song);
    EXPECT_EQ(labels(table, 2), (std::vector<std::string>{"-", "-"}));
}

TEST(DlsInstrumentTable, PresetBanksCarryTheCatalogueName) {
    const auto& entry = dls::CPresetDLSInfo::entries().front();
    std::string name;
    // The expected name is read from the catalogue itself, so the test holds whatever the first
    // entry is called.
    ASSERT_TRUE(dls::CPresetDLSInfo(true).lookup(entry.resourceId, name));
    KelDataVorsyn song;
    DlsNumberingList numbering;
    // The catalogue's name replaces only the name part of the label; bank and program still come
    // from the instrument.
    song.dlsEntries.push_back(entryOf(bankOf({{0, 0, 3, "own name"}}), numbering, entry.resourceId));
    // An id the catalogue lacks keeps the instrument's own name.
    song.dlsEntries.push_back(entryOf(bankOf({{0, 0, 4, "kept"}}), numbering, 99999));
    KelDlsInstrumentTable table;
    table.build(song);
    EXPECT_EQ(table.entry(0).label, "MSB:0 LSB:0 P:3 " + name);
    EXPECT_EQ(table.entry(1).label, "MSB:0 LSB:0 P:4 kept");
}

TEST(DlsInstrumentTable, LookupReadsTheEntryOfKindAndProgram) {
    std::vector<Instrument> many;
    // 72 instruments reach past number 63. Their programs wrap at 64, so number 69 is called i69
    // but carries program 5.
    for (int i = 0; i < 72; ++i) many.push_back({0, 0, i % 64, "i" + std::to_string(i)});
    KelDataVorsyn song;
    DlsNumberingList numbering;
    song.dlsEntries.push_back(entryOf(bankOf(many), numbering));
    KelDlsInstrumentTable table;
    table.build(song);
    struct Case {
        int kind, program;
        bool found;
        std::string label;
    };
    // Kind 6 reaches numbers 0 to 63 and kind 7 those from 64. Under kind 7 both 5 and 69 lead to
    // number 69, while 70 under kind 6 finds nothing. Program 128 fails although number 64 is in
    // use, so it is not simply wrapped, and kinds other than 6 and 7 find nothing.
    const Case cases[] = {
        {6, 5, true, "MSB:0 LSB:0 P:5 i5"},
        {7, 5, true, "MSB:0 LSB:0 P:5 i69"},
        {7, 69, true, "MSB:0 LSB:0 P:5 i69"},
        {6, 70, false, ""},
        {7, 7, true, "MSB:0 LSB:0 P:7 i71"},
        {7, 8, false, ""},  // entry 72 is unused
        {2, 5, false, ""},
        {62, 0, false, ""},
        {7, 128, false, ""},
        {6, -1, false, ""},
    };
    for (const Case& c : cases) {
        // The preset text shows that a failed lookup leaves the caller's string as it was.
        std::string label = "unchanged";
        EXPECT_EQ(table.lookup(c.kind, c.program, label), c.found) << c.kind << "/" << c.program;
        EXPECT_EQ(label, c.found ? c.label : "unchanged") << c.kind << "/" << c.program;
    }
}

TEST(DlsInstrumentTable, ABankThatDoesNotReadKeepsItsNumbers) {
    KelDataVorsyn song;
    DlsNumberingList numbering;
    // Both banks are numbered while their images are whole, and the damage comes after that.
    // Numbers already given out must not move, because the song's channels refer to instruments by
    // them.
    song.dlsEntries.push_back(entryOf(bankOf({{0, 0, 1, "a"}, {0, 0, 2, "b"}, {0, 0, 3, "c"}}), numbering));
    song.dlsEntries.push_back(entryOf(bankOf({{0, 0, 4, "d"}, {0, 0, 5, "e"}}), numbering));
    // The first bank's numbered image is damaged: its instruments still hold numbers 0-2 in the
    // song, so the second bank's stay 3 and 4.
    song.dlsEntries.front()->data.resize(10);
    KelDlsInstrumentTable table;
    table.build(song);
    EXPECT_EQ(labels(table, 6),
              (std::vector<std::string>{"-", "-", "-", "MSB:0 LSB:0 P:4 d", "MSB:0 LSB:0 P:5 e", "-"}));
}

}  // namespace
}  // namespace kel::forge::midi::test
