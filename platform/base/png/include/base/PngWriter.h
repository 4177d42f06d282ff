#pragma once
// A picture of 32-bit 0xAARRGGBB pixels as an 8-bit RGB or RGBA PNG file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/FileReplacement.h"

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

// Writes a run of frames, each as writePngFile with PngSync::WithTheSet writes it: a frame equal
// to the one before it is not encoded again (its file gets the same bytes), and while the writer
// lives the umask is read once and the handlers that remove a half-written file on a signal stay
// installed. encode (and write) on one thread at a time, in the order of the frames; writeFile
// on any thread.
class PngFrameWriter {
public:
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    explicit PngFrameWriter(PngCompression compression);
    PngFrameWriter(const PngFrameWriter&) = delete;
    PngFrameWriter& operator=(const PngFrameWriter&) = delete;

    // The picture's file: the one of the picture before when the two are the same; null when
    // it cannot be encoded.
    Bytes encode(const PngPicture& picture);
    // A file made by encode, put under path; throws as writePngFile.
    void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) const;
    // Both, as writePngFile.
    bool write(const std::filesystem::path& path, const PngPicture& picture);

private:
    PngCompression m_compression;
    unsigned m_umask;
    SignalHandlersHeld m_handlers;
    // The last picture encoded and its file; m_width 0 when there is none.
    std::vector<std::uint32_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
    bool m_alpha = false;
    Bytes m_bytes;
};

}  // namespace kel::base
