/*
 * Qt front end for placing an image: the widgets show and collect settings, while m_dialog, a
 * CImageInsertionDlg, holds them and yields the result bitmap. A handler typically runs
 * pullControls to copy the widgets into the model, calls the model, then uses pushControls to show
 * what changed and placePreview to refit the preview and its scroll bars. CInsertionPreviewWnd
 * paints the result and turns mouse drags into calls on the same model. The scroll position lives
 * in the model, and the bars and the painting follow it. Pulling has to precede pushing, or clicks
 * not yet read are overwritten by older values.
 */
#include "pixeditui/CImageInsertionDlgWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "InsertionDlgParts.h"
#include "pixeditui/CFlatButton.h"
#include "pixeditui/CRoundSliderCtrl.h"
#include "pixeditui/PanelPictures.h"
#include "pixeditui/RoundSliderGeometry.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

QString CAngleSliderCtrl::GetText() const {
    return QString::fromStdString(CImageInsertionDlg::AngleLabel(value()));
}

CInsertionPreviewWnd::CInsertionPreviewWnd(CImageInsertionDlgWidget& owner, QWidget* parent)
    : QWidget(parent), m_owner(owner) {
    setObjectName(QStringLiteral("4096"));
    // Without tracking, Qt sends move events just while a button is held, which is when a drag can
    // be under way.
    setMouseTracking(false);
}

void CInsertionPreviewWnd::resizeEvent(QResizeEvent*) {
    m_owner.dialog().SetPreviewSize(width(), height());
}

// Reads the controls first, so that the flags the model consults while painting match what the
// boxes show at that moment.
void CInsertionPreviewWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillSolid(painter, rect(), look::sysColor(look::SysColor::BtnFace));
    m_owner.pullControls();
    const CImageInsertionDlg& dlg = m_owner.dialog();
    const raster::Bitmap32* result = dlg.Result();
    // With no result yet, the plain button-face background is the whole picture.
    if (result == nullptr || !result->hasBitmap()) return;
    const raster::Point origin = dlg.PreviewOrigin();
    QImage image = ImageOfBitmap(*result);
    const raster::Region* outline = dlg.Outline();
    // Pixels outside the outline, and of the transparent colour when it is in use, are left out.
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The mask drops the alpha byte, so the comparison with the transparent colour looks
            // at red, green and blue alone.
            const bool out = (outline && !outline->contains(x, y)) ||
                             (dlg.transparent && raster::colourOf(row[x] & 0xFFFFFF) == dlg.transparentColor);
            if (out) row[x] = qcolor(look::sysColor(look::SysColor::BtnFace)).rgb();
        }
    }
    // The source rectangle starts at the scroll position: with scrollX at 40, image column 40 is
    // drawn at origin.x.
    painter.drawImage(QPoint(origin.x, origin.y), image, QRect(dlg.scrollX, dlg.scrollY, width(), height()));
}

void CInsertionPreviewWnd::mousePressEvent(QMouseEvent* event) {
    m_owner.pullControls();
    m_last = event->position().toPoint();
    m_captured = true;
}

// m_last moves along with the pointer, so Pan receives the step since the previous event and not
// the whole distance from the press.
void CInsertionPreviewWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!m_captured) return;
    const QPoint point = event->position().toPoint();
    m_owner.dialog().Pan({m_last.x(), m_last.y()}, {point.x(), point.y()});
    m_last = point;
    // Panning may change the scroll position, and placePreview brings the two bars back in line
    // with it.
    m_owner.placePreview();
    update();
}

void CInsertionPreviewWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_captured) return;
    m_captured = false;
    // The pick flag was read from its box at the press. PickRelease may change model state, so the
    // controls are refreshed from the model afterwards.
    if (m_owner.dialog().pick) {
        const QPoint point = event->position().toPoint();
        m_owner.dialog().PickRelease({point.x(), point.y()});
        m_owner.pushControls();
    }
    update();
}

