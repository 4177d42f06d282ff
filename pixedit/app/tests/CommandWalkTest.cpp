// Every item of the editor's menus, every tool-bar button and every key of its key tables, used on
// the real frame window: each either does what it names (to the image, its size, the selection,
// the view, the tool, the clipboard history, the floating drawing, a window or a dialog) or is
// disabled by its rule and changes nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "ShownEditor.h"
#include "kelraster/DeviceContext.h"
#include "pixedit/CanvasTools.h"
#include "pixedit/EditorKeys.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixeditapp/PixeditFrameWindow.h"
#include "pixeditmodel/Selection.h"
#include "pixeditui/CNewImageDlgWidget.h"
#include "pixeditui/CResizeImageDlgWidget.h"
#include "pixeditui/CSettingDlgWidget.h"
#include "pixeditui/PanelPictures.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

// Drives a live editor window through tables of rows, each naming a setup, the one aspect of the
// editor that must change, and sometimes a dialog to answer. For each run, runRow restores the
// picture file, opens a fresh Editor, runs the setup, takes a State, lets the caller's function
// issue the command, then takes a second State and compares the two. Both tests share that path
// and differ in how the command is issued: by menu action and tool-bar click, or by key press.
// Each test also checks its table against what the window really holds, so a menu item or key
// without a row fails.
class CommandWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 20 x 20 white with a red and a blue pixel, so that every turn and flip shows.
        QImage picture(20, 20, QImage::Format_RGB32);
        // The coloured pixels sit off both centre lines and both diagonals, so no mirror, flip or
        // quarter turn maps the picture onto itself. Mirrored, the red pixel at (1, 2) lands on
        // (18, 2), since 19 - 1 = 18.
        picture.fill(Qt::white);
        picture.setPixel(1, 2, qRgb(255, 0, 0));
        picture.setPixel(5, 1, qRgb(0, 0, 255));
        ASSERT_TRUE(picture.save(QString::fromStdString(m_file.string()), "BMP"));
        // The pristine copy that runRow puts back before each run. It has to be made before any
        // editor opens the file, because the Save rows overwrite walk.bmp itself.
        std::filesystem::copy_file(m_file, m_file.string() + ".first");
        // A size other than 20 x 20 is what lets the Open row be judged by Aspect::Size.
        QImage other(10, 6, QImage::Format_RGB32);
        other.fill(Qt::black);
        ASSERT_TRUE(other.save(QString::fromStdString(m_other.string()), "BMP"));
    }

    // Must stay the first member: the initialisers below call m_dir.path(), and members are
    // initialised in the order they are declared.
    testsupport::ScratchDir m_dir{"pixedit-walk"};
    // HOME and XDG_CONFIG_HOME point into the scratch directory, so settings found through them
    // come from there and not from the account running the test.
    testsupport::ScopedEnv m_home{"HOME", m_dir.path().string()};
    testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir.path() / "config").string()};
    std::filesystem::path m_file = m_dir.path() / "walk.bmp";
    std::filesystem::path m_other = m_dir.path() / "other.bmp";
    std::filesystem::path m_savedAs = m_dir.path() / "saved-as.bmp";
};

// The shown editor with the walk's two set-ups.
struct Editor : ShownEditor {
    using ShownEditor::ShownEditor;
    // A Marquee rectangle over the pixels from (x0, y0) to (x1, y1).
    void select(int x0, int y0, int x1, int y1) {
        // F picks the Marquee, so a setup that calls this also leaves that tool active, whatever
        // was active before.
        key(Qt::Key_F);
        // The drag ends one pixel further, because the pixel it ends on is outside the selection.
        // select(0, 0, 6, 3) drags to (7, 4) and covers columns 0 to 6 and rows 0 to 3, which is 7
        // x 4 and therefore not square.
        drag(centre(x0, y0), centre(x1 + 1, y1 + 1));
        // A failed ASSERT returns from this helper alone. The row goes on without its selection,
        // and the failure is still recorded against the test.
        ASSERT_TRUE(view().m_pSelection);
    }
    // A Pen stroke left floating.
    void stroke() {
        key(Qt::Key_P);
        drag(centre(3, 10), centre(12, 10));
        // Rows built on a stroke need it still floating and not yet merged into the layer;
        // otherwise they would test a different state.
        ASSERT_TRUE(view().DrawingShown());
    }
};

