// The codec table, the factory and the two codec objects.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dwaformat/CodecObject.h"
#include "dwaformat/CodecTable.h"

using namespace kel::dwaformat;

namespace {

// Releases a codec interface at the end of a scope.
template <class I>
struct Held {
    // Takes over the reference that createCodec or queryInterface returned and adds none. A copy
    // would release the same reference twice.
    I* p;
    explicit Held(I* object) : p(object) {}
    ~Held() {
        if (p) p->release();
    }
    I* operator->() const { return p; }
};

TEST(CodecFactory, AnswersByCodecAndInterface) {
    const GUID iids[] = {kIidCodecObject, kIidCodecError, kIidFrameCodec, kIidPacketCodec};
    for (const GUID& iid : iids) {
        for (const GUID& codec : {kCodecVocxVexlon, kCodecVocxThrift}) {
            auto* object = static_cast<ICodecObject*>(createCodec(codec, iid));
            ASSERT_NE(object, nullptr);
            // A count of 0 shows that creation handed out exactly one reference, whichever
            // interface was asked for.
            EXPECT_EQ(object->release(), 0u);
        }
    }
    // The mu-law codec offers the frame interface but not the packet one.
    EXPECT_EQ(createCodec(kCodecMuLaw, kIidPacketCodec), nullptr);
    Held<IFrameCodec> muFrame(createCodec<IFrameCodec>(kCodecMuLaw));
    EXPECT_NE(muFrame.p, nullptr);
    EXPECT_EQ(createCodec(kCodecPcm16, kIidFrameCodec), nullptr);
    // A codec id in place of an interface id must give null even though the codec itself exists.
    EXPECT_EQ(createCodec(kCodecVocxVexlon, kCodecVocxVexlon), nullptr);

    Held<IFrameCodec> thrift(createCodec<IFrameCodec>(kCodecVocxThrift));
    ASSERT_TRUE(thrift->setMode(kModeVariable, 0));
    CodecFormat pcm, coded;
    thrift->getFormats(&pcm, &coded);
    EXPECT_EQ(coded.codec, kCodecVocxThrift);
    EXPECT_EQ(coded.mode, kModeVariable);
    // The largest variable rate packet: 34 payload bytes and the rate byte.
    EXPECT_EQ(coded.bytesPerBlock, 35u);
    EXPECT_EQ(coded.samplesPerBlock, 160u);
    EXPECT_EQ(pcm.codec, kCodecPcm16);

    // Queries add a reference; a failed one leaves the count alone.
    Held<IFrameCodec> mu(createCodec<IFrameCodec>(kCodecMuLaw));
    EXPECT_EQ(mu->queryInterface(kIidPacketCodec), nullptr);
    auto* error = queryInterface<ICodecError>(mu.p);
    ASSERT_NE(error, nullptr);
    // One reference from creation and one from the query make 2, so releasing one leaves 1. If the
    // failed query above had added a reference, this would be 2.
    EXPECT_EQ(error->release(), 1u);
}

TEST(CodecTable, Figures) {
    struct Row {
        GUID mode;
        const char* name;
        uint32_t vexlon, thrift, bytes;
        bool dwa;
    };
    // The rows must stand in the table's order, since they are compared by index. For the padded
    // and fixed modes the rate follows from the packet size at 50 frames a second: 35 * 8 * 50 =
    // 14000 and 16 * 8 * 50 = 6400. The variable modes' averages cannot be derived this way.
    const Row rows[] = {
        {kModeVariable, "Variable rate", 11520, 7200, 35, true},
        {kModeVariablePadded, "Variable rate, padded to full rate", 14000, 14000, 35, false},
        {kModeHalfMax, "Variable rate, half rate max", 5760, 4900, 17, true},
        {kModeHalfMaxPadded, "Variable rate, half rate max, padded to half rate", 6800, 6800, 17, false},
        {kModeFixedFull, "Fixed full rate", 14000, 14000, 35, true},
        {kModeFixedFullNoRate, "Fixed full rate, no rate byte", 13600, 13600, 34, false},
        {kModeFixedHalf, "Fixed half rate", 6800, 6800, 17, true},
        {kModeFixedHalfNoRate, "Fixed half rate, no rate byte", 6400, 6400, 16, false}};
    const DwaCodecEntry* vexlon = findCodec(kCodecVocxVexlon);
    const DwaCodecEntry* thrift = findCodec(kCodecVocxThrift);
    ASSERT_TRUE(vexlon && thrift);
    EXPECT_STREQ(vexlon->rateSetName, "Vexlon (Superior Quality)");
    EXPECT_STREQ(thrift->rateSetName, "Thriftmode (Smaller File Size)");
    EXPECT_STREQ(vexlon->name, "Vocx 13K");
    EXPECT_STREQ(vexlon->shortName, "VOCX");
    EXPECT_EQ(vexlon->version, 2);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(vexlon->modes[i].mode, r.mode);
        EXPECT_STREQ(modeName(r.mode), r.name);
        EXPECT_EQ(vexlon->modes[i].averageBitRate, r.vexlon) << r.name;
        EXPECT_EQ(thrift->modes[i].averageBitRate, r.thrift) << r.name;
        EXPECT_EQ(vexlon->modes[i].maxPacketBytes, r.bytes) << r.name;
        EXPECT_EQ(vexlon->modes[i].formatCount, r.dwa ? 1u : 0u);
        EXPECT_EQ(vexlon->modes[i].modeNumber, 0u);

        Held<IFrameCodec> codec(createCodec<IFrameCodec>(kCodecVocxVexlon));
        ASSERT_TRUE(codec->setMode(r.mode, 0));
        // 34 separates the full rate modes, with packets of 34 or 35 bytes, from the half rate
        // ones with 16 or 17. The codec reports one figure per family, unlike the averages in the
        // table.
        EXPECT_EQ(codec->getBitRate(), r.bytes >= 34 ? 14399 : 7199) << r.name;
    }
    // The entry after the eight modes holds a default GUID, as does the one after the two codecs
    // below.
    EXPECT_EQ(vexlon->modes[8].mode, GUID{});
    EXPECT_STREQ(modeName(kModeNative), "Native codec format");
    EXPECT_EQ(kCodecTable[2].codec, GUID{});
}

