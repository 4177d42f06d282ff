#pragma once
// The layer panel and the clipboard panel: lists of thumbnails (32, 64 or 96 pixels high, chosen
// from their context menu) ending with one blank line. Layer lines carry three boxes (in the image,
// shown on the canvas, background colour) and are dragged to reorder, Ctrl-dragged to duplicate and
// dragged onto the canvas to activate; clipboard entries dragged onto the canvas are pasted there,
// and dragged where no window of the editor takes them, deleted.

#include <QListWidget>
#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "pixeditui/CColorPopupWnd.h"
#include "pixeditui/PanelLayout.h"

class QMenu;
class QMimeData;

namespace kel::pixedit {

class CFlatButton;
class PanelHub;

// The drags' private types: the dragged line's number travels with them.
inline constexpr char kLayerMimeType[] = "application/x-kel-pixedit-layer";
inline constexpr char kClippingMimeType[] = "application/x-kel-pixedit-clipping";

// Command ids of the thumbnail sizes.
inline constexpr int kThumbSmall = 32;
inline constexpr int kThumbMiddle = 64;
inline constexpr int kThumbLarge = 96;

class CThumbnailList : public QListWidget {
    Q_OBJECT
public:
    CThumbnailList(PanelHub& hub, int blankHeight, QWidget* parent = nullptr);
    int thumbHeight() const { return m_thumbHeight; }
    // "&Small", "&Midium" or "&Large": every line that is not the blank one that high.
    void SetThumbHeight(int height);
    QMenu* sizeMenu() const { return m_menu; }
    // The lines brought up to the count (the last one blank); their heights set.
    void SyncLines(int lines);
    int lineAt(QPoint point) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A drag of the line may begin at the point; the drag is then run.
    virtual bool dragBegins(int line, QPoint point) = 0;
    virtual void runDrag(int line) = 0;

    PanelHub& m_hub;
    int m_blankHeight;
    int m_thumbHeight = kThumbMiddle;
    QMenu* m_menu = nullptr;
    QPoint m_pressPoint;
    int m_pressLine = -1;
};

class CLayerList : public CThumbnailList {
    Q_OBJECT
public:
    explicit CLayerList(PanelHub& hub, QWidget* parent = nullptr);
    // A click on a box of a layer line (0, 1 or 2).
    void ClickBox(int line, int box, QPoint globalPoint);
    CColorPopupWnd* popup() const { return m_popup; }

signals:
    void layerDropped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool dragBegins(int line, QPoint point) override;
    void runDrag(int line) override;

private:
    DragCursor cursorFor(const QMimeData* data, QObject* source, QPoint point, bool ctrl) const;

    // Cleared by Qt when the window goes, also while this panel is being destroyed.
    QPointer<CColorPopupWnd> m_popup;
};

class CLayerPanel : public QWidget {
    Q_OBJECT
public:
    explicit CLayerPanel(PanelHub& hub, QWidget* parent = nullptr);
    static QSize PreferredSize() { return {150, 260}; }
    CLayerList* list() const { return m_list; }
    CFlatButton* button(int id) const;
    // Lines and buttons as the image stands.
    void SyncFromImage();
    // The line's layer activated (a double click, or a drop on the canvas).
    void ActivateLine(int line);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void afterSelection();

    PanelHub& m_hub;
    CLayerList* m_list;
    CFlatButton* m_buttons[4] = {};
    QWidget* m_hidden = nullptr;
    bool m_syncing = false;
};

class CClipboardList : public CThumbnailList {
    Q_OBJECT
public:
    explicit CClipboardList(PanelHub& hub, QWidget* parent = nullptr);
    // The end of an entry's drag that no window of the editor took: the entry is deleted when it
    // ended outside the panel's window.
    void DragEnded(int line, bool taken, QPoint globalPoint);

protected:
    bool dragBegins(int line, QPoint point) override;
    void runDrag(int line) override;
};

class CClipboardPanel : public QWidget {
    Q_OBJECT
public:
    explicit CClipboardPanel(PanelHub& hub, QWidget* parent = nullptr);
    static QSize PreferredSize() { return {150, 200}; }
    CClipboardList* list() const { return m_list; }
    void SyncFromImage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PanelHub& m_hub;
    CClipboardList* m_list;
};

// The canvas takes the panels' drags: a layer is activated, a clipboard entry pasted at the point.
void AcceptPanelDrops(PanelHub& hub, CLayerPanel* layers);
// What a drop on the canvas does, from the drag's data and its source (only the panels' own lists
// are taken); false when it is refused.
bool DropOnCanvas(PanelHub& hub, CLayerPanel* layers, const QMimeData* data, QObject* source, QPoint point);

}  // namespace kel::pixedit