const QString& CImageInsertionDlgWidget::FileFilter() {
    // Built once on the first call and kept for the life of the program, so the returned reference
    // stays valid. Qt separates the entries by a double semicolon.
    static const QString filter = QStringLiteral(
        "bmp files(*.bmp);;dib files(*.dib);;emf files(*.emf);;gif files(*.gif);;ico files(*.ico);;"
        "jpg files(*.jpg);;wmf files(*.wmf);;all files(*)");
    return filter;
}

// Members are initialised in the order of their declaration, and m_dialog is built from m_frame,
// so m_frame has to stay declared ahead of it.
CImageInsertionDlgWidget::CImageInsertionDlgWidget(const InsertionFrame& frame,
                                                   raster::ColorRef transparentColor,
                                                   raster::ColorRef secondColor, raster::Bitmap32* result,
                                                   raster::Region* outline,
                                                   std::array<raster::Point, 4>* corners, QWidget* parent)
    : QDialog(parent),
      m_frame(frame),
      m_dialog(m_frame, transparentColor, secondColor, result, outline, corners) {
    setWindowTitle(QStringLiteral("Image Insertion..."));
    // The path question is a replaceable callable, which OnLoadImage invokes. An empty string from
    // it means that nothing was chosen.
    m_askPath = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QString(), QString(), FileFilter());
    };
    auto* layout = new QGridLayout(this);
    // The preview with its two scroll bars, placed by placePreview.
    m_previewArea = new QWidget(this);
    m_preview = new CInsertionPreviewWnd(*this, m_previewArea);
    m_hBar = new QScrollBar(Qt::Horizontal, m_previewArea);
    m_vBar = new QScrollBar(Qt::Vertical, m_previewArea);
    for (QScrollBar* bar : {m_hBar, m_vBar}) {
        bar->hide();
        const bool horizontal = bar == m_hBar;
        // Qt emits actionTriggered after adjusting sliderPosition but before the value follows it.
        // The handler can therefore let the model decide the new scroll and write that back with
        // setSliderPosition, replacing Qt's own step.
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar, horizontal](int action) {
            using Action = CImageInsertionDlg::ScrollAction;
            // Track is the starting value because dragging the slider, SliderMove, needs no other
            // step: the model takes the position as passed.
            Action step = Action::Track;
            switch (action) {
                case QAbstractSlider::SliderSingleStepSub:
                    step = Action::LineBack;
                    break;
                case QAbstractSlider::SliderSingleStepAdd:
                    step = Action::LineForth;
                    break;
                case QAbstractSlider::SliderPageStepSub:
                    step = Action::PageBack;
                    break;
                case QAbstractSlider::SliderPageStepAdd:
                    step = Action::PageForth;
                    break;
                case QAbstractSlider::SliderMove:
                    break;
                default:
                    return;
            }
            m_dialog.Scroll(horizontal, step, bar->sliderPosition());
            bar->setSliderPosition(horizontal ? m_dialog.scrollX : m_dialog.scrollY);
            m_preview->update();
        });
    }
    // The layout sizes the preview area, so its resize events are watched here to place the
    // preview and bars again.
    m_previewArea->installEventFilter(this);
    layout->addWidget(PreviewBox(this, m_previewArea, {160, 120}), 0, 0, 6, 1);

    m_load = new QPushButton(QStringLiteral("Load Image"), this);
    m_mirror = new QCheckBox(QStringLiteral("Mirror"), this);
    m_flip = new QCheckBox(QStringLiteral("Flip"), this);
    m_angle = new CAngleSliderCtrl(this);
    SetUpAngleKnob(m_angle, CImageInsertionDlg::kAngleSteps);
    m_transparent = new CFlatButton(this, CFlatButton::Kind::CheckBox);
    m_transparent->SetFlat(false);
    m_select = new QPushButton(QStringLiteral("Select"), this);
    m_pick = new QCheckBox(QStringLiteral("Pick"), this);
    m_status = new QLabel(this);
    m_load->setObjectName(QStringLiteral("2031"));
    m_mirror->setObjectName(QStringLiteral("2028"));
    m_flip->setObjectName(QStringLiteral("2029"));
    m_angle->setObjectName(QStringLiteral("2030"));
    m_transparent->setObjectName(QStringLiteral("2033"));
    m_select->setObjectName(QStringLiteral("2032"));
    m_pick->setObjectName(QStringLiteral("7032"));
    m_status->setObjectName(QStringLiteral("1010"));
    layout->addWidget(m_load, 0, 1);
    layout->addWidget(m_mirror, 1, 1);
    layout->addWidget(m_flip, 2, 1);
    layout->addWidget(m_angle, 3, 1);
    layout->addWidget(m_transparent, 4, 1);
    layout->addWidget(m_select, 4, 2);
    layout->addWidget(m_pick, 5, 1);
    layout->addWidget(m_status, 6, 0);
    layout->addWidget(OkCancelButtons(this), 6, 1, 1, 2);

    connect(m_load, &QPushButton::clicked, this, [this] { OnLoadImage(); });
    connect(m_mirror, &QCheckBox::clicked, this, [this] { transform(); });
    connect(m_flip, &QCheckBox::clicked, this, [this] { transform(); });
    // Just these two codes rerun the transform; other notifications from the knob are ignored,
    // which spares a recalculation for them.
    connect(m_angle, &CRoundSliderCtrl::trackBarNotify, this, [this](int code, int) {
        if (code == TB_THUMBPOSITION || code == TB_ENDTRACK) transform();
    });
    connect(m_transparent, &QAbstractButton::clicked, this, [this] {
        // Mirror, flip, pick and angle are saved first, because pushControls below writes them
        // back from the model. The transparent button is not read: the model toggles its own flag
        // and the push shows it.
        pullControls();
        m_dialog.ToggleTransparent();
        pushControls();
        placePreview(true);
    });
    connect(m_select, &QPushButton::clicked, this, [this] {
        OpenColourPopup(this, m_select, m_frame, m_dialog.transparentColor, [this](raster::ColorRef colour) {
            m_dialog.PopupPicked(colour);
            pushControls();
            m_preview->update();
        });
    });
    // The widgets start out from the model's initial values.
    pushControls();
}

