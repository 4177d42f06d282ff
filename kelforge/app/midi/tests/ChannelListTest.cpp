// The channel list's rules over a working copy: the rows as loaded, the user's edits through the
// editors, the check marks under the polyphony modes, and the changes the dialog applies.
#include <gtest/gtest.h>

#include "MidiTestSupport.h"
#include "kelforge/MidiNames.h"
#include "kelforgemidi/KelChannelList.h"

namespace kel::forge::midi::test {
namespace {

using model::KelEventChannelChange;

constexpr KelChannelList::Options kAll{true, true, true};

// A list over a song, loaded as the dialog loads it.
struct ListFixture {
    // The tests read through changed whether the list has reported an edit. Four tracks of four
    // channels make the sixteen rows, so row = track * 4 + channel.
    explicit ListFixture(KelChannelList::Options options = kAll) : list(changed, options) {
        song.tracks.resize(4);
    }
    // Call it once the song has its events and DLS entries. The table is built from the entries
    // and then fills the DLS box; the events come last, in stored order. Each track starts with a
    // zeroed banks array.
    void load() {
        list.createRows();
        table.build(song);
        list.fillDlsBox(&table);
        list.setWorkingCopy(&song);
        for (std::size_t t = 0; t < song.tracks.size(); ++t) {
            std::array<int, 4> banks{};
            for (auto& event : song.tracks[t])
                if (auto* c = dynamic_cast<KelEventChannelChange*>(event.get()))
                    list.addChannelEvent(banks, static_cast<int>(t), *c);
        }
    }
    // Two DLS instruments, numbers 0 and 1, and with `more` a second bank that brings the numbers
    // up to 65.
    void addDls(bool more = false) {
        // One numbering list serves both calls, so the numbers run on: 0 and 1 from the first
        // bank, then 64 more from the loop, 2 to 65.
        DlsNumberingList numbering;
        song.dlsEntries.push_back(entryOf(bankOf({{0, 0, 0, "Koto"}, {0, 0, 1, "Erhu"}}), numbering));
        if (!more) return;
        std::vector<Instrument> many;
        for (int i = 2; i < 66; ++i) many.push_back({0, 0, i, "d" + std::to_string(i)});
        song.dlsEntries.push_back(entryOf(bankOf(many), numbering));
    }
    // Needs a row whose bank event was loaded, since the pointer is null otherwise. The same goes
    // for the program event below.
    int bankValue(int row) const { return list.row(row).bankEvent->getValue(); }
    int programValue(int row) const { return list.row(row).programEvent->getValue(); }

