// The Edit MIDI dialog's steps over a working copy: what each format version shows, the master
// events, the polyphony suggestion with a voice meter that reports set peaks, the HQ flips, the
// DLS configuration's changes, OK and Cancel.
#include <gtest/gtest.h>

#include "MidiTestSupport.h"
#include "kelforgedecoders/KelVorsynDecoder.h"
#include "kelmodel/KelEventMasterVolume.h"

namespace kel::forge::midi::test {
namespace {

using model::KelEvent;
using model::KelEventChannelChange;

// The edit is the last member and goes first, before the song and script it uses and before the
// document in the base class.
struct EditFixture : DocFixture {
    EditFixture() {
        setVersion("0530");
        // Four tracks of four channels each give room for all 16; row 5, for example, is track 1
        // with Kel channel 1.
        resource.tracks.resize(4);
    }
    // Builds a new edit over the resource as it is now and loads it. The former edit is destroyed,
    // so references from an earlier call are no longer valid.
    KelEditMidi& open() {
        edit = std::make_unique<KelEditMidi>(resource, *doc, std::make_unique<FakeMeter>(meter));
        edit->initialise();
        return *edit;
    }
    // Lists the values of one track's bank changes in their order, whichever channel they belong
    // to. The type test comes first because it is what makes the cast valid.
    std::vector<int> bankValues(const KelDataVorsyn& song, std::size_t track) const {
        std::vector<int> values;
        for (const auto& e : song.tracks[track])
            if (e->getType() == KelEvent::kTypeChannelChange1 + 1)
                values.push_back(static_cast<const KelEventChannelChange&>(*e).getValue());
        return values;
    }
    // Counts the events of one type over all tracks; each match adds 1.
    int count(const KelDataVorsyn& song, int type) const {
        int n = 0;
        for (const auto& track : song.tracks)
            for (const auto& e : track) n += e->getType() == type;
        return n;
    }