// What a command may change.
enum class Aspect {
    // Each value up to File is backed by fields of State and can be compared. Dialog and Nothing
    // have no field: runRow treats Dialog as "the right dialog came up" and Nothing as "all the
    // others stayed the same".
    Image,
    Size,
    Selection,
    Zoom,
    Settings,
    Tool,
    Clipboard,
    Drawing,
    Window,
    File,
    Dialog,
    Nothing
};

// A snapshot by value of what a command can alter, taken once before and once after it. Two
// snapshots are compared one aspect at a time, so a row may change more than the aspect it names
// without failing.
struct State {
    QImage layer;
    QSize size;
    std::optional<QRect> selection;
    int zoom = 0;
    int tool = 0;
    std::pair<int, int> shown{};  // grid and ruler
    // Just the length of the history, so a copy or cut is noticed because it adds an entry, not by
    // what the entry holds.
    std::size_t clipboard = 0;
    bool drawing = false;
    std::pair<bool, bool> previews{};
    bool visible = false;
    QByteArray file;  // the edited file's bytes

    static State Of(Editor& e) {
        State s;
        CPixeditView& v = e.view();
        // copy() detaches the pixels. Without it the snapshot could share memory with the bitmap
        // that the command goes on to edit, and before and after would look equal.
        s.layer = ImageOfBitmap(*v.m_pLayerBitmap).copy();
        s.size = {e.window.frame().image().width, e.window.frame().image().height};
        if (v.m_pSelection) {
            // The bounds exclude their right and bottom edges, while a QRect built from two points
            // includes both corners. Bounds of 0, 0, 7, 4 become the corners (0, 0) and (6, 3),
            // still 7 pixels wide.
            const raster::Rect& b = v.m_pSelection->m_bounds;
            s.selection = QRect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1));
        }
        s.zoom = v.m_nZoomShift;
        s.tool = v.m_nTool;
        s.shown = {e.window.frame().image().m_settings.grid, e.window.frame().image().m_settings.ruler};
        s.clipboard = e.window.frame().image().m_clipboardHistory.size();
        s.drawing = v.DrawingShown();
        const auto previewShown = [&](std::int32_t id) {
            // A preview's dock widget is found by its object name, the decimal text of its command
            // id. findChild returns null when there is no such child, so both docks must exist
            // even while they are hidden.
            return e.window.findChild<QDockWidget*>(QString::number(id))->isVisible();
        };
        s.previews = {previewShown(cmd::PreviewImage), previewShown(cmd::PreviewLayer)};
        // Close is detected here: the Editor still owns the window afterwards, so it can be asked
        // whether it is visible.
        s.visible = e.window.isVisible();
        // The file is read from disk again for each snapshot, which shows what was really written.
        // With no path, or a file that can't be opened, the bytes stay empty.
        if (!e.window.frame().path().empty()) {
            QFile file(QString::fromStdString(e.window.frame().path()));
            if (file.open(QIODevice::ReadOnly)) s.file = file.readAll();
        }
        return s;
    }
    // True when the named aspect differs between the two snapshots. Window covers three flags, and
    // a change in either preview or in the window's own visibility is enough.
    bool Differs(const State& o, Aspect aspect) const {
        switch (aspect) {
            case Aspect::Image:
                return layer != o.layer;
            case Aspect::Size:
                return size != o.size;
            case Aspect::Selection:
                return selection != o.selection;
            case Aspect::Zoom:
                return zoom != o.zoom;
            case Aspect::Settings:
                return shown != o.shown;
            case Aspect::Tool:
                return tool != o.tool;
            case Aspect::Clipboard:
                return clipboard != o.clipboard;
            case Aspect::Drawing:
                return drawing != o.drawing;
            case Aspect::Window:
                return previews != o.previews || visible != o.visible;
            case Aspect::File:
                return file != o.file;
            default:
                return false;
        }
    }
    // Lists the ten aspects that have fields. A new aspect needs a case in Differs and an entry
    // here too, or a disabled command could change it unnoticed.
    bool SameAs(const State& o) const {
        for (Aspect a : {Aspect::Image, Aspect::Size, Aspect::Selection, Aspect::Zoom, Aspect::Settings,
                         Aspect::Tool, Aspect::Clipboard, Aspect::Drawing, Aspect::Window, Aspect::File})
            if (Differs(o, a)) return false;
        return true;
    }
};

