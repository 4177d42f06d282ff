#pragma once
// The Image Insertion dialog's window over CImageInsertionDlg: Load Image, Mirror, Flip, the angle
// knob, the transparent colour (its check button, Select and Pick) and the preview that pans and
// picks. The result goes straight into the caller's bitmap, outline and corners.

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>

#include "pixeditui/CImageInsertionDlg.h"
#include "pixeditui/CRoundSliderCtrl.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace kel::pixedit {

class CFlatButton;
class CImageInsertionDlgWidget;

// The angle knob: its label is the angle in degrees of its position.
class CAngleSliderCtrl : public CRoundSliderCtrl {
public:
    using CRoundSliderCtrl::CRoundSliderCtrl;
    QString GetText() const override;
};

// The preview (control 4096): the result centred or scrolled, with the transparent colour left
// out when it is in use.
class CInsertionPreviewWnd : public QWidget {
public:
    CInsertionPreviewWnd(CImageInsertionDlgWidget& owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CImageInsertionDlgWidget& m_owner;
    QPoint m_last;
    bool m_captured = false;
};

class CImageInsertionDlgWidget : public QDialog {
public:
    // The file dialog's filter, kept for the process.
    static const QString& FileFilter();

    CImageInsertionDlgWidget(const InsertionFrame& frame, raster::ColorRef transparentColor,
                             raster::ColorRef secondColor, raster::Bitmap32* result, raster::Region* outline,
                             std::array<raster::Point, 4>* corners, QWidget* parent = nullptr);

    CImageInsertionDlg& dialog() { return m_dialog; }
    // Runs the dialog, its file dialog opening at once (as Load Image).
    int DoModal();
    // The preview and its scroll bars placed in their box for the result shown now; a new result
    // (centre) scrolled to its middle.
    void placePreview(bool centre = false);
    // The file dialog asks for the path (tests answer it); none: the dialog was cancelled.
    std::function<QString(QWidget*)> m_askPath;
    // Load Image: the path asked for, loaded, or the reason on the bottom line.
    void OnLoadImage();
    // The dialog's controls from its logic, and back.
    void pushControls();
    void pullControls();

    QCheckBox* m_mirror = nullptr;
    QCheckBox* m_flip = nullptr;
    QCheckBox* m_pick = nullptr;
    CAngleSliderCtrl* m_angle = nullptr;
    CFlatButton* m_transparent = nullptr;
    QPushButton* m_select = nullptr;
    QPushButton* m_load = nullptr;
    QLabel* m_status = nullptr;
    CInsertionPreviewWnd* m_preview = nullptr;
    QScrollBar* m_hBar = nullptr;
    QScrollBar* m_vBar = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_previewArea = nullptr;
    void transform();
    InsertionFrame m_frame;
    CImageInsertionDlg m_dialog;
};

}  // namespace kel::pixedit