TEST(Vocx13kCodecObject, ModesAndErrors) {
    Held<IPacketCodec> codec(createCodec<IPacketCodec>(kCodecVocxVexlon));
    // A second interface on the same object, so it sees the errors that calls through codec set.
    Held<ICodecError> error(queryInterface<ICodecError>(codec.p));
    std::vector<int16_t> pcm(320, 0);
    std::vector<uint8_t> out(100);
    // A nonzero start shows that a refused convert really resets the value.
    size_t processed = 99;
    // Before a successful setMode nothing runs.
    EXPECT_EQ(codec->convert(out.data(), out.size(), pcm.data(), pcm.size() * 2, 320, true, &processed), 0);
    EXPECT_EQ(processed, 0u);
    EXPECT_TRUE(error->hasError());
    EXPECT_FALSE(codec->setMode(kModeNative, 0));
    EXPECT_EQ(error->getErrorText(), "Unsupported rate set selected for VOCX codec");
    // The refused mode replaced the earlier one, and it belongs to neither rate family.
    EXPECT_EQ(codec->getBitRate(), 0);
    EXPECT_EQ(codec->convert(out.data(), out.size(), pcm.data(), pcm.size() * 2, 320, true, &processed), 0);
    EXPECT_TRUE(codec->setMode(kModeFixedFull, 0));
    // A successful setMode also clears the text of the earlier failure.
    EXPECT_FALSE(error->hasError());
    EXPECT_EQ(codec->getName(), "Vocx 13K");
    EXPECT_EQ(codec->getVersion(), 2);
    // The payload excludes the rate byte, so it is one less than the 35-byte packet; 5 is not a
    // known rate.
    EXPECT_EQ(codec->getPayloadSize(4), 34);
    EXPECT_EQ(codec->getPayloadSize(5), -1);

    Held<IFrameCodec> mu(createCodec<IFrameCodec>(kCodecMuLaw));
    Held<ICodecError> muError(queryInterface<ICodecError>(mu.p));
    EXPECT_FALSE(mu->setMode(kModeVariable, 0));
    EXPECT_EQ(muError->getErrorText(), "Unsupported rate set selected for mu-law codec");
    EXPECT_TRUE(mu->setMode(kModeFixedFullNoRate, 0));
    EXPECT_FALSE(muError->hasError());
    EXPECT_EQ(mu->getName(), "G.711 mu-law");
    EXPECT_EQ(mu->getBitRate(), 64000);
}

