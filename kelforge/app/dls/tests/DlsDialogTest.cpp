// The DLS dialog's widgets on the offscreen platform: the file tree's texts and images, the keys
// of the file tree, the preset ticks and OK.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "DlsTestBanks.h"
#include "DlsTools.h"
#include "kelforgedls/CKELEditMidiDLSDialog.h"

namespace kel::forge::dls::test::dls_dialog_test {
namespace {

using Entries = std::vector<std::unique_ptr<KelDlsEntry>>;

// Fixture for the dialog's tests. Each test gets its own ScriptedUi, so messages and scripted
// paths from one test can't reach another.
class DlsDialog : public ::testing::Test {
protected:
    // Widgets need a QApplication, and a process may hold one only, so it is made if none exists
    // yet and left alive for later suites. QApplication keeps references to argc and argv, which
    // is why they are static and not locals that end with this call.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "kelforgedls_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    // The entries as OK leaves them after adding these banks.
    Entries entriesOf(const std::vector<std::pair<std::string, Bytes>>& banks, DlsNumberingList& numbering) {
        // This local ui hides the fixture's member of the same name on purpose: whatever the setup
        // shows stays out of the lists the tests later compare in full.
        Entries entries;
        ScriptedUi ui;
        DlsConfiguration config(entries, ui);
        // EXPECT and not ASSERT, since gtest's ASSERT macros can't be used in a function that
        // returns a value.
        for (const auto& [name, bytes] : banks) EXPECT_TRUE(config.addBank(bytes, name));
        // ok() comes before numbering() is read, so the caller gets entries and numbering from the
        // same finished state.
        config.ok();
        numbering = config.numbering();
        return entries;
    }

    // Flattens the two levels into one list, files at the left and instruments indented by two
    // spaces, so one comparison checks texts, order and nesting together.
    static QStringList texts(const QTreeWidget& tree) {
        QStringList out;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = tree.topLevelItem(i);
            out << item->text(0);
            for (int c = 0; c < item->childCount(); ++c) out << "  " + item->child(c)->text(0);
        }
        return out;
    }

    // The tree is filled from a timer, which fires only while events are processed. The macro runs
    // the event loop until the count matches or 2 seconds pass; a plain comparison here would
    // still see an empty tree.
    static void waitForFill(const CKELEditMidiDLSDialog& dialog, int files) {
        QTRY_COMPARE_WITH_TIMEOUT(dialog.fileTree()->topLevelItemCount(), files, 2000);
    }

    // QIcon has no comparison by content, so both are drawn at 16 x 16 and compared pixel by
    // pixel.
    static bool sameImage(const QIcon& a, const QIcon& b) {
        return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
    }