int CImageInsertionDlgWidget::DoModal() {
    // The file dialog opens together with the dialog, from its Load Image button.
    QTimer::singleShot(0, this, [this] {
        m_load->setFocus();
        OnLoadImage();
    });
    return exec();
}

bool CImageInsertionDlgWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_previewArea && event->type() == QEvent::Resize) placePreview();
    return QDialog::eventFilter(watched, event);
}

// Splits the area between preview and bars. With bars 16 thick, a 150 by 130 result in a 160 by
// 120 area needs the vertical bar; that leaves 144 across, so the horizontal one is needed too.
// The client becomes 144 by 104, and centring scrolls to 3 and 13.
void CImageInsertionDlgWidget::placePreview(bool centre) {
    const QSize area = m_previewArea->size();
    const raster::Bitmap32* result = m_dialog.Result();
    // A default QSize is -1 by -1, which exceeds no area, so without a result neither bar is asked
    // for.
    const QSize extent = result && result->hasBitmap() ? QSize(result->width(), result->height()) : QSize();
    const int thickness = m_vBar->sizeHint().width();
    // A bar takes room from the other direction, which may then need its bar too.
    bool vertical = extent.height() > area.height();
    const bool horizontal = extent.width() > area.width() - (vertical ? thickness : 0);
    // The second test can turn the vertical bar on but not off, since the height to compare with
    // has stayed the same or shrunk.
    vertical = extent.height() > area.height() - (horizontal ? thickness : 0);
    const QSize client(area.width() - (vertical ? thickness : 0),
                       area.height() - (horizontal ? thickness : 0));
    m_preview->setGeometry(0, 0, client.width(), client.height());
    // Told directly, since Qt postpones the resize event of a hidden widget, and the scrolling
    // below depends on the new size.
    m_dialog.SetPreviewSize(client.width(), client.height());
    // A new result is scrolled to its middle within the client the bars leave; otherwise the
    // scroll stays, no further than the bars reach now.
    if (centre) {
        m_dialog.scrollX = extent.width() > client.width() ? (extent.width() - client.width()) / 2 : 0;
        m_dialog.scrollY = extent.height() > client.height() ? (extent.height() - client.height()) / 2 : 0;
    }
    // Tracking to the current position moves nothing by itself; it has the model apply its limits
    // for the new client size.
    m_dialog.Scroll(true, CImageInsertionDlg::ScrollAction::Track, m_dialog.scrollX);
    m_dialog.Scroll(false, CImageInsertionDlg::ScrollAction::Track, m_dialog.scrollY);
    m_hBar->setGeometry(0, client.height(), client.width(), area.height() - client.height());
    m_vBar->setGeometry(client.width(), 0, area.width() - client.width(), client.height());
    for (QScrollBar* bar : {m_hBar, m_vBar}) {
        const CImageInsertionDlg::ScrollBar state = m_dialog.ScrollBarOf(bar == m_hBar);
        // The bars merely mirror the model here, so their signals are held back while range and
        // value are rewritten.
        const QSignalBlocker block(bar);
        bar->setRange(0, state.maximum);
        // The model's page may be 0, and the bar is given a page step of at least 1.
        bar->setPageStep(std::max(state.page, 1));
        bar->setSingleStep(1);
        bar->setValue(state.position);
        bar->setVisible(state.shown);
    }
    m_preview->update();
}

