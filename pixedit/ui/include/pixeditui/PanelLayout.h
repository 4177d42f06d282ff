#pragma once
// The arithmetic of the editor's panels without their windows: the tool box's buttons, colour
// wells and option panel places; the stacked collapsible sections of the panels bar; the true-size
// preview's scroll and pan state; and the layer list's drag-and-drop rules and buttons, which work
// on the image's layer list (its lines are the layers, top first, and one blank line at the end).

#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <cstdint>
#include <vector>

#include "kelraster/Bitmap32.h"

namespace kel::pixedit {

class PixeditImage;

// The platform's smallest window (SM_CXMIN, SM_CYMIN): a floating bar is never smaller.
inline constexpr int kCxMin = 112;
inline constexpr int kCyMin = 27;

// The image's palette entries as colours; none for a true-colour image.
std::vector<raster::ColorRef> PaletteColours(const PixeditImage& image);

// ---- Dialog units

// The dialog base units of a font: average character width and height in pixels.
struct DialogBaseUnits {
    int x = 6;
    int y = 13;
};
// Dialog units to pixels (rounded as MulDiv).
QSize DialogUnitsToPixels(QSize units, DialogBaseUnits base);

// ---- Tool box

// The visible tool buttons in rows of two, left then right, from the top.
inline constexpr std::array<std::int32_t, 16> kToolButtonOrder = {10170, 10180, 10010, 10020, 10040, 10030,
                                                                  10050, 10060, 10090, 10080, 10110, 10120,
                                                                  10130, 10140, 10150, 10160};
// The tool box's size in dialog units.
inline constexpr QSize kToolBoxDialogUnits{50, 360};
// The tool's name as its button's tip ("" for an id without a button).
const char* ToolButtonTip(std::int32_t toolId);
// The place of the index-th button of kToolButtonOrder in a tool box of that client width.
QRect ToolButtonRect(int index, int clientWidth);
// The colour wells panel: 4 pixels below the Pan button; the option panels 3 pixels below it.
QRect ColourWellsRect(int clientWidth);
QRect OptionPanelRect(int clientWidth);

// The wells of a colour wells panel: the frame around them all and one well per mouse button
// (1 to 3) from the left.
struct ColourWells {
    QRect area;
    std::vector<QRect> wells;
    // The colour slot of each well (0 left, 1 right, 2 middle): left, middle, right with three
    // buttons, left and right with two, left alone with one.
    std::vector<int> slotOf;
};
ColourWells ColourWellsLayout(QSize client, int mouseButtons);
// The slot of the well under the point, -1 (the background colour) outside every well.
int ColourWellSlot(const ColourWells& wells, QPoint point);

// ---- Sections of the panels bar

class SectionLayout {
public:
    static constexpr int kCollapsedHeight = 24;
    struct Section {
        int width = 0;
        int height = 0;  // the recorded (expanded) height
        int top = 0;
        int shown = 0;  // the height it has now
        bool collapsed = false;
    };

    // A section placed below the others.
    void Add(int width, int height);
    // The caption's click: the section collapses (24 pixels high) or expands again; the sections
    // below move by the difference and the last one, when expanded, absorbs it.
    void SetCollapsed(std::size_t index, bool collapsed);
    // The bar's new size: the last section reaches its bottom.
    void Resize(QSize bar);
    // Widest section + 2, the sections' heights added.
    QSize PreferredSize() const;
    QRect Geometry(std::size_t index) const;
    const std::vector<Section>& sections() const { return m_sections; }

private:
    std::vector<Section> m_sections;
};

// ---- True-size preview

struct PreviewScroll {
    int lastX = -1;
    int lastY = -1;
    int scrollX = 0;
    int scrollY = 0;

    QSize imageSize() const { return {lastX + 1, lastY + 1}; }
    // Both directions for a viewport: scrolled to the middle where the image is larger, else 0.
    void Update(QSize viewport, QSize image);
    // Whether the bar of a direction is shown (the viewport smaller than the image).
    static bool BarShown(int viewport, int image) { return viewport < image; }
    // A move of the pointer while panning by (last - now), clamped to 0 .. last - client.
    void Pan(QPoint delta, QSize client);
    // Where the image's corner is painted: centred in a direction where it is smaller.
    QPoint Origin(QSize client) const;
};

// ---- Layer list

enum class DragCursor { Stop, Copy, Move };

// The layer panel's lines: the layers and the blank line.
int LayerLineCount(const PixeditImage& image);
bool IsLayerLine(const PixeditImage& image, int line);
// The most lines the list holds (layers and the blank line) while New Layer is enabled.
inline constexpr int kLayerLineLimit = 15;

// A drag may begin on a layer line outside the right 60 pixels of the list.
bool LayerDragBegins(const PixeditImage& image, int line, bool inStrip);
// The cursor while dragging line `from`: inside the list over `target` (-1: no line), or outside
// it (over the canvas or elsewhere).
DragCursor LayerDragCursor(const PixeditImage& image, int from, bool insideList, int target, bool ctrl,
                           bool overCanvas);
// The drop of line `from` on line `target` of the list: with Ctrl a copy of the layer above the
// target; without it the layer moves to the target's place, but only onto a layer line. The moved
// or added line is selected and the previews rebuilt. False when nothing changed.
bool DropLayerLine(PixeditImage& image, int from, int target, bool ctrl);

// The panel's buttons on the selected line.
bool CanAddLayer(const PixeditImage& image);
bool CanRemoveLayer(const PixeditImage& image);
bool CanMoveLayerDown(const PixeditImage& image);
bool CanMoveLayerUp(const PixeditImage& image);
// A new layer above the selected line, activated.
bool AddLayer(PixeditImage& image);
// The selected layer removed (another activated when it was the active one).
bool RemoveSelectedLayer(PixeditImage& image);
// The selected line exchanged with the one below (+1) or above (-1); it stays selected.
bool MoveSelectedLayer(PixeditImage& image, int direction);
// Box 1: the layer leaves or rejoins the image; the last visible layer stays. False when refused.
bool ToggleLayerVisible(PixeditImage& image, int line);
// Box 2: the layer shown on the canvas around the active one, or not.
bool ToggleLayerOnCanvas(PixeditImage& image, int line);

// The three boxes of a layer line of that width and height (right 60-pixel strip); -1 none.
inline constexpr int kLayerStripWidth = 60;
QRect LayerBoxRect(int box, QSize line);
int LayerBoxAt(QPoint point, QSize line);
// The thumbnail's place in an area keeping the image's proportions, centred.
QRect FitThumbnail(QRect area, QSize image);

}  // namespace kel::pixedit