// Answers the next modal dialog (of any kind): notes its class, then the answer runs on it.
struct DialogAnswer {
    // A modal dialog holds up the call that opened it while its own event loop runs, so the test
    // can't answer it in the next statement. The timer keeps ticking inside that loop and looks
    // for the dialog every 10 ms.
    explicit DialogAnswer(std::function<void(QDialog&)> answer) : m_answer(std::move(answer)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                // Stopped before the answer runs, so that a later tick can't answer the same
                // dialog twice while it is closing.
                m_timer.stop();
                // className() gives the nearest class that has Q_OBJECT, which may be a base
                // class. The dynamic_casts below therefore settle the name for the editor's own
                // dialogs, while a QFileDialog keeps the name Qt reports.
                seen = dialog->metaObject()->className();
                if (dynamic_cast<CNewImageDlgWidget*>(dialog)) seen = "CNewImageDlgWidget";
                if (dynamic_cast<CResizeImageDlgWidget*>(dialog)) seen = "CResizeImageDlgWidget";
                if (dynamic_cast<CSettingDlgWidget*>(dialog)) seen = "CSettingDlgWidget";
                // The answer has to close the dialog. The timer is already stopped, so a dialog
                // left open would keep the command waiting.
                m_answer(*dialog);
            }
        });
        m_timer.start();
    }
    // Stays empty if no dialog appears, and the comparison with the expected name in runRow then
    // fails.
    std::string seen;

private:
    std::function<void(QDialog&)> m_answer;
    QTimer m_timer;
};

void reject(QDialog& dialog) {
    dialog.reject();
}

// One case of the walk. With dialog null no answer is prepared; with a name set, a dialog of that
// class must come up during the command, and the answer, by default a plain reject, closes it.
struct Row {
    const char* name;
    std::function<void(Editor&)> setup;
    Aspect aspect;  // Nothing: disabled by its rule
    const char* dialog = nullptr;
    std::function<void(QDialog&)> answer = reject;
};

// An empty std::function would throw when runRow calls it, so rows without a setup need this
// function that does nothing.
std::function<void(Editor&)> none() {
    return [](Editor&) {};
}

// The menus' items with their ids, as the window's menu bar holds them.
std::vector<std::pair<std::int32_t, QAction*>> menuItems(CPixeditFrameWindow& window) {
    std::vector<std::pair<std::int32_t, QAction*>> items;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            if (action->menu()) {
                // A submenu's own entry is not an item: the walk goes into it and lists what it
                // holds, to any depth.
                walk(action->menu());
                continue;
            }
            std::int32_t id = 0;
            // An action doesn't tell its id here, so each id from 33000 to 33999 is looked up
            // until the window returns this very action. No match leaves 0, which the test
            // rejects.
            for (std::int32_t candidate = 33000; candidate < 34000 && id == 0; ++candidate)
                if (window.action(candidate) == action) id = candidate;
            items.emplace_back(id, action);
        }
    };
    for (QAction* top : window.menuBar()->actions())
        if (top->menu()) walk(top->menu());
    return items;
}

