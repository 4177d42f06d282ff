// The RIFF chunk layer and the Dwa file layout.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dwaformat/CodecIds.h"
#include "dwaformat/DwaFile.h"
#include "dwaformat/MemoryRiffStream.h"
#include "dwaformat/RiffStream.h"

using namespace kel::dwaformat;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as RIFF stores its lengths: 0x1234 becomes 34 12 00 00.
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The stored length leaves out the 8 header bytes and the pad, so 3 bytes of data say 3 but take
// 12 bytes in the file. The id must have at least four characters.
void chunk(Bytes& b, const char* id, const Bytes& data, bool pad = true) {
    b.insert(b.end(), id, id + 4);
    put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (pad && data.size() % 2) b.push_back(0);
}

// The RIFF length counts the four form bytes and the body but not the first 8 bytes, so the file
// is 8 bytes longer than its length says.
Bytes riff(const char* form, const Bytes& body) {
    Bytes b{'R', 'I', 'F', 'F'};
    put32(b, static_cast<uint32_t>(body.size() + 4));
    b.insert(b.end(), form, form + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Gives the text of a runtime_error, or an empty string when nothing was thrown. Other exception
// types pass through and fail the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(RiffLayer, HeaderChecks) {
    // One byte short of the 12-byte header. The bytes are no valid tag either, so the expected
    // text also shows that the size is checked first.
    MemoryRiffStream small(Bytes(11, 'R'));
    EXPECT_EQ(errorOf([&] { readRiffHeader(small); }), "File is not big enough to be a RIFF file");
    MemoryRiffStream noRiff(Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'D', 'W', 'A', 'V'});
    EXPECT_EQ(errorOf([&] { readRiffHeader(noRiff); }), "File is not a RIFF file (no 'RIFF' header tag)");

    // A RIFF length shorter than the file: what lies behind the form is not part of it.
    Bytes body;
    chunk(body, "aaaa", Bytes(4, 1));
    Bytes file = riff("DWAV", body);
    // Appended after riff() has fixed the length: the header speaks of 24 bytes while 34 are in
    // the stream.
    chunk(file, "bbbb", Bytes(2, 2));
    MemoryRiffStream stream(file);
    EXPECT_EQ(readRiffHeader(stream), "DWAV");
    EXPECT_EQ(stream.size, 24u);
    // Both variables go in as the range to search and come out as the position and length of the
    // chunk's data, so they are set afresh before each search.
    uint32_t pos = 12, length = stream.size - 12;
    EXPECT_FALSE(findRiffChunk(stream, "bbbb", pos, length));
    pos = 12, length = stream.size - 12;
    EXPECT_TRUE(findRiffChunk(stream, "aaaa", pos, length));
    EXPECT_EQ(pos, 20u);
    EXPECT_EQ(length, 4u);
}

