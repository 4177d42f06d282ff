#pragma once
// Writes Wex streams for the tests, the fuzz seeds and the benchmarks (nothing else writes Wex).
// Every record and sub-record can be written as is or corrupted through bytes(); RDH objects come
// from zlib with each dynamic block's code definition moved into a shared-tables record.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kel::animengines::test {

using Bytes = std::vector<std::uint8_t>;

// Packs one value per pixel into rows of ceil(width * depth / 8) bytes, most significant bits first.
Bytes packPixels(std::span<const std::uint8_t> values, unsigned width, unsigned height, unsigned depth);

struct WexObjectSpec {
    std::uint8_t id = 0;
    std::uint8_t width = 1;
    std::uint8_t height = 1;
    std::uint8_t keyColour = 0;
    bool flag = false;  // bit 7 of the first byte
};

struct RdhOptions {
    int level = 9;
    int strategy = 0;             // zlib strategy (Z_DEFAULT_STRATEGY)
    std::size_t fullFlushAt = 0;  // > 0: a full flush after this many bytes (a second block)
    Bytes padding{};              // bytes after the zlib stream, inside the data length
};

struct PlaceSpec {
    std::uint8_t id = 0;
    int x = 0;
    int y = 0;
    bool mirrorH = false;
    bool mirrorV = false;
    std::uint8_t transparency = 0;
    std::uint8_t scaleModeH = 0, scaleModeV = 0;
    std::uint8_t factorH = 0, factorV = 0;
    std::optional<std::uint8_t> rotation{};
    std::optional<std::array<std::uint8_t, 4>> clip{};
};

class WexWriter {
public:
    explicit WexWriter(std::uint8_t version = 1);

    static Bytes subScreen(std::uint8_t width, std::uint8_t height, std::uint8_t bitsPerPixel,
                           std::uint8_t byte7 = 0);
    // Modes 1 and 3 carry `bytes` behind the sub-record; modes 0 and 2 ignore them.
    static Bytes subPalette(unsigned mode, const Bytes& bytes = {});
    static Bytes subFrames(std::uint8_t count);
    static Bytes subTransparent(std::uint8_t count, const Bytes& entries);
    static Bytes subDelays(std::uint16_t uniform, const std::vector<std::uint16_t>& perFrame = {});
    static Bytes subRecord(std::uint8_t tag, const Bytes& bytes);

    static Bytes placeCommand(const PlaceSpec& place);
    static Bytes fillOutsideCommand(std::uint8_t x0, std::uint8_t y0, std::uint8_t x1, std::uint8_t y1,
                                    std::uint8_t colour);
    static Bytes invertCommand();

    // Each returns the stream offset of the record's tag byte.
    std::size_t header(const std::vector<Bytes>& subRecords, const Bytes& extraPayload = {});
    // False (and nothing written) when the object's dynamic blocks would need different codes.
    bool objectRdh(const WexObjectSpec& object, std::span<const std::uint8_t> image,
                   const RdhOptions& options = {});
    std::size_t objectData(const WexObjectSpec& object, std::uint8_t coding,
                           std::span<const std::uint8_t> data);
    std::size_t sharedTables(std::span<const std::uint8_t> definition);
    std::size_t frame(std::uint8_t background, const std::vector<Bytes>& commands);
    std::size_t end();
    std::size_t record(std::uint8_t tag, const Bytes& payload);
    void raw(const Bytes& bytes);

    Bytes& bytes() { return m_bytes; }
    // The stream with its declared length (by default the stream size, at most 0xffff).
    Bytes finish(std::optional<std::uint16_t> declaredLength = {}) const;
    std::size_t tablesWritten() const { return m_tablesWritten; }

private:
    Bytes m_bytes;
    Bytes m_tables;  // the definition of the last shared-tables record
    std::size_t m_tablesWritten = 0;
};

// A greyscale (colour type 0) or palette (3) PNG written by libpng from one value per pixel, with the
// PLTE, tRNS and bKGD data given (empty: no chunk).
Bytes pngWithLibpng(unsigned width, unsigned height, unsigned depth, unsigned colourType,
                    std::span<const std::uint8_t> values, const Bytes& palette = {}, const Bytes& trns = {},
                    std::optional<unsigned> background = {});

// zlib output of `image` as RdhOptions asks, before the cut.
Bytes zlibCompress(std::span<const std::uint8_t> image, const RdhOptions& options);

}  // namespace kel::animengines::test