// An empty path leaves everything as it was. Otherwise the settings are pulled before loading, so
// that the push afterwards does not undo them.
void CImageInsertionDlgWidget::OnLoadImage() {
    const QString path = m_askPath ? m_askPath(this) : QString();
    if (path.isEmpty()) return;
    pullControls();
    m_dialog.SetPreviewSize(m_preview->width(), m_preview->height());
    // Override cursors form a stack in Qt, so this call needs its matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loaded = m_dialog.LoadImage(path.toStdString());
    QApplication::restoreOverrideCursor();
    // Done after a failed load as well, so the status text is current; the view is centred again
    // only when a new image came in.
    pushControls();
    placePreview(loaded);
}

void CImageInsertionDlgWidget::transform() {
    pullControls();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_dialog.Transform();
    QApplication::restoreOverrideCursor();
    placePreview(true);
}

// Covers just the settings the user changes directly in a widget. Transparency, its colour and the
// status text go the other way, from model to widgets.
void CImageInsertionDlgWidget::pullControls() {
    m_dialog.mirror = m_mirror->isChecked();
    m_dialog.flip = m_flip->isChecked();
    m_dialog.pick = m_pick->isChecked();
    m_dialog.angleStep = m_angle->value();
}

// The boxes are connected through clicked, which setChecked does not emit, so writing them here
// starts no transform.
void CImageInsertionDlgWidget::pushControls() {
    m_mirror->setChecked(m_dialog.mirror);
    m_flip->setChecked(m_dialog.flip);
    m_pick->setChecked(m_dialog.pick);
    m_angle->setValue(m_dialog.angleStep);
    m_transparent->SetCheck(m_dialog.transparent);
    // While transparency is off the button shows the plain face colour, though the model keeps its
    // transparent colour.
    m_transparent->SetColor(
        0, m_dialog.transparent ? m_dialog.transparentColor : look::sysColor(look::SysColor::BtnFace));
    m_status->setText(QString::fromStdString(m_dialog.statusText));
}

}  // namespace kel::pixedit