    KelDataVorsyn resource;
    FakeMeter::Script meter;
    std::unique_ptr<KelEditMidi> edit;
};

TEST(EditMidi, ControlsShownByFormatVersion) {
    struct Case {
        std::string id;
        bool balance, polyphony, suggest, dls;
    };
    const Case cases[] = {
        {"0400", false, false, false, false},
        {"0510", true, true, true, false},
        {"0530", true, true, true, true},
    };
    for (const Case& c : cases) {
        EditFixture f;
        f.setVersion(c.id);
        const auto& v = f.open().visibility();
        EXPECT_EQ(v.balance, c.balance) << c.id;
        EXPECT_EQ(v.polyphony, c.polyphony) << c.id;
        EXPECT_EQ(v.suggest, c.suggest) << c.id;
        EXPECT_EQ(v.dlsConfiguration, c.dls) << c.id;
        // A version without the polyphony box reports -1 and not the document's mode.
        EXPECT_EQ(f.edit->selectedMode(), c.polyphony ? f.doc->getPolyphonyMode() : -1) << c.id;
    }
}

TEST(EditMidi, MasterVolumeAddsOneEventAwayFromTheDefault) {
    EditFixture f;
    KelEditMidi& edit = f.open();
    EXPECT_EQ(edit.masterVolume(), 100);
    EXPECT_EQ(edit.masterBalance(), 64);
    // Entering the default while there is no event adds nothing and does not count as a change, so
    // a mere visit to the field leaves the song alone.
    EXPECT_TRUE(edit.masterVolumeEdited(100));
    EXPECT_EQ(f.count(edit.workingCopy(), KelEvent::kTypeMasterVolume), 0);
    EXPECT_FALSE(edit.changed());
    EXPECT_TRUE(edit.masterVolumeEdited(90));
    // Going back to 100 sets the existing event to 100 and does not remove it, so the copy keeps
    // one event and still counts as changed.
    EXPECT_TRUE(edit.masterVolumeEdited(100));
    // 128 is out of range: the call returns false and the value stays at 100.
    EXPECT_FALSE(edit.masterVolumeEdited(128));
    EXPECT_EQ(edit.masterVolume(), 100);
    ASSERT_EQ(edit.workingCopy().tracks[0].size(), 1u);
    const auto& event = static_cast<const model::KelEventMasterVolume&>(*edit.workingCopy().tracks[0][0]);
    EXPECT_EQ(event.getType(), KelEvent::kTypeMasterVolume);
    EXPECT_EQ(event.getVolume(), 100);
    EXPECT_EQ(event.getTime(), 0u);
    EXPECT_TRUE(edit.changed());
    EXPECT_TRUE(edit.masterBalanceEdited(10));
    EXPECT_EQ(f.count(edit.workingCopy(), KelEvent::kTypeMasterBalance), 1);
    // The resource is untouched until OK.
    EXPECT_EQ(f.count(f.resource, KelEvent::kTypeMasterVolume), 0);

    // A song with a master volume loads it; a song without tracks gets one.
    EditFixture g;
    // With no track to hold the event, the first master edit has to create one.
    g.resource.tracks.clear();
    KelEditMidi& empty = g.open();
    EXPECT_TRUE(empty.masterVolumeEdited(3));
    ASSERT_EQ(empty.workingCopy().tracks.size(), 1u);
    // The working copy belongs to the edit that the next open destroys, so it is taken into the
    // resource first.
    g.resource.assign(empty.workingCopy());
    KelEditMidi& again = g.open();
    EXPECT_EQ(again.masterVolume(), 3);
}

TEST(EditMidi, SuggestionFromPeaks) {
    struct Case {
        std::uint32_t hq, hp;
        int mode;
    };
    // The pairs are HQ and HP peaks. Light loads such as 10 and 30 and heavy ones such as 40 and
    // 80 both give 4; loads mainly on one side lead towards the ends, 72 HP voices alone to mode 0
    // and 32 HQ with 4 HP to mode 7.
    const Case cases[] = {{0, 0, 4},  {10, 30, 4}, {40, 80, 4}, {32, 4, 7}, {0, 72, 0},
                          {4, 56, 1}, {33, 73, 4}, {24, 20, 6}, {1, 5, 4}};
    for (const Case& c : cases) EXPECT_EQ(suggestPolyphonyMode({c.hq, c.hp}), c.mode) << c.hq << "/" << c.hp;
}

TEST(EditMidi, SuggestButtonTellsOrOffersTheMode) {
    EditFixture f;
    f.doc->setPolyphonyMode(4);
    KelEditMidi& edit = f.open();
    // The meter reads the script when it measures, so values set after open still count.
    f.meter.peaks = {10, 30};
    // The suggestion equals the selected mode, so there is only something to tell and the box has
    // a single OK button.
    edit.suggest();
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].id, 65155u);
    EXPECT_EQ(
        f.ui.boxes[0].text,
        "From the current channel settings, the suggested Polyphony mode is POLY_MODE_4. This mode is the "
        "currently selected polyphony mode.");
    EXPECT_EQ(f.ui.boxes[0].buttons, doc::MessageButtons::Ok);
    // The wait cursor goes on once and off once, so it is not left behind after the measurement.
    EXPECT_EQ(f.ui.waitCursor, (std::vector<bool>{true, false}));

    f.meter.peaks = {40, 0};  // modes 7 and 7
    // Answering no leaves the selection alone; the same suggestion is offered again on the next
    // press and taken then.
    f.ui.answer = false;
    edit.suggest();
    ASSERT_EQ(f.ui.boxes.size(), 2u);
    EXPECT_EQ(f.ui.boxes[1].id, 62005u);
    EXPECT_EQ(
        f.ui.boxes[1].text,
        "From the current channel settings, the suggested Polyphony mode is POLY_MODE_7 (All HQ).\nWould you "
        "like to change the Polyphony mode to POLY_MODE_7 (All HQ)?");
    EXPECT_EQ(f.ui.boxes[1].icon, doc::MessageIcon::Information);
    EXPECT_FALSE(edit.polyphonyChanged());
    f.ui.answer = true;
    edit.suggest();
    EXPECT_TRUE(edit.polyphonyChanged());
    EXPECT_EQ(edit.chosenMode(), 7);
    EXPECT_EQ(edit.selectedMode(), 7);
    EXPECT_EQ(edit.peaks(), (VoicePeaks{40, 0}));

