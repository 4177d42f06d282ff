#pragma once
// A push button that shows a colour as its face, with a bevel and a caption. It opens nothing
// itself: its owner handles the click and sets the new colour.

#include <QPushButton>

#include "kelraster/Bitmap32.h"

namespace kel::pixedit {

class CColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit CColorButton(QWidget* parent = nullptr);

    // The face, the caption's colours and the bevel width (positive: that many raised rings).
    bool SetColors(raster::ColorRef face, raster::ColorRef text, raster::ColorRef disabledText, int bevel);
    raster::ColorRef faceColour() const { return m_face; }

    // Rings of a bevel of width n from the outside in: raised for n > 0, sunken for n < 0.
    static void DrawBevel(QPainter& painter, const QRect& rect, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    raster::ColorRef m_text = 0x010101;
    raster::ColorRef m_face = 0xC0C0C0;
    raster::ColorRef m_disabledText = 0x808080;
    int m_bevel = 2;
};

}  // namespace kel::pixedit