    bool changed = false;
    KelDataVorsyn song;
    KelDlsInstrumentTable table;
    KelChannelList list;
};

TEST(ChannelList, FreshRowsShowTheDefaults) {
    ListFixture f;
    f.load();
    for (int i = 0; i < 16; ++i) {
        const KelChannelCells& c = f.list.cells(i);
        EXPECT_EQ(c.channel, std::to_string(i + 1));
        EXPECT_EQ(c.volume, "50");
        EXPECT_EQ(c.pan, "32");
        EXPECT_EQ(c.bank, "Not Available");
        EXPECT_EQ(c.instrument, "Not Available");
        EXPECT_FALSE(c.checked);
    }
    EXPECT_EQ(f.list.bankItems(),
              (std::vector<std::string>{"General MIDI Instrument Bank", "General MIDI Drum Bank",
                                        "DLS Instrument Bank"}));
    ASSERT_EQ(f.list.generalMidiItems().size(), 128u);
    // Instruments count from 0. Events hold 70 as 64 + 6: the bank value tells the half and the
    // program value is 6.
    EXPECT_EQ(f.list.generalMidiItems()[70], "Bassoon");
    EXPECT_FALSE(f.changed);
}

TEST(ChannelList, LoadingFillsRowsFromTheEventsAtTimeZero) {
    ListFixture f;
    f.addDls();
    struct Case {
        int channel, bank, program;
        bool checked;
        std::string bankText, instrument;
    };
    // Banks 2 and 4 stand for General MIDI 0 to 63 and banks 3 and 5 for the upper half, so 5 with
    // 63 is 64 + 63 = 127, Gunshot. Banks 6 and 7 split DLS the same way: 7 with 1 is 65, which
    // the two instruments do not include. 62 and 63 are drums; 61 is none of these and leaves both
    // texts empty. Banks 4 to 7 load with the HQ mark set.
    const Case cases[] = {
        {0, 4, 0, true, "General MIDI Instrument Bank", "Acoustic Grand Piano"},
        {1, 63, 0, false, "General MIDI Drum Bank", "General MIDI Drum Bank"},
        {2, 5, 63, true, "General MIDI Instrument Bank", "Gunshot"},
        {5, 6, 1, true, "DLS Instrument Bank", "MSB:0 LSB:0 P:1 Erhu"},
        {6, 7, 1, true, "DLS Instrument Bank", "Not Found"},
        {9, 2, 40, false, "General MIDI Instrument Bank", "Violin"},
        {13, 61, 3, false, "", ""},
    };
    for (const Case& c : cases) setInstrument(f.song, c.channel, c.bank, c.program);
    // A program before its bank at time 0 names nothing; later events fill no row.
    f.song.tracks[3].push_back(change(kProgram, 3, 40));
    // Channel 3 on track 3 is row 3 * 4 + 3 = 15. Its pan event at time 500 comes too late, so the
    // row keeps the default 32 and has no pan event.
    f.song.tracks[3].push_back(change(kBank, 3, 2));
    f.song.tracks[3].push_back(change(kVolume, 3, 20));
    f.song.tracks[3].push_back(change(kPan, 3, 10, 500));
    // A later bank event sets the HQ mark but fills nothing.
    f.song.tracks[2].push_back(change(kBank, 2, 4, 900));
    f.load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(f.list.cells(c.channel).checked, c.checked);
        EXPECT_EQ(f.list.cells(c.channel).bank, c.bankText);
        EXPECT_EQ(f.list.cells(c.channel).instrument, c.instrument);
        EXPECT_EQ(f.list.row(c.channel).kind, c.bank);
    }
    EXPECT_EQ(f.list.cells(15).instrument, "");
    EXPECT_EQ(f.list.cells(15).volume, "20");
    EXPECT_EQ(f.list.cells(15).pan, "32");
    EXPECT_EQ(f.list.row(15).panEvent, nullptr);
    // Row 10 is channel 2 on track 2, the one with the bank event at time 900.
    EXPECT_TRUE(f.list.cells(10).checked);
    EXPECT_TRUE(f.list.row(10).storedHq);
    EXPECT_EQ(f.list.cells(10).bank, "Not Available");
    EXPECT_EQ(f.list.row(10).bankEvent, nullptr);
    EXPECT_FALSE(f.changed);
}

TEST(ChannelList, EditorsStandOverTheSelectedRowByItsEvents) {
    ListFixture f;
    f.addDls();
    setInstrument(f.song, 0, 3, 6);  // General MIDI, upper half
    setInstrument(f.song, 1, 7, 1);  // DLS 65, which the bank lacks: the first item
    setInstrument(f.song, 2, 62, 0);
    f.song.tracks[0].push_back(change(kBank, 3, 2));  // bank without a program
    f.load();
    struct Case {
        int row;
        KelChannelEditors expected;
    };
    // The bank box has 0 for General MIDI, 1 for drums and 2 for DLS. Row 0 holds bank 3 and
    // program 6, so item 64 + 6 = 70 is expected. Drums in row 2 and the bank without a program in
    // row 3 get no instrument box. Row 4 has no events, so nothing shows.
    const Case cases[] = {
        {0, {true, 0, true, 70, false, -1, true, true}},     {1, {true, 2, false, -1, true, 0, true, true}},
        {2, {true, 1, false, -1, false, -1, true, true}},    {3, {true, 0, false, -1, false, -1, true, true}},
        {4, {false, 0, false, -1, false, -1, false, false}},
    };
    for (const Case& c : cases) {
        f.list.select(c.row);
        const KelChannelEditors& e = f.list.editors();
        const KelChannelEditors& x = c.expected;
        SCOPED_TRACE(c.row);
        EXPECT_EQ(e.bank, x.bank);
        // The choice in a hidden bank box means nothing, so it is not compared.
        if (x.bank) {
            EXPECT_EQ(e.bankSelection, x.bankSelection);
        }
        EXPECT_EQ(e.generalMidi, x.generalMidi);
        EXPECT_EQ(e.generalMidiIndex, x.generalMidiIndex);
        EXPECT_EQ(e.dls, x.dls);
        EXPECT_EQ(e.dlsIndex, x.dlsIndex);
        EXPECT_EQ(e.volume, x.volume);
        EXPECT_EQ(e.pan, x.pan);
    }
    f.list.select(-1);
    EXPECT_FALSE(f.list.editors().bank || f.list.editors().generalMidi || f.list.editors().volume);

    // Without bank editing (format 4) the bank box stays hidden.
    ListFixture four({false, false, false});
    setInstrument(four.song, 0, 2, 6);
    four.load();
    four.list.select(0);
    EXPECT_FALSE(four.list.editors().bank);
    EXPECT_TRUE(four.list.editors().generalMidi);
    EXPECT_TRUE(four.list.bankItems().empty());
}

TEST(ChannelList, ChoosingInstrumentsAndBanksWritesTheEvents) {
    ListFixture f;
    f.addDls(true);
    setInstrument(f.song, 0, 4, 0);  // HQ
    setInstrument(f.song, 1, 3, 9);
    setInstrument(f.song, 2, 6, 1);
    setInstrument(f.song, 3, 3, 1);
    f.load();

    f.list.select(0);
    // 70 is 64 + 6, so the event needs the upper half. Starting from bank 4 it stays in the HQ
    // pair and becomes 5, with program 6.
    f.list.generalMidiChosen(70);
    EXPECT_EQ(f.bankValue(0), 5);
    EXPECT_EQ(f.programValue(0), 6);
    EXPECT_EQ(f.list.cells(0).instrument, "Bassoon");
    EXPECT_TRUE(f.changed);

    f.list.select(3);
    // The number survives a change of bank. Bank 3 with program 1 is 65, and DLS 65 exists here,
    // so 7 with 1 is written. Moving to DLS also sets the mark.
    f.list.bankChosen(2);
    EXPECT_EQ(f.bankValue(3), 7);
    EXPECT_EQ(f.programValue(3), 1);
    EXPECT_TRUE(f.list.cells(3).checked);
    EXPECT_EQ(f.list.cells(3).instrument, "MSB:0 LSB:0 P:65 d65");
    EXPECT_EQ(f.list.editors().dlsIndex, 65);

    f.list.select(1);
    // Bank 3 with program 9 is 64 + 9 = 73, while the DLS numbers end at 65.
    f.list.bankChosen(2);
    EXPECT_TRUE(f.list.cells(1).checked);
    EXPECT_TRUE(f.list.row(1).storedHq);
    EXPECT_EQ(f.list.cells(1).bank, "DLS Instrument Bank");
    // DLS 73 does not exist: the first item is taken.
    EXPECT_EQ(f.list.cells(1).instrument, "MSB:0 LSB:0 P:0 Koto");
    EXPECT_EQ(f.bankValue(1), 6);
    EXPECT_EQ(f.programValue(1), 0);

    // Back to General MIDI from DLS keeps the HQ pool of the mark.
    f.list.bankChosen(0);
    EXPECT_EQ(f.bankValue(1), 4);
    EXPECT_EQ(f.list.cells(1).instrument, "Acoustic Grand Piano");
    f.list.bankChosen(1);
    // With the mark on, choosing drums writes 62; a loaded bank 63 comes up without a mark.
    EXPECT_EQ(f.bankValue(1), 62);
    EXPECT_EQ(f.list.cells(1).instrument, "General MIDI Drum Bank");

    f.list.select(2);
    f.list.dlsChosen(0);
    EXPECT_EQ(f.bankValue(2), 6);
    EXPECT_EQ(f.programValue(2), 0);
    EXPECT_EQ(f.list.cells(2).instrument, "MSB:0 LSB:0 P:0 Koto");

    // Without DLS instruments, the DLS bank is refused and the box goes back.
    ListFixture bare;
    setInstrument(bare.song, 0, 62, 0);
    bare.load();
    bare.list.select(0);
    bare.list.bankChosen(2);
    EXPECT_EQ(bare.list.editors().bankSelection, 1);
    EXPECT_EQ(bare.bankValue(0), 62);
    EXPECT_FALSE(bare.changed);
}

TEST(ChannelList, CheckMarksFollowThePolyphonyMode) {
    struct Case {
        int mode, bank;
        bool ticked, shown;
    };
    // Mode 0 shows no mark, even on DLS bank 6. Mode 3 leaves bank 2 to the user but keeps bank 6
    // marked when it is unticked. Mode 7 keeps the mark on bank 2 against the user's click.
    const Case cases[] = {
        {0, 2, true, false}, {3, 2, true, true},  {3, 2, false, false}, {7, 2, false, true},
        {3, 6, false, true}, {0, 6, true, false}, {7, 63, true, true},
    };
    for (const Case& c : cases) {
        ListFixture f;
        setInstrument(f.song, 5, c.bank, 0);
        f.load();
        f.list.checkToggled(5, c.ticked, c.mode);
        EXPECT_EQ(f.list.cells(5).checked, c.shown) << "mode " << c.mode << " bank " << c.bank;
    }

    ListFixture f;
    setInstrument(f.song, 0, 2, 0);
    setInstrument(f.song, 1, 7, 0);
    f.load();
    f.list.checkToggled(1, false, 3);  // the mark was loaded from bank 7, not stored
    // Row 1 is marked because of its bank alone. It counts as changed until mode 3 is applied
    // below, which stores the mark.
    EXPECT_TRUE(f.list.hqChanged(1));
    // With false as second argument, mode 0 is turned down and row 1 keeps its mark. With true,
    // further down, it goes through and clears row 0.
    EXPECT_FALSE(f.list.applyPolyphonyMode(0, false));
    EXPECT_TRUE(f.list.cells(1).checked);
    EXPECT_TRUE(f.list.applyPolyphonyMode(3, true));
    EXPECT_TRUE(f.list.row(1).storedHq);
    EXPECT_FALSE(f.list.hqChanged(1));
    // Mode 7 makes row 0 differ from its stored mark; mode 0 then removes the difference.
    EXPECT_TRUE(f.list.applyPolyphonyMode(7, false));
    EXPECT_TRUE(f.list.hqChanged(0));
    EXPECT_TRUE(f.list.applyPolyphonyMode(0, true));
    EXPECT_FALSE(f.list.cells(0).checked);
    EXPECT_FALSE(f.list.hqChanged(0));
}

TEST(ChannelList, VolumeAndPanAddEventsOnlyAwayFromTheDefault) {
    ListFixture f;
    f.song.tracks.resize(1);
    setInstrument(f.song, 9, 2, 0);  // track 2; the song had one track
    f.song.tracks.resize(1);         // an imported song: the track is gone again
    f.song.tracks[0].push_back(change(kBank, 1, 2));
    f.load();
    f.list.select(1);
    // 50 is the default, so no event is added, yet the edit still sets the changed flag.
    EXPECT_TRUE(f.list.volumeEdited(50));
    EXPECT_EQ(f.list.row(1).volumeEvent, nullptr);
    EXPECT_EQ(f.song.tracks[0].size(), 1u);
    EXPECT_TRUE(f.changed);
    // Row 1 is channel 1 on track 0, so the new event goes there at time 0, and the row points to
    // the very event that the track holds.
    EXPECT_TRUE(f.list.volumeEdited(51));
    ASSERT_EQ(f.song.tracks[0].size(), 2u);
    const auto* added = dynamic_cast<KelEventChannelChange*>(f.song.tracks[0].back().get());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added, f.list.row(1).volumeEvent);
    EXPECT_EQ(added->getChannelChangeType(), kVolume);
    EXPECT_EQ(added->getChannel(), 1);
    EXPECT_EQ(added->getValue(), 51);
    EXPECT_EQ(added->getTime(), 0u);
    EXPECT_EQ(f.list.cells(1).volume, "51");
    // Values outside 0 to 63 return false and leave both event and cell alone.
    EXPECT_FALSE(f.list.volumeEdited(64));
    EXPECT_FALSE(f.list.panEdited(-1));
    EXPECT_EQ(added->getValue(), 51);
    EXPECT_EQ(f.list.cells(1).volume, "51");