    // Passed to the dialog by address. The dialogs are locals of the test bodies, so they are gone
    // before this member is.
    ScriptedUi ui;
};

TEST_F(DlsDialog, FileTreeShowsEachBankWithItsInstruments) {
    DlsNumberingList numbering;
    const Bytes lead = bankOf({{0, 0, 80, "Lead"}, {0, 1, 0, "Kit", true}}, "Leads");
    // Both cases of the heading are covered: "lead.dls" has a name in its bank, "bass.dls" has
    // none and shows "No File Information".
    Entries entries = entriesOf({{"lead.dls", lead}, {"bass.dls", bankOf({{1, 0, 33, "Bass"}})}}, numbering);
    // A copy of a good entry with its bytes cleared, so there is nothing to parse. It is added
    // behind the configuration's back, since the broken bank has to be among the entries when the
    // dialog opens.
    auto broken = std::make_unique<KelDlsEntry>(*entries[1]);
    broken->name = "broken.dls";
    broken->loadedData.clear();
    entries.push_back(std::move(broken));
    CKELEditMidiDLSDialog dialog(entries, numbering, {}, nullptr, &ui);
    // No event has been processed since the constructor, so the timer can't have fired yet.
    EXPECT_EQ(dialog.fileTree()->topLevelItemCount(), 0) << "filled by the timer";
    EXPECT_EQ(dialog.windowTitle(), "Select DLS file(s)");
    waitForFill(dialog, 3);
    // The drum kit's text has the same form as a melodic instrument's, so the icon alone tells
    // them apart. The broken bank has a heading and no child rows.
    EXPECT_EQ(texts(*dialog.fileTree()),
              (QStringList{"lead.dls :: Leads", "  MSB:0 LSB:0 P:80 Lead", "  MSB:0 LSB:1 P:0 Kit",
                           "bass.dls :: No File Information", "  MSB:1 LSB:0 P:33 Bass",
                           QString::fromStdString("broken.dls :: " + dlsText(text::kCorrupt))}));
    const QTreeWidgetItem* first = dialog.fileTree()->topLevelItem(0);
    EXPECT_TRUE(first->isExpanded());
    EXPECT_TRUE(sameImage(first->icon(0), CKELEditMidiDLSDialog::image(CKELEditMidiDLSDialog::FileImage)));
    EXPECT_TRUE(sameImage(first->child(0)->icon(0),
                          CKELEditMidiDLSDialog::image(CKELEditMidiDLSDialog::MelodicImage)));
    EXPECT_TRUE(
        sameImage(first->child(1)->icon(0), CKELEditMidiDLSDialog::image(CKELEditMidiDLSDialog::DrumImage)));
    // Guards the image checks above: if the images failed to load, empty ones would compare equal
    // and those checks would prove nothing.
    EXPECT_FALSE(sameImage(CKELEditMidiDLSDialog::image(CKELEditMidiDLSDialog::DrumImage),
                           CKELEditMidiDLSDialog::image(CKELEditMidiDLSDialog::MelodicImage)));
    EXPECT_FALSE(dialog.fileTree()->topLevelItem(2)->flags() & Qt::ItemIsEnabled) << "greyed";

    // The preset tree: root and categories open, subcategories closed, nothing ticked.
    const QTreeWidgetItem* root = dialog.presetTree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Preset DLS Files");
    EXPECT_TRUE(root->isExpanded() && root->child(0)->isExpanded() && root->child(1)->isExpanded());
    EXPECT_FALSE(root->child(0)->child(0)->isExpanded());
    EXPECT_EQ(root->checkState(0), Qt::Unchecked);

    // Button 1 accepts the dialog. The unreadable entry must survive that, still in third place.
    QTest::mouseClick(dialog.button(1), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2]->name, "broken.dls");
}