// Runs one row on the picture as it was first written (a row before may have saved over it): the
// setup, the command through `use`, the check.
void runRow(const Row& row, const std::string& path, const std::function<void(Editor&)>& use) {
    SCOPED_TRACE(row.name);
    std::filesystem::copy_file(path + ".first", path, std::filesystem::copy_options::overwrite_existing);
    // A new window for each run, so no undo step, selection or tool is carried over from the row
    // before.
    Editor e(path);
    row.setup(e);
    // Brings the enabled states of items and buttons in line with what the setup left, before the
    // command or any check of isEnabled() depends on them.
    e.window.UpdateCommandStates();
    // Taken after the setup, so the setup's own effects don't count. In the Paste row the copied
    // entry is already in the history at this point.
    const State before = State::Of(e);
    std::optional<DialogAnswer> answer;
    // Prepared after the setup and before the command, so it meets a dialog opened by the command
    // itself.
    if (row.dialog) answer.emplace(row.answer);
    use(e);
    // Delivers events the command has posted, so that changes made through them are in the second
    // snapshot.
    QApplication::processEvents();
    const State after = State::Of(e);
    if (row.dialog) {
        EXPECT_EQ(answer->seen, row.dialog);
    }
    if (row.aspect == Aspect::Nothing) {
        EXPECT_TRUE(after.SameAs(before)) << "a disabled command changed something";
    } else if (row.aspect != Aspect::Dialog) {
        EXPECT_TRUE(after.Differs(before, row.aspect)) << "the command did nothing";
    }
}

