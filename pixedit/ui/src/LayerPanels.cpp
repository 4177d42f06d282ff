/*
 * Shows the image's layers and its clipboard history as two lists of thumbnails, and lets lines be
 * dragged within the layer list or onto the canvas. The list items hold only a height: the
 * delegates paint straight from the image by row number, so a change needs SyncFromImage for the
 * line count and a viewport update for the pictures. User actions change the image first, then
 * sync the list, then refresh the canvas. A drag carries just a line number, which is checked
 * again against the image when it is dropped.
 */
#include "pixeditui/LayerPanels.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "kelraster/DeviceContext.h"
#include "pixedit/EditCommands.h"
#include "pixedit/PixeditImage.h"
#include "pixeditui/CColorPopupWnd.h"
#include "pixeditui/CSwatchFlatButton.h"
#include "pixeditui/PanelHub.h"
#include "pixeditui/PanelPictures.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

namespace {

constexpr raster::ColorRef kFace = look::sysColor(look::SysColor::BtnFace);
// 30 is added to each channel of the face colour.
constexpr raster::ColorRef kLayerHoverFace = kFace + 0x1E1E1E;
constexpr raster::ColorRef kActiveCaption = 0x800000;
constexpr raster::ColorRef kInactiveCaption = 0x808080;

// The line travels as decimal text. The caller owns the result until a QDrag takes it over.
QMimeData* lineData(const char* type, int line) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(type), QByteArray::number(line));
    return data;
}

// Gives -1 for data that is absent or not a number, which the callers' range checks then refuse.
int lineOf(const QMimeData* data, const char* type) {
    bool ok = false;
    const int line = data->data(QString::fromLatin1(type)).toInt(&ok);
    return ok ? line : -1;
}

void drawBox(QPainter& p, const QRect& box, bool set, int icon) {
    fillSolid(p, box, kFace);
    // A set box looks pressed in and shows its icon; an unset one is raised and empty.
    if (set) {
        drawSunkenOuter(p, box);
        p.drawPixmap(box.left() + 2, box.top() + 2, PanelIcon(icon));
    } else {
        drawRaisedInner(p, box);
    }
}

// Paints one line of the layer list: the thumbnail on the left, and on the right a strip with the
// two toggle boxes and the background colour.
class LayerDelegate final : public QStyledItemDelegate {
public:
    LayerDelegate(PanelHub& hub, QObject* parent) : QStyledItemDelegate(parent), m_hub(hub) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const PixeditImage& image = m_hub.image();
        const QRect r = option.rect;
        const QSize line = r.size();
        const bool selected = option.state & QStyle::State_Selected;
        fillSolid(*p, r, selected ? kActiveCaption : kInactiveCaption);
        const int row = index.row();
        // The extra line after the layers has no layer behind it; it gets the strip's face colour
        // and nothing else. This test must come before m_layers is indexed.
        if (!IsLayerLine(image, row)) {
            // QRect::right() is the last pixel inside, so the strip starts at right() + 1 minus
            // its width.
            fillSolid(*p, QRect(r.right() + 1 - kLayerStripWidth, r.top(), kLayerStripWidth, r.height()),
                      kFace);
            return;
        }
        const CPixeditView& layer = *image.m_layers[static_cast<std::size_t>(row)];
        const QRect area(r.left(), r.top(), r.width() - kLayerStripWidth, r.height());
        if (layer.m_pLayerBitmap)
            p->drawImage(FitThumbnail(area, {image.width, image.height}),
                         ImageOfBitmap(*layer.m_pLayerBitmap));
        const QRect strip(area.right() + 1, r.top(), kLayerStripWidth, r.height());
        // The active layer is marked by a lighter strip, apart from the selection, which colours
        // the area behind the thumbnail.
        fillSolid(*p, strip, &layer == image.m_pActiveView ? kLayerHoverFace : kFace);
        // LayerBoxRect works relative to the line's top left corner, hence the shift; the mouse
        // handlers subtract the same corner.
        drawBox(*p, LayerBoxRect(0, line).translated(r.topLeft()), layer.m_bVisible, 7001);
        drawBox(*p, LayerBoxRect(1, line).translated(r.topLeft()), layer.m_bShowOnCanvas, 7002);
        const QRect colour = LayerBoxRect(2, line).translated(r.topLeft());
        fillSolid(*p, colour, layer.m_crBackground);
        drawEdgeRaised(*p, colour);
    }

