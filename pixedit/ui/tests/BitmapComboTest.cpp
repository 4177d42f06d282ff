// The bitmap combo box: its row height and the colours it draws its items in.

#include <QAbstractItemView>
#include <QPainter>

#include "WidgetHarness.h"
#include "pixeditui/CBitmapComboBox.h"
#include "pixeditui/SystemLook.h"

namespace kel::pixedit {
namespace {

using test::picture;
using test::rgbOf;

// A new pixmap has undefined content, so it is filled before use.
QPixmap solid(int width, int height, QColor colour) {
    QPixmap pixmap(width, height);
    pixmap.fill(colour);
    return pixmap;
}

TEST(BitmapCombo, RowsAreAsHighAsTheLargestBitmapPlusSix) {
    auto host = test::makeHost(200, 100);
    auto* box = new CBitmapComboBox(host.get());
    box->setGeometry(10, 10, 120, 25);
    EXPECT_EQ(box->InsertBitmap(0, solid(20, 9, Qt::red)), 0);
    EXPECT_EQ(box->InsertBitmap(1, solid(12, 15, Qt::blue), QStringLiteral("Wide")), 1);
    // Inserting at 0 again pushes the red item to row 1 and the blue one to row 2, so index 2
    // below selects the item with text.
    EXPECT_EQ(box->InsertBitmap(0, solid(6, 6, Qt::green)), 0);
    box->setCurrentIndex(2);
    box->show();
    picture(*box, "bitmap-combo");
    box->showPopup();
    // Lets the popup be shown and laid out before its rows are measured.
    QApplication::processEvents();
    QAbstractItemView* view = box->view();
    // The tallest bitmap is 15 high, and 15 + 6 = 21 holds for each row, also for those with
    // bitmaps of 9 and 6.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(view->visualRect(box->model()->index(row, 0)).height(), 21) << row;
    picture(*view, "bitmap-combo-list");
    box->hidePopup();
}

TEST(BitmapCombo, ItemColoursPerState) {
    auto host = test::makeHost(200, 100);
    auto* box = new CBitmapComboBox(host.get());
    box->InsertBitmap(0, solid(10, 9, Qt::red), QStringLiteral("Text"));
    // Never painted here, but its height of 15 sets the largest height and so the place of the
    // first item's bitmap.
    box->InsertBitmap(1, solid(10, 15, Qt::blue));
    struct Case {
        bool enabled;
        QStyle::State state;
        QRgb fill;
    } const cases[] = {
        {true, QStyle::State_Enabled | QStyle::State_Selected,
         rgbOf(look::sysColor(look::SysColor::Highlight))},
        {true, QStyle::State_Enabled, rgbOf(look::sysColor(look::SysColor::Window))},
        {false, QStyle::State_None, qRgb(0xC0, 0xC0, 0xC0)},
    };
    for (const Case& c : cases) {
        box->setEnabled(c.enabled);
        QImage image(60, 21, QImage::Format_RGB32);
        // A colour that no case expects, so a corner the delegate leaves unpainted fails the test.
        image.fill(Qt::magenta);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = image.rect();
            option.state = c.state;
            box->itemDelegate()->paint(&painter, option, box->model()->index(0, 0));
        }
        EXPECT_EQ(image.pixel(0, 0), c.fill) << c.enabled;
        EXPECT_EQ(image.pixel(59, 20), c.fill) << c.enabled;
        // The bitmap at (2, centre - half the largest height), the text from the largest width + 4.
        EXPECT_EQ(image.pixel(2, 10 - 7), qRgb(255, 0, 0));
        // Half of 15 is 7, so the bitmap starts at row 10 - 7 = 3. It is 9 high and covers rows 3
        // to 11, which makes row 12 background again, as is column 1 to its left.
        EXPECT_EQ(image.pixel(1, 10 - 7), c.fill);
        EXPECT_EQ(image.pixel(2, 10 - 7 + 9), c.fill);
        if (c.state & QStyle::State_Selected) {
            bool textInHighlightText = false;  // the text is smoothed: near white
            // The text begins at the largest width plus 4, here 10 + 4 = 14.
            for (int x = 14; x < 60; ++x)
                for (int y = 0; y < 21; ++y)
                    if (qRed(image.pixel(x, y)) >= 200) textInHighlightText = true;  // light on navy
            EXPECT_TRUE(textInHighlightText);
        }
    }
}

}  // namespace
}  // namespace kel::pixedit
