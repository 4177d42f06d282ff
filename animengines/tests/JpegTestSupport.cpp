/*
 * Builds test pictures, passes them through the command-line tools cjpeg and djpeg and through the
 * engine, and measures how far two images differ. makePicture feeds cjpeg, the resulting JPEG goes
 * to djpeg and decodeJpeg, and compare takes the two decoded images. The tools exchange files in
 * the run folder, while the engine's events and output are collected by a pump. Both decoders'
 * output goes through the same parser, so the images share one RGB layout. A failed step gives an
 * empty vector or an empty optional, which callers must check before using the result.
 */
#include "JpegTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "animengines/JpegDecoder.h"
#include "testsupport/ScratchDir.h"

namespace kel::animengines::test {
namespace {

// A file that cannot be opened yields an empty vector, which parsePpm then refuses because it has
// fewer than two bytes.
std::vector<std::uint8_t> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so a tool started afterwards reads the complete file.
void spill(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Parses "P6\n<w> <h>\n255\n" (whitespace as netpbm allows) and the RGB bytes.
std::optional<RgbImage> parsePpm(const std::vector<std::uint8_t>& bytes) {
    std::size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
    };
    auto number = [&](std::uint32_t& value) {
        skipSpace();
        value = 0;
        const std::size_t start = pos;
        while (pos < bytes.size() && std::isdigit(bytes[pos])) value = value * 10 + (bytes[pos++] - '0');
        return pos > start;
    };
    // djpeg writes grey images as "P5"; they are compared as RGB.
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '5')) return std::nullopt;
    const std::size_t channels = bytes[1] == '6' ? 3 : 1;
    pos = 2;
    RgbImage image;
    std::uint32_t maxValue = 0;
    if (!number(image.width) || !number(image.height) || !number(maxValue) || maxValue != 255)
        return std::nullopt;
    // One whitespace byte ends the header. Skipping more would swallow leading samples whose value
    // happens to be 10 or 32.
    ++pos;
    // The remainder must match exactly: a 5x3 image needs 45 bytes as P6 and 15 as P5.
    if (bytes.size() - pos != std::size_t{image.width} * image.height * channels) return std::nullopt;
    if (channels == 3) {
        image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
    } else {
        for (; pos < bytes.size(); ++pos) image.pixels.insert(image.pixels.end(), 3, bytes[pos]);
    }
    return image;
}

}  // namespace

std::string temporaryPath(const std::string& name) {
    return (testsupport::runFolder() / name).string();
}

RgbImage makePicture(std::uint32_t width, std::uint32_t height, bool grey, std::uint32_t seed) {
    RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    // Unsigned arithmetic wraps in a defined way, so a seed gives the same picture on each run and
    // platform.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Bits 24 to 27 give 0 to 15, shifted to -8 to 7. The low bits of such a generator
            // repeat with short periods.
            const int noise = static_cast<int>((state >> 24) & 15) - 8;
            const bool edge = ((x / 23) + (y / 17)) % 3 == 0;
            // The max keeps the divisor at 1 for a picture one pixel wide.
            const int r = static_cast<int>((x * 255) / std::max(1u, width - 1)) + noise;
            const int g = static_cast<int>((y * 255) / std::max(1u, height - 1)) + (edge ? 60 : 0) + noise;
            const int b = (edge ? 200 : 40) + static_cast<int>((x + y) % 50) + noise;
            std::uint8_t* p = image.pixels.data() + (std::size_t{y} * width + x) * 3;
            p[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
            // The sum is evaluated before any of the three samples is overwritten: 100, 200, 40
            // become (100 + 400 + 40) / 4 = 135 in each.
            if (grey) p[1] = p[2] = p[0] = static_cast<std::uint8_t>((p[0] + 2 * p[1] + p[2]) / 4);
        }
    }
    return image;
}

std::vector<std::uint8_t> cjpeg(const RgbImage& picture, const std::string& arguments, bool grey) {
    // The counter gives each call its own file names within the run folder.
    static int counter = 0;
    const std::string base = temporaryPath("picture-" + std::to_string(++counter));
    std::vector<std::uint8_t> file;
    const std::string header = std::string(grey ? "P5\n" : "P6\n") + std::to_string(picture.width) + " " +
                               std::to_string(picture.height) + "\n255\n";
    file.assign(header.begin(), header.end());
    if (grey) {
        // Only the first sample of each pixel is written, so the picture must already have three
        // equal samples per pixel.
        for (std::size_t i = 0; i < picture.pixels.size(); i += 3) file.push_back(picture.pixels[i]);
    } else {
        file.insert(file.end(), picture.pixels.begin(), picture.pixels.end());
    }
    spill(base + ".pnm", file);
    const std::string command =
        "cjpeg " + arguments + " -outfile '" + base + ".jpg' '" + base + ".pnm' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    std::vector<std::uint8_t> jpeg = slurp(base + ".jpg");
    std::filesystem::remove(base + ".pnm");
    std::filesystem::remove(base + ".jpg");
    return jpeg;
}

std::optional<RgbImage> djpeg(std::span<const std::uint8_t> jpeg) {
    static int counter = 0;
    const std::string base = temporaryPath("reference-" + std::to_string(++counter));
    spill(base + ".jpg", jpeg);
    const std::string command =
        "djpeg -dct int -nosmooth -ppm -outfile '" + base + ".ppm' '" + base + ".jpg' 2>/dev/null";
    const int status = std::system(command.c_str());
    std::optional<RgbImage> image;
    if (status == 0) image = parsePpm(slurp(base + ".ppm"));
    std::filesystem::remove(base + ".jpg");
    std::filesystem::remove(base + ".ppm");
    return image;
}

JpegRun decodeJpeg(std::span<const std::uint8_t> jpeg, bool headerOnly) {
    EnginePump pump(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()), jpegKinds());
    if (headerOnly) {
        jpgdec_read_header(pump.handle(), EnginePump::callback);
    } else {
        jpgdec_decode(pump.handle(), EnginePump::callback);
    }
    JpegRun run;
    run.finalKind = pump.finalKind();
    run.events = pump.events();
    for (const EngineEvent& event : run.events) {
        if (event.kind == JPEG_KEL_HEADER) {
            JpegHeader header;
            // The event holds plain bytes, so the header is copied out instead of being accessed
            // through a cast pointer, which could be misaligned.
            std::memcpy(&header, event.bytes.data(), sizeof header);
            run.header = header;
        }
    }
    if (run.finalKind == JPEG_KEL_DONE) run.image = parsePpm(pump.output());
    return run;
}

Difference compare(const RgbImage& a, const RgbImage& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
        // 256 is above the largest possible sample difference of 255, so a size mismatch exceeds
        // any bound a test can set for real samples.
        d.maxError = 256;
        return d;
    }
    double squared = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int e = std::abs(int{a.pixels[i]} - int{b.pixels[i]});
        d.maxError = std::max(d.maxError, e);
        squared += double(e) * e;
    }
    // The max avoids 0 / 0 for two empty images, which then count as equal. An error of 1 in each
    // sample gives an mse of 1, about 48.1 dB.
    const double mse = squared / static_cast<double>(std::max<std::size_t>(1, a.pixels.size()));
    d.psnr = mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

}  // namespace kel::animengines::test
