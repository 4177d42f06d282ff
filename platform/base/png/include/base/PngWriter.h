#pragma once
// A picture of 32-bit 0xAARRGGBB pixels as an 8-bit RGB or RGBA PNG file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kel::base {

enum class PngCompression {
    // zlib's default level with every row filter tried: the smallest files, for single pictures.
    Small,
    // Run-length deflate over the Sub and Up filters: several times faster and, on drawn content,
    // about as small; for frame sequences.
    Fast,
};

struct PngPicture {
    const std::uint32_t* pixels = nullptr;  // width x height words, top row first, rows back to back
    int width = 0;
    int height = 0;
    bool alpha = false;  // RGBA with the words' top byte, else RGB
};

// Appends the whole PNG file to bytes; false when libpng gave up (out of memory, a size it
// cannot write), with bytes then holding a part of a file.
bool encodePng(const PngPicture& picture, PngCompression compression, std::vector<std::uint8_t>& bytes);

// Whether a written file is flushed to disk on its own, or with the others of its set at the
// end (syncFileSystem, for a run of frames).
enum class PngSync { EachFile, WithTheSet };

// The picture as the PNG file path, written beside it under a hidden name and renamed over
// it (a link planted under the name is replaced, not followed); a new file gets the mode the
// process's umask leaves, a replaced one keeps its mode; nothing is left when a write fails or a
// signal ends the program. Safe on any thread: the umask is read, not set. False when the picture
// cannot be encoded; throws std::system_error (FileReplaceError) when the file cannot be written.
bool writePngFile(const std::filesystem::path& path, const PngPicture& picture, PngCompression compression,
                  PngSync sync = PngSync::EachFile);

}  // namespace kel::base
