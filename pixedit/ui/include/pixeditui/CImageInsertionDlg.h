#pragma once
// The Image Insertion dialog without its window: the loaded picture, mirrored, flipped and turned
// in 5-degree steps into the Picture tool's bitmap, corners and outline, snapped to a fixed palette,
// and the preview's scrolling and the pick of the transparent colour.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/Region.h"

namespace kel::pixedit {

// What the dialog reads of the editor frame.
struct InsertionFrame {
    std::vector<raster::ColorRef> palette;  // empty: true colour
    bool flexibility = false;
    int colourDepth = 24;
    // The palette may have to take new colours; called once per transform that noted any.
    std::function<void()> onPaletteChanged;
};

class CImageInsertionDlg {
public:
    static constexpr int kAngleSteps = 72;

    CImageInsertionDlg(const InsertionFrame& frame, raster::ColorRef transparentColor,
                       raster::ColorRef secondColor, raster::Bitmap32* result, raster::Region* outline,
                       std::array<raster::Point, 4>* corners);

    // The angle knob's label of a position: "0", else 360 - 5 x step.
    static std::string AngleLabel(int step);
    // Turns the points about the centre by the angle (radians, counter-clockwise on the screen),
    // each coordinate rounded half away from zero; the last point first.
    static void RotatePoints(double angle, raster::Point centre, std::span<raster::Point> points);

    // Loads the picture and transforms it. A failure leaves everything as it was and writes the
    // reason into the status line.
    bool LoadImage(const std::filesystem::path& path);
    // Mirror, flip, angle or transparency changed (nothing without a picture).
    void Transform();
    void SetAngleStep(int step);
    void ToggleTransparent();
    // The colour popup's left pick or accept.
    void PopupPicked(raster::ColorRef colour);

    // The preview: its client size (set by the window before a transform), where the result's
    // top-left is drawn, a drag from one point to the next, and a release in pick mode.
    void SetPreviewSize(int width, int height);
    raster::Point PreviewOrigin() const;
    void Pan(raster::Point from, raster::Point to);
    // The preview's scroll bars: shown while the result is larger than the client in that
    // direction, over 0 .. result extent - client with the client as the page.
    struct ScrollBar {
        bool shown = false;
        int maximum = 0;
        int page = 0;
        int position = 0;
    };
    ScrollBar ScrollBarOf(bool horizontal) const;
    // A scroll bar's action: a line or a page back or forth, or the thumb dragged to a position.
    enum class ScrollAction { LineBack, LineForth, PageBack, PageForth, Track };
    void Scroll(bool horizontal, ScrollAction action, int track = 0);
    void PickRelease(raster::Point point);

    bool HasPicture() const { return m_source.hasBitmap(); }
    const raster::Bitmap32& Source() const { return m_source; }
    const raster::Bitmap32* Result() const { return m_result; }
    const raster::Region* Outline() const { return m_outline; }

    int angleStep = 0;
    bool flip = false;
    bool mirror = false;
    bool pick = false;
    bool transparent = false;
    raster::ColorRef transparentColor = 0;
    std::string statusText;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int scrollX = 0;
    int scrollY = 0;
    int lastX = -1;
    int lastY = -1;
    int previewWidth = 0;
    int previewHeight = 0;

private:
    const InsertionFrame& m_frame;
    raster::Bitmap32 m_source;
    raster::Bitmap32* m_result;
    raster::Region* m_outline;
    std::array<raster::Point, 4>* m_corners;
};

}  // namespace kel::pixedit
