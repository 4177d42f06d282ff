/*
 * Turns PNG or JPEG bytes into a DIB and loads it into an image. makeBitmap checks the sides
 * first, then starts an engine with an EngineClient as its handle; the engine's callbacks fetch
 * input, append output and leave a resume point, which drive follows until the run ends. The
 * collected output, a text header followed by raw pixels, is parsed with HeaderText and rewritten
 * by buildDib. Size queries avoid a full decode: PNG sides come from the file's header, JPEG sides
 * from a header scan that shares one mutex with the progressive check.
 */
#include "kelforgedecoders/StillImageDecoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "animengines/EngineProtocol.h"
#include "animengines/JpegDecoder.h"
#include "animengines/PngDecoder.h"
#include "base/ByteOrder.h"
#include "kelforgedecoders/PngHeader.h"

namespace kel::forge {

using kel::base::appendLe16;
using kel::base::appendLe32;

using namespace kel::animengines;

namespace {

constexpr std::size_t kPngWindowSize = 32768;
// How much of the engine's output may hold its text header.
constexpr std::size_t kHeaderScanLength = 512;

constexpr const char* kPngFailure =
    "KelPNGDecoder::makeBitmap - PNG engine failure - PNG image probably uses a mode or setting "
    "unsupported by KEL";
constexpr const char* kJpegFailure =
    "KelJPEGDecoder::makeBitmap - JPEG engine failure - JPEG image probably uses a mode or setting "
    "unsupported by KEL";
constexpr const char* kCorruptedHeader = "Corrupted header of the decoded image";

// One engine run's client: serves the picture's bytes, collects the output and remembers where
// the run stands. Callbacks never throw into the engine; a failure inside one is kept and thrown
// once the engine has returned.
struct EngineClient {
    explicit EngineClient(std::span<const std::uint8_t> input, bool png) : data(input), isPng(png) {}

    std::span<const std::uint8_t> data;
    bool isPng;
    std::vector<std::uint8_t> output;
    std::optional<JpegHeader> jpegHeader;
    // Set when the engine waits to be continued; empty means that drive has nothing more to run.
    std::optional<EngineResumePoint> pending;
    std::uint32_t lastRunId = 0;
    bool finished = false;
    bool failed = false;
    std::string error;  // a failure of the client itself, reported instead of the engine failure

    // The handle is the client's own address, cast when the run is started, so the client must
    // stay in place until drive has returned.
    static EngineClient& from(EngineHandle handle) { return *reinterpret_cast<EngineClient*>(handle); }

    void serve(EngineDataRequest& request) {
        if (request.offset > data.size()) {
            throw std::runtime_error(
                isPng ? "PNG_KEL_GET_DATA requested data outside bounds of the data image"
                      : "JPEG_KEL_GET_DATA requested data outside bounds of the data image");
        }
        // A request reaching past the end gets what is left: with 100 bytes of data, offset 90 and
        // count 32, 10 bytes are copied. An offset equal to the size copies nothing and is no
        // error; only a larger one throws.
        const std::size_t count = std::min<std::size_t>(request.count, data.size() - request.offset);
        if (count != 0) std::memcpy(request.buffer, data.data() + request.offset, count);
        // Without a continuation no resume point is left, so this request alone does not make
        // drive go round again.
        if (request.continuation != nullptr) pending = EngineResumePoint{request.continuation, request.runId};
        lastRunId = request.runId;
    }

    // Called from the callbacks' catch blocks. Dropping the resume point and setting failed both
    // stop drive, and makeBitmap then throws this text in place of the general engine failure.
    void fail(const std::exception& e) {
        error = std::string(isPng ? "Exception in PNG decoder: " : "Exception in JPEG decoder: ") + e.what();
        failed = true;
        pending.reset();
    }