private:
    PanelHub& m_hub;
};

// Paints one clipping by drawing it at full size into a temporary bitmap and scaling that down to
// the line.
class ClippingDelegate final : public QStyledItemDelegate {
public:
    ClippingDelegate(PanelHub& hub, QObject* parent) : QStyledItemDelegate(parent), m_hub(hub) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const PixeditImage& image = m_hub.image();
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const auto row = static_cast<std::size_t>(index.row());
        // Covers the blank line at the end as well as an entry that has no drawing; neither shows
        // a selection.
        if (row >= image.m_clipboardHistory.size() || !image.m_clipboardHistory[row]->m_pDrawing) {
            fillSolid(*p, r, kInactiveCaption);
            return;
        }
        fillSolid(*p, r, selected ? kActiveCaption : kInactiveCaption);
        const CContents& drawing = *image.m_clipboardHistory[row]->m_pDrawing;
        const raster::Rect bounds = drawing.m_bounds;
        // A drawing without an area leaves only the line's background, as no bitmap could be made
        // for it.
        if (bounds.width() <= 0 || bounds.height() <= 0) return;
        raster::Bitmap32 bitmap;
        // The clipping is shown on the active layer's background, or on white when no layer is
        // active.
        const raster::ColorRef background =
            image.m_pActiveView ? image.m_pActiveView->m_crBackground : 0xFFFFFF;
        raster::createBitmap32(bitmap, bounds.width(), bounds.height(), background);
        raster::DeviceContext dc(&bitmap);
        // Moves the drawing's top left corner to the bitmap's: with bounds.left 30, a point at x
        // 30 lands in column 0.
        dc.SetViewportOrg(-bounds.left, -bounds.top);
        drawing.Draw(&dc, nullptr);
        p->drawImage(FitThumbnail(r, {bounds.width(), bounds.height()}), ImageOfBitmap(bitmap));
    }

private:
    PanelHub& m_hub;
};

CFlatButton* makeButton(QWidget* parent, int id, const char* tip, int icon) {
    auto* button = new CSwatchFlatButton(parent);
    button->setObjectName(QString::number(id));
    button->SetIcon(PanelIcon(icon));
    button->SetTooltipText(QString::fromLatin1(tip));
    button->SetColor(CFlatButton::BTNST_COLOR_BK_IN, kLayerHoverFace);
    button->SetColor(CFlatButton::BTNST_COLOR_FG_IN, 0x008000);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

// ---- Thumbnail lists

CThumbnailList::CThumbnailList(PanelHub& hub, int blankHeight, QWidget* parent)
    : QListWidget(parent), m_hub(hub), m_blankHeight(blankHeight) {
    setObjectName(QStringLiteral("2002"));
    // The last line can have a height of its own, so Qt must not measure one line and use it for
    // all.
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, qcolor(kFace));
    setPalette(colours);
    m_menu = new QMenu(this);
    for (const auto& [text, height] : {std::pair{"&Small", kThumbSmall}, std::pair{"&Midium", kThumbMiddle},
                                       std::pair{"&Large", kThumbLarge}}) {
        QAction* action = m_menu->addAction(QString::fromLatin1(text));
        action->setCheckable(true);
        action->setData(height);
        // The init-capture copies the height; a structured binding cannot be captured by its plain
        // name before C++20.
        connect(action, &QAction::triggered, this, [this, height = height] { SetThumbHeight(height); });
    }
}

