#pragma once
// The colour chooser that opens under a button: a grid of swatches with an optional default
// button above and custom button below (the latter opens the colour picker). In popup mode it is
// a popup window that closes after a choice; with a title it is a small tool window that stays.
// Everything it does goes to its owner as `notify` (CPM_* message, colour, notify id), sent at once.

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "pixeditui/ColorPopupLayout.h"

namespace kel::pixedit {

inline constexpr int CPM_HOVER = 2025;
inline constexpr int CPM_CLOSED = 2027;
inline constexpr int CPM_PICK = 2028;
inline constexpr int CPM_CANCEL = 2029;
inline constexpr int CPM_PICK_LEFT = 2030;
inline constexpr int CPM_PICK_MIDDLE = 2031;
inline constexpr int CPM_PICK_RIGHT = 2032;

// The default button's colour.
inline constexpr raster::ColorRef kDefaultButtonColour = 0xFF000000;

struct ColorPopupParams {
    QPoint position;  // the window's top-left corner on the screen
    raster::ColorRef initial = 0;
    QWidget* owner = nullptr;
    std::vector<raster::ColorRef> colours;  // none: the colour picker opens instead
    int depth = 24;                         // bits per pixel; 16 or less: the picker in 5-6-5 precision
    int notifyId = 0;
    std::optional<QString> title;  // none: popup mode
    QString defaultText;           // empty: no default button
    QString customText;            // empty: no custom button
    QSize screen;                  // the screen's size; empty: the owner's screen
};

using ColorPopupSink = std::function<void(int message, raster::ColorRef colour, int notifyId)>;

class CColorPopupWnd : public QWidget {
    Q_OBJECT
public:
    // Opens the popup, its notifications going to the sink. Without colours it runs the colour
    // picker instead, sends CPM_PICK on "Pick" and returns null.
    static CColorPopupWnd* Open(const ColorPopupParams& params, const ColorPopupSink& sink);

    int hotCell() const { return m_hot; }
    int chosenCell() const { return m_chosen; }
    int columns() const { return m_layout.columns; }
    int rows() const { return m_layout.rows; }
    int count() const { return static_cast<int>(m_colours.size()); }
    bool popupMode() const { return m_popupMode; }
    QRect cellRect(int cell) const;
    QString tipText(int cell) const;

signals:
    void notify(int message, raster::ColorRef colour, int notifyId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    CColorPopupWnd(const ColorPopupParams& params);

    void SelectInitialColor(raster::ColorRef colour);
    void ChangeHot(int cell);
    void EndSelection(int code);
    void DrawCell(QPainter& painter, int cell);
    void drawButton(QPainter& painter, const QRect& rect, const QString& text, int cell);
    void hitTest(const QPoint& point);
    void showTip();

    int m_notifyId;
    bool m_popupMode;
    std::vector<raster::ColorRef> m_colours;
    PopupLayoutInput m_input;
    PopupLayout m_layout;
    int m_hot = kCellNone;
    int m_underMouse = kCellNone;
    int m_chosen = kCellNone;
    QString m_defaultText;
    QString m_customText;
    raster::ColorRef m_last;
    raster::ColorRef m_result;
    bool m_ended = false;
    int m_tipCell = kCellNone;
    QPoint m_tipPoint;
    QTimer m_tipTimer;
};

}  // namespace kel::pixedit