    // The message kind decides what data points to, so each case must cast to the type that
    // belongs to its message. Unknown kinds are ignored.
    static void onPng(unsigned kind, EngineHandle handle, void* data) {
        EngineClient& c = from(handle);
        try {
            switch (kind) {
                case PNG_KEL_PUT_DATA: {
                    const auto* out = static_cast<const EngineOutput*>(data);
                    c.output.insert(c.output.end(), out->data, out->data + out->length);
                    break;
                }
                case PNG_KEL_GET_SIZE:
                    *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(c.data.size());
                    break;
                case PNG_KEL_GET_DATA:
                    c.serve(*static_cast<EngineDataRequest*>(data));
                    break;
                // The engine pauses without asking for data; the resume point is copied because
                // drive uses it after this callback has returned.
                case PNG_KEL_YIELD: {
                    const auto* resume = static_cast<const EngineResumePoint*>(data);
                    c.pending = *resume;
                    c.lastRunId = resume->runId;
                    break;
                }
                case PNG_KEL_DONE:
                    c.finished = true;
                    break;
                case PNG_KEL_ABORT:
                case PNG_KEL_FAIL:
                    c.failed = true;
                    c.pending.reset();
                    break;
                default:
                    break;
            }
        } catch (const std::exception& e) {
            c.fail(e);
        }
    }

    // Works like onPng, with an extra header message and no yield message: here a run is continued
    // only through the resume point that serve records.
    static void onJpeg(unsigned kind, EngineHandle handle, void* data) {
        EngineClient& c = from(handle);
        try {
            switch (kind) {
                case JPEG_KEL_PUT_DATA: {
                    const auto* out = static_cast<const EngineOutput*>(data);
                    c.output.insert(c.output.end(), out->data, out->data + out->length);
                    break;
                }
                // A copy is kept, so getImageSize can read the sides after the engine has
                // returned.
                case JPEG_KEL_HEADER:
                    c.jpegHeader = *static_cast<const JpegHeader*>(data);
                    break;
                case JPEG_KEL_GET_SIZE:
                    *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(c.data.size());
                    break;
                case JPEG_KEL_GET_DATA:
                    c.serve(*static_cast<EngineDataRequest*>(data));
                    break;
                case JPEG_KEL_DONE:
                    c.finished = true;
                    break;
                case JPEG_KEL_ABORT:
                case JPEG_KEL_FAIL:
                    c.failed = true;
                    c.pending.reset();
                    break;
                default:
                    break;
            }
        } catch (const std::exception& e) {
            c.fail(e);
        }
    }

    // Calls continuations until the run finishes, fails or stalls; a run left unfinished is ended.
    void drive(void (*run)(std::uint32_t), void (*abortRun)(std::uint32_t)) {
        while (!finished && !failed && pending) {
            // The resume point is taken and cleared before the run, because callbacks inside the
            // run may set the next one. If they set none, the loop ends and the run counts as
            // stalled.
            const EngineResumePoint next = *pending;
            pending.reset();
            run(next.runId);
        }
        // This also ends a run that failed, since failure leaves finished unset. JPEG callers pass
        // no abort function, so nothing is called for them.
        if (!finished && abortRun != nullptr) abortRun(lastRunId);
    }
};

// A reader of the engines' text headers: unsigned decimal numbers and the exact separators.
class HeaderText {
public:
    explicit HeaderText(std::span<const std::uint8_t> output) : m_bytes(output) {}

    std::size_t position() const { return m_pos; }
    // Does no bounds check: callers compare count with remaining() first. The position must never
    // pass the end, or the subtractions in literal and remaining would wrap round.
    void skip(std::size_t count) { m_pos += count; }

    // Moves on only when the whole text matches, so optional sections can be tried one after
    // another without losing the position.
    bool literal(std::string_view text) {
        if (m_bytes.size() - m_pos < text.size()) return false;
        if (!std::equal(text.begin(), text.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos)))
            return false;
        m_pos += text.size();
        return true;
    }

    // Reads at most ten digits, which always fit in 64 bits, and then refuses values over 32 bits:
    // 4294967295 passes, 4294967296 does not. An eleventh digit stays unread and makes the
    // caller's next separator fail. Digits beyond kHeaderScanLength are not read. The position may
    // have moved on failure, so callers give up then.
    bool number(std::uint32_t& value) {
        const std::size_t limit = std::min(m_bytes.size(), kHeaderScanLength);
        std::uint64_t v = 0;
        std::size_t digits = 0;
        while (m_pos < limit && m_bytes[m_pos] >= '0' && m_bytes[m_pos] <= '9' && digits < 10) {
            v = v * 10 + (m_bytes[m_pos] - '0');
            ++m_pos;
            ++digits;
        }
        if (digits == 0 || v > 0xFFFFFFFFu) return false;
        value = static_cast<std::uint32_t>(v);
        return true;
    }

