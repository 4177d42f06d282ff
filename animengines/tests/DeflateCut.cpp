/*
 * Removes the code definitions of dynamic blocks from a zlib stream, bit by bit, and returns them
 * apart from what is left. Both cutters read a definition first, because a block's codes can't be
 * followed without its code lengths, then walk the codes to the end-of-block symbol, as nothing
 * else marks where the block ends. Positions are bit offsets into the deflate data behind the two
 * header bytes, shared by the reading cursor and the copying sink. The zlib header and the
 * Adler-32 go over unchanged, since the decoded bytes stay the same.
 */
#include "DeflateCut.h"

namespace kel::animengines::test {
namespace {

// An independent reader of the definition's bits: it only needs to know where the definition ends.
class BitCursor {
public:
    explicit BitCursor(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t position() const { return m_position; }
    // Reads n bits with the first one as the lowest bit of value, deflate's order for everything
    // but Huffman codes. Reading zero bits succeeds even at the end; a read that runs out returns
    // false with the bits before the end already consumed.
    bool read(unsigned n, unsigned& value) {
        value = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (m_position / 8 >= m_bytes.size()) return false;
            value |= ((m_bytes[m_position / 8] >> (m_position % 8)) & 1u) << i;
            ++m_position;
        }
        return true;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
};

class BitSink {
public:
    // Opens a zeroed byte at every eighth bit, so the unused high bits of the last byte stay zero.
    // Just the lowest bit of the argument counts, which lets callers pass a shifted value
    // unmasked.
    void put(unsigned bit) {
        if (m_count % 8 == 0) m_bytes.push_back(0);
        m_bytes.back() |= static_cast<std::uint8_t>((bit & 1u) << (m_count % 8));
        ++m_count;
    }
    void copy(std::span<const std::uint8_t> from, std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t p = begin; p < end; ++p) put(from[p / 8] >> (p % 8));
    }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_count = 0;
};

// A canonical code read bit by bit (RFC 1951 3.2.2), kept plain on purpose.
class SlowCode {
public:
    // Sorts the symbols by code length and then by symbol number, the order in which canonical
    // codes are handed out, so no code values need storing. Lengths must be below 16; symbols of
    // length zero get no code.
    explicit SlowCode(const std::vector<unsigned>& lengths) : m_count(16, 0) {
        for (unsigned len : lengths) ++m_count[len];
        for (unsigned len = 1; len < 16; ++len) {
            for (unsigned s = 0; s < lengths.size(); ++s) {
                if (lengths[s] == len) m_sorted.push_back(s);
            }
        }
    }
    // Huffman codes arrive highest bit first, so code grows by one bit per length. first is the
    // first code of the current length and index the place of its symbol in m_sorted. With lengths
    // {1, 2, 2}, the bits 1, 0 miss at length one (1 - 0 is not below 1); then first becomes 2,
    // code 2 and index 1, which gives symbol 1. False means that the input ended or no code of up
    // to 15 bits matches.
    bool read(BitCursor& in, unsigned& symbol) const {
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len < 16; ++len) {
            unsigned bit = 0;
            if (!in.read(1, bit)) return false;
            code |= static_cast<int>(bit);
            const int count = static_cast<int>(m_count[len]);
            if (code - first < count) {
                symbol = m_sorted[static_cast<std::size_t>(index + code - first)];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return false;
    }

private:
    std::vector<unsigned> m_count;
    std::vector<unsigned> m_sorted;
};

}  // namespace

std::optional<CutDeflate> cutDynamicTables(std::span<const std::uint8_t> zlibStream) {
    // Two header bytes, four of Adler-32 and at least one of deflate data.
    if (zlibStream.size() < 7) return std::nullopt;
    const auto deflate = zlibStream.subspan(2, zlibStream.size() - 6);
    BitCursor in(deflate);
    unsigned final = 0, type = 0;
    if (!in.read(1, final) || !in.read(2, type) || final != 1 || type != 2) return std::nullopt;
    const std::uint64_t definitionStart = in.position();
    unsigned hlit = 0, hdist = 0, hclen = 0;
    if (!in.read(5, hlit) || !in.read(5, hdist) || !in.read(4, hclen)) return std::nullopt;
    static constexpr unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<unsigned> codeLengthLengths(19, 0);
    // The lengths come in kOrder, not in symbol order, and those not sent stay zero. hclen has
    // four bits, so at most 15 + 4 = 19 are read.
    for (unsigned i = 0; i < hclen + 4; ++i) {
        if (!in.read(3, codeLengthLengths[kOrder[i]])) return std::nullopt;
    }
    const unsigned total = hlit + 257 + hdist + 1;
    const SlowCode codeLengthCode(codeLengthLengths);
    std::vector<unsigned> lengths;
    // Literal and distance lengths form one sequence, and a repeat may run from the first set into
    // the second, so they are split after the loop.
    while (lengths.size() < total) {
        unsigned symbol = 0, extra = 0;
        if (!codeLengthCode.read(in, symbol)) return std::nullopt;
        if (symbol < 16) {
            lengths.push_back(symbol);
        } else if (symbol == 16) {
            if (lengths.empty() || !in.read(2, extra)) return std::nullopt;
            lengths.insert(lengths.end(), 3 + extra, lengths.back());
        } else if (symbol == 17) {
            if (!in.read(3, extra)) return std::nullopt;
            lengths.insert(lengths.end(), 3 + extra, 0u);
        } else {
            if (!in.read(7, extra)) return std::nullopt;
            lengths.insert(lengths.end(), 11 + extra, 0u);
        }
    }
    const std::uint64_t definitionEnd = in.position();

    // Walk the block's codes to find where its end-of-block code ends.
    const SlowCode literals(std::vector<unsigned>(lengths.begin(), lengths.begin() + hlit + 257));
    const SlowCode distances(std::vector<unsigned>(lengths.begin() + hlit + 257, lengths.begin() + total));
    static constexpr unsigned kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (;;) {
        unsigned symbol = 0, extra = 0;
        if (!literals.read(in, symbol) || symbol > 285) return std::nullopt;
        if (symbol < 256) continue;
        if (symbol == 256) break;
        unsigned distance = 0;
        if (!in.read(kLengthExtra[symbol - 257], extra) || !distances.read(in, distance) || distance > 29) {
            return std::nullopt;
        }
        // A match is a length symbol, its extra bits, a distance symbol and its extra bits, read
        // in that order. Distance symbols 0 to 3 have no extra bits, then each pair has one more:
        // 4 has 4 / 2 - 1 = 1, 29 has 13.
        if (!in.read(distance < 4 ? 0 : distance / 2 - 1, extra)) return std::nullopt;
    }
    const std::uint64_t blockEnd = in.position();

    CutDeflate cut;
    BitSink definition;
    definition.copy(deflate, definitionStart, definitionEnd);
    cut.definition = std::move(definition.bytes());

    BitSink body;
    // The codes now follow the three block bits directly. Padding after blockEnd is left behind;
    // the sink pads its own last byte, which puts the Adler-32 back on a byte boundary.
    body.copy(deflate, 0, definitionStart);
    body.copy(deflate, definitionEnd, blockEnd);
    cut.stream.assign(zlibStream.begin(), zlibStream.begin() + 2);
    cut.stream.insert(cut.stream.end(), body.bytes().begin(), body.bytes().end());
    cut.stream.insert(cut.stream.end(), zlibStream.end() - 4, zlibStream.end());
    return cut;
}

namespace {

// Copies a block's codes up to and including its end-of-block code.
bool copyCodes(BitCursor& in, BitSink& out, std::span<const std::uint8_t> from, const SlowCode& literals,
               const SlowCode& distances) {
    static constexpr unsigned kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // The walk just measures; the bits are copied in one go once end-of-block has been found, so a
    // failure leaves out as it was. in must read the same bytes as from, because its positions
    // index them.
    const std::uint64_t start = in.position();
    for (;;) {
        unsigned symbol = 0, extra = 0;
        if (!literals.read(in, symbol) || symbol > 285) return false;
        if (symbol < 256) continue;
        if (symbol == 256) break;
        unsigned distance = 0;
        if (!in.read(kLengthExtra[symbol - 257], extra) || !distances.read(in, distance) || distance > 29) {
            return false;
        }
        if (!in.read(distance < 4 ? 0 : distance / 2 - 1, extra)) return false;
    }
    out.copy(from, start, in.position());
    return true;
}

void putBits(BitSink& out, unsigned value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) out.put(value >> i);
}

}  // namespace

std::optional<CutDeflateBlocks> cutEveryDynamicBlock(std::span<const std::uint8_t> zlibStream) {
    if (zlibStream.size() < 7) return std::nullopt;
    const auto deflate = zlibStream.subspan(2, zlibStream.size() - 6);
    BitCursor in(deflate);
    BitSink body;
    std::uint64_t written = 0;  // bits in body, for re-aligning stored blocks
    CutDeflateBlocks cut;
    static constexpr unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (unsigned final = 0; final == 0;) {
        unsigned type = 0;
        if (!in.read(1, final) || !in.read(2, type) || type == 3) return std::nullopt;
        putBits(body, final, 1);
        putBits(body, type, 2);
        written += 3;
        // A stored block's lengths start on a byte boundary. Cutting a definition shifts what
        // follows, so the input's padding is skipped and the output gets its own: with 3 bits
        // written, five zeros.
        if (type == 0) {
            while (in.position() % 8 != 0) in.read(1, type);
            while (written % 8 != 0) body.put(0), ++written;
            unsigned length = 0, complement = 0;
            if (!in.read(16, length) || !in.read(16, complement)) return std::nullopt;
            const std::uint64_t start = in.position();
            // Reads the data to be sure that all of it is there, since the copy below has no
            // bounds check.
            for (unsigned i = 0; i < length; ++i) {
                unsigned byte = 0;
                if (!in.read(8, byte)) return std::nullopt;
            }
            putBits(body, length, 16);
            putBits(body, complement, 16);
            body.copy(deflate, start, in.position());
            written += 32 + 8ull * length;
            continue;
        }
        std::vector<unsigned> lengths;
        unsigned hlit = 0, hdist = 0;
        if (type == 1) {
            // Fixed blocks carry no definition, so their standard lengths are filled in to reuse
            // the same walk. hlit is chosen so that hlit + 257 gives all 288 literal/length codes.
            hlit = 288 - 257;
            hdist = 29;
            for (unsigned i = 0; i < 288; ++i) lengths.push_back(i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8);
            lengths.insert(lengths.end(), 30, 5u);
        } else {
            const std::uint64_t definitionStart = in.position();
            unsigned hclen = 0;
            if (!in.read(5, hlit) || !in.read(5, hdist) || !in.read(4, hclen)) return std::nullopt;
            std::vector<unsigned> codeLengthLengths(19, 0);
            for (unsigned i = 0; i < hclen + 4; ++i) {
                if (!in.read(3, codeLengthLengths[kOrder[i]])) return std::nullopt;
            }
            const unsigned total = hlit + 257 + hdist + 1;
            const SlowCode codeLengthCode(codeLengthLengths);
            while (lengths.size() < total) {
                unsigned symbol = 0, extra = 0;
                if (!codeLengthCode.read(in, symbol)) return std::nullopt;
                if (symbol < 16) {
                    lengths.push_back(symbol);
                } else if (symbol == 16) {
                    if (lengths.empty() || !in.read(2, extra)) return std::nullopt;
                    lengths.insert(lengths.end(), 3 + extra, lengths.back());
                } else {
                    if (!in.read(symbol == 17 ? 3 : 7, extra)) return std::nullopt;
                    lengths.insert(lengths.end(), (symbol == 17 ? 3 : 11) + extra, 0u);
                }
            }
            // A repeat that runs past the declared total makes the definition invalid.
            if (lengths.size() != total) return std::nullopt;
            BitSink definition;
            definition.copy(deflate, definitionStart, in.position());
            cut.definitions.push_back(std::move(definition.bytes()));
        }
        const SlowCode literals(std::vector<unsigned>(lengths.begin(), lengths.begin() + hlit + 257));
        const SlowCode distances(std::vector<unsigned>(lengths.begin() + hlit + 257, lengths.end()));
        const std::uint64_t before = in.position();
        if (!copyCodes(in, body, deflate, literals, distances)) return std::nullopt;
        written += in.position() - before;
    }
    cut.stream.assign(zlibStream.begin(), zlibStream.begin() + 2);
    cut.stream.insert(cut.stream.end(), body.bytes().begin(), body.bytes().end());
    cut.stream.insert(cut.stream.end(), zlibStream.end() - 4, zlibStream.end());
    return cut;
}

}  // namespace kel::animengines::test
