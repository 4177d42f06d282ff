// The editable list on the offscreen platform: which clicks open the in-place editor, how the
// editor ends and stores, how it widens, and the header that cannot be resized.

#include <QHeaderView>
#include <QSignalSpy>

#include "WidgetHarness.h"
#include "pixeditui/CEditableListCtrl.h"
#include "pixeditui/CFixedHeaderCtrl.h"
#include "pixeditui/CInPlaceEdit.h"
#include "pixeditui/CRichEdit2Ctrl.h"

namespace kel::pixedit {
namespace {

using test::picture;

// Clicks in the list's viewport open an in-place editor, and the tests check what it stores, its
// geometry and the end signal. A click on a row that is not current only selects it; a further
// click on one of its cells outside the first column opens the editor, so many tests click twice.
// An editor that has ended is hidden at once but deleted later, which is why editor() looks for a
// visible one and settle() forces the deletion. The header and the plain text box are checked
// separately at the end.
class EditableList : public ::testing::Test {
protected:
    void SetUp() override {
        host = test::makeHost(320, 200);
        list = new CEditableListCtrl(host.get());
        list->setGeometry(10, 10, 260, 150);
        list->setColumnCount(3);
        list->setHorizontalHeaderLabels(
            {QStringLiteral("Tool"), QStringLiteral("Key"), QStringLiteral("Note")});
        list->setRowCount(4);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                list->setItem(row, column,
                              new QTableWidgetItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
        // The widths put the dividers at 80, 140 and 210 and leave free space to the right, into
        // which an editor can widen. The geometry and header tests rely on these numbers.
        list->setColumnWidth(0, 80);
        list->setColumnWidth(1, 60);
        list->setColumnWidth(2, 70);
        list->show();
        list->setFocus();
        QApplication::processEvents();
    }
    // The centre of a cell in viewport coordinates.
    QPoint cell(int row, int column) const {
        return list->visualRect(list->model()->index(row, column)).center();
    }
    void click(QPoint p) {
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, p);
    }
    // The open editor (one that has ended may wait for its deletion, hidden).
    CInPlaceEdit* editor() const {
        for (CInPlaceEdit* edit : list->viewport()->findChildren<CInPlaceEdit*>())
            if (edit->isVisible()) return edit;
        return nullptr;
    }
    QString text(int row, int column) const { return list->item(row, column)->text(); }
    void settle() {
        QApplication::processEvents();
        // Deferred deletions are not delivered by processEvents when it is called outside an event
        // loop, so they are sent here.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<QWidget> host;
    CEditableListCtrl* list = nullptr;
};

TEST_F(EditableList, FirstClickSelectsTheRowTheSecondEditsASubItem) {
    click(cell(2, 1));
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(editor(), nullptr);
    picture(*list, "editable-list-selected");

    click(cell(2, 0));  // the first column never edits
    EXPECT_EQ(editor(), nullptr);

    click(cell(2, 1));
    CInPlaceEdit* edit = editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("r2c1"));
    // The whole text is selected on opening, so typing replaces it. The tests below rely on that
    // when they compare the stored text.
    EXPECT_EQ(edit->selectedText(), QStringLiteral("r2c1"));
    const QRect row = list->visualRect(list->model()->index(2, 1));
    // Column 1 starts at 80; the editor begins 4 pixels further in and is 3 narrower than the
    // column, here 57.
    EXPECT_EQ(edit->geometry(), QRect(80 + 4, row.top(), 60 - 3, row.height()));
    EXPECT_TRUE(edit->hasFocus());
    picture(*list, "editable-list-editing");