TEST(RiffLayer, ChunkSearch) {
    Bytes body;
    chunk(body, "odd1", Bytes(3, 7));  // odd length: a pad byte follows
    chunk(body, "next", Bytes(2, 8));
    MemoryRiffStream stream(riff("DWAV", body));
    readRiffHeader(stream);
    uint32_t pos = 12, length = stream.size - 12;
    ASSERT_TRUE(findRiffChunk(stream, "next", pos, length));
    // The 12-byte RIFF header, the header of 'odd1', its 3 bytes with the pad, and the header of
    // 'next' make 32.
    EXPECT_EQ(pos, 12u + 8 + 4 + 8);
    EXPECT_EQ(length, 2u);

    // A chunk running past the end fails the search even when a later chunk would match; so does a
    // length near 2^32, which must not wrap around.
    for (uint32_t bad : {100u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
        Bytes b;
        chunk(b, "long", Bytes(4, 0));
        chunk(b, "want", Bytes(2, 0));
        Bytes file = riff("DWAV", b);
        // Offset 16 is the length field of the first chunk, behind the 12-byte RIFF header and the
        // chunk's id.
        std::memcpy(&file[16], &bad, 4);
        MemoryRiffStream s(file);
        readRiffHeader(s);
        uint32_t p = 12, l = s.size - 12;
        EXPECT_EQ(errorOf([&] { findRiffChunk(s, "want", p, l); }),
                  "Bad length for 'long' chunk (" + std::to_string(bad) + ") at pos = 12 in RIFF file");
    }
    // The chunk may not end inside the 8 bytes after the file either.
    Bytes b;
    chunk(b, "tail", Bytes(4, 0));
    Bytes file = riff("DWAV", b);
    // The data starts at 20, so a length of 8 would end at 28 in a file of 24 bytes.
    file[16] = 8;
    MemoryRiffStream s(file);
    readRiffHeader(s);
    uint32_t p = 12, l = s.size - 12;
    EXPECT_NE(errorOf([&] { findRiffChunk(s, "none", p, l); }), "");
}

// Replaces the middle one of three chunks by a longer, an equal, a shorter and an odd-sized one,
// and checks that the bytes behind it move unchanged.
TEST(RiffLayer, ReplacingAChunkMovesWhatFollows) {
    Bytes tail(5000);
    // A varying pattern, so that bytes moved to the wrong place, or overwritten while moving, do
    // not compare equal by chance.
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 7);
    Bytes body;
    chunk(body, "head", Bytes(6, 1));
    chunk(body, "mid ", Bytes(10, 2));
    chunk(body, "rest", tail);
    const Bytes original = riff("DWAV", body);
    // Where the chunk behind 'mid ' starts: the RIFF header, 'head' with 8 + 6 bytes and 'mid '
    // with 8 + 10, together 44.
    const size_t tailAt = 12 + 14 + 18;
    struct Case {
        uint32_t newLength;
        int shift;
    };
    // The shift is the change in padded length against the old 10 bytes: 11 bytes take 12 with the
    // pad, so they move the rest by 2 just as 12 do.
    for (const Case c : {Case{12, 2}, Case{10, 0}, Case{4, -6}, Case{11, 2}}) {
        MemoryRiffStream s(original);
        readRiffHeader(s);
        const Bytes data(c.newLength, 0xAB);
        setRiffChunk(s, "mid ", nullptr, data.data(), c.newLength, 12, 0);
        const Bytes& out = s.bytes();
        ASSERT_EQ(out.size(), original.size() + c.shift) << c.newLength;
        EXPECT_EQ(s.size, out.size());
        for (size_t i = tailAt; i < original.size(); ++i) ASSERT_EQ(out[i + c.shift], original[i]) << i;
        // The RIFF length at offset 4 has to follow the new size, or readers would cut the file
        // short or look past its end.
        uint32_t length;
        std::memcpy(&length, &out[4], 4);
        EXPECT_EQ(length, out.size() - 8);
        uint32_t pos = 12, l = s.size - 12;
        ASSERT_TRUE(findRiffChunk(s, "mid ", pos, l));
        EXPECT_EQ(l, c.newLength);
        EXPECT_EQ(Bytes(out.begin() + pos, out.begin() + pos + l), data);
        if (c.newLength % 2) {
            EXPECT_EQ(out[pos + l], 0);  // the pad byte, not counted
        }
    }
}

// A chunk that does not exist yet goes behind the named one; if that one is missing too, it goes
// to the end of the file.
TEST(RiffLayer, InsertionAfterAChunkOrAtTheEnd) {
    Bytes body;
    chunk(body, "fmt ", Bytes(4, 1));
    chunk(body, "data", Bytes(6, 2));
    const Bytes original = riff("WAVE", body);
    const Bytes extra(3, 9);

    MemoryRiffStream after(original);
    readRiffHeader(after);
    setRiffChunk(after, "note", "fmt ", extra.data(), 3, 12, 0);
    uint32_t pos = 12, l = after.size - 12;
    ASSERT_TRUE(findRiffChunk(after, "note", pos, l));
    // The new chunk lies behind the RIFF header and the 12 bytes of 'fmt '; its data follows 8
    // bytes later, at 32.
    EXPECT_EQ(pos, 12u + 12 + 8);
    pos = 12, l = after.size - 12;
    ASSERT_TRUE(findRiffChunk(after, "data", pos, l));
    EXPECT_EQ(Bytes(after.bytes().begin() + pos, after.bytes().begin() + pos + 6), Bytes(6, 2));

    MemoryRiffStream absent(original);
    readRiffHeader(absent);
    setRiffChunk(absent, "note", "none", extra.data(), 3, 12, 0);
    // Three bytes of data grow the file by 12: the header, the data and a pad byte.
    EXPECT_EQ(absent.size, original.size() + 12);
    EXPECT_EQ(absent.bytes()[original.size()], 'n');

    MemoryRiffStream past(original);
    // A start position just one past the size is refused with a text.
    EXPECT_EQ(errorOf([&] { setRiffChunk(past, "note", nullptr, extra.data(), 3, past.size + 1, 0); }),
              "Cannot set RIFF chunk past end of file");
}

