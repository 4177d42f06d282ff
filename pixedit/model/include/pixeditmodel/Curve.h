#pragma once
// Pen-styled shapes drawn from a computed outline: the curve base and the interpolating spline.
// With at most two control points they behave as strokes.

#include <memory>
#include <vector>

#include "pixeditmodel/Stroke.h"

namespace kel::pixedit {

class CCurve : public CStroke {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    std::unique_ptr<CContents> Clone() const override;
    // Bounds of the outline with the margin width / 2 + 1.
    void RecalcBounds(const raster::Point* pNewPoint) override;
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;
    void Offset(const raster::Point& delta, bool bForce) override;

    // The polyline that is drawn, computed from the control points.
    std::vector<raster::Point> m_outline;

protected:
    void CopyCurveTo(CCurve& copy) const;
    // The outline as one polyline in a path, with the path operation.
    void DrawOutline(raster::DeviceContext& dc) const;
};

// The smooth curve through the control points (a cubic Hermite spline whose tangents come from
// ten Jacobi sweeps, in single precision). Repeated consecutive points count once.
class CSpline : public CCurve {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    std::unique_ptr<CContents> Clone() const override;
    void RecalcBounds(const raster::Point* pNewPoint) override;
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;

    // The most steps one segment is cut into.
    static constexpr std::int32_t kMaxSteps = 4096;

private:
    std::vector<raster::Point> DistinctPoints() const;
};

}  // namespace kel::pixedit
