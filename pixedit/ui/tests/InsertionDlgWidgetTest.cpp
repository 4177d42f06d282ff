// The Image Insertion dialog's window: Load Image through the file question, Mirror and the angle
// knob transforming into the caller's bitmap, the transparent button, the pick on the preview and
// a failed load's reason on the bottom line.

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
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
    // 14 bytes of file header and 40 of info header, then two rows of 3 * 3 = 9 bytes, each padded
    // to 12.
    std::vector<char> bytes(54 + 24, 0);
    auto put = [&](std::size_t at, std::uint32_t value, int n) {
        // Little-endian: put(2, 78, 4) stores 78, 0, 0, 0.
        for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 54 + 24, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 3, 4);
    // A positive height means that the rows are stored bottom row first.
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

// Red sits in the lowest byte, the reverse of the usual hexadecimal notation, so 0xFF0000 is blue.
constexpr ColorRef kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kGrey = 0x808080;

// Answers the modal dialogs as they come, each by the first answer of its type.
class DialogAnswers {
public:
    template <typename D>
    void on(std::function<void(D&)> answer) {
        // Wraps the typed answer so that answers for different dialog classes fit in one list: the
        // wrapper gives back an empty function for a widget of another class and a ready call for
        // its own.
        m_answers.push_back([answer](QWidget* widget) {
            auto* dialog = dynamic_cast<D*>(widget);
            if (!dialog) return std::function<void()>();
            return std::function<void()>([answer, dialog] { answer(*dialog); });
        });
    }
    DialogAnswers() {
        // Polling lets an answer run inside the nested event loop of a modal dialog, while the
        // test itself is still blocked in the call that opened it.
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A dialog can still be the active one after its answer has run; remembering it keeps
            // the next answer for the same class from being spent on it.
            if (!modal || modal == m_last) return;
            for (std::size_t i = 0; i < m_answers.size(); ++i)
                if (const std::function<void()> run = m_answers[i](modal)) {
                    // Taken out first: the answer may open further dialogs.
                    m_last = modal;
                    m_answers.erase(m_answers.begin() + static_cast<long>(i));
                    // run is a local copy, so it stays valid after the erase.
                    run();
                    return;
                }
        });
        m_timer.start();
    }
    // True once each registered answer has been started, which shows that the expected dialogs did
    // appear.
    bool done() const { return m_answers.empty(); }

private:
    std::vector<std::function<std::function<void()>(QWidget*)>> m_answers;
    // Compared but never dereferenced, since the dialog may be gone by the next tick.
    QWidget* m_last = nullptr;
    QTimer m_timer;
};

