#pragma once
// One channel (red, green or blue) of the colour picker: a gradient of the channel over the
// other two channels' values, a marker at the value, the value's edit and the value under the
// mouse on the map.

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "kelraster/Bitmap32.h"
#include "pixeditui/ColorChannel.h"
#include "pixeditui/SystemLook.h"

namespace kel::pixedit {

class CChannelEdit;
class CColorPickerDlg;

class CColorChannelBar : public QWidget {
    Q_OBJECT
public:
    CColorChannelBar(CColorPickerDlg* owner, int channel, QWidget* parent);

    void SetPrecision(int precision);
    // Shows the colour (masked): its channel becomes the value.
    void Depict(raster::ColorRef colour, bool repaintMarker);
    void SetHoverValue(int value);

    int precision() const { return m_precision; }
    int value() const { return m_value; }
    int hoverValue() const { return m_hoverValue; }
    int maximum() const { return m_maximum; }
    raster::ColorRef colour() const { return look::rgb(m_red, m_green, m_blue); }
    QRect gradientRect() const { return m_gradient; }
    CChannelEdit* valueEdit() const { return m_edit; }
    QLineEdit* hoverEdit() const { return m_hoverEdit; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setValue(int value);
    void showValue();
    void editChanged(const QString& text);
    QRect markerHitRect() const;

    CColorPickerDlg* m_owner;
    int m_channel;
    int m_precision = -1;
    raster::ColorRef m_colourMask = 0x00FFFFFF;
    ChannelMasks m_masks;
    int m_maximum = 255;
    int m_value = 0;
    int m_hoverValue = 0;
    int m_red = 0, m_green = 0, m_blue = 0;
    QRect m_gradient;
    QRect m_markerStrip;
    bool m_dragging = false;
    bool m_painted = false;
    QLabel* m_label;
    CChannelEdit* m_edit;
    QLineEdit* m_hoverEdit;
};

}  // namespace kel::pixedit
