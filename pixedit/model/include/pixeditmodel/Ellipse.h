#pragma once
// Ellipses, axis-aligned or rotated, and the reserved arc kind. Control points: p0 and p1 the ends
// of the first axis, p2 and p3 derived, p4 a corner of the box the ellipse is inscribed in.

#include <cstdint>
#include <memory>
#include <vector>

#include "pixeditmodel/Curve.h"

namespace kel::pixedit {

class CEllipseEx : public CCurve {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    std::unique_ptr<CContents> Clone() const override;
    // Marks at the four axis ends (rotated) or the four side middles (axis-aligned).
    void DrawHandles(raster::DeviceContext* pDC, const raster::DeviceContext* pMapDC, raster::ColorRef colour,
                     const raster::Rect* pUpdateRect) const override;
    // Axis-aligned first axis: a six-point outline (two box corners, four side middles); rotated:
    // the thirteen Bezier points of the four quarters.
    void RecalcBounds(const raster::Point* pNewPoint) override;
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;
    void Offset(const raster::Point& delta, bool bForce) override;

    std::uint32_t m_bezierMode = 0;  // 1: the outline holds Bezier points
    std::vector<raster::Point> m_handles;

protected:
    void CopyEllipseTo(CEllipseEx& copy) const;
};

// Reserved: no tool makes it and it has no geometry of its own; its Clone is the ellipse's.
class CArcEx : public CEllipseEx {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }
    // A copy of this exact class.
    virtual std::unique_ptr<CArcEx> Duplicate() const;
};

}  // namespace kel::pixedit