TEST(InsertionDlgWidget, LoadsTransformsAndPicks) {
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("small.bmp"));
    const QString text = dir.filePath(QStringLiteral("text.gif"));
    {
        // Each stream is a temporary that closes with its statement, so both files are complete
        // before the window reads them.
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
    // Takes the place of the file question; it holds answer by reference, so that assigning to
    // answer later changes what the next click on Load Image loads.
    window.m_askPath = [&](QWidget*) { return answer; };

    QTest::mouseClick(window.m_load, Qt::LeftButton);
    ASSERT_TRUE(window.dialog().HasPicture()) << window.m_status->text().toStdString();
    // Top row first, although the file stores the bottom row first.
    EXPECT_EQ(coloursOf(result), (std::vector<ColorRef>{kRed, kGreen, kBlue, kWhite, 0, kGrey}));

    QTest::mouseClick(window.m_mirror, Qt::LeftButton);
    // Mirroring reverses each row by itself; the rows keep their places.
    EXPECT_EQ(coloursOf(result), (std::vector<ColorRef>{kBlue, kGreen, kRed, kGrey, 0, kWhite}));
    // Back to the unmirrored picture, from which the turn below starts.
    QTest::mouseClick(window.m_mirror, Qt::LeftButton);

    // A quarter turn counter-clockwise: the right column comes to the top.
    window.m_angle->setValue(18);
    window.m_angle->NotifyParent(TB_ENDTRACK);  // posted, as the knob posts it
    // Delivers the posted notification; the checks below need the turn it sets off.
    QApplication::processEvents();
    EXPECT_EQ(result.width(), 2);
    EXPECT_EQ(result.height(), 3);
    EXPECT_EQ(coloursOf(result), (std::vector<ColorRef>{kBlue, kGrey, kGreen, 0, kRed, kWhite}));
    // 18 steps of 5 degrees counter-clockwise read as 360 - 90 = 270.
    EXPECT_EQ(window.m_angle->GetText(), QStringLiteral("270"));

    QTest::mouseClick(window.m_transparent, Qt::LeftButton);
    EXPECT_TRUE(window.dialog().transparent);
    EXPECT_TRUE(window.m_transparent->GetCheck());

    // Pick the result's pixel (1, 2) from the centred preview.
    window.m_pick->setChecked(true);
    // Taken after the turn, because the 2 by 3 result is centred at another place than the 3 by 2
    // one was. Its pixel (1, 2) is the last of the list above, white.
    const raster::Point origin = window.dialog().PreviewOrigin();
    QTest::mouseClick(window.m_preview, Qt::LeftButton, {}, QPoint(origin.x + 1, origin.y + 2));
    EXPECT_EQ(window.dialog().transparentColor, kWhite);
    EXPECT_FALSE(window.m_pick->isChecked());

    answer = text;
    QTest::mouseClick(window.m_load, Qt::LeftButton);
    EXPECT_EQ(window.m_status->text().toStdString(), kPictureNotPicture);
    // The failed load left the turned picture in place.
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
    using FontChoice = CTextInsertionDlgWidget::FontChoice;
    window.m_askFont = [](const QFont& proposed, QWidget*) -> std::optional<FontChoice> {
        // 10 points at 96 dots an inch: 10 * 96 / 72 = 13.3, so 13 pixels.
        EXPECT_EQ(proposed.pixelSize(), 13);
        QFont chosen(QStringLiteral("DejaVu Sans"));
        chosen.setPointSizeF(14);
        chosen.setBold(true);
        return FontChoice{chosen, kRed};
    };
    QTest::mouseClick(window.m_fontStyle, Qt::LeftButton);
    // 14 * 96 / 72 = 18.7 rounds to 19; the negative sign marks a character height rather than a
    // cell height.
    EXPECT_EQ(font.lfHeight, -19);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(window.dialog().textColor, kRed);  // the font step's own colour
    // The font on the text box, as its default format too, and on the preview.
    EXPECT_EQ(window.m_text->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(window.m_text->document()->defaultFont().pixelSize(), 19);
    EXPECT_TRUE(window.m_text->document()->defaultFont().bold());
    EXPECT_EQ(window.m_text->currentCharFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(window.m_text->currentCharFormat().fontFamilies().toStringList(),
              QStringList{QStringLiteral("DejaVu Sans")});
    EXPECT_EQ(window.m_preview->font().pixelSize(), 19);

    window.m_text->setPlainText(QString(300, QLatin1Char('x')));
    // The text box cuts the 300 characters to 255.
    EXPECT_EQ(window.m_text->toPlainText().size(), 255);
    // Typed and confirmed before any preview paint.
    window.m_text->setPlainText(QStringLiteral("A\nB\n"));
    // In tenths of a degree, unlike the image dialog's knob with its steps of 5 degrees: 900 is a
    // quarter turn counter-clockwise.
    window.m_angle->setValue(900);
    // OK reaches the window's own accept, which reads the controls.
    auto* buttons = window.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    // Each line break becomes a carriage return and line feed, the trailing one included.
    EXPECT_EQ(window.dialog().text, "A\r\nB\r\n");
    EXPECT_EQ(font.lfEscapement, 900);
    // The quarter turn makes the lines advance to the right instead of down, so the second one
    // starts at (19, 0). The empty line after the last break has no position.
    EXPECT_EQ(origins, (std::vector<raster::Point>{{0, 0}, {19, 0}, CTextEx::kNoPosition}));
    EXPECT_EQ(window.m_angle->GetText(), QStringLiteral("270.0"));
}

// The dialog opens with its file dialog; a picture larger than the preview gets scroll bars whose
// lines, pages and thumb move the result, and a small one none.
TEST(InsertionDlgWidget, TheFileDialogOpensWithTheDialogAndTheBarsScrollTheResult) {
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.bmp"));
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(big, "BMP"));
    const InsertionFrame frame;
    raster::Bitmap32 result;
    raster::Region outline;
    std::array<raster::Point, 4> corners{};
    CImageInsertionDlgWidget window(frame, 0, 0, &result, &outline, &corners);
    // The answers are registered before DoModal, which does not return until the dialog is closed.
    DialogAnswers answers;
    answers.on<QFileDialog>([&](QFileDialog& files) {
        files.selectFile(big);
        // accept is protected in QFileDialog and public in QDialog; the virtual call still reaches
        // the file dialog's own.
        static_cast<QDialog&>(files).accept();
    });
    answers.on<CImageInsertionDlgWidget>([&](CImageInsertionDlgWidget& dialog) {
        ASSERT_TRUE(dialog.dialog().HasPicture()) << "no picture loaded as the dialog opened";
        QScrollBar* bars[] = {dialog.m_hBar, dialog.m_vBar};
        const int extents[] = {300, 200};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            QScrollBar* bar = bars[i];
            const bool horizontal = i == 0;
            // A reference, so each check below reads the position as the last bar action left it.
            int& position = horizontal ? dialog.dialog().scrollX : dialog.dialog().scrollY;
            const int client = horizontal ? dialog.m_preview->width() : dialog.m_preview->height();
            ASSERT_TRUE(bar->isVisible());
            EXPECT_EQ(bar->maximum(), extents[i] - client);
            EXPECT_EQ(bar->pageStep(), client);
            EXPECT_EQ(bar->value(), (extents[i] - client) / 2) << "scrolled to the middle";
            EXPECT_EQ(position, bar->value());
            const int middle = position;
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            EXPECT_EQ(position, middle + 1);
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            EXPECT_EQ(position, middle - 1);
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            // The page is longer than the way left to the start, so the position stops at 0 and a
            // further line step cannot go below it.
            EXPECT_EQ(position, 0);
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            EXPECT_EQ(position, 0);
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            // A page forward moves by the preview's length but stops at extent - 1 - client: with
            // a length of 180 in 300 that is 119, with 100 it is a full page of 100.
            EXPECT_EQ(position, std::min(client, extents[i] - 1 - client));
            bar->setSliderPosition(3);  // the thumb dragged
            EXPECT_EQ(position, 3);
            EXPECT_EQ(bar->value(), 3);
        }
        // What the preview shows follows: its left column is the result's column scrollX.
        dialog.m_preview->repaint();
        dialog.reject();
    });
    EXPECT_EQ(window.DoModal(), QDialog::Rejected);
    EXPECT_TRUE(answers.done());

    // A small picture, loaded through Load Image: no bars.
    const QString small = dir.filePath(QStringLiteral("small.bmp"));
    {
        const std::vector<char> bytes = smallBmp();
        std::ofstream(small.toStdString(), std::ios::binary)
            .write(bytes.data(), static_cast<long>(bytes.size()));
    }
    window.m_askPath = [&](QWidget*) { return small; };
    window.OnLoadImage();
    // isVisibleTo asks whether the bar would show along with its window, as the window itself is
    // closed after DoModal.
    EXPECT_FALSE(window.m_hBar->isVisibleTo(&window));
    EXPECT_FALSE(window.m_vBar->isVisibleTo(&window));
    // Without the bars the preview fills its parent.
    EXPECT_EQ(window.m_preview->size(), window.m_preview->parentWidget()->size());
}