    // A failing engine and a cancelled measurement keep the peaks.
    f.meter.failure = "KelVorsynDecoder::configure - cannot load synthesizer library file";
    // The engine's error becomes a warning box and does not leave measurePeaks as an exception.
    edit.measurePeaks();
    EXPECT_EQ(f.ui.boxes.back().id, 61225u);
    EXPECT_EQ(f.ui.boxes.back().text, "Caught exception - " + f.meter.failure);
    EXPECT_EQ(f.ui.boxes.back().icon, doc::MessageIcon::Warning);
    f.meter.failure.clear();
    f.meter.cancel = true;
    // These peaks would show up in the check below if a cancelled measurement were stored.
    f.meter.peaks = {1, 1};
    edit.measurePeaks([](std::int64_t, std::int64_t) { return false; });
    EXPECT_EQ(edit.peaks(), (VoicePeaks{40, 0}));
    // The chosen mode 7 stays within the edit; without OK the document keeps 4.
    EXPECT_EQ(f.doc->getPolyphonyMode(), 4);
}

TEST(EditMidi, OkInModeZeroWithADlsChannelAsksAndClosesEitherWay) {
    for (bool answer : {false, true}) {
        EditFixture f;
        f.doc->setPolyphonyMode(0);
        f.doc->setModified(false);
        // Bank 6 is a DLS bank, and its use together with mode 0 is what makes OK measure the
        // voices.
        setInstrument(f.resource, 2, 6, 0);
        KelEditMidi& edit = f.open();
        // No voices suggest mode 4, which differs from 0, so the question comes up.
        f.meter.peaks = {0, 0};
        f.ui.answer = answer;
        EXPECT_TRUE(edit.ok());
        EXPECT_EQ(f.meter.measured, 1);
        ASSERT_EQ(f.ui.boxes.size(), 1u);
        EXPECT_EQ(f.ui.boxes[0].id, 62005u);
        EXPECT_EQ(f.doc->getPolyphonyMode(), answer ? 4 : 0);
        // Refusing leaves nothing to save, so only the accepted mode marks the document as
        // modified. OK succeeds in both cases.
        EXPECT_EQ(f.doc->isModified(), answer);
    }
    // A suggestion of mode 0 asks nothing.
    EditFixture f;
    f.doc->setPolyphonyMode(0);
    setInstrument(f.resource, 2, 6, 0);
    KelEditMidi& edit = f.open();
    // 72 HP voices suggest mode 0, which is already selected. The measurement runs, but there is
    // nothing to ask.
    f.meter.peaks = {0, 72};
    EXPECT_TRUE(edit.ok());
    EXPECT_TRUE(f.ui.boxes.empty());
    // Without a DLS channel nothing is measured.
    EditFixture g;
    g.doc->setPolyphonyMode(0);
    setInstrument(g.resource, 2, 2, 0);
    EXPECT_TRUE(g.open().ok());
    EXPECT_EQ(g.meter.measured, 0);
}

TEST(EditMidi, HqFlipsChangeOnlyGeneralMidiPools) {
    EditFixture f;
    f.doc->setPolyphonyMode(3);
    // Channel 5 (track 1, Kel channel 1) on HP, with bank events of every kind over the song;
    // channel 4 on the same track stays as it is.
    setInstrument(f.resource, 5, 2, 0);
    setInstrument(f.resource, 4, 2, 0);
    // These events go to the same Kel channel as row 5, later in the song, so they must be changed
    // along with its first bank event.
    for (int value : {3, 63, 6, 7, 61, 0, 2}) f.resource.tracks[1].push_back(change(kBank, 1, value, 1000));
    f.resource.tracks[1].push_back(note(1, 1000));
    KelEditMidi& edit = f.open();
    edit.channels().checkToggled(5, true, 3);
    // The tick is only noted at this point; the bank values in the resource are looked at after
    // OK.
    EXPECT_TRUE(edit.channels().hqChanged(5));
    EXPECT_TRUE(edit.ok());
    // The first value is channel 5's own bank and the second is channel 4's, which stays 2.
    // Turning HQ on maps 2 to 4, 3 to 5 and 63 to 62; the values 6, 7, 61 and 0 pass unchanged.
    EXPECT_EQ(f.bankValues(f.resource, 1), (std::vector<int>{4, 2, 5, 62, 6, 7, 61, 0, 4}));
    EXPECT_TRUE(f.doc->isModified());

    // And back from HQ.
    EditFixture g;
    g.doc->setPolyphonyMode(3);
    setInstrument(g.resource, 0, 4, 0);
    for (int value : {5, 62, 6}) g.resource.tracks[0].push_back(change(kBank, 0, value, 1000));
    KelEditMidi& back = g.open();
    back.channels().checkToggled(0, false, 3);
    EXPECT_TRUE(back.ok());
    // The same mapping in reverse: 4 to 2, 5 to 3 and 62 to 63, with 6 again untouched.
    EXPECT_EQ(g.bankValues(g.resource, 0), (std::vector<int>{2, 3, 63, 6}));
}

