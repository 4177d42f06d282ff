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
    setMouseTracking(false);
}

void CInsertionPreviewWnd::resizeEvent(QResizeEvent*) {
    m_owner.dialog().SetPreviewSize(width(), height());
}

void CInsertionPreviewWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillSolid(painter, rect(), look::sysColor(look::SysColor::BtnFace));
    m_owner.pullControls();
    const CImageInsertionDlg& dlg = m_owner.dialog();
    const raster::Bitmap32* result = dlg.Result();
    if (result == nullptr || !result->hasBitmap()) return;
    const raster::Point origin = dlg.PreviewOrigin();
    QImage image = ImageOfBitmap(*result);
    const raster::Region* outline = dlg.Outline();
    // Pixels outside the outline, and of the transparent colour when it is in use, are left out.
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const bool out = (outline && !outline->contains(x, y)) ||
                             (dlg.transparent && raster::colourOf(row[x] & 0xFFFFFF) == dlg.transparentColor);
            if (out) row[x] = qcolor(look::sysColor(look::SysColor::BtnFace)).rgb();
        }
    }
    painter.drawImage(QPoint(origin.x, origin.y), image, QRect(dlg.scrollX, dlg.scrollY, width(), height()));
}

void CInsertionPreviewWnd::mousePressEvent(QMouseEvent* event) {
    m_owner.pullControls();
    m_last = event->position().toPoint();
    m_captured = true;
}

void CInsertionPreviewWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!m_captured) return;
    const QPoint point = event->position().toPoint();
    m_owner.dialog().Pan({m_last.x(), m_last.y()}, {point.x(), point.y()});
    m_last = point;
    update();
}

void CInsertionPreviewWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_captured) return;
    m_captured = false;
    if (m_owner.dialog().pick) {
        const QPoint point = event->position().toPoint();
        m_owner.dialog().PickRelease({point.x(), point.y()});
        m_owner.pushControls();
    }
    update();
}

const QString& CImageInsertionDlgWidget::FileFilter() {
    static const QString filter = QStringLiteral(
        "bmp files(*.bmp);;dib files(*.dib);;emf files(*.emf);;gif files(*.gif);;ico files(*.ico);;"
        "jpg files(*.jpg);;wmf files(*.wmf);;all files(*)");
    return filter;
}

CImageInsertionDlgWidget::CImageInsertionDlgWidget(const InsertionFrame& frame,
                                                   raster::ColorRef transparentColor,
                                                   raster::ColorRef secondColor, raster::Bitmap32* result,
                                                   raster::Region* outline,
                                                   std::array<raster::Point, 4>* corners, QWidget* parent)
    : QDialog(parent),
      m_frame(frame),
      m_dialog(m_frame, transparentColor, secondColor, result, outline, corners),
      m_result(result) {
    setWindowTitle(QStringLiteral("Image Insertion..."));
    m_askPath = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QString(), QString(), FileFilter());
    };
    auto* layout = new QGridLayout(this);
    m_preview = new CInsertionPreviewWnd(*this, this);
    layout->addWidget(PreviewBox(this, m_preview, {160, 120}), 0, 0, 6, 1);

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
    connect(m_angle, &CRoundSliderCtrl::trackBarNotify, this, [this](int code, int) {
        if (code == TB_THUMBPOSITION || code == TB_ENDTRACK) transform();
    });
    connect(m_transparent, &QAbstractButton::clicked, this, [this] {
        pullControls();
        m_dialog.ToggleTransparent();
        pushControls();
        m_preview->update();
    });
    connect(m_select, &QPushButton::clicked, this, [this] {
        OpenColourPopup(this, m_select, m_frame, m_dialog.transparentColor, [this](raster::ColorRef colour) {
            m_dialog.PopupPicked(colour);
            pushControls();
            m_preview->update();
        });
    });
    pushControls();
}

void CImageInsertionDlgWidget::OnLoadImage() {
    const QString path = m_askPath ? m_askPath(this) : QString();
    if (path.isEmpty()) return;
    pullControls();
    m_dialog.SetPreviewSize(m_preview->width(), m_preview->height());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_dialog.LoadImage(path.toStdString());
    QApplication::restoreOverrideCursor();
    pushControls();
    m_preview->update();
}

void CImageInsertionDlgWidget::transform() {
    pullControls();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_dialog.Transform();
    QApplication::restoreOverrideCursor();
    m_preview->update();
}

void CImageInsertionDlgWidget::pullControls() {
    m_dialog.mirror = m_mirror->isChecked();
    m_dialog.flip = m_flip->isChecked();
    m_dialog.pick = m_pick->isChecked();
    m_dialog.angleStep = m_angle->value();
}

void CImageInsertionDlgWidget::pushControls() {
    m_mirror->setChecked(m_dialog.mirror);
    m_flip->setChecked(m_dialog.flip);
    m_pick->setChecked(m_dialog.pick);
    m_angle->setValue(m_dialog.angleStep);
    m_transparent->SetCheck(m_dialog.transparent);
    m_transparent->SetColor(
        0, m_dialog.transparent ? m_dialog.transparentColor : look::sysColor(look::SysColor::BtnFace));
    m_status->setText(QString::fromStdString(m_dialog.statusText));
}

}  // namespace kel::pixedit