TEST_F(CommandWalkTest, EveryMenuItemAndToolBarButtonActsOrIsDisabledByItsRule) {
    const std::string path = m_file.string();
    const auto acceptFile = [](const std::filesystem::path& file, bool fresh = false) {
        return [file, fresh](QDialog& dialog) {
            // A file to save is new each time: no question about replacing it.
            if (fresh) std::filesystem::remove(file);
            // QFileDialog makes accept() protected, but it is public in QDialog. The call goes
            // through the base reference and, being virtual, still runs the file dialog's own
            // accept().
            auto& files = static_cast<QFileDialog&>(dialog);
            files.selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog&>(files).accept();
        };
    };
    // Goes straight to the frame and not through a menu action, so these setups don't depend on
    // the items under test.
    const auto invert = [](Editor& e) { e.window.frame().OnCommand(cmd::Invert); };
    // Acting rows and disabled rows by command; the disabled ones carry the state that disables.
    const std::multimap<std::int32_t, Row> rows{
        {cmd::New,
         {"New", none(), Aspect::Image, "CNewImageDlgWidget",
          [](QDialog& d) { static_cast<CNewImageDlgWidget&>(d).onOK(); }}},
        {cmd::Open, {"Open", none(), Aspect::Size, "QFileDialog", acceptFile(m_other)}},
        {cmd::Close, {"Close", none(), Aspect::Window}},
        {cmd::Save, {"Save", invert, Aspect::File}},
        {cmd::SaveAs, {"Save As", none(), Aspect::Dialog, "QFileDialog", acceptFile(m_savedAs, true)}},
        {cmd::Undo, {"Undo", invert, Aspect::Image}},
        {cmd::Undo, {"Undo without a step", none(), Aspect::Nothing}},
        {cmd::Redo,
         {"Redo",
          [&](Editor& e) {
              // Redo needs a step that was undone: Invert makes one and Ctrl+Z takes it back.
              // Redoing it changes the image again.
              invert(e);
              e.key(Qt::Key_Z, Qt::ControlModifier);
          },
          Aspect::Image}},
        {cmd::Redo, {"Redo without a step", none(), Aspect::Nothing}},
        {cmd::Cut, {"Cut", [](Editor& e) { e.select(2, 2, 6, 6); }, Aspect::Clipboard}},
        {cmd::Cut,
         {"Cut while the mouse is held",
          [](Editor& e) {
              e.key(Qt::Key_P);
              // Pressed with no release, so the Pen gesture is still under way when the command
              // arrives.
              QTest::mousePress(e.canvas, Qt::LeftButton, {}, e.centre(4, 4));
          },
          Aspect::Nothing}},
        {cmd::Copy, {"Copy", [](Editor& e) { e.select(0, 0, 6, 6); }, Aspect::Clipboard}},
        {cmd::Paste,
         {"Paste",
          [](Editor& e) {
              // Copying a selection first gives Paste something to insert. The pasted pixels then
              // show as a floating drawing.
              e.select(0, 0, 6, 6);
              e.key(Qt::Key_C, Qt::ControlModifier);
          },
          Aspect::Drawing}},
        {cmd::Delete, {"Delete", [](Editor& e) { e.select(0, 0, 6, 6); }, Aspect::Image}},
        {cmd::Clear, {"Clear", none(), Aspect::Image}},
        {cmd::SelectAll, {"Select All", none(), Aspect::Selection}},
        {cmd::PreviewImage, {"Preview Image", none(), Aspect::Window}},
        {cmd::PreviewLayer, {"Preview Layer", none(), Aspect::Window}},
        {cmd::Grid, {"Grid", none(), Aspect::Settings}},
        {cmd::Ruler, {"Ruler", none(), Aspect::Settings}},
        {cmd::Invert, {"Invert Colors", none(), Aspect::Image}},
        {cmd::Invert,
         {"Invert Colors over a floating drawing", [](Editor& e) { e.stroke(); }, Aspect::Nothing}},
        {cmd::Mirror, {"Mirror", none(), Aspect::Image}},
        {cmd::Mirror, {"Mirror of a selection", [](Editor& e) { e.select(0, 0, 6, 3); }, Aspect::Image}},
        {cmd::Flip, {"Flip", none(), Aspect::Image}},
        {cmd::Rotate90, {"Rotate 90", none(), Aspect::Image}},
        {cmd::Rotate90,
         {"Rotate 90 of a selection not square", [](Editor& e) { e.select(0, 0, 6, 3); }, Aspect::Nothing}},
        {cmd::Rotate180, {"Rotate 180", none(), Aspect::Image}},
        {cmd::Rotate270, {"Rotate 270", none(), Aspect::Image}},
        {cmd::Rotate270,
         {"Rotate 270 of a selection not square", [](Editor& e) { e.select(0, 0, 2, 7); }, Aspect::Nothing}},
        {cmd::Resize, {"Resize", none(), Aspect::Dialog, "CResizeImageDlgWidget"}},
        {cmd::Crop, {"Crop", [](Editor& e) { e.select(2, 2, 6, 6); }, Aspect::Size}},
        {cmd::Crop, {"Crop without a selection", none(), Aspect::Nothing}},
        {cmd::Setting, {"Option", none(), Aspect::Dialog, "CSettingDlgWidget"}},
    };

    std::set<std::int32_t> walked;
    // Used to list the menus and to ask which commands have a button. The rows themselves run on
    // editors of their own.
    Editor probe(path);
    const auto items = menuItems(probe.window);
    // The exact count makes an item added to or dropped from the menus fail here until the table
    // is brought up to date.
    ASSERT_EQ(items.size(), 26u);
    for (const auto& [id, item] : items) {
        ASSERT_NE(id, 0) << item->text().toStdString() << ": no command";
        ASSERT_TRUE(rows.count(id)) << item->text().toStdString() << ": not walked";
        walked.insert(id);
    }
    for (const auto& [id, row] : rows) {
        // The reverse check: a row whose command is in no menu fails too, so the table can't keep
        // stale entries.
        ASSERT_TRUE(walked.count(id)) << row.name;
        const bool disabled = row.aspect == Aspect::Nothing;
        // From the menu: the item shows its rule and, enabled, runs.
        runRow(row, path, [&, id = id](Editor& e) {
            // Looked up in the row's own window; the actions in items belong to the probe.
            QAction* item = e.window.action(id);
            EXPECT_EQ(item->isEnabled(), !disabled);
            // Triggered whether enabled or not. For a disabled row, runRow then requires that
            // nothing changed.
            item->trigger();
        });
        // From the tool bar, where the command has a button.
        if (probe.window.barButton(id)) {
            // A second complete run with its own editor and restored file, so the click doesn't
            // act on what the menu run left.
            runRow(row, path, [&, id = id](Editor& e) {
                QToolButton* button = e.window.barButton(id);
                EXPECT_EQ(button->isEnabled(), !disabled);
                // Left of a drop-down's arrow.
                QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
            });
        }
    }
    // The Save As row checks just that its dialog came up, so the written file is checked here.
    EXPECT_TRUE(std::filesystem::exists(m_savedAs));

    // Image > Mirror then Ctrl+S saves the mirror; Save without a path is disabled.
    {
        std::filesystem::copy_file(path + ".first", path, std::filesystem::copy_options::overwrite_existing);
        Editor e(path);
        e.window.action(cmd::Mirror)->trigger();
        e.key(Qt::Key_S, Qt::ControlModifier);
        QImage saved(QString::fromStdString(path));
        // Read back from disk: the red pixel of column 1 must now be in column 19 - 1 = 18 of the
        // same row.
        EXPECT_EQ(saved.pixel(18, 2), qRgb(255, 0, 0)) << "Mirror then Save wrote the unchanged file";
    }
    {
        // An empty path gives an editor with no file behind it, so Save has nowhere to write.
        Editor e("");
        e.window.UpdateCommandStates();
        EXPECT_FALSE(e.window.action(cmd::Save)->isEnabled());
        EXPECT_FALSE(e.window.barButton(cmd::Save)->isEnabled());
    }
}