TEST(EditMidi, OkLeavesNoEndMarkersAndMarksTheWorkspaceOnlyForChanges) {
    EditFixture f;
    f.doc->setPolyphonyMode(3);
    setInstrument(f.resource, 0, 2, 0);
    setInstrument(f.resource, 6, 2, 0);
    f.resource.tracks[1].push_back(note(2, 0));
    f.doc->setModified(false);
    // The second round opens what the first OK wrote, which shows that repeated visits add neither
    // end markers nor tracks and do not mark the document.
    for (int round = 0; round < 2; ++round) {
        KelEditMidi& edit = f.open();
        EXPECT_TRUE(edit.ok());
        EXPECT_EQ(f.count(f.resource, KelEvent::kTypeEndOfTrack), 0) << round;
        EXPECT_EQ(f.resource.tracks.size(), 4u);
        EXPECT_FALSE(f.doc->isModified());
    }
    KelEditMidi& edit = f.open();
    edit.channels().select(0);
    EXPECT_TRUE(edit.channels().volumeEdited(10));
    EXPECT_TRUE(edit.ok());
    EXPECT_TRUE(f.doc->isModified());
    // Bank, program and the one new volume event.
    EXPECT_EQ(f.resource.tracks[0].size(), 3u);
    EXPECT_EQ(f.resource.tracks[0][0]->getTime(), 0u);
}

TEST(EditMidi, CancelLeavesResourceAndDocumentAsTheyWere) {
    EditFixture f;
    f.doc->setPolyphonyMode(2);
    f.doc->setModified(false);
    setInstrument(f.resource, 0, 2, 0);
    {
        KelEditMidi& edit = f.open();
        edit.polyphonySelected(6);
        edit.masterVolumeEdited(5);
        edit.channels().select(0);
        edit.channels().generalMidiChosen(10);
        // Destroying the edit without calling ok is what Cancel amounts to. The inner block keeps
        // the dead reference out of reach.
        f.edit.reset();
    }
    EXPECT_EQ(f.doc->getPolyphonyMode(), 2);
    EXPECT_FALSE(f.doc->isModified());
    EXPECT_EQ(f.bankValues(f.resource, 0), (std::vector<int>{2}));
    EXPECT_EQ(f.count(f.resource, KelEvent::kTypeMasterVolume), 0);
    // Index 1 is the program event behind the bank event; the choice of instrument 10 went to the
    // copy only.
    EXPECT_EQ(static_cast<const KelEventChannelChange&>(*f.resource.tracks[0][1]).getValue(), 0);

    // OK takes the polyphony mode and the edits.
    KelEditMidi& edit = f.open();
    // The mode is the only thing changed here, and that alone marks the document as modified.
    edit.polyphonySelected(6);
    EXPECT_TRUE(edit.ok());
    EXPECT_EQ(f.doc->getPolyphonyMode(), 6);
    EXPECT_TRUE(f.doc->isModified());
}

