/*
 * Decodes a PNG that a client holds, one small piece of input at a time, and sends the pixels back
 * row by row with one byte per sample. A run never blocks for data: each request or yield message
 * carries pngdec_run and the run's id, and the work goes on when the client calls it after the
 * callback has returned. runLocked repeats runStep until a step hands control back, and IDAT data
 * is fetched through feedIdat when the inflater runs dry. One engine with one lock serves the
 * process, so a new decode displaces the run before it.
 */
#include "animengines/PngDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "animengines/Inflater.h"
#include "base/ByteOrder.h"
#include "base/Crc32.h"

namespace kel::animengines {

using kel::base::readBe16;
using kel::base::readBe32;

namespace {

constexpr std::uint32_t kMaxSide = 321;
constexpr std::uint32_t kMaxRowBytes = kMaxSide * 8;
constexpr std::uint32_t kMaxChunkData = 2044;  // data and CRC of other chunks fit the chunk buffer
constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

enum class Step : std::uint8_t {
    Start,
    Signature,
    Ihdr,
    ChunkHeader,
    ChunkData,
    Rows,
    StreamEnd,
    IdatPiece,
    IdatBoundary,
    IdatCrc,
};

// Continue lets runLocked take the next step at once; Return ends the entry, because a request, a
// yield or a final message has gone out.
enum class PngFlow { Continue, Return };

struct PngEngine {
    std::mutex lock;
    bool busy = false;
    bool abortRequested = false;
    bool windowPresent = false;
    std::uint8_t* runWindow = nullptr;  // the window of the current run, null when it has none
    std::uint32_t runId = 0;
    EngineHandle handle = 0;
    EngineCallback callback = nullptr;
    Step step = Step::Start;
    Step afterFeed = Step::Rows;

    std::uint32_t total = 0;
    std::uint64_t consumed = 0;  // input bytes the chunk lengths account for
    std::uint64_t position = 0;  // input offset of the next request
    EngineDataRequest request;
    EngineResumePoint resume;

    std::uint8_t chunk[2048];
    // The two rows swap roles after each row: one is being filled, the other is the finished row
    // above it that the filters refer to.
    std::uint8_t rows[2][kMaxRowBytes];
    std::uint8_t out[kMaxSide * 4];
    std::uint8_t palette[768];
    std::uint8_t trns[256];
    char text[64];
    std::uint8_t* window = nullptr;

    PngHeader header;
    std::uint32_t channels = 1;
    std::uint32_t rowBytes = 0;
    std::uint32_t pixelBytes = 1;
    std::uint32_t paletteEntries = 0;
    std::uint32_t trnsLength = 0;
    std::uint32_t background[3];
    bool sawPlte = false;
    bool sawTrns = false;
    bool sawBkgd = false;
    bool rowsStarted = false;
    bool imageDone = false;

    std::uint32_t row = 0;
    std::int32_t rowFill = -1;  // -1 while the filter type byte is due
    std::uint8_t filterType = 0;
    int currentRow = 0;

