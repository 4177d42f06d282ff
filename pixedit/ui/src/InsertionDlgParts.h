#pragma once
// The parts the Text Insertion and Image Insertion windows share: the preview box, the angle knob,
// OK and Cancel, and the colour popup under a button.

#include <QSize>
#include <functional>

#include "kelraster/Bitmap32.h"

class QDialog;
class QPushButton;
class QWidget;

namespace kel::pixedit {

class CRoundSliderCtrl;
struct InsertionFrame;

// The "  Preview  " box of the dialog around the pane, which is at least `minimum` in size.
QWidget* PreviewBox(QWidget* owner, QWidget* pane, QSize minimum);
// The knob over `steps` steps of its angle, at 0, turning the other way, 80 x 80.
void SetUpAngleKnob(CRoundSliderCtrl* knob, int steps);
// OK and Cancel, wired to the dialog's accept and reject.
QWidget* OkCancelButtons(QDialog* dialog);
// The frame's colour popup under the button, opened at `initial`; a colour picked with the left
// button (or as the popup's own pick) goes to `picked`.
void OpenColourPopup(QWidget* owner, QPushButton* button, const InsertionFrame& frame,
                     raster::ColorRef initial, const std::function<void(raster::ColorRef)>& picked);

}  // namespace kel::pixedit