    // Skips the rest of a line, the newline included.
    bool line() {
        const std::size_t limit = std::min(m_bytes.size(), kHeaderScanLength);
        while (m_pos < limit && m_bytes[m_pos] != '\n') ++m_pos;
        // No newline was found within the scanned part, so the header cannot be followed any
        // further.
        if (m_pos >= limit) return false;
        ++m_pos;
        return true;
    }

    std::size_t remaining() const { return m_bytes.size() - m_pos; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

[[noreturn]] void corrupted() {
    throw std::runtime_error(kCorruptedHeader);
}

// How the engine's pixels become DIB pixels.
struct PixelLayout {
    std::uint32_t bits;         // of a DIB pixel
    std::uint32_t sourceBytes;  // of an engine pixel
    bool grey = false;          // first byte as blue, green and red (alpha follows at 32 bits)
    bool palette = false;
    // The factor is 255 divided by the largest sample: at 2 bits it is 85, so samples 0 to 3
    // become 0, 85, 170 and 255.
    std::uint32_t greyScale = 1;  // grey samples of fewer than 8 bits come as their values
};

// Writes a 40-byte header, the colour table if there is one, and the rows. The pixels must hold
// width * height * sourceBytes bytes without row padding; both callers check this beforehand, and
// nothing here checks it again.
std::vector<std::uint8_t> buildDib(std::uint32_t width, std::uint32_t height, const PixelLayout& layout,
                                   std::span<const std::uint8_t> paletteRgb,
                                   std::span<const std::uint8_t> pixels) {
    // DIB rows are padded to multiples of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 is 4, so the row takes 16 bytes for 15 bytes of pixels.
    const std::uint32_t stride = (width * layout.bits + 31) / 32 * 4;
    const std::uint32_t tableEntries = layout.palette ? 1u << layout.bits : 0;
    std::vector<std::uint8_t> dib;
    dib.reserve(40 + tableEntries * 4 + std::size_t{stride} * height);
    appendLe32(dib, 40);
    appendLe32(dib, width);
    // The negative height marks the DIB as top-down, which lets the loop below copy rows in the
    // engine's order without flipping them.
    appendLe32(dib, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)));  // rows top first
    appendLe16(dib, 1);
    appendLe16(dib, static_cast<std::uint16_t>(layout.bits));
    appendLe32(dib, 0);  // no compression
    appendLe32(dib, 0);
    appendLe32(dib, 0);
    appendLe32(dib, 0);
    appendLe32(dib, tableEntries);
    appendLe32(dib, 0);
    // Entries the palette does not reach stay black.
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        const std::size_t at = std::size_t{i} * 3;
        // An entry needs all three of its bytes: a palette of 10 bytes fills entries 0 to 2, and
        // entry 3, which would need 12, becomes black.
        if (at + 3 <= paletteRgb.size()) {
            // The palette comes as red, green, blue, while a DIB table entry is blue, green, red
            // and a zero byte.
            dib.push_back(paletteRgb[at + 2]);
            dib.push_back(paletteRgb[at + 1]);
            dib.push_back(paletteRgb[at]);
        } else {
            dib.insert(dib.end(), 3, 0);
        }
        dib.push_back(0);
    }
    const std::size_t pixelStart = dib.size();
    // Filling with zeros also sets the padding at the row ends, which the loop never writes.
    // Pointers into dib are taken only after this, as resizing may move the buffer.
    dib.resize(pixelStart + std::size_t{stride} * height, 0);
    const std::size_t rowBytes = std::size_t{width} * layout.sourceBytes;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = pixels.data() + rowBytes * y;
        std::uint8_t* dst = dib.data() + pixelStart + std::size_t{stride} * y;
        if (layout.grey) {
            const std::uint32_t outBytes = layout.bits / 8;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* s = src + std::size_t{x} * layout.sourceBytes;
                std::uint8_t* d = dst + std::size_t{x} * outBytes;
                d[0] = d[1] = d[2] = static_cast<std::uint8_t>(s[0] * layout.greyScale);
                // Grey with alpha has two source bytes, the second being alpha, and becomes a
                // 32-bit pixel.
                if (outBytes == 4) d[3] = s[1];
            }
        } else {
            // Outside the grey case source and DIB pixels have the same size, so a row is copied
            // whole. Colour pixels then swap red and blue in place; palette indices stay as they
            // are.
            std::memcpy(dst, src, rowBytes);
            if (!layout.palette) {
                for (std::uint32_t x = 0; x < width; ++x)
                    std::swap(dst[std::size_t{x} * layout.sourceBytes],
                              dst[std::size_t{x} * layout.sourceBytes + 2]);
            }
        }
    }
    return dib;
}