    // Below the last row nothing is hit: the click is dropped.
    click(QPoint(20, list->viewport()->height() - 2));
    EXPECT_EQ(list->currentRow(), 2);
}

TEST_F(EditableList, EscKeepsTheCellEnterAndClicksElsewhereStore) {
    QSignalSpy ends(list, &CEditableListCtrl::endLabelEdit);
    click(cell(1, 2));
    click(cell(1, 2));
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), QStringLiteral("gone"));
    QTest::keyClick(editor(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(text(1, 2), QStringLiteral("r1c2"));
    ASSERT_EQ(ends.count(), 1);
    // Argument 3 of the signal is false when the edit was given up. Arguments 0 and 1 are the row
    // and the column.
    EXPECT_FALSE(ends.at(0).at(3).toBool());

    // Row 1 stayed current after Esc, so a single click opens the editor again.
    click(cell(1, 2));
    QTest::keyClicks(editor(), QStringLiteral("kept"));
    QTest::keyClick(editor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(text(1, 2), QStringLiteral("kept"));
    EXPECT_TRUE(list->hasFocus());

    click(cell(1, 1));
    QTest::keyClicks(editor(), QStringLiteral("moved"));
    click(cell(3, 0));  // elsewhere
    settle();
    EXPECT_EQ(text(1, 1), QStringLiteral("moved"));
    // One signal for each edit, the abandoned one included.
    EXPECT_EQ(ends.count(), 3);
    EXPECT_EQ(ends.at(2).at(0).toInt(), 1);
    EXPECT_EQ(ends.at(2).at(1).toInt(), 1);
}

TEST_F(EditableList, EditorWidensWithItsTextUpToTheListsEdge) {
    click(cell(1, 1));
    click(cell(1, 1));
    CInPlaceEdit* edit = editor();
    ASSERT_NE(edit, nullptr);
    const int start = edit->width();
    QTest::keyClicks(edit, QStringLiteral("a rather long text"));
    EXPECT_GT(edit->width(), start);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to compare it with a
    // width.
    EXPECT_LE(edit->geometry().right() + 1, list->viewport()->width());
    QTest::keyClicks(edit, QStringLiteral(" that goes on well past the right edge of the list"));
    // Equality, not just a limit: with more text than fits, the editor ends exactly at the
    // viewport's edge.
    EXPECT_EQ(edit->geometry().right() + 1, list->viewport()->width());
    picture(*list, "editable-list-widened");
}

TEST_F(EditableList, SubLabelRefusals) {
    list->setColumnWidth(2, 4);
    // Refused in turn: a column only 4 pixels wide, a column after the last, and a row after the
    // last.
    EXPECT_EQ(list->EditSubLabel(0, 2), nullptr);
    EXPECT_EQ(list->EditSubLabel(0, 3), nullptr);
    EXPECT_EQ(list->EditSubLabel(9, 1), nullptr);
    // Starts at a value that is no column, so the 1 below must have been written by the hit test.
    int column = -2;
    EXPECT_EQ(list->HitTestEx(cell(3, 1), &column), 3);
    EXPECT_EQ(column, 1);
    // A derived editor from the edit class.
    int made = 0;
    list->SetEditClass([&made](int item, int column, const QString& text) {
        ++made;
        auto* edit = new CInPlaceEdit(item, column, text);
        edit->setMaxLength(1);
        return edit;
    });
    CInPlaceEdit* edit = list->EditSubLabel(0, 1);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(made, 1);
    // The limit set in the lambda shows that the editor returned is the one it made, not a default
    // one.
    EXPECT_EQ(edit->maxLength(), 1);
}

TEST_F(EditableList, HeaderDividersCannotBeDragged) {
    QHeaderView* header = list->horizontalHeader();
    const int y = header->height() / 2;
    // The dividers are at 80 and 80 + 60 = 140. Each point gets a drag of 30 pixels and then a
    // double click, which on an ordinary header can fit the column to its contents.
    for (const int x : {79, 80, 82, 140}) {  // on and beside the dividers
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseMove(header->viewport(), QPoint(x + 30, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(x + 30, y));
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(x, y));
    }
    EXPECT_EQ(list->columnWidth(0), 80);
    EXPECT_EQ(list->columnWidth(1), 60);
    EXPECT_EQ(list->columnWidth(2), 70);
    // The split cursor would suggest that the columns can be resized.
    EXPECT_EQ(header->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST(RichEdit, PlainTextBox) {
    // The host is declared before the box, so the box is destroyed first and leaves its parent. In
    // the other order the host would delete a child that lives on the stack.
    QWidget host;
    CRichEdit2Ctrl box;
    EXPECT_TRUE(box.Create(QRect(5, 5, 100, 40), &host, 1010));
    EXPECT_EQ(box.parentWidget(), &host);
    EXPECT_EQ(box.objectName(), QStringLiteral("1010"));
    EXPECT_FALSE(box.acceptRichText());
}

}  // namespace
}  // namespace kel::pixedit
