// Writes frames as the video frame sink of `kelgraph frames` writes them (base::PngFrameWriter),
// for kelgraph-frames.sh: each frame encoded with the fast PNG compression (a frame equal to the
// one before it is not encoded again) and put in place beside its name and renamed, with the
// mode the umask leaves, here on one thread (the sink puts its files in place on four); the
// folder's file system is flushed once at the end, as kelgraph does.
//
//   png_frames FRAMES.rgb WIDTH HEIGHT DIR    (FRAMES.rgb: 8-bit RGB frames back to back)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/FileDescriptor.h"
#include "base/FileReplacement.h"
#include "base/PngWriter.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: png_frames FRAMES.rgb WIDTH HEIGHT DIR\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "png_frames: bad size %sx%s\n", argv[2], argv[3]);
        return 2;
    }
    const kel::base::FileDescriptor folder(::open(argv[4], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        std::fprintf(stderr, "png_frames: cannot open %s\n", argv[4]);
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<char> rgb(pixels * 3);
    std::vector<std::uint32_t> frame(pixels);
    kel::base::PngFrameWriter writer(kel::base::PngCompression::Fast);
    int count = 0;
    while (in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()))) {
        for (std::size_t i = 0; i < pixels; ++i)
            frame[i] = 0xFF000000u | std::uint32_t(std::uint8_t(rgb[3 * i])) << 16 |
                       std::uint32_t(std::uint8_t(rgb[3 * i + 1])) << 8 | std::uint8_t(rgb[3 * i + 2]);
        char name[32];
        std::snprintf(name, sizeof name, "/video-%06d.png", count++);
        try {
            if (!writer.write(std::string(argv[4]) + name, {frame.data(), width, height, false})) {
                std::fprintf(stderr, "png_frames: cannot encode frame %d\n", count - 1);
                return 1;
            }
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "png_frames: %s\n", error.what());
            return 1;
        }
    }
    try {
        kel::base::syncFileSystem(folder.get());
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "png_frames: %s\n", error.what());
        return 1;
    }
    std::printf("%d frames\n", count);
    return 0;
}
