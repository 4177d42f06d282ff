/*
 * Checks the inflater against zlib in both directions: streams that zlib writes must decode to
 * their input, and hand-built streams must be accepted or refused as zlib does. The decoding runs
 * go mostly through inflateOurs, which varies how input is fed and output taken, so that the
 * decoder has to stop and resume at many points. Valid streams come from makeInput and
 * deflateZlib; broken and unusual ones are put together bit by bit with BitWriter, the header
 * helpers and zlibWrap. The preset-table test cuts a definition out with cutDynamicTables and
 * hands it back as tables.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DeflateCut.h"
#include "animengines/Inflater.h"
#include "testsupport/Sampled.h"

namespace kel::animengines {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ByteByByte hands over the next byte when the inflater asks for it, so the decoder must be able
// to suspend inside a header, a code or the checksum.
enum class Feed { Whole, ByteByByte };
// How output is taken: a call of inflaterNextByte per byte, or inflaterRead runs of 1-300 bytes.
enum class Pull { Bytes, Runs };

// Runs our inflater to the end; nullopt when it fails or wants input after the last byte.
std::optional<Bytes> inflateOurs(const Bytes& stream, Feed feed, const InflaterTables* preset = nullptr,
                                 Pull pull = Pull::Bytes) {
    static std::uint8_t window[kInflateWindowSize];
    Inflater inflater;
    inflaterInit(inflater, window, InflateFormat::Zlib);
    if (preset != nullptr) inflaterUsePresetTables(inflater, preset);
    Bytes out;
    std::size_t fed = 0;
    if (feed == Feed::Whole) {
        inflaterSetInput(inflater, stream.data(), stream.size());
        fed = stream.size();
    }
    std::size_t runLength = 0;
    for (;;) {
        int result = 0;
        if (pull == Pull::Bytes) {
            result = inflaterNextByte(inflater);
            if (result >= 0) {
                out.push_back(static_cast<std::uint8_t>(result));
                continue;
            }
        } else {
            std::uint8_t run[300];
            // The lengths go 4, 32, 228, 100 and so on, the same in each run; the remainder plus
            // one keeps them within the 300 bytes of the buffer.
            runLength = (runLength * 7 + 3) % 300 + 1;
            const std::size_t got = inflaterRead(inflater, run, runLength, result);
            // A stop can cut a run short, so its bytes are kept before result is looked at; zero
            // means that the run was filled.
            out.insert(out.end(), run, run + got);
            if (result == 0) {
                EXPECT_EQ(got, runLength);
                continue;
            }
        }
        // With Feed::Whole, fed already equals the size, so a request for input means that the
        // stream ended early and fails like any other error.
        if (result == kInflateNeedInput && fed < stream.size()) {
            inflaterSetInput(inflater, stream.data() + fed, 1);
            ++fed;
        } else if (result == kInflateEnd) {
            return out;
        } else {
            return std::nullopt;
        }
    }
}

// zlib's verdict with the whole output buffer at once.
std::optional<Bytes> inflateZlib(const Bytes& stream, std::size_t limit = 1 << 22) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    Bytes out(limit);
    z.next_in = const_cast<Bytes::value_type*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // A single Z_FINISH call must reach the end of the stream, so output above limit (4 MiB by
    // default) counts as a refusal too, as does input that stops early.
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

Bytes deflateZlib(const Bytes& input, int level, int strategy, int windowBits) {
    z_stream z{};
    // EXPECT, since the fatal assertions return void and can't be used in a function with a
    // result. Positive windowBits select the zlib wrapper.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(input.size())) + 64);
    z.next_in = const_cast<Bytes::value_type*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Long runs: a mebibyte in the normal build; sanitizer and unoptimised builds feed a quarter of
// it byte by byte, still eight times the largest window.
#if KEL_TEST_SAMPLED
constexpr std::size_t kRunsBytes = 1u << 18;
#else
constexpr std::size_t kRunsBytes = 1u << 20;
#endif

// The generator starts from the same state at each call, so a kind gives the same bytes every
// time. A name without a branch, "empty" among them, gives no bytes.
Bytes makeInput(const std::string& kind) {
    std::uint32_t state = 7;
    // The low bits of such a generator repeat after short periods, so the values below are taken
    // from the high ones.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    Bytes data;
    if (kind == "random") {
        for (int i = 0; i < 20000; ++i) data.push_back(static_cast<std::uint8_t>(next() >> 24));
    } else if (kind == "text") {
        static const char* words[] = {"the ",     "voice ", "pool ",    "renders ", "a ",
                                      "chunk ",   "of ",    "samples ", "while ",   "events ",
                                      "arrive\n", "from ",  "other ",   "threads. "};
        while (data.size() < 100000) {
            const char* word = words[(next() >> 20) % 14];
            data.insert(data.end(), word, word + std::strlen(word));
        }
    } else if (kind == "image") {
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 300; ++x)
                data.push_back(static_cast<std::uint8_t>(x + y * 2 + ((next() >> 28) & 3)));
        }
    } else if (kind == "runs") {
        // Runs are 1 to 1024 bytes long, as the shift leaves ten bits; the longer ones exceed the
        // 258 bytes of one match. The last run is trimmed to reach the exact size.
        while (data.size() < kRunsBytes)
            data.insert(data.end(), 1 + (next() >> 22) % 3000, static_cast<std::uint8_t>(next() >> 24));
        data.resize(kRunsBytes);
    }
    return data;
}

class InflaterRoundTrip : public testing::TestWithParam<const char*> {};

// Sanitizer and unoptimised builds check a sample of the levels and windows (every strategy,
// both ends of each range); the normal build runs the whole sweep.
#if KEL_TEST_SAMPLED
constexpr int kLevels[] = {0, 1, 5, 9};
// The window is 2 to this power: 512 bytes at 9, 32 KiB at 15.
constexpr int kWindowBits[] = {9, 12, 15};
#else
constexpr int kLevels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr int kWindowBits[] = {9, 10, 11, 12, 13, 14, 15};
#endif

TEST_P(InflaterRoundTrip, DecodesEveryZlibLevelStrategyAndWindow) {
    const Bytes input = makeInput(GetParam());
    // These bring out different block types and matches: Z_FIXED prevents dynamic blocks,
    // Z_HUFFMAN_ONLY writes no matches, and Z_RLE keeps matches to distance one. Level 0 writes
    // stored blocks.
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (int level : kLevels) {
        for (int strategy : strategies) {
            for (int windowBits : kWindowBits) {
                SCOPED_TRACE(testing::Message()
                             << "level " << level << " strategy " << strategy << " window " << windowBits);
                const Bytes stream = deflateZlib(input, level, strategy, windowBits);
                for (Pull pull : {Pull::Bytes, Pull::Runs}) {
                    const auto whole = inflateOurs(stream, Feed::Whole, nullptr, pull);
                    ASSERT_TRUE(whole.has_value());
                    ASSERT_TRUE(*whole == input);
                    // Feeding byte by byte takes many more calls, so inputs of 200000 bytes or
                    // more, here just "runs", get it at the smallest and largest window alone.
                    if (windowBits == 9 || windowBits == 15 || input.size() < 200000) {
                        const auto bytewise = inflateOurs(stream, Feed::ByteByByte, nullptr, pull);
                        ASSERT_TRUE(bytewise.has_value());
                        ASSERT_TRUE(*bytewise == input);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, InflaterRoundTrip,
                         testing::Values("empty", "random", "text", "image", "runs"));

TEST(Inflater, DecodesAcrossFlushPointsAndParameterChanges) {
    const Bytes text = makeInput("text");
    const Bytes image = makeInput("image");
    Bytes input(text.begin(), text.begin() + 40000);
    input.insert(input.end(), image.begin(), image.end());
    const int flushes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
    const int params[][2] = {
        {9, Z_DEFAULT_STRATEGY}, {1, Z_FIXED}, {0, Z_DEFAULT_STRATEGY}, {6, Z_RLE}, {3, Z_HUFFMAN_ONLY}};
    for (int flush : flushes) {
        SCOPED_TRACE(testing::Message() << "flush " << flush);
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 6), Z_OK);
        Bytes stream(input.size() * 2 + 4096);
        z.next_out = stream.data();
        z.avail_out = static_cast<uInt>(stream.size());
        std::size_t pos = 0;
        for (int piece = 0; pos < input.size(); ++piece) {
            // Pieces grow from 997 by 1531 bytes, to 2528, 4059 and so on, which puts the flush
            // points at uneven places.
            const std::size_t n = std::min<std::size_t>(input.size() - pos, 997 + piece * 1531);
            z.next_in = const_cast<std::uint8_t*>(input.data() + pos);
            z.avail_in = static_cast<uInt>(n);
            ASSERT_EQ(deflate(&z, flush), Z_OK);
            pos += n;
            // Every third piece changes level and strategy in mid-stream: piece 2 goes to level 0,
            // piece 5 to level 9, piece 8 to Z_RLE at level 6. One stream thus mixes stored and
            // compressed blocks.
            if (piece % 3 == 2) {
                ASSERT_EQ(deflateParams(&z, params[piece % 5][0], params[piece % 5][1]), Z_OK);
            }
        }
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        stream.resize(z.total_out);
        deflateEnd(&z);
        for (Feed feed : {Feed::Whole, Feed::ByteByByte}) {
            const auto out = inflateOurs(stream, feed);
            ASSERT_TRUE(out.has_value());
            EXPECT_TRUE(*out == input);
        }
    }
}

// Writes deflate bits least significant first, Huffman codes most significant bit first.
class BitWriter {
public:
    void bits(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1u);
    }
    void code(unsigned value, unsigned length) {
        for (unsigned i = length; i-- > 0;) bit((value >> i) & 1u);
    }
    void bit(unsigned b) {
        if (m_count % 8 == 0) m_bytes.push_back(0);
        m_bytes.back() |= static_cast<std::uint8_t>(b << (m_count % 8));
        ++m_count;
    }
    // The last byte already has its zero padding, so just the count moves: 3 becomes 8, and the
    // next bit opens a new byte.
    void align() { m_count = (m_count + 7) / 8 * 8; }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
    unsigned m_count = 0;
};

// Gives each symbol its canonical code, counting up within a length in symbol order. The first
// code of a length is twice the value after the last code one bit shorter: 13 codes of four bits
// run from 0 to 12, so those of five bits start at (0 + 13) * 2 = 26. Lengths that don't form a
// valid code are not refused, as the broken streams need them.
std::vector<unsigned> canonicalCodes(const std::vector<unsigned>& lengths) {
    unsigned count[16] = {};
    for (unsigned len : lengths) ++count[len];
    count[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (unsigned len = 1; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<unsigned> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// The fixed code has four ranges: 'a' (97) becomes 0x30 + 97 = 0x91 in eight bits, end-of-block
// seven zero bits. Symbols 286 and 287 have codes as well, though they are not valid in a stream,
// which the refusal cases use.
void fixedSymbol(BitWriter& w, unsigned s) {
    if (s < 144)
        w.code(0x30 + s, 8);
    else if (s < 256)
        w.code(0x190 + s - 144, 9);
    else if (s < 280)
        w.code(s - 256, 7);
    else
        w.code(0xc0 + s - 280, 8);
}

// expected is what the stream should decode to; its Adler-32 goes at the end, high byte first. The
// two header bytes, read as a big-endian number, must be a multiple of 31: 0x789c is 31 * 996.
Bytes zlibWrap(const Bytes& deflate, const Bytes& expected, std::uint8_t cmf = 0x78,
               std::uint8_t flg = 0x9c) {
    Bytes out(deflate.size() + 2);
    out[0] = cmf;
    out[1] = flg;
    std::copy(deflate.begin(), deflate.end(), out.begin() + 2);
    const auto adler =
        static_cast<std::uint32_t>(adler32(1, expected.data(), static_cast<uInt>(expected.size())));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
    return out;
}

// A dynamic block header. The code-length code gives 0-12 four bits and 13-18 five bits (complete);
// `sequence` holds code-length symbols with their extra bits (count, value).
struct DynamicHeader {
    // Both are counts; the writer subtracts 257 and 1 to get the fields.
    unsigned hlit = 257;
    unsigned hdist = 1;
    // 13 / 16 + 6 / 32 = 1, so the code space is filled exactly; refusal cases break this by
    // changing one entry.
    std::vector<unsigned> codeLengthLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
    std::vector<std::array<unsigned, 3>> sequence;
};

// Writes the definition without the three block bits before it, so the result also serves as input
// for inflaterReadTables. The count field is 15, so all 19 lengths are sent.
void writeDynamicHeader(BitWriter& w, const DynamicHeader& h) {
    static constexpr unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.bits(h.hlit - 257, 5);
    w.bits(h.hdist - 1, 5);
    w.bits(15, 4);
    for (unsigned i = 0; i < 19; ++i) w.bits(h.codeLengthLengths[kOrder[i]], 3);
    const std::vector<unsigned> codes = canonicalCodes(h.codeLengthLengths);
    for (const auto& [symbol, extraBits, extra] : h.sequence) {
        w.code(codes[symbol], h.codeLengthLengths[symbol]);
        w.bits(extra, extraBits);
    }
}

// Code lengths written one symbol each.
DynamicHeader plainHeader(const std::vector<unsigned>& literals, const std::vector<unsigned>& distances) {
    DynamicHeader h;
    h.hlit = static_cast<unsigned>(literals.size());
    h.hdist = static_cast<unsigned>(distances.size());
    for (unsigned len : literals) h.sequence.push_back({len, 0, 0});
    for (unsigned len : distances) h.sequence.push_back({len, 0, 0});
    return h;
}

// A final dynamic block coding `text` with the given literal lengths.
Bytes dynamicStream(const std::vector<unsigned>& literals, const std::vector<unsigned>& distances,
                    const Bytes& text, const DynamicHeader* header = nullptr) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    writeDynamicHeader(w, header != nullptr ? *header : plainHeader(literals, distances));
    // The codes come from literals even when header puts other lengths into the stream. A symbol
    // of length zero writes no bits.
    const std::vector<unsigned> codes = canonicalCodes(literals);
    for (std::uint8_t c : text) w.code(codes[c], literals[c]);
    w.code(codes[256], literals[256]);
    return zlibWrap(w.bytes(), text);
}

std::vector<unsigned> literalLengths(std::initializer_list<std::pair<unsigned, unsigned>> set,
                                     unsigned n = 257) {
    std::vector<unsigned> lengths(n, 0);
    for (const auto& [symbol, len] : set) lengths[symbol] = len;
    return lengths;
}

struct CorruptCase {
    const char* name;
    Bytes stream;
};

// Outside the cases about them, the header check passes and the Adler-32 matches the intended
// text, so a decoder that overlooks the broken rule isn't saved by another check.
std::vector<CorruptCase> corruptStreams() {
    const Bytes a = {'a'};
    std::vector<CorruptCase> cases;
    auto fixed = [](std::initializer_list<unsigned> symbols,
                    std::initializer_list<std::pair<unsigned, unsigned>> extras = {}) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        for (unsigned s : symbols) {
            if (s >= 1000) {
                w.code(s - 1000, 5);  // a distance code
            } else {
                fixedSymbol(w, s);
            }
        }
        for (const auto& [value, count] : extras) w.bits(value, count);
        return w.bytes();
    };
    cases.push_back({"preset dictionary", [&] {
                         // 0xbb sets the dictionary flag and keeps the header check right (0x78bb
                         // is 31 * 997). The four bytes after it are the dictionary's id; the
                         // first two are dropped again below because zlibWrap writes them.
                         Bytes s = {0x78, 0xbb, 0, 0, 0, 1};
                         const Bytes body = fixed({'a', 256});
                         s.insert(s.end(), body.begin(), body.end());
                         return zlibWrap(Bytes(s.begin() + 2, s.end()), a, 0x78, 0xbb);
                     }()});
    cases.push_back({"wrong Adler-32", [&] {
                         Bytes s = zlibWrap(fixed({'a', 256}), a);
                         s.back() ^= 1;
                         return s;
                     }()});
    // 0x7918 is 31 * 1000, so the method alone is wrong.
    cases.push_back({"compression method 9", zlibWrap(fixed({'a', 256}), a, 0x79, 0x18)});
    // 0x789d leaves 1 when divided by 31.
    cases.push_back({"header check", zlibWrap(fixed({'a', 256}), a, 0x78, 0x9d)});
    // 0x88 asks for a window of 2 to the 16th, 64 KiB, and 0x881c is 31 * 1124.
    cases.push_back({"window above 32 KiB", zlibWrap(fixed({'a', 256}), a, 0x88, 0x1c)});
    cases.push_back({"literal/length symbol 286", zlibWrap(fixed({'a', 286, 256}), a)});
    cases.push_back({"literal/length symbol 287", zlibWrap(fixed({'a', 287, 256}), a)});
    // Symbol 257 is a match of length 3, so 'a' and the match would make four bytes.
    cases.push_back({"distance symbol 30", zlibWrap(fixed({'a', 257, 1030, 256}), Bytes(4, 'a'))});
    cases.push_back({"distance symbol 31", zlibWrap(fixed({'a', 257, 1031, 256}), Bytes(4, 'a'))});
    // Distance symbol 1 means distance 2, but just one byte has been written.
    cases.push_back(
        {"distance before the first byte", zlibWrap(fixed({'a', 257, 1001, 256}), Bytes(4, 'a'))});
    cases.push_back({"block type 3", [&] {
                         BitWriter w;
                         w.bits(1, 1);
                         w.bits(3, 2);
                         return zlibWrap(w.bytes(), {});
                     }()});
    cases.push_back({"stored length complement", [&] {
                         BitWriter w;
                         w.bits(1, 1);
                         w.bits(0, 2);
                         w.align();
                         w.bits(1, 16);
                         // The complement of 1 would be 0xfffe.
                         w.bits(0xfffd, 16);
                         w.bits('a', 8);
                         return zlibWrap(w.bytes(), a);
                     }()});
    const std::vector<unsigned> twoLiterals = literalLengths({{'a', 1}, {256, 1}});
    cases.push_back({"repeat past the code lengths", [&] {
                         DynamicHeader h = plainHeader(twoLiterals, {0});
                         h.sequence.back() = {18, 7, 127};  // 138 zeros where one length is left
                         return dynamicStream(twoLiterals, {0}, a, &h);
                     }()});
    cases.push_back({"repeat of the previous length first", [&] {
                         DynamicHeader h = plainHeader(twoLiterals, {0});
                         // Three lengths go and a repeat of three takes their place, so the total
                         // is right and the missing previous length is the one error.
                         h.sequence.erase(h.sequence.begin(), h.sequence.begin() + 3);
                         h.sequence.insert(h.sequence.begin(), {16, 2, 0});
                         return dynamicStream(twoLiterals, {0}, a, &h);
                     }()});
    cases.push_back({"over-subscribed code-length code", [&] {
                         DynamicHeader h = plainHeader(twoLiterals, {0});
                         // 14 / 16 + 5 / 32 is 33 / 32, more than the code space holds.
                         h.codeLengthLengths[14] = 4;  // 14 four-bit codes and five of five bits
                         return dynamicStream(twoLiterals, {0}, a, &h);
                     }()});
    cases.push_back({"incomplete code-length code", [&] {
                         DynamicHeader h = plainHeader(twoLiterals, {0});
                         // Symbol 13 goes from five bits to six, which leaves 1 / 64 of the code
                         // space unused.
                         h.codeLengthLengths[13] = 6;
                         return dynamicStream(twoLiterals, {0}, a, &h);
                     }()});
    cases.push_back({"incomplete literal/length code", [&] {
                         // Two codes of two bits fill half the space.
                         const auto lengths = literalLengths({{'a', 2}, {256, 2}});
                         return dynamicStream(lengths, {0}, a);
                     }()});
    cases.push_back({"over-subscribed literal/length code", [&] {
                         const auto lengths = literalLengths({{'a', 1}, {'b', 1}, {256, 1}});
                         return dynamicStream(lengths, {0}, a);
                     }()});
    cases.push_back({"incomplete distance code", [&] { return dynamicStream(twoLiterals, {2, 2}, a); }()});
    cases.push_back({"no end-of-block code", [&] {
                         // Symbol 256 has length zero, so the block could never end.
                         const auto lengths = literalLengths({{'a', 1}, {'b', 1}});
                         BitWriter w;
                         w.bits(1, 1);
                         w.bits(2, 2);
                         writeDynamicHeader(w, plainHeader(lengths, {0}));
                         w.code(0, 1);
                         return zlibWrap(w.bytes(), a);
                     }()});
    cases.push_back({"more than 286 literal/length codes", [&] {
                         // 287 - 257 = 30 still fits the five-bit field, so the header can state
                         // it.
                         const auto lengths = literalLengths({{'a', 1}, {256, 1}}, 287);
                         return dynamicStream(lengths, {0}, a);
                     }()});
    cases.push_back({"stream cut short", [&] {
                         Bytes s = zlibWrap(fixed({'a', 256}), a);
                         // All the data is there and just the last checksum byte is missing, so
                         // the failure is a request for input that can't be met.
                         s.pop_back();
                         return s;
                     }()});
    return cases;
}

TEST(Inflater, RefusesWhatZlibRefuses) {
    for (const CorruptCase& c : corruptStreams()) {
        SCOPED_TRACE(c.name);
        // Guards the cases themselves: one that zlib accepts would be a wrong test of the
        // inflater.
        EXPECT_FALSE(inflateZlib(c.stream).has_value()) << "zlib accepts the case";
        for (Pull pull : {Pull::Bytes, Pull::Runs}) {
            EXPECT_FALSE(inflateOurs(c.stream, Feed::Whole, nullptr, pull).has_value());
            EXPECT_FALSE(inflateOurs(c.stream, Feed::ByteByByte, nullptr, pull).has_value());
        }
    }
}

TEST(Inflater, AcceptsTheIncompleteCodesZlibAllows) {
    const Bytes text = {'a', 'a', 'a', 'a', 'a', 'a'};
    // One distance code of one bit, a match through it, and a block with no distance codes at all.
    const auto literals = literalLengths({{'a', 1}, {256, 2}, {257, 2}}, 258);
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    writeDynamicHeader(w, plainHeader(literals, {1}));
    // 'a' gets the code 0, end-of-block 10 and symbol 257 the code 11. The block gives two bytes,
    // a match of three and another byte, six in all.
    const std::vector<unsigned> codes = canonicalCodes(literals);
    w.code(codes['a'], 1);
    w.code(codes['a'], 1);
    w.code(codes[257], 2);  // length 3
    w.code(0, 1);           // distance 1
    w.code(codes['a'], 1);
    w.code(codes[256], 2);
    const Bytes withOneDistance = zlibWrap(w.bytes(), text);
    const Bytes withoutDistances = dynamicStream(literalLengths({{'a', 1}, {256, 1}}), {0}, text);
    // A lone one-bit code leaves half the space unused, which zlib allows for literal/length and
    // distance codes but not for the code-length code.
    const Bytes onlyEndOfBlock = dynamicStream(literalLengths({{256, 1}}), {0}, {});
    for (const Bytes* stream : {&withOneDistance, &withoutDistances, &onlyEndOfBlock}) {
        SCOPED_TRACE(stream == &withOneDistance    ? "one distance code"
                     : stream == &withoutDistances ? "no distance codes"
                                                   : "only end of block");
        const auto expected = inflateZlib(*stream);
        ASSERT_TRUE(expected.has_value());
        const auto ours = inflateOurs(*stream, Feed::ByteByByte);
        ASSERT_TRUE(ours.has_value());
        EXPECT_TRUE(*ours == *expected);
    }
}

TEST(Inflater, DecodesDynamicBlocksWithPresetTables) {
    for (const char* kind : {"text", "image"}) {
        SCOPED_TRACE(kind);
        Bytes input = makeInput(kind);
        input.resize(12000);  // one block
        const Bytes stream = deflateZlib(input, 9, Z_DEFAULT_STRATEGY, 15);
        const auto cut = test::cutDynamicTables(stream);
        ASSERT_TRUE(cut.has_value());
        EXPECT_LT(cut->stream.size(), stream.size());
        InflaterTables tables;
        ASSERT_EQ(inflaterReadTables(tables, cut->definition), 0);
        for (Feed feed : {Feed::Whole, Feed::ByteByByte}) {
            for (Pull pull : {Pull::Bytes, Pull::Runs}) {
                const auto out = inflateOurs(cut->stream, feed, &tables, pull);
                ASSERT_TRUE(out.has_value());
                EXPECT_TRUE(*out == input);
            }
        }
        // The definition cut short, and a definition that refers to no previous length.
        EXPECT_EQ(inflaterReadTables(tables, std::span(cut->definition).first(cut->definition.size() / 2)),
                  -1);
    }
    const auto lengths = literalLengths({{'a', 1}, {256, 1}});
    DynamicHeader h = plainHeader(lengths, {0});
    // The repeat is now the first symbol read and has nothing to repeat. The result -2 sets this
    // apart from a definition that ends early, which gives -1.
    h.sequence.insert(h.sequence.begin(), {16, 2, 0});
    BitWriter w;
    writeDynamicHeader(w, h);
    InflaterTables tables;
    EXPECT_EQ(inflaterReadTables(tables, w.bytes()), -2);
}

TEST(Inflater, ReportsUnusedInputAfterTheStream) {
    const Bytes input = makeInput("text");
    Bytes stream = deflateZlib(input, 6, Z_DEFAULT_STRATEGY, 15);
    // Three bytes past the Adler-32, handed over in the same call as the stream, must be reported
    // as unused and not change the result.
    stream.insert(stream.end(), {1, 2, 3});
    std::vector<std::uint8_t> window(kInflateWindowSize);
    Inflater inflater;
    inflaterInit(inflater, window.data(), InflateFormat::Zlib);
    inflaterSetInput(inflater, stream.data(), stream.size());
    std::size_t produced = 0;
    int result = 0;
    while ((result = inflaterNextByte(inflater)) >= 0) ++produced;
    EXPECT_EQ(result, kInflateEnd);
    EXPECT_EQ(produced, input.size());
    EXPECT_EQ(inflaterUnusedInput(inflater), 3u);
}

}  // namespace
}  // namespace kel::animengines
