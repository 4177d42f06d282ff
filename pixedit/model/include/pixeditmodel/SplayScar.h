#pragma once
// The Airbrush tool's trace: random dots around every sample. Each dab keeps its own seed, so a
// trace redrawn paints the same dots; a seed of 0 or less continues the shared R250 sequence.

#include <cstdint>
#include <memory>
#include <vector>

#include "pixeditmodel/Contents.h"

namespace kel::pixedit {

class CSplayScar : public CContents {
public:
    static const RuntimeClass kClass;
    const RuntimeClass* GetRuntimeClass() const override { return &kClass; }

    // The copy keeps the density modulo 100.
    std::unique_ptr<CContents> Clone() const override;
    void RecalcBounds(const raster::Point* pNewPoint) override;
    // A density of 0 paints nothing.
    void Draw(raster::DeviceContext* pDC, const raster::Rect* pUpdateRect) const override;

    std::int16_t m_width = 0;
    std::int16_t m_height = 0;
    std::uint32_t m_round = 0;  // nonzero: only inside the ellipse of the spray's size
    raster::ColorRef m_colour = 0;
    std::uint32_t m_density = 0;         // a percentage
    std::vector<std::uint32_t> m_seeds;  // one per control point
};

}  // namespace kel::pixedit