// The keys of the editor's tables on the canvas.
TEST_F(CommandWalkTest, EveryKeyOfTheKeyTablesActsOrIsDisabledByItsRule) {
    const std::string path = m_file.string();
    struct KeyRow {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Row row;
        // Aspect::Zoom proves just that the zoom changed; this pins the exact shift. -1 means no
        // check, since 0 is a real target.
        int zoom = -1;  // the zoom shift the key leads to
    };
    const auto selected = [](Editor& e) { e.select(0, 0, 6, 6); };
    // The starting shift must differ from the one the key leads to, or the row would see no
    // change. That is why the pad 4 row, which leads to 2, starts from 3 while pad 2, which leads
    // to 1, can start from 2.
    const auto zoomedTo = [](int shift) {
        return [shift](Editor& e) {
            ZoomAt(e.view(), shift, {e.view().m_clientSize.cx / 2, e.view().m_clientSize.cy / 2});
        };
    };
    const auto held = [](Editor& e) {
        e.key(Qt::Key_P);
        QTest::mousePress(e.canvas, Qt::LeftButton, {}, e.centre(4, 4));
    };
    const auto pad = Qt::KeypadModifier;
    const std::vector<KeyRow> rows{
        {Qt::Key_Escape,
         {},
         {"Esc: a line's first point taken back",
          [](Editor& e) {
              e.key(Qt::Key_L);
              QTest::mouseClick(e.canvas, Qt::LeftButton, {}, e.centre(3, 3));
              // Moving after the first click stretches the line towards the pointer, so there is a
              // drawing on show for Esc to take away.
              QTest::mouseMove(e.canvas, e.centre(9, 9));
          },
          Aspect::Drawing}},
        {Qt::Key_Return, {}, {"Enter: the stroke merged", [](Editor& e) { e.stroke(); }, Aspect::Image}},
        {Qt::Key_Space, {}, {"Space: the stroke merged", [](Editor& e) { e.stroke(); }, Aspect::Image}},
        {Qt::Key_Tab, {}, {"Tab: the tool before", [](Editor& e) { e.key(Qt::Key_F); }, Aspect::Tool}},
        {Qt::Key_Tab, Qt::ControlModifier, {"Ctrl+Tab: the last selection tool", none(), Aspect::Tool}},
        {Qt::Key_N, Qt::ControlModifier, {"Ctrl+N", none(), Aspect::Dialog, "CNewImageDlgWidget"}},
        {Qt::Key_O, Qt::ControlModifier, {"Ctrl+O", none(), Aspect::Dialog, "QFileDialog"}},
        {Qt::Key_S,
         Qt::ControlModifier,
         {"Ctrl+S: Mirror saved", [](Editor& e) { e.key(Qt::Key_X); }, Aspect::File}},
        {Qt::Key_X, Qt::ControlModifier, {"Ctrl+X", selected, Aspect::Clipboard}},
        {Qt::Key_C, Qt::ControlModifier, {"Ctrl+C", selected, Aspect::Clipboard}},
        {Qt::Key_V,
         Qt::ControlModifier,
         {"Ctrl+V",
          [](Editor& e) {
              e.select(0, 0, 6, 6);
              e.key(Qt::Key_C, Qt::ControlModifier);
          },
          Aspect::Drawing}},
        {Qt::Key_A, Qt::ControlModifier, {"Ctrl+A", none(), Aspect::Selection}},
        {Qt::Key_G, Qt::ControlModifier, {"Ctrl+G", none(), Aspect::Settings}},
        {Qt::Key_R, Qt::ControlModifier, {"Ctrl+R", none(), Aspect::Settings}},
        {Qt::Key_X, {}, {"X: Mirror", none(), Aspect::Image}},
        {Qt::Key_X, {}, {"X while the mouse is held", held, Aspect::Nothing}},
        {Qt::Key_Y, {}, {"Y: Flip", none(), Aspect::Image}},
        {Qt::Key_Z, {}, {"Z: Rotate 180", none(), Aspect::Image}},
        {Qt::Key_Z, {}, {"Z while the mouse is held", held, Aspect::Nothing}},
        {Qt::Key_Insert, {}, {"Insert", selected, Aspect::Nothing}},
        {Qt::Key_Delete, {}, {"Delete", selected, Aspect::Image}},
        {Qt::Key_Home, {}, {"Home", selected, Aspect::Nothing}},
        {Qt::Key_End, {}, {"End", selected, Aspect::Nothing}},
        {Qt::Key_PageUp, {}, {"Page Up", selected, Aspect::Nothing}},
        {Qt::Key_PageDown, {}, {"Page Down", selected, Aspect::Nothing}},
        {Qt::Key_Left, {}, {"Left", selected, Aspect::Nothing}},
        {Qt::Key_Up, {}, {"Up", selected, Aspect::Nothing}},
        {Qt::Key_Right, {}, {"Right", selected, Aspect::Nothing}},
        {Qt::Key_Down, {}, {"Down", selected, Aspect::Nothing}},
        {Qt::Key_1, pad, {"pad 1", zoomedTo(2), Aspect::Zoom}, 0},
        {Qt::Key_2, pad, {"pad 2", zoomedTo(2), Aspect::Zoom}, 1},
        {Qt::Key_4, pad, {"pad 4", zoomedTo(3), Aspect::Zoom}, 2},
        {Qt::Key_8, pad, {"pad 8", zoomedTo(2), Aspect::Zoom}, 3},
        {Qt::Key_6, pad, {"pad 6", zoomedTo(2), Aspect::Zoom}, 4},
        {Qt::Key_2, pad | Qt::ShiftModifier, {"Shift+pad 2", zoomedTo(2), Aspect::Zoom}, 5},
        {Qt::Key_4, pad | Qt::ShiftModifier, {"Shift+pad 4", zoomedTo(2), Aspect::Zoom}, 6},
        {Qt::Key_8, pad | Qt::ShiftModifier, {"Shift+pad 8", zoomedTo(2), Aspect::Zoom}, 3},
        {Qt::Key_1, {}, {"1", zoomedTo(2), Aspect::Zoom}, 0},
        {Qt::Key_2, {}, {"2", zoomedTo(3), Aspect::Zoom}, 1},
        {Qt::Key_4, {}, {"4", zoomedTo(3), Aspect::Zoom}, 2},
        {Qt::Key_8, {}, {"8", zoomedTo(2), Aspect::Zoom}, 3},
        {Qt::Key_6, {}, {"6", zoomedTo(2), Aspect::Zoom}, 4},
        {Qt::Key_2, Qt::ShiftModifier, {"Shift+2", zoomedTo(2), Aspect::Zoom}, 5},
        {Qt::Key_4, Qt::ShiftModifier, {"Shift+4", zoomedTo(2), Aspect::Zoom}, 6},
        {Qt::Key_8, Qt::ShiftModifier, {"Shift+8", zoomedTo(2), Aspect::Zoom}, 3},
        {Qt::Key_Plus, pad, {"pad +", zoomedTo(2), Aspect::Zoom}, 3},
        {Qt::Key_Minus, pad, {"pad -", zoomedTo(2), Aspect::Zoom}, 1},
        {Qt::Key_Z, Qt::ControlModifier, {"Ctrl+Z", [](Editor& e) { e.key(Qt::Key_X); }, Aspect::Image}},
        {Qt::Key_Y,
         Qt::ControlModifier,
         {"Ctrl+Y",
          [](Editor& e) {
              e.key(Qt::Key_X);
              e.key(Qt::Key_Z, Qt::ControlModifier);
          },
          Aspect::Image}},
        {Qt::Key_Z,
         Qt::ControlModifier | Qt::ShiftModifier,
         {"Ctrl+Shift+Z: Redo",
          [](Editor& e) {
              e.key(Qt::Key_X);
              e.key(Qt::Key_Z, Qt::ControlModifier);
          },
          Aspect::Image}},
        {Qt::Key_Y,
         Qt::ControlModifier | Qt::ShiftModifier,
         {"Ctrl+Shift+Y: Undo", [](Editor& e) { e.key(Qt::Key_X); }, Aspect::Image}},
    };
    std::vector<KeyRow> all = rows;
    // The tools' hot keys, each from another tool.
    for (const AccelEntry& entry : kDefaultToolHotKeys) {
        // An entry with command 0 has no tool behind it and gets no row.
        if (entry.cmd == 0) continue;
        // The starting tool must not be the one the key picks, or the tool would not change.
        // Marquee's key is pressed from P's tool, the others from Marquee.
        const auto setup = [other = entry.cmd == ID_TOOL_MARQUEE ? Qt::Key_P : Qt::Key_F](Editor& e) {
            e.key(other);
        };
        // The cast relies on key codes and Qt::Key values being equal, as they are for letters and
        // digits: A is 0x41 in both.
        all.push_back({static_cast<Qt::Key>(entry.key), {}, {"a tool's key", setup, Aspect::Tool}});
    }

    // Every key of the tables has its row.
    Editor probe(path);
    for (const AccelEntry& entry : probe.view().m_accel) {
        bool found = false;
        for (const KeyRow& k : all) {
            // Rebuilds the flags a table entry would have for this row. Ctrl+Shift+Z gives the
            // virtual-key flag plus shift and control. The keypad has no flag: it goes into
            // VirtualKey instead, which tells pad 2 from 2.
            std::uint8_t flags = kAccelVirtKey;
            if (k.modifiers & Qt::ShiftModifier) flags |= kAccelShift;
            if (k.modifiers & Qt::ControlModifier) flags |= kAccelControl;
            found = found ||
                    (CPixeditViewWidget::VirtualKey(k.key, k.modifiers & Qt::KeypadModifier) == entry.key &&
                     flags == entry.flags);
        }
        // EXPECT and not ASSERT, so one run reports all the keys that lack a row.
        EXPECT_TRUE(found) << "key " << entry.key << " flags " << int(entry.flags) << " (" << entry.cmd
                           << ") not walked";
    }
    for (const KeyRow& k : all) {
        runRow(k.row, path, [&](Editor& e) {
            e.key(k.key, k.modifiers);
            if (k.zoom >= 0) {
                EXPECT_EQ(e.view().m_nZoomShift, k.zoom);
            }
            // The generated tool rows are recognised by their name, so this text and the one given
            // to push_back must stay the same. The Tab rows also change the tool but have no tool
            // of their own to compare with.
            if (k.row.aspect == Aspect::Tool && std::string(k.row.name) == "a tool's key") {
                // The expected tool comes from the view's own key translation, so the key must
                // have led to exactly that tool and not just to a different one.
                EXPECT_EQ(e.view().TranslateKey(CPixeditViewWidget::VirtualKey(k.key, false), 0),
                          e.view().m_nTool);
            }
        });
    }
}

}  // namespace
}  // namespace kel::pixedit
