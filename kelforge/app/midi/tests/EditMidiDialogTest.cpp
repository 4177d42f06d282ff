// The Edit MIDI dialog's widgets on the offscreen platform: the controls of each format version,
// the channel list's columns, rows and editors, typed values with the range messages, the HQ
// boxes, the DLS configuration button, OK and Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "MidiTestSupport.h"
#include "kelforgemidi/KelEditMidiDlg.h"

namespace kel::forge::midi::test::edit_midi_dialog_test {
namespace {

using model::KelEvent;

class EditMidiDialog : public ::testing::Test {
protected:
    // Widgets need one QApplication in the process. It keeps a reference to argc and uses argv for
    // its whole life, so these are static, and the object is left alive for later suites.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "kelforgemidi_tests";
        // argv ends with a null pointer, which argc does not count.
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    // The version is set before the dialog is built, since the dialog takes its controls and
    // columns from it. A second call replaces the dialog, so pointers to the earlier one's widgets
    // must not be used afterwards.
    KelEditMidiDlg& open(const std::string& version) {
        f.setVersion(version);
        dialog = std::make_unique<KelEditMidiDlg>(song, *f.doc, nullptr, std::make_unique<FakeMeter>(meter));
        dialog->show();
        return *dialog;
    }
    // Asks whether the control would show inside its dialog, which does not depend on the dialog
    // itself being on the screen.
    bool shown(int id) const { return dialog->control(id)->isVisibleTo(dialog.get()); }
    void selectRow(int row) {
        KelEditMidiListCtrl* list = dialog->channelList();
        list->setCurrentItem(list->topLevelItem(row));
    }
    // Cuts the row's rectangle down to one column. The section position is in viewport
    // coordinates, as the row's rectangle is, and the great height leaves the vertical extent to
    // the row alone.
    QRect cell(int row, KelEditMidiListCtrl::Column column) const {
        KelEditMidiListCtrl* list = dialog->channelList();
        return list->visualItemRect(list->topLevelItem(row))
            .intersected(QRect(list->header()->sectionViewportPosition(list->column(column)), 0,
                               list->header()->sectionSize(list->column(column)), 100000));
    }
    // Types text into a spin box and presses Enter.
    static void type(QSpinBox* box, const QString& text) {
        // Keystrokes are used because setValue would clamp to the range, and a value such as 70
        // would never reach the range message. Selecting all first makes the typed digits replace
        // the old number.
        auto* edit = box->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    DocFixture f;
    KelDataVorsyn song;
    FakeMeter::Script meter;
    // Declared last and so destroyed first, while the song, document and meter script it was built
    // on still exist.
    std::unique_ptr<KelEditMidiDlg> dialog;
};

TEST_F(EditMidiDialog, ControlsAndColumnsFollowTheFormatVersion) {
    struct Case {
        std::string id;
        bool balance, polyphony, suggest, dls;
        QString firstHeading;
    };
    // Balance, polyphony and suggestion appear together with the HQ column; the DLS button shows
    // only in the last version listed.
    const Case cases[] = {
        {"0400", false, false, false, false, "Channel"},
        {"0510", true, true, true, false, "HQ"},
        {"0530", true, true, true, true, "HQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        open(c.id);
        EXPECT_EQ(dialog->windowTitle(), "Edit MIDI");
        EXPECT_EQ(shown(KelEditMidiDlg::kMasterBalance), c.balance);
        EXPECT_EQ(shown(KelEditMidiDlg::kMasterBalanceLabel), c.balance);
        EXPECT_EQ(shown(KelEditMidiDlg::kPolyphonyBox), c.polyphony);
        EXPECT_EQ(shown(KelEditMidiDlg::kSelectModeLabel), c.polyphony);
        EXPECT_EQ(shown(KelEditMidiDlg::kSuggest), c.suggest);
        EXPECT_EQ(shown(KelEditMidiDlg::kDlsConfiguration), c.dls);
        KelEditMidiListCtrl* list = dialog->channelList();
        EXPECT_EQ(list->headerItem()->text(0), c.firstHeading);
        // The position is asked of the list, since the columns differ between versions and a fixed
        // index would not fit all the cases.
        EXPECT_EQ(list->headerItem()->text(list->column(KelEditMidiListCtrl::Column::Instrument)),
                  "Instrument");
        EXPECT_EQ(list->columnWidth(list->column(KelEditMidiListCtrl::Column::Bank)), 170);
        ASSERT_EQ(list->topLevelItemCount(), 16);
        // An invalid check state means that the row has no box at all, which is different from an
        // unchecked one.
        const QVariant check = list->topLevelItem(0)->data(0, Qt::CheckStateRole);
        EXPECT_EQ(check.isValid(), c.firstHeading == "HQ");
        EXPECT_EQ(list->visualItemRect(list->topLevelItem(3)).height(), KelEditMidiListCtrl::kRowHeight);
        EXPECT_EQ(list->font().pixelSize(), KelEditMidiListCtrl::kFontPixels);
        if (c.polyphony) {
            // The cast is unchecked, so the id must belong to a combo box.
            auto* modes = static_cast<QComboBox*>(dialog->control(KelEditMidiDlg::kPolyphonyBox));
            EXPECT_EQ(modes->count(), 8);
            EXPECT_EQ(modes->itemText(7), "POLY_MODE_7 (All HQ)");
            // The eight entries stand for modes 0 to 7 in order, so the index is the mode number
            // itself.
            EXPECT_EQ(modes->currentIndex(), f.doc->getPolyphonyMode());
            EXPECT_EQ(dialog->control(KelEditMidiDlg::kSuggest)->property("text").toString(),
                      "Suggest polyphony mode");
        }
    }
}

TEST_F(EditMidiDialog, EditorsStandOverTheSelectedRowsCells) {
    using Column = KelEditMidiListCtrl::Column;
    DlsNumberingList numbering;
    song.dlsEntries.push_back(entryOf(bankOf({{0, 0, 0, "Koto"}}), numbering));
    // Bank 2 with program 6 is Harpsichord. The three rows are set up to need different editors:
    // General MIDI, DLS, and a bank without a program.
    setInstrument(song, 0, 2, 70 % 64);
    setInstrument(song, 1, 6, 0);
    song.tracks[0].push_back(change(kBank, 2, 62));
    open("0530");
    KelEditMidiListCtrl* list = dialog->channelList();
    QComboBox* bank = list->bankBox();
    QComboBox* gm = list->generalMidiBox();
    QComboBox* dls = list->dlsBox();
    QSpinBox* volume = list->volumeBox();
    QSpinBox* pan = list->panBox();
    EXPECT_EQ(volume->minimum(), 0);
    EXPECT_EQ(volume->maximum(), 63);
    EXPECT_EQ(pan->maximum(), 63);
    // Before a row is selected no editor is open.
    EXPECT_FALSE(bank->isVisible() || gm->isVisible() || volume->isVisible());

    selectRow(0);
    EXPECT_TRUE(bank->isVisible());
    // The editors are widgets laid over the list, so their rectangles have to match the cells
    // exactly.
    EXPECT_EQ(bank->geometry(), cell(0, Column::Bank));
    EXPECT_EQ(bank->currentText(), "General MIDI Instrument Bank");
    EXPECT_TRUE(gm->isVisible());
    EXPECT_FALSE(dls->isVisible());
    EXPECT_EQ(gm->geometry(), cell(0, Column::Instrument));
    EXPECT_EQ(gm->currentText(), "Harpsichord");
    EXPECT_TRUE(volume->isVisible());
    EXPECT_EQ(volume->geometry(), cell(0, Column::Volume));
    EXPECT_EQ(pan->geometry(), cell(0, Column::PanPot));
    EXPECT_EQ(volume->value(), 50);

    // Moving to a DLS channel swaps the instrument box: the DLS box takes the same cell and the
    // General MIDI box is hidden.
    selectRow(1);
    EXPECT_TRUE(dls->isVisible());
    EXPECT_FALSE(gm->isVisible());
    EXPECT_EQ(dls->currentText(), "MSB:0 LSB:0 P:0 Koto");
    EXPECT_EQ(bank->currentIndex(), 2);
    EXPECT_EQ(dls->geometry(), cell(1, Column::Instrument));

    selectRow(2);  // drums without a program: bank box and levels only
    EXPECT_TRUE(bank->isVisible());
    EXPECT_EQ(bank->currentIndex(), 1);
    EXPECT_FALSE(gm->isVisible() || dls->isVisible());
    EXPECT_TRUE(pan->isVisible());

    // This channel has no events in the song, so there is nothing to edit and every box is hidden.
    selectRow(5);
    EXPECT_FALSE(bank->isVisible() || gm->isVisible() || dls->isVisible() || volume->isVisible() ||
                 pan->isVisible());

    // Choosing in the boxes writes the events and the row's texts.
    selectRow(0);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // test emits it by hand.
    gm->setCurrentIndex(70);
    emit gm->activated(70);
    EXPECT_EQ(list->topLevelItem(0)->text(list->column(Column::Instrument)), "Bassoon");
    // A bank holds 64 programs: 70 lies past 63, so the choice moves the channel from kind 2 to
    // kind 3.
    EXPECT_EQ(dialog->logic().channels().row(0).kind, 3);
}

TEST_F(EditMidiDialog, TypedLevelsAddEventsAndOutOfRangeValuesAreRefused) {
    // Adds a bank and a program event but no volume event, so the first typed volume has to create
    // one.
    setInstrument(song, 4, 2, 0);
    open("0530");
    selectRow(4);
    QSpinBox* volume = dialog->channelList()->volumeBox();
    type(volume, "51");
    // A reference to the row, so the checks further down see its state after each later edit.
    const KelMidiChannelRow& row = dialog->logic().channels().row(4);
    ASSERT_NE(row.volumeEvent, nullptr);
    EXPECT_EQ(row.volumeEvent->getValue(), 51);
    // Channel 5 is the first of track 1, as each track carries four channels. The new event is
    // appended at the end of that track, and the row points to the same object.
    EXPECT_EQ(dialog->logic().workingCopy().tracks[1].back().get(), row.volumeEvent);
    EXPECT_EQ(dialog->channelList()->topLevelItem(4)->text(2), "51");

    // 70 is above 63: the message appears, the event keeps 51 and the box goes back to 51, so box
    // and song do not drift apart.
    type(volume, "70");
    ASSERT_FALSE(f.ui.boxes.empty());
    EXPECT_EQ(f.ui.boxes.back().text, "Please enter an integer between 0 and 63.");
    EXPECT_EQ(row.volumeEvent->getValue(), 51);
    EXPECT_EQ(volume->value(), 51);

    // The master volume the same way, 0-127.
    auto* master = static_cast<QSpinBox*>(dialog->control(KelEditMidiDlg::kMasterVolume));
    // The song has no master volume event, so the default of 100 is shown.
    EXPECT_EQ(master->value(), 100);
    type(master, "128");
    EXPECT_EQ(f.ui.boxes.back().text, "Please enter an integer between 0 and 127.");
    type(master, "90");
    EXPECT_EQ(dialog->logic().masterVolume(), 90);
}

TEST_F(EditMidiDialog, HqBoxesObeyThePolyphonyModeAndOkTakesTheEdits) {
    setInstrument(song, 0, 2, 0);
    setInstrument(song, 1, 2, 0);
    // Gives channel 1 a note, so it is a channel that plays.
    song.tracks[0].push_back(note(0, 0));
    f.doc->setPolyphonyMode(0);
    f.doc->setModified(false);
    open("0530");
    KelEditMidiListCtrl* list = dialog->channelList();
    // Mode 0 allows no HQ channel, so the tick is taken back at once. After mode 3 is chosen the
    // same tick stays.
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    auto* modes = static_cast<QComboBox*>(dialog->control(KelEditMidiDlg::kPolyphonyBox));
    // No activated signal is sent here; the changed index alone is enough for the next tick to be
    // accepted.
    modes->setCurrentIndex(3);
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);

    // Cancel first: nothing changes.
    QTest::mouseClick(static_cast<QPushButton*>(dialog->control(KelEditMidiDlg::kCancel)), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(f.doc->getPolyphonyMode(), 0);
    EXPECT_FALSE(f.doc->isModified());

    // The new dialog starts again from the unchanged song and document, so mode and tick have to
    // be set a second time.
    open("0530");
    static_cast<QComboBox*>(dialog->control(KelEditMidiDlg::kPolyphonyBox))->setCurrentIndex(3);
    dialog->channelList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(static_cast<QPushButton*>(dialog->control(KelEditMidiDlg::kOk)), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(f.doc->getPolyphonyMode(), 3);
    EXPECT_TRUE(f.doc->isModified());
    // Each setInstrument call adds two events, bank then program, so index 0 is channel 1's bank
    // event and index 2 is channel 2's. Ticking channel 1 turns its bank from 2 to 4 and leaves
    // its neighbour at 2.
    EXPECT_EQ(static_cast<const model::KelEventChannelChange&>(*song.tracks[0][0]).getValue(), 4);
    EXPECT_EQ(static_cast<const model::KelEventChannelChange&>(*song.tracks[0][2]).getValue(), 2);
}

TEST_F(EditMidiDialog, SuggestAndDlsConfigurationButtons) {
    DlsNumberingList numbering;
    song.dlsEntries.push_back(entryOf(bankOf({{0, 0, 0, "Koto"}, {0, 0, 1, "Erhu"}}), numbering));
    setInstrument(song, 3, 6, 1);
    f.doc->setPolyphonyMode(2);
    open("0530");
    // Peaks of 40 HQ and 80 HP voices lead to mode 4, which differs from the document's 2, so a
    // question is asked.
    meter.peaks = {40, 80};
    f.ui.answer = true;
    // A measurement long enough to show its progress: gone before the question is asked.
    const auto progressShown = [&] {
        for (const QProgressDialog* progress : dialog->findChildren<QProgressDialog*>())
            if (progress->isVisible()) return true;
        return false;
    };
    bool shownWhileMeasuring = false;
    meter.whileMeasuring = [&] {
        // QProgressDialog shows itself only after a minimum duration, which a fake measurement
        // never reaches, so it is shown by force.
        for (QProgressDialog* progress : dialog->findChildren<QProgressDialog*>()) progress->show();
        shownWhileMeasuring = progressShown();
    };
    std::vector<bool> shownAtBox;
    f.ui.onBox = [&](std::uint32_t) { shownAtBox.push_back(progressShown()); };
    QTest::mouseClick(static_cast<QPushButton*>(dialog->control(KelEditMidiDlg::kSuggest)), Qt::LeftButton);
    EXPECT_TRUE(shownWhileMeasuring);
    // Exactly one box appeared, and by then the progress window was hidden.
    EXPECT_EQ(shownAtBox, std::vector<bool>{false});
    f.ui.onBox = {};
    EXPECT_EQ(f.ui.boxes.back().id, 62005u);
    EXPECT_EQ(static_cast<QComboBox*>(dialog->control(KelEditMidiDlg::kPolyphonyBox))->currentIndex(), 4);

    dls::DlsChannelPrograms seen;
    // Stands in for the DLS configuration dialog: it notes the channels handed in, fills the list
    // of changes, numbers the instruments anew and returns true so that the result is applied.
    dialog->setDlsDialogRunner(
        [&](auto& entries, const auto&, const auto& channels, auto& changes, auto& fresh) {
            seen = channels;
            dls::DlsChannelChange moved;
            // Channels are counted from 1 here, so channel 4 is row 3 of the list.
            moved.channel = 4;
            moved.unusable = true;
            changes = {moved};
            renumberDlsInstruments(entries[0]->data, fresh);
            return true;
        });
    QTest::mouseClick(static_cast<QPushButton*>(dialog->control(KelEditMidiDlg::kDlsConfiguration)),
                      Qt::LeftButton);
    EXPECT_EQ(seen, (dls::DlsChannelPrograms{{4, 1}}));
    // A channel whose instrument became unusable falls back to kind 4 and keeps its program
    // number: 1 is Brite Acoustic Piano.
    EXPECT_EQ(dialog->logic().channels().row(3).kind, 4);
    EXPECT_EQ(dialog->channelList()->topLevelItem(3)->text(5), "Brite Acoustic Piano");
}

}  // namespace
}  // namespace kel::forge::midi::test::edit_midi_dialog_test