TEST_F(DlsDialog, KeysOfTheFileTreeRunTheFileOperations) {
    const std::filesystem::path folder = testFolder("dialog-keys");
    const Bytes lead = bankOf({{0, 0, 80, "Lead"}});
    const auto added = folder / "added.dls";
    writeFile(added, bankOf({{3, 2, 100, "Added"}}, "From a file"));
    // 16375 frames in place of the default 40 make this bank the one refused with message 62407.
    writeFile(folder / "long.dls", bankOf({{0, 0, 1, "Long"}}, {}, 16375));
    DlsNumberingList numbering;
    Entries entries = entriesOf({{"lead.dls", lead}, {"bass.dls", bankOf({{1, 0, 33, "Bass"}})}}, numbering);
    // The pair {4, 1} ties channel 4 to the file at index 1, which is bass.dls at this point.
    CKELEditMidiDLSDialog dialog(entries, numbering, {{4, 1}}, nullptr, &ui);
    waitForFill(dialog, 2);
    QTreeWidget& files = *dialog.fileTree();
    // Reads the tree afresh on each call and keeps the part before " :: ", so the checks of order
    // don't depend on bank titles.
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < files.topLevelItemCount(); ++i)
            out << files.topLevelItem(i)->text(0).section(" :: ", 0, 0);
        return out;
    };

    // Insert adds: an unreadable file, a wave too long, then a bank.
    ui.openPaths = {(folder / "none.dls").string(), (folder / "long.dls").string(), added.string()};
    // Each key press takes one path from the front of openPaths, so the three files are tried in
    // the order listed.
    for (int i = 0; i < 3; ++i) QTest::keyClick(&files, Qt::Key_Insert);
    // Comparing the whole list also proves that the third, good bank was added without a message.
    EXPECT_EQ(ui.told, (std::vector<Shown>{{0, "I/O Error"}, {62407, formatText(62407, {})}}));
    EXPECT_EQ(names(), (QStringList{"lead.dls", "bass.dls", "added.dls"}));

    // U and D move the selected file (a child selects its file); channel 4 follows bass.
    files.setCurrentItem(files.topLevelItem(1)->child(0));
    QTest::keyClick(&files, Qt::Key_U);
    EXPECT_EQ(names(), (QStringList{"bass.dls", "lead.dls", "added.dls"}));
    // The selection has moved from the instrument row to its file's own row, now at index 0, so
    // the next key acts on the same file.
    EXPECT_EQ(files.currentItem(), files.topLevelItem(0));
    // The channel stores an index, so it has to change for the channel to keep its bank: bass.dls
    // goes from 1 to 0 here, and back to 1 after D.
    EXPECT_EQ(dialog.channels(), (DlsChannelPrograms{{4, 0}}));
    QTest::keyClick(&files, Qt::Key_D);
    EXPECT_EQ(names(), (QStringList{"lead.dls", "bass.dls", "added.dls"}));
    EXPECT_EQ(dialog.channels(), (DlsChannelPrograms{{4, 1}}));

    // E exports the bank as it was added; dlsdump reads it as the file itself.
    files.setCurrentItem(files.topLevelItem(2));
    const auto exported = folder / "exported.dls";
    ui.savePaths = {exported.string()};
    QTest::keyClick(&files, Qt::Key_E);
    EXPECT_EQ(ui.proposals, (std::vector<std::string>{"added.dls"}));
    // Byte equality shows that the export holds the bank's original numbers, not ones given by the
    // dialog.
    EXPECT_EQ(readFile(exported), readFile(added));
    // dlsdump gives the bank as one number: MSB 3 and LSB 2 come out as 3 * 128 + 2 = 386.
    EXPECT_EQ(dlsdump(exported), (std::vector<DumpedInstrument>{{"Added", 3 * 128 + 2, 100}}));

    // Delete removes, after the question.
    ui.answers = {true};
    QTest::keyClick(&files, Qt::Key_Delete);
    EXPECT_EQ(names(), (QStringList{"lead.dls", "bass.dls"}));
    EXPECT_EQ(ui.asked.back(), (Shown{62409, "Are you sure you want to remove the DLS file 'added.dls'?"}));
    // The last of three rows was removed, so the selection falls back to the new last row, index
    // 1.
    EXPECT_EQ(files.currentItem(), files.topLevelItem(1));

    // A tick loads a preset; the Remove button unloads a Game Sounds one and clears its tick.
    QTreeWidgetItem* gameSounds = dialog.presetTree()->topLevelItem(0)->child(0);
    ASSERT_EQ(gameSounds->text(0), "Game Sounds");
    QTreeWidgetItem* weather = gameSounds->child(gameSounds->childCount() - 1);
    ASSERT_EQ(weather->text(0), "Weather");
    // Ticking is itself the command: the preset's bank joins the end of the file tree under the
    // preset's name.
    weather->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(names(), (QStringList{"lead.dls", "bass.dls", "Lightning"}));
    // Weather holds three presets and one is ticked, yet it and the root show Checked, not
    // PartiallyChecked.
    EXPECT_EQ(weather->checkState(0), Qt::Checked);
    EXPECT_EQ(dialog.presetTree()->topLevelItem(0)->checkState(0), Qt::Checked);
    files.setCurrentItem(files.topLevelItem(2));
    // The one scripted answer was used up by Delete, so if a question is asked here ScriptedUi
    // says Yes.
    QTest::mouseClick(dialog.button(1276), Qt::LeftButton);
    EXPECT_EQ(names(), (QStringList{"lead.dls", "bass.dls"}));
    EXPECT_EQ(weather->child(0)->checkState(0), Qt::Unchecked);

    // Cancel leaves the entries as they were.
    QTest::mouseClick(dialog.button(2), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->name, "lead.dls");
}

}  // namespace
}  // namespace kel::forge::dls::test::dls_dialog_test