TEST(EditMidi, DlsConfigurationMovesAndRepointsChannels) {
    EditFixture f;
    DlsNumberingList numbering;
    f.resource.dlsEntries.push_back(entryOf(bankOf({{0, 0, 0, "Koto"}, {0, 0, 1, "Erhu"}}), numbering));
    f.resource.dlsEntries.push_back(entryOf(bankOf({{0, 0, 2, "Pipa"}}), numbering));
    setInstrument(f.resource, 0, 6, 1);  // Erhu, number 1
    setInstrument(f.resource, 1, 6, 2);  // Pipa, number 2
    setInstrument(f.resource, 4, 6, 0);  // Koto, number 0
    KelEditMidi& edit = f.open();
    // Each pair is a channel counted from 1 and its instrument's running number; rows 0, 1 and 4
    // appear as channels 1, 2 and 5.
    EXPECT_EQ(edit.dlsChannels(), (dls::DlsChannelPrograms{{1, 1}, {2, 2}, {5, 0}}));
    EXPECT_EQ(edit.numbering().entries.size(), 3u);
    // Made before the DLS change to show that an earlier edit of the same visit survives it.
    EXPECT_TRUE(edit.masterVolumeEdited(20));

    // The first bank is removed: Koto and Erhu become unusable, Pipa becomes number 0.
    auto entries = edit.copyDlsEntries();
    entries.erase(entries.begin());
    DlsNumberingList fresh;
    // Pipa is now the only instrument left, so counting starts again and it moves from number 2 to
    // 0.
    renumberDlsInstruments(entries[0]->data, fresh);
    // One change for each DLS channel: those that used the removed bank are unusable, and the one
    // on Pipa gets the new number.
    std::vector<dls::DlsChannelChange> changes(3);
    changes[0].channel = 1;
    changes[0].unusable = true;
    changes[1].channel = 2;
    changes[1].renumbered = true;
    changes[1].newNumber = 0;
    changes[2].channel = 5;
    changes[2].unusable = true;
    edit.dlsConfigured(entries, changes, fresh);

    EXPECT_EQ(edit.workingCopy().dlsEntries.size(), 1u);
    EXPECT_EQ(edit.numbering().entries.size(), 1u);
    EXPECT_TRUE(edit.changed());
    // The master events are forgotten and loaded again from the copy.
    EXPECT_EQ(edit.masterVolume(), 20);
    const KelChannelList& rows = edit.channels();
    EXPECT_EQ(rows.row(0).kind, 4);
    // The program number is kept when the channel moves to kind 4, so number 1 now means a General
    // MIDI instrument.
    EXPECT_EQ(rows.row(0).program, 1);
    EXPECT_EQ(rows.cells(0).instrument, "Brite Acoustic Piano");
    EXPECT_EQ(rows.row(1).kind, 6);
    EXPECT_EQ(rows.row(1).program, 0);
    // The row's program is the running number 0, while P:2 in the label is the instrument's
    // program inside its own bank.
    EXPECT_EQ(rows.cells(1).instrument, "MSB:0 LSB:0 P:2 Pipa");
    EXPECT_EQ(rows.row(4).kind, 4);
    EXPECT_EQ(rows.row(4).program, 0);
    // The event itself was rewritten, not just the row that displays it.
    EXPECT_EQ(rows.row(0).bankEvent->getValue(), 4);
}

}  // namespace
}  // namespace kel::forge::midi::test

namespace kel::forge::midi::test {
namespace {

// The decoder's own meter, without an engine library loaded.
TEST(EditMidiDecoderMeter, NoNotesMeasureNothingAndAnUnlistedEngineIsRefused) {
    DocFixture f;
    f.setVersion("0530");
    KelDataVorsyn song;
    setInstrument(song, 0, 2, 0);
    {
        // With no meter passed in, the edit uses the decoder's own. The block ends this edit
        // before the song gets its note.
        KelEditMidi edit(song, *f.doc);
        edit.initialise();
        // Harmless for the first suggestion, because no library is loaded while the song has no
        // notes.
        f.doc->settings().engineLibrary = "../../tmp/elsewhere.so";
        edit.suggest();
        // Without a note no engine is loaded: peaks 0, the suggestion 4.
        EXPECT_EQ(edit.peaks(), (VoicePeaks{0, 0}));
        ASSERT_FALSE(f.ui.boxes.empty());
        EXPECT_NE(f.ui.boxes.back().text.find("POLY_MODE_4"), std::string::npos);
    }
    // One note is enough to make the measurement need the engine, and the edit built next loads
    // the song with it.
    song.tracks[0].push_back(note(0, 0));
    KelEditMidi edit(song, *f.doc);
    edit.initialise();
    // Drops the box from the suggestion, so that the count below covers this measurement alone.
    f.ui.boxes.clear();
    edit.measurePeaks();
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].id, text::kCaughtException);
    EXPECT_EQ(f.ui.boxes[0].text, std::string("Caught exception - ") + KelVorsynDecoder::kCannotLoadLibrary);
}

}  // namespace
}  // namespace kel::forge::midi::test
