// Arbitrary bytes as a picture file of any kind (BMP, DIB, JPEG, GIF, icon). Nothing may throw or
// crash; a failure is a false result with its reason, no picture and both sizes 0; a loaded picture
// has its bitmap's size, at most 16 megapixels, and draws.
#include <cstdint>
#include <cstdlib>

#include "pixeditmodel/Picture.h"

using namespace kel::pixedit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CPicture picture;
    if (!picture.LoadFromMemory(std::span(data, size))) {
        if (picture.LastError().empty() || picture.HasPicture() || picture.m_width != 0 ||
            picture.m_height != 0)
            std::abort();
        return 0;
    }
    const kel::raster::Bitmap32& bitmap = picture.Bitmap();
    if (bitmap.width() != picture.m_width || bitmap.height() != picture.m_height) std::abort();
    if (std::int64_t{picture.m_width} * picture.m_height > (std::int64_t{1} << 24)) std::abort();
    kel::raster::Bitmap32 target;
    if (!kel::raster::createBitmap32(target, 8, 8)) std::abort();
    kel::raster::DeviceContext dc(&target);
    const kel::raster::Point at{-2, -3};
    if (!picture.Render(&dc, &at)) std::abort();
    return 0;
}
