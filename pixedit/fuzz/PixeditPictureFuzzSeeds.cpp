// Writes the seeds of fuzz_pixedit_picture into the folder given as the only argument: a BMP and
// a JPEG from the image codec's encoders, a GIF of two images with a transparent index from
// giflib, icons holding a DIB with its mask and a PNG, and the headers of both metafiles.
#include <gif_lib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imagecodec/KelImage.h"
#include "testsupport/SeedFiles.h"

using namespace kel::imagecodec;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian; the bytes must already exist, as nothing grows here.
void put(Bytes& bytes, std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes encoded(KelImageCodec code, std::uint32_t width, std::uint32_t height) {
    KelImage image(24, width, height);
    std::uint32_t value = 0;
    for (auto& pixel : image.mutablePixels()) pixel = (value += 0x10305) & 0xFFFFFF;
    Bytes bytes;
    image.save(code, bytes);
    return bytes;
}

// giflib's output callback: UserData is the buffer given to EGifOpen, and returning the full count
// tells the encoder that nothing was lost.
int writeGifBytes(GifFileType* gif, const GifByteType* data, int count) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

Bytes gif() {
    Bytes out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, writeGifBytes, &error);
    if (file == nullptr) return {};
    // The control extension below belongs to GIF89, and the version must be set before the screen
    // descriptor writes the file's header.
    EGifSetGifVersion(file, true);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    bool ok = EGifPutScreenDesc(file, 6, 5, 2, 0, map) == GIF_OK;
    GraphicsControlBlock control{};
    control.TransparentColor = 2;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    for (int image = 0; image < 2 && ok; ++image) {
        // A control block covers just the image after it, so it is written for both. The second
        // image is flagged interlaced; each is 4 x 3 at (1, 1), leaving a one-pixel border of the
        // 6 x 5 screen uncovered.
        ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
             EGifPutImageDesc(file, 1, 1, 4, 3, image == 1, nullptr) == GIF_OK;
        for (int row = 0; row < 3 && ok; ++row) {
            GifPixelType line[4] = {0, 1, 2, static_cast<GifPixelType>(3 - row)};
            ok = EGifPutLine(file, line, 4) == GIF_OK;
        }
    }
    // Closing writes the trailer into out and frees the encoder, so it comes before out is
    // returned, also after a failed step. The screen descriptor copied the colour map, so map is
    // still ours to free.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return ok ? out : Bytes{};
}

// A 6-byte directory and one 16-byte entry, hence the image offset of 22. The image goes in
// unchanged, so side and bits must agree with it.
Bytes icon(const Bytes& image, std::uint8_t side, std::uint16_t bits) {
    Bytes bytes(22, 0);
    put(bytes, 2, 1, 2);
    put(bytes, 4, 1, 2);
    bytes[6] = side;
    bytes[7] = side;
    put(bytes, 10, 1, 2);
    put(bytes, 12, bits, 2);
    put(bytes, 14, static_cast<std::uint32_t>(image.size()), 4);
    put(bytes, 18, 22, 4);
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

Bytes iconDib() {
    // 4 x 4 at 24 bits: the colour rows, then the mask rows (4 bytes each), the bottom first.
    Bytes dib(40, 0);
    put(dib, 0, 40, 4);
    put(dib, 4, 4, 4);
    // An icon's DIB states the height of colour and mask rows together: 4 + 4 = 8.
    put(dib, 8, 8, 4);
    put(dib, 12, 1, 2);
    put(dib, 14, 24, 2);
    for (int i = 0; i < 4 * 12; ++i) dib.push_back(static_cast<std::uint8_t>(i * 37));
    // One bit per pixel from the high bit down, 1 meaning transparent: 0x00 keeps the whole bottom
    // row, 0x10 drops the fourth pixel, 0x60 the middle two and 0xF0 the whole top row.
    for (std::uint8_t mask : {0x00, 0x10, 0x60, 0xF0}) dib.insert(dib.end(), {mask, 0, 0, 0});
    return dib;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    bool written = kel::testsupport::writeSeed(*folder, "bmp", encoded(KelImageCodec::Bmp, 7, 5));
    written &= kel::testsupport::writeSeed(*folder, "jpeg", encoded(KelImageCodec::Jpeg, 17, 9));
    written &= kel::testsupport::writeSeed(*folder, "gif", gif());
    written &= kel::testsupport::writeSeed(*folder, "ico-dib", icon(iconDib(), 4, 24));
    written &=
        kel::testsupport::writeSeed(*folder, "ico-png", icon(encoded(KelImageCodec::Png, 5, 5), 5, 32));
    // Only the header record's type (1) and the signature at offset 40, the bytes " EMF", are set;
    // the sizes and bounds stay zero.
    Bytes emf(88, 0);
    put(emf, 0, 1, 4);
    put(emf, 40, 0x464D4520, 4);
    written &= kel::testsupport::writeSeed(*folder, "emf", emf);
    written &= kel::testsupport::writeSeed(*folder, "wmf", Bytes{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0});
    return written ? 0 : 1;
}
