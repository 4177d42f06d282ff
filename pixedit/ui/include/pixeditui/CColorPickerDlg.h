#pragma once
// The "Color Picker" dialog: one colour chosen from a colour map or set on three channel bars, in
// full 8-8-8 precision or in 5-6-5 precision (every colour it produces with the low bits cleared).

#include <QDialog>
#include <QImage>
#include <optional>

#include "kelraster/Bitmap32.h"
#include "pixeditui/ColorChannel.h"

class QPushButton;

namespace kel::pixedit {

class CColorChannelBar;

class CColorPickerDlg : public QDialog {
    Q_OBJECT
public:
    CColorPickerDlg(raster::ColorRef colour, int precision, QWidget* parent = nullptr);

    // The picked colour (ANDed with the precision's mask) after "Pick"; none otherwise.
    std::optional<raster::ColorRef> GetColor() const;
    int precision() const { return m_precision; }
    raster::ColorRef pickedColour() const { return m_picked; }
    raster::ColorRef hoverColour() const { return m_hover; }
    CColorChannelBar* bar(int channel) const { return m_bars[channel]; }
    QRect mapRect() const { return m_mapRect; }
    // The colour of the map picture at a client point; none outside the picture.
    std::optional<raster::ColorRef> mapColourAt(const QPoint& point) const;
    QPushButton* pickButton() const { return m_pick; }
    QPushButton* cancelButton() const { return m_cancel; }

    // From the channel bars: a click, an edit or the end of a drag; each move of a drag.
    void NotifyValueSet(raster::ColorRef colour, int channel);
    void NotifyValueDragged(raster::ColorRef colour, int channel);

    // The error the dialog shows when no colour can be read at a point of the map.
    static QString retrieveErrorText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void barChanged(raster::ColorRef colour, int channel, bool repaintMarkers);

    raster::ColorRef m_mask;
    int m_precision;
    raster::ColorRef m_picked;
    raster::ColorRef m_hover;
    bool m_hovering = false;
    CColorChannelBar* m_bars[3] = {};
    QImage m_map;
    QRect m_mapRect;
    QRect m_pictureRect;
    QRect m_pickedSwatch;
    QRect m_hoverSwatch;
    QPushButton* m_pick = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace kel::pixedit
