/*
 * Lets the user pick a colour from a map or with three channel bars, and returns it cut to the
 * given precision. Pressing on the map sets m_picked and all bars; a change on a bar arrives
 * through NotifyValueSet or NotifyValueDragged and goes on to the other two. Moving over the map
 * changes only m_hover, its swatch and the bars' hover fields. GetColor gives the result once the
 * dialog has been accepted.
 */
#include "pixeditui/CColorPickerDlg.h"

#include <QCursor>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "pixeditui/CColorChannelBar.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

namespace {

constexpr const char* kCaption = "Belvaro ImageEditor";

// The eyedropper over the map, hot spot at its tip (the lower left).
QCursor pickerCursor() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // The wide white line under the black one leaves an outline, so the cursor shows on dark and
    // light colours alike.
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(2, 29, 20, 11);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(2, 29, 20, 11);
    p.setBrush(Qt::black);
    p.drawEllipse(QPoint(24, 7), 5, 5);
    // Painting has to end before the pixmap is handed to the cursor.
    p.end();
    return QCursor(pixmap, 1, 30);
}

}  // namespace

// m_picked is computed from m_mask and m_hover from m_picked. Members are initialised in the order
// of their declaration, so the class must declare them in that order.
CColorPickerDlg::CColorPickerDlg(raster::ColorRef colour, int precision, QWidget* parent)
    : QDialog(parent),
      m_mask(channelMasks(precision).colourMask),
      m_precision(precision),
      m_picked(colour & m_mask),
      m_hover(m_picked) {
    setWindowTitle(QStringLiteral("Color Picker"));
    setFont(uiFont());
    // Without tracking, moves would arrive only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, sysQColor(look::SysColor::BtnFace));
    setPalette(palette);

    m_mapRect = QRect(10, 10, 258, 130);
    m_pictureRect = m_mapRect.adjusted(1, 1, -1, -1);
    m_pickedSwatch = QRect(278, 10, 56, 40);
    m_hoverSwatch = QRect(278, 56, 56, 40);
    m_pick = new QPushButton(QStringLiteral("Pick"), this);
    m_pick->setGeometry(344, 10, 70, 23);
    m_pick->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(344, 38, 70, 23);
    connect(m_pick, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Each bar has sized itself in its constructor, 30 pixels high, so the three start at 145, 175
    // and 205 and the dialog becomes 245 high.
    int top = m_mapRect.bottom() + 1 + 5;
    for (int channel = 0; channel < 3; ++channel) {
        auto* bar = new CColorChannelBar(this, channel, this);
        bar->move(m_mapRect.left(), top);
        top += bar->height();
        bar->SetPrecision(precision);
        bar->Depict(m_picked, true);
        bar->SetHoverValue(channelOf(m_hover, channel));
        m_bars[channel] = bar;
    }
    setFixedSize(424, top + 10);

    // Computed once, 256 x 128 inside the one-pixel frame, and in full colour; the mask is applied
    // only to a colour taken from it.
    m_map = QImage(m_pictureRect.size(), QImage::Format_RGB32);
    for (int y = 0; y < m_map.height(); ++y)
        for (int x = 0; x < m_map.width(); ++x)
            m_map.setPixel(x, y, qcolor(colourMapAt(x, y, m_map.width(), m_map.height())).rgb());
}

std::optional<raster::ColorRef> CColorPickerDlg::GetColor() const {
    if (result() != QDialog::Accepted) return std::nullopt;
    // barChanged stores a bar's colour as it comes, so the precision is enforced here.
    return m_picked & m_mask;
}

QString CColorPickerDlg::retrieveErrorText() {
    return QStringLiteral("Something Wrong\nwith Retrieving Color");
}

// Takes dialog coordinates and returns nothing outside the picture, which includes the frame
// around it.
std::optional<raster::ColorRef> CColorPickerDlg::mapColourAt(const QPoint& point) const {
    if (!m_pictureRect.contains(point)) return std::nullopt;
    return colorRef(QColor(m_map.pixel(point - m_pictureRect.topLeft())));
}

void CColorPickerDlg::NotifyValueSet(raster::ColorRef colour, int channel) {
    barChanged(colour, channel, true);
}

void CColorPickerDlg::NotifyValueDragged(raster::ColorRef colour, int channel) {
    barChanged(colour, channel, false);
}

void CColorPickerDlg::barChanged(raster::ColorRef colour, int channel, bool repaintMarkers) {
    for (int other = 0; other < 3; ++other)
        if (other != channel) m_bars[other]->Depict(colour, repaintMarkers);
    m_picked = colour;
    update(m_pickedSwatch);
    update(m_hoverSwatch);
}

void CColorPickerDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    fillSolid(painter, m_pickedSwatch, m_picked);
    fillSolid(painter, m_hoverSwatch, m_hover);
    draw3dRect(painter, m_mapRect, look::sysColor(look::SysColor::BtnShadow),
               look::sysColor(look::SysColor::BtnHighlight));
    painter.drawImage(m_pictureRect.topLeft(), m_map);
}

void CColorPickerDlg::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const std::optional<raster::ColorRef> colour = m_mapRect.contains(p) ? mapColourAt(p) : std::nullopt;
    // Off the picture the last hover colour stays in its swatch and in the bars; only the cursor
    // goes back.
    if (!colour) {
        if (m_hovering) unsetCursor();
        m_hovering = false;
        QDialog::mouseMoveEvent(event);
        return;
    }
    // The cursor is built on entering the map, not on each move.
    if (!m_hovering) setCursor(pickerCursor());
    m_hovering = true;
    m_hover = *colour & m_mask;
    update(m_pickedSwatch);
    update(m_hoverSwatch);
    for (int channel = 0; channel < 3; ++channel) m_bars[channel]->SetHoverValue(channelOf(m_hover, channel));
}

void CColorPickerDlg::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (!m_mapRect.contains(p)) {
        QDialog::mousePressEvent(event);
        return;
    }
    const std::optional<raster::ColorRef> colour = mapColourAt(p);
    // Reached on the frame, which belongs to m_mapRect but not to the picture: a press at (10, 10)
    // opens the message, one at (11, 11) picks. open() returns at once, so the box must delete
    // itself on closing.
    if (!colour) {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(kCaption), retrieveErrorText(),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // Depict masks the colour itself; all three bars are set, since no bar was the source of this
    // change.
    for (CColorChannelBar* bar : m_bars) bar->Depict(*colour, true);
    m_picked = *colour & m_mask;
    update(m_pickedSwatch);
    update(m_hoverSwatch);
}

}  // namespace kel::pixedit