// A file of almost 4 GiB whose bytes are all zero except the RIFF header; nothing is stored.
class HugeStream final : public RiffStream {
public:
    // Agrees with the header bytes below, whose RIFF length is 0xFFFFFFE8, 8 less than the size.
    HugeStream() { size = 0xFFFFFFF0u; }
    void seek(uint32_t position) override { m_position = position; }
    void read(void* buffer, uint32_t count) override {
        auto* out = static_cast<uint8_t*>(buffer);
        // The sum is made in 64 bits, so a read near the end does not wrap round to the header at
        // position 0.
        for (uint32_t i = 0; i < count; ++i) out[i] = byteAt(uint64_t{m_position} + i);
        m_position += count;
    }
    // Writing and truncating are only counted, which lets the test see whether a refused call had
    // already begun to change the stream.
    void write(const void*, uint32_t) override { ++writes; }
    void truncate(uint32_t) override { ++writes; }
    int writes = 0;

private:
    uint8_t byteAt(uint64_t p) const {
        static const uint8_t header[12] = {'R', 'I', 'F', 'F', 0xE8, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
        return p < 12 ? header[p] : 0;
    }
    uint32_t m_position = 0;
};

TEST(RiffLayer, RefusesToGrowPastWhatARiffLengthCanSay) {
    HugeStream s;
    EXPECT_EQ(readRiffHeader(s), "WAVE");
    const uint8_t data[16] = {};
    // The chunk needs 8 + 16 = 24 more bytes, and 0xFFFFFFF0 + 24 passes 2^32, which no 32-bit
    // length can hold.
    EXPECT_NE(errorOf([&] { setRiffChunk(s, "more", nullptr, data, 16, 0, 0); }), "");
    // The refusal has to come before the first write, so that the file is left as it was.
    EXPECT_EQ(s.writes, 0);
    EXPECT_EQ(s.size, 0xFFFFFFF0u);
}

// The header bytes a Dwa file starts with, as the generator writes them.
Bytes expectedHeader(const Bytes& guid, uint8_t major, uint16_t average, uint16_t packet, uint32_t vrat) {
    // Starts as zeros, so whatever is not set below is expected to be zero in the written header
    // too.
    Bytes record(150, 0);
    record[0] = major;
    std::copy(guid.begin(), guid.end(), record.begin() + 2);
    record[18] = 2;
    std::memcpy(&record[20], "Vocx 13K", 8);
    auto put16 = [&](size_t at, uint16_t v) {
        record[at] = static_cast<uint8_t>(v);
        record[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(100, average);
    put16(102, packet);
    put16(104, 160);
    put16(106, 8000);
    put16(108, 16);
    record[110] = 4;
    // Pairs of payload size and rate byte: rate byte 1 is followed by 3 bytes, rate byte 4 by 34,
    // which makes the largest packet 35 bytes.
    const uint8_t map[] = {3, 1, 7, 2, 16, 3, 34, 4};
    std::copy(map, map + 8, record.begin() + 114);
    Bytes body;
    chunk(body, "fmt ", record);
    Bytes v;
    // The variable-rate flag, then the packet count, which stays 0 until finishDwaFile fills it
    // in.
    put32(v, vrat);
    put32(v, 0);
    chunk(body, "vrat", v);
    // An empty 'data' chunk is just its 8 header bytes, and they end the header at 12 + 158 + 16 +
    // 8 = 194 bytes.
    chunk(body, "data", {});
    return riff("DWAV", body);
}

TEST(DwaLayout, GeneratorHeadersByteForByte) {
    const Bytes vexlon{0x41, 0x6D, 0x7F, 0x5E, 0x15, 0xB1, 0xD0, 0x11,
                       0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E};
    Bytes thrift = vexlon;
    thrift[0] = 0x42;
    struct Case {
        GUID codec;
        GUID mode;
        Bytes expected;
    };
    // In the fixed modes the average follows from the packet size at 50 packets a second: 35 * 8 *
    // 50 = 14000 and 17 * 8 * 50 = 6800.
    const Case cases[] = {{kCodecVocxVexlon, kModeVariable, expectedHeader(vexlon, 1, 11520, 35, 1)},
                          {kCodecVocxVexlon, kModeFixedFull, expectedHeader(vexlon, 1, 14000, 35, 0)},
                          {kCodecVocxThrift, kModeVariable, expectedHeader(thrift, 1, 7200, 35, 1)},
                          {kCodecVocxVexlon, kModeFixedHalf, expectedHeader(vexlon, 1, 6800, 17, 0)}};
    for (const Case& c : cases) {
        MemoryRiffStream s;
        writeDwaHeader(s, c.codec, 2, c.mode);
        ASSERT_EQ(s.bytes().size(), kDwaHeaderBytes);
        EXPECT_EQ(s.bytes(), c.expected);
    }
}

TEST(DwaLayout, WriteThenReadPackets) {
    MemoryRiffStream s;
    writeDwaHeader(s, kCodecVocxVexlon, 2, kModeVariable);
    // Rate bytes 1, 2 and 0 start packets of 4, 8 and 1 bytes; with the stray byte that makes 14.
    const Bytes packets{1, 0x10, 0x20, 0x00, 0x07, 2, 1, 2, 3, 4, 5, 6, 7, 0};  // a stray byte 7 between
    s.seek(kDwaHeaderBytes);
    s.write(packets.data(), static_cast<uint32_t>(packets.size()));
    finishDwaFile(s, 3, static_cast<uint32_t>(packets.size()));
    // Reads from a copy of the bytes in a new stream, so nothing but the file's contents can carry
    // over.
    MemoryRiffStream reread(s.bytes());
    const DwaFileInfo info = readDwaFile(reread);
    EXPECT_EQ(info.codec, kCodecVocxVexlon);
    EXPECT_EQ(info.majorVersion, 1);
    EXPECT_EQ(info.codecName, "Vocx 13K");
    EXPECT_EQ(info.variableRate, 1u);
    EXPECT_EQ(info.vratPackets, 3u);
    ASSERT_EQ(info.packets.size(), 3u);
    EXPECT_EQ(info.packets[0].length, 4u);
    // The stray byte is stepped over, so the second packet starts 4 + 1 bytes into the data.
    EXPECT_EQ(info.packets[1].position, kDwaHeaderBytes + 5);
    EXPECT_EQ(info.packets[1].length, 8u);
    EXPECT_EQ(info.packets[2].length, 1u);
}

TEST(DwaLayout, MalformedFilesGiveTexts) {
    MemoryRiffStream s;
    writeDwaHeader(s, kCodecVocxVexlon, 2, kModeVariable);
    const Bytes good = s.bytes();
    auto readOf = [](Bytes b) {
        return errorOf([&] {
            MemoryRiffStream m(b);
            readDwaFile(m);
        });
    };
    // The untouched header reads without error, even with no packets, so each failure below comes
    // from the one change made to it.
    EXPECT_EQ(readOf(good), "");
    Bytes wrongForm = good;
    std::memcpy(&wrongForm[8], "WAVE", 4);
    EXPECT_EQ(readOf(wrongForm), "File is not a Dwa file");
    Bytes shortFmt = good;
    // Offset 16 holds the length of 'fmt ', here cut from 150 to 17; only the presence of an error
    // is checked, not its text.
    shortFmt[16] = 17;
    EXPECT_NE(readOf(shortFmt), "");
    Bytes lying = good;
    lying[190] = 0x40;  // 'data' claims 64 bytes that are not there
    EXPECT_EQ(readOf(lying), "Bad length for 'data' chunk (64) at pos = 186 in RIFF file");
    Bytes version = good;
    // Offset 20 is the first byte of the format record, the major version; 1 and 2 are read
    // elsewhere in these tests.
    version[20] = 3;
    EXPECT_EQ(readOf(version), "DWA version not supported");
    // Cuts off the 8 bytes of the empty 'data' chunk, while the RIFF length still counts them.
    EXPECT_EQ(readOf(Bytes(good.begin(), good.begin() + 186)), "unable to find 'data' chunk");

    // A short format chunk is read only as far as it reaches.
    Bytes body;
    // Twenty bytes end shortly after the GUID, so the record has no name, packet size or rate map.
    Bytes record(20, 0);
    record[0] = 2;
    std::memcpy(&record[2], &kCodecVocxVexlon, 16);
    chunk(body, "fmt ", record);
    chunk(body, "data", Bytes{5, 5});
    // A zero inside the label comes back as a blank, the byte 200 as a dot, and the zeros from
    // offset 10 on are dropped.
    Bytes labl(48, 'a');
    labl[1] = 0;
    labl[2] = 200;
    std::fill(labl.begin() + 10, labl.end(), 0);
    chunk(body, "labl", labl);
    chunk(body, "text", Bytes{'h', 'i'});
    chunk(body, "cnfg", Bytes{0x34, 0x12});
    MemoryRiffStream m(riff("DWAV", body));
    const DwaFileInfo info = readDwaFile(m);
    EXPECT_EQ(info.label, "a .aaaaaaa");
    EXPECT_EQ(info.text, "hi");
    EXPECT_EQ(info.config, 0x1234);
    EXPECT_TRUE(info.packets.empty());  // 5 is no 13K rate byte
}

// Files whose packets cannot be told apart: a text each, never a file of no packets without a word.
TEST(DwaLayout, PacketLayoutFaultsGiveTexts) {
    struct Case {
        const char* name;
        uint32_t fmtBytes;
        int vratFlag;  // -1: no 'vrat'
        uint32_t flag;
        uint16_t packetSize;
        uint16_t mapCount;
        const char* error;
    };
    // Map entries are 2 bytes each from offset 114, so two of them need a record of 118 bytes and
    // 117 is too short. Eight entries end at 130, which is why a count of 300 still fits there.
    const Case cases[] = {
        {"fixed, packet size 0", 150, 0, 0, 0, 1, "invalid packet-size in 'fmt' chunk"},
        {"fixed, packet size past a short 'fmt '", 100, 0, 0, 3, 1, "'fmt' chunk too small"},
        {"flag 0xFFFF0002", 150, 1, 0xFFFF0002u, 3, 1, "invalid var-rate-flag in 'fmt' chunk"},
        {"flag 0xFFFFFFFF", 150, 1, 0xFFFFFFFFu, 3, 1, "invalid var-rate-flag in 'fmt' chunk"},
        {"flag 0xFFFF0001 takes the map", 150, 1, 0xFFFF0001u, 3, 1, ""},
        {"no 'vrat', empty map", 150, -1, 0, 3, 0, "no packet rate map given in 'fmt' chunk"},
        {"variable, empty map", 150, 1, 1, 3, 0, "no packet rate map given in 'fmt' chunk"},
        {"map count past a short 'fmt '", 110, -1, 0, 3, 1, "'fmt' chunk too small"},
        {"map entries past a short 'fmt '", 117, -1, 0, 3, 2, "'fmt' chunk too small"},
        {"map of 2 inside a short 'fmt '", 118, -1, 0, 3, 2, ""},
        {"a map count of 300 reads 8 entries", 130, -1, 0, 3, 300, ""},
    };
    for (const Case& c : cases) {
        Bytes record(c.fmtBytes, 0);
        record[0] = 2;
        record[2] = 0x99;  // a codec no codec object serves
        // Leaves out a field that does not lie wholly inside the record, so that short records can
        // be built by the same code.
        auto put16At = [&](size_t at, uint16_t v) {
            if (at + 2 <= record.size()) {
                record[at] = static_cast<uint8_t>(v);
                record[at + 1] = static_cast<uint8_t>(v >> 8);
            }
        };
        put16At(102, c.packetSize);
        put16At(110, c.mapCount);
        put16At(114, 0x0701);  // rate byte 7: 1 byte
        put16At(116, 0x0802);  // rate byte 8: 2 bytes
        Bytes body;
        chunk(body, "fmt ", record);
        if (c.vratFlag >= 0) {
            Bytes v;
            put32(v, c.flag);
            put32(v, 0);
            chunk(body, "vrat", v);
        }
        // By the rate map this is two packets of 2 bytes, the count expected wherever the case has
        // no error text.
        chunk(body, "data", Bytes{7, 1, 7, 2});
        EXPECT_EQ(errorOf([&] {
                      MemoryRiffStream m(riff("DWAV", body));
                      const DwaFileInfo info = readDwaFile(m);
                      // Reached only if readDwaFile did not throw; a throw goes to errorOf and is
                      // compared with the expected text.
                      EXPECT_EQ(info.packets.size(), 2u) << c.name;
                  }),
                  c.error)
            << c.name;
    }
}

// The chunk readers keep to their chunks: the label to 48 bytes and its own length, the text to
// its first zero byte.
TEST(DwaLayout, OptionalChunksStayInsideThemselves) {
    Bytes body;
    chunk(body, "labl", Bytes{'a', 'b'});
    chunk(body, "text", Bytes{'h', 'i', 0, 'x'});
    chunk(body, "cnfg", Bytes{0x34});  // too short for its word
    MemoryRiffStream m(riff("DWAV", body));
    EXPECT_EQ(readDwaLabel(m), "ab");
    EXPECT_EQ(readDwaText(m), "hi");
    // A chunk of one byte gives no value rather than half a word.
    EXPECT_EQ(readDwaConfig(m), std::nullopt);
    // A missing chunk gives nullopt and not an empty string, so a caller can tell the two apart.
    Bytes none;
    chunk(none, "data", Bytes{});
    MemoryRiffStream empty(riff("DWAV", none));
    EXPECT_EQ(readDwaLabel(empty), std::nullopt);
    EXPECT_EQ(readDwaText(empty), std::nullopt);
}

// Without a codec for the GUID the 'vrat' flag decides: fixed packets of the record's packet size, or
// the rate map's payload sizes.
TEST(DwaLayout, PacketWalkWithoutACodec) {
    for (uint32_t variable : {0u, 1u}) {
        Bytes record(150, 0);
        record[0] = 2;
        record[2] = 0x99;  // an unknown codec
        record[102] = 3;   // packet size
        record[110] = 2;   // two rate-map entries: rate byte 7 carries 1 byte, 8 carries 2
        const uint8_t map[] = {1, 7, 2, 8};
        std::copy(map, map + 4, record.begin() + 114);
        Bytes body;
        chunk(body, "fmt ", record);
        Bytes v;
        put32(v, variable);
        put32(v, 0);
        chunk(body, "vrat", v);
        chunk(body, "data", Bytes{7, 1, 9, 8, 2, 2, 7});
        MemoryRiffStream m(riff("DWAV", body));
        const DwaFileInfo info = readDwaFile(m);
        std::vector<uint32_t> lengths;
        for (const DwaPacket& p : info.packets) lengths.push_back(p.length);
        if (variable) {
            // Rate byte 7 makes a packet of 2 bytes and 8 one of 3; a packet whose payload is not
            // all there is not reported.
            EXPECT_EQ(lengths, (std::vector<uint32_t>{2, 3}));  // 9 skipped, the last 7 cut short
        } else {
            // Seven bytes hold two packets of 3; the single byte left over makes none.
            EXPECT_EQ(lengths, (std::vector<uint32_t>{3, 3}));
        }
    }
}

}  // namespace
