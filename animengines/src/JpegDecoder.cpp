#include "animengines/JpegDecoder.h"

#include "JpegStages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace kel::animengines {
namespace {

constexpr std::uint32_t kMaxWidth = 2000;
constexpr std::uint32_t kMaxHeight = 1200;
constexpr std::uint32_t kMaxBlocksPerMcuRow = 480;
constexpr std::uint32_t kWindowSize = 8192;
constexpr std::uint32_t kHalf = 4096;
constexpr int kMaxProgressiveScans = 19;

struct HuffTable {
    bool defined = false;
    std::uint8_t symbols[256];
    std::uint16_t lookup[256];  // (length << 8) | symbol for codes up to 8 bits; 0 for longer ones
    std::int32_t maxCode[18];   // largest code of each length, -1 when none
    std::int32_t valueOffset[18];
    // For AC decoding, by the next 10 bits: (value << 16) | (run << 8) | bits used, for a code
    // and its value that fit in them together; 0 for the rest, which take the general path.
    std::int32_t fastAc[1 << 10];
};

struct Component {
    std::uint8_t id = 0;
    std::uint32_t h = 1;
    std::uint32_t v = 1;
    std::uint32_t quantTable = 0;
    std::uint32_t dcTable = 0;
    std::uint32_t acTable = 0;
    std::int32_t predictor = 0;
    std::uint32_t blocksWide = 0;  // of the coefficient store (the MCU grid)
    std::uint32_t blocksHigh = 0;
    std::uint32_t ownBlocksWide = 0;  // blocks that hold image samples (non-interleaved scans)
    std::uint32_t ownBlocksHigh = 0;
    // Both stores outlive a run and are reused by the next one when they are large enough,
    // which spares a large image's decode a fresh (and freshly faulted) allocation each time.
    std::unique_ptr<std::int16_t[]> coefficients;
    std::size_t coefficientCapacity = 0;
    std::unique_ptr<std::uint8_t[]> samples;  // one MCU row: h * 8 * blocks across, v * 8 rows
    std::size_t sampleCapacity = 0;
    std::uint32_t sampleStride = 0;
    // Sequential frames keep only the coefficients of the MCU row being decoded. When the first
    // scan holds every component, each MCU row goes from there through the sample rows to the
    // output; otherwise the later scans still have to add their components, so each row is
    // transformed into a whole-picture plane and the colours are converted after the last scan,
    // as for progressive frames.
    std::unique_ptr<std::uint8_t[]> plane;
    std::size_t planeCapacity = 0;
};

enum class Flow { Ok, Fail };

struct JpegEngine {
    std::mutex lock;
    bool busy = false;
    bool headerOnly = false;
    bool progressive = false;
    bool lastProgressive = false;
    bool wholePicture = false;  // sequential frames always through the planes (the checking path)
    bool rowGroups = false;     // this run sends each MCU row as soon as it is decoded
    std::uint32_t runId = 0;
    EngineHandle handle = 0;
    EngineCallback callback = nullptr;

    // Input window: bytes [windowStart, windowEnd) of the input.
    std::uint32_t total = 0;
    std::uint64_t position = 0;
    std::uint64_t windowStart = 0;
    std::uint64_t windowEnd = 0;
    std::uint8_t window[kWindowSize];
    EngineDataRequest request;
    bool outOfData = false;

    std::uint16_t quant[4][64];
    bool quantDefined[4];
    HuffTable dc[4];
    HuffTable ac[4];
    std::uint32_t restartInterval = 0;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t componentCount = 0;
    Component components[3];
    std::uint32_t hMax = 1;
    std::uint32_t vMax = 1;
    std::uint32_t mcusWide = 0;
    std::uint32_t mcusHigh = 0;

    std::uint32_t scanComponents[4];
    std::uint32_t scanCount = 0;  // components in the scan
    std::uint32_t ss = 0, se = 63, ah = 0, al = 0;
    std::uint32_t eobRun = 0;
    int scansDecoded = 0;

    std::uint64_t bits = 0;
    int bitCount = 0;
    bool failed = false;  // found inside entropy-coded data

    std::unique_ptr<std::uint8_t[]> rgb;
    std::size_t rgbCapacity = 0;
    char text[64];
    JpegHeader header;
};

// Made at the first decode: a program that decodes no JPEG never touches its tables.
JpegEngine& jpegEngine() {
    static JpegEngine engine;
    return engine;
}
thread_local bool t_insideJpeg = false;

struct ColourTables {
    std::int32_t redFromCr[256];
    std::int32_t greenFromCb[256];
    std::int32_t greenFromCr[256];
    std::int32_t blueFromCb[256];
    std::uint8_t limit[1024];  // limit[kLimitOffset + v] is v clamped to 0-255
    static constexpr std::int32_t kLimitOffset = 384;
    ColourTables() {
        for (std::int32_t v = 0; v < 1024; ++v)
            limit[v] = static_cast<std::uint8_t>(std::clamp(v - kLimitOffset, 0, 255));
        for (std::int32_t i = 0; i < 256; ++i) {
            redFromCr[i] = (91882 * i - 11682187) >> 16;
            greenFromCb[i] = 2908403 - 22554 * i;
            greenFromCr[i] = 5967255 - 46802 * i;
            blueFromCb[i] = (116130 * i - 14773807) >> 16;
        }
    }
};

// One row of YCbCr samples to RGB, chroma at full width or (halfChroma) one sample for two
// pixels. The plain path looks every term up in the tables; the block path works out the same
// integer terms (the tables' own formulas) for 64 pixels at a time in separate arrays, which
// the compiler turns into vector code, and is checked against the plain path for every colour.
void yccRowToRgbPlain(const ColourTables& tables, const std::uint8_t* y, const std::uint8_t* cb,
                      const std::uint8_t* cr, bool halfChroma, std::uint32_t width, std::uint8_t* out) {
    // Every sum lies within -226 to 481, inside the limit table.
    const std::uint8_t* limit = tables.limit + ColourTables::kLimitOffset;
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::int32_t luma = y[x];
        const std::uint8_t b = cb[halfChroma ? x >> 1 : x], r = cr[halfChroma ? x >> 1 : x];
        out[3 * x] = limit[luma + tables.redFromCr[r]];
        out[3 * x + 1] = limit[luma + ((tables.greenFromCb[b] + tables.greenFromCr[r]) >> 16)];
        out[3 * x + 2] = limit[luma + tables.blueFromCb[b]];
    }
}

