// Renders a small canvas into a sample through any VideoInfo block: the first two bytes give
// the canvas size and orientation (and, in bit 6 of the second, another format type), the
// next two the sample's size, the rest is the block. A rendered frame must fill exactly its
// bytes of the sample; a refused one must leave the sample as it was.

#include <cstddef>
#include <cstdint>
#include <span>

#include "HeapSample.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelpicture/PictureHelpers.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::picture;
    if (size < 4) return 0;
    const std::int32_t width = 1 + data[0] % 32;
    const std::int32_t height = (1 + data[1] % 32) * (data[1] & 0x80 ? -1 : 1);
    const std::size_t sampleSize = std::size_t{data[2]} | std::size_t{data[3]} << 8;
    const std::span<const std::uint8_t> block(data + 4, size - 4);

    Picture canvas;
    check(CreateFilledBitmap(canvas, width, height, Transparency::Opaque, kWhite));
    for (std::int32_t y = 0; y < canvas.height(); ++y)
        for (std::int32_t x = 0; x < width * 4; ++x)
            canvas.row(y)[x] = static_cast<std::uint8_t>(x * 37 + y * 11);

    const kel::graph::MediaType type(kel::graph::MEDIATYPE_Video, kel::graph::MEDIASUBTYPE_RGB32,
                                     data[1] & 0x40 ? kel::graph::FORMAT_None : kel::graph::FORMAT_VideoInfo,
                                     block);
    keltest::HeapSample sample(sampleSize);
    if (RenderCanvasToSample(canvas, type, &sample)) {
        const auto info = kel::graph::readVideoInfoHeader(block);
        check(info.has_value());
        check(std::uint64_t(sample.actualLength()) == kel::graph::frameBytes(info->bmiHeader));
        check(std::size_t(sample.actualLength()) <= sampleSize);
    } else {
        check(sample.actualLength() == -1);
        for (std::uint8_t byte : sample.bytes()) check(byte == 0xCD);
    }
    return 0;
}