    // Channel 10 lives on the third track, which the song lacks: tracks up to it are added.
    f.list.select(9);
    EXPECT_TRUE(f.list.panEdited(32));
    EXPECT_EQ(f.song.tracks.size(), 1u);
    // 9 / 4 = 2 and 9 % 4 = 1, so the event belongs to channel 1 on track 2 and the song grows
    // from one track to three. The default 32 above needed no event and therefore no track.
    EXPECT_TRUE(f.list.panEdited(0));
    ASSERT_EQ(f.song.tracks.size(), 3u);
    ASSERT_EQ(f.song.tracks[2].size(), 1u);
    const auto* pan = dynamic_cast<KelEventChannelChange*>(f.song.tracks[2][0].get());
    EXPECT_EQ(pan->getChannelChangeType(), kPan);
    EXPECT_EQ(pan->getChannel(), 1);
    EXPECT_EQ(f.list.cells(9).pan, "0");
}

TEST(ChannelList, OptionsFollowTheFormatVersion) {
    struct Case {
        std::string id;
        int major, minor;
        bool hq, bank, dls;
    };
    // Either the id or the version number can raise the level: 0510 with 5.0 and 0500 with 5.10
    // both give the HQ column. Bank editing is on in each case from 5.0 up, the DLS bank from 5.30
    // up.
    const Case cases[] = {
        {"0400", 4, 0, false, false, false}, {"0500", 5, 0, false, true, false},
        {"0510", 5, 0, true, true, false},   {"0500", 5, 10, true, true, false},
        {"0530", 5, 30, true, true, true},   {"0600", 6, 0, true, true, true},
    };
    for (const Case& c : cases) {
        const auto o = KelChannelList::optionsFor(c.id, c.major, c.minor);
        EXPECT_EQ(o.hqColumn, c.hq) << c.id;
        EXPECT_EQ(o.bankEditing, c.bank) << c.id;
        EXPECT_EQ(o.dlsBank, c.dls) << c.id;
    }
    // Without the HQ column no mark counts as changed.
    ListFixture f({false, true, false});
    setInstrument(f.song, 0, 2, 0);
    f.load();
    f.list.checkToggled(0, true, 3);
    EXPECT_FALSE(f.list.hqChanged(0));
}

