/*
 * Decodes a DEFLATE stream, raw or in a zlib wrapper, as a state machine that can stop at the end
 * of its input and go on later. Input bytes pass through a 64-bit bit buffer, code tables turn the
 * bits into symbols, and put stores each decoded byte in a circular window that serves both later
 * matches and the Adler-32 sums. A caller runs inflaterInit first, then inflaterSetInput, then
 * reads; on kInflateNeedInput it sets the next piece of input and reads again. This works because
 * a step consumes its bits only once all of them are buffered.
 */
#include "animengines/Inflater.h"

#include <algorithm>
#include <cstring>

namespace kel::animengines {
namespace {

// States of nextByteSlow. A dynamic block passes through kTableHeader, kCodeLengthLengths and
// kCodeLengths in that order, then kCodes and kMatch alternate until the block ends. kEnd and
// kError are final: only inflaterInit leaves them.
enum Mode : std::uint8_t {
    kZlibHeader,
    kBlockHeader,
    kStoredHeader,
    kStored,
    kTableHeader,
    kCodeLengthLengths,
    kCodeLengths,
    kCodes,
    kMatch,
    kTrailer,
    kEnd,
    kError,
};

// What a code set is for: zlib's rules on incomplete sets differ between them.
enum class CodeUse { CodeLengths, LengthsOrDistances };

// Stands in for a modulo on window positions, which holds only while kInflateWindowSize is a power
// of two.
constexpr std::uint32_t kWindowMask = kInflateWindowSize - 1;
// Both markers are negative so that they cannot be taken for a symbol.
constexpr int kNeedBits = -1;
constexpr int kInvalidCode = -2;

// Length symbol 257 + i means kLengthBase[i] plus the value of kLengthExtra[i] extra bits. Symbol
// 266 has i = 9, so base 13 and one extra bit give 13 or 14.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbols work the same way: symbol 4 is 5 plus one extra bit, and symbol 29 reaches
// 24577 + 8191 = 32768.
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// Builds the canonical code of RFC 1951 3.2.2 from code lengths. Over-subscribed sets are refused;
// incomplete ones too, except (as zlib allows) an empty set or a single code of one bit for the
// literal/length and distance codes.
bool buildCode(InflaterCode& code, const std::uint8_t* lengths, unsigned n, CodeUse use) {
    std::memset(code.count, 0, sizeof code.count);
    for (unsigned i = 0; i < n; ++i) ++code.count[lengths[i]];
    // A zero entry means the look-up cannot resolve these bits. Real entries hold a length of at
    // least 1 in their low four bits, so they are not zero.
    std::memset(code.fast, 0, sizeof code.fast);
    // With an empty set every count from 1 up is zero, so decodeSymbol finds no match and symbol
    // needs no filling.
    if (code.count[0] == n) return use == CodeUse::LengthsOrDistances;

    // left is the number of codes still free at each length. Lengths 1, 2, 2 give 2 - 1 = 1, then
    // 2 - 2 = 0, a complete set; a third code of length 2 would give -1.
    int left = 1;
    unsigned longest = 0;
    for (unsigned len = 1; len < 16; ++len) {
        left = left * 2 - code.count[len];
        if (left < 0) return false;
        if (code.count[len] != 0) longest = len;
    }
    if (left > 0 && (use == CodeUse::CodeLengths || longest != 1)) return false;

    // offsets holds the first slot of each length in symbol, which ends up sorted by length and
    // then by symbol value.
    std::uint16_t offsets[16];
    offsets[1] = 0;
    for (unsigned len = 1; len < 15; ++len) offsets[len + 1] = offsets[len] + code.count[len];
    for (unsigned i = 0; i < n; ++i) {
        if (lengths[i] != 0) code.symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
    }

    // next is the canonical code and index its slot in symbol. For symbols 0, 1, 2 with lengths 2,
    // 1, 2, symbol becomes 1, 0, 2 and the codes are 0, 10 and 11.
    unsigned next = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= kInflateFastBits; ++len) {
        for (unsigned j = 0; j < code.count[len]; ++j, ++next, ++index) {
            unsigned reversed = 0;
            // Codes arrive first bit lowest in the buffer, so the table is indexed by the reversed
            // code. Each entry is repeated for all values of the bits after it: code 10 reverses
            // to 1 and fills 1, 5, 9 and so on.
            for (unsigned b = 0; b < len; ++b) reversed |= ((next >> b) & 1u) << (len - 1 - b);
            const auto entry = static_cast<std::uint16_t>((code.symbol[index] << 4) | len);
            for (unsigned k = reversed; k < (1u << kInflateFastBits); k += 1u << len) code.fast[k] = entry;
        }
        next <<= 1;
    }
    return true;
}

// Decodes one symbol from the low `available` bits of `bits` without consuming them.
int decodeSymbol(const InflaterCode& code, std::uint64_t bits, unsigned available, unsigned& used) {
    const std::uint16_t entry = code.fast[bits & ((1u << kInflateFastBits) - 1)];
    if (entry != 0) {
        const unsigned len = entry & 15u;
        // Bits above available are zero, not data, so an entry found with their help counts only
        // if its whole code is buffered.
        if (len > available) return kNeedBits;
        used = len;
        return entry >> 4;
    }
    // Codes too long for the table are matched one length at a time. first is the lowest code of
    // the current length and index the slot of its symbol. In the set of lengths 2, 1, 2, the bits
    // 1, 0 fail at length 1, then give value 2, first 2 and slot 1, which is symbol 0.
    int value = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len < 16; ++len) {
        if (len > available) return kNeedBits;
        value |= static_cast<int>(bits & 1u);
        bits >>= 1;
        const int count = code.count[len];
        if (value - first < count) {
            used = len;
            return code.symbol[index + value - first];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    // Only an incomplete or empty set gets here.
    return kInvalidCode;
}

// Built once, on first use, and kept for the life of the process, so current may point to it.
const InflaterTables& fixedTables() {
    static const InflaterTables tables = [] {
        InflaterTables t;
        std::uint8_t lengths[288];
        for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        buildCode(t.lengths, lengths, 288, CodeUse::LengthsOrDistances);
        for (unsigned i = 0; i < 32; ++i) lengths[i] = 5;
        // Symbols 30 and 31 are there only to complete the code; decodeCodes refuses them, as it
        // does length symbols 286 and 287.
        buildCode(t.distances, lengths, 32, CodeUse::LengthsOrDistances);
        return t;
    }();
    return tables;
}

void refill(Inflater& s) {
    // Stopping above 56 keeps the shift in range and a whole byte's room. Afterwards either at
    // least 57 bits are buffered or the input is used up; decodeCodes relies on this.
    while (s.bitCount <= 56 && s.avail != 0) {
        s.bits |= static_cast<std::uint64_t>(*s.next++) << s.bitCount;
        s.bitCount += 8;
        --s.avail;
    }
}

// False means the input has run out; the buffered bits stay for the next call.
bool haveBits(Inflater& s, unsigned n) {
    if (s.bitCount < n) refill(s);
    return s.bitCount >= n;
}

// n must not exceed bitCount, or the unsigned count wraps; callers check first.
void dropBits(Inflater& s, unsigned n) {
    s.bits >>= n;
    s.bitCount -= n;
}

unsigned takeBits(Inflater& s, unsigned n) {
    const auto value = static_cast<unsigned>(s.bits & ((1u << n) - 1));
    dropBits(s, n);
    return value;
}

// The error sticks, so later calls return kInflateError too.
int fail(Inflater& s) {
    s.mode = kError;
    return kInflateError;
}

// Folds the window bytes written since the last fold into the Adler-32 sums (RFC 1950 8.2).
void foldAdler(Inflater& s, std::uint32_t end) {
    std::uint32_t a = s.adlerA;
    std::uint32_t b = s.adlerB;
    std::uint32_t pos = s.adlerFrom;
    while (pos < end) {
        const std::uint32_t run = std::min<std::uint32_t>(end - pos, 5552);  // zlib's NMAX: no overflow
        for (const std::uint32_t stop = pos + run; pos < stop; ++pos) {
            a += s.window[pos];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    s.adlerA = a;
    s.adlerB = b;
    s.adlerFrom = end;
}

void put(Inflater& s, std::uint8_t byte) {
    s.window[s.writePos] = byte;
    // The fold has to come before the position returns to 0, because the next bytes overwrite
    // those not yet summed. windowFilled then records that the whole window holds history.
    if (++s.writePos == kInflateWindowSize) {
        foldAdler(s, kInflateWindowSize);
        s.writePos = 0;
        s.adlerFrom = 0;
        s.windowFilled = true;
    }
}

void endOfBlock(Inflater& s) {
    if (!s.finalBlock) {
        s.mode = kBlockHeader;
    } else {
        // Only a zlib stream has a checksum to read after its final block.
        s.mode = s.format == static_cast<std::uint8_t>(InflateFormat::Zlib) ? kTrailer : kEnd;
    }
}

// Reads the code lengths of a dynamic block one repeat code at a time.
int readCodeLengths(Inflater& s) {
    // Both sets of lengths form one sequence, and a repeat may run from the first into the second.
    const unsigned total = s.litCount + s.distCount;
    while (s.lengthsRead < total) {
        refill(s);
        unsigned used = 0;
        const int symbol = decodeSymbol(s.codeLengthCode, s.bits, s.bitCount, used);
        if (symbol == kNeedBits) return kInflateNeedInput;
        if (symbol == kInvalidCode) return fail(s);
        if (symbol < 16) {
            dropBits(s, used);
            s.codeLengths[s.lengthsRead++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        const unsigned extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        // Nothing has been dropped yet, so the next call decodes this same symbol again with more
        // input.
        if (s.bitCount < used + extraBits) return kInflateNeedInput;
        // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18
        // writes 11 to 138. Symbol 18 with extra value 5 writes 16 zeros.
        const auto extra = static_cast<unsigned>((s.bits >> used) & ((1u << extraBits) - 1));
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            if (s.lengthsRead == 0) return fail(s);
            value = s.codeLengths[s.lengthsRead - 1];
            repeat = 3 + extra;
        } else {
            repeat = (symbol == 17 ? 3 : 11) + extra;
        }
        // This also keeps the memset inside the lengths announced by the table header.
        if (s.lengthsRead + repeat > total) return fail(s);
        dropBits(s, used + extraBits);
        std::memset(s.codeLengths + s.lengthsRead, value, repeat);
        s.lengthsRead += repeat;
    }
    // Symbol 256 ends a block; without a code for it the block could not end.
    if (s.codeLengths[256] == 0) return fail(s);
    if (!buildCode(s.dynamic.lengths, s.codeLengths, s.litCount, CodeUse::LengthsOrDistances) ||
        !buildCode(s.dynamic.distances, s.codeLengths + s.litCount, s.distCount,
                   CodeUse::LengthsOrDistances)) {
        return fail(s);
    }
    // current now points into s itself, so a member-wise copy of an Inflater would go on using the
    // source's tables.
    s.current = &s.dynamic;
    if (s.tablesOnly) {
        s.mode = kEnd;
        return kInflateEnd;
    }
    s.mode = kCodes;
    return 0;
}

// Decodes a literal, the end of the block, or a whole length/distance pair. Returns a byte, 0x100
// to go on, or a result code.
int decodeCodes(Inflater& s) {
    // A whole pair takes at most 15 + 5 + 15 + 13 = 48 bits, less than a refill provides, so
    // kInflateNeedInput is returned only when the input is used up.
    refill(s);
    const InflaterTables& t = *s.current;
    unsigned used = 0;
    const int symbol = decodeSymbol(t.lengths, s.bits, s.bitCount, used);
    if (symbol == kNeedBits) return kInflateNeedInput;
    if (symbol == kInvalidCode || symbol > 285) return fail(s);
    if (symbol < 256) {
        dropBits(s, used);
        put(s, static_cast<std::uint8_t>(symbol));
        return symbol;
    }
    if (symbol == 256) {
        dropBits(s, used);
        endOfBlock(s);
        return 0x100;
    }
    const unsigned lengthIndex = static_cast<unsigned>(symbol) - 257;
    const unsigned lengthExtra = kLengthExtra[lengthIndex];
    if (s.bitCount < used + lengthExtra) return kInflateNeedInput;
    const unsigned length =
        kLengthBase[lengthIndex] + static_cast<unsigned>((s.bits >> used) & ((1u << lengthExtra) - 1));
    // position counts the bits examined so far. They are dropped together once the pair is
    // complete, so a call cut short starts again at the length symbol.
    unsigned position = used + lengthExtra;
    unsigned distanceUsed = 0;
    const int distanceSymbol =
        decodeSymbol(t.distances, s.bits >> position, s.bitCount - position, distanceUsed);
    if (distanceSymbol == kNeedBits) return kInflateNeedInput;
    if (distanceSymbol == kInvalidCode || distanceSymbol >= 30) return fail(s);
    position += distanceUsed;
    const unsigned distanceExtra = kDistanceExtra[distanceSymbol];
    if (s.bitCount < position + distanceExtra) return kInflateNeedInput;
    const unsigned distance = kDistanceBase[distanceSymbol] +
                              static_cast<unsigned>((s.bits >> position) & ((1u << distanceExtra) - 1));
    // Before the window has wrapped, only writePos bytes of history exist: with 3 bytes written, a
    // distance of 4 is refused.
    if (!s.windowFilled && distance > s.writePos) return fail(s);
    dropBits(s, position + distanceExtra);
    s.matchLeft = length;
    s.distance = distance;
    s.mode = kMatch;
    return 0x100;
}

}  // namespace

// The window stays the caller's and must outlive the Inflater's use. It is not cleared, since
// writePos and windowFilled keep matches away from bytes not yet written. Preset tables are
// forgotten here, so they have to be set afterwards.
void inflaterInit(Inflater& s, std::uint8_t* window, InflateFormat format) {
    s.window = window;
    s.next = nullptr;
    s.avail = 0;
    s.bits = 0;
    s.bitCount = 0;
    s.format = static_cast<std::uint8_t>(format);
    s.mode = format == InflateFormat::Zlib ? kZlibHeader : kBlockHeader;
    s.finalBlock = false;
    s.tablesOnly = false;
    s.storedLeft = 0;
    s.matchLeft = 0;
    s.distance = 0;
    s.writePos = 0;
    s.windowFilled = false;
    s.adlerFrom = 0;
    s.adlerA = 1;
    s.adlerB = 0;
    s.litCount = s.distCount = s.codeLengthCount = s.lengthsRead = 0;
    s.preset = nullptr;
    s.current = nullptr;
}

// Keeps the pointer without copying, so the data must stay valid while it is read. Bytes left from
// the previous input are dropped, while those already in the bit buffer are kept.
void inflaterSetInput(Inflater& s, const std::uint8_t* data, std::size_t size) {
    s.next = data;
    s.avail = size;
}

std::size_t inflaterUnusedInput(const Inflater& s) {
    // Refill reads ahead, so whole bytes still in the bit buffer count as unused. With avail 10
    // and 19 bits buffered the result is 12; the 3 odd bits belong to a byte already begun.
    return s.avail + s.bitCount / 8;
}

// From the next block header on, a dynamic block takes these tables and its data must follow the
// header directly, with no table definition. Only the pointer is kept.
void inflaterUsePresetTables(Inflater& s, const InflaterTables* tables) {
    s.preset = tables;
}

namespace {

// The next byte of the current match, written to the window.
inline std::uint8_t copyMatchByte(Inflater& s) {
    // When distance exceeds writePos the subtraction wraps and the mask leads to the end of the
    // window. Copying byte by byte lets a match overlap its own output: distance 1 repeats the
    // last byte.
    const std::uint8_t byte = s.window[(s.writePos - s.distance) & kWindowMask];
    put(s, byte);
    return byte;
}

// A literal whose code is in the buffered bits resolves with one look-up: its value, written to
// the window, or -1 when the next step is another.
inline int fastLiteral(Inflater& s) {
    // With fewer bits buffered the look-up could rest on padding, so decodeCodes takes over and
    // refills.
    if (s.mode != kCodes || s.bitCount < kInflateFastBits) return -1;
    const std::uint16_t entry = s.current->lengths.fast[s.bits & ((1u << kInflateFastBits) - 1)];
    // Long codes, the end of a block and length symbols are left unconsumed for decodeCodes.
    if (entry == 0 || (entry >> 4) >= 256) return -1;
    dropBits(s, entry & 15u);
    const auto byte = static_cast<std::uint8_t>(entry >> 4);
    put(s, byte);
    return byte;
}

// Kept out of line so that the short paths of inflaterNextByte need no stack frame.
[[gnu::noinline]] int nextByteSlow(Inflater& s) {
    // A break goes on to the state just set; a return delivers a byte or a result code.
    for (;;) {
        switch (s.mode) {
            case kMatch: {
                const std::uint8_t byte = copyMatchByte(s);
                if (--s.matchLeft == 0) s.mode = kCodes;
                return byte;
            }
            case kCodes: {
                const int result = decodeCodes(s);
                if (result != 0x100) return result;
                break;
            }
            case kStored:
                // Tested before asking for input, so an empty stored block, or the end of one,
                // needs no further byte.
                if (s.storedLeft == 0) {
                    endOfBlock(s);
                    break;
                }
                if (!haveBits(s, 8)) return kInflateNeedInput;
                --s.storedLeft;
                {
                    const auto byte = static_cast<std::uint8_t>(takeBits(s, 8));
                    put(s, byte);
                    return byte;
                }
            case kZlibHeader: {
                if (!haveBits(s, 16)) return kInflateNeedInput;
                // The bytes 78 9C pass: method 8, window field 7, 0x789C = 30876 = 31 * 996, and
                // the dictionary bit clear.
                const unsigned cmf = s.bits & 0xff;
                const unsigned flags = (s.bits >> 8) & 0xff;
                // Method 8 with a window of at most 32 KiB, a valid check, and no preset dictionary.
                if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flags) % 31 != 0 ||
                    (flags & 0x20) != 0) {
                    return fail(s);
                }
                dropBits(s, 16);
                s.mode = kBlockHeader;
                break;
            }
            case kBlockHeader: {
                // The final flag and the type are taken together, so a pause cannot fall between
                // them.
                if (!haveBits(s, 3)) return kInflateNeedInput;
                s.finalBlock = takeBits(s, 1) != 0;
                const unsigned type = takeBits(s, 2);
                if (type == 0) {
                    s.mode = kStoredHeader;
                } else if (type == 1) {
                    s.current = &fixedTables();
                    s.mode = kCodes;
                } else if (type == 2 && s.preset != nullptr) {
                    s.current = s.preset;
                    s.mode = kCodes;
                } else if (type == 2) {
                    s.mode = kTableHeader;
                } else {
                    return fail(s);
                }
                break;
            }
            case kStoredHeader: {
                // Stored blocks start on a byte boundary. If the header then has to wait for
                // input, doing this again drops nothing, because refill adds whole bytes.
                dropBits(s, s.bitCount % 8);
                if (!haveBits(s, 32)) return kInflateNeedInput;
                const unsigned length = s.bits & 0xffff;
                const unsigned complement = (s.bits >> 16) & 0xffff;
                if (length != (~complement & 0xffff)) return fail(s);
                dropBits(s, 32);
                s.storedLeft = length;
                s.mode = kStored;
                break;
            }
            case kTableHeader: {
                if (!haveBits(s, 14)) return kInflateNeedInput;
                s.litCount = takeBits(s, 5) + 257;
                s.distCount = takeBits(s, 5) + 1;
                s.codeLengthCount = takeBits(s, 4) + 4;
                // The 5-bit fields can reach 288 and 32, beyond the symbols that have a meaning.
                if (s.litCount > 286 || s.distCount > 30) return fail(s);
                // The first 19 entries of codeLengths serve here for the code-length code; those
                // the stream does not send must read as zero. readCodeLengths reuses the array
                // once that code is built.
                std::memset(s.codeLengths, 0, 19);
                s.lengthsRead = 0;
                s.mode = kCodeLengthLengths;
                break;
            }
            case kCodeLengthLengths: {
                // lengthsRead survives a return, so this loop resumes at the next length.
                while (s.lengthsRead < s.codeLengthCount) {
                    if (!haveBits(s, 3)) return kInflateNeedInput;
                    s.codeLengths[kCodeLengthOrder[s.lengthsRead++]] =
                        static_cast<std::uint8_t>(takeBits(s, 3));
                }
                if (!buildCode(s.codeLengthCode, s.codeLengths, 19, CodeUse::CodeLengths)) return fail(s);
                s.lengthsRead = 0;
                s.mode = kCodeLengths;
                break;
            }
            case kCodeLengths: {
                const int result = readCodeLengths(s);
                if (result != 0) return result;
                break;
            }
            case kTrailer: {
                dropBits(s, s.bitCount % 8);
                if (!haveBits(s, 32)) return kInflateNeedInput;
                std::uint32_t stored = 0;
                // The checksum is stored high byte first, unlike the stored-block lengths. For the
                // single byte 0x61 both sums are 98, so it reads 00 62 00 62.
                for (int i = 0; i < 4; ++i) stored = (stored << 8) | takeBits(s, 8);
                // Adds the bytes written since the window last wrapped, without which the sums
                // would be incomplete.
                foldAdler(s, s.writePos);
                const std::uint32_t adler = (s.adlerB << 16) | s.adlerA;
                if (stored != adler) return fail(s);
                s.mode = kEnd;
                return kInflateEnd;
            }
            case kEnd:
                return kInflateEnd;
            default:
                return kInflateError;
        }
    }
}

}  // namespace

int inflaterNextByte(Inflater& s) {
    // Match copies and literals are the frequent steps; everything else goes the long way.
    if (s.mode == kMatch && s.matchLeft > 1) {
        // The last byte of a match is left to nextByteSlow, which also returns the mode to kCodes.
        --s.matchLeft;
        return copyMatchByte(s);
    }
    const int literal = fastLiteral(s);
    if (literal >= 0) return literal;
    return nextByteSlow(s);
}

std::size_t inflaterRead(Inflater& s, std::uint8_t* out, std::size_t count, int& status) {
    // The steps of inflaterNextByte, with a match copied in one run and no call per byte.
    std::size_t written = 0;
    // status is 0 only when count bytes were written. Otherwise it holds the result that stopped
    // the read, and the bytes counted by the return value are still valid output.
    while (written < count) {
        if (s.mode == kMatch && s.matchLeft > 0) {
            const auto run = static_cast<std::uint32_t>(std::min<std::size_t>(s.matchLeft, count - written));
            for (std::uint32_t i = 0; i < run; ++i) out[written++] = copyMatchByte(s);
            s.matchLeft -= run;
            if (s.matchLeft == 0) s.mode = kCodes;
            continue;
        }
        int result = fastLiteral(s);
        if (result < 0) result = nextByteSlow(s);
        if (result < 0) {
            status = result;
            return written;
        }
        out[written++] = static_cast<std::uint8_t>(result);
    }
    status = 0;
    return written;
}

// The definition starts at the table header, after the three bits of a block header. Returns -1
// when it is cut short and -2 when it is invalid, leaving tables untouched in both cases.
int inflaterReadTables(InflaterTables& tables, std::span<const std::uint8_t> definition) {
    Inflater reader;
    // One byte is enough: with tablesOnly set, decoding ends before anything is put in the window.
    std::uint8_t unusedWindow[1];
    inflaterInit(reader, unusedWindow, InflateFormat::Raw);
    reader.tablesOnly = true;
    reader.mode = kTableHeader;
    inflaterSetInput(reader, definition.data(), definition.size());
    const int result = inflaterNextByte(reader);
    if (result == kInflateNeedInput) return -1;
    if (result != kInflateEnd) return -2;
    tables = reader.dynamic;
    return 0;
}

}  // namespace kel::animengines