TEST(Vocx13kCodecObject, EncodesWholeFramesOnly) {
    // One sample more than a frame, so the result of 1 below shows that the remainder is not
    // coded.
    std::vector<int16_t> pcm(161);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(1000 * std::sin(i * 0.3));
    struct Case {
        GUID mode;
        size_t bytes;
        int first;  // expected first byte, or -1
    };
    for (const Case& c : {Case{kModeFixedFull, 35, 4}, Case{kModeFixedFullNoRate, 34, -1},
                          Case{kModeFixedHalf, 17, 3}, Case{kModeVariablePadded, 35, 4}}) {
        Held<IFrameCodec> codec(createCodec<IFrameCodec>(kCodecVocxVexlon));
        ASSERT_TRUE(codec->setMode(c.mode, 0));
        // The fill value exposes any write beyond the packet.
        std::vector<uint8_t> out(100, 0xEE);
        size_t processed = 0;
        EXPECT_EQ(codec->convert(out.data(), out.size(), pcm.data(), pcm.size() * 2, 161, true, &processed),
                  1);
        EXPECT_EQ(processed, c.bytes);
        if (c.first >= 0) {
            EXPECT_EQ(out[0], c.first);
        }
        EXPECT_EQ(out[c.bytes], 0xEE);
        // Too little room for a packet: nothing written.
        EXPECT_EQ(codec->convert(out.data(), c.bytes - 1, pcm.data(), pcm.size() * 2, 161, true, &processed),
                  0);
        EXPECT_EQ(processed, 0u);
    }
}

