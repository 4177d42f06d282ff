/*
 * Checks the four packet events, wave, text, picture and animation, in both directions between
 * bytes and attributes. Decode rows parse raw payloads and compare attributes and rewritten bytes,
 * and setter rows build events, compare their payload and then parse it again. Refusal rows check
 * that a rejected value raises the right kind of error and changes nothing. Attributes are
 * flattened into plain integer lists so the tables can cover all four classes, and the version in
 * the parse context decides how an animation head is laid out. Separate tests cover the 64 KiB
 * limits, ignored setters and durations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KelTestSupport.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelEventTextPkt.h"
#include "kelmodel/KelEventWavePkt.h"
#include "testsupport/KelFixture.h"

namespace kelmodel_packet_event_test {

using kel::testsupport::KelFixture;

using namespace kel::model;

using keltest::calling;
using keltest::dataOf;
using keltest::logicError;
using keltest::Outcome;
using keltest::outcomeOf;
using keltest::parseEvent;
using keltest::RefusalCase;
using keltest::runtimeError;
using keltest::versionContext;

namespace {

using Attributes = std::vector<int>;

// Positions matter only at alignment 4; elsewhere they are shown as -1.
int placed(int align, int position) {
    // Hides the position when an alignment letter stands in its place, because the two share one
    // byte and the number then means nothing on its own.
    return align == KelEventPicturePkt::kAlignPosition ? position : -1;
}

// The order of the values here is the order of the numbers in the decode table, so both must
// change together. Flags become 0 or 1.
Attributes attributesOf(const KelEvent& event) {
    if (auto* e = dynamic_cast<const KelEventWavePkt*>(&event)) {
        return {e->getOperation(), e->getFormat(),       e->getChannel(),  e->getWaveId(),
                e->isChained(),    e->getSamplingRate(), e->getBlockSize()};
    }
    if (auto* e = dynamic_cast<const KelEventTextPkt*>(&event)) {
        return {e->getHorizAlign(), e->getVertAlign(), e->isAppend()};
    }
    if (auto* e = dynamic_cast<const KelEventPicturePkt*>(&event)) {
        return {e->getOperation(),
                e->getFormat(),
                e->getPictureId(),
                e->getHorizAlign(),
                e->getVertAlign(),
                placed(e->getHorizAlign(), e->getHorizPosition()),
                placed(e->getVertAlign(), e->getVertPosition())};
    }
    if (auto* e = dynamic_cast<const KelEventAnimPkt*>(&event)) {
        // Without alignment fields, as before version 5, the positions are compared as they are
        // reported. The decode table expects 0x66 for both there, the code of the letter 'f'.
        return {e->getOperation(),
                e->getPacketType(),
                e->getFormat(),
                e->getAnimationId(),
                e->getHeadFlag(),
                e->hasAlignment(),
                e->getHorizAlign(),
                e->getVertAlign(),
                e->hasAlignment() ? placed(e->getHorizAlign(), e->getHorizPosition()) : e->getHorizPosition(),
                e->hasAlignment() ? placed(e->getVertAlign(), e->getVertPosition()) : e->getVertPosition()};
    }
    // Marks the test as failed but goes on, and the empty list then differs from any expected one.
    ADD_FAILURE() << "not a packet";
    return {};
}

// Fills the head up with zeros to the given size. A size below the length of the head changes
// nothing, so bytes that were written out are never cut off.
KelBytes payload(std::initializer_list<std::uint8_t> head, std::size_t size = 0) {
    KelBytes out(head);
    if (out.size() < size) out.resize(size, 0);
    return out;
}

// One row of the decode table. An empty outcome means the parse succeeds; only then are kind and
// attributes looked at, which is why they have defaults.
struct DecodeCase {
    std::string name;
    int classByte;
    KelBytes payload;
    unsigned versionMajor;
    Outcome outcome;  // of the parse
    int kind = 0;
    Attributes attributes = {};
};

// Wave heads: in 0xE5 the top two bits give channel 3 and the low five give id 5, and byte 6 marks
// chaining when it is not zero. In byte 1 the top two bits give the operation and the low bits the
// format code: 0x03 is operation 1 with format 4, 0x40 operation 2 with format 1. Unknown codes
// read as 0 instead of failing.
std::vector<DecodeCase> decodeCases() {
    // Format 6 has two more head bytes: the top two bits are the rate code, the low twelve the
    // block size. So 0x42 0x80 means 16000 and 0x280, and 0x30 0x00 has block size zero and is
    // refused. Format 7 takes its rate from the ADTS header at the start of the audio, where the
    // index is in bits 2 to 5 of the third byte: 0x50 gives 4, which is 44100, and 0x2C gives 11,
    // which is 8000. Indexes 2 and 12 are refused.
    const int wave = 0xF1, text = 0xF2, picture = 0xF3, anim = 0xF4;
    // Picture and animation alignments are the letters 'e', 'f' and 'g' for 1, 2 and 3. Any other
    // byte means alignment 4, with the byte as the position.
    const int waveKind = KelEvent::kTypeWavePkt;
    // The animation head is 6 bytes long before version 5 and 8 from then on, because two
    // alignment bytes are added, so 7 bytes are too short in version 5. In byte 5 the low half
    // holds the packet type and the high half the format: 0x50 is type 4 with format 3, and 0x62
    // is type 3 with format 4. The event kind counts up from kTypeAnimPkt1, so type 4 is that
    // value plus 3.
    return {
        {"WaveShortHead", wave, payload({0, 0x40}, 6), 3, runtimeError(10041)},
        {"WaveNew", wave, payload({0, 0x40}, 7), 3, {}, waveKind, {2, 1, 0, 0, 0, 8000, 2}},
        {"WaveChannelIdChained",
         wave,
         payload({0xE5, 0x03, 0, 0, 0, 0, 7}),
         3,
         {},
         waveKind,
         {1, 4, 3, 5, 1, 8000, 2}},
        {"WaveUnknownFormatCode", wave, payload({0, 0x07}, 7), 3, {}, waveKind, {1, 0, 0, 0, 0, 8000, 2}},
        {"WaveSpeechBlock", wave, payload({0, 0xC4}, 7), 3, {}, waveKind, {0, 5, 0, 0, 0, 8000, 35}},
        {"AdpcmShortHead", wave, payload({0, 0x45}, 8), 3, runtimeError(10041)},
        {"Adpcm16k",
         wave,
         payload({0, 0x45, 0, 0, 0, 0, 0, 0x42, 0x80}),
         3,
         {},
         waveKind,
         {2, 6, 0, 0, 0, 16000, 0x280}},
        {"Adpcm32k",
         wave,
         payload({0, 0x45, 0, 0, 0, 0, 0, 0xBF, 0xFF}),
         3,
         {},
         waveKind,
         {2, 6, 0, 0, 0, 32000, 0xFFF}},
        {"AdpcmRateCode3", wave, payload({0, 0x45, 0, 0, 0, 0, 0, 0xC0, 0x80}), 3, runtimeError(10128)},
        {"RefusesAdpcmBlockSizeZero", wave, payload({0, 0x45, 0, 0, 0, 0, 0, 0x30, 0x00}), 3,
         runtimeError(10041)},
        {"AacStopNeedsNoHeader", wave, payload({0, 0x86}, 7), 3, {}, waveKind, {3, 7, 0, 0, 0, 8000, 2}},
        {"AacRateFromAdts",
         wave,
         payload({0, 0x46, 0, 0, 0, 0, 0, 0xFF, 0xF1, 0x50}),
         3,
         {},
         waveKind,
         {2, 7, 0, 0, 0, 44100, 2}},
        {"AacLowestIndex",
         wave,
         payload({0, 0x46, 0, 0, 0, 0, 0, 0xFF, 0xF1, 0x2C}),
         3,
         {},
         waveKind,
         {2, 7, 0, 0, 0, 8000, 2}},
        {"AacIndex2", wave, payload({0, 0x46, 0, 0, 0, 0, 0, 0xFF, 0xF1, 0x08}), 3, runtimeError(10041)},
        {"AacIndex12", wave, payload({0, 0x46, 0, 0, 0, 0, 0, 0xFF, 0xF1, 0x30}), 3, runtimeError(10041)},
        {"AacWithoutHeader", wave, payload({0, 0x46}, 9), 3, runtimeError(10041)},
        {"TextAppendRightTop", text, payload({0x52, 'h', 'i'}), 3, {}, KelEvent::kTypeTextPkt, {3, 1, 1}},
        {"TextUnknownCodes", text, payload({0xBF}), 3, {}, KelEvent::kTypeTextPkt, {0, 0, 0}},
        {"PictureShortHead", picture, payload({0, 0x41}, 4), 3, runtimeError(10025)},
        {"PictureLettersAndPosition",
         picture,
         payload({0xFF, 0x43, 0x99, 'f', 0x20, 1, 2}),
         3,
         {},
         KelEvent::kTypePicturePkt,
         {2, 2, 63, 2, 4, -1, 0x20}},
        {"PictureFormat3",
         picture,
         payload({0, 0x02, 0, 'e', 'g'}),
         3,
         {},
         KelEvent::kTypePicturePkt,
         {1, 3, 0, 1, 3, -1, -1}},
        {"PictureUnknownFormatNoOperation",
         picture,
         payload({0, 0xC5, 0, 0, 255}),
         3,
         {},
         KelEvent::kTypePicturePkt,
         {0, 0, 0, 4, 4, 0, 255}},
        {"AnimShortHeadBeforeVersion5", anim, payload({0, 0, 0, 0, 0x40}, 5), 4, runtimeError(10012)},
        {"AnimShortHeadInVersion5", anim, payload({0, 0, 0, 0, 0x40}, 7), 5, runtimeError(10012)},
        {"AnimType4Format3",
         anim,
         payload({0, 0, 0, 0, 0x45, 0x50}),
         4,
         {},
         KelEvent::kTypeAnimPkt1 + 3,
         {2, 4, 3, 5, 0, 0, 2, 2, 0x66, 0x66}},
        {"AnimHeadFlagAndType2",
         anim,
         payload({0, 0, 0, 1, 0x80, 0x21, 9}),
         4,
         {},
         KelEvent::kTypeAnimPkt1 + 1,
         {3, 2, 2, 0, 1, 0, 2, 2, 0x66, 0x66}},
        {"AnimAlignedInVersion5",
         anim,
         payload({0, 0, 0, 0, 0x00, 0x62, 'g', 0x30}),
         5,
         {},
         KelEvent::kTypeAnimPkt1 + 2,
         {1, 3, 4, 0, 0, 1, 3, 4, -1, 0x30}},
    };
}

}  // namespace

// Also proves that bits the attributes do not show are kept: the text head 0xBF reads as all zeros
// and the picture byte 0x99 appears nowhere, yet both must be written back unchanged.
TEST(KelPacketEvent, DecodesEachClassAndWritesItsBytesBack) {
    for (const DecodeCase& testCase : decodeCases()) {
        SCOPED_TRACE(testCase.name);
        const KelBytes bytes = KelFixture::packetEvent(3, 2, testCase.classByte, testCase.payload);
        std::unique_ptr<KelEvent> event;
        // The event is assigned inside the call, so it stays null when the parse raises. A wrong
        // outcome ends the whole test, not just this row.
        ASSERT_EQ(outcomeOf([&] { event = parseEvent(bytes, versionContext(testCase.versionMajor, 0)); }),
                  testCase.outcome);
        // Rows that expect an error are done once the outcome matches.
        if (!event) continue;
        EXPECT_EQ(event->getType(), testCase.kind);
        EXPECT_EQ(attributesOf(*event), testCase.attributes);
        EXPECT_EQ(dataOf(*event), bytes);
        // The clone is written out as well, so a field left out of copying shows up as a byte
        // difference.
        EXPECT_EQ(dataOf(*event->clone()), bytes);
    }
}

// The low half of byte 5 is 5 here, which matches no packet type. Reading accepts it as type 0,
// and the error comes only when the kind is asked for, since there is no event kind for type 0.
TEST(KelEventAnimPkt, PacketTypeZeroReadsButHasNoKind) {
    auto event = parseEvent(KelFixture::packetEvent(0, 4, 0xF4, payload({0, 0, 0, 0, 0x40, 0x05})),
                            versionContext(4, 0));
    EXPECT_EQ(dynamic_cast<KelEventAnimPkt&>(*event).getPacketType(), 0);
    EXPECT_EQ(outcomeOf([&] { event->getType(); }), logicError(10071));
}

// A payload of 64 KiB or more does not fit the 16-bit size field. The field is then 0 and the
// first four payload bytes carry the size. Those are the same bytes that hold the head flag, so a
// long packet cannot carry the flag.
TEST(KelEventAnimPkt, LongPacketCarriesItsLengthAndReadsHeadFlagOff) {
    KelEventAnimPkt packet(4);
    packet.setHeadFlag(true);
    // The version 4 head takes 6 bytes, so the payload comes to exactly 70000 bytes.
    packet.setImageData(KelBytes(70000 - 6, 0x5A));
    const KelBytes bytes = dataOf(packet);
    ASSERT_EQ(bytes.size(), 5u + 70000);
    EXPECT_EQ(kelbytes::readBe16(bytes, 3), 0);
    EXPECT_EQ(kelbytes::readBe32(bytes, 5), 70000u);

    auto reread = parseEvent(bytes, versionContext(4, 0));
    auto& anim = dynamic_cast<KelEventAnimPkt&>(*reread);
    // The flag was set before writing but reads as off, because its word now holds 70000 and must
    // not be taken for a flag.
    EXPECT_FALSE(anim.getHeadFlag());
    KelBytes image;
    anim.getImageData(image);
    EXPECT_EQ(image, KelBytes(70000 - 6, 0x5A));
    EXPECT_EQ(dataOf(anim), bytes);

    // Back below 64 KiB the head word holds the flag again.
    packet.setImageData(KelBytes(10, 1));
    // The packet itself kept the flag while the image was long, so the word returns to 1 without
    // setHeadFlag being called again.
    EXPECT_EQ(kelbytes::readBe32(dataOf(packet), 5), 1u);
}

// With 0xFFFF - 6 image bytes the payload is 0xFFFF, the largest the 16-bit field can hold, so the
// head word is still free for the flag.
TEST(KelEventAnimPkt, HeadFlagSurvivesPacketsJustBelow64KiB) {
    KelEventAnimPkt packet(4);
    packet.setImageData(KelBytes(0xFFFF - 6, 0));
    packet.setHeadFlag(true);
    auto reread = parseEvent(dataOf(packet), versionContext(4, 0));
    EXPECT_TRUE(dynamic_cast<KelEventAnimPkt&>(*reread).getHeadFlag());
}

namespace {

// One row of the setter table: how to build the event and the exact payload it must write. The
// version is needed for reading the bytes again and must match the one an animation was built
// with.
struct SetterCase {
    std::string name;
    std::function<std::unique_ptr<KelEvent>()> make;
    KelBytes expectedPayload;
    unsigned versionMajor = 3;
};

// Builds an event from the constructor arguments and then applies the setters. The event class has
// to be named, while the types of the arguments are deduced.
template <typename Event, typename... Args>
std::unique_ptr<KelEvent> make(std::function<void(Event&)> setUp, Args... args) {
    auto event = std::make_unique<Event>(args...);
    // Rows for untouched events pass {}, which makes an empty function; calling that would throw.
    if (setUp) setUp(*event);
    return event;
}

// Expected payloads are written out by hand, not computed, so an error shared by writer and reader
// cannot hide. Rows that start with "New" pin the start values: wave begins at 0x40, which is
// operation 2 with format 1, and a version 5 animation has the letter 'f' in both alignment bytes.
std::vector<SetterCase> setterCases() {
    using Wave = KelEventWavePkt;
    using Text = KelEventTextPkt;
    using Picture = KelEventPicturePkt;
    using Anim = KelEventAnimPkt;
    return {
        {"NewWave", [] { return make<Wave>({}); }, payload({0, 0x40}, 7)},
        {"WaveHeadFields",
         [] {
             return make<Wave>([](auto& e) {
                 // Channel 3 and id 31 together give 0xC0 + 0x1F = 0xDF, operation 3 with format 4
                 // gives 0x83, and chaining is written as 1 in byte 6.
                 e.setChannel(3), e.setWaveId(31), e.setChained(true), e.setOperation(3), e.setFormat(4);
             });
         },
         payload({0xDF, 0x83, 0, 0, 0, 0, 1})},
        {"WaveChainDistance", [] { return make<Wave>([](auto& e) { e.setChainDistance(0x01020304); }); },
         payload({0, 0x40, 1, 2, 3, 4, 0})},
        {"NewAdpcm", [] { return make<Wave>([](auto& e) { e.setFormat(6); }); },
         payload({0, 0x45, 0, 0, 0, 0, 0, 0x00, 0x02})},
        {"AdpcmRateAndBlock",
         [] {
             // The rate code for 32000 is 2, so the top two bits give 0x80, and together with
             // block size 0x123 the bytes are 0x81 0x23.
             return make<Wave>(
                 [](auto& e) { e.setFormat(6), e.setSamplingRate(32000), e.setBlockSize(0x123); });
         },
         payload({0, 0x45, 0, 0, 0, 0, 0, 0x81, 0x23})},
        {"AdpcmRateSetBeforeFormat",
         [] {
             // Rate and block size are set while the format has no bytes for them. They must be
             // remembered and written once format 6 is chosen: 0x40 for 16000 and 0xFFF for 4095
             // give 0x4F 0xFF.
             return make<Wave>(
                 [](auto& e) { e.setSamplingRate(16000), e.setBlockSize(4095), e.setFormat(6); });
         },
         payload({0, 0x45, 0, 0, 0, 0, 0, 0x4F, 0xFF})},
        {"AdpcmAudio",
         [] { return make<Wave>([](auto& e) {
                  // Audio follows the nine-byte head here, behind the rate and block size.
                  e.setFormat(6), e.setAudioData(KelBytes{7, 8, 9});
              }); },
         payload({0, 0x45, 0, 0, 0, 0, 0, 0x00, 0x02, 7, 8, 9})},
        {"SpeechAudio",
         [] { return make<Wave>([](auto& e) {
                  // Format 5 has no extra head bytes, so the audio starts right after byte 6.
                  e.setFormat(5), e.setAudioData(KelBytes{1, 2});
              }); },
         payload({0, 0x44, 0, 0, 0, 0, 0, 1, 2})},
        {"NewText", [] { return make<Text>({}); }, payload({0x08})},
        {"TextHead",
         [] {
             return make<Text>(
                 [](auto& e) { e.setAppend(true), e.setHorizAlign(3), e.setVertAlign(1), e.setText("hey"); });
         },
         payload({0x52, 'h', 'e', 'y'})},
        {"TextLeftBottom", [] { return make<Text>([](auto& e) { e.setHorizAlign(1), e.setVertAlign(3); }); },
         payload({0x00})},
        {"NewPicture", [] { return make<Picture>({}); }, payload({0, 0x41, 0, 0, 0})},
        {"PictureHead",
         [] {
             return make<Picture>([](auto& e) {
                 // Horizontal alignment 2 is written as the letter 'f'. The vertical position goes
                 // into its byte as a number, which a new picture allows because it starts with
                 // alignment 4.
                 e.setPictureId(63), e.setOperation(3), e.setFormat(2), e.setHorizAlign(2),
                     e.setVertPosition(0x20);
             });
         },
         payload({0x3F, 0x83, 0, 'f', 0x20})},
        {"PictureFormat3AndImage",
         [] { return make<Picture>([](auto& e) {
                  // The codes of formats 2 and 3 are not in order: format 3 is written as 2, and
                  // format 2 as 3.
                  e.setFormat(3), e.setImageData(KelBytes{1, 2, 3});
              }); },
         payload({0, 0x42, 0, 0, 0, 1, 2, 3})},
        {"PicturePositionBack",
         [] {
             // The position is set while a letter alignment is chosen and must be in the payload
             // once alignment 4 is chosen.
             return make<Picture>(
                 [](auto& e) { e.setHorizAlign(3), e.setHorizPosition(200), e.setHorizAlign(4); });
         },
         payload({0, 0x41, 0, 200, 0})},
        {"NewAnimVersion4", [] { return make<Anim>({}, 4u); }, payload({0, 0, 0, 0, 0x40, 0}), 4},
        {"AnimTypeAndFormat",
         [] { return make<Anim>([](auto& e) { e.setPacketType(4), e.setFormat(3); }, 4u); },
         payload({0, 0, 0, 0, 0x40, 0x50}), 4},
        {"AnimHeadFlag", [] { return make<Anim>([](auto& e) { e.setHeadFlag(true); }, 4u); },
         payload({0, 0, 0, 1, 0x40, 0}), 4},
        {"NewAnimVersion5", [] { return make<Anim>({}, 5u); }, payload({0, 0, 0, 0, 0x40, 0, 'f', 'f'}), 5},
        {"AnimAlignment",
         [] {
             return make<Anim>(
                 [](auto& e) {
                     // The vertical position 0x40 is given before alignment 4 and must not be
                     // lost. Horizontal alignment 1 becomes 'e', and packet type 2 becomes 1 in
                     // the low half of byte 5.
                     e.setHorizAlign(1), e.setVertPosition(0x40), e.setVertAlign(4), e.setPacketType(2);
                 },
                 5u);
         },
         payload({0, 0, 0, 0, 0x40, 0x01, 'e', 0x40}), 5},
        {"AnimImageVersion5",
         [] {
             // In version 5 the image starts after the eight-byte head, behind the two alignment
             // letters.
             return make<Anim>([](auto& e) { e.setImageData(KelBytes{4, 5}), e.setHeadFlag(true); }, 5u);
         },
         payload({0, 0, 0, 1, 0x40, 0, 'f', 'f', 4, 5}), 5},
    };
}

}  // namespace

// Compares three ways: the written bytes with the expected payload, the attributes after reading
// with those before, and the bytes written a second time with the first.
TEST(KelPacketEvent, SettersWritePayloadsThatReadBackTheSameAttributes) {
    for (const SetterCase& testCase : setterCases()) {
        SCOPED_TRACE(testCase.name);
        const auto event = testCase.make();
        const KelBytes bytes = dataOf(*event);
        const auto& packet = dynamic_cast<const KelEventExtensionInfo&>(*event);
        EXPECT_EQ(bytes, KelFixture::packetEvent(0, 4, packet.getClassByte(), testCase.expectedPayload));
        const auto reread = parseEvent(bytes, versionContext(testCase.versionMajor, 0));
        EXPECT_EQ(reread->getType(), event->getType());
        EXPECT_EQ(attributesOf(*reread), attributesOf(*event));
        EXPECT_EQ(dataOf(*reread), bytes);
    }
}

// The format codes leave gaps, so each format is checked on its own. The setter returns 1, the
// start format, each time because the packet is new in every round.
TEST(KelEventAnimPkt, EveryFormatSurvivesWriteAndRead) {
    for (int format = 1; format <= 4; ++format) {
        KelEventAnimPkt packet(5);
        EXPECT_EQ(packet.setFormat(format), 1);
        auto reread = parseEvent(dataOf(packet), versionContext(5, 0));
        EXPECT_EQ(dynamic_cast<KelEventAnimPkt&>(*reread).getFormat(), format);
    }
}

// Before version 5 the packet has no bytes for alignment, so the setters do nothing. They do not
// even check the range: 9 and 102 are ignored here, whereas a version 5 packet refuses 102 as a
// position.
TEST(KelEventAnimPkt, AlignmentSettersChangeNothingBeforeVersion5) {
    KelEventAnimPkt packet(4);
    const KelBytes before = dataOf(packet);
    EXPECT_EQ(packet.setHorizAlign(1), 2);
    EXPECT_EQ(packet.setVertAlign(9), 2);
    EXPECT_EQ(packet.setHorizPosition(5), 0);
    EXPECT_EQ(packet.setVertPosition(102), 0);
    EXPECT_EQ(dataOf(packet), before);
    EXPECT_EQ(packet.getHorizAlign(), 2);
}

TEST(KelPacketEvent, DataAccessorsCopyTheBytesAfterTheHead) {
    KelEventWavePkt wave;
    wave.setFormat(6);
    wave.setAudioData(KelBytes{1, 2, 3});
    KelBytes out = {9, 9};
    wave.getAudioData(out);
    EXPECT_EQ(out, (KelBytes{1, 2, 3}));

    // The low bits 0x3F match no format, so the event has format 0 and it is unknown where audio
    // would begin. Reading therefore gives nothing, and the old content of the buffer must go too,
    // while setting leaves all nine payload bytes in place.
    auto unknown = parseEvent(KelFixture::packetEvent(0, 4, 0xF1, payload({0, 0x3F, 0, 0, 0, 0, 0, 5, 6})));
    auto& formatless = dynamic_cast<KelEventWavePkt&>(*unknown);
    formatless.getAudioData(out);
    EXPECT_TRUE(out.empty());
    formatless.setAudioData(KelBytes{1});
    EXPECT_EQ(formatless.getPayload().size(), 9u) << "format 0 takes no audio data";

    // The chain distance lies in bytes 2 to 5 of the common head, so it works without a known
    // format.
    EXPECT_EQ(formatless.setChainDistance(77), 0u);
    EXPECT_EQ(formatless.getChainDistance(), 77u);

    KelEventTextPkt text;
    text.setText("abc");
    EXPECT_EQ(text.getText(), "abc");

    KelEventPicturePkt picture;
    picture.setImageData(KelBytes{4, 5});
    picture.getImageData(out);
    EXPECT_EQ(out, (KelBytes{4, 5}));

    KelEventAnimPkt anim(5);
    anim.setImageData(KelBytes{6});
    anim.getImageData(out);
    EXPECT_EQ(out, KelBytes{6});
}

namespace {

// The kind of error follows a pattern. Values from a fixed list, such as operation, format,
// alignment, packet type or sampling rate, raise a runtime error. Numbers too large or too small
// for their field, positions that clash with a letter and oversized data raise a logic error. Size
// rows use 64 KiB minus the head length, which is one byte more than can be framed.
std::vector<RefusalCase> refusalCases() {
    using Wave = KelEventWavePkt;
    using Text = KelEventTextPkt;
    using Picture = KelEventPicturePkt;
    using Anim = KelEventAnimPkt;
    // Each starting point is a function, so every row gets an event of its own and cannot see
    // changes made by another row.
    auto wave = [] { return make<Wave>({}); };
    auto adpcm = [] { return make<Wave>([](auto& e) { e.setFormat(6); }); };
    auto text = [] { return make<Text>({}); };
    auto picture = [] { return make<Picture>({}); };
    // Read from bytes with the letters 'f' and 'g' in the position bytes. Choosing alignment 4
    // would keep 'f', which is 102, as the position, and that would be read as alignment 2 again,
    // so it must be refused. The same clash rules out 101 to 103 as positions.
    auto lettered = [] {
        return parseEvent(KelFixture::packetEvent(0, 4, 0xF3, payload({0, 0x41, 0, 'f', 'g'})));
    };
    auto anim = [] { return make<Anim>({}, 5u); };
    return {
        {"WaveOperation4", wave, calling<Wave>([](auto& e) { e.setOperation(4); }), runtimeError(10042)},
        {"WaveOperation0", wave, calling<Wave>([](auto& e) { e.setOperation(0); }), runtimeError(10042)},
        {"WaveFormat8", wave, calling<Wave>([](auto& e) { e.setFormat(8); }), runtimeError(10043)},
        {"WaveFormat0", wave, calling<Wave>([](auto& e) { e.setFormat(0); }), runtimeError(10043)},
        {"AdpcmRate44100", adpcm, calling<Wave>([](auto& e) { e.setSamplingRate(44100); }),
         runtimeError(10128)},
        {"BlockSize0", adpcm, calling<Wave>([](auto& e) { e.setBlockSize(0); }), logicError(10041)},
        {"BlockSize4096", adpcm, calling<Wave>([](auto& e) { e.setBlockSize(4096); }), logicError(10041)},
        {"BlockSizeBeyondLayoutInOtherFormat", wave, calling<Wave>([](auto& e) { e.setBlockSize(0x3000); }),
         logicError(10041)},
        {"WaveChannel4", wave, calling<Wave>([](auto& e) { e.setChannel(4); }), logicError(10042)},
        {"WaveId32", wave, calling<Wave>([](auto& e) { e.setWaveId(32); }), logicError(10042)},
        {"WaveAudioOf64KiB", wave, calling<Wave>([](auto& e) { e.setAudioData(KelBytes(0x10000 - 7, 0)); }),
         logicError(10041)},
        {"AdpcmAudioOf64KiB", adpcm, calling<Wave>([](auto& e) { e.setAudioData(KelBytes(0x10000 - 9, 0)); }),
         logicError(10041)},
        {"TextHorizAlign4", text, calling<Text>([](auto& e) { e.setHorizAlign(4); }), runtimeError(10035)},
        {"TextVertAlign0", text, calling<Text>([](auto& e) { e.setVertAlign(0); }), runtimeError(10036)},
        {"TextOf64KiB", text, calling<Text>([](auto& e) { e.setText(std::string(0xFFFF, 'x')); }),
         logicError(10034)},
        {"PictureOperation4", picture, calling<Picture>([](auto& e) { e.setOperation(4); }),
         runtimeError(10026)},
        {"PictureFormat4", picture, calling<Picture>([](auto& e) { e.setFormat(4); }), runtimeError(10027)},
        {"PictureHorizAlign5", picture, calling<Picture>([](auto& e) { e.setHorizAlign(5); }),
         runtimeError(10028)},
        {"PictureVertAlign0", picture, calling<Picture>([](auto& e) { e.setVertAlign(0); }),
         runtimeError(10029)},
        {"PictureId64", picture, calling<Picture>([](auto& e) { e.setPictureId(64); }), logicError(10026)},
        {"PicturePosition101", picture, calling<Picture>([](auto& e) { e.setHorizPosition(101); }),
         logicError(10028)},
        {"PicturePosition103", picture, calling<Picture>([](auto& e) { e.setVertPosition(103); }),
         logicError(10029)},
        {"PicturePosition256", picture, calling<Picture>([](auto& e) { e.setVertPosition(256); }),
         logicError(10029)},
        {"PictureAlign4AtLetterPosition", lettered, calling<Picture>([](auto& e) { e.setHorizAlign(4); }),
         logicError(10028)},
        {"PictureImageOf64KiB", picture,
         calling<Picture>([](auto& e) { e.setImageData(KelBytes(0x10000 - 5, 0)); }), logicError(10025)},
        {"AnimPacketType5", anim, calling<Anim>([](auto& e) { e.setPacketType(5); }), runtimeError(10014)},
        {"AnimFormat0", anim, calling<Anim>([](auto& e) { e.setFormat(0); }), runtimeError(10015)},
        {"AnimHorizAlign5", anim, calling<Anim>([](auto& e) { e.setHorizAlign(5); }), runtimeError(10186)},
        {"AnimVertAlign0", anim, calling<Anim>([](auto& e) { e.setVertAlign(0); }), runtimeError(10185)},
        {"AnimPosition102", anim, calling<Anim>([](auto& e) { e.setHorizPosition(102); }), logicError(10186)},
        {"AnimPosition300", anim, calling<Anim>([](auto& e) { e.setVertPosition(300); }), logicError(10185)},
    };
}

}  // namespace

// Setters must check before they store. Bytes and attributes are both compared, since a remembered
// value, such as the rate of a wave that is not format 6, would not show in the bytes.
TEST(KelPacketEvent, RefusedValuesRaiseTheirErrorAndLeaveThePacketUnchanged) {
    for (const RefusalCase& testCase : refusalCases()) {
        SCOPED_TRACE(testCase.name);
        const auto event = testCase.make();
        const KelBytes before = dataOf(*event);
        const Attributes attributes = attributesOf(*event);
        // The outcome covers both the class of the error and its number, so a logic error in place
        // of a runtime error fails the row.
        EXPECT_EQ(outcomeOf([&] { testCase.call(*event); }), testCase.outcome);
        EXPECT_EQ(dataOf(*event), before);
        EXPECT_EQ(attributesOf(*event), attributes);
    }
}

// The counterpart of the size refusals: a payload of exactly 0xFFFF bytes must still work. The
// wave head takes 7 of them and the text head 1, which leaves 0xFFFE characters.
TEST(KelPacketEvent, LargestFramablePayloadsReadBack) {
    KelEventWavePkt wave;
    wave.setAudioData(KelBytes(0xFFFF - 7, 0x33));
    auto rereadWave = parseEvent(dataOf(wave));
    EXPECT_EQ(dynamic_cast<KelEventWavePkt&>(*rereadWave).getPayload().size(), 0xFFFFu);

    KelEventTextPkt text;
    text.setText(std::string(0xFFFE, 'x'));
    auto rereadText = parseEvent(dataOf(text));
    EXPECT_EQ(dynamic_cast<KelEventTextPkt&>(*rereadText).getText().size(), 0xFFFEu);
}

TEST(KelPacketEvent, DurationsFollowFormatAndOperation) {
    // Builds a wave event from head bytes, filled with zeros up to the given payload size, so the
    // size minus the head is the amount of audio.
    auto wave = [](std::initializer_list<std::uint8_t> head, std::size_t size) {
        auto event = parseEvent(KelFixture::packetEvent(0, 4, 0xF1, payload(head, size)));
        // Ownership moves from the general pointer to the wave pointer. The cast holds because the
        // class byte 0xF1 yields a wave event.
        return std::unique_ptr<KelEventWavePkt>(dynamic_cast<KelEventWavePkt*>(event.release()));
    };
    // Format 5 counts blocks of 35 bytes at 20 each: 350 bytes are 10 blocks and give 200.
    EXPECT_EQ(wave({0, 0x44}, 7 + 350)->getDuration(), 200u);
    // A started block counts in full, so 34 bytes still last 20.
    EXPECT_EQ(wave({0, 0x44}, 7 + 34)->getDuration(), 20u);
    // The block size is 0x100, so 512 bytes are two blocks, and the rate is 8000. The next line
    // has the same audio with rate code 1, 16000, and lasts half as long, 63 in place of 126.
    EXPECT_EQ(wave({0, 0x45, 0, 0, 0, 0, 0, 0x01, 0x00}, 9 + 512)->getDuration(), 126u);
    EXPECT_EQ(wave({0, 0x45, 0, 0, 0, 0, 0, 0x41, 0x00}, 9 + 512)->getDuration(), 63u);
    // Blocks too small to hold a sample play for no time.
    EXPECT_EQ(wave({0, 0x45, 0, 0, 0, 0, 0, 0x00, 0x02}, 9 + 512)->getDuration(), 0u);
    // Format 1 gets no duration from its data, however much there is.
    EXPECT_EQ(wave({0, 0x40}, 7 + 1000)->getDuration(), 0u);

    // 0x80 is operation 3, for which the duration is the one set by the caller, not one worked out
    // from the data.
    auto stop = wave({0, 0x80}, 9);
    stop->setPlayDuration(1234);
    EXPECT_EQ(stop->getDuration(), 1234u);
    // Read as operation 3 because operation 2 would need an ADTS header in the audio. Only after
    // the change to operation 2 does the duration set for this format count.
    auto aac = wave({0, 0x86}, 7);
    aac->setOperation(2);
    aac->setAacDuration(777);
    EXPECT_EQ(aac->getDuration(), 777u);

    KelEventPicturePkt picture;
    picture.setDecodeTime(100);
    // The decode time set above is part of the result: 100 gives 120. Text and animation events
    // report fixed values when new.
    EXPECT_EQ(picture.getDuration(), 120u);
    EXPECT_EQ(KelEventTextPkt().getDuration(), 10u);
    EXPECT_EQ(KelEventAnimPkt(5).getDuration(), 500u);
}

}  // namespace kelmodel_packet_event_test
