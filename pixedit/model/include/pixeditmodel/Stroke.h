#pragma once
// The pen-styled free-hand stroke, base of the pen-styled shapes, and the reserved Bezier kind.

#include <cstdint>
#include <memory>

#include "pixeditmodel/Contents.h"

namespace kel::pixedit {

// Path operations of the pen-styled kinds.
inline constexpr std::int32_t kPathStroke = 0;
inline constexpr std::int32_t kPathFill = 1;
inline constexpr std::int32_t kPathStrokeAndFill = 2;

class CStroke : public CContents {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    // A fill of no colour becomes the pen colour in the copy.
    std::unique_ptr<CContents> Clone() const override;
    void RecalcBounds(const raster::Point* pNewPoint) override;
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;

    std::uint32_t m_penStyle = 0;  // end cap, join and line style bits
    std::int32_t m_width = 0;
    raster::ColorRef m_penColour = 0;
    raster::ColorRef m_fillColour = 0;
    std::int32_t m_pathOperation = kPathStroke;

protected:
    void CopyStyleTo(CStroke& copy) const;
    // The mark of a one-point stroke: one pixel at width 1, else a square (pen style set) or a
    // circle the width across.
    void DrawDab(raster::DeviceContext& dc, const raster::Point& p) const;
};

// Reserved: no tool makes it and it has no geometry of its own; its Clone is the stroke's.
class CBezierCurve : public CStroke {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }
    // A copy of this exact class.
    virtual std::unique_ptr<CBezierCurve> Duplicate() const;
};

}  // namespace kel::pixedit
