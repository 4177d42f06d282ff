// Arbitrary bytes as an archive of drawing objects: an 8-byte style header, then objects through
// the object mechanism until the bytes end or a read fails. Each object read gets the header's
// style, has its geometry rebuilt and is drawn into a small layer, its handles onto a zoomed
// screen, hit-tested, copied, moved and written back; what it writes must read again to the same
// bytes. Nothing may crash, hang or read out of bounds; a malformed archive is a failed read.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "kelraster/Bitmap32.h"
#include "kelraster/DeviceContext.h"
#include "pixeditmodel/BrushEx.h"
#include "pixeditmodel/Contents.h"
#include "pixeditmodel/DrawingClasses.h"
#include "pixeditmodel/EraseScar.h"
#include "pixeditmodel/PixArchive.h"
#include "pixeditmodel/SplayScar.h"
#include "pixeditmodel/Stroke.h"

using namespace kel::pixedit;
namespace raster = kel::raster;

namespace {

constexpr std::size_t kHeader = 8;

void applyStyle(CContents& object, std::span<const std::uint8_t> style) {
    if (auto* stroke = dynamic_cast<CStroke*>(&object)) {
        stroke->m_width = style[0] & 0x1F;
        stroke->m_penStyle = (style[1] & 0x3) << 8 | (style[1] >> 2 & 0x3) << 12;
        stroke->m_pathOperation = style[2] % 3;
        stroke->m_penColour = 0x102030;
        stroke->m_fillColour = (style[2] & 0x80) != 0 ? 0xFFFFFFFF : 0x405060;
    } else if (auto* brush = dynamic_cast<CBrushEx*>(&object)) {
        brush->m_nibShape = static_cast<std::int16_t>(style[3] % 4 - 1);
        brush->m_nibHalfLength = static_cast<std::int16_t>(style[4] & 0x7);
    } else if (auto* eraser = dynamic_cast<CEraseScar*>(&object)) {
        eraser->m_square = style[3] & 1;
        eraser->m_width = static_cast<std::int16_t>(style[4] & 0x1F);
        eraser->m_height = static_cast<std::int16_t>(style[5] & 0x1F);
    } else if (auto* spray = dynamic_cast<CSplayScar*>(&object)) {
        spray->m_width = static_cast<std::int16_t>(style[4] & 0x1F);
        spray->m_height = static_cast<std::int16_t>(style[5] & 0x1F);
        spray->m_round = style[3] & 1;
        spray->m_density = style[6];
        for (std::size_t i = 0; i < spray->m_points.size(); ++i)
            spray->m_seeds.push_back(style[7] * 7919u + i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::span<const std::uint8_t> style(data, kHeader);
    PixArchive in(std::span<const std::uint8_t>(data + kHeader, size - kHeader));

    raster::Bitmap32 layer;
    raster::createBitmap32(layer, 48, 48, 0xFFFFFF);
    raster::DeviceContext dc(&layer);
    raster::Bitmap32 screen;
    raster::createBitmap32(screen, 96, 96, 0);
    raster::DeviceContext screenDC(&screen);
    raster::DeviceContext map;
    map.SetMapMode(raster::kMmAnisotropic);
    map.SetWindowExt(1, 1);
    map.SetViewportExt(2, 2);

    while (!in.AtEnd() && !in.failed()) {
        std::unique_ptr<CObject> read = in.ReadObject(DrawingClasses(), &CContents::kClass);
        if (!read) continue;
        auto* object = dynamic_cast<CContents*>(read.get());
        if (!object) std::abort();

        // What was read writes back to the same form.
        PixArchive out;
        object->Serialize(out);
        PixArchive again(out.bytes());
        CContents twin;
        if (!twin.Serialize(again) || !again.AtEnd() || !(twin.m_points == object->m_points) ||
            !(twin.m_bounds == object->m_bounds))
            std::abort();

        applyStyle(*object, style);
        object->RecalcBounds(nullptr);
        if (!object->m_points.empty()) object->RecalcBounds(&object->m_points.back());
        object->Draw(&dc, nullptr);
        object->DrawHandles(&screenDC, &map, 0xFFFFFF, nullptr);
        object->HitTest(&map, {10, 10});
        if (object->HitTestHandle(&map, {10, 10}, 0, 0) != -1) std::abort();
        std::unique_ptr<CContents> copy = object->Clone();
        copy->Offset({style[0] - 128, style[1] - 128}, false);
        copy->Draw(&dc, nullptr);
    }
    return 0;
}
