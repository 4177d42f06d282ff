#pragma once
// A flat push button: a raised or sunken border only while the mouse is over it or it is
// pressed, an optional icon pair, six colours, an optional tool tip, and a check-box mode in
// which it stays pressed while checked.

#include <QAbstractButton>
#include <QPixmap>

#include "kelraster/Bitmap32.h"

namespace kel::pixedit {

class CFlatButton : public QAbstractButton {
    Q_OBJECT
public:
    enum ColorIndex {
        BTNST_COLOR_BK_IN,
        BTNST_COLOR_FG_IN,
        BTNST_COLOR_BK_OUT,
        BTNST_COLOR_FG_OUT,
        BTNST_COLOR_BK_FOCUS,
        BTNST_COLOR_FG_FOCUS,
        BTNST_MAX_COLORS
    };
    enum class Kind { PushButton, DefaultPushButton, CheckBox };

    explicit CFlatButton(QWidget* parent = nullptr, Kind kind = Kind::PushButton);
    ~CFlatButton() override;

    // The first icon, and the second one (null: none) shown while not pressed in check-box mode
    // or while the mouse is away. Returns 0.
    int SetIcon(const QPixmap& in, const QPixmap& out = QPixmap());
    int SetFlat(bool flat, bool repaint = true);
    // Only in check-box mode.
    int SetCheck(bool checked, bool repaint = true);
    bool GetCheck() const { return isCheckable() && isChecked(); }
    // Index 0 to 5 (ColorIndex); 3 for an index out of range.
    int SetColor(int index, raster::ColorRef colour, bool repaint = true);
    int SetDefaultColors(bool repaint = true);
    int SetTooltipText(const QString& text, bool activate = true);
    // The button answers as its window's default button: Enter that no control takes presses it
    // (or the flat button that has the focus).
    void SetDefault(bool isDefault);
    bool IsDefault() const { return m_default; }
    bool IsHover() const { return m_hover; }
    void SetAlwaysTrack(bool always) { m_alwaysTrack = always; }
    void SetDrawFlatFocus(bool draw) { m_drawFlatFocus = draw; }

    QSize sizeHint() const override;

protected:
    virtual int OnDrawBackground(QPainter& painter, const QRect& rect);
    virtual int OnDrawBorder(QPainter& painter, const QRect& rect);

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool m_flat = true;
    bool m_hover = false;
    bool m_pressed = false;
    bool m_focused = false;
    bool m_disabled = false;
    raster::ColorRef m_colors[BTNST_MAX_COLORS] = {};

private:
    void endHover();
    void watchWindow();

    bool m_default = false;
    bool m_drawFlatFocus = false;
    bool m_alwaysTrack = false;
    QWidget* m_watchedWindow = nullptr;
    QPixmap m_iconIn;
    QPixmap m_iconOut;
};

}  // namespace kel::pixedit
