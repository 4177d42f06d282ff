// The Setting dialog's logic: the hot-key rule over the frame's accelerator entries, the
// switches that enable controls, the spins' range and the ruler origin.

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "DialogTestSupport.h"
#include "pixeditui/CColorButton.h"
#include "pixeditui/CEditableListCtrl.h"
#include "pixeditui/CSettingDlg.h"
#include "pixeditui/CSettingDlgWidget.h"

namespace kel::pixedit {
namespace {

using test::RecordingUi;
using KeyEdit = CSettingDlg::KeyEdit;

// The frame's side: the default entries, their names and the map built from them.
struct Frame {
    ToolHotKeyTable entries = kDefaultToolHotKeys;
    HotKeyMap keyMap = BuildHotKeyMap(kDefaultToolHotKeys);
    CSettingDlg dialog{entries, kToolNames, keyMap};
    RecordingUi ui;

    Frame() { dialog.InitDialog(); }
    int row(const char* name) const {
        for (std::size_t i = 0; i < dialog.rows.size(); ++i)
            if (dialog.rows[i].name == name) return static_cast<int>(i);
        return -1;
    }
    const std::string& key(const char* name) const {
        return dialog.rows[static_cast<std::size_t>(row(name))].key;
    }
};

TEST(SettingDlgTest, ListsEveryToolWithItsKey) {
    Frame f;
    ASSERT_EQ(f.dialog.rows.size(), kToolCount);
    EXPECT_EQ(f.dialog.rows[0].name, "Marquee");
    EXPECT_EQ(f.key("Marquee"), "F");
    EXPECT_EQ(f.key("Zoom"), "S");
    // The sixteen tool keys and the three fixed letters.
    EXPECT_EQ(f.dialog.keysInUse.size(), kToolCount + 3);
}

TEST(SettingDlgTest, RefusesAKeyAnotherToolHolds) {
    Frame f;
    EXPECT_EQ(f.dialog.TypeKey(f.row("Pen"), 'b', f.ui), KeyEdit::Refused);
    EXPECT_EQ(f.ui.warnings, std::vector<std::string>{"'B' has asigned already"});
    EXPECT_EQ(f.ui.focus, std::vector<int>{CSettingDlg::kHotKeyList});
    EXPECT_EQ(f.key("Pen"), "P");
    EXPECT_EQ(f.key("Brush"), "B");
    // The cell's own key again: nothing happens.
    EXPECT_EQ(f.dialog.TypeKey(f.row("Pen"), 'p', f.ui), KeyEdit::Unchanged);
    EXPECT_EQ(f.ui.warnings.size(), 1u);
    // Characters other than letters, "." and Backspace are dropped.
    for (const char c : {'1', '-', ' ', '@'})
        EXPECT_EQ(f.dialog.TypeKey(f.row("Pen"), c, f.ui), KeyEdit::Ignored);
    EXPECT_EQ(f.key("Pen"), "P");
}

TEST(SettingDlgTest, FixedEditorLettersAreRefused) {
    // Mended: X, Y and Z run Mirror, Flip and Rotate 180.
    for (const char c : {'x', 'Y', 'z'}) {
        Frame f;
        EXPECT_EQ(f.dialog.TypeKey(f.row("Brush"), c, f.ui), KeyEdit::Refused) << c;
        ASSERT_EQ(f.ui.warnings.size(), 1u);
        EXPECT_EQ(f.ui.warnings[0],
                  std::string("'") + static_cast<char>(std::toupper(c)) + "' has asigned already");
        EXPECT_EQ(f.key("Brush"), "B");
    }
}

TEST(SettingDlgTest, FreedKeysCanMoveAndOkWritesEntriesAndMap) {
    Frame f;
    EXPECT_EQ(f.dialog.TypeKey(f.row("Brush"), '.', f.ui), KeyEdit::Changed);
    EXPECT_EQ(f.key("Brush"), "");
    EXPECT_EQ(f.dialog.TypeKey(f.row("Pen"), 'b', f.ui), KeyEdit::Changed);
    EXPECT_EQ(f.key("Pen"), "B");
    // P is free now; Backspace empties too.
    EXPECT_EQ(f.dialog.TypeKey(f.row("Line"), 'p', f.ui), KeyEdit::Changed);
    EXPECT_EQ(f.dialog.TypeKey(f.row("Zoom"), '\b', f.ui), KeyEdit::Changed);
    EXPECT_TRUE(f.ui.warnings.empty());
    // Nothing reaches the frame before OK.
    EXPECT_EQ(f.entries[3].key, 'B');
    f.dialog.OnOK();
    const std::pair<std::uint16_t, std::uint16_t> expected[] = {
        {10020, 0}, {10040, 'B'}, {10050, 'P'}, {10160, 0}};
    for (const auto& [command, key] : expected) {
        EXPECT_EQ(f.keyMap.at(command), key) << command;
        const auto entry = std::find_if(f.entries.begin(), f.entries.end(),
                                        [cmd = command](const AccelEntry& e) { return e.cmd == cmd; });
        EXPECT_EQ(entry->key, key) << command;
    }
    EXPECT_EQ(f.entries[0].key, 'F');
    EXPECT_EQ(f.entries[16].cmd, 0);
}

TEST(SettingDlgTest, SwitchesSpinsAndOrigin) {
    Frame f;
    f.dialog.tileGrid = 0;
    f.dialog.pixelGrid = 1;
    f.dialog.rulerOrigin = 5;
    f.dialog.tileWidth = 64;
    f.dialog.tileHeight = 3;
    f.dialog.InitDialog();
    EXPECT_FALSE(f.dialog.tileControlsEnabled);
    EXPECT_TRUE(f.dialog.pixelGridColorEnabled);
    EXPECT_EQ(f.dialog.originSelection, 1);
    EXPECT_FALSE(f.dialog.SpinChanged(CSettingDlg::kTileWidthSpin, 1));
    EXPECT_EQ(f.dialog.tileWidth, 64);
    EXPECT_FALSE(f.dialog.SpinChanged(CSettingDlg::kTileHeightSpin, -1));
    EXPECT_EQ(f.dialog.tileHeight, 3);
    EXPECT_TRUE(f.dialog.SpinChanged(CSettingDlg::kTileWidthSpin, -1));
    EXPECT_EQ(f.dialog.tileWidth, 63);
    f.dialog.TileGridClicked(true);
    EXPECT_TRUE(f.dialog.tileControlsEnabled);
    f.dialog.PixelGridClicked(false);
    EXPECT_FALSE(f.dialog.pixelGridColorEnabled);
    f.dialog.OnOK();
    EXPECT_EQ(f.dialog.rulerOrigin, 1);
}

TEST(SettingDlgTest, WindowEnablesTileControlsWithTheTileGrid) {
    ToolHotKeyTable entries = kDefaultToolHotKeys;
    HotKeyMap keyMap = BuildHotKeyMap(entries);
    CSettingDlgWidget window(entries, kToolNames, keyMap);
    window.dialog().tileGrid = 0;
    window.dialog().pixelGrid = 1;
    window.dialog().tileGridColor = 0x00336699;
    window.InitDialog();
    auto* width = window.findChild<QSpinBox*>("7002");
    auto* tileColor = window.findChild<CColorButton*>("1209");
    ASSERT_NE(width, nullptr);
    ASSERT_NE(tileColor, nullptr);
    EXPECT_FALSE(width->isEnabled());
    EXPECT_FALSE(tileColor->isEnabled());
    EXPECT_EQ(tileColor->faceColour(), 0x00336699u);  // the colour buttons show their colours
    window.findChild<QCheckBox*>("1216")->click();
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(tileColor->isEnabled());
    width->setValue(100);
    EXPECT_EQ(width->value(), 64);
    window.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(window.dialog().tileWidth, 64);
    EXPECT_EQ(window.dialog().tileGrid, 1);
}

// The window's key cells: the list's in-place editor is the one-character edit, whose typed
// characters go through the key rule; a refused one shows the timed warning and the cell keeps its
// key. A cell ends as the list's cells do: Enter stores, Esc keeps the cell as it was.
TEST(SettingDlgTest, KeyCellEditorTypesThroughTheRule) {
    ToolHotKeyTable entries = kDefaultToolHotKeys;
    HotKeyMap keyMap = BuildHotKeyMap(entries);
    test::FakeClock clock;
    CSettingDlgWidget window(entries, kToolNames, keyMap, nullptr, &clock);
    window.InitDialog();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    CEditableListCtrl* list = window.hotKeyList();
    const int pen = 4;
    ASSERT_EQ(list->item(pen, 0)->text(), "Pen");
    EXPECT_EQ(list->EditSubLabel(pen, 0), nullptr);  // the names are not edited
    const auto press = [](QWidget* target, Qt::Key key, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &event);
    };
    const auto typeInto = [&](int row, Qt::Key key, const QString& text, Qt::Key end) {
        window.activateWindow();  // back from the warning box
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        CInPlaceEdit* opened = list->EditSubLabel(row, 1);
        ASSERT_NE(opened, nullptr);
        QPointer<COneCharInPlaceEdit> editor = qobject_cast<COneCharInPlaceEdit*>(opened);
        ASSERT_FALSE(editor.isNull());
        press(editor, key, text);
        if (editor) {
            EXPECT_LE(editor->text().size(), 1);
            press(editor, end, QString());
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(editor.isNull());
        EXPECT_EQ(list->findChild<COneCharInPlaceEdit*>(), nullptr);
    };
    QString warning;
    test::onNextModal([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        warning = box->text();
        clock.advanceTo(clock.nowMs() + 2000);
    });
    typeInto(pen, Qt::Key_B, "b", Qt::Key_Return);
    EXPECT_EQ(warning, "'B' has asigned already");
    EXPECT_EQ(list->item(pen, 1)->text(), "P");
    typeInto(pen, Qt::Key_Q, "q", Qt::Key_Return);
    EXPECT_EQ(list->item(pen, 1)->text(), "Q");
    // Esc keeps what the cell shows; the key rule has already taken the key.
    typeInto(3, Qt::Key_Backspace, "", Qt::Key_Escape);
    EXPECT_EQ(list->item(3, 1)->text(), "");
    typeInto(5, Qt::Key_B, "b", Qt::Key_Return);  // Brush's B was freed above
    EXPECT_EQ(list->item(5, 1)->text(), "B");
    window.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(entries[pen].key, 'Q');
    EXPECT_EQ(keyMap.at(10040), 'Q');
    EXPECT_EQ(entries[3].key, 0);
    EXPECT_EQ(entries[5].key, 'B');
}

}  // namespace
}  // namespace kel::pixedit