const ColourTables& colourTables() {
    static const ColourTables tables;
    return tables;
}

void send(JpegEngine& e, unsigned kind, void* data) {
    e.callback(kind, e.handle, data);
}

// ---- input ----

// Makes input byte `at` available; refills synchronously. False beyond the reported total.
bool ensure(JpegEngine& e, std::uint64_t at) {
    if (at >= e.total) {
        e.outOfData = true;
        return false;
    }
    while (at >= e.windowEnd) {
        if (at > e.windowEnd || e.windowEnd == e.windowStart) {
            e.windowStart = e.windowEnd = at;  // passing over a skipped segment
        } else if (e.windowEnd - e.windowStart == kWindowSize) {
            std::memmove(e.window, e.window + kHalf, kHalf);  // keep the newer half for look-back
            e.windowStart += kHalf;
        }
        const std::uint64_t used = e.windowEnd - e.windowStart;
        const auto count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(e.total - e.windowEnd, (used == 0 ? kWindowSize : kWindowSize - used)));
        e.request =
            EngineDataRequest{e.window + used, static_cast<std::uint32_t>(e.windowEnd), count, nullptr, 0};
        send(e, JPEG_KEL_GET_DATA, &e.request);
        e.windowEnd += count;
    }
    return true;
}

bool byteAt(JpegEngine& e, std::uint64_t at, std::uint8_t& value) {
    if (!ensure(e, at)) return false;
    value = e.window[at - e.windowStart];
    return true;
}

bool readByte(JpegEngine& e, std::uint8_t& value) {
    if (!byteAt(e, e.position, value)) return false;
    ++e.position;
    return true;
}

bool readWord(JpegEngine& e, std::uint32_t& value) {
    std::uint8_t hi = 0, lo = 0;
    if (!readByte(e, hi) || !readByte(e, lo)) return false;
    value = (std::uint32_t{hi} << 8) | lo;
    return true;
}

// The next marker code: FF fill bytes are skipped, FF 00 and other bytes are passed over.
bool nextMarker(JpegEngine& e, std::uint8_t& marker) {
    std::uint8_t b = 0;
    for (;;) {
        if (!readByte(e, b)) return false;
        if (b != 0xff) continue;
        do {
            if (!readByte(e, b)) return false;
        } while (b == 0xff);
        if (b != 0) {
            marker = b;
            return true;
        }
    }
}

// ---- bits of entropy-coded data (most significant first) ----

void fillBits(JpegEngine& e) {
    while (e.bitCount <= 56) {
        // The common case: an ordinary byte inside the window.
        if (e.position + 1 < e.windowEnd) {
            const std::uint8_t plain = e.window[e.position - e.windowStart];
            if (plain != 0xff) {
                ++e.position;
                e.bits = (e.bits << 8) | plain;
                e.bitCount += 8;
                continue;
            }
        }
        std::uint8_t b = 0xff;
        std::uint8_t next = 0;
        if (!byteAt(e, e.position, b)) {
            e.failed = true;  // the data ends inside a scan
            b = 0xff;
        } else if (b != 0xff) {
            ++e.position;
        } else if (!byteAt(e, e.position + 1, next)) {
            e.failed = true;
        } else if (next == 0) {
            e.position += 2;  // FF 00 stands for FF
        }
        // Any other FF xx is a marker: it stays unread and the reader delivers FF bytes.
        e.bits = (e.bits << 8) | b;
        e.bitCount += 8;
    }
}

std::uint32_t getBits(JpegEngine& e, int n) {
    if (n == 0) return 0;
    if (e.bitCount < n) fillBits(e);
    e.bitCount -= n;
    return static_cast<std::uint32_t>((e.bits >> e.bitCount) & ((1u << n) - 1));
}

std::int32_t extend(std::uint32_t value, int s) {
    return value < (1u << (s - 1)) ? static_cast<std::int32_t>(value) - (1 << s) + 1
                                   : static_cast<std::int32_t>(value);
}

int decodeHuffman(JpegEngine& e, const HuffTable& t) {
    if (e.bitCount < 16) fillBits(e);
    const auto peek = static_cast<std::uint32_t>((e.bits >> (e.bitCount - 8)) & 0xff);
    const std::uint16_t entry = t.lookup[peek];
    if (entry != 0) {
        e.bitCount -= entry >> 8;
        return entry & 0xff;
    }
    for (int len = 9; len <= 16; ++len) {
        const auto code = static_cast<std::int32_t>((e.bits >> (e.bitCount - len)) & ((1u << len) - 1));
        if (code <= t.maxCode[len]) {
            e.bitCount -= len;
            return t.symbols[t.valueOffset[len] + code];
        }
    }
    e.failed = true;
    return 0;
}

