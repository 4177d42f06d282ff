#pragma once
// The Brush tool's calligraphic trace: a flat nib from -n to +n around every sample, n = h times
// the nib's direction ((1, 0) horizontal, (0, -1) vertical, (1, -1) rising, (1, 1) falling).

#include <cstdint>
#include <memory>

#include "pixeditmodel/Contents.h"

namespace kel::pixedit {

// Nib shapes.
inline constexpr std::int16_t kNibHorizontal = 0;
inline constexpr std::int16_t kNibRising = 1;
inline constexpr std::int16_t kNibVertical = 2;
inline constexpr std::int16_t kNibFalling = -1;

class CBrushEx : public CContents {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    std::unique_ptr<CContents> Clone() const override;
    void RecalcBounds(const raster::Point* pNewPoint) override;
    // One sample: the nib as a line one pixel past its end; more: the parallelogram the nib sweeps
    // along each segment, filled and outlined.
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;

    raster::ColorRef m_colour = 0;
    std::int16_t m_nibShape = kNibHorizontal;  // other values draw as the horizontal nib
    std::int16_t m_nibHalfLength = 0;
};

}  // namespace kel::pixedit