TEST(ChannelList, ApplyChannelChangeAndReset) {
    ListFixture f;
    f.addDls();
    setInstrument(f.song, 0, 6, 1);
    setInstrument(f.song, 1, 6, 0);
    setInstrument(f.song, 2, 6, 0);
    f.song.tracks[1].push_back(change(kBank, 0, 6));  // channel 5: no program event
    f.load();
    // The channel counts from 1 here, so 1 means row 0.
    f.list.applyChannelChange(1, 6, 0);
    EXPECT_EQ(f.list.cells(0).instrument, "MSB:0 LSB:0 P:0 Koto");
    EXPECT_EQ(f.programValue(0), 0);
    // Moved to the upper half of General MIDI: the upper half's name.
    f.list.applyChannelChange(2, 5, 6);
    EXPECT_EQ(f.bankValue(1), 5);
    EXPECT_EQ(f.list.cells(1).instrument, "Bassoon");
    EXPECT_EQ(f.list.cells(1).bank, "General MIDI Instrument Bank");
    // A DLS number without an item: the first item, whose number gives kind and program.
    f.list.applyChannelChange(3, 7, 3);
    // 7 with 3 is DLS 64 + 3 = 67, but only 0 and 1 exist, so the event ends as 6 with 0.
    EXPECT_EQ(f.bankValue(2), 6);
    EXPECT_EQ(f.programValue(2), 0);
    // Row 3 has no events, and row 4 has a bank event but no program event. Both changes are
    // ignored, so row 4 keeps bank 6.
    f.list.applyChannelChange(4, 62, 0);
    EXPECT_EQ(f.list.cells(3).bank, "Not Available");
    f.list.applyChannelChange(5, 4, 0);
    EXPECT_EQ(f.list.row(4).kind, 6);
    f.list.applyChannelChange(3, 2, 0);
    EXPECT_EQ(f.list.cells(2).instrument, "Acoustic Grand Piano");
    EXPECT_TRUE(f.changed);

    f.list.select(0);
    // Row 0 is selected first, so the checks below also show that a reset takes the editors away.
    f.list.resetRows();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(f.list.row(i).bankEvent, nullptr);
        EXPECT_EQ(f.list.cells(i).bank, "Not Available");
        EXPECT_FALSE(f.list.cells(i).checked);
    }
    EXPECT_FALSE(f.list.editors().bank);
    EXPECT_FALSE(f.list.editors().volume);
}

TEST(ChannelList, TypedIntegersGetTheFrameworkMessages) {
    struct Case {
        std::string text;
        std::optional<int> value;
        std::string message;
    };
    const Case cases[] = {
        {"51", 51, ""},
        {" 0 ", 0, ""},
        {"63", 63, ""},
        {"64", std::nullopt, "Please enter an integer between 0 and 63."},
        {"-1", std::nullopt, "Please enter an integer between 0 and 63."},
        {"99999999999", std::nullopt, "Please enter an integer between 0 and 63."},
        {"", std::nullopt, "Please enter an integer."},
        {"5x", std::nullopt, "Please enter an integer."},
    };
    for (const Case& c : cases) {
        // The stale text shows that a successful read clears the message. 99999999999 does not fit
        // an int and still gets the range message, not the one for text that is no integer.
        std::string message = "stale";
        EXPECT_EQ(readInteger(c.text, 0, 63, message), c.value) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

}  // namespace
}  // namespace kel::forge::midi::test