void resetBits(JpegEngine& e) {
    e.bits = 0;
    e.bitCount = 0;
}

// ---- segments ----

void buildFastAc(HuffTable& t, const std::uint8_t* counts) {
    std::memset(t.fastAc, 0, sizeof t.fastAc);
    std::uint32_t code = 0;
    std::uint32_t index = 0;
    for (int len = 1; len <= 10; ++len, code <<= 1) {
        for (std::uint32_t i = 0; i < counts[len]; ++i, ++code, ++index) {
            const int run = t.symbols[index] >> 4;
            const int size = t.symbols[index] & 15;
            if (size == 0 || len + size > 10) continue;  // end of block, 16 zeros, or too long
            const std::uint32_t first = code << (10 - len);
            for (std::uint32_t k = 0; k < (1u << (10 - len)); ++k) {
                const std::uint32_t bits = ((first + k) >> (10 - len - size)) & ((1u << size) - 1);
                const std::int32_t value = extend(bits, size);
                t.fastAc[first + k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16) |
                                      (run << 8) | (len + size);
            }
        }
    }
}

Flow parseDht(JpegEngine& e, std::uint32_t length) {
    std::uint64_t left = length - 2;
    while (left > 0) {
        std::uint8_t classAndId = 0;
        std::uint8_t counts[17] = {};
        if (left < 17 || !readByte(e, classAndId)) return Flow::Fail;
        if ((classAndId >> 4) > 1 || (classAndId & 15) > 3) return Flow::Fail;
        std::uint32_t total = 0;
        for (int len = 1; len <= 16; ++len) {
            if (!readByte(e, counts[len])) return Flow::Fail;
            total += counts[len];
        }
        left -= 17;
        if (total >= 256 || total > left) return Flow::Fail;
        HuffTable& t = (classAndId >> 4) != 0 ? e.ac[classAndId & 15] : e.dc[classAndId & 15];
        t.defined = false;
        for (std::uint32_t i = 0; i < total; ++i) {
            if (!readByte(e, t.symbols[i])) return Flow::Fail;
        }
        left -= total;
        // Canonical codes (T.81 C.2); a set that does not fit its lengths is refused.
        std::memset(t.lookup, 0, sizeof t.lookup);
        std::uint32_t code = 0;
        std::uint32_t index = 0;
        for (int len = 1; len <= 16; ++len) {
            t.valueOffset[len] = static_cast<std::int32_t>(index) - static_cast<std::int32_t>(code);
            if (code + counts[len] > (1u << len)) return Flow::Fail;  // over-subscribed
            for (std::uint32_t i = 0; i < counts[len]; ++i, ++code, ++index) {
                if (len <= 8) {
                    const std::uint32_t first = code << (8 - len);
                    for (std::uint32_t k = 0; k < (1u << (8 - len)); ++k) {
                        t.lookup[first + k] = static_cast<std::uint16_t>((len << 8) | t.symbols[index]);
                    }
                }
            }
            t.maxCode[len] = counts[len] != 0 ? static_cast<std::int32_t>(code) - 1 : -1;
            code <<= 1;
        }
        buildFastAc(t, counts);
        t.defined = true;
    }
    return Flow::Ok;
}

Flow parseDqt(JpegEngine& e, std::uint32_t length) {
    std::uint64_t left = length - 2;
    while (left > 0) {
        std::uint8_t precisionAndId = 0;
        if (!readByte(e, precisionAndId)) return Flow::Fail;
        const bool wide = (precisionAndId >> 4) != 0;
        const std::uint32_t id = precisionAndId & 15;
        const std::uint32_t size = wide ? 129 : 65;
        if (id > 3 || left < size) return Flow::Fail;
        for (int k = 0; k < 64; ++k) {
            std::uint32_t value = 0;
            std::uint8_t b = 0;
            if (wide) {
                if (!readWord(e, value)) return Flow::Fail;
            } else {
                if (!readByte(e, b)) return Flow::Fail;
                value = b;
            }
            e.quant[id][k] = static_cast<std::uint16_t>(value);
        }
        e.quantDefined[id] = true;
        left -= size;
    }
    return Flow::Ok;
}

Flow parseFrame(JpegEngine& e, std::uint32_t length) {
    std::uint8_t precision = 0, count = 0;
    std::uint32_t height = 0, width = 0;
    if (!readByte(e, precision) || !readWord(e, height) || !readWord(e, width) || !readByte(e, count)) {
        return Flow::Fail;
    }
    if (precision != 8 || height == 0 || height > kMaxHeight || width == 0 || width > kMaxWidth ||
        count == 0 || length != 3u * count + 8) {
        return Flow::Fail;
    }
    e.width = width;
    e.height = height;
    e.componentCount = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t id = 0, factors = 0, table = 0;
        if (!readByte(e, id) || !readByte(e, factors) || !readByte(e, table)) return Flow::Fail;
        if (i < 3) {
            Component& c = e.components[i];
            c.id = id;
            c.h = factors >> 4;
            c.v = factors & 15;
            c.quantTable = table;
            if (c.h == 0 || c.h > 4 || c.v == 0 || c.v > 4 || table > 3) return Flow::Fail;
        }
    }
    return Flow::Ok;
}

