// wexrender in.wex frame out.pgm|out.png: loads a Wex stream and renders one frame, as a PGM of the
// palette indices scaled to 0-255, or as a PNG with the stream's palette at 8 bits per pixel (the
// default palette when it has none) and grey ramps below.
// Exit status 0 when the frame was written, 1 when the stream cannot be read or rendered or the
// image cannot be written, 2 for a usage error (a frame that is not a number of 32 bits).
// A file that is not a Wex stream and a frame past the last are named as such.
#include <png.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "animengines/WexEngine.h"
#include "base/InputFile.h"

using namespace kel::animengines;

namespace {

// A stream's objects fit the 256 KiB object buffer below and its records are at most 64 KiB
// each; a handset animation stays far below this.
constexpr std::uint64_t kMaxStreamBytes = std::uint64_t{16} << 20;

// Serves the engine's requests from memory and keeps what the run reports.
struct Client {
    std::vector<std::uint8_t> stream;
    std::optional<EngineResumePoint> pending;
    std::optional<unsigned> final;
    std::optional<WexHeaderInfo> header;
    std::vector<std::uint8_t> palette;
    WexRenderEntry render{};
    bool outside = false;

    static void callback(unsigned kind, EngineHandle handle, void* data) {
        auto& c = *reinterpret_cast<Client*>(handle);
        if (kind == WEX_KEL_GET_DATA) {
            auto* request = static_cast<EngineDataRequest*>(data);
            if (request->offset > c.stream.size()) {
                c.outside = true;
                return;
            }
            const std::size_t count =
                std::min<std::size_t>(request->count, c.stream.size() - request->offset);
            // An empty stream has no data pointer to copy from.
            if (count > 0) std::memcpy(request->buffer, c.stream.data() + request->offset, count);
            if (request->continuation != nullptr)
                c.pending = EngineResumePoint{request->continuation, request->runId};
        } else if (kind == WEX_KEL_YIELD) {
            c.pending = *static_cast<const EngineResumePoint*>(data);
        } else if (kind == WEX_KEL_HEADER) {
            c.header = *static_cast<const WexHeaderInfo*>(data);
            if (c.header->palette != nullptr) {
                c.palette.assign(c.header->palette, c.header->palette + 3 * c.header->paletteEntries);
            }
        } else if (kind == WEX_KEL_LOADED || kind == WEX_KEL_FRAME || kind == WEX_KEL_FAIL ||
                   kind == WEX_KEL_ABORT) {
            if (kind == WEX_KEL_LOADED) c.render = *static_cast<const WexRenderEntry*>(data);
            c.final = kind;
            c.pending.reset();
        }
    }

    void pump() {
        while (!final && pending && !outside) {
            const EngineResumePoint next = *pending;
            pending.reset();
            next.continuation(next.runId);
        }
    }
};

bool writePgm(const std::string& path, const std::vector<std::uint8_t>& grey, unsigned width,
              unsigned height) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
    return static_cast<bool>(out);
}

