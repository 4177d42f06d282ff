#pragma once
// The editor's selection: rectangles and ellipses, each added to or taken from the area in order,
// with the area built as a region in image pixels (the clip of drawing into the layer) and in
// screen pixels at the view's mapping (for the moving dashed outline). It is not a drawing object
// and stores nothing in files.

#include <cstdint>
#include <memory>
#include <vector>

#include "kelraster/DeviceContext.h"
#include "kelraster/Region.h"

namespace kel::pixedit {

// Shape flags.
inline constexpr std::uint32_t kSelectionEllipse = 0x8;   // an ellipse inscribed in its rectangle
inline constexpr std::uint32_t kSelectionSubtract = 0x4;  // taken from the area (else added)

class CClipArt;

// The area of shapes with their flags, in image pixels (pMapDC null) or mapped through pMapDC: each
// shape's rectangle normalised and widened by 1 to the right and bottom, an ellipse when flagged
// and neither width nor height is zero; the first shape is added, each further one taken away
// when it has kSelectionSubtract, else added.
raster::Region ShapeArea(const std::vector<raster::Rect>& shapes, const std::vector<std::uint32_t>& flags,
                         const raster::DeviceContext* pMapDC);

class CSelection {
public:
    CSelection() = default;
    virtual ~CSelection() = default;
    CSelection(const CSelection&) = delete;
    CSelection& operator=(const CSelection&) = delete;

    // Rebuilds only the screen region through the mapping of pMapDC (null: no mapping), when one
    // exists.
    virtual void UpdateScreenRegion(const raster::DeviceContext* pMapDC);
    // Rebuilds the region, the screen region and the bounds from the shapes and returns the kind
    // of the area. With bDiscardEmpty and an empty area the selection is cleared. Without shapes
    // both regions are cleared and the area is empty.
    virtual raster::RegionKind Rebuild(const raster::DeviceContext* pMapDC, bool bDiscardEmpty);
    // Frames the screen region, one pixel wide, with the 8 x 8 dash tile of the phase: the colour
    // on four of every eight diagonals, its inverse between.
    virtual void DrawOutline(raster::DeviceContext* pDC, int nPhase, raster::ColorRef colour);
    // Moves every shape; nothing when bForce is false and the delta is (0, 0). The caller
    // rebuilds.
    virtual void Offset(const raster::Point& delta, bool bForce);

    // The dash tile of the phase (b = phase & 7): pixel (x, y) has the colour when (x - y) mod 8 is
    // b, b + 1, b + 2 or b + 3 (mod 8), else colour XOR 0xFFFFFF.
    static void MakeOutlineTile(raster::Bitmap32& tile, int nPhase, raster::ColorRef colour);

    // Copies the shapes, their flags and the bounds into the clip art; its transparency becomes
    // (bTransparent, colour) when colour is below 0x1000000, else the selection's own.
    void FillClipArt(CClipArt* pArt, bool bTransparent, raster::ColorRef colour) const;

    std::vector<raster::Rect> m_shapes;
    std::vector<std::uint32_t> m_shapeFlags;
    std::int32_t m_transparent = 0;
    raster::ColorRef m_transparentColour = 0;
    raster::Rect m_bounds;
    std::unique_ptr<raster::Region> m_screenRegion;
    std::unique_ptr<raster::Region> m_region;
};

}  // namespace kel::pixedit