// Expects a header such as "2\n640 480\n8\n" for colour type, sides and depth, then optional tran,
// bkgd and plte sections in that order, then the pixels. A malformed header or too few pixels
// throws.
std::vector<std::uint8_t> dibFromPngOutput(std::span<const std::uint8_t> output) {
    HeaderText text(output);
    std::uint32_t colourType = 0, width = 0, height = 0, depth = 0;
    if (!(text.number(colourType) && text.literal("\n") && text.number(width) && text.literal(" ") &&
          text.number(height) && text.literal("\n") && text.number(depth) && text.literal("\n")))
        corrupted();
    if (text.literal("tran ")) {
        std::uint32_t count = 0;
        // Checking the count against what remains keeps the skip within the output.
        if (!text.number(count) || !text.literal("\n") || count > text.remaining()) corrupted();
        text.skip(count);
        // The result is ignored on purpose: the newline after the transparency bytes may be
        // absent. Those bytes themselves do not affect the DIB.
        text.literal("\n");
    }
    if (text.literal("bkgd") && !text.line()) corrupted();
    std::span<const std::uint8_t> paletteRgb;
    if (text.literal("plte ")) {
        std::uint32_t count = 0;
        if (!text.number(count) || !text.literal("\n") || count > text.remaining()) corrupted();
        // buildDib uses the palette only for colour type 3; for other types it is passed along but
        // has no effect.
        if (depth <= 8) paletteRgb = output.subspan(text.position(), count);
        // No newline is expected here: whatever follows the palette bytes is taken as the first
        // pixel.
        text.skip(count);
    }
    PixelLayout layout;
    // The values are bits, sourceBytes, grey and palette. Grey is widened to 24 bits, or to 32
    // with alpha, so only colour type 3 needs a colour table.
    switch (colourType) {
        case 0:
            layout = {24, 1, true, false};
            break;
        case 2:
            layout = {24, 3, false, false};
            break;
        case 3:
            layout = {8, 1, false, true};
            break;
        case 4:
            layout = {32, 2, true, false};
            break;
        case 6:
            layout = {32, 4, false, false};
            break;
        default:
            throw std::runtime_error("Unsupported image color type");
    }
    // A grey sample of 1, 2 or 4 bits spans the whole range of grey, as in every other decoder.
    if (colourType == 0 && (depth == 1 || depth == 2 || depth == 4))
        layout.greyScale = 255 / ((1u << depth) - 1);
    // The sides are checked before they enter the size calculation and buildDib.
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) corrupted();
    const std::size_t needed = std::size_t{width} * height * layout.sourceBytes;
    // Too little pixel data is an error, while surplus bytes after the picture are left out by the
    // subspan.
    if (text.remaining() < needed) corrupted();
    return buildDib(width, height, layout, paletteRgb, output.subspan(text.position(), needed));
}

// The JPEG engine's output is a binary PPM: "P6\n640 480\n255\n" is followed by 640 * 480 * 3 =
// 921600 bytes of red, green and blue.
std::vector<std::uint8_t> dibFromJpegOutput(std::span<const std::uint8_t> output) {
    HeaderText text(output);
    std::uint32_t type = 0, width = 0, height = 0, maximum = 0;
    if (!(text.literal("P") && text.number(type) && text.literal("\n") && text.number(width) &&
          text.literal(" ") && text.number(height) && text.literal("\n") && text.number(maximum) &&
          text.literal("\n")))
        corrupted();
    // Samples are single bytes: a larger maximum would mean twice the bytes that are read here.
    if (type != 6 || maximum != 255 || width == 0 || height == 0 || width > kMaxPictureSide ||
        height > kMaxPictureSide)
        corrupted();
    const std::size_t needed = std::size_t{width} * height * 3;
    if (text.remaining() < needed) corrupted();
    return buildDib(width, height, {24, 3, false, false}, {}, output.subspan(text.position(), needed));
}

// The JPEG engine's progressive flag belongs to its last run: a header scan and the look at the
// flag happen together.
std::mutex& jpegScanMutex() {
    static std::mutex mutex;
    return mutex;
}