// The font step opens with the dialog: its colour list starts at black, which then replaces the
// tool's colour; Set Font Style runs it again, a colour chosen there taken as well.
TEST(InsertionDlgWidget, TheFontStepOpensWithTheDialogAndBringsItsColour) {
    const InsertionFrame frame;
    raster::LogFont font = CTextInsertionDlg::FontRecord("DejaVu Sans", 10, 400, false, false, false);
    std::vector<raster::Point> origins;
    raster::Rect bounds{};
    CTextInsertionDlgWidget window(frame, &font, kBlue, &origins, &bounds);
    DialogAnswers answers;
    // The second answer relies on this one having run: it looks at the colour and the font
    // accepted here.
    answers.on<QFontDialog>([](QFontDialog& fonts) {
        auto* colours = fonts.findChild<QComboBox*>(QStringLiteral("color"));
        ASSERT_TRUE(colours);
        EXPECT_EQ(colours->currentText(), QStringLiteral("Black"));
        EXPECT_EQ(colours->count(), 16);
        fonts.accept();
    });
    answers.on<CTextInsertionDlgWidget>([&](CTextInsertionDlgWidget& dialog) {
        // The window was made with blue; the black comes from the font step's accepted colour
        // list.
        EXPECT_EQ(dialog.dialog().textColor, 0u) << "the untouched colour box gives black";
        EXPECT_EQ(dialog.focusWidget(), dialog.m_text);
        EXPECT_EQ(dialog.m_text->font().pixelSize(), 13);
        // Set Font Style: red.
        DialogAnswers again;
        // The outer answers are used up by now, so the second font dialog needs a set of its own,
        // in place before the click that blocks until that dialog closes.
        again.on<QFontDialog>([](QFontDialog& fonts) {
            auto* colours = fonts.findChild<QComboBox*>(QStringLiteral("color"));
            ASSERT_TRUE(colours);
            EXPECT_EQ(colours->currentText(), QStringLiteral("Black"));
            colours->setCurrentText(QStringLiteral("Red"));
            fonts.accept();
        });
        QTest::mouseClick(dialog.m_fontStyle, Qt::LeftButton);
        EXPECT_TRUE(again.done());
        EXPECT_EQ(dialog.dialog().textColor, kRed);
        // lfHeight is negative for a character height, hence the absolute value for the pixel
        // size.
        EXPECT_EQ(dialog.m_text->font().pixelSize(), std::abs(font.lfHeight));
        dialog.reject();
    });
    EXPECT_EQ(window.DoModal(), QDialog::Rejected);
    EXPECT_TRUE(answers.done());
}

}  // namespace
}  // namespace kel::pixedit