TEST(Vocx13kCodecObject, DecodingSkipsUnknownBytesAndClips) {
    Held<IPacketCodec> codec(createCodec<IPacketCodec>(kCodecVocxVexlon));
    ASSERT_TRUE(codec->setMode(kModeVariable, 0));
    // A stray byte, then rate byte 4 and its 34 payload bytes, 36 in all. Decoding skips the first
    // and consumes the other 35 as one packet.
    std::vector<uint8_t> in{0x05, 4};
    in.resize(36, 0x11);
    std::vector<int16_t> out(160 * 2, 0x7777);
    size_t processed = 0;
    EXPECT_EQ(codec->convert(out.data(), out.size() * 2, in.data(), in.size(), 1, false, &processed), 160);
    EXPECT_EQ(processed, 36u);
    EXPECT_EQ(out[160], 0x7777);
    // A packet cut short by the end of the input is left alone.
    EXPECT_EQ(codec->convert(out.data(), out.size() * 2, in.data(), 30, 1, false, &processed), 0);
    // Only the stray byte is consumed: the packet starting at offset 1 would need 36 bytes, and 30
    // are given.
    EXPECT_EQ(processed, 1u);
    // Room for one frame only.
    std::vector<uint8_t> two(in);
    two.insert(two.end(), in.begin() + 1, in.end());
    // The buffer holds two packets and count allows both, but 320 output bytes take only 160
    // samples.
    EXPECT_EQ(codec->convert(out.data(), 320, two.data(), two.size(), 2, false, &processed), 160);

    // A full-scale square wave comes back beyond the codec's range and is clipped to +-8191 * 4.
    Held<IPacketCodec> loud(createCodec<IPacketCodec>(kCodecVocxVexlon));
    // This layout also checks that decode puts back the rate byte which the packets lack.
    ASSERT_TRUE(loud->setMode(kModeFixedFullNoRate, 0));
    std::vector<int16_t> square(50 * 160);
    // The sign changes every 8 samples, a 500 Hz wave at 8000 samples a second, and 50 frames make
    // one second of it.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 8) % 2 ? 32767 : -32768;
    std::vector<uint8_t> packets(50 * 34);
    // The count here is 8000 samples, while the decoding call below passes 50 packets.
    ASSERT_EQ(loud->convert(packets.data(), packets.size(), square.data(), square.size() * 2, 8000, true,
                            &processed),
              50);
    std::vector<int16_t> pcm(50 * 160);
    EXPECT_EQ(
        loud->convert(pcm.data(), pcm.size() * 2, packets.data(), packets.size(), 50, false, &processed),
        8000);
    EXPECT_EQ(processed, packets.size());
    int16_t lo = 0, hi = 0;
    for (int16_t s : pcm) {
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    EXPECT_EQ(lo, -32764);
    EXPECT_EQ(hi, 32764);
}

TEST(Vocx13kCodecObject, CountsPackets) {
    Held<IPacketCodec> codec(createCodec<IPacketCodec>(kCodecVocxVexlon));
    std::vector<uint8_t> data(40, 0);
    data[0] = 4;
    // The first packet fills bytes 0 to 34, so this starts a second one with only 5 of its 35
    // bytes present.
    data[35] = 4;
    size_t leftover = 0;
    ASSERT_TRUE(codec->setMode(kModeVariable, 0));
    EXPECT_EQ(codec->countPackets(data.data(), data.size(), &leftover, 0), 1);
    EXPECT_EQ(leftover, 5u);
    ASSERT_TRUE(codec->setMode(kModeFixedHalf, 0));
    // Fixed layouts are counted by division without reading the bytes: 40 / 17 is 2, with 6 left
    // over. With the limit of 1 below, 40 - 17 = 23 remain.
    EXPECT_EQ(codec->countPackets(data.data(), data.size(), &leftover, 0), 2);
    EXPECT_EQ(leftover, 6u);
    EXPECT_EQ(codec->countPackets(data.data(), data.size(), &leftover, 1), 1);
    EXPECT_EQ(leftover, 23u);
    // Unknown bytes count as one byte and no packet.
    ASSERT_TRUE(codec->setMode(kModeVariable, 0));
    const uint8_t mixed[] = {9, 9, 1, 0, 0, 0, 0, 14};
    EXPECT_EQ(codec->countPackets(mixed, sizeof mixed, &leftover, 0), 3);
    // Zero shows that the two leading 9 bytes were consumed although they produced no packet.
    EXPECT_EQ(leftover, 0u);
}

TEST(MuLawCodecObject, StandardCodes) {
    // setMode is not called, as the mu-law conversion needs no prepared state.
    Held<IFrameCodec> mu(createCodec<IFrameCodec>(kCodecMuLaw));
    const int16_t in[] = {0, 32767, -32768};
    uint8_t codes[3];
    size_t processed = 0;
    EXPECT_EQ(mu->convert(codes, 3, in, sizeof in, 3, true, &processed), 3);
    // Silence becomes 132 after the bias, which gives exponent 0 and mantissa 0; inverting the
    // bits makes 0xFF.
    EXPECT_EQ(codes[0], 0xFF);
    EXPECT_EQ(codes[1], 0x80);
    // Negating -32768 is done in int, so it does not overflow, and the value is clipped like the
    // positive peak.
    EXPECT_EQ(codes[2], 0x00);
    int16_t back[3];
    EXPECT_EQ(mu->convert(back, sizeof back, codes, 3, 3, false, &processed), 3);
    EXPECT_EQ(back[0], 0);
    // Code 0x80 decodes as ((15 << 3) + 132) << 7, less 132. The loss against 32767 comes from
    // clipping and the 4-bit mantissa.
    EXPECT_EQ(back[1], 32124);
    EXPECT_EQ(back[2], -32124);
    // Sizes limit the work.
    EXPECT_EQ(mu->convert(back, 2, codes, 3, 3, false, &processed), 1);
    EXPECT_EQ(mu->convert(codes, 3, in, 4, 3, true, &processed), 2);
}

}  // namespace
