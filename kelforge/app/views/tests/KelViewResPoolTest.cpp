// The pool view's window: tabs and columns, the lists following the document, a click that
// selects in every view, and the frame's Copy, Paste and Delete keys while a list has the focus.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <gtest/gtest.h>

#include "ResPoolSupport.h"
#include "kelforgeviews/KelPropertySheet.h"
#include "kelforgeviews/KelViewLayout.h"
#include "kelforgeviews/KelViewResPool.h"
#include "kelforgeviews/ResourceToken.h"

namespace kel::forge::views::test::kel_view_res_pool_test {
namespace {

using Ids = std::vector<std::uint32_t>;

// The main frame's part: window-wide shortcuts routed to the view.
struct Frame : DocFixture {
    // Registration with the document comes after the view is in its layout, and the window is
    // shown last. Events are then processed once, so that layout and showing are done before a
    // test clicks or moves the focus.
    Frame() {
        window.resize(500, 300);
        auto* layout = new QVBoxLayout(&window);
        view = new KelViewResPool(doc, &window);
        layout->addWidget(view);
        doc.addView(*view);
        doc.addView(others);
        const std::pair<std::uint32_t, QKeySequence> keys[] = {
            {ResPool::kCopy, QKeySequence(Qt::CTRL | Qt::Key_C)},
            {ResPool::kPaste, QKeySequence(Qt::CTRL | Qt::Key_V)},
            {ResPool::kDelete, QKeySequence(Qt::Key_Delete)}};
        for (const auto& [id, key] : keys) {
            auto* action = new QAction(&window);
            action->setShortcut(key);
            // A window-wide context fires the action whichever child has the focus, so a key sent
            // to a list still ends in the view's onCommand.
            action->setShortcutContext(Qt::WindowShortcut);
            // The id is copied into the lambda because the keys array is gone once the constructor
            // returns, while the action can fire until the window is destroyed.
            QObject::connect(action, &QAction::triggered, &window, [this, id = id] { view->onCommand(id); });
            window.addAction(action);
        }
        window.show();
        QApplication::processEvents();
    }
    // The destructor body runs before the members go, so both views leave the document while they
    // still exist. The window then deletes the view, which is its child, and the document in the
    // base class outlives both.
    ~Frame() {
        doc.removeView(others);
        doc.removeView(*view);
    }
    // The argument is a resource type, not a tab position: type 9 is the Loops page, which sits at
    // tab index 8.
    QTreeWidget* list(std::int32_t type) const { return view->page(type)->list(); }

