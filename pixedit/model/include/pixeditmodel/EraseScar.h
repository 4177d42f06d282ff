#pragma once
// The Eraser tool's trace: a rectangle or ellipse of the eraser's size swept along the samples in
// the erasing colour.

#include <cstdint>
#include <memory>

#include "pixeditmodel/Contents.h"

namespace kel::pixedit {

class CEraseScar : public CContents {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    std::unique_ptr<CContents> Clone() const override;
    void RecalcBounds(const raster::Point* pNewPoint) override;
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;

    std::uint32_t m_square = 0;  // nonzero: rectangular eraser
    raster::ColorRef m_colour = 0;
    std::int16_t m_width = 0;
    std::int16_t m_height = 0;
};

}  // namespace kel::pixedit
