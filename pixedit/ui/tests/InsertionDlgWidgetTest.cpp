// The Image Insertion dialog's window: Load Image through the file question, Mirror and the angle
// knob transforming into the caller's bitmap, the transparent button, the pick on the preview and
// a failed load's reason on the bottom line.

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <vector>

#include "DialogTestSupport.h"
#include "pixeditmodel/ClipArt.h"
#include "pixeditmodel/Picture.h"
#include "pixeditui/CFlatButton.h"
#include "pixeditui/CImageInsertionDlgWidget.h"
#include "pixeditui/CRichEdit2Ctrl.h"
#include "pixeditui/CTextInsertionDlgWidget.h"
#include "pixeditui/RoundSliderGeometry.h"

namespace kel::pixedit {
namespace {

using raster::ColorRef;

// A 3 x 2 BMP of 24 bits: red, green, blue over white, black, grey.
std::vector<char> smallBmp() {
    std::vector<char> bytes(54 + 24, 0);
    auto put = [&](std::size_t at, std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 54 + 24, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 3, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // Bottom row first, blue-green-red, rows padded to 12 bytes.
    const unsigned char rows[] = {255, 255, 255, 0, 0,   0, 128, 128, 128, 0, 0, 0,
                                  0,   0,   255, 0, 255, 0, 255, 0,   0,   0, 0, 0};
    for (std::size_t i = 0; i < sizeof rows; ++i) bytes[54 + i] = static_cast<char>(rows[i]);
    return bytes;
}

std::vector<ColorRef> coloursOf(const raster::Bitmap32& bitmap) {
    std::vector<ColorRef> colours;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) colours.push_back(raster::getPixel(bitmap, x, y));
    return colours;
}

constexpr ColorRef kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kGrey = 0x808080;

TEST(InsertionDlgWidget, LoadsTransformsAndPicks) {
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("small.bmp"));
    const QString text = dir.filePath(QStringLiteral("text.gif"));
    {
        const std::vector<char> bytes = smallBmp();
        std::ofstream(bmp.toStdString(), std::ios::binary)
            .write(bytes.data(), static_cast<long>(bytes.size()));
        std::ofstream(text.toStdString()) << "no picture";
    }
    const InsertionFrame frame;
    raster::Bitmap32 result;
    raster::Region outline;
    std::array<raster::Point, 4> corners{};
    CImageInsertionDlgWidget window(frame, 0x123456, 0, &result, &outline, &corners);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QString answer = bmp;
    window.m_askPath = [&](QWidget*) { return answer; };

    QTest::mouseClick(window.m_load, Qt::LeftButton);
    ASSERT_TRUE(window.dialog().HasPicture()) << window.m_status->text().toStdString();
    EXPECT_EQ(coloursOf(result), (std::vector<ColorRef>{kRed, kGreen, kBlue, kWhite, 0, kGrey}));

    QTest::mouseClick(window.m_mirror, Qt::LeftButton);
    EXPECT_EQ(coloursOf(result), (std::vector<ColorRef>{kBlue, kGreen, kRed, kGrey, 0, kWhite}));
    QTest::mouseClick(window.m_mirror, Qt::LeftButton);

    // A quarter turn counter-clockwise: the right column comes to the top.
    window.m_angle->setValue(18);
    window.m_angle->NotifyParent(TB_ENDTRACK);  // posted, as the knob posts it
    QApplication::processEvents();
    EXPECT_EQ(result.width(), 2);
    EXPECT_EQ(result.height(), 3);
    EXPECT_EQ(coloursOf(result), (std::vector<ColorRef>{kBlue, kGrey, kGreen, 0, kRed, kWhite}));
    EXPECT_EQ(window.m_angle->GetText(), QStringLiteral("270"));

    QTest::mouseClick(window.m_transparent, Qt::LeftButton);
    EXPECT_TRUE(window.dialog().transparent);
    EXPECT_TRUE(window.m_transparent->GetCheck());

    // Pick the result's pixel (1, 2) from the centred preview.
    window.m_pick->setChecked(true);
    const raster::Point origin = window.dialog().PreviewOrigin();
    QTest::mouseClick(window.m_preview, Qt::LeftButton, {}, QPoint(origin.x + 1, origin.y + 2));
    EXPECT_EQ(window.dialog().transparentColor, kWhite);
    EXPECT_FALSE(window.m_pick->isChecked());

    answer = text;
    QTest::mouseClick(window.m_load, Qt::LeftButton);
    EXPECT_EQ(window.m_status->text().toStdString(), kPictureNotPicture);
    EXPECT_EQ(result.width(), 2);
    answer.clear();  // a cancelled file dialog changes nothing
    QTest::mouseClick(window.m_load, Qt::LeftButton);
    EXPECT_EQ(window.m_status->text().toStdString(), kPictureNotPicture);
}

TEST(InsertionDlgWidget, TextOkLaysOutTheTypedLinesInTheChosenFont) {
    const InsertionFrame frame;
    raster::LogFont font = CTextInsertionDlg::FontRecord("", 10, 400, false, false, false);
    std::vector<raster::Point> origins;
    raster::Rect bounds{};
    CTextInsertionDlgWidget window(frame, &font, kBlue, &origins, &bounds);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.m_askFont = [](const QFont& proposed, QWidget*) -> std::optional<QFont> {
        EXPECT_EQ(proposed.pixelSize(), 13);
        QFont chosen(QStringLiteral("DejaVu Sans"));
        chosen.setPointSizeF(14);
        chosen.setBold(true);
        return chosen;
    };
    QTest::mouseClick(window.m_fontStyle, Qt::LeftButton);
    EXPECT_EQ(font.lfHeight, -19);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(window.dialog().textColor, kBlue);  // the font dialog has no colour box

    window.m_text->setPlainText(QString(300, QLatin1Char('x')));
    EXPECT_EQ(window.m_text->toPlainText().size(), 255);
    // Typed and confirmed before any preview paint.
    window.m_text->setPlainText(QStringLiteral("A\nB\n"));
    window.m_angle->setValue(900);
    // OK reaches the window's own accept, which reads the controls.
    auto* buttons = window.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.dialog().text, "A\r\nB\r\n");
    EXPECT_EQ(font.lfEscapement, 900);
    EXPECT_EQ(origins, (std::vector<raster::Point>{{0, 0}, {19, 0}, CTextEx::kNoPosition}));
    EXPECT_EQ(window.m_angle->GetText(), QStringLiteral("270.0"));
}

}  // namespace
}  // namespace kel::pixedit
