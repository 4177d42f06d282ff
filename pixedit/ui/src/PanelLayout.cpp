/*
 * Holds the arithmetic and the rules behind the panels, apart from the widgets: rectangles for
 * tool buttons, colour wells, sections and previews, and the operations on the layer list. The
 * geometry functions derive positions from sizes, often one from another down the column. The
 * layer operations check a condition first and return false if it fails; otherwise they change the
 * PixeditImage and ask it to refresh. List positions are called lines, and one extra line follows
 * the last layer.
 */
#include "pixeditui/PanelLayout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "pixedit/PixeditImage.h"
#include "pixedit/ToolDispatch.h"

namespace kel::pixedit {

namespace {

// A colour as 5-6-5 work keeps it.
constexpr raster::ColorRef kMask565 = 0x00F8FCF8;

int mulDiv(int value, int numerator, int denominator) {
    // The product is taken in 64 bits so it cannot overflow, and half the denominator rounds to
    // nearest for non-negative values: 50 * 6 / 4 gives 75, and 14 * 13 / 8 = 22.75 gives 23.
    const long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>((product + denominator / 2) / denominator);
}

int layerCount(const PixeditImage& image) {
    return static_cast<int>(image.m_layers.size());
}

int selectedLayer(const PixeditImage& image) {
    const int line = image.m_nSelectedLine;
    // The selected line may be the extra line or out of range; both become -1, so callers can
    // index m_layers with any result from 0 up.
    return line >= 0 && line < layerCount(image) ? line : -1;
}

void refreshAfterReorder(PixeditImage& image) {
    image.RefreshLayer(image.m_pActiveView);
    image.RefreshImagePreview();
    if (image.m_pRepaint) image.m_pRepaint->LayerListChanged();
}

}  // namespace

std::vector<raster::ColorRef> PaletteColours(const PixeditImage& image) {
    std::vector<raster::ColorRef> colours;
    // The count is capped at 256 whatever entryCount says.
    for (int i = 0; i < image.palette.entryCount && i < 256; ++i) {
        const PaletteEntry& entry = image.palette.entries[static_cast<std::size_t>(i)];
        // Red goes in the low byte: red 0x12, green 0x34, blue 0x56 gives 0x00563412.
        colours.push_back(static_cast<raster::ColorRef>(entry.red | (entry.green << 8) | (entry.blue << 16)));
    }
    return colours;
}

QSize DialogUnitsToPixels(QSize units, DialogBaseUnits base) {
    // A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the
    // base height.
    return {mulDiv(units.width(), base.x, 4), mulDiv(units.height(), base.y, 8)};
}

// ---- Tool box

const char* ToolButtonTip(std::int32_t toolId) {
    switch (toolId) {
        case 10170:
            return "Marquee";
        case 10180:
            return "Magic Wand";
        case 10010:
            return "Eraser";
        case 10020:
            return "Brush";
        case 10040:
            return "Pen";
        case 10030:
            return "Airbrush";
        case 10050:
            return "Line";
        case 10060:
            return "Spline";
        case 10090:
            return "Ellipse";
        case 10080:
            return "Rectangle";
        case 10110:
            return "Text";
        case 10120:
            return "Picture";
        case 10130:
            return "Paint Bucket";
        case 10140:
            return "Eyedropper";
        case 10150:
            return "Pan";
        case 10160:
            return "Zoom";
        default:
            return "";
    }
}

// Buttons run in two columns, even indices on the left, with uneven gaps between the rows. For a
// client width of 73, right is 36 and width 32, so the columns start at 4 and 37 and leave 4
// pixels on both outer sides. Index 4 is in row 2, at top 7 + 35 + 33 = 75. The gap table covers
// eight rows; later ones would share the eighth row's top.
QRect ToolButtonRect(int index, int clientWidth) {
    static constexpr int kGaps[] = {3, 1, 3, 1, 3, 3, 3};
    const int row = index / 2;
    int top = 7;
    for (int i = 0; i < row && i < 7; ++i) top += 32 + kGaps[i];
    const int right = (clientWidth - 1) / 2;
    const int width = right - 4;
    const int left = index % 2 == 0 ? 4 : clientWidth - right;
    return {left, top, width, 32};
}

QRect ColourWellsRect(int clientWidth) {
    const QRect pan = ToolButtonRect(14, clientWidth);
    const int width = clientWidth - 6;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap. Button
    // 14 starts the eighth row at 248, so the wells begin at 284.
    return {2, pan.bottom() + 1 + 4, width, static_cast<int>(0.72 * width)};
}

QRect OptionPanelRect(int clientWidth) {
    const QRect wells = ColourWellsRect(clientWidth);
    const int width = clientWidth - 6;
    return {2, wells.bottom() + 1 + 3, width, 5 * width};
}

ColourWells ColourWellsLayout(QSize client, int mouseButtons) {
    ColourWells result;
    // At least one well and at most three, whatever button count is reported.
    const int buttons = std::clamp(mouseButtons, 1, 3);
    const int dx = client.width() / 7;
    const int dy = client.height() / 5;
    // This constructor takes inclusive corners, hence the - 1. A 70 x 50 client has insets of 10
    // and an area 50 wide; three wells get 16 each and the last 2 pixels belong to none.
    result.area = QRect(QPoint(dx, dy), QPoint(client.width() - dx - 1, client.height() - dy - 1));
    const int width = result.area.width() / buttons;
    for (int i = 0; i < buttons; ++i)
        result.wells.emplace_back(result.area.left() + i * width, result.area.top(), width,
                                  result.area.height());
    if (buttons == 1)
        result.slotOf = {0};
    else if (buttons == 2)
        result.slotOf = {0, 1};
    else
        result.slotOf = {0, 2, 1};
    return result;
}

int ColourWellSlot(const ColourWells& wells, QPoint point) {
    for (std::size_t i = 0; i < wells.wells.size(); ++i)
        if (wells.wells[i].contains(point)) return wells.slotOf[i];
    return -1;
}

// ---- Sections

void SectionLayout::Add(int width, int height) {
    // A new section starts below the present ones, counting collapsed ones at caption height only.
    int top = 0;
    for (const Section& section : m_sections) top += section.collapsed ? kCollapsedHeight : section.height;
    m_sections.push_back({width, height, top, height, false});
}

void SectionLayout::SetCollapsed(std::size_t index, bool collapsed) {
    if (index >= m_sections.size()) return;
    Section& section = m_sections[index];
    section.collapsed = collapsed;
    const int now = collapsed ? kCollapsedHeight : section.height;
    // Working from the height shown now makes a repeated call with the same state harmless: d is 0
    // and nothing moves.
    const int d = now - section.shown;
    section.shown = now;
    for (std::size_t i = index + 1; i < m_sections.size(); ++i) {
        Section& below = m_sections[i];
        below.top += d;
        // An open last section absorbs the change so that its bottom edge stays put. If a section
        // above loses 150 pixels, the last one moves up 150 and grows by 150.
        if (i + 1 == m_sections.size() && !below.collapsed) {
            below.height -= d;
            below.shown = below.height;
        }
    }
}

void SectionLayout::Resize(QSize bar) {
    // Sizes that add up to 10 or less are ignored, so a bar that is barely laid out does not wipe
    // the last section's height.
    if (m_sections.empty() || bar.width() + bar.height() <= 10) return;
    Section& last = m_sections.back();
    // The last section gets the rest of the bar: 600 high with its top at 450 leaves 150. While
    // collapsed it only remembers this height, for when it opens again.
    last.height = std::max(bar.height() - last.top, 0);
    if (!last.collapsed) last.shown = last.height;
}

QSize SectionLayout::PreferredSize() const {
    int width = 0;
    int height = 0;
    for (const Section& section : m_sections) {
        width = std::max(width, section.width);
        height += section.shown;
    }
    return {width + 2, height};
}

QRect SectionLayout::Geometry(std::size_t index) const {
    if (index >= m_sections.size()) return {};
    const Section& section = m_sections[index];
    return {0, section.top, section.width, section.shown};
}

// ---- Preview

void PreviewScroll::Update(QSize viewport, QSize image) {
    lastY = image.height() - 1;
    // An axis that needs a scroll bar starts centred: an image 300 high in a viewport of 200
    // starts at 50. Other axes start at 0.
    scrollY = BarShown(viewport.height(), image.height()) ? (image.height() - viewport.height()) / 2 : 0;
    lastX = image.width() - 1;
    scrollX = BarShown(viewport.width(), image.width()) ? (image.width() - viewport.width()) / 2 : 0;
}

void PreviewScroll::Pan(QPoint delta, QSize client) {
    // The floor of 0 keeps the bounds in order; std::clamp is undefined when the upper one is
    // below the lower.
    const int maxX = std::max(lastX - client.width(), 0);
    const int maxY = std::max(lastY - client.height(), 0);
    scrollX = std::clamp(scrollX + delta.x(), 0, maxX);
    scrollY = std::clamp(scrollY + delta.y(), 0, maxY);
}

QPoint PreviewScroll::Origin(QSize client) const {
    const QSize image = imageSize();
    // An axis where the image is smaller than the client is centred, 120 in 200 giving 40;
    // otherwise drawing starts at 0.
    return {image.width() < client.width() ? (client.width() - image.width()) / 2 : 0,
            image.height() < client.height() ? (client.height() - image.height()) / 2 : 0};
}

// ---- Layer list

int LayerLineCount(const PixeditImage& image) {
    // The extra line after the last layer is a valid line but has no entry in m_layers, so test
    // with IsLayerLine() before indexing.
    return layerCount(image) + 1;
}

bool IsLayerLine(const PixeditImage& image, int line) {
    return line >= 0 && line < layerCount(image);
}

bool LayerDragBegins(const PixeditImage& image, int line, bool inStrip) {
    return !inStrip && IsLayerLine(image, line);
}

DragCursor LayerDragCursor(const PixeditImage& image, int from, bool insideList, int target, bool ctrl,
                           bool overCanvas) {
    if (!IsLayerLine(image, from)) return DragCursor::Stop;
    if (!insideList) return overCanvas ? DragCursor::Move : DragCursor::Stop;
    if (target < 0 || target >= LayerLineCount(image) || target == from) return DragCursor::Stop;
    // A copy may land on the extra line, which appends it, but needs room under the limit. A move
    // must land on a layer line.
    if (ctrl) return layerCount(image) < kLayerLineLimit ? DragCursor::Copy : DragCursor::Stop;
    if (target < from || IsLayerLine(image, target)) return DragCursor::Move;
    return DragCursor::Stop;
}

bool DropLayerLine(PixeditImage& image, int from, int target, bool ctrl) {
    // The drop asks the same function as the cursor, so what the cursor shows inside the list is
    // what the drop does.
    if (LayerDragCursor(image, from, true, target, ctrl, false) == DragCursor::Stop) return false;
    auto& layers = image.m_layers;
    // This refers to the view itself, not to its slot in the vector, so inserting the copy does
    // not disturb it.
    const CPixeditView& source = *layers[static_cast<std::size_t>(from)];
    if (ctrl) {
        std::unique_ptr<CPixeditView> copy = image.AddLayerFrom(source);
        copy->m_crBackground = source.m_crBackground;
        // Without a palette at 16 bits the background keeps only 5-6-5 precision: 0x00FFFFFF
        // becomes 0x00F8FCF8.
        if (image.palette.entryCount == 0 && image.colourDepth == 16) copy->m_crBackground &= kMask565;
        copy->m_bVisible = source.m_bVisible;
        copy->m_bShowOnCanvas = source.m_bShowOnCanvas;
        layers.insert(layers.begin() + target, std::move(copy));
        image.m_nSelectedLine = target;
    } else {
        // The layer lands on the target's line, whichever way it moved; a target that is no layer
        // line was refused above, so the layer never leaves the list.
        std::unique_ptr<CPixeditView> moved = std::move(layers[static_cast<std::size_t>(from)]);
        layers.erase(layers.begin() + from);
        layers.insert(layers.begin() + target, std::move(moved));
        image.m_nSelectedLine = target;
    }
    image.m_bModified = true;
    refreshAfterReorder(image);
    return true;
}

bool CanAddLayer(const PixeditImage& image) {
    // As the line count is one more than the layer count, this allows adding while there are fewer
    // layers than the limit, the same bound as for a copy.
    return image.m_pActiveView && LayerLineCount(image) <= kLayerLineLimit;
}

bool CanRemoveLayer(const PixeditImage& image) {
    // The last remaining layer cannot be removed.
    return selectedLayer(image) >= 0 && layerCount(image) >= 2;
}

bool CanMoveLayerDown(const PixeditImage& image) {
    const int line = selectedLayer(image);
    return line >= 0 && line < layerCount(image) - 1;
}

bool CanMoveLayerUp(const PixeditImage& image) {
    return selectedLayer(image) > 0;
}

bool AddLayer(PixeditImage& image) {
    if (!CanAddLayer(image)) return false;
    // If activation fails, the image is not marked as modified here and no preview refresh is
    // asked for.
    if (!image.ActivateLayer(nullptr)) return false;
    image.m_bModified = true;
    image.RefreshImagePreview();
    return true;
}

bool RemoveSelectedLayer(PixeditImage& image) {
    if (!CanRemoveLayer(image)) return false;
    const int line = selectedLayer(image);
    auto& layers = image.m_layers;
    CPixeditView* removed = layers[static_cast<std::size_t>(line)].get();
    if (removed == image.m_pActiveView) {
        // A neighbour takes over before the erase destroys the view, or m_pActiveView would
        // dangle. The layer below is preferred, the one above if the last is going. If activation
        // is refused, nothing is removed.
        const int next = line + 1 < layerCount(image) ? line + 1 : line - 1;
        CPixeditView* successor = layers[static_cast<std::size_t>(next)].get();
        if (!image.ActivateLayer(successor, removed)) return false;
    }
    layers.erase(layers.begin() + line);
    image.m_nSelectedLine =
        image.m_pActiveView && image.LineOf(image.m_pActiveView) >= 0 && line >= layerCount(image)
            ? layerCount(image) - 1
            : line;
    image.m_bModified = true;
    refreshAfterReorder(image);
    return true;
}

bool MoveSelectedLayer(PixeditImage& image, int direction) {
    // A positive direction moves down; zero and negative values move up.
    if (direction > 0 ? !CanMoveLayerDown(image) : !CanMoveLayerUp(image)) return false;
    const int line = selectedLayer(image);
    const int other = line + (direction > 0 ? 1 : -1);
    // Only the owning pointers are swapped. The views stay at their addresses, so m_pActiveView
    // remains valid.
    std::swap(image.m_layers[static_cast<std::size_t>(line)],
              image.m_layers[static_cast<std::size_t>(other)]);
    image.m_nSelectedLine = other;
    image.m_bModified = true;
    refreshAfterReorder(image);
    return true;
}

bool ToggleLayerVisible(PixeditImage& image, int line) {
    if (!IsLayerLine(image, line)) return false;
    CPixeditView& layer = *image.m_layers[static_cast<std::size_t>(line)];
    if (layer.m_bVisible) {
        const auto visible = std::count_if(image.m_layers.begin(), image.m_layers.end(),
                                           [](const auto& view) { return view->m_bVisible; });
        // Hiding the only visible layer is refused; showing one needs no count.
        if (visible <= 1) return false;
    }
    layer.m_bVisible = !layer.m_bVisible;
    image.m_bModified = true;
    image.RefreshImagePreview();
    return true;
}

bool ToggleLayerOnCanvas(PixeditImage& image, int line) {
    if (!IsLayerLine(image, line)) return false;
    CPixeditView& layer = *image.m_layers[static_cast<std::size_t>(line)];
    layer.m_bShowOnCanvas = !layer.m_bShowOnCanvas;
    // Only the active view is refreshed. Unlike visibility, this flag neither marks the image as
    // modified nor refreshes the preview.
    image.RefreshLayer(image.m_pActiveView);
    return true;
}

QRect LayerBoxRect(int box, QSize line) {
    const int area = line.width() - kLayerStripWidth;
    const int cx = area + 10 + 20 * box;
    const int cy = line.height() / 2;
    // Boxes are 18 pixels wide at a pitch of 20, centred on the line's height. Box 0 starts 1
    // pixel into the strip and box 1 at 21; a click in the 2-pixel gap between them hits neither.
    return {cx - 9, cy - 9, 18, 18};
}

int LayerBoxAt(QPoint point, QSize line) {
    for (int box = 0; box < 3; ++box)
        if (LayerBoxRect(box, line).contains(point)) return box;
    return -1;
}

QRect FitThumbnail(QRect area, QSize image) {
    if (image.isEmpty() || area.isEmpty()) return {};
    // The area relatively narrower than the image: its full width, the height centred.
    if (static_cast<long long>(area.width()) * image.height() <
        static_cast<long long>(image.width()) * area.height()) {
        const int height =
            static_cast<int>(static_cast<long long>(area.width()) * image.height() / image.width());
        return {area.left(), area.top() + (area.height() - height) / 2, area.width(), height};
    }
    // Here the full height is used and the width centred: a 50 x 200 image in the same area
    // becomes 25 x 100, 37 pixels in.
    const int width =
        static_cast<int>(static_cast<long long>(area.height()) * image.width() / image.height());
    return {area.left() + (area.width() - width) / 2, area.top(), width, area.height()};
}

}  // namespace kel::pixedit
