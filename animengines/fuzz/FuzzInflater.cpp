// Our inflater against zlib: it completes exactly where zlib completes, with the same bytes, whether
// the input arrives whole or in two pieces, and whether its output is taken a byte or a run at a time.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animengines/Inflater.h"

using namespace kel::animengines;

namespace {

// 262144 bytes, eight times the inflater's 32768-byte window, so a long output wraps the window
// several times. Both decoders stop at this same limit, which keeps their verdicts comparable.
constexpr std::size_t kOutputLimit = 1 << 18;

enum class Verdict { Complete, Incomplete, Overflow };

// Decodes in a single call with the whole input and the whole output buffer. The stream end is
// tested before the full buffer, so a stream of exactly kOutputLimit bytes is still Complete.
// Incomplete covers truncated and corrupt input alike.
Verdict zlibInflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) std::abort();
    out.resize(kOutputLimit);
    z.next_in = const_cast<std::uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    const bool full = z.avail_out == 0;
    inflateEnd(&z);
    if (result == Z_STREAM_END) return Verdict::Complete;
    return full ? Verdict::Overflow : Verdict::Incomplete;
}

// run 0 takes the output a byte at a time with inflaterNextByte, else in runs of that length
// with inflaterRead.
Verdict ourInflate(const std::uint8_t* data, std::size_t size, std::size_t split, std::size_t run,
                   std::vector<std::uint8_t>& out) {
    static std::uint8_t window[kInflateWindowSize];
    Inflater inflater;
    inflaterInit(inflater, window, InflateFormat::Zlib);
    inflaterSetInput(inflater, data, split);
    bool secondPiece = false;
    for (;;) {
        int result = 0;
        if (run == 0) {
            result = inflaterNextByte(inflater);
            if (result >= 0) {
                // Tested before the byte is added: output number 262144 is still taken, the next
                // one is Overflow.
                if (out.size() == kOutputLimit) return Verdict::Overflow;
                out.push_back(static_cast<std::uint8_t>(result));
                continue;
            }
        } else {
            // The caller passes size % 64 + 1, which lies between 1 and 64, so a run always fits.
            std::uint8_t piece[64];
            const std::size_t got = inflaterRead(inflater, piece, run, result);
            // Status 0 must come with a full run and any other status with a short one.
            if (got > run || (result == 0) != (got == run)) std::abort();
            if (out.size() + got > kOutputLimit) return Verdict::Overflow;
            // Bytes delivered ahead of a non-zero status count too: with a run of 10 and 4 bytes
            // left, the 4 are kept before the status is looked at.
            out.insert(out.end(), piece, piece + got);
            if (result == 0) continue;
        }
        // The second piece is lent once. With split equal to size it is empty, so a truncated
        // stream asks again and ends as Incomplete.
        if (result == kInflateNeedInput && !secondPiece) {
            secondPiece = true;
            inflaterSetInput(inflater, data + split, size - split);
        } else {
            return result == kInflateEnd ? Verdict::Complete : Verdict::Incomplete;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> expected;
    static std::vector<std::uint8_t> ours;
    const Verdict zlibVerdict = zlibInflate(data, size, expected);
    // Past the limit it is unknown whether the stream would have completed, so there is nothing to
    // compare.
    if (zlibVerdict == Verdict::Overflow) return 0;
    for (std::size_t split : {size, size / 2}) {
        for (std::size_t run : {std::size_t{0}, size % 64 + 1}) {
            ours.clear();
            const Verdict verdict = ourInflate(data, size, split, run, ours);
            if (verdict != zlibVerdict) std::abort();
            // Bytes are compared only for complete streams; on an incomplete one the two may have
            // stopped at different points.
            if (verdict == Verdict::Complete && ours != expected) std::abort();
        }
    }
    return 0;
}
