#pragma once
// A circular slider: a round dial with a groove ring and a knob whose angle is the value. Towards
// its parent it behaves like a track bar: range, position, line and page sizes in the slider, and
// changes reported with the track-bar scroll codes (TB_* in RoundSliderGeometry.h), queued so that
// the parent sees them after the control's own handling.

#include <QAbstractSlider>
#include <QString>

#include "kelraster/Region.h"
#include "pixeditui/RoundSliderGeometry.h"

namespace kel::pixedit {

class CRoundSliderCtrl : public QAbstractSlider {
    Q_OBJECT
public:
    explicit CRoundSliderCtrl(QWidget* parent = nullptr);

    virtual void SetFormat(const QString& format) { m_format = format; }
    virtual QString GetFormat() const { return m_format; }
    // The centre text: the format applied to the position; empty while the format is.
    virtual QString GetText() const;
    virtual void SetKnobRadius(int radius);
    virtual int GetKnobRadius() const { return m_knobRadius; }
    virtual void SetZeroAngle(int degrees);
    virtual int GetZeroAngle() const { return m_zeroAngle; }
    virtual void SetInverted(bool inverted);
    virtual bool GetInverted() const { return m_inverted; }
    // The dial from the client size, the round mask; the position goes back to 0.
    virtual void RecalcGeometry();
    // Moves the position to the point's angle; true if it changed.
    virtual bool SetKnobFromPoint(const QPoint& point);
    // Queues trackBarNotify with the code and the current position.
    virtual void NotifyParent(int code);

    DialGeometry dial() const { return m_dial; }
    SliderRange sliderRange() const;
    bool isDragging() const { return m_dragging; }

signals:
    void trackBarNotify(int code, int position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    DialGeometry m_dial;
    int m_zeroAngle = 0;
    bool m_inverted = false;
    QString m_format;
    int m_knobRadius = 7;
    bool m_dragging = false;
    bool m_moved = false;
};

}  // namespace kel::pixedit