// Skips or parses the segments allowed between scans; returns the marker that ends the run.
Flow readMarkers(JpegEngine& e, std::uint8_t& marker) {
    for (;;) {
        if (!nextMarker(e, marker)) return Flow::Fail;
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda ||
            (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)) {
            return Flow::Ok;
        }
        if (marker == 0x01 || marker == 0xc8 || marker == 0xcc || (marker >= 0xd0 && marker <= 0xd7))
            return Flow::Fail;
        std::uint32_t length = 0;
        if (!readWord(e, length) || length < 2) return Flow::Fail;
        if (e.position + length - 2 > e.total) return Flow::Fail;
        Flow flow = Flow::Ok;
        if (marker == 0xc4) {
            flow = parseDht(e, length);
        } else if (marker == 0xdb) {
            flow = parseDqt(e, length);
        } else if (marker == 0xdd) {
            if (length != 4 || !readWord(e, e.restartInterval)) return Flow::Fail;
        } else {
            e.position += length - 2;  // passed over without reading it
        }
        if (flow == Flow::Fail) return flow;
    }
}

Flow parseScan(JpegEngine& e) {
    std::uint32_t length = 0;
    std::uint8_t count = 0;
    if (!readWord(e, length) || !readByte(e, count)) return Flow::Fail;
    if (count < 1 || count > 4 || length != 2u * count + 6 || count > e.componentCount) return Flow::Fail;
    e.scanCount = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t id = 0, tables = 0;
        if (!readByte(e, id) || !readByte(e, tables)) return Flow::Fail;
        std::uint32_t found = e.componentCount;
        for (std::uint32_t c = 0; c < e.componentCount; ++c) {
            if (e.components[c].id == id) found = c;
        }
        if (found == e.componentCount || (tables >> 4) > 3 || (tables & 15) > 3) return Flow::Fail;
        e.scanComponents[i] = found;
        e.components[found].dcTable = tables >> 4;
        e.components[found].acTable = tables & 15;
    }
    std::uint8_t ss = 0, se = 0, approximation = 0;
    if (!readByte(e, ss) || !readByte(e, se) || !readByte(e, approximation)) return Flow::Fail;
    e.ss = ss;
    e.se = se;
    e.ah = approximation >> 4;
    e.al = approximation & 15;
    bool needDc = true;
    bool needAc = true;
    if (e.progressive) {
        // T.81 G.1.1.1.1: DC scans alone, AC scans of one component, bounded successive approximation.
        if (e.ss > e.se || e.se > 63 || (e.ss == 0 && e.se != 0) || (e.ss != 0 && count != 1) || e.ah > 13 ||
            e.al > 13) {
            return Flow::Fail;
        }
        needDc = e.ss == 0 && e.ah == 0;
        needAc = e.ss != 0;
    } else {
        e.ss = 0;
        e.se = 63;
        e.ah = e.al = 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const Component& c = e.components[e.scanComponents[i]];
        if ((needDc && !e.dc[c.dcTable].defined) || (needAc && !e.ac[c.acTable].defined)) return Flow::Fail;
    }
    for (Component& c : e.components) c.predictor = 0;
    e.eobRun = 0;
    resetBits(e);
    return Flow::Ok;
}

// ---- entropy decoding ----

std::int16_t toCoefficient(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

void decodeDc(JpegEngine& e, Component& c, std::int16_t* block) {
    const int s = decodeHuffman(e, e.dc[c.dcTable]);
    if (s > 11) {
        e.failed = true;
        return;
    }
    const std::int32_t diff = s != 0 ? extend(getBits(e, s), s) : 0;
    c.predictor = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{c.predictor} + diff, -(1 << 20), 1 << 20));
    block[0] = toCoefficient(std::int64_t{c.predictor} * (std::int64_t{1} << e.al));
}

void decodeSequentialBlock(JpegEngine& e, Component& c, std::int16_t* block) {
    std::memset(block, 0, 64 * sizeof(std::int16_t));
    decodeDc(e, c, block);
    const HuffTable& t = e.ac[c.acTable];
    // The bit buffer lives in registers here; with 32 bits buffered a code (16 bits at most) and
    // its value (10 bits at most) are both in it.
    std::uint64_t bits = e.bits;
    int count = e.bitCount;
    for (int k = 1; k < 64;) {
        if (count < 32) {
            e.bits = bits;
            e.bitCount = count;
            fillBits(e);
            bits = e.bits;
            count = e.bitCount;
        }
        const std::int32_t fast = t.fastAc[(bits >> (count - 10)) & 0x3ff];
        if (fast != 0) {
            count -= fast & 0xff;
            k += (fast >> 8) & 0xff;
            if (k > 63) {
                e.failed = true;  // nothing is stored for a run past the block
                break;
            }
            block[k++] = static_cast<std::int16_t>(fast >> 16);
            continue;
        }
        const std::uint16_t entry = t.lookup[(bits >> (count - 8)) & 0xff];
        int rs = 0;
        if (entry != 0) {
            count -= entry >> 8;
            rs = entry & 0xff;
        } else {
            e.bits = bits;
            e.bitCount = count;
            rs = decodeHuffman(e, t);
            bits = e.bits;
            count = e.bitCount;
            if (e.failed) break;
        }
        const int r = rs >> 4;
        const int s = rs & 15;
        if (s == 0) {
            if (r != 15) break;  // end of block
            k += 16;
            if (k > 64) {
                e.failed = true;
                break;
            }
            continue;
        }
        k += r;
        if (k > 63 || s > 10) {
            e.failed = true;  // nothing is stored for a run past the block
            break;
        }
        count -= s;
        block[k++] = static_cast<std::int16_t>(
            extend(static_cast<std::uint32_t>((bits >> count) & ((1u << s) - 1)), s));
    }
    e.bits = bits;
    e.bitCount = count;
}