    std::uint32_t chunkLength = 0;
    std::uint8_t chunkType[4];
    std::uint32_t chunkLeft = 0;  // IDAT data bytes not yet requested
    std::uint32_t pieceSize = 0;
    std::uint32_t crc = 0;
    Inflater inflater;
};

// Made at the first decode: a program that decodes no PNG never touches its state.
PngEngine& pngEngine() {
    static PngEngine engine;
    return engine;
}
thread_local bool t_insideEngine = false;

// Holds the engine's lock for one entry; an entry from the engine's own callback is refused.
class EngineEntry {
public:
    EngineEntry() {
        // The mutex isn't recursive, so this thread must not lock it a second time from a
        // callback; m_lock stays empty and refused() reports that.
        if (t_insideEngine) return;
        m_lock = std::unique_lock<std::mutex>(pngEngine().lock);
        t_insideEngine = true;
    }
    ~EngineEntry() {
        if (m_lock.owns_lock()) t_insideEngine = false;
    }
    bool refused() const { return !m_lock.owns_lock(); }

private:
    std::unique_lock<std::mutex> m_lock;
};

bool isType(const std::uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

void send(PngEngine& e, unsigned kind, void* data) {
    e.callback(kind, e.handle, data);
}

PngFlow finish(PngEngine& e, unsigned kind) {
    // Both are copied first, because the run is wiped before its final message goes out. A new
    // decode still can't start inside that callback, since its entry would be refused.
    const EngineCallback callback = e.callback;
    const EngineHandle handle = e.handle;
    e.step = Step::Start;
    e.busy = false;
    e.abortRequested = false;
    e.callback = nullptr;
    if (callback != nullptr) callback(kind, handle, nullptr);
    return PngFlow::Return;
}

PngFlow fail(PngEngine& e) {
    return finish(e, PNG_KEL_FAIL);
}

void sendBytes(PngEngine& e, unsigned kind, const void* data, std::size_t length) {
    // The output record lives on this stack frame and e.text is overwritten by the next line, so
    // the receiver has to use or copy the bytes during the callback.
    EngineOutput output{static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(length)};
    send(e, kind, &output);
}

void sendText(PngEngine& e, int length) {
    if (length > 0) sendBytes(e, PNG_KEL_PUT_DATA, e.text, static_cast<std::size_t>(length));
}

// Asks for input; nothing at or beyond the reported total is ever requested.
PngFlow requestData(PngEngine& e, std::uint8_t* buffer, std::uint32_t count, Step resumeIn) {
    // The sum is 64 bits wide and can't wrap; once it is within the 32-bit total, the cast of the
    // offset loses nothing. A client that leaves the total at 0 fails here on the first request,
    // as 0 + 16 > 0.
    if (e.position + count > e.total) return fail(e);
    e.request = EngineDataRequest{buffer, static_cast<std::uint32_t>(e.position), count, pngdec_run, e.runId};
    e.position += count;
    e.step = resumeIn;
    send(e, PNG_KEL_GET_DATA, &e.request);
    return PngFlow::Return;
}

bool checkCrc(const PngEngine& e, std::uint32_t dataLength) {
    // A PNG chunk's CRC covers the type and the data but not the length; the stored value follows
    // the data directly in the buffer.
    const std::uint32_t crc = base::crc32({e.chunk, dataLength}, base::crc32({e.chunkType, 4}));
    return crc == readBe32(e.chunk + dataLength);
}

bool validDepth(std::uint32_t colourType, std::uint32_t depth) {
    switch (colourType) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

std::uint32_t channelCount(std::uint32_t colourType) {
    switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

PngFlow onSignature(PngEngine& e) {
    if (std::memcmp(e.chunk, kSignature, 8) != 0 || readBe32(e.chunk + 8) != 13 ||
        !isType(e.chunk + 12, "IHDR")) {
        return fail(e);
    }
    std::memcpy(e.chunkType, e.chunk + 12, 4);
    // 8 signature bytes plus 8 + 13 + 4 for the whole IHDR chunk, whose data and CRC are requested
    // next.
    e.consumed = 33;
    if (e.consumed > e.total) return fail(e);
    return requestData(e, e.chunk, 17, Step::Ihdr);
}

PngFlow onIhdr(PngEngine& e) {
    if (!checkCrc(e, 13)) return fail(e);
    const std::uint8_t* d = e.chunk;
    e.header = PngHeader{readBe32(d), readBe32(d + 4), d[8], d[9], d[10], d[11], d[12]};
    const PngHeader& h = e.header;
    if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide ||
        !validDepth(h.colourType, h.bitDepth) || h.compressionMethod != 0 || h.filterMethod != 0 ||
        h.interlaceMethod != 0) {
        return fail(e);
    }
    e.channels = channelCount(h.colourType);
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    e.rowBytes = (h.bitDepth * h.width * e.channels + 7) / 8;
    // Distance from a byte to its left neighbour for the filters, at least 1: 4-bit grey gives 4 /
    // 8 = 0 and so 1, 16-bit RGB gives 48 / 8 = 6.
    e.pixelBytes = std::max<std::uint32_t>(1, h.bitDepth * e.channels / 8);
    send(e, PNG_KEL_HEADER, &e.header);
    if (!e.busy) return PngFlow::Return;
    return requestData(e, e.chunk, 8, Step::ChunkHeader);
}

PngFlow onPlte(PngEngine& e) {
    const std::uint32_t type = e.header.colourType;
    const std::uint32_t n = e.chunkLength;
    // A palette image gets no more entries than its depth can index: at 4 bits 3 * 16 = 48 bytes.
    // Truecolour images may carry a palette too, bounded by the 768-byte buffer.
    if (type == 0 || type == 4 || e.sawPlte || n == 0 || n % 3 != 0 || n > 768 ||
        (type == 3 && n > 3u * (1u << e.header.bitDepth))) {
        return fail(e);
    }
    std::memcpy(e.palette, e.chunk, n);
    e.paletteEntries = n / 3;
    e.sawPlte = true;
    return PngFlow::Continue;
}

PngFlow onTrns(PngEngine& e) {
    const std::uint32_t type = e.header.colourType;
    const std::uint32_t n = e.chunkLength;
    // One past the largest sample: 16 at 4 bits. At 16 bits it is 65536, which no two-byte value
    // reaches.
    const std::uint32_t limit = 1u << e.header.bitDepth;
    if (e.sawTrns || type == 4 || type == 6 || (type == 3 && !e.sawPlte)) return fail(e);
    // An empty chunk is accepted and counts as seen, so a second tRNS still fails, but it leaves
    // trnsLength at 0 and sendHeaderText says nothing of it.
    if (n != 0) {
        if (type == 0 && (n != 2 || readBe16(e.chunk) >= limit)) return fail(e);
        if (type == 2 && (n != 6 || readBe16(e.chunk) >= limit || readBe16(e.chunk + 2) >= limit ||
                          readBe16(e.chunk + 4) >= limit)) {
            return fail(e);
        }
        if (type == 3 && (n > 256 || n > e.paletteEntries)) return fail(e);
        std::memcpy(e.trns, e.chunk, n);
    }
    e.trnsLength = n;
    e.sawTrns = true;
    return PngFlow::Continue;
}

PngFlow onBkgd(PngEngine& e) {
    const std::uint32_t type = e.header.colourType;
    const std::uint32_t n = e.chunkLength;
    const std::uint32_t limit = 1u << e.header.bitDepth;
    if (e.sawBkgd) return fail(e);
    if (type == 0 || type == 4) {
        if (n != 2 || readBe16(e.chunk) >= limit) return fail(e);
        e.background[0] = readBe16(e.chunk);
    } else if (type == 2 || type == 6) {
        if (n != 6) return fail(e);
        for (int i = 0; i < 3; ++i) {
            e.background[i] = readBe16(e.chunk + 2 * i);
            if (e.background[i] >= limit) return fail(e);
        }
    } else if (n != 1 || e.chunk[0] >= limit) {
        return fail(e);
    } else {
        e.background[0] = e.chunk[0];
    }
    e.sawBkgd = true;
    return PngFlow::Continue;
}

// Describes the image in text ahead of the rows, for example "3\n16 16\n8\n" for a 16 by 16
// palette image of 8 bits. The order tran, bkgd, plte and the split into separate messages are a
// contract: pngOutput in WexEngine.cpp follows them message by message to find the first row.
void sendHeaderText(PngEngine& e) {
    const PngHeader& h = e.header;
    sendText(e, std::snprintf(e.text, sizeof e.text, "%u\n%u %u\n%u\n", h.colourType, h.width, h.height,
                              h.bitDepth));
    if (e.sawTrns && e.trnsLength != 0) {
        sendText(e, std::snprintf(e.text, sizeof e.text, "tran %u\n", e.trnsLength));
        sendBytes(e, PNG_KEL_PUT_DATA, e.trns, e.trnsLength);
        sendText(e, std::snprintf(e.text, sizeof e.text, "\n"));
    }
    if (e.sawBkgd) {
        if (h.colourType == 2 || h.colourType == 6) {
            sendText(e, std::snprintf(e.text, sizeof e.text, "bkgd %u %u %u\n", e.background[0],
                                      e.background[1], e.background[2]));
        } else {
            sendText(e, std::snprintf(e.text, sizeof e.text, "bkgd %u\n", e.background[0]));
        }
    }
    if (e.sawPlte) {
        sendText(e, std::snprintf(e.text, sizeof e.text, "plte %u\n", e.paletteEntries * 3));
        sendBytes(e, PNG_KEL_PUT_DATA, e.palette, e.paletteEntries * 3);
    }
}

// Lends the inflater the next piece of image data, crossing into following IDAT chunks.
PngFlow feedIdat(PngEngine& e, Step resumeIn) {
    e.afterFeed = resumeIn;
    if (e.chunkLeft > 0) {
        // A chunk of 5000 bytes is fetched as 2048, 2048 and 904, with the CRC carried across the
        // pieces in e.crc.
        e.pieceSize = std::min<std::uint32_t>(e.chunkLeft, sizeof e.chunk);
        e.chunkLeft -= e.pieceSize;
        return requestData(e, e.chunk, e.pieceSize, Step::IdatPiece);
    }
    // The chunk's CRC and the next chunk's length and type.
    return requestData(e, e.chunk, 12, Step::IdatBoundary);
}

PngFlow startImage(PngEngine& e) {
    if (e.header.colourType == 3 && !e.sawPlte) return fail(e);
    e.rowsStarted = true;
    // The first row has no row above it, and its filters must see zeros there.
    std::memset(e.rows, 0, sizeof e.rows);
    inflaterInit(e.inflater, e.runWindow, InflateFormat::Zlib);
    sendHeaderText(e);
    if (!e.busy) return PngFlow::Return;
    e.chunkLeft = e.chunkLength;
    e.crc = base::crc32({e.chunkType, 4});
    e.row = 0;
    e.rowFill = -1;
    e.currentRow = 0;
    e.step = Step::Rows;
    return PngFlow::Continue;
}

PngFlow onChunkHeader(PngEngine& e) {
    e.chunkLength = readBe32(e.chunk);
    std::memcpy(e.chunkType, e.chunk + 4, 4);
    if (e.chunkLength > 0x7fffffffu) return fail(e);
    // The 12 bytes are the length, type and CRC fields. Comparing at once rejects a length that
    // points beyond the input before any of the data is requested.
    e.consumed += std::uint64_t{e.chunkLength} + 12;
    if (e.consumed > e.total) return fail(e);
    if (isType(e.chunkType, "IDAT")) {
        if (e.rowsStarted) return fail(e);
        return startImage(e);
    }
    // This holds for unknown chunks as well: they are read whole for their CRC, so one over 2044
    // bytes fails the run.
    if (e.chunkLength > kMaxChunkData) return fail(e);
    return requestData(e, e.chunk, e.chunkLength + 4, Step::ChunkData);
}

PngFlow onChunkData(PngEngine& e) {
    if (!checkCrc(e, e.chunkLength)) return fail(e);
    PngFlow flow = PngFlow::Continue;
    if (isType(e.chunkType, "IHDR")) {
        return fail(e);
    } else if (isType(e.chunkType, "PLTE")) {
        flow = onPlte(e);
    } else if (isType(e.chunkType, "tRNS")) {
        flow = onTrns(e);
    } else if (isType(e.chunkType, "bKGD")) {
        flow = onBkgd(e);
    } else if (isType(e.chunkType, "tEXt")) {
        sendBytes(e, PNG_KEL_TEXT, e.chunk, e.chunkLength);
        if (!e.busy) return PngFlow::Return;
    } else if (isType(e.chunkType, "IEND")) {
        // An image without image data would end as a success with no rows.
        return e.imageDone ? finish(e, PNG_KEL_DONE) : fail(e);
    }
    // Chunk types not named above also come here and are ignored once their CRC has matched.
    if (flow == PngFlow::Return) return flow;
    return requestData(e, e.chunk, 8, Step::ChunkHeader);
}

PngFlow onIdatBoundary(PngEngine& e) {
    // This is the CRC of the chunk just finished. Its rows may already have gone to the client, so
    // a mismatch can fail a run after output was sent.
    if (e.crc != readBe32(e.chunk)) return fail(e);
    e.chunkLength = readBe32(e.chunk + 4);
    std::memcpy(e.chunkType, e.chunk + 8, 4);
    // Image data that stops before the stream's end is truncated.
    if (!isType(e.chunkType, "IDAT") || e.chunkLength > 0x7fffffffu) return fail(e);
    e.consumed += std::uint64_t{e.chunkLength} + 12;
    if (e.consumed > e.total) return fail(e);
    e.chunkLeft = e.chunkLength;
    e.crc = base::crc32({e.chunkType, 4});
    return feedIdat(e, e.afterFeed);
}

// Turns filtered bytes into pixels in place, from left to right, since a left neighbour has to be
// restored before it is used; previous is the restored row above. The casts make the sums wrap
// modulo 256. Type 0 takes the default branch and leaves the row as it is.
void unfilterRow(PngEngine& e, std::uint8_t* current, const std::uint8_t* previous) {
    const std::uint32_t n = e.rowBytes;
    const std::uint32_t bpp = e.pixelBytes;
    switch (e.filterType) {
        case 1:
            for (std::uint32_t i = bpp; i < n; ++i)
                current[i] = static_cast<std::uint8_t>(current[i] + current[i - bpp]);
            break;
        case 2:
            for (std::uint32_t i = 0; i < n; ++i)
                current[i] = static_cast<std::uint8_t>(current[i] + previous[i]);
            break;
        case 3:
            for (std::uint32_t i = 0; i < n; ++i) {
                const unsigned left = i >= bpp ? current[i - bpp] : 0;
                // The sum is kept wider than a byte before it is halved: 200 and 101 give 150,
                // where an 8-bit sum would first wrap to 45.
                current[i] = static_cast<std::uint8_t>(current[i] + ((left + previous[i]) >> 1));
            }
            break;
        case 4:
            for (std::uint32_t i = 0; i < n; ++i) {
                const int a = i >= bpp ? current[i - bpp] : 0;
                const int b = previous[i];
                const int c = i >= bpp ? previous[i - bpp] : 0;
                // Paeth takes whichever of left, above and upper left is nearest to a + b - c.
                // With a = 100, b = 110 and c = 105 the estimate is 105, the distances are 5, 5
                // and 0, and c is chosen. On a tie a goes before b and b before c.
                const int p = a + b - c;
                const int pa = p > a ? p - a : a - p;
                const int pb = p > b ? p - b : b - p;
                const int pc = p > c ? p - c : c - p;
                const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                current[i] = static_cast<std::uint8_t>(current[i] + predictor);
            }
            break;
        default:
            break;
    }
}

// Spreads a row to one byte per sample and returns the count. Samples under 8 bits are not scaled
// up, so a 4-bit 15 stays 15; 16-bit samples keep their high byte, which comes first.
std::uint32_t unpackRow(PngEngine& e, const std::uint8_t* row) {
    const std::uint32_t depth = e.header.bitDepth;
    const std::uint32_t samples = e.header.width * e.channels;
    if (depth < 8) {
        const unsigned mask = (1u << depth) - 1;
        for (std::uint32_t x = 0; x < samples; ++x) {
            const std::uint32_t bit = x * depth;
            // The leftmost sample sits in the highest bits. At depth 2, sample 5 starts at bit 10:
            // byte 1, shifted right by 8 - 2 - 2 = 4.
            e.out[x] = static_cast<std::uint8_t>((row[bit >> 3] >> (8 - depth - (bit & 7))) & mask);
        }
    } else if (depth == 8) {
        std::memcpy(e.out, row, samples);
    } else {
        for (std::uint32_t i = 0; i < samples; ++i) e.out[i] = row[2 * i];
    }
    return samples;
}

// Produces at most one row per call and can stop anywhere within it: rowFill tells a later call
// whether the filter byte is still due and where the remaining bytes go. With 6 of 10 bytes in,
// the next call reads 4 at offset 6.
PngFlow onRows(PngEngine& e) {
    std::uint8_t* current = e.rows[e.currentRow];
    Inflater& inflater = e.inflater;
    if (e.rowFill < 0) {
        const int byte = inflaterNextByte(inflater);
        if (byte == kInflateNeedInput) return feedIdat(e, Step::Rows);
        if (byte < 0 || byte > 4) return fail(e);  // corrupt, short, or not a filter type
        e.filterType = static_cast<std::uint8_t>(byte);
        e.rowFill = 0;
    }
    const auto rowBytes = static_cast<std::int32_t>(e.rowBytes);
    if (e.rowFill < rowBytes) {
        int status = 0;
        e.rowFill += static_cast<std::int32_t>(inflaterRead(
            inflater, current + e.rowFill, static_cast<std::size_t>(rowBytes - e.rowFill), status));
        if (status == kInflateNeedInput) return feedIdat(e, Step::Rows);
        if (status != 0) return fail(e);  // corrupt, or the stream ended before the last row
    }
    unfilterRow(e, current, e.rows[1 - e.currentRow]);
    sendBytes(e, PNG_KEL_PUT_DATA, e.out, unpackRow(e, current));
    if (!e.busy) return PngFlow::Return;
    e.currentRow = 1 - e.currentRow;
    e.rowFill = -1;
    if (++e.row == e.header.height) e.step = Step::StreamEnd;
    e.resume = EngineResumePoint{pngdec_run, e.runId};
    send(e, PNG_KEL_YIELD, &e.resume);
    return PngFlow::Return;
}

PngFlow onStreamEnd(PngEngine& e) {
    const int result = inflaterNextByte(e.inflater);
    if (result == kInflateNeedInput) return feedIdat(e, Step::StreamEnd);
    // More image data than rows, a corrupt tail, or data after the stream: all refused.
    if (result != kInflateEnd || inflaterUnusedInput(e.inflater) != 0 || e.chunkLeft != 0) return fail(e);
    return requestData(e, e.chunk, 4, Step::IdatCrc);
}

PngFlow runStep(PngEngine& e) {
    switch (e.step) {
        case Step::Start:
            e.consumed = 0;
            e.position = 0;
            e.sawPlte = e.sawTrns = e.sawBkgd = e.rowsStarted = e.imageDone = false;
            e.paletteEntries = e.trnsLength = 0;
            e.row = 0;
            std::memset(e.trns, 0, sizeof e.trns);
            std::memset(e.out, 0, sizeof e.out);
            return requestData(e, e.chunk, 16, Step::Signature);
        case Step::Signature:
            return onSignature(e);
        case Step::Ihdr:
            return onIhdr(e);
        case Step::ChunkHeader:
            return onChunkHeader(e);
        case Step::ChunkData:
            return onChunkData(e);
        case Step::Rows:
            return onRows(e);
        case Step::StreamEnd:
            return onStreamEnd(e);
        case Step::IdatPiece:
            e.crc = base::crc32({e.chunk, e.pieceSize}, e.crc);
            inflaterSetInput(e.inflater, e.chunk, e.pieceSize);
            e.step = e.afterFeed;
            return PngFlow::Continue;
        case Step::IdatBoundary:
            return onIdatBoundary(e);
        case Step::IdatCrc:
            if (e.crc != readBe32(e.chunk)) return fail(e);
            e.imageDone = true;
            return requestData(e, e.chunk, 8, Step::ChunkHeader);
    }
    return fail(e);
}

void runLocked(PngEngine& e, std::uint32_t runId) {
    if (runId != e.runId || !e.busy) return;
    // Checked once per entry and not between steps, so an abort asked for during a later callback
    // takes effect at the next continuation. A run without a window ends here too, as an abort and
    // not as a failure.
    if (e.abortRequested || e.runWindow == nullptr) {
        finish(e, PNG_KEL_ABORT);
        return;
    }
    while (runStep(e) == PngFlow::Continue) {
    }
}

}  // namespace

// Returns 0 when the buffer is taken and 1 when not; a null or short buffer also clears the one
// set before. Only the pointer is kept, so the memory has to outlive the runs that use it.
int pngdec_set_window(std::uint8_t* buffer, std::size_t size) {
    EngineEntry entry;
    if (entry.refused()) return 1;
    PngEngine& e = pngEngine();
    if (buffer == nullptr || size < kInflateWindowSize) {
        e.windowPresent = false;
        e.window = nullptr;
        return 1;
    }
    e.window = buffer;
    e.windowPresent = true;
    return 0;
}

namespace {

void startRun(EngineHandle handle, EngineCallback callback, std::uint8_t* window) {
    PngEngine& e = pngEngine();
    if (e.busy && !e.abortRequested && e.callback != nullptr) e.callback(PNG_KEL_ABORT, e.handle, nullptr);
    e.runId += 4;
    e.handle = handle;
    e.callback = callback;
    e.busy = true;
    e.abortRequested = false;
    e.step = Step::Start;
    e.total = 0;
    e.runWindow = window;
    send(e, PNG_KEL_GET_SIZE, &e.total);
    runLocked(e, e.runId);
}

}  // namespace

void pngdec_decode(EngineHandle handle, EngineCallback callback) {
    EngineEntry entry;
    if (entry.refused() || callback == nullptr) return;
    const PngEngine& e = pngEngine();
    startRun(handle, callback, e.windowPresent ? e.window : nullptr);
}

// Decodes with a window of the caller's own and leaves the shared one alone. A null or short
// window is passed on as null, so the run asks for the size and then ends with an abort.
void pngdec_decode_window(EngineHandle handle, EngineCallback callback, std::uint8_t* window,
                          std::size_t size) {
    EngineEntry entry;
    if (entry.refused() || callback == nullptr) return;
    startRun(handle, callback, window != nullptr && size >= kInflateWindowSize ? window : nullptr);
}

// Sets a flag and sends nothing: the abort message comes when the run is next continued.
void pngdec_abort() {
    // From inside a callback this thread already holds the lock.
    PngEngine& e = pngEngine();
    if (t_insideEngine) {
        e.abortRequested = true;
        return;
    }
    std::lock_guard<std::mutex> guard(e.lock);
    e.abortRequested = true;
}

// Ends the run within this call, abort message included, if the id still names the current one.
// From inside a callback of this engine it does nothing.
void pngdec_abort_run(std::uint32_t runId) {
    EngineEntry entry;
    if (entry.refused()) return;
    PngEngine& e = pngEngine();
    if (runId == e.runId && e.busy) finish(e, PNG_KEL_ABORT);
}

void pngdec_run(std::uint32_t runId) {
    EngineEntry entry;
    if (entry.refused()) return;
    runLocked(pngEngine(), runId);
}

}  // namespace kel::animengines
