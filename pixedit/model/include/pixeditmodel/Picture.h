#pragma once
// The picture the Image Insertion dialog loads: a BMP or DIB, JPEG, GIF or icon file or a metafile
// (WMF or EMF, drawn onto white at 96 dots per inch), recognised by its first bytes, decoded once
// into a bitmap of its pixel size and drawn upright at that size.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "kelraster/Bitmap32.h"
#include "kelraster/DeviceContext.h"

namespace kel::pixedit {

// Largest picture file that is read.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{64} << 20;

// Why a load failed (CPicture::LastError).
inline constexpr const char* kPictureNotPicture = "The file is not a picture of a known kind.";
inline constexpr const char* kPictureTooLarge = "The picture is larger than 16 megapixels.";
inline constexpr const char* kPictureDamaged = "The picture is damaged.";

class CPicture {
public:
    CPicture() = default;
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;
    virtual ~CPicture();

    // Frees any picture, reads the regular file of at most kMaxPictureFileBytes and decodes it.
    // The file length is that of the file read (0 when it did not open). True with a picture.
    bool Load(const std::filesystem::path& path);
    // Frees any picture and decodes the bytes; the file length is left as it is.
    bool LoadFromMemory(std::span<const std::uint8_t> data);
    // Draws the picture with its top-left corner at *pPoint, at its pixel size. False without a
    // device context, a point or a picture.
    bool Render(raster::DeviceContext* pDC, const raster::Point* pPoint) const;
    // Drops the picture and zeroes both sizes.
    void Free();

    bool HasPicture() const { return m_picture.hasBitmap(); }
    const raster::Bitmap32& Bitmap() const { return m_picture; }
    // The reason of the last failed load; empty after a success.
    const std::string& LastError() const { return m_lastError; }

    raster::Bitmap32 m_picture;  // 32-bit pixels, top-down; none without a picture
    std::int32_t m_height = 0;
    std::int32_t m_fileLength = 0;
    std::int32_t m_width = 0;

private:
    std::string m_lastError;
};

}  // namespace kel::pixedit
