/*
 * Keeps the failure texts of the codec layer in one place and declares the two helpers that guard
 * a picture's allocation. A codec passes one of the texts to std::runtime_error, so what() tells
 * the failures apart. The DIB and JPEG decoders call checkPictureSize on the size they read and
 * allocatePixels after it, so a size over the limit fails as a codec error before memory is asked
 * for. Running out of memory is reported as OutOfMemory instead of by one of these texts.
 */
#pragma once
// The codec layer's failure texts, and the helpers that every codec uses to size a picture.

#include <cstdint>
#include <optional>
#include <vector>

namespace kel::imagecodec::detail {

inline constexpr const char* kDibTooSmall = "Input data too small even for DIB header";
inline constexpr const char* kDibSizeInvalid =
    "DIB size is invalid or larger than this software is capable of handling";
inline constexpr const char* kDibHeaderSize = "DIB header size is not supported";
inline constexpr const char* kDibCompression = "DIB compression is not supported";
inline constexpr const char* kDibBitCount = "DIB bit count is not supported";
// Concerns the picture side of run-length decoding: a run or delta that leaves the padded row or
// the rows. Code bytes that run out are reported with kDibTruncated.
inline constexpr const char* kDibRunLength = "DIB run-length data run past a row or the picture";
inline constexpr const char* kDibTruncated = "DIB colour table or pixels run past the end of the data";
inline constexpr const char* kBmpTooSmall = "Input data too small even for BMP header";
inline constexpr const char* kBmpBadSize = "BMP file header contains bad size field";
inline constexpr const char* kBmpNotBmp = "Given data is not a BMP file";
// Covers both an offset inside the 14-byte file header and one that falls inside the DIB header or
// its masks.
inline constexpr const char* kBmpBadOffset = "BMP file header contains bad pixel offset";
inline constexpr const char* kPngFailure = "PNG Encoder: critical failure of the C engine";
inline constexpr const char* kJpegFailure = "JPEG codec: Critical engine error";
inline constexpr const char* kJpegTruncated = "JPEG codec: data end before the picture is complete";
inline constexpr const char* kJpegCmyk = "JPEG codec: CMYK pictures are not supported";
inline constexpr const char* kTiffError = "ERROR: TIFF encoder: ";
inline constexpr const char* kTiffOpenRead = "Error opening TIFF client interface for reading";
inline constexpr const char* kTiffOpenWrite = "Error opening TIFF client interface for writing";
inline constexpr const char* kTiffWidth = "Error reading TIFF image width";
inline constexpr const char* kTiffHeight = "Error reading TIFF image height";
inline constexpr const char* kTiffPixels = "Error reading TIFF image pixels";
inline constexpr const char* kTiffWriteImage = "Error writing image to TIFF file";
inline constexpr const char* kRawTooShort = "Not enough input data to decode whole image";
inline constexpr const char* kBitmapEmpty = "Bitmap holds no picture";
inline constexpr const char* kPictureTooLarge =
    "Picture size is larger than this software is capable of handling";

// Throws std::runtime_error(text) when width x height exceeds kMaxImagePixels.
void checkPictureSize(std::uint64_t width, std::uint64_t height, const char* text);
// A zeroed vector of `count` values; OutOfMemory when it cannot be allocated.
std::vector<std::uint32_t> allocatePixels(std::uint64_t count);

}  // namespace kel::imagecodec::detail
