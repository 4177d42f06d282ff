#pragma once
// Metafiles for the picture loader: a Windows metafile (placeable or plain) drawn through libwmf,
// an enhanced metafile played record by record onto the raster surface. Both are drawn at their
// size at 96 dots per inch onto white.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "kelraster/Bitmap32.h"
#include "pixeditmodel/Picture.h"

namespace kel::pixedit::metafile {

// Why a metafile was not drawn; what() is the text shown to the user.
class MetafileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An enhanced metafile: the header record (type 1) with the signature " EMF" at 40.
bool isEnhanced(std::span<const std::uint8_t> data);
// A Windows metafile: the placeable key 0x9AC6CDD7, or a plain header of 9 words.
bool isWindows(std::span<const std::uint8_t> data);

// Throw MetafileError (kPictureDamaged, kPictureTooLarge, or the record that is not drawn) or
// std::bad_alloc.
raster::Bitmap32 drawWindows(std::span<const std::uint8_t> data);
raster::Bitmap32 drawEnhanced(std::span<const std::uint8_t> data);

}  // namespace kel::pixedit::metafile