// Runs the JPEG engine's header scan; the client holds the header when it succeeded.
void scanJpegHeader(EngineClient& client) {
    // This call may return with the scan still waiting for data, so drive has to follow before the
    // client's header is looked at.
    jpgdec_read_header(reinterpret_cast<EngineHandle>(&client), &EngineClient::onJpeg);
    client.drive(&jpgdec_run, nullptr);
}

}  // namespace

// Throws on any failure. The image is loaded in the last step, so a failed check, decode or
// conversion leaves it as it was.
void makeBitmap(imagecodec::KelImage& image, std::span<const std::uint8_t> data, int kind) {
    checkImageSize(data, kind);
    const bool png = kind == kPictureKindPng;
    EngineClient client(data, png);
    if (png) {
        // The window is declared in the same block as drive, so it outlives the continued runs
        // that follow the first call.
        std::vector<std::uint8_t> window(kPngWindowSize);
        pngdec_decode_window(reinterpret_cast<EngineHandle>(&client), &EngineClient::onPng, window.data(),
                             window.size());
        client.drive(&pngdec_run, &pngdec_abort_run);
    } else {
        jpgdec_decode(reinterpret_cast<EngineHandle>(&client), &EngineClient::onJpeg);
        client.drive(&jpgdec_run, nullptr);
    }
    // The client's own error comes first because it names the cause; the general message covers
    // both an engine failure and a stalled run.
    if (!client.error.empty()) throw std::runtime_error(client.error);
    if (!client.finished) throw std::runtime_error(png ? kPngFailure : kJpegFailure);
    image.load(imagecodec::KelImageCodec::Dib, dibFromEngineOutput(client.output, kind));
}

// Any kind other than PNG is read as JPEG output.
std::vector<std::uint8_t> dibFromEngineOutput(std::span<const std::uint8_t> output, int kind) {
    return kind == kPictureKindPng ? dibFromPngOutput(output) : dibFromJpegOutput(output);
}

// Reports failure only by returning false, never by an exception, and then leaves width and height
// untouched. Any kind other than PNG goes through the JPEG scan.
bool getImageSize(std::span<const std::uint8_t> data, int kind, std::uint32_t& width, std::uint32_t& height) {
    try {
        if (kind == kPictureKindPng) {
            const auto size = readPngSize(data);
            if (!size) return false;
            width = size->width;
            height = size->height;
            return true;
        }
        EngineClient client(data, false);
        {
            // The flag is not read here, but the scan would replace it, so the lock keeps it from
            // coming between the scan and the look at the flag in isProgressiveJpeg.
            const std::lock_guard lock(jpegScanMutex());
            scanJpegHeader(client);
        }
        // The header decides, not finished: once the sides have arrived, a scan that stops later
        // still counts, unless a callback threw.
        if (!client.jpegHeader || !client.error.empty()) return false;
        width = client.jpegHeader->width;
        height = client.jpegHeader->height;
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

[[noreturn]] void refuseSides(std::uint32_t width, std::uint32_t height) {
    throw std::runtime_error("Dimensions of the image (" + std::to_string(width) + "x" +
                             std::to_string(height) + ") exceed the permissible values (" +
                             std::to_string(kMaxPictureSide) + "x" + std::to_string(kMaxPictureSide) + ")");
}

}  // namespace

// Sides equal to kMaxPictureSide are still accepted.
void checkPictureSides(std::uint32_t width, std::uint32_t height) {
    if (width > kMaxPictureSide || height > kMaxPictureSide) refuseSides(width, height);
}

void checkImageSize(std::span<const std::uint8_t> data, int kind) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // When the size cannot be read, both sides still hold their initial 0, so the message names
    // 0x0.
    if (!getImageSize(data, kind, width, height)) refuseSides(width, height);
    checkPictureSides(width, height);
}

bool isProgressiveJpeg(std::span<const std::uint8_t> data, int kind) {
    if (kind != kPictureKindJpeg) return false;
    EngineClient client(data, false);
    const std::lock_guard lock(jpegScanMutex());
    scanJpegHeader(client);
    // The flag is read before the lock is released, since the return value is evaluated ahead of
    // the guard's destructor.
    return jpgdec_isProgressive();
}

}  // namespace kel::forge