void decodeAcFirst(JpegEngine& e, Component& c, std::int16_t* block) {
    if (e.eobRun > 0) {
        --e.eobRun;
        return;
    }
    const HuffTable& t = e.ac[c.acTable];
    for (std::uint32_t k = e.ss; k <= e.se && !e.failed; ++k) {
        const int rs = decodeHuffman(e, t);
        const int r = rs >> 4;
        const int s = rs & 15;
        if (s == 0) {
            if (r == 15) {
                k += 15;
                continue;
            }
            e.eobRun = (1u << r) - 1;
            if (r != 0) e.eobRun += getBits(e, r);
            return;
        }
        k += static_cast<std::uint32_t>(r);
        if (k > e.se || s > 10) {
            e.failed = true;
            return;
        }
        block[k] = toCoefficient(std::int64_t{extend(getBits(e, s), s)} * (std::int64_t{1} << e.al));
    }
}

void refine(JpegEngine& e, std::int16_t& coefficient, std::int32_t bit) {
    if (getBits(e, 1) != 0 && (coefficient & bit) == 0) {
        coefficient = toCoefficient(std::int64_t{coefficient} + (coefficient >= 0 ? bit : -bit));
    }
}

// T.81 G.1.2.3: correction bits of coefficients already non-zero, new coefficients of magnitude 1.
void decodeAcRefine(JpegEngine& e, Component& c, std::int16_t* block) {
    const std::int32_t bit = 1 << e.al;
    const HuffTable& t = e.ac[c.acTable];
    std::uint32_t k = e.ss;
    if (e.eobRun == 0) {
        for (; k <= e.se && !e.failed; ++k) {
            const int rs = decodeHuffman(e, t);
            int r = rs >> 4;
            const int s = rs & 15;
            std::int32_t value = 0;
            if (s != 0) {
                if (s != 1) {
                    e.failed = true;
                    return;
                }
                value = getBits(e, 1) != 0 ? bit : -bit;
            } else if (r != 15) {
                e.eobRun = 1u << r;
                if (r != 0) e.eobRun += getBits(e, r);
                break;
            }
            for (; k <= e.se; ++k) {
                if (block[k] != 0) {
                    refine(e, block[k], bit);
                } else if (--r < 0) {
                    break;
                }
            }
            if (value != 0) {
                if (k > e.se) {
                    e.failed = true;
                    return;
                }
                block[k] = static_cast<std::int16_t>(value);
            }
        }
    }
    if (e.eobRun > 0) {
        for (; k <= e.se; ++k) {
            if (block[k] != 0) refine(e, block[k], bit);
        }
        --e.eobRun;
    }
}

void decodeBlock(JpegEngine& e, Component& c, std::int16_t* block) {
    if (!e.progressive) {
        decodeSequentialBlock(e, c, block);
    } else if (e.ss == 0 && e.ah == 0) {
        decodeDc(e, c, block);
    } else if (e.ss == 0) {
        if (getBits(e, 1) != 0) block[0] = static_cast<std::int16_t>(block[0] | (1 << e.al));
    } else if (e.ah == 0) {
        decodeAcFirst(e, c, block);
    } else {
        decodeAcRefine(e, c, block);
    }
}

// Finds RSTn within 1536 bytes and checks its index.
Flow restart(JpegEngine& e, std::uint32_t expected) {
    resetBits(e);
    std::uint8_t b = 0;
    std::uint64_t searched = 0;
    do {
        if (searched++ > 1536 || !readByte(e, b)) return Flow::Fail;
    } while (b != 0xff);
    do {
        if (!readByte(e, b)) return Flow::Fail;
    } while (b == 0xff);
    if (b != 0xd0 + expected) return Flow::Fail;
    for (Component& c : e.components) c.predictor = 0;
    e.eobRun = 0;
    return Flow::Ok;
}

