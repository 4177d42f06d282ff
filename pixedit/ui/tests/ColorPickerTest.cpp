// The colour picker dialog: its precisions on the channel bars, typed values, picks on the map
// and what it returns.

#include <QMessageBox>
#include <QPushButton>

#include "WidgetHarness.h"
#include "pixeditui/CColorChannelBar.h"
#include "pixeditui/CColorPickerDlg.h"
#include "pixeditui/NumberEdits.h"

namespace kel::pixedit {
namespace {

using test::picture;

class ColorPicker : public ::testing::Test {
protected:
    void open(raster::ColorRef colour, int precision) {
        dialog = std::make_unique<CColorPickerDlg>(colour, precision);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // A press and release on a bar at x from its gradient's left end.
    void clickBar(int channel, int x) {
        CColorChannelBar* bar = dialog->bar(channel);
        const QPoint p(bar->gradientRect().left() + x, bar->gradientRect().center().y());
        QTest::mousePress(bar, Qt::LeftButton, {}, p);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, p);
    }
    std::unique_ptr<CColorPickerDlg> dialog;
};

TEST_F(ColorPicker, HighColourPrecisionClearsTheLowBits) {
    open(0x00FFFFFF, kPrecision565);
    EXPECT_EQ(dialog->pickedColour(), 0x00F8FCF8u);
    EXPECT_EQ(dialog->bar(0)->maximum(), 248);
    EXPECT_EQ(dialog->bar(1)->maximum(), 252);
    EXPECT_EQ(dialog->bar(2)->maximum(), 248);
    EXPECT_EQ(dialog->bar(1)->valueEdit()->text(), QStringLiteral("252"));
    picture(*dialog, "color-picker-565");

    dialog->bar(0)->Depict(0, true);  // this bar alone: black
    clickBar(0, 255);                 // the red gradient's right end
    EXPECT_EQ(dialog->bar(0)->value(), 248);
    clickBar(0, 400);  // beyond it: clamped to the bar
    EXPECT_EQ(dialog->bar(0)->value(), 248);
    clickBar(1, 7);
    EXPECT_EQ(dialog->bar(1)->value(), 4);
    EXPECT_EQ(dialog->pickedColour(), 0x000004F8u);
    // The other bars show the new colour.
    EXPECT_EQ(dialog->bar(2)->colour(), 0x000004F8u);

    // A drag reports its value on the way and keeps it on the bar.
    CColorChannelBar* blue = dialog->bar(2);
    const int y = blue->gradientRect().center().y();
    QTest::mousePress(blue, Qt::LeftButton, {}, QPoint(blue->gradientRect().left() + 100, y));
    EXPECT_EQ(dialog->pickedColour(), 0x006004F8u);  // 100 AND 248
    QTest::mouseMove(blue, QPoint(blue->gradientRect().left() - 50, y));
    EXPECT_EQ(blue->value(), 0);
    EXPECT_EQ(dialog->pickedColour(), 0x000004F8u);
    QTest::mouseRelease(blue, Qt::LeftButton, {}, QPoint(blue->gradientRect().left() - 50, y));

    // A typed value keeps its low bits until the edit loses the focus; the result never has them.
    CChannelEdit* green = dialog->bar(1)->valueEdit();
    green->setFocus();
    green->selectAll();
    QTest::keyClicks(green, QStringLiteral("7"));
    EXPECT_EQ(dialog->bar(1)->value(), 7);
    dialog->pickButton()->setFocus();
    EXPECT_EQ(green->text(), QStringLiteral("4"));
    dialog->pickButton()->click();
    EXPECT_EQ(dialog->GetColor(), 0x000004F8u);
}

TEST_F(ColorPicker, TypedValuesAreLimitedToTheChannel) {
    open(0x00000000, kPrecisionFull);
    CChannelEdit* red = dialog->bar(0)->valueEdit();
    red->setFocus();
    red->selectAll();
    QTest::keyClicks(red, QStringLiteral("300"));
    EXPECT_EQ(red->text(), QStringLiteral("255"));
    EXPECT_EQ(dialog->pickedColour(), 0x000000FFu);
    EXPECT_EQ(dialog->bar(1)->colour(), 0x000000FFu);
    picture(*dialog, "color-picker-typed");
}

TEST_F(ColorPicker, PicksOnTheMapTakeTheMapPicturesColour) {
    open(0x00102030, kPrecisionFull);
    const QPoint at = dialog->mapRect().topLeft() + QPoint(60, 40);
    const std::optional<raster::ColorRef> shown = dialog->mapColourAt(at);
    ASSERT_TRUE(shown);
    const QImage image = picture(*dialog, "color-picker-full");
    EXPECT_EQ(image.pixel(at), test::rgbOf(*shown));  // what the picture shows there

    EXPECT_EQ(dialog->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(dialog.get(), at);
    EXPECT_EQ(dialog->hoverColour(), *shown);
    EXPECT_EQ(dialog->cursor().shape(), Qt::BitmapCursor);  // the eyedropper over the map
    EXPECT_EQ(dialog->bar(2)->hoverEdit()->text(), QString::number((*shown >> 16) & 0xFF));
    QTest::mouseClick(dialog.get(), Qt::LeftButton, {}, at);
    EXPECT_EQ(dialog->pickedColour(), *shown);
    QTest::mouseMove(dialog.get(), QPoint(dialog->width() - 2, dialog->height() - 2));
    EXPECT_EQ(dialog->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(dialog->hoverColour(), *shown);  // kept from the last point on the map
    EXPECT_EQ(dialog->bar(0)->value(), static_cast<int>(*shown & 0xFF));

    // The map's frame holds no picture: the dialog says so and keeps its colour.
    QTest::mouseClick(dialog.get(), Qt::LeftButton, {}, dialog->mapRect().topLeft());
    auto* box = dialog->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), CColorPickerDlg::retrieveErrorText());
    EXPECT_EQ(dialog->pickedColour(), *shown);
    box->close();

    // Pick returns the colour; Cancel nothing, even after picks.
    dialog->pickButton()->click();
    EXPECT_EQ(dialog->GetColor(), *shown);
    open(0x00102030, kPrecisionFull);
    QTest::mouseClick(dialog.get(), Qt::LeftButton, {}, at);
    dialog->cancelButton()->click();
    EXPECT_EQ(dialog->GetColor(), std::nullopt);
}

}  // namespace
}  // namespace kel::pixedit
