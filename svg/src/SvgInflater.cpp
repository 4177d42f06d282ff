/*
 * Recognises a gzip or zlib header in input that arrives in pieces and inflates the raw deflate
 * data behind it. svgHeaderReaderFeed keeps its place in the reader between calls and leaves
 * *consumed just past the header; the data from there go to svgInflaterCreate, and later chunks to
 * svgInflaterSetInput. Each svgInflaterStep starts the caller's window over, so its bytes must be
 * used before the next step. The inflater record and zlib's own memory both come from the arena.
 */
#include "SvgInflater.h"

#include <zlib.h>

#include "SvgArena.h"

namespace kel::svg {

struct SvgInflater {
    z_stream stream;
    SvgArena* arena;
    std::uint8_t* window;
    std::uint32_t windowSize;
    bool finished;
    void* user;
};

namespace {

enum Phase : std::uint8_t {
    kGzMagic,
    kGzFixed,  // the rest of the ten fixed gzip bytes
    kGzExtraLength,
    kGzExtra,
    kGzName,
    kGzComment,
    kGzHeaderCrc,
    kGzDone,
};

constexpr std::uint8_t kFlagCrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10,
                       kFlagEncrypted = 0x20;

// Moves to the first optional gzip field that the flags call for, after `from`.
void nextPhase(SvgHeaderReader* r, Phase from) {
    // Counting upwards works because the phases are numbered in the order of the gzip fields.
    // Flags 0x0A after kGzFixed stop at kGzName; once the name has ended, the search goes on from
    // there and stops at kGzHeaderCrc with 2 bytes to skip.
    for (int p = from + 1; p < kGzDone; ++p) {
        const std::uint8_t need = p == kGzExtraLength ? kFlagExtra
                                  : p == kGzName      ? kFlagName
                                  : p == kGzComment   ? kFlagComment
                                  : p == kGzHeaderCrc ? kFlagCrc
                                                      : 0;
        if (p == kGzExtra) continue;  // entered from kGzExtraLength only
        if (r->flags & need) {
            r->phase = static_cast<std::uint8_t>(p);
            r->skip = p == kGzHeaderCrc ? 2 : 0;
            r->lengthBytes = 0;
            return;
        }
    }
    r->phase = kGzDone;
}

void* zAlloc(void* opaque, uInt items, uInt size) {
    // Two 32-bit factors plus 3 fit in 64 bits, so the size cannot wrap before the limit is
    // tested. 3 items of 5 bytes become 16.
    const std::uint64_t bytes = (std::uint64_t{items} * size + 3) & ~std::uint64_t{3};
    if (bytes > 0x7FFFFFFF) return Z_NULL;
    return svgArenaAlloc(static_cast<SvgArena*>(opaque), static_cast<std::int64_t>(bytes));
}

void zFree(void* opaque, void* address) {
    svgArenaFree(static_cast<SvgArena*>(opaque), address);
}

}  // namespace

void svgHeaderReaderInit(SvgHeaderReader* reader) {
    *reader = SvgHeaderReader{};
}

SvgInputForm svgHeaderReaderFeed(SvgHeaderReader* r, const std::uint8_t* data, std::size_t length,
                                 std::size_t* consumed) {
    std::size_t i = 0;
    while (r->phase == kGzMagic) {
        // 1F 8B 08 FLG (FLG without the encryption bit) or 78 9C.
        const std::uint8_t n = r->heldLength;
        // Tested before the end of the input, so a chunk that ends right after 78 9C is already
        // decided.
        if (n >= 2 && r->held[0] == 0x78 && r->held[1] == 0x9C) {
            *consumed = i;
            return SvgInputForm::Deflate;
        }
        if (n == 4) {
            r->flags = r->held[3];
            r->phase = kGzFixed;
            r->skip = 6;
            break;
        }
        if (i == length) {
            *consumed = i;
            return SvgInputForm::Undecided;
        }
        const std::uint8_t b = data[i];
        // A byte is tested for its place before it is held, and one that does not fit is not
        // consumed: 1F 8B 41 gives Plain with two bytes held and *consumed at the 41.
        const bool fits = n == 0   ? (b == 0x1F || b == 0x78)
                          : n == 1 ? (r->held[0] == 0x1F ? b == 0x8B : b == 0x9C)
                          : n == 2 ? b == 0x08
                                   : !(b & kFlagEncrypted);
        if (!fits) {
            *consumed = i;
            return SvgInputForm::Plain;
        }
        r->held[r->heldLength++] = b;
        ++i;
    }
    while (r->phase != kGzDone) {
        if (i == length) {
            *consumed = i;
            return SvgInputForm::Undecided;
        }
        const std::uint8_t b = data[i++];
        switch (r->phase) {
            case kGzFixed:
            case kGzExtra:
            case kGzHeaderCrc:
                if (--r->skip == 0) nextPhase(r, static_cast<Phase>(r->phase));
                break;
            case kGzExtraLength:
                // The length comes low byte first: 05 then 01 gives 261 bytes to skip.
                r->skip |= std::uint32_t{b} << (8 * r->lengthBytes);
                if (++r->lengthBytes == 2) {
                    if (r->skip == 0) {
                        // An empty extra field must not enter kGzExtra, where the countdown would
                        // wrap below 0.
                        nextPhase(r, kGzExtra);
                    } else {
                        r->phase = kGzExtra;
                    }
                }
                break;
            case kGzName:
            case kGzComment:
                if (b == 0) nextPhase(r, static_cast<Phase>(r->phase));
                break;
            default:
                break;
        }
    }
    *consumed = i;
    return SvgInputForm::Deflate;
}

bool svgStripCompressionHeader(const std::uint8_t*& data, std::size_t& length) {
    if (data == nullptr) return false;
    SvgHeaderReader reader;
    svgHeaderReaderInit(&reader);
    std::size_t consumed = 0;
    // A header cut short by the end of the buffer is Undecided and counts as none; data and length
    // then stay as they were.
    if (svgHeaderReaderFeed(&reader, data, length, &consumed) != SvgInputForm::Deflate) return false;
    data += consumed;
    length -= consumed;
    return true;
}

SvgInflater* svgInflaterCreate(SvgArena* arena, const std::uint8_t* data, std::size_t length,
                               std::uint8_t* window, std::uint32_t windowSize, void* user) {
    if (arena == nullptr || window == nullptr || windowSize == 0) return nullptr;
    auto* inflater = static_cast<SvgInflater*>(svgArenaCalloc(arena, sizeof(SvgInflater)));
    if (inflater == nullptr) return nullptr;
    inflater->arena = arena;
    inflater->window = window;
    inflater->windowSize = windowSize;
    inflater->user = user;
    inflater->stream.zalloc = zAlloc;
    inflater->stream.zfree = zFree;
    inflater->stream.opaque = arena;
    // Raw deflate: the header was read by the header reader.
    if (inflateInit2(&inflater->stream, -15) != Z_OK) {
        svgArenaFree(arena, inflater);
        return nullptr;
    }
    svgInflaterSetInput(inflater, data, length);
    return inflater;
}

// Replaces any input not yet read and keeps only the pointer, so the data must stay in place while
// steps read them.
void svgInflaterSetInput(SvgInflater* inflater, const std::uint8_t* data, std::size_t length) {
    // zlib counts input in 32-bit units; a larger chunk is taken in part, and the rest is
    // never reached by a document through the 16-bit-window path anyway.
    inflater->stream.next_in = const_cast<Bytef*>(data);
    inflater->stream.avail_in = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uInt>(length);
}

std::int64_t svgInflaterStep(SvgInflater* inflater) {
    if (inflater->finished) return 0;
    inflater->stream.next_out = inflater->window;
    inflater->stream.avail_out = inflater->windowSize;
    const int result = inflate(&inflater->stream, Z_SYNC_FLUSH);
    const std::int64_t produced = inflater->windowSize - inflater->stream.avail_out;
    if (result == Z_STREAM_END) inflater->finished = true;
    // Z_BUF_ERROR means that inflate could make no progress; with the input used up that only
    // calls for another chunk. The step that reaches the stream's end still returns its bytes, and
    // later ones return 0.
    if (result == Z_OK || result == Z_STREAM_END ||
        (result == Z_BUF_ERROR && inflater->stream.avail_in == 0)) {
        return produced;
    }
    return -1;
}

bool svgInflaterFinished(const SvgInflater* inflater) {
    return inflater->finished;
}

void* svgInflaterUser(const SvgInflater* inflater) {
    return inflater->user;
}

void svgInflaterDestroy(SvgInflater* inflater) {
    if (inflater == nullptr) return;
    // zlib frees its state through zFree here, so the record and its arena must still be there.
    // The window stays the caller's.
    inflateEnd(&inflater->stream);
    svgArenaFree(inflater->arena, inflater);
}

}  // namespace kel::svg
