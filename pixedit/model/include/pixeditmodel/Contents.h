#pragma once
// The base of the editor's drawing objects: what every tool builds before anything reaches a
// layer. An object holds its bounding rectangle (image pixels, right and bottom exclusive) and its
// control points; the kinds add their style and computed geometry. Objects are owned through
// std::unique_ptr<CContents> and deleted through the virtual destructor.

#include <cstdint>
#include <memory>
#include <vector>

#include "kelraster/DeviceContext.h"
#include "kelraster/Region.h"
#include "pixeditmodel/PixArchive.h"

namespace kel::pixedit {

// The largest coordinate an object read from an archive may hold, either sign: far beyond any image
// the editor edits, and small enough that drawing what was read stays quick. An archive with
// others is refused.
inline constexpr std::int32_t kMaxArchiveCoordinate = 1 << 16;

// A colour of this value or more stands for no colour.
inline constexpr raster::ColorRef kNoColour = 0x1000000;

class CContents : public CObject {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }
    // Every kind stores the bounding rectangle and the points; reading replaces only those, and
    // fails on a coordinate beyond kMaxArchiveCoordinate.
    bool Serialize(PixArchive& ar) override;

    // A deep copy.
    virtual std::unique_ptr<CContents> Clone() const;
    // Handle marks on the screen context pDC, the points mapped through pMapDC (the view's
    // mapping; null: none). The base marks the four corners of the bounding rectangle.
    virtual void DrawHandles(raster::DeviceContext* pDC, const raster::DeviceContext* pMapDC,
                             raster::ColorRef colour, const raster::Rect* pUpdateRect) const;
    // Updates the bounds and computed geometry; pNewPoint is the point just appended, or null to
    // recompute everything.
    virtual void RecalcBounds(const raster::Point* pNewPoint);
    // True when the logical point lies within 4 device pixels (through pDC's mapping) of a control
    // point or of a segment between two, inside that segment's bounding box.
    virtual bool HitTest(const raster::DeviceContext* pDC, const raster::Point& point) const;
    // The handle under the point: always -1.
    virtual int HitTestHandle(const raster::DeviceContext* pDC, const raster::Point& point, int nReserved1,
                              int nReserved2) const;
    // Renders the whole object into pDC (image pixels, no mapping).
    virtual void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const;
    // Moves the object; nothing when bForce is false and the delta is (0, 0).
    virtual void Offset(const raster::Point& delta, bool bForce);

    raster::Rect m_bounds;
    std::vector<raster::Point> m_points;

protected:
    // The points' extent inflated by the margin, and by 1 more to the right and bottom.
    void BoundsFromPoints(std::int32_t margin);
};

}  // namespace kel::pixedit
