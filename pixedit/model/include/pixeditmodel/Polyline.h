#pragma once
// Lines and rectangles. A thick pen with flat caps is not drawn as a wide pen: its outline is
// built as pairs of points offset to each side of the control points (mitred at the inner
// points, snapped to whole pixels) and the quads between consecutive pairs are filled.

#include <memory>
#include <vector>

#include "pixeditmodel/Stroke.h"

namespace kel::pixedit {

// One outline pair: the points to the left and right of a control point.
struct OutlinePair {
    raster::Point left;
    raster::Point right;
    friend bool operator==(const OutlinePair&, const OutlinePair&) = default;
};

class CPolyline : public CStroke {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    std::unique_ptr<CContents> Clone() const override;
    // Marks at every control point, centred on its pixel.
    void DrawHandles(raster::DeviceContext* pDC, const raster::DeviceContext* pMapDC, raster::ColorRef colour,
                     const raster::Rect* pUpdateRect) const override;
    void RecalcBounds(const raster::Point* pNewPoint) override;
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;
    void Offset(const raster::Point& delta, bool bForce) override;

    // Empty unless the pen is thicker than 1 with flat caps.
    std::vector<OutlinePair> m_quads;

protected:
    bool HasFlatOutline() const;
    void BoundsFromQuads();
    // The quad between pairs a and b filled with the outline's pen and brush.
    void FillQuad(raster::DeviceContext& dc, const OutlinePair& a, const OutlinePair& b) const;
    void CopyPolylineTo(CPolyline& copy) const;
};

// A rectangle, possibly rotated or sheared: p0, p1, p2 three corners in order, p3 = p2 + p0 - p1,
// p4 a copy of p0.
class CRectangleEx : public CPolyline {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    std::unique_ptr<CContents> Clone() const override;
    // Marks at the four corners, centred on their pixels.
    void DrawHandles(raster::DeviceContext* pDC, const raster::DeviceContext* pMapDC, raster::ColorRef colour,
                     const raster::Rect* pUpdateRect) const override;
    void RecalcBounds(const raster::Point* pNewPoint) override;
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;
};

}  // namespace kel::pixedit