// Converts the image rows of MCU row `my` to RGB and sends them: from the MCU row's sample rows
// (progressive frames and row groups) or from the planes.
void sendMcuRow(JpegEngine& e, std::uint32_t my) {
    const bool fromSamples = e.progressive || e.rowGroups;
    const std::uint32_t mcuHeight = 8 * e.vMax;
    const auto rowOf = [&](const Component& c, std::uint32_t row) {
        return fromSamples ? c.samples.get() + std::size_t{row} * c.sampleStride
                           : c.plane.get() + (std::size_t{my} * 8 * c.v + row) * c.sampleStride;
    };
    for (std::uint32_t r = 0; r < mcuHeight && my * mcuHeight + r < e.height; ++r) {
        const std::uint8_t* y = rowOf(e.components[0], r);
        std::uint8_t* out = e.rgb.get();
        // Locals throughout: stores through the byte pointer would otherwise reload the width and
        // the tables at every pixel.
        const std::uint32_t width = e.width;
        if (e.componentCount == 1) {
            for (std::uint32_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = y[x];
        } else {
            jpegStages().yccRowToRgb(y, rowOf(e.components[1], r / e.vMax),
                                     rowOf(e.components[2], r / e.vMax), e.hMax == 2, width, out);
        }
        EngineOutput row{out, e.width * 3};
        send(e, JPEG_KEL_PUT_DATA, &row);
    }
}

// Transforms `count` blocks of row store into 8 sample rows starting at `row` of the plane, or
// of the MCU row's sample rows when the frame is sent by row groups.
void transformBlockRow(const JpegEngine& e, Component& c, const std::int16_t* store, std::uint32_t count,
                       std::uint32_t row) {
    std::uint8_t* out = (e.rowGroups ? c.samples.get() : c.plane.get()) + std::size_t{row} * c.sampleStride;
    const auto idct = jpegStages().idct8x8;
    for (std::uint32_t bx = 0; bx < count; ++bx)
        idct(store + std::size_t{bx} * 64, e.quant[c.quantTable], out + bx * 8, c.sampleStride);
}

// A sequential scan: every block it covers is whole after it, so each MCU row is transformed as
// soon as it is decoded, and sent at once when the frame goes by row groups.
template <typename BeforeMcu>
Flow decodeSequentialScan(JpegEngine& e, BeforeMcu& beforeMcu) {
    for (std::uint32_t i = 0; i < e.scanCount; ++i) {
        if (!e.quantDefined[e.components[e.scanComponents[i]].quantTable]) return Flow::Fail;
    }
    if (e.scanCount == 1) {
        // Non-interleaved: only the component's own blocks (T.81 A.2.2).
        Component& c = e.components[e.scanComponents[0]];
        std::int16_t* store = c.coefficients.get();
        for (std::uint32_t by = 0; by < c.ownBlocksHigh; ++by) {
            for (std::uint32_t bx = 0; bx < c.ownBlocksWide; ++bx) {
                if (beforeMcu() == Flow::Fail) return Flow::Fail;
                decodeSequentialBlock(e, c, store + std::size_t{bx} * 64);
                if (e.failed) return Flow::Fail;
            }
            if (e.rowGroups) {
                transformBlockRow(e, c, store, c.ownBlocksWide, 0);
                sendMcuRow(e, by);  // one component: a block row is an MCU row
            } else {
                transformBlockRow(e, c, store, c.ownBlocksWide, by * 8);
            }
        }
        return Flow::Ok;
    }
    for (std::uint32_t my = 0; my < e.mcusHigh; ++my) {
        for (std::uint32_t mx = 0; mx < e.mcusWide; ++mx) {
            if (beforeMcu() == Flow::Fail) return Flow::Fail;
            for (std::uint32_t i = 0; i < e.scanCount; ++i) {
                Component& c = e.components[e.scanComponents[i]];
                for (std::uint32_t v = 0; v < c.v; ++v) {
                    for (std::uint32_t h = 0; h < c.h; ++h) {
                        const std::size_t block = std::size_t{v} * c.blocksWide + mx * c.h + h;
                        decodeSequentialBlock(e, c, c.coefficients.get() + block * 64);
                    }
                }
            }
            if (e.failed) return Flow::Fail;
        }
        for (std::uint32_t i = 0; i < e.scanCount; ++i) {
            Component& c = e.components[e.scanComponents[i]];
            for (std::uint32_t v = 0; v < c.v; ++v)
                transformBlockRow(e, c, c.coefficients.get() + std::size_t{v} * c.blocksWide * 64,
                                  c.blocksWide, ((e.rowGroups ? 0 : my * c.v) + v) * 8);
        }
        if (e.rowGroups) sendMcuRow(e, my);
    }
    return Flow::Ok;
}

Flow decodeScan(JpegEngine& e) {
    std::uint32_t mcus = 0;
    std::uint32_t nextRestart = 0;
    auto beforeMcu = [&]() -> Flow {
        if (e.restartInterval != 0 && mcus != 0 && mcus % e.restartInterval == 0) {
            if (restart(e, nextRestart) == Flow::Fail) return Flow::Fail;
            nextRestart = (nextRestart + 1) & 7;
        }
        ++mcus;
        return Flow::Ok;
    };
    if (!e.progressive) return decodeSequentialScan(e, beforeMcu);
    if (e.scanCount == 1) {
        // Non-interleaved: only the component's own blocks (T.81 A.2.2).
        Component& c = e.components[e.scanComponents[0]];
        for (std::uint32_t by = 0; by < c.ownBlocksHigh; ++by) {
            for (std::uint32_t bx = 0; bx < c.ownBlocksWide; ++bx) {
                if (beforeMcu() == Flow::Fail) return Flow::Fail;
                decodeBlock(e, c, c.coefficients.get() + (std::size_t{by} * c.blocksWide + bx) * 64);
                if (e.failed) return Flow::Fail;
            }
        }
        return Flow::Ok;
    }
    for (std::uint32_t my = 0; my < e.mcusHigh; ++my) {
        for (std::uint32_t mx = 0; mx < e.mcusWide; ++mx) {
            if (beforeMcu() == Flow::Fail) return Flow::Fail;
            for (std::uint32_t i = 0; i < e.scanCount; ++i) {
                Component& c = e.components[e.scanComponents[i]];
                for (std::uint32_t v = 0; v < c.v; ++v) {
                    for (std::uint32_t h = 0; h < c.h; ++h) {
                        const std::size_t block = (std::size_t{my} * c.v + v) * c.blocksWide + mx * c.h + h;
                        decodeBlock(e, c, c.coefficients.get() + block * 64);
                    }
                }
            }
            if (e.failed) return Flow::Fail;
        }
    }
    return Flow::Ok;
}

// ---- set-up and output ----

// Makes store hold at least size elements, keeping it when it already does; false when the
// memory is not there (the store is then empty).
template <typename T>
bool reserve(std::unique_ptr<T[]>& store, std::size_t& capacity, std::size_t size) {
    if (store && capacity >= size) return true;
    store.reset(new (std::nothrow) T[size]);
    capacity = store ? size : 0;
    return store != nullptr;
}

Flow setUp(JpegEngine& e) {
    if (e.componentCount == 1) {
        e.components[0].h = e.components[0].v = 1;  // one component: 8 x 8 MCUs whatever its factors
    } else if (e.componentCount == 3) {
        const Component& y = e.components[0];
        for (int i = 1; i < 3; ++i) {
            if (e.components[i].h != 1 || e.components[i].v != 1) return Flow::Fail;
        }
        if (y.h > 2 || y.v > 2) return Flow::Fail;
    } else {
        return Flow::Fail;
    }
    e.hMax = e.components[0].h;
    e.vMax = e.components[0].v;
    e.mcusWide = (e.width + 8 * e.hMax - 1) / (8 * e.hMax);
    e.mcusHigh = (e.height + 8 * e.vMax - 1) / (8 * e.vMax);
    std::uint32_t blocksPerMcu = 0;
    for (std::uint32_t i = 0; i < e.componentCount; ++i)
        blocksPerMcu += e.components[i].h * e.components[i].v;
    if (e.mcusWide * blocksPerMcu > kMaxBlocksPerMcuRow) return Flow::Fail;
    for (std::uint32_t i = 0; i < e.componentCount; ++i) {
        Component& c = e.components[i];
        c.blocksWide = e.mcusWide * c.h;
        c.blocksHigh = e.mcusHigh * c.v;
        c.ownBlocksWide = ((e.width * c.h + e.hMax - 1) / e.hMax + 7) / 8;
        c.ownBlocksHigh = ((e.height * c.v + e.vMax - 1) / e.vMax + 7) / 8;
        c.sampleStride = c.blocksWide * 8;
        if (!reserve(c.samples, c.sampleCapacity, std::size_t{c.sampleStride} * c.v * 8)) return Flow::Fail;
        if (!e.progressive) {
            // The planes, when the frame needs them, come with its first scan (setUpPlanes).
            if (!reserve(c.coefficients, c.coefficientCapacity, std::size_t{c.blocksWide} * c.v * 64))
                return Flow::Fail;
            continue;
        }
        const std::size_t coefficients = std::size_t{c.blocksWide} * c.blocksHigh * 64;
        if (!reserve(c.coefficients, c.coefficientCapacity, coefficients)) return Flow::Fail;
        // Blocks that no scan reaches stay zero.
        std::memset(c.coefficients.get(), 0, coefficients * sizeof(std::int16_t));
    }
    if (!reserve(e.rgb, e.rgbCapacity, std::size_t{e.mcusWide} * e.hMax * 8 * 3)) return Flow::Fail;
    return Flow::Ok;
}

// Whether the scan just parsed holds every component of the frame.
bool scanHoldsEveryComponent(const JpegEngine& e) {
    std::uint32_t held = 0;
    for (std::uint32_t i = 0; i < e.scanCount; ++i) held |= 1u << e.scanComponents[i];
    return held == (1u << e.componentCount) - 1;
}

// The whole-picture planes of a sequential frame whose first scan leaves components to later ones.
Flow setUpPlanes(JpegEngine& e) {
    for (std::uint32_t i = 0; i < e.componentCount; ++i) {
        Component& c = e.components[i];
        const std::size_t planeSize = std::size_t{c.sampleStride} * c.blocksHigh * 8;
        if (!reserve(c.plane, c.planeCapacity, planeSize)) return Flow::Fail;
        // Blocks that no scan reaches are those of zero coefficients: mid-grey.
        std::memset(c.plane.get(), 128, planeSize);
    }
    return Flow::Ok;
}

Flow output(JpegEngine& e) {
    for (std::uint32_t i = 0; i < e.componentCount; ++i) {
        if (!e.quantDefined[e.components[i].quantTable]) return Flow::Fail;
    }
    for (std::uint32_t my = 0; my < e.mcusHigh; ++my) {
        for (std::uint32_t i = 0; i < e.componentCount && e.progressive; ++i) {
            Component& c = e.components[i];
            for (std::uint32_t v = 0; v < c.v; ++v) {
                for (std::uint32_t bx = 0; bx < c.blocksWide; ++bx) {
                    const std::size_t block = (std::size_t{my} * c.v + v) * c.blocksWide + bx;
                    jpegStages().idct8x8(c.coefficients.get() + block * 64, e.quant[c.quantTable],
                                         c.samples.get() + std::size_t{v} * 8 * c.sampleStride + bx * 8,
                                         c.sampleStride);
                }
            }
        }
        sendMcuRow(e, my);
    }
    return Flow::Ok;
}

// Finds SOI at the start or within the next 511 bytes; not finding it is not fatal.
void findStart(JpegEngine& e) {
    std::uint8_t a = 0, b = 0;
    for (std::uint64_t at = 0; at < 512; ++at) {
        if (!byteAt(e, at, a) || !byteAt(e, at + 1, b)) break;
        if (a == 0xff && b == 0xd8) {
            e.position = at + 2;
            return;
        }
    }
    e.outOfData = false;
    e.position = 0;
}

// The run from the first request to the end; the result is the final kind, or none for the
// header-only run.
int run(JpegEngine& e) {
    e.windowStart = e.windowEnd = e.position = 0;
    e.outOfData = e.failed = false;
    std::memset(e.quantDefined, 0, sizeof e.quantDefined);
    for (HuffTable& t : e.dc) t.defined = false;
    for (HuffTable& t : e.ac) t.defined = false;
    e.restartInterval = 0;
    e.progressive = false;
    e.rowGroups = false;
    e.scansDecoded = 0;
    resetBits(e);
    std::uint8_t first = 0;
    if (!byteAt(e, 0, first)) return JPEG_KEL_FAIL;
    findStart(e);

    std::uint8_t marker = 0;
    for (;;) {
        if (readMarkers(e, marker) == Flow::Fail) return JPEG_KEL_FAIL;
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) break;
        return JPEG_KEL_FAIL;  // another frame type, or SOI, EOI or SOS before the frame
    }
    e.progressive = marker == 0xc2;
    e.lastProgressive = e.progressive;
    std::uint32_t length = 0;
    if (!readWord(e, length) || parseFrame(e, length) == Flow::Fail) return JPEG_KEL_FAIL;
    e.header = JpegHeader{e.width, e.height, 0, e.componentCount, 0, 0, 0};
    send(e, JPEG_KEL_HEADER, &e.header);
    if (e.headerOnly) return -1;

    if (setUp(e) == Flow::Fail) return JPEG_KEL_FAIL;
    if (readMarkers(e, marker) == Flow::Fail || marker != 0xda || parseScan(e) == Flow::Fail)
        return JPEG_KEL_FAIL;
    if (!e.progressive) {
        // A first scan of every component is the frame's only one: its rows are final as soon as
        // they are decoded, and only one MCU row of them is kept.
        e.rowGroups = !e.wholePicture && scanHoldsEveryComponent(e);
        if (!e.rowGroups && setUpPlanes(e) == Flow::Fail) return JPEG_KEL_FAIL;
    }
    const int textLength = std::snprintf(e.text, sizeof e.text, "P6\n%u %u\n255\n", e.width, e.height);
    EngineOutput text{reinterpret_cast<const std::uint8_t*>(e.text), static_cast<std::uint32_t>(textLength)};
    send(e, JPEG_KEL_PUT_DATA, &text);
    for (;;) {
        if (decodeScan(e) == Flow::Fail) return JPEG_KEL_FAIL;
        ++e.scansDecoded;
        resetBits(e);
        if (e.progressive && e.scansDecoded == kMaxProgressiveScans) break;
        if (readMarkers(e, marker) == Flow::Fail) return JPEG_KEL_FAIL;
        if (marker == 0xd9) break;
        // After a scan of every component a sequential frame has no more scans to come.
        if (marker != 0xda || e.rowGroups || parseScan(e) == Flow::Fail) return JPEG_KEL_FAIL;
    }
    if (!e.rowGroups && output(e) == Flow::Fail) return JPEG_KEL_FAIL;
    return JPEG_KEL_DONE;
}

