#pragma once
// The drawing objects of the morph decoder: one per kind of morph shape, each drawing the shape
// it is pointed at onto a device context, as the frame's colour picture (draw) or as its
// transparency mask (drawMask, white where the shape covers, with the mask context's own pen).
// Colours are the stream's values >> 8, read as COLORREF values; a fill of kMorphNoColour draws
// the outline only. The shapes' width attribute is not used: the pen is always one pixel wide.

#include <array>
#include <span>

#include "kelforgedecoders/MorphEngine.h"
#include "kelraster/DeviceContext.h"

namespace kel::forge {

class KelSimMorphShape {
public:
    virtual ~KelSimMorphShape() = default;

    // The shape the next draw or drawMask draws; the record must outlive those calls.
    void setShape(const MorphShape* shape) { m_shape = shape; }
    const MorphShape* shape() const { return m_shape; }

    // False when there is no shape or the drawing call failed.
    virtual bool draw(raster::DeviceContext& dc) = 0;
    virtual bool drawMask(raster::DeviceContext& dc) = 0;

protected:
    KelSimMorphShape() = default;
    KelSimMorphShape(const KelSimMorphShape&) = delete;
    KelSimMorphShape& operator=(const KelSimMorphShape&) = delete;

    // The shape's points in device coordinates; empty without a shape.
    std::span<const raster::Point> points();
    // Selects the shape's pen and brush (draw) or a hollow or white brush (drawMask) for the
    // call, then restores what was selected.
    template <typename Call>
    bool withColours(raster::DeviceContext& dc, Call call);
    template <typename Call>
    bool withMaskBrush(raster::DeviceContext& dc, Call call);

    const MorphShape* m_shape = nullptr;

private:
    std::array<raster::Point, 255> m_points{};
};

// Rectangle from point 0 to point 1.
class KelSimRectShape final : public KelSimMorphShape {
public:
    bool draw(raster::DeviceContext& dc) override;
    bool drawMask(raster::DeviceContext& dc) override;
};

// The ellipse inscribed in the box from point 0 to point 1.
class KelSimEllipseShape final : public KelSimMorphShape {
public:
    bool draw(raster::DeviceContext& dc) override;
    bool drawMask(raster::DeviceContext& dc) override;
};

// The closed polygon over all points, filled by the even-odd rule.
class KelSimPolygonShape final : public KelSimMorphShape {
public:
    bool draw(raster::DeviceContext& dc) override;
    bool drawMask(raster::DeviceContext& dc) override;
};

// The open line through all points, never filled.
class KelSimPolylineShape final : public KelSimMorphShape {
public:
    bool draw(raster::DeviceContext& dc) override;
    bool drawMask(raster::DeviceContext& dc) override;
};

}  // namespace kel::forge
