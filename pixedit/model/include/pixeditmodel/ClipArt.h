#pragma once
// Drawing objects that carry pixels or text rather than pen strokes: a piece of the layer cut or
// copied through the selection (CClipArt), a picture placed with the Picture tool (CImageEx) and a
// text block placed with the Text tool (CTextEx). Each floats as the view's drawing until it is
// committed; its bitmaps, regions and the fonts it makes while drawing are its own.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelraster/Text.h"
#include "pixeditmodel/Contents.h"

namespace kel::pixedit {

// The first control point is the anchor, the centre of the cut area. The shapes and flags come
// from the selection (CSelection::FillClipArt), the bitmap from the layer (CaptureFrom).
class CClipArt : public CContents {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    std::unique_ptr<CContents> Clone() const override;
    // Centres the shapes on the anchor, rebuilds the clip region from them and takes its box as
    // the bounds; the argument is ignored.
    void RecalcBounds(const raster::Point* pNewPoint) override;
    // Selects the clip region as pDC's clip (the caller resets it) and draws the bitmap at the
    // bounds' top-left, leaving out the transparent colour when the flag is set.
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;
    // Moves the bounds, points, shapes and clip region.
    void Offset(const raster::Point& delta, bool bForce) override;

    // Replaces the bitmap by one of the bounds' size holding pSrcDC's pixels at the bounds.
    void CaptureFrom(const raster::DeviceContext* pSrcDC);

    std::int32_t m_transparent = 0;
    raster::ColorRef m_transparentColour = 0;
    std::vector<raster::Rect> m_shapes;
    std::vector<std::uint32_t> m_shapeFlags;
    std::unique_ptr<raster::Region> m_pClipRegion;
    raster::Bitmap32 m_bitmap;  // empty: none
};

// The first control point is the anchor, where the user clicked. The insertion dialog fills the
// bitmap, the four corners and the clip region in the bitmap's coordinates and the transparency;
// RecalcBounds(anchor) then centres the picture on the anchor once.
class CImageEx : public CContents {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    std::unique_ptr<CContents> Clone() const override;
    // Null: nothing. Else the bounds become (0, 0, X, Y) of the corners' largest x and y, the
    // corners are made relative to the picture's centre and the bounds and clip region are moved
    // so that the centre lies on the anchor.
    void RecalcBounds(const raster::Point* pNewPoint) override;
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;
    // Moves the bounds, points and clip region; the corners are relative and stay.
    void Offset(const raster::Point& delta, bool bForce) override;

    std::int32_t m_transparent = 0;
    raster::ColorRef m_transparentColour = 0;
    raster::Bitmap32 m_bitmap;
    std::array<raster::Point, 4> m_corners{};
    raster::Region m_clipRegion;
};

// The first control point is the anchor, where the user clicked. The insertion dialog fills the
// text (lines separated by carriage return and line feed), the font, the colour, the bounds
// relative to the anchor and one position per line relative to the anchor.
class CTextEx : public CContents {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    // A line position that stands for none.
    static constexpr raster::Point kNoPosition{-1, -1};

    std::unique_ptr<CContents> Clone() const override;
    // Null: nothing. Else the bounds, relative to the anchor until now, are moved by it.
    void RecalcBounds(const raster::Point* pNewPoint) override;
    // Each line k in the font and colour at the anchor plus position k, the background left as it
    // is. A line without a position is not drawn. An empty text draws nothing and makes no font.
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;

    // The lines of a text with their numbers: a carriage return with a line feed, either alone,
    // ends a line, so "A\r\n\r\nB" is "A" (0), "" (1) and "B" (2).
    static std::vector<std::pair<std::size_t, std::string_view>> Lines(std::string_view text);

    std::vector<raster::Point> m_linePositions;
    raster::ColorRef m_textColour = 0;
    std::string m_text;  // UTF-8
    raster::LogFont m_font;
};

}  // namespace kel::pixedit
