/*
 * Builds the widgets that the insertion dialogs have in common and opens their colour popup. The
 * widgets are given Qt parents, so the dialog destroys them, and the caller only has to place them
 * in its layout.
 */
#include "InsertionDlgParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "pixeditui/CColorPopupWnd.h"
#include "pixeditui/CImageInsertionDlg.h"
#include "pixeditui/CRoundSliderCtrl.h"

namespace kel::pixedit {

QWidget* PreviewBox(QWidget* owner, QWidget* pane, QSize minimum) {
    auto* box = new QGroupBox(QStringLiteral("  Preview  "), owner);
    auto* boxLayout = new QVBoxLayout(box);
    pane->setMinimumSize(minimum);
    boxLayout->addWidget(pane);
    return box;
}

void SetUpAngleKnob(CRoundSliderCtrl* knob, int steps) {
    // The range stops one short of steps, because a full turn would be the same angle as 0.
    knob->setRange(0, steps - 1);
    knob->setValue(0);
    knob->SetZeroAngle(0);
    knob->SetInverted(true);
    knob->setFixedSize(80, 80);
}

QWidget* OkCancelButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    // accept and reject are virtual: a dialog's own accept answers OK.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void OpenColourPopup(QWidget* owner, QPushButton* button, const InsertionFrame& frame,
                     raster::ColorRef initial, const std::function<void(raster::ColorRef)>& picked) {
    ColorPopupParams params;
    params.position = button->mapToGlobal(button->rect().bottomLeft());
    params.initial = initial;
    params.owner = owner;
    params.colours = frame.palette;
    params.depth = frame.colourDepth;
    // The callback is captured by copy: the popup can outlive this call, and a captured reference
    // would then dangle.
    CColorPopupWnd::Open(params, [picked](int message, raster::ColorRef colour, int notifyId) {
        // Other mouse buttons, the popup's closing and messages with another notifyId are dropped.
        if ((message == CPM_PICK_LEFT || message == CPM_PICK) && notifyId == 0) picked(colour);
    });
}

}  // namespace kel::pixedit