void start(EngineHandle handle, EngineCallback callback, bool headerOnly, bool wholePicture = false) {
    if (t_insideJpeg || callback == nullptr) return;
    JpegEngine& e = jpegEngine();
    std::lock_guard<std::mutex> guard(e.lock);
    t_insideJpeg = true;
    if (e.busy && e.callback != nullptr) e.callback(JPEG_KEL_ABORT, e.handle, nullptr);
    e.runId += 4;
    e.handle = handle;
    e.callback = callback;
    e.busy = true;
    e.headerOnly = headerOnly;
    e.wholePicture = wholePicture;
    e.total = 0;
    send(e, JPEG_KEL_GET_SIZE, &e.total);
    const int kind = run(e);
    e.busy = false;
    e.callback = nullptr;
    if (kind >= 0) callback(static_cast<unsigned>(kind), handle, nullptr);
    t_insideJpeg = false;
}

}  // namespace

void jpgdec_ycc_row_to_rgb(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                           bool halfChroma, std::uint32_t width, std::uint8_t* out, bool plain) {
    if (plain)
        yccRowToRgbPlain(colourTables(), y, cb, cr, halfChroma, width, out);
    else
        jpegStages().yccRowToRgb(y, cb, cr, halfChroma, width, out);
}

void jpgdec_idct_8x8(const std::int16_t* coefficients, const std::uint16_t* quantisation, std::uint8_t* out,
                     std::size_t stride, bool portable) {
    (portable ? portableJpegStages() : jpegStages()).idct8x8(coefficients, quantisation, out, stride);
}

void jpgdec_decode(EngineHandle handle, EngineCallback callback) {
    start(handle, callback, false);
}

void jpgdec_decode_whole_picture(EngineHandle handle, EngineCallback callback) {
    start(handle, callback, false, true);
}

void jpgdec_read_header(EngineHandle handle, EngineCallback callback) {
    start(handle, callback, true);
}

void jpgdec_run(std::uint32_t runId) {
    // Every run completes inside its entry call, so no run is ever waiting to be continued.
    (void)runId;
}

bool jpgdec_isProgressive() {
    JpegEngine& e = jpegEngine();
    if (t_insideJpeg) return e.lastProgressive;
    std::lock_guard<std::mutex> guard(e.lock);
    return e.lastProgressive;
}

}  // namespace kel::animengines