void CThumbnailList::SetThumbHeight(int height) {
    m_thumbHeight = height;
    for (QAction* action : m_menu->actions()) action->setChecked(action->data().toInt() == height);
    // The count stays as it is; the call is made for the size hints, which SyncLines renews from
    // m_thumbHeight.
    SyncLines(count());
    doItemsLayout();
    viewport()->update();
}

// Adds or removes items at the end until the count fits, then corrects the heights. Changing the
// items can move the current row and emit signals, so CLayerPanel sets m_syncing around the call.
void CThumbnailList::SyncLines(int lines) {
    bool changed = false;
    while (count() < lines) {
        addItem(new QListWidgetItem);
        changed = true;
    }
    while (count() > lines) {
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete takeItem(count() - 1);
        changed = true;
    }
    for (int i = 0; i < count(); ++i) {
        // The last line is always the blank one: with 4 lines, rows 0 to 2 get the thumbnail
        // height and row 3 gets m_blankHeight.
        const QSize hint(0, i + 1 == count() ? m_blankHeight : m_thumbHeight);
        if (item(i)->sizeHint() != hint) {
            item(i)->setSizeHint(hint);
            changed = true;
        }
    }
    if (changed) viewport()->update();
}

// Gives -1 below the last line, a value the callers treat as no line.
int CThumbnailList::lineAt(QPoint point) const {
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

void CThumbnailList::contextMenuEvent(QContextMenuEvent* event) {
    for (QAction* action : m_menu->actions()) action->setChecked(action->data().toInt() == m_thumbHeight);
    m_menu->popup(event->globalPos());
}

void CThumbnailList::mousePressEvent(QMouseEvent* event) {
    // Forgets the line of an earlier press, so only a press that dragBegins accepts can lead to a
    // drag.
    m_pressLine = -1;
    if (event->button() == Qt::LeftButton) {
        const QPoint point = event->position().toPoint();
        const int line = lineAt(point);
        if (dragBegins(line, point)) {
            m_pressLine = line;
            m_pressPoint = point;
        }
    }
    // The press still goes to the base class, which selects the line; the drag starts only once
    // the mouse has moved.
    QListWidget::mousePressEvent(event);
}

void CThumbnailList::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressLine >= 0 && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // The line is cleared before runDrag, which blocks in its own event loop: later moves then
        // cannot start a second drag from the same press.
        const int line = std::exchange(m_pressLine, -1);
        runDrag(line);
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

// ---- Layer list

CLayerList::CLayerList(PanelHub& hub, QWidget* parent) : CThumbnailList(hub, 16, parent) {
    // The blank line of this list is 16 pixels high, and drags dropped there reach the handlers
    // below with that line's number.
    setItemDelegate(new LayerDelegate(hub, this));
    setAcceptDrops(true);
    setDropIndicatorShown(false);
}

bool CLayerList::dragBegins(int line, QPoint point) {
    // The strip holds the boxes, so LayerDragBegins is told whether the press fell there. The
    // width is the viewport's, which leaves out a scroll bar.
    const bool inStrip = point.x() >= viewport()->width() - kLayerStripWidth;
    return LayerDragBegins(m_hub.image(), line, inStrip);
}

void CLayerList::runDrag(int line) {
    auto* drag = new QDrag(this);
    drag->setMimeData(lineData(kLayerMimeType, line));
    // Both actions are allowed, with move as the default; dragMoveEvent and dropEvent choose copy
    // while Ctrl is down.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// Decides for both the move and the drop, so a drop is judged by the same rule as the cursor shown
// before it.
DragCursor CLayerList::cursorFor(const QMimeData* data, QObject* source, QPoint point, bool ctrl) const {
    // Only this list's own drags are taken.
    if (source != this || !data->hasFormat(QString::fromLatin1(kLayerMimeType))) return DragCursor::Stop;
    return LayerDragCursor(m_hub.image(), lineOf(data, kLayerMimeType), true, lineAt(point), ctrl, false);
}

void CLayerList::dragEnterEvent(QDragEnterEvent* event) {
    // Entering is accepted wherever the pointer is; whether the line under it is a valid target is
    // decided on each move.
    if (event->source() == this && event->mimeData()->hasFormat(QString::fromLatin1(kLayerMimeType)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CLayerList::dragMoveEvent(QDragMoveEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const DragCursor cursor =
        cursorFor(event->mimeData(), event->source(), event->position().toPoint(), ctrl);
    if (cursor == DragCursor::Stop) {
        event->ignore();
        return;
    }
    event->setDropAction(cursor == DragCursor::Copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void CLayerList::dropEvent(QDropEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const QPoint point = event->position().toPoint();
    // Tested again because Ctrl or the position may differ from the last move event.
    if (cursorFor(event->mimeData(), event->source(), point, ctrl) == DragCursor::Stop) {
        event->ignore();
        return;
    }
    // DropLayerLine can still refuse. The signal is sent only after a real change, and makes the
    // panel sync its lines and refresh the canvas.
    if (DropLayerLine(m_hub.image(), lineOf(event->mimeData(), kLayerMimeType), lineAt(point), ctrl)) {
        event->setDropAction(ctrl ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
        emit layerDropped();
    } else {
        event->ignore();
    }
}

void CLayerList::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int line = lineAt(point);
    if (event->button() == Qt::LeftButton && IsLayerLine(m_hub.image(), line)) {
        // LayerBoxAt expects a point relative to the line, so the line's corner is subtracted; a
        // negative result means that no box was hit.
        const QRect r = visualRect(model()->index(line, 0));
        if (LayerBoxAt(point - r.topLeft(), r.size()) >= 0) return;  // the boxes take no selection
    }
    CThumbnailList::mousePressEvent(event);
}

void CLayerList::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int line = lineAt(point);
    if (event->button() == Qt::LeftButton && IsLayerLine(m_hub.image(), line)) {
        const QRect r = visualRect(model()->index(line, 0));
        const int box = LayerBoxAt(point - r.topLeft(), r.size());
        if (box >= 0) {
            // Boxes act on release, not on press, and the base class does not see that release.
            ClickBox(line, box, event->globalPosition().toPoint());
            return;
        }
    }
    CThumbnailList::mouseReleaseEvent(event);
}

// Box 0 switches the layer's visibility, box 1 its showing on the canvas, and box 2 opens a popup
// for its background colour.
void CLayerList::ClickBox(int line, int box, QPoint globalPoint) {
    PixeditImage& image = m_hub.image();
    if (!IsLayerLine(image, line)) return;
    if (box == 0) {
        ToggleLayerVisible(image, line);
    } else if (box == 1) {
        ToggleLayerOnCanvas(image, line);
        m_hub.refreshCanvas();
    } else if (box == 2) {
        CPixeditView* layer = image.m_layers[static_cast<std::size_t>(line)].get();
        ColorPopupParams params;
        params.position = globalPoint;
        params.initial = layer->m_crBackground;
        params.owner = this;
        params.colours = PaletteColours(image);
        params.depth = image.colourDepth > 0 ? image.colourDepth : 24;
        params.notifyId = line;
        // The layer is captured as a pointer, not as a line, because lines can shift while the
        // popup is open. The pointer is compared by LineOf first and followed only if the image
        // still has that layer.
        m_popup = CColorPopupWnd::Open(params, [this, layer](int message, raster::ColorRef colour, int) {
            if (message != CPM_PICK && message != CPM_PICK_LEFT) return;
            if (m_hub.image().LineOf(layer) < 0) return;  // the layer went meanwhile
            layer->m_crBackground = colour;
            m_hub.paletteChanged(true);
            m_hub.image().RefreshImagePreview();
            m_hub.refreshCanvas();
            m_hub.focusView();
        });
    }
    viewport()->update();
}

// ---- Layer panel

CLayerPanel::CLayerPanel(PanelHub& hub, QWidget* parent) : QWidget(parent), m_hub(hub) {
    setObjectName(QStringLiteral("2006"));
    m_list = new CLayerList(hub, this);
    m_buttons[0] = makeButton(this, 2005, "New Layer", 2060);
    m_buttons[1] = makeButton(this, 2008, "Remove Layer", 2063);
    m_buttons[2] = makeButton(this, 2007, "Layer Down", 2061);
    m_buttons[3] = makeButton(this, 2006, "Layer Up", 2062);
    m_hidden = new QWidget(this);
    m_hidden->setObjectName(QStringLiteral("2009"));
    m_hidden->hide();
    // The four buttons share one sequence: change the image, sync the list and the buttons from
    // it, then refresh the canvas.
    connect(m_buttons[0], &QAbstractButton::clicked, this, [this] {
        AddLayer(m_hub.image());
        SyncFromImage();
        m_hub.refreshCanvas();
    });
    connect(m_buttons[1], &QAbstractButton::clicked, this, [this] {
        RemoveSelectedLayer(m_hub.image());
        SyncFromImage();
        m_hub.refreshCanvas();
    });
    connect(m_buttons[2], &QAbstractButton::clicked, this, [this] {
        // Down is +1 because line numbers grow towards the bottom of the list.
        MoveSelectedLayer(m_hub.image(), +1);
        SyncFromImage();
        m_hub.refreshCanvas();
    });
    connect(m_buttons[3], &QAbstractButton::clicked, this, [this] {
        MoveSelectedLayer(m_hub.image(), -1);
        SyncFromImage();
        m_hub.refreshCanvas();
    });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // SyncFromImage sets the current row itself; without this test its own change would be
        // taken for a click and written back to the image.
        if (m_syncing) return;
        // Choosing the blank line stores -1, and the SyncFromImage below then clears the selection
        // in the list too.
        m_hub.image().m_nSelectedLine = IsLayerLine(m_hub.image(), row) ? row : -1;
        if (IsLayerLine(m_hub.image(), row)) afterSelection();
        SyncFromImage();
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { ActivateLine(m_list->row(item)); });
    connect(m_list, &CLayerList::layerDropped, this, [this] {
        SyncFromImage();
        m_hub.refreshCanvas();
    });
    // Syncing alone is not enough: if the count and heights are unchanged it repaints nothing,
    // though the layers may have changed places.
    connect(&hub, &PanelHub::layersChanged, this, [this] {
        SyncFromImage();
        m_list->viewport()->update();
    });
    connect(&hub, &PanelHub::layerPreviewChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(&hub, &PanelHub::coloursChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    // Idle updates keep the buttons' enabled state in step with changes made outside the panel.
    connect(&hub, &PanelHub::idleUpdate, this, &CLayerPanel::SyncFromImage);
    resize(PreferredSize());
    SyncFromImage();
}

// Finds a button by the number stored as its object name, or gives null if there is none.
CFlatButton* CLayerPanel::button(int id) const {
    for (CFlatButton* b : m_buttons)
        if (b->objectName().toInt() == id) return b;
    return nullptr;
}

// Brings the list and buttons in line with the image, which is always the source. The lines come
// first, since the selected row must exist before it can be made current.
void CLayerPanel::SyncFromImage() {
    PixeditImage& image = m_hub.image();
    m_syncing = true;
    m_list->SyncLines(LayerLineCount(image));
    // A stored selection that no longer names a layer is shown as no selection; the image's own
    // value is left alone.
    const int selected = IsLayerLine(image, image.m_nSelectedLine) ? image.m_nSelectedLine : -1;
    if (m_list->currentRow() != selected) m_list->setCurrentRow(selected);
    m_syncing = false;
    m_buttons[0]->setEnabled(CanAddLayer(image));
    m_buttons[1]->setEnabled(CanRemoveLayer(image));
    m_buttons[2]->setEnabled(CanMoveLayerDown(image));
    m_buttons[3]->setEnabled(CanMoveLayerUp(image));
}

void CLayerPanel::afterSelection() {
    // The selected or activated layer can have other colours, so the palette and preview are
    // renewed before the keyboard focus goes back to the view.
    m_hub.paletteChanged(true);
    m_hub.image().RefreshImagePreview();
    m_hub.focusView();
}

// Reached by a double click and by dropping a layer on the canvas. A line without a layer, such as
// the blank one, is ignored.
void CLayerPanel::ActivateLine(int line) {
    PixeditImage& image = m_hub.image();
    if (!IsLayerLine(image, line)) return;
    image.ActivateLayer(image.m_layers[static_cast<std::size_t>(line)].get());
    afterSelection();
    SyncFromImage();
    m_hub.refreshCanvas();
}

void CLayerPanel::resizeEvent(QResizeEvent*) {
    const int w = width();
    const int each = w / 4 - 2;
    for (int i = 0; i < 4; ++i) {
        // Places the buttons from the right edge, 2 pixels apart. At width 100 each is 23 wide and
        // they start at 0, 25, 50 and 75; pixels lost in the division stay free on the left.
        const int right = w - 2 - (3 - i) * (each + 2);
        m_buttons[i]->setGeometry(right - each, 2, each, 16);
    }
    // A panel lower than 26 pixels gives the list height 0 instead of a negative one.
    m_list->setGeometry(1, 24, w - 2, std::max(height() - 26, 0));
}

// ---- Clipboard list and panel

CClipboardList::CClipboardList(PanelHub& hub, QWidget* parent) : CThumbnailList(hub, 0, parent) {
    setItemDelegate(new ClippingDelegate(hub, this));
}

bool CClipboardList::dragBegins(int line, QPoint) {
    // The sign is tested before the cast, which would turn -1 into a huge number. The blank line
    // cannot be dragged.
    return line >= 0 && static_cast<std::size_t>(line) < m_hub.image().m_clipboardHistory.size();
}

void CClipboardList::runDrag(int line) {
    auto* drag = new QDrag(this);
    drag->setMimeData(lineData(kClippingMimeType, line));
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // exec returns only when the drag is over, so the pointer's position now is where the entry
    // was let go. IgnoreAction means that no target took it.
    DragEnded(line, action != Qt::IgnoreAction, QCursor::pos());
}

// Dragging an entry out of the editor is the way to delete it: it stays if a target took it or if
// it was let go over the window that holds the list.
void CClipboardList::DragEnded(int line, bool taken, QPoint globalPoint) {
    if (taken) return;
    QWidget* panel = window();
    if (panel->frameGeometry().contains(globalPoint)) return;
    // Over another window of the editor nothing happens; elsewhere the entry goes.
    if (QWidget* under = QApplication::widgetAt(globalPoint); under && under->window() != nullptr) return;
    m_hub.image().TakeClipboardHistory(static_cast<std::size_t>(line));
    // The list is shortened at once, with one more line than entries for the blank one at the end.
    SyncLines(static_cast<int>(m_hub.image().m_clipboardHistory.size()) + 1);
}

CClipboardPanel::CClipboardPanel(PanelHub& hub, QWidget* parent) : QWidget(parent), m_hub(hub) {
    setObjectName(QStringLiteral("2034"));
    m_list = new CClipboardList(hub, this);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] {
        m_list->viewport()->update();
        // Choosing a clipping gives the keyboard back to the view.
        m_hub.focusView();
    });
    connect(&hub, &PanelHub::clipboardChanged, this, [this] {
        SyncFromImage();
        m_list->viewport()->update();
    });
    connect(&hub, &PanelHub::coloursChanged, this, [this] { m_list->viewport()->update(); });
    connect(&hub, &PanelHub::idleUpdate, this, &CClipboardPanel::SyncFromImage);
    resize(PreferredSize());
    SyncFromImage();
}

void CClipboardPanel::SyncFromImage() {
    const auto entries = static_cast<int>(m_hub.image().m_clipboardHistory.size());
    // Compared before SyncLines, which makes the counts equal.
    const bool grew = entries + 1 > m_list->count();
    m_list->SyncLines(entries + 1);
    if (grew && entries > 0) {
        // The newest entry is selected without signals, because the handler of currentRowChanged
        // would pull the focus to the view each time something is added.
        const QSignalBlocker quiet(m_list);
        m_list->setCurrentRow(entries - 1);
    }
}

void CClipboardPanel::resizeEvent(QResizeEvent*) {
    m_list->setGeometry(1, 1, std::max(width() - 2, 0), std::max(height() - 2, 0));
}

// ---- Drops on the canvas

namespace {

// Only the panels' own lists are taken as sources.
Qt::DropAction canvasAction(const PanelHub& hub, const QMimeData* data, QObject* source) {
    // Qt gives no source object for a drag from another program, so such drags stop here. Passing
    // this test also assures DropOnCanvas of an active view.
    if (!hub.activeView() || !source || !data) return Qt::IgnoreAction;
    if (data->hasFormat(QString::fromLatin1(kLayerMimeType)) && qobject_cast<CLayerList*>(source))
        return Qt::MoveAction;
    if (data->hasFormat(QString::fromLatin1(kClippingMimeType)) && qobject_cast<CClipboardList*>(source))
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

// Watches the canvas from outside, so the canvas widget needs no drag code of its own. Events
// other than the three drag ones pass through.
class CanvasDrops final : public QObject {
public:
    CanvasDrops(PanelHub& hub, CLayerPanel* layers, QObject* parent)
        : QObject(parent), m_hub(hub), m_layers(layers) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                const Qt::DropAction action = canvasAction(m_hub, drag->mimeData(), drag->source());
                if (action == Qt::IgnoreAction) {
                    drag->ignore();
                } else {
                    drag->setDropAction(action);
                    drag->accept();
                }
                // True ends the handling, so the canvas does not get to overrule the answer.
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const Qt::DropAction action = canvasAction(m_hub, drop->mimeData(), drop->source());
                if (DropOnCanvas(m_hub, m_layers, drop->mimeData(), drop->source(),
                                 drop->position().toPoint())) {
                    drop->setDropAction(action);
                    drop->accept();
                } else {
                    // A drop of an accepted kind can still fail, for instance when its line has
                    // gone since the drag began.
                    drop->ignore();
                }
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    PanelHub& m_hub;
    CLayerPanel* m_layers;
};

}  // namespace

// Carries out a drop: a layer line becomes the active layer wherever it lands, while a clipping is
// placed in the active view at the point. Returns false, with nothing changed, if the source or
// the line does not fit.
bool DropOnCanvas(PanelHub& hub, CLayerPanel* layers, const QMimeData* data, QObject* source, QPoint point) {
    PixeditImage& image = hub.image();
    CPixeditView* view = hub.activeView();
    if (canvasAction(hub, data, source) == Qt::IgnoreAction) return false;
    if (data->hasFormat(QString::fromLatin1(kLayerMimeType))) {
        const int line = lineOf(data, kLayerMimeType);
        // Without a layer panel there is nothing to activate the line through, so the drop is
        // refused.
        if (!IsLayerLine(image, line) || !layers) return false;
        layers->ActivateLine(line);
        return true;
    }
    const int line = lineOf(data, kClippingMimeType);
    if (line < 0 || static_cast<std::size_t>(line) >= image.m_clipboardHistory.size()) return false;
    // The point comes in canvas widget coordinates and is converted before the view uses it.
    const QPoint client = hub.toClient(point);
    DropClipping(*view, *image.m_clipboardHistory[static_cast<std::size_t>(line)], {client.x(), client.y()});
    hub.refreshCanvas();
    hub.focusView();
    return true;
}

void AcceptPanelDrops(PanelHub& hub, CLayerPanel* layers) {
    QWidget* canvas = hub.canvas();
    if (!canvas) return;
    canvas->setAcceptDrops(true);
    // The canvas is the filter's parent and destroys it. The filter keeps layers as a plain
    // pointer, so the panel must live as long as the canvas takes drops. Call this once per
    // canvas, as each call adds another filter.
    canvas->installEventFilter(new CanvasDrops(hub, layers, canvas));
}

}  // namespace kel::pixedit
