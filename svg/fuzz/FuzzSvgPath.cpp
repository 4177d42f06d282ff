// Path data, a transform list and stroke settings from the input, filled and stroked into a
// 64 x 64 frame under both fill rules and with dashes. The frame's pixels live in their own
// allocation, so a write outside it is caught; every scanline row and column mark must be empty
// afterwards and the arena's blocks intact.
//
// Input: flags (bit 0 even-odd, bit 1 non-scaling), width (1/8 px), cap, join, miter limit
// (1/4), dash count (at most 6), dashes and offset (16-bit, 1/16 px), then the transform text,
// "|", and the path data.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgPath.h"
#include "SvgPathData.h"
#include "SvgRenderer.h"
#include "SvgSurface.h"

using namespace kel::svg;

namespace {

constexpr std::int32_t kSide = 64;

std::int16_t word(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    std::uint8_t flags = data[0];
    std::size_t dashCount = data[5] % 7;
    std::size_t header = 6 + 2 * dashCount + 2;
    if (size < header) return 0;
    std::vector<SvgFixed> dashes;
    for (std::size_t i = 0; i < dashCount; ++i) dashes.push_back(word(data + 6 + 2 * i) * 4096);
    SvgFixed offset = word(data + 6 + 2 * dashCount) * 4096;
    std::string text(reinterpret_cast<const char*>(data + header), size - header);
    std::size_t bar = text.find('|');
    std::string transform = bar == std::string::npos ? std::string() : text.substr(0, bar);
    std::string pathData = bar == std::string::npos ? text : text.substr(bar + 1);

    std::vector<std::uint64_t> block(1 << 15);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    SvgSurface* surface = svgSurfaceCreate(arena, kSide, kSide, 4, true);
    SvgRenderer* renderer = svgRendererCreate(arena, nullptr, surface);
    if (renderer == nullptr) std::abort();
    std::vector<std::uint32_t> pixels(kSide * kSide, 0xFF000000u);
    surface->pixels = pixels.data();

    SvgMatrix* matrix = nullptr;
    SvgTransformParse how{false, false};
    if (svgTransformListParse(arena, transform.c_str(), 0, &matrix, &how) == kValueOk && matrix != nullptr &&
        !how.constrained)
        renderer->transform = *matrix;
    svgMatrixFree(arena, matrix);

    SvgPath* path = nullptr;
    svgPathDataParse(arena, pathData.c_str(), 0, &path, false);
    if (path != nullptr) {
        renderer->evenOdd = flags & 1;
        renderer->nonScaling = (flags >> 1) & 1;
        renderer->fillOpacity = (flags & 4) ? 128 : 255;
        renderer->strokeOpacity = (flags & 8) ? 200 : 255;
        svgRendererSetFillColour(renderer, 0xFF3060C0u);
        svgRendererSetStrokeColour(renderer, 0xFFFFFFFFu);
        svgRendererSetStrokeWidth(renderer, data[1] * 8192);
        renderer->lineCap = data[2] % 3;
        renderer->lineJoin = data[3] % 3;
        renderer->miterLimit = data[4] * 16384;
        renderer->dashes = dashes.empty() ? nullptr : dashes.data();
        renderer->dashCount = static_cast<std::uint32_t>(dashes.size());
        renderer->dashOffset = offset;
        svgDrawPath(renderer, path);
        renderer->evenOdd = !renderer->evenOdd;
        renderer->dashes = nullptr;
        svgDrawPath(renderer, path);
        svgPathClear(arena, path);
        svgArenaFree(arena, path);
    }
    for (std::int32_t y = 0; y < kSide; ++y) {
        const SvgRasterRow& row = renderer->rows[y];
        if (row.first != nullptr || row.leftCover != 0 || row.rightCover != 0) std::abort();
    }
    // And no column is left marked for the next row's sweep.
    for (std::int32_t w = 0; w <= kSide / 64; ++w)
        if (renderer->columnBits[w] != 0) std::abort();
    // Writes outside the scanline tables would land in the arena's own blocks.
    if (!svgArenaCheck(arena)) std::abort();
    svgRendererDestroy(renderer);
    svgSurfaceDestroy(arena, surface);
    return 0;
}