    QWidget window;
    KelViewResPool* view;
    SelectionLog others;
};

TEST(KelViewResPoolTest, TabsColumnsAndSwatchesAsDrawn) {
    Frame f;
    KelPropertySheet* sheet = f.view->sheet();
    QStringList titles;
    for (int i = 0; i < sheet->count(); ++i) titles << sheet->tabText(i);
    EXPECT_EQ(titles,
              (QStringList{"MIDI", "Image", "Wave", "Text", "Wipe", "LED", "Vibrate", "Animation", "Loops"}));
    EXPECT_EQ(sheet->currentWidget(), f.view->page(9));

    QTreeWidget* text = f.list(3);
    EXPECT_EQ(text->columnCount(), 2);
    EXPECT_EQ(text->headerItem()->text(0), "ID");
    EXPECT_EQ(text->headerItem()->text(1), "Filename");
    EXPECT_EQ(text->columnWidth(0), 40);
    EXPECT_EQ(text->columnWidth(1), 282);
    EXPECT_EQ(text->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(text->selectionBehavior(), QAbstractItemView::SelectRows);
    const std::pair<std::int32_t, const char*> fixed[] = {
        {4, "Size"}, {5, "Color"}, {6, "Pattern"}, {9, "Loops"}};
    for (const auto& [type, title] : fixed) {
        SCOPED_TRACE(type);
        QTreeWidget* list = f.list(type);
        EXPECT_EQ(list->columnCount(), 1);
        EXPECT_EQ(list->headerItem()->text(0), title);
        EXPECT_EQ(list->columnWidth(0), 400);
    }
    // Swatch i on LED item i, in colour order; the patterns differ from each other.
    QTreeWidget* led = f.list(5);
    ASSERT_EQ(led->topLevelItemCount(), 16);
    for (int i = 0; i < 16; ++i) {
        const QImage shown = led->topLevelItem(i)->icon(0).pixmap(10, 10).toImage();
        EXPECT_EQ(shown.size(), QSize(10, 10));
        // One pixel from the middle of the 10 by 10 icon stands for the whole swatch.
        EXPECT_EQ(shown.pixel(5, 5), KelViewResPool::swatch(5, i).pixel(5, 5)) << i;
    }
    EXPECT_NE(KelViewResPool::swatch(5, 1).pixel(5, 5), KelViewResPool::swatch(5, 9).pixel(5, 5));
    EXPECT_EQ(KelViewResPool::swatch(6, 0).size(), QSize(38, 10));
    EXPECT_NE(KelViewResPool::swatch(6, 0), KelViewResPool::swatch(6, 3));
    // Items count from 0 and their titles from 1, so item 3 reads "Pattern 4".
    EXPECT_EQ(f.list(6)->topLevelItem(3)->text(0), "Pattern 4");

    // At "0200" three tabs leave; back at another version they return in type order.
    f.setVersion("0200");
    f.doc.updateAllViews(nullptr, doc::HintCode::HINT_SETTINGS_CHANGED);
    EXPECT_EQ(sheet->count(), 6);
    // A page without a tab gives -1 here. Type 2, the Wave page, is one of the three that leave
    // when nine tabs become six.
    EXPECT_EQ(sheet->indexOf(f.view->page(2)), -1);
    f.setVersion("0530");
    f.doc.updateAllViews(nullptr, doc::HintCode::HINT_SETTINGS_CHANGED);
    EXPECT_EQ(sheet->count(), 9);
    // Loops at index 8 shows that the Wave page went back in before it. Appended, Wave would be
    // the last tab.
    EXPECT_EQ(sheet->tabText(8), "Loops");
}

TEST(KelViewResPoolTest, ListsFollowTheDocumentAndAClickSelectsEverywhere) {
    Frame f;
    const std::uint32_t a = f.addText("first");
    const std::uint32_t b = f.addText("second");
    QTreeWidget* text = f.list(3);
    // The sheet started on page 9, so adding a text resource is what brought page 3 to the front.
    EXPECT_EQ(f.view->sheet()->currentWidget(), f.view->page(3));
    ASSERT_EQ(text->topLevelItemCount(), 2);
    EXPECT_EQ(text->topLevelItem(1)->text(0), QString::number(b));
    EXPECT_EQ(text->topLevelItem(1)->text(1), QString::fromStdString(f.entry(b).name));
    EXPECT_TRUE(text->topLevelItem(1)->isSelected());
    // A click on the first item: every view shows it.
    f.others.selected.clear();
    // The item's rectangle is in viewport coordinates, so the click below goes to the viewport and
    // not to the tree widget.
    const QRect row = text->visualItemRect(text->topLevelItem(0));
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(f.others.selected, (Ids{a}));
    EXPECT_TRUE(text->topLevelItem(0)->isSelected());
    // Another view selects the second: the list follows without telling anyone again.
    f.others.selected.clear();
    // The log is named as the source of the selection, so it is not told of it. An id would appear
    // there only if the list answered its own programmatic change with a new selection.
    f.doc.selectResource(&f.others, b);
    EXPECT_TRUE(text->topLevelItem(1)->isSelected());
    EXPECT_FALSE(text->topLevelItem(0)->isSelected());
    EXPECT_TRUE(f.others.selected.empty());
    // The list's model shows each row's texts and carries its id; a renamed entry's row shows
    // the new name.
    const QAbstractItemModel* model = text->model();
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QString::number(a));
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QString::fromStdString(f.entry(a).name));
    EXPECT_EQ(model->data(model->index(1, 0), Qt::UserRole).toUInt(), b);
    KelPlacementRecord rename;
    rename.flags = ResPool::kRename;
    rename.id = a;
    rename.name = "renamed";
    // A rename travels as a placement record with only the flag, the id and the new name set, and
    // the row keeps its place and id.
    f.doc.moveResources({rename});
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "renamed");
    EXPECT_EQ(text->topLevelItem(0)->text(0), QString::number(a));
    f.doc.removeFromPool(Ids{a});
    ASSERT_EQ(text->topLevelItemCount(), 1);
    EXPECT_EQ(text->topLevelItem(0)->text(0), QString::number(b));
    // A song: its menu offers Edit MIDI, enabled where the editor is built.
    f.view->pool().dropFiles({f.writeSong("song.mid").string()});
    ASSERT_EQ(f.view->page(0)->list()->topLevelItemCount(), 1);
    EXPECT_EQ(f.view->sheet()->currentWidget(), f.view->page(0));
    const std::vector<ResPoolMenuItem> menu = f.view->pool().contextMenu();
    // Calling back() on an empty vector is undefined, so the test stops here if the menu has no
    // items.
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.back(), (ResPoolMenuItem{ResPool::kEditMidi, "Edit MIDI", true}));
}

TEST(KelViewResPoolTest, FrameKeysActWhileAListHasTheFocus) {
    Frame f;
    const std::uint32_t a = f.addText("keys");
    QTreeWidget* text = f.list(3);
    text->setFocus();
    QApplication::processEvents();
    // The clipboard is shared by the whole process, so it is emptied first; data left by an
    // earlier test could otherwise pass for this copy.
    QGuiApplication::clipboard()->clear();
    // Qt's item views have a Copy of their own that puts the item's text on the clipboard. The
    // resource format checked below appears only if the key got past the list to the frame's
    // action.
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip && clip->hasFormat(kResourceMimeType));
    EXPECT_EQ(ResourceToken::resolve(clip->data(kResourceMimeType))->id, a);
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    // Paste adds a second resource beside the copied one, taking the pool from 1 to 2, and Delete
    // below takes one away again.
    EXPECT_EQ(f.poolSize(), 2u);
    EXPECT_EQ(text->topLevelItemCount(), 2);
    QTest::keyClick(text, Qt::Key_Delete);
    EXPECT_EQ(f.poolSize(), 1u);
    // In What's This mode the sheet leaves the keys alone.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
    // The sheet is asked directly about the event, which is never sent, so no command runs here.
    EXPECT_TRUE(f.view->sheet()->leavesKey(override));
    QWhatsThis::enterWhatsThisMode();
    EXPECT_FALSE(f.view->sheet()->leavesKey(override));
    // What's This mode belongs to the whole application, so it is left again before another test
    // sends keys.
    QWhatsThis::leaveWhatsThisMode();
}

}  // namespace
}  // namespace kel::forge::views::test::kel_view_res_pool_test