bool writePng(const std::string& path, const std::vector<std::uint8_t>& indices, unsigned width,
              unsigned height, const std::vector<std::uint8_t>& palette) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours(256);
    for (unsigned i = 0; i < 256; ++i) colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, colours.data(), 256);
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(indices.data() + std::size_t{y} * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

constexpr char kUsage[] =
    "usage: wexrender in.wex frame out.pgm|out.png\n"
    "  renders frame (0 for the first) of the Wex animation in.wex: as a PGM of the palette\n"
    "  indices scaled to 0-255, or as a PNG with the stream's palette\n";

// Why a stream that the engine refused to load is no Wex stream it reads, where its start
// tells: a stream starts with "WEX", a zero byte and the version, 1 or 2.
std::string loadFailure(const std::vector<std::uint8_t>& stream) {
    static constexpr std::uint8_t kMagic[4] = {'W', 'E', 'X', 0};
    if (stream.empty()) return "the file is empty, not a Wex animation";
    if (stream.size() < 4 || std::memcmp(stream.data(), kMagic, 4) != 0)
        return "not a Wex animation (a Wex stream starts with \"WEX\")";
    if (stream.size() < 7) return "the Wex stream ends inside its file header";
    if (stream[4] != 1 && stream[4] != 2)
        return "Wex version " + std::to_string(stream[4]) + " is not read (only versions 1 and 2)";
    return "WEX engine internal error during decoding phase (WEX_KEL_FAIL): the stream is damaged or "
           "uses what the engine does not read";
}

std::optional<unsigned> load(Client& client, const WexConfig& config, std::vector<std::uint8_t>& objects,
                             std::vector<std::uint8_t>& work) {
    // A stream loaded before is dropped here (its callback receives WEX_KEL_ABORT).
    wex_engine_init(config, objects.data(), objects.size(), work.data(), work.size());
    client.final.reset();
    client.pending.reset();
    wex_engine_decode(reinterpret_cast<EngineHandle>(&client), Client::callback);
    client.pump();
    return client.final;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") {
            std::cout << kUsage;
            return 0;
        }
    if (argc != 4) {
        std::cerr << kUsage;
        return 2;
    }
    // The whole text, in the range of the engine's 32-bit frame index.
    const std::string_view frameText = argv[2];
    std::uint32_t frameIndex = 0;
    const auto [end, error] =
        std::from_chars(frameText.data(), frameText.data() + frameText.size(), frameIndex);
    if (frameText.empty() || error != std::errc() || end != frameText.data() + frameText.size()) {
        std::cerr << "wexrender: frame '" << frameText << "' is not a number from 0 to "
                  << std::numeric_limits<std::uint32_t>::max() << "\n";
        return 2;
    }
    Client client;
    const std::string out = argv[3];
    try {
        const kel::base::InputFile opened = kel::base::openInputFile(argv[1], kMaxStreamBytes);
        // Writing the picture would replace the input: refused, also through links and hard links.
        struct stat output {};
        if (::stat(out.c_str(), &output) == 0 && output.st_dev == opened.status.st_dev &&
            output.st_ino == opened.status.st_ino) {
            std::cerr << "wexrender: '" << out << "' is the input file; choose another output\n";
            return 1;
        }
        kel::base::refuseSpecialOutput(out);
        client.stream = kel::base::readInputFile(opened, argv[1], kMaxStreamBytes);
    } catch (const kel::base::InputFileError& error) {
        std::cerr << "wexrender: " << error.what() << "\n";
        return 1;
    }
    const bool png = out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0;

    std::vector<std::uint8_t> objects(0x40000), work(0x8000);
    // The first load finds the screen size; the second renders at it.
    if (load(client, WexConfig{255, 255, 8, nullptr, nullptr}, objects, work) != WEX_KEL_LOADED ||
        !client.header) {
        std::cerr << "wexrender: " << argv[1] << ": " << loadFailure(client.stream) << "\n";
        return 1;
    }
    if (frameIndex >= client.header->frameCount) {
        std::cerr << "wexrender: " << argv[1] << ": frame " << frameIndex << " is past the end: ";
        if (client.header->frameCount == 0)
            std::cerr << "the animation has no frames\n";
        else
            std::cerr << "the animation has " << client.header->frameCount << " frames (0 to "
                      << client.header->frameCount - 1 << ")\n";
        return 1;
    }
    const unsigned width = client.header->width, height = client.header->height;
    const unsigned depth = client.header->bitsPerPixel;
    if (width == 0 || height == 0 ||
        load(client,
             WexConfig{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 8, nullptr,
                       nullptr},
             objects, work) != WEX_KEL_LOADED) {
        std::cerr << "wexrender: WEX engine internal error during decoding phase (WEX_KEL_FAIL)\n";
        return 1;
    }
    const std::size_t rowBytes = (std::size_t{width} * depth + 7) / 8;
    std::vector<std::uint8_t> frame(rowBytes * height);
    client.final.reset();
    client.render.render(frameIndex, frame.data(), client.render.runId);
    client.pump();
    if (client.final != WEX_KEL_FRAME) {
        std::cerr << "wexrender: WEX engine internal error during rendering phase (WEX_KEL_FAIL)\n";
        return 1;
    }
    std::vector<std::uint8_t> indices(std::size_t{width} * height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const std::size_t bit = std::size_t{x} * depth;
            indices[std::size_t{y} * width + x] = static_cast<std::uint8_t>(
                (frame[y * rowBytes + bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1));
        }
    }
    const unsigned top = (1u << depth) - 1;
    bool ok = false;
    if (png) {
        std::vector<std::uint8_t> palette(768);
        if (depth == 8) {
            std::memcpy(palette.data(), wex_default_palette(), 768);
            std::copy(client.palette.begin(), client.palette.end(), palette.begin());
        } else {
            for (unsigned i = 0; i <= top; ++i)
                std::memset(palette.data() + 3 * i, static_cast<int>(i * 255 / top), 3);
        }
        ok = writePng(out, indices, width, height, palette);
    } else {
        for (auto& v : indices) v = static_cast<std::uint8_t>(v * 255 / top);
        ok = writePgm(out, indices, width, height);
    }
    if (!ok) {
        std::cerr << "wexrender: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
